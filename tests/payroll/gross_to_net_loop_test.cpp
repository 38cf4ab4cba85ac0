// The earnings loop of a check over the fake server: the gross, the passes, the taxes of
// each pass and the net, every amount worked out by hand.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "classlib/runtime/qx_exceptions.h"
#include "dictionary/databases.h"
#include "payroll/gross_to_net/calc_thread_flags.h"
#include "payroll/gross_to_net/earnings_loop.h"
#include "support/framework/framework_fixture.h"
#include "support/payroll/gross_to_net_steps_support.h"

namespace qx::test {
namespace {

// The call is made for its effect: as the initializer of a namespace-scope constant it runs during
// static initialization, so the framework is set up before the first test body needs it.
const bool kGrossToNetLoopEnv = InstallFrameworkEnvironment();

using zb::Variant;

// The tests write their rows through world and server, run Calculate and read the results back as
// whole cents, so the comparisons are exact. A calculation that must fail goes through Raised,
// which gives the exception's class name and message as a pair.
class GrossToNetLoop : public GrossToNetOnFakeDB {};

TEST_F(GrossToNetLoop, RegularCheckToTheCent) {
  // The rates are fractions of 1. Those a test leaves out stay at zero, so without this call the
  // net is the gross less the deduction lines.
  TaxRates({.federal = 0.10, .oasdi = 0.062, .medicare = 0.0145, .state = 0.02, .sdi = 0.01});
  world.Line(check, regular, "U", 1000);
  EXPECT_FALSE(Calculate());
  EXPECT_EQ(CheckCents("GROSS_WAGES"), 100000);
  EXPECT_EQ(CheckCents("EE_OASDI_TAX"), 6200);
  EXPECT_EQ(CheckCents("EE_MEDICARE_TAX"), 1450);
  EXPECT_EQ(CheckCents("FEDERAL_TAX"), 10000);
  EXPECT_EQ(StateCents(zz, "EE_SDI_TAX"), 1000);
  // 2 % of the whole 1,000.00. The 10.00 of SDI does not lower the state wages, which would
  // otherwise give 19.80.
  EXPECT_EQ(StateCents(zz, "STATE_TAX"), 2000);
  // 1000 - 62 - 14.50 - 10 - 100 - 20
  EXPECT_EQ(CheckCents("NET_WAGES"), 79350);
}

TEST_F(GrossToNetLoop, NonCashAndTipCreditOutsideTheGross) {
  world.Line(check, typed, "U", 1000);
  // No tax rates are set, so any change of the net would come from the two extra lines. All lines
  // together make 1,080.00, and both totals must stay at 1,000.00.
  world.Line(check, EDOf("E3", "GTL"), "U", 50);
  world.Line(check, EDOf("ER", "TIPCR"), "U", 30);
  EXPECT_FALSE(Calculate());
  EXPECT_EQ(CheckCents("GROSS_WAGES"), 100000);
  EXPECT_EQ(CheckCents("NET_WAGES"), 100000);
}

TEST_F(GrossToNetLoop, SortedLinesInPriorityOrder) {
  // The 5 has to come out ahead of the -7 of the next E/D, so the place of the D^ line does not
  // follow from ascending numbers. Both go ahead of the lines whose E/D has no such priority set
  // here.
  const int32_t nm = EDOf("D^", "NMWC", {{"PRIORITY_TO_EXCLUDE", Variant(5)}});
  const int32_t early = EDOf("D9", "EARLY", {{"PRIORITY_TO_EXCLUDE", Variant(-7)}});
  const int32_t pretax = EDOf("D9", "PRE", {{"APPLY_BEFORE_TAXES", Variant("Y")}});
  const int32_t sheltered = EDOf("DA", "401K");
  const int32_t plain = EDOf("D9", "PLAIN");
  // Written in another order than the expected one. Lines of the same exclusion priority
  // go by scheduled priority (none first), then before-tax, sheltered, taxed normally.
  const int32_t plainLine = world.Line(check, plain, "U", 1);
  const int32_t scheduledLine = world.Line(
      check, plain, "S", 1,
      {{"EE_SCHEDULED_E_DS_NBR", Variant(Scheduled(plain, {{"PRIORITY_NUMBER", Variant(3)}}))}});
  const int32_t shelteredLine = world.Line(check, sheltered, "U", 1);
  const int32_t pretaxLine = world.Line(check, pretax, "U", 1);
  const int32_t earlyLine = world.Line(check, early, "U", 1);
  const int32_t nmLine = world.Line(check, nm, "U", 1);
  // Line numbers are compared, not E/D numbers: the plain and the scheduled line share one E/D and
  // could not be told apart by it.
  const std::vector<int32_t> expected = {nmLine,        earlyLine, pretaxLine,
                                         shelteredLine, plainLine, scheduledLine};
  std::vector<int32_t> order;
  std::string taxed;
  // The hook runs inside Calculate and gets the run in progress. This one just builds the sorted
  // lines and walks them, without the tax and net steps. It captures locals by reference, so it
  // must not be called once the test body has ended.
  SetGrossToNetStepsHook([&](TGrossToNetRun& run) {
    BuildSortedLines(run);
    TqxClientDataSet& sorted = *run.sortedLines;
    for (sorted.First(); !sorted.Eof(); sorted.Next()) {
      order.push_back(sorted.FieldByName("PR_CHECK_LINES_NBR")->Value().AsInteger());
      taxed += sorted.FieldByName("TAXED_NORMALLY")->Value().AsString();
    }
  });
  Calculate();
  EXPECT_EQ(order, expected);
  // One letter a line in the sorted order: B is the deduction applied before taxes, N the
  // sheltered DA one, Y the other four.
  EXPECT_EQ(taxed, "YYBNYY");
}

TEST_F(GrossToNetLoop, FiftyPassesAtMost) {
  world.Line(check, typed, "U", 100);
  SetGrossToNetStepsHook([&](TGrossToNetRun& run) {
    // Starts the run as if fifty passes were done and one more was asked for. The limit is then
    // met at once, without a check that really fails to settle.
    run.passes = 50;
    run.repeat = true;
    RunGrossToNetSteps(Module(), run);
  });
  // The \r in the text is a carriage return between "with" and "an", not the start of the word
  // "ran".
  EXPECT_EQ(Raised(),
            std::make_pair(std::string("EInconsistentData"),
                           std::string("Employee #77. This check is unable to complete "
                                       "calculations due to the data in the check being "
                                       "incompatible with\ran incorrect setup on a Scheduled "
                                       "E/D. Please change the check data and/or the Scheduled "
                                       "E/D to fix this issue.")));
  // The fiftieth pass still runs.
  SetGrossToNetStepsHook([&](TGrossToNetRun& run) {
    // With 49 passes done there is room for one more. The count ending at 50 without an exception
    // also shows that the pass cleared the request to repeat, since a pending one would have hit
    // the limit.
    run.passes = 49;
    run.repeat = true;
    RunGrossToNetSteps(Module(), run);
    EXPECT_EQ(run.passes, 50);
  });
  // Drops the data sets left by the failed run, so the second calculation loads the check afresh.
  // Tests that change rows on the server between two runs do the same.
  ForgetLoadedPayroll();
  EXPECT_FALSE(Calculate());
}

TEST_F(GrossToNetLoop, NegativeEarningsOnRegularAndManualChecks) {
  world.Line(check, typed, "U", 100);
  // 100.00 - 150.00 leaves -50.00 of earnings: refused on the regular check, carried through to
  // gross and net on the manual one.
  world.Line(check, typed, "U", -150);
  server.Update(1, "PR_CHECK", check, {{"PAYMENT_SERIAL_NUMBER", Variant(4711)}});
  EXPECT_EQ(Raised(), std::make_pair(std::string("ENegativeCheck"),
                                     std::string("Negative earnings exceed positive on check "
                                                 "#4711. Check can not be calculated!")));
  server.Update(1, "PR_CHECK", check, {{"CHECK_TYPE", Variant("M")}});
  ForgetLoadedPayroll();
  EXPECT_FALSE(Calculate());
  EXPECT_EQ(CheckCents("GROSS_WAGES"), -5000);
  EXPECT_EQ(CheckCents("NET_WAGES"), -5000);
}

TEST_F(GrossToNetLoop, SetupRunKeepsWeightedOvertime) {
  // The E payroll has to leave the 75.00 of the EH line as entered. In
  // WeightedOvertimeCalculatedInTheLoop, on the fixture's own payroll type, the amount of such a
  // line is worked out again from hours and rates.
  server.Update(1, "PR", pr, {{"PAYROLL_TYPE", Variant("E")}});
  const int32_t line = world.Line(check, EDOf("EH", "WHT"), "U", 75);
  world.Line(check, typed, "U", 1000);
  EXPECT_FALSE(Calculate());
  EXPECT_EQ(LineCents(line, "AMOUNT"), 7500);
  EXPECT_EQ(CheckCents("NET_WAGES"), 107500);
}

TEST_F(GrossToNetLoop, ScheduledEarningOfASkipHoursCodeWithADeposit) {
  const int32_t bonus =
      EDOf("EK", "BON", {{"SKIP_HOURS", Variant("Y")}, {"DESCRIPTION", Variant("Bonus")}});
  const int32_t deposit = world.DirectDeposit(ee);
  world.Line(check, bonus, "S", 10,
             {{"EE_SCHEDULED_E_DS_NBR",
               Variant(Scheduled(bonus, {{"EE_DIRECT_DEPOSIT_NBR", Variant(deposit)}}))}});
  EXPECT_EQ(Raised(), std::make_pair(std::string("EDirDepIsNotAllowed"),
                                     std::string("E/D Bonus\" has a direct deposit attached "
                                                 "but it is not allowed. EE #77")));
}

// Adds scheduled direct deposits to the check. The two helpers write the account, the scheduled
// row and the line in that order, because the later row holds the number of the earlier one. A
// test picks Deposit for an account that may be paid and PrenoteDeposit for one still in prenote.
// Neither calculates anything, so several deposits can be written before one run.
class GrossToNetDeposits : public GrossToNetLoop {
 protected:
  void SetUp() override {
    GrossToNetLoop::SetUp();
    bureau = world.ServiceBureau({{"USE_PRENOTE", Variant("N")}});
    depositED = EDOf("D1", "DD", {{"DESCRIPTION", Variant("Checking")}});
  }
  // A scheduled direct deposit line.
  int32_t Deposit(PayrollWorld::Values scheduled) {
    // The parameter is a copy, so adding the account leaves the caller's values alone. A new
    // account is written for this line, so deposits in one test do not share one.
    scheduled.emplace_back("EE_DIRECT_DEPOSIT_NBR",
                           Variant(world.DirectDeposit(ee, {{"IN_PRENOTE", Variant("N")}})));
    // The line is written with 0, so an amount a test finds on it was put there by the
    // calculation.
    return world.Line(check, depositED, "S", 0,
                      {{"EE_SCHEDULED_E_DS_NBR", Variant(Scheduled(depositED, scheduled))}});
  }
  // A scheduled direct deposit line of the amount whose account is in prenote: the bureau
  // uses prenotes and the account was never paid (its 14 days run from its first check).
  int32_t PrenoteDeposit(double amount, PayrollWorld::Values scheduled) {
    // The bureau row is shared by the whole test, so prenotes stay on for deposits written earlier
    // too. The account is then created without IN_PRENOTE, unlike in Deposit, and takes what
    // DirectDeposit writes by default.
    server.Update(0, "SB", bureau, {{"USE_PRENOTE", Variant("Y")}});
    scheduled.emplace_back("EE_DIRECT_DEPOSIT_NBR", Variant(world.DirectDeposit(ee)));
    return world.Line(check, depositED, "S", amount,
                      {{"EE_SCHEDULED_E_DS_NBR", Variant(Scheduled(depositED, scheduled))}});
  }
  int32_t depositED = 0, bureau = 0;
};

TEST_F(GrossToNetDeposits, PercentageOfTheNetBeforeAnyDeposit) {
  world.Line(check, typed, "U", 500);
  const int32_t percent = Deposit({{"PERCENTAGE", Variant(10.0)}});
  const int32_t fixed = Deposit({{"AMOUNT", Variant(100.0)}});
  const int32_t whole =
      Deposit({{"DEDUCT_WHOLE_CHECK", Variant("Y")}, {"TAKE_HOME_PAY", Variant(100.0)}});
  EXPECT_FALSE(Calculate());
  EXPECT_EQ(LineCents(percent, "AMOUNT"), 5000);
  EXPECT_EQ(LineCents(fixed, "AMOUNT"), 10000);
  // What is left above the take-home pay: 350 - 100.
  EXPECT_EQ(LineCents(whole, "AMOUNT"), 25000);
  EXPECT_EQ(CheckCents("NET_WAGES"), 10000);
}

TEST_F(GrossToNetDeposits, FixedDepositAheadOfAPercentageOne) {
  world.Line(check, typed, "U", 500);
  const int32_t fixed = Deposit({{"AMOUNT", Variant(100.0)}, {"PRIORITY_NUMBER", Variant(1)}});
  const int32_t percent = Deposit({{"PERCENTAGE", Variant(10.0)}, {"PRIORITY_NUMBER", Variant(2)}});
  EXPECT_FALSE(Calculate());
  EXPECT_EQ(LineCents(fixed, "AMOUNT"), 10000);
  // 10 % of the 500.00 before any deposit, not of the 400.00 the fixed one left.
  EXPECT_EQ(LineCents(percent, "AMOUNT"), 5000);
  EXPECT_EQ(CheckCents("NET_WAGES"), 35000);
}

TEST_F(GrossToNetDeposits, WholeCheckDepositInPrenoteIsNotTaken) {
  world.Line(check, typed, "U", 500);
  const int32_t whole =
      PrenoteDeposit(0, {{"DEDUCT_WHOLE_CHECK", Variant("Y")}, {"TAKE_HOME_PAY", Variant(100.0)}});
  EXPECT_FALSE(Calculate());
  // Not 400.00 above the take-home pay: the whole net stays on the check.
  EXPECT_EQ(LineCents(whole, "AMOUNT"), 0);
  EXPECT_EQ(CheckCents("NET_WAGES"), 50000);
}

TEST_F(GrossToNetDeposits, HeldBackWholeCheckDepositStaysInTheNet) {
  world.Line(check, typed, "U", 350);
  const int32_t whole =
      Deposit({{"DEDUCT_WHOLE_CHECK", Variant("Y")}, {"TAKE_HOME_PAY", Variant(100.0)}});
  // True holds the whole-check deposit back, so the net stays at 350.00. The run with false works
  // on the same loaded data sets, with no ForgetLoadedPayroll between them, and has to reach
  // 350.00 - 100.00 = 250.00 from the state the first one left.
  CalculateOnDataSets(true);
  EXPECT_EQ(LineCents(whole, "AMOUNT"), 0);
  EXPECT_EQ(CheckCents("NET_WAGES"), 35000);
  CalculateOnDataSets(false);
  EXPECT_EQ(LineCents(whole, "AMOUNT"), 25000);
  EXPECT_EQ(CheckCents("NET_WAGES"), 10000);
}

TEST_F(GrossToNetDeposits, DepositInPrenoteKeepsItsLine) {
  world.Line(check, typed, "U", 500);
  // Two different amounts tell the outcomes apart: 12.50 would mean that the entered amount
  // survived, 100.00 that the scheduled one was paid.
  const int32_t prenote = PrenoteDeposit(12.5, {{"AMOUNT", Variant(100.0)}});
  EXPECT_FALSE(Calculate());
  // Reset to 0 with the other after-tax scheduled deductions, then left alone.
  EXPECT_EQ(LineCents(prenote, "AMOUNT"), 0);
  EXPECT_EQ(CheckCents("NET_WAGES"), 50000);
}

TEST_F(GrossToNetDeposits, FixedDepositCutToTheNet) {
  world.Line(check, typed, "U", 500);
  const int32_t fixed = Deposit({{"AMOUNT", Variant(600.0)}});
  EXPECT_FALSE(Calculate());
  EXPECT_EQ(LineCents(fixed, "AMOUNT"), 50000);
  EXPECT_EQ(CheckCents("NET_WAGES"), 0);
}

TEST_F(GrossToNetDeposits, DepositWithoutItsAccount) {
  world.Line(check, typed, "U", 500);
  world.Line(check, depositED, "U", 50);
  EXPECT_EQ(Raised(), std::make_pair(std::string("ENoDirDepAttached"),
                                     std::string("Deduction \"Checking\" does not have a direct "
                                                 "deposit attached for EE #77")));
}

TEST_F(GrossToNetDeposits, ManualCheckTakesItsDeductionsAsEntered) {
  server.Update(1, "PR_CHECK", check, {{"CHECK_TYPE", Variant("M")}});
  world.Line(check, typed, "U", 500);
  const int32_t fixed = Deposit({{"AMOUNT", Variant(100.0)}});
  // On a scheduled line of a regular check a missing take-home pay raises an exception, as the
  // Levy test shows. On the manual check the entered 30.00 is simply taken: 500.00 - 30.00 =
  // 470.00. The 100.00 scheduled for the deposit is not fetched either.
  const int32_t levy = world.Line(check, EDOf("DS", "LEVY"), "U", 30);
  EXPECT_FALSE(Calculate());
  EXPECT_EQ(LineCents(fixed, "AMOUNT"), 0);
  EXPECT_EQ(LineCents(levy, "AMOUNT"), 3000);
  EXPECT_EQ(CheckCents("NET_WAGES"), 47000);
}

// The take-home pay is in dollars, the levy and the net are in cents. In a row that expects the
// exception the last two are not looked at, as the test returns before reading any amount.
struct LevyCase {
  const char* what;
  double takeHome;  // < 0: Null
  int64_t levy;
  int64_t net;
};

class Levy : public GrossToNetDeposits, public testing::WithParamInterface<LevyCase> {};

TEST_P(Levy, TakesWhatIsAboveTheTakeHomePay) {
  const LevyCase& c = GetParam();
  world.Line(check, typed, "U", 250);
  const int32_t levyED = EDOf("DS", "LEVY");
  // From 250.00 of earnings, a take-home pay of 100.00 leaves 150.00 for the levy. One of 300.00
  // is already above the net, so the levy is 0 rather than -50.00.
  const int32_t line = world.Line(
      check, levyED, "S", 0,
      {{"EE_SCHEDULED_E_DS_NBR",
        Variant(Scheduled(levyED, {{"TAKE_HOME_PAY",
                                    c.takeHome < 0 ? Variant::Null() : Variant(c.takeHome)}}))}});
  if (c.takeHome < 0) {
    EXPECT_EQ(Raised(),
              std::make_pair(std::string("EInconsistentData"),
                             std::string("Levy requires take home pay on Scheduled E/D.")));
    return;
  }
  Calculate();
  EXPECT_EQ(LineCents(line, "AMOUNT"), c.levy);
  EXPECT_EQ(CheckCents("NET_WAGES"), c.net);
}

INSTANTIATE_TEST_SUITE_P(Table, Levy,
                         testing::Values(LevyCase{"above", 100, 15000, 10000},
                                         LevyCase{"netBelowTakeHome", 300, 0, 25000},
                                         LevyCase{"noTakeHomePay", -1, 0, 0}),
                         [](const testing::TestParamInfo<LevyCase>& info) {
                           // This text becomes part of the test's name, so it has to be unique in
                           // the table and made of letters, digits and underscores.
                           return info.param.what;
                         });

}  // namespace
}  // namespace qx::test

namespace qx::test {
namespace {

class GrossToNetWholeCheck : public GrossToNetDeposits {};

TEST_F(GrossToNetWholeCheck, HourlyCheckWithEveryKindOfTax) {
  TaxRates({.federal = 0.10, .oasdi = 0.062, .medicare = 0.0145, .state = 0.02, .sdi = 0.01});
  const auto [coSui, eeLocal] = SuiAndLocal(0.005, 0.01);
  // Calculated from the lines' rate: 40 hours x 20.00 = 800.00 and 8 hours x 20.00 x 1.25 =
  // 200.00 (the amounts written first are replaced).
  const int32_t hours = world.Line(
      check, regular, "U", 1, {{"HOURS_OR_PIECES", Variant(40.0)}, {"RATE_OF_PAY", Variant(20.0)}});
  const int32_t overtime =
      world.Line(check, EDOf("EF", "OT", {{"REGULAR_OT_RATE", Variant(1.25)}}), "U", 2,
                 {{"HOURS_OR_PIECES", Variant(8.0)}, {"RATE_OF_PAY", Variant(20.0)}});
  const int32_t retirementED = EDOf("DA", "401K", {{"APPLY_BEFORE_TAXES", Variant("Y")}}, "Y");
  const int32_t retirement = world.Line(
      check, retirementED, "S", 0,
      {{"EE_SCHEDULED_E_DS_NBR", Variant(Scheduled(retirementED, {{"AMOUNT", Variant(50.0)}}))}});
  const int32_t deposit = Deposit({{"PERCENTAGE", Variant(20.0)}});
  // The count is taken after the set-up, so the difference is what the calculation itself commits.
  // The true passed to Calculate asks for the result to be saved.
  const int32_t commits = server.Commits();
  EXPECT_FALSE(Calculate(true));
  EXPECT_EQ(server.Commits(), commits + 1);
  EXPECT_EQ(CheckCents("GROSS_WAGES"), 100000);
  EXPECT_EQ(LineCents(hours, "AMOUNT"), 80000);
  EXPECT_EQ(LineCents(overtime, "AMOUNT"), 20000);
  EXPECT_EQ(LineCents(retirement, "AMOUNT"), 5000);
  EXPECT_EQ(LineCents(retirement, "DEDUCTION_SHORTFALL_CARRYOVER"), -1);
  // FICA on all 1,000.00 (the retirement deduction does not lower FICA wages).
  EXPECT_EQ(CheckCents("EE_OASDI_TAXABLE_WAGES"), 100000);
  EXPECT_EQ(CheckCents("EE_OASDI_GROSS_WAGES"), 100000);
  EXPECT_EQ(CheckCents("EE_OASDI_TAX"), 6200);
  EXPECT_EQ(CheckCents("EE_OASDI_TAXABLE_TIPS"), 0);
  EXPECT_EQ(CheckCents("EE_MEDICARE_TAXABLE_WAGES"), 100000);
  EXPECT_EQ(CheckCents("EE_MEDICARE_TAX"), 1450);
  // Federal on 950.00: 49,400 a year at 10 % / 52.
  EXPECT_EQ(CheckCents("FEDERAL_TAXABLE_WAGES"), 95000);
  EXPECT_EQ(CheckCents("FEDERAL_TAX"), 9500);
  EXPECT_EQ(CheckCents("FEDERAL_SHORTFALL"), 0);
  // SDI 1 % and state 2 % of 950.00.
  EXPECT_EQ(StateCents(zz, "EE_SDI_TAXABLE_WAGES"), 95000);
  EXPECT_EQ(StateCents(zz, "EE_SDI_TAX"), 950);
  EXPECT_EQ(StateCents(zz, "EE_SDI_SHORTFALL"), 0);
  EXPECT_EQ(StateCents(zz, "STATE_TAXABLE_WAGES"), 95000);
  EXPECT_EQ(StateCents(zz, "STATE_GROSS_WAGES"), 95000);
  EXPECT_EQ(StateCents(zz, "STATE_TAX"), 1900);
  EXPECT_EQ(StateCents(zz, "STATE_SHORTFALL"), 0);
  // SUI 0.5 % and the local 1 % of 950.00.
  EXPECT_EQ(GrossToNetCents(SuiField(coSui, "SUI_TAXABLE_WAGES")), 95000);
  EXPECT_EQ(GrossToNetCents(SuiField(coSui, "SUI_TAX")), 475);
  EXPECT_EQ(GrossToNetCents(LocalField(eeLocal, "LOCAL_TAXABLE_WAGE")), 95000);
  EXPECT_EQ(GrossToNetCents(LocalField(eeLocal, "LOCAL_TAX")), 950);
  // 1000 - 50 - 62 - 14.50 - 9.50 - 95 - 19 - 4.75 - 9.50 = 735.75; 20 % of it deposited.
  EXPECT_EQ(LineCents(deposit, "AMOUNT"), 14715);
  EXPECT_EQ(CheckCents("NET_WAGES"), 58860);
  // Hours, overtime, retirement and deposit: the calculation has neither added a line nor dropped
  // one.
  EXPECT_EQ(LineCount(), 4);
  // Saved in that one transaction.
  EXPECT_EQ(GrossToNetCents(server.Value(1, "PR_CHECK", check, "NET_WAGES")), 58860);
  EXPECT_EQ(GrossToNetCents(server.Value(1, "PR_CHECK_LINES", deposit, "AMOUNT")), 14715);
  EXPECT_EQ(server.Count(1, "PR_CHECK_STATES", "PR_CHECK_NBR = " + std::to_string(check)), 1);
}

TEST_F(GrossToNetWholeCheck, WeightedOvertimeCalculatedInTheLoop) {
  TaxRates({.oasdi = 0.062});
  // Weighted half time over the group of the regular line: 40 hours for 800.00 make an
  // average rate of 20.00; 5 overtime hours x 0.5 x 20.00 = 50.00.
  const int32_t group = world.Insert(1, "CL_E_D_GROUPS", {{"NAME", Variant("OT")}});
  // Just the regular E/D is put in the group, so the overtime line's own 5 hours and its amount
  // stay out of the average rate.
  world.Insert(1, "CL_E_D_GROUP_CODES",
               {{"CL_E_D_GROUPS_NBR", Variant(group)}, {"CL_E_DS_NBR", Variant(regular)}});
  world.Line(check, regular, "U", 1,
             {{"HOURS_OR_PIECES", Variant(40.0)}, {"RATE_OF_PAY", Variant(20.0)}});
  const int32_t weighted =
      world.Line(check, EDOf("EH", "WHT", {{"OT_ALL_CL_E_D_GROUPS_NBR", Variant(group)}}), "U", 2,
                 {{"HOURS_OR_PIECES", Variant(5.0)}});
  EXPECT_FALSE(Calculate());
  EXPECT_EQ(LineCents(weighted, "AMOUNT"), 5000);
  EXPECT_EQ(CheckCents("GROSS_WAGES"), 85000);
  // OASDI 6.2 % of 850.00 = 52.70.
  EXPECT_EQ(CheckCents("EE_OASDI_TAX"), 5270);
  EXPECT_EQ(CheckCents("NET_WAGES"), 79730);
}

TEST_F(GrossToNetWholeCheck, NothingIsSavedAfterAFailure) {
  world.Line(check, typed, "U", 250);
  const int32_t levyED = EDOf("DS", "LEVY");
  // The scheduled row names no take-home pay, which a levy requires, so the exception interrupts a
  // calculation that was asked to save.
  world.Line(check, levyED, "S", 0, {{"EE_SCHEDULED_E_DS_NBR", Variant(Scheduled(levyED))}});
  const int32_t commits = server.Commits();
  EXPECT_THROW(Calculate(true), EInconsistentData);
  EXPECT_EQ(server.Commits(), commits);
  EXPECT_TRUE(server.Value(1, "PR_CHECK", check, "NET_WAGES").IsNull());
}

TEST_F(GrossToNetWholeCheck, ManualCheckOverrideAboveTheNet) {
  TaxRates({.oasdi = 0.062, .medicare = 0.0145});
  // The override of 150.00 replaces the 6.20 that the rate would give, while Medicare is still
  // worked out on the 100.00 of wages. On a regular check an override this far above the net
  // raises EInconsistentData, as OverrideWithinHalfACentOfTheNet shows; a manual check goes
  // negative instead.
  server.Update(1, "PR_CHECK", check,
                {{"CHECK_TYPE", Variant("M")}, {"OR_CHECK_OASDI", Variant(150.0)}});
  world.Line(check, typed, "U", 100);
  EXPECT_FALSE(Calculate());
  EXPECT_EQ(CheckCents("GROSS_WAGES"), 10000);
  EXPECT_EQ(CheckCents("EE_OASDI_TAXABLE_WAGES"), 10000);
  EXPECT_EQ(CheckCents("EE_OASDI_TAX"), 15000);
  EXPECT_EQ(CheckCents("EE_MEDICARE_TAX"), 145);
  EXPECT_EQ(CheckCents("FEDERAL_TAX"), 0);
  EXPECT_EQ(StateCents(zz, "STATE_TAX"), 0);
  // 100 - 150 - 1.45
  EXPECT_EQ(CheckCents("NET_WAGES"), -5145);
}

TEST_F(GrossToNetWholeCheck, ImportedCheckWithSomeTaxesGiven) {
  // The rates would give 100.00 federal, 14.50 Medicare and 20.00 state. The amounts written below
  // differ from these, so a tax that was calculated again instead of kept would show.
  TaxRates({.federal = 0.10, .oasdi = 0.062, .medicare = 0.0145, .state = 0.02});
  server.Update(1, "PR", pr, {{"PAYROLL_TYPE", Variant("I")}});
  server.Update(1, "PR_CHECK", check,
                {{"FEDERAL_TAXABLE_WAGES", Variant(1000.0)},
                 {"FEDERAL_TAX", Variant(88.0)},
                 {"EE_MEDICARE_TAXABLE_WAGES", Variant(1000.0)},
                 {"EE_MEDICARE_TAX", Variant(14.0)},
                 {"GROSS_WAGES", Variant(1000.0)}});
  world.Insert(1, "PR_CHECK_STATES",
               {{"PR_CHECK_NBR", Variant(check)},
                {"PR_NBR", Variant(pr)},
                {"EE_STATES_NBR", Variant(zz)},
                {"STATE_TAXABLE_WAGES", Variant(1000.0)},
                {"STATE_TAX", Variant(25.0)},
                {"STATE_OVERRIDE_TYPE", Variant("N")}});
  world.Line(check, typed, "U", 1000);
  world.Line(check, EDOf("D9", "DED"), "U", 40);
  EXPECT_FALSE(Calculate());
  // Given: federal 88, Medicare 14, state 25. Calculated: OASDI 62.
  EXPECT_EQ(CheckCents("GROSS_WAGES"), 100000);
  EXPECT_EQ(CheckCents("FEDERAL_TAX"), 8800);
  EXPECT_EQ(CheckCents("EE_MEDICARE_TAX"), 1400);
  EXPECT_EQ(CheckCents("EE_MEDICARE_GROSS_WAGES"), 100000);
  EXPECT_EQ(CheckCents("EE_OASDI_TAXABLE_WAGES"), 100000);
  EXPECT_EQ(CheckCents("EE_OASDI_TAX"), 6200);
  EXPECT_EQ(StateCents(zz, "STATE_TAX"), 2500);
  // The deduction as entered: 1000 - 62 - 14 - 88 - 25 - 40.
  EXPECT_EQ(CheckCents("NET_WAGES"), 77100);
}

}  // namespace
}  // namespace qx::test
