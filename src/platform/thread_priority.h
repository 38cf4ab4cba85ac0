#pragma once
// Scheduling of one thread by its kernel ID, as far as an unprivileged process may go.
//
// Linux lets any process lower a thread (the idle scheduling class), but bringing it back
// to the normal class needs CAP_SYS_NICE or an RLIMIT_NICE that allows the thread's nice
// value. A pooled thread that stays lowered would slow every later task on it, so a thread
// is lowered only when it can be brought back. Nice values are never touched (raising one
// back needs the same rights) and nothing is ever raised above the normal class.

#include <cstdint>

namespace zb::platform {

// Puts the thread into the idle class when it is in the normal class and the process may
// bring it back. True when the thread is in the idle class afterwards because of this call.
bool LowerThreadToIdle(uint32_t threadId) noexcept;
// Brings a thread in the idle class (as LowerThreadToIdle left it) back to the normal class;
// a thread in any other class is left alone. False when nothing changed.
bool RestoreThreadFromIdle(uint32_t threadId) noexcept;
// True when the thread runs in the idle class.
bool ThreadIsIdle(uint32_t threadId) noexcept;

}  // namespace zb::platform
