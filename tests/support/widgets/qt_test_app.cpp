#include "support/widgets/qt_test_app.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

#include <memory>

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

namespace {

void PollForModalWindow(std::shared_ptr<std::function<void(QWidget*)>> action, int turnsLeft) {
  QTimer::singleShot(0, [action, turnsLeft] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal->isVisible()) {
      (*action)(modal);
    } else if (turnsLeft > 0) {
      PollForModalWindow(action, turnsLeft - 1);
    }
  });
}

}  // namespace

void OnNextModal(std::function<void(QWidget* modal)> action) {
  TestApplication();
  PollForModalWindow(std::make_shared<std::function<void(QWidget*)>>(std::move(action)), 5000);
}

}  // namespace zb::test
