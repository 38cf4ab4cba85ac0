#pragma once
// The additional dictionary properties: seven constant lists that add to the generated
// table classes what the generated dictionary does not give (references into another
// database or from one column to one of several tables, FILLER sizes, tables that are not
// effective-dated, large blob columns, columns a new record copies from its parent, the
// storage table, high-volume tables), the look-ups the table base reads them through, and
// the start-up check of the two largest lists.
//
// The lists are generated from data/dictionary/additional.txt and constant for the life of
// the process; every function here may be called from any thread.

#include <span>

#include "data/tables/dd_database.h"

namespace qx {

// One additional reference: the detail (child) column refers to the master (parent)
// column. The database classes are the program's (TDM_SYSTEM, TDM_BUREAU, TDM_TEMPORARY,
// TDM_CLIENT), each the database of its table.
struct TddAddReferenceDesc {
  const TddDatabaseClass& (*MasterDatabase)();
  const TddTableClass& (*MasterTable)();
  const char* MasterField;
  const TddDatabaseClass& (*DetailDatabase)();
  const TddTableClass& (*DetailTable)();
  const char* DetailField;
};

struct TddAddFillerSize {
  const TddTableClass& (*TableClass)();
  int32_t Size;
};

struct TddAddTableFlag {
  const TddTableClass& (*TableClass)();
  bool Flag;
};

struct TddAddTableField {
  const TddTableClass& (*TableClass)();
  const char* FieldName;
};

// The seven lists, each in list order.
struct TddAddPropsLists {
  std::span<const TddAddReferenceDesc> References;
  std::span<const TddAddFillerSize> FillerSizes;
  std::span<const TddAddTableFlag> Versioning;
  std::span<const TddAddTableField> LargeBlobFields;
  std::span<const TddAddTableField> CopiedFromParent;
  std::span<const TddAddTableFlag> StorageTables;
  std::span<const TddAddTableFlag> HighVolumeTables;
};

// The program's lists (generated).
const TddAddPropsLists& AddPropsLists();

// The references whose detail (parents) or master (children) table is tableClass, in list
// order. A parent reference names the master's database, table and column as the other
// side; a child reference the detail's.
TddReferencesDesc AddPropParentReferences(const TddTableClass& tableClass,
                                          const TddAddPropsLists& lists = AddPropsLists());
TddReferencesDesc AddPropChildReferences(const TddTableClass& tableClass,
                                         const TddAddPropsLists& lists = AddPropsLists());
// The size of the first entry of the class; -1 when none.
int32_t AddPropFillerSize(const TddTableClass& tableClass,
                          const TddAddPropsLists& lists = AddPropsLists());
// False for a table of the temporary database; else the flag of the first entry of the
// class; true when none.
bool AddPropVersioned(const TddTableClass& tableClass,
                      const TddAddPropsLists& lists = AddPropsLists());
// An entry with the class and the column name, compared with case.
bool AddPropLargeBlobField(const TddTableClass& tableClass, std::string_view fieldName,
                           const TddAddPropsLists& lists = AddPropsLists());
bool AddPropCopiedFromParent(const TddTableClass& tableClass, std::string_view fieldName,
                             const TddAddPropsLists& lists = AddPropsLists());
// The flag of the first entry of the class; false when none.
bool AddPropStorageTable(const TddTableClass& tableClass,
                         const TddAddPropsLists& lists = AddPropsLists());
bool AddPropHighVolumeTable(const TddTableClass& tableClass,
                            const TddAddPropsLists& lists = AddPropsLists());

// Raises EAssertionFailed "<class name>.<name> does not exist" unless the class publishes a
// property of that name (letter case ignored).
void CheckPropertyExists(const zb::RttiClass& cls, const AnsiString& name);

// The start-up check: for every additional reference, that its master and detail databases
// publish the two tables and that the two tables publish the two columns; for every copied
// column, that its table publishes it. The first failure raises EAssertionFailed
// "<class>.<name> does not exist" (e.g. "TDM_CLIENT.CL_PERSON does not exist",
// "TCO.CO_NBR does not exist"). The tables must be registered.
void CheckAddProps(const TddAddPropsLists& lists = AddPropsLists());

// Installs the look-ups above as the table base's additional-property hooks (the display
// name hook stays as it is); UninstallAddProps puts the defaults back. Called by
// the dictionary's start-up and shut-down.
void InstallAddProps();
void UninstallAddProps();

}  // namespace qx
