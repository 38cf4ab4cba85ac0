#pragma once
// The employee's federal, FICA, EIC and state tax routines of one gross-to-net run. Each
// reads the check and its lines from the run's datasets, the set-up as of the check date
// from the module's historical tables, the company, the employee and the person from the
// client database, and hands the values to the arithmetic of employee_tax_math.h.
//
// The routines read only, except CalculateFederalAndEIC, which stores the federal fields
// and the credit on the check (PR_CHECK in edit) and books them against the run's net, and
// CalculateStateTax, which sets the module's percent-of-tax limit. Datasets they walk (the
// check's lines, the bracket and chart tables) are put back on the row they stood on.

#include <cstdint>
#include <string>

#include "payroll/taxes/employee_tax_math.h"

namespace qx {

class IqxPayrollCalculation;
class TGrossToNetRun;

// Annual federal tax from the historical bracket table of the marital status's first
// letter and the table's exemption amount.
double FederalTableTax(IqxPayrollCalculation& module, int32_t exemptions,
                       const std::string& maritalStatus, double annualWages);
// Federal taxable wages and tax of the run's check before booking.
TFederalTaxResult CalculateFederalTax(IqxPayrollCalculation& module, TGrossToNetRun& run);
// OASDI and Medicare of the run's check (the driver stores and books them).
TFicaResult CalculateOASDI(IqxPayrollCalculation& module, TGrossToNetRun& run);
TFicaResult CalculateMedicare(IqxPayrollCalculation& module, TGrossToNetRun& run);
// The earned income credit of the check from its stored FEDERAL_TAXABLE_WAGES.
double CalculateEIC(IqxPayrollCalculation& module, TGrossToNetRun& run);
// The driver's federal step: FEDERAL_TAXABLE_WAGES, FEDERAL_TAX, FEDERAL_SHORTFALL,
// FEDERAL_GROSS_WAGES and EE_EIC_TAX of the check, booked against run.net; run.shortfall
// is set when a shortfall was recorded.
void CalculateFederalAndEIC(IqxPayrollCalculation& module, TGrossToNetRun& run);

// The withholding of one state (CO_STATES_NBR) of the run's check on wages; tax is what the
// caller accumulated. overridden reports a final override.
TStateWithholdingResult CalculateStateWithholding(IqxPayrollCalculation& module,
                                                  TGrossToNetRun& run, int32_t coStatesNbr,
                                                  double tax, bool skipOverrides, double wages,
                                                  double stateTaxableWages);

struct TStateTaxOfCheck {
  double tax = 0;
  double taxableWages = 0;
  double reciprocalTax = 0;
  int32_t reciprocalEeStatesNbr = 0;
};
// The state tax of one state of the run's check (lines of the state, E/D overrides,
// withholding, reciprocity, shortfall make-up, DJ and D8, rounding).
TStateTaxOfCheck CalculateStateTax(IqxPayrollCalculation& module, TGrossToNetRun& run,
                                   int32_t coStatesNbr);

}  // namespace qx
