#pragma once
// A procedure every task of every pool calls on its thread when its routine has ended (also
// after an exception) and what the routine captured is released, before the task counts as
// ended; several run in registration order. Null and duplicates are ignored. Thread-local
// state that belongs to one task (a context, say) is cleared here, so the next task on the
// same thread never sees it.

#include "classlib/runtime/thread_manager.h"

namespace zb {

void RegisterTaskEndCallback(ThreadCallback onEnd);
void UnregisterTaskEndCallback(ThreadCallback onEnd);

}  // namespace zb
