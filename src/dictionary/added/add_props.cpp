/*
 * Answers questions about a table class by scanning constant lists linearly, and plugs those
 * answers into the table base as hooks. Entries hold accessor functions rather than objects, so
 * every match calls the accessor and compares addresses. Single-value look-ups take the first
 * matching entry and fall back to a default, field look-ups accept any matching entry, and
 * reference look-ups collect all of them. Installing and uninstalling both replace the whole hook
 * set while carrying the display name hook over.
 */
#include "dictionary/added/add_props.h"

namespace qx {
namespace {

// Identity, not name: two class descriptors match only when they are the same object.
bool Is(const TddTableClass& (*entry)(), const TddTableClass& tableClass) {
  return &entry() == &tableClass;
}

// The result points into the list's own storage, so it is valid only as long as that storage. A
// later entry for the same class is never reached.
template <class Entry>
const Entry* FirstOf(std::span<const Entry> list, const TddTableClass& tableClass) {
  for (const Entry& e : list)
    if (Is(e.TableClass, tableClass)) return &e;
  return nullptr;
}

bool HasField(std::span<const TddAddTableField> list, const TddTableClass& tableClass,
              std::string_view fieldName) {
  for (const TddAddTableField& e : list)
    if (Is(e.TableClass, tableClass) && fieldName == e.FieldName) return true;
  return false;
}

}  // namespace

// Each result lists this table's own column first and the other side's column second; the child
// version swaps the roles. A reference from a table to itself therefore shows up in both results.
TddReferencesDesc AddPropParentReferences(const TddTableClass& tableClass,
                                          const TddAddPropsLists& lists) {
  TddReferencesDesc out;
  for (const TddAddReferenceDesc& r : lists.References)
    if (Is(r.DetailTable, tableClass))
      out.push_back({&r.MasterDatabase(), &r.MasterTable(), {r.DetailField}, {r.MasterField}});
  return out;
}

TddReferencesDesc AddPropChildReferences(const TddTableClass& tableClass,
                                         const TddAddPropsLists& lists) {
  TddReferencesDesc out;
  for (const TddAddReferenceDesc& r : lists.References)
    if (Is(r.MasterTable, tableClass))
      out.push_back({&r.DetailDatabase(), &r.DetailTable(), {r.MasterField}, {r.DetailField}});
  return out;
}

// -1 keeps "no entry" distinct from a listed size of 0.
int32_t AddPropFillerSize(const TddTableClass& tableClass, const TddAddPropsLists& lists) {
  const TddAddFillerSize* e = FirstOf(lists.FillerSizes, tableClass);
  return e ? e->Size : -1;
}

bool AddPropVersioned(const TddTableClass& tableClass, const TddAddPropsLists& lists) {
  // A class that no database publishes answers by its own letter.
  const TddDatabaseClass* db = GetDatabaseClassOfTable(tableClass);
  const char letter = db ? db->DatabaseLetter() : tableClass.DatabaseLetter();
  // Tested before the list, so an entry with a true flag can't make a table with letter 'T'
  // versioned.
  if (letter == 'T') return false;
  const TddAddTableFlag* e = FirstOf(lists.Versioning, tableClass);
  // The default here is true, unlike the storage and high-volume flags, so a class needs an entry
  // only to be switched off.
  return e ? e->Flag : true;
}

bool AddPropLargeBlobField(const TddTableClass& tableClass, std::string_view fieldName,
                           const TddAddPropsLists& lists) {
  return HasField(lists.LargeBlobFields, tableClass, fieldName);
}

bool AddPropCopiedFromParent(const TddTableClass& tableClass, std::string_view fieldName,
                             const TddAddPropsLists& lists) {
  return HasField(lists.CopiedFromParent, tableClass, fieldName);
}

bool AddPropStorageTable(const TddTableClass& tableClass, const TddAddPropsLists& lists) {
  const TddAddTableFlag* e = FirstOf(lists.StorageTables, tableClass);
  return e && e->Flag;
}

bool AddPropHighVolumeTable(const TddTableClass& tableClass, const TddAddPropsLists& lists) {
  const TddAddTableFlag* e = FirstOf(lists.HighVolumeTables, tableClass);
  return e && e->Flag;
}

void CheckPropertyExists(const zb::RttiClass& cls, const AnsiString& name) {
  zb::ZbAssert(cls.FindProperty(name) != nullptr, cls.Name() + "." + name + " does not exist");
}

// For each reference the databases are checked before the columns, so a table its database doesn't
// publish is reported ahead of a wrong column name. The other five lists are not checked here.
void CheckAddProps(const TddAddPropsLists& lists) {
  for (const TddAddReferenceDesc& r : lists.References) {
    CheckPropertyExists(r.MasterDatabase().Rtti(), r.MasterTable().GetTableName());
    CheckPropertyExists(r.DetailDatabase().Rtti(), r.DetailTable().GetTableName());
    CheckPropertyExists(r.MasterTable().Rtti(), r.MasterField);
    CheckPropertyExists(r.DetailTable().Rtti(), r.DetailField);
  }
  for (const TddAddTableField& e : lists.CopiedFromParent)
    CheckPropertyExists(e.TableClass().Rtti(), e.FieldName);
}

void InstallAddProps() {
  TddAddPropsHooks h;
  // The lambdas are needed because a default argument is not part of a function's type: each one
  // supplies the program's lists at the time of the call.
  h.FillerSize = [](const TddTableClass& t) { return AddPropFillerSize(t); };
  h.Versioned = [](const TddTableClass& t) { return AddPropVersioned(t); };
  h.CopiedFromParent = [](const TddTableClass& t, std::string_view column) {
    return AddPropCopiedFromParent(t, column);
  };
  h.LargeBlobField = [](const TddTableClass& t, std::string_view column) {
    return AddPropLargeBlobField(t, column);
  };
  h.HighVolumeTable = [](const TddTableClass& t) { return AddPropHighVolumeTable(t); };
  h.StorageTable = [](const TddTableClass& t) { return AddPropStorageTable(t); };
  h.ParentReferences = [](const TddTableClass& t) { return AddPropParentReferences(t); };
  h.ChildReferences = [](const TddTableClass& t) { return AddPropChildReferences(t); };
  // Read before the set is replaced; without this line the new set would drop the display name
  // hook currently in place.
  h.MakeDisplayName = GetAddPropsHooks().MakeDisplayName;
  SetAddPropsHooks(std::move(h));
}

void UninstallAddProps() {
  TddAddPropsHooks h;
  h.MakeDisplayName = GetAddPropsHooks().MakeDisplayName;
  SetAddPropsHooks(std::move(h));
}

}  // namespace qx
