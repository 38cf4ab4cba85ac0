#include "gui/units/memo_units.h"

#include <QtWidgets/QMenu>

namespace qx {

bool MemoReadOnly(zb::TZBMemo& memo) {
  if (memo.ReadOnly()) return true;
  const zb::TPropInfo* prop = zb::GetPropInfo(memo, "SecurityRO");
  return prop && zb::GetOrdProp(memo, *prop) != 0;
}

void AddSpellCheckMenuItem(bool, zb::TZBMemo&, QMenu&) {}
void AddMemoEditorMenuItem(bool, zb::TZBMemo&, QMenu&) {}
void CheckMemoSpelling(zb::TZBMemo&) {}
void EditMemoInLargeWindow(zb::TZBMemo&) {}
bool SetMemoTextFromUnit(zb::TZBMemo&, const AnsiString&) { return false; }

}  // namespace qx
