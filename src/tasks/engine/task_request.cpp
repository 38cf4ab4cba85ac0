/*
 * Carries one request of a task from waiting to finished, by starting an asynchronous call under a
 * clone of the task's context and recording what the call returns. Execute takes the optional lock
 * flag, makes the call and stores its ID; AsyncCallReturn accepts a return that matches this ID,
 * and RecordReturn stores the results, frees the flag and writes the files. Terminate ends a
 * running call and clears the ID, which makes a later return of that call stale. Where both locks
 * are needed, the task's lock is taken before the request's mutex_, which guards the fields and is
 * held for short stretches.
 */
#include "tasks/engine/task_request.h"

#include <filesystem>

#include "classlib/runtime/error_text.h"
#include "framework/core/mainboard.h"
#include "tasks/engine/custom_task.h"
#include "tasks/engine/task_files.h"

namespace qx {

namespace {

// Moves the named value out of the list into `text` (nothing when absent).
void TakeReportedText(zb::IzbListOfValues& results, const char* name, AnsiString& text) {
  // The value is removed from the list as well, so the results kept by the request no longer
  // contain it.
  Ref<zb::IzbNamedValue> value = results.FindValue(name);
  if (!value) return;
  text = value->GetValue().AsString();
  results.DeleteValue(name);
}

Ref<zb::IzbListOfValues> ReadNestedValueList(zb::IQxDualStream& stream) {
  // A null nested stream stands for a list that was absent when written, and stays null here.
  Ref<zb::IQxDualStream> nested = stream.ReadStream(nullptr, true);
  if (!nested) return nullptr;
  Ref<zb::TzbListOfValues> list = zb::Construct<zb::TzbListOfValues>();
  list->SetAsStream(*nested);
  return list;
}

Ref<IqxGlobalFlagsManager> RequiredFlagsManager() {
  Ref<IqxGlobalFlagsManager> flags = MainboardGlobalFlagsManager();
  zb::CheckCondition(flags != nullptr, "No global flags manager");
  return flags;
}

}  // namespace

// Rethrows the exception to find its type, so the pointer must not be null; anything not derived
// from std::exception gets a fixed text.
AnsiString TaskErrorMessage(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown exception";
  }
}

Ref<TqxTaskRequest> TqxTaskRequest::Create(const AnsiString& id, const AnsiString& methodName,
                                           const Ref<zb::IzbListOfValues>& params,
                                           const AnsiString& routeName, int32_t value,
                                           const AnsiString& lockFlagName) {
  Ref<TqxTaskRequest> request = zb::Construct<TqxTaskRequest>();
  // An empty id gets a fresh one, so a request has a name for its log lines and error texts.
  request->SetName(id.empty() ? NewTaskID() : id);
  request->methodName_ = methodName;
  request->params_ = params;
  request->routeName_ = routeName.empty() ? AnsiString("End.Merge") : routeName;
  request->value_ = value;
  request->lockFlagName_ = lockFlagName;
  return request;
}

void TqxTaskRequest::DoOnConstruction() {
  zb::TzbNamedObject::DoOnConstruction();
  SetName(NewTaskID());
  routeName_ = "End.Merge";
  progressStack_ = zb::Construct<zb::TzbList>();
  progress_ = zb::Construct<TqxProgressInfo>();
}

TqxTaskRequest::~TqxTaskRequest() = default;

// Each getter returns its value under mutex_. For the two lists this is a reference to the shared
// object, so the lock does not cover later use of their contents.
#define QX_REQUEST_GETTER(Type, Name, field) \
  Type TqxTaskRequest::Name() {              \
    std::lock_guard guard(mutex_);           \
    return field;                            \
  }
QX_REQUEST_GETTER(AnsiString, GetMethodName, methodName_)
QX_REQUEST_GETTER(AnsiString, GetRouteName, routeName_)
QX_REQUEST_GETTER(Ref<zb::IzbListOfValues>, GetParams, params_)
QX_REQUEST_GETTER(Ref<zb::IzbListOfValues>, GetResults, results_)
QX_REQUEST_GETTER(AnsiString, GetErrorText, errorText_)
QX_REQUEST_GETTER(AnsiString, GetWarningText, warningText_)
QX_REQUEST_GETTER(double, GetStartTime, startTime_)
QX_REQUEST_GETTER(double, GetFinishTime, finishTime_)
QX_REQUEST_GETTER(uint8_t, GetState, state_)
QX_REQUEST_GETTER(AnsiString, GetProgress, progress_->GetText())
QX_REQUEST_GETTER(int32_t, GetValue, value_)
QX_REQUEST_GETTER(AnsiString, GetLockFlagName, lockFlagName_)
QX_REQUEST_GETTER(bool, LockHeld, lockHeld_)
QX_REQUEST_GETTER(AnsiString, GetCallID, callID_)
QX_REQUEST_GETTER(AnsiString, GetFileName, fileName_)
#undef QX_REQUEST_GETTER

void TqxTaskRequest::ClearRouteName() {
  std::lock_guard guard(mutex_);
  routeName_.clear();
}

// The stream form keeps the state but not the call ID, so a request read back as executing has no
// call whose return it could accept. This makes it startable again, while a finished one keeps its
// results.
void TqxTaskRequest::SetWaitingUnlessFinished() {
  std::lock_guard guard(mutex_);
  if (state_ != kRequestFinished) state_ = kRequestWaiting;
}

// ---- Progress

void TqxTaskRequest::StartWait(const AnsiString& text, int32_t maxProgress) {
  std::lock_guard guard(mutex_);
  // The current level goes on the stack and a new one takes its place; without a text of its own
  // the new level shows the outer one's.
  progressStack_->Add(progress_);
  Ref<TqxProgressInfo> level = zb::Construct<TqxProgressInfo>();
  level->SetMaxProgress(maxProgress);
  level->SetText(text.empty() ? progress_->GetText() : text);
  progress_ = level;
}

void TqxTaskRequest::UpdateWait(const AnsiString& text, int32_t currentProgress,
                                int32_t maxProgress) {
  std::lock_guard guard(mutex_);
  progress_->SetText(text);
  progress_->SetCurrentProgress(currentProgress);
  // A maximum of -1 leaves the level's present maximum as it is.
  if (maxProgress != -1) progress_->SetMaxProgress(maxProgress);
}

void TqxTaskRequest::EndWait() {
  std::lock_guard guard(mutex_);
  const int32_t count = progressStack_->GetCount();
  // With no matching StartWait the base level stays, so progress_ is not lost to an extra EndWait.
  if (count == 0) return;
  progress_ = zb::As<IqxProgressInfo>(progressStack_->Get(count - 1));
  progressStack_->Delete(count - 1);
}

// ---- Stream form and file

void TqxTaskRequest::WriteSelfToStream(zb::IQxDualStream& stream) {
  const AnsiString id = GetName();
  std::lock_guard guard(mutex_);
  zb::TzbNamedObject::WriteSelfToStream(stream);
  stream.WriteShortString(id);
  stream.WriteShortString(routeName_);
  stream.WriteInteger(value_);
  stream.WriteShortString(lockFlagName_);
  stream.WriteShortString(methodName_);
  stream.WriteByte(state_);
  stream.WriteStream(params_ ? params_->GetAsStream() : nullptr);
  stream.WriteString(errorText_);
  stream.WriteString(warningText_);
  stream.WriteStream(results_ ? results_->GetAsStream() : nullptr);
}

void TqxTaskRequest::ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) {
  zb::TzbNamedObject::ReadSelfFromStream(stream, revision);
  // Everything is read into locals first, so a stream that breaks off here leaves the request's
  // own fields unchanged.
  const AnsiString id = stream.ReadShortString();
  const AnsiString route = stream.ReadShortString();
  const int32_t value = stream.ReadInteger();
  const AnsiString flag = stream.ReadShortString();
  const AnsiString method = stream.ReadShortString();
  const uint8_t state = stream.ReadByte();
  Ref<zb::IzbListOfValues> params = ReadNestedValueList(stream);
  const AnsiString error = stream.ReadString();
  const AnsiString warning = stream.ReadString();
  Ref<zb::IzbListOfValues> results = ReadNestedValueList(stream);
  SetName(id);
  std::lock_guard guard(mutex_);
  routeName_ = route;
  value_ = value;
  lockFlagName_ = flag;
  methodName_ = method;
  state_ = state;
  params_ = params;
  errorText_ = error;
  warningText_ = warning;
  results_ = results;
}

void TqxTaskRequest::WriteFile() {
  const AnsiString fileName = GetFileName();
  // A request that has not been given a file name yet is simply not saved.
  if (fileName.empty()) return;
  Ref<zb::IQxDualStream> stream = zb::TMemStream::Create();
  WriteToStream(*stream);
  WriteOwnerOnlyFile(fileName, stream->GetAsString());
}

void TqxTaskRequest::SetFileName(const AnsiString& fileName) {
  {
    // The lock ends with this block, before the file work, because WriteFile and the stream
    // methods take mutex_ themselves.
    std::lock_guard guard(mutex_);
    fileName_ = fileName;
  }
  // An existing file wins: its content replaces what the request holds. Otherwise the folder is
  // made and the present content becomes the first file.
  if (TaskFileExists(fileName)) {
    Ref<zb::IQxDualStream> stream = zb::TMemStream::Create();
    stream->SetAsString(ReadOwnerOnlyFile(fileName));
    stream->SetPosition(0);
    ReadFromStream(*stream);
    return;
  }
  const std::filesystem::path folder = std::filesystem::path(fileName).parent_path();
  if (!folder.empty()) ForceOwnerOnlyFolders(folder.string());
  WriteFile();
}

// ---- Running

TqxCustomTask* TqxTaskRequest::Task(Ref<zb::IzbCollection>& holder) {
  // The caller's holder keeps a reference to the owner while the raw pointer is in use. The result
  // is null without an owner or when the owner is not an engine task.
  holder = GetOwner();
  return holder ? dynamic_cast<TqxCustomTask*>(holder->GetImplementation()) : nullptr;
}

AnsiString TqxTaskRequest::MakeCall(TqxCustomTask& task) {
  const AnsiString method = GetMethodName();
  const Ref<zb::IzbListOfValues> params = GetParams();
  Ref<IqxAsyncCalls> own = task.AsyncCalls();
  // The task's own entry points come before the service of the mainboard. Whichever accepts the
  // call is remembered, because Terminate and UpdateCallPriority must address the same one; an
  // empty ID means the call was not accepted, and nothing is remembered.
  if (own->EntryPointExists(method)) {
    const AnsiString id = own->MakeCall(method, params, task.GetPriority(), {});
    std::lock_guard guard(mutex_);
    if (!id.empty()) ownRegistry_ = own;
    return id;
  }
  Ref<IqxAsyncFunctions> service = MainboardAsyncFunctions();
  zb::CheckCondition(service != nullptr,
                     "No asynchronous-functions service for the call \"" + method + "\"");
  const AnsiString id = service->MakeCall(method, params, task.GetPriority());
  std::lock_guard guard(mutex_);
  if (!id.empty()) service_ = service;
  return id;
}

uint8_t TqxTaskRequest::Execute() {
  Ref<zb::IzbCollection> holder;
  TqxCustomTask* task = Task(holder);
  zb::CheckCondition(task != nullptr, "Task request has no task");
  // Held during the whole start. A quick return on another thread has to wait until callID_ is
  // stored; otherwise its ID would not match and the return would be dropped as late.
  std::lock_guard taskGuard(task->TaskMutex());
  {
    std::lock_guard guard(mutex_);
    zb::ZbAssert(state_ == kRequestWaiting, "Task request \"" + GetName() + "\" is not waiting");
  }
  const double now = task->ClockNow();
  {
    std::lock_guard guard(mutex_);
    startTime_ = now;
    state_ = kRequestStarting;
  }
  uint8_t result = kRequestFailed;
  Ref<IqxContextManager> manager = Mainboard()->ContextManager();
  // Paired with the pop at the end, which is reached after a failure too, because the catch below
  // lets nothing through from the start.
  manager->PushThreadContext();
  try {
    Ref<IqxContext> clone = manager->CloneContext(task->RunContext());
    // The clone refers to this request and the request to the clone, so each way out must clear
    // the callbacks, or neither would be released.
    clone->SetCallbacks(Ref<IqxContextCallbacks>(this));
    {
      std::lock_guard guard(mutex_);
      requestContext_ = clone;
    }
    manager->SetThreadContext(clone);
    const AnsiString flag = GetLockFlagName();
    bool flagBusy = false;
    if (!flag.empty()) {
      // A busy flag is no error: the request goes back to waiting, shows the flag's name as its
      // progress, and can be executed again later.
      if (!RequiredFlagsManager()->TryLock2(flag)) {
        std::lock_guard guard(mutex_);
        progress_->SetText("Waiting for locked flag " + flag);
        state_ = kRequestWaiting;
        result = kRequestFlagBusy;
        flagBusy = true;
      } else {
        std::lock_guard guard(mutex_);
        lockHeld_ = true;
      }
    }
    if (!flagBusy) {
      if (!GetMethodName().empty()) {
        const AnsiString callID = MakeCall(*task);
        std::lock_guard guard(mutex_);
        if (!callID.empty()) {
          callID_ = callID;
          state_ = kRequestExecuting;
          result = kRequestStarted;
        } else {
          // Not accepted also means waiting again; the flag taken above is given back below, so
          // the next attempt can lock it anew.
          state_ = kRequestWaiting;
          result = kRequestNotAccepted;
        }
      } else {
        {
          std::lock_guard guard(mutex_);
          state_ = kRequestExecuting;
        }
        // Without a method there is nothing to call, so the request finishes at once with an empty
        // result list. The empty ID passes the check for late returns, and the result stays
        // "started" although the state is already finished.
        result = kRequestStarted;
        AsyncCallReturn("", zb::Construct<zb::TzbListOfValues>());
      }
      if (result == kRequestStarted && !GetMethodName().empty())
        task->AddLogLine("Request \"" + GetName() + "\" started");
      if (result != kRequestStarted) ReleaseFlagAfterFailedStart();
    }
    if (result != kRequestStarted) {
      // Nothing runs under the clone: let it go (its callbacks hold this request).
      Ref<IqxContext> unused;
      {
        std::lock_guard guard(mutex_);
        unused = std::move(requestContext_);
      }
      if (unused) unused->SetCallbacks(nullptr);
    }
  } catch (...) {
    const AnsiString message = TaskErrorMessage(std::current_exception());
    {
      std::lock_guard guard(mutex_);
      // Set before the return below, which gets null results and therefore leaves this text in
      // place.
      errorText_ = task->WithoutPassword(zb::MakeFullErrorMessage(message));
    }
    // Ends a call that had started before the failure and does nothing without a call ID. The
    // return that follows then finishes the request, frees a flag still held and writes the file.
    Terminate();
    AsyncCallReturn("", nullptr);
    result = kRequestFailed;
  }
  manager->PopThreadContext();
  return result;
}

void TqxTaskRequest::ReleaseFlagAfterFailedStart() {
  const AnsiString flag = GetLockFlagName();
  if (!LockHeld()) return;
  zb::CheckCondition(RequiredFlagsManager()->TryUnLock2(flag), "Flag unlocking failed");
  std::lock_guard guard(mutex_);
  lockHeld_ = false;
}

void TqxTaskRequest::AsyncCallReturn(const AnsiString& callID,
                                     const Ref<zb::IzbListOfValues>& results) {
  Ref<zb::IzbCollection> holder;
  TqxCustomTask* task = Task(holder);
  {
    std::unique_lock<std::recursive_mutex> taskLock;
    if (task) taskLock = std::unique_lock(task->TaskMutex());
    {
      // A return of a call that is no longer this request's (terminated, replaced) is late.
      std::lock_guard guard(mutex_);
      // After Terminate callID_ is empty, so a return for call "7" no longer matches and leaves
      // the request untouched. An empty ID comes from Execute itself and is let through.
      if (!callID.empty() && callID != callID_) return;
    }
    try {
      RecordReturn(task, results);
    } catch (...) {
      // A failure while recording still has to finish the request, or it would stay executing with
      // no further return to come. The file is tried once more, and a second failure is dropped so
      // that the queue is still told.
      const AnsiString message = TaskErrorMessage(std::current_exception());
      const double now = task ? task->ClockNow() : zb::Now();
      {
        std::lock_guard guard(mutex_);
        errorText_ = "Fatal request failure:" + (task ? task->WithoutPassword(message) : message);
        state_ = kRequestFinished;
        finishTime_ = now;
      }
      try {
        WriteFile();
      } catch (...) {
      }
    }
  }
  // Outside the block that holds the task's lock; when Execute made the call, its own hold on that
  // recursive lock remains.
  if (task) task->NotifyQueue();
}

void TqxTaskRequest::RecordReturn(TqxCustomTask* task, const Ref<zb::IzbListOfValues>& results) {
  Ref<IqxContextManager> manager = Mainboard()->ContextManager();
  Ref<IqxContext> requestContext;
  {
    std::lock_guard guard(mutex_);
    requestContext = requestContext_;
  }
  manager->SetThreadContext(requestContext);
  AnsiString error, warning;
  // Presence is noted apart from the text: a reported empty error replaces the old one, whereas a
  // missing entry keeps what was set before, such as the text from a failed start.
  bool reported[2] = {false, false};
  if (results) {
    reported[0] = results->FindValue("$ERROR") != nullptr;
    reported[1] = results->FindValue("$WARNING") != nullptr;
    TakeReportedText(*results, "$ERROR", error);
    TakeReportedText(*results, "$WARNING", warning);
  }
  const double now = task ? task->ClockNow() : zb::Now();
  {
    std::lock_guard guard(mutex_);
    if (reported[0]) errorText_ = error;
    if (reported[1]) warningText_ = warning;
    results_ = results;
    state_ = kRequestFinished;
    finishTime_ = now;
  }
  if (task) task->AddLogLine("Request \"" + GetName() + "\" finished");
  // lockHeld_ is cleared only after a successful unlock, so it keeps telling whether the flag is
  // still taken.
  if (LockHeld() && RequiredFlagsManager()->TryUnLock2(GetLockFlagName())) {
    std::lock_guard guard(mutex_);
    lockHeld_ = false;
  }
  WriteFile();
  if (task) task->WriteSnapshot();
  manager->ClearThreadContext();
  Ref<IqxContext> dropped;
  {
    std::lock_guard guard(mutex_);
    // Forgetting the call makes a repeated return with the same ID late, and turns Terminate and
    // UpdateCallPriority into no-ops.
    callID_.clear();
    ownRegistry_ = nullptr;
    service_ = nullptr;
    dropped = std::move(requestContext_);
  }
  // The clone's callbacks are this request: break that circle.
  if (dropped) dropped->SetCallbacks(nullptr);
}

void TqxTaskRequest::Terminate() noexcept {
  try {
    AnsiString callID, flag;
    Ref<IqxContext> context;
    Ref<IqxAsyncCalls> own;
    Ref<IqxAsyncFunctions> service;
    {
      std::lock_guard guard(mutex_);
      // Without a running call nothing changes, so a waiting request stays waiting.
      if (callID_.empty()) return;
      callID = callID_;
      context = requestContext_;
      own = ownRegistry_;
      service = service_;
    }
    if (context) context->SetCallbacks(nullptr);
    // The registry that started the call ends it; with neither there is nothing to end.
    if (own)
      own->Terminate(callID);
    else if (service)
      service->Terminate(callID);
    bool forceFlag = false;
    {
      std::lock_guard guard(mutex_);
      callID_.clear();
      ownRegistry_ = nullptr;
      service_ = nullptr;
      requestContext_ = nullptr;
      state_ = kRequestFinished;
      forceFlag = lockHeld_;
      flag = lockFlagName_;
      // Cleared together with the call, so that a later step does not unlock the flag a second
      // time.
      lockHeld_ = false;
    }
    if (forceFlag) RequiredFlagsManager()->ForcedUnlock2(flag);
  } catch (...) {
  }
}

void TqxTaskRequest::UpdateCallPriority(int32_t priority) {
  AnsiString callID;
  Ref<IqxAsyncCalls> own;
  Ref<IqxAsyncFunctions> service;
  {
    // The references are copied under the lock and used after it, so mutex_ is not held during the
    // call into the registry or service.
    std::lock_guard guard(mutex_);
    callID = callID_;
    own = ownRegistry_;
    service = service_;
  }
  if (callID.empty()) return;
  if (own)
    own->ChangePriority(callID, priority);
  else if (service)
    service->ChangePriority(callID, priority);
}

}  // namespace qx
