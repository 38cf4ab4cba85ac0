// The arithmetic of check lines on plain values, golden amounts worked out by hand.
#include "payroll/lines/check_line_math.h"

#include <gtest/gtest.h>

#include "classlib/runtime/qx_exceptions.h"
#include "data/utils/payroll_rounding.h"

namespace qx {
namespace {

TOvertimeInput OvertimeCase(const char* type, double rate, double hours,
                            std::optional<double> multiplier,
                            std::vector<TOvertimeGroupLine> group = {},
                            const char* overstate = "N") {
  TOvertimeInput in;
  in.codeType = type;
  in.rate = rate;
  in.hours = hours;
  in.multiplier = multiplier;
  in.minimumWage = 7.25;
  in.group = std::move(group);
  in.overstateHours = overstate;
  in.edNumber = "OT1";
  return in;
}

TEST(CheckLineMath, OvertimeKinds) {
  const std::vector<TOvertimeGroupLine> week = {{40, 400, false}};
  const std::vector<TOvertimeGroupLine> salaried = {{40, 400, true}};
  const std::vector<TOvertimeGroupLine> lowWeek = {{40, 200, false}};
  struct Row {
    const char* what;
    TOvertimeInput in;
    double expected;
  } rows[] = {
      // 10.00 x 5 x 1.5
      {"EF", OvertimeCase("EF", 10, 5, 1.5), 75.00},
      // at or above the minimum wage E% is plain overtime: 12 x 2 x 1.5
      {"E% above", OvertimeCase("E%", 12, 2, 1.5), 36.00},
      // below: (0.5 x 7.25 + 2.13) x 10 = 5.755 x 10
      {"E% below", OvertimeCase("E%", 2.13, 10, 1.5), 57.55},
      // EG is always waitstaff overtime: (3.625 + 12) x 2
      {"EG", OvertimeCase("EG", 12, 2, std::nullopt), 31.25},
      // 0.5 x 400 / 40 x 10 (the line's own hours and rate do not count)
      {"EH", OvertimeCase("EH", 10, 10, std::nullopt, week), 50.00},
      // (0.5 x (400 + 10 x 10) / 50 + 10) x 10
      {"EI", OvertimeCase("EI", 10, 10, std::nullopt, week), 150.00},
      // salary in the group: rate 0, (0.5 x 400 / 50) x 10
      {"EI salaried", OvertimeCase("EI", 10, 10, std::nullopt, salaried), 40.00},
      // base max(40 x 7.25, 400) = 400, hours 50, average 10.00, premium 5.00: (5 + 10) x 10
      {"EJ", OvertimeCase("EJ", 10, 10, 1.5, week), 150.00},
      // rate 0: base max(290, 200) = 290, average 290 / 50 = 5.80 raised to 7.25,
      // premium 3.625 rounded 3.63, x 10
      {"EJ below minimum", OvertimeCase("EJ", 0, 10, 1.5, lowWeek), 36.30},
      // overstated hours stay 40: pay rate 7.25 (above the rate 5), average
      // (290 + 72.5) / 40 = 9.0625 -> 9.06, premium 4.53, (4.53 + 5) x 10
      {"EJ overstated", OvertimeCase("EJ", 5, 10, 1.5, lowWeek, "Y"), 95.30},
      // a multiplier below 1 is the factor itself and the rate becomes 0: 400 / 50 = 8.00,
      // 8 x 0.5 = 4.00, x 10
      {"EJ multiplier 0.5", OvertimeCase("EJ", 10, 10, 0.5, week), 40.00},
      // no group hours at all
      {"EH without group", OvertimeCase("EH", 10, 10, std::nullopt), 0.00},
  };
  for (const auto& r : rows) EXPECT_DOUBLE_EQ(OvertimeAmount(r.in), r.expected) << r.what;

  // EI without a line rate takes the employee's rate.
  TOvertimeInput ei = OvertimeCase("EI", 0, 10, std::nullopt, week);
  EXPECT_TRUE(OvertimeNeedsEmployeeRate(ei));
  ei.employeeRate = 10;
  EXPECT_DOUBLE_EQ(OvertimeAmount(ei), 150.00);
  EXPECT_FALSE(OvertimeNeedsEmployeeRate(OvertimeCase("EI", 0, 10, std::nullopt, salaried)));
}

TEST(CheckLineMath, OvertimeWithoutMultiplierNamesTheCode) {
  for (const char* type : {"EF", "EJ"}) {
    try {
      OvertimeAmount(OvertimeCase(type, 10, 5, std::nullopt, {{40, 400, false}}));
      ADD_FAILURE() << type;
    } catch (const EInconsistentData& e) {
      EXPECT_EQ(e.Message(), "Overtime rate multiplier is missing for OT1");
      EXPECT_EQ(e.HelpContext(), 1000002);
    }
  }
}

TMakeUpLine MakeUp(const char* type, bool inGroup, double rate, double hours, double amount,
                   bool overstate = false) {
  TMakeUpLine l;
  l.codeType = type;
  l.inGroup = inGroup;
  l.rate = rate;
  l.hours = hours;
  l.amount = amount;
  l.overstateHours = overstate;
  return l;
}

TEST(CheckLineMath, TippedMakeUpCountsRequiredAndEarned) {
  const std::vector<TMakeUpLine> lines = {
      MakeUp("EB", true, 2.13, 40, 85.20),      // required 290.00, earned its amount 85.20
      MakeUp("E%", true, 2.13, 5, 28.78),       // required 36.25, earned 5 x 2.13 = 10.65
      MakeUp("E!", false, 0, 0, 10.00),         // meal credit outside the group: earned 10.00
      MakeUp("EB", false, 2.13, 8, 17.04),      // another earning outside the group: nothing
      MakeUp("EK", true, 0, 0, 50.00),          // banquet tips: nothing earned
      MakeUp("EH", true, 2.13, 3, 9.00),        // weighted half time: nothing at all
      MakeUp("EJ", true, 2.13, 2, 9.00, true),  // overstated average overtime: nothing
      MakeUp("EB", true, 8.00, 10, 80.00),      // paid above the wage: nothing
  };
  // 326.25 - 105.85
  EXPECT_DOUBLE_EQ(RoundToCents(TippedMakeUp(lines, 7.25)), 220.40);
  // earned beyond required: no make-up
  EXPECT_EQ(TippedMakeUp({MakeUp("EB", true, 2.13, 10, 100.00)}, 7.25), 0.0);
}

TEST(CheckLineMath, PieceworkMakeUpByJobAccumulates) {
  auto line = [](const char* type, double hours, double amount, int job) {
    TMakeUpLine l = MakeUp(type, true, 0, hours, amount);
    l.job = zb::Variant(job);
    return l;
  };
  // two jobs, each 10 hours at a wage of 10.00 against 70.00 of piecework
  std::vector<TMakeUpLine> lines = {line("EB", 10, 0, 1), line("EM", 0, 70, 1),
                                    line("EB", 10, 0, 2), line("EM", 0, 70, 2)};
  double r = 0;
  r = NextPieceworkMakeUp(r, 'J', PieceworkTotals(lines, 10, zb::Variant(1)));
  EXPECT_DOUBLE_EQ(r, 30);
  r = NextPieceworkMakeUp(r, 'J', PieceworkTotals(lines, 10, zb::Variant(2)));
  EXPECT_DOUBLE_EQ(r, 60);
  // 'P' counts every job: 200 required against 140 earned, the same for each entry
  EXPECT_DOUBLE_EQ(NextPieceworkMakeUp(30, 'P', PieceworkTotals(lines, 10, std::nullopt)), 60);
  // no shortfall: 'J' keeps what it had, the others drop to 0
  const TPieceworkTotals none{100, 100};
  EXPECT_DOUBLE_EQ(NextPieceworkMakeUp(30, 'J', none), 30);
  EXPECT_DOUBLE_EQ(NextPieceworkMakeUp(30, 'F', none), 0);

  // an overtime line of another job still counts its hours x wage x multiplier
  TMakeUpLine ot = line("EF", 2, 0, 2);
  ot.multiplier = 1.5;
  lines.push_back(ot);
  const TPieceworkTotals job1 = PieceworkTotals(lines, 10, zb::Variant(1));
  EXPECT_DOUBLE_EQ(job1.required, 130);  // 100 + 2 x 10 x 1.5
  EXPECT_DOUBLE_EQ(job1.earned, 70);
  lines.back().multiplier.reset();
  lines.back().edNumber = "OT2";
  try {
    PieceworkTotals(lines, 10, std::nullopt);
    ADD_FAILURE();
  } catch (const EInconsistentData& e) {
    EXPECT_EQ(e.Message(), "Overtime rate multiplier is missing for OT2");
  }
}

TEST(CheckLineMath, PieceworkRateToFourDecimals) {
  EXPECT_DOUBLE_EQ(PieceworkRate(10, 1, "PW"), 10.0);
  EXPECT_DOUBLE_EQ(PieceworkRate(10, 3, "PW"), 3.3333);
  EXPECT_DOUBLE_EQ(PieceworkRate(2, 3, "PW"), 0.6667);
  try {
    PieceworkRate(10, 0, "PW");
    ADD_FAILURE();
  } catch (const EInconsistentData& e) {
    EXPECT_EQ(e.Message(), "E/D Code #PW can not be calculated: its divisor is zero.");
    EXPECT_EQ(e.HelpContext(), 1000002);
  }
}

TEST(CheckLineMath, AnnualMaximumComparesAbsoluteValues) {
  struct Row {
    double amount, maximum, ytd, expected;
  } rows[] = {
      {100, 1000, 950, 50},   // cut to what is left
      {100, 1000, 900, 100},  // exactly reaches it
      {150, 1000, 900, 100},
      {-250, -500, -300, -200},  // negative maximum: |-550| > 500
      {-100, -500, -300, -100},
      {100, 1000, 1200, -200},  // already exceeded: a negative line, as the rule writes
      {100, 0, 5000, 100},      // no maximum
  };
  for (const auto& r : rows)
    EXPECT_DOUBLE_EQ(AnnualMaximumAmount(r.amount, r.maximum, r.ytd), r.expected)
        << r.amount << " " << r.maximum << " " << r.ytd;
}

TEST(CheckLineMath, LegalLimitByCodeType) {
  struct Row {
    const char* type;
    const char* field;
  } rows[] = {
      {"DA", "SY_401K_LIMIT"},
      {"D(", "SY_401K_LIMIT"},
      {"DB", "SY_403B_LIMIT"},
      {"D)", "SY_403B_LIMIT"},
      {"DC", "SY_457_LIMIT"},
      {"DD", "SY_501C_LIMIT"},
      {"DE", "SIMPLE_LIMIT"},
      {"DF", "SEP_LIMIT"},
      {"D2", "SY_CATCH_UP_LIMIT"},
      {"D!", "SY_CATCH_UP_LIMIT"},
      {"D@", "SY_CATCH_UP_LIMIT"},
      {"D#", "SY_CATCH_UP_LIMIT"},
      {"D$", "SY_CATCH_UP_LIMIT"},
      {"D*", "SY_CATCH_UP_LIMIT"},
      {"DV", "SY_DEPENDENT_CARE_LIMIT"},
      {"D5", "SY_HSA_SINGLE_LIMIT"},
      {"E^", "SY_HSA_SINGLE_LIMIT"},
      {"MA", "SY_HSA_SINGLE_LIMIT"},
      {"D6", "SY_HSA_FAMILY_LIMIT"},
      {"E&", "SY_HSA_FAMILY_LIMIT"},
      {"MB", "SY_HSA_FAMILY_LIMIT"},
      {"D-", "SY_HSA_CATCH_UP_LIMIT"},
  };
  for (const auto& r : rows) {
    const TLegalLimit limit = LegalLimitOf(r.type);
    ASSERT_NE(limit.field, nullptr) << r.type;
    EXPECT_STREQ(limit.field, r.field) << r.type;
    EXPECT_FALSE(limit.fixed) << r.type;
  }
  const TLegalLimit simpleCatchUp = LegalLimitOf("D%");
  EXPECT_EQ(simpleCatchUp.field, nullptr);
  EXPECT_EQ(simpleCatchUp.fixed, 2500.00);
  for (const char* none : {"DG", "D3", "EA", "M3", ""}) {
    EXPECT_EQ(LegalLimitOf(none).field, nullptr) << none;
    EXPECT_FALSE(LegalLimitOf(none).fixed) << none;
  }
}

TEST(CheckLineMath, PensionMatchLimitAndCheckMaximums) {
  // 290000 x (3% x 100% + 2% x 50%)
  EXPECT_DOUBLE_EQ(PensionMatchLimitAmount(290000, 3, 100, 2, 50), 11600);
  // 40.5 rounds to 40 (half to even), then 40 + 40.4 = 80.4 to 80
  double hours = WholeNumberHalfEven(0 + 40.5);
  EXPECT_EQ(hours, 40);
  hours = WholeNumberHalfEven(hours + 40.4);
  EXPECT_EQ(hours, 80);
  EXPECT_EQ(WholeNumberHalfEven(41.5), 42);
  EXPECT_EQ(WholeNumberHalfEven(-2.5), -2);
  EXPECT_EQ(CheckMaximumFlags(79.0, std::nullopt, 80, 1e9), 1);
  EXPECT_EQ(CheckMaximumFlags(80.0, 999.0, 80, 1000), 2);
  EXPECT_EQ(CheckMaximumFlags(79.0, 999.0, 80, 1000), 3);
  EXPECT_EQ(CheckMaximumFlags(std::nullopt, std::nullopt, 1e9, 1e9), 0);
}

}  // namespace
}  // namespace qx
