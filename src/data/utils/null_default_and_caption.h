#pragma once
// Two small value helpers shared by the data layer and the dictionary: a Null replaced by a
// default, and the caption made from a column name. Pure functions; any thread.

#include "classlib/base/ansi_text.h"
#include "classlib/stream/variant.h"

namespace qx {

// defaultValue when value is Null, otherwise value (an unassigned value stays unassigned).
zb::Variant NullToDefault(const zb::Variant& value, const zb::Variant& defaultValue);

// The caption of a name: lower case (ASCII letters), its first character in upper case,
// and each character that follows a blank in upper case; underscores become blanks, and
// the characters after them stay lower case ("FIRST_NAME" gives "First name",
// "FIRST NAME" gives "First Name").
zb::AnsiString MakeDisplayName(const zb::AnsiString& name);

}  // namespace qx
