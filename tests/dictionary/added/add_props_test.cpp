// The additional dictionary properties and the added tables: the lists against their data
// file, the look-ups and the table base's class operations that read them, the start-up
// check, and the four added table classes in their databases.
#include "dictionary/added/add_props.h"

#include <gtest/gtest.h>

#include "data/access/data_access.h"
#include "dictgen/additional_data.h"
#include "dictionary/databases.h"
#include "support/client/fake_client.h"
#include "support/framework/framework_fixture.h"

namespace qx::test {
namespace {

using zb::TFieldType;

// Runs at program start, ahead of the suite set-up that initialises the dictionary.
const bool kAddPropsEnv = InstallFrameworkEnvironment();

// Reads the four dictionary files from the source tree whose path is compiled in, so that tree
// must be present when the test runs.
std::vector<dictgen::Database> AddPropsDatabases() {
  std::vector<dictgen::Database> dbs;
  for (const char* f : {"system", "temporary", "bureau", "client"})
    dbs.push_back(
        dictgen::ReadDatabaseFile(std::string(QX_SOURCE_DIR) + "/data/dictionary/" + f + ".txt"));
  return dbs;
}

dictgen::AdditionalData AddPropsData() {
  return dictgen::ReadAdditionalFile(std::string(QX_SOURCE_DIR) +
                                     "/data/dictionary/additional.txt");
}

// List entries hold functions that return the class, so the function is called before the name is
// compared. A table CO in the data file corresponds to the class name TCO.
AnsiString ClassOf(const TddTableClass& (*cls)()) { return cls().ClassName(); }

class AddProps : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the tests share one dictionary and must leave
  // it as it is.
  static void SetUpTestSuite() { InitDictionary(); }
};

TEST_F(AddProps, TheListsHoldTheirDataFileEntryForEntry) {
  const TddAddPropsLists& l = AddPropsLists();
  // The sizes are written out besides being compared with the file, so adding or removing an entry
  // in the data file means changing these numbers as well.
  EXPECT_EQ(l.References.size(), 97u);
  EXPECT_EQ(l.FillerSizes.size(), 31u);
  EXPECT_EQ(l.Versioning.size(), 6u);
  EXPECT_EQ(l.LargeBlobFields.size(), 2u);
  EXPECT_EQ(l.CopiedFromParent.size(), 144u);
  EXPECT_EQ(l.StorageTables.size(), 1u);
  EXPECT_EQ(l.HighVolumeTables.size(), 19u);

  const dictgen::AdditionalData data = AddPropsData();
  // The data file is itself checked against the databases first; an empty result means there were
  // no complaints.
  EXPECT_TRUE(dictgen::CheckAdditional(data, AddPropsDatabases()).empty());
  // A difference in length stops the test, because the loop uses one index for both lists.
  ASSERT_EQ(data.references.size(), l.References.size());
  for (size_t i = 0; i < data.references.size(); ++i) {
    const TddAddReferenceDesc& r = l.References[i];
    const dictgen::AddReference& d = data.references[i];
    EXPECT_EQ(ClassOf(r.DetailTable), "T" + d.detail.table) << i;
    EXPECT_EQ(r.DetailField, d.detail.column) << i;
    EXPECT_EQ(ClassOf(r.MasterTable), "T" + d.master.table) << i;
    EXPECT_EQ(r.MasterField, d.master.column) << i;
    // Each side names the program's database class of its table.
    EXPECT_EQ(&r.DetailDatabase(), GetDatabaseClassOfTable(r.DetailTable())) << i;
    EXPECT_EQ(&r.MasterDatabase(), GetDatabaseClassOfTable(r.MasterTable())) << i;
  }
  // The value argument picks the member to compare, so one lambda serves sizes and flags. A failed
  // ASSERT here leaves only the lambda, and the checks of the other lists still run.
  auto same_values = [](auto list, const std::vector<dictgen::TableValue>& want, auto value) {
    ASSERT_EQ(list.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(ClassOf(list[i].TableClass), "T" + want[i].table) << i;
      EXPECT_EQ(value(list[i]), want[i].value) << i;
    }
  };
  auto flag = [](const TddAddTableFlag& e) { return int(e.Flag); };
  same_values(l.FillerSizes, data.fillers, [](const TddAddFillerSize& e) { return e.Size; });
  same_values(l.Versioning, data.versioned, flag);
  same_values(l.StorageTables, data.storage, flag);
  same_values(l.HighVolumeTables, data.high_volume, flag);
  auto same_fields = [](std::span<const TddAddTableField> list,
                        const std::vector<dictgen::ColumnRef>& want) {
    ASSERT_EQ(list.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(ClassOf(list[i].TableClass), "T" + want[i].table) << i;
      EXPECT_EQ(list[i].FieldName, want[i].column) << i;
    }
  };
  same_fields(l.LargeBlobFields, data.large_blobs);
  same_fields(l.CopiedFromParent, data.copied);
}

// Column pairs of references, "OWN->OTHER".
std::vector<std::string> Pairs(const TddReferencesDesc& refs, const TddTableClass* only = nullptr) {
  // Each text is "TABLE:OWN->OTHER", built from the first column on each side; at(0) throws for a
  // reference without columns. When only is given, other tables are filtered out by the address of
  // their class.
  std::vector<std::string> out;
  for (const TddReferenceDesc& r : refs)
    if (!only || r.TableClass == only)
      out.push_back(r.TableClass->GetTableName() + ":" + r.OwnFields.at(0) + "->" +
                    r.OtherFields.at(0));
  return out;
}

TEST_F(AddProps, AdditionalReferencesComeFirstAndMirrorEachOther) {
  // Twelve parents from two columns, each to another table, ahead of the generated ones.
  const TddReferencesDesc ledger = TCO_GENERAL_LEDGER::ClassType().GetParentReferences();
  std::vector<std::string> first12 = Pairs(ledger);
  // Cuts off the generated references. With fewer than twelve entries, resize would pad with empty
  // strings and the comparison would fail.
  first12.resize(12);
  EXPECT_EQ(first12,
            (std::vector<std::string>{
                "CL_AGENCY:DATA_NBR->CL_AGENCY_NBR", "CO_E_D_CODES:DATA_NBR->CL_E_DS_NBR",
                "CO_STATES:DATA_NBR->CO_STATES_NBR", "CO_SUI:DATA_NBR->CO_SUI_NBR",
                "CO_WORKERS_COMP:DATA_NBR->CO_WORKERS_COMP_NBR",
                "CO_LOCAL_TAX:DATA_NBR->CO_LOCAL_TAX_NBR", "CO_DIVISION:LEVEL_NBR->CO_DIVISION_NBR",
                "CO_BRANCH:LEVEL_NBR->CO_BRANCH_NBR", "CO_DEPARTMENT:LEVEL_NBR->CO_DEPARTMENT_NBR",
                "CO_TEAM:LEVEL_NBR->CO_TEAM_NBR", "EE:LEVEL_NBR->EE_NBR",
                "CO_JOBS:LEVEL_NBR->CO_JOBS_NBR"}));
  // The additional references alone number twelve, so the twelve compared above are all of them.
  EXPECT_EQ(AddPropParentReferences(TCO_GENERAL_LEDGER::ClassType()).size(), 12u);
  ASSERT_GE(ledger.size(), 12u);
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(ledger[i].DatabaseClass, &TDM_CLIENT::ClassType());

  // The bureau's user refers into the temporary database, which sees it as a child.
  const TddReferencesDesc user = AddPropParentReferences(TSB_USER::ClassType());
  ASSERT_EQ(Pairs(user), (std::vector<std::string>{"TMP_CL:USER_FUNCTIONS->CUSTOM_CLIENT_NUMBER",
                                                   "CL:CL_NBR->CL_NBR"}));
  EXPECT_EQ(user[0].DatabaseClass, &TDM_TEMPORARY::ClassType());
  EXPECT_EQ(user[1].DatabaseClass, &TDM_CLIENT::ClassType());
  const TddReferencesDesc tmp_cl = TTMP_CL::ClassType().GetChildReferences();
  // Seen from the parent the columns change sides: USER_FUNCTIONS->CUSTOM_CLIENT_NUMBER in the
  // user's list becomes CUSTOM_CLIENT_NUMBER->USER_FUNCTIONS here. This is the full child list, so
  // the filter picks out the user's entry.
  ASSERT_EQ(Pairs(tmp_cl, &TSB_USER::ClassType()),
            std::vector<std::string>{"SB_USER:CUSTOM_CLIENT_NUMBER->USER_FUNCTIONS"});
  EXPECT_EQ(tmp_cl[0].DatabaseClass, &TDM_BUREAU::ClassType());

  // A register entry refers to another one of its own table.
  const TddTableClass& reg = TCO_BANK_ACCOUNT_REGISTER::ClassType();
  // The table is its own parent, so the same entry must turn up in both lists, the second time
  // with its columns swapped.
  EXPECT_EQ(
      Pairs(AddPropParentReferences(reg), &reg),
      std::vector<std::string>{
          "CO_BANK_ACCOUNT_REGISTER:MASTER_CO_BANK_ACCT_REG_NBR->CO_BANK_ACCOUNT_REGISTER_NBR"});
  EXPECT_EQ(
      Pairs(AddPropChildReferences(reg), &reg),
      std::vector<std::string>{
          "CO_BANK_ACCOUNT_REGISTER:CO_BANK_ACCOUNT_REGISTER_NBR->MASTER_CO_BANK_ACCT_REG_NBR"});

  // Every additional parent reference appears once among the children of its parent.
  size_t parents = 0, children = 0;
  // Each list entry adds at most 1 to each sum, however many pairs link its two tables, so 97
  // means that no entry lacks a match on either side.
  for (const TddAddReferenceDesc& r : AddPropsLists().References) {
    parents += Pairs(AddPropParentReferences(r.DetailTable()), &r.MasterTable()).size() > 0;
    children += Pairs(AddPropChildReferences(r.MasterTable()), &r.DetailTable()).size() > 0;
  }
  EXPECT_EQ(parents, 97u);
  EXPECT_EQ(children, 97u);
}

TEST_F(AddProps, ClassOperationsAnswerFromTheLists) {
  // A filler of -1 means the table has no listed size. A table in no list, such as TSY_COUNTY,
  // counts as versioned, whereas the temporary tables do not.
  struct Case {
    const TddTableClass& cls;
    int32_t filler;
    bool versioned, storage, high_volume;
  } cases[] = {
      {TSY_GL_AGENCY_REPORT::ClassType(), 3, true, false, false},  // the first of two entries
      {TCO_PR_ACH::ClassType(), 512, true, false, false},
      {TTMP_CO_PR_ACH::ClassType(), -1, false, false, false},  // temporary: no entry
      {TTMP_CO::ClassType(), -1, false, false, false},
      {TSY_STORAGE::ClassType(), -1, true, true, false},
      {TCL_BLOB::ClassType(), -1, false, false, false},
      {TPR_CHECK_LINES_DISTRIBUTED::ClassType(), -1, false, false, false},
      {TSY_CHANGE_LOG::ClassType(), -1, false, false, false},
      {TPR::ClassType(), 10, true, false, true},
      {TSB_MAIL_BOX_CONTENT::ClassType(), -1, true, false, true},
      {TSY_COUNTY::ClassType(), -1, true, false, false},  // in no list
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cls.ClassName());
    EXPECT_EQ(c.cls.FillerSize(), c.filler);
    EXPECT_EQ(c.cls.Versioned(), c.versioned);
    EXPECT_EQ(c.cls.StorageTable(), c.storage);
    EXPECT_EQ(c.cls.HighVolumeTable(), c.high_volume);
  }
  for (const TddTableClass* tmp : TemporaryTableClasses()) EXPECT_FALSE(tmp->Versioned());
  EXPECT_EQ(TCO::ClassType().GetParameters().size(), 1u);
  // A table without entries gives empty lists and no error.
  EXPECT_TRUE(AddPropParentReferences(TSY_COUNTY::ClassType()).empty());
  EXPECT_TRUE(AddPropChildReferences(TSY_COUNTY::ClassType()).empty());

  // Column names compare with case.
  EXPECT_TRUE(TCO_STATES::ClassType().FieldCopiedFromParent("CO_NBR"));
  EXPECT_FALSE(TCO_STATES::ClassType().FieldCopiedFromParent("co_nbr"));
  EXPECT_FALSE(TCO_STATES::ClassType().FieldCopiedFromParent("SY_STATES_NBR"));
  EXPECT_TRUE(TPR_CHECK_LINE_LOCALS::ClassType().FieldCopiedFromParent("PR_CHECK_LINES_NBR"));
  EXPECT_TRUE(TCL_PERSON::ClassType().LargeBlobField("PICTURE"));
  EXPECT_FALSE(TCL_PERSON::ClassType().LargeBlobField("picture"));
  EXPECT_TRUE(TCL_PERSON_DOCUMENTS::ClassType().LargeBlobField("DOCUMENT"));
  // An entry matches by table and column together: PICTURE counts for TCL_PERSON but not for TCO.
  EXPECT_FALSE(TCO::ClassType().LargeBlobField("PICTURE"));

  // A FILLER column of a table takes the listed size.
  auto co = zb::Construct<TCO>();
  TFieldType type = TFieldType::ftString;
  int32_t size = 1;
  bool required = true;
  // The arguments are changed in place: size goes in as 1 and comes out as the listed 60.
  co->AdjustFieldDef("FILLER", type, size, required);
  EXPECT_EQ(size, 60);
}

TEST_F(AddProps, StartUpCheckNamesTheFirstMissingTableOrColumn) {
  EXPECT_NO_THROW(CheckAddProps());
  // These lambdas capture nothing, so they convert to the function pointers that the list entries
  // hold.
  auto client = []() -> const TddDatabaseClass& { return TDM_CLIENT::ClassType(); };
  auto system = []() -> const TddDatabaseClass& { return TDM_SYSTEM::ClassType(); };
  auto co = []() -> const TddTableClass& { return TCO::ClassType(); };
  auto states = []() -> const TddTableClass& { return TSY_STATES::ClassType(); };
  auto person = []() -> const TddTableClass& { return TCL_PERSON::ClassType(); };
  struct Case {
    // The initialisers name the master's database, table and column first and then the detail's.
    TddAddReferenceDesc ref;
    TddAddTableField copied;
    // A missing table is reported with its database class, a missing column with its table class.
    // In the last case the lower-case sy_states_nbr passes and only CO_NBRX fails, so this check
    // ignores case, unlike FieldCopiedFromParent.
    const char* message;
  } cases[] = {
      // The detail table is not in the database named for it.
      {{system, states, "SY_STATES_NBR", system, person, "RESIDENTIAL_STATE_NBR"},
       {co, "CO_NBR"},
       "TDM_SYSTEM.CL_PERSON does not exist"},
      // The master table is not in the database named for it.
      {{client, states, "SY_STATES_NBR", client, person, "RESIDENTIAL_STATE_NBR"},
       {co, "CO_NBR"},
       "TDM_CLIENT.SY_STATES does not exist"},
      {{system, states, "SY_STATES_NBRX", client, person, "RESIDENTIAL_STATE_NBR"},
       {co, "CO_NBR"},
       "TSY_STATES.SY_STATES_NBRX does not exist"},
      {{system, states, "SY_STATES_NBR", client, person, "RESIDENTIAL_STATE"},
       {co, "CO_NBR"},
       "TCL_PERSON.RESIDENTIAL_STATE does not exist"},
      {{system, states, "sy_states_nbr", client, person, "RESIDENTIAL_STATE_NBR"},
       {co, "CO_NBRX"},
       "TCO.CO_NBRX does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The copy keeps the real entries in the other lists; only two are replaced, each by a span of
    // one entry. The spans point into cases and own nothing, so cases must outlive the call.
    TddAddPropsLists lists = AddPropsLists();
    lists.References = std::span(&c.ref, 1);
    lists.CopiedFromParent = std::span(&c.copied, 1);
    try {
      CheckAddProps(lists);
      // Reached only when nothing was thrown; without it, a check that accepts the bad entry would
      // pass the test.
      ADD_FAILURE() << "no failure";
    } catch (const zb::EAssertionFailed& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST_F(AddProps, AddedTablesAreRegisteredAndPublishedByTheirDatabases) {
  struct Case {
    const TddTableClass& cls;
    int32_t number;
    const char* base;
    const TddDatabaseClass& database;
  } cases[] = {
      {TPR_CHECK_LINES_DISTRIBUTED::ClassType(), 1001, "TddCLTable", TDM_CLIENT::ClassType()},
      {TSY_CHANGE_LOG::ClassType(), 1002, "TddSYTable", TDM_SYSTEM::ClassType()},
      {TSB_CHANGE_LOG::ClassType(), 1003, "TddSBTable", TDM_BUREAU::ClassType()},
      {TCL_CHANGE_LOG::ClassType(), 1004, "TddCLTable", TDM_CLIENT::ClassType()},
  };
  ASSERT_EQ(AddedTableClasses().size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.cls.ClassName());
    EXPECT_EQ(AddedTableClasses()[i], &c.cls);  // registration order
    EXPECT_EQ(c.cls.TableNumber(), c.number);
    EXPECT_EQ(c.cls.Rtti().Parent()->Name(), c.base);
    // The look-up gets the name in lower case and must still find the class, so it ignores case.
    EXPECT_EQ(&GetTableClassByName(zb::LowerCase(c.cls.GetTableName())), &c.cls);
    EXPECT_EQ(GetDatabaseClassByTableName(c.cls.GetTableName()), &c.database);
    EXPECT_EQ(c.database.PublishedTable(c.cls.GetTableName()), &c.cls);
    EXPECT_TRUE(c.cls.GetRequiredFields().empty());
    EXPECT_TRUE(c.cls.GetLogicalKeys().empty());
    EXPECT_TRUE(c.cls.GetChildReferences().empty());
    // Subtracting the base class's properties leaves the table's own, six for each of the four
    // tables.
    EXPECT_EQ(c.cls.Rtti().Properties().size() - c.cls.Rtti().Parent()->Properties().size(), 6u);
  }
  // The client database adds its two after the generated tables, in this order.
  const auto& props = TDM_CLIENT::StaticClass().Properties();
  EXPECT_EQ(props[props.size() - 2]->name, "PR_CHECK_LINES_DISTRIBUTED");
  EXPECT_EQ(props.back()->name, "CL_CHANGE_LOG");
  // TDM_CLIENT_ does not publish the change log, only TDM_CLIENT does, so a look-up has to go
  // through the latter.
  EXPECT_EQ(TDM_CLIENT_::ClassType().PublishedTable("CL_CHANGE_LOG"), nullptr);

  // The change logs: a 25-character table name, the other columns unsized; no parameters.
  for (const TddTableClass* log :
       {&TSY_CHANGE_LOG::ClassType(), &TSB_CHANGE_LOG::ClassType(), &TCL_CHANGE_LOG::ClassType()}) {
    EXPECT_EQ(log->GetFieldSize("TABLE_NAME"), 25);
    // The column name is matched with case: the lower-case name gives 0, the same answer as for a
    // column without a size.
    EXPECT_EQ(log->GetFieldSize("table_name"), 0);
    EXPECT_EQ(log->GetFieldSize("RECORD_NBR"), 0);
    EXPECT_EQ(log->GetFieldType("CREATION_DATE"), TFieldType::ftDateTime);
    EXPECT_EQ(log->Rtti().FindProperty("TRANSACTION_NBR")->index, 6);
    EXPECT_TRUE(log->GetParameters().empty());
    EXPECT_TRUE(log->GetParentReferences().empty());
  }
  // The check-line distribution: its own parameters and five client parents.
  const TddTableClass& dist = TPR_CHECK_LINES_DISTRIBUTED::ClassType();
  const TddParamList params = dist.GetParameters();
  // The count must be right before the entries are indexed. Their order is part of what is
  // checked.
  ASSERT_EQ(params.size(), 3u);
  EXPECT_EQ(params[0].Name, "DTYPE");
  EXPECT_EQ(params[0].DataType, TFieldType::ftString);
  EXPECT_EQ(params[0].Size, 1);
  EXPECT_EQ(params[1].Name, "PR");
  EXPECT_EQ(params[1].DataType, TFieldType::ftString);
  EXPECT_EQ(params[1].Size, 8000);
  EXPECT_EQ(params[2].Name, "CHANGE_DATE");
  EXPECT_EQ(params[2].DataType, TFieldType::ftDateTime);
  EXPECT_EQ(dist.GetFieldType("PERC"), TFieldType::ftFloat);
  const TddReferencesDesc parents = dist.GetParentReferences();
  // No filter is given, so this is the table's whole parent list, in order.
  EXPECT_EQ(Pairs(parents),
            (std::vector<std::string>{"PR_CHECK:PR_CHECK_NBR->PR_CHECK_NBR",
                                      "CO_DIVISION:CO_DIVISION_NBR->CO_DIVISION_NBR",
                                      "CO_BRANCH:CO_BRANCH_NBR->CO_BRANCH_NBR",
                                      "CO_DEPARTMENT:CO_DEPARTMENT_NBR->CO_DEPARTMENT_NBR",
                                      "CO_TEAM:CO_TEAM_NBR->CO_TEAM_NBR"}));
  for (const TddReferenceDesc& r : parents) EXPECT_EQ(r.DatabaseClass, &TDM_CLIENT::ClassType());
}

// The added tables through the process-wide databases under a context.
class AddedTablesInContext : public ProxyFixture {
 protected:
  void SetUp() override {
    ProxyFixture::SetUp();
    // This runs for each test of this fixture, besides the call in the suite above, so it has to
    // tolerate repeated calls in one process.
    InitDictionary();
  }
  void RegisterDBAccess(IqxModuleRegister& reg) override {
    // The base fixture's registrations are kept, and the data-access module is added after them.
    ProxyFixture::RegisterDBAccess(reg);
    RegisterDataAccessModule(reg);
  }
};

TEST_F(AddedTablesInContext, DatabasesHandOutTheAddedTables) {
  TPR_CHECK_LINES_DISTRIBUTED* dist = DM_PAYROLL()->GetPR_CHECK_LINES_DISTRIBUTED();
  // A null pointer has to stop the test here, since the next line dereferences it.
  ASSERT_NE(dist, nullptr);
  EXPECT_EQ(dist->Name(), "PR_CHECK_LINES_DISTRIBUTED");
  EXPECT_EQ(DM_CLIENT()->GetCL_CHANGE_LOG()->TableClass().TableNumber(), 1004);
  // The bureau and system tables carry -1 and not the number of the current client.
  EXPECT_EQ(DM_SERVICE_BUREAU()->GetSB_CHANGE_LOG()->ClientID(), -1);
  EXPECT_EQ(DM_SYSTEM_MISC()->GetSY_CHANGE_LOG()->ClientID(), -1);
  // The published property is found by its lower-case name and must yield the same object as the
  // getter, so access by name and by method share one table.
  EXPECT_EQ(zb::GetObjectProp(*DM_CLIENT(), *zb::GetPropInfo(*DM_CLIENT(), "cl_change_log")),
            DM_CLIENT()->GetCL_CHANGE_LOG());
}

}  // namespace
}  // namespace qx::test
