#include "data/utils/null_default_and_caption.h"

#include <algorithm>

namespace qx {

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

}  // namespace

zb::Variant NullToDefault(const zb::Variant& value, const zb::Variant& defaultValue) {
  return value.IsNull() ? defaultValue : value;
}

zb::AnsiString MakeDisplayName(const zb::AnsiString& name) {
  zb::AnsiString r = zb::LowerCase(name);
  // The first character and each one after a blank are capitalised; only then do the
  // underscores become blanks, so they capitalise nothing.
  for (size_t i = 0; i < r.size(); ++i)
    if (i == 0 || r[i - 1] == ' ') r[i] = Upper(r[i]);
  std::replace(r.begin(), r.end(), '_', ' ');
  return r;
}

}  // namespace qx
