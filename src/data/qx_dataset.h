#pragma once
// The dataset object of the object model: a reference-counted object that owns one memory
// table and exposes it through IDataSet, so tabular data can be handed around (and, as
// TqxDataSet / TqxTableData, travel in the object stream form) without a dataset component.
//
// Own data (the object stream form adds the type ID and revision ahead):
//   TzbDataSet ("zbDataSet")      none
//   TqxDataSet ("qxDataSet")      nested stream: the table in the table stream form
//   TqxTableData ("qxTableData")  TqxDataSet's; TableName short string; TableDate Double

#include <vector>

#include "classlib/dataset/mem_table.h"
#include "classlib/object/interfaced_object.h"
#include "classlib/util/date_utils.h"

namespace qx {

using zb::AnsiString;
using zb::Ref;

class IDataSet : public virtual zb::IInterface {
 public:
  ZB_IID("{84294933-7F06-4756-86C1-81C533C30454}");
  // The memory table itself.
  virtual zb::TzbMemTable* GetVCLDataSet() = 0;
  virtual std::vector<zb::TzbField*> Fields() = 0;
  virtual bool Bof() = 0;
  virtual bool Eof() = 0;
  virtual int32_t FieldCount() = 0;
  virtual int32_t RecordCount() = 0;
  virtual int32_t RecNo() = 0;
  virtual void SetRecNo(int32_t value) = 0;
  // Names separated by ";": one value for one name, else an array of values.
  virtual zb::Variant GetFieldValues(const AnsiString& fieldNames) = 0;
  virtual void SetFieldValues(const AnsiString& fieldNames, const zb::Variant& values) = 0;
  virtual AnsiString GetIndexFieldNames() = 0;
  // On an open table without an index on exactly these fields (any case), first adds one
  // named "IND_" + the names with ";" replaced by "__".
  virtual void SetIndexFieldNames(const AnsiString& fieldNames) = 0;
  virtual AnsiString GetFilter() = 0;
  virtual void SetFilter(const AnsiString& text) = 0;
  virtual bool GetFiltered() = 0;
  virtual void SetFiltered(bool value) = 0;
  virtual void First() = 0;
  virtual void Last() = 0;
  virtual void Next() = 0;
  virtual void Prior() = 0;
  virtual void AppendRecord(const std::vector<zb::Variant>& values) = 0;
  virtual void Append() = 0;
  virtual void Insert() = 0;
  virtual void Delete() = 0;
  virtual void Edit() = 0;
  virtual void Post() = 0;
  virtual bool Locate(const AnsiString& keyFields, const zb::Variant& keyValues,
                      zb::TLocateOptions options) = 0;
  // Empties the table, back to storage order, without index definitions or indexes.
  virtual void Clear() = 0;
  // Finds a record by the current index's leading fields.
  virtual bool FindKey(const std::vector<zb::Variant>& keyValues) = 0;
  // The table in the table stream form, in a new memory stream at position 0.
  virtual Ref<zb::IQxDualStream> GetAsDataStream() = 0;
  // Replaces field definitions and records by the stream's (read from its start).
  virtual void LoadFromDataStream(const Ref<zb::IQxDualStream>& stream) = 0;
  virtual zb::TzbField* FieldByName(const AnsiString& fieldName) = 0;
};

class IqxDataSet : public virtual IDataSet {
 public:
  ZB_IID("{6DB1E059-F925-4344-BCFC-92C12FD26BA6}");
  // The self-describing object stream form.
  virtual Ref<zb::IQxDualStream> GetAsStream() = 0;
  virtual void SetAsStream(zb::IQxDualStream& stream) = 0;
};

class IqxTableData : public virtual IqxDataSet {
 public:
  ZB_IID("{2C0D6355-F3D0-46B6-8275-98319D813AFE}");
  virtual AnsiString GetTableName() = 0;
  virtual zb::TDateTime GetTableDate() = 0;
};

// Owns its table from construction to destruction; the table's own state (open, index,
// filter) is the object's. One thread at a time.
class TzbDataSet : public zb::TzbInterfacedObject, public virtual IDataSet {
  ZB_INTERFACES(zb::TzbInterfacedObject, IDataSet)
  ZB_CLASS(TzbDataSet, zb::TzbInterfacedObject, "zbDataSet")
 public:
  void DoOnConstruction() override;

  zb::TzbMemTable* GetVCLDataSet() override { return table_.get(); }
  std::vector<zb::TzbField*> Fields() override;
  bool Bof() override { return table_->Bof(); }
  bool Eof() override { return table_->Eof(); }
  int32_t FieldCount() override { return int32_t(table_->FieldCount()); }
  int32_t RecordCount() override { return table_->RecordCount(); }
  int32_t RecNo() override { return table_->RecNo(); }
  void SetRecNo(int32_t value) override { table_->SetRecNo(value); }
  zb::Variant GetFieldValues(const AnsiString& fieldNames) override;
  void SetFieldValues(const AnsiString& fieldNames, const zb::Variant& values) override;
  AnsiString GetIndexFieldNames() override { return table_->IndexFieldNames(); }
  void SetIndexFieldNames(const AnsiString& fieldNames) override;
  AnsiString GetFilter() override { return table_->Filter(); }
  void SetFilter(const AnsiString& text) override { table_->SetFilter(text); }
  bool GetFiltered() override { return table_->Filtered(); }
  void SetFiltered(bool value) override { table_->SetFiltered(value); }
  void First() override { table_->First(); }
  void Last() override { table_->Last(); }
  void Next() override { table_->Next(); }
  void Prior() override { table_->Prior(); }
  void AppendRecord(const std::vector<zb::Variant>& values) override {
    table_->AppendRecord(values);
  }
  void Append() override { table_->Append(); }
  void Insert() override { table_->Insert(); }
  void Delete() override { table_->Delete(); }
  void Edit() override { table_->Edit(); }
  void Post() override { table_->Post(); }
  bool Locate(const AnsiString& keyFields, const zb::Variant& keyValues,
              zb::TLocateOptions options) override {
    return table_->Locate(keyFields, keyValues, options);
  }
  void Clear() override;
  bool FindKey(const std::vector<zb::Variant>& keyValues) override;
  Ref<zb::IQxDualStream> GetAsDataStream() override;
  void LoadFromDataStream(const Ref<zb::IQxDualStream>& stream) override;
  zb::TzbField* FieldByName(const AnsiString& fieldName) override {
    return table_->FieldByName(fieldName);
  }

 protected:
  Ref<zb::TzbMemTable> table_;
};

class TqxDataSet : public TzbDataSet, public virtual IqxDataSet {
  ZB_INTERFACES(TzbDataSet, IqxDataSet)
  ZB_CLASS(TqxDataSet, TzbDataSet, "qxDataSet")
 public:
  Ref<zb::IQxDualStream> GetAsStream() override { return TzbDataSet::GetAsStream(); }
  void SetAsStream(zb::IQxDualStream& stream) override { TzbDataSet::SetAsStream(stream); }

 protected:
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;
};

// TableName and TableDate are set only by reading the object from a stream.
class TqxTableData : public TqxDataSet, public virtual IqxTableData {
  ZB_INTERFACES(TqxDataSet, IqxTableData)
  ZB_CLASS(TqxTableData, TqxDataSet, "qxTableData")
 public:
  AnsiString GetTableName() override { return tableName_; }
  zb::TDateTime GetTableDate() override { return tableDate_; }

 protected:
  // A table name of 256 characters or more is "String is long".
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;

 private:
  AnsiString tableName_;
  zb::TDateTime tableDate_ = 0;
};

}  // namespace qx
