#pragma once
// The view models of the quarter task frames: the parameter frames of "Task Preprocess
// Quarter End" (TpfPreProcessForQuarterParams) and "Task Process Tax Returns"
// (TProcessQuarterReturnsParamFrame), and the result frames of those two and of "Task
// Quarter End Cleanup" (TrfPreProcessForQuarter, TrfProcessTaxReturns, TrfQEC). Each model
// holds its task by a counted reference and its controls as plain fields; the Qt frames
// show them. Main thread only.

#include <span>
#include <vector>

#include "data/datasets/client_dataset.h"
#include "gui/models/frames/result_preview.h"
#include "gui/models/frames/task_frame_models.h"
#include "tasks/types/quarter_end_tasks.h"
#include "tasks/types/tax_returns_tasks.h"

namespace qx {

// ---- quarter list

// One entry of the quarter combo box: its text and the quarter's last day as a day number.
struct TQuarterEntry {
  AnsiString text;
  int32_t date = 0;
  friend bool operator==(const TQuarterEntry&, const TQuarterEntry&) = default;
};
// "1'st quarter 2025" .. "4'th quarter 2025" for the quarter holding the date.
AnsiString QuarterEntryText(zb::TDateTime quarterEnd);
// Nine quarters, oldest first, the quarter of `today` in the middle.
std::vector<TQuarterEntry> QuarterList(zb::TDateTime today);

inline constexpr char kUnassignedQuarter[] = "-Unassigned-";
inline constexpr char kSelectQuarterFirst[] = "You have to select quarter first";
inline constexpr char kZeroAmountText[] = "0.00";

// The amount of a currency text in ten-thousandths: blanks around it, an optional sign,
// digits with at most one decimal point (decimals past four rounded half away from zero).
// False for any other text.
bool TryCurrencyFromText(std::string_view text, int64_t& scaled);
// As TryCurrencyFromText; EConvertError "'<text>' is not a valid floating point value".
int64_t CurrencyFromText(std::string_view text);

// ---- TpfPreProcessForQuarterParams

class TPreProcessForQuarterModel : public TTaskParamFrameModel {
 public:
  // today: the date the quarter list is built around (the frame passes the current date).
  TPreProcessForQuarterModel(Ref<IqxPreprocessQuarterEndTask> task, zb::TDateTime today);
  // Writes QecAdjustmentLimit first; then refuses an unassigned quarter; then the rest.
  void ApplyParams() override;

  std::vector<TQuarterEntry> qxComboBox1Items;
  int32_t qxComboBox1Index = -1;
  AnsiString edQecLimit = "2.00";
  int32_t rgTaxServiceFilter = -1;
  bool chbPrintReports = false;
  AnsiString edTaxAdjLimit = kZeroAmountText;
  bool taxAdjLimitEnabled = true;  // lblTaxAdjLimit and edTaxAdjLimit

  void chbPrintReportsClick() { taxAdjLimitEnabled = chbPrintReports; }
  // The user changed the threshold text: a text that is not a number becomes "0.00".
  void edTaxAdjLimitChange(const AnsiString& text);

 private:
  Ref<IqxPreprocessQuarterEndTask> task_;
};

// ---- TProcessQuarterReturnsParamFrame

// "Sort EE by": item 0 "Last name" is eesLastName, item 1 "SSN" is eesSSN.
int32_t EeSortItemOfMode(TProcessQuarterReturnsEeSort mode);
TProcessQuarterReturnsEeSort EeSortModeOfItem(int32_t item);
// The last day of the quarter item (0 first .. 3 fourth) of the year.
zb::TDateTime QuarterEndOfItem(int32_t year, int32_t quarterItem);

class TProcessQuarterReturnsModel : public TTaskParamFrameModel {
 public:
  explicit TProcessQuarterReturnsModel(Ref<IqxProcessTaxReturnsTask> task);
  // The base step is not run: the modified flag stays as the controls left it.
  void ApplyParams() override;

  int32_t Year() const { return year_; }
  int32_t QuarterItem() const { return quarter_; }
  int32_t FilterItem() const { return filter_; }
  int32_t CreditItem() const { return credit_; }
  int32_t SortItem() const { return sort_; }
  bool HideSSN() const { return hideSSN_; }

  // Changes by the user: every control but "Hide SSN" marks the frame modified.
  void SetYear(int32_t year) {
    year_ = year;
    SetModifiedTrue();
  }
  void SetQuarterItem(int32_t item) {
    quarter_ = item;
    SetModifiedTrue();
  }
  void SetFilterItem(int32_t item) {
    filter_ = item;
    SetModifiedTrue();
  }
  void SetCreditItem(int32_t item) {
    credit_ = item;
    SetModifiedTrue();
  }
  void SetSortItem(int32_t item) {
    sort_ = item;
    SetModifiedTrue();
  }
  void SetHideSSN(bool hide) { hideSSN_ = hide; }
  void SetModifiedTrue() { SetModified(true); }

 private:
  Ref<IqxProcessTaxReturnsTask> task_;
  int32_t year_ = 0;
  int32_t quarter_ = -1;
  int32_t filter_ = -1;
  int32_t credit_ = 0;
  int32_t sort_ = 0;
  bool hideSSN_ = false;
};

// ---- result frames

// The preprocess results grid (qxDBGrid1) and the tax returns grid.
std::span<const TFrameGridColumn> PreProcessResultColumns();
std::span<const TFrameGridColumn> TaxReturnsResultColumns();

class TPreProcessForQuarterResultModel : public TTaskResultFrameModel {
 public:
  // Loads the report results and the result items, then previews the reports in
  // "PreviewContainer".
  TPreProcessForQuarterResultModel(Ref<IqxPreprocessQuarterEndTask> task,
                                   const TResultsPreview& preview);
  TqxClientDataSet& Results() const { return *results_; }
  TrwReportResults& Reports() const { return *reports_; }
  // QxDBMemo1: the Message of the current row.
  AnsiString CurrentMessage() const;

 private:
  Ref<IqxPreprocessQuarterEndTask> task_;
  Ref<TrwReportResults> reports_;
  Ref<TqxClientDataSet> results_;
};

// Each entry of the task's results list is a named value holding a list of values; an
// entry with a "CompanyDesc" value gives one row of its "CompanyDesc", "ReportDesc" and
// "Message" (into Msg); other entries are skipped.
class TProcessTaxReturnsResultModel : public TTaskResultFrameModel {
 public:
  explicit TProcessTaxReturnsResultModel(Ref<IqxProcessTaxReturnsTask> task);
  // Ordered by the "SORT" index (COMPANYDESC;REPORTDESC), changes not recorded.
  TqxClientDataSet& Results() const { return *results_; }

 private:
  Ref<IqxProcessTaxReturnsTask> task_;
  Ref<TqxClientDataSet> results_;
};

class TQECResultModel : public TTaskResultFrameModel {
 public:
  TQECResultModel(Ref<IqxQECTask> task, const TResultsPreview& preview);
  TrwReportResults& Reports() const { return *reports_; }
  AnsiString memoWarnings;
  bool warningsVisible = false;

 private:
  Ref<IqxQECTask> task_;
  Ref<TrwReportResults> reports_;
};

}  // namespace qx
