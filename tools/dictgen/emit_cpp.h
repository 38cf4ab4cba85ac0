// Writes the C++ of the dictionary layer from checked data: per database one header with
// the table classes (typed column accessors) and the database class, and the table classes'
// descriptions split over several sources so that they compile in parallel; the last source
// also holds the database class's description and the table classes in declaration order.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "dictionary_data.h"

namespace qx::dictgen {

// The first line of every generated file.
extern const char* const kBanner;

// A C++ string literal of a name (no character needs escaping); a braced list of them.
std::string Quoted(const std::string& s);
std::string QuotedList(const std::vector<std::string>& names);

// Writes `text` to folder/relative (folders created as needed); std::runtime_error when the
// file cannot be written.
void WriteFile(const std::string& folder, const std::string& relative, const std::string& text);

// The zb::TFieldType member of a kind ("ftInteger", ...).
const char* FieldTypeName(ColumnKind kind);

// A table class's declaration: DD_TABLE and one typed accessor per column.
void EmitTableClass(std::ostream& h, const Table& t);

// A table's constant description, its published columns and its class object
// `class_object`, built from the rtti, the table data (its references in database class
// `database_class`) and `extra_arguments` (", ..." or empty).
void EmitTable(std::ostream& s, const Table& t, const std::string& database_class,
               const std::string& class_object, const std::string& extra_arguments);

// The file stem of a database's generated files ("system" for SYSTEM).
std::string Stem(const Database& db);

// The files EmitDatabase writes for db, relative to the output folder, given the number of
// table sources: dictionary/generated/<stem>_tables.h and <stem>_tables_<k>.cpp (k = 1..n).
std::vector<std::string> OutputFiles(const Database& db, int sources);

// Writes db's files under `folder` (created as needed). Throws std::runtime_error when a
// file cannot be written.
void EmitDatabase(const Database& db, int sources, const std::string& folder);

}  // namespace qx::dictgen
