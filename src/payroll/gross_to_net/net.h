#pragma once
// The deductions of each pass of the gross-to-net loop after the taxes, and what follows
// the loop: the levy, the direct deposits, in a payroll processing run the automatic labor
// distribution, the line defaults and the clean-up of empty lines, then the net wages and,
// when asked, one transaction that saves the check with its rows.

#include "payroll/gross_to_net/gross_to_net.h"

namespace qx {

class TqxPayrollCalculation;

// Manual, imported and calculator checks: every deduction line is taken as entered (the
// direct deposits of the calculator are left to their own step).
void TakeDeductionsAsEntered(TGrossToNetRun& run);
// The after-tax deductions of a pass: reset, child support and garnishments in the
// employee's order, refund lines, the remaining deductions and the carried-over shortfalls.
void TakeDeductionsOfPass(TqxPayrollCalculation& module, TGrossToNetRun& run);
// After the loop: levy, direct deposits, processing-run steps, NET_WAGES and the save.
void FinishGrossToNet(TqxPayrollCalculation& module, TGrossToNetRun& run);

}  // namespace qx
