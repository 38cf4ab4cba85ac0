// The fake database server learns the generated dictionary's tables at start-up: every
// table known with its columns, hand-written tables kept, row versions read by the
// "Current" requests, the temporary tables without a one-column key.
#include "support/dictionary/fake_dictionary_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "data/custom_client_dataset.h"
#include "data/db_access_proxy.h"
#include "data/get_data.h"
#include "data/qx_dataset.h"
#include "dictionary/databases.h"
#include "support/dictionary/fake_dictionary_fixture.h"
#include "support/framework/framework_fixture.h"

namespace qx::test {
namespace {

const bool kFakeDictionaryTablesEnv = InstallFrameworkEnvironment();

using zb::Variant;

class FakeDictionaryTables : public DictionaryOnFakeDB {
 protected:
  // The EE_STATES_NBR of every row a request answers, comma-separated.
  template <class Rows>
  static std::string StateKeys(Rows& rows) {
    std::string out;
    for (rows.First(); !rows.Eof(); rows.Next())
      out += (out.empty() ? "" : ",") + rows.FieldByName("EE_STATES_NBR")->AsString();
    return out;
  }
  std::string LoadStateKeys(const char* name,
                            std::initializer_list<std::pair<const char*, const char*>> macros) {
    Ref<TExecDSWrapper> wrapper = TExecDSWrapper::Create(name);
    for (const auto& [macro, value] : macros) wrapper->GetMacros()->AddValue(macro, Variant(value));
    wrapper->GetParams()->AddValue("RecordNbr", Variant(1));
    TGetDataParams request;
    request.AddRequest("EE_STATES_PROV", 1, wrapper->AsExecDSWrapper());
    TGetDataResults results(DBAccess()->GetDataSets(request));
    Ref<TqxCustomClientDataSet> rows = zb::Construct<TqxCustomClientDataSet>();
    results.ReadDataSet(*rows, true);
    return StateKeys(*rows);
  }
};

TEST_F(FakeDictionaryTables, EveryDictionaryTableIsKnownWithItsColumns) {
  std::set<AnsiString> names, handWritten;
  for (const FakeTable& t : FakeTables()) handWritten.insert(t.name);
  size_t registered = 0;
  for (const TddTableClass* tableClass : DictionaryTableClasses()) {
    const AnsiString name = tableClass->GetTableName();
    SCOPED_TRACE(name);
    ASSERT_TRUE(names.insert(name).second) << "twice in the dictionary";
    const FakeTable* table = server.FindTable(name);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->letter, tableClass->DatabaseLetter());
    if (handWritten.count(name)) continue;
    ++registered;
    const FakeTable expected = FakeTableOfClass(*tableClass);
    ASSERT_EQ(table->columns.size(), expected.columns.size());
    ASSERT_FALSE(table->columns.empty());
    EXPECT_EQ(table->versioned, tableClass->Versioned());
    EXPECT_EQ(table->rowVersions, table->versioned);
    // A one-column key only where the table has its own number; never in the temporary
    // tables, whose records are keyed by number and client.
    EXPECT_EQ(table->keyed, table->KeyColumn() == name + "_NBR");
    EXPECT_TRUE(table->letter != 'T' || !table->keyed);
    if (table->versioned) {
      for (const char* column : {"EFFECTIVE_DATE", "CREATION_DATE", "CHANGED_BY", "ACTIVE_RECORD"})
        EXPECT_NE(table->FindColumn(column), nullptr) << column;
    } else {
      EXPECT_EQ(table->FindColumn("CHANGED_BY"), nullptr);
    }
  }
  EXPECT_GT(registered, 200u);
  // No exceptions: the fake knows its hand-written tables and every dictionary table.
  EXPECT_EQ(server.TableCount(), handWritten.size() + registered);
  // A second registration finds nothing new.
  EXPECT_EQ(RegisterDictionaryTables(server), 0);

  // A registered column keeps the dictionary's type, size and required mark.
  const FakeColumn* state = server.FindTable("EE_STATES")->FindColumn("STATE_EXEMPT_EXCLUDE");
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->type, zb::TFieldType::ftString);
  EXPECT_EQ(state->size, 1);
  EXPECT_TRUE(state->required);
  EXPECT_EQ(server.FindTable("EE_STATES")->KeyColumn(), "EE_STATES_NBR");
  // Columns in the dictionary's order, also one named like a component property.
  const FakeTable* accountant = server.FindTable("SB_ACCOUNTANT");
  ASSERT_GE(accountant->columns.size(), 2u);
  EXPECT_EQ(accountant->columns[0].name, "SB_ACCOUNTANT_NBR");
  EXPECT_EQ(accountant->columns[1].name, "NAME");

  // A client database made later has the registered tables too.
  server.AddClient(2);
  server.Insert(2, "EE_STATES", {{"EE_NBR", Variant(5)}});
  EXPECT_EQ(server.Count(2, "EE_STATES"), 1);
}

TEST_F(FakeDictionaryTables, AHandWrittenTableKeepsItsDefinition) {
  const FakeTable* ee = server.FindTable("EE");
  ASSERT_NE(ee, nullptr);
  const FakeTable* hand = FindFakeTable("EE");
  ASSERT_EQ(ee->columns.size(), hand->columns.size());
  for (size_t i = 0; i < ee->columns.size(); ++i)
    EXPECT_EQ(ee->columns[i].name, hand->columns[i].name);
  EXPECT_FALSE(ee->rowVersions);
  // The dictionary's EE has columns the hand-written one lacks; they stay unknown.
  EXPECT_GT(FakeTableOfClass(TEE::ClassType()).columns.size(), ee->columns.size());
  EXPECT_EQ(ee->FindColumn("SOCIAL_SECURITY_NUMBER"), nullptr);
}

TEST_F(FakeDictionaryTables, CurrentRequestsReadOnlyTheVersionInForce) {
  server.SetNow(46000.5);
  server.Insert(1, "EE", {{"EE_NBR", Variant(10)}, {"CO_NBR", Variant(1)}});
  const int32_t current = server.Insert(1, "EE_STATES", {{"EE_NBR", Variant(10)}});
  server.Insert(1, "EE_STATES", {{"EE_NBR", Variant(10)}, {"ACTIVE_RECORD", Variant("N")}});
  server.Insert(1, "EE_STATES", {{"EE_NBR", Variant(10)}, {"ACTIVE_RECORD", Variant("X")}});
  EXPECT_EQ(server.Value(1, "EE_STATES", current, "ACTIVE_RECORD").AsString(), "C");
  EXPECT_EQ(server.Value(1, "EE_STATES", current, "CREATION_DATE").AsDouble(), 46000.5);
  EXPECT_EQ(server.Value(1, "EE_STATES", current, "EFFECTIVE_DATE").AsDouble(), 46000.0);
  const std::string expected = std::to_string(current);

  Ref<zb::IzbListOfValues> macros = zb::Construct<zb::TzbListOfValues>();
  macros->AddValue("TABLENAME", Variant("EE_STATES"));
  macros->AddValue("COLUMNS", Variant("EE_STATES_NBR"));
  macros->AddValue("CONDITION", Variant("EE_NBR = 10"));
  Ref<IqxDataSet> rows =
      DBAccess()->OpenQuery("GenericSelectCurrentWithCondition", nullptr, macros);
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(StateKeys(*rows), expected);

  for (const char* name : {"GenericSelect2CurrentNbrWithCondition", "GenericSelect2CurrentNbr"})
    EXPECT_EQ(LoadStateKeys(name, {{"Columns", "T1.EE_STATES_NBR"},
                                   {"TABLE1", "EE_STATES"},
                                   {"TABLE2", "EE"},
                                   {"NBRFIELD", "CO"},
                                   {"JOINFIELD", "EE"},
                                   {"CONDITION", "T1.EE_NBR = 10"}}),
              expected)
        << name;
  EXPECT_EQ(LoadStateKeys("GenericSelect2CurrentWithCondition", {{"COLUMNS", "T1.EE_STATES_NBR"},
                                                                 {"TABLE1", "EE_STATES"},
                                                                 {"TABLE2", "EE"},
                                                                 {"JOINFIELD", "EE"},
                                                                 {"CONDITION", "T2.CO_NBR = 1"}}),
            expected);
  // A plain load is no "Current" request: it reads every row.
  EXPECT_EQ(server.Count(1, "EE_STATES", "EE_NBR = 10"), 3);
  const std::string all = LoadStateKeys("SELECT=\"EE_NBR = 10\"", {});
  EXPECT_EQ(std::count(all.begin(), all.end(), ','), 2) << all;
}

TEST_F(FakeDictionaryTables, TemporaryTablesHoldTheSameNumberForTwoClients) {
  const FakeTable* person = server.FindTable("TMP_CL_PERSON");
  ASSERT_NE(person, nullptr);
  EXPECT_FALSE(person->keyed);
  EXPECT_FALSE(person->versioned);
  for (int client : {1, 2})
    server.Insert(0, "TMP_CL_PERSON",
                  {{"CL_PERSON_NBR", Variant(7)},
                   {"CL_NBR", Variant(client)},
                   {"SOCIAL_SECURITY_NUMBER", Variant("123-45-6789")}});
  EXPECT_EQ(server.Count(0, "TMP_CL_PERSON", "CL_PERSON_NBR = 7"), 2);
}

}  // namespace
}  // namespace qx::test
