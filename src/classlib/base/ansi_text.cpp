/*
 * Folds, compares and converts 8-bit Windows-1252 text. Both families of comparison run through
 * CompareFolded and differ only in the fold they pass: ASCII arithmetic or a lookup in tables
 * built on first use. Conversions to UTF-16 and UTF-8 share the kHigh table for bytes 0x80 to
 * 0x9F, and WideToAnsi searches the same table backwards. The UTF-16 and UTF-8 pair at the end
 * works on full Unicode and does not involve the code page.
 */
#include "classlib/base/ansi_text.h"

#include <array>

#include "classlib/base/utf8_text.h"

namespace zb {
namespace {

// Expects a code point of at most 0x10FFFF, which is what four bytes are used for here. For
// example 0x20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8CodePoint(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// Windows-1252 bytes 0x80..0x9F; unassigned bytes map to the C1 control of the same value.
constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Outside 0x80 to 0x9F a Windows-1252 byte equals its Unicode code point, so only those 32 values
// need the table.
char16_t ToWide(unsigned char c) { return (c >= 0x80 && c < 0xA0) ? kHigh[c - 0x80] : c; }

// Both tables start as the identity, so a byte that no pair names folds to itself. That covers
// 0xDF, which has no capital in the code page, and 0xD7, the multiplication sign, which is left
// out together with 0xF7.
struct CaseTables {
  std::array<unsigned char, 256> upper{}, lower{};
  CaseTables() {
    for (int i = 0; i < 256; ++i) upper[i] = lower[i] = static_cast<unsigned char>(i);
    auto pair = [&](int lo, int up) {
      upper[lo] = static_cast<unsigned char>(up);
      lower[up] = static_cast<unsigned char>(lo);
    };
    for (int c = 'a'; c <= 'z'; ++c) pair(c, c - 32);
    for (int c = 0xE0; c <= 0xFE; ++c)
      if (c != 0xF7) pair(c, c - 32);  // not the division sign
    pair(0x9A, 0x8A);                  // s caron
    pair(0x9C, 0x8C);                  // oe
    pair(0x9E, 0x8E);                  // z caron
    // Its capital lies at 0x9F, not 32 below, so the loop above stops at 0xFE.
    pair(0xFF, 0x9F);                  // y diaeresis
  }
};
const CaseTables& Tables() {
  static const CaseTables t;
  return t;
}

unsigned char AsciiUpper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }
unsigned char AsciiLower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// `s` with every byte mapped by `map`.
template <class Map>
AnsiString MapChars(std::string_view s, Map map) {
  AnsiString r(s);
  for (auto& c : r) c = static_cast<char>(map(static_cast<unsigned char>(c)));
  return r;
}

// Bytes are compared as unsigned, so those from 0x80 up sort after ASCII. When the common part
// folds alike the shorter text comes first: "ab" against "ABC" gives -1. Folding to upper case
// also fixes the order against punctuation: '_' (0x5F) sorts after the letters, so changing the
// direction would reorder sorted lists.
template <class Fold>
int CompareFolded(std::string_view a, std::string_view b, Fold fold) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x == y) continue;  // equal bytes fold alike: only differing ones are looked up
    x = fold(x);
    y = fold(y);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

unsigned char AnsiUpperChar(unsigned char c) noexcept { return Tables().upper[c]; }
unsigned char AnsiLowerChar(unsigned char c) noexcept { return Tables().lower[c]; }

AnsiString UpperCase(std::string_view s) { return MapChars(s, AsciiUpper); }
AnsiString LowerCase(std::string_view s) { return MapChars(s, AsciiLower); }
// Folding maps one byte to one byte, so texts of different length can never match and the
// comparison is skipped.
bool SameText(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() && CompareText(a, b) == 0;
}
int CompareText(std::string_view a, std::string_view b) noexcept {
  return CompareFolded(a, b, AsciiUpper);
}

AnsiString AnsiUpperCase(std::string_view s) { return MapChars(s, AnsiUpperChar); }
AnsiString AnsiLowerCase(std::string_view s) { return MapChars(s, AnsiLowerChar); }
bool AnsiSameText(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() && AnsiCompareText(a, b) == 0;
}
int AnsiCompareText(std::string_view a, std::string_view b) noexcept {
  // The table is fetched once, so the loop folds each byte with one inlined look-up (sorted
  // lists and maps of names call this a dozen times per search).
  const std::array<unsigned char, 256>& upper = Tables().upper;
  return CompareFolded(a, b, [&upper](unsigned char c) { return upper[c]; });
}
int AnsiCompareStr(std::string_view a, std::string_view b) noexcept {
  return CompareFolded(a, b, [](unsigned char c) { return c; });
}

WideString AnsiToWide(std::string_view s) {
  WideString r;
  r.reserve(s.size());
  for (unsigned char c : s) r.push_back(ToWide(c));
  return r;
}

AnsiString WideToAnsi(std::u16string_view s) {
  AnsiString r;
  r.reserve(s.size());
  for (char16_t w : s) {
    // These values are the same in both encodings; the rest must be found in kHigh or become '?'.
    // A surrogate pair therefore gives two question marks.
    if (w < 0x80 || (w >= 0xA0 && w <= 0xFF)) {
      r.push_back(static_cast<char>(w));
      continue;
    }
    char out = '?';
    for (int i = 0; i < 32; ++i)
      if (kHigh[i] == w) out = static_cast<char>(0x80 + i);
    r.push_back(out);
  }
  return r;
}

std::string AnsiToUtf8(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (unsigned char c : s) {
    char16_t w = ToWide(c);
    if (w < 0x80) {
      r.push_back(static_cast<char>(w));
    } else if (w < 0x800) {
      r.push_back(static_cast<char>(0xC0 | (w >> 6)));
      r.push_back(static_cast<char>(0x80 | (w & 0x3F)));
    } else {
      // Three bytes are enough, as no byte of the code page maps above 0xFFFF.
      r.push_back(static_cast<char>(0xE0 | (w >> 12)));
      r.push_back(static_cast<char>(0x80 | ((w >> 6) & 0x3F)));
      r.push_back(static_cast<char>(0x80 | (w & 0x3F)));
    }
  }
  return r;
}

std::string WideToUtf8(std::u16string_view w) {
  std::string out;
  for (size_t i = 0; i < w.size(); ++i) {
    uint32_t cp = w[i];
    // Only a high surrogate directly followed by a low one is joined; the bound on i keeps the
    // look-ahead inside the text.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < w.size() && w[i + 1] >= 0xDC00 &&
        w[i + 1] < 0xE000) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (w[i + 1] - 0xDC00);
      ++i;
    }
    AppendUtf8CodePoint(out, cp);
  }
  return out;
}

std::u16string Utf8ToWide(std::string_view s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    // Stays -1 for a byte that cannot begin a sequence, such as a stray continuation byte, and so
    // fails the check below.
    int extra = -1;
    uint32_t cp = 0;
    if (b < 0x80) {
      extra = 0;
      cp = b;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1;
      cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2;
      cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3;
      cp = b & 0x07;
    }
    // The last continuation byte must lie inside the text before the loop reads it.
    bool ok = extra >= 0 && i + size_t(extra) < s.size();
    for (int k = 1; ok && k <= extra; ++k) {
      auto c = static_cast<unsigned char>(s[i + size_t(k)]);
      if ((c & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Only one byte is skipped, so decoding resumes at the next possible start. A text cut off
    // after E2 82 gives two replacement characters.
    if (!ok || cp > 0x10FFFF) {
      out += char16_t(0xFFFD);
      ++i;
      continue;
    }
    i += size_t(extra) + 1;
    if (cp >= 0x10000) {
      // The 20 bits left are split in halves: 0x1F600 becomes 0xF600, giving D83D and DE00.
      cp -= 0x10000;
      out += char16_t(0xD800 + (cp >> 10));
      out += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      out += char16_t(cp);
    }
  }
  return out;
}

}  // namespace zb
