// CalculateCheckLine and its steps.
#include "payroll/lines/check_line_calc.h"

#include "classlib/runtime/qx_exceptions.h"
#include "dictionary/databases.h"
#include "payroll/module/payroll_calculation.h"

namespace qx {

namespace {

[[noreturn]] void CheckLineCalcNotBuilt(const char* operation) {
  throw zb::Exception(AnsiString(operation) + ": not built yet");
}

}  // namespace

TCheckLineDataSets ClientCheckLineDataSets(TqxClientDataSet& payroll, TqxClientDataSet& check,
                                           TqxClientDataSet& checkLines) {
  TCheckLineDataSets ds;
  ds.Payroll = &payroll;
  ds.Check = &check;
  ds.SystemStates = DM_SYSTEM_STATE()->GetSY_STATES();
  ds.FederalTaxTable = DM_SYSTEM_FEDERAL()->GetSY_FED_TAX_TABLE();
  ds.WorkShifts = DM_EMPLOYEE()->GetEE_WORK_SHIFTS();
  ds.EmployeeStates = DM_EMPLOYEE()->GetEE_STATES();
  ds.EmployeeRates = DM_EMPLOYEE()->GetEE_RATES();
  ds.ScheduledEDs = DM_EMPLOYEE()->GetEE_SCHEDULED_E_DS();
  ds.Employees = DM_EMPLOYEE()->GetEE();
  ds.CompanyStates = DM_COMPANY()->GetCO_STATES();
  ds.CompanyShifts = DM_COMPANY()->GetCO_SHIFTS();
  ds.Pieces = DM_CLIENT()->GetCL_PIECES();
  ds.Persons = DM_CLIENT()->GetCL_PERSON();
  ds.EDGroupCodes = DM_CLIENT()->GetCL_E_D_GROUP_CODES();
  ds.EDCodes = DM_CLIENT()->GetCL_E_DS();
  ds.CheckLines = &checkLines;
  return ds;
}

void TqxPayrollCalculation::CalculateCheckLine(const TCheckLineDataSets&) {
  CheckLineCalcNotBuilt("CalculateCheckLine");
}

void TqxPayrollCalculation::CalculateOvertimeLine(TqxClientDataSet&, const AnsiString&) {
  CheckLineCalcNotBuilt("CalculateOvertimeLine");
}

void TqxPayrollCalculation::CalculateOvertimeLineOn(const TCheckLineDataSets&, const AnsiString&) {
  CheckLineCalcNotBuilt("CalculateOvertimeLine");
}

void TqxPayrollCalculation::CalculatePieceworkLine(const TCheckLineDataSets&) {
  CheckLineCalcNotBuilt("CalculatePieceworkLine");
}

void TqxPayrollCalculation::ApplyShiftsAndMinimumWage(const TCheckLineDataSets&) {
  CheckLineCalcNotBuilt("ApplyShiftsAndMinimumWage");
}

void TqxPayrollCalculation::ApplyAnnualMaximum(const TCheckLineDataSets&) {
  CheckLineCalcNotBuilt("ApplyAnnualMaximum");
}

double TqxPayrollCalculation::GetPensionMatchLimit(const zb::Variant&, const AnsiString&,
                                                   const zb::Variant&) {
  CheckLineCalcNotBuilt("GetPensionMatchLimit");
}

void TqxPayrollCalculation::CheckCheckMaximums(const TCheckLineDataSets&) {
  CheckLineCalcNotBuilt("CheckCheckMaximums");
}

}  // namespace qx
