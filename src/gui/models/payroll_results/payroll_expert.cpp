/*
 * Puts one question to the user at a time. AskValue builds the control description for the
 * requested kind, loads Answer with a starting value, hands the dialog to the modal runner and, on
 * OK, lets WriteAnswer store the result. Both halves find their target through BoundField, so the
 * caller must have pointed DataSource() at the dataset before asking. control_ and lookupTable_
 * describe the open question and are cleared once the runner has returned, with OK or without.
 */
#include "gui/models/payroll_results/payroll_expert.h"

#include "classlib/base/defer.h"
#include "classlib/runtime/dialog_service.h"
#include "classlib/runtime/thread_manager.h"
#include "classlib/util/text_utils.h"

namespace qx {

namespace {

// A function-local static, built on first use; it holds an empty function until SetModalRunner
// fills it, and AskValue treats that as a cancelled dialog.
TPayroll_Expert::TModalRunner& PayrollExpertRunner() {
  static TPayroll_Expert::TModalRunner runner;
  return runner;
}

// A parameter past the end of the list reads as empty text, so callers may leave out trailing
// parameters.
AnsiString ExpertParamText(const std::vector<zb::Variant>& params, size_t index) {
  return index < params.size() ? zb::VarToStr(params[index]) : AnsiString();
}

std::vector<AnsiString> ExpertArrayTexts(const std::vector<zb::Variant>& params, size_t index) {
  std::vector<AnsiString> texts;
  if (index >= params.size()) return texts;
  const zb::Variant& value = params[index];
  // A single value counts as a list of one, and a cleared one as an empty list.
  if (!value.IsArray()) {
    if (!zb::VarIsClear(value)) texts.push_back(value.AsString());
    return texts;
  }
  // The bounds come from the array itself, so it need not start at 0.
  for (int32_t i = value.LowBound(1); i <= value.HighBound(1); ++i)
    texts.push_back(value.GetElement(i).AsString());
  return texts;
}

// The items text of a mapped combo box: one item a line, the caption and the value
// separated by a tab (an item without a tab is its own value).
std::vector<TExpertItem> ExpertMappedItems(const AnsiString& itemsText) {
  // Example: "Weekly<tab>W", a line end and "Other" give {Weekly, W} and {Other, Other}. Empty
  // lines are dropped, and a carriage return before the line feed is cut off.
  std::vector<TExpertItem> items;
  size_t start = 0;
  while (start <= itemsText.size()) {
    size_t end = itemsText.find('\n', start);
    if (end == AnsiString::npos) end = itemsText.size();
    AnsiString line = itemsText.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) {
      const size_t tab = line.find('\t');
      if (tab == AnsiString::npos)
        items.push_back({line, line});
      else
        items.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    start = end + 1;
  }
  return items;
}

}  // namespace

TPayroll_Expert::TPayroll_Expert() : dataSource_(zb::TComponent::Create<TqxDataSource>(nullptr)) {}

TPayroll_Expert::~TPayroll_Expert() { dataSource_->SetDataSet(nullptr); }

void TPayroll_Expert::SetModalRunner(TModalRunner runner) {
  PayrollExpertRunner() = std::move(runner);
}

zb::TzbField* TPayroll_Expert::BoundField() const {
  // Without a control, a field name or a dataset there is no bound field, and WriteAnswer then
  // stores nothing for the data-aware kinds.
  if (!control_ || control_->FieldName.empty() || !dataSource_->DataSet()) return nullptr;
  return dataSource_->DataSet()->FieldByName(control_->FieldName);
}

void TPayroll_Expert::AskValue(TExpertValueKind kind, const AnsiString& message,
                               zb::Variant& result, const std::vector<zb::Variant>& params,
                               TqxClientDataSet* lookupTable) {
  message_ = message;
  lookupTable_ = kind == TExpertValueKind::LookupCombo ? lookupTable : nullptr;
  control_ = std::make_unique<TExpertControl>();
  TExpertControl& c = *control_;
  c.Kind = kind;
  c.FieldName = ExpertParamText(params, 0);
  switch (kind) {
    case TExpertValueKind::ComboBox:
      c.Items = ExpertMappedItems(ExpertParamText(params, 1));
      break;
    case TExpertValueKind::DatePicker:
      break;
    case TExpertValueKind::RadioGroup: {
      c.Top = 184;
      c.Columns = params.size() > 1 && !zb::VarIsClear(params[1]) ? params[1].AsInteger() : 1;
      const std::vector<AnsiString> captions = ExpertArrayTexts(params, 2);
      const std::vector<AnsiString> values = ExpertArrayTexts(params, 3);
      // The "&" makes the caption's first character its access key. A caption without a matching
      // value gets an empty one, so the two arrays may differ in length.
      for (size_t i = 0; i < captions.size(); ++i)
        c.Items.push_back({"&" + captions[i], i < values.size() ? values[i] : AnsiString()});
      c.Height = c.Items.size() < 3 ? 41 : 49;
      break;
    }
    case TExpertValueKind::LookupCombo:
      c.SelectedColumns = ExpertParamText(params, 1);
      c.AutoDropDown = true;
      // The first value and its text are taken only as a pair: with three parameters both stay
      // unset.
      if (params.size() >= 4) {
        c.LookupValue = params[2];
        c.LookupText = ExpertParamText(params, 3);
      }
      break;
    case TExpertValueKind::Memo:
      c.Left = 0;
      c.Top = 184;
      c.Width = 225;
      c.Height = 49;
      break;
    case TExpertValueKind::MessageOnly:
      // Without a control BoundField gives nullptr and WriteAnswer returns at once, so this kind
      // leaves result and dataset alone.
      control_.reset();
      bevelTop_ = 224;
      labelHeight_ = 113;
      break;
    case TExpertValueKind::Edit:
      break;
  }
  // For the lookup kind the field name belongs to the lookup table, so it must not be searched for
  // in the edited dataset.
  zb::TzbField* field = kind == TExpertValueKind::LookupCombo ? nullptr : BoundField();
  Answer = field ? field->Value()
                 : (kind == TExpertValueKind::LookupCombo && control_ ? control_->LookupValue
                                                                      : zb::Variant::Null());

  const TModalRunner& runner = PayrollExpertRunner();
  int32_t modalResult = zb::mrCancel;
  if (runner) {
    zb::DialogService()->BeginModal();
    // Deferred so that EndModal also runs when the runner throws.
    zb::Defer endModal([] { zb::DialogService()->EndModal(); });
    modalResult = runner(*this);
  }
  const bool messageOnly = kind == TExpertValueKind::MessageOnly;
  // The message-only layout is undone before the result is looked at, so a cancelled question
  // restores it too.
  if (messageOnly) {
    bevelTop_ = kBevelTop;
    labelHeight_ = kLabelHeight;
  }
  // RaiseAbort leaves by exception, so the question's state has to be cleared before it.
  if (modalResult != zb::mrOk) {
    control_.reset();
    lookupTable_ = nullptr;
    zb::RaiseAbort();
  }
  // Must run before control_ is reset, because it takes the kind and the field name from there.
  WriteAnswer(result, lookupTable);
  control_.reset();
  lookupTable_ = nullptr;
}

void TPayroll_Expert::WriteAnswer(zb::Variant& result, TqxClientDataSet* lookupTable) {
  if (!control_) return;
  zb::TzbField* field = BoundField();
  auto ensureEditing = [this] {
    zb::TzbMemTable* ds = dataSource_->DataSet();
    // Only a browsing dataset is switched to edit mode; a record already being edited or inserted
    // stays as it is.
    if (ds && ds->State() == zb::TDataSetState::dsBrowse) ds->Edit();
  };
  switch (control_->Kind) {
    case TExpertValueKind::LookupCombo:
      result = Answer;
      if (lookupTable) lookupTable->SetIndexName("");
      return;
    case TExpertValueKind::RadioGroup:
      // Choosing the value the field already has leaves the dataset out of edit mode.
      if (field && !(field->Value() == Answer)) {
        ensureEditing();
        field->SetValue(Answer);
      }
      return;
    case TExpertValueKind::Memo:
    case TExpertValueKind::Edit:
      if (!field) return;
      ensureEditing();
      // An empty text leaves the field Null.
      if (zb::VarIsClear(Answer) || Answer.AsString().empty())
        field->Clear();
      else
        field->SetAsString(Answer.AsString());
      return;
    // Reached by the combo box and the date picker, whose answer is stored with its own type
    // rather than as text.
    default:
      if (!field) return;
      ensureEditing();
      field->SetValue(Answer);
      return;
  }
}

}  // namespace qx
