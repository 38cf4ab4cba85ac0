#pragma once
// The rules of check preparation on plain values: the week of the month of a check date,
// whether a scheduled E/D's frequency takes it on a payroll (and the periods per year it is
// then calculated with), and the taxable group-term life amount.

#include <cstdint>

#include "classlib/util/date_utils.h"

namespace qx {

using zb::AnsiString;

// 1 to 5: (day of the month - 1) div 7 + 1.
int32_t CheckWeekOfMonth(zb::TDateTime checkDate);

struct TScheduledFrequencyFacts {
  AnsiString frequency;         // the scheduled E/D's FREQUENCY
  AnsiString scheduled;         // the payroll's SCHEDULED (Null as empty)
  AnsiString whichChecks;       // the scheduled E/D's WHICH_CHECKS
  AnsiString planType;          // the scheduled E/D's PLAN_TYPE
  bool paidInPrevious = false;  // in the previous payroll of the batch context
  int32_t batchPeriods = 0;     // pay periods per year of the batch's frequency
  zb::TDateTime checkDate = 0;
  zb::TDateTime nextScheduled = 0;  // of the batch context
  zb::TDateTime previousCheck = 0;  // of the batch context
};

// True when the frequency takes the E/D on this payroll; periods receives the pay periods
// per year the E/D is then calculated with.
bool ScheduledFrequencyTakes(const TScheduledFrequencyFacts& facts, int32_t& periods);

// Factor x (cover - 50000) / 1000 x the monthly rate of the age; 0 for a factor of 0 or a
// cover not above 50000.
double GroupTermLifeTaxable(double factor, double cover, int32_t age);

}  // namespace qx
