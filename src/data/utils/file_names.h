#pragma once
// File names made from report and client texts.

#include "classlib/base/ansi_text.h"

namespace qx {

using zb::AnsiString;

// The name with every character of its file-name part (after the last "\" or "/") that is
// not an ASCII letter or digit replaced by "_"; the folder part is kept as it is.
AnsiString SanitizeFileName(const AnsiString& name);

}  // namespace qx
