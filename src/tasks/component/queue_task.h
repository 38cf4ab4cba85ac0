#pragma once
// The component form of a queued task: a component whose published properties (and the
// defined properties "Params" and "Params2") are saved and read with the component stream,
// and which converts itself into the interface task of its type (CreateQueueTask).
//
// Published, in order after Name and Tag: Active, DaysToStayInQueue, EncryptedPassword,
// LoginMode, LoginClientID, LoginCoID, ExecutionLog, Exceptions, Notes, NotificationEmail,
// Priority, RevisionTimeStamp, SbId, Seen, SendEmailNotification, TaskCaption, TaskMessage,
// TaskStatus, UserName, Warnings; none declares a stream default. Then the defined
// properties: "Params" (binary, read when present, never written) and "Params2" (binary,
// always written). Both hold what the class's ReadParams/ReadParams2/WriteParams2 put in
// their block; the base class puts nothing there.
//
// Running a task hands sub-tasks to an execution helper (IBasicQueueTaskHelper), one
// instance per task of the process-wide helper class. This program registers none, so
// every helper operation does nothing and answers 0, false or an empty text.
//
// Threads: one thread at a time, like every component.

#include <cstdint>
#include <functional>

#include "classlib/component/component.h"
#include "classlib/component/persistent_strings.h"
#include "classlib/stream/dual_stream.h"
#include "classlib/util/date_utils.h"
#include "framework/values/task_interfaces.h"

namespace qx {

using zb::Ref;

// A finished sub-task as the helper hands it to SubTaskFinished (the operations the task
// types read).
class IBasicQueueSubTask : public virtual zb::IInterface {
 public:
  ZB_IID("{E19A9A30-198A-43C3-943F-405476371E32}");
  // True when the task is to ignore the sub-task's results.
  virtual bool GetIgnoreResults() = 0;
  virtual AnsiString GetMessage() = 0;
  virtual Ref<zb::IQxDualStream> GetResults() = 0;
  virtual AnsiString GetServerName() = 0;
  // As AddSubTask answered it.
  virtual int32_t GetNumber() = 0;
  // The Text given to AddSubTask.
  virtual AnsiString GetText() = 0;
};

// What runs a component task's sub-tasks. Only the operations the tasks use, in slot order.
class IBasicQueueTaskHelper : public virtual zb::IInterface {
 public:
  ZB_IID("{A9B8187D-D746-419F-B377-C92B6761D2B9}");
  virtual bool GetActive() = 0;
  virtual void SetActive(bool value) = 0;
  // Answers the sub-task's number.
  virtual int32_t AddSubTask(const AnsiString& caption, int32_t kind, int32_t clientNumber,
                             const AnsiString& methodName, const AnsiString& paramText,
                             const Ref<zb::IQxDualStream>& paramStream,
                             const AnsiString& paramText2, const AnsiString& text,
                             int32_t last) = 0;
  // Sub-tasks not yet finished.
  virtual int32_t SubTasksRunning() = 0;
  // Told 1 when a client's new payment parameters were stored.
  virtual void ParamsStored(int32_t value) = 0;
  virtual AnsiString StatusText() = 0;
  virtual void HandSubTaskText(const AnsiString& text) = 0;
};

// The component class (registered with the class registry, supporting
// IBasicQueueTaskHelper) of which each task makes its helper; nullptr (the default): none.
void SetBasicQueueTaskHelperClass(const zb::RttiClass* helperClass);
const zb::RttiClass* BasicQueueTaskHelperClass();

// The clock of component tasks: RevisionTimeStamp at construction and date defaults.
// Empty restores the system clock (zb::Now). Set it before tasks are made.
void SetQueueTaskClock(std::function<zb::TDateTime()> clock);
zb::TDateTime QueueTaskNow();

class TBasicQueueTask : public zb::TComponent {
  ZB_RTTI(TBasicQueueTask, zb::TComponent)

 public:
  // Published values (Active goes to the helper).
  bool GetActive() const;
  void SetActive(bool value);
  uint16_t DaysToStayInQueue = 0;
  AnsiString EncryptedPassword;
  AnsiString LoginMode;
  int32_t LoginClientID = 0;
  int32_t LoginCoID = 0;
  Ref<zb::TStrings> ExecutionLog;
  Ref<zb::TStrings> Exceptions;
  Ref<zb::TStrings> Notes;
  AnsiString NotificationEmail;
  uint16_t Priority = 0;
  zb::TDateTime RevisionTimeStamp = 0;
  AnsiString SbId;
  bool Seen = false;
  bool SendEmailNotification = false;
  AnsiString TaskCaption;
  AnsiString TaskMessage;
  AnsiString TaskStatus;
  AnsiString UserName;
  Ref<zb::TStrings> Warnings;

  uint16_t DefaultPriority() const noexcept { return defaultPriority_; }

  // Called by the helper for a finished sub-task; the base ignores it.
  virtual void SubTaskFinished(const Ref<IBasicQueueSubTask>& subTask);
  // Raises "SubTask cannot be performed in this context" for a class that runs only as a
  // sub-task; otherwise nothing. Subclasses call it first, then add their sub-tasks.
  virtual void Run();
  virtual bool RunsOnlyAsSubTask() const { return false; }
  // A new interface task of the type, made by the mainboard's task queue (ApplyDefaults
  // false) and filled from this component.
  virtual Ref<IqxTask> CreateQueueTask() = 0;
  // What prints the task's output; nil in the base.
  virtual Ref<zb::IInterface> PrintJob();
  // Names of the frame classes that edit the parameters and show the results; empty: none.
  virtual AnsiString GetTaskParamFrameClass() const { return AnsiString(); }
  virtual AnsiString GetTaskResultFrameClass() const { return AnsiString(); }
  virtual AnsiString TaskTypeDescription() const = 0;
  virtual bool OnCancelQuery() { return true; }

  // The helper's operations; without a helper each does nothing and answers 0 or empty.
  int32_t AddSubTask(const AnsiString& caption, int32_t kind, int32_t clientNumber,
                     const AnsiString& methodName, const AnsiString& paramText,
                     const Ref<zb::IQxDualStream>& paramStream, const AnsiString& paramText2,
                     const AnsiString& text, int32_t last);
  int32_t SubTasksRunning();
  void ParamsStored(int32_t value);
  AnsiString HelperStatusText();
  void HandSubTaskText(const AnsiString& text);
  // The helper, made on first use when a helper class is registered; nil otherwise.
  Ref<IBasicQueueTaskHelper> Helper() const;

  void DefineProperties(zb::TFiler& filer) override;

  // Makes the helper, the lists and the construction defaults, then Priority := the
  // default priority (a subclass sets defaultPriority_ in its C++ constructor to change it).
  void DoOnConstruction() override;
  TBasicQueueTask() = default;  // for Construct only

 protected:
  ~TBasicQueueTask() override;
  // The block of "Params" (read only), of "Params2" when read, and of "Params2" when
  // written; the base reads and writes nothing.
  virtual void ReadParams(zb::TStream& block);
  virtual void ReadParams2(zb::TStream& block);
  virtual void WriteParams2(zb::TStream& block);

  uint16_t defaultPriority_ = 1000;

 private:
  mutable Ref<IBasicQueueTaskHelper> helper_;
};

// The base of the task types that run several sub-tasks at once; adds nothing.
class TParallelQueueTask : public TBasicQueueTask {
  ZB_RTTI(TParallelQueueTask, TBasicQueueTask)
};

// The length-prefixed block of a stream in "Params"/"Params2": Integer length, then the
// bytes from the stream's start (length 0 for nil). Reading puts the block's bytes into
// `stream` (a length below 1 leaves it empty); "Stream read error" when fewer bytes remain.
void WriteQueueTaskBlock(zb::TStream& block, const Ref<zb::IQxDualStream>& stream);
void ReadQueueTaskBlock(zb::TStream& block, const Ref<zb::IQxDualStream>& stream);

// The interface task of a conversion: the mainboard's task queue makes a task of the type
// with ApplyDefaults false, which must support I (EIntfCastError otherwise, also when the
// queue answers no task). "The task queue is not available" without a task queue.
template <class I>
Ref<I> NewQueueTaskAs(const AnsiString& taskType);
Ref<IqxTask> NewQueueTask(const AnsiString& taskType);

template <class I>
Ref<I> NewQueueTaskAs(const AnsiString& taskType) {
  Ref<IqxTask> task = NewQueueTask(taskType);
  if (!task) zb::RaiseInterfaceNotSupported();  // no task is no task of the type either
  return zb::As<I>(task);
}

}  // namespace qx
