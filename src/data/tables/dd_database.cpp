/*
 * Hands out dictionary tables and answers which table class or database belongs to a name.
 * Start-up code fills one process-wide registry with the four databases, the table classes and the
 * custom-view hook. A look-up by table name asks each database class for a published property of
 * that name, then maps the property's run-time class to its registered table class object. Access
 * to the registry is guarded by one mutex, held only for short copies or updates and released
 * before other look-ups or the hook run.
 */
#include "data/tables/dd_database.h"

#include <mutex>
#include <unordered_map>

#include "classlib/component/class_registry.h"
#include "data/access/thread_state.h"
#include "framework/core/context.h"

namespace qx {

ZB_PUBLISHED(TStrEntry, zb::TComponent)
ZB_PUBLISHED(TddDatabase, TStrEntry)
ZB_PUBLISHED(TddCLDatabase, TddDatabase)

const TddDatabaseClass& TStrEntry::ClassType() noexcept {
  // Built on the first call and kept until the program ends, so its address can serve as the
  // identity of the class.
  static const TddDatabaseClass info(TStrEntry::StaticClass());
  return info;
}
DD_DEFINE_DATABASE(TddDatabase, TddDatabaseClass)
DD_DEFINE_DATABASE(TddCLDatabase, TddCLDatabaseClass)

namespace {

// The lock guards the three other members. The class objects are held by plain pointer and not
// owned, so they must outlive their registration.
struct Registry {
  std::mutex lock;
  TddDictionaryDatabases databases;
  std::unordered_map<const zb::RttiClass*, const TddTableClass*> tables;
  TddCustomViewHook customView;
};

Registry& Reg() {
  // Created on first use, so it is ready even when registration runs during static initialisation.
  static Registry registry;
  return registry;
}

// Returns a copy so that callers search without the lock; PublishedTable takes the same
// non-recursive mutex through TableClassOf and would deadlock otherwise.
TddDictionaryDatabases Databases() {
  std::lock_guard<std::mutex> guard(Reg().lock);
  return Reg().databases;
}

const TddTableClass* TableClassOf(const zb::RttiClass* rtti) {
  std::lock_guard<std::mutex> guard(Reg().lock);
  auto it = Reg().tables.find(rtti);
  return it == Reg().tables.end() ? nullptr : it->second;
}

}  // namespace

// ---- class objects

char TddDatabaseClass::DatabaseLetter() const { throw EAbstractError("Abstract error"); }

// The property must be of a class type descending from TddTable, and that class must also have
// been registered; in all other cases the answer is nullptr.
const TddTableClass* TddDatabaseClass::PublishedTable(std::string_view tableName) const {
  const zb::TPropInfo* prop = rtti_.FindProperty(tableName);
  if (!prop || prop->kind != zb::TPropKind::Class || !prop->propClass ||
      !prop->propClass->InheritsFrom(TddTable::StaticClass()))
    return nullptr;
  return TableClassOf(prop->propClass);
}

// ---- handing out tables

Ref<TddTable> GetDictionaryTable(const TddDatabaseClass& databaseClass,
                                 const TddTableClass& tableClass) {
  Ref<IqxDataAccess> dataAccess = ContextDataAccess();
  zb::CheckCondition(dataAccess != nullptr, "No data access in the calling context");
  Ref<zb::TComponent> object = dataAccess->GetSharedTable(tableClass.Rtti());
  auto* table = dynamic_cast<TddTable*>(object.get());
  if (!table) throw zb::EInvalidCast("Invalid class typecast");
  // The table is shared within the context, so this changes it for its other holders too. A client
  // ID of 0, as TddCLDatabaseClass gives, leaves the table's own ClientID alone, while the base
  // class's -1 is written to it.
  if (databaseClass.GetClientID() < 0) table->SetClientID(databaseClass.GetClientID());
  // Applied at each hand-out, so a shared table follows a change of the thread's as-of date.
  if (table->DefaultAsOfDate) table->SetAsOfDate(ThreadAsOfDate());
  return Ref<TddTable>(table);
}

void TStrEntry::DoOnConstruction() {
  zb::TComponent::DoOnConstruction();
  DesignAccess = false;
}

Ref<TddTable> TStrEntry::GetTable(const TddTableClass& tableClass) const {
  if ((ComponentState() & zb::csDesigning) && !DesignAccess) return nullptr;
  return GetDictionaryTable(DatabaseClass(), tableClass);
}

// The requested name is ignored: an object of class TDM_CLIENT_ is named "DM_CLIENT_".
void TStrEntry::SetName(const AnsiString&) { zb::TComponent::SetName(ClassName().substr(1)); }

void TStrEntry::Loaded() { zb::TComponent::Loaded(); }

// ---- registration and look-ups

void RegisterDictionaryDatabases(const TddDictionaryDatabases& databases) {
  std::lock_guard<std::mutex> guard(Reg().lock);
  Reg().databases = databases;
}

void RegisterTableClasses(std::initializer_list<const TddTableClass*> classes) {
  for (const TddTableClass* c : classes) {
    zb::RegisterClass(c->Rtti());
    // Taken for each class after the run-time registry call, so the mutex is not held during that
    // call. Registering a class again replaces its entry.
    std::lock_guard<std::mutex> guard(Reg().lock);
    Reg().tables[&c->Rtti()] = c;
  }
}

void UnRegisterTableClasses(std::initializer_list<const TddTableClass*> classes) {
  for (const TddTableClass* c : classes) {
    zb::UnRegisterClass(c->Rtti());
    std::lock_guard<std::mutex> guard(Reg().lock);
    Reg().tables.erase(&c->Rtti());
  }
}

bool DictionaryHasTable(std::string_view tableName) {
  TddDictionaryDatabases d = Databases();
  // A database that was not registered is null and is skipped.
  for (const TddDatabaseClass* db : {d.Client, d.Temporary, d.Bureau, d.System})
    if (db && db->PublishedTable(tableName)) return true;
  return false;
}

const TddTableClass& GetTableClassByName(std::string_view tableName) {
  AnsiString className = 'T' + AnsiString(tableName);
  const TddTableClass* c = TableClassOf(&zb::FindClass(className));
  // Reached for a class that the run-time registry knows but that was not registered as a table
  // class.
  if (!c) throw zb::EClassNotFound("Class " + className + " not found");
  return *c;
}

const TddDatabaseClass* GetDatabaseClassByTableName(std::string_view tableName) {
  TddDictionaryDatabases d = Databases();
  // The order decides when several databases publish the same name: one found in both client and
  // temporary belongs to client. The custom-view names are compared as well because they count
  // even when no property publishes them.
  const std::pair<const TddDatabaseClass*, const char*> order[] = {{d.Client, "CL_CUSTOM"},
                                                                   {d.Temporary, "TEMP_CUSTOM"},
                                                                   {d.Bureau, "SB_CUSTOM"},
                                                                   {d.System, "SY_CUSTOM"}};
  for (const auto& [db, customName] : order)
    if (db && (db->PublishedTable(tableName) || zb::SameText(tableName, customName))) return db;
  return nullptr;
}

const TddDatabaseClass* GetDatabaseClassOfTable(const TddTableClass& tableClass) {
  return GetDatabaseClassByTableName(tableClass.GetTableName());
}

char GetDatabaseLetterOfTable(std::string_view tableName) {
  const TddDatabaseClass* db = GetDatabaseClassByTableName(tableName);
  return db ? db->DatabaseLetter() : ' ';
}

const TddTableClass& GetTableClassOfTempTable(const TddTableClass& tempTableClass) {
  const AnsiString& name = tempTableClass.ClassName();
  // Drops the five characters of "TTMP_": "TTMP_CL" leaves "CL", which is looked up as "TCL". A
  // name of five characters or fewer becomes empty and is looked up as "T".
  return GetTableClassByName(name.size() > 5 ? std::string_view(name).substr(5) : "");
}

void SetCustomViewHook(TddCustomViewHook hook) {
  std::lock_guard<std::mutex> guard(Reg().lock);
  Reg().customView = std::move(hook);
}

Ref<TqxClientDataSet> GetCustomViewDataSet(const TddDatabaseClass& databaseClass) {
  // A class without a letter of its own throws EAbstractError here, before the check below.
  char letter = databaseClass.DatabaseLetter();
  zb::ZbAssert(letter == 'B' || letter == 'C' || letter == 'S' || letter == 'T',
               "Class " + databaseClass.ClassName() + " does not exist");
  TddCustomViewHook hook;
  {
    std::lock_guard<std::mutex> guard(Reg().lock);
    // The hook is copied under the lock and called after its release, so it may use the look-ups
    // of this unit without deadlocking.
    hook = Reg().customView;
  }
  return hook ? hook(letter) : nullptr;
}

}  // namespace qx
