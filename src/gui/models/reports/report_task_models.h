#pragma once
// What the report task's frames and the rebuild frame do, without a toolkit: the run-report
// parameters (a report of type "M" from the system and the bureau report tables, its input
// form, where its result goes), the run-report preview, and the choice of clients whose
// temporary tables the server rebuilds. The Qt frames hold these models. Main thread.

#include <cstdint>
#include <functional>

#include "data/datasets/client_dataset.h"
#include "framework/values/report_list.h"
#include "framework/values/report_results.h"
#include "reportwriter/rw_container_forms.h"
#include "tasks/types/rebuild_temp_tables_task.h"
#include "tasks/types/run_report_task.h"

namespace qx {

// The local report-writer engine as the report frames use it; an empty member takes the
// current context's engine.
struct TReportFrameEngine {
  std::function<void()> startSession, endSession;
  // Shows the report's input form modally with the parameters (or "There are no parameters
  // for this report" when it has none); the modal result.
  std::function<int32_t(int32_t reportNbr, const AnsiString& level, TrwReportParams& params)>
      showInputForm;
  std::function<void(TrwReportResults& results, TrwPreviewContainer* container)> previewResults;
};

// The engine the frames' models use for members left empty (tests and tools set it; an
// empty member here too takes the current context's engine).
void SetDefaultReportFrameEngine(TReportFrameEngine engine);

class TpfReportParamsModel {
 public:
  static constexpr const char* kReportCaption = "Report";
  static constexpr const char* kInputFormCaption = "Report Parameters";
  static constexpr const char* kPrintCaption = "Print on Request Broker";
  static constexpr const char* kFileNameCaption = "File name for ASCII result";

  // Starts the engine's session, lists the reports and loads the task's report list (or
  // starts one empty entry).
  explicit TpfReportParamsModel(const Ref<IqxRunReportTask>& task, TReportFrameEngine engine = {});
  // Frees the report list and ends the engine's session.
  ~TpfReportParamsModel();
  TpfReportParamsModel(const TpfReportParamsModel&) = delete;
  TpfReportParamsModel& operator=(const TpfReportParamsModel&) = delete;

  // csReports: NBR, NAME, LEVEL, NOTES, KEY, Type, ordered by NAME.
  TqxClientDataSet& Reports() const { return *reports_; }
  // cbReports: the current report's KEY ("" with none); selecting moves csReports.
  AnsiString SelectedKey() const;
  bool SelectReport(const AnsiString& key);
  // memNote.
  AnsiString Note() const;

  bool PrintChecked() const { return printChecked_; }
  bool PrintEnabled() const { return printEnabled_; }
  void SetPrintChecked(bool value);
  const AnsiString& FileName() const { return fileName_; }
  // edFileNameChange: runs UpdatePrintCheck.
  void SetFileName(const AnsiString& value);

  // "Report Parameters": the engine's input form for the current report.
  void InputFormClick();
  // Writes the destination, the report list and the caption into the task.
  void ApplyParams();

  TrwReportList& ReportList() const { return *reportList_; }
  // The report parameters of entry 0.
  TrwReportParams& Params() const { return reportList_->GetItem(0)->Params(); }

 private:
  void LoadReportList();
  void UpdatePrintCheck();

  Ref<IqxRunReportTask> task_;
  TReportFrameEngine engine_;
  Ref<TrwReportList> reportList_;
  Ref<TqxClientDataSet> reports_;
  bool printChecked_ = false;
  bool printEnabled_ = true;
  AnsiString fileName_;
};

class TrfReportPreviewModel {
 public:
  // Loads the task's results and previews them in the container; without a report-writer
  // engine nothing is previewed and no error is raised.
  explicit TrfReportPreviewModel(const Ref<IqxRunReportTask>& task, TReportFrameEngine engine = {});

  TrwReportResults& Results() const { return *results_; }
  // memoWarnings; the Warnings page shows only with text.
  const AnsiString& WarningsText() const { return warnings_; }
  TrwPreviewContainer& PreviewContainer() { return previewContainer_; }

 private:
  Ref<TrwReportResults> results_;
  AnsiString warnings_;
  TrwPreviewContainer previewContainer_;
};

// The rebuild frame's controls and their rules.
struct TRebuildTempTablesValues {
  bool FullRebuild = false;
  bool UseRange = false;
  int32_t FromClient = 1, ToClient = 1;
  bool UseNumbers = false;
  AnsiString ClientNumbers;
  int32_t ThreadsNbr = 1;
};

class TpfRebuildTempTablesModel {
 public:
  static constexpr int32_t kClientMaximum = 10000000;
  static constexpr int32_t kThreadsMaximum = 999999999;

  // The controls take the task's seven properties.
  explicit TpfRebuildTempTablesModel(const Ref<IqxRebuildTempTablesTask>& task);

  TRebuildTempTablesValues Values;
  // With "Full Rebuild" the range and number controls are disabled.
  bool RangeControlsEnabled() const { return !Values.FullRebuild; }

  // Writes the seven properties (unchecked: the server judges them) and the caption; a
  // caption gets " for " and the bureau's SB_NAME appended.
  void ApplyParams();
  // The caption the values give, before the bureau's name; `current` when none applies.
  static AnsiString CaptionOf(const TRebuildTempTablesValues& values, const AnsiString& current);

 private:
  Ref<IqxRebuildTempTablesTask> task_;
};

}  // namespace qx
