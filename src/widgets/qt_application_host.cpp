/*
 * Carries out the application host's calls on Qt: the main form calls act on a tracked window and
 * do nothing once it is gone, the others ask the application object. Construction connects to
 * aboutToQuit, and the flag set there joins Qt's closing-down state in the answer of Terminating.
 */
#include "widgets/qt_application_host.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>

#include "widgets/qt_text.h"

namespace zb {

void TQtApplicationHost::DoOnConstruction() {
  TInterfacedObject::DoOnConstruction();
  quitWatch_ = std::make_unique<QObject>();
  // Without an application object no connection is made, and Terminating rests on closingDown
  // alone.
  if (QCoreApplication* app = QCoreApplication::instance())
    QObject::connect(app, &QCoreApplication::aboutToQuit, quitWatch_.get(),
                     [this] { terminating_ = true; });
}

void TQtApplicationHost::SetMainFormEnabled(bool enabled) {
  if (mainForm_) mainForm_->setEnabled(enabled);
}

void TQtApplicationHost::ProcessMessages() { QCoreApplication::processEvents(); }

bool TQtApplicationHost::IsActive() {
  return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void TQtApplicationHost::SendMainFormToBack() {
  if (mainForm_) mainForm_->lower();
}

void TQtApplicationHost::BringToFront() {
  if (!mainForm_) return;
  mainForm_->raise();
  mainForm_->activateWindow();
}

void TQtApplicationHost::ShowHelp(int32_t helpContext) {
  if (help_) help_(helpContext);
}

AnsiString TQtApplicationHost::Title() {
  return FromQString(QGuiApplication::applicationDisplayName());
}

bool TQtApplicationHost::Terminating() { return terminating_ || QCoreApplication::closingDown(); }

}  // namespace zb
