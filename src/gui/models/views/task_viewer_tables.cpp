/*
 * Turns a task type and a view mode into the name of a frame class by searching one of two fixed
 * tables. TaskFrameClassName chooses the table and the base class for the mode, and
 * FindTaskFrameRow does the search. The tables have static storage, so the spans handed out stay
 * valid for the whole run.
 */
#include "gui/models/views/task_viewer_tables.h"

namespace qx {

namespace {

constexpr TTaskFrameRow kResultFrameRowTable[] = {
    {"Task Run Report", "TrfReportPreview"},
    {"Task Process Payrolls", "TrfProcessPR"},
    {"Task Preprocess Payrolls", "TrfPrPreprocessList"},
    {"Task Reprint for Payroll", "TrfReprintPR"},
    {"Task Process Tax Payments", "TPayTaxesReturnsResultFrame"},
    {"Task Process SB ACH", "TrfProcessSBACH"},
    {"Task Process Prenote ACH", "TrfProcessPrenoteACH"},
    {"Task Process Manual ACH", "TrfProcessManualACH"},
    {"Task Preprocess Quarter End", "TrfPreProcessForQuarter"},
    {"Task Process Tax Returns", "TrfProcessTaxReturns"},
    {"Task Quarter End Cleanup", "TrfQEC"},
};

// The two tables need not list the same types: "Task Create Payroll" has a row only here, so its
// result view falls back to TTaskResultFrame.
constexpr TTaskFrameRow kParamFrameRowTable[] = {
    {"Task Run Report", "TpfReportParams"},
    {"Task Process Payrolls", "TpfPrQueueList"},
    {"Task Preprocess Payrolls", "TpfPrPreprocessList"},
    {"Task Create Payroll", "TpfPrCreateParams"},
    {"Task Rebuild Temp Tables", "TpfRebuildTempTables"},
    {"Task Preprocess Quarter End", "TpfPreProcessForQuarterParams"},
    {"Task Process Tax Returns", "TProcessQuarterReturnsParamFrame"},
};

const char* FindTaskFrameRow(std::span<const TTaskFrameRow> rows, const zb::AnsiString& taskType,
                             const char* fallback) {
  for (const TTaskFrameRow& row : rows)
    if (zb::AnsiSameText(taskType, row.taskType)) return row.frameClass;
  return fallback;
}

}  // namespace

std::span<const TTaskFrameRow> ResultFrameRows() noexcept { return kResultFrameRowTable; }
std::span<const TTaskFrameRow> ParamFrameRows() noexcept { return kParamFrameRowTable; }

zb::AnsiString TaskFrameClassName(const zb::AnsiString& taskType, int32_t mode) {
  // The enum has a fixed underlying type, so casting any int32_t is well defined; a mode such as 7
  // matches no case and reaches the empty return.
  switch (TTaskViewMode(mode)) {
    case TTaskViewMode::Result:
      return FindTaskFrameRow(ResultFrameRows(), taskType, kTaskResultFrameClass);
    case TTaskViewMode::Params:
      return FindTaskFrameRow(ParamFrameRows(), taskType, kTaskParamFrameClass);
  }
  return {};
}

}  // namespace qx
