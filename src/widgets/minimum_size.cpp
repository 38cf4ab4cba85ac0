#include "widgets/minimum_size.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

namespace zb {

void HoldToMinimumSize(QWidget& window) {
  if (!window.isWindow() || window.size() == window.size().expandedTo(window.minimumSize())) return;
  // Not from within the resize event itself: the window system's size change is done first.
  QTimer::singleShot(0, &window, [held = QPointer<QWidget>(&window)] {
    if (held) held->resize(held->size().expandedTo(held->minimumSize()));
  });
}

}  // namespace zb
