/*
 * Moves a thread between the normal and the idle scheduling class. LowerThreadToIdle first asks
 * MayLeaveIdle whether the way back is open, judged by the nice limit and then by the capability;
 * RestoreThreadFromIdle reverses the move. No state is kept here: the thread's class is read from
 * the kernel on each call.
 */
#include "platform/thread_priority.h"

#include <errno.h>
#include <sched.h>
#include <sys/resource.h>

#include <fstream>
#include <string>

namespace zb::platform {

namespace {

constexpr int kCapSysNice = 23;

bool HasCapSysNice() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("CapEff:", 0) != 0) continue;
    try {
      // The value is a hexadecimal bit mask; stoull skips the blank before it.
      unsigned long long caps = std::stoull(line.substr(7), nullptr, 16);
      return (caps >> kCapSysNice) & 1u;
    } catch (...) {
      return false;
    }
  }
  return false;
}

// The kernel lets a thread leave the idle class when RLIMIT_NICE allows its nice value
// (20 - nice <= limit) or the process holds CAP_SYS_NICE.
bool MayLeaveIdle(uint32_t threadId) {
  // -1 is also a valid nice value, so only errno, cleared beforehand, tells a failure.
  errno = 0;
  int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(threadId));
  if (nice == -1 && errno != 0) return false;
  struct rlimit limit {};
  // Nice 0 needs a limit of at least 20, nice 10 one of at least 10.
  if (getrlimit(RLIMIT_NICE, &limit) == 0 &&
      (limit.rlim_cur == RLIM_INFINITY || static_cast<rlim_t>(20 - nice) <= limit.rlim_cur))
    return true;
  return HasCapSysNice();
}

}  // namespace

bool LowerThreadToIdle(uint32_t threadId) noexcept {
  try {
    pid_t tid = static_cast<pid_t>(threadId);
    // The kernel takes ID 0 as the calling thread, so 0 is refused.
    if (tid == 0 || sched_getscheduler(tid) != SCHED_OTHER) return false;
    if (!MayLeaveIdle(threadId)) return false;
    struct sched_param param {};
    return sched_setscheduler(tid, SCHED_IDLE, &param) == 0;
  } catch (...) {
    return false;
  }
}

bool RestoreThreadFromIdle(uint32_t threadId) noexcept {
  pid_t tid = static_cast<pid_t>(threadId);
  if (tid == 0 || sched_getscheduler(tid) != SCHED_IDLE) return false;
  struct sched_param param {};
  return sched_setscheduler(tid, SCHED_OTHER, &param) == 0;
}

bool ThreadIsIdle(uint32_t threadId) noexcept {
  return threadId != 0 && sched_getscheduler(static_cast<pid_t>(threadId)) == SCHED_IDLE;
}

}  // namespace zb::platform
