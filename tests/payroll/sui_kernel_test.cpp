// SUI arithmetic on plain values; every expected amount worked out by hand.
#include "payroll/taxes/sui_kernel.h"

#include <gtest/gtest.h>

#include "classlib/runtime/qx_exceptions.h"

namespace qx::test {
namespace {

// Pins down the SUI arithmetic step by step: the wage limit, the part of a check's wages that
// falls under it, the tax with its surcharges, which rows reciprocate, and the true-up of earlier
// withholding. The functions take plain values, so each case stands alone; only the true-up keeps
// a running total, in a TSuiTrueUp that successive records are added to. A state flagged "N" gets
// 2147483647 as its limit, which works as no limit, and the wage base cases use that same number.
TEST(SuiKernel, WageLimit) {
  EXPECT_EQ(SuiMaximumWage("N", 7000), 2147483647.0);
  EXPECT_EQ(SuiMaximumWage("Y", 7000), 7000);
  EXPECT_EQ(SuiMaximumWage("", 0), 0);
}

// Through the row that voids back under the base, the expected wages equal the capped year-to-date
// after the check minus the capped figure before it: with 6,500 and a base of 7,000, a check of
// 1,000 adds 7,000 - 6,500 = 500. A void is never larger than the base, so -9,000 becomes -7,000.
// Without a limit the last record decides: gross 9,000 above taxable 7,000 means the base was
// already passed, giving 0.
TEST(SuiKernel, WageBase) {
  struct Case {
    const char* name;
    double gross, ytd, lastGross, lastTaxable, maxWage, expected;
  } cases[] = {
      {"below the base", 1000, 2000, 0, 0, 7000, 1000},
      {"reached by this check", 1000, 6500, 0, 0, 7000, 500},
      {"reached on this check exactly", 1000, 6000, 0, 0, 7000, 1000},
      {"reached before", 1000, 7000, 0, 0, 7000, 0},
      {"passed before", 1000, 8000, 0, 0, 7000, 0},
      {"last record past the base", 1000, 8000, 8000, 7000, 7000, 0},
      // void: 8000 - 1500 = 6500 stays below 7000, so -1500 + 1000 = -500
      {"void after the base was passed", -1500, 8000, 8000, 7000, 7000, -500},
      {"void taking it back under the base", -2000, 7000, 7000, 7000, 7000, -2000},
      {"void larger than the base", -9000, 0, 0, 0, 7000, -7000},
      {"no return: only the last record limits", 1000, 50000, 0, 0, 2147483647.0, 1000},
      {"no return, last record past", 1000, 50000, 9000, 7000, 2147483647.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(SuiTaxableWages(c.gross, c.ytd, c.lastGross, c.lastTaxable, c.maxWage),
                     c.expected);
  }
}

TEST(SuiKernel, RateAndSurcharges) {
  struct Case {
    const char* name;
    // In order: global rate, company rate, surcharge rate, flat amount. Empty braces mean that a
    // rate is not set, which differs from 0: a global rate of 0 is used and gives no tax, while an
    // unset one falls back to the company rate.
    TSuiRates rates;
    double taxable, expected;
  } cases[] = {
      {"global rate", {0.02, 0.05, 0, 0}, 1000, 20},
      {"company rate when no global rate", {{}, 0.03, 0, 0}, 1000, 30},
      {"global rate 0 beats the company rate", {0.0, 0.03, 0.1, 1.5}, 1000, 0},
      // 20 + 20 x 0.1 + 1.5
      {"surcharge rate and flat amount", {0.02, {}, 0.1, 1.5}, 1000, 23.5},
      {"no surcharge on a zero tax", {0.02, {}, 0.1, 1.5}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(SuiTax(c.taxable, c.rates), c.expected, 1e-9);
  }
  // With neither rate set the function must throw instead of returning a tax of 0; ADD_FAILURE
  // reports the case where it returns. The help context is checked along with the text.
  try {
    SuiTax(1000, TSuiRates{});
    ADD_FAILURE() << "no rate accepted";
  } catch (const EInconsistentData& e) {
    EXPECT_EQ(zb::AnsiString(e.Message()), "SUI rate is not setup!");
    EXPECT_EQ(e.HelpContext(), 1000002);
  }
}

// Check and client must both reciprocate. Rule "Y" admits rows of another state only; "S" admits
// another state only if that row's rule allows it ("O" does, "N" does not), and within the same
// state it admits stored rows but not payroll rows.
TEST(SuiKernel, Reciprocity) {
  struct Case {
    const char* name;
    bool check, client, otherState;
    const char* thisRule;
    const char* rowRule;
    const char* payer;
    bool forEmployer;
    bool stored, payroll;
  } cases[] = {
      {"other state, Y", true, true, true, "Y", "N", "E", false, true, true},
      {"same state, Y", true, true, false, "Y", "Y", "E", false, false, false},
      {"same state, S: stored rows only", true, true, false, "S", "Y", "E", false, true, false},
      {"other state, S, row state N", true, true, true, "S", "N", "E", false, false, false},
      {"other state, S, row state O", true, true, true, "S", "O", "E", false, true, true},
      {"this state N", true, true, true, "N", "Y", "E", false, false, false},
      {"check does not reciprocate", false, true, true, "Y", "Y", "E", false, false, false},
      {"client does not reciprocate", true, false, true, "Y", "Y", "E", false, false, false},
      {"employer row on the employee side", true, true, true, "Y", "Y", "R", false, false, true},
      {"employer row on the employer side", true, true, true, "Y", "Y", "R", true, true, true},
      {"other-payer rows never count", true, true, true, "Y", "Y", "F", false, false, true},
      {"other-employer rows never count", true, true, true, "Y", "Y", "S", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TSuiReciprocity r{c.check, c.client, c.otherState, c.thisRule, c.rowRule};
    // Only the stored-row test looks at the payer: "R" rows count on the employer side alone, "F"
    // and "S" rows on neither. This is why such cases expect false for stored and true for
    // payroll.
    EXPECT_EQ(SuiStoredRowReciprocates(r, c.payer, c.forEmployer), c.stored);
    EXPECT_EQ(SuiPayrollRowReciprocates(r), c.payroll);
  }
}

TEST(SuiKernel, TrueUpOverTwoRateVersions) {
  // Each record adds wages, tax withheld and tax due at its own rate: 3,000 x 0.02 = 60 and 3,000
  // x 0.025 = 75 make 135 due against 120 withheld. The company rate of 0.04 is not used while a
  // global rate is present.
  TSuiTrueUp t;
  // Version one: 2 % global. Version two: 2.5 % but the second check withheld at 2 %.
  AddSuiTrueUpRecord(t, 3000, 60, 0.02, 0.04, 7000, 0, 0);
  AddSuiTrueUpRecord(t, 3000, 60, 0.025, 0.04, 7000, 0, 0);
  EXPECT_NEAR(t.due, 135, 1e-9);
  EXPECT_NEAR(t.paid, 120, 1e-9);
  EXPECT_NEAR(SuiTrueUpAdjustment(t, false), 15, 1e-9);
  // With the second argument true there is no adjustment, whatever the totals say.
  EXPECT_EQ(SuiTrueUpAdjustment(t, true), 0);
  // The third check passes the base: only 1000 more count, 25.00 due against 75 withheld.
  AddSuiTrueUpRecord(t, 3000, 75, 0.025, 0.04, 7000, 0, 0);
  EXPECT_NEAR(t.wages, 7000, 1e-9);
  EXPECT_NEAR(SuiTrueUpAdjustment(t, false), 160 - 195, 1e-9);
}

TEST(SuiKernel, TrueUpTermsAndThreshold) {
  TSuiTrueUp t;
  // Global 0: the company rate 1 %, 10.00 + 50 % + 2 flat.
  AddSuiTrueUpRecord(t, 1000, 17, 0, 0.01, 0, 0.5, 2);
  EXPECT_NEAR(t.due, 17, 1e-9);
  // 333.33 x 0.015 = 4.99995 rounds to 5.00.
  TSuiTrueUp r;
  AddSuiTrueUpRecord(r, 333.33, 5, 0.015, 0, 0, 0, 0);
  // The tight tolerance shows that the due amount is rounded to cents as the record is added;
  // 4.99995 would fail.
  EXPECT_NEAR(r.due, 5, 1e-12);

  // The fields are wages, paid and due, and the adjustment is due minus paid. A difference of 0.04
  // is dropped while 0.06 is kept in full, in either direction.
  EXPECT_EQ(SuiTrueUpAdjustment({0, 10, 10.04}, false), 0);
  EXPECT_NEAR(SuiTrueUpAdjustment({0, 10, 10.06}, false), 0.06, 1e-9);
  EXPECT_NEAR(SuiTrueUpAdjustment({0, 10.06, 10}, false), -0.06, 1e-9);
}

}  // namespace
}  // namespace qx::test
