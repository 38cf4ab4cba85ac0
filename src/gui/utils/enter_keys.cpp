#include "gui/utils/enter_keys.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include "widgets/enter_anywhere.h"

namespace qx {

namespace {

constexpr const char* kEnterKeysName = "EnterKeys";

// Sees every key before the focused widget does: the message dialog and the buttons that
// are not auto-default would hand Enter to the default button instead, and a button of a
// window that is no dialog would let it pass.
class TEnterKeys : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    QAbstractButton* button = qobject_cast<QPushButton*>(watched);
    if (!button) button = qobject_cast<QToolButton*>(watched);
    if (!button || !button->isEnabled() || !button->isVisible()) return false;
    QWidget* window = button->window();
    if (window->focusWidget() != button) return false;
    if (window->property(zb::kEnterAnywhereIsDefault).toBool()) return false;
    button->click();
    return true;
  }
};

}  // namespace

void InstallEnterKeys() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || app->findChild<QObject*>(kEnterKeysName, Qt::FindDirectChildrenOnly)) return;
  auto* keys = new TEnterKeys(app);
  keys->setObjectName(kEnterKeysName);
  app->installEventFilter(keys);
}

}  // namespace qx
