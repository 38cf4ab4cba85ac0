/*
 * Prepares the fake database server for the HR tests and answers two named queries with SQL built
 * from the fake's table descriptions. SetUp registers the handlers; they run when a request of
 * that name reaches the server. Versions and ChangeLog send such requests themselves and return
 * the rows. A source text that the handlers do not know is refused rather than guessed at.
 */
#include "support/integrations/hr_fixture.h"

#include "data/datasets/client_dataset.h"
#include "data/views/custom_views.h"
#include "integrations/hr/hr_map_table.h"
#include "support/data/fake_named_queries.h"
#include "support/dictionary/fake_dictionary_tables.h"
#include "support/mailroom/mailroom_fixture.h"

namespace qx::test {

namespace {

// Columns A and B with the prefix "T1." give T1."A", T1."B"; the prefix stays outside the quotes
// so that it works as a table alias.
AnsiString HrColumnList(const FakeTable& table, const char* prefix) {
  AnsiString list;
  for (const FakeColumn& column : table.columns)
    list += (list.empty() ? "" : ", ") + AnsiString(prefix) + "\"" + column.name + "\"";
  return list;
}

AnsiString HrQualified(const FakeTable& table) {
  return AnsiString(TFakeDBConnection::SchemaOf(table)) + ".\"" + table.name + "\"";
}

// Every version of the table's records: the stored versions, and the row of a record that
// has none.
AnsiString HrVersionSource(TFakeDBConnection& connection, const FakeTable& table) {
  if (!FakeHasVersions(connection, table)) return HrQualified(table);
  const AnsiString key = "\"" + table.KeyColumn() + "\"";
  // NOT IN keeps a record from appearing twice: if record 5 has stored versions and record 6 has
  // none, 5 comes from the version table alone and 6 from the table itself.
  return "(SELECT " + HrColumnList(table, "") + " FROM " + FakeVersionTable(table) +
         " UNION ALL SELECT " + HrColumnList(table, "") + " FROM " + HrQualified(table) +
         " WHERE " + key + " NOT IN (SELECT " + key + " FROM " + FakeVersionTable(table) + "))";
}

// Serves two shapes of the TableName macro: a plain table name, queried as it stands, and the join
// of a change log with a table, which is recognised as text and replaced by SQL that the fake's
// store can run.
Ref<zb::TZBKbmMemDataSet> HrGenericSelect(TFakeDBConnection& connection, const FakeSchema& schema,
                                          const FakeNamedCall& call) {
  const AnsiString text = FakeMacro(call.macros, "TableName");
  const size_t t2 = text.find(" T2, ");
  if (t2 == AnsiString::npos) {
    // An alias left in the text means a join of another shape, which must not pass as a table
    // name.
    if (text.find(" T1") != AnsiString::npos || text.find(" T2") != AnsiString::npos)
      Refuse("The fake's GenericSelect does not know the source \"" + text + "\"");
    const FakeTable& table = FakeTableMacro(schema, call.macros, "TableName");
    return connection.Query(
        "SELECT " + FakeMacro(call.macros, "Columns") + "\n FROM \"" + table.name + "\"", {},
        call.params);
  }
  const FakeTable* log = schema.Find(text.substr(0, t2));
  const size_t t1 = text.find(" T1 WHERE ", t2);
  // For "CL_CHANGE_LOG T2, EE T1 WHERE ..." t2 is 13 and t1 is 20, so the name starts at 18, after
  // the five characters of " T2, ", and is 2 long: "EE".
  const FakeTable* table =
      t1 == AnsiString::npos ? nullptr : schema.Find(text.substr(t2 + 5, t1 - t2 - 5));
  if (!log || !table) Refuse("The fake's GenericSelect does not know the source \"" + text + "\"");
  // The whole clause is rebuilt from the two names and compared, so the SQL below runs only for
  // the condition it implements.
  const AnsiString expected = log->name + " T2, " + table->name + " T1 WHERE " + table->name +
                              "_NBR = T2.RECORD_NBR AND T1.EFFECTIVE_DATE = T2.EFFECTIVE_DATE AND "
                              "T1.CREATION_DATE = T2.CREATION_DATE AND T2.TABLE_NAME = '" +
                              table->name + "' AND CHANGE_LOG_NBR >= ";
  // The minimum keeps substr from throwing when the text is shorter than the expected clause; the
  // number is then empty and the request is refused.
  const AnsiString number = text.substr(std::min(expected.size(), text.size()));
  if (text.rfind(expected, 0) != 0 || number.empty() ||
      number.find_first_not_of("0123456789") != AnsiString::npos ||
      FakeMacro(call.macros, "Columns") != "T1.*, T2.CHANGE_LOG_NBR")
    Refuse("The fake's GenericSelect does not know the source \"" + text + "\"");
  // Joining on key, effective date and creation date pairs each log row with the version it
  // recorded. The current rows alone would lose log entries whose version has since been replaced.
  return connection.Query(
      "SELECT " + HrColumnList(*table, "T1.") + ", T2.\"CHANGE_LOG_NBR\" FROM " +
          HrQualified(*log) + " T2 JOIN " + HrVersionSource(connection, *table) + " T1 ON T1.\"" +
          table->KeyColumn() +
          "\" = T2.\"RECORD_NBR\" AND T1.\"EFFECTIVE_DATE\" = T2.\"EFFECTIVE_DATE\" AND "
          "T1.\"CREATION_DATE\" = T2.\"CREATION_DATE\" WHERE T2.\"TABLE_NAME\" = ? AND "
          "T2.\"CHANGE_LOG_NBR\" >= ? ORDER BY T2.\"CHANGE_LOG_NBR\"",
      {zb::Variant(table->name), zb::Variant::Int64(std::stoll(number))}, nullptr, false);
}

Ref<zb::TZBKbmMemDataSet> HrTestVersions(TFakeDBConnection& connection, const FakeSchema& schema,
                                         const FakeNamedCall& call) {
  const FakeTable& table = FakeTableMacro(schema, call.macros, "TableName");
  AnsiString source = HrQualified(table);
  // Once the table has versions only they are read, so a record without any gives no rows here,
  // unlike in HrVersionSource.
  if (FakeHasVersions(connection, table)) source = FakeVersionTable(table);
  return connection.Query("SELECT " + HrColumnList(table, "") + " FROM " + source + " WHERE \"" +
                              table.KeyColumn() + "\" = :RecordNbr ORDER BY rowid",
                          {}, call.params, false);
}

}  // namespace

void HROnFakeDB::SetUp() {
  DictionaryOnFakeDB::SetUp();
  WidenHandWrittenTables(server);
  RegisterMailroomNamedQueries(server);
  server.SetNamedQueryHandler("GenericSelect", &HrGenericSelect);
  server.SetNamedQueryHandler("HrTestVersions", &HrTestVersions);
  server.SetChangeLogging(true);
  std::vector<AnsiString> generated = {"CO", "CO_STATES", "CL_E_DS", "CL_PERSON", "EE"};
  for (const TMapRecord& record : HRVexaMapTable()) generated.push_back(record.Table);
  // EE, for example, gets EE_GEN at 5000. Map records without a table are skipped, and a table
  // listed twice is just set to the same number again.
  for (const AnsiString& table : generated)
    if (!table.empty()) server.SetGenerator('C', 1, table + "_GEN", kHrFirstGeneratedNumber);
  world = std::make_unique<PayrollWorld>(server);
  server.SetNow(zb::EncodeDate(2023, 12, 1));
}

void HROnFakeDB::TearDown() {
  // The world was built on the server, so it goes before the base class cleans up.
  world.reset();
  DictionaryOnFakeDB::TearDown();
}

Ref<TqxClientDataSet> HROnFakeDB::Versions(const AnsiString& table, int32_t number) {
  Ref<zb::TzbListOfValues> params = zb::Construct<zb::TzbListOfValues>();
  Ref<TqxClientDataSet> rows = zb::Construct<TqxClientDataSet>();
  Ref<TExecDSWrapper> wrapper = TExecDSWrapper::Create("HrTestVersions");
  wrapper->SetMacro("TableName", table);
  wrapper->SetIntegerParam("RecordNbr", number);
  RemoteServerDataModule::GetCustomClientData(*rows, Ref<IExecDSWrapper>(wrapper));
  return rows;
}

std::vector<AnsiString> HROnFakeDB::ChangeLog() {
  Ref<TqxClientDataSet> rows = zb::Construct<TqxClientDataSet>();
  Ref<TExecDSWrapper> wrapper = TExecDSWrapper::Create("GenericSelect");
  // The entry is put together in SQL, so record 5000 of EE reads "EE:5000". The log number is
  // fetched too because the sorting below needs it.
  wrapper->SetMacro("Columns", "TABLE_NAME || ':' || RECORD_NBR AS ENTRY, CHANGE_LOG_NBR");
  wrapper->SetMacro("TableName", "CL_CHANGE_LOG");
  RemoteServerDataModule::GetCustomClientData(*rows, Ref<IExecDSWrapper>(wrapper));
  std::vector<AnsiString> entries;
  if (!rows->Active()) return entries;
  // The plain form of GenericSelect has no ORDER BY, so the order is made here.
  rows->SetIndexFieldNames("CHANGE_LOG_NBR");
  for (rows->First(); !rows->Eof(); rows->Next())
    entries.push_back(rows->FieldByName("ENTRY")->AsString());
  return entries;
}

}  // namespace qx::test
