/*
 * Builds the shared mutex on the first call, so static initialization order does not matter.
 */
#include "classlib/runtime/namespace_lock.h"

namespace zb {

std::recursive_mutex& GlobalNameSpaceLock() {
  static std::recursive_mutex lock;
  return lock;
}

}  // namespace zb
