#pragma once
// The fake server's stand-ins for the queries of check preparation, voiding and batch
// refreshing, over its stored checks (of tables with row versions only the current rows):
//   CheckFederalShortfalls   FEDERAL_SHORTFALL of employee EENbr's checks numbered up to
//                            CheckToVoid
//   CheckStatesShortfalls    STATE_SHORTFALL, EE_SDI_SHORTFALL of the state rows of
//                            EEStatesNbr on checks up to CheckToVoid
//   CheckLocalsShortfalls    LOCAL_SHORTFALL of the local rows of EELocalsNbr likewise
//   CheckDeductionShortfalls DEDUCTION_SHORTFALL_CARRYOVER of employee EENbr's lines of
//                            E/D EDNbr likewise
//     (each in the order of the check date, then the check number: the voided check last)
//   pr_check;GenericSelectCurrentNBR  every column of the check RecordNbr
//   MaxCheckDateForCo        MAX_CHECK_DATE: the latest check date of company Co_Nbr
//                            before CheckDate (Null when none)
//   PrNbrForMaxCheckDateForCo  PR_NBR of company Co_Nbr's payroll of CheckDate (the
//                            highest number when several)
//   SelectDistinctEDForPR    EE_SCHEDULED_E_DS_NBR of every scheduled line of payroll Pr_Nbr,
//                            each once

#include "support/data/fake_db_server.h"

namespace qx::test {

void AddCheckPreparationQueries(TFakeDBServer& server);

}  // namespace qx::test
