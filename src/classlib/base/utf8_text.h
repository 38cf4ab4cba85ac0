#pragma once
// UTF-16 <-> UTF-8 (the stream forms' and the XML documents' Unicode text).

#include <string>
#include <string_view>

namespace zb {

// A surrogate pair becomes one code point; a lone surrogate is written as it stands.
std::string WideToUtf8(std::u16string_view w);
// Malformed sequences become U+FFFD (which the code page shows as '?').
std::u16string Utf8ToWide(std::string_view s);

}  // namespace zb
