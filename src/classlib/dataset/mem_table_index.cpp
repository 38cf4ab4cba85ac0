/*
 * Decides which records a memory table shows, in what order, and which one its fields read. Each
 * live index keeps sorted record pointers and is refreshed on demand, when its stamp differs from
 * the data's. RebuildView takes the rows of the current index, or storage order without one, cuts
 * them to the range, filters them and finds the current record again. Changes of index, range or
 * filter mark the view dirty, and EnsureView rebuilds it at the next use. Calculated and lookup
 * fields are worked out in a copy of the record, never in the stored one.
 */
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "classlib/base/defer.h"
#include "classlib/dataset/mem_table.h"

namespace zb {

namespace {
[[noreturn]] void IndexError(const AnsiString& text) { throw EDatabaseError(text); }

// Whether the ";"-separated list holds the name (without regard to case).
bool ListHoldsName(std::string_view list, std::string_view name) {
  // The cursor lives in this call, so each check walks the list from its start.
  size_t at = 0;
  for (std::string_view n = NextFieldName(list, at); !n.empty(); n = NextFieldName(list, at))
    if (SameText(n, name)) return true;
  return false;
}
}  // namespace

// ---- indexes

void TzbMemTable::AddLiveIndex(const TzbIndexDef& def, bool internal) {
  if (HasLiveIndex(def.Name)) IndexError("Index '" + def.Name + "' already exists");
  auto ix = std::make_unique<TLiveIndex>();
  ix->def = def;
  ix->internal = internal;
  // Without data the key stays empty, and EnsureIndex compiles it at first use. With data, an
  // unknown field throws here, before the index joins the list.
  if (data_) CompileIndex(*ix);
  liveIndexes_.push_back(std::move(ix));
}

void TzbMemTable::DeleteLiveIndex(std::string_view name) {
  for (auto it = liveIndexes_.begin(); it != liveIndexes_.end(); ++it) {
    if (!SameText((*it)->def.Name, name)) continue;
    // curIndex_ points at the object about to be destroyed, so it must be dropped first. The view
    // then has to be rebuilt without that order.
    if (curIndex_ == it->get()) {
      curIndex_ = nullptr;
      viewDirty_ = true;
    }
    liveIndexes_.erase(it);
    // The erase has invalidated the iterator, so the loop must not go on.
    return;
  }
}

bool TzbMemTable::HasLiveIndex(std::string_view name) const noexcept {
  for (const auto& ix : liveIndexes_)
    if (SameText(ix->def.Name, name)) return true;
  return false;
}

// Only an ascending, case-sensitive index qualifies, since a plain field list asks for nothing
// else. The result points into the index object, which sits on the heap, so it stays valid when
// further indexes are added and ends with the index itself.
const AnsiString* TzbMemTable::FindLiveIndexByFields(std::string_view fields) const noexcept {
  for (const auto& ix : liveIndexes_) {
    if (!ix->def.DescFields.empty() || !ix->def.CaseInsFields.empty() ||
        (ix->def.Options & (ixDescending | ixCaseInsensitive)))
      continue;
    // The same names in the same order, compared without regard to case.
    size_t atWant = 0, atHave = 0;
    for (;;) {
      const std::string_view want = NextFieldName(fields, atWant);
      const std::string_view have = NextFieldName(ix->def.Fields, atHave);
      // Both lists must run out together: "A;B" matches neither an index on "A" nor one on
      // "A;B;C".
      if (want.empty() && have.empty()) return &ix->def.Name;
      if (want.empty() || have.empty() || !SameText(have, want)) break;
    }
  }
  return nullptr;
}

std::vector<TzbIndexDef> TzbMemTable::LiveIndexDefs(bool includeInternal) const {
  std::vector<TzbIndexDef> out;
  for (const auto& ix : liveIndexes_)
    if (includeInternal || !ix->internal) out.push_back(ix->def);
  return out;
}

// Turns field names into slots and directions. Fields "A;B" with DescFields "B;C" gives A
// ascending, B descending, C descending: B gets its direction in the first pass, and C joins in
// the second.
void TzbMemTable::CompileIndex(TLiveIndex& ix) {
  ix.key.clear();
  // With once set, a slot already in the key is skipped, so a descending field named in both lists
  // is not added twice.
  const auto add = [&](std::string_view n, bool once) {
    int slot = data_->FieldIndex(n);
    if (slot < 0) IndexError("Field '" + AnsiString(n) + "' not found");
    size_t s = static_cast<size_t>(slot);
    if (once)
      for (const TKeyPart& k : ix.key)
        if (k.slot == s) return;
    ix.key.push_back(
        {s, data_->Layout().Kind(s),
         (ix.def.Options & ixDescending) != 0 || ListHoldsName(ix.def.DescFields, n),
         (ix.def.Options & ixCaseInsensitive) != 0 || ListHoldsName(ix.def.CaseInsFields, n)});
  };
  size_t at = 0;
  for (std::string_view n = NextFieldName(ix.def.Fields, at); !n.empty();
       n = NextFieldName(ix.def.Fields, at))
    add(n, false);
  // Descending fields outside the key so far join it after the field list.
  at = 0;
  for (std::string_view d = NextFieldName(ix.def.DescFields, at); !d.empty();
       d = NextFieldName(ix.def.DescFields, at))
    add(d, true);
}

// Orders two records by the key parts in turn; the first difference decides. Nulls sort before
// values, and after them where the part is descending.
bool TzbMemTable::Less(const TLiveIndex& ix, const TRecord* a, const TRecord* b) const {
  const TRecordLayout& l = data_->Layout();
  for (const TKeyPart& k : ix.key) {
    int c;
    bool na = l.IsNull(a, k.slot), nb = l.IsNull(b, k.slot);
    if (na || nb) {
      // Two nulls count as equal, so the next key part decides.
      c = na == nb ? 0 : na ? -1 : 1;
    } else {
      switch (k.kind) {
        case TStorageKind::Int: {
          int64_t x = l.GetInt(a, k.slot), y = l.GetInt(b, k.slot);
          c = x < y ? -1 : x > y ? 1 : 0;
          break;
        }
        case TStorageKind::Float: {
          double x = l.GetFloat(a, k.slot), y = l.GetFloat(b, k.slot);
          c = x < y ? -1 : x > y ? 1 : 0;
          break;
        }
        case TStorageKind::Str:
          c = k.ci ? AnsiCompareText(l.GetStr(a, k.slot), l.GetStr(b, k.slot))
                   : AnsiCompareStr(l.GetStr(a, k.slot), l.GetStr(b, k.slot));
          break;
        default:
          c = 0;
      }
    }
    if (c != 0) return k.desc ? c > 0 : c < 0;
  }
  // The tie-break ignores direction, so records with equal keys stand in ascending unique number
  // even in a descending index.
  return a->UniqueRecNo < b->UniqueRecNo;
}

// Negative when r stands before the values in index order, zero when it matches, positive when it
// stands after. Only as many parts are compared as values are given: on a key of A and B, the
// single value 5 matches each record with A = 5, whatever its B.
int TzbMemTable::CompareKeyPrefix(const TLiveIndex& ix, const TRecord* r,
                                  const std::vector<Variant>& values) const {
  const TRecordLayout& l = data_->Layout();
  const size_t n = std::min(values.size(), ix.key.size());
  for (size_t i = 0; i < n; ++i) {
    const TKeyPart& k = ix.key[i];
    const Variant& v = values[i];
    int c;
    bool nr = l.IsNull(r, k.slot), nv = v.IsNull();
    if (nr || nv) {
      c = nr == nv ? 0 : nr ? -1 : 1;
    } else {
      switch (k.kind) {
        case TStorageKind::Int: {
          int64_t x = l.GetInt(r, k.slot), y = v.AsInt64();
          c = x < y ? -1 : x > y ? 1 : 0;
          break;
        }
        case TStorageKind::Float: {
          double x = l.GetFloat(r, k.slot), y = v.AsDouble();
          c = x < y ? -1 : x > y ? 1 : 0;
          break;
        }
        case TStorageKind::Str:
          c = k.ci ? AnsiCompareText(l.GetStr(r, k.slot), v.AsString())
                   : AnsiCompareStr(l.GetStr(r, k.slot), v.AsString());
          break;
        default:
          c = 0;
      }
    }
    // The sign is turned for a descending part, so the result speaks of position in the index and
    // not of size. The binary searches in RebuildView depend on that.
    if (c != 0) return k.desc ? -c : c;
  }
  return 0;
}

// Both bounds are inclusive, and a record passes when no range or no index is in force.
bool TzbMemTable::InRange(const TRecord* r) const {
  if (!rangeActive_ || !curIndex_) return true;
  return CompareKeyPrefix(*curIndex_, r, rangeLow_) >= 0 &&
         CompareKeyPrefix(*curIndex_, r, rangeHigh_) <= 0;
}

// Bounds follow index order, not size: on a descending key, low 10 and high 5 keep 10 down to 5.
// Fewer values than key parts bound just the leading parts, and an empty list leaves its end open.
void TzbMemTable::SetRange(const std::vector<Variant>& low, const std::vector<Variant>& high) {
  if (Active()) CheckBrowseMode();
  // Checked before the bounds are stored, so a refused call leaves the earlier range alone.
  if (!curIndex_) throw EDatabaseError("No index for a range");
  rangeLow_ = low;
  rangeHigh_ = high;
  rangeActive_ = true;
  viewDirty_ = true;
  First();
}

void TzbMemTable::CancelRange() {
  if (!rangeActive_) return;
  rangeActive_ = false;
  rangeLow_.clear();
  rangeHigh_.clear();
  viewDirty_ = true;
  if (Active()) First();
}

namespace {

// The set of a table's live records, looked up by address alone: an entry of an old index
// may be a freed record, which must not be read. Open addressing over a power of two of at
// least twice the records; a found entry can be claimed once (its low bit set; records are
// aligned to 8 bytes).
class TLiveRecordSet {
 public:
  explicit TLiveRecordSet(const std::vector<TRecord*>& live) {
    size_t size = 16;
    while (size < live.size() * 2) size *= 2;
    // Find keeps the top bits of a 64-bit product as its slot number. Ten records need a size of
    // 32, which is 2 to the 5th, so the shift is 59 and the result lies in 0 to 31.
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(size));
    slots_.assign(size, 0);
    for (TRecord* r : live) slots_[Find(r)] = reinterpret_cast<uintptr_t>(r);
  }
  // Claims r when it is in the set and not claimed yet.
  bool Claim(const TRecord* r) {
    uintptr_t& s = slots_[Find(r)];
    // Fails in two cases: Find stopped at an empty slot because r is unknown, or the low bit shows
    // that r was claimed before.
    if (s != reinterpret_cast<uintptr_t>(r)) return false;
    s |= 1;
    return true;
  }
  // True for a record of the set that was not claimed.
  bool Unclaimed(const TRecord* r) const {
    return slots_[Find(r)] == reinterpret_cast<uintptr_t>(r);
  }

 private:
  // The slot of r, or the empty slot where it would go.
  size_t Find(const TRecord* r) const {
    const auto key = reinterpret_cast<uintptr_t>(r);
    // The size is a power of two, so the mask wraps the probe from the last slot to the first. At
    // least half the slots are empty, so the probe always ends.
    const size_t mask = slots_.size() - 1;
    // The low three address bits are zero by alignment and tell nothing apart, so they are shifted
    // out before hashing.
    size_t i = static_cast<size_t>((uint64_t{key >> 3} * 0x9E3779B97F4A7C15ull) >> shift_);
    while (slots_[i] != 0 && (slots_[i] & ~uintptr_t{1}) != key) i = (i + 1) & mask;
    return i;
  }

  std::vector<uintptr_t> slots_;
  unsigned shift_ = 0;
};

// An index is brought up to date from its old order while at most one in this many of its
// records is new or out of place; else it is sorted afresh.
constexpr size_t kMergeShare = 4;

// Keeps the old order of the records still live, taking out each pair of neighbours found
// out of order (one of them moved), and puts those and the new records in by binary search.
// The result is sorted by Less, a total order (the unique number breaks ties), so it is the
// order a full sort gives. False, with rows spoiled, when too many records changed.
template <class Less>
bool MergeIndexChanges(std::vector<TRecord*>& rows, const std::vector<TRecord*>& live, Less less) {
  // With 100 live records up to 25 may be new or moved. Below 4 the limit is 0, so a single new or
  // misplaced record leads to the full sort.
  const size_t limit = live.size() / kMergeShare;
  TLiveRecordSet set(live);
  std::vector<TRecord*> moved;
  // The kept records are compacted into the front of rows, in order.
  size_t kept = 0, claimed = 0;
  for (TRecord* r : rows) {
    // Drops entries that are deleted, freed or repeated by their address alone, before less would
    // read them.
    if (!set.Claim(r)) continue;
    ++claimed;
    // It is unknown which of the two changed, so both leave. In 1 9 3 4 the pair 9 and 3 is taken
    // out, 4 is then compared with 1, and 1 4 remains in order.
    if (kept > 0 && !less(rows[kept - 1], r)) {
      moved.push_back(rows[--kept]);
      moved.push_back(r);
      if (moved.size() > limit) return false;
    } else {
      // kept never passes the entry being read, so this overwrites only entries the loop is done
      // with.
      rows[kept++] = r;
    }
  }
  // Live records that were not claimed are new to the index. They are counted here before the cost
  // of collecting and merging them.
  if (moved.size() + (live.size() - claimed) > limit) return false;
  rows.resize(kept);
  for (TRecord* r : live)
    if (set.Unclaimed(r)) moved.push_back(r);
  if (moved.empty()) return true;
  std::sort(moved.begin(), moved.end(), less);
  std::vector<TRecord*> merged;
  merged.reserve(live.size());
  auto from = rows.begin();
  for (TRecord* r : moved) {
    // moved is sorted, so each search can start where the last one ended, and the kept rows are
    // copied once, in runs.
    auto at = std::lower_bound(from, rows.end(), r, less);
    merged.insert(merged.end(), from, at);
    merged.push_back(r);
    from = at;
  }
  merged.insert(merged.end(), from, rows.end());
  rows.swap(merged);
  return true;
}

// Brings rows up to date with the journal's changes since it was sorted: every record
// named is taken out, and those still stored and not deleted are put back by binary
// search. Only the newest entry of an address says whether it is a record now (a freed
// record's address can be a record stored after it).
template <class Less>
void ApplyJournal(std::vector<TRecord*>& rows, const TzbTableData::TJournalEntry* changes,
                  size_t count, Less less) {
  // freed must be tested first, because the State of a freed record may not be read.
  const auto putBack = [&](TRecord* r, bool freed) {
    if (!freed && r->State != TUpdateStatus::usDeleted)
      rows.insert(std::upper_bound(rows.begin(), rows.end(), r, less), r);
  };
  if (count == 0) return;  // the stamp moved without a record's change (a checkpoint)
  if (count == 1) {        // the common case, without lists of its own
    // A linear search is needed: the record's key may have changed, so a binary search could look
    // in the wrong place.
    auto it = std::find(rows.begin(), rows.end(), changes->Record);
    if (it != rows.end()) rows.erase(it);
    putBack(changes->Record, changes->Freed);
    return;
  }
  std::vector<std::pair<TRecord*, bool>> named;  // address, freed by its newest entry
  TzbTableData::NewestEntries(changes, count, named);
  const std::vector<TRecord*> gone = TzbTableData::SortedAddresses(named);
  // All named records leave before any is put back. One still at its old place with a changed key
  // would break the order that the binary search in putBack relies on.
  std::erase_if(rows, [&](TRecord* r) { return std::binary_search(gone.begin(), gone.end(), r); });
  for (const auto& [r, freed] : named) putBack(r, freed);
}

}  // namespace

// Tries the cheapest way first: nothing to do at an equal stamp, then the journal's changes, then
// a merge with the old order, and last a full sort.
void TzbMemTable::EnsureIndex(TLiveIndex& ix) {
  if (ix.stamp == data_->Stamp()) return;
  // RebuildView already holds this lock when it calls here, which the recursive mutex allows.
  std::lock_guard<std::recursive_mutex> guard(data_->Lock());
  if (ix.key.empty()) CompileIndex(ix);
  size_t count = 0;
  // A null result means the journal cannot supply the changes since the stamp, so the live records
  // are gathered and compared instead.
  if (const TzbTableData::TJournalEntry* changes = data_->ChangesSince(ix.stamp, count)) {
    ApplyJournal(ix.rows, changes, count,
                 [&](const TRecord* a, const TRecord* b) { return Less(ix, a, b); });
    ix.stamp = data_->Stamp();
    return;
  }
  std::vector<TRecord*> live;
  live.reserve(data_->LiveCount());
  for (TRecord* r : data_->Records())
    if (r->State != TUpdateStatus::usDeleted) live.push_back(r);
  auto less = [&](const TRecord* a, const TRecord* b) { return Less(ix, a, b); };
  // A failed merge spoils ix.rows but leaves live whole, so live can be sorted and swapped in.
  if (ix.rows.empty() || !MergeIndexChanges(ix.rows, live, less)) {
    std::sort(live.begin(), live.end(), less);
    ix.rows.swap(live);
  }
  ix.stamp = data_->Stamp();
}

// The index name wins over the field list, and with both empty the table shows storage order. An
// active range is switched off, since its bounds were given for the former key.
void TzbMemTable::ResolveCurrentIndex() {
  curIndex_ = nullptr;
  rangeActive_ = false;
  if (!indexName_.empty()) {
    for (auto& ix : liveIndexes_)
      if (SameText(ix->def.Name, indexName_)) curIndex_ = ix.get();
    if (!curIndex_) IndexError("Index '" + indexName_ + "' not found");
  } else if (!indexFieldNames_.empty()) {
    const AnsiString* name = FindLiveIndexByFields(indexFieldNames_);
    if (!name) {
      TzbIndexDef def;
      def.Name = "\x01" + indexFieldNames_;  // internal, never clashes with a user's name
      def.Fields = indexFieldNames_;
      AddLiveIndex(def, true);
      // AddLiveIndex stores a copy of def, so the name must be taken from that copy; the loop
      // below compares addresses, and the local def ends with this block.
      name = &liveIndexes_.back()->def.Name;
    }
    for (auto& ix : liveIndexes_)
      if (&ix->def.Name == name) curIndex_ = ix.get();
  }
  viewDirty_ = true;
}

// Name and field list exclude each other: setting a non-empty one clears the other. A closed table
// just stores them.
void TzbMemTable::SetIndexName(const AnsiString& name) {
  if (Active()) CheckBrowseMode();
  AnsiString oldName = indexName_, oldFields = indexFieldNames_;
  indexName_ = name;
  if (!name.empty()) indexFieldNames_.clear();
  if (!Active()) return;
  // A defined index becomes live at its first use. When no definition is found either, SwitchIndex
  // fails and restores the old setting.
  if (!name.empty() && !HasLiveIndex(name)) {
    const TzbIndexDef* def = indexDefs_.Find(name);
    if (def) AddLiveIndex(*def);
  }
  SwitchIndex(oldName, oldFields);
}

void TzbMemTable::SetIndexFieldNames(const AnsiString& names) {
  if (Active()) CheckBrowseMode();
  AnsiString oldName = indexName_, oldFields = indexFieldNames_;
  indexFieldNames_ = names;
  if (!names.empty()) indexName_.clear();
  if (!Active()) return;
  SwitchIndex(oldName, oldFields);
}

void TzbMemTable::SwitchIndex(const AnsiString& oldName, const AnsiString& oldFields) {
  try {
    ResolveCurrentIndex();
  } catch (...) {
    indexName_ = oldName;
    indexFieldNames_ = oldFields;
    // The failed attempt has already cleared curIndex_, so the old names must be resolved again
    // before the error is passed on.
    ResolveCurrentIndex();
    throw;
  }
  // Taken from the old view before the rebuild, so that the cursor stays on the same record in the
  // new order.
  wantCurrent_ = pos_ < view_.size() ? view_[pos_] : nullptr;
  viewDirty_ = true;
  DoIndexChanged();
  DataEvent(TDataEvent::deDataSetChange);
}

// ---- filter

void TzbMemTable::CompileFilter() {
  // Reset first, so that filtering switched off or a blank text leaves no expression behind.
  filter_.reset();
  if (!data_ || !filtered_) return;
  std::string_view t = filterText_;
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  if (t.empty()) return;
  // Maps a name in the expression to slot and type. A field without a slot is refused like an
  // unknown one, since the filter reads stored records.
  auto resolve = [this](std::string_view name, int& slot, TFieldType& type) {
    TzbField* f = FindField(name);
    if (!f || f->FieldNo() < 0) return false;
    slot = f->FieldNo();
    type = f->DataType();
    return true;
  };
  filter_ = TzbFilterExpr::Compile(filterText_, resolve, (filterOptions_ & foCaseInsensitive) != 0);
}

void TzbMemTable::SetFilter(const AnsiString& text) {
  if (text == filterText_) return;
  AnsiString old = filterText_;
  filterText_ = text;
  if (Active()) RecompileFilter(old, filtered_);
}

void TzbMemTable::SetFiltered(bool on) {
  if (on == filtered_) return;
  filtered_ = on;
  // The old value must be !on, since an equal value returned above.
  if (Active()) RecompileFilter(filterText_, !on);
}

void TzbMemTable::SetFilterOptions(TFilterOptions o) {
  filterOptions_ = o;
  if (!Active()) return;
  CompileFilter();
  FilterChanged();
}

void TzbMemTable::RecompileFilter(const AnsiString& oldText, bool oldFiltered) {
  CheckBrowseMode();
  try {
    CompileFilter();
  } catch (...) {
    // The old settings are put back and compiled again, so the table keeps the filter it had. The
    // error then goes to the caller, and FilterChanged is not reached.
    filterText_ = oldText;
    filtered_ = oldFiltered;
    CompileFilter();
    throw;
  }
  FilterChanged();
}

void TzbMemTable::FilterChanged() {
  viewDirty_ = true;
  DoFilterChanged();
  First();
}

// Tells RebuildView whether rows need testing at all. A master link counts even while filtered_ is
// off.
bool TzbMemTable::FilterActive() const noexcept {
  return (filtered_ && (filter_ || OnFilterRecord)) ||
         (master_ && !masterFields_.empty() && !detailFields_.empty());
}

// Applies the compiled expression, then the master link, then the handler, and the first refusal
// ends it. The handler thus sees only records that passed the others.
bool TzbMemTable::RecordPassesFilter(const TRecord* r) {
  if (filtered_ && filter_ && !filter_->Matches(data_->Layout(), r)) return false;
  if (master_ && !masterFields_.empty() && !detailFields_.empty()) {
    if (!master_->Active()) return false;
    auto mf = SplitFieldNames(masterFields_);
    auto df = SplitFieldNames(detailFields_);
    // Names pair up by position and surplus ones are ignored: master "A;B" with detail "X"
    // compares A to X only.
    size_t n = std::min(mf.size(), df.size());
    for (size_t i = 0; i < n; ++i) {
      Variant mv = master_->FieldByName(mf[i])->Value();
      TzbField* d = FieldByName(df[i]);
      if (d->FieldNo() < 0) return false;
      Variant dv = SlotValue(data_->Layout(), r, static_cast<size_t>(d->FieldNo()));
      // A null matches nothing, not even another null, so a detail record without a key belongs to
      // no master record.
      if (mv.IsNull() || dv.IsNull() || !VarSameValue(mv, dv)) return false;
    }
  }
  if (filtered_ && OnFilterRecord) {
    TRecord* saved = directRec_;
    TDataSetState savedState = state_;
    // With the direct record set, field reads in the handler get r at once. Going through
    // EnsureView instead would start a second rebuild inside the running one.
    directRec_ = const_cast<TRecord*>(r);
    state_ = TDataSetState::dsFilter;
    bool accept = true;
    // Restores record and state even when the handler throws.
    zb::Defer restore([&] {
      directRec_ = saved;
      state_ = savedState;
    });
    OnFilterRecord(*this, accept);
    return accept;
  }
  return true;
}

// ---- view

void TzbMemTable::EnsureView() {
  if (!data_) return;
  if (viewDirty_ || viewStamp_ != data_->Stamp()) RebuildView();
}

void TzbMemTable::RebuildView() {
  std::lock_guard<std::recursive_mutex> guard(data_->Lock());
  // The record to return to is kept as an address and only compared below, never read, so it may
  // be gone by now.
  const TRecord* cur = wantCurrent_ ? wantCurrent_ : (pos_ < view_.size() ? view_[pos_] : nullptr);
  wantCurrent_ = nullptr;
  const std::vector<TRecord*>* rows;
  std::vector<TRecord*> storage;
  if (curIndex_ && rangeActive_) {
    EnsureIndex(*curIndex_);
    const std::vector<TRecord*>& all = curIndex_->rows;
    // The index rows are sorted by the key that the range compares, so two binary searches find
    // its ends. Keys 1 3 3 5 7 with the range 3 to 5 give 3 3 5.
    auto first = std::lower_bound(all.begin(), all.end(), rangeLow_,
                                  [&](const TRecord* r, const std::vector<Variant>& v) {
                                    return CompareKeyPrefix(*curIndex_, r, v) < 0;
                                  });
    // Starts at first, so bounds given the wrong way round yield an empty range and not an end
    // before the start.
    auto last = std::upper_bound(first, all.end(), rangeHigh_,
                                 [&](const std::vector<Variant>& v, const TRecord* r) {
                                   return CompareKeyPrefix(*curIndex_, r, v) > 0;
                                 });
    storage.assign(first, last);
    rows = &storage;
  } else if (curIndex_) {
    EnsureIndex(*curIndex_);
    rows = &curIndex_->rows;
  } else {
    storage.reserve(data_->LiveCount());
    for (TRecord* r : data_->Records())
      if (r->State != TUpdateStatus::usDeleted) storage.push_back(r);
    rows = &storage;
  }
  if (FilterActive()) {
    // Filtered rows gather in a local list, so a handler that throws leaves view_ untouched.
    std::vector<TRecord*> v;
    for (TRecord* r : *rows)
      if (RecordPassesFilter(r)) v.push_back(r);
    view_.swap(v);
  } else if (rows == &storage) {
    view_.swap(storage);
  } else {
    // A copy is needed, because the index keeps its rows for later updates; the local storage
    // above can simply be swapped away.
    view_ = *rows;
  }
  ViewChanged();
  viewStamp_ = data_->Stamp();
  viewDirty_ = false;
  // Forces calculated values to be worked out again, even for the same record.
  calcFor_ = nullptr;
  // The size of the view stands for not found.
  size_t found = view_.size();
  if (cur)
    for (size_t i = 0; i < view_.size(); ++i)
      if (view_[i] == cur) {
        found = i;
        break;
      }
  // If the record is gone, the position stays and so shows its follower. Past the end it falls
  // back to the last row: position 9 with 9 rows left becomes 8.
  if (found < view_.size())
    pos_ = found;
  else if (pos_ >= view_.size())
    pos_ = view_.empty() ? 0 : view_.size() - 1;
  if (view_.empty()) eof_ = bof_ = true;
}

const std::vector<TRecord*>& TzbMemTable::ViewRecords() {
  CheckActive();
  EnsureView();
  return view_;
}

// Looks at the direct record first, then at the buffer the state calls for, and only then at the
// view. Edits and calculations thus read their own buffer and cause no rebuild.
const TRecord* TzbMemTable::ActiveRecord() {
  if (directRec_) return directRec_;
  switch (state_) {
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
      return editBuf_;
    case TDataSetState::dsCalcFields:
      return calcTarget_;
    case TDataSetState::dsInactive:
      return nullptr;
    default:
      break;
  }
  EnsureView();
  if (view_.empty()) return nullptr;
  TRecord* r = view_[pos_];
  if (!calcOnRead_ && !calcOnFetch_) return r;
  // The calculated copy is reused while record and stamp stay the same, so reading several fields
  // of one row calculates once.
  if (calcFor_ != r || calcStamp_ != data_->Stamp()) {
    const TRecordLayout& l = data_->Layout();
    if (!calcBuf_) calcBuf_ = l.New();
    l.CopyValues(calcBuf_, r);
    calcBuf_->UniqueRecNo = r->UniqueRecNo;
    calcFor_ = r;
    calcStamp_ = data_->Stamp();
    CalculateFields(calcBuf_);
  }
  return calcBuf_;
}

// A null record ends direct access and returns to browsing, whatever state is passed.
void TzbMemTable::SetDirectRecord(TRecord* r, TDataSetState state) {
  directRec_ = r;
  state_ = r ? state : TDataSetState::dsBrowse;
}

void TzbMemTable::CalculateFields(TRecord* r) {
  TDataSetState savedState = state_;
  TRecord* savedTarget = calcTarget_;
  TRecord* savedDirect = directRec_;
  state_ = TDataSetState::dsCalcFields;
  calcTarget_ = r;
  // Field reads and writes prefer a direct record to calcTarget_, so one left set would receive
  // the calculated values.
  directRec_ = nullptr;
  auto restore = [&] {
    state_ = savedState;
    calcTarget_ = savedTarget;
    directRec_ = savedDirect;
  };
  // Also runs when a calculation throws, and puts back an outer calculation's target when calls
  // nest.
  zb::Defer restored(restore);
  // Lookup fields come first, so their results are in the record when DoOnCalcFields runs.
  for (auto& f : fields_)
    if (f->kind_ == TFieldKind::fkLookup && f->slot_ >= 0) ComputeLookupField(f.get());
  DoOnCalcFields();
}

void TzbMemTable::ComputeLookupField(TzbField* f) {
  if (!f->LookupDataSet || !f->LookupDataSet->Active()) {
    // The record may be a reused buffer, so the value is cleared and not left as it was.
    f->Clear();
    return;
  }
  // The own key fields' values: one value, or an array of them.
  std::vector<Variant> vs;
  size_t at = 0;
  for (std::string_view k = NextFieldName(f->KeyFields, at); !k.empty();
       k = NextFieldName(f->KeyFields, at))
    vs.push_back(FieldByName(k)->Value());
  // One key field passes its plain value, several pass an array in the order of KeyFields.
  Variant kv = vs.size() == 1 ? std::move(vs[0]) : VarArrayOf(vs);
  f->SetValue(f->LookupDataSet->Lookup(f->LookupKeyFields, kv, f->LookupResultField));
}

// The declared type decides first, because storage kinds are coarser: a date and a plain number
// are both floats. Types not listed fall through to the storage kind.
Variant TzbMemTable::SlotValue(const TRecordLayout& l, const TRecord* r, size_t slot) {
  if (l.IsNull(r, slot)) return Variant::Null();
  switch (l.Type(slot)) {
    case TFieldType::ftBoolean:
      return Variant(l.GetInt(r, slot) != 0);
    case TFieldType::ftSmallint:
      return Variant(static_cast<int16_t>(l.GetInt(r, slot)));
    case TFieldType::ftWord:
      // Widened to 32 bits, since a signed 16-bit value ends at 32767 and a word reaches 65535.
      return Variant(static_cast<int32_t>(l.GetInt(r, slot)));
    case TFieldType::ftLargeint:
      return Variant(static_cast<int64_t>(l.GetInt(r, slot)));
    case TFieldType::ftCurrency:
      return Variant::CurrencyFromDouble(l.GetFloat(r, slot));
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
    case TFieldType::ftTimeStamp:
      return Variant::Date(l.GetFloat(r, slot));
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes: {
      const std::string& s = l.GetStr(r, slot);
      return Variant::ByteArray(s.data(), s.size());
    }
    default:
      break;
  }
  switch (l.Kind(slot)) {
    case TStorageKind::Int:
      return Variant(static_cast<int32_t>(l.GetInt(r, slot)));
    case TStorageKind::Float:
      return Variant(l.GetFloat(r, slot));
    case TStorageKind::Str:
      return Variant(l.GetStr(r, slot));
    default:
      return Variant::Null();
  }
}

}  // namespace zb
