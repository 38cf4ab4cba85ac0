#pragma once
// The view models of the two payroll selection frames: "Task Preprocess Payrolls"
// (TpfPrPreprocessList) and "Task Process Payrolls" (TpfPrQueueList). Each loads its task
// into the temporary tables' SELECTED marks and its controls on construction and writes
// the user's choices back in ApplyParams. The Qt frames show the fields below and call the
// click handlers; the models hold the task by a counted reference and borrow the data
// interface, which must outlive them. Main thread only.

#include <span>

#include "gui/models/frames/result_preview.h"
#include "gui/models/frames/task_frame_models.h"
#include "gui/models/payroll_params/payroll_frames_data.h"
#include "gui/models/payroll_params/selection_rows.h"
#include "tasks/types/process_payrolls_task.h"

namespace qx {

// The payroll grid over TMP_PR (gList) and the company grid over TMP_CO (gSelectCompanies).
std::span<const TFrameGridColumn> PayrollSelectionColumns();
std::span<const TFrameGridColumn> CompanySelectionColumns();
// The registry path the grids name for their column layouts.
inline constexpr char kSelectionGridLayoutPath[] = "SOFTWARE\\Quintara\\winapp32\\\\Misc\\";

inline constexpr char kNoPayrollsSelected[] = "No payrolls selected";
inline constexpr int32_t kNoPayrollsSelectedHelp = 1000016;

// Collects the checked payrolls of TMP_PR into the task's payroll list and caption;
// EInvalidParameters "No payrolls selected" (help 1000016) when none is checked, leaving
// the task as it was.
void ApplyPayrollSelection(TqxClientDataSet& payrolls, IqxTask& task,
                           const std::function<void(const AnsiString&)>& setPrList);

class TPrPreprocessListModel : public TTaskParamFrameModel {
 public:
  // Opens TMP_PR with "STATUS='W'" and marks the rows of the task's PrList.
  TPrPreprocessListModel(Ref<IqxPreprocessPayrollTask> task, IPayrollFramesData& data);
  void ApplyParams() override;
  TqxClientDataSet& Payrolls() const { return payrolls_; }

 private:
  Ref<IqxPreprocessPayrollTask> task_;
  TqxClientDataSet& payrolls_;
};

class TPrQueueListModel : public TTaskParamFrameModel {
 public:
  // Loads as the frame does: TMP_CO opened when closed, TMP_PR with "STATUS='C'", the radio
  // buttons, spin edits and marks from the task; the panels follow the radio buttons.
  TPrQueueListModel(Ref<IqxProcessPayrollTask> task, IPayrollFramesData& data);
  void ApplyParams() override;

  // Controls (design values until loaded).
  bool rbAll = true;                 // "All Completed Payrolls"; false: "Payrolls From List"
  int32_t seHours = 0;               // 0..23
  int32_t seMinutes = 0;             // 0..59
  bool rbSelectedCompanies = false;  // "selected companies"; false: "all companies"
  // Visibility that follows the radio buttons.
  bool pAgeVisible = true;
  bool pGridVisible = false;
  bool gSelectCompaniesVisible = false;

  // The click handlers of both list radio buttons and of both company radio buttons.
  void rbListClick();
  void rbAllCompaniesClick();
  // Checks a radio button as the user does (its click handler runs).
  void CheckAll(bool all);
  void CheckSelectedCompanies(bool selected);

  TqxClientDataSet& Payrolls() const { return payrolls_; }
  TqxClientDataSet& Companies() const { return companies_; }

 private:
  Ref<IqxProcessPayrollTask> task_;
  TqxClientDataSet& payrolls_;
  TqxClientDataSet& companies_;
};

// "All payrolls, being completed more than <h> hour(s) and <m> minute(s)" and the
// company part: " for <names> companies", or " for all companies" when names is empty.
AnsiString AllPayrollsCaption(int32_t hours, int32_t minutes, const AnsiString& companyNames);

}  // namespace qx
