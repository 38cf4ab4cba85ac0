#include "support/widgets/qt_test_app.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QDialog>
#include <QtWidgets/QWidget>
#include <cstdlib>
#include <memory>

namespace zb::test {

namespace {

// Looks at the top modal window ten times a second; the same one seen open for longer than
// the bound is a failure of the running test, and is closed as rejected: QDialog's own
// done(), past any override that refuses a cancel, so that its exec() returns.
class ModalWindowWatchdog : public QObject {
 public:
  explicit ModalWindowWatchdog(QObject* parent) : QObject(parent) {
    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, [this] { Check(); });
    timer_.start();
  }

 private:
  void Check() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != seen_) {
      seen_ = modal;
      since_.start();
      return;
    }
    if (!modal || since_.elapsed() < kModalWindowBoundSeconds * 1000) return;
    ADD_FAILURE() << "the modal window " << modal->metaObject()->className() << " \""
                  << modal->windowTitle().toStdString() << "\" was still open after "
                  << kModalWindowBoundSeconds << " s; the test watchdog closed it";
    seen_ = nullptr;
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->QDialog::done(QDialog::Rejected);
    else
      modal->hide();
  }

  QTimer timer_;
  QPointer<QWidget> seen_;
  QElapsedTimer since_;
};

}  // namespace

QApplication& TestApplication() {
  static int argc = 1;
  static char name[] = "qx_widget_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);  // an explicit choice stays
    auto* made = new QApplication(argc, argv);
    new ModalWindowWatchdog(made);
    return made;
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
