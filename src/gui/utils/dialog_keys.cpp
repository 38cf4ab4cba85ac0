#include "gui/utils/dialog_keys.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QPushButton>

namespace qx {

namespace {

constexpr const char* kDialogEnterKeysName = "DialogEnterKeys";

// Sees every key before the focused widget does: the message dialog and the buttons that
// are not auto-default would hand Enter to the default button instead.
class TDialogEnterKeys : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    auto* button = qobject_cast<QPushButton*>(watched);
    if (!button || !button->isEnabled() || !button->isVisible()) return false;
    QWidget* window = button->window();
    if (!qobject_cast<QDialog*>(window) || window->focusWidget() != button) return false;
    button->click();
    return true;
  }
};

}  // namespace

void InstallDialogEnterKeys() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || app->findChild<QObject*>(kDialogEnterKeysName, Qt::FindDirectChildrenOnly)) return;
  auto* keys = new TDialogEnterKeys(app);
  keys->setObjectName(kDialogEnterKeysName);
  app->installEventFilter(keys);
}

}  // namespace qx
