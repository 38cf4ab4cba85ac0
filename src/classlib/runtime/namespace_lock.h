#pragma once
// The process-wide name-space lock of the run-time library. Its users take only the
// exclusive side, and a holder may take it again (a cache load that runs server queries
// under it must not block its own thread), so it is one reentrant mutex.

#include <mutex>

namespace zb {

std::recursive_mutex& GlobalNameSpaceLock();

// Holds the exclusive side for a scope.
class TzbNameSpaceWriteLock {
 public:
  TzbNameSpaceWriteLock() : guard_(GlobalNameSpaceLock()) {}
  TzbNameSpaceWriteLock(const TzbNameSpaceWriteLock&) = delete;
  TzbNameSpaceWriteLock& operator=(const TzbNameSpaceWriteLock&) = delete;

 private:
  std::lock_guard<std::recursive_mutex> guard_;
};

}  // namespace zb
