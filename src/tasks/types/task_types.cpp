/*
 * Enters the task types in two registries and takes them out again. Two lists name the classes,
 * and registering and unregistering both walk the same lists, so a class added to a list is
 * covered in both directions. Proxy classes go to the object factory in one call, component
 * classes to the class registry one by one.
 */
#include "tasks/types/task_types.h"

#include <vector>

#include "classlib/component/class_registry.h"
#include "classlib/object/object_factory.h"
#include "tasks/types/create_payroll_task.h"
#include "tasks/types/process_payrolls_task.h"
#include "tasks/types/quarter_end_tasks.h"
#include "tasks/types/rebuild_temp_tables_task.h"
#include "tasks/types/reprint_payroll_task.h"
#include "tasks/types/run_report_task.h"
#include "tasks/types/sb_ach_task.h"
#include "tasks/types/tax_payments_task.h"
#include "tasks/types/tax_returns_tasks.h"

namespace qx {

namespace {

// The list is built on each call, not held in a global, so ClassType() does not run during static
// initialization.
std::vector<const zb::ClassInfo*> TaskTypeProxyClasses() {
  return {&TQxProcessPayrollTaskProxy::ClassType(),
          &TQxPreprocessPayrollTaskProxy::ClassType(),
          &TQxCreatePayrollTaskProxy::ClassType(),
          &TQxRebuildTempTablesTaskProxy::ClassType(),
          &TQxPreprocessQuarterEndTaskProxy::ClassType(),
          &TqxQECTaskProxy::ClassType(),
          &TqxProcessTaxReturnsTaskProxy::ClassType(),
          &TqxRebuildVMRHistoryTaskProxy::ClassType(),
          &TQxRunReportTaskProxy::ClassType(),
          &TqxProcessTaxPaymentsTaskProxy::ClassType(),
          &TQxReprintPayrollTaskProxy::ClassType(),
          &TQxProcessSbACHTaskProxy::ClassType()};
}

// Not matched by index with the proxy list: it has 13 entries against 12, as the report task has
// both a plain and a thread component class.
std::vector<const zb::RttiClass*> TaskTypeComponentClasses() {
  return {&TProcessPayrollsQueueTask::StaticClass(), &TPreprocessPayrollsQueueTask::StaticClass(),
          &TCreatePayrollsQueueTask::StaticClass(),  &TRebuildTempTablesTask::StaticClass(),
          &TPreProcessForQuarterTask::StaticClass(), &TQuarterEndCleanupQueueTask::StaticClass(),
          &TProcessQarterReturnsTask::StaticClass(), &TReprintPayrollToVmrQueueTask::StaticClass(),
          &TRunReportQueueTask::StaticClass(),       &TRunReportThreadQueueTask::StaticClass(),
          &TPayTaxesQueueTask::StaticClass(),        &TReprintPayrollQueueTask::StaticClass(),
          &TProcessSBACHQueueTask::StaticClass()};
}

}  // namespace

void RegisterTaskTypes() {
  zb::ObjectFactory()->RegisterObjectTypes(TaskTypeProxyClasses());
  for (const zb::RttiClass* cls : TaskTypeComponentClasses()) zb::RegisterClass(*cls);
}

// Undoes RegisterTaskTypes in reverse order, components first.
void UnregisterTaskTypes() {
  for (const zb::RttiClass* cls : TaskTypeComponentClasses()) zb::UnRegisterClass(*cls);
  zb::ObjectFactory()->UnregisterObjectTypes(TaskTypeProxyClasses());
}

}  // namespace qx
