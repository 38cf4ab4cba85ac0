/*
 * Cuts, joins, compares and converts AnsiString texts, with number formatting as the largest part.
 * The cutting functions share CutAt or follow its rule: the caller's text is changed in place, and
 * a missing separator hands over the whole text and leaves it empty, so a loop can run until
 * nothing is left. Floating-point output first passes through ToDecimal15, which fixes 15
 * significant digits; FloatToStr trims those, while FormatFloat rounds them further through
 * RoundedDigits. Currency stays in scaled integers throughout. Malformed input to the parsing
 * functions raises EConvertError.
 */
#include "classlib/util/text_utils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "classlib/base/exception.h"
#include "classlib/stream/variant.h"

namespace zb {

namespace {

// Cutting "a;b" at position 1 with sepLen 1 returns "a" and leaves "b". The explicit clear after
// the move is needed because a moved-from string has no guaranteed content.
AnsiString CutAt(AnsiString& text, size_t pos, size_t sepLen) {
  if (pos == AnsiString::npos) {
    AnsiString head = std::move(text);
    text.clear();
    return head;
  }
  AnsiString head = text.substr(0, pos);
  text.erase(0, pos + sepLen);
  return head;
}

bool SameSlice(std::string_view a, std::string_view b, CaseSensitivity cs) {
  return cs == CaseSensitivity::Sensitive ? a == b : AnsiSameText(a, b);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// |value| as 15 significant decimal digits: value = 0.D x 10^(exponent + 1).
struct Decimal15 {
  std::string digits;  // 15 digits, the first not 0 (all 0 for zero)
  int exponent = 0;    // decimal exponent of the first digit
};

Decimal15 ToDecimal15(double value) {
  char buf[64];
  auto res =
      std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 14);
  std::string_view s(buf, size_t(res.ptr - buf));
  Decimal15 d;
  size_t e = s.find('e');
  for (size_t i = 0; i < e; ++i)
    if (s[i] != '.') d.digits += s[i];
  int exp = 0;
  std::string_view es = s.substr(e + 1);
  // from_chars does not accept a leading "+", which to_chars writes for exponents of zero and
  // above.
  if (!es.empty() && es[0] == '+') es.remove_prefix(1);
  std::from_chars(es.data(), es.data() + es.size(), exp);
  d.exponent = d.digits.find_first_not_of('0') == std::string::npos ? 0 : exp;
  return d;
}

// Digits of |value| rounded half away from zero at `decimals` places (after the 15-digit
// rounding): the integer digits (at least "0"... empty when zero) and exactly `decimals`
// fraction digits.
void RoundedDigits(double value, int decimals, std::string& intPart, std::string& fracPart) {
  Decimal15 d = ToDecimal15(value);
  // Place the digits on a fixed grid: position 0 is 10^exponent.
  int intDigits = d.exponent + 1;  // may be <= 0
  std::string all;                 // integer digits followed by `decimals` fraction digits
  if (intDigits > 0) {
    all = d.digits.substr(0, std::min<size_t>(d.digits.size(), size_t(intDigits)));
    all.append(size_t(intDigits) - all.size(), '0');
    std::string rest =
        size_t(intDigits) < d.digits.size() ? d.digits.substr(size_t(intDigits)) : "";
    // At least one digit beyond the wanted places is kept, because all[keep] below decides the
    // rounding.
    rest.resize(std::max<size_t>(rest.size(), size_t(decimals) + 1), '0');
    all += rest;
  } else {
    // Zeros between the point and the first digit: 0.05 has exponent -2, so intDigits is -1 and
    // one "0" goes in front of the "5".
    std::string rest(size_t(-intDigits), '0');
    rest += d.digits;
    rest.resize(std::max<size_t>(rest.size(), size_t(decimals) + 1), '0');
    all = rest;
    intDigits = 0;
  }
  // Round at intDigits + decimals.
  size_t keep = size_t(intDigits + decimals);
  bool up = all[keep] >= '5';
  all.resize(keep);
  if (up) {
    size_t i = keep;
    while (i > 0) {
      --i;
      if (all[i] == '9') {
        all[i] = '0';
      } else {
        ++all[i];
        break;
      }
      // The carry ran through every digit, so the number grows by one place: 9.99 at 1 place turns
      // "99" into "00" and then "100", giving "10" and "0".
      if (i == 0) {
        all.insert(all.begin(), '1');
        ++intDigits;
        break;
      }
    }
    // No digit was kept at all, as with 0.6 at 0 places, so the loop had nothing to raise and the
    // result is 1.
    if (keep == 0) {
      // A char: g++ 12 at -O3 reports a false -Wstringop-overflow for "1".
      all = '1';
      ++intDigits;
    }
  }
  intPart = all.substr(0, size_t(intDigits));
  size_t nz = intPart.find_first_not_of('0');
  // A zero integer part becomes an empty text; FormatFloat relies on this to decide by its pattern
  // whether a "0" is shown.
  intPart = nz == std::string::npos ? "" : intPart.substr(nz);
  fracPart = all.substr(size_t(intDigits));
}

}  // namespace

OpenArrayItem::OpenArrayItem(const Variant& v) : kind_(kVariant), text_(VarToStr(v)) {}

AnsiString CutStringAtChar(AnsiString& text, char c) { return CutAt(text, text.find(c), 1); }

void CutStringAtChar(AnsiString& text, char c, AnsiString& part) {
  part = CutStringAtChar(text, c);
}

AnsiString GetNextStrValue(AnsiString& text, char c) { return CutStringAtChar(text, c); }

AnsiString CutStringAtSubstr(AnsiString& text, std::string_view separator) {
  // find would report an empty separator at position 0 and cut nothing off; treating it as missing
  // hands over the whole text instead.
  if (separator.empty()) return CutAt(text, AnsiString::npos, 0);
  return CutAt(text, text.find(separator), separator.size());
}

// "a/b/c" with "/" returns "c" and leaves "a/b". Without a separator the whole text is returned
// and `text` ends up empty.
AnsiString CutLastPart(AnsiString& text, std::string_view separator) {
  size_t pos = separator.empty() ? AnsiString::npos : text.rfind(separator);
  if (pos == AnsiString::npos) {
    AnsiString all = std::move(text);
    text.clear();
    return all;
  }
  AnsiString tail = text.substr(pos + separator.size());
  text.resize(pos);
  return tail;
}

void CutLastPart(AnsiString& text, std::string_view separator, AnsiString& tail) {
  tail = CutLastPart(text, separator);
}

void AddWithSeparator(AnsiString& text, std::string_view value, std::string_view separator) {
  // The test is on the text so far, not on a count: values added while it is still empty leave no
  // separator behind.
  if (!text.empty()) text += separator;
  text += value;
}

bool StrStartsWith(std::string_view text, std::string_view prefix, CaseSensitivity cs) {
  return text.size() >= prefix.size() && SameSlice(text.substr(0, prefix.size()), prefix, cs);
}

bool StrEndsWith(std::string_view text, std::string_view suffix, CaseSensitivity cs) {
  // The size check also keeps the subtraction below from wrapping around.
  return text.size() >= suffix.size() &&
         SameSlice(text.substr(text.size() - suffix.size()), suffix, cs);
}

bool StrContains(std::string_view text, std::string_view part, CaseSensitivity cs) {
  if (cs == CaseSensitivity::Sensitive) return text.find(part) != std::string_view::npos;
  return AnsiUpperCase(text).find(AnsiUpperCase(part)) != AnsiString::npos;
}

// Drops leading blanks and control characters, and lowers everything after the first character: "
// hELLO wORLD" becomes "Hello world".
AnsiString Capitalize(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && static_cast<unsigned char>(text[start]) <= ' ') ++start;
  AnsiString r = AnsiLowerCase(text.substr(start));
  if (!r.empty()) r[0] = char(AnsiUpperChar(static_cast<unsigned char>(r[0])));
  return r;
}

AnsiString BinToHexStr(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  AnsiString r;
  r.reserve(bytes.size() * 2);
  // The bytes must be unsigned here; a negative char would give a negative index into kDigits.
  for (unsigned char b : bytes) {
    r += kDigits[b >> 4];
    r += kDigits[b & 15];
  }
  return r;
}

AnsiString HexStrToBin(std::string_view hex) {
  AnsiString r;
  r.reserve(hex.size() / 2);
  // Digits are taken in pairs, and a single digit left at the end is not read: "ABC" gives the one
  // byte AB.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0)
      throw EConvertError("'" + AnsiString(hex.substr(i, 2)) +
                          "' is not a valid hexadecimal value");
    r += char(hi * 16 + lo);
  }
  return r;
}

AnsiString ReplaceInvalidNameChars(std::string_view text) {
  AnsiString r(text);
  // Replaces byte by byte, so the length stays the same: "a-b c" becomes "a_b_c". Dots,
  // parentheses and backslashes are kept.
  for (char& c : r) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '(' || c == ')' || c == '.' || c == '\\';
    if (!ok) c = '_';
  }
  return r;
}

AnsiString MakeValidIdentifier(std::string_view text) { return ReplaceInvalidNameChars(text); }

AnsiString BoolToYN(bool value) { return value ? "Y" : "N"; }

AnsiString MakeUserAtDomain(std::string_view user, std::string_view domain) {
  AnsiString r(user);
  r += '@';
  r += domain.empty() ? std::string_view("default") : domain;
  return r;
}

void SplitUserAtDomain(std::string_view text, AnsiString& user, AnsiString& domain) {
  AnsiString rest(text);
  // Cuts at the first "@", so "u@a@b" gives user "u" and domain "a@b". A missing or empty domain
  // reads as "default", matching what MakeUserAtDomain writes.
  user = CutStringAtSubstr(rest, "@");
  domain = rest.empty() ? AnsiString("default") : rest;
}

AnsiString ArrayOfConstToStr(std::initializer_list<OpenArrayItem> values, char separator) {
  AnsiString r;
  for (const OpenArrayItem& v : values) {
    // Every value gets a separator in front and the very first one is erased at the end. Testing
    // for an empty result instead would lose a leading empty value: "" and "a" must give ",a".
    r += separator;
    switch (v.kind()) {
      case OpenArrayItem::kInteger:
      case OpenArrayItem::kInt64:
        r += IntToStr(v.AsInt());
        break;
      case OpenArrayItem::kBoolean:
        r += BoolToYN(v.AsInt() != 0);
        break;
      case OpenArrayItem::kExtended:
        r += FloatToStr(v.AsFloat());
        break;
      case OpenArrayItem::kCurrency:
        r += CurrToStr(v.AsInt());
        break;
      case OpenArrayItem::kChar:
      case OpenArrayItem::kShortString:
      case OpenArrayItem::kPChar:
      case OpenArrayItem::kString:
      case OpenArrayItem::kWideString:
      case OpenArrayItem::kVariant:
        r += v.AsText();
        break;
      default:
        throw EAssertionFailed("Unexpected type: " + IntToStr(int32_t(v.kind())));
    }
  }
  if (!r.empty()) r.erase(0, 1);
  return r;
}

AnsiString IntToStr(int64_t value) {
  // The longest values, the smallest int64_t and the largest uint64_t, take 20 characters.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return AnsiString(buf, res.ptr);
}

AnsiString IntToStr(uint64_t value) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return AnsiString(buf, res.ptr);
}

// The result is a view into the caller's text and is valid only as long as that text is.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

int32_t StrToInt(std::string_view text) {
  const size_t at = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  int32_t value = 0;
  // Starts out as an error, so an empty text or a lone sign is rejected without any parsing.
  std::from_chars_result r{text.data() + at, std::errc::invalid_argument};
  // Requiring a digit after the sign keeps out "+-5", of which from_chars would otherwise accept
  // the "-5".
  if (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    // from_chars takes a leading '-' but not '+': parse the sign with the digits.
    r = std::from_chars(text.data() + (text[0] == '-' ? 0 : at), text.data() + text.size(), value);
  }
  // Catches values outside int32_t through ec, and trailing characters such as in "12a" through
  // ptr.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size())
    throw EConvertError("'" + AnsiString(text) + "' is not a valid integer value");
  return value;
}

AnsiString IntToHex(uint64_t value, int digits) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value, 16);
  AnsiString r = UpperCase(std::string_view(buf, size_t(res.ptr - buf)));
  // `digits` is a minimum width: 255 with 4 gives "00FF", and longer numbers are not cut.
  if (int(r.size()) < digits) r.insert(0, size_t(digits) - r.size(), '0');
  return r;
}

AnsiString FloatToStr(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  Decimal15 d = ToDecimal15(value);
  size_t last = d.digits.find_last_not_of('0');
  // Returning before the sign is looked at makes negative zero print as "0".
  if (last == std::string::npos) return "0";
  std::string digits = d.digits.substr(0, last + 1);
  AnsiString r = value < 0 ? "-" : "";
  // Pieces are appended one by one: g++ 12 at -O3 reports a false -Wstringop-overflow for
  // "E" + std::string.
  if (d.exponent >= 15 || d.exponent < -5) {
    r += digits[0];
    if (digits.size() > 1) {
      r += '.';
      r.append(digits, 1);
    }
    r += 'E';
    r += IntToStr(int64_t(d.exponent));
  } else if (d.exponent < 0) {
    r += "0." + std::string(size_t(-d.exponent - 1), '0') + digits;
  } else {
    size_t intDigits = size_t(d.exponent) + 1;
    // Trailing zeros were trimmed above, so 1200 arrives as "12" with 4 integer digits and gets
    // two zeros back.
    if (digits.size() <= intDigits) {
      r += digits + std::string(intDigits - digits.size(), '0');
    } else {
      r += digits.substr(0, intDigits) + "." + digits.substr(intDigits);
    }
  }
  return r;
}

// Format "#,##0.00" with 1234.5: minInt is 1, minFrac and maxFrac are 2, the digits are "1234" and
// "50", and the result is "1,234.50". NaN and infinities come out as bare text, without prefix or
// suffix.
AnsiString FormatFloat(std::string_view format, double value) {
  // Split the format into prefix, the number pattern and suffix.
  size_t first = format.find_first_of("0#,.");
  if (first == std::string_view::npos) return AnsiString(format);
  size_t end = first;
  while (end < format.size() &&
         std::string_view("0#,.").find(format[end]) != std::string_view::npos)
    ++end;
  std::string_view prefix = format.substr(0, first), pattern = format.substr(first, end - first),
                   suffix = format.substr(end);
  size_t dot = pattern.find('.');
  std::string_view intPat = pattern.substr(0, dot);
  std::string_view fracPat = dot == std::string_view::npos ? "" : pattern.substr(dot + 1);
  bool thousands = intPat.find(',') != std::string_view::npos;
  int minInt = 0, minFrac = 0, maxFrac = 0;
  for (char c : intPat) minInt += c == '0';
  for (char c : fracPat) {
    // A "0" makes all places up to its own mandatory, even those marked "#" before it: "0.#0"
    // always shows two.
    if (c == '0') minFrac = ++maxFrac;
    if (c == '#') ++maxFrac;
  }
  if (std::isnan(value) || std::isinf(value)) return FloatToStr(value);

  std::string intDigits, fracDigits;
  RoundedDigits(value, maxFrac, intDigits, fracDigits);
  while (int(fracDigits.size()) > minFrac && fracDigits.back() == '0') fracDigits.pop_back();
  // Judged after rounding, so -0.001 with "0.00" prints "0.00" and not "-0.00".
  bool zero = intDigits.empty() && fracDigits.find_first_not_of('0') == std::string::npos;
  if (int(intDigits.size()) < minInt) intDigits.insert(0, size_t(minInt) - intDigits.size(), '0');
  if (thousands) {
    // Goes from right to left, so an inserted comma does not shift the positions still to come.
    for (int i = int(intDigits.size()) - 3; i > 0; i -= 3) intDigits.insert(size_t(i), 1, ',');
  }
  AnsiString r(prefix);
  if (value < 0 && !zero) r += '-';
  r += intDigits;
  if (!fracDigits.empty()) r += "." + fracDigits;
  if (intDigits.empty() && fracDigits.empty()) r += '0';
  r += suffix;
  return r;
}

AnsiString CurrToStr(int64_t scaled) {
  bool negative = scaled < 0;
  // Negating as unsigned also works for the smallest int64_t, whose magnitude does not fit the
  // signed type.
  uint64_t mag = negative ? uint64_t(0) - uint64_t(scaled) : uint64_t(scaled);
  AnsiString r = negative ? "-" : "";
  r += IntToStr(mag / 10000);
  uint64_t frac = mag % 10000;
  if (frac != 0) {
    AnsiString f = IntToStr(frac);
    // Restores the leading zeros of the four fraction digits: 10050 leaves 50, padded to "0050"
    // and trimmed to "005", so the text is "1.005". Since frac is not 0, the trimming stops at a
    // digit.
    f.insert(0, 4 - f.size(), '0');
    while (f.back() == '0') f.pop_back();
    r += "." + f;
  }
  return r;
}

}  // namespace zb
