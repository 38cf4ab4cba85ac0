/*
 * Adds to the table engine transfers through packets and streams, cursors over shared data, a
 * visit of records and versions, temporary indexes and aggregates computed on demand. Copies from
 * a variant or from another dataset end in the same packet loader, which closes the dataset first.
 * The index definitions present at opening are remembered so that closing can drop those added
 * since. The edit hooks inform active aggregates before the inherited hook runs, while index and
 * filter changes just mark them dirty for the next request.
 */
#include "classlib/dataset/kbm_mem_dataset.h"

#include <mutex>

#include "classlib/base/defer.h"
#include "classlib/dataset/data_packet.h"
#include "classlib/dataset/table_stream.h"

namespace zb {

namespace {
bool StartsWithText(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

// "%'" becomes "*'" and "'%" becomes "'*": SQL's percent wildcard at either end of a
// quoted pattern becomes the table's asterisk.
AnsiString TranslateWildcards(const AnsiString& text) {
  // Only a percent sign next to a quote is replaced: '%SM%' becomes '*SM*', while 'A%B' keeps its
  // percent sign. The loop tests i + 1 against the size, so a text of zero or one character is
  // left alone and no index runs past the end.
  AnsiString r = text;
  for (size_t i = 0; i + 1 < r.size(); ++i) {
    if (r[i] == '%' && r[i + 1] == '\'')
      r[i] = '*';
    else if (r[i] == '\'' && r[i + 1] == '%')
      r[i + 1] = '*';
  }
  return r;
}
}  // namespace

TZBKbmMemDataSet::TZBKbmMemDataSet() : aggregates_(this) {}
TZBKbmMemDataSet::~TZBKbmMemDataSet() = default;

void TZBKbmMemDataSet::AdjustFieldDef(const AnsiString&, TFieldType&, int32_t&, bool&) {}

void TZBKbmMemDataSet::LoadFromKbmStream(const Ref<IQxDualStream>& stream) {
  ZbAssert(stream != nullptr, "Stream is not given");
  stream->SetPosition(0);
  LoadTableFromStream(*this, *stream, tsoAll);
}

void TZBKbmMemDataSet::LoadFromDataPacket(const Ref<IQxDualStream>& stream) {
  // Reading starts at the stream's present position, unlike LoadFromKbmStream, which rewinds
  // first.
  Close();
  TQxKbmDataReader reader(this);
  ReadDataPacketFromStream(reader, stream);
}

// Index, filter and definitions are set while the dataset is closed, so that Open builds the
// indexes and compiles the filter once, against the shared data. With keepSettings this dataset's
// own settings stay and reset has no effect.
void TZBKbmMemDataSet::CloneCursor(TZBKbmMemDataSet* source, bool reset, bool keepSettings) {
  ZbAssert(source != nullptr, "Source dataset is not given");
  Close();
  if (!keepSettings) {
    IndexDefs().Clear();
    for (auto& d : source->LiveIndexDefs(false)) IndexDefs().Add(d);
    if (reset) {
      TzbMemTable::SetFiltered(false);
      // The class-qualified calls here and below bypass overrides in subclasses.
      TZBKbmMemDataSet::SetFilter("");
      TZBKbmMemDataSet::SetIndexName("");
      TZBKbmMemDataSet::SetIndexFieldNames("");
    } else {
      TzbMemTable::SetFiltered(source->TzbMemTable::Filtered());
      TZBKbmMemDataSet::SetFilter(source->TzbMemTable::Filter());
      if (!source->IndexName().empty())
        TZBKbmMemDataSet::SetIndexName(source->IndexName());
      else
        TZBKbmMemDataSet::SetIndexFieldNames(source->IndexFieldNames());
    }
  }
  // Must follow Close, which clears any attachment, and precede Open, which takes its data from
  // it.
  AttachTo(source);
  Open();
}

void TZBKbmMemDataSet::CreateDataSet() {
  CheckInactive();
  Open();
}

void TZBKbmMemDataSet::CopyDataFrom(TZBKbmMemDataSet* source) {
  // The data travels as a packet, so this dataset gets records of its own, where CloneCursor would
  // share the source's.
  Ref<IQxDualStream> packet = WriteDataPacket(source, true, true, false);
  LoadFromDataPacket(packet);
}

void TZBKbmMemDataSet::SaveDataToVariant(Variant& out) {
  out = WriteDataPacket(this, true, true, false)->GetAsVariant();
}

void TZBKbmMemDataSet::SaveViewToVariant(Variant& out) {
  out = WriteDataPacket(this, false, false, false)->GetAsVariant();
}

void TZBKbmMemDataSet::LoadFromVariant(const Variant& value) {
  Close();
  // A null or empty variant is no error: the dataset just stays closed.
  if (value.IsNull() || value.IsEmpty()) return;
  CheckCondition(value.IsByteArray(), "Should be Vararray of Bytes");
  Ref<IQxDualStream> stream = TMemStream::Create();
  if (value.ArrayDataSize() > 0)
    stream->WriteBuffer(value.ArrayData(), static_cast<int32_t>(value.ArrayDataSize()));
  // Writing left the position at the end, and the packet loader reads from the current position.
  stream->SetPosition(0);
  LoadFromDataPacket(stream);
}

void TZBKbmMemDataSet::CheckPointChanges() {
  if (!LogChanges() || !Active()) return;
  int32_t recNo = RecNo();
  // Listeners are held back during the checkpoint and the return to the record, then get at most
  // one change event. The deferred call lifts the block even when CheckPoint raises.
  DisableControls();
  {
    zb::Defer enable([&] { EnableControls(); });
    CheckPoint();
    if (recNo > 0) SetRecNo(recNo);
  }
  Data()->SetModified(false);
}

void TZBKbmMemDataSet::ForEachRecord(bool useCurrentIndex, bool respectFilter, bool tempState,
                                     bool allVersions, const TForEachRecordCallback& callback,
                                     void* data) {
  ZbAssert(State() == TDataSetState::dsBrowse, "Dataset is not in browse mode");
  ZbAssert(static_cast<bool>(callback), "Callback is not given");
  TDataSetState visitState = tempState ? TDataSetState::dsBlockRead : TDataSetState::dsBrowse;
  // This reference outlives the lock guard declared after it, so the mutex still exists when the
  // guard releases it, even if a callback made the dataset drop its own reference.
  const Ref<TzbTableData> shared = Data();
  std::unique_lock<std::recursive_mutex> guard(shared->Lock());
  // A block-read visit writes the stored records themselves; those it writes are named in
  // the shared data's journal (older versions, visited too with allVersions, are not
  // records of an index: such a visit is an unnamed change).
  if (tempState) {
    shared->CopyIntoBases();
    if (!allVersions) BeginVisitWrites();
  }
  auto done = [&] {
    SetDirectRecord(nullptr, TDataSetState::dsBrowse);
    if (tempState) {
      if (allVersions)
        shared->Touch();
      else
        EndVisitWrites(*shared);
      InvalidateView();
    }
  };
  // Declared after the guard and so run before the lock is released, also when a callback raises:
  // the writes are reported while no other thread can change the data.
  zb::Defer finished(done);
  if (useCurrentIndex) {
    // The rows are a copy, so count and order stay fixed during the visit. They are current
    // records, so allVersions adds no older ones on this path.
    std::vector<TRecord*> rows = respectFilter ? ViewRecords() : IndexRecords();
    auto count = static_cast<int32_t>(rows.size());
    for (int32_t i = 0; i < count; ++i) {
      SetDirectRecord(rows[static_cast<size_t>(i)], visitState);
      callback(data, 0, i, count);
    }
  } else {
    std::vector<TRecord*> rows = shared->Records();
    auto count = static_cast<int32_t>(rows.size());
    bool filter = respectFilter && FilterActive();
    for (int32_t i = 0; i < count; ++i) {
      TRecord* r = rows[static_cast<size_t>(i)];
      // Deleted records remain in the stored list with their state, and are visited only when all
      // versions are asked for.
      if (!allVersions && r->State == TUpdateStatus::usDeleted) continue;
      int32_t version = 0;
      // A record with two older versions is reported as versions 0, 1 and 2 under the same index;
      // without allVersions the loop ends after version 0. The filter judges each version by
      // itself, and one it skips still uses up its number.
      for (TRecord* v = r; v; v = allVersions ? v->Older : nullptr, ++version) {
        if (filter && !RecordPassesFilter(v)) continue;
        SetDirectRecord(v, visitState);
        callback(data, version, i, count);
      }
    }
  }
}

void TZBKbmMemDataSet::AddIndex(const AnsiString& name, const AnsiString& fields,
                                TIndexOptions options, const AnsiString& descendingFields,
                                const AnsiString& caseInsensitiveFields, int32_t reserved) {
  ZbAssert(reserved == 0);
  ZbAssert(IndexDefs().Find(name) == nullptr);
  TzbIndexDef def{name, fields, options, descendingFields, caseInsensitiveFields};
  IndexDefs().Add(def);
  // On a closed dataset the definition waits for Open, which makes it live. One added while open
  // is dropped again by DoAfterClose.
  if (Active()) AddLiveIndex(def);
}

void TZBKbmMemDataSet::SetFilter(const AnsiString& text) {
  TzbMemTable::SetFilter(TranslateWildcards(text));
}

void TZBKbmMemDataSet::SetIndexName(const AnsiString& name) {
  // The index is made live before it is selected. A name without a definition goes to the
  // inherited method unchanged.
  if (Active() && !name.empty() && !HasLiveIndex(name))
    if (const TzbIndexDef* def = IndexDefs().Find(name)) AddLiveIndex(*def);
  TzbMemTable::SetIndexName(name);
}

void TZBKbmMemDataSet::SetIndexFieldNames(const AnsiString& names) {
  if (Active() && !names.empty() && !FindLiveIndexByFields(names)) {
    // Fields "CITY;NAME" give the index name "xxxxxxxCITYNAME"; the prefix is what DoAfterClose
    // recognizes temporary indexes by.
    AnsiString name = kTempIndexPrefix;
    for (char c : names)
      if (c != ';') name += c;
    if (!HasLiveIndex(name)) AddLiveIndex({name, names, 0, "", ""});
  }
  TzbMemTable::SetIndexFieldNames(names);
}

void TZBKbmMemDataSet::DoBeforeOpen() {
  designIndexDefs_.Assign(IndexDefs());
  TzbMemTable::DoBeforeOpen();
}

void TZBKbmMemDataSet::CheckFieldsAfterOpen() {
  hasBooleanFields_ = false;
  for (size_t i = 0; i < FieldCount(); ++i) {
    TzbField* f = Field(i);
    if ((f->DataType() == TFieldType::ftString || f->DataType() == TFieldType::ftFixedChar) &&
        f->Size() > 8191) {
      // Size 8191 is accepted, 8192 is not. The dataset is closed before the assertion, so a
      // refused one does not stay open.
      Close();
      ZbAssert(false, "Limit reached");
    }
    if (f->DataType() == TFieldType::ftWideString) {
      Close();
      ZbAssert(false, "Wide string fields are not supported");
    }
    if (f->DataType() == TFieldType::ftBoolean) hasBooleanFields_ = true;
  }
  aggregates_.SetAllDirty();
}

void TZBKbmMemDataSet::DoAfterOpen() {
  // The field checks come before the inherited hook, so a dataset with a refused field is closed
  // before the AfterOpen event would fire.
  CheckFieldsAfterOpen();
  TzbMemTable::DoAfterOpen();
}

void TZBKbmMemDataSet::AfterLoad() {
  CheckFieldsAfterOpen();
  First();
  DataEvent(TDataEvent::deDataSetChange);
}

void TZBKbmMemDataSet::DoAfterClose() {
  for (auto& d : LiveIndexDefs(false))
    if (StartsWithText(d.Name, kTempIndexPrefix)) DeleteLiveIndex(d.Name);
  // Index definitions added since opening go; so does an index name that named one.
  for (size_t i = IndexDefs().Count(); i-- > 0;) {
    // n refers into the entry itself, so the entry is deleted last. Counting down keeps the
    // positions of the entries still to be looked at.
    const AnsiString& n = IndexDefs()[i].Name;
    // The prefix is tested too because CloneCursor copies the source's live indexes, temporary
    // ones included, before opening, where they count as design definitions.
    if (designIndexDefs_.Find(n) == nullptr || StartsWithText(n, kTempIndexPrefix)) {
      if (SameText(IndexName(), n)) TzbMemTable::SetIndexName("");
      DeleteLiveIndex(n);
      IndexDefs().Delete(i);
    }
  }
  // SetIndexFieldNames makes its indexes live without entering them in IndexDefs, so the loop
  // above does not meet their names.
  if (StartsWithText(IndexName(), kTempIndexPrefix)) TzbMemTable::SetIndexName("");
  TzbMemTable::DoAfterClose();
}

void TZBKbmMemDataSet::DoBeforeInsert() {
  if (aggregates_.Active()) aggregates_.BeforeInsert();
  TzbMemTable::DoBeforeInsert();
}

void TZBKbmMemDataSet::DoBeforeEdit() {
  // Edit and Delete call their hooks before touching the record, so the aggregates can still read
  // its old values.
  if (aggregates_.Active()) aggregates_.BeforeEditOrDelete();
  TzbMemTable::DoBeforeEdit();
}

void TZBKbmMemDataSet::DoBeforeDelete() {
  if (aggregates_.Active()) aggregates_.BeforeEditOrDelete();
  TzbMemTable::DoBeforeDelete();
}

void TZBKbmMemDataSet::DoAfterDelete() {
  if (aggregates_.Active()) aggregates_.AfterDelete();
  TzbMemTable::DoAfterDelete();
}

void TZBKbmMemDataSet::DoAfterPost() {
  if (aggregates_.Active()) aggregates_.AfterPost();
  TzbMemTable::DoAfterPost();
}

void TZBKbmMemDataSet::DoOnNewRecord() {
  // The flag set at opening spares datasets without boolean fields the scan. The OnNewRecord event
  // comes after it, so a handler can replace the false set here.
  if (hasBooleanFields_)
    for (size_t i = 0; i < FieldCount(); ++i)
      if (Field(i)->DataType() == TFieldType::ftBoolean && Field(i)->FieldNo() >= 0)
        Field(i)->SetAsBoolean(false);
  TzbMemTable::DoOnNewRecord();
}

void TZBKbmMemDataSet::DoIndexChanged() { aggregates_.SetAllDirty(); }
// A moved master record arrives here as well, through MasterChanged, since it changes which
// records are visible.
void TZBKbmMemDataSet::DoFilterChanged() { aggregates_.SetAllDirty(); }

void TZBKbmMemDataSet::GetAggregateValue(const AnsiString& fieldName, const AnsiString& expression,
                                         bool active, Variant& out) {
  AnsiString name = AnsiString(kAggregatePrefix) + fieldName;
  TqxKbmAggregate* a = aggregates_.Find(name);
  if (!a) {
    a = aggregates_.Add();
    a->Name = name;
  }
  if (a->Expression() != expression) a->SetExpression(expression);
  // An aggregate switched on again is recalculated, as its value may date from before the pause.
  if (active && !a->Active) a->Dirty = true;
  a->Active = active;
  if (!active) {
    out = Variant::Null();
    return;
  }
  // The stamp shows changes made by any cursor on the shared data, which this dataset's edit hooks
  // would not see.
  if (Data() && a->stamp_ != Data()->Stamp()) a->Dirty = true;
  if (a->Dirty) a->Recalculate();
  out = a->Value;
}

void TZBKbmMemDataSet::GetAggregateValue(const TzbField* field, Variant& out) {
  ZbAssert(field != nullptr, "Field is not given");
  GetAggregateValue(field->FieldName(), field->Expression, field->AggregateActive, out);
}

Variant TZBKbmMemDataSet::AggregateFieldValue(const TzbField& field) {
  Variant v;
  GetAggregateValue(&field, v);
  return v;
}

namespace {

Ref<IQxDualStream> SaveWithDeltasInMemory(TZBKbmMemDataSet* ds, TTableStreamOptions extra) {
  ZbAssert(ds != nullptr && ds->State() == TDataSetState::dsBrowse,
           "Dataset is not in browse mode");
  // The record number is kept because saving may move the cursor. It is 0 for an empty view, and
  // then nothing is restored.
  int32_t recNo = ds->RecNo();
  Ref<IQxDualStream> stream = TMemStream::Create();
  SaveTableToStream(*ds, *stream,
                    tsoRecords | tsoFieldDefs | tsoBlobs | tsoNonVisible | tsoDeltas | extra);
  if (recNo > 0) ds->SetRecNo(recNo);
  stream->SetPosition(0);
  return stream;
}

}  // namespace

Ref<IQxDualStream> SaveDataSetWithDeltas(TZBKbmMemDataSet* ds) {
  return SaveWithDeltasInMemory(ds, 0);
}

Ref<IQxDualStream> SaveDataSetChanges(TZBKbmMemDataSet* ds) {
  return SaveWithDeltasInMemory(ds, tsoChangedRecordsOnly);
}

void CancelMemTableChanges(TZBKbmMemDataSet* ds) {
  ZbAssert(ds != nullptr, "Dataset is not given");
  // Does nothing unless an insert or edit is pending, so a closed dataset is accepted. With the
  // change log off this is the whole effect.
  ds->Cancel();
  if (ds->LogChanges() && ds->Active()) ds->Rollback();
}

}  // namespace zb
