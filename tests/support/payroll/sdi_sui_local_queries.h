#pragma once
// The fake server's stand-ins for the queries of the SDI, SUI and local tax steps, over its
// stored checks (SQL by contract; of tables with row versions only the ACTIVE_RECORD 'C'
// rows; stored checks are those of payrolls with STATUS 'P' or 'V'):
//   EESDITaxes  CHECK_DATE, EE_SDI_TAXABLE_WAGES, EE_SDI_TAX of the check-state rows of
//       employee state EEStateNbr on employee EENbr's stored checks from StartDate to
//       EndDate, other than payroll PrNbr, by check date and check
//   SdiTemplate  TAX_WAGE, TAX = the sums of <F1>, <F2> over the check-state rows of the
//       same state as employee state RecordNbr on the stored checks from BeginDate to
//       EndDate, other than payroll PayrollNbr, of payrolls with a STATUS among <Status>;
//       with a Filter (SQL by contract, "CO.CO_NBR<>:CONbr and" names the payroll's
//       company) those of the person CLPersonNbr that pass it, else employee EENbr's

#include "support/data/fake_db_server.h"

namespace qx::test {

void AddSdiSuiLocalQueries(TFakeDBServer& server);

}  // namespace qx::test
