// Local tax arithmetic on plain values; every expected amount worked out by hand.
// 4 September 2024 is a Wednesday, 1 and 8 September 2024 are Sundays.
#include "payroll/taxes/local_kernel.h"

#include <gtest/gtest.h>

#include "classlib/runtime/qx_exceptions.h"

namespace qx::test {
namespace {

using zb::EncodeDate;

// The letter picks the period and the result is its first midnight: A the year, Q the quarter, M
// the month, W the week. Weeks begin on Sunday, so Saturday 7 September goes back to the 1st,
// Sunday the 8th is its own start, and 2 January 2025 goes back into December.
TEST(LocalKernel, PeriodStarts) {
  // A date counts days, so adding a day and taking off 1/1440 of one gives 23:59 on 4 September.
  // The expected starts have no time of day, so the time must be dropped along with the days.
  const zb::TDateTime d = EncodeDate(2024, 9, 4) + 1 - 1.0 / 1440;
  struct Case {
    const char* letter;
    zb::TDateTime moment, start;
  } cases[] = {
      {"A", d, EncodeDate(2024, 1, 1)},
      {"Q", d, EncodeDate(2024, 7, 1)},
      {"M", d, EncodeDate(2024, 9, 1)},
      {"W", d, EncodeDate(2024, 9, 1)},
      {"W", EncodeDate(2024, 9, 7) + 0.5, EncodeDate(2024, 9, 1)},  // Saturday
      {"W", EncodeDate(2024, 9, 8) + 0.5, EncodeDate(2024, 9, 8)},  // Sunday
      {"W", EncodeDate(2025, 1, 2), EncodeDate(2024, 12, 29)},      // across the year
  };
  for (const Case& c : cases) {
    // The letter W stands in several rows, so the moment is what tells a failing row from its
    // neighbours.
    SCOPED_TRACE(zb::DateTimeToStr(c.moment).c_str());
    const auto start = LocalPeriodStart(c.letter, c.moment);
    // This has to be an ASSERT: the next line dereferences the optional, which is undefined when
    // it holds nothing. A row without a start therefore ends the test.
    ASSERT_TRUE(start.has_value()) << c.letter;
    // Both sides go through the same formatting, so the comparison is of dates as they read and
    // not of the last bits of two doubles.
    EXPECT_EQ(zb::DateTimeToStr(*start), zb::DateTimeToStr(c.start)) << c.letter;
  }
  // A blank or empty letter means no period at all. The result is then an empty optional and not a
  // default date, so a caller has to test it before use.
  EXPECT_FALSE(LocalPeriodStart(" ", d).has_value());
  EXPECT_FALSE(LocalPeriodStart("", d).has_value());
}

// The taxed part is whatever lifts the running total over the minimum, and never more than the
// check itself: 800 + 300 - 1000 = 100, while 1200 earlier wages leave the whole 300 taxed. A
// total equal to the minimum still counts as reaching it, which gives zero wages with noTax false.
TEST(LocalKernel, WageMinimum) {
  struct Case {
    double prior, taxable, minimum;
    bool noTax;
    double outTaxable;
  } cases[] = {
      {800, 300, 1000, false, 100},   // the part above the minimum
      {800, 200, 1000, false, 0},     // reaching it exactly: taxed on nothing, not skipped
      {800, 100, 1000, true, 100},    // below it: no tax
      {1200, 300, 1000, false, 300},  // already past it
      {0, 1500, 1000, false, 500},    // the check alone (no earlier period)
  };
  for (const Case& c : cases) {
    const TLocalMinimumWage r = ApplyLocalWageMinimum(c.prior, c.taxable, c.minimum);
    EXPECT_EQ(r.noTax, c.noTax) << c.prior << " + " << c.taxable;
    // With noTax set the wages are left unchecked, so the 100 in the row below the minimum takes
    // no part in the test.
    if (!c.noTax) {
      EXPECT_DOUBLE_EQ(r.taxableWages, c.outTaxable) << c.prior << " + " << c.taxable;
    }
  }
}

// The same chart answers two different questions. 'X' returns an amount, adding up the slice of
// wages in each row, and 'E' returns a rate, that of the one row the wages fall in.
TEST(LocalKernel, ChartAndNetWages) {
  // A row reads as lower bound, upper bound and rate, the rate being a fraction: 0.02 is 2 %.
  const std::vector<TLocalChartRow> chart{{0, 1000, 0.01}, {1000, 5000, 0.02}};
  // 3000 fills the first row, 1000 x 0.01 = 10, and puts 2000 in the second, 2000 x 0.02 = 40.
  EXPECT_NEAR(LocalChartAmount(chart, 3000, 'X'), 10 + 40, 1e-9);
  EXPECT_NEAR(LocalChartAmount(chart, 500, 'X'), 5, 1e-9);
  // Wages over the last upper bound add nothing: the second row stops at 5000 and gives 4000 x
  // 0.02 = 80, leaving the last 1000 out.
  EXPECT_NEAR(LocalChartAmount(chart, 6000, 'X'), 10 + 80, 1e-9);  // above the last row
  EXPECT_EQ(LocalChartAmount(chart, 3000, 'E'), 0.02);
  EXPECT_EQ(LocalChartAmount(chart, 500, 'E'), 0.01);
  // For 'E' the last row also serves wages beyond its upper bound, so the rate does not fall back
  // to zero at 6000.
  EXPECT_EQ(LocalChartAmount(chart, 6000, 'E'), 0.02);
  // An empty chart gives zero for 'X' and not an error.
  EXPECT_EQ(LocalChartAmount({}, 6000, 'X'), 0);
  // 26 x 1000 - 500 x (3 - 1) - 1000 x 1
  EXPECT_DOUBLE_EQ(LocalAnnualNetWages(26, 1000, 500, 3, 1, 1000), 24000);
}

// Each row goes through LocalMethodTax with the same surroundings: 26 periods, state tax 45,
// Medicare wages 2000 and 3 allowances. Methods M, X and E work on the annual net and divide by
// the 26 periods again: 0.02 x 26000 / 26 = 20 for M, and a chart amount of 10 + 40 = 50 a year
// for X.
TEST(LocalKernel, Methods) {
  const std::vector<TLocalChartRow> chart{{0, 1000, 0.01}, {1000, 5000, 0.02}};
  struct Case {
    const char* name;
    const char* method;
    double rate;
    double misc = 0, annualNet = 0, localMinimumWage = 0;
    // percentOverride takes E off the chart: the tax becomes 0.015 x 1000 = 15, with neither the
    // annual net nor the periods in it.
    bool percentOverride = false, selfAdjust = false, disable = false;
    // Self-adjusting compares the rate on the year's wages with the year's tax. 0.01 x 5000 = 50
    // against 45 adds 5 to this check's 10; against 49.96 the gap of 0.04 is ignored; against 70
    // the sum 50 + 10 - 70 is negative and becomes 0.
    double ytdWages = 0, ytdTax = 0;
    double taxable = 1000;
    // outTaxable is what the method hands back as taxable wages. A flat tax returns 0 there,
    // unless a local minimum wage is given, which keeps the 1000.
    double tax, outTaxable = 1000;
  } cases[] = {
      {.name = "G", .method = "G", .rate = 0.01, .tax = 10},
      {.name = "J", .method = "J", .rate = 0.01, .misc = 100, .tax = 7},  // 0.01 x (1000 - 100 x 3)
      {.name = "J below zero", .method = "J", .rate = 0.01, .misc = 500, .tax = 0},
      {.name = "M", .method = "M", .rate = 0.02, .annualNet = 26000, .tax = 20},
      {.name = "M below zero", .method = "M", .rate = 0.02, .annualNet = -2600, .tax = 0},
      {.name = "T", .method = "T", .rate = 0.1, .tax = 4.5},  // of a state tax of 45
      {.name = "I", .method = "I", .rate = 0.01, .tax = 20},  // of Medicare wages of 2000
      {.name = "X", .method = "X", .rate = 0.01, .annualNet = 3000, .tax = 50.0 / 26},
      // chart 0.02: (26000 - 0.02) x 0.01 / 26
      {.name = "E", .method = "E", .rate = 0.01, .annualNet = 3000, .tax = 259.9998 / 26},
      {.name = "E with a percent override",
       .method = "E",
       .rate = 0.015,
       .annualNet = 3000,
       .percentOverride = true,
       .tax = 15},
      {.name = "X with a negative net", .method = "X", .rate = 0.01, .annualNet = -50, .tax = 0},
      {.name = "flat", .method = "F", .rate = 5, .tax = 5, .outTaxable = 0},
      {.name = "flat with a local minimum wage keeps the wages",
       .method = "F",
       .rate = 5,
       .localMinimumWage = 100,
       .tax = 5},
      {.name = "flat without wages",
       .method = "F",
       .rate = 5,
       .taxable = 0,
       .tax = 0,
       .outTaxable = 0},
      {.name = "unknown code is flat", .method = "Z", .rate = 5, .tax = 5, .outTaxable = 0},
      // 0.01 x 5000 - 45 = 5 behind: 50 + 10 - 45
      {.name = "self-adjust",
       .method = "G",
       .rate = 0.01,
       .selfAdjust = true,
       .ytdWages = 5000,
       .ytdTax = 45,
       .tax = 15},
      {.name = "self-adjust disabled",
       .method = "G",
       .rate = 0.01,
       .selfAdjust = true,
       .disable = true,
       .ytdWages = 5000,
       .ytdTax = 45,
       .tax = 10},
      {.name = "self-adjust within 0.05",
       .method = "G",
       .rate = 0.01,
       .selfAdjust = true,
       .ytdWages = 5000,
       .ytdTax = 49.96,
       .tax = 10},
      {.name = "self-adjust never negative",
       .method = "G",
       .rate = 0.01,
       .selfAdjust = true,
       .ytdWages = 5000,
       .ytdTax = 70,
       .tax = 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLocalMethodInput in;
    in.method = c.method;
    in.rate = c.rate;
    in.periods = 26;
    in.taxWages = 1000;
    // taxWages stays at 1000 while this one follows the row, so the flat row with 0 here shows
    // that a flat amount is not due when there are no taxable wages.
    in.taxableWages = c.taxable;
    in.stateTax = 45;
    in.medicareWages = 2000;
    in.miscellaneous = c.misc;
    in.allowances = 3;
    in.annualNetWages = c.annualNet;
    in.chart = chart;
    in.percentOverride = c.percentOverride;
    in.selfAdjust = c.selfAdjust;
    in.disableShortfalls = c.disable;
    in.ytdWages = c.ytdWages;
    in.ytdTax = c.ytdTax;
    in.localMinimumWage = c.localMinimumWage;
    const TLocalMethodResult r = LocalMethodTax(in);
    EXPECT_NEAR(r.tax, c.tax, 1e-9);
    EXPECT_DOUBLE_EQ(r.taxableWages, c.outTaxable);
  }
}

TEST(LocalKernel, PercentOfStateOrMedicareRefusedWhenLocalsComeFirst) {
  struct Case {
    const char* method;
    const char* message;
  } cases[] = {
      {"T",
       "You can not use local tax that is a percentage of state for a company that needs to "
       "calculate locals first!"},
      {"I",
       "You can not use local tax that is a percentage of Medicare wages for a company that "
       "needs to calculate locals first!"},
  };
  for (const Case& c : cases) {
    TLocalMethodInput in;
    in.method = c.method;
    in.rate = 0.1;
    in.periods = 26;
    in.calculateLocalsFirst = true;
    try {
      LocalMethodTax(in);
      // A non-fatal failure, so when the first method is wrongly accepted the loop still tries the
      // second.
      ADD_FAILURE() << c.method << " accepted";
    } catch (const EInconsistentData& e) {
      EXPECT_EQ(zb::AnsiString(e.Message()), c.message);
      EXPECT_EQ(e.HelpContext(), 1000002);
    }
  }
}

// An installment is the rate over the periods, 52 / 52 = 1.00, and the first one also collects for
// missed payrolls. A rate of 10 is not split: it is due at once, less what was withheld. What the
// maximum leaves over caps the result, a maximum of 0 means none, and the tax does not go below 0.
TEST(LocalKernel, PennsylvaniaOccupational) {
  struct Case {
    const char* name;
    TPaOccupationalInput in;
    // What the callback answers. The rows with 9 expect no question, so an answer used by mistake
    // would show in the tax as well as in the count.
    int missed;
    double tax;
    int asked;
  } cases[] = {
      // 52 / 52 = 1.00, two payrolls missed: 3 x 1.00
      {"first installment with missed payrolls",
       {.rate = 52, .periods = 52, .taxMaximum = 52},
       2,
       3,
       1},
      {"later installment",
       {.rate = 52, .periods = 52, .ytdTax = 50, .otherTax = 50, .ownTax = 50, .taxMaximum = 52},
       9,
       1,
       0},
      {"last installment cut to the rate",
       {.rate = 52,
        .periods = 52,
        .ytdTax = 51.5,
        .otherTax = 51.5,
        .ownTax = 51.5,
        .taxMaximum = 52},
       9,
       0.5,
       0},
      {"rate of 10 less what was withheld",
       {.rate = 10, .periods = 52, .ytdTax = 4, .otherTax = 4, .ownTax = 4, .taxMaximum = 52},
       9,
       6,
       0},
      {"rate of 10, nothing withheld", {.rate = 10, .periods = 52, .taxMaximum = 52}, 9, 10, 0},
      {"earlier check of the payroll carries it",
       {.rate = 52, .periods = 52, .payrollLocalTax = 1, .taxMaximum = 52},
       9,
       0,
       0},
      {"exempt code below the wage maximum",
       {.rate = 52,
        .periods = 52,
        .exemptCode = true,
        .ytdWages = 5000,
        .taxableWages = 1000,
        .wageMaximum = 12000,
        .taxMaximum = 52},
       0,
       0,
       0},
      {"exempt code reaching the wage maximum",
       {.rate = 52,
        .periods = 52,
        .exemptCode = true,
        .ytdWages = 11000,
        .taxableWages = 1000,
        .wageMaximum = 12000,
        .ytdTax = 0,
        .taxMaximum = 52},
       0,
       1,
       1},
      {"other PA local fills the maximum",
       {.rate = 52, .periods = 52, .otherTax = 51.5, .taxMaximum = 52},
       0,
       0.5,
       1},
      {"no maximum", {.rate = 52, .periods = 52}, 4, 5, 1},
      {"never below 0",
       {.rate = 10, .periods = 52, .ytdTax = 12, .otherTax = 12, .ownTax = 12},
       0,
       0,
       0},
      {"other locals above the maximum",
       {.rate = 10, .periods = 52, .otherTax = 60, .taxMaximum = 52},
       0,
       0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int asked = 0;
    // The missed payrolls come through a callback so that they are counted only when needed. The
    // question is expected on a first installment, and not at a rate of 10, after earlier tax, or
    // when another check of the payroll carries the tax.
    const double tax = PaOccupationalTax(c.in, [&] {
      ++asked;
      return c.missed;
    });
    EXPECT_NEAR(tax, c.tax, 1e-9);
    EXPECT_EQ(asked, c.asked);
  }
}

// M adds the value as an amount and E adds it as a percentage of the wages. A and P come back
// unchanged, since they are not additional amounts.
TEST(LocalKernel, AdditionalOverrides) {
  EXPECT_DOUBLE_EQ(AddLocalAdditionalOverride(12.34, "M", 2.5, 1000), 14.84);
  // The value for E is a whole percentage: 1 means 1 % of 1000, so 12 + 10 = 22.
  EXPECT_DOUBLE_EQ(AddLocalAdditionalOverride(12, "E", 1, 1000), 22);
  EXPECT_DOUBLE_EQ(AddLocalAdditionalOverride(12, "A", 5, 1000), 12);
  EXPECT_DOUBLE_EQ(AddLocalAdditionalOverride(12, "P", 5, 1000), 12);
  EXPECT_DOUBLE_EQ(AddLocalAdditionalOverride(12, "M", 0, 1000), 12);
}

// The wage maximum comes first and cuts tax and wages in proportion: 500 of 1000 are left, so 10
// becomes 5. Once it has cut, the tax maximum is not applied: with 99 of 100 withheld the tax
// stays 5, not 1.
TEST(LocalKernel, Limits) {
  struct Case {
    const char* name;
    TLocalLimitsInput in;
    double tax, taxable;
    // Set when the tax maximum cuts the tax, as 95 + 10 does against 100. Landing on it exactly,
    // 90 + 10, cuts nothing and leaves it false.
    bool done;
  } cases[] = {
      {"none", {.tax = 10, .taxableWages = 1000, .periods = 26}, 10, 1000, false},
      {"wage maximum crossed",
       {.tax = 10, .taxableWages = 1000, .ytdWages = 9500, .wageMaximum = 10000, .periods = 26},
       5,
       500,
       false},
      {"wage maximum passed before",
       {.tax = 10, .taxableWages = 1000, .ytdWages = 10500, .wageMaximum = 10000, .periods = 26},
       0,
       0,
       false},
      {"wage maximum crossed skips the tax maximum",
       {.tax = 10,
        .taxableWages = 1000,
        .ytdWages = 9500,
        .ytdTax = 99,
        .wageMaximum = 10000,
        .taxMaximum = 100,
        .periods = 26},
       5,
       500,
       false},
      {"tax maximum",
       {.tax = 10, .taxableWages = 1000, .ytdTax = 95, .taxMaximum = 100, .periods = 26},
       5,
       1000,
       true},
      {"tax maximum not reached",
       {.tax = 10, .taxableWages = 1000, .ytdTax = 90, .taxMaximum = 100, .periods = 26},
       10,
       1000,
       false},
      // 3 x 52 / 26 = 6 a check
      {"weekly cap",
       {.tax = 10, .taxableWages = 1000, .weeklyCap = 3, .periods = 26},
       6,
       1000,
       false},
      {"under the weekly cap",
       {.tax = 5, .taxableWages = 1000, .weeklyCap = 3, .periods = 26},
       5,
       1000,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TLocalLimitsResult r = ApplyLocalLimits(c.in);
    EXPECT_NEAR(r.tax, c.tax, 1e-9);
    EXPECT_NEAR(r.taxableWages, c.taxable, 1e-9);
    EXPECT_EQ(r.done, c.done);
  }
}

// A negative tax is raised to 0 when the second argument is 100 and kept when it is 0. A positive
// tax passes through unchanged.
TEST(LocalKernel, StateLineTotal) {
  EXPECT_EQ(ApplyLocalStateLineTotal(-3, 100), 0);
  EXPECT_EQ(ApplyLocalStateLineTotal(-3, 0), -3);
  EXPECT_EQ(ApplyLocalStateLineTotal(5, 100), 5);
}

}  // namespace
}  // namespace qx::test
