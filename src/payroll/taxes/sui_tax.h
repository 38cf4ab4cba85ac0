#pragma once
// The state unemployment insurance of one company SUI on one check, over the gross-to-net
// run's datasets, the historical tax tables, the employee's stored SUI rows of the year
// ("EESUITaxes"), the person's SUI wages elsewhere ("SuiTemplate") and the stored versions
// of the company and system SUI (history view). The arithmetic is in sui_kernel.h.

#include <cstdint>

#include "payroll/gross_to_net/gross_to_net.h"

namespace qx {

struct TSuiCheckResult {
  double tax = 0;
  double taxableWages = 0;
  double grossWages = 0;
};

// The SUI `coSuiNbr` of the check `checkNbr` for one payer side. Raises EInconsistentData
// (help context 1000002) for set-up errors: the company SUI not yet effective, no system
// SUI, the employee without the SUI's state, a stored row's SUI unknown, no rate.
TSuiCheckResult CalculateSUI(int32_t checkNbr, int32_t coSuiNbr, bool forEmployer,
                             const TGrossToNetDataSets& ds, bool ignoreToDateAmounts,
                             bool disableShortfalls);

}  // namespace qx
