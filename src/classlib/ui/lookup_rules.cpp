#include "classlib/ui/lookup_rules.h"

namespace zb {

AnsiString QuoteLookupSearchText(const AnsiString& text) { return text; }
bool SearchLookupTableByExpression(TzbMemTable&, const AnsiString&, const AnsiString&) {
  return false;
}
bool LookupComboSearch(TzbMemTable*, const AnsiString&, const AnsiString&, const LookupSearchFn&) {
  return false;
}
AnsiString FirstDisplayedField(const AnsiString& displayList) { return displayList; }
AnsiString RandomTenDigitIndexName() { return "0000000000"; }
AnsiString PrepareLookupDropDownIndex(TzbMemTable*, const AnsiString&, AnsiString&,
                                      const IndexNameFn&) {
  return {};
}
TLookupNotInList::Handler TLookupNotInList::Current() const { return user_; }
void TLookupNotInList::CloseUp(const std::function<void()>& packCloseUp) { packCloseUp(); }
AnsiString RadioGroupItemValue(const std::vector<AnsiString>&, const std::vector<AnsiString>&,
                               size_t) {
  return {};
}
int RadioGroupMatch(const std::vector<AnsiString>&, const std::vector<AnsiString>&,
                    const AnsiString&) {
  return -1;
}
TRadioGroupFocusStep RadioGroupEnterFocus(int, int, bool) { return {}; }
int RadioGroupRefocus(int, int) { return -1; }
bool RadioGroupClearsFocus(int, int, int) { return false; }

}  // namespace zb
