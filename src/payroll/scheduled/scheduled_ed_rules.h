#pragma once
// Rules of scheduled earnings and deductions on plain values: the formulas of the
// calculation types, the count of missed payrolls of a fixed amount, garnishments that
// protect the employee's minimum pay, New York and Hawaii disability, the closing steps of
// the calculation (sharing and the net test) and the target bookkeeping. The dataset
// routines read the rows (Null as 0 where the rules say so) and hand the values here.
//
// Amounts are doubles computed in the order written; only the functions that say so round
// to cents. A zero divisor raises EInconsistentData (help context 1000002) naming the E/D
// code rather than producing an infinite amount.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "classlib/stream/variant.h"
#include "classlib/util/date_utils.h"

namespace qx {

using zb::AnsiString;
using zb::TDateTime;

// The value of a rate column that means "no rate set" (a Null rate counts as this value).
inline constexpr double kBenefitRateNotSet = 11111111111.0;

// The percentage of a scheduled E/D: the benefit rate when its row exists and its rate is
// set, else PERCENTAGE (Null as 0). A Null rate counts as not set.
double ScheduledPercentageOf(bool benefitRowFound, const zb::Variant& benefitRate,
                             const zb::Variant& percentage);
// The fixed amount X: the benefit rate when its row exists and the rate is set, else the
// scheduled AMOUNT (Null as 0).
double FixedAmountOf(bool benefitRowFound, const zb::Variant& benefitRate,
                     const zb::Variant& scheduledAmount);

// Percent × base × 0.01 rounded to cents (types G, N, D, P, B, C, K).
double PercentOfBase(double percent, double base);
// The group amount of a Mass Retirement ("DH") deduction: reduced by 30000 spread over the
// batch's pay periods, never below 0. Periods 0 raises EInconsistentData naming the code.
double MassRetirementBase(double groupAmount, int32_t periodsPerYear, const AnsiString& edCode);

// How a fixed amount catches up payrolls the E/D missed since it was last paid.
struct TMissedPayrollRule {
  AnsiString frequency;               // FREQUENCY of the scheduled E/D
  AnsiString whichChecks;             // WHICH_CHECKS
  AnsiString planType;                // PLAN_TYPE
  std::array<bool, 5> excludeWeek{};  // EXCLUDE_WEEK_1 .. EXCLUDE_WEEK_5 hold "Y"
};
// The later of the last check date, the effective start and the current hire date.
TDateTime MissedPayrollStart(TDateTime lastCheckDate, TDateTime effectiveStart, TDateTime hireDate);
// The number of payrolls between Start and the check date (both excluded) that the rule
// pays, judged over the company's payroll check dates in order; halved to even for "O".
int32_t CountMissedPayrolls(const TMissedPayrollRule& rule,
                            const std::vector<TDateTime>& payrollDates, TDateTime start,
                            TDateTime checkDate);

// The values a garnishment reads (all Null as 0).
struct TGarnishmentValues {
  double base = 0;               // B: disposable earnings, gross or the group's amount
  double disposable = 0;         // E: of the threshold group, else B before the percentage
  double percentage = 0;         // PERCENTAGE of the scheduled E/D
  double multiplier = 0;         // MINIMUM_WAGE_MULTIPLIER of the scheduled E/D
  double maxGarnishPercent = 0;  // MAXIMUM_GARNISH_PERCENT (a percentage)
  double takeHomePay = 0;        // TAKE_HOME_PAY
  double scheduledAmount = 0;    // AMOUNT of the scheduled E/D: a cap when not 0
  double stateMultiplier = 0;    // GARNISH_MIN_WAGE_MULTIPLIER of the home state
  double stateMaxFraction = 0;   // MAXIMUM_GARNISHMENT_PERCENT of the home state (a fraction)
  double minimumWage = 0;        // the state's when it is used for support, else federal
  bool illinois = false;         // the home state is "IL"
  double otherGroupLines = 0;    // amounts of the check's other lines of the scheduled group
  int32_t periodsPerYear = 0;    // of the batch FREQUENCY
};
// The garnishment of one line, not rounded. Stopped (when given) tells whether the
// calculation ends here: the pay is protected in full, or nothing is left above the
// protected or take-home pay. Periods 0 raises EInconsistentData naming the code.
double GarnishmentAmount(const TGarnishmentValues& values, const AnsiString& edCode,
                         bool* stopped = nullptr);

// The disability cap per pay period: the weekly cap × 52 / periods of the check's tax
// frequency. A Null cap or a frequency without periods raises ENoWeeklySDICap.
double DisabilityCapPerPeriod(const zb::Variant& weeklyCap, const AnsiString& taxFrequency,
                              const AnsiString& state);
// Wages × rate, at most the cap; not rounded.
double DisabilityAmount(double wages, double rate, double cap);

// "DJ" (percent of state tax, grossed up) and "D8" (percent of state taxable wages), not
// rounded. "DJ" at 100 % raises EInconsistentData naming the code.
double PercentOfStateTax(double stateTax, double percent, const AnsiString& edCode);
double PercentOfStateWages(double stateTaxableWages, double percent);

// Child support shared in proportion: a line whose share of the base would exceed the base
// is cut to base × fraction rounded to cents, and a cut line within 1.00 of the net left
// takes exactly the net. A fraction of 0 raises EInconsistentData naming the code.
double SharedNetAmount(double amount, double fraction, double shareBase, double netWages,
                       const AnsiString& edCode);
// The net test: a deduction above the net (an earning whose negation is) by half a cent or
// more becomes the net (signed) when the E/D goes to zero, else 0.
double NetTestAmount(double amount, const AnsiString& edCodeType, double netWages,
                     bool deductionsToZero);

// What the target step does with one line.
struct TTargetInput {
  AnsiString action;                       // TARGET_ACTION ("" for Null)
  double target = 0;                       // TARGET_AMOUNT (Null as 0)
  double storedBalance = 0;                // BALANCE of the stored row (Null as 0)
  std::optional<int32_t> storedRemaining;  // NUMBER_OF_TARGETS_REMAINING of the stored row
  double lineAmount = 0;                   // the line's AMOUNT (Null as 0)
  double otherLines = 0;                   // the other lines of the scheduled E/D on the check
  bool noBalanceUpdate = false;
  bool employeeGiven = true;  // EmployeeNbr is not 0
  AnsiString employeeNumber;  // trimmed CUSTOM_EMPLOYEE_NUMBER, for the message
};
struct TTargetOutcome {
  bool keepLine = true;              // false: the line is cancelled
  std::optional<double> lineAmount;  // the line's new AMOUNT
  bool editScheduledED = false;      // the scheduled E/D is edited and posted
  double balance = 0;
  std::optional<int32_t> remaining;  // new NUMBER_OF_TARGETS_REMAINING
  bool endsAtCheckDate = false;      // EFFECTIVE_END_DATE becomes the payroll's check date
};
// Whether the step reads the stored row (action "M", or a target that is not 0 unless the
// step ends early for EmployeeNbr 0 with NoBalanceUpdate).
bool TargetNeedsStoredRow(const AnsiString& action, double target, bool noBalanceUpdate,
                          bool employeeGiven);
// Decides the target step before anything is edited; ENoTargetActionSpecified when the
// target is reached and no action is set.
TTargetOutcome DecideScheduledEDTarget(const TTargetInput& input);

}  // namespace qx
