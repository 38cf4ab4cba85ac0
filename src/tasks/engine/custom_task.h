#pragma once
// TqxCustomTask: the server-side body of a queued task. A task type derives from it,
// registers named phases and does its work in requests (TqxTaskRequest) that run as
// asynchronous calls. The engine runs the phases, starts waiting requests, routes finished
// requests back into phases (".Stop", ".Fork", ".Merge"), keeps the task's files so that a
// task survives a restart, writes the log, sets the final status and mails its owner.
//
// The task is a collection whose children are its requests. Its stream form is the task
// stream form of the proxies (task_proxy.h); requests are never part of it.
//
// Files under the folder the queue chooses (all 0600, folders 0700):
//   StateFileName                      the task's plain form
//   WorkFolder "state.tmp"            the snapshot: Byte State, Double LastChange, Integer
//                                      PhaseCounter, Integer Priority, ShortString Caption,
//                                      Strings Status, Log, Exceptions, Warnings
//   WorkFolder "new_state.tmp"        the snapshot while written, renamed over state.tmp
//   WorkFolder "Phase<N>/request<i>.tmp"  the requests of the last phase
// WorkFolder is StateFileName without its extension plus "/"; Open refuses a name without
// an extension before it creates anything. Every file is replaced whole (task_files.h).
//
// Threads and locks: the collection's recursive lock guards every value; RunTask,
// Terminate, ModifyProperty, the priority pass over the requests, GetRequests, the getters
// and a request's return take it, so a return and a step never interleave. A step runs on
// the caller's thread under the task account's context and restores the caller's context.
// The queue learns of changes only through the optional change sink, called outside the
// task's lock where the engine can; a sink must not raise (what it raises is dropped).

#include <functional>
#include <vector>

#include "classlib/object/collection.h"
#include "classlib/object/string_list.h"
#include "client/async_calls.h"
#include "framework/core/context.h"
#include "tasks/engine/task_request.h"
#include "tasks/task_model.h"

namespace qx {

// What the server's queue hears from an engine task: that its state changed.
class IqxTaskChangeSink : public virtual zb::IInterface {
 public:
  ZB_IID("{0E5F2D9B-7C1A-4E8B-9A53-6C2F4B1D8E07}");
  virtual void TaskStateChanged() = 0;
};

// The requests a phase receives (those that triggered it; may be empty).
using TqxTaskRequests = std::vector<Ref<TqxTaskRequest>>;
using TqxTaskPhase = std::function<void(const TqxTaskRequests& requests)>;
// "Now" as the engine sees it (log stamps, LastChange, times).
using TqxTaskClock = std::function<double()>;

inline constexpr int32_t kDefaultTaskPriority = 1000;

// The fixed warning of a notification that could not be sent.
inline constexpr char kNotificationFailedWarning[] =
    "Email sending problem: Email Notification Settings are set up incorrectly.  Please see "
    "the system administrator.";

class TqxCustomTask : public zb::TzbCollection,
                      public virtual IqxTaskCredentials,
                      public virtual IqxTask,
                      public virtual IqxTaskControl {
  ZB_INTERFACES(zb::TzbCollection, IqxTaskCredentials, IqxTask, IqxTaskControl)
  ZB_CLASS(TqxCustomTask, zb::TzbCollection, zb::TzbCollection::TypeID())

 public:
  void DoOnConstruction() override;

  // IqxTaskCredentials
  void SetCredentials(const AnsiString& domain, const AnsiString& user,
                      const AnsiString& password) override;

  // IqxTask
  AnsiString GetID() override { return GetName(); }
  void SetID(const AnsiString& value) override { SetName(value); }
  int32_t GetNumber() override;
  AnsiString GetTaskType() override { return GetTypeID(); }
  AnsiString GetUser() override;
  AnsiString GetDomain() override;
  int32_t GetPriority() override;
  // Stores the value, then passes it to every request's running call.
  void SetPriority(int32_t value) override;
  AnsiString GetNotificationEmail() override;
  void SetNotificationEmail(const AnsiString& value) override;
  bool GetSendEmailNotification() override;
  void SetSendEmailNotification(bool value) override;
  uint8_t GetNotificationCondition() override;
  void SetNotificationCondition(uint8_t value) override;
  double GetLastChange() override;
  uint8_t GetState() override;
  AnsiString GetCaption() override;
  void SetCaption(const AnsiString& value) override;
  AnsiString GetStatus() override;
  AnsiString GetLog() override;
  AnsiString GetExceptions() override;
  AnsiString GetWarnings() override;
  AnsiString GetNotes() override;
  bool GetSeenByUser() override;
  int32_t GetDaysToStayInQueue() override;
  double GetStartTime() override;
  void AddException(const AnsiString& text) override;
  void AddWarning(const AnsiString& text) override;
  void AddNote(const AnsiString& text) override;
  Ref<zb::IQxDualStream> GetAsStream() override { return zb::TzbCollection::GetAsStream(); }
  void SetAsStream(zb::IQxDualStream& stream) override { zb::TzbCollection::SetAsStream(stream); }

  // IqxTaskControl
  // Notification address from the calling context's account; priority from the queue
  // priority tables (user, user's groups, bureau, system), else the default.
  void ApplyDefaults() override;
  // One step; true while the task executes (or could not start yet).
  bool RunTask() override;
  void Terminate() override;
  void SetNumber(int32_t value) override;
  Ref<zb::IzbList> GetRequests() override;
  // Raises (and creates nothing) for a state file name without an extension.
  void Open(const AnsiString& stateFileName) override;
  void ModifyProperty(const AnsiString& name, const zb::Variant& value) override;
  void SaveState() override {}

  // --- Engine services for task types, requests and the queue ---

  virtual int32_t GetDefaultPriority() { return kDefaultTaskPriority; }
  // Adds a request (a child) under the task's lock.
  void AddRequest(const Ref<TqxTaskRequest>& request);
  // The task's own registry of asynchronous-call entry points.
  Ref<IqxAsyncCalls> AsyncCalls() { return asyncCalls_; }
  Ref<IqxContext> RunContext();
  void AddLogLine(const AnsiString& text);
  // Writes the snapshot (nothing before Open).
  void WriteSnapshot();
  // Tells the change sink, if any (never raises).
  void NotifyQueue() noexcept;
  void SetChangeSink(const Ref<IqxTaskChangeSink>& sink);
  // Null: the system clock.
  void SetClock(TqxTaskClock clock);
  double ClockNow();
  // Whether the shared databases are switched off; SharedDatabaseDisabled by default.
  void SetSharedDatabaseCheck(std::function<bool()> check);
  AnsiString GetStateFileName();
  AnsiString GetWorkFolder();
  int32_t GetPhaseCounter();
  // The text with the task account's password blanked out (for texts built from errors).
  AnsiString WithoutPassword(AnsiString text);
  // The collection's recursive lock, for a request's return.
  std::recursive_mutex& TaskMutex() noexcept { return Mutex(); }

 protected:
  // A phase of that name (without regard to case); a second one raises the list's
  // duplicate error.
  void RegisterPhase(const AnsiString& name, TqxTaskPhase operation);
  // "Begin" and "End"; a type calls the inherited one and adds its own.
  virtual void RegisterPhases();
  virtual void PhaseBegin(const TqxTaskRequests& requests);
  virtual void PhaseEnd(const TqxTaskRequests& requests);
  virtual void WriteState(zb::IQxDualStream& stream);
  virtual void ReadState(zb::IQxDualStream& stream);
  virtual bool CanStart() { return true; }
  virtual void OnFinished() {}

  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;
  void WriteChildrenToStream(zb::IQxDualStream&) override {}
  void ReadChildrenFromStream(zb::IQxDualStream&) override {}

  void SetDaysToStayInQueue(int32_t value);
  void SetState(uint8_t value);
  void SetStatus(const AnsiString& value);

 private:
  friend struct TqxTaskStreamForm;

  // Runs the phase and saves the requests; a stopped request's route is cleared before.
  void ActivatePhase(const AnsiString& name, const TqxTaskRequests& requests,
                     const Ref<TqxTaskRequest>& stopped = nullptr);
  void SchedulePhases();
  void UpdateWaitingState();
  void Finish();
  void SendNotification();
  AnsiString FinishedStatus();
  void SaveRequests();
  void WriteStateFile();
  void RemoveWorkFolder();
  void Restore();
  TqxTaskRequests RequestSnapshot();

  Ref<TqxAsyncCalls> asyncCalls_;
  Ref<zb::TzbStringList> phases_;
  Ref<IqxContext> runContext_;
  Ref<IqxTaskChangeSink> sink_;
  TqxTaskClock clock_;
  std::function<bool()> sharedDatabaseCheck_;
  int32_t number_ = 0;
  uint8_t state_ = kTaskQueued;
  double lastChange_ = 0;
  AnsiString domain_, user_, password_;
  int32_t priority_ = kDefaultTaskPriority;
  AnsiString notificationEmail_;
  bool sendEmailNotification_ = false;
  uint8_t notificationCondition_ = 0;
  AnsiString caption_, status_, log_, exceptions_, warnings_, notes_;
  bool seenByUser_ = false;
  AnsiString stateFileName_, workFolder_;
  int32_t phaseCounter_ = 0;
  double startTime_ = 0;
  int32_t daysToStayInQueue_ = 3;
};

// The log stamp of a moment: "mm/dd/yy h:nn:ss am/pm".
AnsiString TaskLogStamp(double moment);

}  // namespace qx
