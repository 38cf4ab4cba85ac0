// The closing limits of a scheduled E/D's line and the pension match: the arithmetic on
// plain values and the steps over the client datasets.
#include <gtest/gtest.h>

#include "classlib/runtime/qx_exceptions.h"
#include "data/utils/payroll_rounding.h"
#include "dictionary/databases.h"
#include "payroll/scheduled/scheduled_ed.h"
#include "payroll/scheduled/scheduled_limits_math.h"
#include "support/framework/framework_fixture.h"
#include "support/payroll/check_line_fixture.h"
#include "support/payroll/pension_match_queries.h"

namespace qx {
namespace {

// Tests the closing limits of a scheduled line and the pension match, first as arithmetic on plain
// rows and then through the module on client datasets. ScheduledLimits supplies an earnings group
// and an earlier processed payroll, and PensionMatch adds a pension with its match and deferral
// codes. The dataset tests follow one order: NextCheck makes the check, Open stores the line,
// loads the tables and puts the line in edit, the step runs, Amount is read and Done closes the
// case. Lines that should count must be stored before Open.
TPensionMatchRow MatchRow(double amount, double percentage) {
  TPensionMatchRow r;
  r.amount = amount;
  r.percentage = percentage;
  r.firstTier = 3;  // 100 % of the first 3 %
  r.firstRate = 100;
  r.secondTier = 2;  // 50 % of the next 2 %
  r.secondRate = 50;
  return r;
}

// T is the sum of the amounts and E the sum of the percentages, so T / E is the wage behind one
// per cent. The second tier takes what E has above the first 3 %, up to 2 %: at E 6 that is 2 of
// the 3 left, giving 30 + 10 = 40.
TEST(ScheduledLimitsMath, TwoTierMatch) {
  struct Row {
    const char* what;
    std::vector<TPensionMatchRow> rows;
    double flat, match;
  } rows[] = {
      // T 60, E 6: 60 / 6 x 100 x 3 % + 60 / 6 x 2 x 50 %
      {"6 %", {MatchRow(60, 6)}, 0, 40},
      // T 40, E 4: 30 + 40 / 4 x (4 - 3) x 50 %
      {"4 %", {MatchRow(40, 4)}, 0, 35},
      // below the first tier: 20 x 100 %
      {"2 %", {MatchRow(20, 2)}, 0, 20},
      {"nothing deferred", {MatchRow(0, 6)}, 0, 0},
  };
  for (const auto& r : rows) {
    const TPensionMatch m = PensionMatchAmount(r.rows);
    EXPECT_DOUBLE_EQ(m.flat, r.flat) << r.what;
    EXPECT_DOUBLE_EQ(m.match, r.match) << r.what;
  }
  // A fixed 50.00 on a gross of 1000.00 counts as 5 %.
  TPensionMatchRow fixed = MatchRow(50, 1);
  fixed.fixed = true;
  // The percentage 1 given to MatchRow plays no part for a fixed row; E comes from 50 / 1000.
  fixed.base = 1000;
  TPensionMatch m = PensionMatchAmount({fixed});
  EXPECT_DOUBLE_EQ(m.deferral, 5);
  EXPECT_DOUBLE_EQ(m.match, 40);  // 30 + 50 / 5 x 2 x 50 %
  // A flat match is added and takes no part in T and E; a loan row is skipped.
  TPensionMatchRow flat;
  flat.flatMatch = 25;
  TPensionMatchRow loan;
  loan.skipped = true;
  m = PensionMatchAmount({flat, MatchRow(60, 6), loan});
  EXPECT_DOUBLE_EQ(m.flat, 25);
  // The total stays 60, which shows that neither the flat row nor the skipped one entered T.
  EXPECT_DOUBLE_EQ(m.total, 60);
  EXPECT_DOUBLE_EQ(m.match, 40);
}

TEST(ScheduledLimitsMath, MatchCappedAtTheLimit) {
  // 30.00 left of the limit: a becomes 30 and E grows by 30 x 6 / 60 = 3 instead of 6;
  // 30 / 3 x 100 x 3 % = 30.00
  TPensionMatchRow row = MatchRow(60, 6);
  row.yearToDate = 19470;
  row.limit = 19500;
  TPensionMatch m = PensionMatchAmount({row});
  EXPECT_DOUBLE_EQ(m.total, 30);
  // E shrinks along with T, so T / E stays at 10 and the whole 3 % falls into the first tier. With
  // E left at 6 the match would be 15 + 5 = 20.
  EXPECT_DOUBLE_EQ(m.deferral, 3);
  EXPECT_DOUBLE_EQ(m.match, 30);
  // Already past the limit: the row counts 0, nothing turns negative.
  row.yearToDate = 19600;
  m = PensionMatchAmount({row});
  EXPECT_EQ(m.total, 0);
  // E is 0 as well here, so the match must come out as 0 without a division by E showing through.
  EXPECT_EQ(m.deferral, 0);
  EXPECT_EQ(m.match, 0);
  // Exactly at it: the same.
  row.yearToDate = 19500;
  EXPECT_EQ(PensionMatchAmount({row}).match, 0);
}

TEST(ScheduledLimitsMath, FundSplitLastTakesTheRemainder) {
  const std::vector<double> thirds = {33.33, 33.33, 33.33};
  EXPECT_DOUBLE_EQ(FundSplitAmount(100, thirds, 0), 33.33);
  EXPECT_DOUBLE_EQ(FundSplitAmount(100, thirds, 1), 33.33);
  // The percentages add up to 99.99, yet the last fund gets 100 - 33.33 - 33.33, so that the three
  // amounts make up the full 100.
  EXPECT_DOUBLE_EQ(FundSplitAmount(100, thirds, 2), 33.34);
  // 60 % and 40 % of 10.01: 6.01 (6.006) and 10.01 - 6.01 - 4.00 + 4.00 = 4.00
  EXPECT_DOUBLE_EQ(FundSplitAmount(10.01, {60, 40}, 0), 6.01);
  EXPECT_DOUBLE_EQ(FundSplitAmount(10.01, {60, 40}, 1), 4.00);
}

}  // namespace

namespace test {
namespace {

const bool kScheduledLimitsEnv = InstallFrameworkEnvironment();

using zb::Variant;

// A check with a regular earning of 1000.00 (group "group") and gross 1000.00; an earlier
// processed payroll of 23 August 2024 holds the year to date.
class ScheduledLimits : public CheckLineOnFakeDB {
 protected:
  // The base SetUp has to run first, because the rows below are written through its world, company
  // and employee.
  void SetUp() override {
    CheckLineOnFakeDB::SetUp();
    AddPensionMatchQueries(server);
    regular = world->ED("EB", "REG");
    // The regular earning is the one code put into this group, so a percentage of the group on a
    // check from NextCheck is a percentage of 1000.00.
    group = world->Insert(1, "CL_E_D_GROUPS", {{"SUBTRACT_DEDUCTIONS", Variant("Y")}});
    world->Insert(1, "CL_E_D_GROUP_CODES",
                  {{"CL_E_D_GROUPS_NBR", Variant(group)}, {"CL_E_DS_NBR", Variant(regular)}});
    earlier = world->Payroll(co, 45527, {{"STATUS", Variant("P")}});
    earlierCheck = world->Check(earlier, world->Batch(earlier), ee);
  }
  // Replaces the member check, so lines stored for an earlier case are on a different check. The
  // 40 hours make the average wage 1000 / 40 = 25.00.
  void NextCheck() {
    check = world->Check(pr, batch, ee, {{"GROSS_WAGES", Variant(1000.0)}});
    world->Line(check, regular, "U", 1000, {{"HOURS_OR_PIECES", Variant(40.0)}});
  }
  // Takes the values by copy and adds a start date of 1 January 2024, which lies before the
  // payroll dates used in these tests.
  int32_t Scheduled(int32_t ed, Values values = {}) {
    values.emplace_back("EFFECTIVE_START_DATE", Variant(zb::EncodeDate(2024, 1, 1)));
    return world->ScheduledED(ee, ed, values);
  }
  // Opens the tables with the scheduled line of `scheduled` (amount) in edit and builds
  // the arguments.
  TScheduledEDArgs Open(int32_t ed, int32_t scheduled, double amount, const char* codeType) {
    // The line is stored before OpenTables, so that the opened datasets contain it and EditLine
    // can find it.
    const int32_t line =
        world->Line(check, ed, "S", amount, {{"EE_SCHEDULED_E_DS_NBR", Variant(scheduled)}});
    OpenTables();
    TqxClientDataSet* more[] = {DM_CLIENT()->GetCL_PENSION(),
                                DM_EMPLOYEE()->GetEE_PENSION_FUND_SPLITS()};
    // Closed here so that rows loaded for an earlier case do not stay in these two datasets.
    for (TqxClientDataSet* t : more) t->Close();
    // EXPECT and not ASSERT, since this function returns a value.
    EXPECT_TRUE(DM_EMPLOYEE()->GetEE_SCHEDULED_E_DS()->Locate("EE_SCHEDULED_E_DS_NBR",
                                                              Variant(scheduled), 0));
    EditLine(line);
    return ClientScheduledEDArgs(codeType, Lines());
  }
  // Runs one case from the code to the limited amount. A to-date amount of 0 stores no earlier
  // line.
  double Limits(const char* type, Values ed, Values scheduled, double toDate, double amount) {
    // A new code per call keeps year-to-date amounts apart, because the earlier check is shared by
    // the cases of a test.
    const int32_t edNbr = world->ED(type, "L" + std::to_string(++edCount), ed);
    if (toDate != 0) world->Line(earlierCheck, edNbr, "U", toDate);
    NextCheck();
    const int32_t s = Scheduled(edNbr, scheduled);
    Module().ApplyScheduledEDLimits(Open(edNbr, s, amount, type));
    // Read before Done, which ends the case.
    const double result = Amount();
    Done();
    return result;
  }

  int32_t regular = 0, group = 0, earlier = 0, earlierCheck = 0;
  int edCount = 0;
};

TEST_F(ScheduledLimits, PayPeriodAndAnnualLimits) {
  // The ed values go to the code, the scheduled values to the scheduled E/D, and toDate to a line
  // on the earlier check. What is left of an annual maximum caps the amount: 1000 - 950 = 50. A
  // negative maximum works towards its own side, -500 + 300 = -200, and one already exceeded turns
  // the line into a refund, 1000 - 1200 = -200. A minimum of 40 lifts 25 to 40, and the maximum of
  // 30 is then not applied.
  struct Row {
    const char* what;
    const char* type;
    Values ed, scheduled;
    double toDate, amount, expected;
  } rows[] = {
      {"401k within its limit", "DA", {}, {}, 22500, 500, 500},
      {"401k cut to the limit", "DA", {}, {}, 22700, 500, 300},
      {"simple catch-up 2500.00", "D%", {}, {}, 2450, 100, 50},
      {"negative annual maximum",
       "D7",
       {},
       {{"ANNUAL_MAXIMUM_AMOUNT", Variant(-500.0)}},
       -300,
       -250,
       -200},
      {"annual maximum already exceeded",
       "D7",
       {},
       {{"ANNUAL_MAXIMUM_AMOUNT", Variant(1000.0)}},
       1200,
       100,
       -200},
      {"code's annual maximum", "D7", {{"ANNUAL_MAXIMUM", Variant(1000.0)}}, {}, 950, 100, 50},
      {"a minimum that applies skips the maximum",
       "D7",
       {},
       {{"MINIMUM_PAY_PERIOD_AMOUNT", Variant(40.0)}, {"MAXIMUM_PAY_PERIOD_AMOUNT", Variant(30.0)}},
       0,
       25,
       40},
      {"maximum per period", "D7", {}, {{"MAXIMUM_PAY_PERIOD_AMOUNT", Variant(30.0)}}, 0, 45, 30},
      // |-10| % of the group's 1000.00
      {"minimum percentage by its absolute value",
       "D7",
       {},
       {{"MINIMUM_PAY_PERIOD_PERCENTAGE", Variant(-10.0)},
        {"MIN_PPP_CL_E_D_GROUPS_NBR", Variant(0)}},
       0,
       25,
       100},
      // the code's maximum: 5 % of 1000.00
      {"code maximum percentage",
       "D7",
       {{"PAY_PERIOD_MAXIMUM_PERCENT_OF", Variant(5.0)}, {"MAX_CL_E_D_GROUPS_NBR", Variant(0)}},
       {},
       0,
       80,
       50},
      // 1000 / 40 h x 1.5
      {"average hourly wage",
       "D7",
       {},
       {{"MAX_AVG_AMT_CL_E_D_GROUPS_NBR", Variant(0)},
        {"MAX_AVG_HRS_CL_E_D_GROUPS_NBR", Variant(0)},
        {"MAX_AVERAGE_HOURLY_WAGE_RATE", Variant(1.5)}},
       0,
       80,
       37.5},
  };
  for (auto& r : rows) {
    // A field whose name contains GROUPS_NBR gets the fixture's group in place of the 0 in the
    // table, so a new group field in the table is filled in the same way.
    for (Values* values : {&r.ed, &r.scheduled})
      for (auto& v : *values)
        if (v.first.find("GROUPS_NBR") != AnsiString::npos) v.second = Variant(group);
    EXPECT_DOUBLE_EQ(Limits(r.type, r.ed, r.scheduled, r.toDate, r.amount), r.expected) << r.what;
  }
  try {
    // The same maximum percentage as in the table but without a group, so there is nothing to take
    // 5 % of.
    Limits("D7", {{"PAY_PERIOD_MAXIMUM_PERCENT_OF", Variant(5.0)}}, {}, 0, 80);
    ADD_FAILURE();
  } catch (const EInconsistentData& e) {
    // The exception left Limits before its own Done, so the case is closed here.
    Done();
    EXPECT_EQ(e.Message(),
              "Earn Code Group is not setup for maximum pay period percentage "
              "calculation for L" +
                  std::to_string(edCount));
  }
}

TEST_F(ScheduledLimits, ScheduledGroupSharesTheAnnualMaximum) {
  const int32_t shared = world->Insert(1, "CL_E_D_GROUPS", {});
  const int32_t first = world->ED("D7", "FIRST");
  const int32_t second = world->ED("D7", "SECOND");
  world->Line(earlierCheck, first, "U", 700);
  // The first scheduled E/D has no maximum of its own; it is tied to the second through the shared
  // group number.
  Scheduled(first, {{"SCHEDULED_E_D_GROUPS_NBR", Variant(shared)}});
  const int32_t s = Scheduled(second, {{"SCHEDULED_E_D_GROUPS_NBR", Variant(shared)},
                                       {"ANNUAL_MAXIMUM_AMOUNT", Variant(1000.0)}});
  NextCheck();
  Module().ApplyScheduledEDLimits(Open(second, s, 500, "D7"));
  // The first code's 700 counts against the second's maximum: 1000 - 700 leaves 300 of the 500.
  EXPECT_DOUBLE_EQ(Amount(), 300);
  Done();
}

TEST_F(ScheduledLimits, ScheduledGroupSharesThePayPeriodMaximum) {
  // The group's other line of 70.00 on the check leaves 30.00 of the maximum of 100.00.
  const int32_t shared = world->Insert(1, "CL_E_D_GROUPS", {});
  const int32_t first = world->ED("D7", "FIRST");
  const int32_t second = world->ED("D7", "SECOND");
  const int32_t s1 = Scheduled(first, {{"SCHEDULED_E_D_GROUPS_NBR", Variant(shared)}});
  const int32_t s2 = Scheduled(second, {{"SCHEDULED_E_D_GROUPS_NBR", Variant(shared)},
                                        {"MAXIMUM_PAY_PERIOD_AMOUNT", Variant(100.0)}});
  NextCheck();
  // Must come after NextCheck, which sets check, and before Open, which loads the lines.
  world->Line(check, first, "S", 70, {{"EE_SCHEDULED_E_DS_NBR", Variant(s1)}});
  Module().ApplyScheduledEDLimits(Open(second, s2, 50, "D7"));
  EXPECT_DOUBLE_EQ(Amount(), 30);
  Done();
}

TEST_F(ScheduledLimits, QuarterToDateEndsOnTheQuartersLastDay) {
  // New Mexico workers' comp on a check of 15 March, maximum 100.00 a period counted over
  // the quarter: 60.00 stored on 1 February and this line's 50.00 leave it 40.00; the
  // stored 80.00 of 1 April belong to the next quarter.
  pr = world->Payroll(co, zb::EncodeDate(2024, 3, 15));
  batch = world->Batch(pr);
  const int32_t nm = world->ED("D^", "NMWC");
  // 1 April is the first day outside the quarter, so a range ending one day late would count 60 +
  // 80 = 140 and leave nothing of the 100.
  for (const auto& [month, amount] : {std::pair{2, 60.0}, std::pair{4, 80.0}}) {
    const int32_t payroll =
        world->Payroll(co, zb::EncodeDate(2024, month, 1), {{"STATUS", Variant("P")}});
    world->Line(world->Check(payroll, world->Batch(payroll), ee), nm, "U", amount);
  }
  const int32_t s = Scheduled(nm, {{"MAXIMUM_PAY_PERIOD_AMOUNT", Variant(100.0)}});
  NextCheck();
  Module().ApplyScheduledEDLimits(Open(nm, s, 50, "D^"));
  EXPECT_DOUBLE_EQ(Amount(), 40);
  Done();
}

TEST_F(ScheduledLimits, FundSplits) {
  int32_t funds[3];
  for (int32_t& fund : funds) {
    // The distance from the start of the array gives the index, so the codes are F0, F1 and F2.
    fund = world->ED("DA", "F" + std::to_string(&fund - funds));
    world->Insert(1, "EE_PENSION_FUND_SPLITS",
                  {{"EE_NBR", Variant(ee)},
                   {"CL_E_DS_NBR", Variant(fund)},
                   {"EMPLOYEE_OR_EMPLOYER", Variant("E")},
                   {"PERCENTAGE", Variant(33.33)}});
  }
  // The first and the last fund are enough to show both rules: a plain share of 33.33, and the
  // remainder of 33.34 for the last.
  for (int i : {0, 2}) {
    NextCheck();
    const int32_t s = Scheduled(funds[i]);
    Module().ApplyScheduledEDLimits(Open(funds[i], s, 100, "DA"));
    EXPECT_DOUBLE_EQ(Amount(), i == 2 ? 33.34 : 33.33) << i;
    Done();
  }
}

// The tiers are those of MatchRow: 100 % of the first 3 % and 50 % of the next 2 %. The deferral
// code shares the pension with the match but has no scheduled E/D yet; a test adds one when it
// needs it.
class PensionMatch : public ScheduledLimits {
 protected:
  void SetUp() override {
    ScheduledLimits::SetUp();
    pension = world->Insert(1, "CL_PENSION", {{"STOP_WHEN_EE_REACHES_MAX", Variant("N")}});
    match = world->ED("M3", "MATCH",
                      {{"CL_PENSION_NBR", Variant(pension)},
                       {"MATCH_FIRST_AMOUNT", Variant(3.0)},
                       {"MATCH_FIRST_PERCENTAGE", Variant(100.0)},
                       {"MATCH_SECOND_AMOUNT", Variant(2.0)},
                       {"MATCH_SECOND_PERCENTAGE", Variant(50.0)}});
    deferral = world->ED("DA", "401K", {{"CL_PENSION_NBR", Variant(pension)}});
  }
  // The match line of a new check (with the given lines first).
  double Match(const std::function<void()>& lines = {}, bool* kept = nullptr) {
    NextCheck();
    // The callback runs between NextCheck and Open, so it can write to the new check and its lines
    // are still loaded.
    if (lines) lines();
    const int32_t s = Scheduled(match, {{"CALCULATION_TYPE", Variant("S")}});
    // The line goes in with 0, so the amount read afterwards comes from the step.
    const bool result = Module().CalculatePensionMatch(Open(match, s, 0, "M3"));
    if (kept) *kept = result;
    const double amount = Amount();
    Done();
    return amount;
  }
  // Gives the error's class and text as one string, so a single comparison covers both. Done is
  // called here because the exception skips the one in Match.
  std::string MatchError() {
    try {
      Match();
    } catch (const zb::Exception& e) {
      Done();
      return std::string(e.ClassName()) + ": " + e.Message();
    }
    return "no error";
  }
  int32_t pension = 0, match = 0, deferral = 0;
};

TEST_F(PensionMatch, TwoTiersFlatAndLoanRows) {
  // Called before the deferral is scheduled, so the match finds no deduction of its pension.
  EXPECT_EQ(MatchError(),
            "EWrongMatchSetup: Corresponding pension deduction does not exist for match for "
            "employee #8!");
  Scheduled(deferral, {{"CALCULATION_TYPE", Variant("G")}, {"PERCENTAGE", Variant(6.0)}});
  EXPECT_DOUBLE_EQ(Match(), 40.00);  // 6 % of 1000.00
  const int32_t flat = world->ED(
      "DB", "FLAT", {{"CL_PENSION_NBR", Variant(pension)}, {"FLAT_MATCH_AMOUNT", Variant(25.0)}});
  Scheduled(flat);
  const int32_t loan = world->ED("DX", "LOAN", {{"CL_PENSION_NBR", Variant(pension)}});
  Scheduled(loan, {{"PERCENTAGE", Variant::Null()}});
  // The flat 25.00 comes on top of the 40.00; the loan adds nothing and its missing percentage is
  // accepted.
  EXPECT_DOUBLE_EQ(Match(), 65.00);
  // another deduction without a percentage
  const int32_t bare = world->ED("DB", "BARE", {{"CL_PENSION_NBR", Variant(pension)}});
  // The same Null percentage that a "DX" loan may have is an error on a "DB" deduction.
  Scheduled(bare, {{"PERCENTAGE", Variant::Null()}});
  EXPECT_EQ(MatchError(),
            "EInconsistentData: Scheduled pension with corresponding match does not have a "
            "percentage setup!");
}

TEST_F(PensionMatch, StopAtTheMaximum) {
  // With this flag the match depends on the deduction paid on the check and no longer just on the
  // scheduled percentage.
  server.Update(1, "CL_PENSION", pension, {{"STOP_WHEN_EE_REACHES_MAX", Variant("Y")}});
  const int32_t s =
      Scheduled(deferral, {{"CALCULATION_TYPE", Variant("G")}, {"PERCENTAGE", Variant(6.0)}});
  // no pension line paid on the check: the match is 0 and the calculation ends
  bool kept = true;
  EXPECT_EQ(Match({}, &kept), 0.0);
  EXPECT_FALSE(kept);
  // Reads the member check when it is called, so the line lands on the check NextCheck has just
  // made.
  const auto paidLine = [&] {
    world->Line(check, deferral, "S", 60, {{"EE_SCHEDULED_E_DS_NBR", Variant(s)}});
  };
  EXPECT_DOUBLE_EQ(Match(paidLine, &kept), 40.00);
  EXPECT_TRUE(kept);
  // 30.00 left of the 23000.00 401k limit (22910.00 stored and 60.00 on the check before):
  // 30 at an effective 3 %
  world->Line(earlierCheck, deferral, "U", 22910);
  EXPECT_DOUBLE_EQ(Match(paidLine), 30.00);
  // past the limit: the deduction counts 0, never a negative match
  world->Line(earlierCheck, deferral, "U", 100);
  EXPECT_EQ(Match(paidLine), 0.0);
}

TEST_F(PensionMatch, MatchWithoutPension) {
  // Taking the pension off the match code itself gives a different message from a pension without
  // a deduction, and it names the code.
  server.Update(1, "CL_E_DS", match, {{"CL_PENSION_NBR", Variant::Null()}});
  EXPECT_EQ(
      MatchError(),
      "EWrongMatchSetup: Cannot calculate match because pension number is not attached to MATCH.");
}

}  // namespace
}  // namespace test
}  // namespace qx
