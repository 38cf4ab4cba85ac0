// The fake database server behind the real database-access proxy, in process: the load
// grammar, the authorizer, commits with temporary keys and their rollback, the payroll
// locks, the clock and the global flags.
#include <gtest/gtest.h>

#include <filesystem>

#include "client/proxies/global_flags_proxy.h"
#include "data/custom_client_dataset.h"
#include "data/db_access_proxy.h"
#include "data/get_data.h"
#include "data/qx_dataset.h"
#include "framework/core/context.h"
#include "framework/values/global_flag_info.h"
#include "support/data/fake_db_fixture.h"

namespace qx::test {
namespace {

// Sends loads, raw SQL, named queries, commits and lock calls to the fake server, mostly through
// the DBAccess() proxy, and checks both the answers and the rows left in the server. Load builds
// one request and reads one dataset per entry; Keys and NamedEmployees reduce such answers to a
// short text to compare. NewRows and Add build change sets, which the commit tests queue between
// StartTransaction and CommitTransaction. The expected new keys depend on the rows SetUp stores,
// because the server continues after the highest stored key. The constant is there for its
// initializer, which installs the environment during static initialization.
const bool kFakeServerEnv = InstallFrameworkEnvironment();

using zb::Variant;

// Rows are inserted and requested under this same number, so the stored rows and the loads meet in
// one client database.
constexpr int32_t kClient = 1;

// Holds the starting rows and the helpers that hide the request and result plumbing. Many expected
// values are counts or next keys that follow from SetUp, so a row added there changes results in
// several tests.
class FakeServer : public FakeDBFixture {
 protected:
  void SetUp() override {
    FakeDBFixture::SetUp();
    // Three companies, two employees of the first and one of the third.
    server.Insert(
        kClient, "CO",
        {{"CO_NBR", Variant(1)}, {"NAME", Variant("Acme")}, {"CITY", Variant("Springfield")}});
    // The double quotes in this name exercise the doubling rule of the load grammar; the
    // apostrophe in the next company's name does the same for SQL's own quoting.
    server.Insert(kClient, "CO",
                  {{"CO_NBR", Variant(2)},
                   {"NAME", Variant("Say \"hi\" Co")},
                   {"CITY", Variant("Shelbyville")}});
    server.Insert(
        kClient, "CO",
        {{"CO_NBR", Variant(3)}, {"NAME", Variant("O'Brien")}, {"CITY", Variant("Springfield")}});
    // Company 2 stays without employees. Employees 10 and 11 belong to company 1 and employee 12
    // to company 3, so a filter on either table gives a distinct list.
    server.Insert(kClient, "EE", {{"EE_NBR", Variant(10)}, {"CO_NBR", Variant(1)}});
    server.Insert(kClient, "EE", {{"EE_NBR", Variant(11)}, {"CO_NBR", Variant(1)}});
    server.Insert(kClient, "EE", {{"EE_NBR", Variant(12)}, {"CO_NBR", Variant(3)}});
  }
  // Loads the entries (provider, wrapper name) with one request; one dataset per entry.
  std::vector<Ref<TqxCustomClientDataSet>> Load(
      const std::vector<std::pair<AnsiString, AnsiString>>& entries) {
    TGetDataParams request;
    for (const auto& [provider, name] : entries)
      request.AddRequest(provider, kClient, TExecDSWrapper::Create(name)->AsExecDSWrapper());
    TGetDataResults results(DBAccess()->GetDataSets(request));
    std::vector<Ref<TqxCustomClientDataSet>> sets;
    // Datasets are read in the order the entries were added to the request, so sets[i] belongs to
    // entries[i].
    for (size_t i = 0; i < entries.size(); ++i) {
      sets.push_back(zb::Construct<TqxCustomClientDataSet>());
      results.ReadDataSet(*sets.back(), true);
    }
    return sets;
  }
  // The integer column of every row, comma-separated.
  static std::string Column(TqxCustomClientDataSet& rows, const char* name) {
    // The comma goes in front of a value once out has text, so rows 1, 2 and 3 give "1,2,3" and no
    // rows give an empty string. The walk leaves the cursor past the last row, which is why
    // callers that edit afterwards call First() again.
    std::string out;
    for (rows.First(); !rows.Eof(); rows.Next())
      out += (out.empty() ? "" : ",") + rows.FieldByName(name)->AsString();
    return out;
  }
  // The EE_NBR column of the named query run on the client's custom provider.
  std::string NamedEmployees(const char* name,
                             std::initializer_list<std::pair<const char*, const char*>> macros,
                             int32_t record = 1) {
    // Macros and parameters travel in separate lists of the wrapper: the macros carry table names,
    // columns and conditions as text, while RecordNbr is a parameter value. The default record 1
    // selects company 1 of SetUp.
    Ref<TExecDSWrapper> wrapper = TExecDSWrapper::Create(name);
    for (const auto& [macro, value] : macros) wrapper->GetMacros()->AddValue(macro, Variant(value));
    wrapper->GetParams()->AddValue("RecordNbr", Variant(record));
    TGetDataParams request;
    request.AddRequest("CL_CUSTOM_PROV", kClient, wrapper->AsExecDSWrapper());
    TGetDataResults results(DBAccess()->GetDataSets(request));
    Ref<TqxCustomClientDataSet> rows = zb::Construct<TqxCustomClientDataSet>();
    results.ReadDataSet(*rows, true);
    return Column(*rows, "EE_NBR");
  }
  // The argument is the whole wrapper name, such as SELECT="CO_NBR = 2", not just the bare
  // condition. The result lists the matching company keys.
  std::string Keys(const AnsiString& condition) {
    return Column(*Load({{"CO_PROV", condition}})[0], "CO_NBR");
  }
  // A new client dataset with the table's columns, empty and open.
  static Ref<TqxCustomClientDataSet> NewRows(const char* table) {
    Ref<TqxCustomClientDataSet> rows = zb::Construct<TqxCustomClientDataSet>();
    // The columns come from the fake's own table description, so a change set has the same fields
    // as the stored table. The lookup result is used directly, so the name has to be a table the
    // fake knows. Fields are defined before CreateDataSet opens the dataset.
    for (const FakeColumn& c : FindFakeTable(table)->columns)
      rows->FieldDefs().Add(c.name, c.type, c.size, false);
    rows->CreateDataSet();
    return rows;
  }
  static void Add(TqxCustomClientDataSet& rows,
                  std::initializer_list<std::pair<const char*, Variant>> values) {
    // Only the named fields are set. Post completes the row, which then counts as an insertion
    // until a commit or CheckPoint.
    rows.Append();
    for (const auto& [name, value] : values) rows.FieldByName(name)->SetValue(value);
    rows.Post();
  }
};

TEST_F(FakeServer, LoadsByTheConditionGrammar) {
  // Each case gives a wrapper name and the company keys it must load. Commas inside a quoted
  // condition belong to the condition, while those outside separate the pieces, as in the case
  // with both in (1,3) and ASOF.
  struct Case {
    AnsiString name;
    std::string keys;
  } cases[] = {
      {"SELECT=", "1,2,3"},
      {"SELECT=\"\"", "1,2,3"},
      {"SELECT=\"CITY = 'Springfield'\"", "1,3"},
      // A doubled double quote is one inside the condition; a doubled single quote is SQL's.
      {"SELECT=\"NAME = 'Say \"\"hi\"\" Co'\"", "2"},
      {"SELECT=\"NAME = 'O''Brien'\"", "3"},
      {"SELECT=\"CO_NBR in (1,3) and upper(CITY) like 'SPRING%'\",ASOF=45000.25", "1,3"},
      {"SELECT=\"CO_NBR > 1\",LOADVALS=\"CO_NBR\"", "2,3"},
      // Another database's known table may be read.
      {"SELECT=\"CO_NBR > (SELECT COUNT(*) FROM SY_STATES)\"", "1,2,3"},
  };
  for (const Case& c : cases) EXPECT_EQ(Keys(c.name), c.keys) << c.name;

  // A child follows the rows its parent loaded in the same request.
  auto sets = Load({{"CO_PROV", "SELECT=\"CITY = 'Springfield'\",LOADVALS=\"CO_NBR\""},
                    {"EE_PROV", "SELECT=\"EE_NBR <> 11\",UPFIELD=CO_NBR,UPPROVIDER=CO_PROV"}});
  // The parent loads companies 1 and 3, whose employees are 10, 11 and 12. The child's own
  // condition then drops 11.
  EXPECT_EQ(Column(*sets[1], "EE_NBR"), "10,12");
  // The packet carries the table's columns with their types.
  EXPECT_EQ(sets[0]->FieldByName("START_DATE")->DataType(), zb::TFieldType::ftDate);
  EXPECT_EQ(sets[0]->FieldByName("NAME")->Size(), 40);

  // A server routine answers typed output values instead of a packet.
  server.SetRoutine("EE_COUNT", [](const Ref<zb::IzbListOfValues>& params, TQxBasicParams& out) {
    // Echoing CO_NBR back under another name shows that the request's parameter reached the
    // routine.
    out.AddValue("CO", params->GetValue("CO_NBR"));
    out.AddValue("COUNT", Variant(2));
  });
  // The leading semicolon makes the name a routine call instead of a load condition or a named
  // query.
  Ref<TExecDSWrapper> routine = TExecDSWrapper::Create(";EE_COUNT");
  routine->SetIntegerParam("CO_NBR", 1);
  TGetDataParams request;
  request.AddRequest("CL_CUSTOM_PROV", kClient, routine->AsExecDSWrapper());
  TGetDataResults results(DBAccess()->GetDataSets(request));
  Ref<TqxCustomClientDataSet> answered = zb::Construct<TqxCustomClientDataSet>();
  results.ReadDataSet(*answered, true);
  // A routine's answer arrives in ExecDsResult, and the check must stop the test on null because
  // the next lines dereference it.
  ASSERT_NE(answered->ExecDsResult(), nullptr);
  EXPECT_EQ(answered->ExecDsResult()->GetValue("COUNT").AsInteger(), 2);
  EXPECT_EQ(answered->ExecDsResult()->GetValue("CO").AsInteger(), 1);

  // Each text breaks the grammar or names something unknown, and is sent to a provider that
  // exists, so the refusal comes from the text itself.
  const char* refused[] = {
      "SELECT=\"CITY = 'x'",            // unterminated
      "SELECT=,FOO=1",                  // unknown piece
      "SELECT=,ASOF=4500o",             // not a number
      "SELECT=\"1=1\",UPFIELD=CO_NBR",  // no provider for the link
      "SELECT=\"NO_SUCH_COLUMN = 1\"",  // unknown column
      "CO;GenericSelectNothing",        // unknown request
  };
  for (const char* name : refused) EXPECT_THROW(Keys(name), EFakeDatabaseError) << name;
  // The child names CO_PROV as its parent, but this request has no CO_PROV entry whose rows it
  // could follow.
  EXPECT_THROW(Load({{"EE_PROV", "SELECT=,UPFIELD=CO_NBR,UPPROVIDER=CO_PROV"}}),
               EFakeDatabaseError);
  // Here the condition is valid and the provider name is the unknown part.
  EXPECT_THROW(Load({{"XX_PROV", "SELECT="}}), EFakeDatabaseError);
}

TEST_F(FakeServer, AuthorizerAdmitsOneReadOfKnownTablesOnly) {
  const std::string attached =
      (std::filesystem::temp_directory_path() / "qx-fake-attached.db").string();
  // A file left by an earlier run would make the existence check further down fail even though no
  // ATTACH had run.
  std::filesystem::remove(attached);
  // These fragments are looked for in the error message, so a statement refused for another
  // reason, such as a syntax error, does not pass for an authorizer refusal.
  constexpr const char* kNotAuthorized = "not authorized";
  constexpr const char* kOneStatement = "runs one statement only";
  // The text is a std::string because the ATTACH cases are put together with the temporary path at
  // run time.
  struct Case {
    std::string sql;
    const char* reason;
  } whole[] = {
      // Whole SQL texts, as a query may send them.
      {"DROP TABLE CO", kNotAuthorized},
      {"ATTACH DATABASE '" + attached + "' AS X", kNotAuthorized},
      {"PRAGMA writable_schema = 1", kNotAuthorized},
      {"DELETE FROM CO", kNotAuthorized},
      {"UPDATE CO SET NAME = 'x'", kNotAuthorized},
      {"INSERT INTO CO (CO_NBR) VALUES (9)", kNotAuthorized},
      {"CREATE TABLE X (A)", kNotAuthorized},
      {"BEGIN", kNotAuthorized},
      {"SELECT 1 FROM CO;DROP TABLE CO", kOneStatement},
      {"SELECT 1 FROM CO; ATTACH DATABASE '" + attached + "' AS X", kOneStatement},
      {"SELECT 1 FROM CO; SELECT 2 FROM CO", kOneStatement},  // two harmless statements
      {"SELECT * FROM sqlite_master", kNotAuthorized},
      {"SELECT * FROM FAKE_PR_LOCKS", kNotAuthorized},  // the fake's own tables
      {"SELECT * FROM S.FAKE_GENERATORS", kNotAuthorized},
      {"SELECT NO_SUCH_COLUMN FROM CO", "no such column"},
      {"SELECT * FROM pragma_table_info('CO')", kNotAuthorized},
      {"SELECT load_extension('libx') FROM CO", kNotAuthorized},
      {"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT i FROM n",
       kNotAuthorized},
  };
  Ref<IqxDBAccess> db = DBAccess();
  for (const Case& c : whole) {
    // A plain EXPECT_THROW would show only the exception's type; catching it by hand lets the
    // message be compared with the expected reason.
    try {
      db->OpenQuery(c.sql, nullptr, nullptr);
      // Reached only when the statement was accepted. It records the failure and lets the loop go
      // on to the remaining cases.
      ADD_FAILURE() << c.sql;
    } catch (const EFakeDatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos)
          << c.sql << ": " << e.what();
    }
  }
  // Conditions end up inside the parenthesis of the fake's own statement.
  const char* conditions[] = {
      "1=1;DROP TABLE CO",
      "1=1); DROP TABLE CO; --",
      "1=1); ATTACH DATABASE 'x.db' AS X; --",
      "EXISTS (SELECT 1 FROM sqlite_master)",
  };
  for (const char* condition : conditions) {
    std::string quoted;
    // Inside the quoted SELECT piece a double quote has to be doubled, so a"b would be sent as
    // a""b. Without this a condition holding one would end the quoted text early and test the
    // grammar instead of the statement.
    for (const char* c = condition; *c; ++c) quoted += *c == '"' ? "\"\"" : std::string(1, *c);
    EXPECT_THROW(Keys("SELECT=\"" + quoted + "\""), EFakeDatabaseError) << condition;
  }
  // All three companies are still there, so none of the refused statements dropped the table or
  // changed its number of rows.
  EXPECT_EQ(server.Count(kClient, "CO"), 3);
  EXPECT_FALSE(std::filesystem::exists(attached));

  // What is admitted: one read of known tables, with plain functions and bound parameters.
  zb::Ref<zb::IzbListOfValues> params = zb::Construct<zb::TzbListOfValues>();
  params->AddValue("CITY", Variant("Springfield"));
  // Covers in one statement what a query may use: a function, a correlated subquery on a second
  // known table, a bound parameter and a plain date column.
  Ref<IqxDataSet> rows = db->OpenQuery(
      "SELECT CO.CO_NBR, upper(CO.NAME) AS UP, (SELECT COUNT(*) FROM EE WHERE EE.CO_NBR = "
      "CO.CO_NBR)"
      " AS EES, CO.START_DATE FROM CO WHERE CITY = :CITY ORDER BY CO_NBR",
      params, nullptr);
  ASSERT_NE(rows, nullptr);
  // Springfield matches companies 1 and 3, and the ORDER BY puts Acme first. The values below are
  // therefore those of company 1, whose employees 10 and 11 give the count of 2.
  EXPECT_EQ(rows->RecordCount(), 2);
  EXPECT_EQ(rows->FieldByName("UP")->AsString(), "ACME");
  EXPECT_EQ(rows->FieldByName("EES")->AsInteger(), 2);
  EXPECT_EQ(rows->FieldByName("START_DATE")->DataType(), zb::TFieldType::ftDate);
  // An ordinary load still works after all the refusals.
  EXPECT_EQ(Keys("SELECT=\"CO_NBR = 2\""), "2");
}

TEST_F(FakeServer, NamedQueriesCheckTheirMacrosAndRunUnderTheAuthorizer) {
  auto load = [&](const char* name, std::initializer_list<std::pair<const char*, const char*>> m) {
    return NamedEmployees(name, m);
  };
  // Fills in all six macros of the query, so each check below varies just the part it is about.
  // The company is always record 1.
  auto byCompany = [&](const char* table, const char* join, const char* columns,
                       const char* condition) {
    return load("GenericSelect2CurrentNbrWithCondition", {{"Columns", columns},
                                                          {"TABLE1", table},
                                                          {"TABLE2", "CO"},
                                                          {"NBRFIELD", "CO"},
                                                          {"JOINFIELD", join},
                                                          {"CONDITION", condition}});
  };
  // Company 1 has employees 10 and 11, and the condition on T1 leaves 11.
  EXPECT_EQ(byCompany("EE", "CO", "T1.*", "T1.EE_NBR > 10"), "11");
  // An unknown table, an unknown join field, a second statement in the condition and a read of an
  // internal table through the column list are each refused, so every macro tried here is covered
  // by some check.
  EXPECT_THROW(byCompany("NOPE", "CO", "T1.*", ""), EFakeDatabaseError);
  EXPECT_THROW(byCompany("EE", "XX", "T1.*", ""), EFakeDatabaseError);
  EXPECT_THROW(byCompany("EE", "CO", "T1.*", "1=1; DROP TABLE CO"), EFakeDatabaseError);
  EXPECT_THROW(byCompany("EE", "CO", "(SELECT VALUE FROM FAKE_GENERATORS) AS EE_NBR", ""),
               EFakeDatabaseError);
  EXPECT_THROW(load("GenericSelectUnknown", {}), EFakeDatabaseError);

  Ref<zb::IzbListOfValues> params = zb::Construct<zb::TzbListOfValues>();
  params->AddValue("YTD_TYPE", Variant("XX"));
  // Stored procedures are checked too: an unsuitable parameter list and an unknown procedure name
  // both end in an exception.
  EXPECT_THROW(DBAccess()->ExecStoredProc("EE_YTD", params), EFakeDatabaseError);
  EXPECT_THROW(DBAccess()->ExecStoredProc("NO_SUCH_PROC", params), EFakeDatabaseError);
}

// Without the request log the server keeps the last data request's entries and named calls
// only, and still answers each request.
TEST_F(FakeServer, WithoutTheRequestLogOnlyTheLastRequestIsKept) {
  // Employees of the given company through the query without a condition: 1 gives 10 and 11, 3
  // gives 12.
  const auto named = [&](int32_t record) {
    return NamedEmployees("GenericSelect2CurrentNbr",
                          {{"Columns", "T1.*"},
                           {"TABLE1", "EE"},
                           {"TABLE2", "CO"},
                           {"NBRFIELD", "CO"},
                           {"JOINFIELD", "CO"}},
                          record);
  };
  EXPECT_EQ(Keys("SELECT=\"CO_NBR=1\""), "1");
  EXPECT_EQ(named(1), "10,11");
  // A named query is itself a data request, so it counts among the loads as well as among the
  // named calls: two loads, one named call.
  ASSERT_EQ(server.Loads().size(), 2u);
  ASSERT_EQ(server.NamedCalls().size(), 1u);

  server.KeepRequestLog(false);
  // This call is made with the log off and is then displaced by the next request, which contains
  // no named call. That is why NamedCalls is empty below and not merely short.
  EXPECT_EQ(named(3), "12");
  EXPECT_EQ(Keys("SELECT=\"CO_NBR=2\""), "2");
  ASSERT_EQ(server.Loads().size(), 1u);
  EXPECT_EQ(server.Loads()[0].at(0), (TFakeDBServer::LoadEntry("CO_PROV", "SELECT=\"CO_NBR=2\"")));
  EXPECT_TRUE(server.NamedCalls().empty());
  EXPECT_EQ(named(1), "10,11");
  ASSERT_EQ(server.NamedCalls().size(), 1u);
  EXPECT_EQ(server.NamedCalls()[0].params->GetValue("RecordNbr").AsInteger(), 1);

  // Switching the log on again keeps the entry of the last request and appends to it: one kept
  // plus one new makes two.
  server.KeepRequestLog(true);
  EXPECT_EQ(Keys("SELECT=\"CO_NBR=3\""), "3");
  EXPECT_EQ(server.Loads().size(), 2u);
}

TEST_F(FakeServer, ParentAndChildWithTemporaryKeysGetServerKeysInOneCommit) {
  // Raises the highest company key to 40, so the new company must become 41 and not 4.
  server.Insert(kClient, "CO", {{"CO_NBR", Variant(40)}, {"NAME", Variant("Old")}});
  Ref<TqxCustomClientDataSet> co = NewRows("CO");
  Ref<TqxCustomClientDataSet> ee = NewRows("EE");
  Ref<IqxDBAccess> db = DBAccess();
  // The children below refer to their company by the literal -1, so this call has to return -1 as
  // the company's temporary key. Drawing another company key before it would break that link.
  Add(*co, {{"CO_NBR", Variant(db->GetNewKeyValue("CO", 1))}, {"NAME", Variant("New")}});
  Add(*ee, {{"EE_NBR", Variant(db->GetNewKeyValue("EE", 1))}, {"CO_NBR", Variant(-1)}});
  Add(*ee, {{"EE_NBR", Variant(db->GetNewKeyValue("EE", 1))}, {"CO_NBR", Variant(-1)}});

  db->StartTransaction({kDBKindClient});
  // The children are queued before their parent.
  db->ApplyDataSetChanges("EE", ee, 0);
  // The third argument is the date of the change. It shows up below as the stored EFFECTIVE_DATE
  // of 45000.
  db->ApplyDataSetChanges("CO", co, 45000);
  db->CommitTransaction();

  EXPECT_EQ(Column(*co, "CO_NBR"), "41");  // after the highest stored key
  // The highest stored employee is 12, so the two new ones get 13 and 14. The server's keys are
  // also written back into the client's datasets, both as own keys and as references.
  EXPECT_EQ(Column(*ee, "EE_NBR"), "13,14");
  EXPECT_EQ(Column(*ee, "CO_NBR"), "41,41");
  // After the commit the rows count as stored, so the edit and the deletion below are sent as a
  // change and a deletion of existing keys.
  EXPECT_FALSE(co->HasChanges());
  EXPECT_EQ(server.Value(kClient, "EE", 14, "CO_NBR").AsInteger(), 41);
  EXPECT_EQ(server.Value(kClient, "CO", 41, "EFFECTIVE_DATE").AsDouble(), 45000);
  EXPECT_EQ(server.Count(kClient, "EE", "CO_NBR < 0"), 0);

  // Changes and deletions of stored rows go by key.
  co->First();
  co->Edit();
  co->FieldByName("NAME")->SetValue(Variant("Renamed"));
  co->Post();
  ee->First();
  // Removes employee 13, the first row, and leaves 14 as the only employee of company 41.
  ee->Delete();
  db->StartTransaction({kDBKindClient});
  db->ApplyDataSetChanges("CO", co, 0);
  db->ApplyDataSetChanges("EE", ee, 0);
  db->CommitTransaction();
  EXPECT_EQ(server.Value(kClient, "CO", 41, "NAME").AsString(), "Renamed");
  EXPECT_EQ(server.Count(kClient, "EE", "CO_NBR = 41"), 1);
}

// A load gives its rows in the order of their keys, also where an index of the fake finds
// them (check lines by check).
TEST_F(FakeServer, ALoadGivesItsRowsInKeyOrder) {
  for (auto [line, check] : {std::pair{1, 20}, {2, 10}, {3, 20}})
    server.Insert(kClient, "PR_CHECK_LINES",
                  {{"PR_CHECK_LINES_NBR", Variant(line)}, {"PR_CHECK_NBR", Variant(check)}});
  EXPECT_EQ(Column(*Load({{"PR_CHECK_LINES_PROV", "SELECT=\"PR_CHECK_NBR IN (10, 20)\""}})[0],
                   "PR_CHECK_LINES_NBR"),
            "1,2,3");
}

// Temporary keys are replaced in every row the commit wrote: new rows that refer to new
// rows of their own table and of another, and a stored row changed to refer to a new one.
TEST_F(FakeServer, TemporaryKeysAreReplacedInEveryRowTheCommitWrote) {
  Ref<IqxDBAccess> db = DBAccess();
  Ref<TqxCustomClientDataSet> co = NewRows("CO");
  Ref<TqxCustomClientDataSet> ee = NewRows("EE");
  Ref<TqxCustomClientDataSet> rates = NewRows("EE_RATES");
  // All keys that other rows refer to are drawn before any row is built, because the same
  // temporary value has to appear in both the referring and the referred row.
  const int32_t firstCo = db->GetNewKeyValue("CO", 1);
  const int32_t secondCo = db->GetNewKeyValue("CO", 1);
  const int32_t newEe = db->GetNewKeyValue("EE", 1);
  Add(*co, {{"CO_NBR", Variant(firstCo)}, {"NAME", Variant("First")}});
  Add(*co, {{"CO_NBR", Variant(secondCo)},
            {"NAME", Variant("Second")},
            {"PREDECESSOR_CO_NBR", Variant(firstCo)}});
  // Stored employee 10 moves to the first new company; a new employee joins the second.
  Add(*ee, {{"EE_NBR", Variant(10)}, {"CO_NBR", Variant(1)}});
  // CheckPoint makes the row just added count as already stored. The edit that follows is then
  // sent as a change of employee 10 instead of an insertion.
  ee->CheckPoint();
  ee->Edit();
  ee->FieldByName("CO_NBR")->SetValue(Variant(firstCo));
  ee->Post();
  Add(*ee, {{"EE_NBR", Variant(newEe)}, {"CO_NBR", Variant(secondCo)}});
  Add(*rates, {{"EE_RATES_NBR", Variant(db->GetNewKeyValue("EE_RATES", 1))},
               {"EE_NBR", Variant(newEe)},
               {"RATE_NUMBER", Variant(1)}});

  db->StartTransaction({kDBKindClient});
  // Children first, parents last.
  db->ApplyDataSetChanges("EE_RATES", rates, 0);
  // This one change set holds both a change and an insertion, and each refers to a company queued
  // only after it.
  db->ApplyDataSetChanges("EE", ee, 0);
  db->ApplyDataSetChanges("CO", co, 0);
  db->CommitTransaction();

  // Stored: companies 1 to 3, employees 10 to 12, no rates. New: companies 4 and 5,
  // employee 13, rate 1.
  EXPECT_EQ(server.Value(kClient, "CO", 5, "PREDECESSOR_CO_NBR").AsInteger(), 4);
  EXPECT_EQ(server.Value(kClient, "EE", 10, "CO_NBR").AsInteger(), 4);
  EXPECT_EQ(server.Value(kClient, "EE", 13, "CO_NBR").AsInteger(), 5);
  EXPECT_EQ(server.Value(kClient, "EE_RATES", 1, "EE_NBR").AsInteger(), 13);
  // Employee 11 took no part in the commit and keeps its company.
  EXPECT_EQ(server.Value(kClient, "EE", 11, "CO_NBR").AsInteger(), 1);
  // A negative reference would be a temporary key that was never replaced.
  EXPECT_EQ(server.Count(kClient, "CO", "PREDECESSOR_CO_NBR < 0"), 0);
  EXPECT_EQ(server.Count(kClient, "EE", "CO_NBR < 0"), 0);
  EXPECT_EQ(server.Count(kClient, "EE_RATES", "EE_NBR < 0"), 0);
}

TEST_F(FakeServer, AFailingCallRollsBackTheWholeCommit) {
  // Each case queues one call that must fail, behind a company insertion that would succeed by
  // itself.
  struct Case {
    const char* what;
    std::function<void(IqxDBAccess&)> queue;
  } cases[] = {
      {"a change of a missing row",
       [](IqxDBAccess& db) {
         Ref<TqxCustomClientDataSet> ee = NewRows("EE");
         Add(*ee, {{"EE_NBR", Variant(99)}, {"CO_NBR", Variant(1)}});
         // Employee 99 is marked as stored on the client although the server has no such row, so
         // the edit becomes a change that finds nothing to update.
         ee->CheckPoint();
         ee->Edit();
         ee->FieldByName("CITY")->SetValue(Variant("Nowhere"));
         ee->Post();
         db.ApplyDataSetChanges("EE", ee, 0);
       }},
      {"a child of a temporary key no record has",
       [](IqxDBAccess& db) {
         Ref<TqxCustomClientDataSet> ee = NewRows("EE");
         // The reference -51 is neither stored nor given to any row in the commit, so no server
         // key can replace it.
         Add(*ee, {{"EE_NBR", Variant(-50)}, {"CO_NBR", Variant(-51)}});
         db.ApplyDataSetChanges("EE", ee, 0);
       }},
      {"a table outside the transaction's databases",
       [](IqxDBAccess& db) {
         // The transaction is started for the client database only, and SY_STATES does not belong
         // to it.
         Ref<TqxCustomClientDataSet> states = NewRows("SY_STATES");
         Add(*states, {{"SY_STATES_NBR", Variant(-52)}, {"NAME", Variant("X")}});
         db.ApplyDataSetChanges("SY_STATES", states, 0);
       }},
      {"an unknown queued call",
       [](IqxDBAccess& db) { db.RunInTransaction("NoSuchMethod", nullptr); }},
  };
  Ref<IqxDBAccess> db = DBAccess();
  for (const Case& c : cases) {
    Ref<TqxCustomClientDataSet> co = NewRows("CO");
    Add(*co, {{"CO_NBR", Variant(-40)}, {"NAME", Variant("Lost")}});
    db->StartTransaction({kDBKindClient});
    db->ApplyDataSetChanges("CO", co, 0);
    c.queue(*db);
    // Queuing runs outside the check, so the error has to come from the commit and not from the
    // call that queued the work.
    EXPECT_THROW(db->CommitTransaction(), EFakeDatabaseError) << c.what;
    // Ends the failed transaction on the proxy before the next case starts its own.
    db->RollbackTransaction();
    EXPECT_EQ(server.Count(kClient, "CO"), 3) << c.what;
    EXPECT_EQ(server.Count(kClient, "EE"), 3) << c.what;
    // The rows stay marked as changed after a failure, so the client has not lost what it tried to
    // save.
    EXPECT_TRUE(co->HasChanges()) << c.what;
  }
  // Nothing of the failed commits used up a key.
  Ref<TqxCustomClientDataSet> co = NewRows("CO");
  // The highest stored company is still 3, so this one must get 4. A higher number would mean that
  // one of the four failed commits had consumed a key.
  Add(*co, {{"CO_NBR", Variant(-60)}, {"NAME", Variant("Kept")}});
  db->StartTransaction({kDBKindClient});
  db->ApplyDataSetChanges("CO", co, 0);
  db->CommitTransaction();
  EXPECT_EQ(Column(*co, "CO_NBR"), "4");
}

TEST_F(FakeServer, LocksPayrollsInTheCommitAndAnswersClockAndFlags) {
  // Payroll 7 has to exist, since locking the unknown payroll 8 is refused below.
  server.Insert(kClient, "PR", {{"PR_NBR", Variant(7)}, {"CO_NBR", Variant(1)}});
  Ref<IqxDBAccess> db = DBAccess();
  auto routine = [&](const char* name, int32_t prNbr) {
    Ref<TExecDSWrapper> wrapper = TExecDSWrapper::Create(name);
    wrapper->SetIntegerParam("Pr_Nbr", prNbr);
    TGetDataParams request;
    request.AddRequest("CL_CUSTOM_PROV", kClient, wrapper->AsExecDSWrapper());
    db->StartTransaction({kDBKindClient});
    // The routine call is packed as a data request and queued under the name ;StoredProc, so it
    // runs within the commit and not when it is queued.
    db->ApplyTableChanges(";StoredProc", request.Stream(), 0);
    try {
      db->CommitTransaction();
    } catch (...) {
      // The failed transaction is closed before the error goes on to EXPECT_THROW; otherwise the
      // next use of this lambda would start while it was still open.
      db->RollbackTransaction();
      throw;
    }
  };
  routine(";LOCK_PR", 7);
  EXPECT_TRUE(server.PayrollLocked(kClient, 7));
  routine(";LOCK_PR", 7);  // locking a locked payroll keeps it locked
  routine(";UNLOCK_PR", 7);
  EXPECT_FALSE(server.PayrollLocked(kClient, 7));
  EXPECT_THROW(routine(";LOCK_PR", 8), EFakeDatabaseError);
  EXPECT_THROW(routine(";DROP_PR", 7), EFakeDatabaseError);

  // Sets the server's clock to a known value, 18:00 on day 45000. The flag taken below must carry
  // the same time.
  server.SetNow(45000.75);
  // This datagram is handed straight to the server, without a proxy in between.
  Ref<IqxDatagram> time = server.Handle(TqxDatagram::Create("TimeSource.GetDateTime"));
  EXPECT_EQ(time->GetParams()->GetValue("Result").AsDate(), 45000.75);

  // The first context holds the lock; a second one is refused and told who holds it.
  Ref<IqxGlobalFlagsManager> flags = zb::Construct<TqxGlobalFlagsManagerProxy>();
  Ref<IqxGlobalFlagInfo> info;
  EXPECT_TRUE(flags->TryLock("CoPayrollOperation", "1_5", info));
  EXPECT_EQ(info, nullptr);
  EXPECT_TRUE(flags->TryLock("CoPayrollOperation", "1_5", info));  // its own lock again
  // Creating the context also makes it the current one of this thread, so the same flags proxy now
  // speaks for bob.
  Ref<IqxContext> bob = manager->CreateThreadContext("bob@dom", "pw2", "", "second");
  EXPECT_FALSE(flags->TryLock("CoPayrollOperation", "1_5", info));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetText3(), "alice");
  EXPECT_EQ(info->GetDomain(), "dom");
  EXPECT_EQ(info->GetFlagTime(), 45000.75);
  // Only the holder may release a lock. The lookup that follows confirms that the refused attempt
  // left it with alice.
  EXPECT_FALSE(flags->TryUnLock("CoPayrollOperation", "1_5", info));
  flags->GetLockedFlag("CoPayrollOperation", "1_5", info);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetText3(), "alice");
  EXPECT_TRUE(flags->TryLock("CoPayrollOperation", "1_6", info));  // another tag is free
  // Back to the first context, which holds the lock and can therefore release it.
  manager->SetThreadContext(context);
  EXPECT_TRUE(flags->TryUnLock("CoPayrollOperation", "1_5", info));
  flags->GetLockedFlag("CoPayrollOperation", "1_5", info);
  // An empty info after the lookup means that nobody holds the flag any more.
  EXPECT_EQ(info, nullptr);
}

}  // namespace
}  // namespace qx::test
