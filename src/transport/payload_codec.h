#pragma once
// Whole-payload transformations of the transport: raw deflate at the session's four
// compression levels, the Blowfish stream form under a text key, the key-lengthening
// rule, the machine-bound key for stored settings values, and the MD5 text of a stream.
//
// The routines work on byte sources and sinks so that memory strings and dual streams
// share one implementation. All routines are reentrant; they keep no state between calls
// except the machine-key setting, which is guarded.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "classlib/base/exception.h"
#include "classlib/stream/dual_stream.h"

namespace qx {

// Fills up to `count` bytes at `buffer` and returns how many it gave; 0 means the end.
using ByteSource = std::function<size_t(void* buffer, size_t count)>;
// Takes `count` bytes at `data`.
using ByteSink = std::function<void(const void* data, size_t count)>;

ByteSource SourceOf(std::string_view bytes);
ByteSink SinkInto(std::string& bytes);
// From the stream's current position on; the stream must outlive the source or sink.
ByteSource SourceOf(zb::IQxDualStream& stream);
ByteSink SinkInto(zb::IQxDualStream& stream);

// Invalid or unfinished deflate data, or data that inflates beyond the allowed size.
using zb::EStreamError;
ZB_EXCEPTION(EzbDeflateError, EStreamError);

// Compression levels as negotiated in the handshake.
inline constexpr uint8_t kMaxCompressionLevel = 3;
// The most bytes an inflate produces unless the caller allows fewer: stream sizes are
// 32-bit signed.
inline constexpr uint64_t kMaxInflatedSize = 0x7FFFFFFF;

// Deflates everything the source gives into the sink as one raw RFC 1951 stream
// (no zlib or gzip wrapper). Level 0 writes stored blocks, 1 fast, 2 normal, 3 maximum;
// any other level raises.
void Deflate(const ByteSource& source, const ByteSink& sink, uint8_t level);
// Inflates one raw deflate stream. Raises EzbDeflateError for invalid data, for data that
// ends before the final block, and when the output would pass maxOutput bytes. Bytes after
// the final block are ignored.
void Inflate(const ByteSource& source, const ByteSink& sink, uint64_t maxOutput = kMaxInflatedSize);

std::string DeflateBytes(std::string_view plain, uint8_t level);
// From the source's current position to its end, into the destination at its position.
void DeflateStream(zb::IQxDualStream& source, zb::IQxDualStream& destination, uint8_t level);
void InflateStream(zb::IQxDualStream& source, zb::IQxDualStream& destination,
                   uint64_t maxOutput = kMaxInflatedSize);
std::string InflateBytes(std::string_view packed, uint64_t maxOutput = kMaxInflatedSize);

// Bounds of inflating one inbound payload, so that what a peer sends cannot raise the
// process's memory without limit: up to memoryBytes of output stay in memory (less when
// the dual stream's memory rule says so), beyond them the output moves to a
// self-deleting temporary file; more than maxBytes is refused with EzbDeflateError.
inline constexpr uint64_t kInflateMemoryBytes = 64u << 20;
struct InflateLimits {
  uint64_t memoryBytes = kInflateMemoryBytes;
  uint64_t maxBytes = kMaxInflatedSize;
};
// The process-wide setting that sessions decode their payloads with (thread-safe).
InflateLimits GetInflateLimits();
void SetInflateLimits(const InflateLimits& limits);
// Inflates from the source's position into a new dual stream within the limits; the
// result is rewound.
zb::Ref<zb::IQxDualStream> InflatePayload(zb::IQxDualStream& source,
                                          const InflateLimits& limits = GetInflateLimits());

// Key-lengthening rule of every Blowfish key: an empty key raises "Key cannot be empty!";
// while shorter than 16 bytes, the original key XORed with 1, 2, 3, ... is appended.
void NormalizeBlowfishKey(std::string& key);

// The Blowfish key schedule of one key (normalised first), set up once for every message
// under that key: setting it up costs far more than encrypting a short message. Read-only
// once made, so several threads may encrypt and decrypt with one schedule at once.
class BlowfishSchedule {
 public:
  explicit BlowfishSchedule(std::string_view key);
  ~BlowfishSchedule();
  BlowfishSchedule(const BlowfishSchedule&) = delete;
  BlowfishSchedule& operator=(const BlowfishSchedule&) = delete;

  // ECB blocks in place; count is a multiple of 8.
  void Encrypt(uint8_t* data, size_t count) const;
  void Decrypt(uint8_t* data, size_t count) const;
  // One block from `from` to `to` (which may overlap it).
  void EncryptBlock(const uint8_t* from, uint8_t* to) const;
  void DecryptBlock(const uint8_t* from, uint8_t* to) const;

 private:
  struct Tables;
  std::unique_ptr<Tables> tables_;
};

// Blowfish stream form: the prefix 01 00, then ECB blocks of the plain data whose last
// block ends with the pad count 1 to 8 (the filler bytes repeat the pad count). Every
// routine takes the key as text (its schedule set up for the call) or as a schedule.
void BlowfishEncrypt(const ByteSource& source, const ByteSink& sink, std::string_view key);
void BlowfishEncrypt(const ByteSource& source, const ByteSink& sink, const BlowfishSchedule& key);
// Reverses BlowfishEncrypt. The prefix is skipped unread. A body that is empty or not a
// multiple of 8 bytes, or whose pad count is not 1 to 8, raises "Stream read error".
void BlowfishDecrypt(const ByteSource& source, const ByteSink& sink, std::string_view key);
void BlowfishDecrypt(const ByteSource& source, const ByteSink& sink, const BlowfishSchedule& key);

// Whole streams: both are rewound first; the destination ends where the output ends.
void BlowfishEncryptStream(zb::IQxDualStream& source, zb::IQxDualStream& destination,
                           std::string_view key);
void BlowfishEncryptStream(zb::IQxDualStream& source, zb::IQxDualStream& destination,
                           const BlowfishSchedule& key);
void BlowfishDecryptStream(zb::IQxDualStream& source, zb::IQxDualStream& destination,
                           std::string_view key);
void BlowfishDecryptStream(zb::IQxDualStream& source, zb::IQxDualStream& destination,
                           const BlowfishSchedule& key);

// The same over one stream's own bytes, for a stream in memory: the whole content
// becomes its Blowfish stream form (or its plain data), rewound, without a second buffer.
// False (nothing changed) when the content is not in memory. Decryption raises as
// BlowfishDecrypt does, and then leaves the content undefined.
bool BlowfishEncryptInPlace(zb::IQxDualStream& stream, std::string_view key);
bool BlowfishEncryptInPlace(zb::IQxDualStream& stream, const BlowfishSchedule& key);
bool BlowfishDecryptInPlace(zb::IQxDualStream& stream, std::string_view key);
bool BlowfishDecryptInPlace(zb::IQxDualStream& stream, const BlowfishSchedule& key);

std::string BlowfishEncryptString(std::string_view text, std::string_view key);
std::string BlowfishEncryptString(std::string_view text, const BlowfishSchedule& key);
std::string BlowfishDecryptString(std::string_view text, std::string_view key);
std::string BlowfishDecryptString(std::string_view text, const BlowfishSchedule& key);

// The key for settings values bound to this machine. It is a setting: the value given to
// SetMachineBoundKeySetting when not empty, else the default built from the machine
// identifier (MachineKeyFromIdentifier). Either way the result is normalised.
std::string MachineBoundKey();
void SetMachineBoundKeySetting(std::string key);
// The 4-byte identifier of this machine: the first four bytes of the system's machine ID,
// else the host ID.
std::array<uint8_t, 4> MachineIdentifier();
// The identifier's four bytes as 8 upper-case hexadecimal characters, normalised to 16 bytes.
std::string MachineKeyFromIdentifier(const std::array<uint8_t, 4>& id);

std::string EncryptForMachine(std::string_view text);
std::string DecryptForMachine(std::string_view text);
// The default when the text is empty or cannot be decrypted.
std::string DecryptForMachineDef(std::string_view text, std::string_view defaultValue);

// MD5 (RFC 1321) of everything the source gives, as 32 upper-case hexadecimal characters.
// `checkStop` runs between 65536-byte chunks and may raise to cancel.
std::string MD5Hex(const ByteSource& source, const std::function<void()>& checkStop = {});
// MD5 of the whole stream (rewound first); a stop request to the calling pool task cancels
// it with EAbort.
std::string StreamMD5Hex(zb::IQxDualStream& stream);

}  // namespace qx
