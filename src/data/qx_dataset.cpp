/*
 * Implements the dataset objects as a layer over one memory table, which is created at
 * construction and used by every method here. Field access and key search take names joined by
 * semicolons, which SplitNames cuts apart before the table is asked for each field. Saving and
 * loading go through the table stream functions; the streamable classes nest that table stream
 * inside their own data, with each derived class adding its values after its base's.
 */
#include "data/qx_dataset.h"

#include "classlib/base/exception.h"
#include "classlib/dataset/table_stream.h"
#include "classlib/stream/dual_stream.h"

namespace qx {

namespace {

// Splits at each semicolon and keeps empty parts: "A;B" gives A and B, while "A;" gives A and an
// empty name, because the loop still runs when start equals the size. An empty string therefore
// gives one empty name, not an empty list.
std::vector<AnsiString> SplitNames(const AnsiString& names) {
  std::vector<AnsiString> out;
  size_t start = 0;
  while (start <= names.size()) {
    size_t end = names.find(';', start);
    if (end == AnsiString::npos) end = names.size();
    out.push_back(names.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

void TzbDataSet::DoOnConstruction() {
  zb::TzbInterfacedObject::DoOnConstruction();
  table_ = zb::Construct<zb::TzbMemTable>();
}

std::vector<zb::TzbField*> TzbDataSet::Fields() {
  std::vector<zb::TzbField*> out;
  for (size_t i = 0; i < table_->FieldCount(); ++i) out.push_back(table_->Field(i));
  return out;
}

zb::Variant TzbDataSet::GetFieldValues(const AnsiString& fieldNames) {
  std::vector<AnsiString> names = SplitNames(fieldNames);
  // A single name yields the bare value, not an array of one element.
  if (names.size() == 1) return table_->FieldByName(names[0])->Value();
  zb::Variant values = zb::VarArrayCreate({{0, int32_t(names.size())}}, zb::varVariant);
  for (size_t i = 0; i < names.size(); ++i)
    values.PutElement(int32_t(i), table_->FieldByName(names[i])->Value());
  return values;
}

void TzbDataSet::SetFieldValues(const AnsiString& fieldNames, const zb::Variant& values) {
  std::vector<AnsiString> names = SplitNames(fieldNames);
  // A single name given an array falls through to the loop and takes the array's first element.
  if (names.size() == 1 && !values.IsArray()) {
    table_->FieldByName(names[0])->SetValue(values);
    return;
  }
  for (size_t i = 0; i < names.size(); ++i)
    table_->FieldByName(names[i])->SetValue(values.ElementAt(i));
}

void TzbDataSet::SetIndexFieldNames(const AnsiString& fieldNames) {
  // The index must exist before it is selected below. A closed table, or an empty name list, which
  // selects no index, skips this step.
  if (table_->Active() && !fieldNames.empty() && !table_->FindLiveIndexByFields(fieldNames)) {
    AnsiString name = "IND_";
    for (char c : fieldNames) name += c == ';' ? AnsiString("__") : AnsiString(1, c);
    zb::TzbIndexDef def{name, fieldNames, 0, "", ""};
    // The definition goes into both the table's definitions and its live indexes; Clear removes it
    // from both.
    table_->IndexDefs().Add(def);
    table_->AddLiveIndex(def);
  }
  table_->SetIndexFieldNames(fieldNames);
}

void TzbDataSet::Clear() {
  table_->EmptyTable();
  // The current index is deselected, by fields and by name, before the definitions and live
  // indexes are removed, so the table is not ordered by an index being deleted.
  table_->SetIndexFieldNames("");
  table_->SetIndexName("");
  table_->IndexDefs().Clear();
  for (const zb::TzbIndexDef& def : table_->LiveIndexDefs(false)) table_->DeleteLiveIndex(def.Name);
}

bool TzbDataSet::FindKey(const std::vector<zb::Variant>& keyValues) {
  AnsiString fields = table_->IndexFieldNames();
  // When the index was chosen by name, its fields come from its definition; an unknown name leaves
  // fields empty and fails the check below.
  if (fields.empty() && !table_->IndexName().empty())
    if (const zb::TzbIndexDef* def = table_->IndexDefs().Find(table_->IndexName()))
      fields = def->Fields;
  std::vector<AnsiString> names = SplitNames(fields);
  // The test for empty fields is needed because SplitNames turns an empty string into one name, so
  // the size comparison alone would let a single key value through.
  zb::CheckCondition(!fields.empty() && !keyValues.empty() && keyValues.size() <= names.size(),
                     "Field index out of range");
  AnsiString keyFields;
  // Takes as many leading fields as there are key values: index "A;B;C" with two values searches
  // "A;B".
  for (size_t i = 0; i < keyValues.size(); ++i) keyFields += (i ? ";" : "") + names[i];
  if (keyValues.size() == 1) return table_->Locate(keyFields, keyValues[0], 0);
  zb::Variant keys = zb::VarArrayCreate({{0, int32_t(keyValues.size())}}, zb::varVariant);
  for (size_t i = 0; i < keyValues.size(); ++i) keys.PutElement(int32_t(i), keyValues[i]);
  return table_->Locate(keyFields, keys, 0);
}

Ref<zb::IQxDualStream> TzbDataSet::GetAsDataStream() {
  Ref<zb::IQxDualStream> stream = zb::TQxDualStreamHolder::CreateInMemory();
  zb::SaveTableToStream(*table_, *stream, zb::kDefaultTableStreamOptions);
  // Saving leaves the position behind the written data, so it is rewound for the reader.
  stream->SetPosition(0);
  return stream;
}

void TzbDataSet::LoadFromDataStream(const Ref<zb::IQxDualStream>& stream) {
  zb::ZbAssert(stream != nullptr, "Stream is not given");
  stream->SetPosition(0);
  zb::LoadTableFromStream(*table_, *stream, zb::tsoAll);
}

void TqxDataSet::WriteSelfToStream(zb::IQxDualStream& stream) {
  TzbDataSet::WriteSelfToStream(stream);
  // The table is written to a stream of its own and nested as one unit, so values a derived class
  // adds afterwards stay separate from the table data.
  Ref<zb::IQxDualStream> table = zb::TQxDualStreamHolder::Create(-1, false);
  zb::SaveTableToStream(*table_, *table, zb::kDefaultTableStreamOptions);
  stream.WriteStream(table);
}

void TqxDataSet::ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) {
  TzbDataSet::ReadSelfFromStream(stream, revision);
  Ref<zb::IQxDualStream> table = stream.ReadStream(nullptr, false);
  table->SetPosition(0);
  zb::LoadTableFromStream(*table_, *table, zb::tsoAll);
}

void TqxTableData::WriteSelfToStream(zb::IQxDualStream& stream) {
  // The base part, with the nested table, comes first; ReadSelfFromStream relies on the same
  // order.
  TqxDataSet::WriteSelfToStream(stream);
  stream.WriteShortString(tableName_);
  stream.WriteDouble(tableDate_);
}

void TqxTableData::ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) {
  TqxDataSet::ReadSelfFromStream(stream, revision);
  tableName_ = stream.ReadShortString();
  tableDate_ = stream.ReadDouble();
}

}  // namespace qx
