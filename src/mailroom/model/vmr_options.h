#pragma once
// Option rows of the mail room. The settings of a mail-room object are rows of an option
// table keyed by the object's row numbers, one row per field and record, tagged prefix +
// record number (from 1) + "#" + field name, the value in OPTION_INTEGER_VALUE (integer
// fields) or OPTION_STRING_VALUE (string fields). TVmrOptionDataSet holds them as one
// in-memory record per record number.

#include <map>
#include <memory>
#include <vector>

#include "classlib/stream/variant.h"
#include "data/tables/dd_table.h"

namespace qx {

// The in-memory option dataset: the declared option fields plus RECORD_NUMBER, which a new
// record takes as its place (1, 2, ... in insertion order). Remembers the key fields, key
// values and prefix it was loaded with, and owns the option table it was loaded from.
class TVmrOptionDataSet : public TddTable {
  ZB_RTTI(TVmrOptionDataSet, TddTable)

 public:
  void DoOnConstruction() override;

  const std::vector<AnsiString>& KeyFields() const noexcept { return keyFields_; }
  const std::vector<zb::Variant>& KeyValues() const noexcept { return keyValues_; }
  const AnsiString& Prefix() const noexcept { return prefix_; }
  // The option table of the last load (nullptr before one, or when the rows came from a
  // TVmrOptionRowsReadAhead).
  TddTable* Storage() const noexcept { return storage_.get(); }

 protected:
  void DoAfterInsert() override;

 private:
  friend void LoadVmrOptions(TVmrOptionDataSet&, const std::vector<AnsiString>&,
                             const std::vector<zb::Variant>&, int32_t, const AnsiString&,
                             const TddTableClass&);
  std::vector<AnsiString> keyFields_;
  std::vector<zb::Variant> keyValues_;
  AnsiString prefix_;
  Ref<TddTable> storage_;
};

// The tag of a field of a record: prefix + record number + "#" + field name.
AnsiString VmrOptionTag(const AnsiString& prefix, int32_t recordNumber, const AnsiString& field);

// Loads recordCount records into the closed dataset whose fields are declared: the rows of
// the storage table whose key fields equal the key values (Null: "is null") are read once,
// each declared field takes the value of its tag, a missing tag leaves it Null. The loaded
// state counts as unchanged. A broken precondition (key count, open dataset, no field, a
// field neither integer nor string) raises EAssertionFailed.
// Under a TVmrOptionRowsReadAhead of this thread, the rows of a storage table and key come
// from memory once read.
void LoadVmrOptions(TVmrOptionDataSet& dataSet, const std::vector<AnsiString>& keyFields,
                    const std::vector<zb::Variant>& keyValues, int32_t recordCount,
                    const AnsiString& prefix, const TddTableClass& storageClass);

// Option rows kept for a run over many objects (a mail-box tree): while one lives on a
// thread, LoadVmrOptions on that thread reads each storage table and key at most once and
// takes the rows of keys handed in by Add without a request. The rows are those of the
// time they were read: the run must not load options it changed itself. One per thread at
// a time; it does not outlive the scope that made it.
class TVmrOptionRowsReadAhead {
 public:
  TVmrOptionRowsReadAhead();
  ~TVmrOptionRowsReadAhead();
  TVmrOptionRowsReadAhead(const TVmrOptionRowsReadAhead&) = delete;
  TVmrOptionRowsReadAhead& operator=(const TVmrOptionRowsReadAhead&) = delete;

  // Takes rows read of storageClass (open, any order) for each key of keys: the key's
  // rows are those whose keyField equals it, none when no row does.
  void Add(const TddTableClass& storageClass, const AnsiString& keyField,
           const std::vector<int32_t>& keys, TqxClientDataSet& rows);

  struct Entry;

 private:
  // By storage table name and key condition.
  std::map<std::pair<AnsiString, AnsiString>, std::unique_ptr<Entry>> entries_;
  TVmrOptionRowsReadAhead* previous_ = nullptr;
  friend void LoadVmrOptions(TVmrOptionDataSet&, const std::vector<AnsiString>&,
                             const std::vector<zb::Variant>&, int32_t, const AnsiString&,
                             const TddTableClass&);
};

// Appends one option row per field and record of the open dataset to the open option table
// (records numbered by their place from 1, Null written as 0 or ""), with the key fields
// set to the key values. The rows stay unsaved for the caller's commit. A dataset without
// fields does nothing.
void SaveVmrOptions(TVmrOptionDataSet& dataSet, TqxClientDataSet& optionTable,
                    const std::vector<AnsiString>& keyFields, const AnsiString& prefix,
                    const std::vector<zb::Variant>& keyValues);

}  // namespace qx
