#pragma once
// The fake server's stand-ins for the shortfall queries of the federal and state tax steps,
// over its stored checks (of tables with row versions only the ACTIVE_RECORD 'C' rows):
//   FederalShortFall  FEDERAL_SHORTFALL of employee EENbr's other checks whose CHECK_TYPE is
//       among the CheckType macro, dated up to the check CheckNbr, latest first (Null
//       shortfalls left out)
//   StateShortfall  STATE_SHORTFALL of the PR_CHECK_STATES rows of employee state EEStateNbr
//       on other checks of those types dated up to the check CheckNbr, oldest first

#include "support/data/fake_db_server.h"

namespace qx::test {

void AddEmployeeTaxQueries(TFakeDBServer& server);

}  // namespace qx::test
