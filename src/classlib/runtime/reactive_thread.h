#pragma once
// TReactiveThread: an event-driven loop that runs as one task of the global pool. It waits
// for Wakeup (or a stop request) and runs one step per wake.
//
// The step is either a closure given to the constructor or the WorkStep override of a
// derived class. Its task belongs to a TaskOwner declared last, so destroying the loop
// stops the task and waits for its end before any other member goes. An owner object
// that keeps the loop as its own last member gets the same order: no step runs on a
// half-destroyed owner. A derived class that overrides WorkStep still calls Stop() at the
// start of its destructor: the base part's owner ends the task only after the derived
// part is gone.
//
// The loop cannot wait for itself: a step must not destroy its own loop (or the owner
// that holds it), since the task would go on over freed members.

#include <atomic>
#include <cstdint>

#include "classlib/runtime/task_owner.h"

namespace zb {

class TReactiveThread {
 public:
  ZB_DISALLOW_COPY(TReactiveThread);
  TReactiveThread() = default;
  // A loop whose step is the routine (called on the loop's task, one call per wake).
  explicit TReactiveThread(TaskRoutine step) : step_(std::move(step)) {}
  virtual ~TReactiveThread() = default;

  void Start(const AnsiString& name);
  void Stop() noexcept { task_.Stop(); }
  void Wakeup() { wake_.Set(); }
  // True from Start until the loop has ended (stopped, or ended by an error).
  bool Active() const { return running_.load(); }
  int32_t TaskID() const { return running_.load() ? task_.TaskID() : 0; }

 protected:
  virtual void OnStart() {}
  // Runs the closure given to the constructor; derived classes override it instead.
  virtual void WorkStep() {
    if (step_) step_();
  }
  virtual void OnStop() {}

 private:
  void Loop();
  TaskRoutine step_;
  TEvent wake_;
  std::atomic<bool> running_{false};
  TaskOwner task_;  // last: stopped and waited for before the members above go
};

}  // namespace zb
