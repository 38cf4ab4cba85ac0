/*
 * Gives component tasks their shared behaviour: construction defaults, a lazily made helper for
 * sub-tasks, and the stream hooks for parameter blocks. Two process-wide settings feed it, the
 * helper class and the clock, and each may be changed from another thread while tasks read them.
 * Calls such as AddSubTask go through Helper(), which answers nil while no class is registered,
 * and then fall back to a neutral answer. Subclasses override the ReadParams and WriteParams2
 * hooks and build their blocks with the two block functions at the end, whose layouts must stay in
 * step.
 */
#include "tasks/component/queue_task.h"

#include <atomic>
#include <mutex>

#include "classlib/component/property_stream.h"
#include "classlib/component/published.h"
#include "framework/core/mainboard.h"

namespace qx {

namespace {

std::atomic<const zb::RttiClass*> gQueueTaskHelperClass{nullptr};

// Guards gQueueTaskClock, because a std::function cannot be copied by one thread while another
// assigns it. The helper class is a plain pointer, so an atomic is enough there.
std::mutex gQueueTaskClockMutex;
std::function<zb::TDateTime()> gQueueTaskClock;

}  // namespace

void SetBasicQueueTaskHelperClass(const zb::RttiClass* helperClass) {
  gQueueTaskHelperClass.store(helperClass);
}

const zb::RttiClass* BasicQueueTaskHelperClass() { return gQueueTaskHelperClass.load(); }

void SetQueueTaskClock(std::function<zb::TDateTime()> clock) {
  std::lock_guard<std::mutex> lock(gQueueTaskClockMutex);
  gQueueTaskClock = std::move(clock);
}

// The clock is copied under the lock and called after the lock is released. A clock that itself
// calls SetQueueTaskClock therefore does not deadlock on the non-recursive mutex, and a slow clock
// does not hold up other threads.
zb::TDateTime QueueTaskNow() {
  std::function<zb::TDateTime()> clock;
  {
    std::lock_guard<std::mutex> lock(gQueueTaskClockMutex);
    clock = gQueueTaskClock;
  }
  return clock ? clock() : zb::Now();
}

// ---- TBasicQueueTask

ZB_PUBLISHED(TBasicQueueTask, zb::TComponent,
             zb::Published("Active", &TBasicQueueTask::GetActive, &TBasicQueueTask::SetActive),
             zb::Published("DaysToStayInQueue", &TBasicQueueTask::DaysToStayInQueue),
             zb::Published("EncryptedPassword", &TBasicQueueTask::EncryptedPassword),
             zb::Published("LoginMode", &TBasicQueueTask::LoginMode),
             zb::Published("LoginClientID", &TBasicQueueTask::LoginClientID),
             zb::Published("LoginCoID", &TBasicQueueTask::LoginCoID),
             zb::Published("ExecutionLog", &TBasicQueueTask::ExecutionLog),
             zb::Published("Exceptions", &TBasicQueueTask::Exceptions),
             zb::Published("Notes", &TBasicQueueTask::Notes),
             zb::Published("NotificationEmail", &TBasicQueueTask::NotificationEmail),
             zb::Published("Priority", &TBasicQueueTask::Priority),
             zb::Published("RevisionTimeStamp", &TBasicQueueTask::RevisionTimeStamp).AsDateTime(),
             zb::Published("SbId", &TBasicQueueTask::SbId),
             zb::Published("Seen", &TBasicQueueTask::Seen),
             zb::Published("SendEmailNotification", &TBasicQueueTask::SendEmailNotification),
             zb::Published("TaskCaption", &TBasicQueueTask::TaskCaption),
             zb::Published("TaskMessage", &TBasicQueueTask::TaskMessage),
             zb::Published("TaskStatus", &TBasicQueueTask::TaskStatus),
             zb::Published("UserName", &TBasicQueueTask::UserName),
             zb::Published("Warnings", &TBasicQueueTask::Warnings))

ZB_PUBLISHED(TParallelQueueTask, TBasicQueueTask)

void TBasicQueueTask::DoOnConstruction() {
  Helper();
  zb::TComponent::DoOnConstruction();
  ExecutionLog = zb::Construct<zb::TStrings>();
  Exceptions = zb::Construct<zb::TStrings>();
  Notes = zb::Construct<zb::TStrings>();
  Warnings = zb::Construct<zb::TStrings>();
  // These assignments replace the field initialisers of the class (0 days, priority 0, time 0), so
  // a new task starts with 3 days and, unless a subclass changed defaultPriority_, priority 1000.
  // Values read from a component stream come later and overwrite them.
  DaysToStayInQueue = 3;
  RevisionTimeStamp = QueueTaskNow();
  TaskStatus = "New";
  Priority = defaultPriority_;
}

TBasicQueueTask::~TBasicQueueTask() { helper_ = nullptr; }

// Once made, the helper is kept for the task's life, so registering another class later affects
// only tasks that have none yet. A nil result is not remembered: the next call looks up the
// registered class again.
Ref<IBasicQueueTaskHelper> TBasicQueueTask::Helper() const {
  if (!helper_) {
    if (const zb::RttiClass* cls = BasicQueueTaskHelperClass()) {
      // The method is const so that GetActive can use it, but the new component needs a non-const
      // task as its argument; helper_ is mutable for the same reason.
      auto* self = const_cast<TBasicQueueTask*>(this);
      Ref<zb::TComponent> instance = cls->CreateComponent(self);
      helper_ = zb::As<IBasicQueueTaskHelper>(instance);
    }
  }
  return helper_;
}

// Active has no field of its own. Without a helper it reads as false, and a value set through
// SetActive is dropped.
bool TBasicQueueTask::GetActive() const {
  Ref<IBasicQueueTaskHelper> helper = Helper();
  return helper && helper->GetActive();
}

void TBasicQueueTask::SetActive(bool value) {
  if (Ref<IBasicQueueTaskHelper> helper = Helper()) helper->SetActive(value);
}

int32_t TBasicQueueTask::AddSubTask(const AnsiString& caption, int32_t kind, int32_t clientNumber,
                                    const AnsiString& methodName, const AnsiString& paramText,
                                    const Ref<zb::IQxDualStream>& paramStream,
                                    const AnsiString& paramText2, const AnsiString& text,
                                    int32_t last) {
  Ref<IBasicQueueTaskHelper> helper = Helper();
  if (!helper) return 0;
  return helper->AddSubTask(caption, kind, clientNumber, methodName, paramText, paramStream,
                            paramText2, text, last);
}

int32_t TBasicQueueTask::SubTasksRunning() {
  Ref<IBasicQueueTaskHelper> helper = Helper();
  return helper ? helper->SubTasksRunning() : 0;
}

void TBasicQueueTask::ParamsStored(int32_t value) {
  if (Ref<IBasicQueueTaskHelper> helper = Helper()) helper->ParamsStored(value);
}

AnsiString TBasicQueueTask::HelperStatusText() {
  Ref<IBasicQueueTaskHelper> helper = Helper();
  return helper ? helper->StatusText() : AnsiString();
}

void TBasicQueueTask::HandSubTaskText(const AnsiString& text) {
  if (Ref<IBasicQueueTaskHelper> helper = Helper()) helper->HandSubTaskText(text);
}

void TBasicQueueTask::SubTaskFinished(const Ref<IBasicQueueSubTask>&) {}

void TBasicQueueTask::Run() {
  zb::CheckCondition(!RunsOnlyAsSubTask(), "SubTask cannot be performed in this context");
}

Ref<zb::IInterface> TBasicQueueTask::PrintJob() { return nullptr; }

void TBasicQueueTask::ReadParams(zb::TStream&) {}
void TBasicQueueTask::ReadParams2(zb::TStream&) {}
void TBasicQueueTask::WriteParams2(zb::TStream&) {}

void TBasicQueueTask::DefineProperties(zb::TFiler& filer) {
  zb::TComponent::DefineProperties(filer);
  // Both properties pass their block to virtual methods, so a subclass changes the content by
  // overriding those and need not define the properties again. "Params" has no writer and remains
  // readable for older data.
  filer.DefineBinaryProperty(
      "Params", [this](zb::TStream& block) { ReadParams(block); }, nullptr, false);
  filer.DefineBinaryProperty(
      "Params2", [this](zb::TStream& block) { ReadParams2(block); },
      [this](zb::TStream& block) { WriteParams2(block); }, true);
}

// ---- blocks and conversions

void WriteQueueTaskBlock(zb::TStream& block, const Ref<zb::IQxDualStream>& stream) {
  if (!stream) {
    // A nil stream and an empty one look the same in the block, so nil comes back as an empty
    // stream.
    zb::StreamWriteInteger(block, 0);
    return;
  }
  zb::SaveDualStreamToStream(stream, block);
}

// The target is emptied before the length is checked against the block, so a failed read leaves it
// empty rather than with its former content. For example, a length of 12 with 8 bytes remaining
// clears the stream and then raises. On success the block stands just after the bytes taken, ready
// for a following block.
void ReadQueueTaskBlock(zb::TStream& block, const Ref<zb::IQxDualStream>& stream) {
  zb::ZbAssert(stream != nullptr, "No dual stream");
  const int32_t size = zb::StreamReadInteger(block);
  stream->SetPosition(0);
  stream->SetSize(0);
  if (size < 1) return;
  if (size > block.Remaining()) zb::RaiseStreamReadError();
  stream->RealStream().CopyBytesFrom(block, size);
  stream->SetPosition(0);
}

Ref<IqxTask> NewQueueTask(const AnsiString& taskType) {
  Ref<IqxTaskQueue> queue = MainboardTaskQueue();
  // Checked here so that a missing queue gives a clear message. The queue may still answer no
  // task, which NewQueueTaskAs turns into an interface error.
  zb::CheckCondition(queue != nullptr, "The task queue is not available");
  return queue->CreateTask(taskType, false);
}

}  // namespace qx
