#pragma once
// Asynchronous calls: named entry points run on a thread pool on behalf of a caller, who
// gets a call ID at once and the results later, through a result callback or through the
// calling context's callbacks (AsyncCallReturn). The running calls are kept in priority
// order (a lower value is more urgent); only the MaxThreads most urgent ones run at the
// reduced normal level, the rest are throttled to the lowest thread priority.
//
// Routines and callbacks are typed callables; nothing travels as an address. A call runs
// under a clone of the caller's context that shares the caller's account and callbacks.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>

#include "classlib/object/collection.h"
#include "classlib/object/list.h"
#include "classlib/object/list_of_values.h"
#include "classlib/object/string_list.h"
#include "classlib/runtime/thread_manager.h"
#include "classlib/util/date_utils.h"
#include "framework/core/context.h"

namespace qx {

using zb::AnsiString;

// An entry point: takes the parameters and gives the results (nil at entry; the routine
// may leave them nil).
using TqxAsyncRoutine = std::function<void(const zb::Ref<zb::IzbListOfValues>& params,
                                           zb::Ref<zb::IzbListOfValues>& results)>;
// Receives a call's results; an empty function is "no callback".
using TqxAsyncResultProc =
    std::function<void(const AnsiString& callID, const zb::Ref<zb::IzbListOfValues>& results)>;

// What a local service driven by a call (the call's Request) is told: that the call was
// throttled or unthrottled, and that it should stop. Remote proxies are never told.
class IqxAsyncCallRequest : public virtual zb::IInterface {
 public:
  ZB_IID("{F9C3F6CA-A0CC-45A4-8473-EBC3A14EF378}");
  virtual void SetThrottled(bool throttled) = 0;
  virtual void StopRequest() = 0;
};

class IqxAsyncCallEntryPoint : public virtual zb::IInterface {
 public:
  ZB_IID("{95623CE6-5117-4B0B-ABFE-5B11637174C9}");
  virtual TqxAsyncRoutine GetRoutine() = 0;
};

// A registered routine. Immutable.
class TqxAsyncCallEntryPoint : public zb::TzbInterfacedObject,
                               public virtual IqxAsyncCallEntryPoint {
  ZB_INTERFACES(zb::TzbInterfacedObject, IqxAsyncCallEntryPoint)
 public:
  static zb::Ref<TqxAsyncCallEntryPoint> Create(TqxAsyncRoutine routine);
  TqxAsyncRoutine GetRoutine() override { return routine_; }

 private:
  TqxAsyncRoutine routine_;
};

class IqxCallInfo : public virtual zb::IInterface {
 public:
  ZB_IID("{D6BCCF06-5555-44A3-80C8-02D13B89BA14}");
  virtual AnsiString GetName() = 0;
  // The caller's "user@domain".
  virtual AnsiString GetUser() = 0;
  virtual zb::TDateTime GetStartTime() = 0;
  virtual int32_t GetPriority() = 0;
  // Does not re-sort the list it is in (ChangePriority of the calls does).
  virtual void SetPriority(int32_t priority) = 0;
  virtual AnsiString GetCallID() = 0;
  virtual int32_t GetTaskID() = 0;
  // The call's thread to the lowest priority; a local Request is told.
  virtual void Throttle() = 0;
  // The call's thread to below normal; a local Request is told.
  virtual void Unthrottle() = 0;
  virtual void SetRequest(const zb::Ref<zb::IInterface>& request) = 0;
  // Asks the call's task (and a local Request) to stop; does not wait.
  virtual void Terminate() = 0;
};

// How a call's thread priority is applied: (kernel thread ID, priority). The default puts
// Lowest into the idle class where the process may bring the thread back, and takes any
// other level back to normal (platform/thread_priority.h); nothing is ever raised above the
// thread's normal class. Tests record the calls instead. Null restores the default.
using TqxThreadPriorityHook = void (*)(uint32_t threadId, zb::ThreadPriority priority);
void SetCallThreadPriorityHook(TqxThreadPriorityHook hook);

// One running call. The priority and the throttle state change only under the list lock of
// the calls it belongs to (ChangePriority and re-applying the priorities take it); the
// getters may be called from any thread.
class TqxCallInfo : public zb::TzbNamedObject, public virtual IqxCallInfo {
  ZB_INTERFACES(zb::TzbNamedObject, IqxCallInfo)
  ZB_CLASS(TqxCallInfo, zb::TzbNamedObject, zb::TzbNamedObject::TypeID())
 public:
  // The thread is the one that runs the task on `pool` (an assertion failure when the pool
  // does not know the task).
  static zb::Ref<TqxCallInfo> Create(const AnsiString& name, const AnsiString& callID,
                                     const AnsiString& user, int32_t priority, int32_t taskID,
                                     const zb::Ref<zb::IThreadManager>& pool);

  AnsiString GetName() override { return zb::TzbNamedObject::GetName(); }
  AnsiString GetUser() override { return user_; }
  zb::TDateTime GetStartTime() override { return startTime_; }
  int32_t GetPriority() override { return priority_.load(); }
  void SetPriority(int32_t priority) override { priority_.store(priority); }
  AnsiString GetCallID() override { return callID_; }
  int32_t GetTaskID() override { return taskID_; }
  void Throttle() override;
  void Unthrottle() override;
  void SetRequest(const zb::Ref<zb::IInterface>& request) override;
  void Terminate() override;

  uint32_t ThreadID() const { return threadID_; }
  // The thread back to normal when the call has changed it (the call's end).
  void RestoreThread();

 private:
  // Applies the level when it differs from the present one; tells a local Request.
  void ApplyLevel(zb::ThreadPriority level);
  zb::Ref<IqxAsyncCallRequest> LocalRequest();

  AnsiString user_;
  zb::TDateTime startTime_ = 0;
  std::atomic<int32_t> priority_{0};
  AnsiString callID_;
  int32_t taskID_ = 0;
  uint32_t threadID_ = 0;
  zb::Ref<zb::IThreadManager> pool_;
  std::mutex mutex_;  // guards the members below
  zb::ThreadPriority level_ = zb::ThreadPriority::Normal;
  zb::Ref<zb::IInterface> request_;
  zb::Ref<IqxAsyncCallRequest> localRequest_;  // the Request when it is not a remote proxy
};

class IqxCurrentCalls : public virtual zb::IzbList {
 public:
  ZB_IID("{6E0B4B38-D625-49DC-89C0-17E24AE82159}");
  virtual zb::Ref<IqxCallInfo> GetCall(int32_t index) = 0;
  // Creates the call info, lists it, re-sorts the list and gives the call info.
  virtual zb::Ref<IqxCallInfo> AddCall(const AnsiString& name, const AnsiString& callID,
                                       const AnsiString& user, int32_t priority,
                                       int32_t taskID) = 0;
  // Without regard to case; nil when none.
  virtual zb::Ref<IqxCallInfo> FindCall(const AnsiString& callID) = 0;
};

// The running calls in priority order (lower first), with the state that shares their lock
// (the list's recursive lock, Lock/Unlock): MaxThreads, the calls admitted whose task is
// starting, and the wake-up of task bodies that wait for their call to be listed. Shared by
// the asynchronous-calls object and the task bodies of its calls.
class TqxCurrentCalls : public zb::TzbList, public virtual IqxCurrentCalls {
  ZB_INTERFACES(zb::TzbList, IqxCurrentCalls)
 public:
  // `pool` nil: the global pool, asked for on each use.
  static zb::Ref<TqxCurrentCalls> Create(const zb::Ref<zb::IThreadManager>& pool);

  int32_t Compare(zb::IInterface* item1, zb::IInterface* item2) override;
  zb::Ref<IqxCallInfo> GetCall(int32_t index) override;
  zb::Ref<IqxCallInfo> AddCall(const AnsiString& name, const AnsiString& callID,
                               const AnsiString& user, int32_t priority, int32_t taskID) override;
  zb::Ref<IqxCallInfo> FindCall(const AnsiString& callID) override;

  // The rest is for the asynchronous-calls object and its task bodies; the caller holds
  // the lock (Mutex()) unless said otherwise.

  // The MaxThreads most urgent calls are unthrottled, the others throttled.
  void ApplyPriorities();
  // False when the admission rule refuses a call of that priority (calls admitted but not
  // yet listed count as running).
  bool Admits(int32_t priority);
  int32_t maxThreads = 1;
  // Priorities of calls admitted whose task is starting.
  std::multiset<int32_t> starting;
  // Task IDs of started calls that will never be listed.
  std::set<int32_t> abandoned;
  // Signalled (under the lock) when a call is listed or abandoned.
  std::condition_variable_any listed;

  // Takes the lock. Waits until the call of the calling task is listed; nil when it was
  // abandoned.
  zb::Ref<TqxCallInfo> WaitForOwnCall(int32_t taskID);
  // Takes the lock. Unlists the call, re-applies the priorities and gives the thread back
  // its normal priority.
  void RemoveCall(const zb::Ref<TqxCallInfo>& call);
  // The pool that runs the calls.
  zb::Ref<zb::IThreadManager> Pool();

 private:
  zb::Ref<TqxCallInfo> FindByTask(int32_t taskID);
  zb::Ref<zb::IThreadManager> pool_;
};

class IqxAsyncCalls : public virtual zb::IInterface {
 public:
  ZB_IID("{F7017ABA-B732-4716-915A-EEA8B7E04F9F}");
  // A name registered already (without regard to case) fails with the string list's
  // "String list does not allow duplicates".
  virtual void RegisterEntryPoint(const AnsiString& name, TqxAsyncRoutine routine) = 0;
  virtual bool EntryPointExists(const AnsiString& name) = 0;
  // Starts the call and gives its ID; "" when it was refused (the admission rule, or a pool
  // that runs nothing). An unregistered name fails with "Invalid asynchronous call
  // \"<name>\"". The calling thread's context must have an account.
  virtual AnsiString MakeCall(const AnsiString& name, const zb::Ref<zb::IzbListOfValues>& params,
                              int32_t priority, TqxAsyncResultProc onResult) = 0;
  // The old priority, or -1 when no running call has the ID.
  virtual int32_t ChangePriority(const AnsiString& callID, int32_t newPriority) = 0;
  virtual int32_t GetMaxThreads() = 0;
  virtual void SetMaxThreads(int32_t count) = 0;
  // Asks the call to stop without waiting; "" asks every call and waits for their tasks.
  virtual void Terminate(const AnsiString& callID) = 0;
  virtual zb::Ref<IqxCurrentCalls> GetCurrentCalls() = 0;
};

// Calls run on the global pool (or the pool given to Create) as tasks named "Async " + the
// entry point's name. All operations are thread-safe. Destroying the object terminates
// every call and waits for their tasks (the task bodies keep only the list of calls alive).
class TqxAsyncCalls : public zb::TzbInterfacedObject, public virtual IqxAsyncCalls {
  ZB_INTERFACES(zb::TzbInterfacedObject, IqxAsyncCalls)
 public:
  // MaxThreads starts at the processor count. `pool` nil: the global pool.
  static zb::Ref<TqxAsyncCalls> Create(zb::Ref<zb::IThreadManager> pool = nullptr);
  void BeforeDestruction() noexcept override;

  void RegisterEntryPoint(const AnsiString& name, TqxAsyncRoutine routine) override;
  bool EntryPointExists(const AnsiString& name) override;
  AnsiString MakeCall(const AnsiString& name, const zb::Ref<zb::IzbListOfValues>& params,
                      int32_t priority, TqxAsyncResultProc onResult) override;
  int32_t ChangePriority(const AnsiString& callID, int32_t newPriority) override;
  int32_t GetMaxThreads() override;
  void SetMaxThreads(int32_t count) override;
  void Terminate(const AnsiString& callID) override;
  zb::Ref<IqxCurrentCalls> GetCurrentCalls() override { return calls_; }

 private:
  // The routine of the entry point; "Invalid asynchronous call" when none.
  TqxAsyncRoutine FindRoutine(const AnsiString& name);

  zb::Ref<TqxCurrentCalls> calls_;
  zb::Ref<zb::TzbStringList> entryPoints_;  // sorted, case-insensitive, with its own lock
};

}  // namespace qx
