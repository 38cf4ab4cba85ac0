#pragma once
// Tax deposit periods on plain values: for a date, the federal, state, local or SUI deposit
// period that holds it (begin and end) and the due date of its deposit. Business days and
// holiday moves are those of the agencies of an IAgencyCalendar.

#include <cstdint>
#include <functional>

#include "payroll/calendar/agency_calendar.h"

namespace qx {

// Display lists of the frequency codes ("name\tcode" lines separated by "\r").
extern const char kFederalDepositFrequencies[];
extern const char kStateDepositFrequencies[];
extern const char kWhenDueTypes[];

struct TDepositPeriod {
  TDateTime begin = 0;
  TDateTime end = 0;
  TDateTime due = 0;
};

// A SY_STATE_DEPOSIT_FREQ or SY_LOCAL_DEPOSIT_FREQ row as the rules read it.
struct TDepositFrequency {
  AnsiString frequencyType;        // FREQUENCY_TYPE
  AnsiString whenDueType;          // WHEN_DUE_TYPE
  int32_t daysForWhenDue = 0;      // NUMBER_OF_DAYS_FOR_WHEN_DUE (Null as 0)
  AnsiString thirdMonthEndOfNext;  // THRD_MNTH_DUE_END_OF_NEXT_MNTH
};

// What the rules need of the company and its calendar.
struct TDepositContext {
  const IAgencyCalendar* calendar = nullptr;
  int32_t federalAgency = 0;      // the company's federal payment agency (global number)
  AnsiString companyFederalCode;  // CO.FEDERAL_TAX_DEPOSIT_FREQUENCY
  // The company calendar's next scheduled check date after a date; 0 when none.
  std::function<TDateTime(TDateTime)> nextScheduledCheckDate;
};

// The third business day of the federal agency after `date`, not before `notBefore`.
TDateTime FederalDueDateOn(const TDepositContext& context, TDateTime notBefore, TDateTime date);

// The federal period of a code D, M, Q or X; any other code is EAssertionFailed.
TDepositPeriod FederalDepositPeriod(const TDepositContext& context, const AnsiString& code,
                                    TDateTime date);

// The state or local period of a frequency row paid to `agency` (a global agency number);
// `state` is the state code, empty for a local frequency.
TDepositPeriod CalculateDepositDates(const TDepositContext& context,
                                     const TDepositFrequency& frequency, int32_t agency,
                                     const AnsiString& state, TDateTime date);

// The SUI period of a state: the calendar quarter, due 25 days after it in "MI", 30 in
// "NJ" and "WY", else the last day of the month after it; moved for the agency's holidays.
TDepositPeriod SUIDepositPeriod(const IAgencyCalendar& calendar, const AnsiString& state,
                                int32_t agency, TDateTime date);

// M: the month within its quarter; Q and R: the quarter; 0 for any other code.
int32_t PeriodNumberOfDate(const AnsiString& code, TDateTime date);

}  // namespace qx
