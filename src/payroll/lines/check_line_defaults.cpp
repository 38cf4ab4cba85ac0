// SetCheckLineDefaults, ApplyLinesToAdd and AddBatchDefaultLines.
#include "payroll/lines/check_line_defaults.h"

#include "classlib/runtime/qx_exceptions.h"
#include "dictionary/databases.h"
#include "payroll/module/payroll_calculation.h"

namespace qx {

namespace {

[[noreturn]] void CheckLineDefaultsNotBuilt(const char* operation) {
  throw zb::Exception(AnsiString(operation) + ": not built yet");
}

}  // namespace

TBatchDefaultTables ClientBatchDefaultTables() {
  TBatchDefaultTables t;
  t.Team = DM_COMPANY()->GetCO_TEAM_PR_BATCH_DEFLT_ED();
  t.Department = DM_COMPANY()->GetCO_DEPT_PR_BATCH_DEFLT_ED();
  t.Branch = DM_COMPANY()->GetCO_BRCH_PR_BATCH_DEFLT_ED();
  t.Division = DM_COMPANY()->GetCO_DIV_PR_BATCH_DEFLT_ED();
  t.Company = DM_COMPANY()->GetCO_PR_BATCH_DEFLT_ED();
  return t;
}

void TqxPayrollCalculation::SetCheckLineDefaults(TqxClientDataSet&, TqxClientDataSet&,
                                                 TqxClientDataSet&, TqxClientDataSet&,
                                                 TqxClientDataSet&) {
  CheckLineDefaultsNotBuilt("SetCheckLineDefaults");
}

void TqxPayrollCalculation::ApplyLinesToAdd(TqxClientDataSet&) {
  CheckLineDefaultsNotBuilt("ApplyLinesToAdd");
}

void TqxPayrollCalculation::AddBatchDefaultLines(TqxClientDataSet&, TqxClientDataSet&,
                                                 TqxClientDataSet&, TqxClientDataSet*,
                                                 const TBatchDefaultTables&) {
  CheckLineDefaultsNotBuilt("AddBatchDefaultLines");
}

}  // namespace qx
