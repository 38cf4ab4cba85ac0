#pragma once
// The table engine's dataset: fields over shared in-memory data, with browse, edit and
// insert states, navigation and bookmarks, a change log with checkpoint and rollback,
// several cursors over one set of data, indexes over several fields (descending and
// case-insensitive fields), a compiled filter, Locate and Lookup, calculated and lookup
// fields, and master fields. It stands in for the platform's dataset and memory table;
// TZBKbmMemDataSet builds on it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "classlib/base/ansi_text.h"
#include "classlib/base/exception.h"
#include "classlib/base/interface.h"
#include "classlib/base/name_index.h"
#include "classlib/component/component.h"
#include "classlib/dataset/field_types.h"
#include "classlib/dataset/filter_expr.h"
#include "classlib/dataset/record.h"
#include "classlib/dataset/table_data.h"
#include "classlib/stream/variant.h"

namespace zb {

ZB_EXCEPTION(EDatabaseError, Exception);
// A change that may not be made or could not be applied.
ZB_EXCEPTION(EUpdateError, EDatabaseError);

enum class TDataSetState : uint8_t {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,
  dsCalcFields,
  dsFilter,
  dsNewValue,
  dsOldValue,
  dsCurValue,
  dsBlockRead,
  dsInternalCalc,
  dsOpening
};

enum class TDataEvent : uint8_t {
  deFieldChange,
  deRecordChange,
  deDataSetChange,
  deDataSetScroll,
  deLayoutChange,
  deUpdateRecord,
  deUpdateState,
  deCheckBrowseMode,
  dePropertyChange,
  deFieldListChange,
  deFocusControl,
  deParentScroll,
  deConnectChange,
  deReconcileError,
  deDisabledStateChange
};

using TLocateOptions = uint8_t;
inline constexpr TLocateOptions loCaseInsensitive = 1;
inline constexpr TLocateOptions loPartialKey = 2;

using TIndexOptions = uint32_t;
inline constexpr TIndexOptions ixPrimary = 1;
inline constexpr TIndexOptions ixUnique = 2;
inline constexpr TIndexOptions ixDescending = 4;
inline constexpr TIndexOptions ixCaseInsensitive = 8;
inline constexpr TIndexOptions ixExpression = 16;
inline constexpr TIndexOptions ixNonMaintained = 32;

using TFilterOptions = uint8_t;
inline constexpr TFilterOptions foCaseInsensitive = 1;
inline constexpr TFilterOptions foNoPartialCompare = 2;

struct TzbFieldDef {
  AnsiString Name;
  TFieldType DataType = TFieldType::ftUnknown;
  int32_t Size = 0;
  bool Required = false;
};

// The field definitions of a dataset (a plain list; names unique without regard to case).
// Names are found through an index; a definition handed out for change may get a new
// name until the next call on the list, which looks the names up afresh.
class TzbFieldDefs {
 public:
  void Add(const AnsiString& name, TFieldType type, int32_t size = 0, bool required = false);
  // The first definition of that name (compared without regard to case), -1 when absent.
  int IndexOf(std::string_view name) const noexcept;
  // Keeps the definitions' storage: a list filled again with the same names (a dataset
  // loaded again) allocates nothing.
  void Clear() noexcept {
    count_ = 0;
    index_.Clear();
  }
  size_t Count() const noexcept { return count_; }
  const TzbFieldDef& operator[](size_t i) const { return items_[i]; }
  TzbFieldDef& operator[](size_t i) {
    index_.Clear();
    return items_[i];
  }

 private:
  std::vector<TzbFieldDef> items_;  // the first count_ are the definitions
  size_t count_ = 0;
  mutable TNameIndex index_;  // names of the definitions, brought up to date by IndexOf
};

struct TzbIndexDef {
  AnsiString Name;
  AnsiString Fields;  // ";"-separated
  TIndexOptions Options = 0;
  AnsiString DescFields;     // ";"-separated; fields sorted descending
  AnsiString CaseInsFields;  // ";"-separated; fields compared without regard to case
};

// The index definitions of a dataset (names unique without regard to case).
class TzbIndexDefs {
 public:
  void Add(TzbIndexDef def);
  int IndexOf(std::string_view name) const noexcept;
  const TzbIndexDef* Find(std::string_view name) const noexcept;
  void Delete(size_t i) { items_.erase(items_.begin() + static_cast<ptrdiff_t>(i)); }
  void Clear() noexcept { items_.clear(); }
  size_t Count() const noexcept { return items_.size(); }
  const TzbIndexDef& operator[](size_t i) const { return items_[i]; }
  void Assign(const TzbIndexDefs& o) { items_ = o.items_; }

 private:
  std::vector<TzbIndexDef> items_;
};

class TzbMemTable;

// The text of a stored value as a field of that type shows it (its AsString); empty for Null.
AnsiString StoredValueText(const TRecordLayout& layout, const TRecord* record, size_t slot,
                           TFieldType type);

// One field of a dataset: reads and writes the value of the dataset's active record.
// Owned by its dataset (borrowed pointers elsewhere); used on the dataset's thread.
class TzbField {
 public:
  ZB_DISALLOW_COPY(TzbField);
  TzbField(TzbMemTable* dataSet, AnsiString name, TFieldType type, int32_t size, TFieldKind kind,
           bool required);

  TzbMemTable* DataSet() const noexcept { return dataSet_; }
  const AnsiString& FieldName() const noexcept { return name_; }
  TFieldType DataType() const noexcept { return type_; }
  int32_t Size() const noexcept { return size_; }
  bool Required() const noexcept { return required_; }
  void SetRequired(bool r) noexcept { required_ = r; }
  TFieldKind FieldKind() const noexcept { return kind_; }
  // Only while the dataset is closed.
  void SetFieldKind(TFieldKind k);
  // Fixed-character text (ftFixedChar) rather than variable text (ftString); switched
  // only while the dataset is closed, and only between those two types.
  bool FixedChar() const noexcept { return type_ == TFieldType::ftFixedChar; }
  void SetFixedChar(bool fixed);
  // Data fields and internal calculated fields: the values stored with the record.
  bool IsStored() const noexcept {
    return kind_ == TFieldKind::fkData || kind_ == TFieldKind::fkInternalCalc;
  }
  // Slot in the shared data's records; -1 when the data has no such field.
  int FieldNo() const noexcept { return slot_; }
  // Position in the dataset's field list.
  int Index() const noexcept { return index_; }

  bool Visible = true;
  // Refused for editing by the data-aware layers above (the engine itself does not check).
  bool ReadOnly = false;
  // The caption shown for the field; its name when empty.
  AnsiString DisplayLabel;
  const AnsiString& DisplayName() const noexcept {
    return DisplayLabel.empty() ? name_ : DisplayLabel;
  }
  // Number formats of float fields, kept for the controls (the engine does not apply them).
  AnsiString DisplayFormat, EditFormat;
  // BCD fields: the number of digits, kept for the controls (values are stored as floats).
  int32_t Precision = 0;
  // Lookup fields: the dataset looked in, the own key fields, the looked-up key fields
  // and the result field.
  TzbMemTable* LookupDataSet = nullptr;
  AnsiString KeyFields, LookupKeyFields, LookupResultField;
  // Aggregate fields: the expression and whether it is computed.
  AnsiString Expression;
  bool AggregateActive = false;

  bool IsNull() const;
  AnsiString AsString() const;
  int32_t AsInteger() const;
  int64_t AsLargeInt() const;
  double AsFloat() const;
  bool AsBoolean() const;
  double AsDateTime() const { return AsFloat(); }
  double AsCurrency() const { return AsFloat(); }
  // Null, or the value with the type of the field's kind of data.
  Variant Value() const;
  // Raw bytes of a text or large-object field.
  const std::string& AsBytes() const;

  void SetAsString(std::string_view v);
  void SetAsInteger(int32_t v) { SetAsLargeInt(v); }
  void SetAsLargeInt(int64_t v);
  void SetAsFloat(double v);
  void SetAsBoolean(bool v);
  void SetAsDateTime(double v) { SetAsFloat(v); }
  void SetAsCurrency(double v) { SetAsFloat(v); }
  void SetValue(const Variant& v);
  void SetBytes(const void* data, size_t size);
  void Clear();

 private:
  friend class TzbMemTable;
  const TRecord* ReadRecord() const;
  TRecord* WriteRecord();
  // Runs write; the outermost write of a value tells the dataset that the field changed.
  template <class Write>
  void WriteValue(Write write);
  // read(layout, record, slot) on the current value, or ifNull when there is no record or it is
  // null.
  template <class T, class Read>
  T ReadValue(T ifNull, Read read) const;

  TzbMemTable* dataSet_;
  AnsiString name_;
  TFieldType type_;
  int32_t size_;
  TFieldKind kind_;
  bool required_;
  int slot_ = -1;
  int index_ = -1;
};

// A dataset over in-memory data: the table engine's cursor. It is a component (name,
// owner, owned components), as the platform's datasets are.
// Created with Construct<T>() or TComponent::Create<T>(owner); fields and definitions are
// owned by it. Several cursors may share one set of data (AttachTo / CloneCursor); the data
// and its lock are shared, while each cursor has its own position, index, filter and
// fields. A cursor is used by one thread at a time.
class TzbMemTable : public TComponent {
  ZB_RTTI(TzbMemTable, TComponent)

 public:
  ZB_DISALLOW_COPY(TzbMemTable);
  TzbMemTable();
  ~TzbMemTable() override;

  using TNotify = std::function<void(TzbMemTable&)>;
  using TFilterRecord = std::function<void(TzbMemTable&, bool& accept)>;
  TNotify BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeInsert, AfterInsert, BeforeEdit,
      AfterEdit, BeforePost, AfterPost, BeforeCancel, AfterCancel, BeforeDelete, AfterDelete,
      BeforeScroll, AfterScroll, OnNewRecord, OnCalcFields;
  TFilterRecord OnFilterRecord;

  // Structure.
  TzbFieldDefs& FieldDefs() noexcept { return fieldDefs_; }
  TzbIndexDefs& IndexDefs() noexcept { return indexDefs_; }
  // Adds a persistent field; the dataset must be closed.
  TzbField* AddField(const AnsiString& name, TFieldType type, int32_t size = 0,
                     TFieldKind kind = TFieldKind::fkData, bool required = false);
  void ClearFields();
  size_t FieldCount() const noexcept { return fields_.size(); }
  TzbField* Field(size_t i) const { return fields_[i].get(); }
  TzbField* FindField(std::string_view name) const noexcept;
  // EDatabaseError "Field 'X' not found" when absent.
  TzbField* FieldByName(std::string_view name) const;
  bool DefaultFields() const noexcept { return defaultFields_; }

  // Life cycle. Open is the memory table's own opening; subclasses that open from
  // elsewhere override it and reach it for their internal opens.
  virtual void Open();
  void Close();
  bool Active() const noexcept { return state_ != TDataSetState::dsInactive; }
  void SetActive(bool on) { on ? Open() : Close(); }
  TDataSetState State() const noexcept { return state_; }
  void CheckActive() const;
  void CheckInactive() const;
  void CheckBrowseMode();

  // Shared data.
  const Ref<TzbTableData>& Data() const noexcept { return data_; }
  // Makes the next Open use the data of source (the data source itself shares, if any).
  void AttachTo(TzbMemTable* source);
  TzbMemTable* AttachedTo() const noexcept { return attachedTo_; }
  bool LogChanges() const noexcept;
  void SetLogChanges(bool on);
  // True when the shared data changed since it was loaded or checkpointed.
  bool IsModified() const noexcept { return data_ && data_->Modified(); }
  // Accepts every recorded change of the shared data.
  void CheckPoint();
  // Cancels a pending edit and undoes every change since the last checkpoint.
  void Rollback();
  void EmptyTable();

  // Navigation.
  void First();
  void Last();
  void Next();
  void Prior();
  int32_t MoveBy(int32_t distance);
  bool Eof() const noexcept { return eof_; }
  bool Bof() const noexcept { return bof_; }
  bool IsEmpty();
  int32_t RecordCount();
  int32_t RecNo();
  void SetRecNo(int32_t recNo);
  // The unique number of the current record (-1 when none).
  int64_t GetBookmark();
  bool BookmarkValid(int64_t bookmark);
  void GotoBookmark(int64_t bookmark);

  // Editing.
  void Append();
  void Insert();
  void Edit();
  void Post();
  virtual void Cancel();
  void Delete();
  void AppendRecord(const std::vector<Variant>& values);

  // Filter.
  virtual AnsiString Filter() const { return filterText_; }
  virtual void SetFilter(const AnsiString& text);
  virtual bool Filtered() const { return filtered_; }
  virtual void SetFiltered(bool on);
  TFilterOptions FilterOptions() const noexcept { return filterOptions_; }
  void SetFilterOptions(TFilterOptions o);
  // Whether a record passes the filter, the master range and OnFilterRecord.
  bool RecordPassesFilter(const TRecord* r);
  bool FilterActive() const noexcept;

  // Indexes.
  const AnsiString& IndexName() const noexcept { return indexName_; }
  virtual void SetIndexName(const AnsiString& name);
  const AnsiString& IndexFieldNames() const noexcept { return indexFieldNames_; }
  virtual void SetIndexFieldNames(const AnsiString& names);
  // Adds an index that the dataset maintains (built when first used).
  void AddLiveIndex(const TzbIndexDef& def, bool internal = false);
  void DeleteLiveIndex(std::string_view name);
  bool HasLiveIndex(std::string_view name) const noexcept;
  // Name of a live index on exactly these fields (without regard to case), or nullptr.
  const AnsiString* FindLiveIndexByFields(std::string_view fields) const noexcept;
  std::vector<TzbIndexDef> LiveIndexDefs(bool includeInternal) const;

  // Key range on the current index: the view holds only the records whose leading index
  // fields lie from low to high (inclusive; as many values as leading fields, at most the
  // index's; a Null sorts first), found by binary search in the index. Setting it moves to
  // the first record of the range. EDatabaseError "No index for a range" without a current
  // index; a change of index drops the range.
  void SetRange(const std::vector<Variant>& low, const std::vector<Variant>& high);
  void CancelRange();
  bool RangeActive() const noexcept { return rangeActive_; }

  // Search.
  bool Locate(std::string_view keyFields, const Variant& keyValues, TLocateOptions options);
  Variant Lookup(std::string_view keyFields, const Variant& keyValues,
                 std::string_view resultFields);

  // Master fields: the dataset shows the records whose detail fields equal the master's
  // current master fields.
  void SetMasterSource(TzbMemTable* master);
  TzbMemTable* MasterSource() const noexcept { return master_; }
  void SetMasterFields(const AnsiString& masterFields, const AnsiString& detailFields);
  const AnsiString& MasterFields() const noexcept { return masterFields_; }
  const AnsiString& DetailFields() const noexcept { return detailFields_; }

  // Controls and data events.
  void DisableControls() noexcept { ++disableCount_; }
  void EnableControls();
  bool ControlsDisabled() const noexcept { return disableCount_ > 0; }
  // field: the field whose value changed (deFieldChange), else nullptr.
  using TDataListener = std::function<void(TDataEvent, TzbField* field)>;
  int AddDataListener(TDataListener l);
  void RemoveDataListener(int id);

  // Records as the engine sees them (under the data's lock for other threads' sake).
  // The records of the current index that pass the filter, in index order.
  const std::vector<TRecord*>& ViewRecords();
  // The records of the current index (storage order without one), filter not applied.
  std::vector<TRecord*> IndexRecords();
  // The record stored by the last Post (compared by address only).
  const TRecord* LastPostedRecord() const noexcept { return lastPosted_; }

  // Loading: BeginLoad locks the shared data and empties it; each NewLoadRecord gives a
  // record that the fields write directly, StoreLoadRecord appends it (not a change);
  // EndLoad unlocks, clears the modified state and moves to the first record.
  void BeginLoad();
  TRecord* NewLoadRecord();
  void StoreLoadRecord();
  void EndLoad();
  bool Loading() const noexcept { return loading_; }
  // The record that fields read now (nullptr when there is none).
  const TRecord* ActiveRecord();
  // Makes r the record that fields read and write directly (nullptr ends it), with state.
  void SetDirectRecord(TRecord* r, TDataSetState state);
  TRecord* DirectRecord() const noexcept { return directRec_; }
  // While a visit writes the stored records it is given in place: notes the records that
  // fields write (BeginVisitWrites), then names them in the shared data's journal, or
  // tells it of an unnamed change when they were too many (EndVisitWrites).
  void BeginVisitWrites();
  void EndVisitWrites(TzbTableData& data) noexcept;
  // Computes the calculated and lookup fields of r (OnCalcFields included).
  void CalculateFields(TRecord* r);
  bool HasCalcFields() const noexcept { return calcOnRead_; }
  // While on, every record read in browse state gets its calculated fields (stored ones
  // included) computed as it is fetched.
  bool CalcOnFetch() const noexcept { return calcOnFetch_; }
  void SetCalcOnFetch(bool on) noexcept;
  // The value in slot of r as a Variant of type t.
  static Variant SlotValue(const TRecordLayout& l, const TRecord* r, size_t slot);

 protected:
  virtual void DoBeforeOpen();
  virtual void DoAfterOpen();
  virtual void DoBeforeClose();
  virtual void DoAfterClose();
  virtual void DoBeforeInsert();
  virtual void DoAfterInsert();
  virtual void DoBeforeEdit();
  virtual void DoAfterEdit();
  virtual void DoBeforePost();
  virtual void DoAfterPost();
  virtual void DoBeforeCancel();
  virtual void DoAfterCancel();
  virtual void DoBeforeDelete();
  virtual void DoAfterDelete();
  virtual void DoBeforeScroll();
  virtual void DoAfterScroll();
  virtual void DoOnNewRecord();
  virtual void DoOnCalcFields();
  // After the current index changed on an open dataset.
  virtual void DoIndexChanged() {}
  // After the filter, the filter options or the master range changed.
  virtual void DoFilterChanged() {}
  // Tells the listeners, or only remembers that something changed while controls are
  // disabled. A field set in edit or insert state tells deFieldChange with the field;
  // Edit tells deRecordChange.
  virtual void DataEvent(TDataEvent event, TzbField* field = nullptr);
  // The value of an aggregate field (Null here).
  virtual Variant AggregateFieldValue(const TzbField&) { return Variant::Null(); }
  // Called before the fields are bound at opening (subclasses turn field kinds).
  virtual void DoBeforeBind() {}
  // Called after closing, after default fields were dropped.
  virtual void DoAfterUnbind() {}
  void SetState(TDataSetState s);
  // Sets a lookup field to what its lookup dataset gives for its key fields (null when it
  // has no open lookup dataset).
  void ComputeLookupField(TzbField* f);
  // Drops the view so that it is rebuilt from the data.
  void InvalidateView() noexcept { viewDirty_ = true; }

 private:
  friend class TzbField;
  struct TKeyPart {
    size_t slot;
    TStorageKind kind;
    bool desc;
    bool ci;
  };
  struct TLiveIndex {
    TzbIndexDef def;
    bool internal = false;
    std::vector<TKeyPart> key;
    std::vector<TRecord*> rows;
    uint64_t stamp = 0;
  };

  void BindFields();
  // A new field of this dataset, built in the storage of a spare field when there is one.
  std::unique_ptr<TzbField> MakeField(std::string_view name, TFieldType type, int32_t size,
                                      TFieldKind kind, bool required);
  void DropFields() noexcept;
  void CompileFilter();
  // Compiles the changed filter; on a bad text puts the old settings back and rethrows.
  void RecompileFilter(const AnsiString& oldText, bool oldFiltered);
  void FilterChanged();
  void CompileIndex(TLiveIndex& ix);
  void EnsureIndex(TLiveIndex& ix);
  bool Less(const TLiveIndex& ix, const TRecord* a, const TRecord* b) const;
  // The record's leading key fields against the values (-1, 0, 1), in index order.
  int CompareKeyPrefix(const TLiveIndex& ix, const TRecord* r,
                       const std::vector<Variant>& values) const;
  // True without a range, else when the record lies in it.
  bool InRange(const TRecord* r) const;
  void EnsureView();
  void RebuildView();
  void ResolveCurrentIndex();
  // Moves to the changed index; when it cannot be resolved puts the old one back and rethrows.
  void SwitchIndex(const AnsiString& oldName, const AnsiString& oldFields);
  void AfterChange(TRecord* r, bool removed, bool inserted, uint64_t stampBefore);
  void NoteVisitWrite(TRecord* r);
  void FreeBuffers() noexcept;
  void MasterChanged();
  void NotifyDetails();
  // The slots of a ";"-separated list of field names (EDatabaseError for an unknown name).
  // The lists searched lately are kept with their slots until the fields are bound again,
  // so that a repeated Locate or Lookup finds its fields by name once.
  std::shared_ptr<const std::vector<int>> ResolveSlots(std::string_view names) const;
  // A search key converted to its field's kind once, for the scan of the view.
  struct TSearchKey {
    size_t slot = 0;
    bool clear = false;  // Null or unassigned: matches a Null value only
    TStorageKind kind = TStorageKind::Int;
    bool boolean = false;
    int64_t number = 0;
    double real = 0;
    AnsiString text;
  };
  bool MatchKeys(const TRecord* r, const std::vector<TSearchKey>& keys,
                 TLocateOptions options) const;
  int64_t FindRecord(std::string_view keyFields, const Variant& keyValues, TLocateOptions options);
  // The view's first position of the keys through a lookup cache, -1 when none matches, or
  // -2 when the cache does not serve these keys (yet): the caller scans the view.
  int64_t FindThroughCache(const std::vector<int>& fieldNos, const std::vector<Variant>& keys,
                           TLocateOptions options);
  struct TLookupCache;
  // Brings a cache built over every live record up to date from the data's journal; false
  // when the journal does not reach back to it (the cache is then built again).
  bool SyncLookupCache(TLookupCache& cache);
  // The position of the record r in the view, -1 when it is not there.
  int64_t ViewPosition(const TRecord* r) const;
  void Scrolled();
  // Marks that the view's records or their order changed: every lookup cache is stale.
  void ViewChanged() noexcept { ++viewGen_; }

  std::vector<std::unique_ptr<TzbField>> fields_;
  // Dropped fields whose storage (the object and its name) the next fields made reuse, in
  // the order they are taken (the last first): a dataset loaded again with the same
  // structure allocates no fields.
  std::vector<std::unique_ptr<TzbField>> spareFields_;
  // Names of fields_, brought up to date by FindField (fields are only appended or all
  // dropped, see DropFields).
  mutable TNameIndex fieldIndex_;
  bool defaultFields_ = false;
  TzbFieldDefs fieldDefs_;
  TzbIndexDefs indexDefs_;
  Ref<TzbTableData> data_;
  Ref<TzbTableData> attachData_;
  TzbMemTable* attachedTo_ = nullptr;
  bool logChangesPending_ = true;
  TDataSetState state_ = TDataSetState::dsInactive;

  std::vector<std::unique_ptr<TLiveIndex>> liveIndexes_;
  TLiveIndex* curIndex_ = nullptr;
  bool rangeActive_ = false;
  std::vector<Variant> rangeLow_, rangeHigh_;
  AnsiString indexName_, indexFieldNames_;

  std::vector<TRecord*> view_;
  uint64_t viewGen_ = 0;  // changes with every change of view_
  uint64_t openGen_ = 0;  // changes with every Open and Close
  uint64_t viewStamp_ = 0;
  // Locate and Lookup on a large view: after a few scans with the same key fields over an
  // unchanged view (or over every live record), every row's key is kept by the hash of its
  // bytes, until the view changes otherwise than the data's journal tells.
  struct TLookupCache {
    std::vector<int> keySlots;
    uint64_t viewGen = 0;
    int scans = 0;
    bool built = false;
    // Scanned or built over every live record (no filter, no range) of this opening; when
    // built, in step with the data at dataStamp: such a cache follows the data's journal
    // through view changes.
    bool wholeTable = false;
    uint64_t openGen = 0;
    uint64_t dataStamp = 0;
    // (hash of a row's key bytes, the row's record) for every row of the view, sorted; the
    // view's first of equal keys is found by the rows' positions. One vector, kept from
    // build to build, in place of a node per key.
    std::vector<std::pair<uint64_t, TRecord*>> rows;
  };
  std::string keyBytes_, rowBytes_;  // scratch of FindThroughCache
  std::vector<TLookupCache> lookupCaches_;
  struct TSlotList {
    AnsiString names;
    std::shared_ptr<const std::vector<int>> fieldNos;
  };
  mutable std::vector<TSlotList> slotLists_;  // see ResolveSlots
  mutable size_t nextSlotList_ = 0;
  size_t nextLookupCache_ = 0;
  bool viewDirty_ = true;
  size_t pos_ = 0;
  bool eof_ = true, bof_ = true;
  const TRecord* wantCurrent_ = nullptr;  // compared by address only

  TRecord* editBuf_ = nullptr;
  TRecord* editTarget_ = nullptr;
  TRecord* calcBuf_ = nullptr;
  const TRecord* calcFor_ = nullptr;
  uint64_t calcStamp_ = 0;
  TRecord* calcTarget_ = nullptr;
  TRecord* directRec_ = nullptr;
  bool calcOnRead_ = false;
  bool calcOnFetch_ = false;
  // Nesting of field writes: only the outermost tells deFieldChange.
  int fieldWrites_ = 0;
  // The stored records a visit's field writes changed, while one is noted.
  bool notingVisitWrites_ = false;
  bool tooManyVisitWrites_ = false;
  std::vector<TRecord*> visitWrites_;
  bool anyCalc_ = false;

  AnsiString filterText_;
  bool filtered_ = false;
  TFilterOptions filterOptions_ = 0;
  std::unique_ptr<TzbFilterExpr> filter_;

  TzbMemTable* master_ = nullptr;
  AnsiString masterFields_, detailFields_;
  std::vector<TzbMemTable*> details_;

  const TRecord* lastPosted_ = nullptr;
  bool loading_ = false;
  int disableCount_ = 0;
  bool pendingEvent_ = false;
  std::vector<std::pair<int, TDataListener>> listeners_;
  int nextListener_ = 1;
};

// Splits a ";"-separated list of names, trimming blanks and skipping empty names.
std::vector<AnsiString> SplitFieldNames(std::string_view names);
// The next name of such a list from position `from` on (advanced past it); empty after the
// last. Walks a list without copying its names:
//   size_t at = 0;
//   for (auto n = NextFieldName(list, at); !n.empty(); n = NextFieldName(list, at)) ...
std::string_view NextFieldName(std::string_view names, size_t& from) noexcept;

}  // namespace zb
