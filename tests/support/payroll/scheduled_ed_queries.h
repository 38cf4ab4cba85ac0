#pragma once
// The fake server's stand-ins for the queries of scheduled E/Ds, over its stored checks
// (SQL by contract; of tables with row versions only the ACTIVE_RECORD 'C' rows):
//   EmployeeLastEDCheckDate  CHECK_DATE = the latest check date of a line of E/D EDNbr on a
//       check of employee EmployeeNbr in a payroll other than PrNbr (Null when none)
//   SelectAllPayrollsAfterDate  CHECK_DATE of every payroll of company CoNbr dated up to
//       EndCheckDate that has a batch of pay frequency Frequency, in date order, each once

#include "support/data/fake_db_server.h"

namespace qx::test {

void AddScheduledEDQueries(TFakeDBServer& server);

}  // namespace qx::test
