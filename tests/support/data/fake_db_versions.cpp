// Row versions by effective date in the fake database server, "SelectHist" and the history
// view (fake_named_queries.h). Everything here is the fake's own SQL, composed from known
// names with every value bound.
#include "support/data/fake_db_server.h"
#include "support/data/fake_named_queries.h"

namespace qx::test {

namespace {

// The name goes between the quotes unchanged, so it must be a schema name that holds no double
// quote itself.
AnsiString VersionQuoted(const AnsiString& name) { return "\"" + name + "\""; }

AnsiString VersionQualifiedTable(const FakeTable& table) {
  return AnsiString(TFakeDBConnection::SchemaOf(table)) + "." + VersionQuoted(table.name);
}

// The table's columns as a list, each behind the prefix ("m." or "").
AnsiString VersionColumnList(const FakeTable& table, const char* prefix) {
  // The columns come in the order of table.columns, so two lists for the same table match position
  // by position. Each INSERT ... SELECT below relies on that when it copies a row between the
  // table and its versions.
  AnsiString list;
  for (const FakeColumn& column : table.columns)
    list += (list.empty() ? "" : ", ") + AnsiString(prefix) + VersionQuoted(column.name);
  return list;
}

// "<alias>.ACTIVE_RECORD is not 'N'" where the table has that column, else "1=1".
AnsiString VersionNotDeleted(const FakeTable& table, const char* alias) {
  // A null mark counts as 'C', so such a row stays. The "1=1" lets callers join the result with
  // AND for every table.
  if (!table.FindColumn("ACTIVE_RECORD")) return "1=1";
  return "COALESCE(" + AnsiString(alias) + ".\"ACTIVE_RECORD\", 'C') <> 'N'";
}

// The row id of the record's version in force at the bound date (the first "?" the
// record's key, the second the date), as a sub-select over the version table.
AnsiString VersionInForce(const FakeTable& table, const AnsiString& keyExpression,
                          const AnsiString& dateExpression) {
  // The latest effective date wins, then the latest creation date, then the row added last. With
  // versions effective on days 10, 20 and 30 and the date 25, the one of day 20 is chosen. When
  // none is effective yet the sub-select is null, and comparing a rowid with it matches no row.
  const AnsiString key = VersionQuoted(table.KeyColumn());
  return "(SELECT w.rowid FROM " + FakeVersionTable(table) + " w WHERE w." + key + " = " +
         keyExpression + " AND w.\"EFFECTIVE_DATE\" <= " + dateExpression +
         " ORDER BY w.\"EFFECTIVE_DATE\" DESC, w.\"CREATION_DATE\" DESC, w.rowid DESC LIMIT 1)";
}

// Both dates are needed: the version in force is chosen by the effective date, and ties are
// settled by the creation date.
void VersionRequireDated(const FakeTable& table) {
  if (!table.FindColumn("EFFECTIVE_DATE") || !table.FindColumn("CREATION_DATE"))
    Refuse("The fake database keeps no versions of " + table.name + ": it is not versioned");
}

}  // namespace

// The version table lies in the same database as its table, so a table X in S has its versions in
// S."FAKE_V_X".
AnsiString FakeVersionTable(const FakeTable& table) {
  return AnsiString(TFakeDBConnection::SchemaOf(table)) + ".\"FAKE_V_" + table.name + "\"";
}

// Version tables are created on first use, so code that names one asks here first; a statement
// naming a missing table would fail. Each attached database has its own sqlite_master, hence the
// schema in front.
bool FakeHasVersions(TFakeDBConnection& connection, const FakeTable& table) {
  return connection.QueryInt("SELECT COUNT(*) FROM " +
                                 AnsiString(TFakeDBConnection::SchemaOf(table)) +
                                 ".sqlite_master WHERE type = 'table' AND name = ?",
                             {zb::Variant("FAKE_V_" + table.name)}, 0) != 0;
}

// Creates the version table if needed and copies the record's present row in as its first version.
// A record that has versions already is left alone, so a repeated call changes nothing; a record
// without a row gets no version.
void FakeStartVersions(TFakeDBConnection& connection, const FakeTable& table, int64_t key) {
  VersionRequireDated(table);
  if (!FakeHasVersions(connection, table)) {
    // A record has one row per version here, so its key repeats and cannot be unique as in the
    // table itself.
    FakeTable versions = table;
    versions.keyed = false;
    versions.name = "FAKE_V_" + table.name;
    AnsiString create = CreateTableSql(versions);
    // An unqualified CREATE TABLE would go into "main", which is wrong for the tables of S, B and
    // T. The known beginning is therefore replaced by the qualified name and the rest of the text
    // kept; a different beginning is refused because the cut would fall in the wrong place.
    const AnsiString plain = "CREATE TABLE \"" + versions.name + "\"";
    if (create.rfind(plain, 0) != 0) Refuse("Unexpected table text for " + versions.name);
    create = "CREATE TABLE " + FakeVersionTable(table) + create.substr(plain.size());
    connection.Exec(create);
  }
  const AnsiString keyColumn = VersionQuoted(table.KeyColumn());
  const zb::Variant k = zb::Variant::Int64(key);
  // The present row is copied only while the record has no version, since a second copy would
  // count as another change in its history.
  if (connection.QueryInt(
          "SELECT COUNT(*) FROM " + FakeVersionTable(table) + " WHERE " + keyColumn + " = ?", {k},
          0) == 0)
    connection.Exec("INSERT INTO " + FakeVersionTable(table) + " (" + VersionColumnList(table, "") +
                        ") SELECT " + VersionColumnList(table, "") + " FROM " +
                        VersionQualifiedTable(table) + " WHERE " + keyColumn + " = ?",
                    {k});
}

// Makes the table's row the record's version in force at now. The record needs its versions before
// this call: the old row is deleted in any case, and only a version can replace it.
void FakeMaterializeVersion(TFakeDBConnection& connection, const FakeTable& table, int64_t key,
                            zb::TDateTime now) {
  const AnsiString keyColumn = VersionQuoted(table.KeyColumn());
  const zb::Variant k = zb::Variant::Int64(key);
  // Deleting first makes room for the same key, and also leaves the record without a row when no
  // version is in force or the one in force is marked deleted.
  connection.Exec("DELETE FROM " + VersionQualifiedTable(table) + " WHERE " + keyColumn + " = ?",
                  {k});
  // The mark is tested on the version already chosen, not while choosing. A deleted version in
  // force thus hides the record instead of letting an older version show through.
  connection.Exec("INSERT INTO " + VersionQualifiedTable(table) + " (" +
                      VersionColumnList(table, "") + ") SELECT " + VersionColumnList(table, "v.") +
                      " FROM " + FakeVersionTable(table) + " v WHERE v.rowid = " +
                      VersionInForce(table, "?", "?") + " AND " + VersionNotDeleted(table, "v"),
                  {k, zb::Variant(double(now))});
  // Only the table's row is set to 'C'; the version rows keep the marks they were written with.
  if (table.FindColumn("ACTIVE_RECORD"))
    connection.Exec("UPDATE " + VersionQualifiedTable(table) +
                        " SET \"ACTIVE_RECORD\" = 'C' WHERE " + keyColumn + " = ?",
                    {k});
}

// Adds the record's present row to its versions, but only for a record that has some already. For
// any other record the table's row remains the whole history.
void FakeKeepCommittedVersion(TFakeDBConnection& connection, const FakeTable& table, int64_t key,
                              zb::TDateTime now) {
  if (!table.FindColumn("CREATION_DATE") || !FakeHasVersions(connection, table)) return;
  const AnsiString keyColumn = VersionQuoted(table.KeyColumn());
  const zb::Variant k = zb::Variant::Int64(key);
  if (connection.QueryInt(
          "SELECT COUNT(*) FROM " + FakeVersionTable(table) + " WHERE " + keyColumn + " = ?", {k},
          0) == 0)
    return;
  // The row must already hold its new values, as it is copied from the table as it stands.
  connection.Exec("INSERT INTO " + FakeVersionTable(table) + " (" + VersionColumnList(table, "") +
                      ") SELECT " + VersionColumnList(table, "") + " FROM " +
                      VersionQualifiedTable(table) + " WHERE " + keyColumn + " = ?",
                  {k});
  // The copy just added has the highest rowid, so MAX(rowid) finds it. Stamping it with now lets
  // it win over an older version with the same effective date.
  connection.Exec("UPDATE " + FakeVersionTable(table) +
                      " SET \"CREATION_DATE\" = ? WHERE rowid = " + "(SELECT MAX(rowid) FROM " +
                      FakeVersionTable(table) + ")",
                  {zb::Variant(double(now))});
}

// Removes the versions only; the table's row stays, and the record then reads as one without
// versions.
void FakeDropVersions(TFakeDBConnection& connection, const FakeTable& table, int64_t key) {
  if (!FakeHasVersions(connection, table)) return;
  connection.Exec("DELETE FROM " + FakeVersionTable(table) + " WHERE " +
                      VersionQuoted(table.KeyColumn()) + " = ?",
                  {zb::Variant::Int64(key)});
}

// Returns the rows as they stood at :StatusDate, at most one version per versioned record, leaving
// out those deleted by then.
Ref<zb::TZBKbmMemDataSet> FakeSelectHist(TFakeDBConnection& connection, const FakeSchema& schema,
                                         const FakeNamedCall& call) {
  const FakeTable& table = FakeTableMacro(schema, call.macros, "TableName");
  if (FakeMacro(call.macros, "Columns") != "*")
    Refuse("The fake database's SelectHist knows the Columns \"*\" only");
  // Without an effective date there is nothing to compare with :StatusDate, so every row is
  // returned and the call's parameters are not used.
  if (!table.FindColumn("EFFECTIVE_DATE"))
    return connection.Query(
        "SELECT " + VersionColumnList(table, "") + " FROM " + VersionQualifiedTable(table), {},
        nullptr, false);
  // This part serves records without versions: their single row counts once its effective date is
  // reached.
  AnsiString sql =
      "SELECT " + VersionColumnList(table, "m.") + " FROM " + VersionQualifiedTable(table) +
      " m WHERE m.\"EFFECTIVE_DATE\" <= :StatusDate AND " + VersionNotDeleted(table, "m");
  // For a record with versions the table holds only the one last materialized, which may not be
  // the one for :StatusDate. NOT IN takes these records out of the first part and the second part
  // picks their version, so UNION ALL yields no record twice.
  if (FakeHasVersions(connection, table)) {
    // The key of the outer row "v" goes into the sub-select, so the version in force is worked out
    // separately for each record.
    const AnsiString key = VersionQuoted(table.KeyColumn());
    sql += " AND m." + key + " NOT IN (SELECT " + key + " FROM " + FakeVersionTable(table) +
           ") UNION ALL SELECT " + VersionColumnList(table, "v.") + " FROM " +
           FakeVersionTable(table) +
           " v WHERE v.rowid = " + VersionInForce(table, "v." + key, ":StatusDate") + " AND " +
           VersionNotDeleted(table, "v");
  }
  return connection.Query(sql, {}, call.params, false);
}

// Finds the record's last version before :EffectiveDate, that day itself excluded: with versions
// on days 10, 20 and 30 and the date 20, the result is that of day 10. Versions marked deleted are
// not left out here.
Ref<zb::TZBKbmMemDataSet> FakeSelectLastChange(TFakeDBConnection& connection,
                                               const FakeSchema& schema,
                                               const FakeNamedCall& call) {
  const FakeTable& table = FakeTableMacro(schema, call.macros, "TableName");
  if (FakeMacro(call.macros, "Columns") != "*")
    Refuse("The fake database's SelectLastChangeNBR knows the Columns \"*\" only");
  VersionRequireDated(table);
  const AnsiString key = VersionQuoted(table.KeyColumn());
  // The versions of the record: its version rows when it has any, else its row.
  AnsiString from = VersionQualifiedTable(table);
  // Both branches supply FAKE_ORDER, so the outer query is the same for either. It carries the
  // rowid out of the sub-select to settle equal dates; a row from the table itself has no rival
  // and gets 0.
  if (FakeHasVersions(connection, table))
    from = "(SELECT " + VersionColumnList(table, "") + ", rowid AS FAKE_ORDER FROM " +
           FakeVersionTable(table) + " WHERE " + key + " = :RecordNbr UNION ALL SELECT " +
           VersionColumnList(table, "") + ", 0 FROM " + VersionQualifiedTable(table) + " WHERE " +
           key + " = :RecordNbr AND " + key + " NOT IN (SELECT " + key + " FROM " +
           FakeVersionTable(table) + "))";
  else
    from = "(SELECT " + VersionColumnList(table, "") + ", 0 AS FAKE_ORDER FROM " + from + ")";
  return connection.Query("SELECT " + VersionColumnList(table, "") + " FROM " + from + " WHERE " +
                              key +
                              " = :RecordNbr AND \"EFFECTIVE_DATE\" < :EffectiveDate "
                              "ORDER BY \"EFFECTIVE_DATE\" DESC, \"CREATION_DATE\" DESC, "
                              "FAKE_ORDER DESC LIMIT 1",
                          {}, call.params, false);
}

namespace {

// The qualified change log of the table's database.
AnsiString ChangeLogTableOf(const FakeSchema& schema, const FakeTable& table) {
  // Any letter other than S and B leads to the client's log.
  const char* logName = table.letter == 'S'   ? "SY_CHANGE_LOG"
                        : table.letter == 'B' ? "SB_CHANGE_LOG"
                                              : "CL_CHANGE_LOG";
  const FakeTable* log = schema.Find(logName);
  if (!log) Refuse(AnsiString("The fake database does not know ") + logName);
  return AnsiString(TFakeDBConnection::SchemaOf(*log)) + "." + VersionQuoted(log->name);
}

// Both inserts into the log give their values in exactly this order; a change here must be made in
// both.
const char kChangeLogColumns[] =
    " (\"CHANGE_LOG_NBR\", \"RECORD_NBR\", \"TABLE_NAME\", \"CREATION_DATE\", "
    "\"EFFECTIVE_DATE\", \"TRANSACTION_NBR\") ";

}  // namespace

// Logs a change whose dates the caller supplies. The number is one above the highest in the log,
// so an empty log starts at 1 and one ending at 7 continues with 8.
void FakeAppendChangeLog(TFakeDBConnection& connection, const FakeSchema& schema,
                         const FakeTable& table, int64_t key, zb::TDateTime effective,
                         zb::TDateTime creation, int32_t transaction) {
  const AnsiString logTable = ChangeLogTableOf(schema, table);
  connection.Exec("INSERT INTO " + logTable + kChangeLogColumns +
                      "VALUES ((SELECT COALESCE(MAX(\"CHANGE_LOG_NBR\"), 0) + 1 FROM " + logTable +
                      "), ?, ?, ?, ?, ?)",
                  {zb::Variant::Int64(key), zb::Variant(table.name), zb::Variant(double(creation)),
                   zb::Variant(double(effective)), zb::Variant(transaction)});
}

// Expects the new values in the table's row already. It keeps that row as a version, logs it, and
// only then puts the version in force back into the table.
void FakeLogWrittenVersion(TFakeDBConnection& connection, const FakeSchema& schema,
                           const FakeTable& table, int64_t key, zb::TDateTime now,
                           int32_t transaction) {
  VersionRequireDated(table);
  const AnsiString keyColumn = VersionQuoted(table.KeyColumn());
  const zb::Variant k = zb::Variant::Int64(key);
  // The count is asked only when the version table exists, as && stops before a query that would
  // fail.
  const bool started = FakeHasVersions(connection, table) &&
                       connection.QueryInt("SELECT COUNT(*) FROM " + FakeVersionTable(table) +
                                               " WHERE " + keyColumn + " = ?",
                                           {k}, 0) != 0;
  // FakeStartVersions itself copies the row just written, so only one of the two branches may run;
  // both would store the version twice.
  if (started)
    connection.Exec("INSERT INTO " + FakeVersionTable(table) + " (" + VersionColumnList(table, "") +
                        ") SELECT " + VersionColumnList(table, "") + " FROM " +
                        VersionQualifiedTable(table) + " WHERE " + keyColumn + " = ?",
                    {k});
  else
    FakeStartVersions(connection, table, key);
  const AnsiString logTable = ChangeLogTableOf(schema, table);
  // The dates are read from the table's row, so this must come before the row is materialized. A
  // record without a row is not logged.
  connection.Exec("INSERT INTO " + logTable + kChangeLogColumns +
                      "SELECT (SELECT COALESCE(MAX(\"CHANGE_LOG_NBR\"), 0) + 1 FROM " + logTable +
                      "), ?, ?, \"CREATION_DATE\", \"EFFECTIVE_DATE\", ? FROM " +
                      VersionQualifiedTable(table) + " WHERE " + keyColumn + " = ?",
                  {k, zb::Variant(table.name), zb::Variant(transaction), k});
  // A version written on day 25 but effective on day 30 leaves the table here, and the one in
  // force on day 25 returns, if there is one.
  FakeMaterializeVersion(connection, table, key, now);
}

// Returns the versions from the oldest to the newest, including deleted ones and those not yet in
// force; a record without versions gives its single row.
Ref<zb::TZBKbmMemDataSet> FakeHistoryOfRecord(TFakeDBConnection& connection, const FakeTable& table,
                                              int64_t key) {
  VersionRequireDated(table);
  const AnsiString source =
      FakeHasVersions(connection, table) &&
              connection.QueryInt("SELECT COUNT(*) FROM " + FakeVersionTable(table) + " WHERE " +
                                      VersionQuoted(table.KeyColumn()) + " = ?",
                                  {zb::Variant::Int64(key)}, 0) != 0
          ? FakeVersionTable(table)
          : VersionQualifiedTable(table);
  return connection.Query("SELECT " + VersionColumnList(table, "") + " FROM " + source + " WHERE " +
                              VersionQuoted(table.KeyColumn()) +
                              " = ? ORDER BY "
                              "\"EFFECTIVE_DATE\", \"CREATION_DATE\", rowid",
                          {zb::Variant::Int64(key)}, nullptr, false);
}

}  // namespace qx::test

// ---- the server's versions, registry and generators

namespace qx::test {

// Stores the values as a new version of a record, under the key given or the next free one, and
// then brings the table's row up to date. Columns not given are left out of the insert, not taken
// over from an earlier version.
int32_t TFakeDBServer::InsertVersion(int32_t client, const AnsiString& tableName,
                                     const std::vector<std::pair<AnsiString, zb::Variant>>& values,
                                     zb::TDateTime effectiveDate) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  const FakeTable& table = KnownTable(tableName);
  VersionRequireDated(table);
  TFakeDBConnection& connection = ConnectionFor(table, client);
  std::vector<std::pair<const FakeColumn*, zb::Variant>> row;
  int64_t key = 0;
  bool activeGiven = false;
  for (const auto& [name, value] : values) {
    const FakeColumn* column = table.FindColumn(name);
    if (!column) Refuse("The fake database has no column " + name + " in " + table.name);
    if (name == "EFFECTIVE_DATE" || name == "CREATION_DATE")
      Refuse("InsertVersion sets " + name + " itself");
    if (name == table.KeyColumn() && !value.IsNull()) key = value.AsInt64();
    activeGiven = activeGiven || name == "ACTIVE_RECORD";
    row.emplace_back(column, value);
  }
  const AnsiString keyColumn = VersionQuoted(table.KeyColumn());
  if (key <= 0) {
    // A record whose versions are all in the future or deleted has no row in the table, so both
    // maxima count. With 7 in the table and 9 among the versions the key is 10; with neither it is
    // 1.
    key = connection.QueryInt("SELECT MAX(" + keyColumn + ") FROM " + VersionQualifiedTable(table),
                              {}, 0) +
          1;
    if (FakeHasVersions(connection, table))
      key = std::max<int64_t>(
          key, connection.QueryInt("SELECT MAX(" + keyColumn + ") FROM " + FakeVersionTable(table),
                                   {}, 0) +
                   1);
    // This relies on the key being the table's first column.
    row.emplace_back(&table.columns.front(), zb::Variant::Int64(key));
  }
  row.emplace_back(table.FindColumn("EFFECTIVE_DATE"), zb::Variant::Date(effectiveDate));
  row.emplace_back(table.FindColumn("CREATION_DATE"), zb::Variant::Date(Now()));
  if (!activeGiven && table.FindColumn("ACTIVE_RECORD"))
    row.emplace_back(table.FindColumn("ACTIVE_RECORD"), zb::Variant(AnsiString("C")));
  // This must precede the insert. Afterwards the record would already have a version, its present
  // row would not be copied, and materializing would lose it.
  FakeStartVersions(connection, table, key);
  // Names, marks and values grow in the same pass, so the nth mark belongs to the nth column.
  AnsiString names, marks;
  std::vector<zb::Variant> binds;
  for (const auto& [column, value] : row) {
    names += (names.empty() ? "" : ", ") + VersionQuoted(column->name);
    marks += marks.empty() ? "?" : ", ?";
    binds.push_back(value);
  }
  connection.Exec(
      "INSERT INTO " + FakeVersionTable(table) + " (" + names + ") VALUES (" + marks + ")", binds);
  // Shared tables are registered under 0 whichever client was given, as their versions are the
  // same for all clients.
  versioned_.insert({table.letter == 'C' ? client : 0, table.name});
  if (changeLogging_)
    FakeAppendChangeLog(connection, store_.Schema(), table, key, effectiveDate, Now(), 0);
  FakeMaterializeVersion(connection, table, key, Now());
  return int32_t(key);
}

// Puts the version in force now into the table for each record of the registered tables, with one
// time for all of them. It takes no lock itself, so the caller must see to that.
void TFakeDBServer::MaterializeVersions() {
  const zb::TDateTime now = Now();
  for (const auto& [client, name] : versioned_) {
    const FakeTable& table = KnownTable(name);
    TFakeDBConnection& connection = ConnectionFor(table, client);
    // The keys come from the versions, because a record whose first version has only now come into
    // force has no row in the table yet.
    Ref<zb::TZBKbmMemDataSet> keys =
        connection.Query("SELECT DISTINCT " + VersionQuoted(table.KeyColumn()) + " AS K FROM " +
                             FakeVersionTable(table),
                         {}, nullptr, false);
    for (keys->First(); !keys->Eof(); keys->Next())
      FakeMaterializeVersion(connection, table, keys->FieldByName("K")->Value().AsInt64(), now);
  }
}

void TFakeDBServer::SetNamedQuery(const AnsiString& name, FakeNamedQueryRegistry::SqlBuilder sql) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  queries_.AddSql(name, std::move(sql));
}

void TFakeDBServer::SetNamedQueryHandler(const AnsiString& name,
                                         FakeNamedQueryRegistry::Handler handler) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  queries_.AddHandler(name, std::move(handler));
}

// Returns a copy made under the lock, so the caller can read it while further calls are recorded.
std::vector<FakeNamedCall> TFakeDBServer::NamedCalls() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  return namedCalls_;
}

// Gives the connection together with the schema name that the generator's table has on it. The
// client database is "main" on its own connection; S, B and T are attached under their letters, so
// the connection without a client serves them.
TFakeDBConnection& TFakeDBServer::GeneratorConnection(char database, int32_t client,
                                                      AnsiString& schema) {
  switch (database) {
    case 'C':
      schema = "main";
      return store_.Connection(client);
    case 'S':
    case 'B':
    case 'T':
      schema = AnsiString(1, database);
      return store_.Connection(0);
    default:
      Refuse("The fake database has no database \"" + AnsiString(1, database) + "\"");
  }
}

// The value set is the last one used, not the next: after 100, an increment of 1 gives 101.
void TFakeDBServer::SetGenerator(char database, int32_t client, const AnsiString& name,
                                 int64_t value) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  AnsiString schema;
  TFakeDBConnection& connection = GeneratorConnection(database, client, schema);
  connection.Exec(
      "INSERT OR REPLACE INTO " + schema + ".FAKE_GENERATORS (NAME, VALUE) VALUES (?, ?)",
      {zb::Variant(name), zb::Variant::Int64(value)});
}

// Adds the increment to the stored value, then stores and returns the sum; an unknown generator
// starts from 0. Reading and writing are two statements, so calls must not overlap.
int64_t TFakeDBServer::GeneratorValue(const Ref<zb::IzbListOfValues>& params, int32_t client) {
  const AnsiString name = params->GetValue("AGeneratorName").AsString();
  const AnsiString type = params->GetValue("ADBType").AsString();
  if (name.empty() || name.rfind("G_", 0) == 0)
    Refuse("The fake database has no generator \"" + name + "\"");
  AnsiString schema;
  // A type that is not exactly one letter becomes '?', which GeneratorConnection refuses.
  TFakeDBConnection& connection =
      GeneratorConnection(type.size() == 1 ? type[0] : '?', client, schema);
  const int64_t next =
      connection.QueryInt("SELECT VALUE FROM " + schema + ".FAKE_GENERATORS WHERE NAME = ?",
                          {zb::Variant(name)}, 0) +
      params->GetValue("AIncrement").AsInt64();
  connection.Exec(
      "INSERT OR REPLACE INTO " + schema + ".FAKE_GENERATORS (NAME, VALUE) VALUES (?, ?)",
      {zb::Variant(name), zb::Variant::Int64(next)});
  return next;
}

}  // namespace qx::test
