#pragma once
// Local tax arithmetic on plain values: the periods that the minimum-hours and minimum-wage
// tests look back over, the minimum wage, the calculation methods with the tax chart, the
// Pennsylvania occupational rule, the employee's additional overrides and the limits. The
// local tax routine over the run's datasets reads the set-up and hands the numbers here.
// Pure, any thread; nothing is rounded.

#include <functional>
#include <optional>
#include <vector>

#include "classlib/base/ansi_text.h"
#include "classlib/util/date_utils.h"

namespace qx {

// The first day of the period of MINIMUM_HOURS_WORKED_PER that holds `moment`: "A" the
// year, "Q" the quarter, "M" the month, "W" the calendar week (Sunday to Saturday). None
// for any other letter.
std::optional<zb::TDateTime> LocalPeriodStart(const zb::AnsiString& periodLetter,
                                              zb::TDateTime moment);

// The minimum wage of a local: with earlier wages `prior` below the minimum, a check that
// does not reach it is not taxed; one that does is taxed on the part above it.
struct TLocalMinimumWage {
  bool noTax = false;
  double taxableWages = 0;
};
TLocalMinimumWage ApplyLocalWageMinimum(double prior, double taxableWages, double wageMinimum);

// One row of the local tax chart of a marital status (rows in ascending MAXIMUM).
struct TLocalChartRow {
  double minimum = 0;
  double maximum = 0;
  double percentage = 0;
};

// The annual net wages: periods x tax wages less the standard deduction per allowance above
// the personal exemptions and the exemption allowance per personal exemption.
double LocalAnnualNetWages(int periods, double taxWages, double standardDeduction,
                           double allowances, double personalExemptions,
                           double standardExemptionAllow);

// The chart amount for net wages: "X" sums the graduated amounts up to net; "E" takes the
// percentage of the first row reaching net (or of the last row).
double LocalChartAmount(const std::vector<TLocalChartRow>& rows, double net, char method);

// The inputs of the method step.
struct TLocalMethodInput {
  zb::AnsiString method;  // SY_LOCALS.CALCULATION_METHOD
  double rate = 0;
  int periods = 0;
  double taxWages = 0;
  double taxableWages = 0;
  bool calculateLocalsFirst = false;  // CO.CALCULATE_LOCALS_FIRST = "Y"
  double stateTax = 0;                // "T": the check state row's STATE_TAX
  double medicareWages = 0;           // "I": the check's EE_MEDICARE_TAXABLE_WAGES
  double miscellaneous = 0;           // "J": first non-zero miscellaneous amount
  double allowances = 0;              // "J" and net wages
  double annualNetWages = 0;          // "M", "E", "X": LocalAnnualNetWages
  std::vector<TLocalChartRow> chart;  // "E", "X"
  bool percentOverride = false;       // the employee's non-zero "P" override
  bool selfAdjust = false;            // CO_LOCAL_TAX.SELF_ADJUST_TAX = "Y"
  bool disableShortfalls = false;
  double ytdWages = 0;
  double ytdTax = 0;
  double localMinimumWage = 0;  // SY_LOCALS.LOCAL_MINIMUM_WAGE
};
struct TLocalMethodResult {
  double tax = 0;
  double taxableWages = 0;
};
// The tax by calculation method (any unknown code is flat). "T" and "I" raise
// EInconsistentData when the company calculates locals first.
TLocalMethodResult LocalMethodTax(const TLocalMethodInput& in);

// Pennsylvania's occupational local.
struct TPaOccupationalInput {
  double rate = 0;
  int periods = 0;
  double payrollLocalTax = 0;  // this local's tax on earlier checks of the payroll
  bool exemptCode = false;     // EE_TAX_CODE "X"
  double ytdWages = 0;
  double taxableWages = 0;
  double wageMaximum = 0;
  double ytdTax = 0;
  double otherTax = 0;    // the year's tax of all the employee's PA occupational locals
  double ownTax = 0;      // the part of it withheld for this employee local
  double taxMaximum = 0;  // 0: no maximum
};
// Installments of rate / periods above a rate of 10, the payrolls missed this year made up
// on the first one (`missedPayrolls` is asked only then), a whole rate of 10 or less less
// what was withheld; never below 0 and never above the maximum with the other PA locals.
double PaOccupationalTax(const TPaOccupationalInput& in,
                         const std::function<int()>& missedPayrolls);

// The employee's additional override: "M" adds the value, "E" value percent of tax wages.
double AddLocalAdditionalOverride(double tax, const zb::AnsiString& type, double value,
                                  double taxWages);

// The wage maximum, tax maximum and weekly cap of a local.
struct TLocalLimitsInput {
  double tax = 0;
  double taxableWages = 0;
  double ytdWages = 0;
  double ytdTax = 0;
  double wageMaximum = 0;
  double taxMaximum = 0;
  double weeklyCap = 0;
  int periods = 0;
};
struct TLocalLimitsResult {
  double tax = 0;
  double taxableWages = 0;
  bool done = false;  // the tax maximum ended the calculation (no shortfall make-up)
};
TLocalLimitsResult ApplyLocalLimits(const TLocalLimitsInput& in);

// The E/D total of the local's state applied after the shortfall make-up: when it is not 0
// a negative tax becomes 0.
double ApplyLocalStateLineTotal(double tax, double stateLineTotal);

// Whether a local of the TAX_FREQUENCY letter is taken on this check: "D" (and every setup
// check, types "Q" and "Y") always; "P" on scheduled payrolls; "O" unless it was taken in
// the company's previous payroll; "F" unless the previous check date (0: none) is in the
// check date's month; "L" when the next scheduled date is in another month; "M" when the
// check date is closer to the 15th than both the next scheduled and the previous date; "Q"
// and "A" when the next scheduled date is in another quarter or year. Months, quarters and
// years compare by number. The next date and the previous payroll's test are asked only
// when needed; any other letter is taken.
struct TLocalFrequencyFacts {
  zb::TDateTime checkDate = 0;
  zb::TDateTime previousCheckDate = 0;
  bool scheduledPayroll = true;
  zb::AnsiString checkType;
};
bool LocalTakenOnCheck(const zb::AnsiString& letter, const TLocalFrequencyFacts& facts,
                       const std::function<zb::TDateTime()>& nextScheduledDate,
                       const std::function<bool()>& takenInPreviousPayroll);

}  // namespace qx
