/*
 * Finds which fields identify a grid record and translates between selected bookmarks and key
 * values for UI tests. Reads and searches by key go through a cloned cursor, so the grid's own
 * record stays where it is; this relies on bookmarks being valid in both cursors. TGridSelection
 * keeps the selected bookmarks twice, as an ordered list and as a set, and its methods change both
 * together.
 */
#include "classlib/ui/grid_test_keys.h"

#include <algorithm>

#include "classlib/dataset/basic_client_dataset.h"
#include "classlib/util/text_utils.h"

namespace zb {
namespace {

// A cursor over the dataset's data, with its filter and index, that the grid does not see.
Ref<TZBBasicClientDataSet> GridKeyCursor(TzbMemTable& dataSet) {
  // Gives null for anything but an active client dataset; callers test for that before using the
  // cursor.
  auto* source = dynamic_cast<TZBBasicClientDataSet*>(&dataSet);
  if (!source || !source->Active()) return {};
  Ref<TZBBasicClientDataSet> clone = Construct<TZBBasicClientDataSet>();
  clone->CloneCursor(source, false, false);
  return clone;
}

}  // namespace

AnsiString GridTestKeyFields(TzbMemTable* dataSet) {
  auto* ds = dynamic_cast<TZBBasicClientDataSet*>(dataSet);
  if (!ds) return {};
  AnsiString n = ds->ProviderName();
  // "EE_PROV" loses its five-character ending and becomes "EE", so the first field tried is
  // "EE_NBR".
  if (StrEndsWith(n, "_PROV", CaseSensitivity::Sensitive))
    n.resize(n.size() - 5);
  else
    n = ds->Name();
  if (ds->FindField(n + "_NBR")) return n + "_NBR";
  // Must come before the general "TMP_" case, which would turn "TMP_CL" into the doubled list
  // "CL_NBR;CL_NBR".
  if (n == "TMP_CL") return ds->FindField("CL_NBR") ? "CL_NBR" : "";
  if (StrStartsWith(n, "TMP_", CaseSensitivity::Sensitive) && ds->FindField("CL_NBR")) {
    const AnsiString own = n.substr(4) + "_NBR";
    if (ds->FindField(own)) return "CL_NBR;" + own;
  }
  return {};
}

Variant GridCurrentKey(TzbMemTable& dataSet, const AnsiString& keyFields) {
  if (keyFields.empty() || !dataSet.Active() || dataSet.IsEmpty()) return {};
  const std::vector<AnsiString> names = SplitFieldNames(keyFields);
  if (names.size() == 1) return dataSet.FieldByName(names[0])->Value();
  std::vector<Variant> values;
  for (const AnsiString& n : names) values.push_back(dataSet.FieldByName(n)->Value());
  return VarArrayOf(values);
}

// Skipped bookmarks leave no gap, so the result can be shorter than the input and positions need
// not correspond.
std::vector<Variant> GridKeysOfBookmarks(TzbMemTable& dataSet, const AnsiString& keyFields,
                                         const std::vector<int64_t>& bookmarks) {
  std::vector<Variant> keys;
  if (keyFields.empty() || bookmarks.empty()) return keys;
  Ref<TZBBasicClientDataSet> cursor = GridKeyCursor(dataSet);
  if (!cursor) return keys;
  for (int64_t b : bookmarks) {
    if (!cursor->BookmarkValid(b)) continue;
    cursor->GotoBookmark(b);
    keys.push_back(GridCurrentKey(*cursor, keyFields));
  }
  return keys;
}

// The -1 for no match can go straight to TGridSelection::Select, which refuses negative bookmarks.
int64_t GridBookmarkOfKey(TzbMemTable& dataSet, const AnsiString& keyFields, const Variant& key) {
  if (keyFields.empty()) return -1;
  Ref<TZBBasicClientDataSet> cursor = GridKeyCursor(dataSet);
  if (!cursor || !cursor->Locate(keyFields, key, 0)) return -1;
  return cursor->GetBookmark();
}

Variant GridKeyArray(const std::vector<Variant>& keys) { return VarArrayOf(keys); }

Variant GridKeyInt32Array(const std::vector<Variant>& keys) {
  Variant out = VarArrayCreate({VarArrayBound{0, int32_t(keys.size())}}, varInteger);
  for (size_t i = 0; i < keys.size(); ++i) {
    const Variant& k = keys[i];
    // A two-field key [5, 17] gives 17. A null value becomes 0, which keeps each key at its
    // position.
    const Variant v = k.IsArray() && k.ElementCount() > 0 ? k.ElementAt(k.ElementCount() - 1) : k;
    out.PutElement(int32_t(i), Variant(v.IsNull() ? 0 : v.AsInteger()));
  }
  return out;
}

// An empty or null parameter gives no keys at all, not one empty key.
std::vector<Variant> GridKeysFromParam(const Variant& param) {
  std::vector<Variant> keys;
  if (param.IsArray()) {
    for (size_t i = 0; i < param.ElementCount(); ++i) keys.push_back(param.ElementAt(i));
  } else if (!param.IsEmpty() && !param.IsNull()) {
    keys.push_back(param);
  }
  return keys;
}

bool TGridSelection::Select(int64_t bookmark) {
  // The set's insert tests and adds in one step, so a duplicate never reaches the list.
  if (bookmark < 0 || !index_.insert(bookmark).second) return false;
  bookmarks_.push_back(bookmark);
  return true;
}

bool TGridSelection::Unselect(int64_t bookmark) {
  if (index_.erase(bookmark) == 0) return false;
  // The set held the bookmark, so the search in the list is sure to find it.
  bookmarks_.erase(std::find(bookmarks_.begin(), bookmarks_.end(), bookmark));
  return true;
}

bool TGridSelection::DropInvalid(TzbMemTable& dataSet) {
  // The predicate also erases from the set, keeping it in step with the list during the single
  // pass.
  return std::erase_if(bookmarks_, [&](int64_t b) {
           if (dataSet.BookmarkValid(b)) return false;
           index_.erase(b);
           return true;
         }) > 0;
}

}  // namespace zb
