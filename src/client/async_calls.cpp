/*
 * Runs named routines on pool threads and keeps the running calls ranked by priority. MakeCall
 * admits a call and reserves its place under the list lock, starts the pool task without the lock,
 * then lists the call under it; the task body, ExecuteCall, blocks until that listing. It then
 * runs the routine under a cloned context, hands over the results and unlists the call. The list's
 * recursive mutex guards order, limit, reservations and abandoned task IDs; a second mutex in each
 * call guards its level and Request and is taken inside the list lock, so code holding it must not
 * ask for the list lock.
 */
#include "client/async_calls.h"

#include <atomic>
#include <exception>

#include "classlib/base/defer.h"
#include "classlib/runtime/error_text.h"
#include "classlib/util/basic_utils.h"
#include "classlib/util/text_utils.h"
#include "framework/core/mainboard.h"
#include "framework/core/module_register.h"
#include "platform/thread_priority.h"

namespace qx {

using zb::Ref;

// ---- thread priorities ------------------------------------------------------------------

namespace {

// The threads the default hook put into the idle class; only those are brought back.
std::mutex g_loweredLock;
// Allocated once and not deleted, so the set stays usable for threads that still run during static
// destruction. The caller holds g_loweredLock.
std::set<uint32_t>& LoweredThreads() {
  static auto* threads = new std::set<uint32_t>();
  return *threads;
}

// The lock stays held across the platform call, so the set and the thread's real class cannot
// drift apart. A thread enters the set only if lowering succeeded: the levels Lowest, Lowest,
// Lower on such a thread give one lowering, no action, then one restore. The comparison relies on
// the enum's order.
void ApplyThreadPriority(uint32_t threadId, zb::ThreadPriority priority) {
  std::lock_guard<std::mutex> guard(g_loweredLock);
  std::set<uint32_t>& lowered = LoweredThreads();
  if (priority <= zb::ThreadPriority::Lowest) {
    if (!lowered.contains(threadId) && zb::platform::LowerThreadToIdle(threadId))
      lowered.insert(threadId);
  } else if (lowered.erase(threadId) != 0) {
    zb::platform::RestoreThreadFromIdle(threadId);
  }
}

std::atomic<TqxThreadPriorityHook> g_priorityHook{&ApplyThreadPriority};

// Rethrows the stored exception so that the handlers can sort it by type. zb::Exception comes
// first, so its own Message() is used.
AnsiString ErrorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const zb::Exception& e) {
    return e.Message();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown exception";
  }
}

}  // namespace

// Takes effect with the next level change; levels applied earlier are not sent again through the
// new hook.
void SetCallThreadPriorityHook(TqxThreadPriorityHook hook) {
  g_priorityHook.store(hook ? hook : &ApplyThreadPriority);
}

// ---- TqxAsyncCallEntryPoint ------------------------------------------------------------

Ref<TqxAsyncCallEntryPoint> TqxAsyncCallEntryPoint::Create(TqxAsyncRoutine routine) {
  Ref<TqxAsyncCallEntryPoint> entry = zb::Construct<TqxAsyncCallEntryPoint>();
  entry->routine_ = std::move(routine);
  return entry;
}

// ---- TqxCallInfo -----------------------------------------------------------------------

Ref<TqxCallInfo> TqxCallInfo::Create(const AnsiString& name, const AnsiString& callID,
                                     const AnsiString& user, int32_t priority, int32_t taskID,
                                     const Ref<zb::IThreadManager>& pool) {
  // The pool can still name the thread here when MakeCall is the origin, because the task body is
  // waiting for this very call to be listed.
  uint32_t threadID = pool->GetTaskThreadID(taskID);
  zb::ZbAssert(threadID != 0);
  Ref<TqxCallInfo> call = zb::Construct<TqxCallInfo>();
  call->SetName(name);
  call->user_ = user;
  call->startTime_ = zb::Now();
  call->priority_.store(priority);
  call->callID_ = callID;
  call->taskID_ = taskID;
  call->threadID_ = threadID;
  call->pool_ = pool;
  return call;
}

void TqxCallInfo::Throttle() { ApplyLevel(zb::ThreadPriority::Lowest); }

// The default hook treats Lower like Normal, but level_ keeps them apart: Normal means the call
// has not touched its thread, and RestoreThread relies on that.
void TqxCallInfo::Unthrottle() { ApplyLevel(zb::ThreadPriority::Lower); }

void TqxCallInfo::ApplyLevel(zb::ThreadPriority level) {
  Ref<IqxAsyncCallRequest> request;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // ApplyPriorities visits the whole list after every change; this test lets only calls whose
    // level really changes reach the hook and the Request.
    if (level_ == level) return;
    level_ = level;
    request = localRequest_;
  }
  // Hook and Request are called without mutex_, so a Request that comes back into this call does
  // not block on it.
  g_priorityHook.load()(threadID_, level);
  if (!request) return;
  try {
    request->SetThrottled(level == zb::ThreadPriority::Lowest);
  } catch (...) {
    // The Request's trouble must not stop the priorities of the other calls.
    zb::ReportThreadException("Async " + GetName(), std::current_exception());
  }
}

// Called when the call ends, so that the thread does not carry a reduced level into later work.
// The Request is not told.
void TqxCallInfo::RestoreThread() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (level_ == zb::ThreadPriority::Normal) return;
    level_ = zb::ThreadPriority::Normal;
  }
  g_priorityHook.load()(threadID_, zb::ThreadPriority::Normal);
}

void TqxCallInfo::SetRequest(const Ref<zb::IInterface>& request) {
  Ref<IqxAsyncCallRequest> local;
  // A remote proxy is never told (the module register's CheckProxyModule test, made here
  // without the register, as this runs under the list lock).
  if (request && !zb::Supports<IqxProxyModule>(request))
    local = zb::Supports<IqxAsyncCallRequest>(request);
  bool throttled;
  {
    // Storing the Request and reading the level are one step: a level change either finds the
    // Request already set, or is seen here. An exception from SetThrottled below goes to the
    // caller, unlike in ApplyLevel.
    std::lock_guard<std::mutex> guard(mutex_);
    request_ = request;
    localRequest_ = local;
    throttled = level_ == zb::ThreadPriority::Lowest;
  }
  // A call throttled before its Request was known: the Request learns it now.
  if (local && throttled) local->SetThrottled(true);
}

Ref<IqxAsyncCallRequest> TqxCallInfo::LocalRequest() {
  std::lock_guard<std::mutex> guard(mutex_);
  return localRequest_;
}

// The task is asked to stop before the Request, so that a routine failing because its Request
// stopped is already in a stopping task and ExecuteCall drops its error.
void TqxCallInfo::Terminate() {
  pool_->StopTask(taskID_);
  if (Ref<IqxAsyncCallRequest> request = LocalRequest()) request->StopRequest();
}

// ---- TqxCurrentCalls -------------------------------------------------------------------

Ref<TqxCurrentCalls> TqxCurrentCalls::Create(const Ref<zb::IThreadManager>& pool) {
  Ref<TqxCurrentCalls> calls = zb::Construct<TqxCurrentCalls>();
  calls->pool_ = pool;
  return calls;
}

Ref<zb::IThreadManager> TqxCurrentCalls::Pool() {
  return pool_ ? pool_ : zb::GlobalThreadManager();
}

int32_t TqxCurrentCalls::Compare(zb::IInterface* item1, zb::IInterface* item2) {
  auto* call1 = dynamic_cast<IqxCallInfo*>(item1);
  auto* call2 = dynamic_cast<IqxCallInfo*>(item2);
  zb::ZbAssert(call1 && call2);
  int32_t p1 = call1->GetPriority();
  int32_t p2 = call2->GetPriority();
  // Compared rather than subtracted, since p1 - p2 would overflow for values such as -2147483648
  // and 1.
  return p1 < p2 ? -1 : (p1 > p2 ? 1 : 0);
}

Ref<IqxCallInfo> TqxCurrentCalls::GetCall(int32_t index) { return GetAs<IqxCallInfo>(index); }

Ref<IqxCallInfo> TqxCurrentCalls::AddCall(const AnsiString& name, const AnsiString& callID,
                                          const AnsiString& user, int32_t priority,
                                          int32_t taskID) {
  Ref<TqxCallInfo> call = TqxCallInfo::Create(name, callID, user, priority, taskID, Pool());
  std::lock_guard<std::recursive_mutex> guard(Mutex());
  Add(Ref<IqxCallInfo>(call));
  Sort();
  // Every waiting body shares this condition and looks for its own task ID, so waking just one
  // could wake the wrong one. The bodies go on only once the lock is fully released, which in
  // MakeCall is after the priorities were applied.
  listed.notify_all();
  return call;
}

Ref<IqxCallInfo> TqxCurrentCalls::FindCall(const AnsiString& callID) {
  std::lock_guard<std::recursive_mutex> guard(Mutex());
  for (const Ref<zb::IInterface>& item : ItemsLocked()) {
    Ref<IqxCallInfo> call = zb::Supports<IqxCallInfo>(item);
    if (call && zb::SameText(call->GetCallID(), callID)) return call;
  }
  return nullptr;
}

// The caller holds the list lock.
Ref<TqxCallInfo> TqxCurrentCalls::FindByTask(int32_t taskID) {
  for (const Ref<zb::IInterface>& item : ItemsLocked()) {
    auto* call = dynamic_cast<TqxCallInfo*>(item.get());
    if (call && call->GetTaskID() == taskID) return Ref<TqxCallInfo>(call);
  }
  return nullptr;
}

// With a free place any priority is admitted; otherwise the new call must be strictly more urgent
// than the last one inside the limit. With maxThreads 2 and priorities 1 and 5, the limit is 5: a
// call of 3 is admitted, a call of 5 refused. More calls than maxThreads can therefore run, the
// surplus throttled. The first test also keeps the index maxThreads - 1 from going negative.
bool TqxCurrentCalls::Admits(int32_t priority) {
  if (maxThreads <= 0) return false;
  std::vector<int32_t> priorities(starting.begin(), starting.end());
  for (const Ref<zb::IInterface>& item : ItemsLocked())
    priorities.push_back(dynamic_cast<IqxCallInfo&>(*item).GetPriority());
  if (static_cast<int32_t>(priorities.size()) < maxThreads) return true;
  auto limit = priorities.begin() + (maxThreads - 1);
  std::nth_element(priorities.begin(), limit, priorities.end());
  return priority < *limit;
}

// Goes by position alone, so the list must be sorted first. With maxThreads 2, positions 0 and 1
// are unthrottled and the rest throttled; a limit of 0 throttles all.
void TqxCurrentCalls::ApplyPriorities() {
  int32_t position = 0;
  for (const Ref<zb::IInterface>& item : ItemsLocked()) {
    auto& call = dynamic_cast<IqxCallInfo&>(*item);
    if (position++ < maxThreads)
      call.Unthrottle();
    else
      call.Throttle();
  }
}

// Must be entered without the lock: the wait releases one level of the recursive mutex, and a
// level still held would keep MakeCall from listing the call.
Ref<TqxCallInfo> TqxCurrentCalls::WaitForOwnCall(int32_t taskID) {
  std::unique_lock<std::recursive_mutex> lock(Mutex());
  Ref<TqxCallInfo> call;
  // The condition is tested before the first wait, so a call listed or abandoned before the body
  // got here is not missed.
  listed.wait(lock, [&] {
    call = FindByTask(taskID);
    return call || abandoned.contains(taskID);
  });
  abandoned.erase(taskID);
  return call;
}

// Unlisting comes first, so that the others move up: with maxThreads 2 and priorities 1, 3 and 5,
// removing 1 brings 5 to position 1 and unthrottles it. Once unlisted, the call is out of reach of
// ApplyPriorities, and its thread can go back to normal.
void TqxCurrentCalls::RemoveCall(const Ref<TqxCallInfo>& call) {
  std::lock_guard<std::recursive_mutex> guard(Mutex());
  Remove(Ref<IqxCallInfo>(call));
  ApplyPriorities();
  call->RestoreThread();
}

// ---- TqxAsyncCalls ---------------------------------------------------------------------

namespace {

// The task body of one call, on the pool thread.
void ExecuteCall(const Ref<TqxCurrentCalls>& calls, const TqxAsyncRoutine& routine,
                 const Ref<IqxContext>& caller, const Ref<zb::IzbListOfValues>& params,
                 const TqxAsyncResultProc& onResult) {
  Ref<TqxCallInfo> call = calls->WaitForOwnCall(zb::CurrentTaskID());
  if (!call) return;
  // However the call ends, it leaves the list (after its results went out).
  zb::Defer unlist([&] {
    // Caught here because this block may run while another exception is unwinding.
    try {
      calls->RemoveCall(call);
    } catch (...) {
      zb::ReportThreadException("Async " + call->GetName(), std::current_exception());
    }
  });

  // Declared outside the try block, so values the routine stored before failing are still
  // delivered, together with "$ERROR".
  Ref<zb::IzbListOfValues> results;
  try {
    Ref<IqxMainboard> board = Mainboard();
    Ref<IqxContextManager> manager = board->ContextManager();
    Ref<IqxContext> clone = manager->CloneContext(caller);
    clone->SetCallbacks(caller->GetCallbacks());
    manager->SetThreadContext(clone);
    // Runs at the end of the try block, before the handler and the delivery below, so result
    // callbacks do not run under the cloned context.
    zb::Defer clear([&] { manager->ClearThreadContext(); });
    // A program without a report-writer engine runs its calls without a Request.
    if (board->ModuleRegister()->FindModule(IqxRWRemoteEngine::IID)) {
      Ref<zb::IInterface> request = clone->GetRWRemoteEngine();
      // The engine is fetched before the lock is taken, so that other calls are not held up;
      // SetRequest needs the lock to keep out a simultaneous level change.
      std::lock_guard<std::recursive_mutex> guard(calls->Mutex());
      call->SetRequest(request);
    }
    routine(params, results);
  } catch (...) {
    if (!zb::CurrentTaskIsStopping()) {
      AnsiString message = zb::MakeFullErrorMessage(ErrorText(std::current_exception()));
      if (!results) results = zb::Construct<zb::TzbListOfValues>();
      if (results->ValueExists("$ERROR"))
        results->SetValue("$ERROR", message);
      else
        results->AddValue("$ERROR", message);
    }
  }
  // A stopped call delivers nothing, even if its routine finished normally; whoever terminates a
  // call must not wait for its callback.
  if (zb::CurrentTaskIsStopping()) return;
  // Runs on the pool thread. An exception from the callback is not turned into "$ERROR"; it leaves
  // this function after the call has been unlisted.
  if (onResult)
    onResult(call->GetCallID(), results);
  else
    caller->GetCallbacks()->AsyncCallReturn(call->GetCallID(), results);
}

}  // namespace

Ref<TqxAsyncCalls> TqxAsyncCalls::Create(Ref<zb::IThreadManager> pool) {
  Ref<TqxAsyncCalls> calls = zb::Construct<TqxAsyncCalls>();
  calls->calls_ = TqxCurrentCalls::Create(pool);
  calls->calls_->maxThreads = zb::GetProcessorCount();
  calls->entryPoints_ = zb::TzbStringList::Create(true);
  return calls;
}

void TqxAsyncCalls::BeforeDestruction() noexcept {
  if (!calls_) return;
  // The function is noexcept, so an exception leaving it would end the process.
  try {
    Terminate("");
  } catch (...) {
    // The pool is gone already (shut-down), and with it every task.
  }
  zb::TzbInterfacedObject::BeforeDestruction();
}

void TqxAsyncCalls::RegisterEntryPoint(const AnsiString& name, TqxAsyncRoutine routine) {
  Ref<TqxAsyncCallEntryPoint> entry = TqxAsyncCallEntryPoint::Create(std::move(routine));
  entryPoints_->Lock();
  zb::Defer unlock([&] { entryPoints_->Unlock(); });
  entryPoints_->AddObject(name, Ref<IqxAsyncCallEntryPoint>(entry));
}

bool TqxAsyncCalls::EntryPointExists(const AnsiString& name) {
  entryPoints_->Lock();
  zb::Defer unlock([&] { entryPoints_->Unlock(); });
  int32_t index = 0;
  return entryPoints_->Find(name, index);
}

// Gives a copy of the routine, usable after unlocking. MakeCall comes here holding the list lock,
// so code that holds the entry-point lock must not ask for the list lock.
TqxAsyncRoutine TqxAsyncCalls::FindRoutine(const AnsiString& name) {
  entryPoints_->Lock();
  zb::Defer unlock([&] { entryPoints_->Unlock(); });
  int32_t index = 0;
  zb::CheckCondition(entryPoints_->Find(name, index), "Invalid asynchronous call \"" + name + "\"");
  return zb::As<IqxAsyncCallEntryPoint>(entryPoints_->GetObject(index))->GetRoutine();
}

AnsiString TqxAsyncCalls::MakeCall(const AnsiString& name, const Ref<zb::IzbListOfValues>& params,
                                   int32_t priority, TqxAsyncResultProc onResult) {
  Ref<IqxContext> caller = Context();
  Ref<IqxUserAccount> account = caller ? caller->GetUserAccount() : nullptr;
  zb::CheckCondition(account != nullptr, "No user account in the calling context");

  // Admission and the reservation of the call's place are one step under the lock; the
  // task is started outside it (starting waits while the pool is full, and ending calls
  // need the lock), and its body waits until the call is listed.
  TqxAsyncRoutine routine;
  {
    std::lock_guard<std::recursive_mutex> guard(calls_->Mutex());
    // Admission is tested before the name, so a refused call gives "" even for an unregistered
    // name. FindRoutine may throw, which is why the reservation comes after it.
    if (!calls_->Admits(priority)) return "";
    routine = FindRoutine(name);
    calls_->starting.insert(priority);
  }
  bool reserved = true;
  // Needs the list lock. The flag lets it run twice without harm, here and from unreserve. Erasing
  // by iterator removes one entry: of two reservations with priority 5 one stays, where erasing by
  // value would drop both.
  auto release = [&] {
    if (!reserved) return;
    reserved = false;
    calls_->starting.erase(calls_->starting.find(priority));
  };
  // Covers the exits before the call is listed: an exception while starting the task, or a task ID
  // of 0.
  zb::Defer unreserve([&] {
    std::lock_guard<std::recursive_mutex> guard(calls_->Mutex());
    release();
  });

  AnsiString callID = zb::GetUniqueID();
  Ref<zb::IThreadManager> pool = calls_->Pool();
  Ref<TqxCurrentCalls> calls = calls_;
  int32_t taskID = pool->RunMethodTask(
      [calls, routine = std::move(routine), caller, params, onResult = std::move(onResult)] {
        ExecuteCall(calls, routine, caller, params, onResult);
      },
      "Async " + name, zb::ThreadPriority::Normal);
  if (taskID == 0) return "";

  std::lock_guard<std::recursive_mutex> guard(calls_->Mutex());
  // Reservation and listing change places under one lock, so Admits cannot count the call twice or
  // miss it.
  release();
  // If AddCall throws, the task is already running and would wait forever; this tells its body to
  // give up. Declared after the guard, it runs while the lock is still held.
  zb::Defer abandon([&] {
    calls_->abandoned.insert(taskID);
    calls_->listed.notify_all();
  });
  calls_->AddCall(name, callID, zb::MakeUserAtDomain(account->GetUserName(), account->GetDomain()),
                  priority, taskID);
  abandon.Cancel();
  // The new call may push another past the limit: with maxThreads 2 and calls 1 and 5, adding 3
  // throttles 5.
  calls_->ApplyPriorities();
  return callID;
}

int32_t TqxAsyncCalls::ChangePriority(const AnsiString& callID, int32_t newPriority) {
  std::lock_guard<std::recursive_mutex> guard(calls_->Mutex());
  Ref<IqxCallInfo> call = calls_->FindCall(callID);
  if (!call) return -1;
  int32_t old = call->GetPriority();
  call->SetPriority(newPriority);
  // SetPriority leaves the order alone, and ApplyPriorities goes by position, so the sort has to
  // come between them.
  calls_->Sort();
  calls_->ApplyPriorities();
  return old;
}

int32_t TqxAsyncCalls::GetMaxThreads() {
  std::lock_guard<std::recursive_mutex> guard(calls_->Mutex());
  return calls_->maxThreads;
}

// Lowering the limit stops no call; those now beyond it are throttled. With 0 or less all are
// throttled and new calls refused. The order does not change, so no sort is needed.
void TqxAsyncCalls::SetMaxThreads(int32_t count) {
  std::lock_guard<std::recursive_mutex> guard(calls_->Mutex());
  calls_->maxThreads = count;
  calls_->ApplyPriorities();
}

// An ID that is not running is ignored. With "", the caller must not hold the list lock, and must
// not be one of the calls, as it would wait for itself.
void TqxAsyncCalls::Terminate(const AnsiString& callID) {
  if (!callID.empty()) {
    if (Ref<IqxCallInfo> call = calls_->FindCall(callID)) call->Terminate();
    return;
  }
  // The calls are copied under the lock and awaited without it, because each ending task needs the
  // lock to unlist itself. All are asked to stop before the first wait, so they wind down side by
  // side.
  std::vector<Ref<IqxCallInfo>> running;
  {
    std::lock_guard<std::recursive_mutex> guard(calls_->Mutex());
    for (int32_t i = 0; i < calls_->GetCount(); ++i) running.push_back(calls_->GetCall(i));
  }
  for (const Ref<IqxCallInfo>& call : running) call->Terminate();
  Ref<zb::IThreadManager> pool = calls_->Pool();
  for (const Ref<IqxCallInfo>& call : running) pool->WaitForTaskEnd(call->GetTaskID());
}

}  // namespace qx
