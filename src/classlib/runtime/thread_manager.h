#pragma once
// The thread pool: every piece of background work runs as a named task on a pooled
// thread. Several pools live side by side ("Global TM", each socket group's, each
// dispatcher's); they share one process-wide task-ID counter and the same thread start
// and end procedures.
//
// Stopping is cooperative: the pool never kills a thread. StopTask sets the task's stop
// event; the task polls it with CheckTaskStop (which raises the silent EAbort) or Snooze.
//
// A task is a closure: it captures what it works on (the parameters of the call). A task
// bound to an object captures a raw pointer, never a counted reference (that would keep
// the object alive for ever); the object's destructor stops its task and waits for it.
//
// Every task body runs inside a catch-all: EAbort is dropped, anything else is reported
// as "Unexpected error in thread \"<name>\"" through the error-report hook (the event log
// installs one that writes a type-4 "Internal" event), and the thread lives on.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "classlib/base/ansi_text.h"
#include "classlib/base/exception.h"
#include "classlib/base/interface.h"
#include "classlib/runtime/event.h"
#include "classlib/runtime/main_thread_queue.h"

namespace zb {

// Thread priorities as callers pass them: 0 idle ... 3 normal ... 6 time-critical.
enum class ThreadPriority : uint8_t {
  Idle = 0,
  Lowest = 1,
  Lower = 2,
  Normal = 3,
  Higher = 4,
  Highest = 5,
  TimeCritical = 6,
};

using TaskRoutine = std::function<void()>;

class IThreadManager : public virtual IInterface {
 public:
  ZB_IID("{995E7838-BDC8-4B99-A342-6B3318B267F2}");
  // Runs the routine on a free thread (waiting for one while the pool is full); returns
  // the task's ID, 0 when the pool's capacity is 0 (nothing runs then).
  virtual int32_t RunTask(TaskRoutine routine, const AnsiString& taskName,
                          ThreadPriority priority = ThreadPriority::Normal) = 0;
  // The same for a method bound to its object (a closure over a raw object pointer).
  virtual int32_t RunMethodTask(TaskRoutine method, const AnsiString& taskName,
                                ThreadPriority priority = ThreadPriority::Normal) = 0;
  // Runs the routine on the main thread and returns when it has run; an exception raised
  // there is raised again here. On the main thread it runs directly; any other caller
  // must be a pool thread ("Alien thread").
  virtual void RunInMainThread(TaskRoutine routine) = 0;
  virtual void RunMethodInMainThread(TaskRoutine method) = 0;
  // Waits until the task has ended; 0 waits until no thread of the pool is busy (the
  // calling task itself excepted). A task waiting for its own ID returns at once.
  virtual void WaitForTaskEnd(int32_t taskId) = 0;
  virtual void SetCapacity(int32_t count) = 0;
  virtual int32_t GetCapacity() = 0;
  // "Proc 1: <task>  Proc 2: " ... one entry per thread in list order.
  virtual AnsiString GetStatusText() = 0;
  // Sets the stop event of the thread that runs the task (0: of every thread).
  virtual void StopTask(int32_t taskId) = 0;
  // False only while a thread of this pool runs the task and has not been told to
  // terminate. 0 means the calling thread's own task.
  virtual bool TaskIsFinished(int32_t taskId) = 0;
  // The system thread ID of the thread that runs the task; 0 when none does.
  virtual uint32_t GetTaskThreadID(int32_t taskId) = 0;
  virtual int32_t GetIdleThreadLifetime() = 0;
  // Takes effect at each thread's next wait.
  virtual void SetIdleThreadLifetime(int32_t milliseconds) = 0;
  // True when the pool holds at least Capacity threads and none is free.
  virtual bool AllThreadsBusy() = 0;
  // True when no thread of the pool is busy (also for an empty pool).
  virtual bool AllThreadsIdle() = 0;
};

// A pool. Create it with TThreadManager::Create(name); destroying it (its last reference)
// stops and waits for every task, then ends and joins every thread. Threads are created
// on demand up to the capacity (4 x the processor count at creation) and end after the
// idle lifetime (15 minutes at creation). All operations are thread-safe.
class TThreadManager : public TInterfacedObject, public IThreadManager {
  ZB_INTERFACES(TInterfacedObject, IThreadManager)
 public:
  static Ref<TThreadManager> Create(const AnsiString& name);
  ~TThreadManager() override;

  int32_t RunTask(TaskRoutine routine, const AnsiString& taskName,
                  ThreadPriority priority = ThreadPriority::Normal) override;
  int32_t RunMethodTask(TaskRoutine method, const AnsiString& taskName,
                        ThreadPriority priority = ThreadPriority::Normal) override;
  void RunInMainThread(TaskRoutine routine) override;
  void RunMethodInMainThread(TaskRoutine method) override;
  void WaitForTaskEnd(int32_t taskId) override;
  void SetCapacity(int32_t count) override;
  int32_t GetCapacity() override;
  AnsiString GetStatusText() override;
  void StopTask(int32_t taskId) override;
  bool TaskIsFinished(int32_t taskId) override;
  uint32_t GetTaskThreadID(int32_t taskId) override;
  int32_t GetIdleThreadLifetime() override;
  void SetIdleThreadLifetime(int32_t milliseconds) override;
  bool AllThreadsBusy() override;
  bool AllThreadsIdle() override;

  const AnsiString& Name() const { return name_; }

  struct Core;  // shared with the pool's threads, which may outlive this object briefly

 protected:
  TThreadManager() = default;
  template <class T>
  friend Ref<T> Construct();

 private:
  AnsiString name_;
  std::shared_ptr<Core> core_;
};

// The process-wide pool "Global TM" (capacity 1000), created on first use. After it has
// been released at shut-down, a request raises EAssertionFailed
// "Global Thread Manager is destroyed".
Ref<IThreadManager> GlobalThreadManager();
bool GlobalThreadManagerExists();

int32_t GetProcessorCount();
// The task ID of the calling pool thread; 0 on any other thread.
int32_t CurrentTaskID();
// True on a pool thread whose stop event is set or which has no task; false elsewhere.
bool CurrentTaskIsStopping();
// Raises EAbort "Operation aborted" when CurrentTaskIsStopping().
void CheckTaskStop();
[[noreturn]] void RaiseAbort();
// Sleeps in steps of at most 100 ms, checking for a stop request before each step (which
// raises EAbort). With a handle, returns false as soon as the handle is set. True when
// the full time passed. Snooze(0) returns true at once without the stop check. On the
// main thread the wait pumps the main-thread call queue.
bool Snooze(uint32_t milliseconds, TEvent* handle = nullptr);

// Procedures every pool thread of every pool calls when it begins and when it ends, in
// registration order. Either may be null; duplicates are ignored.
using ThreadCallback = void (*)();
void RegisterThreadCallbacks(ThreadCallback onStart, ThreadCallback onEnd);
void UnregisterThreadCallbacks(ThreadCallback onStart, ThreadCallback onEnd);

// Error reports of pool tasks and secondary threads. The hook receives the event text
// ("Unexpected error in thread \"<name>\"") and the details (message, "\r\r", stack
// text). Without a hook reports are dropped.
using ErrorReportHook = void (*)(const AnsiString& text, const AnsiString& details);
void SetErrorReportHook(ErrorReportHook hook);
// Reports an exception that escaped a task or thread body: EAbort is dropped; anything
// else goes to the hook. For catch-alls of threads outside the pools too.
void ReportThreadException(const AnsiString& threadName, std::exception_ptr error) noexcept;

// Start-up: names the main thread "Main Thread" and creates the global pool. Shut-down:
// stops and waits for the global pool's tasks and releases it.
void InitThreadManager();
void FiniThreadManager();

namespace detail {
// Sets the value the task-ID counter hands out next (tests of the wrap-around).
void SetNextTaskIdForTest(uint32_t next);
// The stop event of the calling pool thread's task; null on any other thread.
TEvent* CurrentTaskStopEvent() noexcept;
}  // namespace detail

}  // namespace zb
