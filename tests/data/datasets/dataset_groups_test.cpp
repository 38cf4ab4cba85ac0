// Groups of datasets against the fake database server: the request names of one group
// opening (parent-linked children of closed and open parents, value lists, as-of dates),
// nothing sent when all are open, the lookup cycle, the condition pieces, and saving a group
// in one commit behind the payroll-in-process check.
#include "data/datasets/dataset_groups.h"

#include <gtest/gtest.h>

#include "client/proxies/global_flags_proxy.h"
#include "client/proxies/time_source_proxy.h"
#include "data/access/data_access.h"
#include "data/access/time_source.h"
#include "data/db_access_proxy.h"
#include "data/tables/dd_database.h"
#include "framework/core/context.h"
#include "framework/values/global_flag_info.h"
#include "support/data/fake_db_fixture.h"

namespace qx::test::groups {

using zb::TFieldType;
using zb::Variant;

// ---- a small client dictionary: CL <- CO <- EE <- EE_RATES, CO <- PR

const TddDatabaseClass& ClientDatabase();

// Columns is a parenthesised list of DdColumn.
#define GROUP_COLUMNS(...) __VA_ARGS__
#define GROUP_TABLE(Name, Number, Columns, ...)                            \
  class T##Name : public TddCLTable {                                      \
    DD_TABLE(T##Name, TddCLTable)                                          \
  };                                                                       \
  ZB_PUBLISHED(T##Name, TddCLTable, GROUP_COLUMNS Columns)                 \
  const TddTableData k##Name##Data{Number, {}, {}, {}, {__VA_ARGS__}, {}}; \
  DD_DEFINE_TABLE(T##Name, TddGeneratedTableClass<TddCLTableClass>, k##Name##Data)

constexpr TFieldType kGroupInt = TFieldType::ftInteger;
constexpr TFieldType kGroupText = TFieldType::ftString;

class TCL;
class TCO;
class TEE;
GROUP_TABLE(CL, 451, (DdColumn("CL_NBR", kGroupInt, 1)))
GROUP_TABLE(CO, 471,
            (DdColumn("CO_NBR", kGroupInt, 1), DdColumn("CL_NBR", kGroupInt, 2),
             DdColumn("NAME", kGroupText, 3), DdColumn("CITY", kGroupText, 4)),
            {&ClientDatabase, &TCL::ClassType, {"CL_NBR"}, {"CL_NBR"}})
GROUP_TABLE(EE, 500, (DdColumn("EE_NBR", kGroupInt, 1), DdColumn("CO_NBR", kGroupInt, 2)),
            {&ClientDatabase, &TCO::ClassType, {"CO_NBR"}, {"CO_NBR"}})
GROUP_TABLE(EE_RATES, 520,
            (DdColumn("EE_RATES_NBR", kGroupInt, 1), DdColumn("EE_NBR", kGroupInt, 2),
             DdColumn("RATE_AMOUNT", TFieldType::ftFloat, 3)),
            {&ClientDatabase, &TEE::ClassType, {"EE_NBR"}, {"EE_NBR"}})
GROUP_TABLE(PR, 560,
            (DdColumn("PR_NBR", kGroupInt, 1), DdColumn("CO_NBR", kGroupInt, 2),
             DdColumn("PAYROLL_TYPE", kGroupText, 3)),
            {&ClientDatabase, &TCO::ClassType, {"CO_NBR"}, {"CO_NBR"}})

class TDM_GROUPS : public TddCLDatabase {
  DD_DATABASE(TDM_GROUPS, TddCLDatabase)
 public:
  TCL* CL() const { return GetTableAs<TCL>(); }
  TCO* CO() const { return GetTableAs<TCO>(); }
  TEE* EE() const { return GetTableAs<TEE>(); }
  TEE_RATES* EE_RATES() const { return GetTableAs<TEE_RATES>(); }
  TPR* PR() const { return GetTableAs<TPR>(); }
};
ZB_PUBLISHED(TDM_GROUPS, TddCLDatabase, zb::Published("CL", &TDM_GROUPS::CL),
             zb::Published("CO", &TDM_GROUPS::CO), zb::Published("EE", &TDM_GROUPS::EE),
             zb::Published("EE_RATES", &TDM_GROUPS::EE_RATES), zb::Published("PR", &TDM_GROUPS::PR))
DD_DEFINE_DATABASE(TDM_GROUPS, TddLetterDatabaseClass<TddCLDatabaseClass, 'C'>)

const TddDatabaseClass& ClientDatabase() { return TDM_GROUPS::ClassType(); }

namespace {

const bool kDatasetGroupsEnv = InstallFrameworkEnvironment();

class DataSetGroups : public FakeDBFixture {
 protected:
  void SetUp() override {
    FakeDBFixture::SetUp();
    RegisterTableClasses({&TCL::ClassType(), &TCO::ClassType(), &TEE::ClassType(),
                          &TEE_RATES::ClassType(), &TPR::ClassType()});
    RegisterDictionaryDatabases({&TDM_GROUPS::ClassType(), nullptr, nullptr, nullptr});
    InitClientComponents();
    database = zb::Construct<TDM_GROUPS>();
  }
  void TearDown() override {
    database = nullptr;
    context = nullptr;
    manager->SetThreadContext(nullptr);
    FiniClientComponents();
    RegisterDictionaryDatabases({});
    UnRegisterTableClasses({&TCL::ClassType(), &TCO::ClassType(), &TEE::ClassType(),
                            &TEE_RATES::ClassType(), &TPR::ClassType()});
    FakeDBFixture::TearDown();
  }
  void RegisterDBAccess(IqxModuleRegister& reg) override {
    FakeDBFixture::RegisterDBAccess(reg);
    RegisterDataAccessModule(reg);
    RegisterTimeSourceModule(reg);
    RegisterGlobalFlagsManagerModule(reg);
  }

  // The wrapper names of the last load.
  std::vector<AnsiString> LastLoad() {
    std::vector<TFakeDBServer::LoadEntry> load = server.Loads().back();
    std::vector<AnsiString> names;
    for (const auto& [provider, name] : load) names.push_back(provider + " " + name);
    return names;
  }
  int32_t Company(const char* name, const char* city) {
    return server.Insert(1, "CO", {{"NAME", Variant(name)}, {"CITY", Variant(city)}});
  }
  int32_t Employee(int32_t co) { return server.Insert(1, "EE", {{"CO_NBR", Variant(co)}}); }
  int32_t Rate(int32_t ee, double amount) {
    return server.Insert(1, "EE_RATES",
                         {{"EE_NBR", Variant(ee)}, {"RATE_AMOUNT", Variant(amount)}});
  }
  static std::string Column(TqxClientDataSet& rows, const char* name) {
    std::string out;
    for (rows.First(); !rows.Eof(); rows.Next())
      out += (out.empty() ? "" : ",") + rows.FieldByName(name)->AsString();
    return out;
  }

  Ref<TDM_GROUPS> database;
};

TEST_F(DataSetGroups, AGroupOpensParentFirstWithOneRequestAndChildrenFollowTheParentsRows) {
  int32_t acme = Company("Acme", "Springfield");
  int32_t other = Company("Other", "Shelbyville");
  int32_t e1 = Employee(acme), e2 = Employee(acme), e3 = Employee(other);
  Rate(e1, 5);
  int32_t r2 = Rate(e2, 20);
  Rate(e3, 30);
  TCO* co = database->CO();
  TEE* ee = database->EE();
  TEE_RATES* rates = database->EE_RATES();
  SetDataSetCondition(*co, "CITY = 'Springfield'", true);
  SetConditionFromParent(*ee, 1, "CO_NBR", *co, "");
  // An own condition may hold "@": everything after the sixth "@" is the own part.
  SetConditionFromParent(*rates, 1, "EE_NBR", *ee, "RATE_AMOUNT > 10 or NAME_OF = 'a@b'");
  EXPECT_EQ(GetConditionLinkField(*rates), "EE_NBR");
  EXPECT_EQ(GetConditionOwnPart(*rates), "RATE_AMOUNT > 10 or NAME_OF = 'a@b'");
  EXPECT_EQ(GetConditionMaster(*rates).get(), ee);
  SetConditionFromParent(*rates, 1, "EE_NBR", *ee, "RATE_AMOUNT > 10");

  // Given child first: the group still asks for each parent before its children.
  size_t loads = server.Loads().size();
  OpenDataSets(
      {Ref<TqxClientDataSet>(rates), Ref<TqxClientDataSet>(ee), Ref<TqxClientDataSet>(co)});
  ASSERT_EQ(server.Loads().size(), loads + 1);
  EXPECT_EQ(LastLoad(),
            (std::vector<AnsiString>{
                "CO_PROV SELECT=\"CITY = 'Springfield'\",LOADVALS=\"CO_NBR\"",
                "EE_PROV SELECT=\"\",UPFIELD=CO_NBR,UPPROVIDER=CO_PROV,LOADVALS=\"EE_NBR\"",
                "EE_RATES_PROV SELECT=\"RATE_AMOUNT > 10\",UPFIELD=EE_NBR,UPPROVIDER=EE_PROV",
            }));
  EXPECT_EQ(Column(*co, "CO_NBR"), std::to_string(acme));
  EXPECT_EQ(Column(*ee, "EE_NBR"), std::to_string(e1) + "," + std::to_string(e2));
  EXPECT_EQ(Column(*rates, "EE_RATES_NBR"), std::to_string(r2));
  EXPECT_EQ(co->ClientID(), 1);  // a client table takes the current client
  EXPECT_TRUE(co->LoadValues().empty());

  // All open: nothing is sent.
  OpenDataSets({Ref<TqxClientDataSet>(co), Ref<TqxClientDataSet>(ee)});
  EXPECT_EQ(server.Loads().size(), loads + 1);

  // A child of an open parent is selected by the parent's values; the date is written with
  // a point.
  rates->Close();
  rates->DefaultAsOfDate = false;
  rates->SetAsOfDate(45000.25);
  rates->Open();
  EXPECT_EQ(LastLoad(), (std::vector<AnsiString>{"EE_RATES_PROV SELECT=\"(EE_NBR in (" +
                                                 std::to_string(e1) + "," + std::to_string(e2) +
                                                 ") ) and (RATE_AMOUNT > 10)\",ASOF=45000.25"}));
  EXPECT_EQ(Column(*rates, "EE_RATES_NBR"), std::to_string(r2));

  // A closed parent outside the group is an assertion failure; nothing is sent.
  co->Close();
  ee->Close();
  EXPECT_THROW(OpenDataSets({Ref<TqxClientDataSet>(ee)}), zb::EAssertionFailed);
  EXPECT_EQ(server.Loads().size(), loads + 2);
}

TEST_F(DataSetGroups, AnOpenParentsKeysBecomeValueListsOrARange) {
  TCO* co = database->CO();
  co->FieldDefs().Add("CO_NBR", TFieldType::ftInteger);
  TEE* ee = database->EE();
  struct Case {
    int32_t first, count;
    std::string condition;
  };
  // The keys from..to, separated by commas.
  auto keys = [](int32_t from, int32_t to) {
    std::string s;
    for (int32_t k = from; k <= to; ++k) s += (k == from ? "" : ",") + std::to_string(k);
    return s;
  };
  // Three lists of 996 four-digit and 2,576 five-digit keys: 3 x ("CO_NBR in (" + ") ") +
  // 2 x " or " + 3,984 + 12,880 digits + 3,569 commas = 20,480 characters.
  const std::string longest = "(CO_NBR in (" + keys(9004, 10402) + ")  or CO_NBR in (" +
                              keys(10403, 11802) + ")  or CO_NBR in (" + keys(11803, 12575) + ") )";
  ASSERT_EQ(longest.size(), 20480u + 2);
  const Case cases[] = {
      // 2,800 rows: lists of 1399, 1400 and 1 values; each list ends with ") ", the lists
      // are joined by " or ".
      {1, 2800,
       "(CO_NBR in (" + keys(1, 1399) + ")  or CO_NBR in (" + keys(1400, 2799) +
           ")  or CO_NBR in (2800) )"},
      // 20,480 characters are still lists; one more (the first key one digit shorter, the
      // last one longer) gives the smallest and largest key.
      {9004, 3572, longest},
      {9005, 3572, "(CO_NBR between 9005 and 12576)"},
      {100000, 3000, "(CO_NBR between 100000 and 102999)"},
      {1, 0, "1=0"},
      {-5, 1, "(CO_NBR in (-5) )"},
  };
  for (const Case& c : cases) {
    co->Close();
    co->CreateDataSet();
    for (int32_t k = c.first; k < c.first + c.count; ++k) co->AppendRecord({Variant(k)});
    ee->Close();
    SetConditionFromParent(*ee, 1, "CO_NBR", *co, "");
    OpenDataSets({Ref<TqxClientDataSet>(ee)});
    EXPECT_EQ(LastLoad(), std::vector<AnsiString>{"EE_PROV SELECT=\"" + c.condition + "\""})
        << c.first << " " << c.count;
    EXPECT_TRUE(ee->Active());
  }
  EXPECT_THROW(BuildMasterValuesCondition("CO_NBR", nullptr), zb::EAssertionFailed);
}

TEST_F(DataSetGroups, ALinkColumnOutsideTheDictionaryIsRefusedBeforeARequestLeaves) {
  TCO* co = database->CO();
  TEE* ee = database->EE();
  co->FieldDefs().Add("CO_NBR", TFieldType::ftInteger);
  co->FieldDefs().Add("NAME", TFieldType::ftString, 40);
  const struct {
    const char* column;
    const char* refusal;
  } cases[] = {
      {"CO_NBR) or (1=1", "Column CO_NBR) or (1=1 is not in the dictionary of table CO"},
      {"CO_NBR,UPPROVIDER=PR_PROV",
       "Column CO_NBR,UPPROVIDER=PR_PROV is not in the dictionary "
       "of table CO"},
      {"NO_SUCH_NBR", "Column NO_SUCH_NBR is not in the dictionary of table CO"},
      {"NAME", "Column NAME is not in the dictionary of table EE"},  // the parent's only
  };
  const size_t loads = server.Loads().size();
  // The parent closed (",UPFIELD=" and the parent's ",LOADVALS="), then open (value lists).
  for (bool parentOpen : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.column) + (parentOpen ? " open" : " closed"));
      co->Close();
      if (parentOpen) {
        co->CreateDataSet();
        co->AppendRecord({Variant(1), Variant("Acme")});
      }
      ee->Close();
      SetConditionFromParent(*ee, 1, c.column, *co, "");
      try {
        OpenDataSets({Ref<TqxClientDataSet>(co), Ref<TqxClientDataSet>(ee)});
        ADD_FAILURE() << "not refused";
      } catch (const zb::EDatabaseError& e) {
        EXPECT_EQ(e.Message(), c.refusal);
      }
      EXPECT_EQ(server.Loads().size(), loads);
      EXPECT_TRUE(co->LoadValues().empty());
      EXPECT_FALSE(ee->Active());
    }
  }
  // A column the caller adds to the values to keep is checked too.
  co->Close();
  ee->SetRetrieveCondition("");
  co->AddLoadValue("CITY\",UPFIELD=\"x");
  EXPECT_THROW(OpenDataSets({Ref<TqxClientDataSet>(co)}), zb::EDatabaseError);
  EXPECT_EQ(server.Loads().size(), loads);

  // A known column in other letters goes out as the dictionary spells it.
  co->LoadValues().clear();
  SetConditionFromParent(*ee, 1, "co_nbr", *co, "");
  OpenDataSets({Ref<TqxClientDataSet>(co), Ref<TqxClientDataSet>(ee)});
  EXPECT_EQ(LastLoad(),
            (std::vector<AnsiString>{"CO_PROV SELECT=\"\",LOADVALS=\"CO_NBR\"",
                                     "EE_PROV SELECT=\"\",UPFIELD=CO_NBR,UPPROVIDER=CO_PROV"}));
}

// A plain dataset whose lookup column NAME looks into `into` by KEY.
void AddLookup(TqxClientDataSet& ds, TqxClientDataSet& into) {
  ds.AddField("KEY", TFieldType::ftInteger);
  zb::TzbField* f = ds.AddField("LOOKED", TFieldType::ftString, 20, zb::TFieldKind::fkLookup);
  f->LookupDataSet = &into;
  f->KeyFields = "KEY";
  f->LookupKeyFields = "KEY";
  f->LookupResultField = "LOOKED";
}

TEST_F(DataSetGroups, LookupDataSetsJoinTheGroupAndACycleIsRefused) {
  // EE shows its company's name: CO is looked up, so it joins the group in front of EE.
  int32_t acme = Company("Acme", "Springfield");
  Employee(acme);
  TCO* co = database->CO();
  TEE* ee = database->EE();
  ee->AddField("EE_NBR", TFieldType::ftInteger);
  ee->AddField("CO_NBR", TFieldType::ftInteger);
  zb::TzbField* name = ee->AddField("CO_NAME", TFieldType::ftString, 40, zb::TFieldKind::fkLookup);
  name->LookupDataSet = co;
  name->KeyFields = "CO_NBR";
  name->LookupKeyFields = "CO_NBR";
  name->LookupResultField = "NAME";
  TArrayDS group{Ref<TqxClientDataSet>(ee)};
  OpenDataSetArray(group);
  ASSERT_EQ(group.size(), 2u);
  EXPECT_EQ(group[0].get(), co);
  EXPECT_EQ(LastLoad(), (std::vector<AnsiString>{"CO_PROV SELECT=\"\"", "EE_PROV SELECT=\"\""}));
  EXPECT_TRUE(co->Active());

  // A dataset added by OnAddLookups of another client or date is closed and aligned.
  auto extra = zb::Construct<TqxClientDataSet>();
  extra->SetClientID(3);
  extra->FieldDefs().Add("K", TFieldType::ftInteger);
  extra->CreateDataSet();
  extra->DefaultAsOfDate = false;
  ee->OnAddLookups = [&](TArrayDS& more) { more.push_back(extra); };
  ee->DefaultAsOfDate = false;
  ee->SetAsOfDate(45000);
  TArrayDS added;
  AddLookupDataSets(*ee, added);
  ASSERT_EQ(added.size(), 3u);
  EXPECT_EQ(added.back().get(), extra.get());
  EXPECT_FALSE(extra->Active());
  EXPECT_EQ(extra->ClientID(), ee->ClientID());
  EXPECT_EQ(extra->AsOfDate(), 0);  // its date is its own without DefaultAsOfDate
  EXPECT_FALSE(co->Active());       // the lookup dataset follows the new date
  EXPECT_EQ(co->AsOfDate(), 45000);

  auto a = zb::Construct<TqxClientDataSet>();
  auto b = zb::Construct<TqxClientDataSet>();
  AddLookup(*a, *b);
  AddLookup(*b, *a);
  TArrayDS cycle{a};
  try {
    AddLookupDataSets(*a, cycle);
    FAIL() << "no assertion";
  } catch (const zb::EAssertionFailed& e) {
    EXPECT_EQ(e.Message(), "You can't do cross references for lookup fields");
  }
  // The in-progress marks are gone: with lookups of one side off, it works.
  b->SetLookupsEnabled(false);
  TArrayDS fine;
  AddLookupDataSets(*a, fine);
  EXPECT_EQ(fine.size(), 1u);
}

// A company row with every column the fake requires.
void FillCompany(TqxClientDataSet& co, const char* name) {
  co.FieldByName("CUSTOM_COMPANY_NUMBER")->SetAsString(name);
  co.FieldByName("NAME")->SetAsString(name);
  co.FieldByName("CITY")->SetAsString("Springfield");
  co.FieldByName("STATE")->SetAsString("IL");
  co.FieldByName("START_DATE")->SetAsDateTime(45000);
  co.FieldByName("TERMINATION_CODE")->SetAsString("A");
  co.FieldByName("FEIN")->SetAsString("123456789");
}

TEST_F(DataSetGroups, AGroupIsSavedInOneCommitAndOnlyWithChanges) {
  int32_t acme = Company("Acme", "Springfield");
  Employee(acme);
  TCO* co = database->CO();
  TEE* ee = database->EE();
  OpenDataSets({Ref<TqxClientDataSet>(co), Ref<TqxClientDataSet>(ee)});
  int32_t commits = server.Commits();
  ApplyDataSetChanges({Ref<TqxClientDataSet>(co), Ref<TqxClientDataSet>(ee)});
  EXPECT_EQ(server.Commits(), commits);  // no changes, no transaction

  co->Edit();
  co->FieldByName("NAME")->SetAsString("Acme Ltd");
  co->Post();
  co->Append();
  FillCompany(*co, "New");
  co->Post();
  int32_t temp = co->FieldByName("CO_NBR")->AsInteger();
  EXPECT_LT(temp, 0);
  ee->Edit();
  ee->FieldByName("CO_NBR")->SetAsInteger(temp);
  ee->FieldByName("CUSTOM_EMPLOYEE_NUMBER")->SetAsString("E1");
  ee->Post();
  CommitDataSets({Ref<TqxClientDataSet>(co), Ref<TqxClientDataSet>(ee)});
  EXPECT_EQ(server.Commits(), commits + 1);
  EXPECT_FALSE(co->HasChanges());
  EXPECT_FALSE(ee->HasChanges());
  int32_t newKey = ee->FieldByName("CO_NBR")->AsInteger();
  EXPECT_GT(newKey, acme);
  EXPECT_EQ(server.Value(1, "CO", acme, "NAME").AsString(), "Acme Ltd");
  EXPECT_EQ(server.Value(1, "CO", newKey, "NAME").AsString(), "New");

  // Changes of two clients in one save: refused before any transaction.
  auto otherClient = zb::Construct<TqxClientDataSet>();
  otherClient->SetName("EE");
  otherClient->SetProviderName("EE_PROV");
  otherClient->FieldDefs().Add("EE_NBR", TFieldType::ftInteger);
  otherClient->SetClientID(2);
  otherClient->CreateDataSet();
  otherClient->AppendRecord({Variant(-7)});
  ASSERT_TRUE(co->Locate("CO_NBR", Variant(acme), 0));
  co->Edit();
  co->FieldByName("NAME")->SetAsString("Acme again");
  co->Post();
  try {
    ApplyDataSetChanges({Ref<TqxClientDataSet>(co), otherClient});
    FAIL() << "no assertion";
  } catch (const zb::EAssertionFailed& e) {
    EXPECT_EQ(e.Message(), "Can't save data for multiple clients!");
  }
  EXPECT_EQ(server.Commits(), commits + 1);
  EXPECT_TRUE(co->HasChanges());

  // A save the server refuses (a new record with a key that exists) is rolled back: the
  // changes are pending again and the next save starts a transaction of its own.
  co->Append();
  FillCompany(*co, "Twin");
  co->FieldByName("CO_NBR")->SetAsInteger(acme);
  co->Post();
  EXPECT_THROW(ApplyDataSetChanges({Ref<TqxClientDataSet>(co)}), EFakeDatabaseError);
  EXPECT_EQ(server.Commits(), commits + 2);
  EXPECT_TRUE(co->HasChanges());
  EXPECT_FALSE(co->ControlsDisabled());
  ASSERT_TRUE(co->Locate("NAME", Variant("Twin"), 0));
  co->Edit();
  co->FieldByName("CO_NBR")->SetAsInteger(-50);
  co->Post();
  ApplyDataSetChanges({Ref<TqxClientDataSet>(co)});
  EXPECT_EQ(server.Commits(), commits + 3);
  EXPECT_EQ(server.Value(1, "CO", acme, "NAME").AsString(), "Acme again");
}

TEST_F(DataSetGroups, ASaveDateLosesItsTimeTowardZero) {
  // Days before 1899-12-30 count down from 0; their time of day is the fraction's size.
  const struct { double asOf, saved; } cases[] = {{45000.75, 45000}, {-700.75, -700}, {-1.5, -1}};
  int32_t temporaryKey = -1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asOf);
    auto co = zb::Construct<TqxClientDataSet>();
    co->SetName("CO");
    co->SetProviderName("CO_PROV");
    co->SetClientID(1);
    co->FieldDefs().Add("CO_NBR", TFieldType::ftInteger);
    for (const char* text :
         {"CUSTOM_COMPANY_NUMBER", "NAME", "CITY", "STATE", "TERMINATION_CODE", "FEIN"})
      co->FieldDefs().Add(text, TFieldType::ftString, 40);
    co->FieldDefs().Add("START_DATE", TFieldType::ftDate);
    co->DefaultAsOfDate = false;
    co->SetAsOfDate(c.asOf);
    co->CreateDataSet();
    co->Append();
    FillCompany(*co, "Dated");
    co->FieldByName("CO_NBR")->SetAsInteger(temporaryKey--);
    co->Post();
    ApplyDataSetChanges({co});
    const int32_t key = co->FieldByName("CO_NBR")->AsInteger();
    ASSERT_GT(key, 0);
    EXPECT_EQ(server.Value(1, "CO", key, "EFFECTIVE_DATE").AsDouble(), c.saved);
  }
}

TEST_F(DataSetGroups, APayrollInProcessStopsPayrollSavesButNotAdjustments) {
  board->ActivateModules();
  TPR* pr = database->PR();
  pr->FieldDefs().Add("PR_NBR", TFieldType::ftInteger);
  pr->FieldDefs().Add("CO_NBR", TFieldType::ftInteger);
  pr->FieldDefs().Add("PAYROLL_TYPE", TFieldType::ftString, 1);
  pr->CreateDataSet();
  pr->AppendRecord({Variant(7), Variant(5), Variant("R")});
  pr->CheckPointChanges();
  // Another user processes company 5 of client 1.
  Ref<IqxGlobalFlagsManager> flags = MainboardGlobalFlagsManager();
  ASSERT_NE(flags, nullptr);
  Ref<IqxContext> bob = manager->CreateThreadContext("bob@dom", "pw2", "", "second");
  Ref<IqxGlobalFlagInfo> info;
  ASSERT_TRUE(flags->TryLock("CoPayrollOperation", "1_5", info));
  manager->SetThreadContext(context);

  auto check = zb::Construct<TqxClientDataSet>();
  check->SetName("PR_CHECK");
  try {
    ApplyDataSetChanges({check});
    FAIL() << "no refusal";
  } catch (const ELockedResource& e) {
    EXPECT_EQ(e.Message(),
              "A payroll for this company is being processed by bob. You can not make payroll "
              "changes.");
    EXPECT_EQ(e.HelpContext(), 1000019);
  }
  // A dataset not named PR..., or a tax adjustment payroll, is not checked.
  auto other = zb::Construct<TqxClientDataSet>();
  other->SetName("CO");
  EXPECT_NO_THROW(ApplyDataSetChanges({other}));
  pr->Edit();
  pr->FieldByName("PAYROLL_TYPE")->SetAsString("T");
  pr->Post();
  EXPECT_NO_THROW(ApplyDataSetChanges({check}));
}

TEST_F(DataSetGroups, AServerRoutineGroupRunsInTheTransactionAndNeedsAUser) {
  server.Insert(1, "PR", {{"PR_NBR", Variant(7)}, {"CO_NBR", Variant(5)}});
  TPR* pr = database->PR();
  StartDBTransaction({kDBKindClient});
  Ref<TExecDSWrapper> lock = TExecDSWrapper::Create(";LOCK_PR");
  lock->SetIntegerParam("Pr_Nbr", 7);
  pr->DataRequest(lock->AsExecDSWrapper());
  EXPECT_FALSE(pr->Active());
  EXPECT_FALSE(server.PayrollLocked(1, 7));
  CommitDBTransaction();
  EXPECT_TRUE(server.PayrollLocked(1, 7));
  EXPECT_EQ(pr->PendingRequest, nullptr);

  // Without a user account a routine fails; a plain load stays a silent no-op.
  manager->SetThreadContext(nullptr);
  auto plain = zb::Construct<TqxClientDataSet>();
  EXPECT_NO_THROW(OpenDataSets({plain}));
  EXPECT_FALSE(plain->Active());
  plain->PendingRequest = TExecDSWrapper::Create(";UNLOCK_PR")->AsExecDSWrapper();
  EXPECT_THROW(OpenDataSets({plain}), zb::Exception);
  manager->SetThreadContext(context);
  EXPECT_TRUE(server.PayrollLocked(1, 7));
}

}  // namespace
}  // namespace qx::test::groups

#undef GROUP_TABLE
#undef GROUP_COLUMNS
