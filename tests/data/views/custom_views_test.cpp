// The custom views of a context and the requests sent through them, against the fake
// database server behind the real database-access proxy.
#include "data/views/custom_views.h"

#include <gtest/gtest.h>

#include "data/access/data_access.h"
#include "data/views/named_requests.h"
#include "framework/core/context.h"
#include "support/data/fake_db_fixture.h"
#include "support/framework/framework_fixture.h"

namespace qx::test {
namespace {

// Initialising this constant runs the call while the test program starts, before any test body, so
// no test has to make it.
const bool kCustomViewsEnv = InstallFrameworkEnvironment();

using zb::Variant;

class CustomViews : public DataOnFakeDB {
 protected:
  void TearDown() override {
    // The grants are set through a static function and not on the fixture, so a right granted in
    // one test could still hold in the next if it were not cleared here.
    FakeSecurity::SetGrantedFunctions({});
    DataOnFakeDB::TearDown();
  }

  // The (provider, client number) of the first entry of every data request sent so far.
  std::vector<std::pair<AnsiString, int32_t>> RequestEntries() {
    std::vector<std::pair<AnsiString, int32_t>> entries;
    for (const Ref<IqxDatagram>& r : client->Requests()) {
      if (r->GetHeader()->GetMethod() != "DBAccess.GetDataSets") continue;
      Ref<zb::IQxDualStream> s =
          zb::As<zb::IQxDualStream>(r->GetParams()->GetValue("DataSetParams").AsInterface())
              ->Clone();
      s->SetPosition(0);
      // Reading the name into a local fixes the order of the two reads. As two arguments of one
      // call they could be evaluated in either order, and the number would then be read from the
      // wrong place.
      AnsiString provider = s->ReadString();
      entries.emplace_back(provider, s->ReadInteger());
    }
    return entries;
  }
  // Payrolls 1 and 2 on the two check dates, each with check 1 or 2 of employee 10.
  void TwoPayrollChecks(double firstDate, double secondDate) {
    for (int n : {1, 2}) {
      server.Insert(
          1, "PR",
          {{"PR_NBR", Variant(n)}, {"CHECK_DATE", Variant::Date(n == 1 ? firstDate : secondDate)}});
      server.Insert(
          1, "PR_CHECK",
          {{"PR_CHECK_NBR", Variant(n)}, {"EE_NBR", Variant(10)}, {"PR_NBR", Variant(n)}});
    }
  }
  int Sent(const char* method) {
    int n = 0;
    // Each comparison adds 0 or 1. The count covers the whole test so far, so a later expectation
    // includes what an earlier one already counted.
    for (const Ref<IqxDatagram>& r : client->Requests()) n += r->GetHeader()->GetMethod() == method;
    return n;
  }
};

// Joins the column's text of all rows with commas, for example "2,3"; no rows give an empty
// string. The cursor is left at Eof, so a caller that needs a current row must move it.
std::string ViewColumn(TqxClientDataSet& ds, const char* name) {
  std::string out;
  for (ds.First(); !ds.Eof(); ds.Next())
    out += (out.empty() ? "" : ",") + ds.FieldByName(name)->AsString();
  return out;
}

TEST_F(CustomViews, EachViewIsMadeOncePerContextWithItsProviderAndClient) {
  struct View {
    Ref<TqxClientDataSet> (*get)();
    const char* name;
    const char* provider;
    int32_t client;
  } views[] = {
      {GetCustomClientView, "CL_CUSTOM_VIEW", "CL_CUSTOM_PROV", 1},
      {GetCustomTempView, "TEMP_CUSTOM_VIEW", "TEMP_CUSTOM_PROV", -1},
      {GetCustomSystemView, "SY_CUSTOM_VIEW", "SY_CUSTOM_PROV", -1},
      {GetCustomBureauView, "SB_CUSTOM_VIEW", "SB_CUSTOM_PROV", -1},
      {GetHistoryView, "HISTORY_VIEW", "HISTORY_VIEW", -1},
  };
  Ref<zb::TComponent> owner = ContextDataAccess()->GetDataSetsOwner();
  for (const View& v : views) {
    Ref<TqxClientDataSet> view = v.get();
    EXPECT_EQ(view->Name(), v.name);
    EXPECT_EQ(view->ProviderName(), v.provider);
    EXPECT_EQ(view->ClientID(), v.client) << v.name;
    EXPECT_EQ(view->Owner(), owner.get());
    EXPECT_EQ(v.get(), view);
  }
  EXPECT_EQ(RemoteServerDataModule::CustomSystemView(), GetCustomSystemView());
  // A shared view's client number is set only when it is made.
  GetCustomSystemView()->SetClientID(5);
  EXPECT_EQ(GetCustomSystemView()->ClientID(), 5);

  // The client view follows the current client, and closes on a change.
  Ref<TqxClientDataSet> clientView = GetCustomClientView();
  // The view has to be open before the client changes, or finding it closed at the end would prove
  // nothing. CreateDataSet opens it locally from the field definition.
  clientView->FieldDefs().Add("N", zb::TFieldType::ftInteger);
  clientView->CreateDataSet();
  DBAccess()->SetCurrentClient(2);
  // The view is asked for again before its number and state are read, so the test fixes what holds
  // after the getter, not after SetCurrentClient alone.
  EXPECT_EQ(GetCustomClientView(), clientView);
  EXPECT_EQ(clientView->ClientID(), 2);
  EXPECT_FALSE(clientView->Active());
}

TEST_F(CustomViews, AComponentOfAViewsNameThatIsNoDataSetIsRefused) {
  // The plain component goes into the owner the views live in and takes the name before the getter
  // is called. The getter must then fail on it instead of making a second component of that name.
  Ref<zb::TComponent> other =
      zb::TComponent::Create<zb::TComponent>(ContextDataAccess()->GetDataSetsOwner().get());
  other->SetName("HISTORY_VIEW");
  EXPECT_THROW(GetHistoryView(), zb::EInvalidCast);
}

TEST_F(CustomViews, CustomDataAndCustomQueriesLoadTheServersAnswer) {
  for (int i = 1; i <= 3; ++i)
    server.Insert(1, "CO", {{"CO_NBR", Variant(i)}, {"NAME", Variant("Co" + std::to_string(i))}});
  for (int i = 10; i <= 12; ++i)
    server.Insert(1, "EE", {{"EE_NBR", Variant(i)}, {"CO_NBR", Variant(i == 12 ? 2 : 1)}});

  // A named query of the client view, for the current client.
  Ref<TExecDSWrapper> wrapper = TExecDSWrapper::Create("GenericSelect2CurrentWithCondition");
  // The macros fill in the template, with T1 as EE and T2 as CO. The condition drops employee 10;
  // employee 11 belongs to company 1 and 12 to company 2, hence "11,12/Co1,Co2".
  wrapper->GetMacros()->AddValue("COLUMNS", Variant("T1.EE_NBR, T2.NAME"));
  wrapper->GetMacros()->AddValue("TABLE1", Variant("EE"));
  wrapper->GetMacros()->AddValue("TABLE2", Variant("CO"));
  wrapper->GetMacros()->AddValue("JOINFIELD", Variant("CO"));
  wrapper->GetMacros()->AddValue("CONDITION", Variant("T1.EE_NBR > 10"));
  auto target = zb::Construct<TqxClientDataSet>();
  RemoteServerDataModule::GetCustomClientData(*target, Ref<IExecDSWrapper>(wrapper));
  EXPECT_EQ(ViewColumn(*target, "EE_NBR") + "/" + ViewColumn(*target, "NAME"), "11,12/Co1,Co2");
  ASSERT_EQ(RequestEntries().size(), 1u);
  EXPECT_EQ(RequestEntries()[0], (std::pair<AnsiString, int32_t>("CL_CUSTOM_PROV", 1)));

  // A query by name with its parameters, through the provider of the letter, client 0.
  Ref<zb::IzbListOfValues> params = zb::Construct<zb::TzbListOfValues>();
  params->AddValue("Nbr", Variant(2));
  struct Case {
    char letter;
    const char* provider;
  } cases[] = {{'C', "CL_CUSTOM_PROV"},
               {'S', "SY_CUSTOM_PROV"},
               {'B', "SB_CUSTOM_PROV"},
               {'T', "TEMP_CUSTOM_PROV"},
               {'X', "TEMP_CUSTOM_PROV"}};
  // The letter changes only the provider, and each case returns the same rows, companies 2 and 3.
  // X has no provider of its own and goes the same way as T.
  for (const Case& c : cases) {
    auto ds = zb::Construct<TqxClientDataSet>();
    RunCustomQuery(*ds, "SELECT NAME FROM CO WHERE CO_NBR >= :Nbr", c.letter, params);
    EXPECT_EQ(ViewColumn(*ds, "NAME"), "Co2,Co3");
    // The entries grow with each query, so the latest is at the back. Its client number is 0
    // although the current client is 1.
    EXPECT_EQ(RequestEntries().back(), (std::pair<AnsiString, int32_t>(c.provider, 0)));
  }
}

TEST_F(CustomViews, ACustomQueryAsksAgainWhileTheAnswerIsEmptyUpToTenTimes) {
  server.Insert(1, "CO", {{"CO_NBR", Variant(1)}, {"NAME", Variant("Acme")}});
  int empty = 0;
  // The script captures the counter by reference, so the test can set it after installing the
  // script. While it is above 0, each data request takes one off and gets an empty stream;
  // everything else goes to the fake server.
  client->SetScript([&](const Ref<IqxDatagram>& request) -> Ref<IqxDatagram> {
    if (empty > 0 && request->GetHeader()->GetMethod() == "DBAccess.GetDataSets") {
      --empty;
      Ref<TqxDatagram> reply = TqxDatagram::CreateResponse(request->GetHeader());
      reply->GetParams()->AddValue("Result", Variant(zb::TMemStream::Create()));
      return reply;
    }
    return server.Handle(request);
  });
  auto ds = zb::Construct<TqxClientDataSet>();
  // Three empty answers and then the real one make four requests.
  empty = 3;
  RunCustomQuery(*ds, "SELECT NAME FROM CO", 'C', nullptr);
  EXPECT_EQ(ViewColumn(*ds, "NAME"), "Acme");
  EXPECT_EQ(Sent("DBAccess.GetDataSets"), 4);

  // Ten empty answers use up the tries, so the query throws. An eleventh request would find the
  // counter at 0 and get the row, so the exception also shows that none was sent. The total
  // becomes 4 + 10 = 14.
  empty = 10;
  EXPECT_THROW(RunCustomQuery(*ds, "SELECT NAME FROM CO", 'C', nullptr), zb::Exception);
  EXPECT_EQ(Sent("DBAccess.GetDataSets"), 14);
}

TEST_F(CustomViews, AnEmployeesYearToDateNeedsTheWagesRight) {
  // Payroll 1 on 45000 lies inside the range 44900 to 45100; payroll 2 on 45200 is reached only
  // when the range ends at 45300.
  TwoPayrollChecks(45000, 45200);
  auto line = [&](int check, int ed, double amount) {
    server.Insert(1, "PR_CHECK_LINES",
                  {{"PR_CHECK_NBR", Variant(check)},
                   {"CL_E_DS_NBR", Variant(ed)},
                   {"AMOUNT", Variant(amount)}});
  };
  // Code 5 on check 1 adds up to 100.25 + 50 = 150.25; the 7 belongs to code 6 and must stay out.
  line(1, 5, 100.25);
  line(1, 5, 50);
  line(1, 6, 7);
  line(2, 5, 1000);  // another payroll, out of the range

  // Without the right the answer is 0 and no stored procedure is called, so the right is checked
  // before anything goes to the server.
  EXPECT_EQ(GetEmployeeYTD(10, u"ED", 5, 44900, 45100), 0);
  EXPECT_EQ(Sent("DBAccess.ExecStoredProc"), 0);

  FakeSecurity::SetGrantedFunctions({"FIELDS_WAGES"});
  EXPECT_EQ(GetEmployeeYTD(10, u"ED", 5, 44900, 45100), 150.25);
  // The wider range adds the 1000 of payroll 2. These sums are exact in binary floating point, so
  // plain equality works.
  EXPECT_EQ(GetEmployeeYTD(10, u"ED", 5, 44900, 45300), 1150.25);
  EXPECT_EQ(GetEmployeeYTD(11, u"ED", 5, 44900, 45100), 0);  // the server's Null
  EXPECT_EQ(Sent("DBAccess.ExecStoredProc"), 3);
}

// A dataset of the table as the group opening loads it: named after it, its provider.
Ref<TqxClientDataSet> DataSetOf(const char* table) {
  auto ds = zb::Construct<TqxClientDataSet>();
  ds->SetName(table);
  ds->SetProviderName(AnsiString(table) + "_PROV");
  return ds;
}

TEST_F(CustomViews, DataSetsOpenWithAConditionOrWhole) {
  for (int i = 1; i <= 3; ++i)
    server.Insert(1, "CO", {{"CO_NBR", Variant(i)}, {"NAME", Variant("Co" + std::to_string(i))}});
  server.Insert(1, "SY_STATES", {{"NAME", Variant("Illinois")}});

  Ref<TqxClientDataSet> co = DataSetOf("CO");
  RemoteServerDataModule::OpenDataSet(*co, "CO_NBR >= 2");
  EXPECT_EQ(co->ClientID(), 1);  // a client dataset takes the current client
  EXPECT_EQ(co->RetrieveCondition(), "CO_NBR >= 2");
  EXPECT_EQ(ViewColumn(*co, "CO_NBR"), "2,3");
  for (const char* all : {"all", "All"}) {
    RemoteServerDataModule::OpenDataSet(*co, all);
    EXPECT_EQ(co->RetrieveCondition(), "");
    EXPECT_EQ(ViewColumn(*co, "CO_NBR"), "1,2,3") << all;
  }
  // The count is taken after the openings above, so the checks below depend only on what
  // EnsureDataSetOpen sends.
  const size_t loads = server.Loads().size();
  EnsureDataSetOpen(*co);  // open already: nothing is sent
  EXPECT_EQ(server.Loads().size(), loads);
  co->Close();
  EnsureDataSetOpen(*co);
  ASSERT_EQ(server.Loads().size(), loads + 1);
  EXPECT_EQ(server.Loads().back().at(0), (TFakeDBServer::LoadEntry("CO_PROV", "SELECT=\"\"")));

  // A dataset of a shared database keeps its client number -1.
  Ref<TqxClientDataSet> states = DataSetOf("SY_STATES");
  states->SetClientID(-1);
  RemoteServerDataModule::OpenDataSet(*states, "ALL");
  EXPECT_EQ(states->ClientID(), -1);
  EXPECT_EQ(ViewColumn(*states, "NAME"), "Illinois");

  // Several datasets open whole with one request.
  co->Close();
  // The company dataset is narrowed to one row first, so that three rows at the end show the old
  // condition was dropped.
  RemoteServerDataModule::OpenDataSet(*co, "CO_NBR = 1");
  states->Close();
  OpenFullDataSets({co, states});
  EXPECT_EQ(server.Loads().back().size(), 2u);
  EXPECT_EQ(ViewColumn(*co, "CO_NBR"), "1,2,3");
  EXPECT_EQ(co->RetrieveCondition(), "");
}

// Several datasets, each with its condition, open with one request; a dataset that keeps
// its rows is left out of it, and none is sent when every one keeps them.
TEST_F(CustomViews, DataSetsWithTheirConditionsOpenWithOneRequest) {
  for (int i = 1; i <= 3; ++i)
    server.Insert(1, "CO", {{"CO_NBR", Variant(i)}, {"NAME", Variant("Co" + std::to_string(i))}});
  server.Insert(1, "SY_STATES", {{"NAME", Variant("Illinois")}});
  server.Insert(1, "SY_STATES", {{"NAME", Variant("Ohio")}});
  Ref<TqxClientDataSet> co = DataSetOf("CO");
  Ref<TqxClientDataSet> states = DataSetOf("SY_STATES");
  states->SetClientID(-1);
  // 7 is not the current client: opening must replace it with 1, while the -1 of the states stays.
  co->SetClientID(7);

  const size_t loads = server.Loads().size();
  RemoteServerDataModule::OpenDataSetsWithConditions(
      {{co.get(), "CO_NBR >= 2"}, {states.get(), "all"}});
  ASSERT_EQ(server.Loads().size(), loads + 1);
  // The group goes parent-first: the company looks up its states.
  EXPECT_EQ(server.Loads().back(),
            (std::vector<TFakeDBServer::LoadEntry>{{"SY_STATES_PROV", "SELECT=\"\""},
                                                   {"CO_PROV", "SELECT=\"CO_NBR >= 2\""}}));
  EXPECT_EQ(co->ClientID(), 1);
  EXPECT_EQ(states->ClientID(), -1);
  EXPECT_EQ(co->RetrieveCondition(), "CO_NBR >= 2");
  EXPECT_EQ(states->RetrieveCondition(), "");
  EXPECT_EQ(ViewColumn(*co, "CO_NBR"), "2,3");
  EXPECT_EQ(ViewColumn(*states, "NAME"), "Illinois,Ohio");

  // The states keep their rows; only the company goes, with its new condition.
  RemoteServerDataModule::OpenDataSetsWithConditions(
      {{co.get(), "CO_NBR = 1"}, {states.get(), "ALL"}});
  // "ALL" asks for the same empty condition the states already have, so the one further load
  // carries the companies alone.
  ASSERT_EQ(server.Loads().size(), loads + 2);
  EXPECT_EQ(server.Loads().back(),
            (std::vector<TFakeDBServer::LoadEntry>{{"CO_PROV", "SELECT=\"CO_NBR = 1\""}}));
  EXPECT_EQ(ViewColumn(*co, "CO_NBR"), "1");
  // An empty condition counts as "all" too, and the company condition is unchanged, so both keep
  // their rows and the count stays at loads + 2.
  RemoteServerDataModule::OpenDataSetsWithConditions(
      {{co.get(), "CO_NBR = 1"}, {states.get(), ""}});
  EXPECT_EQ(server.Loads().size(), loads + 2);
}

TEST_F(CustomViews, PreparedDataSetsAreSetUpButNotOpened) {
  Ref<TqxClientDataSet> co = DataSetOf("CO");
  // One dataset is open beforehand and the other is not, so the loop checks that preparing closes
  // the first and leaves the second closed.
  co->FieldDefs().Add("CO_NBR", zb::TFieldType::ftInteger);
  co->CreateDataSet();
  Ref<TqxClientDataSet> ee = DataSetOf("EE");
  // A given date turns DefaultAsOfDate off; the -1 further down turns it on. The last argument
  // ends up in OpenWithLookups.
  PrepareDataSets({co, ee}, "CO_NBR = 1", 45000, false);
  for (const Ref<TqxClientDataSet>& ds : {co, ee}) {
    EXPECT_FALSE(ds->Active());
    EXPECT_EQ(ds->ClientID(), 1);
    EXPECT_EQ(ds->RetrieveCondition(), "CO_NBR = 1");
    EXPECT_FALSE(ds->OpenWithLookups);
    EXPECT_FALSE(ds->DefaultAsOfDate);
    EXPECT_EQ(ds->AsOfDate(), 45000);
  }
  PrepareDataSets({co}, "", -1, true);
  EXPECT_TRUE(co->DefaultAsOfDate);
  EXPECT_EQ(co->AsOfDate(), 45000);  // left as it was
  EXPECT_TRUE(co->OpenWithLookups);
  EXPECT_TRUE(server.Loads().empty());
}

TEST_F(CustomViews, LocalTaxWagesComeThroughTheClientView) {
  TwoPayrollChecks(45000, 45010);
  for (auto [check, wage, tax] : {std::tuple{1, 1000.0, 10.0}, {2, 500.0, 5.5}})
    server.Insert(1, "PR_CHECK_LOCALS",
                  {{"PR_CHECK_NBR", Variant(check)},
                   {"EE_LOCALS_NBR", Variant(3)},
                   {"LOCAL_TAXABLE_WAGE", Variant(wage)},
                   {"LOCAL_TAX", Variant(tax)}});
  // Payroll 0 takes in both payrolls, so the first case adds 1000 + 500 and 10 + 5.5. Naming
  // payroll 2 keeps only its 500 and 5.5, and so does a range from 45001, which leaves out payroll
  // 1 on 45000.
  struct Case {
    int32_t payroll;
    double begin, end, wage, tax;
  } cases[] = {
      {0, 44990, 45020, 1500, 15.5},
      {2, 44990, 45020, 500, 5.5},
      {0, 45001, 45020, 500, 5.5},
      {0, 44000, 44001, 0, 0},  // none: the server's Nulls read as 0
  };
  for (const Case& c : cases) {
    // Starting at -1 shows that both results are written even when nothing is found, since the
    // last case expects 0.
    double wage = -1, tax = -1;
    GetLocalTaxWages(10, 3, c.payroll, c.begin, c.end, wage, tax);
    EXPECT_EQ(wage, c.wage);
    EXPECT_EQ(tax, c.tax);
    // The client view is shared within the context, so it must be closed again once the sums are
    // read.
    EXPECT_FALSE(GetCustomClientView()->Active());
    EXPECT_EQ(server.Loads().back().at(0),
              (TFakeDBServer::LoadEntry("CL_CUSTOM_PROV", "LocalTemplate")));
  }
}

}  // namespace
}  // namespace qx::test
