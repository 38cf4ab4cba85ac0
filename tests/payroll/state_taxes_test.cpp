// The state tax routines over the fake database server: the state "ZZ" of employee #77 with
// the test's status row and brackets, and a second state "YY" for reciprocity.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "classlib/runtime/qx_exceptions.h"
#include "classlib/util/date_utils.h"
#include "data/utils/payroll_rounding.h"
#include "dictionary/databases.h"
#include "payroll/gross_to_net/calc_thread_flags.h"
#include "payroll/gross_to_net/gross_to_net.h"
#include "payroll/taxes/employee_taxes.h"
#include "support/framework/framework_fixture.h"
#include "support/payroll/employee_tax_fixture.h"
#include "support/payroll/employee_tax_queries.h"
#include "support/payroll/gross_to_net_queries.h"
#include "support/payroll/payroll_fixture.h"
#include "support/payroll/payroll_world.h"

namespace qx::test {
namespace {

// Exercises CalculateStateTax from inside a running check calculation, on rows that are written
// beforehand. SetUp lays down one employee, the home state with its tax rows and a weekly check; a
// test then changes or adds rows and calls Run, which calculates the check with a hook that works
// out the state tax. Row changes have to come before Run, because the tax is computed during that
// call. Results come back in TStateTaxOfCheck and the fixture's limit field, or in variables
// captured by a test's own callback. The constant installs the framework environment during static
// initialization, before gtest starts the tests.
const bool kStateTaxesEnv = InstallFrameworkEnvironment();

using zb::Variant;

// Weekly check of 1,000.00 in "ZZ" (rounds to whole dollars): deduction 10 % + 500 up to
// 4000, one exemption of 1500, brackets 2 % / 4 % / 6 %: 1790 / 52 = 34.42 a week. "YY" has
// the same rows at twice the rates (68.85) and does not round.
class StateTaxes : public EmployeeTaxOnFakeDB {
 protected:
  // The base SetUp goes first because everything below works on inherited members. The order after
  // it follows the keys: the employee before the home state, the home state before its company key
  // is read back, the payroll before its check, and the check before its line and state row.
  void SetUp() override {
    EmployeeTaxOnFakeDB::SetUp();
    ee = world.PersonWithEmployees({co}, "77").employees[0];
    // Rate-based lines are calculated again before they are posted: a primary rate.
    world.Insert(1, "EE_RATES",
                 {{"EE_NBR", Variant(ee)},
                  {"RATE_NUMBER", Variant(1)},
                  {"RATE_AMOUNT", Variant(10.0)},
                  {"PRIMARY_RATE", Variant("Y")}});
    const Variant since = Variant::Date(zb::EncodeDate(2020, 1, 1));
    server.Update(1, "EE", ee, {{"EFFECTIVE_DATE", since}});
    world.ED("EA", "SAL", {{"EFFECTIVE_DATE", since}});
    regular = world.ED("EB", "REG", {{"EFFECTIVE_DATE", since}});
    zz = world.HomeState(co, ee, "ZZ", 40);
    // CalculateStateTax is called with the company's state key, not the employee's, so the
    // CO_STATES number is read back from the EE_STATES row.
    zzCo = server.Value(1, "EE_STATES", zz, "CO_STATES_NBR").AsInteger();
    SystemState(40, "ZZ", "Y", 1);
    SystemState(41, "YY", "N", 2);
    // Only the company gets "YY" here. The employee has no row for it until a test calls
    // AddSecondState, which is what the "not setup" messages depend on.
    yyCo = world.Insert(
        1, "CO_STATES",
        {{"CO_NBR", Variant(co)}, {"STATE", Variant("YY")}, {"SY_STATES_NBR", Variant(41)}});
    // The marital status keeps its trailing blank so that it equals the STATUS_TYPE "S " of the
    // system status row.
    for (int32_t s : {zz})
      server.Update(1, "EE_STATES", s,
                    {{"STATE_MARITAL_STATUS", Variant("S ")},
                     {"STATE_NUMBER_WITHHOLDING_ALLOW", Variant(1)},
                     {"EFFECTIVE_DATE", since}});
    pr = world.Payroll(co, kTaxTestCheckDay);
    // The weekly frequency turns the 1,000.00 line into 52,000 a year for the brackets and divides
    // the yearly tax by 52 again.
    check = world.Check(pr, world.Batch(pr), ee, {{"TAX_FREQUENCY", Variant("W")}});
    world.Line(check, regular, "U", 1000);
    // The check's own row for the state: not excluded and without an override, so the plain
    // withholding applies. ExcludedStateKeepsItsWages later flips its EXCLUDE_STATE.
    world.Insert(1, "PR_CHECK_STATES",
                 {{"PR_CHECK_NBR", Variant(check)},
                  {"EE_STATES_NBR", Variant(zz)},
                  {"PR_NBR", Variant(pr)},
                  {"EXCLUDE_STATE", Variant("N")},
                  {"STATE_OVERRIDE_TYPE", Variant("N")}});
  }

  // SY_STATES, one status row "S " and its brackets at factor times the base rates.
  void SystemState(int32_t nbr, const char* state, const char* round, double factor) {
    const double since = zb::EncodeDate(2020, 1, 1);
    // The system tables are written to database 0, while the company, employee and payroll rows of
    // this fixture go to database 1.
    world.Version(0, "SY_STATES",
                  {{"SY_STATES_NBR", Variant(nbr)},
                   {"STATE", Variant(state)},
                   {"ROUND_TO_NEAREST_DOLLAR", Variant(round)},
                   {"CAP_STATE_TAX_CREDIT", Variant("N")}},
                  since);
    // Derived from the state number (400 for "ZZ", 410 for "YY"), so the two states never share a
    // status row or its brackets.
    const int32_t status = nbr * 10;
    // On 52,000 a year, 10 % is 5,200 and the flat 500 makes 5,700, so the maximum of 4,000
    // decides and the minimum of 2,000 plays no part. Less one exemption of 1,500, 46,500 remains
    // for the brackets.
    world.Version(0, "SY_STATE_MARITAL_STATUS",
                  {{"SY_STATE_MARITAL_STATUS_NBR", Variant(status)},
                   {"SY_STATES_NBR", Variant(nbr)},
                   {"STATUS_TYPE", Variant("S ")},
                   {"STANDARD_DEDUCTION_MIN_AMOUNT", Variant(2000.0)},
                   {"STANDARD_DEDUCTION_PCNT_GROSS", Variant(0.10)},
                   {"STANDARD_DEDUCTION_FLAT_AMOUNT", Variant(500.0)},
                   {"STANDARD_DEDUCTION_MAX_AMOUNT", Variant(4000.0)},
                   {"STANDARD_PER_EXEMPTION_ALLOW", Variant(1500.0)},
                   {"PERSONAL_EXEMPTIONS", Variant(1.0)},
                   {"PER_DEPENDENT_ALLOWANCE", Variant(1000.0)},
                   {"DEDUCT_FEDERAL", Variant("N")},
                   {"DEDUCT_FICA", Variant("N")}},
                  since);
    // Stored with the middle bracket first, so the expected amounts hold only if the calculation
    // does not depend on row order. For 46,500 the brackets give 200 + 1,200 + 390 = 1,790; factor
    // 2 gives 3,580, or 68.85 a week.
    const double rows[][3] = {{10000, 40000, 0.04}, {0, 10000, 0.02}, {40000, 999999, 0.06}};
    for (const auto& r : rows)
      world.Version(0, "SY_STATE_TAX_CHART",
                    {{"SY_STATES_NBR", Variant(nbr)},
                     {"SY_STATE_MARITAL_STATUS_NBR", Variant(status)},
                     {"ENTRY_TYPE", Variant("S")},
                     {"MINIMUM", Variant(r[0])},
                     {"MAXIMUM", Variant(r[1])},
                     {"PERCENTAGE", Variant(r[2] * factor)}},
                    since);
  }

  // The employee's "YY" state.
  int32_t AddSecondState() {
    // Returns the EE_STATES key, which is what reciprocalEeStatesNbr is compared with. Status and
    // allowance match the home state, so the two taxes differ only through the system rows.
    return world.Insert(1, "EE_STATES",
                        {{"EE_NBR", Variant(ee)},
                         {"CO_STATES_NBR", Variant(yyCo)},
                         {"STATE_MARITAL_STATUS", Variant("S ")},
                         {"STATE_NUMBER_WITHHOLDING_ALLOW", Variant(1)},
                         {"EFFECTIVE_DATE", Variant::Date(zb::EncodeDate(2020, 1, 1))}});
  }

  // Calculates the check once and works out the state tax at the hook. With a callback, the
  // callback replaces the default home state calculation: the returned result then stays at its
  // defaults and limit is left untouched, so the callback has to capture what it needs.
  TStateTaxOfCheck Run(std::function<void(TGrossToNetRun&)> before = {}) {
    TStateTaxOfCheck result;
    int calls = 0;
    SetGrossToNetStepsHook([&](TGrossToNetRun& run) {
      ++calls;
      if (before) {
        before(run);
        return;
      }
      result = CalculateStateTax(Module(), run, zzCo);
      // Read inside the hook, straight after the tax, so that it belongs to this calculation.
      limit = Module().PercentOfTaxLimit();
    });
    Module().CalculateCheck(check, false, false, true, false);
    // Without this check a hook that never fired would go unnoticed wherever a test expects zero,
    // because result would simply keep its defaults.
    EXPECT_EQ(calls, 1);
    return result;
  }

  // Keys of the rows made in SetUp: zz is the employee's state row, zzCo and yyCo are company
  // state rows. Mixing the two kinds would look up the wrong table.
  int32_t ee = 0, regular = 0, zz = 0, zzCo = 0, yyCo = 0, pr = 0, check = 0;
  // Holds -1 until a Run without a callback stores the module's percent-of-tax limit.
  double limit = -1;
};

// The tax is rounded to whole dollars, but the limit keeps the cents: 1,790 / 52 = 34.42 gives a
// tax of 34 and a limit of 34.42.
TEST_F(StateTaxes, WithholdingRoundedToDollars) {
  const TStateTaxOfCheck r = Run();
  EXPECT_EQ(TaxCentsOf(r.taxableWages), 100000);
  EXPECT_EQ(r.tax, 34);
  EXPECT_EQ(TaxCentsOf(limit), 3442);
  EXPECT_EQ(r.reciprocalTax, 0);
}

TEST_F(StateTaxes, EDOverrideAndSetupRun) {
  const int32_t bonus =
      world.ED("EC", "BON", {{"EFFECTIVE_DATE", Variant::Date(zb::EncodeDate(2020, 1, 1))}});
  world.Line(check, bonus, "U", 100);
  // The override belongs to system state 40, the home state, and to the bonus E/D alone. Its 5.00
  // comes from the value 500, not from the 100.00 line, yet the line still counts in the taxable
  // wages, which rise to 1,100.
  world.Version(1, "CL_E_D_STATE_EXMPT_EXCLD",
                {{"CL_E_DS_NBR", Variant(bonus)},
                 {"SY_STATES_NBR", Variant(40)},
                 {"EMPLOYEE_EXEMPT_EXCLUDE_STATE", Variant("I")},
                 {"EMPLOYEE_STATE_OR_TYPE", Variant("A")},
                 {"EMPLOYEE_STATE_OR_VALUE", Variant(500.0)}},
                zb::EncodeDate(2020, 1, 1));
  // 5.00 from the E/D (500 x 0.01) plus the withholding of the other 1000.
  TStateTaxOfCheck r = Run();
  EXPECT_EQ(TaxCentsOf(r.taxableWages), 110000);
  EXPECT_EQ(TaxCentsOf(limit), 3942);
  EXPECT_EQ(r.tax, 39);
  // With payroll type "E" the same check is no longer rounded to dollars, so the tax itself
  // becomes 39.42.
  server.Update(1, "PR", pr, {{"PAYROLL_TYPE", Variant("E")}});
  r = Run();
  EXPECT_EQ(TaxCentsOf(r.tax), 3942);
}

TEST_F(StateTaxes, ExcludedStateKeepsItsWages) {
  // Key 1 is the PR_CHECK_STATES row inserted by SetUp; the update relies on the first row of that
  // table getting this number.
  server.Update(1, "PR_CHECK_STATES", 1, {{"EXCLUDE_STATE", Variant("Y")}});
  const TStateTaxOfCheck r = Run();
  EXPECT_EQ(TaxCentsOf(r.taxableWages), 100000);
  EXPECT_EQ(r.tax, 0);
}

// One reciprocal method with its expected tax in cents. The meaning of amount depends on method:
// dollars for 'F', a fraction of the wages for 'P'; the 'D' and 'U' cases leave it at 0.
struct StateReciprocityCase {
  const char* what;
  char method;
  double amount;
  int64_t cents;
};

// WithParamInterface adds only the parameter. TestWithParam would bring in testing::Test a second
// time, next to the one inherited through StateTaxes.
class StateReciprocity : public StateTaxes,
                         public testing::WithParamInterface<StateReciprocityCase> {};

TEST_P(StateReciprocity, TaxOfTheOtherState) {
  const StateReciprocityCase& c = GetParam();
  const int32_t yy = AddSecondState();
  // The home state points to the other state by company key; the calculation has to find the
  // employee's own row for it, which the test checks against yy.
  server.Update(1, "EE_STATES", zz,
                {{"RECIPROCAL_METHOD", Variant(std::string(1, c.method))},
                 {"RECIPROCAL_CO_STATES_NBR", Variant(yyCo)},
                 {"RECIPROCAL_AMOUNT_PERCENTAGE", Variant(c.amount)}});
  const TStateTaxOfCheck r = Run();
  EXPECT_EQ(r.reciprocalEeStatesNbr, yy);
  EXPECT_EQ(TaxCentsOf(r.reciprocalTax), c.cents);
  // Reciprocity is reported separately and leaves the home state's rounded tax as it was.
  EXPECT_EQ(r.tax, 34);
}

// The difference is taken before rounding: 68.846 - 34.423 = 34.423, hence 3442 and not the 3443
// that the rounded amounts would give. It also uses the home tax before dollar rounding, since
// 68.85 - 34 would be 34.85. Percentage is 1,000 x 0.01 = 10.00.
INSTANTIATE_TEST_SUITE_P(Methods, StateReciprocity,
                         testing::Values(StateReciprocityCase{"Difference", 'D', 0,
                                                              3442},  // 68.85 - 34.42
                                         StateReciprocityCase{"Full", 'U', 0, 6885},
                                         StateReciprocityCase{"Flat", 'F', 12.5, 1250},
                                         StateReciprocityCase{"Percentage", 'P', 0.01, 1000}),
                         [](const testing::TestParamInfo<StateReciprocityCase>& info) {
                           return std::string(info.param.what);
                         });

// A method is set but no reciprocal state key. The exception is caught inside the callback, so it
// does not pass through CalculateCheck and Run can still count the hook call.
TEST_F(StateTaxes, ReciprocalStateNotDefined) {
  server.Update(1, "EE_STATES", zz, {{"RECIPROCAL_METHOD", Variant("U")}});
  std::string message;
  Run([&](TGrossToNetRun& run) {
    try {
      CalculateStateTax(Module(), run, zzCo);
    } catch (const EInconsistentData& e) {
      message = e.MessageText();
    }
  });
  EXPECT_EQ(message,
            "Can not reciprocate because reciprocal state is not defined for employee #77");
}

// "YY" exists for the company but not for the employee. Reaching it through reciprocity and asking
// for it directly give different messages; each call has its own try block, so the first exception
// does not keep the second call from running.
TEST_F(StateTaxes, ReciprocalOrOwnStateNotSetUp) {
  server.Update(1, "EE_STATES", zz,
                {{"RECIPROCAL_METHOD", Variant("U")}, {"RECIPROCAL_CO_STATES_NBR", Variant(yyCo)}});
  std::string reciprocal, own;
  Run([&](TGrossToNetRun& run) {
    try {
      CalculateStateTax(Module(), run, zzCo);
    } catch (const EInconsistentData& e) {
      reciprocal = e.MessageText();
    }
    try {
      CalculateStateTax(Module(), run, yyCo);
    } catch (const EInconsistentData& e) {
      own = e.MessageText();
    }
  });
  EXPECT_EQ(reciprocal, "Can not reciprocate because state YY is not setup for the employee #77");
  EXPECT_EQ(own, "State YY is not setup for the employee #77");
}

TEST_F(StateTaxes, TeamOverrideMovesLinesWithoutState) {
  const int32_t yy = AddSecondState();
  // Type "O" together with a state key sends the team's lines to that state. The "D" team below
  // names no state, and its line stays with the home state.
  const int32_t team = world.Insert(
      1, "CO_TEAM", {{"HOME_STATE_TYPE", Variant("O")}, {"HOME_CO_STATES_NBR", Variant(yyCo)}});
  const int32_t ownTeam = world.Insert(1, "CO_TEAM", {{"HOME_STATE_TYPE", Variant("D")}});
  world.Line(check, regular, "U", 300, {{"CO_TEAM_NBR", Variant(team)}});
  world.Line(check, regular, "U", 50, {{"CO_TEAM_NBR", Variant(ownTeam)}});
  // A line that names an employee state goes there without needing a team: 300 + 20 = 320 for
  // "YY", against 1,000 + 50 for the home state.
  world.Line(check, regular, "U", 20, {{"EE_STATES_NBR", Variant(yy)}});
  world.Insert(1, "PR_CHECK_STATES",
               {{"PR_CHECK_NBR", Variant(check)},
                {"EE_STATES_NBR", Variant(yy)},
                {"PR_NBR", Variant(pr)},
                {"EXCLUDE_STATE", Variant("N")},
                {"STATE_OVERRIDE_TYPE", Variant("N")}});
  TStateTaxOfCheck home, other;
  Run([&](TGrossToNetRun& run) {
    home = CalculateStateTax(Module(), run, zzCo);
    other = CalculateStateTax(Module(), run, yyCo);
  });
  // The home state keeps the lines without a state or override; the team's go to YY.
  EXPECT_EQ(TaxCentsOf(home.taxableWages), 105000);
  EXPECT_EQ(TaxCentsOf(other.taxableWages), 32000);
}

// Two earlier payrolls carry shortfalls, 7.00 from 14 days before and 5.00 from 7 days before.
// Taking the older one would give 41 and adding both would give 46, so 39 shows that only the
// latest counts.
TEST_F(StateTaxes, EarlierShortfallOfTheLatestCheck) {
  for (double shortfall : {7.0, 5.0}) {
    const int32_t earlier =
        world.Payroll(co, kTaxTestCheckDay - (shortfall == 7 ? 14 : 7), {{"STATUS", Variant("P")}});
    const int32_t c = world.Check(earlier, world.Batch(earlier), ee);
    world.Insert(1, "PR_CHECK_STATES",
                 {{"PR_CHECK_NBR", Variant(c)},
                  {"EE_STATES_NBR", Variant(zz)},
                  {"PR_NBR", Variant(earlier)},
                  {"STATE_SHORTFALL", Variant(shortfall)}});
  }
  // 34.42 + 5 (the latest) = 39.42, in dollars 39.
  const TStateTaxOfCheck r = Run();
  EXPECT_EQ(r.tax, 39);
  // The shortfall has to come from a single call of this named query, not one per earlier check.
  EXPECT_EQ(NamedCallCount("StateShortfall"), 1u);
}

}  // namespace
}  // namespace qx::test
