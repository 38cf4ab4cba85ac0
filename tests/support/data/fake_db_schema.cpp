/*
 * Turns short column texts into table descriptions and those descriptions into SQLite statements.
 * The built-in and the report-writer texts are parsed once, on first use, into a shared constant
 * list. Each FakeSchema starts as a copy of that list, so adding or widening tables in one schema
 * leaves the others alone. Lookups by name go through a map of pointers into the schema's own
 * table storage.
 */
#include "support/data/fake_db_schema.h"

#include <sstream>
#include <stdexcept>

namespace qx::test {

namespace {

using zb::TFieldType;

using TableText = FakeTableText;

// A subset of each table's dictionary columns, enough for the data layer's tests.
constexpr TableText kTables[] = {
    {"SY_STATES", 'S', true,
     "SY_STATES_NBR I R, STATE S2, NAME S20 R, STATE_MINIMUM_WAGE F, "
     "NEXT_STATE_MIN_WAGE_BEGIN_DATE DT, EFT_NOTES B"},
    {"CL", 'C', true,
     "CL_NBR I R, CUSTOM_CLIENT_NUMBER S20 R, NAME S40 R, CITY S20 R, STATE S2 R, "
     "START_DATE D R, TERMINATION_DATE D, TERMINATION_NOTES B"},
    {"CO", 'C', true,
     "CO_NBR I R, CUSTOM_COMPANY_NUMBER S20 R, NAME S40 R, CITY S20 R, STATE S2 R, "
     "START_DATE D R, TERMINATION_CODE S1 R, FEIN S9 R, PREDECESSOR_CO_NBR I"},
    {"EE", 'C', true,
     "EE_NBR I R, CL_PERSON_NBR I R, CO_NBR I R, CUSTOM_EMPLOYEE_NUMBER S9 R, CITY S20, "
     "STATE S2, ORIGINAL_HIRE_DATE D, CURRENT_TERMINATION_CODE S1 R, PAY_FREQUENCY S1 R"},
    {"EE_RATES", 'C', true,
     "EE_RATES_NBR I R, EE_NBR I R, RATE_NUMBER I R, PRIMARY_RATE S1 R, RATE_AMOUNT F"},
    {"PR", 'C', true,
     "PR_NBR I R, CO_NBR I R, RUN_NUMBER I R, CHECK_DATE D R, STATUS S1 R, STATUS_DATE DT R, "
     "PAYROLL_TYPE S1 R"},
    {"PR_CHECK", 'C', true, "PR_CHECK_NBR I R, EE_NBR I R, PR_NBR I R, CHECK_TYPE S1 R"},
    {"PR_CHECK_LINES", 'C', true,
     "PR_CHECK_LINES_NBR I R, PR_CHECK_NBR I R, CL_E_DS_NBR I R, AMOUNT F, PR_NBR I R"},
    {"PR_CHECK_LOCALS", 'C', true,
     "PR_CHECK_LOCALS_NBR I R, PR_CHECK_NBR I R, EE_LOCALS_NBR I R, LOCAL_TAXABLE_WAGE F, "
     "LOCAL_TAX F, PR_NBR I R"},
    {"PR_REPRINT_HISTORY", 'C', true, "PR_REPRINT_HISTORY_NBR I R, PR_NBR I R, REPRINT_DATE DT R"},
    {"PR_REPRINT_HISTORY_DETAIL", 'C', true,
     "PR_REPRINT_HISTORY_DETAIL_NBR I R, PR_REPRINT_HISTORY_NBR I R, BEGIN_CHECK_NUMBER I R, "
     "END_CHECK_NUMBER I R, MISCELLANEOUS_CHECK S1 R"},
    // The task queue's priority tables; a current row has ACTIVE_RECORD 'C'.
    {"SB_QUEUE_PRIORITY", 'B', true,
     "SB_QUEUE_PRIORITY_NBR I R, SB_USER_NBR I, SB_SEC_GROUPS_NBR I, METHOD_NAME S40 R, "
     "PRIORITY I R, ACTIVE_RECORD S1"},
    {"SB_SEC_GROUP_MEMBERS", 'B', true,
     "SB_SEC_GROUP_MEMBERS_NBR I R, SB_SEC_GROUPS_NBR I R, SB_USER_NBR I R, ACTIVE_RECORD S1"},
    {"SY_QUEUE_PRIORITY", 'S', true,
     "SY_QUEUE_PRIORITY_NBR I R, METHOD_NAME S40 R, PRIORITY I R, ACTIVE_RECORD S1"},
};

// Reads up to three words separated by blanks, so the blank after a comma does no harm. "NAME S40
// R" gives a required string column NAME of size 40; "STATE S2" leaves the flag empty and the
// column optional.
FakeColumn ParseColumn(const std::string& text) {
  std::istringstream in(text);
  FakeColumn column;
  std::string type, flag;
  in >> column.name >> type >> flag;
  column.required = flag == "R";
  if (type == "I") {
    column.type = TFieldType::ftInteger;
  } else if (type == "F") {
    column.type = TFieldType::ftFloat;
  } else if (type == "D") {
    column.type = TFieldType::ftDate;
  } else if (type == "DT") {
    column.type = TFieldType::ftDateTime;
  } else if (type == "B") {
    column.type = TFieldType::ftBlob;
  } else if (type.size() > 1 && type[0] == 'S') {
    // A lone "S" has no size and falls through to the exception.
    column.type = TFieldType::ftString;
    column.size = std::stoi(type.substr(1));
  } else {
    throw std::logic_error("fake schema: bad column text " + text);
  }
  return column;
}

std::vector<FakeTable> BuildTables() {
  std::vector<FakeTable> tables;
  std::vector<TableText> texts(std::begin(kTables), std::end(kTables));
  for (const TableText& t : FakeReportWriterTableTexts()) texts.push_back(t);
  for (const TableText& t : texts) {
    // The members not listed keep their defaults: keyed is true and rowVersions false.
    FakeTable table{t.name, t.letter, t.versioned, {}};
    std::string columns = t.columns;
    for (size_t start = 0; start < columns.size();) {
      size_t comma = columns.find(',', start);
      if (comma == std::string::npos) comma = columns.size();
      table.columns.push_back(ParseColumn(columns.substr(start, comma - start)));
      // After the last piece comma equals the text's length, so start moves past the end and the
      // loop stops.
      start = comma + 1;
    }
    // Appended behind the parsed columns, because the first column has to stay the key.
    if (t.versioned) {
      table.columns.push_back({"EFFECTIVE_DATE", TFieldType::ftDateTime, 0, false});
      table.columns.push_back({"CREATION_DATE", TFieldType::ftDateTime, 0, false});
    }
    tables.push_back(std::move(table));
  }
  return tables;
}

const char* Affinity(TFieldType type) {
  switch (type) {
    case TFieldType::ftInteger:
      return "INTEGER";
    case TFieldType::ftFloat:
    case TFieldType::ftDate:
    case TFieldType::ftDateTime:
      return "REAL";
    case TFieldType::ftBlob:
      return "BLOB";
    default:
      return "TEXT";
  }
}

}  // namespace

const FakeColumn* FakeTable::FindColumn(const AnsiString& columnName) const {
  for (const FakeColumn& c : columns)
    if (c.name == columnName) return &c;
  return nullptr;
}

const std::vector<FakeTable>& FakeTables() {
  // Built on the first call and constant afterwards, so pointers handed out by FindFakeTable stay
  // valid for the rest of the run.
  static const std::vector<FakeTable> tables = BuildTables();
  return tables;
}

const FakeTable* FindFakeTable(const AnsiString& name) {
  for (const FakeTable& t : FakeTables())
    if (t.name == name) return &t;
  return nullptr;
}

AnsiString CreateTableSql(const FakeTable& table) {
  AnsiString sql = "CREATE TABLE \"" + table.name + "\" (";
  for (size_t i = 0; i < table.columns.size(); ++i) {
    const FakeColumn& c = table.columns[i];
    sql += (i ? ", \"" : "\"") + c.name + "\" " + Affinity(c.type);
    // For CO this gives CREATE TABLE "CO" ("CO_NBR" INTEGER PRIMARY KEY, and so on. In SQLite such
    // a column is the row id itself.
    if (i == 0 && table.keyed) sql += " PRIMARY KEY";
  }
  return sql + ")";
}

AnsiString AddColumnSql(const AnsiString& qualifiedTable, const FakeColumn& column) {
  AnsiString sql = "ALTER TABLE " + qualifiedTable + " ADD COLUMN \"" + column.name + "\" " +
                   Affinity(column.type);
  // SQLite gives rows that already exist the default of an added column, so they count as current
  // rows too.
  if (column.name == "ACTIVE_RECORD") sql += " DEFAULT 'C'";
  return sql;
}

void FakeSchema::Widen(const AnsiString& name, const std::vector<FakeColumn>& columns,
                       bool rowVersions) {
  for (FakeTable& table : tables_)
    if (table.name == name) {
      // The table keeps its address, but its column vector may reallocate: FakeColumn pointers
      // taken before this call must not be used after it. A name the schema lacks changes nothing.
      table.columns.insert(table.columns.end(), columns.begin(), columns.end());
      table.rowVersions = rowVersions;
    }
}

FakeSchema::FakeSchema() {
  for (const FakeTable& t : FakeTables()) Add(t);
}

const FakeTable* FakeSchema::Find(const AnsiString& name) const {
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : it->second;
}

const FakeTable* FakeSchema::Add(FakeTable table) {
  if (Find(table.name)) return nullptr;
  // A deque leaves its elements in place when it grows at the end, which the pointers in byName_
  // and those held by callers rely on; a vector would break them.
  const FakeTable& added = tables_.emplace_back(std::move(table));
  byName_.emplace(added.name, &added);
  return &added;
}

}  // namespace qx::test
