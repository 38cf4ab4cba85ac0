/*
 * Turns the value held in a Variant into another type, either as a C++ value through the accessors
 * or as a new Variant through VarAsType. An accessor switches on the type code, reads the inline
 * number or the shared payload that goes with that code, and leaves parsing, rounding and
 * formatting to the helpers. Type pairs with no conversion end in RaiseConvert. Several callers
 * catch the EVariantError of a nested conversion and raise it again, so that the message names the
 * type they were asked for. The source Variant is not changed, so the calls need no particular
 * order.
 */
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "classlib/stream/variant_payload.h"
#include "classlib/util/text_utils.h"

namespace zb {

namespace detail {

// Being noreturn, it lets a value-returning function end in a call to it without a return
// statement.
[[noreturn]] void RaiseConvert(TVarType from, TVarType to) {
  throw EVariantError("Could not convert variant of type (" + VarTypeAsText(from) +
                      ") into type (" + VarTypeAsText(to) + ")");
}

// True for the types whose u_.i is the number itself. Currency also lives in u_.i but is scaled by
// 10000, so callers treat it apart. Array codes carry the varArray bit and match no case.
bool IsIntegral(TVarType t) {
  switch (t) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varBoolean:
    case varError:
      return true;
    default:
      return false;
  }
}

}  // namespace detail

namespace {

using detail::IsIntegral;
using detail::RaiseConvert;

// Accepts a whole string only: optional sign, then decimal digits or hexadecimal after $ or 0x, so
// "-$10" gives -16. Returns false, leaving out untouched, for empty text, trailing characters or a
// value outside int64_t.
bool ParseInt64(std::string_view s, int64_t& out) {
  s = Trim(s);
  bool neg = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (!s.empty() && s.front() == '$') {
    base = 16;
    s.remove_prefix(1);
  } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) return false;
  uint64_t mag = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), mag, base);
  if (ec != std::errc() || p != s.data() + s.size()) return false;
  if (neg) {
    // The negative side reaches one further than the positive: a magnitude of 2^63 is valid here
    // and becomes INT64_MIN. Subtracting in unsigned arithmetic avoids signed overflow for that
    // value.
    if (mag > uint64_t(std::numeric_limits<int64_t>::max()) + 1) return false;
    out = static_cast<int64_t>(0 - mag);
  } else {
    if (mag > uint64_t(std::numeric_limits<int64_t>::max())) return false;
    out = static_cast<int64_t>(mag);
  }
  return true;
}

// General format with the given significant digits: fixed notation unless the exponent is
// below -5 or reaches the precision ("0.1", "0.00001", "1E-6", "1E20").
AnsiString FloatToText(double v, int precision) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
  if (v == 0) return "0";
  char buf[64];
  // Rounding happens here, before the notation is chosen, so the exponent already reflects a
  // carry: 9.99999999 at precision 7 prints as 1.000000e+01 and ends up as "10".
  std::snprintf(buf, sizeof buf, "%.*e", precision - 1, v);
  std::string_view t(buf);
  AnsiString out;
  if (t.front() == '-') {
    out = "-";
    t.remove_prefix(1);
  }
  size_t e = t.find('e');
  int exp = std::atoi(buf + (t.data() - buf) + e + 1);
  std::string digits;
  for (char c : t.substr(0, e))
    if (c != '.') digits += c;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // Pieces are appended one by one, here and in CurrencyToText: g++ 12 at -O3 reports a false
  // -Wstringop-overflow for "E" + std::string.
  if (exp >= precision || exp < -5) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'E';
    out += std::to_string(exp);
  } else if (exp >= 0) {
    // The exponent says how many digits stand before the point. 1500 has digits "15" and exponent
    // 3, so two zeros are added; 1234.5 has "12345" and exponent 3, so the point goes after the
    // fourth digit.
    if (digits.size() <= size_t(exp) + 1) {
      out += digits + std::string(size_t(exp) + 1 - digits.size(), '0');
    } else {
      out += digits.substr(0, size_t(exp) + 1) + "." + digits.substr(size_t(exp) + 1);
    }
  } else {
    // An exponent of -4 puts three zeros after the point: digits "12" give "0.00012".
    out += "0." + std::string(size_t(-exp - 1), '0') + digits;
  }
  return out;
}

// Works in integers, so no digit is lost to floating point: -12500 splits into 1 and 2500, and
// gives "-1.25".
AnsiString CurrencyToText(int64_t scaled) {
  bool neg = scaled < 0;
  // Negating as unsigned keeps INT64_MIN valid, whose magnitude does not fit in int64_t.
  uint64_t mag = neg ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  AnsiString out = neg ? "-" : "";
  out += std::to_string(mag / 10000);
  unsigned frac = unsigned(mag % 10000);
  if (frac) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04u", frac);
    std::string f(buf);
    while (f.back() == '0') f.pop_back();
    out += "." + f;
  }
  return out;
}

// Days since 1970-01-01 to a proleptic Gregorian date.
void CivilFromDays(int64_t z, int& y, unsigned& m, unsigned& d) {
  // Moves day zero to March 1 of year 0, so that the leap day falls at the end of a counted year
  // and month lengths follow one formula.
  z += 719468;
  // An era is 400 years, or 146097 days. The adjustment for negative z makes the division round
  // down, which keeps doe within 0..146096.
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  unsigned doe = unsigned(z - era * 146097);
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t yy = int64_t(yoe) + era * 400;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // Month index 0 is March, so January and February belong to the next calendar year. For day 0 of
  // 1970 the steps give yy 1969, mp 10, then January 1, 1970.
  y = int(yy + (m <= 2));
}

// M/d/yyyy, then h:nn:ss AM/PM unless the time is midnight.
AnsiString DateToText(double days) {
  if (!std::isfinite(days) || std::fabs(days) > 3e6) throw EVariantError("Invalid date value");
  double whole = std::trunc(days);
  // The fraction counts forward from midnight even when the day number is negative: -1.25 is day
  // -1 at 6:00 AM, 12/29/1899, hence the absolute value.
  int64_t ms = std::llround(std::fabs(days - whole) * 86400000.0);
  int64_t day = int64_t(whole);
  if (ms >= 86400000) {
    ms -= 86400000;
    day += days < 0 ? -1 : 1;
  }
  int y;
  unsigned m, d;
  CivilFromDays(day - 25569, y, m, d);  // day 25569 is 1970-01-01
  char buf[64];
  std::snprintf(buf, sizeof buf, "%u/%u/%04d", m, d, y);
  AnsiString out = buf;
  if (ms) {
    int64_t secs = (ms + 500) / 1000;
    int h = int(secs / 3600), n = int(secs / 60 % 60), s = int(secs % 60);
    // The day is already printed, so a time that rounds up to 24:00:00 is held at 11:59:59 PM
    // instead of moving to the next date.
    if (h >= 24) h = 23, n = 59, s = 59;
    std::snprintf(buf, sizeof buf, " %d:%02d:%02d %s", h % 12 == 0 ? 12 : h % 12, n, s,
                  h < 12 ? "AM" : "PM");
    out += buf;
  }
  return out;
}

int64_t RoundToInt64(double v, TVarType from, TVarType to) {
  double r = std::nearbyint(v);
  // Written as a negated range test so that NaN fails it too. The upper bound is exclusive because
  // 2^63 is a valid double but not an int64_t.
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) RaiseConvert(from, to);
  return static_cast<int64_t>(r);
}

// Drops the four currency decimals with ties to even, without going through double: 25000 gives 2,
// 35000 gives 4 and -35000 gives -4.
int64_t DivRoundEven(int64_t scaled) {
  int64_t q = scaled / 10000, r = scaled % 10000;
  if (r > 5000 || (r == 5000 && (q & 1))) ++q;
  if (r < -5000 || (r == -5000 && (q & 1))) --q;
  return q;
}

}  // namespace

namespace detail {

// Succeeds only if the whole trimmed text is a decimal number within double range. The leading
// plus is removed because from_chars does not accept one.
bool ParseDouble(std::string_view s, double& out) {
  s = Trim(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  size_t digitsAt = s.front() == '-' ? 1 : 0;
  if (digitsAt >= s.size() ||
      !(std::isdigit(static_cast<unsigned char>(s[digitsAt])) || s[digitsAt] == '.'))
    return false;  // no "inf", "nan"
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out, std::chars_format::general);
  return ec == std::errc() && p == s.data() + s.size();
}

int64_t DoubleToCurrency(double v, TVarType from) {
  return RoundToInt64(v * 10000.0, from, varCurrency);
}

}  // namespace detail

using detail::DoubleToCurrency;
using detail::ParseDouble;

int64_t Variant::ConvertToInt64() const {
  switch (type_) {
    case varEmpty:
      return 0;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varBoolean:
    case varError:
      return u_.i;
    case varSingle:
      return RoundToInt64(u_.f, type_, varInt64);
    case varDouble:
    case varDate:
      return RoundToInt64(u_.d, type_, varInt64);
    case varCurrency:
      return DivRoundEven(u_.i);
    case varString:
    case varOleStr: {
      AnsiString s = type_ == varString ? std::get<AnsiString>(payload_->value)
                                        : WideToAnsi(std::get<WideString>(payload_->value));
      int64_t i;
      // The integer parse comes first to keep large values exact: "9007199254740993" would lose
      // its last digit as a double. Text such as "2.5" or "1e3" then goes through double and gives
      // 2 or 1000.
      if (ParseInt64(s, i)) return i;
      double d;
      if (ParseDouble(s, d)) return RoundToInt64(d, type_, varInt64);
      RaiseConvert(type_, varInt64);
    }
    default:
      RaiseConvert(type_, varInt64);
  }
}

int32_t Variant::ConvertToInteger() const {
  int64_t v;
  try {
    v = AsInt64();
  } catch (const EVariantError&) {
    // Names Integer as the target, where the nested error would name Int64.
    RaiseConvert(type_, varInteger);
  }
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    RaiseConvert(type_, varInteger);
  return static_cast<int32_t>(v);
}

double Variant::AsDouble() const {
  switch (type_) {
    case varEmpty:
      return 0;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varBoolean:
    case varError:
      return static_cast<double>(u_.i);
    case varSingle:
      return u_.f;
    case varDouble:
    case varDate:
      return u_.d;
    case varCurrency:
      // Where long double is wider than double, scaled values above 2^53 are not rounded before
      // the division.
      return static_cast<double>(static_cast<long double>(u_.i) / 10000.0L);
    case varString:
    case varOleStr: {
      double d;
      if (ParseDouble(AsString(), d)) return d;
      RaiseConvert(type_, varDouble);
    }
    default:
      RaiseConvert(type_, varDouble);
  }
}

bool Variant::AsBool() const {
  switch (type_) {
    case varEmpty:
      return false;
    case varString:
    case varOleStr: {
      // The two words are tried before numbers, so "0.0" is false and "2" is true. Empty text is
      // neither and raises, unlike Unassigned.
      AnsiString s(Trim(AsString()));
      if (SameText(s, "true")) return true;
      if (SameText(s, "false")) return false;
      double d;
      if (ParseDouble(s, d)) return d != 0;
      RaiseConvert(type_, varBoolean);
    }
    case varSingle:
      return u_.f != 0;
    case varDouble:
    case varDate:
      return u_.d != 0;
    default:
      if (IsIntegral(type_) || type_ == varCurrency) return u_.i != 0;
      RaiseConvert(type_, varBoolean);
  }
}

int64_t Variant::AsCurrency() const {
  switch (type_) {
    case varCurrency:
      return u_.i;
    case varSingle:
      return DoubleToCurrency(u_.f, type_);
    case varDouble:
    case varDate:
      return DoubleToCurrency(u_.d, type_);
    case varString:
    case varOleStr: {
      double d;
      if (ParseDouble(AsString(), d)) return DoubleToCurrency(d, type_);
      RaiseConvert(type_, varCurrency);
    }
    default: {
      if (type_ != varEmpty && !IsIntegral(type_)) RaiseConvert(type_, varCurrency);
      // A moved-from Variant is Unassigned but keeps its old u_, so the inline value must not be
      // read for varEmpty.
      int64_t v = type_ == varEmpty ? 0 : u_.i;
      int64_t r;
      // Whole amounts beyond 922337203685477 in either direction do not fit once scaled, and
      // raise.
      if (__builtin_mul_overflow(v, int64_t(10000), &r)) RaiseConvert(type_, varCurrency);
      return r;
    }
  }
}

double Variant::AsDate() const {
  // Text is read as a day number: "36526.5" is noon on 1/1/2000, while "1/1/2000" raises.
  if (type_ == varString || type_ == varOleStr) {
    double d;
    if (ParseDouble(AsString(), d)) return d;
    RaiseConvert(type_, varDate);
  }
  try {
    return AsDouble();
  } catch (const EVariantError&) {
    RaiseConvert(type_, varDate);
  }
}

AnsiString Variant::AsString() const {
  switch (type_) {
    case varEmpty:
      return {};
    case varString:
      return std::get<AnsiString>(payload_->value);
    case varOleStr:
      return WideToAnsi(std::get<WideString>(payload_->value));
    case varBoolean:
      return u_.i ? "True" : "False";
    case varSingle:
      // Seven digits for Single and fifteen for Double hide binary noise: a Single 0.1 prints
      // "0.1" although widening it exposes further digits.
      return FloatToText(u_.f, 7);
    case varDouble:
      return FloatToText(u_.d, 15);
    case varCurrency:
      return CurrencyToText(u_.i);
    case varDate:
      return DateToText(u_.d);
    default:
      if (IsIntegral(type_)) return std::to_string(u_.i);
      RaiseConvert(type_, varString);
  }
}

WideString Variant::AsWideString() const {
  // Returned directly, since a detour through AsString could lose characters that the ANSI text
  // cannot hold.
  if (type_ == varOleStr) return std::get<WideString>(payload_->value);
  try {
    return AnsiToWide(AsString());
  } catch (const EVariantError&) {
    RaiseConvert(type_, varOleStr);
  }
}

Ref<IInterface> Variant::AsInterface() const {
  if (type_ == varUnknown || type_ == varDispatch)
    return std::get<Ref<IInterface>>(payload_->value);
  if (type_ == varEmpty || type_ == varNull) return nullptr;
  RaiseConvert(type_, varUnknown);
}

void* Variant::AsPointer() const {
  if (type_ == varPointer) return u_.p;
  if (type_ == varEmpty || type_ == varNull) return nullptr;
  RaiseConvert(type_, varPointer);
}

AnsiString VarToStr(const Variant& v) {
  // Null needs its own test because AsString raises for it.
  if (v.IsNull()) return {};
  return v.AsString();
}

WideString VarToWideStr(const Variant& v) {
  if (v.IsNull()) return {};
  return v.AsWideString();
}

Variant VarAsType(const Variant& v, TVarType type) {
  TVarType from = v.VarType();
  if (from == type) return v;
  if (type == varEmpty) return Variant();
  if (type == varNull) return Variant::Null();
  // Must precede the switch: AsInterface and AsPointer turn Null into nil, which would let it
  // convert. Arrays pass only the earlier exits, for the same type, Unassigned or Null.
  if (from == varNull || v.IsArray()) RaiseConvert(from, type);
  // Rounds first and checks the range afterwards: for Byte, 254.5 gives 254, but 255.5 rounds to
  // 256 and raises.
  auto ranged = [&](int64_t lo, int64_t hi) {
    int64_t i;
    try {
      i = v.AsInt64();
    } catch (const EVariantError&) {
      RaiseConvert(from, type);
    }
    if (i < lo || i > hi) RaiseConvert(from, type);
    return i;
  };
  switch (type) {
    case varSmallint:
      return Variant(static_cast<int16_t>(ranged(-32768, 32767)));
    case varInteger:
      return Variant(static_cast<int32_t>(ranged(INT32_MIN, INT32_MAX)));
    case varShortInt:
      return Variant(static_cast<int8_t>(ranged(-128, 127)));
    case varByte:
      return Variant(static_cast<uint8_t>(ranged(0, 255)));
    case varWord:
      return Variant(static_cast<uint16_t>(ranged(0, 65535)));
    case varLongWord:
      return Variant(static_cast<uint32_t>(ranged(0, UINT32_MAX)));
    case varInt64:
      return Variant(ranged(INT64_MIN, INT64_MAX));
    case varError:
      return Variant::Error(static_cast<int32_t>(ranged(INT32_MIN, INT32_MAX)));
    case varSingle:
      return Variant(static_cast<float>(v.AsDouble()));
    case varDouble:
      return Variant(v.AsDouble());
    case varCurrency:
      return Variant::Currency(v.AsCurrency());
    case varDate:
      return Variant::Date(v.AsDate());
    case varBoolean:
      return Variant(v.AsBool());
    case varString:
      return Variant(v.AsString());
    case varOleStr:
      return Variant(v.AsWideString());
    case varUnknown:
      return Variant(v.AsInterface());
    case varDispatch:
      return Variant::Dispatch(v.AsInterface());
    case varPointer:
      return Variant::Pointer(v.AsPointer());
    default:
      RaiseConvert(from, type);
  }
}

}  // namespace zb
