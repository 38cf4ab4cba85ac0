#include "classlib/ui/grid_locate.h"

#include "classlib/dataset/mem_table.h"

namespace zb {

bool TLocateFormModel::Find(bool) { return false; }
bool TZBLocateDialog::Execute() { return false; }
std::vector<AnsiString> TZBLocateDialog::FieldLabels() const { return {}; }
TzbField* TZBLocateDialog::FieldOfLabel(const AnsiString&) const { return nullptr; }
bool TZBLocateDialog::Find(const AnsiString&, const AnsiString&, bool, TLocateMatchType, bool) {
  return false;
}
AnsiString LocateFieldLabel(const TzbField& field) { return field.DisplayName(); }

}  // namespace zb
