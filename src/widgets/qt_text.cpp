/*
 * Converts text in both directions by way of UTF-16, which QString and the wide strings share.
 */
#include "widgets/qt_text.h"

namespace zb {

QString ToQString(std::string_view text) {
  WideString wide = AnsiToWide(text);
  return QString::fromUtf16(wide.data(), qsizetype(wide.size()));
}

AnsiString FromQString(const QString& text) {
  return WideToAnsi(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())));
}

}  // namespace zb
