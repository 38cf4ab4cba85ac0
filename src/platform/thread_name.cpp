#include "platform/thread_name.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>
#include <unordered_map>

namespace zb::platform {
namespace {
std::mutex& NamesLock() {
  static std::mutex m;
  return m;
}
std::unordered_map<uint32_t, std::string>& Names() {
  static auto* names = new std::unordered_map<uint32_t, std::string>();
  return *names;
}
}  // namespace

uint32_t CurrentThreadId() noexcept { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

bool IsMainThread() noexcept { return CurrentThreadId() == static_cast<uint32_t>(::getpid()); }

void SetNativeThreadName(uint32_t threadId, const std::string& name) {
  {
    std::lock_guard<std::mutex> guard(NamesLock());
    Names()[threadId] = name;
  }
  if (threadId == CurrentThreadId()) {
    // The kernel is told once per thread, the first name given: a pool thread gets its
    // free-thread label (its pool's name first) before its first task; task names change
    // only the table.
    thread_local bool kernelNamed = false;
    if (!kernelNamed) {
      kernelNamed = true;
      ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
    }
  }
}

std::string NativeThreadName(uint32_t threadId) {
  std::lock_guard<std::mutex> guard(NamesLock());
  auto it = Names().find(threadId);
  return it == Names().end() ? std::string() : it->second;
}

}  // namespace zb::platform
