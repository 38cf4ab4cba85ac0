#pragma once
// How idle the processors that a thread may run on have been: the idle time the system
// counts for each processor (/proc/stat: idle and I/O wait, in steps of 1/USER_HZ, 10 ms on
// Linux), summed over the processors of the calling thread's affinity mask. Two readings
// some time apart give how many of those processors stood idle on average in between.
// Reading /proc/stat costs tens of microseconds on a machine with many processors, so callers
// read it rarely (the session's response lookout: at most every 100 ms). Thread-safe.

#include <sched.h>

#include <string_view>

namespace zb::platform {

// Seconds of idle time since boot, summed over the calling thread's allowed processors; a
// negative number when the system's figures cannot be read.
double AllowedProcessorsIdleSeconds() noexcept;

// The same from the text of /proc/stat: the "cpuN" lines of the processors in `allowed`,
// their fourth and fifth figures (idle, I/O wait) in ticks of ticksPerSecond. Negative when
// no line of an allowed processor is there.
double IdleSecondsIn(std::string_view procStat, const cpu_set_t& allowed, long ticksPerSecond);

}  // namespace zb::platform
