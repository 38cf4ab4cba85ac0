/*
 * Ties one pool task to its owner: Start records the task's ID and pool, and Stop takes the ID
 * back, requests the stop and waits for the end.
 */
#include "classlib/runtime/task_owner.h"

namespace zb {

int32_t TaskOwner::Start(TaskRoutine routine, const AnsiString& name, ThreadPriority priority,
                         Ref<IThreadManager> pool) {
  ZbAssert(taskId_.load() == 0, "Task \"" + name + "\" is already running");
  pool_ = std::move(pool);
  IThreadManager& runner = pool_ ? *pool_ : *GlobalThreadManager();
  int32_t id = runner.RunMethodTask(std::move(routine), name, priority);
  taskId_.store(id);
  return id;
}

void TaskOwner::Stop() noexcept {
  // The exchange lets just one of several concurrent callers see the ID; the others return at once
  // without waiting.
  int32_t id = taskId_.exchange(0);
  if (id == 0) return;
  try {
    Ref<IThreadManager> pool = pool_;
    if (!pool) {
      if (!GlobalThreadManagerExists()) return;
      pool = GlobalThreadManager();
    }
    pool->StopTask(id);
    pool->WaitForTaskEnd(id);
  } catch (...) {
    // Stop also runs in the destructor, so a failure is reported instead of thrown.
    ReportThreadException("", std::current_exception());
  }
}

}  // namespace zb
