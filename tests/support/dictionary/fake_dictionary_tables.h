#pragma once
// Teaches the fake database server the tables of the generated dictionary, from the table
// classes' published columns (their column specs: name, field type, size, required mark),
// once the dictionary has started (the versioning comes from its additional properties).

#include <vector>

#include "data/tables/dd_table.h"
#include "support/data/fake_db_server.h"

namespace qx::test {

// Every table class of the dictionary: temporary, bureau, system, client and added tables.
std::vector<const TddTableClass*> DictionaryTableClasses();

// The fake's table of a table class: its columns in published order; a versioned class
// also gets EFFECTIVE_DATE, CREATION_DATE (date-times), CHANGED_BY (integer) and
// ACTIVE_RECORD (one letter) where it lacks them, with row versions. A table whose first
// column is not its own "<TABLE>_NBR" integer (the temporary tables, keyed by a record
// number and CL_NBR) is registered without a primary key (FakeTable::keyed false).
FakeTable FakeTableOfClass(const TddTableClass& tableClass);

// Registers every dictionary table the server does not know yet; tables the fake defines
// by hand keep their definition. Returns the number registered.
int RegisterDictionaryTables(TFakeDBServer& server);
// Gives the tables the fake defines by hand the dictionary's other columns (and its row
// versions), for tests that need whole records. Returns the number of tables widened.
int WidenHandWrittenTables(TFakeDBServer& server);

}  // namespace qx::test
