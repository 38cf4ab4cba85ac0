// The generated table and database classes against the data files they come from: class
// operations, published columns, database accessors, registration, the look-ups by name,
// columns by property index and the tables the process-wide databases hand out.
#include <gtest/gtest.h>

#include <map>
#include <ostream>

#include "classlib/component/class_registry.h"
#include "data/access/data_access.h"
#include "data/db_access_proxy.h"
#include "dictgen/dictionary_data.h"
#include "dictionary/added/add_props.h"
#include "dictionary/databases.h"
#include "support/client/fake_client.h"
#include "support/framework/framework_fixture.h"

namespace qx::test {
namespace {

using dictgen::ColumnKind;
using zb::TFieldType;

// The data files are parsed again at run time and compared with the compiled classes, which are
// paired with the parsed tables by position, so declaration order is part of what is checked.
// kDatabases ties each file to its classes, and most of the walks start from it. The
// GeneratedDictionary tests share one start-up of the dictionary, so the test that shuts it down
// has to start it again. The last test runs on DictionaryDatabases, which adds a context with the
// data access service, because it fetches live tables from the process-wide databases.
const bool kGeneratedTablesEnv = InstallFrameworkEnvironment();

// The accessors are kept as functions and called only inside the tests, so filling kDatabases
// needs no class description to exist yet. References are stated against the generated class,
// whereas the look-ups by table name answer the derived one.
struct GeneratedDatabase {
  const char* file;
  const TddDatabaseClass& (*generated)();  // TDM_*_
  const TddDatabaseClass& (*derived)();    // TDM_*
  const std::vector<const TddTableClass*>& (*tables)();
};

// The order matters: a test below picks its expected letters and client numbers by index into this
// array.
const GeneratedDatabase kDatabases[] = {
    {"system", &TDM_SYSTEM_::ClassType, &TDM_SYSTEM::ClassType, &SystemTableClasses},
    {"temporary", &TDM_TEMPORARY_::ClassType, &TDM_TEMPORARY::ClassType, &TemporaryTableClasses},
    {"bureau", &TDM_BUREAU_::ClassType, &TDM_BUREAU::ClassType, &BureauTableClasses},
    {"client", &TDM_CLIENT_::ClassType, &TDM_CLIENT::ClassType, &ClientTableClasses},
};

dictgen::Database Data(const char* file) {
  return dictgen::ReadDatabaseFile(std::string(QX_SOURCE_DIR) + "/data/dictionary/" + file +
                                   ".txt");
}

// There is no default case, so a compiler that checks enum switches can point out a newly added
// kind. ftUnknown is left for a value outside the enum.
TFieldType TypeOf(ColumnKind kind) {
  switch (kind) {
    case ColumnKind::Integer:
      return TFieldType::ftInteger;
    case ColumnKind::String:
      return TFieldType::ftString;
    case ColumnKind::Float:
      return TFieldType::ftFloat;
    case ColumnKind::Date:
      return TFieldType::ftDate;
    case ColumnKind::DateTime:
      return TFieldType::ftDateTime;
    case ColumnKind::Blob:
      return TFieldType::ftBlob;
  }
  return TFieldType::ftUnknown;
}

// Converts to the list type of the parsed data, so that == compares element by element and in
// order.
std::vector<std::string> Strings(const TddFieldList& list) {
  return std::vector<std::string>(list.begin(), list.end());
}

void ExpectReferences(const TddReferencesDesc& got, const std::vector<dictgen::Reference>& want,
                      const TddDatabaseClass& database) {
  // Has to be fatal, since the loop indexes got by the size of want. It leaves only this helper;
  // the calling test goes on with the next table.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].DatabaseClass, &database);
    EXPECT_EQ(got[i].TableClass->ClassName(), "T" + want[i].table);
    EXPECT_EQ(Strings(got[i].OwnFields), want[i].own);
    EXPECT_EQ(Strings(got[i].OtherFields), want[i].other);
  }
}

// The references of a class without the additional ones it starts with.
TddReferencesDesc Generated(TddReferencesDesc all, const TddReferencesDesc& additional) {
  // A list that is too short is reported here, and the min on the next line then keeps the erase
  // within bounds. With 5 references of which 2 are additional, the first 2 go and 3 remain.
  EXPECT_GE(all.size(), additional.size());
  all.erase(all.begin(), all.begin() + std::min(all.size(), additional.size()));
  return all;
}

// Counts over one database's table classes.
struct Totals {
  // The rows of the totals map fill these members by position, so their order must not change.
  // {40, 1, 40, 528, 214, 54, 54} reads as 40 tables numbered 1 to 40 with 528 columns, 214 of
  // them required, and 54 parent and 54 child references.
  int tables, first, last, columns, required, parents, children;
  bool operator==(const Totals&) const = default;
  // Shown by a failed comparison.
  friend std::ostream& operator<<(std::ostream& o, const Totals& t) {
    return o << t.tables << " tables " << t.first << "-" << t.last << ", " << t.columns
             << " columns, " << t.required << " required, " << t.parents << "/" << t.children
             << " references";
  }
};

class GeneratedDictionary : public ::testing::Test {
 protected:
  // Runs once for the whole suite and not before each test.
  static void SetUpTestSuite() { InitDictionary(); }
};

// Every class says what its data file says; the totals are counted from the classes.
TEST_F(GeneratedDictionary, EveryTableClassDescribesItsTableAsTheDataFileDoes) {
  // Fixed counts catch a change that reaches the data file and the classes alike, which comparing
  // the two would miss. A new table or column means changing its row here and the sums at the end,
  // 270 tables and 3648 columns; the registration test repeats the 270. In each row last - first +
  // 1 equals the number of tables, as in 609 - 451 + 1 = 159.
  const std::map<std::string, Totals> totals = {
      {"system", {40, 1, 40, 528, 214, 54, 54}},
      {"temporary", {21, 301, 321, 270, 161, 64, 64}},
      {"bureau", {50, 151, 200, 425, 218, 43, 43}},
      {"client", {159, 451, 609, 2425, 1121, 500, 500}},
  };
  int all_tables = 0, all_columns = 0;
  for (const GeneratedDatabase& g : kDatabases) {
    SCOPED_TRACE(g.file);
    const dictgen::Database data = Data(g.file);
    const std::vector<const TddTableClass*>& classes = g.tables();
    // Fatal, because classes[t] and data.tables[t] are paired by index below.
    ASSERT_EQ(classes.size(), data.tables.size());
    Totals counted{};
    for (size_t t = 0; t < classes.size(); ++t) {
      const TddTableClass& cls = *classes[t];
      const dictgen::Table& table = data.tables[t];
      SCOPED_TRACE(table.name);
      ASSERT_EQ(cls.ClassName(), "T" + table.name);  // declaration order
      EXPECT_EQ(cls.GetTableName(), table.name);
      EXPECT_EQ(cls.TableNumber(), table.number);
      EXPECT_EQ(cls.Rtti().Parent()->Name(), table.base);
      // A class derived straight from TddTable answers a blank letter, whatever database its file
      // describes.
      EXPECT_EQ(cls.DatabaseLetter(), table.base == "TddTable" ? ' ' : data.letter);
      // Each column is a published property indexed by its position from 1. (A column may
      // hide an inherited property of the same name, as NAME hides the component's Name.)
      std::vector<std::string> required;
      for (size_t c = 0; c < table.columns.size(); ++c) {
        const dictgen::Column& col = table.columns[c];
        const zb::TPropInfo* found = cls.Rtti().FindProperty(col.name);
        ASSERT_NE(found, nullptr) << col.name;
        const zb::TPropInfo& prop = *found;
        EXPECT_EQ(prop.name, col.name);
        EXPECT_EQ(prop.index, int32_t(c + 1));
        EXPECT_EQ(prop.kind, zb::TPropKind::Class);
        EXPECT_EQ(prop.propClass, DefaultFieldClass(TypeOf(col.kind)));
        EXPECT_EQ(cls.GetFieldType(col.name), TypeOf(col.kind));
        // Property look-up ignores case and finds the same property object.
        EXPECT_EQ(cls.Rtti().FindProperty(zb::LowerCase(AnsiString(col.name))), &prop);
        EXPECT_EQ(cls.GetFieldSize(col.name), col.size);
        // The size look-up, in contrast, is case-sensitive and answers 0 for a name it does not
        // know. This tells something only for columns with a size, as the others may answer 0
        // anyway.
        EXPECT_EQ(cls.GetFieldSize(zb::LowerCase(AnsiString(col.name))), 0);
        EXPECT_EQ(cls.FieldRequired(col.name), col.required) << col.name;
        // Collected in column order, because the class's own list is compared in order.
        if (col.required) required.push_back(col.name);
      }
      EXPECT_EQ(Strings(cls.GetRequiredFields()), required);
      EXPECT_EQ(Strings(cls.GetLogicalKeys()), table.keys);
      // The generated references follow the additional ones.
      TddReferencesDesc parents =
          Generated(cls.GetParentReferences(), AddPropParentReferences(cls));
      TddReferencesDesc children = Generated(cls.GetChildReferences(), AddPropChildReferences(cls));
      ExpectReferences(parents, table.parents, g.generated());
      ExpectReferences(children, table.children, g.generated());
      counted.tables++;
      counted.columns += int(table.columns.size());
      counted.required += int(required.size());
      counted.parents += int(parents.size());
      counted.children += int(children.size());
    }
    // Taken from the first and last class in declaration order, not as the smallest and largest
    // number.
    counted.first = classes.front()->TableNumber();
    counted.last = classes.back()->TableNumber();
    EXPECT_EQ(counted, totals.at(g.file));
    all_tables += counted.tables;
    all_columns += counted.columns;
  }
  EXPECT_EQ(all_tables, 270);
  EXPECT_EQ(all_columns, 3648);
}

TEST_F(GeneratedDictionary, DatabaseClassesPublishOneTablePerTableInDeclarationOrder) {
  // The client database answers client number 0 and the other three -1, the same -1 that their
  // tables carry in the last test of the file.
  struct Case {
    const GeneratedDatabase& db;
    char letter;
    int32_t client_id;
  } cases[] = {{kDatabases[0], 'S', -1},
               {kDatabases[1], 'T', -1},
               {kDatabases[2], 'B', -1},
               {kDatabases[3], 'C', 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.db.file);
    for (const TddDatabaseClass* db : {&c.db.generated(), &c.db.derived()}) {
      EXPECT_EQ(db->DatabaseLetter(), c.letter);
      EXPECT_EQ(db->GetClientID(), c.client_id);
    }
    const zb::RttiClass& rtti = c.db.generated().Rtti();
    // Sorting by name would break the pairing with classes by index, so the declaration order is
    // asked for.
    std::vector<const zb::TPropInfo*> tables =
        zb::GetPropList(rtti, {zb::TPropKind::Class}, /*sortByName=*/false);
    const std::vector<const TddTableClass*>& classes = c.db.tables();
    ASSERT_EQ(tables.size(), classes.size());
    for (size_t i = 0; i < classes.size(); ++i) {
      EXPECT_EQ(tables[i]->name, classes[i]->GetTableName());
      EXPECT_EQ(tables[i]->propClass, &classes[i]->Rtti());
      // Found by name without regard to case, also through the derived class.
      AnsiString lower = zb::LowerCase(classes[i]->GetTableName());
      EXPECT_EQ(c.db.generated().PublishedTable(lower), classes[i]);
      EXPECT_EQ(c.db.derived().PublishedTable(lower), classes[i]);
    }
  }
  EXPECT_TRUE(TDM_COMPANY::StaticClass().InheritsFrom(TDM_CLIENT_::StaticClass()));
  EXPECT_TRUE(TDM_SERVICE_BUREAU::StaticClass().InheritsFrom(TDM_BUREAU_::StaticClass()));
  EXPECT_TRUE(TDM_SYSTEM_STATE::StaticClass().InheritsFrom(TDM_SYSTEM_::StaticClass()));
  EXPECT_TRUE(TDM_SYSTEM_MISC::StaticClass().InheritsFrom(TDM_SYSTEM_::StaticClass()));
}

TEST_F(GeneratedDictionary, EveryTableClassIsRegisteredAndFoundByNameWithoutRegardToCase) {
  int registered = 0;
  for (const GeneratedDatabase& g : kDatabases)
    for (const TddTableClass* cls : g.tables()) {
      AnsiString name = cls->GetTableName();
      // The registry is searched by class name, with the leading T, while the two look-ups below
      // take the bare table name.
      EXPECT_EQ(zb::GetClass(zb::LowerCase(cls->ClassName())), &cls->Rtti()) << name;
      EXPECT_EQ(&GetTableClassByName(name), cls);
      EXPECT_TRUE(DictionaryHasTable(zb::LowerCase(name))) << name;
      registered += zb::GetClass(cls->ClassName()) != nullptr;
    }
  EXPECT_EQ(registered, 270);
  EXPECT_THROW(GetTableClassByName("NO_SUCH_TABLE"), zb::EClassNotFound);

  // Shut-down removes every registration and the databases; start-up brings them back.
  FiniDictionary();
  EXPECT_EQ(zb::GetClass("TSY_COUNTY"), nullptr);
  EXPECT_EQ(zb::GetClass("TCO_ADDITIONAL_INFO_VALUES"), nullptr);
  EXPECT_FALSE(DictionaryHasTable("CO"));
  EXPECT_EQ(DM_CLIENT(), nullptr);
  // The suite's set-up does not run again, so without this start-up the tests that follow would
  // find no dictionary.
  InitDictionary();
  InitDictionary();  // idempotent
  EXPECT_EQ(zb::GetClass("TSY_COUNTY"), &TSY_COUNTY::StaticClass());
  EXPECT_NE(DM_CLIENT(), nullptr);
}

TEST_F(GeneratedDictionary, LookUpsByTableName) {
  // The names are spelled in mixed case on purpose. An unknown table answers null and a blank
  // letter here, where GetTableClassByName throws.
  struct Case {
    const char* table;
    const TddDatabaseClass* database;
    char letter;
  } cases[] = {
      {"cl_custom", &TDM_CLIENT::ClassType(), 'C'},
      {"SY_STATES", &TDM_SYSTEM::ClassType(), 'S'},
      {"sb_user", &TDM_BUREAU::ClassType(), 'B'},
      {"Tmp_Co", &TDM_TEMPORARY::ClassType(), 'T'},
      {"co", &TDM_CLIENT::ClassType(), 'C'},
      // The user blocks answer a blank letter themselves, but the client database has them.
      {"USER_BLOCK_TEAMS", &TDM_CLIENT::ClassType(), 'C'},
      {"NO_SUCH_TABLE", nullptr, ' '},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    EXPECT_EQ(GetDatabaseClassByTableName(c.table), c.database);
    EXPECT_EQ(GetDatabaseLetterOfTable(c.table), c.letter);
  }
  EXPECT_EQ(TUSER_BLOCK_TEAMS::ClassType().DatabaseLetter(), ' ');
  EXPECT_EQ(GetDatabaseClassOfTable(TTMP_CO::ClassType()), &TDM_TEMPORARY::ClassType());
  EXPECT_EQ(GetDatabaseClassOfTable(TSB_USER::ClassType()), &TDM_BUREAU::ClassType());
  // The temporary table's class leads to the class of the table named without TMP_: TMP_CO gives
  // CO, and TMP_CO_STATES gives CO_STATES.
  EXPECT_EQ(&GetTableClassOfTempTable(TTMP_CO::ClassType()), &TCO::ClassType());
  EXPECT_EQ(&GetTableClassOfTempTable(TTMP_CO_STATES::ClassType()), &TCO_STATES::ClassType());
}

TEST_F(GeneratedDictionary, ColumnsAreReadByPropertyIndex) {
  auto co = zb::Construct<TCO>();
  // The last column's name is taken from the class description, so this test need not spell it
  // out.
  const AnsiString last = co->TableClass().Rtti().Properties().back()->name;
  // The fields are added out of dictionary order: the last column comes first and CO_NBR second,
  // although their property indexes are 270 and 1. Reading by index must therefore go by the
  // declared column and not by the field's position in the dataset.
  co->FieldDefs().Add(last, TFieldType::ftString, 1);
  co->FieldDefs().Add("CO_NBR", TFieldType::ftInteger);
  co->FieldDefs().Add("FILLER", TFieldType::ftInteger);  // another kind than declared
  co->InternalOpen();
  ASSERT_NE(co->CO_NBR(), nullptr);
  EXPECT_EQ(co->CO_NBR()->FieldName(), "CO_NBR");
  EXPECT_EQ(co->GetFieldByIndex(1), co->CO_NBR());
  ASSERT_NE(co->GetFieldByIndex(270), nullptr);  // the widest table's last column
  EXPECT_EQ(co->GetFieldByIndex(270)->FieldName(), last);
  // An index past the last column gives null and does not throw.
  EXPECT_EQ(co->GetFieldByIndex(271), nullptr);
  EXPECT_EQ(co->NAME(), nullptr);  // a column the dataset does not hold
  // FILLER is in the dataset, but its field class is not the one the accessor returns, so the
  // accessor throws instead of answering null as for an absent column.
  EXPECT_THROW(co->FILLER(), zb::EInvalidCast);

  auto services = zb::Construct<TPR_SERVICES>();
  // The trailing underscore belongs to the column's name in the dictionary too, not just to the
  // accessor.
  EXPECT_EQ(services->TableClass().GetFieldSize("EXCLUDE_"), 1);
  services->FieldDefs().Add("EXCLUDE_", TFieldType::ftString, 1);
  services->InternalOpen();
  ASSERT_NE(services->EXCLUDE_(), nullptr);
  EXPECT_EQ(services->EXCLUDE_()->FieldName(), "EXCLUDE_");
}

// The process-wide databases under a context with the data access service.
class DictionaryDatabases : public ProxyFixture {
 protected:
  // A repeated InitDictionary does no harm, so this works whether or not the suite above has run
  // in the same process.
  void SetUp() override {
    ProxyFixture::SetUp();
    InitDictionary();
  }
  void RegisterDBAccess(IqxModuleRegister& reg) override {
    // The base registration is kept and the data access module is added to it.
    ProxyFixture::RegisterDBAccess(reg);
    RegisterDataAccessModule(reg);
  }
};

TEST_F(DictionaryDatabases, AccessorsHandOutTheContextsTablesWithTheirDatabasesClient) {
  ASSERT_NE(DM_SYSTEM_STATE(), nullptr);
  // These accessors are several names for one object, so the pointers themselves are compared.
  for (TDM_SYSTEM* system : {DM_SYSTEM_LOCAL(), DM_SYSTEM_MISC(), DM_SYSTEM_FEDERAL()})
    EXPECT_EQ(system, DM_SYSTEM_STATE());
  for (TDM_CLIENT* client : {DM_COMPANY(), DM_EMPLOYEE(), DM_PAYROLL()})
    EXPECT_EQ(client, DM_CLIENT());
  EXPECT_EQ(DM_CLIENT()->Name(), "");  // created, not read from a form

  // System, bureau and temporary tables always carry the client number -1; a client
  // table keeps the one its caller set.
  TSY_STATES* states = DM_SYSTEM_STATE()->GetSY_STATES();
  ASSERT_NE(states, nullptr);
  states->SetClientID(12);
  EXPECT_EQ(DM_SYSTEM_STATE()->GetSY_STATES(), states);
  // Read after the table has been fetched again, so this does not tell what ClientID answers
  // between the set and the fetch.
  EXPECT_EQ(states->ClientID(), -1);
  TSB_USER* user = DM_SERVICE_BUREAU()->GetSB_USER();
  user->SetClientID(12);
  EXPECT_EQ(DM_SERVICE_BUREAU()->GetSB_USER()->ClientID(), -1);
  TTMP_CO* tmp = DM_TEMPORARY()->GetTMP_CO();
  tmp->SetClientID(12);
  EXPECT_EQ(DM_TEMPORARY()->GetTMP_CO()->ClientID(), -1);
  TCO* co = DM_COMPANY()->GetCO();
  co->SetClientID(12);
  // Set through DM_COMPANY and read through DM_CLIENT: both hand out the same CO table, and
  // fetching it leaves the 12 alone.
  EXPECT_EQ(DM_CLIENT()->GetCO()->ClientID(), 12);
  EXPECT_EQ(co->Name(), "CO");
  // 609 is the last number of the client tables, as in the totals above.
  EXPECT_EQ(DM_PAYROLL()->GetCO_ADDITIONAL_INFO_VALUES()->TableClass().TableNumber(), 609);
  // Through the published property too.
  EXPECT_EQ(zb::GetObjectProp(*DM_EMPLOYEE(), *zb::GetPropInfo(*DM_EMPLOYEE(), "ee")),
            DM_EMPLOYEE()->GetEE());
}

}  // namespace
}  // namespace qx::test
