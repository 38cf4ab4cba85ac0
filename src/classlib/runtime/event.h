#pragma once
// The wait handle of the class library (TEvent): what pool threads, tasks and callers
// wait on.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "classlib/base/interface.h"

namespace zb {

// One step of a short busy wait: tells the processor the thread is spinning.
inline void CpuRelax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// A wait handle: a manual-reset or auto-reset event. Any thread may set, reset or wait.
// An auto-reset event wakes one waiter and clears itself; a manual-reset one stays set
// until Reset.
class TEvent {
 public:
  ZB_DISALLOW_COPY(TEvent);
  explicit TEvent(bool manualReset = false, bool initiallySet = false)
      : manualReset_(manualReset), signaled_(initiallySet) {}
  ~TEvent();

  void Set();
  void Reset();
  // True when the event was (or became) set within timeoutMs (negative: no limit). An
  // auto-reset event is consumed by a successful wait.
  bool WaitFor(int64_t timeoutMs = -1);
  // Zero-time test; consumes an auto-reset event.
  bool IsSet() { return WaitFor(0); }

  // Waits for the first of several events; returns its index, or -1 on time-out. When
  // more than one is set, the lowest index wins (and only that one is consumed).
  static int WaitForAny(TEvent* const* events, int count, int64_t timeoutMs = -1);

 private:
  struct Waiter;
  bool TryConsumeLocked();
  std::mutex lock_;
  const bool manualReset_;
  bool signaled_;
  int sleepers_ = 0;                // WaitFor calls asleep on wakes_ (guarded by lock_)
  std::atomic<uint32_t> wakes_{0};  // the futex word: changed (under lock_) by each wake
  std::vector<Waiter*> waiters_;
  std::atomic<int> notifying_{0};  // Set calls between letting go of lock_ and waking
};

}  // namespace zb
