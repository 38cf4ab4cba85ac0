// Writes the C++ of the dictionary layer from checked data: per database one header with
// the table classes (typed column accessors) and the database class, and the table classes'
// descriptions split over several sources so that they compile in parallel; the last source
// also holds the database class's description and the table classes in declaration order.
#pragma once

#include <string>
#include <vector>

#include "dictionary_data.h"

namespace qx::dictgen {

// The file stem of a database's generated files ("system" for SYSTEM).
std::string Stem(const Database& db);

// The files EmitDatabase writes for db, relative to the output folder, given the number of
// table sources: dictionary/generated/<stem>_tables.h and <stem>_tables_<k>.cpp (k = 1..n).
std::vector<std::string> OutputFiles(const Database& db, int sources);

// Writes db's files under `folder` (created as needed). Throws std::runtime_error when a
// file cannot be written.
void EmitDatabase(const Database& db, int sources, const std::string& folder);

}  // namespace qx::dictgen
