#pragma once
// The report writer's data dictionary: the tables that reports may query, each with its
// fields and parameters, its primary key, logical key and display logical key, and its
// foreign keys to other tables of the same dictionary. It lives on the component model and
// is written and read as one component (published properties, then defined properties;
// collections as lists of items; a reference as the referenced object's name, resolved
// when the dictionary has been read).
//
// The dictionary keeps its references consistent: names are unique per collection without
// regard to case (a sorted name index refuses duplicates), deleting a table, field or
// primary-key field removes what refers to it, and an item taken out of its collection in
// any other way leaves no reference to it behind (the references fall back to none and
// are dropped at the next resolution). References are plain pointers: a dictionary owns
// everything it refers to.
//
// TddsDataDictionary with TddsTable and TddsField adds field attributes; these three
// classes are in the class registry between RegisterRWDataDictionaryClasses and
// UnRegisterRWDataDictionaryClasses. One thread at a time, like every object of the model.

#include <cstdint>
#include <map>
#include <vector>

#include "classlib/component/collection.h"
#include "classlib/component/component.h"
#include "classlib/component/persistent_strings.h"
#include "classlib/component/published.h"
#include "classlib/stream/dual_stream.h"

namespace qx {

using zb::AnsiString;
using zb::Ref;

enum class TrwDDType : uint8_t {
  ddtUnknown,
  ddtInteger,
  ddtFloat,
  ddtCurrency,
  ddtDateTime,
  ddtString,
  ddtArray,
  ddtBLOB,
  ddtMemo,
  ddtGraphic,
  ddtBoolean
};
ZB_DECLARE_ENUM_INFO(TrwDDType);

class TDataDictionary;
class TDataDictTable;
class TDataDictField;
class TDataDictKeyField;

// A collection item whose reference count the dictionary's own references never touch.
class TInterfacedCollectionItem : public zb::TCollectionItem {
  ZB_RTTI(TInterfacedCollectionItem, zb::TCollectionItem)
};

class TCustomDataDictItem : public TInterfacedCollectionItem {
  ZB_RTTI(TCustomDataDictItem, TInterfacedCollectionItem)

 public:
  // Up the owners (collection owner, its collection's owner, ...) to a dictionary; none
  // when an owner is neither an item nor a dictionary.
  TDataDictionary* Dictionary() const;
  // The table this item belongs to (itself for a table), or none.
  TDataDictTable* OwnerTable() const;
};

class TDataDictNamedItem : public TCustomDataDictItem {
  ZB_RTTI(TDataDictNamedItem, TCustomDataDictItem)

 public:
  const AnsiString& Name() const noexcept { return name_; }
  // Updates the collection's name index; a duplicate name raises and the old name stays.
  void SetName(const AnsiString& name);
  // The display name when set, else the name.
  AnsiString DisplayName() const { return displayNameSet_ ? displayName_ : name_; }
  void SetDisplayName(const AnsiString& name) {
    displayName_ = name;
    displayNameSet_ = true;
  }
  bool DisplayNameStored() const { return displayNameSet_; }
  AnsiString Notes;
  void Assign(const zb::TPersistent* source) override;

 private:
  AnsiString name_;
  AnsiString displayName_;
  bool displayNameSet_ = false;
};

// A collection of named items with its owner and a sorted, case-insensitive name index
// that refuses duplicates (two new unnamed items collide until the first is named).
class TDataDictNamedCollection : public zb::TOwnedCollection {
  ZB_RTTI(TDataDictNamedCollection, zb::TOwnedCollection)

 public:
  void Setup(zb::TPersistent* owner, const zb::RttiClass& itemClass) {
    SetOwner(owner);
    SetItemClass(itemClass);
  }
  TDataDictNamedItem* FindByName(const AnsiString& name) const;
  TDataDictNamedItem* NamedItem(int32_t index) const { return Item<TDataDictNamedItem>(index); }
  // Replaces the item's index entry; raises on a duplicate and leaves the old one.
  void Rename(TDataDictNamedItem& item, const AnsiString& newName);

 protected:
  void Notify(zb::TCollectionItem& item, zb::TCollectionNotification action) override;

 private:
  std::map<AnsiString, TDataDictNamedItem*> index_;  // upper-case name -> item
};

class TDataDictTables : public TDataDictNamedCollection {
  ZB_RTTI(TDataDictTables, TDataDictNamedCollection)

 protected:
  void Notify(zb::TCollectionItem& item, zb::TCollectionNotification action) override;
};
class TDataDictFields : public TDataDictNamedCollection {
  ZB_RTTI(TDataDictFields, TDataDictNamedCollection)

 protected:
  void Notify(zb::TCollectionItem& item, zb::TCollectionNotification action) override;
};
class TDataDictParams : public TDataDictNamedCollection {
  ZB_RTTI(TDataDictParams, TDataDictNamedCollection)
};

class TDataDictField : public TDataDictNamedItem {
  ZB_RTTI(TDataDictField, TDataDictNamedItem)

 public:
  TrwDDType FieldType = TrwDDType::ddtUnknown;
  int32_t Size = 0;
  zb::TStrings* FieldValues() const { return fieldValues_.get(); }
  bool FieldValuesStored() const { return fieldValues_->Count() > 0; }
  void Assign(const zb::TPersistent* source) override;
  void DoOnConstruction() override;

 private:
  Ref<zb::TStrings> fieldValues_;
};

class TDataDictParam : public TDataDictNamedItem {
  ZB_RTTI(TDataDictParam, TDataDictNamedItem)

 public:
  TrwDDType ParamType = TrwDDType::ddtUnknown;
  zb::TStrings* ParamValues() const { return paramValues_.get(); }
  bool ParamValuesStored() const { return paramValues_->Count() > 0; }
  void Assign(const zb::TPersistent* source) override;
  void DoOnConstruction() override;

 private:
  Ref<zb::TStrings> paramValues_;
};

// A reference to a field of the table that owns the key.
class TDataDictKeyField : public TCustomDataDictItem {
  ZB_RTTI(TDataDictKeyField, TCustomDataDictItem)

 public:
  TDataDictField* Field() const noexcept { return field_; }
  void SetField(TDataDictField* field) noexcept {
    field_ = field;
    fieldName_.clear();
  }
  // The stored name until resolved (after a read or an assignment).
  const AnsiString& StoredFieldName() const noexcept { return fieldName_; }
  // Resolves the stored name against the fields; the stored name is cleared.
  void Resolve(const TDataDictFields& fields);
  void Assign(const zb::TPersistent* source) override;
  void DefineProperties(zb::TFiler& filer) override;

 private:
  friend class TDataDictTable;
  TDataDictField* field_ = nullptr;
  AnsiString fieldName_;
};
class TDataDictPrimKeyField : public TDataDictKeyField {
  ZB_RTTI(TDataDictPrimKeyField, TDataDictKeyField)
};
class TDataDictForeignKeyField : public TDataDictKeyField {
  ZB_RTTI(TDataDictForeignKeyField, TDataDictKeyField)
};

class TDataDictKey : public zb::TOwnedCollection {
  ZB_RTTI(TDataDictKey, zb::TOwnedCollection)

 public:
  void Setup(zb::TPersistent* owner, const zb::RttiClass& itemClass) {
    SetOwner(owner);
    SetItemClass(itemClass);
  }
  TDataDictKeyField* KeyField(int32_t index) const { return Item<TDataDictKeyField>(index); }
  TDataDictKeyField* AddKeyField(TDataDictField* field);
  // The key field that refers to the field, or none.
  TDataDictKeyField* FindKeyField(const TDataDictField* field) const;
  // Resolves every key field, then removes (last to first) those left without a field.
  void Resolve(const TDataDictFields& fields);
};
class TDataDictPrimKey : public TDataDictKey {
  ZB_RTTI(TDataDictPrimKey, TDataDictKey)
};
class TDataDictForeignKeyFields : public TDataDictKey {
  ZB_RTTI(TDataDictForeignKeyFields, TDataDictKey)
};

// A reference to a table of the same dictionary, with fields of the owning table that
// correspond by position to the referenced table's primary key.
class TDataDictForeignKey : public TCustomDataDictItem {
  ZB_RTTI(TDataDictForeignKey, TCustomDataDictItem)

 public:
  TDataDictForeignKeyFields* Fields() const;
  TDataDictTable* Table() const noexcept { return table_; }
  void SetTable(TDataDictTable* table) noexcept {
    table_ = table;
    tableName_.clear();
  }
  const AnsiString& StoredTableName() const noexcept { return tableName_; }
  void Assign(const zb::TPersistent* source) override;
  void DefineProperties(zb::TFiler& filer) override;

 private:
  friend class TDataDictTable;
  friend class TDataDictTables;
  mutable Ref<TDataDictForeignKeyFields> fields_;
  TDataDictTable* table_ = nullptr;
  AnsiString tableName_;
};

class TDataDictForeignKeys : public zb::TOwnedCollection {
  ZB_RTTI(TDataDictForeignKeys, zb::TOwnedCollection)

 public:
  void Setup(zb::TPersistent* owner) {
    SetOwner(owner);
    SetItemClass(TDataDictForeignKey::StaticClass());
  }
  TDataDictForeignKey* ForeignKey(int32_t index) const { return Item<TDataDictForeignKey>(index); }
  TDataDictForeignKey* AddForeignKey(TDataDictTable* table);
  // From position `from` on: the first that refers to the table, or the first that
  // contains the field; none when there is none.
  TDataDictForeignKey* FindByTable(const TDataDictTable* table, int32_t from = 0) const;
  TDataDictForeignKey* FindByField(const TDataDictField* field, int32_t from = 0) const;
};

class TDataDictTable : public TDataDictNamedItem {
  ZB_RTTI(TDataDictTable, TDataDictNamedItem)

 public:
  // Made on first use with the classes the dictionary chooses.
  TDataDictFields* Fields() const;
  TDataDictParams* Params() const;
  TDataDictPrimKey* PrimaryKey() const;
  TDataDictPrimKey* LogicalKey() const;
  TDataDictPrimKey* DisplayLogicalKey() const;
  TDataDictForeignKeys* ForeignKeys() const;
  TDataDictField* AddField(const AnsiString& name, TrwDDType type, int32_t size = 0);
  TDataDictField* FieldByName(const AnsiString& name) const;
  bool ParamsStored() const { return Params()->Count() > 0; }

  // Resolves the stored names of the keys and foreign keys (see the header comment).
  void ResolveReferences();
  void Assign(const zb::TPersistent* source) override;
  void DefineProperties(zb::TFiler& filer) override;

 private:
  void MakeParts() const;
  // Drops every reference of this table's keys to the field.
  void ForgetField(const TDataDictField& field);

  friend class TDataDictFields;
  mutable bool made_ = false;
  mutable Ref<TDataDictFields> fields_;
  mutable Ref<TDataDictParams> params_;
  mutable Ref<TDataDictPrimKey> primaryKey_, logicalKey_, displayLogicalKey_;
  mutable Ref<TDataDictForeignKeys> foreignKeys_;
};

class TDataDictionary : public zb::TComponent {
  ZB_RTTI(TDataDictionary, zb::TComponent)

 public:
  AnsiString Notes;
  TDataDictTables* Tables() const { return tables_.get(); }
  TDataDictTable* AddTable(const AnsiString& name);
  TDataDictTable* TableByName(const AnsiString& name) const;

  // The classes of the parts, in this order.
  virtual const zb::RttiClass& TablesClass() const;
  virtual const zb::RttiClass& FieldsClass() const;
  virtual const zb::RttiClass& ParamsClass() const;
  virtual const zb::RttiClass& TableClass() const;
  virtual const zb::RttiClass& FieldClass() const;
  virtual const zb::RttiClass& ParamClass() const;
  virtual const zb::RttiClass& PrimKeyFieldClass() const;
  virtual const zb::RttiClass& ForeignKeyFieldClass() const;

  // Every foreign key that refers to the table goes, then the table.
  void DeleteTable(TDataDictTable* table);
  // A primary-key field over it goes (DeletePrimKeyField), then every foreign key of its
  // table that contains it, then the field.
  void DeleteField(TDataDictField* field);
  // In every table, each foreign key to the key's table loses its field at the key field's
  // position (a foreign key left without fields goes); then the key field.
  void DeletePrimKeyField(TDataDictKeyField* keyField);

  void SaveToStream(zb::IQxDualStream& stream);
  void LoadFromStream(zb::IQxDualStream& stream);

  void Assign(const zb::TPersistent* source) override;
  void DefineProperties(zb::TFiler& filer) override;
  void Loaded() override;
  void DoOnConstruction() override;

 private:
  Ref<TDataDictTables> tables_;
};

class TddsField : public TDataDictField {
  ZB_RTTI(TddsField, TDataDictField)

 public:
  bool Required = false;
  AnsiString ContextHelp;
  AnsiString DefaultValue;
  void Assign(const zb::TPersistent* source) override;
};

class TddsTable : public TDataDictTable {
  ZB_RTTI(TddsTable, TDataDictTable)
};

class TddsDataDictionary : public TDataDictionary {
  ZB_RTTI(TddsDataDictionary, TDataDictionary)

 public:
  const zb::RttiClass& TableClass() const override { return TddsTable::StaticClass(); }
  const zb::RttiClass& FieldClass() const override { return TddsField::StaticClass(); }
};

// The start-up and the end of the program: TddsField, TddsTable, TddsDataDictionary in the
// class registry, and out of it.
void RegisterRWDataDictionaryClasses();
void UnRegisterRWDataDictionaryClasses();

}  // namespace qx
