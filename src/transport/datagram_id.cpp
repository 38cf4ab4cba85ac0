/*
 * Hands out ascending IDs from one process-wide counter guarded by a mutex.
 */
#include "transport/datagram_id.h"

#include <limits>
#include <mutex>

namespace qx {
namespace {
std::mutex g_lock;
int64_t g_last = 0;
}  // namespace

int64_t NextDatagramID() {
  std::lock_guard<std::mutex> guard(g_lock);
  int64_t id = ++g_last;
  // Restart now, because the next increment would overflow the signed maximum.
  if (id == std::numeric_limits<int64_t>::max()) g_last = 1;
  return id;
}

void detail::SetLastDatagramIDForTest(int64_t last) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_last = last;
}

}  // namespace qx
