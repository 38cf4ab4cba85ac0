#pragma once
// The earnings loop of a gross-to-net run: in each pass the earnings lines that depend on
// other data are calculated again, the gross is added up, the taxes and the deductions are
// taken; the loop repeats while a pass changes the number of lines or a sheltered deduction
// (at most 50 passes). Then the levy, the direct deposits and the net (net.h).

#include "payroll/gross_to_net/gross_to_net.h"

namespace qx {

class TqxPayrollCalculation;

// The steps after the set-up: the loop, then the levy, direct deposits and net.
void RunGrossToNetSteps(TqxPayrollCalculation& module, TGrossToNetRun& run);

// The run's sorted line set: one row per line of the check with its E/D's code type,
// exclusion priority ("D^" first of all), scheduled priority and tax treatment ('B' before
// taxes, 'N' sheltered, 'Y' taxed normally), indexed in the order every walk follows.
void BuildSortedLines(TGrossToNetRun& run);

// The index of the sorted line set.
inline constexpr const char kSortedLinesOrder[] =
    "PRIORITY_TO_EXCLUDE;PRIORITY_NUMBER;TAXED_NORMALLY;E_D_CODE_TYPE;CL_E_DS_NBR";

}  // namespace qx
