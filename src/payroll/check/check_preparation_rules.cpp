/*
 * Works on plain values, with no dataset access, so the caller gathers the facts first. The first
 * letter of the frequency selects a rule, which may also test the check's place in the month and
 * the month itself. The periods it sets later become the factor of the group-term life amount.
 */
#include "payroll/check/check_preparation_rules.h"

#include <cmath>

#include "data/utils/payroll_codes.h"
#include "payroll/calendar/calendar_rules.h"

namespace qx {

int32_t CheckWeekOfMonth(zb::TDateTime checkDate) {
  int year = 0, month = 0, day = 0;
  zb::DecodeDate(checkDate, year, month, day);
  // Days 1 to 7 are week 1, whatever weekday the month starts on.
  return (day - 1) / 7 + 1;
}

namespace {

char PreparationFirst(const AnsiString& text) { return text.empty() ? '\0' : text[0]; }

int32_t PreparationMonth(zb::TDateTime date) {
  int year = 0, month = 0, day = 0;
  zb::DecodeDate(date, year, month, day);
  return month;
}

}  // namespace

bool ScheduledFrequencyTakes(const TScheduledFrequencyFacts& f, int32_t& periods) {
  const bool scheduledYes = f.scheduled == "Y";
  const int32_t month = PreparationMonth(f.checkDate);
  const auto whichCheck = [&](const AnsiString& code) {
    return WhichCheckOfMonth(code, f.nextScheduled, f.previousCheck, f.checkDate);
  };
  // The default for frequencies that set no count of their own.
  periods = f.batchPeriods;
  switch (PreparationFirst(f.frequency)) {
    case 'P':
      return f.scheduled != "N";
    case 'O':
      if (f.paidInPrevious) return false;
      // Half the batch's periods: 26 gives 13. A batch with 1 gives 0.5, rounded to 0, which the
      // group-term life line rejects.
      periods = int32_t(std::nearbyint(f.batchPeriods * 0.5));
      return true;
    case 'F':
      periods = 12;
      return scheduledYes && whichCheck("F");
    case 'L':
    case 'M':
      periods = 12;
      return whichCheck(f.frequency.substr(0, 1));
    case 'Q': {
      periods = 4;
      if (!scheduledYes || !whichCheck(f.whichChecks)) return false;
      const int32_t quarter = (month - 1) / 3 + 1;
      // For a month-of-period value of 2, May is in quarter 2 and matches: 6 + 2 - 3 = 5.
      return month == 3 * quarter + MonthOfPeriod(f.planType, 0) - 3;
    }
    case 'S': {
      periods = 2;
      if (!scheduledYes || !whichCheck(f.whichChecks)) return false;
      const int32_t m = MonthOfPeriod(f.planType, 1);
      // A value of 3 takes March and September.
      return month == m || month == m + 6;
    }
    case 'A':
      periods = 1;
      return scheduledYes && whichCheck(f.whichChecks) && month == MonthOfPeriod(f.planType, 2);
    case 'U':
      return false;
    default:
      // An empty or unknown frequency is taken, with the batch's periods.
      return true;
  }
}

double GroupTermLifeTaxable(double factor, double cover, int32_t age) {
  if (factor == 0 || !(cover > 50000)) return 0;
  // A factor of 0.5 and a cover of 90000 give 20 times the monthly rate.
  return factor * (cover - 50000) / 1000 * GroupTermLifeMonthlyRate(age);
}

}  // namespace qx
