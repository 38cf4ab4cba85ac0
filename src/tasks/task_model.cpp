/*
 * Translates the task queue's codes and names: type IDs to queue method names, state bytes to
 * display texts, notification conditions to a yes or no, and property names to enumeration values.
 * Apart from NewTaskID, the results depend only on the arguments and two constant tables, which
 * are searched from the top without regard to case. Unknown input is not an error: each look-up
 * has a fallback result.
 */
#include "tasks/task_model.h"

#include "classlib/util/basic_utils.h"

namespace qx {

// The size is fixed, so change it together with the rows: with fewer than 14 rows the rest would
// hold null type IDs, which the look-up below would pass to SameText.
const std::array<TqxTaskTypeInfo, 14> kTaskTypes = {{
    {"Task Run Report", "TQxRunReportTaskProxy", "TRunReportQueueTask"},
    {"Task Process Payrolls", "TQxProcessPayrollTaskProxy", "TProcessPayrollsQueueTask"},
    {"Task Preprocess Payrolls", "TQxPreprocessPayrollTaskProxy", "TPreprocessPayrollsQueueTask"},
    {"Task Reprint for Payroll", "TQxReprintPayrollTaskProxy", "TReprintPayrollQueueTask"},
    {"Task Create Payroll", "TQxCreatePayrollTaskProxy", "TCreatePayrollsQueueTask"},
    {"Task Rebuild Temp Tables", "TQxRebuildTempTablesTaskProxy", "TRebuildTempTablesTask"},
    {"Task Process SB ACH", "TQxProcessSbACHTaskProxy", "TProcessSBACHQueueTask"},
    {"Task Process Prenote ACH", "TQxProcessPrenoteACHTaskProxy", nullptr},
    {"Task Process Manual ACH", "TQxProcessManualACHTaskProxy", nullptr},
    {"Task Preprocess Quarter End", "TQxPreprocessQuarterEndTaskProxy",
     "TPreProcessForQuarterTask"},
    {"Task Quarter End Cleanup", "TqxQECTaskProxy", "TQuarterEndCleanupQueueTask"},
    {"Task Process Tax Returns", "TqxProcessTaxReturnsTaskProxy", "TProcessQarterReturnsTask"},
    {"Task Rebuild VMR History", "TqxRebuildVMRHistoryTaskProxy", "TReprintPayrollToVmrQueueTask"},
    {"Task Process Tax Payments", "TqxProcessTaxPaymentsTaskProxy", "TPayTaxesQueueTask"},
}};

// "task create payroll" gives "TCreatePayrollsQueueTask", while "Task Process Manual ACH" has a
// null method and comes back in the caller's own spelling.
AnsiString TaskTypeToQueueMethod(const AnsiString& taskType) {
  for (const TqxTaskTypeInfo& type : kTaskTypes)
    if (zb::SameText(taskType, type.typeID)) return type.queueMethod ? type.queueMethod : taskType;
  return taskType;
}

AnsiString NewTaskID() { return zb::GetUniqueID(); }

AnsiString TaskStateText(uint8_t state, const AnsiString& status) {
  switch (state) {
    case kTaskQueued:
      return "Queued";
    case kTaskWaitingForResources:
      return "Waiting for resources";
    case kTaskExecuting:
      return "Executing";
    case kTaskFinished:
      return status;
    default:
      return "";
  }
}

// With one warning and no exceptions, conditions 0 and 3 give true, 1 and 2 false.
bool NotificationMailDue(uint8_t condition, const AnsiString& exceptions,
                         const AnsiString& warnings) {
  switch (condition) {
    case 0:
      return true;
    case 1:
      return exceptions.empty() && warnings.empty();
    case 2:
      return !exceptions.empty();
    case 3:
      return !exceptions.empty() || !warnings.empty();
    default:
      return false;
  }
}

// Adding "A" and then "B" to an empty text gives "\rA\rB". Skipping empty entries matters to
// NotificationMailDue, which takes any non-empty text as a warning or exception.
void AppendTaskText(AnsiString& text, const AnsiString& entry) {
  if (entry.empty()) return;
  text += '\r';
  text += entry;
}

std::optional<TqxTaskProperty> TaskPropertyOf(const AnsiString& name) {
  static constexpr std::pair<const char*, TqxTaskProperty> kTaskProperties[] = {
      {"Priority", TqxTaskProperty::Priority},
      {"NotificationEmail", TqxTaskProperty::NotificationEmail},
      {"SendEmailNotification", TqxTaskProperty::SendEmailNotification},
      {"SeenByUser", TqxTaskProperty::SeenByUser},
      {"Notes", TqxTaskProperty::Notes},
  };
  for (const auto& [text, property] : kTaskProperties)
    if (zb::SameText(name, text)) return property;
  return std::nullopt;
}

}  // namespace qx
