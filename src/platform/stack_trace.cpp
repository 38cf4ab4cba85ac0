/*
 * Walks the calling thread's stack with backtrace and turns return addresses into text.
 * CaptureStackTrace does both at once, while CaptureFrames only stores addresses, which
 * FormatFrames can turn into text later. Both captures look at no more than 64 frames.
 */
#include "platform/stack_trace.h"

#include <execinfo.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace zb::platform {

std::string CaptureStackTrace(int skipFrames) {
  constexpr int kMaxFrames = 64;
  void* frames[kMaxFrames];
  int count = ::backtrace(frames, kMaxFrames);
  // Frame 0 is this function, hence the 1: with 10 frames and skipFrames 2, first is 3 and 7
  // frames remain.
  int first = std::min(count, 1 + (skipFrames > 0 ? skipFrames : 0));
  return FormatFrames(frames + first, count - first);
}

int CaptureFrames(void** frames, int max, int skipFrames) noexcept {
  constexpr int kMaxFrames = 64;
  void* all[kMaxFrames];
  int count = ::backtrace(all, kMaxFrames);
  int first = std::min(count, 1 + (skipFrames > 0 ? skipFrames : 0));
  int n = std::min(max, count - first);
  for (int i = 0; i < n; ++i) frames[i] = all[first + i];
  return n;
}

std::string FormatFrames(void* const* frames, int count) {
  if (count <= 0) return {};
  // backtrace_symbols returns one allocated block, so freeing the array frees its strings too.
  std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, count),
                                                       &std::free);
  std::string text;
  for (int i = 0; i < count; ++i) {
    // Appended piece by piece: g++ 12 at -O3 reports a false -Wstringop-overflow for
    // "#" + std::string.
    text += '#';
    text += std::to_string(i);
    text += ' ';
    text += symbols ? symbols.get()[i] : "?";
    text += "\r\n";
  }
  return text;
}

}  // namespace zb::platform
