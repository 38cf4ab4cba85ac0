#pragma once
// TaskOwner: the one owner of a pool task that works on an object (a closure over the
// object's raw `this`). Declare it as the LAST member of the object, so that it is
// destroyed first: its destructor stops the task and waits for its end before any other
// member goes away, and nobody has to remember a Stop()/Shutdown() call.
//
// A task that calls virtual hooks which subclasses override must end before the subclass
// part is destroyed, i.e. before the first destructor runs. An object of the reference-
// counted model gets that from TInterfacedObject::BeforeDestruction: its class overrides
// the hook once and stops the owner there (see TzbObjectPool), so subclasses need nothing.
//
// Stopping is cooperative: Stop sets the task's stop event (StopTask); the task ends at its
// next CheckTaskStop, Snooze or wait on that event. Stop from the task itself does not wait.
//
// Threads: Start and Stop may be called from any thread; the task ID is atomic. Start on
// an owner whose task still runs is a programming error (ZbAssert).

#include <atomic>
#include <cstdint>

#include "classlib/runtime/thread_manager.h"

namespace zb {

class TaskOwner {
 public:
  ZB_DISALLOW_COPY(TaskOwner);
  TaskOwner() = default;
  ~TaskOwner() { Stop(); }

  // Runs the routine as the task `name` on `pool` (null: the global pool, looked up again
  // when stopping, so that a pool already shut down is not kept alive). Returns the task
  // ID; 0 when the pool runs nothing (capacity 0).
  int32_t Start(TaskRoutine routine, const AnsiString& name,
                ThreadPriority priority = ThreadPriority::Normal,
                Ref<IThreadManager> pool = nullptr);
  // Asks the task to stop and waits for its end. Idempotent; a no-op when the task was
  // never started or the global pool has already been shut down (which ended the task).
  void Stop() noexcept;

  int32_t TaskID() const noexcept { return taskId_.load(); }
  bool Started() const noexcept { return taskId_.load() != 0; }

 private:
  Ref<IThreadManager> pool_;
  std::atomic<int32_t> taskId_{0};
};

}  // namespace zb
