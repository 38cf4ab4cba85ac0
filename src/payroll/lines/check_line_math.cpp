// The arithmetic of check lines on plain values.
#include "payroll/lines/check_line_math.h"

#include <cmath>

#include "classlib/runtime/qx_exceptions.h"
#include "data/utils/payroll_rounding.h"

namespace qx {

namespace {

// Works only on values handed in, so no dataset is read or written here. Overtime goes through
// OvertimeAmount, and OvertimeNeedsEmployeeRate tells beforehand whether the employee's rate will
// matter. For piecework, PieceworkTotals gives required and earned pay, which NextPieceworkMakeUp
// turns into the next running amount.
constexpr int32_t kLineMathHelp = 1000002;

[[noreturn]] void RaiseMissingMultiplier(const AnsiString& edNumber) {
  throw EInconsistentData("Overtime rate multiplier is missing for " + edNumber, kLineMathHelp);
}

// Amounts are netted, so salary lines of 100 and -100 total 0 and count as no salary.
double LineMathSalaryTotal(const TOvertimeInput& in) {
  double total = 0;
  for (const auto& g : in.group)
    if (g.salary) total += g.amount;
  return total;
}

}  // namespace

bool CodeTypeIn(const AnsiString& t, std::initializer_list<const char*> types) {
  for (const char* x : types)
    if (t == x) return true;
  return false;
}

bool OvertimeCodeType(const AnsiString& t) {
  return CodeTypeIn(t, {"EF", "E%", "EG", "EH", "EI", "EJ"});
}

bool GroupOvertimeCodeType(const AnsiString& t) { return CodeTypeIn(t, {"EH", "EI", "EJ"}); }

// The same conditions make OvertimeAmount fall back on employeeRate, so the two must change
// together.
bool OvertimeNeedsEmployeeRate(const TOvertimeInput& in) {
  return (in.codeType == "EI" || in.codeType == "EJ") && LineMathSalaryTotal(in) == 0 &&
         in.rate == 0;
}

double OvertimeAmount(const TOvertimeInput& in) {
  const AnsiString& t = in.codeType;
  const double w = in.minimumWage;
  if (t == "EF" || (t == "E%" && in.rate >= w)) {
    if (!in.multiplier) RaiseMissingMultiplier(in.edNumber);
    return in.rate * in.hours * *in.multiplier;
  }
  // An E% line gets here only below the minimum wage: at wage 7.25, rate 5 and 2 hours it pays
  // (3.625 + 5) * 2 = 17.25.
  if (t == "EG" || t == "E%") return (0.5 * w + in.rate) * in.hours;
  if (!GroupOvertimeCodeType(t)) return 0;

  double base = 0;
  double hours = 0;
  for (const auto& g : in.group) {
    hours += g.hours;
    if (t == "EJ")
      base += std::max(g.hours * w, g.amount);
    else
      base += g.amount;
  }
  if (t == "EI") hours += in.hours;
  if (hours == 0) return 0;
  double rate = 0;
  if (t != "EH") {
    if (LineMathSalaryTotal(in) != 0)
      rate = 0;
    else
      rate = in.rate != 0 ? in.rate : in.employeeRate;
  }
  if (t != "EJ") return (0.5 * (base + in.hours * rate) / hours + rate) * in.hours;

  if (in.overstateHours == "N") hours += in.hours;
  if (!in.multiplier) RaiseMissingMultiplier(in.edNumber);
  // Negative line hours can cancel the group's, so the divisor is tested again.
  if (hours == 0) return 0;
  const double m = *in.multiplier;
  // From 1 up, the multiplier includes straight pay, which the rate adds back; below 1 only the
  // premium is paid. With wage 7.25, multiplier 1.5, a group of 40 hours and 400, and a 5-hour
  // line at 12 with overstate "N", the average is 460 / 45 = 10.22 and the line pays (5.11 + 12) *
  // 5 = 85.55.
  double factor = m;
  if (m >= 1)
    factor = m - 1;
  else
    rate = 0;
  const double payRate = (w > rate && rate != 0) ? w : rate;
  double average = RoundToCents((base + in.hours * payRate) / hours);
  if (average < w) average = w;
  return (RoundToCents(average * factor) + rate) * in.hours;
}

// At wage 7.25, a group line of 40 hours at 2.13 requires 290 and earns 85.20; an E! line of 150
// outside the group leaves a make-up of 54.80.
double TippedMakeUp(const std::vector<TMakeUpLine>& lines, double wage) {
  double required = 0;
  double earned = 0;
  for (const auto& l : lines) {
    if (!l.inGroup) {
      if (l.codeType == "E!") earned += l.amount;
      continue;
    }
    if (l.rate >= wage) continue;
    const bool overstatedAverage = l.codeType == "EJ" && l.overstateHours;
    if (l.codeType != "EH" && !overstatedAverage) required += l.hours * wage;
    // Overtime kinds earn hours at the plain rate, so their premium does not reduce the make-up.
    if (CodeTypeIn(l.codeType, {"EF", "EG", "E%", "EI", "EJ"})) {
      if (!overstatedAverage) earned += l.hours * l.rate;
    } else if (l.codeType != "EH" && l.codeType != "EK") {
      earned += l.amount;
    }
  }
  return required > earned ? required - earned : 0;
}

TPieceworkTotals PieceworkTotals(const std::vector<TMakeUpLine>& lines, double wage,
                                 const std::optional<zb::Variant>& job) {
  TPieceworkTotals t;
  for (const auto& l : lines) {
    if (!l.inGroup) continue;
    const bool jobMatches = !job || l.job == *job;
    if (l.codeType == "EF") {
      if (!l.multiplier) RaiseMissingMultiplier(l.edNumber);
      t.required += l.hours * wage * *l.multiplier;
    } else if (l.codeType != "EM" && jobMatches) {
      t.required += l.hours * wage;
    }
    if (jobMatches) t.earned += l.amount;
  }
  return t;
}

// Without a shortfall, J keeps what has run up so far, while the other methods drop to 0.
double NextPieceworkMakeUp(double running, char method, const TPieceworkTotals& t) {
  if (t.required > t.earned)
    return method == 'J' ? running + t.required - t.earned : t.required - t.earned;
  return method == 'J' ? running : 0;
}

double PieceworkRate(double rateAmount, double quantity, const AnsiString& edNumber) {
  if (quantity == 0)
    throw EInconsistentData(
        "E/D Code #" + edNumber + " can not be calculated: its divisor is zero.", kLineMathHelp);
  return RoundToDigits(4, rateAmount / quantity);
}

// With a maximum of 1000 and 800 to date, 500 becomes 200. Absolute values let negative figures
// work alike: -1000, -800 and -500 give -200.
double AnnualMaximumAmount(double amount, double maximum, double yearToDate) {
  if (maximum == 0) return amount;
  return std::fabs(amount + yearToDate) > std::fabs(maximum) ? maximum - yearToDate : amount;
}

TLegalLimit LegalLimitOf(const AnsiString& t) {
  static const struct {
    const char* types[3];
    const char* field;
  } kLegalLimitRows[] = {
      {{"DA", "D("}, "SY_401K_LIMIT"},
      {{"DB", "D)"}, "SY_403B_LIMIT"},
      {{"DC"}, "SY_457_LIMIT"},
      {{"DD"}, "SY_501C_LIMIT"},
      {{"DE"}, "SIMPLE_LIMIT"},
      {{"DF"}, "SEP_LIMIT"},
      {{"DV"}, "SY_DEPENDENT_CARE_LIMIT"},
      {{"D5", "E^", "MA"}, "SY_HSA_SINGLE_LIMIT"},
      {{"D6", "E&", "MB"}, "SY_HSA_FAMILY_LIMIT"},
      {{"D-"}, "SY_HSA_CATCH_UP_LIMIT"},
      {{"D2", "D!", "D@"}, "SY_CATCH_UP_LIMIT"},
      {{"D#", "D$", "D*"}, "SY_CATCH_UP_LIMIT"},
  };
  TLegalLimit limit;
  if (t == "D%") {
    limit.fixed = 2500.00;
    return limit;
  }
  // Short rows are padded with null pointers, hence the test before comparing.
  for (const auto& row : kLegalLimitRows)
    for (const char* type : row.types)
      if (type && t == type) {
        limit.field = row.field;
        return limit;
      }
  return limit;
}

// Rates are in percent: 100 and 3 with 50 and 2 on a limit of 100000 give 100000 * (0.03 + 0.01) =
// 4000.
double PensionMatchLimitAmount(double compensationLimit, double firstAmount, double firstPercentage,
                               double secondAmount, double secondPercentage) {
  return compensationLimit * (firstAmount * 0.01 * firstPercentage * 0.01 +
                              secondAmount * 0.01 * secondPercentage * 0.01);
}

// nearbyint follows the current rounding mode; under the default one 2.5 becomes 2 and 3.5 becomes
// 4.
double WholeNumberHalfEven(double value) { return std::nearbyint(value); }

// Reaching a maximum exactly sets no flag, and exceeding both gives 3.
int32_t CheckMaximumFlags(const std::optional<double>& maxHours,
                          const std::optional<double>& maxDollars, double hours, double amount) {
  int32_t flags = 0;
  if (maxHours && *maxHours < hours) flags |= 1;
  if (maxDollars && *maxDollars < amount) flags |= 2;
  return flags;
}

}  // namespace qx
