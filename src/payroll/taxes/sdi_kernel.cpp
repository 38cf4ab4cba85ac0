/*
 * Works out the SDI of one check from plain numbers. The caller gets the cap of a check, feeds the
 * earlier checks in order into one running year to date and then taxes the current check against
 * it, where the gap between due and withheld tax becomes the true-up.
 */
#include "payroll/taxes/sdi_kernel.h"

#include <cmath>
#include <limits>

#include "data/utils/payroll_rounding.h"

namespace qx {

double SdiCheckCap(double weeklyCap, int periods) {
  if (!(weeklyCap > 0)) return std::numeric_limits<double>::infinity();
  return weeklyCap * 52 / periods;
}

void AddSdiEarlierCheck(TSdiYearToDate& ytd, double taxableWages, double withheldTax,
                        const TSdiSetup& setup, double cap, bool roundTerm) {
  const double before = ytd.wages;
  ytd.paidTax += withheldTax;
  double term;
  if (taxableWages * setup.rate <= cap) {
    ytd.wages += taxableWages;
    term = taxableWages * setup.rate;
  } else {
    // A rate of 0 stays in the branch above, so this never divides by 0. At rate 0.01 and cap 8,
    // wages of 1,000 count as 800.
    ytd.wages += cap / setup.rate;
    term = cap;
  }
  if (setup.maximumWage > 0 && ytd.wages >= setup.maximumWage) {
    ytd.wages = setup.maximumWage;
    // With 9,800 counted before, 500 new and a maximum of 10,000, the term is 200 x rate; once the
    // maximum is reached, later checks add 0.
    term = (ytd.wages - before) * setup.rate;
  }
  ytd.dueTax += roundTerm ? RoundToCents(term) : term;
}

TSdiCheckResult SdiCheckTax(const TSdiCheckInput& in) {
  TSdiCheckResult r;
  const double rate = in.setup.rate;
  const double maxWage = in.setup.maximumWage;
  const double w = in.ytd.wages;
  const double trueUp = in.ytd.dueTax - in.ytd.paidTax;
  const bool maxReached = maxWage > 0 && w >= maxWage;

  r.taxableWages = in.taxableWages;
  r.grossWages = r.taxableWages;
  if (r.taxableWages * rate > in.cap) {
    r.tax = in.cap;
    r.taxableWages = in.cap / rate;
  } else {
    r.tax = r.taxableWages * rate;
  }
  if (in.excluded) {
    r.tax = 0;
    if (maxReached) r.taxableWages = 0;
    return r;
  }
  if (maxReached) {
    r.tax = trueUp;
    // The test is one-sided: a negative true-up is dropped too.
    if (!in.disableShortfalls && r.tax - 0.005 <= 0.05) r.tax = 0;
    r.taxableWages = 0;
    return r;
  }
  if (maxWage > 0 && r.taxableWages + w > maxWage) {
    r.taxableWages = maxWage - w;
    r.tax = r.taxableWages * rate;
  }
  if (in.override) {
    // The override replaces even a capped tax and takes no true-up; an exclusion or a reached
    // maximum has returned before it.
    r.tax = *in.override;
  } else if (!in.disableShortfalls && std::fabs(trueUp) > 0.05) {
    r.tax += trueUp;
  }
  return r;
}

bool SdiQuarterlyFeeDue(zb::TDateTime checkDate, zb::TDateTime nextScheduledDate) {
  return zb::GetQuarter(nextScheduledDate) != zb::GetQuarter(checkDate);
}

}  // namespace qx
