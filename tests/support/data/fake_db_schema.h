#pragma once
// The tables the fake database server knows: a few hand-written tables of the system and
// client databases, written in the dictionary's own column notation ("NAME S40 R": name,
// type letter and size, R for required). The fake creates its SQLite tables from them and
// checks every identifier it receives against them. Each server keeps its own FakeSchema:
// these tables, plus the tables of the generated dictionary that the dictionary layer's
// test support registers once the dictionary has started (LearnTable).

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "classlib/base/ansi_text.h"
#include "classlib/base/interface.h"
#include "classlib/dataset/field_types.h"

namespace qx::test {

using zb::AnsiString;
using zb::Ref;

// One column: its packet field type (1 string, 3 integer, 6 float, 9 date, 11 date-time,
// 15 blob) and size (strings only).
struct FakeColumn {
  AnsiString name;
  zb::TFieldType type = zb::TFieldType::ftUnknown;
  int32_t size = 0;
  bool required = false;
};

// One table. Its key column is the first one, named after the table with "_NBR". A
// versioned table carries the server's EFFECTIVE_DATE and CREATION_DATE columns behind its
// dictionary columns.
struct FakeTable {
  AnsiString name;
  char letter = 'C';  // its database: 'S' system, 'B' bureau, 'T' temporary, 'C' client
  bool versioned = true;
  std::vector<FakeColumn> columns;
  // False for a table whose key spans several columns (the temporary tables: a record
  // number with its client's CL_NBR): the first column is then no primary key, SQLite's
  // row id stands in for one, and requests by "key" reach every row with that first value.
  bool keyed = true;
  // A registered versioned table also carries CHANGED_BY and ACTIVE_RECORD; the fake sets
  // ACTIVE_RECORD to 'C' on insertion and the "Current" named queries read 'C' rows only.
  bool rowVersions = false;

  const AnsiString& KeyColumn() const { return columns.front().name; }
  // The column of that exact name (dictionary names compare with their case), or null.
  const FakeColumn* FindColumn(const AnsiString& name) const;
};

// A table as the dictionary writes it: name, database letter, versioning and its columns
// ("NAME TYPE [R], ...").
struct FakeTableText {
  const char* name;
  char letter;
  bool versioned;
  const char* columns;
};
// The report tables of the three databases (fake_report_writer_data.cpp).
std::vector<FakeTableText> FakeReportWriterTableTexts();

// Every hand-written table, in a fixed order.
const std::vector<FakeTable>& FakeTables();
// The hand-written table of that name (exact case), or null.
const FakeTable* FindFakeTable(const AnsiString& name);
// "CREATE TABLE "<name>" (...)" with SQLite column affinities: INTEGER, REAL (dates are
// REAL day numbers since 30 December 1899), TEXT, BLOB; the key column of a keyed table is
// the primary key.
AnsiString CreateTableSql(const FakeTable& table);
// "ALTER TABLE <qualifiedTable> ADD COLUMN ..." for the column, with the affinity of
// CreateTableSql (an ACTIVE_RECORD column defaults to 'C').
AnsiString AddColumnSql(const AnsiString& qualifiedTable, const FakeColumn& column);

// The tables one server knows: the hand-written ones and those learnt later. Tables keep
// their address for the life of the schema. Not thread-safe (the server serialises use).
class FakeSchema {
 public:
  FakeSchema();
  // The table of that name (exact case), or null.
  const FakeTable* Find(const AnsiString& name) const;
  // Adds the table; null (and nothing added) when a table of that name is known.
  const FakeTable* Add(FakeTable table);
  // Appends columns to a known table and sets its row versions; the table keeps its
  // address.
  void Widen(const AnsiString& name, const std::vector<FakeColumn>& columns, bool rowVersions);
  const std::deque<FakeTable>& Tables() const { return tables_; }

 private:
  std::deque<FakeTable> tables_;
  std::map<AnsiString, const FakeTable*> byName_;
};

}  // namespace qx::test
