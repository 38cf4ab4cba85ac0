#pragma once
// The printer record of the report writer's printer list: 752 raw bytes, copied byte for byte
// from the server's printer list and kept that way. Short texts are a length byte and their
// characters; integers are 32-bit little-endian.
//
//   bytes   0-40   Name      (short text of at most 40 characters)
//   byte      41   Flag      (Boolean)
//   bytes  48-687  Trays     (ten entries of 64 bytes: a short text of at most 47 characters
//                             in the first 48 bytes, the tray code at offset 48)
//   bytes 688-728  Location  (short text of at most 40 characters)
//   bytes 740-743  HorizontalOffset
//   bytes 744-747  VerticalOffset
// The bytes between are the printer list's own and are kept as they came.
//
// Plain values: copied freely, no lock.

#include <bit>
#include <cstddef>
#include <cstdint>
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
