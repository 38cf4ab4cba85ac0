#pragma once
// The memo items of the product's popup menus: "Check &Spelling" (F7) and the large
// editor ("Edit in large window" / "View in large window").
//
// A memo is read-only when its ReadOnly or, where it has one, its published SecurityRO is
// set. Spell checking is offered for a memo that is not read-only and enabled when a
// dictionary is present and the memo has text; a data-aware memo on an active data source
// puts its dataset into edit mode before it takes a changed text.
//
// Threads: main (user-interface) thread only.

#include "widgets/zb_controls.h"

class QMenu;

namespace qx {

// True when the memo is read-only as the items see it.
bool MemoReadOnly(zb::TZBMemo& memo);

// Adds the item (recognised by its name, once) or, with enabled false, leaves it out.
void AddSpellCheckMenuItem(bool enabled, zb::TZBMemo& memo, QMenu& menu);
void AddMemoEditorMenuItem(bool enabled, zb::TZBMemo& memo, QMenu& menu);

// The items' clicks.
void CheckMemoSpelling(zb::TZBMemo& memo);
void EditMemoInLargeWindow(zb::TZBMemo& memo);

// Puts a new text into a memo: a data-aware memo on an active data source first puts its
// dataset into edit mode. False when the record could not be edited (the memo stays).
bool SetMemoTextFromUnit(zb::TZBMemo& memo, const AnsiString& text);

}  // namespace qx
