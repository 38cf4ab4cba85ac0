#pragma once
// Text between the class library (AnsiString: bytes in the Windows-1252 code page) and Qt.

#include <QtCore/QString>
#include <string_view>

#include "classlib/base/ansi_text.h"

namespace zb {

QString ToQString(std::string_view text);
// Characters outside the code page become '?'.
AnsiString FromQString(const QString& text);

}  // namespace zb
