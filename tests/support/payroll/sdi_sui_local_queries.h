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
//   EESUITaxes  <Columns> of the SUI rows S (with their check C and payroll P) of employee
//       EENbr's stored checks from StartDate to EndDate other than payroll PrNbr that pass
//       <Filter> (SQL by contract, "... and"), in <Order> (empty: by check date and row)
//   SuiTemplate  GROSS_WAGE, TAX_WAGE, TAX = the sums of SUI_GROSS_WAGES, SUI_TAXABLE_WAGES,
//       SUI_TAX over the stored SUI rows, from BeginDate to EndDate and other than payroll
//       PayrollNbr, of the person CLPersonNbr's other employee records (not EENbr) under a
//       company SUI of the same system SUI as RecordNbr, of payrolls with a STATUS among
//       <Status> (<Filter> empty)
//   LocalTemplate  TAX_WAGE, TAX = the sums of LOCAL_TAXABLE_WAGE, LOCAL_TAX of the local
//       rows of employee local RecordNbr on employee EENbr's stored checks from BeginDate to
//       EndDate other than payroll PayrollNbr
//   CountMissedOPTPayrolls  PAYROLL_COUNT = the stored payrolls from BeginDate to EndDate of
//       the company of employee local EELocalNbr's employee in which no check of that
//       employee carries a non-zero tax of that local
//   LocalShortfall  LOCAL_SHORTFALL of the local rows of EELocalNbr on its employee's
//       stored checks of type CheckType other than CheckNbr, by check date and check
//   MaxCheckDateForCo  MAX_CHECK_DATE = the latest CHECK_DATE of company Co_Nbr's payrolls
//       before CheckDate (Null when none)
//   PrNbrForMaxCheckDateForCo  PR_NBR of company Co_Nbr's payrolls dated CheckDate
//   SelectDistinctLocalsForPR  EE_LOCALS_NBR of the local rows of payroll Pr_Nbr, once each

#include <string>

#include "payroll/gross_to_net/gross_to_net.h"
#include "support/data/fake_db_server.h"
#include "support/payroll/payroll_fixture.h"
#include "support/payroll/payroll_world.h"

namespace qx::test {

void AddSdiSuiLocalQueries(TFakeDBServer& server);

// Clears the check calculation's own thread flags (calc_thread_flags.h) on the calling
// thread, which the tax step tests set.
void ResetTaxStepFlags();

// The payroll's datasets as a tax step reads them: PR, and PR_CHECK, its lines, states, SUI
// rows and locals opened afresh for the payroll, the line locals in full.
TGrossToNetDataSets OpenTaxStepDataSets(int32_t prNbr);

// The values with the given ones replacing those of the same name, the others added.
PayrollWorld::Values MergeTaxStepValues(PayrollWorld::Values values,
                                        const PayrollWorld::Values& given);

// A test name from a case's description: its letters and digits.
std::string TaxStepCaseName(const char* what);

// The fixture of the tax step tests: PayrollOnFakeDB with the stand-ins above, the check
// calculation's flags cleared before and after, and the server clock at 1 January 2020
// while the test writes its rows (rows of tables with versions take effect at the clock).
class TaxStepOnFakeDB : public PayrollOnFakeDB {
 public:
  TFakeDBServer& Server() { return server; }

 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace qx::test
