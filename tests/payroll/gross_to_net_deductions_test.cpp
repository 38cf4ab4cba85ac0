// Deductions of a check: one line against the net with its carry-over, child support by
// cases, garnishments and child support in the employee's order, refunds, and the
// sheltered amounts that ask for another pass. No tax rates: the net is the gross until
// the deductions take from it.
#include <gtest/gtest.h>

#include "data/access/thread_state.h"
#include "dictionary/databases.h"
#include "payroll/gross_to_net/deductions.h"
#include "payroll/gross_to_net/gross_to_net.h"
#include "support/framework/framework_fixture.h"
#include "support/payroll/gross_to_net_steps_support.h"

namespace qx::test {
namespace {

// Follows the net of a check while deductions are taken from it, and what is left for the next
// check when the net runs out. Most tests store an earnings line and deduction lines, run the
// whole calculation and read the stored amounts, carry-overs and NET_WAGES back in cents. The
// table of single lines instead calls DeductLine from the steps hook, with a net of its own
// choice. The initializer here installs the environment before the tests start.
const bool kGrossToNetDeductionsEnv = InstallFrameworkEnvironment();

using zb::Variant;

// UpdateAmount answers true when a line is new or its amount differs from the one held, and false
// for a repeat. This is what lets the passes come to an end once the amounts stop changing.
TEST(SpecTaxedDeds, AnotherPassOnlyForANewOrChangedAmount) {
  TSpecTaxedDeds deds;
  EXPECT_EQ(deds.IndexOfLine(7), -1);
  EXPECT_TRUE(deds.UpdateAmount(7, 50));
  EXPECT_FALSE(deds.UpdateAmount(7, 50));
  EXPECT_TRUE(deds.UpdateAmount(8, 50));
  EXPECT_TRUE(deds.UpdateAmount(7, 40));
  EXPECT_FALSE(deds.UpdateAmount(7, 40));
  EXPECT_EQ(deds.IndexOfLine(8), 1);
  EXPECT_EQ(deds.Count(), 2u);
}

class GrossToNetDeductions : public GrossToNetOnFakeDB {};

struct DeductLineCase {
  const char* what;
  double amount;
  double carry;  // < 0: Null
  double net;
  // Y lets a line take what is left of a net that is too small; with N it takes nothing.
  const char* toZero;
  double amountAfter;
  double carryAfter;  // < 0: Null
  double netAfter;
};

class DeductLineCases : public GrossToNetDeductions,
                        public testing::WithParamInterface<DeductLineCase> {};

TEST_P(DeductLineCases, TakesWhatTheNetBears) {
  const DeductLineCase& c = GetParam();
  const int32_t ed = EDOf("D9", "DED");
  // The to-zero letter sits in the scheduled E/D, so the line has to be linked to it by
  // EE_SCHEDULED_E_DS_NBR for the letter to count.
  const int32_t scheduled = Scheduled(ed, {{"DEDUCTIONS_TO_ZERO", Variant(c.toZero)}});
  world.Line(check, typed, "U", 1000);
  const int32_t line = world.Line(
      check, ed, "U", c.amount,
      {{"EE_SCHEDULED_E_DS_NBR", Variant(scheduled)},
       {"DEDUCTION_SHORTFALL_CARRYOVER", c.carry < 0 ? Variant::Null() : Variant(c.carry)}});
  double net = 0;
  Variant amount, carry;
  SetGrossToNetStepsHook([&](TGrossToNetRun& run) {
    // Replaces the net that would follow from the 1000 line, so each case starts from its own
    // figure.
    run.net = c.net;
    DeductLine(Module(), run, line);
    net = run.net;
    // Read without searching for the line again, so DeductLine must leave the dataset standing on
    // it, and posted, as the state check below confirms.
    amount = run.dataSets.prCheckLines.FieldByName("AMOUNT")->Value();
    carry = run.dataSets.prCheckLines.FieldByName("DEDUCTION_SHORTFALL_CARRYOVER")->Value();
    EXPECT_EQ(run.dataSets.prCheckLines.State(), zb::TDataSetState::dsBrowse);
  });
  Calculate();
  EXPECT_DOUBLE_EQ(amount.AsDouble(), c.amountAfter);
  if (c.carryAfter < 0)
    EXPECT_TRUE(carry.IsNull());
  else
    EXPECT_DOUBLE_EQ(carry.AsDouble(), c.carryAfter);
  // A tolerance is needed because 60 - 60.004 is not exact in binary.
  EXPECT_NEAR(net, c.netAfter, 1e-9);
  EXPECT_TRUE(ShortfallIdleFlag());
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeductLineCases,
    testing::Values(DeductLineCase{"covered", 50, -1, 60, "N", 50, -1, 10},
                    DeductLineCase{"carryOverAddedAndCleared", 30, 20, 60, "N", 50, -1, 10},
                    DeductLineCase{"toZeroTakesTheNet", 100, -1, 60, "Y", 60, 40, 0},
                    DeductLineCase{"nothingTakenWithoutToZero", 100, -1, 60, "N", 0, 100, 60},
                    DeductLineCase{"withinHalfACentIsCovered", 60.004, -1, 60, "N", 60.004, -1,
                                   -0.004},
                    DeductLineCase{"halfACentIsAShortfall", 60.005, -1, 60, "N", 0, 60.01, 60}),
    [](const testing::TestParamInfo<DeductLineCase>& info) { return info.param.what; });

TEST_F(GrossToNetDeductions, ChildSupportCasesShareTheNet) {
  world.Line(check, typed, "U", 1000);
  server.Update(1, "EE", ee, {{"GOV_GARNISH_PRIOR_CHILD_SUPPT", Variant("N")}});
  const int32_t childSupport = EDOf("DQ", "CS");
  const Variant since = Variant::Date(zb::EncodeDate(2020, 1, 1));
  // Cases -3 and -1 share 3/4 and 1/4 of the net of 1000 (in that order); case 2 comes
  // last and takes its whole amount.
  int32_t lines[3] = {};
  // Negative priorities act as weights: 3 of 3 + 1 gives 750 and 1 of 3 + 1 gives 250 of the net
  // of 1000. A positive one is an ordinary place in the order.
  const int priorities[3] = {-3, -1, 2};
  const double amounts[3] = {300, 300, 50};
  for (int i = 0; i < 3; ++i) {
    const int32_t caseNbr =
        world.Insert(1, "EE_CHILD_SUPPORT_CASES",
                     {{"EE_NBR", Variant(ee)}, {"PRIORITY_NUMBER", Variant(priorities[i])}});
    const int32_t scheduled =
        Scheduled(childSupport, {{"AMOUNT", Variant(amounts[i])},
                                 {"EE_CHILD_SUPPORT_CASES_NBR", Variant(caseNbr)},
                                 {"EFFECTIVE_START_DATE", since}});
    // The lines are entered with 0, so the amounts expected below come from the scheduled E/Ds.
    lines[i] =
        world.Line(check, childSupport, "S", 0, {{"EE_SCHEDULED_E_DS_NBR", Variant(scheduled)}});
  }
  Calculate();
  // -3: 300 is within 3/4 of 1000. -1: 300 is more than 1/4 of 1000, so 250.
  EXPECT_EQ(LineCents(lines[0], "AMOUNT"), 30000);
  // The share is taken from the net before the first case: a quarter of the remaining 700 would be
  // 175 and not 250.
  EXPECT_EQ(LineCents(lines[1], "AMOUNT"), 25000);
  EXPECT_EQ(LineCents(lines[2], "AMOUNT"), 5000);
  // 1000 - 300 - 250 - 50 = 400.
  EXPECT_EQ(CheckCents("NET_WAGES"), 40000);
}

struct GarnishmentOrderCase {
  const char* letter;
  // Gives child support the lower PRIORITY_TO_EXCLUDE, 1 against 2; false gives it to the
  // garnishment.
  bool childSupportFirstByPriority;
  bool childSupportTaken;  // else the garnishment
};

class GarnishmentOrder : public GrossToNetDeductions,
                         public testing::WithParamInterface<GarnishmentOrderCase> {};

// The two deductions of 80 cannot both fit into 100, so the one that is taken shows which came
// first.
TEST_P(GarnishmentOrder, DecidesWhichIsTakenFirst) {
  const GarnishmentOrderCase& c = GetParam();
  server.Update(1, "EE", ee, {{"GOV_GARNISH_PRIOR_CHILD_SUPPT", Variant(c.letter)}});
  const int32_t childSupport =
      EDOf("DQ", "CS", {{"PRIORITY_TO_EXCLUDE", Variant(c.childSupportFirstByPriority ? 1 : 2)}});
  const int32_t garnishment =
      EDOf("DR", "GAR", {{"PRIORITY_TO_EXCLUDE", Variant(c.childSupportFirstByPriority ? 2 : 1)}});
  world.Line(check, typed, "U", 100);
  const int32_t cs = world.Line(check, childSupport, "U", 80);
  const int32_t gar = world.Line(check, garnishment, "U", 80);
  Calculate();
  // The first takes 80 of 100; the second finds 20 and carries its 80 over.
  EXPECT_EQ(LineCents(cs, "AMOUNT"), c.childSupportTaken ? 8000 : 0);
  EXPECT_EQ(LineCents(gar, "AMOUNT"), c.childSupportTaken ? 0 : 8000);
  EXPECT_EQ(LineCents(c.childSupportTaken ? gar : cs, "DEDUCTION_SHORTFALL_CARRYOVER"), 8000);
  EXPECT_EQ(CheckCents("NET_WAGES"), 2000);
}

// Y, N, C and G are each paired with the opposite priority, so the letter has to win over it. E
// appears with both priorities and follows them. X, a letter without a rule of its own here, goes
// with the garnishment, which also has the better priority.
INSTANTIATE_TEST_SUITE_P(
    Letters, GarnishmentOrder,
    testing::Values(GarnishmentOrderCase{"Y", true, false}, GarnishmentOrderCase{"N", false, true},
                    GarnishmentOrderCase{"C", false, true}, GarnishmentOrderCase{"G", true, false},
                    GarnishmentOrderCase{"E", true, true}, GarnishmentOrderCase{"E", false, false},
                    GarnishmentOrderCase{"X", false, false}),
    [](const testing::TestParamInfo<GarnishmentOrderCase>& info) {
      // E occurs twice, so the letter alone would give two tests the same name, which the
      // framework rejects.
      return std::string(info.param.letter) +
             (info.param.childSupportFirstByPriority ? "_csFirst" : "_garFirst");
    });

TEST_F(GrossToNetDeductions, GarnishmentsInTheServersOrder) {
  server.Update(1, "EE", ee, {{"GOV_GARNISH_PRIOR_CHILD_SUPPT", Variant("G")}});
  const int32_t garnishment = EDOf("DR", "GAR");
  world.Line(check, typed, "U", 100);
  // The scheduled priority 1 line is deducted before the one of priority 5.
  const int32_t late =
      world.Line(check, garnishment, "U", 70,
                 {{"EE_SCHEDULED_E_DS_NBR",
                   Variant(Scheduled(garnishment, {{"PRIORITY_NUMBER", Variant(5)}}))}});
  // This line is stored second on purpose: taken in the order of entry, the 70 would go to the
  // other one.
  const int32_t early =
      world.Line(check, garnishment, "U", 70,
                 {{"EE_SCHEDULED_E_DS_NBR",
                   Variant(Scheduled(garnishment, {{"PRIORITY_NUMBER", Variant(1)}}))}});
  Calculate();
  EXPECT_EQ(LineCents(early, "AMOUNT"), 7000);
  EXPECT_EQ(LineCents(late, "AMOUNT"), 0);
  // The 30 left over is not taken in part; the whole 70 is carried over.
  EXPECT_EQ(LineCents(late, "DEDUCTION_SHORTFALL_CARRYOVER"), 7000);
  // One query gives the order of both lines.
  EXPECT_EQ(NamedCallCount("DeductGarnishment"), 1u);
}

TEST_F(GrossToNetDeductions, RefundLinesAddToTheNetOnce) {
  const int32_t ed = EDOf("D9", "DED");
  world.Line(check, typed, "U", 100);
  // The refund has to reach the net before the deduction is tried, because 110 does not fit into
  // 100. Counted twice it would leave 30 instead of 10.
  const int32_t refund = world.Line(check, ed, "U", -20);
  const int32_t deduction = world.Line(check, ed, "R", 110);
  Calculate();
  // 100 + 20 refunded, then 110 of the 120.
  EXPECT_EQ(LineCents(refund, "AMOUNT"), -2000);
  EXPECT_EQ(LineCents(deduction, "AMOUNT"), 11000);
  EXPECT_EQ(CheckCents("NET_WAGES"), 1000);
}

}  // namespace
}  // namespace qx::test
