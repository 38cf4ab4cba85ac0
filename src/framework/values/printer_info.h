#pragma once
// The printer record of the report writer's printer list: 752 raw bytes, copied byte for byte
// from the server's printer list and kept that way. Short texts are a length byte and their
// characters; integers are 32-bit little-endian.
//
//   bytes   0-40   Name      (short text of at most 40 characters)
//   byte      41   Flag      (Boolean)
//   bytes  48-687  Trays     (ten entries of 64 bytes: a short text of at most 47 characters
//                             in the first 48 bytes, the tray code at offset 48; the VMR
//                             printer table reads them as TPrinterTray's accessors say)
//   bytes 688-728  Location  (short text of at most 40 characters)
//   bytes 740-743  HorizontalOffset
//   bytes 744-747  VerticalOffset
// The bytes between are the printer list's own and are kept as they came.
//
// Plain values: copied freely, no lock.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <vector>

#include "classlib/stream/dual_stream.h"

namespace qx {

static_assert(std::endian::native == std::endian::little,
              "the printer record is raw little-endian bytes");

#pragma pack(push, 1)

// A short text field of N characters after its length byte. A length byte beyond N (bytes
// from elsewhere) reads as N characters.
template <size_t N>
struct TPrinterShortText {
  uint8_t length = 0;
  char chars[N] = {};

  std::string_view View() const noexcept { return {chars, length <= N ? length : N}; }
  zb::AnsiString Text() const { return zb::AnsiString(View()); }
};

struct TPrinterTray {
  TPrinterShortText<47> Name;
  uint8_t Code = 0;
  uint8_t Reserved[15] = {};

  // The tray as the VMR printer table reads it (offsets within the tray): 0 name (length
  // byte + at most 40 characters; empty: no tray), 44 paper info number (int32), 48 media
  // type (one character, the byte Code), 56 weight (double). A length byte beyond 40 reads
  // as 40 characters.
  std::string_view TrayNameView() const noexcept {
    return {Name.chars, Name.length <= 40 ? Name.length : size_t(40)};
  }
  zb::AnsiString TrayName() const { return zb::AnsiString(TrayNameView()); }
  int32_t PaperInfoNbr() const noexcept { return RawAt<int32_t>(44); }
  void SetPaperInfoNbr(int32_t v) noexcept { SetRawAt(44, v); }
  char MediaType() const noexcept { return char(Code); }
  void SetMediaType(char c) noexcept { Code = uint8_t(c); }
  double Weight() const noexcept { return RawAt<double>(56); }
  void SetWeight(double v) noexcept { SetRawAt(56, v); }

 private:
  template <class T>
  T RawAt(size_t offset) const noexcept {
    T v;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(this) + offset, sizeof v);
    return v;
  }
  template <class T>
  void SetRawAt(size_t offset, T v) noexcept {
    std::memcpy(reinterpret_cast<unsigned char*>(this) + offset, &v, sizeof v);
  }
};

struct TPrinterInfo {
  TPrinterShortText<40> Name;
  uint8_t Flag = 0;
  uint8_t Reserved1[6] = {};
  TPrinterTray Trays[10];
  TPrinterShortText<40> Location;
  uint8_t Reserved2[11] = {};
  int32_t HorizontalOffset = 0;
  int32_t VerticalOffset = 0;
  uint8_t Reserved3[4] = {};

  // Sets the location, cut to 40 characters.
  void SetLocation(std::string_view text) noexcept {
    Location.length = uint8_t(text.size() < 40 ? text.size() : 40);
    std::memcpy(Location.chars, text.data(), Location.length);
  }
};

#pragma pack(pop)

static_assert(sizeof(TPrinterTray) == 64);
static_assert(sizeof(TPrinterInfo) == 752);
static_assert(offsetof(TPrinterInfo, Flag) == 41 && offsetof(TPrinterInfo, Trays) == 48 &&
              offsetof(TPrinterInfo, Location) == 688 &&
              offsetof(TPrinterInfo, HorizontalOffset) == 740 &&
              offsetof(TPrinterInfo, VerticalOffset) == 744);
static_assert(std::is_trivially_copyable_v<TPrinterInfo>);

using TPrinterInfoArray = std::vector<TPrinterInfo>;

// Reads an int32 count and that many records from the stream's position. A count below 0 or
// beyond the bytes left fails with "Stream read error" before anything is allocated.
TPrinterInfoArray ReadPrinterInfoArray(zb::IQxDualStream& stream);

}  // namespace qx
