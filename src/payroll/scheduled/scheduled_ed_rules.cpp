// Formulas and bookkeeping of scheduled E/Ds on plain values.
#include "payroll/scheduled/scheduled_ed_rules.h"

#include <cmath>
#include <string>

#include "classlib/runtime/qx_exceptions.h"
#include "data/utils/payroll_codes.h"
#include "data/utils/payroll_rounding.h"
#include "payroll/calendar/calendar_rules.h"

namespace qx {

namespace {

// Computes the amounts of scheduled earnings and deductions, counts missed payrolls and decides
// what reaching a target does to a line. The functions keep no state and touch no dataset: callers
// read the values, pass them in and store what comes back. Zero divisors are tested before the
// division and raise an error that carries this help context. For a target, TargetNeedsStoredRow
// tells whether the saved row must be read, and DecideScheduledEDTarget then returns the changes
// as plain data for the caller to apply.
constexpr int32_t kScheduledEDRulesHelp = 1000002;

// A rate that is set: its row exists and the rate is neither Null nor the not-set value.
bool ScheduledRateIsSet(bool rowFound, const zb::Variant& rate) {
  // The order matters: a missing row or a cleared rate ends the test before AsDouble is called.
  // The exact comparison works because the marker is a whole number that a double holds exactly.
  return rowFound && !zb::VarIsClear(rate) && rate.AsDouble() != kBenefitRateNotSet;
}

[[noreturn]] void RaiseScheduledZeroDivisor(const AnsiString& edCode) {
  throw EInconsistentData("E/D Code #" + edCode + " can not be calculated: its divisor is zero.",
                          kScheduledEDRulesHelp);
}

bool ScheduledCodeIs(const AnsiString& code, char letter) {
  // Only the first letter counts, so 'D' matches both "DJ" and "D8"; an empty code matches
  // nothing.
  return !code.empty() && code[0] == letter;
}

// Whether a payroll date inside the window is one the frequency pays. Next is the date of
// the following payroll (the payroll's own date for the last one), Previous the date of
// the payroll before (0 for the first).
bool MissedPayrollCounts(const TMissedPayrollRule& rule, TDateTime next, TDateTime previous,
                         TDateTime date) {
  int year = 0, month = 0, day = 0;
  zb::DecodeDate(date, year, month, day);
  // An empty frequency becomes '\0' and so takes the default branch, as does 'O', whose halving
  // follows in CountMissedPayrolls.
  const char letter = rule.frequency.empty() ? '\0' : rule.frequency[0];
  switch (letter) {
    case 'F':
      return WhichCheckOfMonth("F", 0, previous, date);
    case 'L':
      return WhichCheckOfMonth("L", next, 0, date);
    case 'M':
      return WhichCheckOfMonth("M", next, previous, date);
    case 'Q':
      // The subtraction gives the month's place in its quarter, 1 to 3: May is 5 - 3 * 1 = 2.
      return WhichCheckOfMonth(rule.whichChecks, next, previous, date) &&
             month - 3 * ((month - 1) / 3) == MonthOfPeriod(rule.planType, 0);
    case 'S': {
      if (!WhichCheckOfMonth(rule.whichChecks, next, previous, date)) return false;
      const int32_t wanted = MonthOfPeriod(rule.planType, 1);
      // The second test catches the same month of the second half-year: with 2 wanted, both
      // February and August (8 - 6) match.
      return month == wanted || month - 6 == wanted;
    }
    case 'A':
      return WhichCheckOfMonth(rule.whichChecks, next, previous, date) &&
             month == MonthOfPeriod(rule.planType, 2);
    case 'U':
      return false;
    default:
      // Days 1-7 give index 0 and days 29-31 give index 4, so the five flags cover every day of a
      // month.
      return !rule.excludeWeek[static_cast<size_t>((day - 1) / 7)];
  }
}

}  // namespace

double ScheduledPercentageOf(bool benefitRowFound, const zb::Variant& benefitRate,
                             const zb::Variant& percentage) {
  return ScheduledRateIsSet(benefitRowFound, benefitRate) ? benefitRate.AsDouble()
                                                          : zb::VarToFloatOrZero(percentage);
}

double FixedAmountOf(bool benefitRowFound, const zb::Variant& benefitRate,
                     const zb::Variant& scheduledAmount) {
  return ScheduledRateIsSet(benefitRowFound, benefitRate) ? benefitRate.AsDouble()
                                                          : zb::VarToFloatOrZero(scheduledAmount);
}

// The factor 0.01 makes percent a whole-number percentage: 5 percent of 1234.56 is 61.728,
// returned as 61.73.
double PercentOfBase(double percent, double base) { return RoundToCents(percent * base * 0.01); }

double MassRetirementBase(double groupAmount, int32_t periodsPerYear, const AnsiString& edCode) {
  if (periodsPerYear == 0) RaiseScheduledZeroDivisor(edCode);
  // With 12 periods the reduction is 2500, so a group amount of 4000 leaves 1500 and one of 2000
  // leaves 0.
  const double reduced = groupAmount - 30000.0 / periodsPerYear;
  return reduced < 0 ? 0.0 : reduced;
}

TDateTime MissedPayrollStart(TDateTime lastCheckDate, TDateTime effectiveStart,
                             TDateTime hireDate) {
  TDateTime start = effectiveStart > lastCheckDate ? effectiveStart : lastCheckDate;
  if (hireDate > start) start = hireDate;
  return start;
}

int32_t CountMissedPayrolls(const TMissedPayrollRule& rule,
                            const std::vector<TDateTime>& payrollDates, TDateTime start,
                            TDateTime checkDate) {
  int32_t count = 0;
  TDateTime previous = 0;
  for (size_t i = 0; i < payrollDates.size(); ++i) {
    const TDateTime date = payrollDates[i];
    const TDateTime next = i + 1 < payrollDates.size() ? payrollDates[i + 1] : date;
    // Both comparisons are strict, so neither the payroll at the start date nor the one being
    // calculated is counted.
    if (date > start && checkDate > date && MissedPayrollCounts(rule, next, previous, date))
      ++count;
    // Moves on for dates outside the window too, so the first date inside it still sees its real
    // predecessor.
    previous = date;
  }
  // Every other payroll: half of the missed ones, a half going to the even count.
  if (ScheduledCodeIs(rule.frequency, 'O'))
    count = static_cast<int32_t>(std::nearbyint(static_cast<double>(count) / 2.0));
  return count;
}

double GarnishmentAmount(const TGarnishmentValues& v, const AnsiString& edCode, bool* stopped) {
  bool stopHere = false;
  // Lets the code below write the flag without testing for null each time. It starts as true, so
  // every early return of 0 reports a stop.
  if (!stopped) stopped = &stopHere;
  *stopped = true;
  double base = v.base;
  const double disposable = v.disposable;
  if (v.percentage != 0) base = base * v.percentage * 0.01;
  if (v.periodsPerYear == 0) RaiseScheduledZeroDivisor(edCode);
  // Weeks in one pay period, which scales the weekly wage multiplier: 26 periods give 2 weeks, so
  // a multiplier of 30 at a wage of 7.25 protects 435.
  const double weeks = 52.0 / v.periodsPerYear;
  double multiplier = v.multiplier * weeks;
  if (multiplier == 0) multiplier = v.stateMultiplier * weeks;
  double share = v.maxGarnishPercent * 0.01;
  // The state value is already a fraction, so unlike the E/D's own percentage it is not multiplied
  // by 0.01.
  if (share == 0) share = v.stateMaxFraction;
  const double protectedPay = multiplier * v.minimumWage;
  if (protectedPay >= disposable) return 0;

  // Takes the smaller of the base and the allowed share of disposable pay; for Illinois the base
  // is taken whatever the share.
  double amount = share * disposable >= base || v.illinois ? base : disposable * share;
  // With 435 protected, disposable pay of 500 and an amount of 125 would leave 375, so the amount
  // drops to 65.
  if (disposable - amount <= protectedPay) {
    amount = disposable - protectedPay;
    if (amount <= 0) return 0;
  }
  // Tested on the amount already reduced above, so the stricter of the two floors wins: a
  // take-home pay of 450 lowers that 65 to 50.
  if (disposable - amount <= v.takeHomePay) {
    amount = disposable - v.takeHomePay;
    if (amount <= 0) return 0;
  }
  *stopped = false;
  // Other lines of the group use up the allowance first. The result can reach 0 here without
  // counting as stopped, and the scheduled amount caps only what remains.
  amount -= v.otherGroupLines;
  if (amount < 0) amount = 0;
  if (v.scheduledAmount != 0 && v.scheduledAmount < amount) amount = v.scheduledAmount;
  return amount;
}

double DisabilityCapPerPeriod(const zb::Variant& weeklyCap, const AnsiString& taxFrequency,
                              const AnsiString& state) {
  const int32_t periods = PeriodsPerYear(taxFrequency);
  if (zb::VarIsClear(weeklyCap) || periods == 0)
    throw ENoWeeklySDICap(state + " weekly SDI cap is not setup!", kScheduledEDRulesHelp);
  // A weekly cap of 120 with 26 periods gives 240 per period.
  return weeklyCap.AsDouble() * 52 / periods;
}

double DisabilityAmount(double wages, double rate, double cap) {
  const double amount = wages * rate;
  return amount > cap ? cap : amount;
}

double PercentOfStateTax(double stateTax, double percent, const AnsiString& edCode) {
  // Dividing by this grosses the tax up: a tax of 190 at 5 percent becomes 200, and the result is
  // 10.
  const double divisor = 1 - percent * 0.01;
  if (divisor == 0) RaiseScheduledZeroDivisor(edCode);
  return stateTax / divisor * percent * 0.01;
}

double PercentOfStateWages(double stateTaxableWages, double percent) {
  return stateTaxableWages * percent * 0.01;
}

double SharedNetAmount(double amount, double fraction, double shareBase, double netWages,
                       const AnsiString& edCode) {
  if (fraction == 0) RaiseScheduledZeroDivisor(edCode);
  // With a fraction of 0.25 and a base of 1000, an amount of 300 stands for 1200 and is cut to
  // 250. Amounts within the base return unchanged and skip the comparison with the net.
  if (amount / fraction > shareBase) {
    amount = RoundToCents(shareBase * fraction);
    if (std::fabs(amount - netWages) < 1.00) amount = netWages;
  }
  return amount;
}

double NetTestAmount(double amount, const AnsiString& edCodeType, double netWages,
                     bool deductionsToZero) {
  // Turns a negative earning into a positive figure comparable with the net. Any code not starting
  // with 'D', even an empty one, is treated as an earning.
  const double sign = ScheduledCodeIs(edCodeType, 'D') ? 1.0 : -1.0;
  if (amount * sign > netWages && amount * sign - netWages >= 0.005)
    return deductionsToZero ? netWages * sign : 0.0;
  return amount;
}

bool TargetNeedsStoredRow(const AnsiString& action, double target, bool noBalanceUpdate,
                          bool employeeGiven) {
  // "M" compares the balance even when the target is 0, so it is tested before the early exits.
  if (action == "M") return true;
  if (!employeeGiven && noBalanceUpdate) return false;
  return target != 0;
}

TTargetOutcome DecideScheduledEDTarget(const TTargetInput& in) {
  TTargetOutcome out;
  // Once the stored balance has reached the target, every later line of "M" goes.
  if (in.action == "M" && std::fabs(in.storedBalance) >= std::fabs(in.target)) {
    out.keepLine = false;
    return out;
  }
  // These two exits return the defaults: the line stays as it is and nothing is edited.
  if (!in.employeeGiven && in.noBalanceUpdate) return out;
  if (in.target == 0) return out;

  const double total = in.storedBalance + in.lineAmount + in.otherLines;
  out.editScheduledED = !in.noBalanceUpdate;
  out.balance = total;
  if (std::fabs(total) < std::fabs(in.target)) return out;

  // Decided before anything is edited, so the error leaves no scheduled E/D in edit.
  if (in.action.empty() || in.action == "N")
    throw ENoTargetActionSpecified("The target for scheduled E/D has been reached for employee #" +
                                       in.employeeNumber +
                                       ", but there is no target action specified.",
                                   kScheduledEDRulesHelp);
  // With a target of 1000, 900 stored and 20 on other lines, a line of 150 is cut to 80.
  const double cut = in.target - in.storedBalance - in.otherLines;
  out.lineAmount = cut;
  if (!in.noBalanceUpdate) {
    out.balance = in.target;
    // "R" and "C" start a new round from 0 and use up one remaining target; the E/D ends when none
    // is left, and without a stored counter it goes on. Other actions keep the balance at the
    // target and end the E/D.
    if (in.action == "R" || in.action == "C") {
      out.balance = 0;
      if (in.storedRemaining) {
        out.remaining = *in.storedRemaining - 1;
        out.endsAtCheckDate = *out.remaining < 1;
      }
    } else {
      out.endsAtCheckDate = true;
    }
  }
  // Other lines have filled the target exactly, so this one goes, yet the balance changes set
  // above still apply.
  if (in.action == "M" && cut == 0) out.keepLine = false;
  return out;
}

}  // namespace qx
