// The dictionary's data files as values: the reader of the text format documented in
// data/dictionary/README.md and the checks of its rules. Shared by the generator and by the
// tests that re-count the tables.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qx::dictgen {

// Kinds of columns, as the data files write them.
enum class ColumnKind { Integer, String, Float, Date, DateTime, Blob };

// The data-file letters of a kind ("I", "S", "F", "D", "DT", "B").
std::string_view KindCode(ColumnKind kind);

struct Column {
  std::string name;
  ColumnKind kind = ColumnKind::Integer;
  int size = 0;  // declared size; 0 = not sized
  bool required = false;
};

// One reference between a table and another table of the same database: `own` names this
// table's columns, `other` the other table's, pairwise.
struct Reference {
  std::string table;
  std::vector<std::string> own;
  std::vector<std::string> other;
};

struct Table {
  std::string name;
  int number = 0;
  std::string base;  // class the table class derives from
  std::vector<Column> columns;
  std::vector<std::string> keys;  // one entry per logical key, columns joined by ";"
  std::vector<Reference> parents;
  std::vector<Reference> children;
  int line = 0;  // where the table starts in its file

  // The column of that name (exact case), or nullptr.
  const Column* FindColumn(std::string_view column) const;
};

struct Database {
  std::string name;  // SYSTEM, TEMPORARY, BUREAU, CLIENT
  char letter = ' ';
  std::string class_name;     // the database class, e.g. TDM_SYSTEM_
  std::string base;           // the class it derives from
  std::vector<Table> tables;  // declaration order
  std::string file;

  // The table of that name (exact case), or nullptr.
  const Table* FindTable(std::string_view table) const;
};

// A data file that cannot be read; the message starts with "<file>:<line>: ".
class DataFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads one statement inside a table (column, key, parent, child) into t; the reason when
// the statement is unknown or malformed, else empty.
std::string ParseTableStatement(const std::vector<std::string>& words, Table& t);

// Reads one data file's text; `file` names it in messages. Throws DataFileError.
Database ParseDatabase(std::string_view text, const std::string& file);
// Reads the data file at `path`. Throws DataFileError (also when it cannot be opened).
Database ReadDatabaseFile(const std::string& path);

// Every breach of the data files' rules across the given databases, one message each
// ("<file>:<line>: <table>: ..."); empty when the data keep them all.
std::vector<std::string> CheckDatabases(const std::vector<Database>& databases);

}  // namespace qx::dictgen
