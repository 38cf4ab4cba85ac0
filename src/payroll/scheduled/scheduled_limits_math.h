#pragma once
// The arithmetic of a scheduled E/D's closing limits on plain values: the pension fund
// split and the two-tier pension match. Amounts in cents only where the rules round.

#include <optional>
#include <vector>

namespace qx {

// The line's part of a split over the employee's funds (percentages in the funds' order,
// `own` the index of the line's fund): its rounded share, or for the last fund the amount
// less the other funds' rounded shares.
double FundSplitAmount(double amount, const std::vector<double>& percentages, size_t own);

// One pension deduction of the employee as the match sees it.
struct TPensionMatchRow {
  std::optional<double> flatMatch;  // FLAT_MATCH_AMOUNT: added, nothing else counts
  bool skipped = false;             // a pension loan without a percentage
  double amount = 0;                // the deduction after its per-period bounds
  double percentage = 0;            // PERCENTAGE
  bool fixed = false;               // CALCULATION_TYPE "F"
  double base = 0;                  // fixed rows: the gross or the group amount
  double yearToDate = 0;            // before this check (with the stop at the maximum)
  double limit = 0;                 // its annual maximum or plan limit; 0: none
  double firstTier = 0, firstRate = 0, secondTier = 0, secondRate = 0;
};

struct TPensionMatch {
  double flat = 0;      // the flat match amounts
  double total = 0;     // T, the deductions counted
  double deferral = 0;  // E, the effective deferral percentage
  double match = 0;
};

// Walks the rows in order. A row whose year to date has reached its limit counts 0 and
// adds nothing to the deferral, so the match never turns negative.
TPensionMatch PensionMatchAmount(const std::vector<TPensionMatchRow>& rows);

}  // namespace qx
