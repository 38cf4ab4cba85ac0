#pragma once
// Text forms of the courier documents' numbers. Numbers go on the wire with "." whatever
// the locale; reads take "." and accept "," only as a fallback. Nothing here depends on the
// C or C++ global locale.

#include <cstdint>
#include <string>
#include <string_view>

namespace qx::xml {

// At most 15 significant digits, no trailing zeros; plain notation from 0.0001 up to but
// excluding 1E15, else the digits, "E", a "-" only for a negative exponent ("1E-5", "1E15").
std::string XmlFloatText(double value);
// Ten-thousandths: at most four decimals, no trailing zeros, no grouping.
std::string XmlCurrencyText(int64_t scaled);
std::string XmlIntegerText(int32_t value);

// Reads; `text` is the element's text (UTF-8). Empty text: EConvertError naming the
// empty source; an unparsable text: EConvertError naming the source and target types; an
// integer or amount out of range: EOverflow.
int32_t XmlParseInteger(std::string_view text);
double XmlParseFloat(std::string_view text);
int64_t XmlParseCurrency(std::string_view text);

// 8-bit (Windows-1252) text <-> the document's UTF-8.
std::string AnsiToXmlUtf8(std::string_view ansi);
std::string XmlUtf8ToAnsi(std::string_view utf8);
std::u16string XmlUtf8ToWide(std::string_view utf8);
std::string WideToXmlUtf8(std::u16string_view wide);

}  // namespace qx::xml
