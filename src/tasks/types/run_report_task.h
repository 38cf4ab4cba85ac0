#pragma once
// "Task Run Report": runs a list of reports on the server's report writer and keeps their
// results. Interface form TQxRunReportTaskProxy; component forms TRunReportQueueTask (with
// the execution through the helper: sub-tasks, merged results, run control) and
// TRunReportThreadQueueTask (a sub-task only).
//
// Run control: every report of the list carries the parameter "__RunControl", a Variant
// array of five elements: [0] step name, [1] command (0 none, 1 run again, 2 run once per
// element of a list, 3 part result of such a run), [2] the data tree (nested Variant
// arrays), [3] the path into the tree (element k indexes the array reached by elements 0
// to k-1), [4] the command's value. A report answers with a "__RunControl" of its own among
// its result's return values.

#include <cstdint>
#include <random>

#include "framework/services/common_interfaces.h"
#include "framework/values/report_list.h"
#include "framework/values/report_results.h"
#include "tasks/component/task_defs.h"
#include "tasks/task_proxy.h"

namespace qx {

inline constexpr char kRunReportTaskType[] = "Task Run Report";
inline constexpr char kRunControlParam[] = "__RunControl";

class IqxRunReportTask : public virtual IqxPrintableTask {
 public:
  ZB_IID("{B48B01EF-DFCF-41C8-AA9C-065B4572C5A0}");
  // The held stream itself, or nil.
  virtual Ref<zb::IQxDualStream> GetReportData() = 0;
  // Stores the given stream (no copy).
  virtual void SetReportData(const Ref<zb::IQxDualStream>& value) = 0;
};

// Own field after the printable form: ReportData as a nested stream (length 0 for nil,
// which reads back as nil).
class TQxRunReportTaskProxy : public TQxPrintableTaskProxy, public virtual IqxRunReportTask {
  ZB_INTERFACES(TQxPrintableTaskProxy, IqxRunReportTask)
  ZB_CLASS(TQxRunReportTaskProxy, TQxPrintableTaskProxy, kRunReportTaskType)

 public:
  Ref<zb::IQxDualStream> GetReportData() override { return reportData_; }
  void SetReportData(const Ref<zb::IQxDualStream>& value) override { reportData_ = value; }

 protected:
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;

 private:
  Ref<zb::IQxDualStream> reportData_;
};

// The first value of a report's "__RunControl": "Init", command 0 (ShortInt), a tree of one
// Null element, the path [0] (a Byte), Null.
zb::Variant InitialRunControl();

// Published after the definition's: ThreadPriority (set to Priority after construction).
//
// Run: "__RunControl" is added to every report of the list, then one sub-task "Report(s)"
// (kind 2, ClientID, "RunReports", the list). SubTaskFinished merges the returned results
// into ReportResults, follows their run control (resubmitting a copy of report N as a
// "Request" sub-task whose text is N), hands the results to the mail room once no re-run is
// outstanding (rdtVMR; the task keeps only the results the mail room hands back), saves
// ASCII results (rdtPrinter, rdtVMR) once nothing is outstanding, and turns the sub-task's
// message into warnings and exceptions. A re-run whose results cannot be placed (no result,
// an index beyond the results, a path outside the data tree) is a failed re-run: an
// exceptions line, and the index text to the helper's HandSubTaskText.
class TRunReportQueueTask : public TDefRunReportQueueTask {
  ZB_RTTI(TRunReportQueueTask, TDefRunReportQueueTask)

 public:
  uint16_t ThreadPriority = 0;

  void DoOnConstruction() override;
  // A new "Task Run Report" with the report list stream as its report data and
  // Destination; nothing else is copied.
  Ref<IqxTask> CreateQueueTask() override;
  // ReportResults when Destination is rdtPrinter or rdtVMR, else nil.
  Ref<zb::IInterface> PrintJob() override;
  AnsiString GetTaskParamFrameClass() const override { return "TpfReportParams"; }
  AnsiString GetTaskResultFrameClass() const override { return "TrfReportPreview"; }
  void Run() override;
  void SubTaskFinished(const Ref<IBasicQueueSubTask>& subTask) override;

  // The priority when the task started running.
  uint16_t SavedPriority() const noexcept { return savedPriority_; }
  // Seeds the shuffle of command 2 (by default seeded from the system's random source).
  void SetShuffleSeed(uint64_t seed) { random_.seed(seed); }

 private:
  void HandleFirstRun(const Ref<zb::IQxDualStream>& results, TrwReportList& list);
  void HandleRerun(const Ref<IBasicQueueSubTask>& subTask, TrwReportList& list);
  // Follows R's run control for report N; raises ERunControlError when a path or index
  // leaves the data tree (nothing has been resubmitted then).
  void HandleRunControl(TrwReportResult& result, int32_t index, TrwReportList& list,
                        TrwReportResults& accumulated);
  // Report N with the request value `request`, copied into a new list now: later changes
  // to the request do not reach the sub-task.
  void Resubmit(TrwReportList& list, int32_t index, const zb::Variant& request);
  void FailedRerun(const AnsiString& indexText, const AnsiString& reason);
  void SubmitToMailRoom();
  void SaveAsciiResults();
  void AddServerMessage(const AnsiString& message, const AnsiString& serverName);

  uint16_t savedPriority_ = 0;
  std::mt19937_64 random_{std::random_device{}()};
};

// A Run Report sub-task: runs only as a sub-task (its own Run raises "SubTask cannot be
// performed in this context"), default priority 0; it has no interface form (nil).
class TRunReportThreadQueueTask : public TParallelQueueTask {
  ZB_RTTI(TRunReportThreadQueueTask, TParallelQueueTask)

 public:
  TRunReportThreadQueueTask() { defaultPriority_ = 0; }
  bool RunsOnlyAsSubTask() const override { return true; }
  Ref<IqxTask> CreateQueueTask() override { return nullptr; }
  AnsiString TaskTypeDescription() const override { return "Run Report Thread"; }
};

// The mail room's engine of the calling context, or nil when the thread has no context or
// the program registers none (never an error).
Ref<IqxVmrEngine> OptionalContextVmrEngine();
// Hands report results to that engine (none: nothing happens, silently); true when the
// engine submitted anything. `results` becomes the stream the engine hands back, holding
// only the results it did not take; it is rewound before and after.
bool SubmitResultsToMailRoom(Ref<zb::IQxDualStream>& results);
inline constexpr char kMailRoomSubmittedNote[] =
    "Some of the reports/checks have been submitted to mail room";

}  // namespace qx
