/*
 * Works out the amounts and decisions of a local tax from plain numbers, with no dataset access.
 * CalculateLocalTax takes the steps in order: wage minimum, the method's or the occupational tax,
 * the additional override, the limits, and last the state line total, each working on the tax and
 * taxable wages left by the one before. Values that are costly to get come in as functions, which
 * are called only on the branch that needs them. Nothing is kept between calls.
 */
#include "payroll/taxes/local_kernel.h"

#include <cmath>
#include <cstdlib>

#include "classlib/runtime/qx_exceptions.h"

namespace qx {

namespace {
constexpr int32_t kLocalKernelHelpContext = 1000002;

// Day 1 (31 December 1899) was a Sunday.
zb::TDateTime SundayOfLocalWeek(zb::TDateTime moment) {
  const double day = std::floor(moment);
  // The inner remainder can be negative for days before day 1, so 7 is added and the remainder
  // taken again. Saturday, day 7, gives 6 and goes back to day 1.
  const double sinceSunday = std::fmod(std::fmod(day - 1, 7) + 7, 7);
  return day - sinceSunday;
}

void RaiseLocalsFirst(const char* what) {
  throw EInconsistentData(zb::AnsiString("You can not use local tax that is a percentage of ") +
                              what + " for a company that needs to calculate locals first!",
                          kLocalKernelHelpContext);
}
}  // namespace

std::optional<zb::TDateTime> LocalPeriodStart(const zb::AnsiString& periodLetter,
                                              zb::TDateTime moment) {
  if (periodLetter == "A") return zb::GetBeginYear(moment);
  if (periodLetter == "Q") return zb::GetBeginQuarter(moment);
  if (periodLetter == "M") return zb::GetBeginMonth(moment);
  if (periodLetter == "W") return SundayOfLocalWeek(moment);
  return std::nullopt;
}

TLocalMinimumWage ApplyLocalWageMinimum(double prior, double taxableWages, double wageMinimum) {
  TLocalMinimumWage r{false, taxableWages};
  // With a minimum of 500 and 300 earned before, a check of 150 reaches 450 and is not taxed,
  // while one of 400 reaches 700 and is taxed on 200.
  if (prior < wageMinimum) {
    if (prior + taxableWages < wageMinimum)
      r.noTax = true;
    else
      r.taxableWages = prior + taxableWages - wageMinimum;
  }
  return r;
}

double LocalAnnualNetWages(int periods, double taxWages, double standardDeduction,
                           double allowances, double personalExemptions,
                           double standardExemptionAllow) {
  return periods * taxWages - standardDeduction * (allowances - personalExemptions) -
         standardExemptionAllow * personalExemptions;
}

double LocalChartAmount(const std::vector<TLocalChartRow>& rows, double net, char method) {
  double chart = 0;
  for (const TLocalChartRow& row : rows) {
    if (row.maximum >= net) {
      // With rows 0 to 1000 at 0.01 and 1000 to 5000 at 0.02, net 3000 gives 10 + 40 = 50 for X
      // and 0.02 for E. Above the last maximum X stops growing.
      chart = method == 'X' ? chart + (net - row.minimum) * row.percentage : row.percentage;
      break;
    }
    chart = method == 'X' ? chart + (row.maximum - row.minimum) * row.percentage : row.percentage;
  }
  return chart;
}

TLocalMethodResult LocalMethodTax(const TLocalMethodInput& in) {
  TLocalMethodResult r{0, in.taxableWages};
  const zb::AnsiString& m = in.method;
  if (m == "T") {
    if (in.calculateLocalsFirst) RaiseLocalsFirst("state");
    r.tax = in.rate * in.stateTax;
  } else if (m == "I") {
    if (in.calculateLocalsFirst) RaiseLocalsFirst("Medicare wages");
    r.tax = in.rate * in.medicareWages;
  } else if (m == "G" || m == "J" || m == "M") {
    if (m == "G") {
      r.tax = in.rate * in.taxWages;
    } else if (m == "J") {
      r.tax = in.rate * (in.taxWages - in.miscellaneous * in.allowances);
      if (r.tax < 0) r.tax = 0;
    } else {
      r.tax = in.rate * in.annualNetWages / in.periods;
      if (r.tax < 0) r.tax = 0;
    }
    if (in.selfAdjust) {
      // Differences up to 0.05 are left alone. At rate 0.01 with 10000 earned and 90 withheld, 10
      // is still owed, so a tax of 5 becomes 15.
      if (!in.disableShortfalls && std::fabs(in.rate * in.ytdWages - in.ytdTax) > 0.05)
        r.tax = in.rate * in.ytdWages + r.tax - in.ytdTax;
      if (r.tax < 0) r.tax = 0;
    }
  } else if (m == "E" || m == "X") {
    const double net = in.annualNetWages < 0 ? 0 : in.annualNetWages;
    if (in.percentOverride) {
      r.tax = in.rate * in.taxWages;
    } else {
      const double chart = LocalChartAmount(in.chart, net, m == "X" ? 'X' : 'E');
      if (m == "X") {
        r.tax = chart / in.periods;
      } else if (in.periods * in.taxWages - chart > 0) {
        // For E the chart value is an amount taken off the annual wages: 52 checks of 1000 less
        // 2000, at 0.01, give 500 a year or about 9.62 a check.
        r.tax = (in.periods * in.taxWages - chart) * in.rate / in.periods;
      }
    }
  } else if (in.taxableWages != 0) {
    // The rate itself is the amount here, due only when there are taxable wages.
    r.tax = in.rate;
    if (in.localMinimumWage == 0) r.taxableWages = 0;
  }
  return r;
}

double PaOccupationalTax(const TPaOccupationalInput& in,
                         const std::function<int()>& missedPayrolls) {
  if (in.payrollLocalTax != 0) return 0;
  if (in.exemptCode && in.ytdWages + in.taxableWages < in.wageMaximum) return 0;
  double tax;
  if (in.rate > 10) {
    // At rate 52 over 26 periods an installment is 2: with 51 withheld only 1 is left to take, and
    // with nothing withheld and 3 payrolls missed the first one is 8.
    tax = in.rate / in.periods;
    if (in.ytdTax != 0) {
      if (in.ytdTax + tax >= in.rate) tax = in.rate - in.ytdTax;
    } else {
      tax = (missedPayrolls() + 1) * tax;
    }
  } else {
    tax = in.rate;
    if (in.ownTax > 0) tax -= in.ownTax;
  }
  // A maximum of 0 is no maximum; the tax is never negative.
  if (in.taxMaximum > 0 && in.otherTax + tax > in.taxMaximum) tax = in.taxMaximum - in.otherTax;
  return tax < 0 ? 0 : tax;
}

double AddLocalAdditionalOverride(double tax, const zb::AnsiString& type, double value,
                                  double taxWages) {
  if (value == 0) return tax;
  if (type == "M") return tax + value;
  if (type == "E") return tax + value * taxWages / 100;
  return tax;
}

TLocalLimitsResult ApplyLocalLimits(const TLocalLimitsInput& in) {
  TLocalLimitsResult r{in.tax, in.taxableWages, false};
  if (in.wageMaximum != 0 && in.ytdWages + in.taxableWages > in.wageMaximum) {
    if (in.ytdWages >= in.wageMaximum) {
      // Already past the maximum: nothing more is taxable.
      r.tax = 0;
      r.taxableWages = 0;
    } else {
      const double left = in.wageMaximum - in.ytdWages;
      // The tax shrinks with the wages left: maximum 50000, 49000 earned, 2000 on this check and
      // tax 20 leave 1000 taxable and a tax of 10.
      r.tax = in.taxableWages == 0 ? 0 : in.tax * left / in.taxableWages;
      r.taxableWages = left;
    }
    return r;
  }
  if (in.taxMaximum != 0 && in.ytdTax + in.tax > in.taxMaximum) {
    r.tax = in.taxMaximum - in.ytdTax;
    r.done = true;
    return r;
  }
  if (in.weeklyCap != 0) {
    // A weekly cap of 10 becomes 20 a check at 26 periods.
    const double cap = in.weeklyCap * 52 / in.periods;
    if (r.tax > cap) r.tax = cap;
  }
  return r;
}

double ApplyLocalStateLineTotal(double tax, double stateLineTotal) {
  return stateLineTotal != 0 && tax < 0 ? 0 : tax;
}

bool LocalTakenOnCheck(const zb::AnsiString& letter, const TLocalFrequencyFacts& facts,
                       const std::function<zb::TDateTime()>& nextScheduledDate,
                       const std::function<bool()>& takenInPreviousPayroll) {
  if (letter == "D" || facts.checkType == "Q" || facts.checkType == "Y") return true;
  const zb::TDateTime date = facts.checkDate;
  if (letter == "P") return facts.scheduledPayroll;
  if (letter == "O") return !takenInPreviousPayroll();
  if (letter == "F")
    return !(facts.previousCheckDate != 0 &&
             zb::GetMonth(facts.previousCheckDate) == zb::GetMonth(date));
  if (letter == "L") return zb::GetMonth(nextScheduledDate()) != zb::GetMonth(date);
  if (letter == "M") {
    const auto fromMiddle = [](zb::TDateTime d) { return std::abs(zb::GetDay(d) - 15); };
    // Ties go to the later check: with dates on the 10th and the 20th, both 5 days from the 15th,
    // the 10th is passed over and the 20th can still take the tax.
    if (fromMiddle(date) >= fromMiddle(nextScheduledDate())) return false;
    return !(fromMiddle(facts.previousCheckDate) < fromMiddle(date));
  }
  if (letter == "Q") return zb::GetQuarter(nextScheduledDate()) != zb::GetQuarter(date);
  if (letter == "A") return zb::GetYear(nextScheduledDate()) != zb::GetYear(date);
  return true;
}

}  // namespace qx
