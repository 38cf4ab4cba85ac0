#include "classlib/ui/grid_layout_store.h"

#include "platform/registry_store.h"

namespace zb {

AnsiString GridLayoutFileName(const AnsiString&) { return {}; }
AnsiString GridLayoutSectionName(const AnsiString&, const AnsiString&) { return {}; }
AnsiString FormatStoredGridColumn(const TGridColumn&, int, const AnsiString&) { return {}; }
bool ParseStoredGridColumn(const AnsiString&, const AnsiString&, const AnsiString&, TGridColumn&,
                           int&) {
  return false;
}
TGridLayoutStore::TGridLayoutStore(std::shared_ptr<platform::RegistryStore> store)
    : store_(std::move(store)) {}
AnsiString TGridLayoutStore::KeyOf(const TZBIniAttributes&) { return {}; }
std::vector<std::pair<AnsiString, AnsiString>> TGridLayoutStore::ReadSection(const TZBIniAttributes&) {
  return {};
}
void TGridLayoutStore::WriteEntry(const TZBIniAttributes&, const AnsiString&, const AnsiString&) {}
void TGridLayoutStore::DeleteEntry(const TZBIniAttributes&, const AnsiString&) {}
TGridColumns TGridLayoutStore::Load(const TZBIniAttributes&, const TGridColumns& design) { return design; }
void TGridLayoutStore::Save(const TZBIniAttributes&, const TGridColumns&) {}
platform::RegistryStore& TGridLayoutStore::Store() { return *store_; }
bool StoredGridLayoutFits(const TGridColumns&, const TGridColumns&) { return true; }
TGridColumns LoadGridLayout(TGridLayoutStore&, const TZBIniAttributes&, const TGridColumns& design,
                            bool, bool* loaded) {
  if (loaded) *loaded = false;
  return design;
}
void SaveGridLayout(TGridLayoutStore&, const TZBIniAttributes&, const TGridColumns&,
                    const TGridColumns&) {}

}  // namespace zb
