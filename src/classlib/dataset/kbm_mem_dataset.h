#pragma once
// TZBKbmMemDataSet: the in-memory dataset that holds all tabular data of the system.
// On the table engine it adds the dataset packet (SaveDataToVariant, LoadFromVariant,
// LoadFromDataPacket), the table stream with change deltas (LoadFromKbmStream,
// SaveDataSetWithDeltas), running SUM and MAX aggregates, temporary indexes, cursors that
// share another dataset's data (CloneCursor) and an iteration over records and versions.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "classlib/dataset/aggregates.h"
#include "classlib/dataset/mem_table.h"
#include "classlib/stream/dual_stream.h"
#include "classlib/stream/variant.h"

namespace zb {

// A named parameter of a dataset (kept for subclasses that send queries).
struct TzbParam {
  AnsiString Name;
  TFieldType DataType = TFieldType::ftUnknown;
  Variant Value;
};

// Callback of ForEachRecord: Version 0 is the record itself, 1.. its older versions.
using TForEachRecordCallback =
    std::function<void(void* data, int32_t version, int32_t index, int32_t count)>;

// The maker's in-memory dataset. Created with Construct<TZBKbmMemDataSet>(); a dataset
// object is used by one thread at a time; the data it shares with cloned cursors has one
// lock, held while a packet is written or the records are iterated.
class TZBKbmMemDataSet : public TzbMemTable {
 public:
  TZBKbmMemDataSet();
  ~TZBKbmMemDataSet() override;

  // Published properties kept for subclasses and forms.
  const AnsiString& ProviderName() const noexcept { return providerName_; }
  bool StoreDefs = false;
  bool ValidateWithMask = false;
  std::vector<AnsiString> PictureMasks;
  std::vector<AnsiString> ControlType;
  int32_t PacketRecords = -1;
  std::vector<TzbParam> Params;

  TqxKbmAggregates& Aggregates() noexcept { return aggregates_; }
  bool AggregatesActive() const noexcept { return aggregates_.Active(); }
  void SetAggregatesActive(bool on) { aggregates_.SetActive(on); }

  virtual void SetProviderName(const AnsiString& name) { providerName_ = name; }
  // Seen by the packet loader for every packet field before its definition is added.
  virtual void AdjustFieldDef(const AnsiString& name, TFieldType& dataType, int32_t& size,
                              bool& required);
  // Loads the table stream (docs/table-stream.md) from the stream's start.
  virtual void LoadFromKbmStream(const Ref<IQxDualStream>& stream);
  // Closes and reads a dataset packet from the stream's position.
  virtual void LoadFromDataPacket(const Ref<IQxDualStream>& stream);
  // Shares source's data (the data source itself shares, when it shares another's).
  virtual void CloneCursor(TZBKbmMemDataSet* source, bool reset, bool keepSettings);
  // Opens a closed dataset empty from its field definitions.
  virtual void CreateDataSet();
  // Loads the data fields of all of source's stored records.
  virtual void CopyDataFrom(TZBKbmMemDataSet* source);

  void SaveDataToVariant(Variant& out);
  void SaveViewToVariant(Variant& out);
  void LoadFromVariant(const Variant& value);
  bool HasChanges() const noexcept { return IsModified(); }
  bool GetLogChanges() const noexcept { return LogChanges(); }
  void CheckPointChanges();
  void ForEachRecord(bool useCurrentIndex, bool respectFilter, bool tempState, bool allVersions,
                     const TForEachRecordCallback& callback, void* data);
  void AddIndex(const AnsiString& name, const AnsiString& fields, TIndexOptions options,
                const AnsiString& descendingFields, const AnsiString& caseInsensitiveFields,
                int32_t reserved);
  // The answer to an aggregate field (kind fkAggregate, with its Expression and Active).
  void GetAggregateValue(const TzbField* aggregateField, Variant& out);
  // The same for a field given by name, expression and active flag.
  void GetAggregateValue(const AnsiString& fieldName, const AnsiString& expression, bool active,
                         Variant& out);

  void SetFilter(const AnsiString& text) override;
  void SetIndexName(const AnsiString& name) override;
  void SetIndexFieldNames(const AnsiString& names) override;
  bool HasBooleanFields() const noexcept { return hasBooleanFields_; }
  // The after-open processing once a packet is loaded: field checks, aggregates, first
  // record, controls refreshed.
  void AfterLoad();

 protected:
  void DoBeforeOpen() override;
  void DoAfterOpen() override;
  void DoAfterClose() override;
  void DoBeforeInsert() override;
  void DoBeforeEdit() override;
  void DoBeforeDelete() override;
  void DoAfterDelete() override;
  void DoAfterPost() override;
  void DoOnNewRecord() override;
  void DoIndexChanged() override;
  void DoFilterChanged() override;
  Variant AggregateFieldValue(const TzbField& field) override;

 private:
  void CheckFieldsAfterOpen();

  AnsiString providerName_;
  TqxKbmAggregates aggregates_;
  TzbIndexDefs designIndexDefs_;
  bool hasBooleanFields_ = false;
};

// Writes the dataset with its change deltas in the table stream form (all stored records,
// no index definitions) into a new memory-only stream, rewound; the dataset must be in
// browse mode and returns to its record number.
Ref<IQxDualStream> SaveDataSetWithDeltas(TZBKbmMemDataSet* dataSet);
// The same form with only the records the change log holds as modified, inserted or
// deleted: what a commit sends, so that its size follows the changes, not the table.
Ref<IQxDualStream> SaveDataSetChanges(TZBKbmMemDataSet* dataSet);
// Cancels a pending insert or edit and, with the change log on, rolls the shared data
// back to its last checkpoint.
void CancelMemTableChanges(TZBKbmMemDataSet* dataSet);

// Prefix of the names of temporary indexes and of the aggregates of aggregate fields.
inline constexpr const char* kTempIndexPrefix = "xxxxxxx";
inline constexpr const char* kAggregatePrefix = "xxxzzz";

}  // namespace zb
