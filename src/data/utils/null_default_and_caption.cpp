#include "data/utils/null_default_and_caption.h"

namespace qx {

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

}  // namespace

zb::Variant NullToDefault(const zb::Variant& value, const zb::Variant& defaultValue) {
  return value.IsNull() ? defaultValue : value;
}

zb::AnsiString MakeDisplayName(const zb::AnsiString& name) {
  zb::AnsiString r = zb::LowerCase(name);
  if (r.empty()) return r;
  r[0] = Upper(r[0]);
  // Each blank capitalises the character after it and is marked as an underscore, so that
  // the next search finds the next blank; the marks become blanks again at the end.
  for (size_t blank = r.find(' '); blank != zb::AnsiString::npos; blank = r.find(' ', blank)) {
    if (blank + 1 < r.size()) r[blank + 1] = Upper(r[blank + 1]);
    r[blank] = '_';
  }
  for (char& c : r)
    if (c == '_') c = ' ';
  return r;
}

}  // namespace qx
