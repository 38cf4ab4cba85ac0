/*
 * Converts between element text and numbers, and between 8-bit, UTF-8 and UTF-16 text. The
 * functions keep no state and need no order of calls. Each numeric reader trims its input, rejects
 * blank text, and returns a value only when the whole remaining text has the right shape. Two
 * shared helpers raise the errors, so a reader supplies just the name of its target type.
 */
#include "mailroom/xml/xml_values.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "classlib/base/ansi_text.h"
#include "classlib/base/exception.h"
#include "classlib/base/utf8_text.h"
#include "classlib/util/text_utils.h"

namespace qx::xml {

namespace {

// Strips bytes up to 0x20 from both ends. The cast matters where char is signed: a byte such as
// 0xC3 would otherwise compare below ' ' and be cut off.
std::string_view TrimXmlNumberText(std::string_view text) {
  while (!text.empty() && uint8_t(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && uint8_t(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

// Empty text selects the message naming Null, so readers pass the trimmed view for blank input and
// the original text for other failures.
[[noreturn]] void RaiseXmlConvertError(std::string_view text, const char* target) {
  if (text.empty())
    throw zb::EConvertError(std::string("Could not convert variant of type (Null) into type (") +
                            target + ")");
  throw zb::EConvertError("Could not convert variant of type (String) into type (" +
                          std::string(target) + ")");
}

[[noreturn]] void RaiseXmlOverflow(const char* target) {
  throw zb::EOverflow(
      std::string("Overflow while converting variant of type (String) into type (") + target + ")");
}

// A decimal number "[sign]digits[sep digits]" split into its parts; false when the text
// has another shape.
struct TXmlDecimalParts {
  bool negative = false;
  std::string_view whole, fraction;
};

// One side of the separator may be missing, not both: "5." and ".5" pass, "." and "-" do not. A
// second separator lands in the fraction and fails the digit test.
bool SplitXmlDecimal(std::string_view text, char separator, TXmlDecimalParts& parts) {
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    parts.negative = text[0] == '-';
    text.remove_prefix(1);
  }
  size_t sep = text.find(separator);
  parts.whole = text.substr(0, sep);
  parts.fraction = sep == std::string_view::npos ? std::string_view() : text.substr(sep + 1);
  if (parts.whole.empty() && parts.fraction.empty()) return false;
  for (std::string_view part : {parts.whole, parts.fraction})
    for (char c : part)
      if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::string XmlFloatText(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0) return "0";
  // 15 significant digits in scientific form: d.dddddddddddddde[+-]x
  char buf[48];
  // The exponent is taken after rounding: 999999999999999.9 becomes 1.00000000000000e+15 here and
  // so ends up as "1E15".
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
  std::string_view sci(buf, size_t(res.ptr - buf));
  bool negative = sci[0] == '-';
  if (negative) sci.remove_prefix(1);
  size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  int exponent = 0;
  // from_chars takes "-" but not "+", so a plus sign is stepped over.
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = negative ? "-" : "";
  // 1234.5 gives digits "12345" and exponent 3, so four digits precede the point; 1200 gives "12"
  // and gets two zeros appended; 0.00012 has exponent -4, so three zeros follow "0.".
  if (exponent >= -4 && exponent < 15) {
    if (exponent < 0) {
      out += "0.";
      out.append(size_t(-exponent - 1), '0');
      out += digits;
    } else if (size_t(exponent + 1) >= digits.size()) {
      out += digits;
      out.append(size_t(exponent + 1) - digits.size(), '0');
    } else {
      out += digits.substr(0, size_t(exponent + 1));
      out += '.';
      out += digits.substr(size_t(exponent + 1));
    }
    return out;
  }
  out += digits[0];
  if (digits.size() > 1) {
    out += '.';
    out += digits.substr(1);
  }
  out += 'E';
  out += std::to_string(exponent);
  return out;
}

std::string XmlCurrencyText(int64_t scaled) { return zb::CurrToStr(scaled); }

std::string XmlIntegerText(int32_t value) { return std::to_string(value); }

int32_t XmlParseInteger(std::string_view text) {
  std::string_view t = TrimXmlNumberText(text);
  if (t.empty()) RaiseXmlConvertError(t, "Integer");
  if (t[0] == '+') t.remove_prefix(1);
  // With 64 bits, 2147483648 still parses and reaches the range check below; much longer numbers
  // are reported by from_chars itself.
  int64_t value = 0;
  auto res = std::from_chars(t.data(), t.data() + t.size(), value);
  if (res.ec == std::errc::result_out_of_range) RaiseXmlOverflow("Integer");
  if (res.ec != std::errc() || res.ptr != t.data() + t.size())
    RaiseXmlConvertError(text, "Integer");
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    RaiseXmlOverflow("Integer");
  return int32_t(value);
}

double XmlParseFloat(std::string_view text) {
  std::string_view t = TrimXmlNumberText(text);
  if (t.empty()) RaiseXmlConvertError(t, "Double");
  std::string s(t);
  if (s[0] == '+') s.erase(0, 1);
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt == 1) {
      // The fallback: "," as the decimal separator.
      if (s.find(',') == std::string::npos || s.find('.') != std::string::npos) break;
      for (char& c : s)
        if (c == ',') c = '.';
    }
    double value = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), value);
    // "12,5" stops at the comma, fails the first attempt and reads as 12.5 in the second. Infinity
    // and NaN spellings, which from_chars accepts, are turned away by isfinite.
    if (res.ptr == s.data() + s.size() && !s.empty()) {
      if (res.ec == std::errc::result_out_of_range) RaiseXmlOverflow("Double");
      if (res.ec == std::errc() && std::isfinite(value)) return value;
    }
  }
  RaiseXmlConvertError(text, "Double");
}

int64_t XmlParseCurrency(std::string_view text) {
  std::string_view t = TrimXmlNumberText(text);
  if (t.empty()) RaiseXmlConvertError(t, "Currency");
  TXmlDecimalParts parts;
  // The reset clears a sign left by the failed "." attempt. A text with both separators, like
  // "1.234,5", fails both times.
  if (!SplitXmlDecimal(t, '.', parts) && !SplitXmlDecimal(t, ',', (parts = {})))
    RaiseXmlConvertError(text, "Currency");
  constexpr int64_t kMaxWhole = std::numeric_limits<int64_t>::max() / 10000;
  int64_t whole = 0;
  for (char c : parts.whole) {
    whole = whole * 10 + (c - '0');
    // Testing after every digit ends the loop before whole can outgrow 64 bits, however long the
    // text.
    if (whole > kMaxWhole) RaiseXmlOverflow("Currency");
  }
  int64_t frac = 0;
  for (size_t i = 0; i < 4; ++i)
    frac = frac * 10 + (i < parts.fraction.size() ? parts.fraction[i] - '0' : 0);
  // Further decimals round half to even, as the currency conversion does.
  if (parts.fraction.size() > 4) {
    // 0.12345 stays at 1234, 0.12355 becomes 1236, and 0.123450001 is above half and becomes 1235.
    // A frac of 10000 carries into the whole part below: 1.99995 gives 20000.
    std::string_view rest = parts.fraction.substr(4);
    bool above = rest[0] > '5' ||
                 (rest[0] == '5' && rest.find_first_not_of('0', 1) != std::string_view::npos);
    bool half = rest[0] == '5' && !above;
    if (above || (half && (frac % 2) == 1)) ++frac;
  }
  int64_t scaled = whole * 10000 + frac;
  if (scaled < 0) RaiseXmlOverflow("Currency");
  return parts.negative ? -scaled : scaled;
}

std::string AnsiToXmlUtf8(std::string_view ansi) {
  // Windows-1252 and UTF-8 share the bytes below 0x80, so pure ASCII is simply copied.
  for (char c : ansi)
    if (uint8_t(c) >= 0x80) return zb::AnsiToUtf8(ansi);
  return std::string(ansi);
}

std::u16string XmlUtf8ToWide(std::string_view utf8) { return zb::Utf8ToWide(utf8); }

std::string WideToXmlUtf8(std::u16string_view wide) { return zb::WideToUtf8(wide); }

std::string XmlUtf8ToAnsi(std::string_view utf8) {
  for (char c : utf8)
    if (uint8_t(c) >= 0x80) return zb::WideToAnsi(XmlUtf8ToWide(utf8));
  return std::string(utf8);
}

}  // namespace qx::xml
