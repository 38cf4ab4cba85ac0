#pragma once
// The edit commands and popup-menu helpers of the client's edit controls, the screenshot
// hot key and the folder picker.
//
// Edit actions: six QActions made for the main thread at start-up ("&Undo", "&Copy",
// "Cu&t", "&Paste", "&Delete", "Select &all"), freed at shut-down. Each acts on the
// focused edit widget (QLineEdit, QPlainTextEdit, QTextEdit) and is enabled by its
// state; "Select all" is disabled when everything is already selected.
//
// The dynamic popup menu of a widget is a QMenu child named "DynamicPopupMenu", made on
// first need; items added to it belong to the widget (edit actions: to the menu).
//
// Threads: main (user-interface) thread only.

#include <QtCore/QString>
#include <QtGui/QAction>
#include <functional>

#include "classlib/base/ansi_text.h"

class QMenu;
class QWidget;

namespace qx {

enum class TEditCommand : uint8_t { Undo, Copy, Cut, Paste, Delete, SelectAll };
inline constexpr int kEditCommandCount = 6;

// Start-up and shut-down of these utilities: the edit actions are made, and freed with the
// last screenshot at the end.
void InitGuiUtilities();
void FiniGuiUtilities();

// Makes the six actions (again: nothing); FiniEditActions frees them.
void InitEditActions();
void FiniEditActions();
// The action of a command (null before InitEditActions).
QAction* EditAction(TEditCommand command);
// Updates the action's enabled state for an edit widget (null: disabled).
void UpdateEditAction(TEditCommand command, QWidget* target);
// The select-all rule: enabled only while the selected text differs from the whole text.
bool SelectAllEnabled(const QString& selectedText, const QString& wholeText, bool platformEnabled);

// The select-all action: after the usual rule (an edit with text) it stays enabled only
// while not everything is selected already.
class TEditSelectAllFixed : public QAction {
 public:
  using QAction::QAction;
  void UpdateTarget(QWidget* target);
};

// Adds the nine entries (separator, Undo, separator, Cut, Copy, Paste, Delete, separator,
// Select all) once; null does nothing; a menu that already has "Select all" (accelerator
// and case ignored) is left as it is. Separators that are not needed are hidden.
void AddEditActionsToPopupMenu(QMenu* menu);

// `menu`, else the widget's "DynamicPopupMenu", made when missing.
QMenu* GetDynamicPopupMenu(QWidget* control, QMenu* menu);
// Add: an item bound to `action` appended once (owned by the widget); returns the menu.
// Remove: frees the first item bound to it in `menu`, else in the widget's dynamic menu
// without making one (none: null); returns the menu used.
QMenu* SetPopupMenuAction(bool add, QWidget* control, QMenu* menu, QAction* action);

// A plain item identified by its click handler's key (the same code and object give the
// same key): added once and updated (caption, shortcut as text such as "Ctrl+T", checked,
// enabled) or removed.
using TMenuItemKey = const void*;
QMenu* SetPopupMenuItem(bool add, QWidget* control, QMenu* menu, TMenuItemKey key,
                        std::function<void()> onClick, const zb::AnsiString& caption,
                        const zb::AnsiString& shortCut, bool checked, bool enabled);

// Gives a window the hot key Ctrl+Alt+S that runs ScreenShotExecute (null does nothing).
void AddScreenShotHotKey(QWidget* form);
// Captures the screen into "_ScreenShot.jpg" (quality 50) in the per-user temporary
// folder (mode 0600, replacing the last one) and opens a mail with it attached, subject
// "ScreenShot - " and the date and time. The file stays until the next screenshot or the
// end of the program, since the mail program reads it after it returns.
void ScreenShotExecute();
// The screenshot's file name.
zb::AnsiString ScreenShotFileName();
// Deletes the last screenshot (at shut-down).
void DeleteScreenShotFile();

// The folder picker through the dialog service: `folder` starts as `initial` when that is
// an existing folder (else empty); confirmed, it is the chosen folder's whole path;
// cancelled, it stays as it started. True when confirmed.
bool SelectFolder(const zb::AnsiString& title, const zb::AnsiString& initial,
                  zb::AnsiString& folder);

}  // namespace qx
