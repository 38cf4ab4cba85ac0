/*
 * Converts between option values stored one per row, each under a tag, and an in-memory dataset
 * with one column per option. Loading gathers the stored rows of a key by tag, from the thread's
 * read-ahead or by opening the storage table, and looks up each cell by prefix, record number and
 * field name. Saving walks the records and appends one row per cell under a tag built the same
 * way. Read-aheads form a chain per thread; the newest serves the loads and keeps the rows they
 * had to read.
 */
#include "mailroom/model/vmr_options.h"

#include <map>

#include "classlib/base/defer.h"
#include "classlib/component/published.h"
#include "data/access/thread_state.h"
#include "data/tables/sql_literals.h"
#include "data/views/custom_views.h"

namespace qx {

ZB_PUBLISHED(TVmrOptionDataSet, TddTable)

namespace {

constexpr char kVmrRecordNumber[] = "RECORD_NUMBER";

// Decides for load and save alike whether a value lives in OPTION_INTEGER_VALUE, so both must keep
// using it.
bool VmrIntegerField(zb::TFieldType type) {
  return type == zb::TFieldType::ftInteger || type == zb::TFieldType::ftSmallint ||
         type == zb::TFieldType::ftWord;
}

// "F1=3 and F2 is null": the key fields in order, each equal to its value.
AnsiString VmrKeyCondition(const std::vector<AnsiString>& keyFields,
                           const std::vector<zb::Variant>& keyValues) {
  // The text is both the query's condition and part of the read-ahead's key. Add and
  // LoadVmrOptions must spell the key field alike, or the held rows are not found.
  AnsiString condition;
  for (size_t i = 0; i < keyFields.size(); ++i) {
    if (i > 0) condition += " and ";
    condition += keyFields[i];
    if (keyValues[i].IsNull()) {
      condition += " is null";
    } else {
      condition += '=';
      condition += SqlInteger(keyValues[i].AsInteger());
    }
  }
  return condition;
}

// The read-ahead of this thread, if any.
thread_local TVmrOptionRowsReadAhead* tVmrOptionReadAhead = nullptr;

// The value columns of an option row.
using VmrOptionValues = std::pair<zb::Variant, zb::Variant>;

// Takes both columns because a stored row does not tell its type; the field definition picks one
// of them later.
VmrOptionValues VmrOptionRowValues(TqxClientDataSet& rows) {
  return {rows.FieldByName("OPTION_INTEGER_VALUE")->Value(),
          rows.FieldByName("OPTION_STRING_VALUE")->Value()};
}

}  // namespace

// The rows of one storage table and key condition, by tag (the first row of a tag counts).
struct TVmrOptionRowsReadAhead::Entry {
  std::map<AnsiString, VmrOptionValues> byTag;
};

// Read-aheads nest: the newest hides the earlier ones until its destructor puts the previous one
// back. They must therefore end in reverse order of their making, on the thread that made them.
TVmrOptionRowsReadAhead::TVmrOptionRowsReadAhead() : previous_(tVmrOptionReadAhead) {
  tVmrOptionReadAhead = this;
}

TVmrOptionRowsReadAhead::~TVmrOptionRowsReadAhead() { tVmrOptionReadAhead = previous_; }

void TVmrOptionRowsReadAhead::Add(const TddTableClass& storageClass, const AnsiString& keyField,
                                  const std::vector<int32_t>& keys, TqxClientDataSet& rows) {
  std::map<int32_t, Entry*> byKey;
  for (int32_t key : keys) {
    std::unique_ptr<Entry>& entry =
        entries_[{storageClass.GetTableName(), VmrKeyCondition({keyField}, {zb::Variant(key)})}];
    // Each key gets an entry before the rows are read, so a key without rows is held as empty and
    // its load needs no query. An entry held earlier for the key is replaced.
    entry = std::make_unique<Entry>();
    byKey[key] = entry.get();
  }
  zb::TzbField* key = rows.FieldByName(keyField);
  zb::TzbField* tag = rows.FieldByName("OPTION_TAG");
  for (rows.First(); !rows.Eof(); rows.Next()) {
    if (key->IsNull() || tag->IsNull()) continue;
    // Rows of keys not asked for are passed over. emplace keeps the first row of a tag, as the
    // direct read in LoadVmrOptions does.
    auto found = byKey.find(key->AsInteger());
    if (found != byKey.end())
      found->second->byTag.emplace(tag->AsString(), VmrOptionRowValues(rows));
  }
}

void TVmrOptionDataSet::DoOnConstruction() {
  TddTable::DoOnConstruction();
  // An in-memory table: no provider, no table of a database.
  SetName("");
  SetProviderName("");
}

void TVmrOptionDataSet::DoAfterInsert() {
  TddTable::DoAfterInsert();
  if (zb::TzbField* number = FindField(kVmrRecordNumber)) number->SetAsInteger(RecordCount() + 1);
}

// Record 2 of field F under prefix "PM" gives "PM2#F". The "#" ends the number, so a field name
// starting with a digit cannot run into it.
AnsiString VmrOptionTag(const AnsiString& prefix, int32_t recordNumber, const AnsiString& field) {
  return prefix + std::to_string(recordNumber) + "#" + field;
}

void LoadVmrOptions(TVmrOptionDataSet& dataSet, const std::vector<AnsiString>& keyFields,
                    const std::vector<zb::Variant>& keyValues, int32_t recordCount,
                    const AnsiString& prefix, const TddTableClass& storageClass) {
  zb::ZbAssert(keyFields.size() == keyValues.size(), "Option keys and values do not match");
  // A dataset is loaded once: it must have its fields declared and still be closed.
  zb::ZbAssert(!dataSet.Active(), "The option dataset is open already");
  zb::ZbAssert(dataSet.FieldDefs().Count() > 0, "No option field is declared");

  dataSet.keyFields_ = keyFields;
  dataSet.keyValues_ = keyValues;
  dataSet.prefix_ = prefix;
  // Stays null when the rows come from the read-ahead; only a load that opens the table sets it.
  dataSet.storage_ = nullptr;

  // The stored rows by tag: from the thread's read-ahead when it holds them, else read
  // (and handed to the read-ahead for the next object of the same key).
  const AnsiString condition = VmrKeyCondition(keyFields, keyValues);
  const std::pair<AnsiString, AnsiString> entryKey{storageClass.GetTableName(), condition};
  TVmrOptionRowsReadAhead* ahead = tVmrOptionReadAhead;
  const TVmrOptionRowsReadAhead::Entry* rows = nullptr;
  if (ahead) {
    auto found = ahead->entries_.find(entryKey);
    if (found != ahead->entries_.end()) rows = found->second.get();
  }
  std::unique_ptr<TVmrOptionRowsReadAhead::Entry> read;
  if (!rows) {
    dataSet.storage_ = storageClass.Create(&dataSet);
    TddTable& storage = *dataSet.storage_;
    if (storageClass.DatabaseLetter() != 'C') storage.SetClientID(-1);
    RemoteServerDataModule::OpenDataSet(storage, condition);
    storage.SetIndexFieldNames("OPTION_TAG");
    read = std::make_unique<TVmrOptionRowsReadAhead::Entry>();
    zb::TzbField* tag = storage.FieldByName("OPTION_TAG");
    for (storage.First(); !storage.Eof(); storage.Next())
      if (!tag->IsNull()) read->byTag.emplace(tag->AsString(), VmrOptionRowValues(storage));
    // Moving the unique_ptr into the read-ahead leaves the Entry where it is, so rows stays valid.
    // From then on loads of this key see these rows, even if the table changes meanwhile.
    rows = read.get();
    if (ahead) ahead->entries_[entryKey] = std::move(read);
  }

  // Copied before RECORD_NUMBER joins the definitions, so that no stored value is looked up for
  // the number itself.
  std::vector<std::pair<AnsiString, zb::TFieldType>> fields;
  for (size_t i = 0; i < dataSet.FieldDefs().Count(); ++i)
    fields.emplace_back(dataSet.FieldDefs()[i].Name, dataSet.FieldDefs()[i].DataType);
  dataSet.FieldDefs().Add(kVmrRecordNumber, zb::TFieldType::ftInteger);
  dataSet.CreateDataSet();
  dataSet.SetIndexFieldNames(kVmrRecordNumber);

  // Makes recordCount records even when nothing is stored; a field without a row is left unset.
  // Stored records beyond the count are not loaded: with a count of 2, "PM3#F" is ignored.
  for (int32_t n = 1; n <= recordCount; ++n) {
    dataSet.Append();
    dataSet.FieldByName(kVmrRecordNumber)->SetAsInteger(n);
    for (const auto& [name, type] : fields) {
      auto value = rows->byTag.find(VmrOptionTag(prefix, n, name));
      if (value == rows->byTag.end()) continue;
      if (VmrIntegerField(type))
        dataSet.FieldByName(name)->SetValue(value->second.first);
      else if (type == zb::TFieldType::ftString)
        dataSet.FieldByName(name)->SetValue(value->second.second);
      else
        zb::ZbAssert(false, "Option field " + name + " is neither integer nor string");
    }
    dataSet.Post();
  }
  dataSet.CheckPoint();
}

// Only appends. The caller must have removed the key's earlier rows with these tags, since a later
// load takes the first row of a tag.
void SaveVmrOptions(TVmrOptionDataSet& dataSet, TqxClientDataSet& optionTable,
                    const std::vector<AnsiString>& keyFields, const AnsiString& prefix,
                    const std::vector<zb::Variant>& keyValues) {
  // An object without options has a dataset with no fields that was never opened, so this return
  // must come before the check for open datasets.
  if (dataSet.FieldDefs().Count() == 0 && dataSet.FieldCount() == 0) return;
  zb::ZbAssert(dataSet.Active() && optionTable.Active(), "Option datasets must be open");
  zb::ZbAssert(keyFields.size() == keyValues.size(), "Option keys and values do not match");

  const bool cascade = CascadeDeleteActive();
  SetCascadeDeleting(true);
  // Puts back the former state instead of switching the flag off, so a save within a caller's own
  // cascade leaves it on. It runs on an exception too.
  zb::Defer restoreCascade([cascade] { SetCascadeDeleting(cascade); });
  dataSet.CheckBrowseMode();
  dataSet.DisableControls();
  optionTable.DisableControls();
  zb::Defer enable([&] {
    optionTable.EnableControls();
    dataSet.EnableControls();
  });
  dataSet.SetIndexFieldNames(kVmrRecordNumber);
  optionTable.SetIndexFieldNames("OPTION_TAG");

  // The rows appended so far; a failure takes them out again, so that nothing of a half
  // save waits for the caller's commit.
  std::vector<int64_t> appended;
  try {
    // The record's place goes into the tag, not its RECORD_NUMBER: records numbered 1 and 3 are
    // saved as 1 and 2, without the gap that a load counting from 1 would fill with an empty
    // record.
    int32_t n = 1;
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next(), ++n) {
      for (size_t i = 0; i < dataSet.FieldCount(); ++i) {
        zb::TzbField* field = dataSet.Field(i);
        if (zb::SameText(field->FieldName(), kVmrRecordNumber)) continue;
        optionTable.Append();
        for (size_t k = 0; k < keyFields.size(); ++k)
          optionTable.FieldByName(keyFields[k])->SetValue(keyValues[k]);
        optionTable.FieldByName("OPTION_TAG")
            ->SetAsString(VmrOptionTag(prefix, n, field->FieldName()));
        if (VmrIntegerField(field->DataType()))
          optionTable.FieldByName("OPTION_INTEGER_VALUE")->SetAsInteger(field->AsInteger());
        else if (field->DataType() == zb::TFieldType::ftString)
          optionTable.FieldByName("OPTION_STRING_VALUE")->SetAsString(field->AsString());
        optionTable.Post();
        // Noted only after Post succeeds, so the list holds posted rows and nothing else.
        appended.push_back(optionTable.GetBookmark());
      }
    }
  } catch (...) {
    // A row that failed before it was posted is not in the list; it is dropped here before the
    // cursor moves to the posted ones.
    if (optionTable.State() != zb::TDataSetState::dsBrowse) optionTable.Cancel();
    for (auto it = appended.rbegin(); it != appended.rend(); ++it) {
      if (!optionTable.BookmarkValid(*it)) continue;
      optionTable.GotoBookmark(*it);
      optionTable.Delete();
    }
    throw;
  }
  dataSet.CheckPoint();
}

}  // namespace qx
