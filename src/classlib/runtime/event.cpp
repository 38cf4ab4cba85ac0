#include "classlib/runtime/event.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <ctime>
#include <optional>
#include <thread>

namespace zb {

struct TEvent::Waiter {
  std::mutex m;
  std::condition_variable cv;
  bool fired = false;
};

namespace {

// Waits while *word holds expected, at most timeout (none: no limit); woken by FutexWake.
void FutexWait(std::atomic<uint32_t>& word, uint32_t expected,
               std::optional<std::chrono::nanoseconds> timeout) {
  timespec ts{};
  if (timeout) {
    ts.tv_sec = time_t(timeout->count() / 1000000000);
    ts.tv_nsec = long(timeout->count() % 1000000000);
  }
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected,
          timeout ? &ts : nullptr, nullptr, 0);
}

void FutexWake(std::atomic<uint32_t>& word, int count) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr,
          nullptr, 0);
}

}  // namespace

TEvent::~TEvent() {
  // A waiter woken by Set may destroy the event while Set still wakes.
  while (notifying_.load(std::memory_order_acquire) != 0) std::this_thread::yield();
}

void TEvent::Set() {
  std::unique_lock<std::mutex> guard(lock_);
  signaled_ = true;
  // Waiters of WaitForAny go once unregistered: they are woken under the lock.
  for (Waiter* w : waiters_) {
    std::lock_guard<std::mutex> wg(w->m);
    w->fired = true;
    w->cv.notify_one();
  }
  if (sleepers_ == 0) return;
  // Sleeping waiters are woken after the lock is let go, so that the woken thread does not
  // block on it at once.
  wakes_.fetch_add(1, std::memory_order_relaxed);
  notifying_.fetch_add(1, std::memory_order_relaxed);
  guard.unlock();
  FutexWake(wakes_, manualReset_ ? INT_MAX : 1);
  notifying_.fetch_sub(1, std::memory_order_release);
}

void TEvent::Reset() {
  std::lock_guard<std::mutex> guard(lock_);
  signaled_ = false;
}

bool TEvent::TryConsumeLocked() {
  if (!signaled_) return false;
  if (!manualReset_) signaled_ = false;
  return true;
}

bool TEvent::WaitFor(int64_t timeoutMs) {
  // The wait is on a futex word of its own rather than a condition variable: a thread woken
  // from a condition takes its mutex back marked as contended, so every wait that slept
  // would cost its waiter a further wake-up call when it lets go of the lock.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (timeoutMs >= 0)
    deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    if (TryConsumeLocked()) return true;
    std::optional<std::chrono::nanoseconds> left;
    if (deadline) {
      left = *deadline - std::chrono::steady_clock::now();
      if (left->count() <= 0) return false;
    }
    const uint32_t seen = wakes_.load(std::memory_order_relaxed);
    ++sleepers_;
    guard.unlock();
    FutexWait(wakes_, seen, left);
    guard.lock();
    --sleepers_;
  }
}

int TEvent::WaitForAny(TEvent* const* events, int count, int64_t timeoutMs) {
  Waiter w;
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max<int64_t>(timeoutMs, 0));
  int registered = 0;
  auto unregister = [&] {
    for (int i = 0; i < registered; ++i) {
      std::lock_guard<std::mutex> guard(events[i]->lock_);
      std::erase(events[i]->waiters_, &w);
    }
  };
  for (; registered < count; ++registered) {
    TEvent* e = events[registered];
    std::unique_lock<std::mutex> guard(e->lock_);
    if (e->TryConsumeLocked()) {
      guard.unlock();
      unregister();
      return registered;
    }
    e->waiters_.push_back(&w);
  }
  for (;;) {
    {
      std::unique_lock<std::mutex> wl(w.m);
      auto fired = [&w] { return w.fired; };
      if (timeoutMs < 0) {
        w.cv.wait(wl, fired);
      } else if (!w.cv.wait_until(wl, deadline, fired)) {
        wl.unlock();
        unregister();
        return -1;
      }
      w.fired = false;
    }
    for (int i = 0; i < count; ++i) {
      std::unique_lock<std::mutex> guard(events[i]->lock_);
      if (events[i]->TryConsumeLocked()) {
        guard.unlock();
        unregister();
        return i;
      }
    }
  }
}

}  // namespace zb
