#include "platform/stack_trace.h"

#include <execinfo.h>

#include <cstdlib>
#include <memory>

namespace zb::platform {

std::string CaptureStackTrace(int skipFrames) {
  constexpr int kMaxFrames = 64;
  void* frames[kMaxFrames];
  int count = ::backtrace(frames, kMaxFrames);
  std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, count),
                                                       &std::free);
  std::string text;
  int first = 1 + (skipFrames > 0 ? skipFrames : 0);
  for (int i = first; i < count; ++i) {
    text += "#" + std::to_string(i - first) + " ";
    text += symbols ? symbols.get()[i] : "?";
    text += "\r\n";
  }
  return text;
}

}  // namespace zb::platform
