#include "classlib/runtime/event.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace zb {

struct TEvent::Waiter {
  std::mutex m;
  std::condition_variable cv;
  bool fired = false;
};

TEvent::~TEvent() {
  // A waiter woken by Set may destroy the event while Set still notifies.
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
  // The condition's waiters are woken after the lock is let go, so that the woken thread
  // does not block on it at once.
  notifying_.fetch_add(1, std::memory_order_relaxed);
  guard.unlock();
  if (manualReset_)
    cv_.notify_all();
  else
    cv_.notify_one();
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
  std::unique_lock<std::mutex> guard(lock_);
  auto isSet = [this] { return signaled_; };
  if (timeoutMs < 0)
    cv_.wait(guard, isSet);
  else if (!cv_.wait_for(guard, std::chrono::milliseconds(timeoutMs), isSet))
    return false;
  return TryConsumeLocked();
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
