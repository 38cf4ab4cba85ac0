#pragma once
// The fake's server routine ";GenericUpdateWithCondition" (macros TABLENAME, ASSIGNLIST,
// CONDITION; ":NAME" parameters of the request): sets columns of the rows of a known keyed
// table that meet the condition. Test-only stand-in.
//
// Nothing received reaches SQLite outside the authorizer: the assignment list is split at
// its top-level commas into "COLUMN = expression" pairs, each COLUMN a column of the table
// other than its key; the expressions and the condition are evaluated by one received
// SELECT of the key and the expressions (run under the authorizer: reads only, one
// statement); the fake's own UPDATE then writes each row by its key with the values bound,
// all rows or none. The table itself is changed (stored versions of a record are not).

#include "classlib/object/list_of_values.h"
#include "support/data/fake_db_store.h"

namespace qx::test {

inline constexpr const char* kFakeGenericUpdateRoutine = ";GenericUpdateWithCondition";

// Runs the routine on the connection holding the table; returns the number of rows written.
int64_t FakeGenericUpdateWithCondition(TFakeDBConnection& connection, const FakeTable& table,
                                       const Ref<zb::IzbListOfValues>& macros,
                                       const Ref<zb::IzbListOfValues>& params);

}  // namespace qx::test
