#pragma once
// Small text helpers used throughout the system: cutting a text at a separator, prefix and
// suffix tests, capitalisation, hexadecimal conversion, Y/N texts, joining an open array of
// values, the user@domain form of account names, and the process-wide number formatting
// (one fixed set of format settings: "." as decimal and "," as thousands separator; the C
// locale is never consulted).
//
// All routines are pure functions over 8-bit text (Windows-1252 bytes) and are safe on any
// thread.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "classlib/base/ansi_text.h"

namespace zb {

class Variant;

// How a comparison treats letter case. Used instead of a bool because callers elsewhere
// pass "ignore case" where these routines take "case-sensitive".
enum class CaseSensitivity { Sensitive, Insensitive };

// The text before the first `c`; `text` loses that part and the character. Without `c` the
// whole text is returned and `text` becomes empty.
AnsiString CutStringAtChar(AnsiString& text, char c);
// Procedure spelling: `part` receives what the function form returns.
void CutStringAtChar(AnsiString& text, char c, AnsiString& part);
// The same as CutStringAtChar.
AnsiString GetNextStrValue(AnsiString& text, char c);
// The same with a separator text (first occurrence). An empty separator cuts nothing off:
// the whole text is returned and `text` becomes empty.
AnsiString CutStringAtSubstr(AnsiString& text, std::string_view separator);
// The text after the last `separator`; `text` keeps what stood before it. Without the
// separator the whole text is returned and `text` becomes empty.
AnsiString CutLastPart(AnsiString& text, std::string_view separator);
// Procedure spelling: `tail` receives what the function form returns.
void CutLastPart(AnsiString& text, std::string_view separator, AnsiString& tail);

// Appends `value`, with `separator` in between when `text` was not empty.
void AddWithSeparator(AnsiString& text, std::string_view value, std::string_view separator);

bool StrStartsWith(std::string_view text, std::string_view prefix, CaseSensitivity cs);
bool StrEndsWith(std::string_view text, std::string_view suffix, CaseSensitivity cs);
bool StrContains(std::string_view text, std::string_view part, CaseSensitivity cs);

// Leading blanks removed, all lower case, then the first character upper case.
AnsiString Capitalize(std::string_view text);

// Two upper-case hexadecimal digits per byte.
AnsiString BinToHexStr(std::string_view bytes);
// The bytes back (half the text's length; an odd last digit is ignored). A character that is
// not a hexadecimal digit raises EConvertError.
AnsiString HexStrToBin(std::string_view hex);

// Every character other than A-Z, a-z, 0-9, "(", ")", "." and "\" becomes "_".
AnsiString ReplaceInvalidNameChars(std::string_view text);
// The same as ReplaceInvalidNameChars.
AnsiString MakeValidIdentifier(std::string_view text);

// "Y" or "N".
AnsiString BoolToYN(bool value);

// user + "@" + domain, with "default" for an empty domain.
AnsiString MakeUserAtDomain(std::string_view user, std::string_view domain);
// Cuts the text at the first "@": the user before it; the domain after it, or "default" when
// nothing follows or there is no "@".
void SplitUserAtDomain(std::string_view text, AnsiString& user, AnsiString& domain);

// One item of an open array of values, as ArrayOfConstToStr takes them. The kind numbers are
// those of the platform's open arrays (they appear in the "Unexpected type: " message).
class OpenArrayItem {
 public:
  enum Kind : uint8_t {
    kInteger = 0,
    kBoolean = 1,
    kChar = 2,
    kExtended = 3,
    kShortString = 4,
    kPointer = 5,
    kPChar = 6,
    kObject = 7,
    kClass = 8,
    kWideChar = 9,
    kPWideChar = 10,
    kString = 11,
    kCurrency = 12,
    kVariant = 13,
    kInterface = 14,
    kWideString = 15,
    kInt64 = 16,
  };

  OpenArrayItem(int32_t v) : kind_(kInteger), int_(v) {}
  OpenArrayItem(int64_t v) : kind_(kInt64), int_(v) {}
  OpenArrayItem(bool v) : kind_(kBoolean), int_(v) {}
  OpenArrayItem(char v) : kind_(kChar), text_(1, v) {}
  OpenArrayItem(double v) : kind_(kExtended), float_(v) {}
  OpenArrayItem(const char* v) : kind_(kPChar), text_(v ? v : "") {}
  OpenArrayItem(std::string_view v) : kind_(kString), text_(v) {}
  OpenArrayItem(const AnsiString& v) : kind_(kString), text_(v) {}
  OpenArrayItem(const void* p) : kind_(kPointer), ptr_(p) {}
  // A Variant: its string conversion (VarToStr).
  OpenArrayItem(const Variant& v);
  // A currency value in ten-thousandths.
  static OpenArrayItem Currency(int64_t scaled) {
    OpenArrayItem r(scaled);
    r.kind_ = kCurrency;
    return r;
  }
  // A value already turned into text by its owner (a Variant's string conversion).
  static OpenArrayItem VariantText(AnsiString text) {
    OpenArrayItem r(std::string_view{});
    r.kind_ = kVariant;
    r.text_ = std::move(text);
    return r;
  }

  Kind kind() const noexcept { return kind_; }
  int64_t AsInt() const noexcept { return int_; }
  double AsFloat() const noexcept { return float_; }
  const AnsiString& AsText() const noexcept { return text_; }
  const void* AsPointer() const noexcept { return ptr_; }

 private:
  Kind kind_;
  int64_t int_ = 0;
  double float_ = 0;
  AnsiString text_;
  const void* ptr_ = nullptr;
};

// The values' texts joined by `separator`: integers in decimal, Booleans "Y"/"N", characters
// and strings as they are, floating-point values as FloatToStr, currency as CurrToStr,
// Variants as their string conversion. Any other kind raises EAssertionFailed
// "Unexpected type: " followed by the kind's number.
AnsiString ArrayOfConstToStr(std::initializer_list<OpenArrayItem> values, char separator);

AnsiString IntToStr(int64_t value);
AnsiString IntToStr(uint64_t value);
inline AnsiString IntToStr(int32_t value) { return IntToStr(int64_t(value)); }
inline AnsiString IntToStr(uint32_t value) { return IntToStr(uint64_t(value)); }
// The text without its leading and trailing blanks and control characters (bytes up to ' ').
std::string_view Trim(std::string_view text);
// A 32-bit integer from decimal text with an optional sign; anything else (blanks, other
// characters, a value out of range) raises EConvertError "'<text>' is not a valid integer
// value".
int32_t StrToInt(std::string_view text);
// Upper-case hexadecimal, at least `digits` digits.
AnsiString IntToHex(uint64_t value, int digits);

// The general floating-point text: 15 significant digits, no trailing zeros; the exponent
// form ("1E20", "1.5E-6") when the value needs more than 15 integer digits or is below
// 0.00001 in magnitude. NaN and infinities give "NAN", "INF" and "-INF".
AnsiString FloatToStr(double value);
// A format-string subset: digit placeholders "0" (always shown) and "#" (shown when
// significant), "," anywhere in the integer part for thousands separators, "." and the
// decimal placeholders; other characters are copied as they are ("#,##0.##", "0.00").
// Halves round away from zero after the value is taken to 15 significant digits. A value
// that rounds to zero carries no minus sign.
AnsiString FormatFloat(std::string_view format, double value);
// Currency (ten-thousandths) as text: up to four decimals, no trailing zeros.
AnsiString CurrToStr(int64_t scaled);

}  // namespace zb
