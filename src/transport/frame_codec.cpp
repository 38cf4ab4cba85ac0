/*
 * Turns frames into bytes and back. Next gathers a prefix across calls, first its two length bytes
 * and then the rest they announce, and afterwards hands out body bytes as pointers into the
 * caller's input, uncopied. Reset must come between two frames. For sending, Start checks the
 * sizes and sets up the prefix and counters that the transfer functions then use up.
 */
#include "transport/frame_codec.h"

#include <algorithm>

#include "transport/transport_exceptions.h"

namespace qx {
namespace {

[[noreturn]] void RaiseInvalidHeader() { throw EzbSocketError("Data header is invalid"); }

// The uint8_t casts keep a byte of 0x80 or more from sign-extending where char is signed.
uint16_t ReadU16(const std::string& b) { return uint16_t(uint8_t(b[0]) | (uint8_t(b[1]) << 8)); }

uint32_t ReadU32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | (uint32_t(uint8_t(b[at + 1])) << 8) |
         (uint32_t(uint8_t(b[at + 2])) << 16) | (uint32_t(uint8_t(b[at + 3])) << 24);
}

}  // namespace

std::string EncodeFramePrefix(std::string_view header, uint32_t bodyLength) {
  if (header.size() > 0xFFFF - kFramePrefixSize || bodyLength > kMaxFrameBodyLength)
    RaiseInvalidHeader();
  uint16_t headerLength = uint16_t(header.size() + kFramePrefixSize);
  std::string out;
  out.reserve(headerLength);
  out.push_back(char(headerLength & 0xFF));
  out.push_back(char(headerLength >> 8));
  // Low byte first: a length of 258 becomes 02 01 00 00.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(char((bodyLength >> shift) & 0xFF));
  out.append(header);
  return out;
}

FrameDecoder::Step FrameDecoder::Next(const uint8_t* data, size_t size) {
  consumed_ = 0;
  body_ = nullptr;
  bodySize_ = 0;
  // Once bodyLeft_ is 0 a further call takes nothing, so the next frame's bytes stay with the
  // caller.
  if (prefixDone_) {
    size_t n = std::min<size_t>(size, bodyLeft_);
    body_ = data;
    bodySize_ = n;
    consumed_ = n;
    bodyLeft_ -= uint32_t(n);
    return Step::kBody;
  }
  // Take the two length bytes first, then exactly the rest of the prefix.
  size_t want = prefix_.size() < 2 ? 2 - prefix_.size() : headerLength_ - prefix_.size();
  size_t n = std::min(size, want);
  prefix_.append(reinterpret_cast<const char*>(data), n);
  consumed_ = n;
  if (prefix_.size() == 2 && headerLength_ == 0) {
    headerLength_ = ReadU16(prefix_);
    if (headerLength_ > bufferSize_) throw EzbSocketError("Data header size is too big");
    if (headerLength_ < kFramePrefixSize) RaiseInvalidHeader();
    if (n < size) {
      Step more = Next(data + n, size - n);
      // The inner call counted only its own bytes: a six-byte prefix arriving in one piece gives 4
      // + 2 = 6.
      consumed_ += n;
      return more;
    }
    return Step::kNeedMore;
  }
  if (prefix_.size() < 2 || prefix_.size() < headerLength_) return Step::kNeedMore;
  bodyLength_ = ReadU32(prefix_, 2);
  if (bodyLength_ > kMaxFrameBodyLength) RaiseInvalidHeader();
  header_.assign(prefix_, kFramePrefixSize, std::string::npos);
  bodyLeft_ = bodyLength_;
  prefixDone_ = true;
  return Step::kPrefix;
}

void FrameDecoder::Reset() {
  prefix_.clear();
  header_.clear();
  prefixDone_ = false;
  headerLength_ = 0;
  bodyLength_ = 0;
  bodyLeft_ = 0;
  consumed_ = 0;
  body_ = nullptr;
  bodySize_ = 0;
}

void FrameEncoder::Start(std::string_view header, uint64_t bodyLength) {
  // Checked at 64 bits, before the cast below could wrap a huge length to a small one.
  if (header.size() + kFramePrefixSize > bufferSize_ || bodyLength > kMaxFrameBodyLength)
    throw EzbSocketError("Data header is invalid");
  prefix_ = EncodeFramePrefix(header, uint32_t(bodyLength));
  fill_ = 0;
  prefixSent_ = 0;
  bodyLength_ = bodyLength;
  bodyLeft_ = bodyLength;
  prefixWritten_ = false;
  busy_ = true;
}

void FrameEncoder::Reset() noexcept {
  busy_ = false;
  prefixWritten_ = false;
  fill_ = 0;
  prefixSent_ = 0;
  bodyLength_ = 0;
  bodyLeft_ = 0;
  prefix_.clear();
}

}  // namespace qx
