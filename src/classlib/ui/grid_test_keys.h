#pragma once
// The data grid's part in UI tests: the key field of its records, the keys of records
// read without moving the grid (through a cloned cursor over the same data), the
// selection by bookmark, and the reports "FindByNbr", "Unselect" and "Select".
//
// Key field, only for a client dataset: N is its provider name less a trailing "_PROV"
// (or the dataset's name when the provider name does not end so);
//   N + "_NBR" when the dataset has that field;
//   else "CL_NBR" when N is "TMP_CL" and the field exists;
//   else "CL_NBR;" + (N without "TMP_") + "_NBR" when N starts with "TMP_" and both exist;
//   else none.
// A key is the field's value; a two-field key is an array of its two values. An array of
// keys is a one-dimensional Variant array, written [1,2,3] in a recorded line.
//
// Threads: main (user-interface) thread only.

#include <cstdint>
#include <functional>
#include <unordered_set>
#include <vector>

#include "classlib/base/ansi_text.h"
#include "classlib/stream/variant.h"

namespace zb {

class TzbMemTable;

inline constexpr const char* kGridActionFindByNbr = "FindByNbr";
inline constexpr const char* kGridActionSelect = "Select";
inline constexpr const char* kGridActionUnselect = "Unselect";
inline constexpr const char* kGridPropertySelected = "Selected";

// The key field list ("" for none).
AnsiString GridTestKeyFields(TzbMemTable* dataSet);
// The key of the dataset's current record (Unassigned without a record or key).
Variant GridCurrentKey(TzbMemTable& dataSet, const AnsiString& keyFields);
// The keys of the records with these bookmarks, in order, read through a cloned cursor
// (the dataset does not move); bookmarks no longer valid are skipped.
std::vector<Variant> GridKeysOfBookmarks(TzbMemTable& dataSet, const AnsiString& keyFields,
                                         const std::vector<int64_t>& bookmarks);
// The bookmark of the record with this key, found through a cloned cursor; -1 when none.
int64_t GridBookmarkOfKey(TzbMemTable& dataSet, const AnsiString& keyFields, const Variant& key);
// A one-dimensional Variant array of the values (bounds 0..n-1; empty for none).
Variant GridKeyArray(const std::vector<Variant>& keys);
// A one-dimensional array of 32-bit integers (a two-field key gives its last value).
Variant GridKeyInt32Array(const std::vector<Variant>& keys);
// The elements of an array parameter (a single value counts as one element).
std::vector<Variant> GridKeysFromParam(const Variant& param);

// The grid's selected records, by bookmark, in selection order.
class TGridSelection {
 public:
  const std::vector<int64_t>& Bookmarks() const noexcept { return bookmarks_; }
  bool Contains(int64_t bookmark) const noexcept { return index_.count(bookmark) != 0; }
  // Adds at the end unless present; returns whether it was added.
  bool Select(int64_t bookmark);
  bool Unselect(int64_t bookmark);
  void Clear() noexcept {
    bookmarks_.clear();
    index_.clear();
  }
  // Drops every bookmark the dataset no longer accepts; returns whether any was dropped.
  bool DropInvalid(TzbMemTable& dataSet);

 private:
  std::vector<int64_t> bookmarks_;     // in selection order
  std::unordered_set<int64_t> index_;  // the same bookmarks, for look-ups of whole lists
};

}  // namespace zb
