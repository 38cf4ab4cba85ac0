/*
 * Answers by negating the platform layer's own main-thread test.
 */
#include "data/utils/main_thread.h"

#include "platform/thread_name.h"

namespace qx {

bool NotMainThread() noexcept { return !zb::platform::IsMainThread(); }

}  // namespace qx
