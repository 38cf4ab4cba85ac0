/*
 * Splits the ";" texts into values and reads them by position, and writes the same routing forms
 * back. Numbers that must be there raise when missing or bad, while the second group, password and
 * mail fall back to 0 or empty.
 */
#include "mailroom/engine/vmr_tags.h"

#include <charconv>
#include <vector>

#include "classlib/util/text_utils.h"

namespace qx {

namespace {

// Keeps empty values, since their position counts: "7;12;;5" gives "7", "12", "" and "5", and an
// empty text gives one empty value.
std::vector<AnsiString> SplitVmrTagValues(const AnsiString& text) {
  std::vector<AnsiString> values;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(';', start);
    values.push_back(text.substr(start, end == AnsiString::npos ? AnsiString::npos : end - start));
    if (end == AnsiString::npos) return values;
    start = end + 1;
  }
}

// The value at index as a number; a missing value is converted as an empty text, so it
// raises the same conversion error as a bad one.
int32_t VmrTagNumber(const std::vector<AnsiString>& values, size_t index) {
  return zb::StrToInt(index < values.size() ? std::string_view(values[index]) : std::string_view());
}

AnsiString VmrTagValue(const std::vector<AnsiString>& values, size_t index) {
  return index < values.size() ? values[index] : AnsiString();
}

}  // namespace

TVmrRoutingTag ParseVmrRoutingTag(const AnsiString& tag) {
  const std::vector<AnsiString> values = SplitVmrTagValues(tag);
  TVmrRoutingTag parsed;
  parsed.ClNbr = VmrTagNumber(values, 0);
  parsed.GroupNbr = VmrTagNumber(values, 1);
  if (values.size() < 3) return parsed;
  if (!values[2].empty()) {
    // Only a number names a second group; other text there is ignored.
    const std::string_view text = zb::Trim(values[2]);
    int32_t group = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), group);
    // The whole trimmed text must be the number: "15" sets the group, while "15a" or a number too
    // large for 32 bits leaves it 0.
    if (error == std::errc() && end == text.data() + text.size()) parsed.SecondGroupNbr = group;
    return parsed;
  }
  // "7;12;" ends here as a plain one-group tag; "7;12;;" goes on and raises, because the employee
  // number is then due.
  if (values.size() < 4) return parsed;
  parsed.Employee = true;
  parsed.EeNbr = VmrTagNumber(values, 3);
  parsed.WebPassword = VmrTagValue(values, 4);
  parsed.Email = VmrTagValue(values, 5);
  return parsed;
}

TVmrReference ParseVmrReference(const AnsiString& reference) {
  const std::vector<AnsiString> values = SplitVmrTagValues(reference);
  TVmrReference parsed;
  parsed.ClNbr = VmrTagNumber(values, 0);
  parsed.CoNbr = VmrTagNumber(values, 1);
  // "7;3" leaves the employee at -1, but "7;3;" raises on the empty third value.
  if (values.size() > 2) parsed.EeNbr = VmrTagNumber(values, 2);
  return parsed;
}

AnsiString VmrGroupTag(int32_t clNbr, int32_t groupNbr) {
  return zb::IntToStr(clNbr) + ";" + zb::IntToStr(groupNbr);
}

// The empty third value marks an employee tag for ParseVmrRoutingTag: 7, 12, 345, "p", "m" give
// "7;12;;345;p;m".
AnsiString VmrEmployeeTag(int32_t clNbr, int32_t groupNbr, int32_t eeNbr,
                          const AnsiString& webPassword, const AnsiString& email) {
  return VmrGroupTag(clNbr, groupNbr) + ";;" + zb::IntToStr(eeNbr) + ";" + webPassword + ";" +
         email;
}

}  // namespace qx
