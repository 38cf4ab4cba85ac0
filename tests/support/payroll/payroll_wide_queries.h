#pragma once
// The fake server's stand-ins for the payroll-wide requests after the checks, over its stored
// rows (of tables with row versions only the ACTIVE_RECORD 'C' rows):
//   NextRunNumberForCheckDate  the largest RUN_NUMBER of company Co_Nbr's payrolls on
//       CheckDate (Null when there is none)
//   SumTaxLiabilities  the AMOUNT total of the liabilities (Level "FED": federal, "STATE":
//       state) of the companies with FEIN Fein due on DueDate
//   CheckReturnQueueForProcessedReturns  company CoNbr's CO_TAX_RETURN_QUEUE rows with
//       STATUS 'P' whose PERIOD_END_DATE is among the Dates macro (quoted day numbers)
//   EEListWC  every check line of payroll PrNbr with its employee, E/D code type, regular
//       overtime rate, the line's REDUCED_HOURS as REDUCE, the employee's wage limit and
//       company, and the line's levels
//   FluctuatingListWC  the checks of payroll PrNbr with both a salary ('EA') and a weighted
//       time-and-a-half ('EI') line
//   RatesWC  every employee rate with a workers' comp code, once per E/D (cl_e_ds_nbr)
//   GrossWagesYTD  GROSS_WAGES per EE_NBR of the checks from BeginDate up to and including
//       the payroll of CheckDate and RunNumber
//   Distr{Federal,State,Local,SUI}TaxesForACH  per check of payroll PrNbr and DBDT level of
//       its earning lines, each tax times the level's share of the check's earnings; the
//       tax columns first (federal: FEDERAL_TAX, EE_OASDI_TAX, EE_MEDICARE_TAX, EE_EIC_TAX,
//       OR_CHECK_BACK_UP_WITHHOLDING, ER_OASDI_TAX, ER_MEDICARE_TAX, ER_FUI_TAX; state:
//       STATE_TAX, EE_SDI_TAX, ER_SDI_TAX; local: LOCAL_TAX; SUI: SUI_TAX), then pr_check_nbr
//       and the four levels, and for locals and SUIs their sy_locals_nbr / sy_sui_nbr;
//       ordered by check and level.

#include "support/data/fake_db_server.h"

namespace qx::test {

void AddPayrollWideQueries(TFakeDBServer& server);

}  // namespace qx::test
