/*
 * Turns a whole table into bytes and back, with the writer and the reader walking the same order:
 * signature, version, options, fields, index definitions, record count, records. Values carry no
 * field names, so both sides depend on the field list of the header for their order. Saving
 * collects bytes in one buffer and flushes it after the record count and then after each record.
 * Loading parses and checks everything up to the record count before it closes the table, so a bad
 * header raises with the table untouched.
 */
#include "classlib/dataset/table_stream.h"

#include <mutex>
#include <string>
#include <vector>

#include "classlib/dataset/byte_buffer.h"
#include "classlib/dataset/mem_table.h"

namespace zb {

namespace {

using detail::PutDouble;
using detail::PutInt32;
using detail::PutInt64;
using detail::PutString;

// Each value starts with a null byte: 1 stands alone, 0 is followed by the value. slots must be
// the list written in the header, in that order.
void PutValues(std::string& b, const TRecordLayout& l, const TRecord* r,
               const std::vector<size_t>& slots) {
  for (size_t s : slots) {
    if (l.IsNull(r, s)) {
      b.push_back(1);
      continue;
    }
    b.push_back(0);
    switch (l.Kind(s)) {
      case TStorageKind::Int:
        PutInt64(b, l.GetInt(r, s));
        break;
      case TStorageKind::Float:
        PutDouble(b, l.GetFloat(r, s));
        break;
      default:
        PutString(b, l.GetStr(r, s));
        break;
    }
  }
}

// WriteBuffer takes a signed 32-bit count, so the size is checked before the cast. One buffer
// holds either the header or one record with its versions.
void Flush(IQxDualStream& stream, std::string& b) {
  if (b.size() > 0x7FFFFFFF) throw EWriteError("Record is too large for a table stream");
  stream.WriteBuffer(b.data(), static_cast<int32_t>(b.size()));
  b.clear();
}

// Bytes not yet read, 0 when the position is at or past the end. The loader holds counts and
// lengths against it before it allocates memory for them.
uint64_t Left(IQxDualStream& s) {
  int64_t n = static_cast<int64_t>(s.Size()) - s.Position();
  return n > 0 ? static_cast<uint64_t>(n) : 0;
}

struct TStreamField {
  AnsiString name;
  TFieldType type;
  int32_t size;
  bool required;
  uint8_t kind;
  bool visible;
  int slot = -1;  // slot in the table, -1 when its values are skipped
};

// Reads one field value of the given storage kind into slot (or skips it).
void ReadValue(IQxDualStream& s, TStorageKind kind, const TRecordLayout& l, TRecord* r, int slot) {
  // A null has no bytes after its marker, and the slot is not set.
  if (s.ReadByte() != 0) return;
  switch (kind) {
    case TStorageKind::Int: {
      // Read even when slot is -1, since the stream must move on to the next value.
      int64_t v = s.ReadInt64();
      if (slot >= 0) l.SetInt(r, static_cast<size_t>(slot), v);
      break;
    }
    case TStorageKind::Float: {
      double v = s.ReadDouble();
      if (slot >= 0) l.SetFloat(r, static_cast<size_t>(slot), v);
      break;
    }
    default: {
      int32_t n = s.ReadInteger();
      // Checked before the string is built, so a false length cannot ask for up to 2 GB.
      if (n < 0 || static_cast<uint64_t>(n) > Left(s)) RaiseStreamReadError();
      if (slot < 0) {
        s.Seek(n, 1);
        break;
      }
      std::string v(static_cast<size_t>(n), '\0');
      if (n > 0) s.ReadBuffer(v.data(), n);
      l.SetStr(r, static_cast<size_t>(slot), std::move(v));
    }
  }
}

}  // namespace

void SaveTableToStream(TzbMemTable& table, IQxDualStream& stream, TTableStreamOptions options) {
  table.CheckActive();
  const Ref<TzbTableData> data = table.Data();
  const TRecordLayout& l = data->Layout();
  std::vector<size_t> slots;
  for (size_t i = 0; i < data->Fields().size(); ++i) {
    const TTableField& f = data->Fields()[i];
    if (f.Kind != TFieldKind::fkData && f.Kind != TFieldKind::fkInternalCalc) continue;
    if (!(options & tsoBlobs) && IsBlobType(f.DataType)) continue;
    TzbField* tf = table.FindField(f.Name);
    // A field for which the table has no field object counts as visible.
    if (!(options & tsoNonVisible) && tf && !tf->Visible) continue;
    slots.push_back(i);
  }
  // The signature goes in as four bare characters without a length, and the loader reads exactly
  // four bytes back. The version after it is a length-prefixed string.
  std::string b(kTableStreamSignature);
  PutString(b, kTableStreamVersion);
  // The mask drops tsoChangedRecordsOnly, because the loader refuses option bits outside tsoAll.
  PutInt32(b, static_cast<int32_t>(options & tsoAll));
  PutInt32(b, static_cast<int32_t>(slots.size()));
  for (size_t s : slots) {
    const TTableField& f = data->Fields()[s];
    TzbField* tf = table.FindField(f.Name);
    PutString(b, f.Name);
    PutInt32(b, static_cast<int32_t>(f.DataType));
    PutInt32(b, f.Size);
    b.push_back(tf && tf->Required() ? 1 : 0);
    // The loader accepts only 0 and 3 here.
    b.push_back(f.Kind == TFieldKind::fkInternalCalc ? 3 : 0);
    b.push_back(tf && !tf->Visible ? 0 : 1);
  }
  if (options & tsoIndexDefs) {
    TzbIndexDefs& defs = table.IndexDefs();
    PutInt32(b, static_cast<int32_t>(defs.Count()));
    for (size_t i = 0; i < defs.Count(); ++i) {
      PutString(b, defs[i].Name);
      PutString(b, defs[i].Fields);
      PutInt32(b, static_cast<int32_t>(defs[i].Options));
      PutString(b, defs[i].DescFields);
      PutString(b, defs[i].CaseInsFields);
    }
  } else {
    // The index count is written even without definitions, so the reader can read it without
    // looking at the options.
    PutInt32(b, 0);
  }
  // Held until the last record is written, because the list below keeps bare pointers to stored
  // records.
  std::lock_guard<std::recursive_mutex> guard(data->Lock());
  bool deltas = (options & tsoDeltas) != 0;
  // Without tsoDeltas the changed-only choice has no effect, and the current version of every
  // record not deleted is written.
  bool changedOnly = deltas && (options & tsoChangedRecordsOnly) != 0;
  std::vector<const TRecord*> records;
  if (options & tsoRecords)
    for (const TRecord* r : data->Records()) {
      if (changedOnly && r->State == TUpdateStatus::usUnmodified) continue;
      if (deltas || r->State != TUpdateStatus::usDeleted) records.push_back(r);
    }
  // The count precedes the records in the stream, which is why they are gathered first.
  PutInt32(b, static_cast<int32_t>(records.size()));
  Flush(stream, b);
  for (const TRecord* r : records) {
    if (deltas) {
      int32_t versions = 0;
      for (const TRecord* v = r->Older; v; v = v->Older) ++versions;
      b.push_back(static_cast<char>(r->State));
      PutInt32(b, static_cast<int32_t>(r->RecordID));
      PutInt32(b, static_cast<int32_t>(r->UniqueRecNo));
      PutInt32(b, versions);
    }
    PutValues(b, l, r, slots);
    // Older versions follow from newest to oldest, the order in which the loader links them again.
    if (deltas)
      for (const TRecord* v = r->Older; v; v = v->Older) PutValues(b, l, v, slots);
    Flush(stream, b);
  }
}

void LoadTableFromStream(TzbMemTable& table, IQxDualStream& s, TTableStreamOptions options) {
  char sig[4];
  s.ReadBuffer(sig, 4);
  if (std::string_view(sig, 4) != kTableStreamSignature) RaiseStreamReadError();
  if (s.ReadString() != kTableStreamVersion) RaiseStreamReadError();
  int32_t rawOptions = s.ReadInteger();
  if (rawOptions < 0 || (static_cast<uint32_t>(rawOptions) & ~tsoAll)) RaiseStreamReadError();
  auto present = static_cast<TTableStreamOptions>(rawOptions);
  int32_t fieldCount = s.ReadInteger();
  // A field takes at least 15 bytes: name length, type and size at 4 each, plus three single
  // bytes. Ten fields therefore need 150 bytes left. The 64-bit product cannot overflow.
  if (fieldCount < 0 || static_cast<uint64_t>(fieldCount) * 15 > Left(s)) RaiseStreamReadError();
  std::vector<TStreamField> fields(static_cast<size_t>(fieldCount));
  for (auto& f : fields) {
    f.name = s.ReadString();
    int32_t type = s.ReadInteger();
    if (!IsValidFieldType(type) || StorageOf(static_cast<TFieldType>(type)) == TStorageKind::None)
      RaiseStreamReadError();
    f.type = static_cast<TFieldType>(type);
    f.size = s.ReadInteger();
    if (f.size < 0) RaiseStreamReadError();
    f.required = s.ReadByte() != 0;
    f.kind = s.ReadByte();
    if (f.kind != 0 && f.kind != 3) RaiseStreamReadError();
    f.visible = s.ReadByte() != 0;
  }
  int32_t indexCount = s.ReadInteger();
  // An index definition takes at least 20 bytes: four string lengths and the options, 4 each.
  if (indexCount < 0 || static_cast<uint64_t>(indexCount) * 20 > Left(s)) RaiseStreamReadError();
  TzbIndexDefs indexDefs;
  for (int32_t i = 0; i < indexCount; ++i) {
    TzbIndexDef d;
    d.Name = s.ReadString();
    d.Fields = s.ReadString();
    d.Options = static_cast<TIndexOptions>(s.ReadInteger());
    d.DescFields = s.ReadString();
    d.CaseInsFields = s.ReadString();
    indexDefs.Add(std::move(d));
  }
  int32_t recordCount = s.ReadInteger();
  bool deltasIn = (present & tsoDeltas) != 0;
  // The least a record can take is one null byte per field, plus 13 with deltas (state 1, then ID,
  // unique number and version count at 4 each). Three fields with deltas give 16. A minimum of 0
  // would leave the record count without a bound, so records are then refused.
  uint64_t minRecord = static_cast<uint64_t>(fieldCount) + (deltasIn ? 13 : 0);
  if (recordCount < 0 ||
      (recordCount > 0 &&
       (minRecord == 0 || static_cast<uint64_t>(recordCount) * minRecord > Left(s))))
    RaiseStreamReadError();

  // The table changes from here on. It is closed before its definitions are replaced and opened
  // again with the new ones.
  table.Close();
  if ((present & options & tsoFieldDefs) && fields.size() > 0) {
    table.FieldDefs().Clear();
    for (const auto& f : fields) table.FieldDefs().Add(f.name, f.type, f.size, f.required);
  }
  if (present & options & tsoIndexDefs) table.IndexDefs().Assign(indexDefs);
  table.Open();
  for (const auto& f : fields)
    if (!f.visible && table.DefaultFields())
      if (TzbField* tf = table.FindField(f.name)) tf->Visible = false;

  const Ref<TzbTableData> data = table.Data();
  const TRecordLayout& l = data->Layout();
  for (auto& f : fields) {
    int slot = data->FieldIndex(f.name);
    // A field that is absent from the table, or stored there as another kind, keeps slot -1: its
    // values are read past and dropped.
    if (slot >= 0 && l.Kind(static_cast<size_t>(slot)) == StorageOf(f.type)) f.slot = slot;
  }
  bool loadRecords = (options & tsoRecords) != 0;
  bool keepDeltas = deltasIn && (options & tsoDeltas);
  bool anyChange = false;
  table.BeginLoad();
  // Declared outside the try block so that the handler can free a record that is only partly read.
  TRecord* r = nullptr;
  try {
    for (int32_t i = 0; i < recordCount; ++i) {
      uint8_t state = 0;
      uint32_t id = 0, unique = 0;
      int32_t versions = 0;
      if (deltasIn) {
        state = s.ReadByte();
        if (state > 3) RaiseStreamReadError();
        id = static_cast<uint32_t>(s.ReadInteger());
        unique = static_cast<uint32_t>(s.ReadInteger());
        versions = s.ReadInteger();
        // Each version takes at least one null byte per field. The minimum of 1 keeps the count
        // bounded even when there are no fields.
        if (versions < 0 ||
            static_cast<uint64_t>(versions) * std::max<uint64_t>(fieldCount, 1) > Left(s))
          RaiseStreamReadError();
      }
      r = l.New();
      for (const auto& f : fields) ReadValue(s, StorageOf(f.type), l, r, loadRecords ? f.slot : -1);
      TRecord* tail = r;
      for (int32_t v = 0; v < versions; ++v) {
        TRecord* old = l.New();
        // Linked before its values are read, so that it can be reached from r if a read throws.
        tail->Older = old;
        tail = old;
        for (const auto& f : fields)
          ReadValue(s, StorageOf(f.type), l, old, keepDeltas && loadRecords ? f.slot : -1);
      }
      if (!loadRecords) {
        l.Free(r);
        r = nullptr;
        continue;
      }
      if (keepDeltas) {
        r->State = static_cast<TUpdateStatus>(state);
        r->RecordID = id;
        r->UniqueRecNo = unique;
        if (state != 0) anyChange = true;
        TRecord* taken = r;
        // Cleared before the call because storing takes the record over; otherwise the handler
        // would free a record the table owns.
        r = nullptr;
        data->StoreLoaded(taken);
      } else {
        // Without deltas only current values survive. A modified record with two older versions
        // loads as one record with a new ID and no log entry, and a deleted one is dropped.
        l.FreeVersions(r);
        if (state == static_cast<uint8_t>(TUpdateStatus::usDeleted)) {
          l.Free(r);
          r = nullptr;
          continue;
        }
        TRecord* taken = r;
        r = nullptr;
        data->Store(taken, false);
      }
    }
  } catch (...) {
    l.Free(r);
    // Records stored before the failure go too, so that no partial table remains, and EndLoad
    // still matches BeginLoad.
    data->Empty();
    table.EndLoad();
    table.First();
    throw;
  }
  table.EndLoad();
  // Set outright, so the table counts as modified only when a restored record has a state other
  // than unmodified.
  data->SetModified(anyChange);
  table.First();
}

}  // namespace zb
