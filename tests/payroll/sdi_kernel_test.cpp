// SDI arithmetic on plain values; every expected amount worked out by hand.
#include "payroll/taxes/sdi_kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace qx::test {
namespace {

using zb::EncodeDate;

// Tests the SDI arithmetic without datasets. SdiCheckCap turns a weekly cap into the cap of one
// check, AddSdiEarlierCheck adds earlier checks to the year's wages, due tax and paid tax, and
// SdiCheckTax uses those totals to work out the current check. Infinity means no cap, which is
// also what SdiCheckCap returns for a weekly cap of 0 or less. A maximum wage of 0 likewise means
// no maximum.
constexpr double kNoSdiCap = std::numeric_limits<double>::infinity();

TEST(SdiKernel, CapOfOneCheck) {
  // 52 weeks over 26 checks are two weeks a check, so 10 a week becomes 20.
  EXPECT_DOUBLE_EQ(SdiCheckCap(10, 26), 20);  // weekly 10 on a bi-weekly check
  EXPECT_DOUBLE_EQ(SdiCheckCap(10, 52), 10);
  // A weekly cap that is not above 0 is no cap, not a cap of 0.
  EXPECT_TRUE(std::isinf(SdiCheckCap(0, 26)));
  EXPECT_TRUE(std::isinf(SdiCheckCap(-5, 26)));
}

TEST(SdiKernel, EarlierChecksCountWagesUpToTheMaximumAndTheCap) {
  struct Case {
    const char* name;
    // The stored check's own wages, withheld tax and the limits in force for it.
    double taxable, withheld, rate, cap, maxWage;
    bool round;
    double startWages;
    // Expected totals afterwards. A cap limits the wages through the rate: 20 / 0.01 = 2000 of the
    // 3000 count. With a maximum of 1500 the due tax is 15, while the paid tax stays at the 20
    // withheld.
    double wages, due, paid;
  } cases[] = {
      {"plain", 600, 6, 0.01, kNoSdiCap, 1000, true, 0, 600, 6, 6},
      {"maximum reached part way", 600, 6, 0.01, kNoSdiCap, 1000, true, 600, 1000, 4, 6},
      {"maximum passed before", 600, 6, 0.01, kNoSdiCap, 1000, true, 1000, 1000, 0, 6},
      {"above the cap", 3000, 20, 0.01, 20, 0, true, 0, 2000, 20, 20},
      {"above the cap and the maximum", 3000, 20, 0.01, 20, 1500, true, 0, 1500, 15, 20},
      // 333.33 x 0.015 = 4.99995: a stored check rounds the term, an unsaved one does not.
      {"stored check rounds", 333.33, 5, 0.015, kNoSdiCap, 0, true, 0, 333.33, 5.00, 5},
      {"unsaved check unrounded", 333.33, 5, 0.015, kNoSdiCap, 0, false, 0, 333.33, 4.99995, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSdiYearToDate ytd;
    ytd.wages = c.startWages;
    // The cap of the check goes in as its own argument; the second field of the set-up is 0 here.
    AddSdiEarlierCheck(ytd, c.taxable, c.withheld, {c.rate, 0, c.maxWage}, c.cap, c.round);
    EXPECT_NEAR(ytd.wages, c.wages, 1e-9);
    EXPECT_NEAR(ytd.dueTax, c.due, 1e-9);
    EXPECT_NEAR(ytd.paidTax, c.paid, 1e-9);
  }
}

TEST(SdiKernel, RateChangeDuringTheYearIsTruedUpOnTheNextCheck) {
  // January under 1 %, August after a change to 1.2 % but withheld at the old rate.
  TSdiYearToDate ytd;
  const TSdiSetup january{0.01, 0, 0}, august{0.012, 0, 0};
  AddSdiEarlierCheck(ytd, 1000, 10, january, kNoSdiCap, true);
  // Due tax uses the rate passed for that check, 1000 x 1.2 % = 12, whatever was withheld; paid
  // tax adds the withheld 10.
  AddSdiEarlierCheck(ytd, 1000, 10, august, kNoSdiCap, true);
  EXPECT_NEAR(ytd.dueTax, 22, 1e-9);
  EXPECT_NEAR(ytd.paidTax, 20, 1e-9);

  TSdiCheckInput in;
  in.taxableWages = 1000;
  in.setup = august;
  in.cap = kNoSdiCap;
  in.ytd = ytd;
  // This check's own 12 plus the year's gap of 22 - 20.
  EXPECT_NEAR(SdiCheckTax(in).tax, 12 + 2, 1e-9);
  // Turning shortfalls off drops the 2 still owed and leaves the check's own tax.
  in.disableShortfalls = true;
  EXPECT_NEAR(SdiCheckTax(in).tax, 12, 1e-9);
}

TEST(SdiKernel, TaxOfTheCheck) {
  struct Case {
    const char* name;
    double taxable, rate, cap, maxWage;
    bool excluded;
    // Empty means no override; a value replaces the computed tax and the true-up.
    std::optional<double> override;
    bool disable;
    // Year-to-date wages, due tax and paid tax, in the order in.ytd takes them.
    double w, t, a;
    // Expected tax, taxable wages and gross wages. The gross stays at the full wages even where
    // the cap or the maximum cuts the taxable part.
    double tax, outTaxable, gross;
  } cases[] = {
      {"plain", 1000, 0.01, kNoSdiCap, 0, false, {}, false, 0, 0, 0, 10, 1000, 1000},
      {"weekly cap on a bi-weekly check",
       3000,
       0.01,
       20,
       0,
       false,
       {},
       false,
       0,
       0,
       0,
       20,
       2000,
       3000},
      {"maximum reached part way",
       500,
       0.01,
       kNoSdiCap,
       1000,
       false,
       {},
       false,
       900,
       9,
       9,
       1,
       100,
       500},
      {"maximum passed before: remainder charged",
       500,
       0.01,
       kNoSdiCap,
       1000,
       false,
       {},
       false,
       1000,
       10,
       9.80,
       0.20,
       0,
       500},
      {"maximum passed before: 0.04 dropped",
       500,
       0.01,
       kNoSdiCap,
       1000,
       false,
       {},
       false,
       1000,
       10,
       9.96,
       0,
       0,
       500},
      {"maximum passed before, shortfalls disabled: 0.04 charged",
       500,
       0.01,
       kNoSdiCap,
       1000,
       false,
       {},
       true,
       1000,
       10,
       9.96,
       0.04,
       0,
       500},
      {"excluded", 1000, 0.01, kNoSdiCap, 5000, true, {}, false, 100, 1, 1, 0, 1000, 1000},
      {"excluded at the maximum",
       1000,
       0.01,
       kNoSdiCap,
       5000,
       true,
       {},
       false,
       5000,
       50,
       40,
       0,
       0,
       1000},
      {"override wins over the true-up", 1000, 0.01, kNoSdiCap, 0, false, 7.5, false, 2000, 22, 20,
       7.5, 1000, 1000},
      {"true-up of 2 added",
       1000,
       0.01,
       kNoSdiCap,
       0,
       false,
       {},
       false,
       2000,
       22,
       20,
       12,
       1000,
       1000},
      {"true-up of 0.04 ignored",
       1000,
       0.01,
       kNoSdiCap,
       0,
       false,
       {},
       false,
       2000,
       20.04,
       20,
       10,
       1000,
       1000},
      {"refund of 1 given back",
       1000,
       0.01,
       kNoSdiCap,
       0,
       false,
       {},
       false,
       2000,
       20,
       21,
       9,
       1000,
       1000},
  };
  // With 900 of 1000 used, 100 is taxable and the tax is 1.00. Past the maximum just the gap
  // between due and paid is left: 0.20 is charged and 0.04 is dropped, but with shortfalls
  // disabled that 0.04 is charged. Below the maximum 0.04 is ignored too, while an overpaid 1
  // lowers the tax from 10 to 9. Exclusion gives 0 even with a gap of 10, yet the taxable wages
  // still obey the maximum.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSdiCheckInput in;
    in.taxableWages = c.taxable;
    in.setup = {c.rate, 0, c.maxWage};
    in.cap = c.cap;
    in.excluded = c.excluded;
    in.override = c.override;
    in.disableShortfalls = c.disable;
    in.ytd = {c.w, c.t, c.a};
    const TSdiCheckResult r = SdiCheckTax(in);
    EXPECT_NEAR(r.tax, c.tax, 1e-9);
    EXPECT_NEAR(r.taxableWages, c.outTaxable, 1e-9);
    EXPECT_NEAR(r.grossWages, c.gross, 1e-9);
  }
}

TEST(SdiKernel, QuarterlyFeeOnTheLastCheckOfAQuarter) {
  // The fee is due when the next check date falls in another quarter: 29 March is followed by 5
  // April.
  EXPECT_TRUE(SdiQuarterlyFeeDue(EncodeDate(2024, 3, 29), EncodeDate(2024, 4, 5)));
  EXPECT_FALSE(SdiQuarterlyFeeDue(EncodeDate(2024, 3, 15), EncodeDate(2024, 3, 29)));
  // The step from the fourth quarter to the first of the next year counts as a change of quarter
  // too.
  EXPECT_TRUE(SdiQuarterlyFeeDue(EncodeDate(2024, 12, 27), EncodeDate(2025, 1, 3)));
  // No next date reads as day 0, 30 December 1899: a fourth quarter.
  EXPECT_FALSE(SdiQuarterlyFeeDue(EncodeDate(2024, 11, 15), 0));
  EXPECT_TRUE(SdiQuarterlyFeeDue(EncodeDate(2024, 5, 15), 0));
}

}  // namespace
}  // namespace qx::test
