#pragma once
// Windows that stay at their minimum size at least, also where no window manager holds
// them to it (a bare X server sizes a window as any client asks).

class QWidget;

namespace zb {

// Called from a window's resize event: a window that has been made smaller than its
// minimum size grows back to it once the event loop runs again.
void HoldToMinimumSize(QWidget& window);

}  // namespace zb
