/*
 * Splits a deduction over funds, leaving the rounding remainder to the last one, and turns
 * deduction rows into a total, an effective percentage and a two-tier match; both functions work
 * on their arguments alone.
 */
#include "payroll/scheduled/scheduled_limits_math.h"

#include "data/utils/payroll_rounding.h"

namespace qx {

double FundSplitAmount(double amount, const std::vector<double>& percentages, size_t own) {
  if (percentages.empty() || own >= percentages.size()) return amount;
  // 10.01 split 33.3/33.3/33.4 rounds to 3.33, 3.33 and 3.34; the last fund gets 10.01 - 10.00 +
  // 3.34 = 3.35, so no cent is lost.
  if (own + 1 == percentages.size()) {
    double shares = 0;
    for (double p : percentages) shares += RoundToCents(amount * p * 0.01);
    return RoundToCents(amount - shares + RoundToCents(amount * percentages[own] * 0.01));
  }
  return RoundToCents(amount * percentages[own] * 0.01);
}

TPensionMatch PensionMatchAmount(const std::vector<TPensionMatchRow>& rows) {
  TPensionMatch m;
  double f1 = 0, r1 = 0, f2 = 0, r2 = 0;
  for (const auto& row : rows) {
    if (row.flatMatch) {
      m.flat += *row.flatMatch;
      continue;
    }
    if (row.skipped) continue;
    double a = row.amount;
    f1 = row.firstTier;
    r1 = row.firstRate;
    f2 = row.secondTier;
    r2 = row.secondRate;
    bool capped = false;
    // The percentage shrinks with the amount: 500 at 5% with 200 left under the limit counts 200
    // and 2%.
    if (row.limit != 0 && a + row.yearToDate > row.limit) {
      const double left = row.limit - row.yearToDate;
      if (left > 0) {
        m.deferral += left * row.percentage / a;
        a = left;
      } else {
        a = 0;
      }
      capped = true;
    }
    m.total += a;
    if (row.fixed) {
      if (row.base != 0) m.deferral += a / row.base * 100;
    } else if (a != 0 && !capped) {
      m.deferral += row.percentage;
    }
  }
  const double t = m.total;
  const double e = m.deferral;
  if (t != 0) {
    // With tiers of 3% at 100 and 2% at 50, a total of 300 at 6% matches 150 + 50 = 200.
    if (f1 > e)
      m.match = t * r1 * 0.01;
    else if (e == 0)
      m.match = 0;
    else if (f1 + f2 > e)
      m.match = t / e * r1 * f1 * 0.01 + t / e * (e - f1) * r2 * 0.01;
    else
      m.match = t / e * r1 * f1 * 0.01 + t / e * f2 * r2 * 0.01;
  }
  return m;
}

}  // namespace qx
