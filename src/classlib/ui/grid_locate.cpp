/*
 * Searches a dataset record by record for a field value, driven by a form the caller shows.
 * Execute fills a form model from the kept choices, hands it to ShowForm, and copies the user's
 * choices back afterwards. While the form is up, its Find turns the chosen label back into a field
 * and passes the search to the dialog, which moves the dataset's cursor to the hit. Labels are the
 * only link between form and fields, so listing and lookup must build them the same way.
 */
#include "classlib/ui/grid_locate.h"

#include <algorithm>

#include "classlib/base/defer.h"
#include "classlib/dataset/mem_table.h"
#include "classlib/ui/grid_columns.h"
#include "classlib/ui/message_dialog.h"

namespace zb {
namespace {

bool LocateOffersField(const TzbField& f, bool onlyVisible) {
  const TFieldType t = f.DataType();
  if (t == TFieldType::ftBytes || t == TFieldType::ftVarBytes || t == TFieldType::ftGraphic)
    return false;
  return !onlyVisible || f.Visible;
}

// Without case sensitivity both sides are upper-cased before comparing, so "smi" matches "Smith"
// with PartialMatchStart. An empty value matches every record in both partial modes, but only
// empty fields with ExactMatch.
bool LocateTextMatches(const AnsiString& fieldText, const AnsiString& value, bool caseSensitive,
                       TLocateMatchType matchType) {
  const AnsiString text = caseSensitive ? fieldText : AnsiUpperCase(fieldText);
  const AnsiString wanted = caseSensitive ? value : AnsiUpperCase(value);
  switch (matchType) {
    case TLocateMatchType::ExactMatch:
      return text == wanted;
    case TLocateMatchType::PartialMatchStart:
      return text.starts_with(wanted);
    case TLocateMatchType::PartialMatchAny:
      return text.find(wanted) != AnsiString::npos;
  }
  return false;
}

}  // namespace

AnsiString LocateFieldLabel(const TzbField& field) {
  AnsiString label = field.DisplayName();
  std::replace(label.begin(), label.end(), '~', ' ');
  return label;
}

bool TLocateFormModel::Find(bool fromFirst) {
  if (!dialog_ || FieldIndex < 0 || size_t(FieldIndex) >= FieldLabels.size()) return false;
  const TzbField* field = dialog_->FieldOfLabel(FieldLabels[size_t(FieldIndex)]);
  if (!field) return false;
  const bool found =
      dialog_->Find(field->FieldName(), SearchValue, CaseSensitive, MatchType, fromFirst);
  // In grid mode a hit makes Next the default button, so repeating it continues the search; a miss
  // puts First back.
  if (dialog_->GridMode) NextIsDefault = found;
  return found;
}

std::vector<AnsiString> TZBLocateDialog::FieldLabels() const {
  std::vector<AnsiString> labels;
  if (!DataSet) return labels;
  for (size_t i = 0; i < DataSet->FieldCount(); ++i)
    if (LocateOffersField(*DataSet->Field(i), OnlyVisibleFields))
      labels.push_back(LocateFieldLabel(*DataSet->Field(i)));
  if (SortFields)
    std::stable_sort(labels.begin(), labels.end(), [](const AnsiString& a, const AnsiString& b) {
      return AnsiCompareText(a, b) < 0;
    });
  return labels;
}

TzbField* TZBLocateDialog::FieldOfLabel(const AnsiString& label) const {
  if (!DataSet) return nullptr;
  // Two full passes, so a data field wins a shared label even when a calculated field with that
  // label comes earlier in the dataset.
  for (int pass = 0; pass < 2; ++pass)
    for (size_t i = 0; i < DataSet->FieldCount(); ++i) {
      TzbField* f = DataSet->Field(i);
      const bool wanted =
          pass == 0 ? f->FieldKind() == TFieldKind::fkData : GridFieldIsCalculated(*f);
      if (wanted && LocateFieldLabel(*f) == label) return f;
    }
  return nullptr;
}

bool TZBLocateDialog::Find(const AnsiString& fieldName, const AnsiString& value, bool caseSensitive,
                           TLocateMatchType matchType, bool fromFirst) {
  if (!DataSet || !DataSet->Active()) return false;
  TzbField* field = DataSet->FindField(fieldName);
  if (!field) return false;
  DataSet->CheckBrowseMode();
  const int64_t start = DataSet->GetBookmark();
  bool found = false;
  DataSet->DisableControls();
  // Controls are enabled again on every way out, including an exception during the scan.
  zb::Defer enable([&] { DataSet->EnableControls(); });
  if (fromFirst)
    DataSet->First();
  else
    DataSet->Next();
  for (; !DataSet->Eof(); DataSet->Next())
    if (LocateTextMatches(field->AsString(), value, caseSensitive, matchType)) {
      found = true;
      break;
    }
  // A failed scan has run to the end of the dataset, so the cursor goes back to where it started;
  // a negative or no longer valid bookmark is not followed.
  if (!found && start >= 0 && DataSet->BookmarkValid(start)) DataSet->GotoBookmark(start);
  return found;
}

bool TZBLocateDialog::Execute() {
  if (!DataSet || !DataSet->Active()) {
    ZBShowError(kLocateNoActiveDataSet);
    return true;
  }
  TLocateFormModel form;
  form.dialog_ = this;
  form.okAllowed_ = !GridMode;
  form.Caption = Caption;
  form.FieldLabels = FieldLabels();
  if (const TzbField* f = DataSet->FindField(FieldName)) {
    // If the kept field is no longer offered, FieldIndex stays -1 and the form opens with no field
    // chosen.
    auto it = std::find(form.FieldLabels.begin(), form.FieldLabels.end(), LocateFieldLabel(*f));
    if (it != form.FieldLabels.end()) form.FieldIndex = int(it - form.FieldLabels.begin());
  }
  form.SearchValue = SearchValue;
  form.CaseSensitive = CaseSensitive;
  form.MatchType = MatchType;
  form.NextIsDefault = DefaultButtonNext;
  bool ok = ShowForm ? ShowForm(form) : false;
  // Grid mode never reports OK, yet the choices below are still read back, so the next use starts
  // from them.
  if (GridMode) ok = false;
  MatchType = form.MatchType;
  CaseSensitive = form.CaseSensitive;
  SearchValue = form.SearchValue;
  if (form.FieldIndex >= 0 && size_t(form.FieldIndex) < form.FieldLabels.size())
    if (const TzbField* f = FieldOfLabel(form.FieldLabels[size_t(form.FieldIndex)]))
      FieldName = f->FieldName();
  return ok;
}

}  // namespace zb
