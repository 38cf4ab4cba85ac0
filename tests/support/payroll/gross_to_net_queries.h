#pragma once
// The fake server's stand-ins for the queries of the gross-to-net entry, over its stored
// checks (SQL by contract; of tables with row versions only the ACTIVE_RECORD 'C' rows):
//   GetPriorPRForEE  CHECK_DATE, PR_NBR, PR_CHECK_NBR of employee EENbr's latest check of
//       type CheckType dated before the payroll of check CheckNbr (no row when none)
//   PriorCheckDeductionsShortfalls  per E/D: SHORTFALL and SUM_AMOUNT = the sum of
//       DEDUCTION_SHORTFALL_CARRYOVER, MAX_NBR = the largest CL_AGENCY_NBR,
//       EE_SCHEDULED_E_DS_NBR = the largest one, CL_E_DS_NBR; of the lines of employee
//       EeNbr's checks other than PrNbr whose CHECK_TYPE is among the CheckType macro

#include "support/data/fake_db_server.h"

namespace qx::test {

void AddGrossToNetQueries(TFakeDBServer& server);

}  // namespace qx::test
