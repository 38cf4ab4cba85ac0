#pragma once
// The state disability insurance of one employee state on one check, over the gross-to-net
// run's datasets, the historical tax tables, the employee's stored checks of the year
// ("EESDITaxes"), the person's SDI wages in other companies ("SdiTemplate") and the state's
// stored SY_STATES versions (history view). The arithmetic is in sdi_kernel.h.

#include <cstdint>
#include <functional>

#include "classlib/util/date_utils.h"
#include "payroll/gross_to_net/gross_to_net.h"
#include "payroll/taxes/sdi_kernel.h"

namespace qx {

// The company calendar's next scheduled check date after a date for a frequency letter, of
// every scheduled event; 0 when none.
using TNextScheduledCheckDate = std::function<zb::TDateTime(char frequency, zb::TDateTime after)>;

// The SDI of the check `checkNbr` for the company state `coStatesNbr`: tax, taxable and
// gross wages (all 0 when the state, the company or the employee takes none). Reads the
// thread flags IgnoreToDateAmounts, DisableShortfalls and SkipNewMexicoFee. A tax frequency
// without pay periods raises EInconsistentData naming the employee.
TSdiCheckResult CalculateSDI(int32_t checkNbr, int32_t coStatesNbr, const TGrossToNetDataSets& ds,
                             const TNextScheduledCheckDate& nextScheduledCheckDate);

}  // namespace qx
