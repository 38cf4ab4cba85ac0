#pragma once
// GUIDs name interfaces (and, as 32 hex digits, connections, sessions and contexts).

#include <compare>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zb {

struct Guid {
  uint32_t d1 = 0;
  uint16_t d2 = 0;
  uint16_t d3 = 0;
  uint8_t d4[8] = {};

  // Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces optional). Usable at compile time,
  // so interface IDs are constants.
  static constexpr Guid Parse(std::string_view text) {
    if (!text.empty() && text.front() == '{') text = text.substr(1, text.size() - 2);
    if (text.size() != 36) throw std::invalid_argument("bad GUID text");
    Guid g;
    size_t pos = 0;
    auto hex = [&](int digits) {
      uint64_t v = 0;
      for (int i = 0; i < digits; ++i) {
        char c = text[pos++];
        int n = (c >= '0' && c <= '9')   ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : throw std::invalid_argument("bad GUID text");
        v = v * 16 + n;
      }
      return v;
    };
    auto dash = [&] {
      if (text[pos++] != '-') throw std::invalid_argument("bad GUID text");
    };
    g.d1 = uint32_t(hex(8));
    dash();
    g.d2 = uint16_t(hex(4));
    dash();
    g.d3 = uint16_t(hex(4));
    dash();
    g.d4[0] = uint8_t(hex(2));
    g.d4[1] = uint8_t(hex(2));
    dash();
    for (int i = 2; i < 8; ++i) g.d4[i] = uint8_t(hex(2));
    return g;
  }

  // "{0939F3AF-401F-4D9F-816C-344635985994}": braces, upper-case hex digits.
  std::string ToString() const;
  // The same 32 digits without braces and dashes.
  std::string ToHex32() const;
  bool IsNull() const { return *this == Guid{}; }

  friend constexpr bool operator==(const Guid&, const Guid&) = default;
  friend constexpr auto operator<=>(const Guid&, const Guid&) = default;
};

}  // namespace zb
