#pragma once
// The SUI and local steps of the gross-to-net driver: which company SUIs and employee locals
// the check carries, one check row each (PR_CHECK_SUI, PR_CHECK_LOCALS) computed, overridden,
// booked against the run's net and stored; rows that no longer apply are deleted unless they
// carry an override. Both work on the run's own datasets and leave their rows posted.

#include <cstdint>
#include <vector>

#include "payroll/gross_to_net/gross_to_net.h"
#include "payroll/taxes/sdi_tax.h"

namespace qx {

// Adds to the list every company SUI of the company state whose FINAL_TAX_RETURN is "N"
// and whose system SUI is active (no duplicates); a state of 0 adds nothing.
void AddActiveStateSUIs(std::vector<int32_t>& list, int32_t coStatesNbr);

// The SUI step. EInconsistentData when the employee's home tax state has no SUI state, for
// a missing company or system SUI and for an override that would make the check negative.
void CalculateCheckSUI(TGrossToNetRun& run);

// The local step; the calendar's next scheduled check date is asked only for locals whose
// frequency needs it.
void CalculateCheckLocals(TGrossToNetRun& run,
                          const TNextScheduledCheckDate& nextScheduledCheckDate);

}  // namespace qx
