/*
 * Reads physical memory and this process's resident size from /proc and decides from such a sample
 * whether more bytes may be kept. CurrentMemorySample prefers an injected sampler and otherwise
 * asks the cached system source; EnoughMemoryFor is plain arithmetic on the result. A figure that
 * cannot be read stays zero, and an all-zero sample makes the rule refuse. The shared source has
 * its own lock and the cache's, taken in that order.
 */
#include "platform/memory_info.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace zb::platform {
namespace {

// Reads a small /proc file into buf; returns the length (0 on failure).
size_t ReadProcFile(const char* path, char* buf, size_t cap) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  size_t len = 0;
  while (len + 1 < cap) {
    ssize_t n = ::read(fd, buf + len, cap - 1 - len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    len += size_t(n);
  }
  ::close(fd);
  // The loop stops at cap - 1 bytes, which leaves room for this terminator; the strtoull calls on
  // the buffer depend on it.
  buf[len] = 0;
  return len;
}

// "Key:   12345 kB" -> bytes.
uint64_t MeminfoField(std::string_view text, std::string_view key) {
  size_t at = 0;
  while ((at = text.find(key, at)) != std::string_view::npos) {
    // A hit counts only as a whole key at the start of a line, so a match inside a longer key is
    // passed over.
    if ((at == 0 || text[at - 1] == '\n') && at + key.size() < text.size() &&
        text[at + key.size()] == ':')
      return std::strtoull(text.data() + at + key.size() + 1, nullptr, 10) * 1024;
    at += key.size();
  }
  return 0;
}

int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct GlobalSource {
  std::mutex lock;
  MemorySampler injected;
  CachedMemoryStatus system{ReadSystemMemorySample, SteadyNowNs, kMemorySampleMaxAgeNs};
};

GlobalSource& Global() {
  static GlobalSource* g = new GlobalSource();  // never destroyed: used until exit
  return *g;
}

}  // namespace

MemorySample ReadSystemMemorySample() {
  MemorySample s;
  char buf[4096];
  size_t n = ReadProcFile("/proc/meminfo", buf, sizeof buf);
  std::string_view text(buf, n);
  s.totalPhys = MeminfoField(text, "MemTotal");
  s.availPhys = MeminfoField(text, "MemAvailable");
  // Clamping available to total keeps the result from going below zero. With 16 GiB in total and 4
  // GiB available the load is 100 - 25 = 75.
  if (s.totalPhys > 0)
    s.memoryLoad = uint32_t(100 - std::min(s.availPhys, s.totalPhys) * 100 / s.totalPhys);
  n = ReadProcFile("/proc/self/statm", buf, 256);
  if (n > 0) {
    char* p = buf;
    std::strtoull(p, &p, 10);  // total program size
    s.workingSet = std::strtoull(p, nullptr, 10) * uint64_t(::sysconf(_SC_PAGESIZE));
  }
  return s;
}

CachedMemoryStatus::CachedMemoryStatus(MemorySampler sampler, MemoryClock clock, int64_t maxAgeNs)
    : sampler_(std::move(sampler)), clock_(std::move(clock)), maxAgeNs_(maxAgeNs) {}

MemorySample CachedMemoryStatus::Get() {
  std::lock_guard<std::mutex> guard(lock_);
  int64_t now = clock_();
  if (!valid_ || now - takenAt_ >= maxAgeNs_ || now < takenAt_) {
    sample_ = sampler_();
    takenAt_ = now;
    valid_ = true;
  }
  return sample_;
}

void CachedMemoryStatus::Invalidate() {
  std::lock_guard<std::mutex> guard(lock_);
  valid_ = false;
}

MemorySample CurrentMemorySample() {
  GlobalSource& g = Global();
  {
    // The injected sampler runs under this lock, so it must not call SetMemorySampler or this
    // function. The block ends before system.Get(), so reading /proc does not hold the lock.
    std::lock_guard<std::mutex> guard(g.lock);
    if (g.injected) return g.injected();
  }
  return g.system.Get();
}

void SetMemorySampler(MemorySampler sampler) {
  GlobalSource& g = Global();
  std::lock_guard<std::mutex> guard(g.lock);
  g.injected = std::move(sampler);
  g.system.Invalidate();
}

bool EnoughMemoryFor(const MemorySample& s, uint64_t n) {
  constexpr uint64_t k2GiB = 0x80000000ull;
  if (s.totalPhys <= k2GiB) return s.memoryLoad < 80 && n < s.availPhys / 2;
  // With 1 GiB resident and at least 1 GiB available, n may reach 1073741824 - 429496729 =
  // 644245095 bytes. A working set above 2 GiB makes the headroom negative, hence the signed type;
  // the caps at INT64_MAX / 2 keep the subtractions from overflowing.
  int64_t headroom =
      std::min<int64_t>(int64_t(k2GiB) - int64_t(std::min<uint64_t>(s.workingSet, INT64_MAX / 2)),
                        int64_t(std::min<uint64_t>(s.availPhys, INT64_MAX / 2)));
  if (n > uint64_t(INT64_MAX / 2)) return false;
  return headroom - int64_t(n) >= int64_t(0x19999999);
}

void AdviseHugePages(void* data, size_t size) noexcept {
  constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
  if (size < kHugePageAdviceMinimum) return;
  // Rounding begin up and end down keeps the advice inside the buffer: 4 MiB at 0x300000 gives
  // 0x400000 to 0x600000, one huge page.
  uintptr_t begin = (uintptr_t(data) + kHugePage - 1) & ~(kHugePage - 1);
  uintptr_t end = (uintptr_t(data) + size) & ~(kHugePage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace zb::platform
