#pragma once
// 8-bit text as the stream forms carry it: AnsiString holds bytes in the process code
// page (Windows-1252). Two families of case rules:
// - SameText / CompareText / UpperCase / LowerCase fold ASCII letters only (type IDs,
//   class names, switches, method names);
// - AnsiSameText / AnsiCompareText / AnsiUpperCase / AnsiLowerCase fold Windows-1252
//   letters too (string lists, collection names, settings keys).
// Comparisons work in byte order after folding.

#include <string>
#include <string_view>

namespace zb {

using AnsiString = std::string;
using WideString = std::u16string;

AnsiString UpperCase(std::string_view s);
AnsiString LowerCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b) noexcept;
int CompareText(std::string_view a, std::string_view b) noexcept;

AnsiString AnsiUpperCase(std::string_view s);
AnsiString AnsiLowerCase(std::string_view s);
bool AnsiSameText(std::string_view a, std::string_view b) noexcept;
int AnsiCompareText(std::string_view a, std::string_view b) noexcept;
// Byte-wise comparison with regard to case (-1, 0, 1).
int AnsiCompareStr(std::string_view a, std::string_view b) noexcept;

// Windows-1252 <-> UTF-16, a bijection (the five unassigned bytes map to U+0081 etc.).
WideString AnsiToWide(std::string_view s);
// Characters outside the code page become '?'.
AnsiString WideToAnsi(std::u16string_view s);
// Console and log output: the code page's text as UTF-8.
std::string AnsiToUtf8(std::string_view s);

// Case folding of one byte.
unsigned char AnsiUpperChar(unsigned char c) noexcept;
unsigned char AnsiLowerChar(unsigned char c) noexcept;

}  // namespace zb
