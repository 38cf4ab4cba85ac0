/*
 * Hands calls from other threads to the main thread and blocks each caller until its call has run.
 * CallInMainThread queues a pointer to a record on its own stack and signals `pending`;
 * CheckSynchronize, reached directly or through the pumping waits, runs the records and sets
 * `done`, which lets the caller go on or rethrow. The queue lock covers only the list, not the
 * running of a routine.
 */
#include "classlib/runtime/main_thread_queue.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/thread_name.h"

namespace zb {

namespace {

std::atomic<void (*)()> g_mainWakeHook{nullptr};

struct MainCall {
  std::function<void()> routine;
  std::exception_ptr error;
  TEvent done{true, false};
};

struct MainQueue {
  std::mutex lock;
  std::deque<MainCall*> calls;
  TEvent pending;  // auto-reset: set on every queued call
};
MainQueue& TheMainQueue() {
  // Allocated once and not destroyed, so threads still running at process exit find the queue
  // intact.
  static auto* q = new MainQueue();
  return *q;
}

}  // namespace

bool CheckSynchronize() {
  if (!platform::IsMainThread()) return false;
  MainQueue& q = TheMainQueue();
  bool ran = false;
  for (;;) {
    MainCall* call = nullptr;
    {
      std::lock_guard<std::mutex> guard(q.lock);
      if (q.calls.empty()) break;
      call = q.calls.front();
      q.calls.pop_front();
    }
    try {
      call->routine();
    } catch (...) {
      call->error = std::current_exception();
    }
    ran = true;
    // Last touch of the record: its owner may return and destroy it as soon as this is set.
    call->done.Set();
  }
  return ran;
}

bool WaitPumping(TEvent& event, int64_t timeoutMs) {
  TEvent* e = &event;
  return detail::WaitAnyPumping(&e, 1, timeoutMs) == 0;
}

void SetMainThreadWakeHook(void (*hook)()) { g_mainWakeHook.store(hook); }

namespace detail {

void CallInMainThread(std::function<void()> routine) {
  MainCall call;
  call.routine = std::move(routine);
  MainQueue& q = TheMainQueue();
  {
    std::lock_guard<std::mutex> guard(q.lock);
    q.calls.push_back(&call);
  }
  q.pending.Set();
  if (auto hook = g_mainWakeHook.load()) hook();
  call.done.WaitFor();
  if (call.error) std::rethrow_exception(call.error);
}

int WaitAnyPumping(TEvent* const* events, int count, int64_t timeoutMs) {
  if (!platform::IsMainThread()) return TEvent::WaitForAny(events, count, timeoutMs);
  std::vector<TEvent*> all(events, events + count);
  // The queue's own event sits at index `count`; that result alone leads to another round of
  // pumping.
  all.push_back(&TheMainQueue().pending);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    CheckSynchronize();
    int64_t left = -1;
    if (timeoutMs >= 0) {
      // Rounded up: a wait cut short by a pumped call must not end before the deadline.
      left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
              .count();
      if (left < 0) left = 0;
    }
    int i = TEvent::WaitForAny(all.data(), count + 1, left);
    if (i < count) return i;  // an event, or -1 on time-out
  }
}

}  // namespace detail

}  // namespace zb
