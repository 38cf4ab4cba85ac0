#include "support/widgets/qt_test_app.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>

#include <cstdlib>

namespace zb::test {

QApplication& TestApplication() {
  static int argc = 1;
  static char name[] = "qx_widget_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);  // an explicit choice stays
    return new QApplication(argc, argv);
  }();
  return *app;
}

void ProcessPendingEvents() {
  TestApplication();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace zb::test
