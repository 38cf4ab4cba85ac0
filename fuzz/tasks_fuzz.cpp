// The task layer's readers of what servers and files hand it. The first byte picks one, the
// rest is the input:
//   0 .. 27  a registered task type's stream form as the queue proxy takes a task from a
//            server's reply: the object made by the factory for the type ID reads its plain
//            form (even) or its self-describing form (odd); the engine types' plain form is
//            also their state file;
//   28, 29   a task summary and a request summary (what GetTaskInfo and the request lists
//            return);
//   30       an engine task's snapshot file ("state.tmp" of its work folder) as Open reads it
//            when it restores the task;
//   31       a request file ("Phase0/request0.tmp") as Open reads it when it restores the task.
// A form the reader cannot take must fail with an exception of the class library (restore
// finishes the task with the error instead); nothing may be read past the input, and no
// more memory is taken than the input's declared sizes allow. What was read must write again.
// fuzz-links: qx_tasks
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "classlib/object/object_factory.h"
#include "classlib/stream/dual_stream.h"
#include "framework/values/task_info.h"
#include "tasks/engine/ach_engine_tasks.h"
#include "tasks/engine/custom_task.h"
#include "tasks/engine/task_files.h"
#include "tasks/types/create_payroll_task.h"
#include "tasks/types/process_payrolls_task.h"
#include "tasks/types/quarter_end_tasks.h"
#include "tasks/types/rebuild_temp_tables_task.h"
#include "tasks/types/reprint_payroll_task.h"
#include "tasks/types/run_report_task.h"
#include "tasks/types/sb_ach_task.h"
#include "tasks/types/task_types.h"
#include "tasks/types/tax_payments_task.h"
#include "tasks/types/tax_returns_tasks.h"

namespace {

const char* const kFuzzTaskTypes[] = {qx::kProcessPayrollsTaskType,
                                      qx::kPreprocessPayrollsTaskType,
                                      qx::kCreatePayrollTaskType,
                                      qx::kRebuildTempTablesTaskType,
                                      qx::kPreprocessQuarterEndTaskType,
                                      qx::kQuarterEndCleanupTaskType,
                                      qx::kProcessTaxReturnsTaskType,
                                      qx::kRebuildVMRHistoryTaskType,
                                      qx::kRunReportTaskType,
                                      qx::kProcessTaxPaymentsTaskType,
                                      qx::kReprintPayrollTaskType,
                                      qx::kProcessSbACHTaskType,
                                      qx::kProcessPrenoteACHTaskType,
                                      qx::kProcessManualACHTaskType};
constexpr unsigned kFuzzTaskTypeCount = sizeof(kFuzzTaskTypes) / sizeof(kFuzzTaskTypes[0]);

void WriteAgain(zb::IzbInterfacedObject& object) {
  zb::Ref<zb::TMemStream> out = zb::TMemStream::Create();
  try {
    object.WriteToStream(*out);
  } catch (const zb::Exception&) {
    // Texts read from a longer form (a ShortString's 255 characters) may not write again.
  }
}

void ReadForm(zb::IzbInterfacedObject& object, const std::string& bytes, bool selfDescribing) {
  zb::Ref<zb::TMemStream> in = zb::TMemStream::Create();
  in->SetAsString(bytes);
  in->SetPosition(0);
  try {
    if (selfDescribing)
      object.SetAsStream(*in);
    else
      object.ReadFromStream(*in);
  } catch (const zb::Exception&) {
    return;
  }
  WriteAgain(object);
}

// The queue folder of this process: "<folder>/7.tsk" is the state file, "<folder>/7/" the
// task's work folder.
const std::string& TaskFuzzFolder() {
  // Kept for the whole run: the exit handler below still uses it.
  static const std::string& folder = *new std::string([] {
    std::string f = "/tmp/qx-tasks-fuzz-" + std::to_string(getpid());
    std::filesystem::create_directories(f);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(TaskFuzzFolder(), ec);
    });
    return f;
  }());
  return folder;
}

void RestoreFromFile(const std::string& bytes, const std::string& fileInWorkFolder) {
  const std::string work = TaskFuzzFolder() + "/7/";
  std::error_code ec;
  std::filesystem::remove_all(work, ec);
  const std::string file = work + fileInWorkFolder;
  qx::ForceOwnerOnlyFolders(std::filesystem::path(file).parent_path().string());
  qx::WriteOwnerOnlyFile(file, bytes);
  zb::Ref<zb::IzbInterfacedObject> object =
      zb::ObjectFactory()->CreateByTypeID(qx::kProcessPrenoteACHTaskType);
  auto* task = dynamic_cast<qx::TqxCustomTask*>(object.get());
  if (!task) std::abort();
  task->Open(TaskFuzzFolder() + "/7.tsk");
  zb::Ref<zb::IzbList> requests = task->GetRequests();
  for (int32_t i = 0; i < requests->GetCount(); ++i) (void)requests->Get(i);
  WriteAgain(*object);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started =
      (zb::InitObjectFactory(), qx::RegisterTaskTypes(), qx::RegisterEngineTaskTypes(), true);
  (void)started;
  if (size < 1 || size > (1u << 20)) return 0;
  const unsigned kind = data[0] % (2 * kFuzzTaskTypeCount + 4);
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  if (kind < 2 * kFuzzTaskTypeCount) {
    zb::Ref<zb::IzbInterfacedObject> task =
        zb::ObjectFactory()->CreateByTypeID(kFuzzTaskTypes[kind / 2]);
    ReadForm(*task, bytes, kind % 2 == 1);
  } else if (kind == 2 * kFuzzTaskTypeCount) {
    ReadForm(*zb::Construct<qx::TqxTaskInfo>(), bytes, false);
  } else if (kind == 2 * kFuzzTaskTypeCount + 1) {
    ReadForm(*zb::Construct<qx::TqxTaskRequestInfo>(), bytes, false);
  } else if (kind == 2 * kFuzzTaskTypeCount + 2) {
    RestoreFromFile(bytes, "state.tmp");
  } else {
    RestoreFromFile(bytes, "Phase0/request0.tmp");
  }
  return 0;
}
