/*
 * Owns the records of one table and tracks their changes in three ways: older versions chained to
 * a record for the change log, a stamped journal that lets an index or cache catch up, and saved
 * bases that remember the values from before the logged changes. An edit calls BeginChange, writes
 * the values, then calls EndChange; Store and Delete do their own bookkeeping. Bases are filled
 * lazily, so a record must be offered to them before its values change or it is freed. CheckPoint
 * accepts the logged changes, Rollback undoes them, and RestoreBase works them out again against a
 * base.
 */
#include "classlib/dataset/table_data.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace zb {

Ref<TzbTableData> TzbTableData::Create(std::vector<TTableField> fields) {
  Ref<TzbTableData> d = Construct<TzbTableData>();
  std::vector<TFieldType> types;
  types.reserve(fields.size());
  // The types are read before fields is moved from; the index below reads the names from their new
  // home in d->fields_.
  for (const auto& f : fields) types.push_back(f.DataType);
  d->fields_ = std::move(fields);
  const auto& names = d->fields_;
  d->fieldIndex_.Extend(names.size(),
                        [&names](size_t i) -> std::string_view { return names[i].Name; });
  d->layout_ = TRecordLayout(std::move(types));
  return d;
}

TzbTableData::~TzbTableData() {
  for (TRecord* r : records_) layout_.Free(r);
}

// Entries kept before the journal starts afresh: an index further behind is merged with
// the records, which costs about what applying this many changes one by one does.
constexpr size_t kJournalEntries = 64;

void TzbTableData::Journal(TRecord* r, bool freed) noexcept {
  ++stamp_;
  // With stamps 1 to 64 held, the next change gets stamp 65 and empties the journal: a reader at
  // 64 must then rebuild, while one at 65 is up to date.
  if (journal_.size() >= kJournalEntries) {
    journal_.clear();
    journalStart_ = stamp_;
    return;
  }
  // A failed push_back would leave a gap that readers can't see, so the journal restarts instead
  // and older stamps are refused.
  try {
    journal_.push_back({stamp_, r, freed});
  } catch (...) {
    journal_.clear();
    journalStart_ = stamp_;
  }
}

const TzbTableData::TJournalEntry* TzbTableData::ChangesSince(uint64_t stamp,
                                                              size_t& count) const noexcept {
  count = 0;
  // A stamp from before the journal's start can't be served, since entries after it were dropped;
  // nullptr tells the caller to rebuild.
  if (stamp < journalStart_ || stamp > stamp_) return nullptr;
  // Each entry has its own stamp, the stamps grow: the first after `stamp` by search.
  auto first = std::upper_bound(journal_.begin(), journal_.end(), stamp,
                                [](uint64_t s, const TJournalEntry& e) { return s < e.Stamp; });
  count = static_cast<size_t>(journal_.end() - first);
  return journal_.data() + (first - journal_.begin());
}

// Reduces the entries to one per record, where the last one decides. A changed, A freed, B changed
// gives A freed, B live; an address freed and then used again by a new record ends as live.
void TzbTableData::NewestEntries(const TJournalEntry* changes, size_t count,
                                 std::vector<std::pair<TRecord*, bool>>& out) {
  out.clear();
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const TJournalEntry& e = changes[i];
    auto it = std::find_if(out.begin(), out.end(),
                           [&](const std::pair<TRecord*, bool>& n) { return n.first == e.Record; });
    if (it != out.end())
      it->second = e.Freed;
    else
      out.emplace_back(e.Record, e.Freed);
  }
}

// Uses the addresses only and never follows them, as some of the records may already be freed.
std::vector<TRecord*> TzbTableData::SortedAddresses(
    const std::vector<std::pair<TRecord*, bool>>& named) {
  std::vector<TRecord*> out(named.size());
  for (size_t i = 0; i < named.size(); ++i) out[i] = named[i].first;
  std::sort(out.begin(), out.end());
  return out;
}

int TzbTableData::FieldIndex(std::string_view name) const noexcept {
  return fieldIndex_.Find(name, [this](size_t i) -> std::string_view { return fields_[i].Name; });
}

// Takes ownership of r at once: if the list can't grow, r is freed before the exception goes on,
// so the caller must not free it again.
void TzbTableData::Store(TRecord* r, bool logged) {
  r->RecordID = nextRecordID_++;
  r->UniqueRecNo = nextUniqueRecNo_++;
  r->State = logged && logChanges_ ? TUpdateStatus::usInserted : TUpdateStatus::usUnmodified;
  try {
    records_.push_back(r);
  } catch (...) {
    layout_.Free(r);
    throw;
  }
  ++liveCount_;
  if (logged) modified_ = true;
  Journal(r, false);
}

void TzbTableData::StoreLoaded(TRecord* r) {
  try {
    records_.push_back(r);
  } catch (...) {
    layout_.Free(r);
    throw;
  }
  if (r->State != TUpdateStatus::usDeleted) ++liveCount_;
  // Loaded records keep their own numbers, and the counters move past them: with 5 next, a loaded
  // 9 makes it 10, while a loaded 3 leaves it at 5.
  nextRecordID_ = std::max(nextRecordID_, r->RecordID + 1);
  nextUniqueRecNo_ = std::max(nextUniqueRecNo_, r->UniqueRecNo + 1);
  Touch();
}

// Must run before the new values are written, since both the bases and the log copy what r holds
// now.
void TzbTableData::BeginChange(TRecord* r) {
  CopyIntoBases(r);
  if (!logChanges_) return;
  TRecord* old = layout_.Clone(r);
  // Clone leaves Older empty, so the copy takes over the existing chain, and r then points to the
  // copy: versions run from newest to oldest.
  old->Older = r->Older;
  r->Older = old;
}

void TzbTableData::EndChange(TRecord* r) {
  // An inserted record stays usInserted however often it is edited.
  if (logChanges_ && r->State == TUpdateStatus::usUnmodified) r->State = TUpdateStatus::usModified;
  modified_ = true;
  Journal(r, false);
}

void TzbTableData::Delete(TRecord* r) {
  CopyIntoBases(r);
  modified_ = true;
  --liveCount_;
  // A logged deletion keeps the record in the list, marked and with its former values in Older. A
  // record inserted since the last CheckPoint, or any record while logging is off, is removed for
  // good.
  if (logChanges_ && r->State != TUpdateStatus::usInserted) {
    Journal(r, false);
    BeginChange(r);
    r->State = TUpdateStatus::usDeleted;
    return;
  }
  Journal(r, true);
  auto it = std::find(records_.begin(), records_.end(), r);
  if (it != records_.end()) records_.erase(it);
  layout_.Free(r);
}

void TzbTableData::CheckPoint() {
  size_t out = 0;
  for (TRecord* r : records_) {
    if (r->State == TUpdateStatus::usDeleted) {
      // The freed address may be reused by a later record, so readers of the journal must learn
      // that it is gone.
      Journal(r, true);
      layout_.Free(r);
      continue;
    }
    layout_.FreeVersions(r);
    r->State = TUpdateStatus::usUnmodified;
    records_[out++] = r;
  }
  records_.resize(out);
  modified_ = false;
  // The states changed, no live record's values: an index needs nothing for that.
  ++stamp_;
}

void TzbTableData::Rollback() {
  size_t out = 0;
  liveCount_ = 0;
  for (TRecord* r : records_) {
    if (r->State == TUpdateStatus::usInserted) {
      layout_.Free(r);
      continue;
    }
    // After edits from 1 to 2 to 3, the record holds 3 and its chain 2, then 1; the values come
    // from the end of the chain. Deleted records come back the same way.
    if (r->Older) {
      TRecord* oldest = r->Older;
      while (oldest->Older) oldest = oldest->Older;
      layout_.CopyValues(r, oldest);
      layout_.FreeVersions(r);
    }
    r->State = TUpdateStatus::usUnmodified;
    records_[out++] = r;
    ++liveCount_;
  }
  records_.resize(out);
  modified_ = false;
  Touch();
}

void TzbTableData::Empty() {
  // The bases know unchanged records by ID only, so they need their copies before the records are
  // freed.
  CopyIntoBases();
  for (TRecord* r : records_) layout_.Free(r);
  records_.clear();
  liveCount_ = 0;
  Touch();
}

namespace {

const TRecord* OldestVersion(const TRecord* r) noexcept {
  while (r->Older) r = r->Older;
  return r;
}

// A copy of r's oldest values as a base record.
TRecord* BaseCopy(const TRecordLayout& layout, const TRecord* r) {
  TRecord* copy = layout.Clone(OldestVersion(r));
  copy->RecordID = r->RecordID;
  copy->UniqueRecNo = r->UniqueRecNo;
  copy->State = TUpdateStatus::usUnmodified;
  return copy;
}

}  // namespace

TzbChangeBase::~TzbChangeBase() {
  // data_ is still null when construction stopped early. Otherwise this reference keeps the table,
  // and so its lock, alive until the body has ended.
  if (!data_) return;
  // Unlisted (when it was listed) and freed under the data's lock.
  std::lock_guard<std::recursive_mutex> guard(data_->lock_);
  auto& bases = data_->bases_;
  bases.erase(std::remove(bases.begin(), bases.end(), this), bases.end());
  for (TRecord* r : records_) data_->Layout().Free(r);
}

// unchanged_ is sorted and copied_ runs parallel to it. With IDs 3, 5, 9 and only 5 copied, 9
// gives true, while 5 and the unknown 4 give false.
bool TzbChangeBase::Unchanged(uint32_t recordID) const noexcept {
  auto it = std::lower_bound(unchanged_.begin(), unchanged_.end(), recordID);
  return it != unchanged_.end() && *it == recordID && !copied_[size_t(it - unchanged_.begin())];
}

void TzbChangeBase::CopyIfUnchanged(const TRecord* r) {
  auto it = std::lower_bound(unchanged_.begin(), unchanged_.end(), r->RecordID);
  if (it == unchanged_.end() || *it != r->RecordID) return;
  const size_t at = size_t(it - unchanged_.begin());
  if (copied_[at]) return;
  // Room first, so that the copy is never lost to a failed push_back.
  if (records_.size() == records_.capacity()) records_.reserve(records_.size() * 2 + 8);
  records_.push_back(BaseCopy(data_->Layout(), r));
  // Marked only after the copy is stored, so a failed copy leaves the record listed as unchanged.
  // The mark also makes a second call for the same record do nothing.
  copied_[at] = true;
}

void TzbChangeBase::CopyAllUnchanged() {
  for (const TRecord* r : data_->records_) CopyIfUnchanged(r);
  // From here the base stands on its copies alone, and Unchanged gives false for every ID.
  unchanged_.clear();
  copied_.clear();
}

void TzbTableData::CopyIntoBases(const TRecord* r) {
  for (TzbChangeBase* base : bases_) base->CopyIfUnchanged(r);
}

void TzbTableData::CopyIntoBases() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (TzbChangeBase* base : bases_) base->CopyAllUnchanged();
}

Ref<TzbChangeBase> TzbTableData::SaveBase() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Ref<TzbChangeBase> base = Construct<TzbChangeBase>();
  base->data_ = Ref<TzbTableData>(this);  // from here its destructor frees its copies
  // Room first, so that no copy is lost to a failed push_back.
  base->records_.reserve(records_.size());
  for (const TRecord* r : records_) {
    // A base is the state before the logged changes, in which inserted records did not exist.
    if (r->State == TUpdateStatus::usInserted) continue;
    // An untouched record costs only its ID until it changes; an edited or deleted one is copied
    // now, from its oldest version.
    if (r->State == TUpdateStatus::usUnmodified && !r->Older)
      base->unchanged_.push_back(r->RecordID);
    else
      base->records_.push_back(BaseCopy(layout_, r));
  }
  std::sort(base->unchanged_.begin(), base->unchanged_.end());
  base->copied_.assign(base->unchanged_.size(), false);
  // The list holds a plain pointer and does not keep the base alive; the base's destructor takes
  // it out again.
  bases_.push_back(base.get());
  return base;
}

// Live records keep their current values; only states and older versions are rewritten, so that
// the log tells the difference from base. If base has 1 and an accepted edit made it 2, the record
// becomes usModified with 1 as its older version. Returns false for another table's base or with
// logging off.
bool TzbTableData::RestoreBase(const TzbChangeBase& base) {
  if (base.data_.get() != this || !logChanges_) return false;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  std::unordered_map<uint32_t, const TRecord*> byID;
  byID.reserve(base.records_.size() + base.unchanged_.size());
  for (const TRecord* b : base.records_) byID.emplace(b->RecordID, b);
  // Every copy is made before the first record changes, so a failed allocation leaves
  // the data as it was. olders[i]: the base of a record that changed or was deleted.
  std::vector<bool> inBase(records_.size(), false);
  std::vector<TRecord*> olders(records_.size(), nullptr);
  std::vector<TRecord*> gone;
  std::vector<TRecord*> out;
  auto freeCopies = [&] {
    for (TRecord* r : olders) layout_.Free(r);
    for (TRecord* r : gone) layout_.Free(r);
  };
  try {
    for (size_t i = 0; i < records_.size(); ++i) {
      // A record the base has not copied is unchanged since: its values are the base's.
      if (base.Unchanged(records_[i]->RecordID)) {
        inBase[i] = true;
        continue;
      }
      auto it = byID.find(records_[i]->RecordID);
      if (it == byID.end()) continue;
      inBase[i] = true;
      // A deleted record needs its base version even when the values are equal, since the log
      // keeps a deletion together with what was deleted.
      if (records_[i]->State == TUpdateStatus::usDeleted ||
          !layout_.SameValues(records_[i], it->second))
        olders[i] = layout_.Clone(it->second);
      // Matched bases leave the map, so what remains has no stored record any more.
      byID.erase(it);
    }
    // What is left of base went with an accepted deletion: it comes back as a deletion.
    for (const TRecord* b : base.records_) {
      if (!byID.count(b->RecordID)) continue;
      // The empty place comes first, so that each clone has an owner that freeCopies can reach if
      // a later step throws.
      gone.push_back(nullptr);
      gone.back() = layout_.Clone(b);
      gone.back()->Older = layout_.Clone(b);
      gone.back()->State = TUpdateStatus::usDeleted;
    }
    // Room for the whole result is taken here, so the push_back calls of the second pass need no
    // allocation.
    out.reserve(records_.size() + gone.size());
  } catch (...) {
    freeCopies();
    throw;
  }
  bool changed = !gone.empty();
  liveCount_ = 0;
  for (size_t i = 0; i < records_.size(); ++i) {
    TRecord* r = records_[i];
    // The old chain goes before the base copy takes its place; a record leaves this loop with at
    // most one older version.
    layout_.FreeVersions(r);
    if (r->State == TUpdateStatus::usDeleted) {
      if (!inBase[i]) {  // inserted and deleted since base: nothing to tell the server
        layout_.Free(r);
        continue;
      }
      changed = true;
    } else {
      ++liveCount_;
      if (!inBase[i])
        r->State = TUpdateStatus::usInserted;
      else
        r->State = olders[i] ? TUpdateStatus::usModified : TUpdateStatus::usUnmodified;
      changed = changed || r->State != TUpdateStatus::usUnmodified;
    }
    // Ownership of the copy passes from olders to the record.
    r->Older = std::exchange(olders[i], nullptr);
    out.push_back(r);
  }
  out.insert(out.end(), gone.begin(), gone.end());
  gone.clear();
  // Storage order is the order of the record IDs.
  std::stable_sort(out.begin(), out.end(),
                   [](const TRecord* a, const TRecord* b) { return a->RecordID < b->RecordID; });
  records_.swap(out);
  modified_ = changed;
  Touch();
  return true;
}

}  // namespace zb
