#pragma once
// One local tax of one check over the gross-to-net run's datasets, the historical tax
// tables, the employee's stored hours and local wages (GetEmployeeYTD, GetLocalTaxWages),
// the payrolls missed by a Pennsylvania occupational local ("CountMissedOPTPayrolls") and
// earlier local shortfalls ("LocalShortfall"). The arithmetic is in local_kernel.h.

#include <cstdint>

#include "payroll/gross_to_net/gross_to_net.h"

namespace qx {

struct TLocalCheckResult {
  double tax = 0;
  double taxableWages = 0;
  double grossWages = 0;
};

struct TLocalTaxFlags {
  bool forEmployer = false;
  bool withholdingDataFromCheck = false;
  bool ignoreToDateAmounts = false;
  bool disableShortfalls = false;
};

// The local `coLocalTaxNbr` of the check `checkNbr`. Raises EInconsistentData (help context
// 1000002) when the employee lacks the local's state, for a percentage of state tax or of
// Medicare wages when the company calculates locals first, and for a tax frequency without
// pay periods where the tax needs them.
TLocalCheckResult CalculateLocalTax(int32_t checkNbr, int32_t coLocalTaxNbr,
                                    const TGrossToNetDataSets& ds, const TLocalTaxFlags& flags);

// The employee's EE_STATES_NBR of a system state in a company (system state, company state,
// employee state); EInconsistentData when a step finds nothing.
int32_t EmployeeStatesNbrForState(int32_t syStatesNbr, int32_t eeNbr, int32_t coNbr);

}  // namespace qx
