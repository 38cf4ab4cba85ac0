/*
 * Defines the database classes, holds one process-wide object for each of the four databases, and
 * starts and stops the dictionary. InitDictionary registers table classes, creates the objects and
 * then sets up what depends on them; FiniDictionary takes it apart again. The accessor functions
 * only read the pointers kept in Dm(), so several names lead to the same object. The system
 * pointer also serves as the mark that the dictionary is started.
 */
#include "dictionary/databases.h"

#include "classlib/base/defer.h"
#include "classlib/component/class_registry.h"
#include "dictionary/added/add_props.h"
#include "dictionary/codes/exception_codes.h"
#include "dictionary/codes/field_code_values.h"
#include "dictionary/generated_support.h"

namespace qx {

ZB_PUBLISHED(TDM_SYSTEM, TDM_SYSTEM_, DdTableProperty("SY_CHANGE_LOG", &TSY_CHANGE_LOG::ClassType))
ZB_PUBLISHED(TDM_BUREAU, TDM_BUREAU_, DdTableProperty("SB_CHANGE_LOG", &TSB_CHANGE_LOG::ClassType))
ZB_PUBLISHED(TDM_TEMPORARY, TDM_TEMPORARY_)
ZB_PUBLISHED(TDM_CLIENT, TDM_CLIENT_,
             DdTableProperty("PR_CHECK_LINES_DISTRIBUTED", &TPR_CHECK_LINES_DISTRIBUTED::ClassType),
             DdTableProperty("CL_CHANGE_LOG", &TCL_CHANGE_LOG::ClassType))
ZB_PUBLISHED(TDM_SERVICE_BUREAU, TDM_BUREAU)
ZB_PUBLISHED(TDM_SYSTEM_STATE, TDM_SYSTEM)
ZB_PUBLISHED(TDM_SYSTEM_MISC, TDM_SYSTEM)
ZB_PUBLISHED(TDM_COMPANY, TDM_CLIENT)

DD_DEFINE_DATABASE(TDM_SYSTEM, TddLetterDatabaseClass<TddDatabaseClass, 'S'>)
DD_DEFINE_DATABASE(TDM_BUREAU, TddLetterDatabaseClass<TddDatabaseClass, 'B'>)
DD_DEFINE_DATABASE(TDM_TEMPORARY, TddLetterDatabaseClass<TddDatabaseClass, 'T'>)
DD_DEFINE_DATABASE(TDM_CLIENT, TddLetterDatabaseClass<TddCLDatabaseClass, 'C'>)
DD_DEFINE_DATABASE(TDM_SERVICE_BUREAU, TddLetterDatabaseClass<TddDatabaseClass, 'B'>)
DD_DEFINE_DATABASE(TDM_SYSTEM_STATE, TddLetterDatabaseClass<TddDatabaseClass, 'S'>)
DD_DEFINE_DATABASE(TDM_SYSTEM_MISC, TddLetterDatabaseClass<TddDatabaseClass, 'S'>)
DD_DEFINE_DATABASE(TDM_COMPANY, TddLetterDatabaseClass<TddCLDatabaseClass, 'C'>)

TSY_CHANGE_LOG* TDM_SYSTEM::GetSY_CHANGE_LOG() const { return GetTableAs<TSY_CHANGE_LOG>(); }
TSB_CHANGE_LOG* TDM_BUREAU::GetSB_CHANGE_LOG() const { return GetTableAs<TSB_CHANGE_LOG>(); }
TPR_CHECK_LINES_DISTRIBUTED* TDM_CLIENT::GetPR_CHECK_LINES_DISTRIBUTED() const {
  return GetTableAs<TPR_CHECK_LINES_DISTRIBUTED>();
}
TCL_CHANGE_LOG* TDM_CLIENT::GetCL_CHANGE_LOG() const { return GetTableAs<TCL_CHANGE_LOG>(); }

namespace {

// The four objects; written only by InitDictionary and FiniDictionary.
struct Objects {
  Ref<TDM_SYSTEM> system;
  Ref<TDM_TEMPORARY> temporary;
  Ref<TDM_CLIENT> client;
  Ref<TDM_BUREAU> bureau;
};

// The holder is built on the first call, so no accessor depends on the order in which static
// objects of different sources are initialised. Its pointers stay null until InitDictionary fills
// them.
Objects& Dm() {
  static Objects objects;
  return objects;
}

// Passes the classes on one at a time, which keeps the order of the list as the order of
// registration.
void Register(const std::vector<const TddTableClass*>& classes) {
  for (const TddTableClass* c : classes) RegisterTableClasses({c});
}

void UnRegister(const std::vector<const TddTableClass*>& classes) {
  for (const TddTableClass* c : classes) UnRegisterTableClasses({c});
}

// Creates the object through its class description, as a component without an owner. The Ref c
// keeps it alive until the returned Ref has taken its own hold; the cast relies on T's description
// creating a T.
template <class T>
Ref<T> CreateDatabase() {
  Ref<zb::TComponent> c = T::StaticClass().CreateComponent(nullptr);
  return Ref<T>(static_cast<T*>(c.get()));
}

}  // namespace

TDM_BUREAU* DM_SERVICE_BUREAU() { return Dm().bureau.get(); }
// The system accessors share one object, so a table reached through DM_SYSTEM_STATE in a context
// is the one DM_SYSTEM_MISC gives there. The same holds for the four client accessors below.
TDM_SYSTEM* DM_SYSTEM_LOCAL() { return Dm().system.get(); }
TDM_SYSTEM* DM_SYSTEM_STATE() { return Dm().system.get(); }
TDM_SYSTEM* DM_SYSTEM_MISC() { return Dm().system.get(); }
TDM_SYSTEM* DM_SYSTEM_FEDERAL() { return Dm().system.get(); }
TDM_TEMPORARY* DM_TEMPORARY() { return Dm().temporary.get(); }
TDM_CLIENT* DM_COMPANY() { return Dm().client.get(); }
TDM_CLIENT* DM_CLIENT() { return Dm().client.get(); }
TDM_CLIENT* DM_EMPLOYEE() { return Dm().client.get(); }
TDM_CLIENT* DM_PAYROLL() { return Dm().client.get(); }

void InitDictionary() {
  Objects& dm = Dm();
  // A second call ends here, before any class is registered twice.
  if (dm.system) return;
  Register(TemporaryTableClasses());
  Register(BureauTableClasses());
  Register(SystemTableClasses());
  dm.system = CreateDatabase<TDM_SYSTEM>();
  dm.temporary = CreateDatabase<TDM_TEMPORARY>();
  dm.client = CreateDatabase<TDM_CLIENT>();
  dm.bureau = CreateDatabase<TDM_BUREAU>();
  Register(ClientTableClasses());
  RegisterDictionaryDatabases({&TDM_CLIENT::ClassType(), &TDM_TEMPORARY::ClassType(),
                               &TDM_BUREAU::ClassType(), &TDM_SYSTEM::ClassType()});
  // From here on an exception runs FiniDictionary in full, even when a later step was never
  // reached. The Fini and Uninstall functions must therefore cope with a start that did not get to
  // their own part.
  zb::Defer undo([] { FiniDictionary(); });
  Register(AddedTableClasses());
  InstallAddProps();
  CheckAddProps();
  InitFieldCodeValues();
  InitLogException();
  // Reached only when each step succeeded; without it the guard would shut the dictionary down on
  // return.
  undo.Cancel();
}

void FiniDictionary() {
  Objects& dm = Dm();
  if (!dm.system) return;
  FiniLogException();
  FiniFieldCodeValues();
  UninstallAddProps();
  UnRegister(AddedTableClasses());
  // The empty list drops the four names while the objects still exist; the table classes stay
  // registered until the objects are released.
  RegisterDictionaryDatabases({});
  dm.bureau = nullptr;
  // Clearing this pointer marks the dictionary as stopped, so that a repeated FiniDictionary
  // returns at once and InitDictionary can start again.
  dm.system = nullptr;
  dm.temporary = nullptr;
  dm.client = nullptr;
  UnRegister(ClientTableClasses());
  UnRegister(SystemTableClasses());
  UnRegister(BureauTableClasses());
  UnRegister(TemporaryTableClasses());
}

}  // namespace qx
