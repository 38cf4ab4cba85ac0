#pragma once
// Memory figures for the dual stream's memory rule: total and available physical memory,
// the memory load in percent and the process's resident set ("working set").
//
// The system figures come from /proc/meminfo and /proc/self/statm. Reading them costs a few
// microseconds, so the process-wide source caches a sample for at most 50 ms; callers ask
// it only when a memory stream is about to grow past what was already admitted. Tests
// inject their own sampler, which is then asked on every call (no caching), so a test
// controls the figures exactly. All functions are thread-safe.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace zb::platform {

struct MemorySample {
  uint64_t totalPhys = 0;
  uint64_t availPhys = 0;
  uint32_t memoryLoad = 0;  // percent in use
  uint64_t workingSet = 0;  // resident bytes of this process
};

using MemorySampler = std::function<MemorySample()>;
// Monotonic nanoseconds.
using MemoryClock = std::function<int64_t()>;

// Reads the system's figures now (zeros where /proc cannot be read).
MemorySample ReadSystemMemorySample();

// A sampler with a cache: a sample is reused while it is younger than maxAgeNs.
// Thread-safe.
class CachedMemoryStatus {
 public:
  CachedMemoryStatus(MemorySampler sampler, MemoryClock clock, int64_t maxAgeNs);
  MemorySample Get();
  void Invalidate();

 private:
  std::mutex lock_;
  MemorySampler sampler_;
  MemoryClock clock_;
  int64_t maxAgeNs_;
  bool valid_ = false;
  int64_t takenAt_ = 0;
  MemorySample sample_;
};

inline constexpr int64_t kMemorySampleMaxAgeNs = 50'000'000;

// The process-wide figures: the injected sampler's, else the cached system figures.
MemorySample CurrentMemorySample();
// Injects a sampler (tests); an empty function restores the system figures.
void SetMemorySampler(MemorySampler sampler);

// The memory rule: whether n more bytes may be kept in memory given the sample.
// - At most 2 GiB of physical memory: load below 80 % and n below half of the available.
// - Otherwise: min(2 GiB - working set, available) - n is at least 0x19999999.
bool EnoughMemoryFor(const MemorySample& sample, uint64_t n);
inline bool EnoughMemory(uint64_t n) { return EnoughMemoryFor(CurrentMemorySample(), n); }

inline constexpr size_t kHugePageAdviceMinimum = size_t(4) << 20;
// For a buffer of kHugePageAdviceMinimum bytes or more about to be filled: asks the kernel
// to back the whole 2 MiB pages inside it with huge pages when they are first touched
// (where the system lets a program ask), so filling it takes one page fault per 2 MiB
// instead of one per 4 KiB. Smaller buffers and refusals change nothing.
void AdviseHugePages(void* data, size_t size) noexcept;

}  // namespace zb::platform
