#pragma once
// The main-thread call queue: pool threads queue calls (IThreadManager::RunInMainThread)
// that the main thread runs whenever it pumps the queue.

#include <cstdint>
#include <functional>

#include "classlib/runtime/event.h"

namespace zb {

// The main-thread call queue. The main thread runs queued calls here; console waits pump
// it. Returns true when at least one call ran. Must be called on the main thread.
bool CheckSynchronize();
// Waits for the event on the main thread while running queued main-thread calls (on any
// other thread a plain wait). True when the event was set within timeoutMs.
bool WaitPumping(TEvent& event, int64_t timeoutMs = -1);
// Called (on the queueing thread) whenever a call is queued, so that a GUI loop can post
// itself a wake-up. Null: none.
void SetMainThreadWakeHook(void (*hook)());

namespace detail {
// Queues the call, wakes the main thread and waits until the call has run there; an
// exception it raised is raised again here. Called on a pool thread.
void CallInMainThread(std::function<void()> routine);
// Waits for any of the events; on the main thread the call queue is pumped meanwhile.
int WaitAnyPumping(TEvent* const* events, int count, int64_t timeoutMs);
}  // namespace detail

}  // namespace zb
