#include "classlib/ui/grid_test_keys.h"

#include "classlib/dataset/mem_table.h"

namespace zb {

AnsiString GridTestKeyFields(TzbMemTable*) { return {}; }
Variant GridCurrentKey(TzbMemTable&, const AnsiString&) { return {}; }
std::vector<Variant> GridKeysOfBookmarks(TzbMemTable&, const AnsiString&, const std::vector<int64_t>&) {
  return {};
}
int64_t GridBookmarkOfKey(TzbMemTable&, const AnsiString&, const Variant&) { return -1; }
Variant GridKeyArray(const std::vector<Variant>&) { return {}; }
Variant GridKeyInt32Array(const std::vector<Variant>&) { return {}; }
std::vector<Variant> GridKeysFromParam(const Variant&) { return {}; }
bool TGridSelection::Contains(int64_t) const noexcept { return false; }
bool TGridSelection::Select(int64_t) { return false; }
bool TGridSelection::Unselect(int64_t) { return false; }
bool TGridSelection::DropInvalid(TzbMemTable&) { return false; }

}  // namespace zb
