#pragma once
// The database classes: TStrEntry and TddDatabase, the components that describe one of the
// four databases (its letter, the client number its tables take, one published read-only
// property per table), the rule by which every table object is handed out
// (GetDictionaryTable) and the look-ups from a table name or class to its class, database
// class and letter.
//
// A database class is declared like a table class, with DD_DATABASE / DD_DEFINE_DATABASE
// and its tables published in table-number order:
//
//   class TDM_CLIENT_ : public TddCLDatabase {
//     DD_DATABASE(TDM_CLIENT_, TddCLDatabase)
//    public:
//     TCL* CL() const { return GetTableAs<TCL>(); }
//   };
//   ZB_PUBLISHED(TDM_CLIENT_, TddCLDatabase, zb::Published("CL", &TDM_CLIENT_::CL))
//   DD_DEFINE_DATABASE(TDM_CLIENT_, TddLetterDatabaseClass<TddCLDatabaseClass, 'C'>)
//
// The dictionary's start-up names the four databases the look-ups search
// (RegisterDictionaryDatabases). Class objects and the registration are read by any
// thread; they are set at start-up before other threads run.

#include <initializer_list>

#include "data/tables/dd_table.h"

namespace qx {

class TStrEntry;

// Calling an operation that a class must give but does not.
ZB_EXCEPTION(EAbstractError, zb::Exception);

// The class operations of a database class. One instance per class; compared by address.
class TddDatabaseClass {
 public:
  explicit TddDatabaseClass(const zb::RttiClass& rtti) : rtti_(rtti) {}
  virtual ~TddDatabaseClass() = default;
  TddDatabaseClass(const TddDatabaseClass&) = delete;
  TddDatabaseClass& operator=(const TddDatabaseClass&) = delete;

  const zb::RttiClass& Rtti() const noexcept { return rtti_; }
  const AnsiString& ClassName() const noexcept { return rtti_.Name(); }
  // -1: no client.
  virtual int32_t GetClientID() const { return -1; }
  // Given by every concrete database class; EAbstractError "Abstract error" here.
  virtual char DatabaseLetter() const;
  // The table class of the published table property of that name (case ignored), or
  // nullptr.
  const TddTableClass* PublishedTable(std::string_view tableName) const;

 private:
  const zb::RttiClass& rtti_;
};

class TddCLDatabaseClass : public TddDatabaseClass {
 public:
  using TddDatabaseClass::TddDatabaseClass;
  int32_t GetClientID() const override { return 0; }
};

// A concrete database class object: Base with the letter.
template <class Base, char Letter>
class TddLetterDatabaseClass : public Base {
 public:
  using Base::Base;
  char DatabaseLetter() const override { return Letter; }
};

#define DD_DATABASE(Cls, Parent)                             \
  ZB_RTTI(Cls, Parent)                                       \
 public:                                                     \
  static const ::qx::TddDatabaseClass& ClassType() noexcept; \
  const ::qx::TddDatabaseClass& DatabaseClass() const noexcept override { return ClassType(); }

// In the database class's source file: its class object (the type may hold commas).
#define DD_DEFINE_DATABASE(Cls, ...)                        \
  const ::qx::TddDatabaseClass& Cls::ClassType() noexcept { \
    static const __VA_ARGS__ info(Cls::StaticClass());      \
    return info;                                            \
  }

// The calling context's shared table object of tableClass, as databaseClass hands it out:
// a database whose GetClientID is below 0 sets it as the table's ClientID; a table with
// DefaultAsOfDate takes the thread's as-of date.
Ref<TddTable> GetDictionaryTable(const TddDatabaseClass& databaseClass,
                                 const TddTableClass& tableClass);

// The component base of the database classes. Its Name is always its class name without
// the first character. Used by one thread at a time; the table objects it hands out belong
// to the calling context.
class TStrEntry : public zb::TComponent {
  ZB_RTTI(TStrEntry, zb::TComponent)

 public:
  static const TddDatabaseClass& ClassType() noexcept;
  virtual const TddDatabaseClass& DatabaseClass() const noexcept { return ClassType(); }
  void DoOnConstruction() override;

  // Whether a designed component hands out tables.
  bool DesignAccess = false;
  // nullptr while designed without DesignAccess; else GetDictionaryTable.
  Ref<TddTable> GetTable(const TddTableClass& tableClass) const;
  // GetTable checked as T: EInvalidCast "Invalid class typecast" for another class.
  template <class T>
  T* GetTableAs() const {
    Ref<TddTable> t = GetTable(T::ClassType());
    if (!t) return nullptr;
    auto* typed = dynamic_cast<T*>(t.get());
    if (!typed) throw zb::EInvalidCast("Invalid class typecast");
    return typed;
  }
  // The name always becomes the class name without its first character.
  void SetName(const AnsiString& newName) override;
  // Form references to tables are resolved by the forms layer, which has none here.
  void Loaded() override;
};

class TddDatabase : public TStrEntry {
  DD_DATABASE(TddDatabase, TStrEntry)
};

class TddCLDatabase : public TddDatabase {
  DD_DATABASE(TddCLDatabase, TddDatabase)
};

// The four databases the name look-ups search, in the order client, temporary, bureau,
// system; each with the table name of its custom-view dataset. Set by the dictionary's
// start-up; nullptr clears.
struct TddDictionaryDatabases {
  const TddDatabaseClass* Client = nullptr;
  const TddDatabaseClass* Temporary = nullptr;
  const TddDatabaseClass* Bureau = nullptr;
  const TddDatabaseClass* System = nullptr;
};
void RegisterDictionaryDatabases(const TddDictionaryDatabases& databases);

// Registers table classes with the run-time class registry and makes their class objects
// known to the look-ups by name; UnRegisterTableClasses undoes it.
void RegisterTableClasses(std::initializer_list<const TddTableClass*> classes);
void UnRegisterTableClasses(std::initializer_list<const TddTableClass*> classes);

// True when one of the four databases publishes a table of that name (case ignored).
bool DictionaryHasTable(std::string_view tableName);
// The registered table class "T" + tableName; EClassNotFound "Class T... not found".
const TddTableClass& GetTableClassByName(std::string_view tableName);
// The first of client (or "CL_CUSTOM"), temporary ("TEMP_CUSTOM"), bureau ("SB_CUSTOM"),
// system ("SY_CUSTOM") that publishes the name; nullptr when none does.
const TddDatabaseClass* GetDatabaseClassByTableName(std::string_view tableName);
const TddDatabaseClass* GetDatabaseClassOfTable(const TddTableClass& tableClass);
// The letter of the table's database; ' ' for a table no database publishes.
char GetDatabaseLetterOfTable(std::string_view tableName);
// For "TTMP_" + name: the class "T" + name.
const TddTableClass& GetTableClassOfTempTable(const TddTableClass& tempTableClass);

// The custom-view dataset of a database by its letter ("B", "C", "S", "T"). The custom
// views are created by their own unit, which installs this hook; until then the answer is
// nil. Another letter fails with "Class <name> does not exist".
using TddCustomViewHook = std::function<Ref<TqxClientDataSet>(char letter)>;
void SetCustomViewHook(TddCustomViewHook hook);
Ref<TqxClientDataSet> GetCustomViewDataSet(const TddDatabaseClass& databaseClass);

}  // namespace qx
