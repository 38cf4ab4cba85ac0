#include "transport/payload_codec.h"

#include <openssl/blowfish.h>
#include <openssl/evp.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "classlib/base/defer.h"
#include "classlib/runtime/thread_manager.h"

namespace qx {
namespace {

constexpr size_t kDeflateChunk = 65536;
// The most room one inflate call is given (zlib counts in 32 bits).
constexpr size_t kMaxInflateRoom = size_t(1) << 30;
constexpr size_t kBlowfishChunk = 4096;
constexpr size_t kBlockSize = 8;
constexpr size_t kMD5Chunk = 65536;
constexpr size_t kBlowfishKeyLimit = 72;

// Reads until `count` bytes are in or the source ends; gives how many came.
size_t ReadFull(const ByteSource& source, uint8_t* buffer, size_t count) {
  size_t got = 0;
  while (got < count) {
    size_t n = source(buffer + got, count - got);
    if (n == 0) break;
    got += n;
  }
  return got;
}

int ZlibLevel(uint8_t level) {
  switch (level) {
    case 0:
      return Z_NO_COMPRESSION;
    case 1:
      return Z_BEST_SPEED;
    case 2:
      return Z_DEFAULT_COMPRESSION;
    case 3:
      return Z_BEST_COMPRESSION;
  }
  throw zb::Exception("Invalid compression level " + std::to_string(level));
}

[[noreturn]] void RaiseDeflateError(const z_stream& z, const char* fallback) {
  throw EzbDeflateError(std::string("Invalid deflate data: ") + (z.msg ? z.msg : fallback));
}

std::string HexUpper(const uint8_t* data, size_t count) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(2 * count);
  for (size_t i = 0; i < count; ++i) {
    text.push_back(kHex[data[i] >> 4]);
    text.push_back(kHex[data[i] & 15]);
  }
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::mutex g_machineKeyLock;
std::string g_machineKeySetting;

std::mutex g_inflateLimitsLock;
InflateLimits g_inflateLimits;

}  // namespace

ByteSource SourceOf(std::string_view bytes) {
  return [bytes, pos = size_t(0)](void* buffer, size_t count) mutable {
    size_t n = std::min(count, bytes.size() - pos);
    if (n) std::memcpy(buffer, bytes.data() + pos, n);
    pos += n;
    return n;
  };
}

ByteSink SinkInto(std::string& bytes) {
  return [&bytes](const void* data, size_t count) {
    bytes.append(static_cast<const char*>(data), count);
  };
}

ByteSource SourceOf(zb::IQxDualStream& stream) {
  return [&stream](void* buffer, size_t count) {
    return size_t(stream.Read(buffer, int32_t(std::min<size_t>(count, 0x7FFFFFFF))));
  };
}

ByteSink SinkInto(zb::IQxDualStream& stream) {
  return [&stream](const void* data, size_t count) { stream.WriteBuffer(data, int32_t(count)); };
}

namespace {

// Hands out the input in chunks of up to kDeflateChunk bytes, as a source read whole would
// give them: bytes in memory are handed out where they lie, a source is read into a buffer.
// Bytes in memory may also go in larger chunks, with what was not used given back; they
// still count as the whole chunks of kDeflateChunk a source would have given.
class ChunkReader {
 public:
  explicit ChunkReader(const ByteSource& source) : source_(&source) {}
  explicit ChunkReader(std::string_view bytes) : bytes_(bytes), size_(bytes.size()) {}
  // The next chunk (0 bytes at the end); up to `most` bytes when they are in memory.
  size_t Next(uint8_t*& chunk, size_t most = kDeflateChunk) {
    size_t n;
    if (source_) {
      if (buffer_.empty()) buffer_.resize(kDeflateChunk);
      chunk = buffer_.data();
      n = ReadFull(*source_, chunk, kDeflateChunk);
    } else {
      n = std::min(most, bytes_.size());
      chunk = reinterpret_cast<uint8_t*>(const_cast<char*>(bytes_.data()));
      bytes_.remove_prefix(n);
    }
    given_ += n;
    return n;
  }
  // The last `count` bytes given were not used (bytes in memory only).
  void GiveBack(size_t count) {
    if (source_) return;
    bytes_ = std::string_view(bytes_.data() - count, bytes_.size() + count);
    given_ -= count;
  }
  size_t Given() const {
    if (source_) return given_;
    return std::min(size_, (given_ + kDeflateChunk - 1) / kDeflateChunk * kDeflateChunk);
  }

 private:
  const ByteSource* source_ = nullptr;
  std::string_view bytes_;
  size_t size_ = 0;
  std::vector<uint8_t> buffer_;
  size_t given_ = 0;
};

// A compressor per thread and level and one decompressor per thread, reset between
// messages, so that a message does not set up zlib's tables again; a nested use on the
// same thread gets one of its own. Reset state compresses exactly as new state does.
class ThreadCodecs {
 public:
  ~ThreadCodecs() {
    for (z_stream& z : deflaters_)
      if (z.state) deflateEnd(&z);
    if (inflater_.state) inflateEnd(&inflater_);
  }
  z_stream* Deflater(uint8_t level, int zlibLevel) {
    if (busy_) return nullptr;
    z_stream& z = deflaters_[level];
    if (z.state ? deflateReset(&z) != Z_OK
                : deflateInit2(&z, zlibLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw EzbDeflateError("Cannot start the deflater");
    busy_ = true;
    return &z;
  }
  z_stream* Inflater() {
    if (busy_) return nullptr;
    if (inflater_.state ? inflateReset(&inflater_) != Z_OK : inflateInit2(&inflater_, -15) != Z_OK)
      throw EzbDeflateError("Cannot start the inflater");
    busy_ = true;
    return &inflater_;
  }
  uint8_t* Output() { return out_.data(); }
  void Release() { busy_ = false; }

 private:
  z_stream deflaters_[kMaxCompressionLevel + 1]{};
  z_stream inflater_{};
  std::vector<uint8_t> out_ = std::vector<uint8_t>(kDeflateChunk);
  bool busy_ = false;
};

thread_local ThreadCodecs t_codecs;

// The thread's codec for one run (or a new one when the thread's is in use).
class Codec {
 public:
  static Codec Deflater(uint8_t level) {
    int zlibLevel = ZlibLevel(level);
    Codec c;
    c.z_ = t_codecs.Deflater(level, zlibLevel);
    if (!c.z_) {
      c.own_ = std::make_unique<z_stream>();
      if (deflateInit2(c.own_.get(), zlibLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        c.own_.reset();
        throw EzbDeflateError("Cannot start the deflater");
      }
      c.deflate_ = true;
    }
    return c;
  }
  static Codec Inflater() {
    Codec c;
    c.z_ = t_codecs.Inflater();
    if (!c.z_) {
      c.own_ = std::make_unique<z_stream>();
      if (inflateInit2(c.own_.get(), -15) != Z_OK) {
        c.own_.reset();
        throw EzbDeflateError("Cannot start the inflater");
      }
    }
    return c;
  }
  Codec(Codec&& other) noexcept
      : z_(std::exchange(other.z_, nullptr)),
        own_(std::move(other.own_)),
        out_(std::move(other.out_)),
        deflate_(other.deflate_) {}
  ~Codec() {
    if (own_) {
      if (deflate_)
        deflateEnd(own_.get());
      else
        inflateEnd(own_.get());
    } else if (z_) {
      t_codecs.Release();
    }
  }
  z_stream& Z() { return own_ ? *own_ : *z_; }
  uint8_t* Output() {
    if (!own_) return t_codecs.Output();
    if (out_.empty()) out_.resize(kDeflateChunk);
    return out_.data();
  }

 private:
  Codec() = default;
  z_stream* z_ = nullptr;
  std::unique_ptr<z_stream> own_;
  std::vector<uint8_t> out_;
  bool deflate_ = false;
};

void DeflateChunks(ChunkReader& input, const ByteSink& sink, uint8_t level) {
  Codec codec = Codec::Deflater(level);
  z_stream& z = codec.Z();
  uint8_t* out = codec.Output();
  int flush = Z_NO_FLUSH;
  while (flush != Z_FINISH) {
    uint8_t* chunk;
    size_t n = input.Next(chunk);
    if (n < kDeflateChunk) flush = Z_FINISH;
    z.next_in = chunk;
    z.avail_in = uInt(n);
    int rc;
    do {
      z.next_out = out;
      z.avail_out = uInt(kDeflateChunk);
      rc = deflate(&z, flush);
      if (rc == Z_STREAM_ERROR) throw EzbDeflateError("Deflate failed");
      if (size_t produced = kDeflateChunk - z.avail_out) sink(out, produced);
    } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
  }
}

// Free room for inflated bytes.
struct Room {
  uint8_t* at;
  size_t size;
};

// Inflates one raw deflate stream from the input into the output, which hands out room
// for the next bytes (Next, given the codec's chunk buffer to use if it likes; never
// empty) and keeps the first `count` bytes that inflate wrote there (Took). Large room
// lets zlib copy matches within the output instead of through its window.
template <class Output>
void InflateInto(ChunkReader& input, Output& output, uint64_t maxOutput) {
  Codec codec = Codec::Inflater();
  z_stream& z = codec.Z();
  z.avail_in = 0;
  // Input in memory goes whole: every return of inflate ends a pass over the output that
  // reaches back into zlib's window rather than straight into the output.
  struct GiveBackUnused {
    ChunkReader& input;
    z_stream& z;
    ~GiveBackUnused() { input.GiveBack(z.avail_in); }
  } giveBack{input, z};
  bool inputEnded = false;
  uint64_t total = 0;
  for (;;) {
    if (z.avail_in == 0 && !inputEnded) {
      uint8_t* chunk;
      size_t n = input.Next(chunk, kMaxInflateRoom);
      inputEnded = n == 0;
      z.next_in = chunk;
      z.avail_in = uInt(n);
    }
    // At most one byte past the limit, so that a bomb is stopped as it passes it.
    Room room = output.Next(codec.Output());
    size_t size = std::min<size_t>(room.size, kMaxInflateRoom);
    if (size > maxOutput - total) size = size_t(maxOutput - total + 1);
    z.next_out = room.at;
    z.avail_out = uInt(size);
    int rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_STREAM_ERROR)
      RaiseDeflateError(z, "corrupt data");
    if (rc == Z_MEM_ERROR) throw EzbDeflateError("Inflate ran out of memory");
    size_t produced = size - z.avail_out;
    total += produced;
    if (total > maxOutput)
      throw EzbDeflateError("Inflated data exceeds " + std::to_string(maxOutput) + " bytes");
    if (produced) output.Took(produced);
    if (rc == Z_STREAM_END) return;
    // A full room may hold back output with the input already used up, so the input's end
    // counts only once inflate can make no progress at all.
    if (rc == Z_BUF_ERROR && inputEnded)
      throw EzbDeflateError("Invalid deflate data: unexpected end of data");
  }
}

// Inflated bytes in the codec's chunk buffer, handed to a sink chunk by chunk.
class SinkOutput {
 public:
  explicit SinkOutput(const ByteSink& sink) : sink_(sink) {}
  Room Next(uint8_t* buffer) {
    buffer_ = buffer;
    return {buffer, kDeflateChunk};
  }
  void Took(size_t count) { sink_(buffer_, count); }

 private:
  const ByteSink& sink_;
  uint8_t* buffer_ = nullptr;
};

void InflateChunks(ChunkReader& input, const ByteSink& sink, uint64_t maxOutput) {
  SinkOutput output(sink);
  InflateInto(input, output, maxOutput);
}

// Inflated straight into a string that starts at a guess of the output's size and grows
// geometrically (never past one byte over the limit).
class StringOutput {
 public:
  StringOutput(std::string& bytes, size_t guess, uint64_t maxOutput)
      : bytes_(bytes), maxOutput_(maxOutput) {
    bytes_.resize(guess);
  }
  Room Next(uint8_t*) {
    if (used_ == bytes_.size()) {
      size_t grown = std::max<size_t>(2 * used_, 1024);
      bytes_.resize(grown > maxOutput_ ? size_t(maxOutput_ + 1) : grown);
    }
    return {reinterpret_cast<uint8_t*>(bytes_.data()) + used_, bytes_.size() - used_};
  }
  void Took(size_t count) { used_ += count; }
  void Finish() { bytes_.resize(used_); }

 private:
  std::string& bytes_;
  uint64_t maxOutput_;
  size_t used_ = 0;
};

// The output of InflatePayload. Inflate writes straight into pieces that grow with what is
// held (up to kMaxPiece each, so little room goes unused), up to the memory bytes; at the
// end they go into a dual stream of the exact size (memory under its memory rule), each
// piece let go of once copied. So the output is never copied by a growing buffer, whose
// old and new memory would both be held while it moves. Past the memory bytes everything
// moves to a self-deleting temporary file, which takes the rest chunk by chunk.
class PayloadOutput {
 public:
  explicit PayloadOutput(uint64_t memoryBytes)
      : memoryBytes_(std::min(memoryBytes, kMaxInflatedSize)) {}
  Room Next(uint8_t* buffer) {
    chunk_ = nullptr;
    if (!file_ && held_ < memoryBytes_) {
      if (pieces_.empty() || pieces_.back().used == pieces_.back().size) {
        const size_t size = std::clamp<size_t>(size_t(held_), kDeflateChunk, kMaxPiece);
        pieces_.push_back({std::make_unique_for_overwrite<uint8_t[]>(size), size, 0});
      }
      Piece& last = pieces_.back();
      return {last.data.get() + last.used,
              size_t(std::min<uint64_t>(last.size - last.used, memoryBytes_ - held_))};
    }
    chunk_ = buffer;
    return {buffer, kDeflateChunk};
  }
  void Took(size_t count) {
    if (!chunk_) {
      pieces_.back().used += count;
      held_ += count;
      return;
    }
    if (!file_) {
      file_ = zb::TQxDualStreamHolder::Create(-1, false);
      MovePiecesTo(*file_);
    }
    file_->WriteBuffer(chunk_, int32_t(count));
  }
  // The whole output, rewound.
  zb::Ref<zb::IQxDualStream> Finish() {
    zb::Ref<zb::TQxDualStreamHolder> stream = file_;
    if (!stream) {
      stream = zb::TQxDualStreamHolder::Create(int32_t(held_), false);
      MovePiecesTo(*stream);
    }
    stream->SetPosition(0);
    return stream;
  }

 private:
  static constexpr size_t kMaxPiece = size_t(1) << 18;
  struct Piece {
    std::unique_ptr<uint8_t[]> data;
    size_t size;
    size_t used;
  };
  void MovePiecesTo(zb::IQxDualStream& stream) {
    for (Piece& piece : pieces_) {
      stream.WriteBuffer(piece.data.get(), int32_t(piece.used));
      piece.data.reset();
    }
    pieces_.clear();
  }

  uint64_t memoryBytes_;
  uint64_t held_ = 0;
  std::vector<Piece> pieces_;
  zb::Ref<zb::TQxDualStreamHolder> file_;
  // The codec's chunk buffer when the last room was there rather than in a piece.
  uint8_t* chunk_ = nullptr;
};

// Runs a chunked routine over a stream's bytes from its position: in place when they are
// in memory (the position then moves past what was used), else read through the stream.
template <class Routine>
void OverStream(zb::IQxDualStream& stream, Routine&& routine) {
  if (uint8_t* memory = stream.Memory()) {
    const int32_t start = std::min(stream.Position(), stream.Size());
    ChunkReader input(std::string_view(reinterpret_cast<const char*>(memory) + start,
                                       size_t(stream.Size() - start)));
    {
      zb::Defer reposition([&] { stream.SetPosition(start + int32_t(input.Given())); });
      routine(input);
    }
    return;
  }
  ByteSource source = SourceOf(stream);
  ChunkReader input(source);
  routine(input);
}

}  // namespace

void Deflate(const ByteSource& source, const ByteSink& sink, uint8_t level) {
  ChunkReader input(source);
  DeflateChunks(input, sink, level);
}

void Inflate(const ByteSource& source, const ByteSink& sink, uint64_t maxOutput) {
  ChunkReader input(source);
  InflateChunks(input, sink, maxOutput);
}

std::string DeflateBytes(std::string_view plain, uint8_t level) {
  std::string out;
  // Stored blocks take the plain size and a few bytes per block; this holds them.
  if (level == 0) out.reserve(compressBound(uLong(plain.size())));
  ChunkReader input(plain);
  DeflateChunks(input, SinkInto(out), level);
  return out;
}

std::string InflateBytes(std::string_view packed, uint64_t maxOutput) {
  std::string out;
  // Stored blocks inflate to less than their packed size, so they fit the first guess.
  StringOutput output(out, size_t(std::min<uint64_t>(packed.size(), maxOutput)), maxOutput);
  ChunkReader input(packed);
  InflateInto(input, output, maxOutput);
  output.Finish();
  return out;
}

void DeflateStream(zb::IQxDualStream& source, zb::IQxDualStream& destination, uint8_t level) {
  OverStream(source,
             [&](ChunkReader& input) { DeflateChunks(input, SinkInto(destination), level); });
}

void InflateStream(zb::IQxDualStream& source, zb::IQxDualStream& destination, uint64_t maxOutput) {
  OverStream(source,
             [&](ChunkReader& input) { InflateChunks(input, SinkInto(destination), maxOutput); });
}

InflateLimits GetInflateLimits() {
  std::lock_guard<std::mutex> guard(g_inflateLimitsLock);
  return g_inflateLimits;
}

void SetInflateLimits(const InflateLimits& limits) {
  std::lock_guard<std::mutex> guard(g_inflateLimitsLock);
  g_inflateLimits = limits;
}

zb::Ref<zb::IQxDualStream> InflatePayload(zb::IQxDualStream& source, const InflateLimits& limits) {
  PayloadOutput output(limits.memoryBytes);
  OverStream(source, [&](ChunkReader& input) {
    InflateInto(input, output, std::min(limits.maxBytes, kMaxInflatedSize));
  });
  return output.Finish();
}

void NormalizeBlowfishKey(std::string& key) {
  zb::CheckCondition(!key.empty(), "Key cannot be empty!");
  const std::string original = key;
  for (unsigned n = 1; key.size() < 16; ++n)
    for (char c : original) key.push_back(char(uint8_t(c) ^ uint8_t(n)));
}

// On the heap: beside a stack buffer, its tables may alias the data at 4 KiB strides.
struct BlowfishSchedule::Tables {
  BF_KEY key;
};

BlowfishSchedule::BlowfishSchedule(std::string_view key) : tables_(std::make_unique<Tables>()) {
  std::string k(key);
  NormalizeBlowfishKey(k);
  // The low-level Blowfish key set-up is deprecated in OpenSSL 3 but needs no provider,
  // unlike the EVP form of the cipher. (A define before the includes would not reach a unity
  // build, whose earlier sources may include OpenSSL's headers first.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  BF_set_key(&tables_->key, int(std::min(k.size(), kBlowfishKeyLimit)),
             reinterpret_cast<const unsigned char*>(k.data()));
#pragma GCC diagnostic pop
}

BlowfishSchedule::~BlowfishSchedule() = default;

namespace {

// Blowfish's round function over the schedule's S-boxes.
inline uint32_t BlowfishF(const BF_LONG* S, uint32_t x) noexcept {
  return ((uint32_t(S[x >> 24]) + uint32_t(S[0x100 + ((x >> 16) & 0xff)])) ^
          uint32_t(S[0x200 + ((x >> 8) & 0xff)])) +
         uint32_t(S[0x300 + (x & 0xff)]);
}

inline uint32_t LoadBigEndian32(const uint8_t* p) noexcept {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

inline void StoreBigEndian32(uint8_t* p, uint32_t v) noexcept {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// N independent ECB blocks of the schedule, in place, their rounds interleaved: one block's
// rounds are a chain of dependent table loads, so several side by side keep the processor
// busy while each waits. The same cipher and byte order as BF_ecb_encrypt (big-endian
// halves), on the schedule BF_set_key made.
template <size_t N, bool kEncrypt>
inline void BlowfishBlocks(const BF_KEY& key, uint8_t* data) noexcept {
  const BF_LONG* P = key.P;
  const BF_LONG* S = key.S;
  uint32_t l[N], r[N];
  for (size_t i = 0; i < N; ++i) {
    l[i] = LoadBigEndian32(data + 8 * i);
    r[i] = LoadBigEndian32(data + 8 * i + 4);
  }
  if constexpr (kEncrypt) {
    for (size_t i = 0; i < N; ++i) l[i] ^= uint32_t(P[0]);
    for (int round = 1; round <= BF_ROUNDS; round += 2) {
      for (size_t i = 0; i < N; ++i) r[i] ^= uint32_t(P[round]) ^ BlowfishF(S, l[i]);
      for (size_t i = 0; i < N; ++i) l[i] ^= uint32_t(P[round + 1]) ^ BlowfishF(S, r[i]);
    }
    for (size_t i = 0; i < N; ++i) r[i] ^= uint32_t(P[BF_ROUNDS + 1]);
  } else {
    for (size_t i = 0; i < N; ++i) l[i] ^= uint32_t(P[BF_ROUNDS + 1]);
    for (int round = BF_ROUNDS; round >= 2; round -= 2) {
      for (size_t i = 0; i < N; ++i) r[i] ^= uint32_t(P[round]) ^ BlowfishF(S, l[i]);
      for (size_t i = 0; i < N; ++i) l[i] ^= uint32_t(P[round - 1]) ^ BlowfishF(S, r[i]);
    }
    for (size_t i = 0; i < N; ++i) r[i] ^= uint32_t(P[0]);
  }
  for (size_t i = 0; i < N; ++i) {
    StoreBigEndian32(data + 8 * i, r[i]);
    StoreBigEndian32(data + 8 * i + 4, l[i]);
  }
}

constexpr size_t kInterleavedBlocks = 4;

template <bool kEncrypt>
void BlowfishEcb(const BF_KEY& key, uint8_t* data, size_t count) noexcept {
  size_t i = 0;
  for (; i + kInterleavedBlocks * kBlockSize <= count; i += kInterleavedBlocks * kBlockSize)
    BlowfishBlocks<kInterleavedBlocks, kEncrypt>(key, data + i);
  for (; i < count; i += kBlockSize) BlowfishBlocks<1, kEncrypt>(key, data + i);
}

}  // namespace

void BlowfishSchedule::Encrypt(uint8_t* data, size_t count) const {
  BlowfishEcb<true>(tables_->key, data, count);
}

void BlowfishSchedule::Decrypt(uint8_t* data, size_t count) const {
  BlowfishEcb<false>(tables_->key, data, count);
}

void BlowfishSchedule::EncryptBlock(const uint8_t* from, uint8_t* to) const {
  uint8_t block[kBlockSize];
  std::memcpy(block, from, kBlockSize);
  BlowfishBlocks<1, true>(tables_->key, block);
  std::memcpy(to, block, kBlockSize);
}

void BlowfishSchedule::DecryptBlock(const uint8_t* from, uint8_t* to) const {
  uint8_t block[kBlockSize];
  std::memcpy(block, from, kBlockSize);
  BlowfishBlocks<1, false>(tables_->key, block);
  std::memcpy(to, block, kBlockSize);
}

void BlowfishEncrypt(const ByteSource& source, const ByteSink& sink, std::string_view key) {
  BlowfishEncrypt(source, sink, BlowfishSchedule(key));
}

void BlowfishEncrypt(const ByteSource& source, const ByteSink& sink, const BlowfishSchedule& bf) {
  static constexpr uint8_t kPrefix[2] = {1, 0};
  sink(kPrefix, sizeof kPrefix);
  // Not cleared: every byte is read into it (or padded) before it is used.
  auto buffer = std::make_unique_for_overwrite<uint8_t[]>(kBlowfishChunk + kBlockSize);
  uint8_t* chunk = buffer.get();
  for (;;) {
    size_t n = ReadFull(source, chunk, kBlowfishChunk);
    if (n == kBlowfishChunk) {
      bf.Encrypt(chunk, n);
      sink(chunk, n);
      continue;
    }
    size_t whole = n - n % kBlockSize;
    uint8_t pad = uint8_t(kBlockSize - n % kBlockSize);
    std::memset(chunk + n, pad, pad);
    bf.Encrypt(chunk, whole + kBlockSize);
    sink(chunk, whole + kBlockSize);
    return;
  }
}

void BlowfishDecrypt(const ByteSource& source, const ByteSink& sink, std::string_view key) {
  BlowfishDecrypt(source, sink, BlowfishSchedule(key));
}

void BlowfishDecrypt(const ByteSource& source, const ByteSink& sink, const BlowfishSchedule& bf) {
  uint8_t prefix[2];
  ReadFull(source, prefix, sizeof prefix);
  auto buffer = std::make_unique_for_overwrite<uint8_t[]>(kBlowfishChunk);  // filled before use
  uint8_t* chunk = buffer.get();
  uint8_t last[kBlockSize];
  bool haveLast = false;
  for (;;) {
    size_t n = ReadFull(source, chunk, kBlowfishChunk);
    if (n % kBlockSize != 0) zb::RaiseStreamReadError();
    if (n == 0) break;
    bf.Decrypt(chunk, n);
    if (haveLast) sink(last, kBlockSize);
    if (n > kBlockSize) sink(chunk, n - kBlockSize);
    std::memcpy(last, chunk + n - kBlockSize, kBlockSize);
    haveLast = true;
    if (n < kBlowfishChunk) break;
  }
  if (!haveLast) zb::RaiseStreamReadError();
  uint8_t pad = last[kBlockSize - 1];
  if (pad < 1 || pad > kBlockSize) zb::RaiseStreamReadError();
  if (pad < kBlockSize) sink(last, kBlockSize - pad);
}

namespace {
// Runs a whole-stream Blowfish routine: both streams rewound, the destination cut after
// the output.
template <class Key>
void OverWholeStreams(zb::IQxDualStream& source, zb::IQxDualStream& destination, const Key& key,
                      void (*routine)(const ByteSource&, const ByteSink&, const Key&)) {
  source.SetPosition(0);
  destination.SetPosition(0);
  routine(SourceOf(source), SinkInto(destination), key);
  destination.SetSize(destination.Position());
}
}  // namespace

void BlowfishEncryptStream(zb::IQxDualStream& source, zb::IQxDualStream& destination,
                           std::string_view key) {
  BlowfishEncryptStream(source, destination, BlowfishSchedule(key));
}

void BlowfishEncryptStream(zb::IQxDualStream& source, zb::IQxDualStream& destination,
                           const BlowfishSchedule& key) {
  OverWholeStreams<BlowfishSchedule>(source, destination, key, BlowfishEncrypt);
}

void BlowfishDecryptStream(zb::IQxDualStream& source, zb::IQxDualStream& destination,
                           std::string_view key) {
  BlowfishDecryptStream(source, destination, BlowfishSchedule(key));
}

void BlowfishDecryptStream(zb::IQxDualStream& source, zb::IQxDualStream& destination,
                           const BlowfishSchedule& key) {
  OverWholeStreams<BlowfishSchedule>(source, destination, key, BlowfishDecrypt);
}

namespace {
// The content can be encrypted over its own bytes: it is in memory and its stream form fits
// a stream.
bool EncryptsInPlace(zb::IQxDualStream& stream) {
  const size_t size = size_t(std::max<int32_t>(stream.Size(), 0));
  return (size == 0 || stream.Memory()) && 2 + size + kBlockSize - size % kBlockSize <= 0x7FFFFFFF;
}
// The same for decrypting.
bool DecryptsInPlace(zb::IQxDualStream& stream) { return stream.Size() <= 2 || stream.Memory(); }
}  // namespace

bool BlowfishEncryptInPlace(zb::IQxDualStream& stream, std::string_view key) {
  return EncryptsInPlace(stream) && BlowfishEncryptInPlace(stream, BlowfishSchedule(key));
}

bool BlowfishEncryptInPlace(zb::IQxDualStream& stream, const BlowfishSchedule& bf) {
  if (!EncryptsInPlace(stream)) return false;
  const size_t size = size_t(std::max<int32_t>(stream.Size(), 0));
  const uint8_t pad = uint8_t(kBlockSize - size % kBlockSize);
  const size_t total = 2 + size + pad;
  stream.SetSize(int32_t(total));
  uint8_t* m = stream.Memory();
  if (!m) {  // the stream left memory while growing
    stream.SetSize(int32_t(size));
    return false;
  }
  // Block i moves from 8i to 2 + 8i. Going from the last block down, every block is read
  // before the one below it writes over its first two bytes.
  const size_t blocks = (size + pad) / kBlockSize;
  uint8_t last[kBlockSize];
  const size_t lastStart = (blocks - 1) * kBlockSize;
  std::memcpy(last, m + lastStart, size - lastStart);
  std::memset(last + (size - lastStart), pad, pad);
  bf.EncryptBlock(last, m + 2 + lastStart);
  // The blocks below it in groups, each read whole before it is written two bytes higher.
  size_t below = blocks - 1;
  for (; below >= kInterleavedBlocks; below -= kInterleavedBlocks) {
    uint8_t group[kInterleavedBlocks * kBlockSize];
    const size_t at = (below - kInterleavedBlocks) * kBlockSize;
    std::memcpy(group, m + at, sizeof group);
    bf.Encrypt(group, sizeof group);
    std::memcpy(m + 2 + at, group, sizeof group);
  }
  for (size_t i = below; i-- > 0;) bf.EncryptBlock(m + i * kBlockSize, m + 2 + i * kBlockSize);
  m[0] = 1;
  m[1] = 0;
  stream.SetPosition(0);
  return true;
}

bool BlowfishDecryptInPlace(zb::IQxDualStream& stream, std::string_view key) {
  return DecryptsInPlace(stream) && BlowfishDecryptInPlace(stream, BlowfishSchedule(key));
}

bool BlowfishDecryptInPlace(zb::IQxDualStream& stream, const BlowfishSchedule& bf) {
  if (!DecryptsInPlace(stream)) return false;
  const size_t size = size_t(std::max<int32_t>(stream.Size(), 0));
  // The prefix is skipped unread; block i moves from 2 + 8i to 8i, from the first up.
  const size_t body = size < 2 ? 0 : size - 2;
  if (body == 0 || body % kBlockSize != 0) zb::RaiseStreamReadError();
  uint8_t* m = stream.Memory();
  // In groups, each read whole before it is written two bytes lower.
  size_t at = 0;
  for (; at + kInterleavedBlocks * kBlockSize <= body; at += kInterleavedBlocks * kBlockSize) {
    uint8_t group[kInterleavedBlocks * kBlockSize];
    std::memcpy(group, m + 2 + at, sizeof group);
    bf.Decrypt(group, sizeof group);
    std::memcpy(m + at, group, sizeof group);
  }
  for (; at < body; at += kBlockSize) bf.DecryptBlock(m + 2 + at, m + at);
  uint8_t pad = m[body - 1];
  if (pad < 1 || pad > kBlockSize) zb::RaiseStreamReadError();
  stream.SetSize(int32_t(body - pad));
  stream.SetPosition(0);
  return true;
}

std::string BlowfishEncryptString(std::string_view text, std::string_view key) {
  return BlowfishEncryptString(text, BlowfishSchedule(key));
}

std::string BlowfishEncryptString(std::string_view text, const BlowfishSchedule& key) {
  std::string out;
  out.reserve(text.size() + 2 * kBlockSize);
  BlowfishEncrypt(SourceOf(text), SinkInto(out), key);
  return out;
}

std::string BlowfishDecryptString(std::string_view text, std::string_view key) {
  return BlowfishDecryptString(text, BlowfishSchedule(key));
}

std::string BlowfishDecryptString(std::string_view text, const BlowfishSchedule& key) {
  std::string out;
  out.reserve(text.size());
  BlowfishDecrypt(SourceOf(text), SinkInto(out), key);
  return out;
}

std::array<uint8_t, 4> MachineIdentifier() {
  std::array<uint8_t, 4> id{};
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::ifstream in(path);
    std::string text;
    if (!(in >> text) || text.size() < 8) continue;
    bool ok = true;
    for (size_t i = 0; i < 4; ++i) {
      int hi = HexDigit(text[2 * i]), lo = HexDigit(text[2 * i + 1]);
      ok = ok && hi >= 0 && lo >= 0;
      id[i] = uint8_t(hi * 16 + lo);
    }
    if (ok) return id;
  }
  uint32_t host = uint32_t(gethostid());
  std::memcpy(id.data(), &host, 4);
  return id;
}

std::string MachineKeyFromIdentifier(const std::array<uint8_t, 4>& id) {
  std::string key = HexUpper(id.data(), id.size());
  NormalizeBlowfishKey(key);
  return key;
}

void SetMachineBoundKeySetting(std::string key) {
  std::lock_guard<std::mutex> guard(g_machineKeyLock);
  g_machineKeySetting = std::move(key);
}

std::string MachineBoundKey() {
  std::string key;
  {
    std::lock_guard<std::mutex> guard(g_machineKeyLock);
    key = g_machineKeySetting;
  }
  if (key.empty()) return MachineKeyFromIdentifier(MachineIdentifier());
  NormalizeBlowfishKey(key);
  return key;
}

std::string EncryptForMachine(std::string_view text) {
  return BlowfishEncryptString(text, MachineBoundKey());
}

std::string DecryptForMachine(std::string_view text) {
  return BlowfishDecryptString(text, MachineBoundKey());
}

std::string DecryptForMachineDef(std::string_view text, std::string_view defaultValue) {
  if (text.empty()) return std::string(defaultValue);
  try {
    return DecryptForMachine(text);
  } catch (const zb::Exception&) {
    return std::string(defaultValue);
  }
}

std::string MD5Hex(const ByteSource& source, const std::function<void()>& checkStop) {
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1)
    throw zb::Exception("MD5 is not available");
  std::vector<uint8_t> chunk(kMD5Chunk);
  for (;;) {
    if (checkStop) checkStop();
    size_t n = ReadFull(source, chunk.data(), chunk.size());
    if (n) EVP_DigestUpdate(ctx.get(), chunk.data(), n);
    if (n < chunk.size()) break;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &len);
  return HexUpper(digest, len);
}

std::string StreamMD5Hex(zb::IQxDualStream& stream) {
  stream.SetPosition(0);
  return MD5Hex(SourceOf(stream), [] { zb::CheckTaskStop(); });
}

}  // namespace qx
