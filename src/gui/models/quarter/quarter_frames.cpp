/*
 * Holds the logic of the quarter-end task frames: two parameter models that load a task's settings
 * into plain members and write them back in ApplyParams, and three result models that turn a
 * finished task into reports, warnings or an in-memory table for a grid. Quarter dates travel as
 * whole day numbers, and amounts as integers scaled by 10000, parsed from the edit texts when the
 * parameters are applied. The result models load their data first and call the preview, where
 * there is one, last.
 */
#include "gui/models/quarter/quarter_frames.h"

#include <cmath>

#include "classlib/object/list_of_values.h"
#include "classlib/util/text_utils.h"

namespace qx {

namespace {

// Indexed by quarter number minus 1.
constexpr const char* kQuarterOrdinals[] = {"1'st", "2'nd", "3'rd", "4'th"};

// The first text of each entry matches a field that TPreProcessForQuarterResultModel defines, so a
// renamed field has to be changed in both places.
constexpr TFrameGridColumn kPreProcessResultColumns[] = {
    {"CoCustomNumber", 10, "Custom#"},     {"CoName", 40, "Name"},
    {"Consolidation", 5, "Con"},           {"TimeStampStarted", 18, "Started"},
    {"TimeStampFinished", 18, "Finished"}, {"Message", 100, "Message"},
};

constexpr TFrameGridColumn kTaxReturnsResultColumns[] = {
    {"CompanyDesc", 16, "Companydesc"},
    {"ReportDesc", 48, "Return"},
    {"Msg", 256, "Message"},
};

// Drops the time of day: 45382.75 becomes 45382.
int32_t QuarterDayNumber(zb::TDateTime date) { return int32_t(std::floor(date)); }

// The value of an entry of the tax returns results, or Unassigned when the entry has none.
zb::Variant TaxReturnEntryValue(zb::IzbListOfValues& entry, const char* name) {
  return entry.ValueExists(name) ? entry.GetValue(name) : zb::Variant();
}

}  // namespace

AnsiString QuarterEntryText(zb::TDateTime quarterEnd) {
  // March 31, 2024 gives "1'st quarter 2024".
  return AnsiString(kQuarterOrdinals[zb::GetQuarter(quarterEnd) - 1]) + " quarter " +
         zb::IntToStr(zb::GetYear(quarterEnd));
}

std::vector<TQuarterEntry> QuarterList(zb::TDateTime today) {
  std::vector<TQuarterEntry> list;
  // Gives nine quarters with the current one in the middle, at index 4. A step back goes to the
  // day before the quarter begins, a step forward to the end of the quarter that starts the next
  // day. For May 15, 2024 the list runs from June 30, 2023 to June 30, 2025.
  for (int k = -4; k <= 4; ++k) {
    zb::TDateTime d = zb::GetEndQuarter(today);
    for (int i = 0; i < -k; ++i) d = zb::GetBeginQuarter(d) - 1;
    for (int i = 0; i < k; ++i) d = zb::GetEndQuarter(d + 1);
    list.push_back({QuarterEntryText(d), QuarterDayNumber(d)});
  }
  return list;
}

bool TryCurrencyFromText(std::string_view text, int64_t& scaled) {
  // Parses digit by digit, without floating point, so no binary rounding gets in. "12.34567" gives
  // whole 12, fraction 3456 and a round-up, so scaled is 123457. "5." and ".5" are accepted;
  // exponents, thousands separators and a second point are not. On failure scaled is left
  // untouched.
  text = zb::Trim(text);
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t whole = 0;
  int64_t fraction = 0;
  int fractionDigits = 0;
  bool roundUp = false;
  bool digits = false;
  bool point = false;
  // Leaves room for the largest fraction, 9999, plus the rounding unit, so the final sum cannot
  // overflow. The check after each digit also keeps whole * 10 in range.
  constexpr int64_t kMaxWhole = INT64_MAX / 10000 - 1;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return false;
    digits = true;
    if (!point) {
      whole = whole * 10 + (c - '0');
      if (whole > kMaxWhole) return false;
    } else if (fractionDigits < 4) {
      fraction = fraction * 10 + (c - '0');
      ++fractionDigits;
    } else if (fractionDigits == 4) {
      // The fifth decimal alone decides the rounding; later ones are only checked for being
      // digits.
      roundUp = c >= '5';
      ++fractionDigits;
    }
  }
  // Refuses an empty text, a lone sign and a lone point.
  if (!digits) return false;
  // Pads short fractions to four places: the 5 of "1.5" becomes 5000. The count can reach 5, hence
  // the min.
  for (int f = std::min(fractionDigits, 4); f < 4; ++f) fraction *= 10;
  // Rounding comes before the sign, so halves go away from zero: "-1.00005" gives -10001. A carry
  // works by itself: "0.99995" gives 9999 + 1 = 10000, which is one whole unit.
  int64_t value = whole * 10000 + fraction + (roundUp ? 1 : 0);
  scaled = negative ? -value : value;
  return true;
}

int64_t CurrencyFromText(std::string_view text) {
  int64_t scaled = 0;
  if (!TryCurrencyFromText(text, scaled))
    throw zb::EConvertError("'" + AnsiString(text) + "' is not a valid floating point value");
  return scaled;
}

// ---- TPreProcessForQuarterModel

TPreProcessForQuarterModel::TPreProcessForQuarterModel(Ref<IqxPreprocessQuarterEndTask> task,
                                                       zb::TDateTime today)
    : TTaskParamFrameModel(task), task_(std::move(task)) {
  qxComboBox1Items = QuarterList(today);
  const zb::TDateTime endDate = task_->GetEndDate();
  if (endDate != 0) {
    // The comparison is exact, so an end date with a time of day matches no entry. A date missing
    // from the list, such as one many quarters back, is put in front as a plain date so that the
    // combo box can show it.
    int32_t found = -1;
    for (size_t i = 0; i < qxComboBox1Items.size(); ++i)
      if (double(qxComboBox1Items[i].date) == endDate) {
        found = int32_t(i);
        break;
      }
    if (found <= 0) {
      qxComboBox1Items.insert(qxComboBox1Items.begin(),
                              {zb::DateToStr(endDate), QuarterDayNumber(endDate)});
      found = 0;
    }
    qxComboBox1Index = found;
  } else {
    // A task without an end date starts on a placeholder entry with date 0, which ApplyParams
    // refuses until a quarter is chosen.
    qxComboBox1Items.insert(qxComboBox1Items.begin(), {kUnassignedQuarter, 0});
    qxComboBox1Index = 0;
  }
  edQecLimit = zb::CurrToStr(task_->GetQecAdjustmentLimit());
  edTaxAdjLimit = zb::CurrToStr(task_->GetTaxAdjustmentLimit());
  rgTaxServiceFilter = int32_t(task_->GetTaxServiceFilter());
  chbPrintReports = task_->GetQecProduceReports();
  // Called after chbPrintReports is loaded, so the handler runs with the task's value.
  chbPrintReportsClick();
}

void TPreProcessForQuarterModel::edTaxAdjLimitChange(const AnsiString& text) {
  int64_t scaled = 0;
  // The text is kept as typed when it parses; anything else is replaced by the zero amount, so
  // ApplyParams can convert this limit.
  edTaxAdjLimit = TryCurrencyFromText(text, scaled) ? text : AnsiString(kZeroAmountText);
}

void TPreProcessForQuarterModel::ApplyParams() {
  TTaskParamFrameModel::ApplyParams();
  // An amount that cannot be parsed raises EConvertError here and ends the call.
  task_->SetQecAdjustmentLimit(CurrencyFromText(edQecLimit));
  // An index outside the list counts as no quarter, just like the placeholder entry with date 0.
  const int32_t date = qxComboBox1Index >= 0 && size_t(qxComboBox1Index) < qxComboBox1Items.size()
                           ? qxComboBox1Items[qxComboBox1Index].date
                           : 0;
  if (date == 0) throw zb::Exception(kSelectQuarterFirst);
  task_->SetEndDate(date);
  // The start follows from the end: June 30, 2024 gives April 1, 2024.
  task_->SetBegDate(zb::GetBeginQuarter(date));
  // A radio group without a choice has index -1 and is stored as the first filter.
  task_->SetTaxServiceFilter(
      TTaxServiceFilterType(rgTaxServiceFilter < 0 ? 0 : rgTaxServiceFilter));
  task_->SetQecProduceReports(chbPrintReports);
  task_->SetTaxAdjustmentLimit(CurrencyFromText(edTaxAdjLimit));
}

// ---- TProcessQuarterReturnsModel

int32_t EeSortItemOfMode(TProcessQuarterReturnsEeSort mode) {
  return mode == TProcessQuarterReturnsEeSort::eesLastName ? 0 : 1;
}

TProcessQuarterReturnsEeSort EeSortModeOfItem(int32_t item) {
  // Reverses EeSortItemOfMode; any item other than 0, including -1 for no choice, sorts by SSN.
  return item == 0 ? TProcessQuarterReturnsEeSort::eesLastName
                   : TProcessQuarterReturnsEeSort::eesSSN;
}

zb::TDateTime QuarterEndOfItem(int32_t year, int32_t quarterItem) {
  static constexpr int kMonth[] = {3, 6, 9, 12};
  static constexpr int kDay[] = {31, 30, 30, 31};
  // An item out of range is moved to the nearest quarter, which keeps the table lookups valid.
  // Item 1 with year 2024 gives June 30, 2024.
  const int q = quarterItem < 0 ? 0 : quarterItem > 3 ? 3 : quarterItem;
  return zb::EncodeDate(year, kMonth[q], kDay[q]);
}

TProcessQuarterReturnsModel::TProcessQuarterReturnsModel(Ref<IqxProcessTaxReturnsTask> task)
    : TTaskParamFrameModel(task), task_(std::move(task)) {
  const zb::TDateTime endDate = task_->GetEndDate();
  year_ = zb::GetYear(endDate);
  // Zero-based to match QuarterEndOfItem: June 30, 2024 is kept as year 2024 and item 1. Applying
  // writes the last day of that quarter, even if the task's date lay inside it.
  quarter_ = zb::GetQuarter(endDate) - 1;
  filter_ = int32_t(task_->GetTaxFilter());
  sort_ = EeSortItemOfMode(task_->GetEeSortMode());
  credit_ = task_->GetAskForRefund() ? 1 : 0;
  hideSSN_ = task_->GetSecureReport();
  // Loading the task's values is not a change by the user.
  SetModified(false);
}

void TProcessQuarterReturnsModel::ApplyParams() {
  task_->SetTaxFilter(TProcessQuarterReturnsFilterSelections(filter_ < 0 ? 0 : filter_));
  task_->SetEeSortMode(EeSortModeOfItem(sort_));
  task_->SetAskForRefund(credit_ == 1);
  task_->SetEndDate(QuarterEndOfItem(year_, quarter_));
  task_->SetSecureReport(hideSSN_);
}

// ---- result frames

std::span<const TFrameGridColumn> PreProcessResultColumns() { return kPreProcessResultColumns; }
std::span<const TFrameGridColumn> TaxReturnsResultColumns() { return kTaxReturnsResultColumns; }

TPreProcessForQuarterResultModel::TPreProcessForQuarterResultModel(
    Ref<IqxPreprocessQuarterEndTask> task, const TResultsPreview& preview)
    : TTaskResultFrameModel(task), task_(std::move(task)) {
  reports_ = LoadReportResults(task_->GetReportResults());
  results_ = zb::Construct<TqxClientDataSet>();
  results_->SetName("qxClientDataSet1");
  // AppendRecord below passes its values by position, so the order of these fields must stay the
  // same as there.
  auto& defs = results_->FieldDefs();
  defs.Add("CoCustomNumber", zb::TFieldType::ftString, 10);
  defs.Add("CoName", zb::TFieldType::ftString, 40);
  defs.Add("Consolidation", zb::TFieldType::ftBoolean);
  defs.Add("TimeStampStarted", zb::TFieldType::ftDateTime);
  defs.Add("TimeStampFinished", zb::TFieldType::ftDateTime);
  defs.Add("Message", zb::TFieldType::ftString, 1024);
  results_->CreateDataSet();
  // A task without results still gets the table, only with no rows.
  if (Ref<IqxPreprocessQuarterEndTaskResult> items = task_->GetResults()) {
    for (int32_t i = 0; i < items->Count(); ++i) {
      Ref<IqxPreprocessQuarterEndTaskResultItem> item = items->GetItem(i);
      results_->AppendRecord(
          {zb::Variant(item->GetCoCustomNumber()), zb::Variant(item->GetCoName()),
           zb::Variant(item->GetConsolidation()), zb::Variant(item->GetTimeStampStarted()),
           zb::Variant(item->GetTimeStampFinished()), zb::Variant(item->GetErrorMessage())});
    }
    // Appending moves the cursor, and CurrentMessage reads the current row, so the table goes back
    // to its first one.
    results_->First();
  }
  if (preview) preview(*reports_, "PreviewContainer");
}

AnsiString TPreProcessForQuarterResultModel::CurrentMessage() const {
  // An empty table has no current row to read.
  if (results_->IsEmpty()) return {};
  return results_->FieldByName("Message")->AsString();
}

TProcessTaxReturnsResultModel::TProcessTaxReturnsResultModel(Ref<IqxProcessTaxReturnsTask> task)
    : TTaskResultFrameModel(task), task_(std::move(task)) {
  results_ = zb::Construct<TqxClientDataSet>();
  auto& defs = results_->FieldDefs();
  defs.Add("CompanyDesc", zb::TFieldType::ftString, 16);
  defs.Add("ReportDesc", zb::TFieldType::ftString, 64);
  defs.Add("Msg", zb::TFieldType::ftString, 256);
  zb::TzbIndexDef sort;
  sort.Name = "SORT";
  // Rows show by company and then by report, whatever order the task lists them in.
  sort.Fields = "COMPANYDESC;REPORTDESC";
  results_->IndexDefs().Add(sort);
  results_->CreateDataSet();
  // Rows appended from here on are not kept as pending changes; the table only displays them.
  results_->SetLogChanges(false);
  results_->SetIndexName("SORT");
  if (Ref<zb::IzbListOfValues> list = task_->GetResults()) {
    for (int32_t i = 0; i < list->GetCount(); ++i) {
      const zb::Variant value = list->GetItem(i)->GetValue();
      // The type is checked before AsInterface is called, so plain values in the list are passed
      // over. Entries that are no list of values or lack a company are skipped too.
      if (value.VarType() != zb::varUnknown && value.VarType() != zb::varDispatch) continue;
      Ref<zb::IzbListOfValues> entry = zb::Supports<zb::IzbListOfValues>(value.AsInterface());
      if (!entry || !entry->ValueExists("CompanyDesc")) continue;
      // Values go by position, so the entry's "Message" lands in the Msg field. A missing one
      // stays unassigned.
      results_->AppendRecord({TaxReturnEntryValue(*entry, "CompanyDesc"),
                              TaxReturnEntryValue(*entry, "ReportDesc"),
                              TaxReturnEntryValue(*entry, "Message")});
    }
  }
  results_->First();
}

TQECResultModel::TQECResultModel(Ref<IqxQECTask> task, const TResultsPreview& preview)
    : TTaskResultFrameModel(task), task_(std::move(task)) {
  reports_ = LoadReportResults(task_->GetReportResults());
  memoWarnings = task_->GetWarnings();
  // Decided once from the loaded text; a task without warnings hides them.
  warningsVisible = !memoWarnings.empty();
  LoadTaskTexts();
  if (preview) preview(*reports_, "PreviewContainer");
}

}  // namespace qx
