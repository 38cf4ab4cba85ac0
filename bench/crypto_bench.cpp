// Payload codecs against the raw library calls they wrap.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <benchmark/benchmark.h>
#include <openssl/blowfish.h>
#include <zlib.h>

#include <string>

#include "transport/payload_codec.h"
#include "transport/session_key.h"

namespace crypto_bench {

// Measures encryption, compression and decompression through the qx functions beside loops that
// call OpenSSL and zlib directly, and also times making key wrappers. The inputs come from one
// generator that repeats the same text for a given size, so paired benchmarks work on equal data.
// Throughput is counted in plain bytes, also for inflating, which keeps the rates comparable
// across levels. Inputs are prepared before the timed loops.
std::string Sample(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 12345;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345;
    // Uses the higher bits, since the low bits of such a generator repeat with short periods. The
    // 18 is the number of characters in the literal without its NUL.
    s[i] = char("abcdefgh ijklmnop\n"[(x >> 16) % 18]);
  }
  return s;
}

// A multiple of the 8-byte Blowfish block, so the raw loop ends exactly at the end of the data and
// needs no padding.
constexpr size_t kBlowfishSize = 64u << 20;
constexpr size_t kDeflateSize = 4u << 20;

void BM_BlowfishStream(benchmark::State& state) {
  std::string plain = Sample(kBlowfishSize);
  std::string out;
  // Warm-up run: the output's pages are touched before timing, as the raw loop's are.
  qx::BlowfishEncrypt(qx::SourceOf(plain), qx::SinkInto(out), "0123456789abcdef");
  for (auto _ : state) {
    // Empties the string but in practice keeps its memory, so the pages touched by the warm-up are
    // used again.
    out.clear();
    qx::BlowfishEncrypt(qx::SourceOf(plain), qx::SinkInto(out), "0123456789abcdef");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plain.size()));
}
BENCHMARK(BM_BlowfishStream)->Unit(benchmark::kMillisecond);

void BM_RawBlowfishEcbLoop(benchmark::State& state) {
  std::string data = Sample(kBlowfishSize);
  BF_KEY key;
  // The key schedule is set up once, outside the timing; the length 16 leaves out the literal's
  // NUL.
  BF_set_key(&key, 16, reinterpret_cast<const unsigned char*>("0123456789abcdef"));
  for (auto _ : state) {
    auto* p = reinterpret_cast<unsigned char*>(data.data());
    // Encrypts in place, so each iteration works on the previous one's output; the amount of work
    // stays the same.
    for (size_t i = 0; i < data.size(); i += 8) BF_ecb_encrypt(p + i, p + i, &key, BF_ENCRYPT);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_RawBlowfishEcbLoop)->Unit(benchmark::kMillisecond);

// Indexed by the benchmark argument: 2 selects zlib level 6. The qx calls get the argument itself,
// not the level.
const int kZlibLevel[] = {0, 1, 6, 9};

void BM_Deflate(benchmark::State& state) {
  std::string plain = Sample(kDeflateSize);
  for (auto _ : state) benchmark::DoNotOptimize(qx::DeflateBytes(plain, uint8_t(state.range(0))));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plain.size()));
}
BENCHMARK(BM_Deflate)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// zlib directly: one raw deflate call over the whole buffer.
void BM_RawZlibDeflate(benchmark::State& state) {
  std::string plain = Sample(kDeflateSize);
  // Leaves enough room for the whole result, so a single deflate call with Z_FINISH can complete.
  std::string out(compressBound(uLong(plain.size())) + 64, '\0');
  for (auto _ : state) {
    z_stream z{};
    // Negative window bits select raw deflate with a 32 KB window and no zlib header or trailer.
    // Setting up and freeing the state is inside the timed loop.
    deflateInit2(&z, kZlibLevel[state.range(0)], Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    z.next_in = reinterpret_cast<Bytef*>(plain.data());
    z.avail_in = uInt(plain.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    deflateEnd(&z);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plain.size()));
}
BENCHMARK(BM_RawZlibDeflate)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_Inflate(benchmark::State& state) {
  std::string plain = Sample(kDeflateSize);
  // Packed once before the loop, so only the inflating is timed.
  std::string packed = qx::DeflateBytes(plain, uint8_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(qx::InflateBytes(packed));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plain.size()));
}
BENCHMARK(BM_Inflate)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The message path: a payload stream in memory inflated into a new dual stream.
void BM_InflatePayload(benchmark::State& state) {
  std::string plain = Sample(kDeflateSize);
  zb::Ref<zb::IQxDualStream> packed = zb::TMemStream::Create();
  packed->SetAsString(qx::DeflateBytes(plain, uint8_t(state.range(0))));
  for (auto _ : state) {
    // Rewinds so that every iteration reads the payload from its start.
    packed->SetPosition(0);
    benchmark::DoNotOptimize(qx::InflatePayload(*packed));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plain.size()));
}
BENCHMARK(BM_InflatePayload)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_RawZlibInflate(benchmark::State& state) {
  std::string plain = Sample(kDeflateSize);
  std::string packed = qx::DeflateBytes(plain, uint8_t(state.range(0)));
  // The unpacked size is known here, so one buffer of exactly that size is reused by every
  // iteration.
  std::string out(plain.size(), '\0');
  for (auto _ : state) {
    z_stream z{};
    // Must match the packed data, which is raw deflate without a header.
    inflateInit2(&z, -15);
    z.next_in = reinterpret_cast<Bytef*>(packed.data());
    z.avail_in = uInt(packed.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    inflate(&z, Z_FINISH);
    inflateEnd(&z);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plain.size()));
}
BENCHMARK(BM_RawZlibInflate)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_RsaKeyGeneration(benchmark::State& state) {
  for (auto _ : state) {
    // A new wrapper for each iteration, so no key is carried over from the one before.
    auto w = zb::Construct<qx::TzbCryptoApiWrapperBlowfish>();
    benchmark::DoNotOptimize(w->GetPublicKeyBlob());
  }
}
// Runs exactly ten iterations instead of letting the library choose a count from the elapsed time.
BENCHMARK(BM_RsaKeyGeneration)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace crypto_bench

#undef OPENSSL_SUPPRESS_DEPRECATED
