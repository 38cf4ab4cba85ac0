/*
 * Runs named tasks on pools of reusable threads and keeps one global pool. RunTask puts a routine
 * into the slot of a free thread, or of a new one while the pool is below its capacity. ThreadLoop
 * on that thread runs it, reports what it threw, clears the slot and signals the task's end event,
 * on which WaitForTaskEnd waits. Stopping is cooperative: StopTask sets an event that
 * CheckTaskStop and Snooze look at. The thread list has one lock and each slot its own; where both
 * are held, the list lock is taken first.
 */
#include "classlib/runtime/thread_manager.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "classlib/runtime/error_text.h"
#include "classlib/runtime/task_end_hook.h"
#include "platform/thread_name.h"

namespace zb {

// ---- process-wide state ----------------------------------------------------------------

namespace {

struct TaskThread;

// Null on a thread that belongs to no pool, the main thread among them. ThreadLoop sets it to the
// slot of its thread, whichever pool that is in.
thread_local TaskThread* t_current = nullptr;

std::atomic<uint32_t> g_taskCounter{0};

// Task IDs skip 0, which stands for "no task" or "all tasks". The counter wraps: after 0xFFFFFFFF
// the sum is 0, so the loop draws again and gives 1. From 0x80000000 on the IDs are negative, so
// test them against 0 and not with "> 0".
int32_t NextTaskId() {
  uint32_t id = g_taskCounter.fetch_add(1, std::memory_order_relaxed) + 1;
  while (id == 0) id = g_taskCounter.fetch_add(1, std::memory_order_relaxed) + 1;
  return static_cast<int32_t>(id);
}

// The callbacks run with the list's lock held. Once Remove returns, the callback is therefore not
// running on another thread, but a callback must not add to or remove from its own list.
struct CallbackList {
  std::mutex lock;
  std::vector<ThreadCallback> procs;
  std::atomic<bool> any{false};  // procs is not empty: lets every task skip the lock
  void Add(ThreadCallback p) {
    if (!p) return;
    std::lock_guard<std::mutex> guard(lock);
    if (std::find(procs.begin(), procs.end(), p) == procs.end()) procs.push_back(p);
    any.store(true);
  }
  void Remove(ThreadCallback p) {
    if (!p) return;
    std::lock_guard<std::mutex> guard(lock);
    std::erase(procs, p);
    any.store(!procs.empty());
  }
  void CallAll(const AnsiString& threadName) noexcept {
    if (!any.load()) return;
    std::lock_guard<std::mutex> guard(lock);
    for (ThreadCallback p : procs) {
      try {
        p();
      } catch (...) {
        // One failing callback does not keep the later ones from running.
        ReportThreadException(threadName, std::current_exception());
      }
    }
  }
};

// Intentionally never freed: pool threads may still run them while the process exits.
CallbackList& StartCallbacks() {
  static auto* list = new CallbackList();
  return *list;
}
CallbackList& TaskEndCallbacks() {
  static auto* list = new CallbackList();
  return *list;
}
CallbackList& EndCallbacks() {
  static auto* list = new CallbackList();
  return *list;
}

// While this is null, thread errors are dropped without a report.
std::atomic<ErrorReportHook> g_errorHook{nullptr};

}  // namespace

// ---- pool core and threads -------------------------------------------------------------

namespace {

// One pool thread and the slot for its current task. The slot lock guards the routine, name,
// priority, end event and the two flags. The task ID is atomic because StopTask and
// GetTaskThreadID read it without that lock.
struct TaskThread {
  std::shared_ptr<TThreadManager::Core> core;
  std::mutex slotLock;
  TEvent wake{false, false};
  TEvent stop{true, false};
  TEvent started{true, false};
  std::atomic<int32_t> taskId{0};
  AnsiString taskName;
  TaskRoutine routine;
  std::shared_ptr<TEvent> done;  // set when the current task has ended
  ThreadPriority priority = ThreadPriority::Normal;
  bool busy = false;
  // Once set, StartOn gives the thread no more tasks; one it has already accepted still runs.
  bool terminated = false;
  std::atomic<uint32_t> tid{0};
  std::thread thread;
};

}  // namespace

// Shared by the pool object and its threads: each TaskThread holds a reference, so an ending
// thread can still use the core after the pool object is gone. The cycle through the thread list
// breaks when ThreadLoop erases its own entry.
struct TThreadManager::Core {
  AnsiString name;
  std::mutex listLock;
  std::condition_variable freed;
  std::vector<std::shared_ptr<TaskThread>> threads;
  std::vector<std::thread> finished;  // handles of ended threads, joined later
  int32_t capacity = 0;
  bool orphaned = false;  // the pool object is gone; ending threads detach themselves
  // In milliseconds: 900000 is 15 minutes.
  std::atomic<int32_t> idleLifetime{900000};

  void ThreadLoop(const std::shared_ptr<TaskThread>& self);
  // Under the list lock: hands the task to a free thread; 0 when it was not free.
  int32_t StartOn(TaskThread& t, TaskRoutine& routine, const AnsiString& name,
                  ThreadPriority priority);
  // Empties the list under the lock and hands the handles out, so that the caller can join them
  // without holding it.
  std::vector<std::thread> TakeFinished() {
    std::lock_guard<std::mutex> guard(listLock);
    return std::exchange(finished, {});
  }
};

namespace {
void JoinAll(std::vector<std::thread>& threads) {
  for (std::thread& t : threads) {
    // A thread cannot join itself, so its own handle is let go.
    if (t.get_id() == std::this_thread::get_id())
      t.detach();
    else if (t.joinable())
      t.join();
  }
}
}  // namespace

int32_t TThreadManager::Core::StartOn(TaskThread& t, TaskRoutine& routine,
                                      const AnsiString& taskName, ThreadPriority priority) {
  int32_t id;
  {
    std::lock_guard<std::mutex> slot(t.slotLock);
    // Refused before the routine is moved from, so that RunTask can offer the same routine to the
    // next thread.
    if (t.busy || t.terminated) return 0;
    id = NextTaskId();
    t.routine = std::move(routine);
    t.taskName = taskName;
    t.priority = priority;
    // A new event for each task: someone still waiting on the previous task keeps that task's
    // event and is not held up by this one.
    t.done = std::make_shared<TEvent>(true, false);
    t.busy = true;
    t.taskId.store(id);
    // Clears a stop request left from an earlier task or from StopTask(0) on an idle thread.
    // RunTask holds the list lock here, as StopTask does, so a request for the new ID cannot be
    // lost to this reset.
    t.stop.Reset();
  }
  // Woken once the slot is free: the thread takes the slot lock first thing. (A thread
  // that found the task on its own before this is only woken once more, in vain.)
  t.wake.Set();
  return id;
}

void TThreadManager::Core::ThreadLoop(const std::shared_ptr<TaskThread>& self) {
  t_current = self.get();
  uint32_t tid = platform::CurrentThreadId();
  self->tid.store(tid);
  AnsiString threadLabel = name + ": Free Thread";
  SetThreadName(tid, threadLabel);
  // Set after the thread ID is stored, because GetTaskThreadID waits for this event and then reads
  // the ID.
  self->started.Set();
  StartCallbacks().CallAll(threadLabel);
  for (;;) {
    bool woke = self->wake.WaitFor(idleLifetime.load());
    std::unique_lock<std::mutex> slot(self->slotLock);
    // The slot decides, not the wait's result: a task handed over just as the idle time ran out is
    // still run. Retiring under the slot lock means StartOn either comes first or sees the thread
    // as terminated.
    if (!self->busy) {
      if (!woke) self->terminated = true;
      if (self->terminated) break;
      continue;
    }
    TaskRoutine routine = std::move(self->routine);
    AnsiString taskName = self->taskName;
    // Kept in a local, since the slot's reference is dropped before the event is set.
    std::shared_ptr<TEvent> done = self->done;
    slot.unlock();

    SetThreadName(tid, name + ": " + taskName);
    std::exception_ptr error;
    try {
      routine();
    } catch (...) {
      error = std::current_exception();
    }
    // Destructors of captured objects may throw too. The routine's own error takes precedence, so
    // one report at most comes from this task.
    try {
      routine = nullptr;  // releases what the task captured
    } catch (...) {
      if (!error) error = std::current_exception();
    }
    // Reported before the task counts as ended, so that a waiter sees the report.
    if (error) ReportThreadException(taskName, error);
    // The slot is still busy and keeps its task ID here, so the callbacks see CurrentTaskID of the
    // task that is ending.
    TaskEndCallbacks().CallAll(taskName);
    {
      std::lock_guard<std::mutex> guard(self->slotLock);
      self->priority = ThreadPriority::Normal;
      self->taskName.clear();
      self->taskId.store(0);
      self->done.reset();
      self->busy = false;
    }
    SetThreadName(tid, threadLabel);
    // Set after the slot is cleared, so that a released waiter finds the task gone and its ID no
    // longer in use.
    done->Set();
    // The list lock orders this against a RunTask about to wait for a free thread; the
    // waiters are woken after it is let go.
    { std::lock_guard<std::mutex> guard(listLock); }
    freed.notify_all();
  }
  // The task ID is 0 by now while t_current is still set, so CheckTaskStop raises EAbort in an end
  // callback.
  EndCallbacks().CallAll(threadLabel);
  t_current = nullptr;
  std::lock_guard<std::mutex> guard(listLock);
  auto it = std::find(threads.begin(), threads.end(), self);
  if (it != threads.end()) threads.erase(it);
  // With the pool object gone nobody would join the handle. Otherwise the next RunTask or the
  // destructor joins it.
  if (orphaned)
    self->thread.detach();
  else
    finished.push_back(std::move(self->thread));
  freed.notify_all();
}

Ref<TThreadManager> TThreadManager::Create(const AnsiString& name) {
  Ref<TThreadManager> pool = Construct<TThreadManager>();
  pool->name_ = name;
  pool->core_ = std::make_shared<Core>();
  pool->core_->name = name;
  // A starting value that SetCapacity can change: 8 processors give 32 threads.
  pool->core_->capacity = 4 * GetProcessorCount();
  return pool;
}

// Stops and awaits the tasks, then retires the threads. The last reference may be released by a
// task of this very pool; its thread cannot wait for itself, so it is left out of the wait and
// detaches later through the orphaned flag.
TThreadManager::~TThreadManager() {
  if (!core_) return;
  StopTask(0);
  WaitForTaskEnd(0);
  SetCapacity(0);
  std::vector<std::thread> toJoin;
  {
    std::unique_lock<std::mutex> guard(core_->listLock);
    TaskThread* self = t_current;
    core_->freed.wait(guard, [&] {
      return core_->threads.empty() ||
             (core_->threads.size() == 1 && core_->threads[0].get() == self);
    });
    core_->orphaned = true;
    toJoin = std::exchange(core_->finished, {});
  }
  JoinAll(toJoin);
}

// Blocks while the pool is at capacity and no thread is free. Returns 0, with the routine not run,
// when the capacity is 0, also when it drops to 0 during the wait.
int32_t TThreadManager::RunTask(TaskRoutine routine, const AnsiString& taskName,
                                ThreadPriority priority) {
  // Joined before the list lock is taken, so that a thread still winding down does not hold up
  // other callers.
  std::vector<std::thread> ended = core_->TakeFinished();
  JoinAll(ended);
  std::unique_lock<std::mutex> guard(core_->listLock);
  for (;;) {
    if (core_->capacity == 0) return 0;
    for (auto& t : core_->threads) {
      if (int32_t id = core_->StartOn(*t, routine, taskName, priority)) return id;
    }
    if (static_cast<int32_t>(core_->threads.size()) < core_->capacity) {
      // A new thread gets its task before it runs, so the caller does not wait for the
      // system to schedule it; it runs the start callbacks first, then the task.
      auto t = std::make_shared<TaskThread>();
      t->core = core_;
      int32_t id = core_->StartOn(*t, routine, taskName, priority);
      // A raw pointer is enough: the closure holds the slot, and the slot holds the core.
      Core* core = core_.get();
      t->thread = std::thread([core, t] { core->ThreadLoop(t); });
      core_->threads.push_back(t);
      return id;
    }
    core_->freed.wait(guard);
  }
}

int32_t TThreadManager::RunMethodTask(TaskRoutine method, const AnsiString& taskName,
                                      ThreadPriority priority) {
  return RunTask(std::move(method), taskName, priority);
}

void TThreadManager::RunInMainThread(TaskRoutine routine) {
  if (platform::IsMainThread()) {
    routine();
    return;
  }
  // Off the main thread, only pool threads may call this.
  CheckCondition(t_current != nullptr, "Alien thread");
  detail::CallInMainThread(std::move(routine));
}

void TThreadManager::RunMethodInMainThread(TaskRoutine method) {
  RunInMainThread(std::move(method));
}

// With ID 0 it looks again after each wait until no other thread is busy, so tasks started
// meanwhile are awaited too. An ID that no busy thread carries returns at once. The wait itself
// happens outside both locks, on a shared reference to the end event.
void TThreadManager::WaitForTaskEnd(int32_t taskId) {
  for (;;) {
    std::shared_ptr<TEvent> done;
    {
      std::lock_guard<std::mutex> guard(core_->listLock);
      if (core_->capacity == 0 && core_->threads.empty()) return;
      for (auto& t : core_->threads) {
        if (t.get() == t_current) continue;  // never wait on the calling task itself
        std::lock_guard<std::mutex> slot(t->slotLock);
        if (!t->busy) continue;
        if (taskId == 0 || t->taskId.load() == taskId) {
          done = t->done;
          break;
        }
      }
    }
    if (!done) return;
    TEvent* e = done.get();
    detail::WaitAnyPumping(&e, 1, -1);
    if (taskId != 0) return;
  }
}

// Threads from position `count` on are retired, and their tasks are asked to stop but not awaited.
// Lowering three threads to 1 keeps the first and marks the other two. The broadcast lets a
// blocked RunTask check the new capacity.
void TThreadManager::SetCapacity(int32_t count) {
  if (count < 0) count = 0;
  std::lock_guard<std::mutex> guard(core_->listLock);
  for (size_t i = static_cast<size_t>(count); i < core_->threads.size(); ++i) {
    TaskThread& t = *core_->threads[i];
    {
      std::lock_guard<std::mutex> slot(t.slotLock);
      t.terminated = true;
    }
    t.stop.Set();
    t.wake.Set();
  }
  core_->capacity = count;
  core_->freed.notify_all();
}

int32_t TThreadManager::GetCapacity() {
  std::lock_guard<std::mutex> guard(core_->listLock);
  return core_->capacity;
}

AnsiString TThreadManager::GetStatusText() {
  std::lock_guard<std::mutex> guard(core_->listLock);
  AnsiString text;
  int position = 0;
  for (auto& t : core_->threads) {
    if (position > 0) text += "  ";
    std::lock_guard<std::mutex> slot(t->slotLock);
    // A free thread shows an empty name, as in "Proc 1: Load  Proc 2: ".
    text += "Proc " + std::to_string(++position) + ": " + t->taskName;
  }
  return text;
}

void TThreadManager::StopTask(int32_t taskId) {
  std::lock_guard<std::mutex> guard(core_->listLock);
  for (auto& t : core_->threads) {
    // The list lock keeps RunTask from giving the thread another task between the comparison and
    // the request.
    if (taskId == 0 || t->taskId.load() == taskId) t->stop.Set();
  }
}

bool TThreadManager::TaskIsFinished(int32_t taskId) {
  // 0 asks about the calling task; outside a task the answer is true. An ID that no busy thread
  // carries also counts as finished.
  if (taskId == 0) taskId = CurrentTaskID();
  if (taskId == 0) return true;
  std::lock_guard<std::mutex> guard(core_->listLock);
  for (auto& t : core_->threads) {
    std::lock_guard<std::mutex> slot(t->slotLock);
    if (t->busy && t->taskId.load() == taskId) return t->terminated;
  }
  return true;
}

uint32_t TThreadManager::GetTaskThreadID(int32_t taskId) {
  if (taskId == 0) return 0;
  std::shared_ptr<TaskThread> thread;
  {
    std::lock_guard<std::mutex> guard(core_->listLock);
    for (auto& t : core_->threads) {
      if (t->taskId.load() == taskId) {
        // The reference keeps the slot alive for the wait below, which is made without the list
        // lock.
        thread = t;
        break;
      }
    }
  }
  if (!thread) return 0;
  thread->started.WaitFor();  // a thread just created publishes its ID first thing
  return thread->tid.load();
}

int32_t TThreadManager::GetIdleThreadLifetime() { return core_->idleLifetime.load(); }

void TThreadManager::SetIdleThreadLifetime(int32_t milliseconds) {
  // Read at the start of each idle wait, so threads already waiting keep the old time.
  core_->idleLifetime.store(milliseconds);
}

// True when a new task would have to wait or be refused. Below capacity a thread could still be
// added, and a terminated thread takes no task, so it counts as busy.
bool TThreadManager::AllThreadsBusy() {
  std::lock_guard<std::mutex> guard(core_->listLock);
  if (static_cast<int32_t>(core_->threads.size()) < core_->capacity) return false;
  for (auto& t : core_->threads) {
    std::lock_guard<std::mutex> slot(t->slotLock);
    if (!t->busy && !t->terminated) return false;
  }
  return true;
}

bool TThreadManager::AllThreadsIdle() {
  std::lock_guard<std::mutex> guard(core_->listLock);
  for (auto& t : core_->threads) {
    std::lock_guard<std::mutex> slot(t->slotLock);
    if (t->busy) return false;
  }
  return true;
}

// ---- global pool and task helpers ------------------------------------------------------

namespace {
std::mutex g_globalLock;
// Held in a never-freed slot: the pool is released by FiniThreadManager, not by exit.
Ref<IThreadManager>& GlobalSlot() {
  static auto* slot = new Ref<IThreadManager>();
  return *slot;
}
bool g_globalDestroyed = false;
}  // namespace

// Creates the pool on first use. After FiniThreadManager it asserts instead of creating another,
// until InitThreadManager clears the flag.
Ref<IThreadManager> GlobalThreadManager() {
  std::lock_guard<std::mutex> guard(g_globalLock);
  ZbAssert(!g_globalDestroyed, "Global Thread Manager is destroyed");
  Ref<IThreadManager>& slot = GlobalSlot();
  if (!slot) {
    Ref<TThreadManager> pool = TThreadManager::Create("Global TM");
    pool->SetCapacity(1000);
    slot = pool;
  }
  return slot;
}

bool GlobalThreadManagerExists() {
  std::lock_guard<std::mutex> guard(g_globalLock);
  return static_cast<bool>(GlobalSlot());
}

int32_t GetProcessorCount() {
  // Asked once: the system reads it from a file on every call, and each pool asks.
  static const int32_t count = [] {
    // The standard library may return 0 when the count is not known.
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int32_t>(n);
  }();
  return count;
}

int32_t CurrentTaskID() { return t_current ? t_current->taskId.load() : 0; }

bool CurrentTaskIsStopping() {
  TaskThread* t = t_current;
  if (!t) return false;
  // ID 0 on a pool thread means that no task is running there, which counts as stopping.
  return t->taskId.load() == 0 || t->stop.IsSet();
}

void CheckTaskStop() {
  if (CurrentTaskIsStopping()) RaiseAbort();
}

void RaiseAbort() { throw EAbort("Operation aborted"); }

// True after the full time, false as soon as `handle` is signalled; a stop request raises EAbort.
// A time of 0 returns before any stop check.
bool Snooze(uint32_t milliseconds, TEvent* handle) {
  if (milliseconds == 0) return true;
  // Measured against a deadline, so that a step that wakes early (a pumped main-thread
  // call, a spurious wake-up) never shortens the whole sleep.
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  TEvent sleeper;
  for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
    CheckTaskStop();
    // Steps of at most 100 ms: 250 ms takes about 100, 100 and 50. Rounding up turns a rest of 0.4
    // ms into 1, where rounding down would give waits of 0 in a busy loop.
    int64_t step = std::min<int64_t>(
        100, std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count());
    // A stop request ends the step early; the check above then raises.
    TEvent* events[2] = {handle ? handle : &sleeper, t_current ? &t_current->stop : nullptr};
    int i = detail::WaitAnyPumping(events, events[1] ? 2 : 1, step);
    if (i == 0) {
      if (handle) return false;
    } else if (i == 1) {
      CheckTaskStop();
    }
  }
  return true;
}

void RegisterThreadCallbacks(ThreadCallback onStart, ThreadCallback onEnd) {
  StartCallbacks().Add(onStart);
  EndCallbacks().Add(onEnd);
}

void UnregisterThreadCallbacks(ThreadCallback onStart, ThreadCallback onEnd) {
  StartCallbacks().Remove(onStart);
  EndCallbacks().Remove(onEnd);
}

void RegisterTaskEndCallback(ThreadCallback onEnd) { TaskEndCallbacks().Add(onEnd); }

void UnregisterTaskEndCallback(ThreadCallback onEnd) { TaskEndCallbacks().Remove(onEnd); }

void SetErrorReportHook(ErrorReportHook hook) { g_errorHook.store(hook); }

void ReportThreadException(const AnsiString& threadName, std::exception_ptr error) noexcept {
  try {
    AnsiString message;
    AnsiString stack;
    try {
      std::rethrow_exception(error);
    } catch (const EAbort&) {
      return;
    } catch (const Exception& e) {
      message = e.Message();
      stack = GetStackInfo(&e, nullptr);
    } catch (const std::exception& e) {
      message = e.what();
      stack = GetStackInfo(&e, nullptr);
    } catch (...) {
      message = "Unknown exception";
      stack = GetStackInfo(nullptr, nullptr);
    }
    // Loaded once, so that a hook cleared meanwhile cannot turn null between the test and the
    // call.
    ErrorReportHook hook = g_errorHook.load();
    if (!hook) return;
    AnsiString name =
        threadName.empty() ? "#" + std::to_string(platform::CurrentThreadId()) : threadName;
    hook("Unexpected error in thread \"" + name + "\"", message + "\r\r" + stack);
  } catch (...) {
    // Reporting must never take the thread down.
  }
}

// ---- start-up --------------------------------------------------------------------------

void InitThreadManager() {
  SetThreadName(platform::CurrentThreadId(), "Main Thread");
  {
    std::lock_guard<std::mutex> guard(g_globalLock);
    g_globalDestroyed = false;
  }
  GlobalThreadManager();
}

void FiniThreadManager() {
  Ref<IThreadManager> pool;
  {
    std::lock_guard<std::mutex> guard(g_globalLock);
    // Taken out under the lock but stopped outside it, so that ending tasks can still call
    // GlobalThreadManagerExists without blocking the shutdown.
    pool = std::move(GlobalSlot());
    GlobalSlot() = nullptr;
    g_globalDestroyed = true;
  }
  if (!pool) return;
  pool->StopTask(0);
  pool->WaitForTaskEnd(0);
}

namespace detail {
// The next ID drawn is `next` itself; 0 stores 0xFFFFFFFF, and the draw then skips to 1.
void SetNextTaskIdForTest(uint32_t next) { g_taskCounter.store(next - 1); }
TEvent* CurrentTaskStopEvent() noexcept { return t_current ? &t_current->stop : nullptr; }
}  // namespace detail

}  // namespace zb
