#pragma once
// The TCP frame of the transport, as pure code over byte buffers:
//
//   u16 HeaderLength (6 + header text length) | u32 BodyLength | header text | body
//
// all little-endian. FrameDecoder assembles frames from reads of any size; FrameEncoder
// sends one frame through a fixed buffer, writing its prefix exactly once. Neither
// touches sockets, so both are tested and fuzzed on plain bytes.

#include <sys/uio.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "classlib/base/exception.h"

namespace qx {

inline constexpr size_t kFramePrefixSize = 6;
inline constexpr uint32_t kMaxFrameBodyLength = 0x7FFFFFFF;

// The 6-byte prefix and the header text of a frame.
std::string EncodeFramePrefix(std::string_view header, uint32_t bodyLength);

// Reads frames one at a time. Feed it bytes with Next(); each call consumes what the
// frame in progress can use and reports what happened. Owned and used by one thread at a
// time (the connection's receive side).
//
// A prefix whose header length is below 6 or whose body length is above 2^31-1 raises
// EzbSocketError "Data header is invalid"; a header length above the reader's buffer
// size raises "Data header size is too big". After an error the decoder is unusable
// until Reset (the connection is closed anyway).
class FrameDecoder {
 public:
  enum class Step {
    kNeedMore,  // every byte given was consumed into the unfinished prefix
    kPrefix,    // the prefix just completed: Header() and BodyLength() are valid
    kBody,      // Body()/BodySize() point at body bytes inside the input
  };

  explicit FrameDecoder(size_t bufferSize = 65536) : bufferSize_(bufferSize) {}

  // Consumes bytes from [data, data + size). Returns the step; Consumed() tells how many
  // bytes it used. Stops at the end of a frame: bytes after it are left to the caller
  // (call Reset first, then Next again with them).
  Step Next(const uint8_t* data, size_t size);

  size_t Consumed() const noexcept { return consumed_; }
  const uint8_t* Body() const noexcept { return body_; }
  size_t BodySize() const noexcept { return bodySize_; }

  bool InPrefix() const noexcept { return !prefixDone_; }
  // True once the whole frame (prefix and body) has been consumed.
  bool Complete() const noexcept { return prefixDone_ && bodyLeft_ == 0; }
  // True when some bytes of a frame have arrived and the frame is not complete.
  bool Started() const noexcept { return !prefix_.empty() || prefixDone_; }
  const std::string& Header() const noexcept { return header_; }
  uint32_t BodyLength() const noexcept { return bodyLength_; }
  uint32_t BodyLeft() const noexcept { return bodyLeft_; }

  void Reset();

 private:
  size_t bufferSize_;
  std::string prefix_;  // bytes of the prefix received so far
  std::string header_;
  bool prefixDone_ = false;
  uint16_t headerLength_ = 0;
  uint32_t bodyLength_ = 0;
  uint32_t bodyLeft_ = 0;
  size_t consumed_ = 0;
  const uint8_t* body_ = nullptr;
  size_t bodySize_ = 0;
};

// Sends one frame through a buffer of fixed size. The caller supplies the body bytes
// and the send call; Transfer moves as much as the send call takes and stops when it
// would block. The prefix goes into the buffer once per frame, however the frame is cut.
// The buffer is allocated on the first Transfer only: a frame sent from memory needs none.
// Used by one thread at a time (the connection's send side).
class FrameEncoder {
 public:
  explicit FrameEncoder(size_t bufferSize = 8192) : bufferSize_(bufferSize) {}

  // Starts a frame. The header text must fit into the buffer with the 6 prefix bytes and
  // the body into 2^31-1 bytes; otherwise EzbSocketError "Data header is invalid".
  void Start(std::string_view header, uint64_t bodyLength);

  // ReadBody(char* dst, size_t max) -> bytes copied (0 only at the end of the body);
  // Send(const char* data, size_t size) -> bytes accepted (0: would block).
  // Returns true when any byte was sent.
  template <class ReadBody, class Send>
  bool Transfer(ReadBody&& readBody, Send&& send);

  // Sends the frame straight from a body held in contiguous memory (bodyLength bytes at
  // body): the rest of the prefix and of the body go out together in one gathered write,
  // nothing is copied. SendV(const iovec* parts, int count) -> bytes accepted (0: would
  // block). Returns true when any byte was sent. One frame uses either this or Transfer.
  template <class SendV>
  bool TransferFrom(const char* body, SendV&& sendV);

  // The pieces of a gathered write that several frames share (TransferFrom is one frame's):
  // Unsent puts what is left of the prefix and of the body at body into parts (at most
  // kMaxParts entries) and returns their count; Advance marks up to sent bytes of them as
  // written and returns how many of sent belonged to this frame.
  static constexpr int kMaxParts = 2;
  int Unsent(const char* body, iovec* parts) const noexcept;
  size_t Advance(size_t sent) noexcept;

  bool Busy() const noexcept { return busy_; }
  bool Complete() const noexcept { return busy_ && bodyLeft_ == 0 && fill_ == 0 && prefixWritten_; }
  void Reset() noexcept;

 private:
  size_t bufferSize_;
  std::string buffer_;
  size_t fill_ = 0;
  bool busy_ = false;
  bool prefixWritten_ = false;
  std::string prefix_;
  size_t prefixSent_ = 0;  // gathered writes only
  uint64_t bodyLength_ = 0;
  uint64_t bodyLeft_ = 0;
};

inline int FrameEncoder::Unsent(const char* body, iovec* parts) const noexcept {
  if (!busy_) return 0;
  int count = 0;
  if (prefixSent_ < prefix_.size())
    parts[count++] = {const_cast<char*>(prefix_.data() + prefixSent_),
                      prefix_.size() - prefixSent_};
  if (bodyLeft_ > 0)
    parts[count++] = {const_cast<char*>(body + (bodyLength_ - bodyLeft_)), size_t(bodyLeft_)};
  return count;
}

inline size_t FrameEncoder::Advance(size_t sent) noexcept {
  size_t ofPrefix = std::min(sent, prefix_.size() - prefixSent_);
  prefixSent_ += ofPrefix;
  size_t ofBody = size_t(std::min<uint64_t>(sent - ofPrefix, bodyLeft_));
  bodyLeft_ -= ofBody;
  prefixWritten_ = prefixSent_ == prefix_.size();
  return ofPrefix + ofBody;
}

template <class SendV>
bool FrameEncoder::TransferFrom(const char* body, SendV&& sendV) {
  if (!busy_) return false;
  bool sentAny = false;
  iovec parts[kMaxParts];
  while (int count = Unsent(body, parts)) {
    size_t sent = sendV(parts, count);
    if (sent == 0) break;
    sentAny = true;
    Advance(sent);
  }
  prefixWritten_ = prefixSent_ == prefix_.size();
  return sentAny;
}

template <class ReadBody, class Send>
bool FrameEncoder::Transfer(ReadBody&& readBody, Send&& send) {
  if (!busy_) return false;
  if (buffer_.empty()) buffer_.resize(bufferSize_);
  if (!prefixWritten_) {
    prefix_.copy(buffer_.data(), prefix_.size());
    fill_ = prefix_.size();
    prefixWritten_ = true;
  }
  bool sentAny = false;
  while (fill_ > 0 || bodyLeft_ > 0) {
    size_t room = buffer_.size() - fill_;
    if (room > 0 && bodyLeft_ > 0) {
      size_t want = bodyLeft_ < room ? size_t(bodyLeft_) : room;
      size_t got = readBody(buffer_.data() + fill_, want);
      if (got == 0) zb::RaiseStreamReadError();  // the body is shorter than announced
      fill_ += got;
      bodyLeft_ -= got;
    }
    if (fill_ == 0) break;
    size_t sent = send(buffer_.data(), fill_);
    if (sent == 0) break;
    sentAny = true;
    if (sent < fill_) std::memmove(buffer_.data(), buffer_.data() + sent, fill_ - sent);
    fill_ -= sent;
  }
  return sentAny;
}

}  // namespace qx
