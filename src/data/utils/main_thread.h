#pragma once
// Whether the calling thread is the process's main thread, where dialogs and the
// application's windows live.

namespace qx {

// True on every thread but the process's initial one.
bool NotMainThread() noexcept;

}  // namespace qx
