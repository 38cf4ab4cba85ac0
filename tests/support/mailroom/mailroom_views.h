#pragma once
// Test-only stand-ins for the bureau's mail-box tree views and the top-box named query,
// written for the fake's SQLite store over the current SB_MAIL_BOX rows. They follow a box
// up through at most three parents (trees of up to four levels, more than the mail room
// builds).
//   LIST_TOP_MAIL_BOXES   NBR (each box), UP_NBR (its top box; Null for a top box itself)
//   LIST_TOP_MAIL_BOXES2  NBR (each box), UP_NBR (its top box; a top box's own number)
//   VmrSbTopMailBoxes (macro CONDITION appended to "<top box> and"): the top boxes s
//       with SB_MAIL_BOX_NBR, BARCODE, CL_NBR, CL_MAIL_BOX_GROUP_NBR, AUTO_RELEASE_TYPE and
//       EMPTY_REQUIRED, the number of the tree's boxes with REQUIRED 'Y' and no current
//       content row; ordered by number.
// The views are reached as the TableName of the generic selects; their text is a sub-select
// that reads known tables only, so received SQL around it stays under the authorizer.

#include "classlib/object/list_of_values.h"
#include "support/data/fake_db_store.h"

namespace qx::test {

// " AND <alias>."ACTIVE_RECORD" = 'C'" for a table the fake keeps row versions of, else "".
AnsiString FakeCurrentRowsOf(const FakeSchema& schema, const char* table, const char* alias);
// "(SELECT ...) AS <name>" for a view name (exact case), or "" for any other name.
AnsiString MailroomViewSource(const FakeSchema& schema, const AnsiString& name);
AnsiString TopMailBoxesSql(const FakeSchema& schema, const Ref<zb::IzbListOfValues>& macros);

}  // namespace qx::test
