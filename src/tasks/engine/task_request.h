#pragma once
// TqxTaskRequest: one request of an engine task (TqxCustomTask). It names an asynchronous
// call, its parameters, the route (a phase name and ".Stop", ".Fork" or ".Merge") that
// receives it when done, and optionally a global lock flag held while it runs. It starts
// its call under a clone of the task's run context whose callbacks are the request itself,
// receives the call's progress and return through them, and keeps itself in a file of the
// task's work folder.
//
// Plain form (type ID "TaskRequest", revision 0): ShortString ID, ShortString RouteName,
// Integer Value, ShortString LockFlagName, ShortString MethodName, Byte State, nested
// stream Params (the list's self-describing form; length 0 for nil), String ErrorText,
// String WarningText, nested stream Results (as Params).
//
// Owned by its task (the task is a collection of requests, named by request ID). Threads:
// the task calls Execute, Terminate, SetFileName and UpdateCallPriority under its lock; the
// call's return and progress arrive on pool threads (the return takes the task's lock).
// The values are guarded by the request's own mutex, taken after the task's lock, so any
// thread may read them. Lock order: task -> request.

#include <exception>
#include <mutex>

#include "classlib/object/collection.h"
#include "classlib/object/list.h"
#include "client/async_calls.h"
#include "framework/core/context.h"
#include "framework/values/progress_info.h"
#include "tasks/task_model.h"

namespace qx {

class TqxCustomTask;

// Results of Execute.
inline constexpr uint8_t kRequestStarted = 0;
inline constexpr uint8_t kRequestFailed = 1;
inline constexpr uint8_t kRequestNotAccepted = 2;
inline constexpr uint8_t kRequestFlagBusy = 3;

// Request states.
inline constexpr uint8_t kRequestWaiting = 0;
inline constexpr uint8_t kRequestStarting = 1;
inline constexpr uint8_t kRequestExecuting = 2;
inline constexpr uint8_t kRequestFinished = 3;

class TqxTaskRequest : public zb::TzbNamedObject,
                       public virtual IqxContextCallbacks,
                       public virtual IqxTaskRequest {
  ZB_INTERFACES(zb::TzbNamedObject, IqxContextCallbacks, IqxTaskRequest)
  ZB_CLASS(TqxTaskRequest, zb::TzbNamedObject, kTaskRequestTypeID)

 public:
  // An empty ID becomes a new ID, an empty route "End.Merge".
  static Ref<TqxTaskRequest> Create(const AnsiString& id, const AnsiString& methodName,
                                    const Ref<zb::IzbListOfValues>& params,
                                    const AnsiString& routeName, int32_t value,
                                    const AnsiString& lockFlagName);
  void DoOnConstruction() override;
  ~TqxTaskRequest() override;

  // IqxTaskRequest
  AnsiString GetID() override { return GetName(); }
  AnsiString GetMethodName() override;
  AnsiString GetRouteName() override;
  Ref<zb::IzbListOfValues> GetParams() override;
  Ref<zb::IzbListOfValues> GetResults() override;
  AnsiString GetErrorText() override;
  AnsiString GetWarningText() override;
  double GetStartTime() override;
  double GetFinishTime() override;
  uint8_t GetState() override;
  AnsiString GetProgress() override;

  // IqxContextCallbacks
  void StartWait(const AnsiString& text, int32_t maxProgress) override;
  void UpdateWait(const AnsiString& text, int32_t currentProgress, int32_t maxProgress) override;
  void EndWait() override;
  // The call has finished (see the class comment); never raises.
  void AsyncCallReturn(const AnsiString& callID, const Ref<zb::IzbListOfValues>& results) override;

  // Starts a waiting request (any other state: EAssertionFailed). kRequestStarted,
  // kRequestFailed, kRequestNotAccepted or kRequestFlagBusy.
  uint8_t Execute();
  // Ends a running call through the registry that started it (nothing when none did),
  // finishes the request and forces its flag open. Never raises.
  void Terminate() noexcept;
  // Binds the request to its file: reads it when it exists, else writes it (creating the
  // folders).
  void SetFileName(const AnsiString& fileName);
  // Passes the task's priority to a running call through the registry that started it.
  void UpdateCallPriority(int32_t priority);

  int32_t GetValue();
  AnsiString GetLockFlagName();
  bool LockHeld();
  AnsiString GetCallID();
  AnsiString GetFileName();
  // The engine's own adjustments: the route of a request whose ".Stop" phase ran, and the
  // state of a request read back after a restart.
  void ClearRouteName();
  void SetWaitingUnlessFinished();
  // Writes the request to its file now (nothing without one).
  void WriteFile();

 protected:
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;

 private:
  // The owning task, held for the call; nullptr when the request has none.
  TqxCustomTask* Task(Ref<zb::IzbCollection>& holder);
  // Starts the call; its ID, or "" when not accepted.
  AnsiString MakeCall(TqxCustomTask& task);
  // The return as the task records it; the task's lock is held.
  void RecordReturn(TqxCustomTask* task, const Ref<zb::IzbListOfValues>& results);
  void ReleaseFlagAfterFailedStart();

  std::mutex mutex_;  // guards every value below
  AnsiString methodName_;
  AnsiString routeName_;
  int32_t value_ = 0;
  AnsiString lockFlagName_;
  bool lockHeld_ = false;
  Ref<zb::IzbListOfValues> params_;
  Ref<zb::IzbListOfValues> results_;
  uint8_t state_ = kRequestWaiting;
  AnsiString errorText_;
  AnsiString warningText_;
  Ref<IqxContext> requestContext_;
  AnsiString callID_;
  Ref<IqxAsyncCalls> ownRegistry_;  // when the task's own registry took the call
  Ref<IqxAsyncFunctions> service_;  // when the server's service took it
  AnsiString fileName_;
  double startTime_ = 0;
  double finishTime_ = 0;
  Ref<IqxProgressInfo> progress_;
  Ref<zb::IzbList> progressStack_;
};

// The text of a caught exception: its what(), "Unknown exception" for anything else.
AnsiString TaskErrorMessage(std::exception_ptr error);

}  // namespace qx
