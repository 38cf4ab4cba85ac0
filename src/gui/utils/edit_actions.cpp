#include "gui/utils/edit_actions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QtGui/QAction>
#include <QtGui/QKeySequence>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextEdit>
#include <array>
#include <memory>

#include "classlib/runtime/dialog_service.h"
#include "classlib/stream/file_streams.h"
#include "classlib/ui/send_mail.h"
#include "classlib/util/basic_utils.h"
#include "classlib/util/date_utils.h"
#include "data/utils/main_thread.h"
#include "widgets/qt_text.h"
#include "widgets/show_message.h"

namespace qx {

using zb::AnsiString;

namespace {

constexpr const char* kEditCommandCaptions[kEditCommandCount] = {
    "&Undo", "&Copy", "Cu&t", "&Paste", "&Delete", "Select &all"};
constexpr QKeySequence::StandardKey kEditCommandKeys[kEditCommandCount] = {
    QKeySequence::Undo,  QKeySequence::Copy,   QKeySequence::Cut,
    QKeySequence::Paste, QKeySequence::Delete, QKeySequence::SelectAll};
constexpr char kDynamicPopupMenuName[] = "DynamicPopupMenu";
constexpr char kMenuItemKeyProperty[] = "qxMenuItemKey";

std::array<std::unique_ptr<QAction>, kEditCommandCount>& EditActionSet() {
  static std::array<std::unique_ptr<QAction>, kEditCommandCount> actions;
  return actions;
}

// The edit state of a widget, as the platform's standard edit actions see it.
struct EditTargetState {
  bool editable = false, readOnly = true, hasSelection = false, undo = false, canPaste = false;
  QString selected, whole;
};

bool EditTargetStateOf(QWidget* w, EditTargetState& s) {
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    s = {true,
         e->isReadOnly(),
         e->hasSelectedText(),
         e->isUndoAvailable(),
         !e->isReadOnly(),
         e->selectedText(),
         e->text()};
    return true;
  }
  if (auto* e = qobject_cast<QPlainTextEdit*>(w)) {
    s = {true,
         e->isReadOnly(),
         e->textCursor().hasSelection(),
         e->document()->isUndoAvailable(),
         e->canPaste(),
         e->textCursor().selectedText(),
         e->toPlainText()};
    return true;
  }
  if (auto* e = qobject_cast<QTextEdit*>(w)) {
    s = {true,
         e->isReadOnly(),
         e->textCursor().hasSelection(),
         e->document()->isUndoAvailable(),
         e->canPaste(),
         e->textCursor().selectedText(),
         e->toPlainText()};
    return true;
  }
  return false;
}

void RunEditCommand(TEditCommand command, QWidget* w) {
  auto run = [command](auto* e) {
    switch (command) {
      case TEditCommand::Undo:
        e->undo();
        break;
      case TEditCommand::Copy:
        e->copy();
        break;
      case TEditCommand::Cut:
        e->cut();
        break;
      case TEditCommand::Paste:
        e->paste();
        break;
      case TEditCommand::SelectAll:
        e->selectAll();
        break;
      case TEditCommand::Delete:
        if constexpr (std::is_same_v<decltype(e), QLineEdit*>)
          e->del();
        else
          e->textCursor().removeSelectedText();
        break;
    }
  };
  if (auto* e = qobject_cast<QLineEdit*>(w))
    run(e);
  else if (auto* p = qobject_cast<QPlainTextEdit*>(w))
    run(p);
  else if (auto* t = qobject_cast<QTextEdit*>(w))
    run(t);
}

// Captions compare without the accelerator character and without case.
QString PlainMenuCaption(QString caption) { return caption.remove('&').toLower(); }

QAction* FindBoundMenuItem(QMenu* menu, QAction* action) {
  for (QAction* item : menu->actions())
    if (item->property("qxBoundAction").value<QObject*>() == action) return item;
  return nullptr;
}

QAction* FindKeyedMenuItem(QMenu* menu, TMenuItemKey key) {
  for (QAction* item : menu->actions())
    if (item->property(kMenuItemKeyProperty).value<quintptr>() == quintptr(key)) return item;
  return nullptr;
}

// A menu item that mirrors an action (caption, shortcut, enabled) and runs it.
QAction* MakeBoundMenuItem(QObject* owner, QAction* action) {
  auto* item = new QAction(action->text(), owner);
  item->setShortcut(action->shortcut());
  item->setEnabled(action->isEnabled());
  item->setProperty("qxBoundAction", QVariant::fromValue<QObject*>(action));
  QObject::connect(action, &QAction::changed, item, [item, action] {
    item->setText(action->text());
    item->setShortcut(action->shortcut());
    item->setEnabled(action->isEnabled());
  });
  QObject::connect(item, &QAction::triggered, action, [action] { action->trigger(); });
  return item;
}

zb::AnsiString& LastScreenShotFile() {
  static zb::AnsiString file;
  return file;
}

}  // namespace

bool SelectAllEnabled(const QString& selectedText, const QString& wholeText, bool platformEnabled) {
  return platformEnabled && selectedText != wholeText;
}

void InitEditActions() {
  auto& set = EditActionSet();
  if (set[0]) return;
  for (int i = 0; i < kEditCommandCount; ++i) {
    auto command = TEditCommand(i);
    if (command == TEditCommand::SelectAll)
      set[i] = std::make_unique<TEditSelectAllFixed>(kEditCommandCaptions[i]);
    else
      set[i] = std::make_unique<QAction>(kEditCommandCaptions[i]);
    set[i]->setShortcut(QKeySequence(kEditCommandKeys[i]));
    set[i]->setShortcutContext(Qt::WidgetShortcut);
    QObject::connect(set[i].get(), &QAction::triggered, set[i].get(),
                     [command] { RunEditCommand(command, QApplication::focusWidget()); });
  }
}

void FiniEditActions() {
  for (auto& action : EditActionSet()) action.reset();
}

QAction* EditAction(TEditCommand command) { return EditActionSet()[size_t(command)].get(); }

void TEditSelectAllFixed::UpdateTarget(QWidget* target) {
  EditTargetState s;
  setEnabled(EditTargetStateOf(target, s) &&
             SelectAllEnabled(s.selected, s.whole, !s.whole.isEmpty()));
}

void UpdateEditAction(TEditCommand command, QWidget* target) {
  QAction* action = EditAction(command);
  if (!action) return;
  if (auto* selectAll = dynamic_cast<TEditSelectAllFixed*>(action)) {
    selectAll->UpdateTarget(target);
    return;
  }
  EditTargetState s;
  bool enabled = false;
  if (EditTargetStateOf(target, s)) {
    switch (command) {
      case TEditCommand::Undo:
        enabled = !s.readOnly && s.undo;
        break;
      case TEditCommand::Copy:
        enabled = s.hasSelection;
        break;
      case TEditCommand::Cut:
      case TEditCommand::Delete:
        enabled = !s.readOnly && s.hasSelection;
        break;
      case TEditCommand::Paste:
        enabled = !s.readOnly && s.canPaste;
        break;
      case TEditCommand::SelectAll:
        break;  // TEditSelectAllFixed
    }
  }
  action->setEnabled(enabled);
}

void AddEditActionsToPopupMenu(QMenu* menu) {
  // The actions belong to the main thread; other threads add nothing.
  if (!menu || NotMainThread()) return;
  InitEditActions();
  QString selectAll = PlainMenuCaption(kEditCommandCaptions[int(TEditCommand::SelectAll)]);
  for (QAction* item : menu->actions())
    if (PlainMenuCaption(item->text()) == selectAll) return;
  auto add = [menu](TEditCommand c) { menu->addAction(MakeBoundMenuItem(menu, EditAction(c))); };
  menu->addSeparator();
  add(TEditCommand::Undo);
  menu->addSeparator();
  add(TEditCommand::Cut);
  add(TEditCommand::Copy);
  add(TEditCommand::Paste);
  add(TEditCommand::Delete);
  menu->addSeparator();
  add(TEditCommand::SelectAll);
  menu->setSeparatorsCollapsible(true);
}

QMenu* GetDynamicPopupMenu(QWidget* control, QMenu* menu) {
  if (menu || !control) return menu;
  QMenu* dynamic = control->findChild<QMenu*>(kDynamicPopupMenuName, Qt::FindDirectChildrenOnly);
  if (!dynamic) {
    dynamic = new QMenu(control);
    dynamic->setObjectName(kDynamicPopupMenuName);
  }
  return dynamic;
}

QMenu* SetPopupMenuAction(bool add, QWidget* control, QMenu* menu, QAction* action) {
  if (add) {
    menu = GetDynamicPopupMenu(control, menu);
    if (menu && !FindBoundMenuItem(menu, action))
      menu->addAction(MakeBoundMenuItem(control ? static_cast<QObject*>(control) : menu, action));
    return menu;
  }
  if (!menu && control)
    menu = control->findChild<QMenu*>(kDynamicPopupMenuName, Qt::FindDirectChildrenOnly);
  if (!menu) return nullptr;
  delete FindBoundMenuItem(menu, action);
  return menu;
}

QMenu* SetPopupMenuItem(bool add, QWidget* control, QMenu* menu, TMenuItemKey key,
                        std::function<void()> onClick, const zb::AnsiString& caption,
                        const zb::AnsiString& shortCut, bool checked, bool enabled) {
  if (!add) {
    if (!menu && control)
      menu = control->findChild<QMenu*>(kDynamicPopupMenuName, Qt::FindDirectChildrenOnly);
    if (menu) delete FindKeyedMenuItem(menu, key);
    return menu;
  }
  menu = GetDynamicPopupMenu(control, menu);
  if (!menu) return nullptr;
  QAction* item = FindKeyedMenuItem(menu, key);
  if (!item) {
    item = new QAction(control ? static_cast<QObject*>(control) : menu);
    item->setProperty(kMenuItemKeyProperty, QVariant::fromValue(quintptr(key)));
    menu->addAction(item);
  }
  QObject::disconnect(item, &QAction::triggered, nullptr, nullptr);
  if (onClick) QObject::connect(item, &QAction::triggered, item, [onClick] { onClick(); });
  item->setText(zb::ToQString(caption));
  item->setShortcut(QKeySequence::fromString(zb::ToQString(shortCut)));
  item->setCheckable(checked);
  item->setChecked(checked);
  item->setEnabled(enabled);
  return menu;
}

zb::AnsiString ScreenShotFileName() { return zb::AppTempFolder() + "_ScreenShot.jpg"; }

void DeleteScreenShotFile() {
  if (!LastScreenShotFile().empty()) ::unlink(LastScreenShotFile().c_str());
  LastScreenShotFile().clear();
}

void ScreenShotExecute() {
  DeleteScreenShotFile();
  zb::AnsiString file = ScreenShotFileName();
  ::unlink(file.c_str());
  std::string jpeg = zb::CaptureScreenAsJpeg();
  {
    zb::TQxUniqueFileStream out(file, false, false);
    if (!jpeg.empty()) out.WriteBuffer(jpeg.data(), jpeg.size());
  }
  LastScreenShotFile() = file;
  try {
    zb::SendMailByMAPI({}, {}, {}, {file}, "ScreenShot - " + zb::DateTimeToStr(zb::Now()), "",
                       true);
  } catch (...) {
    DeleteScreenShotFile();  // no mail program reads it
    throw;
  }
}

void InitGuiUtilities() { InitEditActions(); }

void FiniGuiUtilities() {
  FiniEditActions();
  DeleteScreenShotFile();
}

void AddScreenShotHotKey(QWidget* form) {
  if (!form) return;
  auto* action = new QAction(form);
  action->setObjectName("ScreenShotAction");
  action->setShortcut(QKeySequence::fromString("Ctrl+Alt+S"));
  action->setShortcutContext(Qt::WindowShortcut);
  QObject::connect(action, &QAction::triggered, action, [] { ScreenShotExecute(); });
  form->addAction(action);
}

bool SelectFolder(const zb::AnsiString& title, const zb::AnsiString& initial,
                  zb::AnsiString& folder) {
  struct stat st {};
  folder = (!initial.empty() && ::stat(initial.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
               ? initial
               : zb::AnsiString();
  zb::AnsiString chosen = folder;
  if (!zb::DialogService()->SelectFolder(title, chosen)) return false;
  folder = chosen;
  return true;
}

}  // namespace qx
