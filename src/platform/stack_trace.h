#pragma once
// Stack texts of the calling thread from glibc's backtrace, one frame per line
// ("#<n> <module>(<symbol>+<offset>) [<address>]"). Safe on any thread.

#include <string>

namespace zb::platform {

// The calling thread's stack, leaving out the innermost skipFrames frames (this function
// itself is always left out).
std::string CaptureStackTrace(int skipFrames = 0);

}  // namespace zb::platform
