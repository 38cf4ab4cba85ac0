// Scheduled E/D rules on plain values: percentages and benefit rates, the percent formulas,
// missed payrolls of a fixed amount, garnishments, disability, sharing, the net test and
// target bookkeeping. Amounts worked out by hand.
#include "payroll/scheduled/scheduled_ed_rules.h"

#include <gtest/gtest.h>

#include "classlib/runtime/qx_exceptions.h"
#include "data/utils/payroll_rounding.h"

namespace qx::test {
namespace {

using zb::EncodeDate;
using zb::Variant;

// The benefit rate wins over the line's own value only if its row was found and the rate is
// neither Null nor kBenefitRateNotSet. Otherwise the own value counts, and a Null there reads as
// 0. A rate of 0 must still win, so "not set" cannot be tested by comparing with zero.
TEST(ScheduledEDRules, PercentageAndFixedAmountFromBenefitRate) {
  const Variant null = Variant::Null();
  struct Row {
    bool rowFound;
    Variant rate, own;
    double expected;
  } rows[] = {
      {false, Variant(3.0), Variant(7.5), 7.5},        // missing row: not set
      {true, null, Variant(7.5), 7.5},                 // Null rate: not set
      {true, Variant(kBenefitRateNotSet), null, 0.0},  // the not-set value, own Null
      {true, Variant(0.0), Variant(7.5), 0.0},         // a rate of 0 is a rate
      {true, Variant(3.0), Variant(7.5), 3.0},
  };
  for (const Row& row : rows) {
    // Both functions are held to the same table, so a change to the fallback in one has to be made
    // in the other too.
    EXPECT_EQ(ScheduledPercentageOf(row.rowFound, row.rate, row.own), row.expected);
    EXPECT_EQ(FixedAmountOf(row.rowFound, row.rate, row.own), row.expected);
  }
}

// The results are compared exactly, without a tolerance, so PercentOfBase has to return an amount
// already rounded to cents.
TEST(ScheduledEDRules, PercentFormulasRoundToCents) {
  EXPECT_EQ(PercentOfBase(5, 1234.57), 61.73);  // 61.7285
  EXPECT_EQ(PercentOfBase(1.5, 333.33), 5.00);  // 4.99995
  EXPECT_EQ(PercentOfBase(10, 0), 0.0);
  // Mass Retirement: 1000 - 30000 / 52 = 423.0769..., 4 % = 16.923...
  EXPECT_EQ(PercentOfBase(4, MassRetirementBase(1000, 52, "DH1")), 16.92);
  // Bi-weekly: 2000 - 1153.846... = 846.153..., 4 % = 33.846...
  EXPECT_EQ(PercentOfBase(4, MassRetirementBase(2000, 26, "DH1")), 33.85);
  // 500 - 30000 / 52 would be -76.92; the base stops at 0, so a low wage cannot turn the deduction
  // negative.
  EXPECT_EQ(MassRetirementBase(500, 52, "DH1"), 0.0);  // below the reduction
  try {
    // The number of periods is the divisor of the yearly reduction, so 0 has to raise an error.
    // The E/D code is passed in only to name the line in the message.
    MassRetirementBase(1000, 0, "DH1");
    ADD_FAILURE() << "no error for a frequency without periods";
  } catch (const EInconsistentData& e) {
    EXPECT_EQ(AnsiString(e.Message()), "E/D Code #DH1 can not be calculated: its divisor is zero.");
    EXPECT_EQ(e.HelpContext(), 1000002);
  }
}

// A payroll counts as missed when it lies strictly between the start and the check date and the
// frequency would have taken the deduction on it. From 5 to 19 January only the 12th lies between,
// so "D" gives 1.
TEST(ScheduledEDRules, MissedPayrollsByFrequency) {
  const TDateTime jan5 = EncodeDate(2024, 1, 5), jan12 = EncodeDate(2024, 1, 12),
                  jan19 = EncodeDate(2024, 1, 19), jan26 = EncodeDate(2024, 1, 26),
                  feb2 = EncodeDate(2024, 2, 2), feb9 = EncodeDate(2024, 2, 9),
                  feb16 = EncodeDate(2024, 2, 16), feb23 = EncodeDate(2024, 2, 23),
                  mar1 = EncodeDate(2024, 3, 1), mar8 = EncodeDate(2024, 3, 8),
                  mar22 = EncodeDate(2024, 3, 22), mar29 = EncodeDate(2024, 3, 29),
                  apr5 = EncodeDate(2024, 4, 5);
  // 15 March is left out on purpose of the counts: the row with "S" and plan type "3" finds just 1
  // and 8 March before the 22nd. Adding a date here changes the expected values below.
  const std::vector<TDateTime> weekly = {jan5,  jan12, jan19, jan26, feb2,  feb9, feb16,
                                         feb23, mar1,  mar8,  mar22, mar29, apr5};
  // The index is the week of the month less one, so week1 blocks a check on 2 February and week5
  // one on 29 March.
  const std::array<bool, 5> none{}, week1{true, false, false, false, false},
      week5{false, false, false, false, true};
  // For the longer frequencies planType picks the month within the quarter, half year or year, and
  // whichChecks picks the checks in it: "A" all, "F" the first, "L" the last. Year, January, "L"
  // thus counts 26 January alone out of the 12th, 19th and 26th.
  struct Row {
    const char* frequency;
    const char* whichChecks;
    const char* planType;
    std::array<bool, 5> exclude;
    TDateTime start, checkDate;
    int32_t expected;
  } rows[] = {
      {"D", "A", "N", none, jan5, jan19, 1},   // one payroll in between
      {"D", "A", "N", none, jan5, jan5, 0},    // nothing before the check
      {"O", "A", "N", none, jan5, feb2, 2},    // 3 missed: 1.5 to even 2
      {"O", "A", "N", none, jan5, feb16, 2},   // 5 missed: 2.5 to even 2
      {"O", "A", "N", none, jan5, jan19, 0},   // 1 missed: 0.5 to even 0
      {"D", "A", "N", week5, mar22, apr5, 0},  // 29 March is in week 5
      {"P", "A", "N", week5, mar22, apr5, 0},
      {"", "A", "N", week5, mar22, apr5, 0},   // no letter: as "D"
      {"D", "A", "N", week1, jan26, feb9, 0},  // 2 February is in week 1
      {"F", "A", "N", week1, jan26, feb9, 1},  // first of February; weeks play no part
      {"F", "A", "N", none, feb2, feb16, 0},   // 9 Feb follows 2 Feb (outside) in February
      {"L", "A", "N", week5, mar22, apr5, 1},  // last of March
      {"L", "A", "N", none, jan5, jan26, 0},   // 12 and 19 January are not the last
      {"M", "A", "N", none, jan5, jan26, 1},   // 12 January is closest to the 15th
      {"Q", "A", "N", none, feb16, mar8, 1},   // last month of the quarter: 1 March
      {"Q", "A", "2", none, feb16, mar8, 1},   // second month: 23 February
      {"Q", "F", "N", none, feb16, mar22, 1},  // only the first check of March
      {"S", "A", "3", none, feb16, mar22, 2},  // March of the half year: 1 and 8 March
      {"S", "A", "2", none, feb16, mar22, 1},  // February: 23 February
      {"A", "A", "C", none, jan5, apr5, 0},    // December only
      {"A", "L", "1", none, jan5, apr5, 1},    // last check of January
      {"U", "A", "N", none, jan5, apr5, 0},    // never
  };
  for (const Row& row : rows) {
    TMissedPayrollRule rule{row.frequency, row.whichChecks, row.planType, row.exclude};
    // The whole payroll list is passed, not just the dates in the window, because first and last
    // of a month depend on payrolls outside it. With the window alone, 9 February would look like
    // the first of its month and "F" would give 1 instead of 0.
    EXPECT_EQ(CountMissedPayrolls(rule, weekly, row.start, row.checkDate), row.expected)
        << row.frequency << " " << row.planType << " to " << zb::DateToStr(row.checkDate);
  }
  // Fixed 25.00 last paid two payrolls ago: 25 + 1 x 25.
  EXPECT_EQ(25.0 + CountMissedPayrolls({"D", "A", "N", none}, weekly, jan5, jan19) * 25.0, 50.0);

  // The start is the latest of the last date, the effective start and the hire date.
  EXPECT_EQ(MissedPayrollStart(jan5, jan12, 0), jan12);
  // A hire date of 0 means none is given; as the earliest value it never wins the comparison.
  EXPECT_EQ(MissedPayrollStart(jan19, jan12, 0), jan19);
  EXPECT_EQ(MissedPayrollStart(jan5, jan12, jan26), jan26);
}

// The amount is limited by a share of the disposable pay and by what the protected pay leaves
// over. For 300 disposable, 25 % is 75 and 300 - 217.50 = 82.50, so 75 stands. With Illinois the
// base of 100 is taken instead and then cut to 82.50.
TEST(ScheduledEDRules, GarnishmentProtectsMinimumPay) {
  TGarnishmentValues weekly;
  weekly.multiplier = 30;
  weekly.maxGarnishPercent = 25;
  weekly.minimumWage = 7.25;
  weekly.periodsPerYear = 52;  // protected pay 30 x 7.25 = 217.50
  struct Row {
    const char* what;
    double base, disposable;
    TGarnishmentValues values;
    double expected;
  };
  // Each row changes its own copy of the weekly values, so no change leaks into the next row. The
  // copy is taken while the table is built, so weekly must be filled in before that.
  auto with = [&](auto change) {
    TGarnishmentValues v = weekly;
    change(v);
    return v;
  };
  const Row rows[] = {
      {"all protected", 200, 200, weekly, 0},
      {"25 % below the base", 200, 500, weekly, 125},
      {"Illinois takes the base", 200, 500, with([](auto& v) { v.illinois = true; }), 200},
      {"25 % of 300 leaves 225", 300, 300, weekly, 75},
      {"Illinois cut to the protected pay", 100, 300, with([](auto& v) { v.illinois = true; }),
       82.50},
      {"scheduled cap", 300, 300, with([](auto& v) { v.scheduledAmount = 50; }), 50},
      {"state fraction", 300, 300, with([](auto& v) {
         // maxGarnishPercent is in percent and stateMaxFraction is a fraction: 0.25 here does the
         // work of 25 there. The state's value steps in when the scheduled one is 0, and the same
         // holds for the multiplier below.
         v.maxGarnishPercent = 0;
         v.stateMaxFraction = 0.25;
       }),
       75},
      {"state multiplier", 200, 200, with([](auto& v) {
         v.multiplier = 0;
         v.stateMultiplier = 30;
       }),
       0},
      {"bi-weekly: 60 x 7.25 = 435", 1000, 1000, with([](auto& v) { v.periodsPerYear = 26; }), 250},
      {"monthly: 130 x 7.25 = 942.50", 1000, 1000, with([](auto& v) { v.periodsPerYear = 12; }),
       57.50},
      {"take-home pay 400", 200, 500, with([](auto& v) { v.takeHomePay = 400; }), 100},
      {"take-home pay above the earnings", 200, 500, with([](auto& v) { v.takeHomePay = 600; }), 0},
      {"other lines of the group", 300, 300, with([](auto& v) { v.otherGroupLines = 30; }), 45},
      {"group already taken", 300, 300, with([](auto& v) { v.otherGroupLines = 100; }), 0},
      {"percentage of the base", 400, 1000, with([](auto& v) { v.percentage = 50; }), 200},
  };
  for (const Row& row : rows) {
    TGarnishmentValues v = row.values;
    v.base = row.base;
    v.disposable = row.disposable;
    // The raw result is rounded before the exact comparison, since GarnishmentAmount is not held
    // here to whole cents.
    EXPECT_EQ(RoundToCents(GarnishmentAmount(v, "DR1")), row.expected) << row.what;
  }
  // Protected pay or nothing left ends the calculation; a group already taken does not.
  const struct {
    // A result of 0 alone does not tell whether the calculation was stopped. In the third row the
    // others' 100 exceeds the 75 allowed, which also gives 0, yet the flag must stay false.
    double base, disposable, takeHome, others;
    bool stopped;
  } stops[] = {{200, 200, 0, 0, true},
               {200, 500, 600, 0, true},
               {300, 300, 0, 100, false},
               {200, 500, 0, 0, false}};
  for (const auto& stop : stops) {
    TGarnishmentValues v = weekly;
    v.base = stop.base;
    v.disposable = stop.disposable;
    v.takeHomePay = stop.takeHome;
    v.otherGroupLines = stop.others;
    // The flag starts as the opposite of what is expected, so a call that leaves it unwritten
    // fails the test in both directions.
    bool stopped = !stop.stopped;
    GarnishmentAmount(v, "DR1", &stopped);
    EXPECT_EQ(stopped, stop.stopped) << stop.base << " of " << stop.disposable;
  }
  TGarnishmentValues noPeriods = weekly;
  noPeriods.disposable = noPeriods.base = 500;
  // The multiplier is scaled by 52 / periods, as in 30 x 52 / 26 = 60, so zero periods must raise
  // an error rather than give an endless protected pay.
  noPeriods.periodsPerYear = 0;
  EXPECT_THROW(GarnishmentAmount(noPeriods, "DR1"), EInconsistentData);
}

TEST(ScheduledEDRules, DisabilityCapPerPeriod) {
  // New York, 0.60 a week on a bi-weekly check: 1.20; 1000 at 0.5 % = 5.00, capped.
  const double cap = DisabilityCapPerPeriod(Variant(0.60), "B", "NY");
  EXPECT_DOUBLE_EQ(cap, 1.20);
  EXPECT_DOUBLE_EQ(DisabilityAmount(1000, 0.005, cap), 1.20);
  // 100 at 0.5 % is 0.50, below the weekly cap of 0.60, so the cap leaves it alone.
  EXPECT_DOUBLE_EQ(DisabilityAmount(100, 0.005, DisabilityCapPerPeriod(Variant(0.60), "W", "NY")),
                   0.50);
  // A Null cap, an empty Variant and an unknown or empty frequency all end in the same error. None
  // of them may pass as a cap of 0, which would quietly withhold nothing.
  struct Row {
    Variant cap;
    const char* frequency;
  } failing[] = {
      {Variant::Null(), "W"}, {Variant(), "W"}, {Variant(0.60), "X"}, {Variant(0.60), ""}};
  for (const Row& row : failing) {
    try {
      DisabilityCapPerPeriod(row.cap, row.frequency, "HI");
      ADD_FAILURE() << "no error for frequency " << row.frequency;
    } catch (const ENoWeeklySDICap& e) {
      EXPECT_EQ(AnsiString(e.Message()), "HI weekly SDI cap is not setup!");
      EXPECT_EQ(e.HelpContext(), 1000002);
    }
  }
}

TEST(ScheduledEDRules, PercentOfStateTaxAndWages) {
  // The tax of 90 is taken as what is left after the 10 %, so the full amount is 90 / 0.9 = 100
  // and the line gets 10 of it.
  EXPECT_DOUBLE_EQ(PercentOfStateTax(90, 10, "DJ1"), 10.0);  // 90 / 0.9 x 0.1
  EXPECT_DOUBLE_EQ(PercentOfStateTax(0, 10, "DJ1"), 0.0);
  EXPECT_DOUBLE_EQ(PercentOfStateWages(2000, 5), 100.0);
  // At 100 % the divisor 1 - 1 is zero, so this is an error and not an infinite amount.
  EXPECT_THROW(PercentOfStateTax(90, 100, "DJ1"), EInconsistentData);
}

TEST(ScheduledEDRules, SharedNetAndNetTest) {
  // Priorities -2 and -1 on a base of 300: 250 would be 375 of the base, so 200.00.
  EXPECT_EQ(SharedNetAmount(250, 2.0 / 3.0, 300, 100, "DQ1"), 200.0);
  // 150 / (1/3) = 450 > 300: 100.00, within 1.00 of the net left, so exactly that net.
  EXPECT_EQ(SharedNetAmount(150, 1.0 / 3.0, 300, 100.40, "DQ1"), 100.40);
  // The cut gives 100.00 again, but the net left is 50.00 away, so the result is not pulled to it.
  EXPECT_EQ(SharedNetAmount(150, 1.0 / 3.0, 300, 150, "DQ1"), 100.0);
  // 90 / (1/3) = 270 fits in the base of 300. The net of 90.50 is within 1.00, but only an amount
  // that was cut is moved to the net.
  EXPECT_EQ(SharedNetAmount(90, 1.0 / 3.0, 300, 90.50, "DQ1"), 90.0);  // not cut: as it is
  // The share is a divisor, so a share of 0 raises an error.
  EXPECT_THROW(SharedNetAmount(90, 0, 300, 100, "DQ1"), EInconsistentData);

  struct Row {
    const char* codeType;
    double amount, net;
    // The flag speaks of the net pay, not of the line: true cuts the line to the net, which leaves
    // nothing over, while false drops the whole line to 0.
    bool toZero;
    double expected;
  } rows[] = {
      {"DA", 120, 100, true, 100},         {"DA", 120, 100, false, 0},
      {"DA", 100.004, 100, true, 100.004},  // less than half a cent over
      {"DA", 100.01, 100, false, 0},       {"DA", 80, 100, false, 80},
      {"EB", 150, 100, true, 150},  // an earning is tested negated
      {"EB", -150, 100, true, -100},       {"EB", -150, 100, false, 0},
  };
  // The sign follows the code type. For "EB", -150 is tested as 150 against 100 and comes back as
  // -100, while +150 becomes -150 and passes. An amount within half a cent of the net is returned
  // as it is, unrounded.
  for (const Row& row : rows)
    EXPECT_EQ(NetTestAmount(row.amount, row.codeType, row.net, row.toZero), row.expected)
        << row.codeType << " " << row.amount;
}

// The balance is the stored one plus the other lines plus this line. Once it passes the target,
// the line is cut to the rest: 1000 - 900 - 60 = 40. "L" and "M" then end the schedule at the
// target, while "R" and "C" restart the balance at 0.
TEST(ScheduledEDRules, TargetActions) {
  struct Row {
    const char* what;
    const char* action;
    double target, stored;
    // How many more times the target may be reached; empty stands for Null. "R" takes one off and
    // ends the schedule when that makes 0, whereas with Null nothing is counted and the schedule
    // runs on.
    std::optional<int32_t> storedRemaining;
    double line, others;
    bool noBalanceUpdate, employeeGiven;
    // expected
    bool keepLine;
    // Empty means the line keeps its amount, which differs from 0.0. In "M cut to 0 removes" the
    // rest is 1000 - 950 - 50 = 0, so the amount is set to 0.0 and the line is dropped as well.
    std::optional<double> lineAmount;
    bool edit;
    double balance;
    std::optional<int32_t> remaining;
    bool ends;
  } rows[] = {
      {"L cuts and ends",
       "L",
       1000,
       950,
       {},
       100,
       0,
       false,
       true,
       true,
       50.0,
       true,
       1000,
       {},
       true},
      {"R with 2 left", "R", 1000, 950, 2, 100, 0, false, true, true, 50.0, true, 0, 1, false},
      {"R with 1 left ends", "R", 1000, 950, 1, 100, 0, false, true, true, 50.0, true, 0, 0, true},
      {"C with Null left runs on",
       "C",
       1000,
       950,
       {},
       100,
       0,
       false,
       true,
       true,
       50.0,
       true,
       0,
       {},
       false},
      {"M cut to the rest",
       "M",
       1000,
       950,
       {},
       100,
       0,
       false,
       true,
       true,
       50.0,
       true,
       1000,
       {},
       true},
      {"M at the target removes",
       "M",
       1000,
       1000,
       {},
       100,
       0,
       false,
       true,
       false,
       {},
       false,
       0,
       {},
       false},
      {"M cut to 0 removes",
       "M",
       1000,
       950,
       {},
       30,
       50,
       false,
       true,
       false,
       0.0,
       true,
       1000,
       {},
       true},
      {"below the target",
       "L",
       1000,
       100,
       {},
       100,
       50,
       false,
       true,
       true,
       {},
       true,
       250,
       {},
       false},
      {"negative target",
       "L",
       -500,
       -450,
       {},
       -100,
       0,
       false,
       true,
       true,
       -50.0,
       true,
       -500,
       {},
       true},
      {"other lines count",
       "L",
       1000,
       900,
       {},
       100,
       60,
       false,
       true,
       true,
       40.0,
       true,
       1000,
       {},
       true},
      {"no balance update still cuts",
       "R",
       1000,
       950,
       1,
       100,
       0,
       true,
       true,
       true,
       50.0,
       false,
       1050,
       {},
       false},
      {"employee 0: nothing",
       "L",
       1000,
       950,
       {},
       100,
       0,
       true,
       false,
       true,
       {},
       false,
       0,
       {},
       false},
      {"employee 0: M still removes",
       "M",
       1000,
       1000,
       {},
       100,
       0,
       true,
       false,
       false,
       {},
       false,
       0,
       {},
       false},
      {"no target", "N", 0, 5000, {}, 100, 0, false, true, true, {}, false, 0, {}, false},
  };
  for (const Row& row : rows) {
    TTargetInput in;
    in.action = row.action;
    in.target = row.target;
    in.storedBalance = row.stored;
    in.storedRemaining = row.storedRemaining;
    in.lineAmount = row.line;
    in.otherLines = row.others;
    in.noBalanceUpdate = row.noBalanceUpdate;
    in.employeeGiven = row.employeeGiven;
    const TTargetOutcome out = DecideScheduledEDTarget(in);
    EXPECT_EQ(out.keepLine, row.keepLine) << row.what;
    EXPECT_EQ(out.lineAmount, row.lineAmount) << row.what;
    EXPECT_EQ(out.editScheduledED, row.edit) << row.what;
    // The balance has a meaning only when the scheduled E/D is to be edited. Values in rows
    // without an edit, such as the 1050 for "no balance update still cuts", are not checked.
    if (row.edit) {
      EXPECT_EQ(out.balance, row.balance) << row.what;
    }
    EXPECT_EQ(out.remaining, row.remaining) << row.what;
    EXPECT_EQ(out.endsAtCheckDate, row.ends) << row.what;
  }
}

// With a target set, reaching it (950 + 100 = 1050) needs an action that says what happens next,
// and both an empty action and "N" lack one. The "N" row in the table above raises no error
// because its target is 0.
TEST(ScheduledEDRules, ReachedTargetWithoutAction) {
  for (const char* action : {"", "N"}) {
    TTargetInput in;
    in.action = action;
    in.target = 1000;
    in.storedBalance = 950;
    in.lineAmount = 100;
    in.employeeNumber = "A17";
    try {
      DecideScheduledEDTarget(in);
      ADD_FAILURE() << "no error for action '" << action << "'";
    } catch (const ENoTargetActionSpecified& e) {
      EXPECT_EQ(AnsiString(e.Message()),
                "The target for scheduled E/D has been reached for employee #A17, but there is "
                "no target action specified.");
      EXPECT_EQ(e.HelpContext(), 1000002);
    }
    // The same input is used again after the error, with only the line changed: 950 + 10 = 960
    // stays under 1000, so the missing action does not matter yet.
    in.lineAmount = 10;  // not reached: no error, the balance moves on
    EXPECT_EQ(DecideScheduledEDTarget(in).balance, 960.0);
  }
  // "M" needs the stored row even with a target of 0 and the last flag false. For "R" with a
  // target of 1000 the last flag decides, and with no target and the third flag false the row is
  // not needed.
  EXPECT_TRUE(TargetNeedsStoredRow("M", 0, true, false));
  EXPECT_FALSE(TargetNeedsStoredRow("R", 1000, true, false));
  EXPECT_TRUE(TargetNeedsStoredRow("R", 1000, true, true));
  EXPECT_FALSE(TargetNeedsStoredRow("R", 0, false, true));
}

}  // namespace
}  // namespace qx::test
