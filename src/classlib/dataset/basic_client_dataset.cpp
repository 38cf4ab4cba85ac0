/*
 * Keeps two separate filters and hands the base dataset one combined text and one combined switch.
 * The filter setters ignore a value that is already set and otherwise go through ApplyFilters, so
 * the base sees a change at once. While the dataset is bound, lookup and calculated fields pass as
 * internally calculated ones; their names, noted by kind before binding, drive both the
 * calculation and the restoring after unbinding. Distinct values are gathered by walking the
 * records with the field read at each.
 */
#include "classlib/dataset/basic_client_dataset.h"

#include <algorithm>

#include "classlib/base/defer.h"

namespace zb {

namespace {
bool IsBlank(std::string_view s) {
  return s.find_first_not_of(" \t\r\n") == std::string_view::npos;
}
// Inserts at the lower bound, so the list stays sorted without regard to case and free of
// duplicates. InSorted must compare the same way, or its binary search would miss names.
void AddSorted(std::vector<AnsiString>& list, const AnsiString& name) {
  auto it = std::lower_bound(
      list.begin(), list.end(), name,
      [](const AnsiString& a, const AnsiString& b) { return AnsiCompareText(a, b) < 0; });
  if (it == list.end() || !AnsiSameText(*it, name)) list.insert(it, name);
}
bool InSorted(const std::vector<AnsiString>& list, const AnsiString& name) {
  return std::binary_search(
      list.begin(), list.end(), name,
      [](const AnsiString& a, const AnsiString& b) { return AnsiCompareText(a, b) < 0; });
}
}  // namespace

int TListOfValuesStringList::IndexOf(std::string_view s) const {
  for (size_t i = 0; i < strings_.size(); ++i)
    if (AnsiSameText(strings_[i], s)) return static_cast<int>(i);
  return -1;
}

// The upper-cased copy decides whether the value is new, while the list keeps the spelling first
// met: "Abc" followed by "ABC" leaves just "Abc".
bool TListOfValuesStringList::AddDistinct(const AnsiString& s) {
  if (!folded_.insert(AnsiUpperCase(s)).second) return false;
  strings_.push_back(s);
  return true;
}

// With filter A=1 and user filter B=2 or C=3, both on, the result is (A=1) and (B=2 or C=3); the
// parentheses keep the "or" inside its own part.
AnsiString TZBBasicClientDataSet::CombinedFilter() const {
  AnsiString a;
  if (!IsBlank(filter_) && filtered_) a = "(" + filter_ + ")";
  if (!IsBlank(userFilter_) && userFiltered_)
    a = a.empty() ? userFilter_ : a + " and (" + userFilter_ + ")";
  return a;
}

void TZBBasicClientDataSet::ApplyFilters() {
  TZBKbmMemDataSet::SetFilter(CombinedFilter());
  TZBKbmMemDataSet::SetFiltered(filtered_ || userFiltered_);
}

void TZBBasicClientDataSet::SetFilter(const AnsiString& text) {
  if (text == filter_) return;
  filter_ = text;
  ApplyFilters();
}
void TZBBasicClientDataSet::SetFiltered(bool on) {
  if (on == filtered_) return;
  filtered_ = on;
  ApplyFilters();
}
void TZBBasicClientDataSet::SetUserFilter(const AnsiString& text) {
  if (text == userFilter_) return;
  userFilter_ = text;
  ApplyFilters();
}
void TZBBasicClientDataSet::SetUserFiltered(bool on) {
  if (on == userFiltered_) return;
  userFiltered_ = on;
  ApplyFilters();
}

void TZBBasicClientDataSet::CloneCursor(TZBKbmMemDataSet* source, bool reset, bool keepSettings) {
  TZBKbmMemDataSet::CloneCursor(source, reset, keepSettings);
  auto* src = dynamic_cast<TZBBasicClientDataSet*>(source);
  // Reset wins over keepSettings. When settings are kept, or the source is of another class, this
  // dataset's own filters stay as they are and nothing is applied again.
  if (reset) {
    filter_.clear();
    userFilter_.clear();
    filtered_ = userFiltered_ = false;
  } else if (!keepSettings && src) {
    filter_ = src->filter_;
    filtered_ = src->filtered_;
    userFilter_ = src->userFilter_;
    userFiltered_ = src->userFiltered_;
  } else {
    return;
  }
  ApplyFilters();
}

std::unique_ptr<TListOfValuesStringList> TZBBasicClientDataSet::GetDistinctFieldValues(
    const AnsiString& fieldName, bool skipNulls) {
  TzbField* f = FieldByName(fieldName);
  auto list = std::make_unique<TListOfValuesStringList>();
  list->FieldName = fieldName;
  list->SkipNulls = skipNulls;
  ForEachRecord(
      true, true, false, false,
      [&](void*, int32_t, int32_t, int32_t) {
        if (skipNulls && f->IsNull()) return;
        list->AddDistinct(f->AsString());
      },
      nullptr);
  return list;
}

void TZBBasicClientDataSet::CallOnCalcFields() {
  if (OnCalcFields) OnCalcFields(*this);
}

void TZBBasicClientDataSet::DoOnCalcFields() {
  // Lookup values are computed before the event runs, so its handler can use them. Names without a
  // bound field are passed over.
  for (const AnsiString& name : lookupFields_) {
    TzbField* f = FindField(name);
    if (f && f->FieldNo() >= 0) ComputeLookupField(f);
  }
  CallOnCalcFields();
}

void TZBBasicClientDataSet::Cancel() {
  cancelling_ = true;
  // Clears the flag even when the base's Cancel throws.
  zb::Defer cancelled([&] { cancelling_ = false; });
  TZBKbmMemDataSet::Cancel();
}

void TZBBasicClientDataSet::DataEvent(TDataEvent event, TzbField* field) {
  if (cancelling_ && ControlsDisabled() && event == TDataEvent::deUpdateState) return;
  TZBKbmMemDataSet::DataEvent(event, field);
}

// The kinds must change before the base binds, since it is the base that then sees them as
// internally calculated.
void TZBBasicClientDataSet::DoBeforeBind() {
  for (size_t i = 0; i < FieldCount(); ++i) {
    TzbField* f = Field(i);
    if (f->FieldKind() == TFieldKind::fkLookup) {
      AddSorted(lookupFields_, f->FieldName());
      f->SetFieldKind(TFieldKind::fkInternalCalc);
    } else if (f->FieldKind() == TFieldKind::fkCalculated) {
      AddSorted(calcFields_, f->FieldName());
      f->SetFieldKind(TFieldKind::fkInternalCalc);
    }
  }
  TZBKbmMemDataSet::DoBeforeBind();
}

void TZBBasicClientDataSet::RestoreFieldKinds() {
  for (size_t i = 0; i < FieldCount(); ++i) {
    TzbField* f = Field(i);
    if (InSorted(lookupFields_, f->FieldName()))
      f->SetFieldKind(TFieldKind::fkLookup);
    else if (InSorted(calcFields_, f->FieldName()))
      f->SetFieldKind(TFieldKind::fkCalculated);
  }
  // Emptied so that the next binding collects the names afresh.
  lookupFields_.clear();
  calcFields_.clear();
}

void TZBBasicClientDataSet::DoAfterUnbind() {
  RestoreFieldKinds();
  TZBKbmMemDataSet::DoAfterUnbind();
}

}  // namespace zb
