// The arithmetic of the employee's federal and state taxes (see employee_tax_math.h). Each
// expression keeps the operand order and grouping of the rules, so that the doubles come out
// the same to the last bit as those of the stored payrolls.
#include "payroll/taxes/employee_tax_math.h"

#include <algorithm>
#include <cmath>

#include "classlib/runtime/qx_exceptions.h"
#include "classlib/util/text_utils.h"
#include "data/utils/payroll_codes.h"
#include "data/utils/payroll_rounding.h"

namespace qx {

namespace {

// A kernel reached with no pay periods: the routines raise the full message before this.
void RequireEmployeeTaxPeriods(int32_t periods) {
  if (periods <= 0)
    throw EInconsistentData("Tax frequency has no pay periods.", kEmployeeTaxHelpContext);
}

// Read together with EmployeeTaxAdditionalAllowed: 'N' permits both kinds of employee override,
// 'Y' just the replacing ones (A, P), 'R' just the added ones (E, M). Another letter blocks both.
bool EmployeeTaxRegularAllowed(char excludeAdditional) noexcept {
  return excludeAdditional == 'N' || excludeAdditional == 'Y';
}

bool EmployeeTaxAdditionalAllowed(char excludeAdditional) noexcept {
  return excludeAdditional == 'N' || excludeAdditional == 'R';
}

}  // namespace

int32_t TaxPeriodsOrRaise(const std::string& frequency, const std::string& employeeNumber) {
  const int32_t periods = PeriodsPerYear(frequency);
  if (periods <= 0)
    throw EInconsistentData("Tax frequency \"" + frequency + "\" has no pay periods. EE #" +
                                std::string(zb::Trim(employeeNumber)),
                            kEmployeeTaxHelpContext);
  return periods;
}

// --- booking --------------------------------------------------------------------------

bool TaxExceedsNet(double tax, double net) noexcept { return tax - net >= 0.005; }

void CheckEnteredTaxAgainstNet(double tax, double net, bool allowNegativeNet,
                               const std::string& employeeNumber) {
  if (!allowNegativeNet && TaxExceedsNet(tax, net))
    throw EInconsistentData(
        "The tax amounts entered will create a negative check. Please, change them. EE #" +
            std::string(zb::Trim(employeeNumber)),
        kEmployeeTaxHelpContext);
}

// Takes the tax from the net as far as the net reaches. A tax of 120 on a net of 100 books 100,
// leaves 0 and records a shortfall of 20; with allowNegativeNet it books 120 and leaves -20. The
// comparison is exact, so amounts should be rounded to cents beforehand.
TTaxBooking BookTaxAgainstNet(double tax, double net, bool allowNegativeNet) noexcept {
  TTaxBooking b;
  if (tax <= net || allowNegativeNet) {
    b.tax = tax;
    b.net = net - tax;
  } else {
    b.shortfall = tax - net;
    b.tax = net;
    b.net = 0;
    b.shortfallRecorded = true;
  }
  return b;
}

// The credit is added to the net, so only a negative one can overdraw it: -30 on a net of 20 is
// cut to -20 and leaves 0.
TCreditBooking BookCreditAgainstNet(double credit, double net, bool allowNegativeNet) noexcept {
  if (-credit < net || allowNegativeNet) return {credit, net + credit};
  return {-net, 0};
}

// --- federal --------------------------------------------------------------------------

double FederalTableTaxOf(std::span<const TFederalBracket> brackets, double exemptionAmount,
                         int32_t exemptions, double annualWages) noexcept {
  double taxable = annualWages - exemptions * exemptionAmount;
  // More allowances than wages never give a negative (refunded) withholding.
  if (taxable < 0) taxable = 0;
  double tax = 0;
  // Expects the brackets in ascending order, with percentages as fractions. For 0 to 10,000 at
  // 0.10 and 10,000 to 40,000 at 0.20, a taxable 15,000 gives 1,000 + 1,000 = 2,000. Wages beyond
  // the last row's upper bound add no tax, so that bound must be high enough.
  for (const TFederalBracket& row : brackets) {
    if (taxable <= row.lessThan) {
      tax += (taxable - row.greaterThan) * row.percentage;
      break;
    }
    tax += (row.lessThan - row.greaterThan) * row.percentage;
  }
  return tax;
}

// Needs a visa number, a type other than N or U and an expiration on or after the check date; a
// visa without an expiration date does not apply.
bool NonResidentVisaApplies(std::string_view visaNumber, std::string_view visaType,
                            std::optional<double> expirationDate, double checkDate) noexcept {
  if (visaNumber.empty()) return false;
  if (visaType == "N" || visaType == "U") return false;
  return expirationDate && *expirationDate >= checkDate;
}

// Settles the tax on the withholding wages, starting from the tax the line overrides already
// produced. A check override displaces the employee's. Type A replaces everything gathered, P adds
// a percentage and skips the table, while E and M add to the tax and let the table calculation
// follow.
double FederalWithholdingOf(const TFederalWithholdingInput& in, double tax) {
  if (in.excludeFederal || in.employeeBlocked) return 0;
  double w = in.wages;
  if (!in.checkOverride) {
    if (!in.setupOrThirdPartyCheck && in.employeeOverride) {
      const char t = in.employeeOverrideType;
      const double v = *in.employeeOverride;
      if (EmployeeTaxRegularAllowed(in.excludeAdditional)) {
        if (t == 'A') return v;
        if (t == 'P') return tax + v * w * 0.01;
      }
      if (EmployeeTaxAdditionalAllowed(in.excludeAdditional)) {
        if (t == 'E') tax += v * w * 0.01;
        if (t == 'M') tax += v;
      }
    }
  } else {
    const double v = *in.checkOverride;
    switch (in.checkOverrideType) {
      case 'A':
        return v;
      case 'P':
        return tax + v * w * 0.01;
      case 'E':
        tax += v * w * 0.01;
        break;
      case 'M':
        tax += v;
        break;
      default:
        break;
    }
  }
  // Negative wages skip the table but keep the override amounts gathered so far.
  if (w < 0) return tax;
  RequireEmployeeTaxPeriods(in.periods);
  const double p = in.periods;
  // The visa amount is annual, so one period's share is added. It comes after the overrides, whose
  // percentages therefore apply to the actual wages.
  if (in.nonResidentVisa) w += kNonResidentVisaAnnualWages / p;
  // The flat supplemental rate replaces the table and also the tax gathered so far.
  if (in.supplemental && in.supplementalPercentage != 0) return w * in.supplementalPercentage;
  // The table is annual: 1,000 in 26 periods is looked up as 26,000, and the resulting tax is
  // divided by 26 again.
  return tax + FederalTableTaxOf(in.brackets, in.exemptionAmount, in.dependents, p * w) / p;
}

// Sorts the check's lines into taxable wages and withholding wages, then passes the latter to
// FederalWithholdingOf. Exemption 'E' removes a line from both; 'X' keeps it in the taxable wages
// but withholds nothing on it.
TFederalTaxResult FederalTaxOf(const TFederalCheckInput& in) {
  TFederalTaxResult r;
  if (in.companyExempt || in.employeeExempt == 'E') return r;
  double wages = 0;
  for (const TFederalLine& line : in.lines) {
    if (!line.earningOrSheltered) continue;
    if (line.systemExempt == 'E' || line.clientExempt == 'E') continue;
    r.taxableWages += line.signedAmount;
    if (line.systemExempt == 'X' || line.clientExempt == 'X') continue;
    // A line with its own override is taxed here and stays out of the withholding wages, otherwise
    // the table would tax it a second time.
    if (!in.withholding.setupOrThirdPartyCheck && line.overrideValue != 0) {
      if (line.overrideType == 'A')
        r.tax += line.overrideValue;
      else if (line.overrideType == 'P')
        r.tax += line.overrideValue * 0.01 * line.signedAmount;
    } else {
      wages += line.signedAmount;
    }
  }
  TFederalWithholdingInput withholding = in.withholding;
  withholding.wages = wages;
  // A blocked employee gets 0 from FederalWithholdingOf, which also drops the tax of the line
  // overrides. The shortfall make-up is still added below unless the check excludes federal tax.
  if (in.employeeExempt == 'X') withholding.employeeBlocked = true;
  r.tax = FederalWithholdingOf(withholding, r.tax);
  if (in.withholding.excludeFederal)
    r.tax = 0;
  else
    r.tax += in.shortfallMakeUp;
  return r;
}

// --- OASDI, Medicare, EIC ------------------------------------------------------------

namespace {

// The override and the true-up, once the wages of the check are cut to the base.
void FinishFicaTax(const TFicaInput& in, TFicaResult& r) noexcept {
  // An excluded check keeps its taxable wages but carries no tax. An override stands as entered,
  // without the true-up.
  if (in.excludeCheck) return;
  if (in.checkOverride) {
    r.tax = *in.checkOverride;
    return;
  }
  r.tax = in.rate * (r.taxable + r.tips);
  // Corrects the year so far once it is off by more than five cents, which leaves small rounding
  // differences alone. At a rate of 0.062, year wages of 10,000 and a year tax of 600 add 20 to
  // this check.
  if (!in.disableShortfalls && std::fabs(in.rate * in.ytdWages - in.ytdTax) > 0.05)
    r.tax += in.rate * in.ytdWages - in.ytdTax;
}

// The year's wages passed the base: only what brings the year's tax to the base's tax.
void FicaAtWageBase(const TFicaInput& in, TFicaResult& r) noexcept {
  // With a rate of 0.062, a base of 100,000 and 6,190 already withheld, the check still bears 10.
  // The gross figure set by the caller is left untouched.
  if (in.rate * in.limit != in.ytdTax) r.tax = in.rate * in.limit - in.ytdTax;
  r.taxable = 0;
  r.tips = 0;
}

}  // namespace

// Adds to the sums already in the input without resetting them, so start from a fresh TFicaInput.
// MedicareOf does not read the tips field; for tips to count there, withTips must be false, which
// puts them into taxable.
void AddFicaWages(std::span<const TFicaLine> lines, bool withTips, TFicaInput& in) noexcept {
  for (const TFicaLine& line : lines) {
    if (!line.earningOrSheltered || line.systemExempt || line.clientExempt) continue;
    if (withTips && line.tip)
      in.tips += line.signedAmount;
    else
      in.taxable += line.signedAmount;
  }
}

// Wages use up the room under the base before tips do, while gross keeps the uncut sum. With a
// base of 100,000 and 99,000 earned, 800 wages and 500 tips leave 800 and 200; 1,500 wages leave
// 1,000 and no tips. A base of 0 means no limit.
TFicaResult OASDIOf(const TFicaInput& in) noexcept {
  TFicaResult r;
  if (in.exempt) return r;
  r.taxable = in.taxable;
  r.tips = in.tips;
  r.gross = r.taxable + r.tips;
  const double limit = in.limit;
  if (limit > 0) {
    if (in.ytdWages >= limit) {
      FicaAtWageBase(in, r);
      return r;
    }
    if (in.ytdWages + r.taxable > limit) {
      r.taxable = limit - in.ytdWages;
      r.tips = 0;
    } else if (in.ytdWages + r.taxable + r.tips > limit) {
      r.tips = limit - in.ytdWages - r.taxable;
    }
  }
  FinishFicaTax(in, r);
  return r;
}

TFicaResult MedicareOf(const TFicaInput& in) noexcept {
  TFicaResult r;
  if (in.exempt) return r;
  r.taxable = in.taxable;
  r.gross = r.taxable;
  const double limit = in.limit;
  if (limit > 0) {
    // Exactly at the limit the check goes on: the cut below brings positive wages to 0 and
    // FinishFicaTax then applies the override or the true-up. OASDIOf treats that same point as
    // already past the base.
    if (in.ytdWages > limit) {
      FicaAtWageBase(in, r);
      return r;
    }
    if (in.ytdWages + r.taxable > limit) r.taxable = limit - in.ytdWages;
  }
  FinishFicaTax(in, r);
  return r;
}

// Works on annualized wages in three ranges: a percentage of the wages, then a flat amount, then
// that amount less a percentage of the excess, ending at 0. Status 'B' halves the limits and the
// flat amount. With a flat 1,600, a second limit of 15,000 and 0.10, wages of 20,000 give 1,600 -
// 500 = 1,100 a year. An override counts even for a status without credit.
double EarnedIncomeCreditOf(const TEicInput& in) {
  if (in.excluded) return 0;
  if (in.checkOverride) return *in.checkOverride;
  if (in.status == 'N' || in.status == ' ' || in.status == '\0') return 0;
  RequireEmployeeTaxPeriods(in.periods);
  const double p = in.periods;
  const double a = in.federalTaxableWages * p;
  if (a < 0) return 0;
  const double f = in.status == 'B' ? 0.5 : 1;
  if (a < in.firstLimit * f) return a * in.firstPercentage / p;
  double s = in.secondLimit;
  if (in.status == 'S')
    s -= in.checkDate < kEicReductionChangeDate ? kEicSingleReductionBefore2005
                                                : kEicSingleReductionFrom2005;
  if (a < s * f) return in.secondAmount * f / p;
  const double c = in.secondAmount * f - (a - s * f) * in.thirdPercentage;
  return c >= 0 ? c / p : 0;
}

// Settles the federal tax first, books it against the net, and then books the credit against what
// is left. The order matters: the credit is worked out from the final taxable wages, and its
// booking needs the net after tax.
TFederalAndEicResult FederalAndEicOf(const TFederalAndEicInput& in) {
  TFederalAndEicResult r;
  std::optional<double> taxableField = in.enteredTaxableWages;
  std::optional<double> taxField = in.enteredTax;
  if (!(in.keepEnteredTax && taxableField && taxField)) {
    double tax = in.calculated.tax;
    // A fixed override that is not to be recalculated is treated like an entered tax: if it
    // exceeds the net it raises instead of becoming a shortfall.
    if (!in.calculateOverrideTaxes && in.checkOverrideType == 'A') {
      tax = in.checkOverride.value_or(0);
      CheckEnteredTaxAgainstNet(tax, in.net, in.allowNegativeNet, in.employeeNumber);
    }
    // Wages and tax are filled separately, so one entered value can be kept while the other is
    // calculated.
    if (!(in.keepEnteredTax && taxableField))
      taxableField = RoundToCents(in.calculated.taxableWages);
    if (!(in.keepEnteredTax && taxField)) taxField = tax;
  }
  r.federalTaxableWages = taxableField.value_or(0);
  const TTaxBooking booked =
      BookTaxAgainstNet(RoundToCents(taxField.value_or(0)), in.net, in.allowNegativeNet);
  r.federalTax = booked.tax;
  r.federalShortfall = booked.shortfall;
  r.shortfallRecorded = booked.shortfallRecorded;
  r.federalGrossWages = r.federalTaxableWages;
  double eic;
  if (in.keepEnteredEic && in.enteredEic) {
    eic = *in.enteredEic;
  } else {
    TEicInput eicInput = in.eic;
    eicInput.federalTaxableWages = r.federalTaxableWages;
    eic = EarnedIncomeCreditOf(eicInput);
  }
  const TCreditBooking credit =
      BookCreditAgainstNet(RoundToCents(eic), booked.net, in.allowNegativeNet);
  r.eic = credit.credit;
  r.net = credit.net;
  return r;
}

// --- state ----------------------------------------------------------------------------

double StateChartTaxOf(std::span<const TStateChartRow> brackets, double income,
                       bool wholeIncomeAtRate) noexcept {
  // Expects rows in ascending order. For 0 to 1,000 at 0.02 and 1,000 to 5,000 at 0.04, an income
  // of 3,000 gives 20 + 80 = 100, or 120 with wholeIncomeAtRate, where the matching row overwrites
  // the sum of the lower ones.
  double total = 0;
  for (const TStateChartRow& row : brackets) {
    if (income <= row.maximum) {
      if (wholeIncomeAtRate)
        total = income * row.percentage;
      else
        total += (income - row.minimum) * row.percentage;
      break;
    }
    total += (row.maximum - row.minimum) * row.percentage;
  }
  return total;
}

// Annualizes the wages, takes off the standard deduction, exemptions and the federal and FICA
// deductions, runs the chart, subtracts the credits and returns to one period. The tax passed in
// holds override amounts and is added to. A missing status row raises.
double StandardStateTaxOf(const TStateMethodInput& in, double tax) {
  if (!in.status)
    throw EMaritalStatusNotSetup(
        "Marital status " + in.maritalStatus + " is not setup for " + in.state + ".",
        kEmployeeTaxHelpContext);
  RequireEmployeeTaxPeriods(in.periods);
  const TStateStatusRow& m = *in.status;
  const double p = in.periods;
  const double a = p * in.wages;
  const bool alabama = in.state == "AL" && in.checkDate >= kAlabamaDeductionChangeDate;
  double d;
  if (alabama) {
    d = m.deductionFlat;
    // deductionPercent is an amount per full wage step here, not a rate: the flat deduction falls
    // by it for each whole step above the minimum, and trunc ignores a started step.
    if (a > m.deductionMinimum)
      d -= m.deductionPercent * std::trunc((std::min(a, m.deductionMaximum) - m.deductionMinimum) /
                                           kAlabamaDeductionWageStep);
  } else {
    d = m.deductionMinimum;
    // The minimum is a floor and the maximum a cap, with 0 meaning no cap. With 15%, no flat part
    // and bounds of 2,000 and 3,000, wages of 10,000 deduct 2,000 and wages of 30,000 deduct
    // 3,000.
    if (m.deductionMinimum <= a * m.deductionPercent + m.deductionFlat) {
      d = a * m.deductionPercent + m.deductionFlat;
      if (m.deductionMaximum != 0 && d > m.deductionMaximum) d = m.deductionMaximum;
    }
  }
  const double x = m.perExemptionAllowance * m.personalExemptions;
  const double k = in.allowances - m.personalExemptions;
  double income;
  if (alabama && a <= m.deductionMinimum)
    income = a - d - x - k * m.perDependentAllowance * 2;
  else if (m.highIncomeAmount != 0 && a > m.highIncomeAmount)
    income = a - d - x - k * m.highIncomePerExemptAllowance;
  else
    income = a - d - x - k * m.perDependentAllowance;
  if (m.deductFederal) {
    const double f = in.federalTax * p;
    income -=
        (m.deductFederalMaximum != 0 && f > m.deductFederalMaximum) ? m.deductFederalMaximum : f;
  }
  if (m.deductFica) {
    const double maximum = m.deductFicaMaximum;
    if (in.state != "MA") {
      const double q = (in.oasdiTax + in.medicareTax) * p;
      income -= (maximum != 0 && q > maximum) ? maximum : q;
    } else if (in.yearFicaTax < maximum) {
      // Massachusetts deducts FICA only until the year's FICA reaches the maximum.
      double d2 = in.yearFicaTax + in.oasdiTax + in.medicareTax > maximum
                      ? (maximum - in.yearFicaTax) * p
                      : (in.oasdiTax + in.medicareTax) * p;
      if (d2 > maximum) d2 = maximum;
      income -= d2;
    }
  }
  double t = StateChartTaxOf(in.chart.brackets, income, in.state == "UT") - m.personalTaxCredit;
  if (in.capStateTaxCredit && t < 0) t = 0;
  t -= k * m.taxCreditPerDependent;
  t -= in.allowances * m.taxCreditPerAllowance;
  // A negative result adds nothing, so surplus credits cannot eat into the override amounts
  // already in tax.
  if (t > 0) tax += t / p;
  if (tax < 0) tax = 0;
  return tax;
}

double ConnecticutStateTaxOf(const TStateMethodInput& in, double tax) {
  if (!in.status) return tax;
  RequireEmployeeTaxPeriods(in.periods);
  const double p = in.periods;
  const double a = p * in.wages;
  double income = a;
  for (const TStateChartRow& row : in.chart.exemptions) {
    if (a <= row.maximum) {
      income = a - row.percentage;  // the row's percentage holds the exemption amount
      break;
    }
  }
  // The credit row holds the factor applied to the chart tax, chosen by annual wages before the
  // exemption. Nothing is added without a matching row, so the credits must reach up to the
  // highest wages.
  for (const TStateChartRow& row : in.chart.credits) {
    if (a <= row.maximum) {
      tax += StateChartTaxOf(in.chart.brackets, income, false) * row.percentage / p;
      break;
    }
  }
  return tax;
}

// The flag in the result marks a tax settled by an A or P override. ReciprocalTaxOf and
// FinishStateTaxOf take such a flag; the latter leaves a flagged tax unrounded, which is why
// percentage overrides are rounded here.
TStateWithholdingResult StateWithholdingOf(const TStateWithholdingInput& in, double tax) {
  if (in.companyExempt || in.employeeExempt == 'E' || in.excludeState || in.employeeExempt == 'X')
    return {0, false};
  const double w = in.method.wages;
  const auto roundedPercent = [&](double t) {
    return in.roundToDollar && !in.setupRun ? RoundToDigits(0, t) : t;
  };
  if (!in.skipOverrides) {
    if (!in.checkOverride) {
      if (!in.setupOrThirdPartyCheck && in.employeeOverride) {
        const char t = in.employeeOverrideType;
        const double v = *in.employeeOverride;
        if (EmployeeTaxRegularAllowed(in.excludeAdditional)) {
          if (t == 'A') return {v, true};
          if (t == 'P') return {roundedPercent(tax + v * w * 0.01), true};
        }
        if (EmployeeTaxAdditionalAllowed(in.excludeAdditional)) {
          if (t == 'E') tax += v * w * 0.01;
          if (t == 'M') tax += v;
        }
      }
    } else {
      const double v = *in.checkOverride;
      switch (in.checkOverrideType) {
        case 'A':
          return {v, true};
        case 'E':
          tax += v * w * 0.01;
          break;
        case 'M':
          tax += v;
          break;
        case 'P':
          return {roundedPercent(tax + v * w * 0.01), true};
        default:
          break;
      }
    }
  }
  RequireEmployeeTaxPeriods(in.method.periods);
  const double p = in.method.periods;
  const TStateStatusRow* status = in.method.status;
  if (status && status->minimumTaxableIncome > 0 && p * w < status->minimumTaxableIncome)
    return {tax, false};
  if (in.supplemental && in.supplementalPercentage != 0)
    return {in.stateTaxableWages * in.supplementalPercentage, false};
  // Takes a share of the federal tax in proportion to the wages: 0.25 of a federal 200, with 800
  // of 1,000 federal wages, gives 40. Zero federal wages would divide by zero and add nothing.
  if (status && status->percentOfFederal > 0) {
    if (in.federalTaxableWages != 0)
      tax += status->percentOfFederal * in.method.federalTax * w / in.federalTaxableWages;
    return {tax, false};
  }
  if (in.stateTaxableWages >= 0 && w > 0)
    tax = in.method.state == "CT" ? ConnecticutStateTaxOf(in.method, tax)
                                  : StandardStateTaxOf(in.method, tax);
  return {tax, false};
}

// The line's own state decides first, then the home override, then the employee's home state. The
// override is compared with the company state number, the other two with the employee state
// number.
bool LineBelongsToState(int32_t lineEeStatesNbr, int32_t homeOverride, int32_t coStatesNbr,
                        int32_t eeStatesNbr, int32_t homeEeStatesNbr) noexcept {
  if (lineEeStatesNbr != 0) return lineEeStatesNbr == eeStatesNbr;
  if (homeOverride != 0) return homeOverride == coStatesNbr;
  return homeEeStatesNbr == eeStatesNbr;
}

TStateWages StateWagesOf(std::span<const TStateLine> lines, bool setupOrThirdPartyCheck) {
  TStateWages r;
  for (const TStateLine& line : lines) {
    // Runs before the exemption test, so an exempt line tied to the state still counts. "DJ"
    // lowers the factor, "D8" adds to a share of taxable wages, and other codes add their amount.
    if (line.tiedToState) {
      if (line.codeType == "DJ")
        r.factor -= line.scheduledPercentage * 0.01;
      else if (line.codeType == "D8")
        r.d8Sum += line.scheduledPercentage * 0.01;
      else
        r.stateTied += line.amount;
    }
    // The client letters are swapped: 'X' exempts, 'E' blocks.
    if (!line.earningOrSheltered || line.systemExempt == 'E' || line.clientExempt == 'X') continue;
    r.taxableWages += line.signedAmount;
    if (line.systemExempt == 'X' || line.clientExempt == 'E') continue;
    const double v = line.overrideValue * 0.01;
    if (!setupOrThirdPartyCheck && v > 0) {
      if (line.overrideType == 'A')
        r.tax += v;
      else if (line.overrideType == 'P')
        r.tax += line.signedAmount * v;
    } else {
      r.withholdingWages += line.signedAmount;
    }
  }
  return r;
}

// 'D' charges the excess over the state tax, so 50 against 30 gives 20 and the reverse gives 0. An
// override suppresses 'D' and 'U', but not the fixed amount 'F' or the wage share 'P'.
double ReciprocalTaxOf(char method, double reciprocalWithholding, double stateTax, bool overridden,
                       double withholdingWages, double amountPercentage) noexcept {
  switch (method) {
    case 'D': {
      if (overridden) return 0;
      const double difference = reciprocalWithholding - stateTax;
      return difference < 0 ? 0 : difference;
    }
    case 'F':
      return amountPercentage;
    case 'P':
      return withholdingWages * amountPercentage;
    case 'U':
      return overridden ? 0 : reciprocalWithholding;
    default:
      return 0;
  }
}

// The order fixes the result. A tax of 100 with 20 tied gives 80, which is recorded as the limit
// before further reductions; a factor of 0.9 makes 72, and a D8 share of 0.01 on 1,000 leaves 62.
// Dollar rounding comes last.
TStateTaxFinish FinishStateTaxOf(const TStateWages& wages, double tax, bool roundToDollar,
                                 bool setupRun, bool overridden) {
  TStateTaxFinish r;
  if (wages.stateTied != 0) {
    tax -= wages.stateTied;
    if (tax < 0) tax = 0;
  }
  r.percentOfTaxLimit = RoundToCents(tax);
  tax = tax * wages.factor;
  if (wages.d8Sum != 0) {
    tax -= wages.d8Sum * wages.taxableWages;
    if (tax < 0) tax = 0;
  }
  if (roundToDollar && !setupRun && !overridden) tax = RoundToDigits(0, tax);
  r.tax = tax;
  return r;
}

}  // namespace qx
