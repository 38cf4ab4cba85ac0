#pragma once
// The employee taxes of one pass of the earnings loop, taken from the net in a fixed order:
// the before-tax deductions, OASDI, Medicare, backup withholding, then the local, SDI,
// federal, state and SUI steps in the order the company's CALCULATE_STATES_FIRST and
// CALCULATE_LOCALS_FIRST choose. Also decides the states of the check and keeps its
// PR_CHECK_STATES rows in step with them. In an imported payroll a tax field that holds a
// value stays as imported.

#include <vector>

#include "payroll/gross_to_net/gross_to_net.h"

namespace qx {

class TqxPayrollCalculation;

enum class TGrossToNetTaxStep { Locals, SDI, Federal, State, SUI };

// The order of the tax steps after backup withholding. A letter outside the known ones
// takes only the steps whose tests it meets (an empty CALCULATE_STATES_FIRST: no SUI).
std::vector<TGrossToNetTaxStep> GrossToNetTaxOrder(const AnsiString& statesFirst,
                                                   const AnsiString& localsFirst);

// The taxes of the pass (run.net holds the gross on entry).
void TakeGrossToNetTaxes(TqxPayrollCalculation& module, TGrossToNetRun& run);

// The run's line snapshot taken again from the check's current lines.
void TakeLineSnapshot(TGrossToNetRun& run);

}  // namespace qx
