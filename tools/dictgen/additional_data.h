// The additional dictionary data as values: the tables the four databases lack and the
// lists of what table classes add to the generated dictionary (references into other
// databases or to one of several tables, FILLER sizes, versioning, large blobs, columns
// copied from the parent, the storage table, high-volume tables). Reader and checks of
// data/dictionary/additional.txt (format in data/dictionary/README.md).
#pragma once

#include <string>
#include <vector>

#include "dictionary_data.h"

namespace qx::dictgen {

// A table no database file lists: in `database` (the name of a database, e.g. CLIENT), with
// its parents in that database and, when `params` is not empty, its own parameters.
struct AddedTable {
  Table table;
  std::string database;
  std::vector<Column> params;
};

struct ColumnRef {
  std::string table;
  std::string column;
  int line = 0;
};

// A reference from a child column to a parent column, in any two databases.
struct AddReference {
  ColumnRef detail;
  ColumnRef master;
};

struct TableValue {
  std::string table;
  int value = 0;  // a size, or 1 / 0 for a flag
  int line = 0;
};

struct AdditionalData {
  std::vector<AddedTable> added;
  std::vector<AddReference> references;
  std::vector<TableValue> fillers;
  std::vector<TableValue> versioned;
  std::vector<ColumnRef> large_blobs;
  std::vector<ColumnRef> copied;
  std::vector<TableValue> storage;
  std::vector<TableValue> high_volume;
  std::string file;
};

// Reads the file's text; `file` names it in messages. Throws DataFileError.
AdditionalData ParseAdditional(std::string_view text, const std::string& file);
AdditionalData ReadAdditionalFile(const std::string& path);

// Where a table is declared: its database and, for an added table, that entry.
struct TableHome {
  const Database* database = nullptr;
  const Table* table = nullptr;
};
// The table of that name among the databases and the added tables.
TableHome FindTableHome(const std::vector<Database>& databases, const AdditionalData& data,
                        std::string_view table);

// Every breach of the file's rules against the databases: unknown databases, tables and
// columns, added tables whose names or numbers clash or whose columns break the column
// rules, parents outside the added table's database.
std::vector<std::string> CheckAdditional(const AdditionalData& data,
                                         const std::vector<Database>& databases);

}  // namespace qx::dictgen
