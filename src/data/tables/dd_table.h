#pragma once
// The dictionary table base: TddTable, the client dataset through which one table of one
// of the four databases is loaded, edited and saved, and the class operations that
// describe the table without an instance (its number, parameters, column sizes, required
// columns, logical keys, references to parents and children, database letter).
//
// Class operations live on the table class's class object (TddTableClass): one per table
// class, found from an instance (TableClass()), from the class (Cls::ClassType()) or by
// name (GetTableClassByName, dd_database.h). A table class is declared like this (the
// generated dictionary follows the same pattern):
//
//   // header
//   class TCL_BANK : public TddCLTable {
//     DD_TABLE(TCL_BANK, TddCLTable)
//    public:
//     zb::TzbField* CL_BANK_NBR() { return GetIntegerFieldByIndex(1); }
//     zb::TzbField* NAME() { return GetStringFieldByIndex(2); }
//   };
//   // source: the published columns in column order, indexes from 1
//   ZB_PUBLISHED(TCL_BANK, TddCLTable, DdColumn("CL_BANK_NBR", zb::TFieldType::ftInteger, 1),
//                DdColumn("NAME", zb::TFieldType::ftString, 2))
//   DD_DEFINE_TABLE(TCL_BANK, TddGeneratedTableClass<TddCLTableClass>, kClBankData)
//   // start-up: RegisterTableClasses({&TCL_BANK::ClassType()});
//
// Class objects are immutable after construction: any thread may use them. Table objects
// are used by one thread at a time (their context's).

#include <functional>
#include <vector>

#include "classlib/component/published.h"
#include "data/datasets/client_dataset.h"

namespace qx {

class TddTable;
class TddTableClass;
class TddDatabaseClass;

using TddFieldList = std::vector<AnsiString>;

struct TddParam {
  AnsiString Name;
  zb::TFieldType DataType = zb::TFieldType::ftUnknown;
  int32_t Size = 0;
};
using TddParamList = std::vector<TddParam>;

// One reference between this table and another; OwnFields always names this table's
// columns, OtherFields the other table's, pairwise.
struct TddReferenceDesc {
  const TddDatabaseClass* DatabaseClass = nullptr;
  const TddTableClass* TableClass = nullptr;
  TddFieldList OwnFields;
  TddFieldList OtherFields;
};
using TddReferencesDesc = std::vector<TddReferenceDesc>;

// What the additional dictionary properties give; process-wide, installed at start-up
// before other threads use tables. A member left empty keeps its default (no FILLER size,
// versioned unless temporary, nothing copied, no large blobs, no added references).
struct TddAddPropsHooks {
  std::function<int32_t(const TddTableClass&)> FillerSize{};
  std::function<bool(const TddTableClass&)> Versioned{};
  std::function<bool(const TddTableClass&, std::string_view column)> CopiedFromParent{};
  std::function<bool(const TddTableClass&, std::string_view column)> LargeBlobField{};
  std::function<bool(const TddTableClass&)> HighVolumeTable{};
  std::function<bool(const TddTableClass&)> StorageTable{};
  std::function<TddReferencesDesc(const TddTableClass&)> ParentReferences{};
  std::function<TddReferencesDesc(const TddTableClass&)> ChildReferences{};
  // The caption of a column name with blanks for "_" (default: MakeDisplayName).
  std::function<AnsiString(const AnsiString&)> MakeDisplayName{};
};
void SetAddPropsHooks(TddAddPropsHooks hooks);
// The hooks in force (every member set).
const TddAddPropsHooks& GetAddPropsHooks();

// The code values of one coded column: every code followed by a carriage return, and the
// code a new record starts with (empty: none).
struct TddColumnCodes {
  AnsiString Codes;
  AnsiString DefaultCode;
};
// The code values of one table's coded columns: fills codes and answers true for a coded
// column (its name compared without case), false for another. An empty function: a table
// without coded columns.
using TddTableCodeValues = std::function<bool(std::string_view column, TddColumnCodes& codes)>;
// Gives the code values of a table class; installed at start-up by the unit that builds
// the field code values (until then no table has coded columns).
using TddFieldCodeValuesHook = std::function<TddTableCodeValues(const TddTableClass&)>;
void SetFieldCodeValuesHook(TddFieldCodeValuesHook hook);
const TddFieldCodeValuesHook& GetFieldCodeValuesHook();

// The table's number column: "TMP_" + name gives name + "_NBR" (a temporary table is keyed
// by the number of the table it copies), any other table its own name + "_NBR".
AnsiString TableNumberColumn(std::string_view tableName);

// The class operations of a table class. One instance per class; compared by address.
class TddTableClass {
 public:
  explicit TddTableClass(const zb::RttiClass& rtti) : rtti_(rtti) {}
  virtual ~TddTableClass() = default;
  TddTableClass(const TddTableClass&) = delete;
  TddTableClass& operator=(const TddTableClass&) = delete;

  const zb::RttiClass& Rtti() const noexcept { return rtti_; }
  const AnsiString& ClassName() const noexcept { return rtti_.Name(); }
  // The class name without its first character.
  AnsiString GetTableName() const { return rtti_.Name().substr(1); }
  bool InheritsFrom(const TddTableClass& base) const noexcept {
    return rtti_.InheritsFrom(base.Rtti());
  }
  // A new table object of this class owned by owner (may be null).
  Ref<TddTable> Create(zb::TComponent* owner) const;

  virtual int32_t TableNumber() const { return 0; }
  // "EFFECTIVE_DATE" (date-time) when Versioned, else none.
  virtual TddParamList GetParameters() const;
  int32_t FillerSize() const;
  bool Versioned() const;
  virtual int32_t GetFieldSize(std::string_view) const { return 0; }
  AnsiString GetFieldDisplayName(std::string_view column) const;
  // Exact, case-sensitive match with an entry of GetRequiredFields (asked for every field
  // of every opening: a generated class answers from its names without copying them).
  virtual bool FieldRequired(std::string_view column) const;
  bool FieldCopiedFromParent(std::string_view column) const;
  bool LargeBlobField(std::string_view column) const;
  // The field type of the column property's field class; ftUnknown without one.
  zb::TFieldType GetFieldType(std::string_view column) const;
  bool HighVolumeTable() const;
  bool StorageTable() const;
  virtual TddFieldList GetRequiredFields() const { return {}; }
  virtual TddFieldList GetLogicalKeys() const { return {}; }
  // The added references first; classes with references of their own append them.
  virtual TddReferencesDesc GetParentReferences() const;
  virtual TddReferencesDesc GetChildReferences() const;
  virtual char DatabaseLetter() const { return ' '; }

 private:
  const zb::RttiClass& rtti_;
};

// The per-database class objects: only the database letter.
class TddSYTableClass : public TddTableClass {
 public:
  using TddTableClass::TddTableClass;
  char DatabaseLetter() const override { return 'S'; }
};
class TddSBTableClass : public TddTableClass {
 public:
  using TddTableClass::TddTableClass;
  char DatabaseLetter() const override { return 'B'; }
};
class TddTMPTableClass : public TddTableClass {
 public:
  using TddTableClass::TddTableClass;
  char DatabaseLetter() const override { return 'T'; }
};
class TddClienDBTableClass : public TddTableClass {
 public:
  using TddTableClass::TddTableClass;
  char DatabaseLetter() const override { return 'C'; }
};
using TddCLTableClass = TddClienDBTableClass;
using TddCOTableClass = TddClienDBTableClass;
using TddEETableClass = TddClienDBTableClass;
using TddPRTableClass = TddClienDBTableClass;

// The description a generated table class gives as data.
struct TddColumnSize {
  const char* Name;
  int32_t Size;
};
struct TddReferenceData {
  const TddDatabaseClass& (*DatabaseClass)();
  const TddTableClass& (*TableClass)();
  std::vector<const char*> OwnFields;
  std::vector<const char*> OtherFields;
};
struct TddTableData {
  int32_t TableNumber = 0;
  std::vector<TddColumnSize> FieldSizes;
  std::vector<const char*> RequiredFields;
  std::vector<const char*> LogicalKeys;
  std::vector<TddReferenceData> ParentReferences;
  std::vector<TddReferenceData> ChildReferences;
};

// The class object of a generated table class: Base gives the database letter, the data
// the rest. The data must outlive the class object (a static).
template <class Base>
class TddGeneratedTableClass : public Base {
 public:
  TddGeneratedTableClass(const zb::RttiClass& rtti, const TddTableData& data)
      : Base(rtti), data_(data) {}
  int32_t TableNumber() const override { return data_.TableNumber; }
  int32_t GetFieldSize(std::string_view column) const override {
    for (const TddColumnSize& c : data_.FieldSizes)
      if (column == c.Name) return c.Size;
    return 0;
  }
  TddFieldList GetRequiredFields() const override { return Names(data_.RequiredFields); }
  bool FieldRequired(std::string_view column) const override {
    for (const char* name : data_.RequiredFields)
      if (column == name) return true;
    return false;
  }
  TddFieldList GetLogicalKeys() const override { return Names(data_.LogicalKeys); }
  TddReferencesDesc GetParentReferences() const override {
    return Append(Base::GetParentReferences(), data_.ParentReferences);
  }
  TddReferencesDesc GetChildReferences() const override {
    return Append(Base::GetChildReferences(), data_.ChildReferences);
  }

 private:
  static TddFieldList Names(const std::vector<const char*>& names) {
    return TddFieldList(names.begin(), names.end());
  }
  static TddReferencesDesc Append(TddReferencesDesc refs,
                                  const std::vector<TddReferenceData>& more) {
    for (const TddReferenceData& r : more)
      refs.push_back(
          {&r.DatabaseClass(), &r.TableClass(), Names(r.OwnFields), Names(r.OtherFields)});
    return refs;
  }
  const TddTableData& data_;
};

// A published column of a table class: read-only, typed as the field class of its field
// type (TIntegerField, TStringField, ...), with the column's position (from 1) as index.
zb::PropBuilder DdColumn(const char* name, zb::TFieldType type, int32_t index);
// The platform's default field class of a field type (nullptr for types without one).
const zb::RttiClass* DefaultFieldClass(zb::TFieldType type) noexcept;

// Inside a table class's body: its type description and its class object.
#define DD_TABLE(Cls, Parent)                             \
  ZB_RTTI(Cls, Parent)                                    \
 public:                                                  \
  static const ::qx::TddTableClass& ClassType() noexcept; \
  const ::qx::TddTableClass& TableClass() const noexcept override { return ClassType(); }

// In the table class's source file: its class object, built as ClassObj(rtti, args...).
#define DD_DEFINE_TABLE(Cls, ClassObj, ...)                                    \
  const ::qx::TddTableClass& Cls::ClassType() noexcept {                       \
    static const ClassObj info(Cls::StaticClass() __VA_OPT__(, ) __VA_ARGS__); \
    return info;                                                               \
  }

// Base of every dictionary table class; itself a client dataset. Its Name is the table
// name and its ProviderName the table name + "_PROV" from construction on.
class TddTable : public TqxClientDataSet {
  ZB_RTTI(TddTable, TqxClientDataSet)

 public:
  static const TddTableClass& ClassType() noexcept;
  virtual const TddTableClass& TableClass() const noexcept { return ClassType(); }
  void DoOnConstruction() override;

  AnsiString GetTableName() const { return TableClass().GetTableName(); }
  // The dataset field of the column property with that index, or nullptr.
  zb::TzbField* GetFieldByIndex(int32_t index);
  // GetFieldByIndex checked as the field class of that kind: nullptr stays nullptr, a field
  // of another kind raises EInvalidCast "Invalid class typecast".
  zb::TzbField* GetIntegerFieldByIndex(int32_t index);
  zb::TzbField* GetStringFieldByIndex(int32_t index);
  zb::TzbField* GetFloatFieldByIndex(int32_t index);
  zb::TzbField* GetDateFieldByIndex(int32_t index);
  zb::TzbField* GetDateTimeFieldByIndex(int32_t index);
  zb::TzbField* GetBlobFieldByIndex(int32_t index);

  // A string column "FILLER" (any case) takes FillerSize unless -1; Required becomes
  // FieldRequired whatever the packet said.
  void AdjustFieldDef(const AnsiString& name, zb::TFieldType& dataType, int32_t& size,
                      bool& required) override;

  // The table's code values while it is open; empty while closed or without coded columns.
  const TddTableCodeValues& FieldValues() const noexcept { return fieldValues_; }

  // Checks that the parents of the current record exist as of date, and brings a parent of
  // the same database into being as of date where its first stored version is later. Each
  // record is checked once per outermost check (a per-thread list of checked records lives
  // while the outermost check runs), so a cycle of parents ends. A parent in another
  // database that is too young raises EInconsistentData; one of the same database that
  // cannot be found raises EAssertionFailed. A table with no versioned parent checks
  // nothing.
  void CheckParentsAsOf(zb::TDateTime date);

 protected:
  // Empties the column cache when the field list changes.
  void DataEvent(zb::TDataEvent event, zb::TzbField* field = nullptr) override;
  // Attach the code values before the inherited after-open hook runs, drop them after the
  // inherited after-close hook.
  void DoAfterOpen() override;
  void DoAfterClose() override;
  // The code values' default codes, then the inherited hook (the temporary key and the
  // dataset's own new-record handler), then the columns copied from the parent tables'
  // current records.
  void DoOnNewRecord() override;
  // The inherited checks, then each coded string column must equal one of its codes (else
  // it takes the default code, is cleared when blank, or the post fails with
  // EAssertionFailed); then the parents are checked as of the effective date when that is
  // earlier than the server's time.
  void DoBeforePost() override;
  // With DeleteChildren, first deletes the rows of open child tables that point at this
  // record (their own before-delete runs, so grandchildren go too).
  void DoBeforeDelete() override;

 private:
  zb::TzbField* TypedField(int32_t index, std::initializer_list<zb::TFieldType> types);
  void CheckCodeValues();
  zb::TDateTime EffectiveDateForPost() const;
  void DeleteChildRows(const TddReferenceDesc& reference);
  // Stores the parent's first version again as of date (its current record in the scratch
  // dataset holds it); parent is the parent's table object, on the parent record.
  void RepairParent(TqxClientDataSet& scratch, const TddReferenceDesc& reference,
                    const zb::Variant& parentKey, zb::TDateTime date);

  std::vector<int32_t> fieldIndexCache_;
  TddTableCodeValues fieldValues_;
};

// The per-database bases. The client levels add nothing.
class TddSYTable : public TddTable {
  DD_TABLE(TddSYTable, TddTable)
};
class TddSBTable : public TddTable {
  DD_TABLE(TddSBTable, TddTable)
};
class TddTMPTable : public TddTable {
  DD_TABLE(TddTMPTable, TddTable)
};
class TddClienDBTable : public TddTable {
  DD_TABLE(TddClienDBTable, TddTable)
};
class TddCLTable : public TddClienDBTable {
  DD_TABLE(TddCLTable, TddClienDBTable)
};
class TddCOTable : public TddClienDBTable {
  DD_TABLE(TddCOTable, TddClienDBTable)
};
class TddEETable : public TddClienDBTable {
  DD_TABLE(TddEETable, TddClienDBTable)
};
class TddPRTable : public TddClienDBTable {
  DD_TABLE(TddPRTable, TddClienDBTable)
};

// The parent-linked condition of a child of parent: "@" table "@" number "@" the parent's
// RetrieveCondition without "@" "@" its OpenCount "@" fieldName "@" value.
AnsiString BuildParentCondition(const AnsiString& fieldName, const TddTable& parent,
                                const AnsiString& value);

}  // namespace qx
