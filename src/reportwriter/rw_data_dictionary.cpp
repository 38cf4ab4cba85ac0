/*
 * Models a database schema as nested owned collections: a dictionary owns tables, and a table owns
 * its fields, params and keys. Names are unique within a collection regardless of case, through an
 * index that add, rename and remove notifications keep up to date. Keys refer to fields and tables
 * by pointer, but are streamed and copied by name. A name read or copied stays pending until
 * ResolveReferences turns it into a pointer, which needs the tables and fields to be there
 * already. Loading and dictionary Assign therefore end with a resolve pass over all tables, which
 * also drops keys that lead nowhere.
 */
#include "reportwriter/rw_data_dictionary.h"

#include <algorithm>

#include "classlib/base/exception.h"
#include "classlib/component/class_registry.h"
#include "classlib/component/property_stream.h"

namespace qx {

ZB_DEFINE_ENUM_INFO(TrwDDType, "ddtUnknown", "ddtInteger", "ddtFloat", "ddtCurrency", "ddtDateTime",
                    "ddtString", "ddtArray", "ddtBLOB", "ddtMemo", "ddtGraphic", "ddtBoolean")

using zb::Published;

// Each class lists only the properties it adds to the base named beside it. References and most
// key collections are absent here because the DefineProperties overrides stream them: a reference
// goes out as a name, not as an object.
ZB_PUBLISHED(TInterfacedCollectionItem, zb::TCollectionItem)
ZB_PUBLISHED(TCustomDataDictItem, TInterfacedCollectionItem)
ZB_PUBLISHED(TDataDictNamedItem, TCustomDataDictItem,
             Published("Name", &TDataDictNamedItem::Name, &TDataDictNamedItem::SetName),
             Published("DisplayName", &TDataDictNamedItem::DisplayName,
                       &TDataDictNamedItem::SetDisplayName)
                 .Stored(&TDataDictNamedItem::DisplayNameStored),
             Published("Notes", &TDataDictNamedItem::Notes))
ZB_PUBLISHED(TDataDictNamedCollection, zb::TOwnedCollection)
ZB_PUBLISHED(TDataDictTables, TDataDictNamedCollection)
ZB_PUBLISHED(TDataDictFields, TDataDictNamedCollection)
ZB_PUBLISHED(TDataDictParams, TDataDictNamedCollection)
ZB_PUBLISHED(TDataDictField, TDataDictNamedItem,
             Published("FieldType", &TDataDictField::FieldType).Default(0),
             Published("Size", &TDataDictField::Size).Default(0),
             Published("FieldValues", &TDataDictField::FieldValues)
                 .Stored(&TDataDictField::FieldValuesStored))
ZB_PUBLISHED(TDataDictParam, TDataDictNamedItem,
             Published("ParamType", &TDataDictParam::ParamType).Default(0),
             Published("ParamValues", &TDataDictParam::ParamValues)
                 .Stored(&TDataDictParam::ParamValuesStored))
ZB_PUBLISHED(TDataDictKeyField, TCustomDataDictItem)
ZB_PUBLISHED(TDataDictPrimKeyField, TDataDictKeyField)
ZB_PUBLISHED(TDataDictForeignKeyField, TDataDictKeyField)
ZB_PUBLISHED(TDataDictKey, zb::TOwnedCollection)
ZB_PUBLISHED(TDataDictPrimKey, TDataDictKey)
ZB_PUBLISHED(TDataDictForeignKeyFields, TDataDictKey)
ZB_PUBLISHED(TDataDictForeignKey, TCustomDataDictItem,
             Published("Fields", &TDataDictForeignKey::Fields))
ZB_PUBLISHED(TDataDictForeignKeys, zb::TOwnedCollection)
ZB_PUBLISHED(TDataDictTable, TDataDictNamedItem, Published("Fields", &TDataDictTable::Fields),
             Published("Params", &TDataDictTable::Params).Stored(&TDataDictTable::ParamsStored))
ZB_PUBLISHED(TDataDictionary, zb::TComponent, Published("Notes", &TDataDictionary::Notes))
ZB_PUBLISHED(TddsField, TDataDictField, Published("Required", &TddsField::Required).Default(0),
             Published("ContextHelp", &TddsField::ContextHelp),
             Published("DefaultValue", &TddsField::DefaultValue))
ZB_PUBLISHED(TddsTable, TDataDictTable)
ZB_PUBLISHED(TddsDataDictionary, TDataDictionary)

namespace {

// A collection value written as a defined property, and read back.
void WriteDictCollection(zb::TWriter& writer, zb::TCollection& collection) {
  writer.WriteCollection(collection);
}

void ReadDictCollection(zb::TReader& reader, zb::TCollection& collection) {
  // The tag has to be consumed before ReadCollection can read the content; any other kind of value
  // is refused here, before the collection is touched.
  if (reader.ReadTag() != zb::TValueTag::Collection) throw zb::EReadError("Invalid property value");
  reader.ReadCollection(collection);
}

template <class T>
T* AsDictPart(zb::TPersistent* object) {
  return dynamic_cast<T*>(object);
}

// The owner of an item's collection, if the collection has one.
zb::TPersistent* OwnerOfItem(const zb::TCollectionItem& item) {
  // An item that is in no collection gives a null cast and so no owner, which ends the upward
  // walks below.
  auto* owned = dynamic_cast<zb::TOwnedCollection*>(item.Collection());
  return owned ? owned->Owner() : nullptr;
}

// The made part of `cls` as a T (a dictionary that names a class that is no T is wrong).
template <class T>
Ref<T> MakeDictPart(const zb::RttiClass& cls) {
  Ref<zb::TPersistent> made = cls.Create();
  Ref<T> typed(dynamic_cast<T*>(made.get()));
  if (!typed) throw zb::EInvalidCast("Invalid class typecast");
  return typed;
}

}  // namespace

// ---- items

TDataDictionary* TCustomDataDictItem::Dictionary() const {
  // Climbs from an item to the owner of its collection until that owner is a dictionary. For a
  // field of a foreign key the path is key field, foreign key, table, dictionary. A part that is
  // not yet attached to a dictionary gives null, and callers then fall back to the default
  // classes.
  const zb::TCollectionItem* item = this;
  while (item) {
    zb::TPersistent* owner = OwnerOfItem(*item);
    if (auto* dictionary = dynamic_cast<TDataDictionary*>(owner)) return dictionary;
    item = dynamic_cast<zb::TCollectionItem*>(owner);
  }
  return nullptr;
}

TDataDictTable* TCustomDataDictItem::OwnerTable() const {
  // The item itself is tested before its owner, so a table gives itself, while a field or key
  // field gives the table above it.
  const zb::TCollectionItem* item = this;
  while (item) {
    if (auto* table = dynamic_cast<const TDataDictTable*>(item))
      return const_cast<TDataDictTable*>(table);
    item = dynamic_cast<zb::TCollectionItem*>(OwnerOfItem(*item));
  }
  return nullptr;
}

void TDataDictNamedItem::SetName(const AnsiString& name) {
  // Rename has to come before the assignment because it takes the old index key from the item's
  // present name. An item outside a named collection just takes the name unchecked.
  if (auto* named = dynamic_cast<TDataDictNamedCollection*>(Collection()))
    named->Rename(*this, name);  // raises on a duplicate: the old name stays
  name_ = name;
}

void TDataDictNamedItem::Assign(const zb::TPersistent* source) {
  auto* other = dynamic_cast<const TDataDictNamedItem*>(source);
  if (!other) {
    TCustomDataDictItem::Assign(source);
    return;
  }
  // The name goes first: if it is already taken in the target's collection this raises and the
  // other values stay as they were. The display name is copied together with its set flag, so a
  // display name that was never set does not become an explicit one.
  SetName(other->name_);
  displayName_ = other->displayName_;
  displayNameSet_ = other->displayNameSet_;
  Notes = other->Notes;
}

// ---- named collections

TDataDictNamedItem* TDataDictNamedCollection::FindByName(const AnsiString& name) const {
  // Null when the name is unknown. "Orders" and "ORDERS" find the same item, as the keys are upper
  // case.
  auto it = index_.find(zb::UpperCase(name));
  return it == index_.end() ? nullptr : it->second;
}

void TDataDictNamedCollection::Rename(TDataDictNamedItem& item, const AnsiString& newName) {
  const AnsiString oldKey = zb::UpperCase(item.Name());
  const AnsiString newKey = zb::UpperCase(newName);
  // A change of case only, such as "Id" to "ID", keeps the index entry; SetName still stores the
  // new spelling.
  if (oldKey == newKey) return;
  auto taken = index_.find(newKey);
  // The check stands before any change to the index, so a refused rename leaves the item findable
  // under its old name.
  if (taken != index_.end() && taken->second != &item)
    throw zb::EStringListError("String list does not allow duplicates");
  auto old = index_.find(oldKey);
  // The old entry is erased only if it belongs to this item, so another item's entry under that
  // key is never lost.
  if (old != index_.end() && old->second == &item) index_.erase(old);
  index_[newKey] = &item;
}

void TDataDictNamedCollection::Notify(zb::TCollectionItem& item,
                                      zb::TCollectionNotification action) {
  zb::TOwnedCollection::Notify(item, action);
  auto* named = dynamic_cast<TDataDictNamedItem*>(&item);
  if (!named) return;
  const AnsiString key = zb::UpperCase(named->Name());
  if (action == zb::TCollectionNotification::cnAdded) {
    // An item added without a name is indexed under the empty key, so a second unnamed one is
    // refused while the first still waits for its name. Whoever adds an item must name it or
    // remove it before adding the next.
    if (index_.count(key)) throw zb::EStringListError("String list does not allow duplicates");
    index_[key] = named;
  } else {
    // Every action other than adding drops the entry. A repeated notification for the same item
    // finds nothing and does no harm.
    auto it = index_.find(key);
    if (it != index_.end() && it->second == named) index_.erase(it);
  }
}

void TDataDictTables::Notify(zb::TCollectionItem& item, zb::TCollectionNotification action) {
  TDataDictNamedCollection::Notify(item, action);
  if (action != zb::TCollectionNotification::cnExtracting) return;
  // No foreign key keeps pointing at a table that leaves.
  for (int32_t t = 0; t < Count(); ++t) {
    // Only the pointer is cleared and the foreign key itself stays. ResolveReferences later
    // deletes a key that has no table, whereas DeleteTable removes such keys beforehand.
    TDataDictForeignKeys* keys = Item<TDataDictTable>(t)->ForeignKeys();
    for (int32_t k = 0; k < keys->Count(); ++k)
      if (keys->ForeignKey(k)->table_ == &item) keys->ForeignKey(k)->table_ = nullptr;
  }
}

void TDataDictFields::Notify(zb::TCollectionItem& item, zb::TCollectionNotification action) {
  TDataDictNamedCollection::Notify(item, action);
  if (action != zb::TCollectionNotification::cnExtracting) return;
  auto* table = dynamic_cast<TDataDictTable*>(Owner());
  auto* field = dynamic_cast<TDataDictField*>(&item);
  // ForgetField reads the key collections directly, and they exist only once MakeParts has
  // finished; made_ guards against a notification that comes earlier.
  if (table && field && table->made_) table->ForgetField(*field);
}

// ---- fields and params

void TDataDictField::DoOnConstruction() {
  TDataDictNamedItem::DoOnConstruction();
  // The list is made once here, because Assign uses it without a null check.
  fieldValues_ = zb::Construct<zb::TStrings>();
}

void TDataDictField::Assign(const zb::TPersistent* source) {
  TDataDictNamedItem::Assign(source);
  // A source that is a named item but no field passes on only the named part; type, size and
  // values then keep what they had. The strings are copied into this field's own list, so the two
  // fields do not share one.
  if (auto* other = dynamic_cast<const TDataDictField*>(source)) {
    FieldType = other->FieldType;
    fieldValues_->Assign(other->fieldValues_.get());
    Size = other->Size;
  }
}

void TddsField::Assign(const zb::TPersistent* source) {
  TDataDictField::Assign(source);
  // Copying from a field without these extras leaves the target's own Required, ContextHelp and
  // DefaultValue in place.
  if (auto* other = dynamic_cast<const TddsField*>(source)) {
    Required = other->Required;
    ContextHelp = other->ContextHelp;
    DefaultValue = other->DefaultValue;
  }
}

void TDataDictParam::DoOnConstruction() {
  TDataDictNamedItem::DoOnConstruction();
  paramValues_ = zb::Construct<zb::TStrings>();
}

void TDataDictParam::Assign(const zb::TPersistent* source) {
  TDataDictNamedItem::Assign(source);
  // Works as for fields: the type and values are taken only from another param, and the values go
  // into this param's own list.
  if (auto* other = dynamic_cast<const TDataDictParam*>(source)) {
    ParamType = other->ParamType;
    paramValues_->Assign(other->paramValues_.get());
  }
}

// ---- keys

void TDataDictKeyField::Resolve(const TDataDictFields& fields) {
  // A non-empty name marks a reference that is still pending. It is cleared whether or not a field
  // is found, so an unknown name leaves the entry with no field, and TDataDictKey::Resolve then
  // deletes it. Without a pending name, a pointer into another table's fields is dropped.
  if (!fieldName_.empty()) {
    field_ = dynamic_cast<TDataDictField*>(fields.FindByName(fieldName_));
    fieldName_.clear();
  } else if (field_ && field_->Collection() != &fields) {
    field_ = nullptr;
  }
}

void TDataDictKeyField::Assign(const zb::TPersistent* source) {
  auto* other = dynamic_cast<const TDataDictKeyField*>(source);
  if (!other) {
    TCustomDataDictItem::Assign(source);
    return;
  }
  // The source's field belongs to the source's table, so its name is copied instead of the
  // pointer. It is looked up at once if this entry sits under a table, which is why a table's
  // fields must be copied before its keys. Outside a table the name stays pending.
  field_ = nullptr;
  fieldName_ = other->field_ ? other->field_->Name() : other->fieldName_;
  if (TDataDictTable* table = OwnerTable()) Resolve(*table->Fields());
}

void TDataDictKeyField::DefineProperties(zb::TFiler& filer) {
  TCustomDataDictItem::DefineProperties(filer);
  filer.DefineProperty(
      "Field",
      [this](zb::TReader& reader) {
        // Reading only notes the name; the lookup waits for Loaded. Writing takes the name from
        // the live field, so a renamed field is saved under its new name.
        field_ = nullptr;
        fieldName_ = reader.ReadString();
      },
      [this](zb::TWriter& writer) { writer.WriteString(field_ ? field_->Name() : fieldName_); },
      true);
}

TDataDictKeyField* TDataDictKey::AddKeyField(TDataDictField* field) {
  // Add makes an item of the class given to the collection's Setup, so the cast is checked before
  // the item is used as a key field.
  auto* keyField = dynamic_cast<TDataDictKeyField*>(Add());
  if (!keyField) throw zb::EInvalidCast("Invalid class typecast");
  keyField->SetField(field);
  return keyField;
}

TDataDictKeyField* TDataDictKey::FindKeyField(const TDataDictField* field) const {
  // Gives the first match in key order. A null argument would match an entry whose field has been
  // forgotten.
  for (int32_t i = 0; i < Count(); ++i)
    if (KeyField(i)->Field() == field) return KeyField(i);
  return nullptr;
}

void TDataDictKey::Resolve(const TDataDictFields& fields) {
  // Resolving and pruning are separate passes. The second one runs backwards because Delete shifts
  // the entries behind it: removing entry 1 of 3 moves entry 2, which was already looked at, and
  // leaves entry 0 in place.
  for (int32_t i = 0; i < Count(); ++i) KeyField(i)->Resolve(fields);
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (!KeyField(i)->Field()) Delete(i);
}

// ---- foreign keys

TDataDictForeignKeyFields* TDataDictForeignKey::Fields() const {
  // The collection is made on first use because the dictionary that chooses its item class can be
  // reached only once the key is attached. If this is called earlier, the default class is used
  // and kept for good.
  if (!fields_) {
    TDataDictionary* dictionary = Dictionary();
    fields_ = zb::Construct<TDataDictForeignKeyFields>();
    fields_->Setup(
        const_cast<TDataDictForeignKey*>(this),
        dictionary ? dictionary->ForeignKeyFieldClass() : TDataDictForeignKeyField::StaticClass());
  }
  return fields_.get();
}

void TDataDictForeignKey::Assign(const zb::TPersistent* source) {
  auto* other = dynamic_cast<const TDataDictForeignKey*>(source);
  if (!other) {
    TCustomDataDictItem::Assign(source);
    return;
  }
  // As with key fields, the table is carried over by name, since the source may belong to another
  // dictionary.
  table_ = nullptr;
  tableName_ = other->table_ ? other->table_->Name() : other->tableName_;
  Fields()->Assign(other->Fields());
  // The table may not have been copied yet when a whole dictionary is assigned. Its name then
  // stays pending until the resolve pass at the end of TDataDictionary::Assign.
  if (TDataDictionary* dictionary = Dictionary())
    if (TDataDictTable* table = dictionary->TableByName(tableName_)) SetTable(table);
}

void TDataDictForeignKey::DefineProperties(zb::TFiler& filer) {
  TCustomDataDictItem::DefineProperties(filer);
  filer.DefineProperty(
      "Table",
      [this](zb::TReader& reader) {
        // The table named here may come later in the stream, so only its name is kept until
        // ResolveReferences runs.
        table_ = nullptr;
        tableName_ = reader.ReadString();
      },
      [this](zb::TWriter& writer) { writer.WriteString(table_ ? table_->Name() : tableName_); },
      true);
}

TDataDictForeignKey* TDataDictForeignKeys::AddForeignKey(TDataDictTable* table) {
  auto* key = dynamic_cast<TDataDictForeignKey*>(Add());
  // The new key has no fields yet. The caller has to add them before the next ResolveReferences,
  // which deletes foreign keys without fields.
  key->SetTable(table);
  return key;
}

TDataDictForeignKey* TDataDictForeignKeys::FindByTable(const TDataDictTable* table,
                                                       int32_t from) const {
  // To go through all matches, pass the index after the last hit as from. A negative value starts
  // at 0, and one past the end gives null.
  for (int32_t i = std::max(from, 0); i < Count(); ++i)
    if (ForeignKey(i)->Table() == table) return ForeignKey(i);
  return nullptr;
}

TDataDictForeignKey* TDataDictForeignKeys::FindByField(const TDataDictField* field,
                                                       int32_t from) const {
  // Looks at the fields each foreign key holds in this table, not at the fields of the table it
  // points to.
  for (int32_t i = std::max(from, 0); i < Count(); ++i)
    if (ForeignKey(i)->Fields()->FindKeyField(field)) return ForeignKey(i);
  return nullptr;
}

// ---- tables

void TDataDictTable::MakeParts() const {
  // The parts are made on first use, not at construction, because the dictionary's choice of
  // classes is known only once the table is in it. A table used before that gets the default
  // classes and keeps them.
  if (made_) return;
  TDataDictionary* dictionary = Dictionary();
  auto* self = const_cast<TDataDictTable*>(this);
  fields_ = MakeDictPart<TDataDictFields>(dictionary ? dictionary->FieldsClass()
                                                     : TDataDictFields::StaticClass());
  fields_->Setup(self, dictionary ? dictionary->FieldClass() : TDataDictField::StaticClass());
  params_ = MakeDictPart<TDataDictParams>(dictionary ? dictionary->ParamsClass()
                                                     : TDataDictParams::StaticClass());
  params_->Setup(self, dictionary ? dictionary->ParamClass() : TDataDictParam::StaticClass());
  const zb::RttiClass& keyFieldClass =
      dictionary ? dictionary->PrimKeyFieldClass() : TDataDictPrimKeyField::StaticClass();
  // The three keys differ only in their role; they share one entry class and all refer to fields
  // of this table.
  for (Ref<TDataDictPrimKey>* key : {&primaryKey_, &logicalKey_, &displayLogicalKey_}) {
    *key = zb::Construct<TDataDictPrimKey>();
    (*key)->Setup(self, keyFieldClass);
  }
  foreignKeys_ = zb::Construct<TDataDictForeignKeys>();
  foreignKeys_->Setup(self);
  // Set last, so that a failure above leaves the table unmade and the next call starts again, and
  // so that TDataDictFields::Notify does not reach keys that are still null.
  made_ = true;
}

// This accessor and the five after it make the parts before handing one out. Code that reads the
// members directly must know that made_ is set.
TDataDictFields* TDataDictTable::Fields() const {
  MakeParts();
  return fields_.get();
}
TDataDictParams* TDataDictTable::Params() const {
  MakeParts();
  return params_.get();
}
TDataDictPrimKey* TDataDictTable::PrimaryKey() const {
  MakeParts();
  return primaryKey_.get();
}
TDataDictPrimKey* TDataDictTable::LogicalKey() const {
  MakeParts();
  return logicalKey_.get();
}
TDataDictPrimKey* TDataDictTable::DisplayLogicalKey() const {
  MakeParts();
  return displayLogicalKey_.get();
}
TDataDictForeignKeys* TDataDictTable::ForeignKeys() const {
  MakeParts();
  return foreignKeys_.get();
}

TDataDictField* TDataDictTable::AddField(const AnsiString& name, TrwDDType type, int32_t size) {
  auto* field = dynamic_cast<TDataDictField*>(Fields()->Add());
  try {
    field->SetName(name);
  } catch (...) {
    // A refused name must not leave the new field behind: it would stay in the table unnamed and
    // block the next Add under the empty key.
    Fields()->RemoveItem(*field);
    throw;
  }
  field->FieldType = type;
  field->Size = size;
  return field;
}

TDataDictField* TDataDictTable::FieldByName(const AnsiString& name) const {
  return dynamic_cast<TDataDictField*>(Fields()->FindByName(name));
}

void TDataDictTable::ForgetField(const TDataDictField& field) {
  // Only this table's keys are searched, because resolved key fields, those of foreign keys
  // included, refer to fields of the table that holds the key. The entries stay with a null field
  // until the next Resolve deletes them. The parts must already be made.
  for (TDataDictKey* key : {static_cast<TDataDictKey*>(primaryKey_.get()),
                            static_cast<TDataDictKey*>(logicalKey_.get()),
                            static_cast<TDataDictKey*>(displayLogicalKey_.get())})
    for (int32_t i = 0; i < key->Count(); ++i)
      if (key->KeyField(i)->field_ == &field) key->KeyField(i)->field_ = nullptr;
  for (int32_t k = 0; k < foreignKeys_->Count(); ++k) {
    TDataDictForeignKeyFields* fields = foreignKeys_->ForeignKey(k)->Fields();
    for (int32_t i = 0; i < fields->Count(); ++i)
      if (fields->KeyField(i)->field_ == &field) fields->KeyField(i)->field_ = nullptr;
  }
}

void TDataDictTable::ResolveReferences() {
  // All tables and fields must be in place before this runs. It may be repeated: names used up
  // once are cleared, and a later run only prunes.
  PrimaryKey()->Resolve(*Fields());
  LogicalKey()->Resolve(*Fields());
  DisplayLogicalKey()->Resolve(*Fields());
  TDataDictionary* dictionary = Dictionary();
  TDataDictForeignKeys* keys = ForeignKeys();
  for (int32_t k = 0; k < keys->Count(); ++k) {
    TDataDictForeignKey* key = keys->ForeignKey(k);
    if (!key->tableName_.empty()) {
      // Unlike in Assign, a name that is not found is given up here, and the key falls to the
      // pruning loop below.
      key->table_ = dictionary ? dictionary->TableByName(key->tableName_) : nullptr;
      key->tableName_.clear();
    }
    key->Fields()->Resolve(*Fields());
  }
  for (int32_t k = keys->Count() - 1; k >= 0; --k) {
    TDataDictForeignKey* key = keys->ForeignKey(k);
    // A table counts as known only if it is in this dictionary's own collection, so a pointer into
    // another dictionary is dropped along with its key. A foreign key also goes when none of its
    // fields could be resolved.
    const bool known =
        key->Table() && dictionary && key->Table()->Collection() == dictionary->Tables();
    if (!known || key->Fields()->Count() == 0) keys->Delete(k);
  }
}

void TDataDictTable::Assign(const zb::TPersistent* source) {
  TDataDictNamedItem::Assign(source);
  auto* other = dynamic_cast<const TDataDictTable*>(source);
  if (!other) return;
  // Fields come before the keys, whose entries look up their field by name in this table as they
  // are copied. Foreign keys to tables that are not there yet stay pending.
  Fields()->Assign(other->Fields());
  Params()->Assign(other->Params());
  PrimaryKey()->Assign(other->PrimaryKey());
  LogicalKey()->Assign(other->LogicalKey());
  DisplayLogicalKey()->Assign(other->DisplayLogicalKey());
  ForeignKeys()->Assign(other->ForeignKeys());
}

void TDataDictTable::DefineProperties(zb::TFiler& filer) {
  TDataDictNamedItem::DefineProperties(filer);
  struct Part {
    const char* name;
    zb::TCollection* collection;
  } parts[] = {{"PrimaryKey", PrimaryKey()},
               {"LogicalKey", LogicalKey()},
               {"ForeignKeys", ForeignKeys()},
               {"DisplayLogicalKey", DisplayLogicalKey()}};
  for (const Part& part : parts) {
    // The lambdas capture the collection pointer itself, not the loop variable or the local array.
    // An empty key collection is reported as having no data and is not written.
    zb::TCollection* collection = part.collection;
    filer.DefineProperty(
        part.name, [collection](zb::TReader& r) { ReadDictCollection(r, *collection); },
        [collection](zb::TWriter& w) { WriteDictCollection(w, *collection); },
        collection->Count() > 0);
  }
}

// ---- the dictionary

void TDataDictionary::DoOnConstruction() {
  zb::TComponent::DoOnConstruction();
  // The class methods are virtual, so a subclass decides here what is made; a call from a C++
  // constructor would not reach its override.
  tables_ = MakeDictPart<TDataDictTables>(TablesClass());
  tables_->Setup(this, TableClass());
}

// These eight methods are where a subclass swaps in its own parts. Each answer is used when a
// collection is set up, so it has no effect on collections already made. A collection class must
// derive from the default one, or MakeDictPart raises.
const zb::RttiClass& TDataDictionary::TablesClass() const { return TDataDictTables::StaticClass(); }
const zb::RttiClass& TDataDictionary::FieldsClass() const { return TDataDictFields::StaticClass(); }
const zb::RttiClass& TDataDictionary::ParamsClass() const { return TDataDictParams::StaticClass(); }
const zb::RttiClass& TDataDictionary::TableClass() const { return TDataDictTable::StaticClass(); }
const zb::RttiClass& TDataDictionary::FieldClass() const { return TDataDictField::StaticClass(); }
const zb::RttiClass& TDataDictionary::ParamClass() const { return TDataDictParam::StaticClass(); }
const zb::RttiClass& TDataDictionary::PrimKeyFieldClass() const {
  return TDataDictPrimKeyField::StaticClass();
}
const zb::RttiClass& TDataDictionary::ForeignKeyFieldClass() const {
  return TDataDictForeignKeyField::StaticClass();
}

TDataDictTable* TDataDictionary::AddTable(const AnsiString& name) {
  auto* table = dynamic_cast<TDataDictTable*>(tables_->Add());
  try {
    table->SetName(name);
  } catch (...) {
    // As in AddField, the unnamed table is taken out again before the error goes on to the caller.
    tables_->RemoveItem(*table);
    throw;
  }
  return table;
}

TDataDictTable* TDataDictionary::TableByName(const AnsiString& name) const {
  return dynamic_cast<TDataDictTable*>(tables_->FindByName(name));
}

void TDataDictionary::DeleteTable(TDataDictTable* table) {
  // Null and tables of another dictionary are ignored. Foreign keys to the table are deleted
  // whole, also those in the table itself, before the table goes.
  if (!table || table->Collection() != tables_.get()) return;
  for (int32_t t = 0; t < tables_->Count(); ++t) {
    TDataDictForeignKeys* keys = tables_->Item<TDataDictTable>(t)->ForeignKeys();
    for (int32_t k = keys->Count() - 1; k >= 0; --k)
      if (keys->ForeignKey(k)->Table() == table) keys->Delete(k);
  }
  tables_->RemoveItem(*table);
}

void TDataDictionary::DeleteField(TDataDictField* field) {
  TDataDictTable* table = field ? field->OwnerTable() : nullptr;
  if (!table) return;
  // Holds the field until the method returns, as the steps below still compare against it.
  Ref<TDataDictField> keep(field);
  // The primary key goes first, so that foreign keys in other tables lose the matching column too.
  // After that, every foreign key of this table that uses the field is deleted whole, not just
  // shortened.
  if (TDataDictKeyField* keyField = table->PrimaryKey()->FindKeyField(field))
    DeletePrimKeyField(keyField);
  TDataDictForeignKeys* keys = table->ForeignKeys();
  for (int32_t k = keys->Count() - 1; k >= 0; --k)
    if (keys->ForeignKey(k)->Fields()->FindKeyField(field)) keys->Delete(k);
  table->Fields()->RemoveItem(*field);
}

void TDataDictionary::DeletePrimKeyField(TDataDictKeyField* keyField) {
  if (!keyField || !keyField->Collection()) return;
  Ref<TDataDictKeyField> keep(keyField);
  TDataDictTable* keyTable = keyField->OwnerTable();
  // Foreign key fields match primary key fields by position, so the index is taken before anything
  // is removed. With a primary key of A and B, deleting B (position 1) removes the second field of
  // each foreign key to this table.
  const int32_t position = keyField->Index();
  for (int32_t t = 0; keyTable && t < tables_->Count(); ++t) {
    TDataDictForeignKeys* keys = tables_->Item<TDataDictTable>(t)->ForeignKeys();
    for (int32_t k = keys->Count() - 1; k >= 0; --k) {
      TDataDictForeignKey* key = keys->ForeignKey(k);
      if (key->Table() != keyTable) continue;
      // A foreign key too short to have this position keeps its fields. One that loses its last
      // field is deleted.
      if (position < key->Fields()->Count()) key->Fields()->Delete(position);
      if (key->Fields()->Count() == 0) keys->Delete(k);
    }
  }
  keyField->Collection()->RemoveItem(*keyField);
}

void TDataDictionary::SaveToStream(zb::IQxDualStream& stream) {
  zb::WriteComponentToStream(stream.RealStream(), *this);
}

void TDataDictionary::LoadFromStream(zb::IQxDualStream& stream) {
  // Reads into this object instead of a new one; the names read for keys become pointers in
  // Loaded.
  zb::ReadComponentFromStream(stream.RealStream(), this, nullptr);
}

void TDataDictionary::Assign(const zb::TPersistent* source) {
  auto* other = dynamic_cast<const TDataDictionary*>(source);
  if (!other) {
    zb::TComponent::Assign(source);
    return;
  }
  tables_->Assign(other->tables_.get());
  Notes = other->Notes;
  // A second pass is needed because a foreign key may name a table further down the list: if table
  // 0 refers to table 1, table 1 may not exist yet while table 0 is copied.
  for (int32_t t = 0; t < tables_->Count(); ++t)
    tables_->Item<TDataDictTable>(t)->ResolveReferences();
}

void TDataDictionary::DefineProperties(zb::TFiler& filer) {
  zb::TComponent::DefineProperties(filer);
  zb::TCollection* tables = tables_.get();
  // Written even when there are no tables, unlike the key collections of a table, which are left
  // out when empty.
  filer.DefineProperty(
      "Tables", [tables](zb::TReader& r) { ReadDictCollection(r, *tables); },
      [tables](zb::TWriter& w) { WriteDictCollection(w, *tables); }, true);
}

void TDataDictionary::Loaded() {
  zb::TComponent::Loaded();
  // Only now are all tables read, so references can be resolved whatever order the tables had in
  // the stream.
  for (int32_t t = 0; t < tables_->Count(); ++t)
    tables_->Item<TDataDictTable>(t)->ResolveReferences();
}

void RegisterRWDataDictionaryClasses() {
  // Makes these classes known by name to the component streaming. The unregistering function must
  // list the same three.
  zb::RegisterClasses(
      {&TddsField::StaticClass(), &TddsTable::StaticClass(), &TddsDataDictionary::StaticClass()});
}

void UnRegisterRWDataDictionaryClasses() {
  zb::UnRegisterClasses(
      {&TddsField::StaticClass(), &TddsTable::StaticClass(), &TddsDataDictionary::StaticClass()});
}

}  // namespace qx
