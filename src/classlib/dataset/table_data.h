#pragma once
// The shared data of one in-memory table: its record layout, the stored records in
// storage order, the change log and the lock. Every cursor attached to the table holds a
// reference to it; the data lives as long as the last cursor that uses it.

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "classlib/base/ansi_text.h"
#include "classlib/base/interface.h"
#include "classlib/base/name_index.h"
#include "classlib/dataset/record.h"

namespace zb {

// What the shared data knows of one field: the slot in every record.
struct TTableField {
  AnsiString Name;
  TFieldType DataType = TFieldType::ftUnknown;
  int32_t Size = 0;
  TFieldKind Kind = TFieldKind::fkData;
};

// Shared data of a table and its cloned cursors.
// Owned through Ref by every cursor attached to it. All access by cursors happens under
// Lock(); a cursor is used by one thread at a time, the lock serialises cursors of
// different threads. Stamp() changes whenever the set, order or content of records may
// have changed, so that cursors rebuild their indexes and views lazily. A short journal
// names the records stored, changed or freed one at a time since its start, so that an
// index a few changes behind is brought up to date from them (ChangesSince).
class TzbChangeBase;

class TzbTableData : public TInterfacedObject {
 public:
  static Ref<TzbTableData> Create(std::vector<TTableField> fields);
  ~TzbTableData() override;

  const TRecordLayout& Layout() const noexcept { return layout_; }
  const std::vector<TTableField>& Fields() const noexcept { return fields_; }
  // Slot of the named field (compared without regard to case), -1 when absent.
  int FieldIndex(std::string_view name) const noexcept;

  std::recursive_mutex& Lock() noexcept { return lock_; }
  const std::vector<TRecord*>& Records() const noexcept { return records_; }
  size_t LiveCount() const noexcept { return liveCount_; }
  uint64_t Stamp() const noexcept { return stamp_; }
  // Records a change the journal does not name (any records, any content): an index
  // behind it is rebuilt from the records.
  void Touch() noexcept {
    ++stamp_;
    journal_.clear();
    journalStart_ = stamp_;
  }
  // One record stored, changed or freed since some stamp. A freed record's address may be
  // taken by a record stored later; only the newest entry of an address tells its state.
  struct TJournalEntry {
    uint64_t Stamp;
    TRecord* Record;
    bool Freed;
  };
  // The journal's entries after `stamp`, oldest first, when it reaches back that far and
  // names every change since; else nullptr.
  const TJournalEntry* ChangesSince(uint64_t stamp, size_t& count) const noexcept;
  // The addresses the entries name, each once in the order first named, with whether its
  // newest entry freed it (then it is no record now and must not be read).
  static void NewestEntries(const TJournalEntry* changes, size_t count,
                            std::vector<std::pair<TRecord*, bool>>& out);
  // The addresses NewestEntries gave, sorted (for std::binary_search).
  static std::vector<TRecord*> SortedAddresses(const std::vector<std::pair<TRecord*, bool>>& named);

  TRecord* NewRecord() const { return layout_.New(); }
  // Gives r the next record ID and unique number and appends it to storage (takes it).
  // With logged set, the record is an insertion in the change log.
  void Store(TRecord* r, bool logged);
  // Records that the stored record r is about to change: with the change log on, its
  // current content becomes its newest older version.
  void BeginChange(TRecord* r);
  void EndChange(TRecord* r);
  // Names the stored record r, written in place outside BeginChange (a visit's write).
  void Written(TRecord* r) noexcept { Journal(r, false); }
  // Deletes r: flagged as deleted while the change log is on, else freed.
  void Delete(TRecord* r);

  bool LogChanges() const noexcept { return logChanges_; }
  void SetLogChanges(bool on) noexcept { logChanges_ = on; }
  bool Modified() const noexcept { return modified_; }
  void SetModified(bool m) noexcept { modified_ = m; }

  // Accepts every recorded change: deleted records go, older versions go, all records
  // become unmodified.
  void CheckPoint();
  // Undoes every change since the last checkpoint (or load).
  void Rollback();
  // Deletes every stored record.
  void Empty();
  // The base of every record now: the values a Rollback would give back, deleted records
  // included, inserted ones left out. A record unchanged now is copied into the base only
  // when it is about to change or go, so that a base costs what has changed.
  Ref<TzbChangeBase> SaveBase();
  // Makes base (taken from this data) the base of the change log again while every record
  // keeps its values: a record that base lacks is an insertion, one that differs from
  // base a change, one of base that is gone a deletion. False, and nothing changed, when
  // base was taken from other data or the change log is off.
  bool RestoreBase(const TzbChangeBase& base);

  uint32_t NextRecordID() const noexcept { return nextRecordID_; }
  uint32_t NextUniqueRecNo() const noexcept { return nextUniqueRecNo_; }
  // Used by the table stream reader to restore a record exactly as it was saved.
  void StoreLoaded(TRecord* r);
  // Before stored records are written in place, outside BeginChange (a block-read visit):
  // every base takes its copies of the records it has not copied yet.
  void CopyIntoBases();

 private:
  template <class T>
  friend Ref<T> Construct();
  TzbTableData() = default;
  friend class TzbChangeBase;
  // Before r changes or goes: every base that holds r's values only through r copies it.
  void CopyIntoBases(const TRecord* r);
  // The change of one record, named in the journal (which starts afresh when full).
  void Journal(TRecord* r, bool freed) noexcept;

  std::vector<TTableField> fields_;
  TNameIndex fieldIndex_;  // built with fields_ and never changed after
  TRecordLayout layout_;
  std::vector<TRecord*> records_;
  size_t liveCount_ = 0;
  std::recursive_mutex lock_;
  uint64_t stamp_ = 1;
  // The changes since journalStart_, each with the stamp it moved to (CheckPoint moves the
  // stamp once more without an entry: it frees only records deleted before, named then).
  std::vector<TJournalEntry> journal_;
  uint64_t journalStart_ = 1;
  uint32_t nextRecordID_ = 0;
  uint32_t nextUniqueRecNo_ = 1;
  bool logChanges_ = true;
  bool modified_ = false;
  std::vector<TzbChangeBase*> bases_;  // the live bases taken from this data, not owned
};

// The base of a table's records at one moment (TzbTableData::SaveBase). It keeps the data
// it was taken from alive, so that it is only ever given back to that data.
class TzbChangeBase : public TInterfacedObject {
 public:
  ~TzbChangeBase() override;

 private:
  friend class TzbTableData;
  template <class T>
  friend Ref<T> Construct();
  TzbChangeBase() = default;

  // True when the record holds the base's values itself (not copied yet).
  bool Unchanged(uint32_t recordID) const noexcept;
  // Copies r into records_ when it still holds the base's values itself.
  void CopyIfUnchanged(const TRecord* r);
  void CopyAllUnchanged();

  Ref<TzbTableData> data_;
  // Copies of the base values with their record IDs.
  std::vector<TRecord*> records_;
  // Sorted IDs of the records that were unchanged when the base was taken: until copied_
  // is set for one, its stored values are still the base's.
  std::vector<uint32_t> unchanged_;
  std::vector<bool> copied_;
};

}  // namespace zb
