#pragma once
// The fake server's stand-in for the pension match's request, over its tables (SQL by
// contract; of tables with row versions only the ACTIVE_RECORD 'C' rows):
//   PensionDeductions  the scheduled E/Ds of employee EmployeeNbr in force on CheckDate whose
//       E/D belongs to pension PensionNbr and is not of a type of the EDCodeType macro, in
//       EE_SCHEDULED_E_DS_NBR order: the scheduled E/D's amounts, percentages, groups and
//       annual maximum, the E/D's code type and FLAT_MATCH_AMOUNT, and the tiers of the
//       pension's match E/D (the E/D of the pension whose type is in the macro; one per
//       pension).

#include "support/data/fake_db_server.h"

namespace qx::test {

void AddPensionMatchQueries(TFakeDBServer& server);

}  // namespace qx::test
