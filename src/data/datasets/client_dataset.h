#pragma once
// TqxClientDataSet: the dataset of every data screen, task and calculation, and the base of
// every dictionary table class. It knows the client database (ClientID) and the date
// (AsOfDate) its rows come from, opens through the group opening of the data layer,
// filters the loaded rows locally by its retrieve condition, gives new records temporary
// keys that a save's key map replaces, keeps the status-date column in step with the
// status column, refuses to post an empty required column, and stacks its whole state.
//
// Hook order. The table engine calls the dataset hooks in the platform's order, which
// this class relies on:
//   Open:    DoBeforeOpen, (fields bound), DoAfterScroll of the first record, DoAfterOpen
//   Close:   DoBeforeClose, (pending edit cancelled), DoAfterClose
//   Insert:  DoBeforeInsert, DoBeforeScroll, (state insert) DoOnNewRecord, DoAfterInsert,
//            DoAfterScroll
//   Edit:    DoBeforeEdit, (state edit) DoAfterEdit
//   Post:    DoBeforePost, (engine's required check, record stored) DoAfterPost
//   Cancel:  DoBeforeCancel, DoAfterCancel
//   Delete:  DoBeforeDelete, DoBeforeScroll, (record removed) DoAfterDelete, DoAfterScroll
//   Scroll:  DoBeforeScroll, (moved) DoAfterScroll
// A failing DoOnNewRecord cancels the insert; a failing DoBeforePost leaves the record in
// edit or insert state.
//
// What later parts of the data layer do (opening a group, the condition helper of the
// group opening, the server's time) comes through TqxClientDataSetHooks; until they are
// installed an opening is an internal open of the memory table, the condition helper
// follows its documented steps and the time is the local clock.

#include <functional>
#include <memory>
#include <vector>

#include "classlib/util/date_utils.h"
#include "data/custom_client_dataset.h"
#include "data/exec_ds_wrapper.h"

namespace qx {

class TqxClientDataSet;

// A group of datasets, opened and saved together.
using TArrayDS = std::vector<Ref<TqxClientDataSet>>;

using TDataSetNotifyEvent = std::function<void(TqxClientDataSet&)>;
using TKeyMappedEvent = std::function<void(zb::TzbField& field, int32_t oldKey, int32_t newKey)>;
using TAddLookupsEvent = std::function<void(TArrayDS& dataSets)>;

// The load-time lookup cache: one record per lookup column, its key/value pairs read from
// the lookup dataset once per load and sorted by key (integers numerically, texts byte by
// byte).
struct TLookupIntegerPair {
  AnsiString Value;
  int32_t Key = 0;
};
struct TLookupStringPair {
  AnsiString Value;
  AnsiString Key;
};
struct TLookupRecord {
  TqxClientDataSet* DataSet = nullptr;
  AnsiString KeyFields;
  AnsiString ResultField;
  bool IntegerKey = false;
  std::vector<TLookupIntegerPair> IntegerPairs;
  std::vector<TLookupStringPair> StringPairs;
  bool Loaded = false;
  // The value of the pair with that key; empty for a blank or absent key. An integer
  // record raises EConvertError for a key that is no integer.
  AnsiString Find(std::string_view key) const;
};
using TLookupArray = std::vector<TLookupRecord>;
using TPrepareLookupsEvent = std::function<void(TLookupArray& lookups)>;
using TDataLookupsEvent = std::function<void()>;

// One lookup column served by key (built when the dataset opens).
struct TQxLookupFieldRecord {
  zb::TzbField* Field = nullptr;
  zb::TzbField* Key1 = nullptr;
  zb::TzbField* Key2 = nullptr;  // nullptr for one key column
  TqxClientDataSet* LookupDataSet = nullptr;
  int32_t ResultIndex = -1;  // among the fields of the lookup dataset's shadow
  int32_t CacheIndex = -1;   // in the lookup cache, or -1
};
using TQxLookupFieldRecordArray = std::vector<TQxLookupFieldRecord>;
using TQxDefaultLookupFieldRecordArray = std::vector<zb::TzbField*>;

// One entry of the saved-state stack.
struct TDSSavedState {
  AnsiString LoadedCondition;
  AnsiString RetrieveCondition;
  int32_t ClientID = 0;
  bool DefaultAsOfDate = true;
  zb::TDateTime AsOfDate = 0;
  AnsiString Filter;
  AnsiString UserFilter;
  bool UserFiltered = false;
  bool Filtered = false;
  int32_t RecordKey = 0;  // the current record's TABLE_NBR, 0 when none
  bool Active = false;
  AnsiString IndexName;
  AnsiString IndexFieldNames;
  zb::TDataSetState State = zb::TDataSetState::dsInactive;
  Ref<zb::IQxDualStream> Data;  // the rows as a dataset packet, or nil
  int32_t OpenCount = 1;
  zb::TDateTime LastChangeTime = 0;
  zb::TDateTime LastOpenTime = 0;
};

// Process-wide hooks, installed at start-up before other threads use datasets; a member
// left empty keeps its default.
struct TqxClientDataSetHooks {
  // Opens the closed datasets of the group. Default: an internal open of each.
  std::function<void(const TArrayDS& dataSets)> OpenDataSets{};
  // Sets a dataset's condition as the group opening does. Default: its documented steps
  // (ConditionsEqual for the comparison, "ALL" as no condition).
  std::function<void(TqxClientDataSet& dataSet, const AnsiString& condition, bool resetFilter)>
      SetDataSetCondition{};
  // The server's current time. Default: the local clock.
  std::function<zb::TDateTime()> ServerTime{};
  // Shows and focuses the control bound to a field before a required-column error.
  // Default: nothing (no forms).
  std::function<void(TqxClientDataSet& dataSet, zb::TzbField& field)> FocusFieldControl{};
};
void SetClientDataSetHooks(TqxClientDataSetHooks hooks);
const TqxClientDataSetHooks& ClientDataSetHooks();

// Two conditions are the same when they differ only in blanks and letter case outside
// single-quoted literals; literals compare exactly.
bool ConditionsEqual(std::string_view a, std::string_view b);

// Created with zb::Construct<TqxClientDataSet>() or TComponent::Create<...>(owner); used by
// one thread at a time.
class TqxClientDataSet : public TqxCustomClientDataSet {
  ZB_RTTI(TqxClientDataSet, TqxCustomClientDataSet)

 public:
  TqxClientDataSet();
  ~TqxClientDataSet() override;
  void BeforeDestruction() noexcept override;

  // ---- published
  bool AlwaysCallCalcFields = false;
  AnsiString QueryName;
  bool OpenWithLookups = true;
  AnsiString Filter() const override { return filter_; }
  void SetFilter(const AnsiString& value) override;
  bool Filtered() const override { return filtered_; }
  void SetFiltered(bool value) override;
  const AnsiString& RetrieveCondition() const noexcept { return retrieveCondition_; }
  AnsiString GetRetrieveCondition() const { return retrieveCondition_; }
  // Unchanged when the texts are ConditionsEqual; on an open dataset the loaded rows are
  // filtered locally and the cursor stays on the same TABLE_NBR where it can.
  void SetRetrieveCondition(const AnsiString& value);
  int32_t ClientID() const noexcept { return clientID_; }
  // A new positive number closes an open dataset and empties RetrieveCondition.
  void SetClientID(int32_t value);
  bool DefaultAsOfDate = true;
  zb::TDateTime AsOfDate() const noexcept { return asOfDate_; }
  // A new date closes the dataset unless its Name begins with "TMP_".
  void SetAsOfDate(zb::TDateTime value);
  bool IsAsOfDateStored() const noexcept { return asOfDate_ != 0; }
  bool DeleteChildren = false;
  TDataSetNotifyEvent AfterCommit;
  TAddLookupsEvent OnAddLookups;
  // Fired after the lookup cache records are listed and before they are filled; the
  // handler may change the list.
  TPrepareLookupsEvent OnPrepareLookups;
  TDataLookupsEvent OnUnPrepareLookups;

  // ---- state
  // Set by callers that fill datasets in bulk: opening clears PictureMasks instead of
  // formatting float fields, posting skips the required-column check.
  bool SkipFieldChecks = false;
  bool LookupsEnabled() const noexcept { return lookupsEnabled_; }
  // Switching it on while it was off makes every record fetched get its lookup and
  // calculated columns computed, until the next open.
  void SetLookupsEnabled(bool value);
  // The RetrieveCondition the rows were loaded by; empty while closed.
  const AnsiString& LoadedCondition() const noexcept { return loadedCondition_; }
  void SetLoadedCondition(const AnsiString& value) { loadedCondition_ = value; }
  const AnsiString& ConditionFilter() const noexcept { return conditionFilter_; }
  void SetConditionFilter(const AnsiString& value);
  // Names of columns whose loaded values the children's requests need (sorted, no
  // duplicates, case ignored).
  std::vector<AnsiString>& LoadValues() noexcept { return loadValues_; }
  void AddLoadValue(const AnsiString& name);
  // A one-shot request for the next load (consumed by the group opening).
  Ref<IExecDSWrapper> PendingRequest;
  AnsiString SaveTableName;
  int32_t OpenCount() const noexcept { return openCount_; }
  zb::TDateTime LastChangeTime() const noexcept { return lastChangeTime_; }
  zb::TDateTime LastOpenTime() const noexcept { return lastOpenTime_; }
  // Whether the memory table itself is opening the dataset (packet, stream, clone, empty
  // creation).
  bool InternalOpening() const noexcept { return internalOpen_; }

  // ---- notifications (the column says whether they wait for enabled controls)
  TDataSetNotifyEvent OnScrollNotify;         // yes
  TDataSetNotifyEvent OnBeforeInsertNotify;   // yes
  TDataSetNotifyEvent OnEditNotify;           // yes
  TDataSetNotifyEvent OnDataChangeNotify;     // yes
  TDataSetNotifyEvent OnDeleteNotify;         // yes
  TDataSetNotifyEvent OnCancelNotify;         // no
  TDataSetNotifyEvent OnOpenNotify;           // no
  TDataSetNotifyEvent OnCloseNotify;          // no
  TDataSetNotifyEvent OnFilterNotify;         // yes
  TDataSetNotifyEvent OnCommitNotify;         // no
  TDataSetNotifyEvent OnCancelChangesNotify;  // no
  TDataSetNotifyEvent OnDestroyNotify;        // no
  TKeyMappedEvent OnKeyMapped;                // no

  // ---- operations
  void Activate() { Open(); }
  // Ignored while the component is loading or designed; an internal opening goes to the
  // memory table, any other to the group opening hook with this dataset alone.
  void Open() override;
  // The memory table's own opening of the fields as they are.
  void InternalOpen();
  // Stores the wrapper as PendingRequest; a name beginning with ";" (a server routine)
  // closes and opens the dataset at once; a name holding ";" later sets SaveTableName to
  // the upper-cased text before it.
  void DataRequest(const Ref<IExecDSWrapper>& wrapper);
  void DataRequestByName(const AnsiString& name);
  void SaveState(bool withData);
  // Pops and restores the last saved state; "Assertion failure" on an empty stack.
  void RestoreState();
  size_t SavedStateCount() const noexcept { return savedStates_.size(); }
  // Enables controls; once fully enabled after a post or delete, OnDataChangeNotify.
  void EnableControlsAndNotify();
  // The current record when it matches already (no scroll), else Locate.
  bool LocateRecord(std::string_view keyFields, const zb::Variant& keyValues,
                    zb::TLocateOptions options);
  // Result is cleared (Unassigned) and set from resultField when the record is found.
  void LookupValue(std::string_view keyFields, const zb::Variant& keyValues, zb::Variant& result,
                   std::string_view resultField);
  // CheckPointChanges, then DoAfterCommit.
  void AcceptChanges() override;
  // Back to the last checkpoint, then DoAfterCancelChanges.
  void CancelChanges();
  void ForceIndexFieldNames(const AnsiString& names) { SetIndexFieldNames(names); }
  // A failure is ignored when names is empty.
  void RestoreIndexFieldNames(const AnsiString& names);

  // The table name of a dataset: its ProviderName less its last five characters, else its
  // Name.
  static AnsiString GetDataSetTableName(const zb::TZBKbmMemDataSet& dataSet);
  // The dataset owned by source and named "Cloned_" + suffix, created and opened as a clone
  // cursor of source on first use; source frees it before it closes.
  static Ref<TqxClientDataSet> GetClonedDataSet(TqxClientDataSet& source, const AnsiString& suffix);

  // The shadow dataset slot (shadow_dataset.h fills it); nullptr when there is none.
  zb::TInterfacedObject* Shadow() const noexcept { return shadow_.get(); }
  void SetShadow(Ref<zb::TInterfacedObject> shadow) { shadow_ = std::move(shadow); }

  // Internal opens of the memory table.
  void LoadFromKbmStream(const Ref<zb::IQxDualStream>& stream) override;
  void LoadFromDataPacket(const Ref<zb::IQxDualStream>& stream) override;
  void CloneCursor(zb::TZBKbmMemDataSet* source, bool reset, bool keepSettings) override;
  void CreateDataSet() override;
  void CopyDataFrom(zb::TZBKbmMemDataSet* source) override;

  virtual void DoAfterCommit();
  virtual void DoAfterCancelChanges();

  // The lookup cache of a packet load (client_dataset_lookups.cpp): built before the packet
  // is loaded, while LookupsEnabled; emptied after it.
  void PrepareLookups() override;
  void UnprepareLookups() override;
  const TLookupArray& LookupCache() const noexcept { return lookupCache_; }
  const TQxLookupFieldRecordArray& LookupItems() const noexcept { return lookupItems_; }
  const TQxDefaultLookupFieldRecordArray& DefaultLookups() const noexcept {
    return defaultLookups_;
  }

 protected:
  void DoBeforeOpen() override;
  void DoAfterOpen() override;
  void DoBeforeClose() override;
  void DoAfterClose() override;
  void DoBeforeInsert() override;
  void DoAfterInsert() override;
  void DoBeforeEdit() override;
  void DoAfterEdit() override;
  void DoBeforePost() override;
  void DoAfterPost() override;
  void DoAfterCancel() override;
  void DoAfterDelete() override;
  void DoAfterScroll() override;
  void DoOnNewRecord() override;
  // The field calculation: the lookup columns from the cache during a load, else through
  // the lookup datasets' shadows; then the calculation event while LookupsEnabled or
  // AlwaysCallCalcFields.
  void DoOnCalcFields() override;
  void DoFilterChanged() override;
  void DoKeyMapped(zb::TzbField& field, int32_t oldKey, int32_t newKey) override;
  // The lookup items: built before opening, dropped after closing.
  virtual void BuildLookupItems();
  virtual void DropLookupItems();
  // The next temporary key of this dataset: -1, -2, ...
  int32_t NewTempKey() { return --tempKey_; }
  // The shadow dataset (created by GetShadowDataSet on first use, dropped before close).
  Ref<zb::TInterfacedObject> shadow_;

 private:
  void ApplyCombinedFilter();
  void Fire(const TDataSetNotifyEvent& event, bool onlyWhenEnabled);
  // The TABLE_NBR field of this dataset, or nullptr.
  zb::TzbField* KeyField() const;
  void RestoreSavedState(const TDSSavedState& saved);
  // Runs f with the internal-open flag set.
  template <class F>
  void InternalOpenScope(F&& f);

  AnsiString filter_;
  bool filtered_ = false;
  AnsiString retrieveCondition_;
  AnsiString loadedCondition_;
  AnsiString conditionFilter_;
  int32_t clientID_ = 0;
  zb::TDateTime asOfDate_ = 0;
  bool lookupsEnabled_ = true;
  std::vector<AnsiString> loadValues_;
  int32_t openCount_ = 1;
  zb::TDateTime lastChangeTime_ = 0;
  zb::TDateTime lastOpenTime_ = 0;
  std::vector<TDSSavedState> savedStates_;
  int32_t tempKey_ = 0;
  zb::Variant statusAtEdit_;
  bool changedWhileDisabled_ = false;
  bool internalOpen_ = false;
  TLookupArray lookupCache_;
  bool lookupCacheReady_ = false;
  TQxLookupFieldRecordArray lookupItems_;
  TQxDefaultLookupFieldRecordArray defaultLookups_;
};

}  // namespace qx
