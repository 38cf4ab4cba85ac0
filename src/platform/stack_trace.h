#pragma once
// Stack texts of the calling thread from glibc's backtrace, one frame per line
// ("#<n> <module>(<symbol>+<offset>) [<address>]"). Safe on any thread.

#include <string>

namespace zb::platform {

// The calling thread's stack, leaving out the innermost skipFrames frames (this function
// itself is always left out).
std::string CaptureStackTrace(int skipFrames = 0);
// The return addresses of the calling thread's stack, innermost first, leaving out this
// function and skipFrames more; at most `max`. Returns how many were stored.
int CaptureFrames(void** frames, int max, int skipFrames = 0) noexcept;
// The text of frames captured earlier, in the form CaptureStackTrace gives.
std::string FormatFrames(void* const* frames, int count);

}  // namespace zb::platform
