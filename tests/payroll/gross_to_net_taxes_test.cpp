// The taxes of a check in the company's order, their booking against the net, the state
// list and the rows of the check's states, worked out by hand on the test's own rates.
#include <gtest/gtest.h>

#include <string>

#include "classlib/runtime/qx_exceptions.h"
#include "dictionary/databases.h"
#include "payroll/gross_to_net/taxes_order.h"
#include "support/framework/framework_fixture.h"
#include "support/payroll/gross_to_net_steps_support.h"

namespace qx::test {
namespace {

const bool kGrossToNetTaxesEnv = InstallFrameworkEnvironment();

using zb::Variant;

// L locals, D SDI, F federal, S state, U SUI.
std::string TaxOrderLetters(const std::vector<TGrossToNetTaxStep>& order) {
  std::string out;
  // The enumerator's value is the index into the letters, so the text must follow the enum's
  // order, from 0 for the locals to 4 for SUI. A step added or moved in the enum needs its letter
  // moved here too.
  for (TGrossToNetTaxStep step : order) out += "LDFSU"[static_cast<int>(step)];
  return out;
}

struct TaxOrderCase {
  const char* statesFirst;
  const char* localsFirst;
  const char* order;
};

// SDI goes first in all rows but the first, where the locals do. N puts federal ahead of the
// state, Y and S put it after the state and SUI, and S swaps those two. With an empty states
// setting SUI drops out of the order altogether.
const TaxOrderCase kTaxOrderCases[] = {
    {"N", "Y", "LDFSU"}, {"N", "N", "DFSUL"}, {"Y", "Y", "DSULF"}, {"Y", "N", "DSUFL"},
    {"S", "Y", "DUSLF"}, {"S", "N", "DUSFL"}, {"", "N", "DSFL"},   {"", "Y", "DSLF"},
};

TEST(GrossToNetTaxOrder, FollowsTheCompanysTwoSettings) {
  for (const TaxOrderCase& c : kTaxOrderCases)
    EXPECT_EQ(TaxOrderLetters(GrossToNetTaxOrder(c.statesFirst, c.localsFirst)), c.order)
        << "'" << c.statesFirst << "' '" << c.localsFirst << "'";
}

class GrossToNetTaxes : public GrossToNetOnFakeDB {};

// Uses the table again on a whole check, so the order the function returns is compared with the
// order in which the taxes really reach the net.
class TaxOrderOnACheck : public GrossToNetTaxes,
                         public testing::WithParamInterface<TaxOrderCase> {};

// Every tax is 60 % of 1,000.00: the first step takes 600.00, the second the 400.00 left
// (with a shortfall of 200.00, except SUI, which is cut), the later ones nothing.
TEST_P(TaxOrderOnACheck, FirstStepIsPaid) {
  const TaxOrderCase& c = GetParam();
  // OASDI and Medicare keep a zero rate, so the first step of the order meets the full 1,000.00.
  TaxRates({.federal = 0.6, .state = 0.6, .sdi = 0.6});
  const std::pair<int32_t, int32_t> suiAndLocal = SuiAndLocal(0.6, 0.6);
  const int32_t coSui = suiAndLocal.first, eeLocal = suiAndLocal.second;
  server.Update(1, "CO", co,
                {{"CALCULATE_STATES_FIRST", Variant(c.statesFirst)},
                 {"CALCULATE_LOCALS_FIRST", Variant(c.localsFirst)}});
  world.Line(check, typed, "U", 1000);
  EXPECT_TRUE(Calculate());
  const std::string order = c.order;
  const auto taken = [&](char letter) -> int64_t {
    switch (letter) {
      case 'L':
        return GrossToNetCents(LocalField(eeLocal, "LOCAL_TAX"));
      case 'D':
        return StateCents(zz, "EE_SDI_TAX");
      case 'F':
        return CheckCents("FEDERAL_TAX");
      case 'S':
        return StateCents(zz, "STATE_TAX");
      default:
        return GrossToNetCents(SuiField(coSui, "SUI_TAX"));
    }
  };
  for (char letter : std::string("LDFSU")) {
    const size_t at = order.find(letter);
    // The place in the order gives the amount. With DSFL, SDI takes 600.00, the state the 400.00
    // left, federal and the local 0, while SUI, which has no step, reads as -1 and not as a booked
    // 0.
    const int64_t expected = at == std::string::npos ? -1 : at == 0 ? 60000 : at == 1 ? 40000 : 0;
    EXPECT_EQ(taken(letter), expected) << letter;
  }
  const char second = order[1];
  const int64_t shortfall = second == 'D'   ? StateCents(zz, "EE_SDI_SHORTFALL")
                            : second == 'S' ? StateCents(zz, "STATE_SHORTFALL")
                            : second == 'F' ? CheckCents("FEDERAL_SHORTFALL")
                            : second == 'L'
                                ? GrossToNetCents(LocalField(eeLocal, "LOCAL_SHORTFALL"))
                                : 20000;  // SUI keeps none
  EXPECT_EQ(shortfall, 20000);
  EXPECT_EQ(CheckCents("NET_WAGES"), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, TaxOrderOnACheck, testing::ValuesIn(kTaxOrderCases),
                         [](const testing::TestParamInfo<TaxOrderCase>& info) {
                           return std::string("S") +
                                  (*info.param.statesFirst ? info.param.statesFirst : "none") +
                                  "_L" + info.param.localsFirst;
                         });

TEST_F(GrossToNetTaxes, SdiShortfallOnARegularCheckNotOnAManualOne) {
  // OASDI 90 % leaves 100.00 of 1,000.00; SDI 12 % is 120.00.
  TaxRates({.oasdi = 0.9, .sdi = 0.12});
  world.Line(check, typed, "U", 1000);
  EXPECT_TRUE(Calculate());
  EXPECT_EQ(CheckCents("EE_OASDI_TAX"), 90000);
  EXPECT_EQ(StateCents(zz, "EE_SDI_TAX"), 10000);
  EXPECT_EQ(StateCents(zz, "EE_SDI_SHORTFALL"), 2000);
  EXPECT_EQ(CheckCents("NET_WAGES"), 0);

  // As a manual check the same rows take the full 120.00 of SDI from the 100.00 left, so the net
  // goes to -20.00 and there is nothing to record as a shortfall.
  server.Update(1, "PR_CHECK", check, {{"CHECK_TYPE", Variant("M")}});
  ForgetLoadedPayroll();
  EXPECT_FALSE(Calculate());
  EXPECT_EQ(StateCents(zz, "EE_SDI_TAX"), 12000);
  EXPECT_EQ(StateCents(zz, "EE_SDI_SHORTFALL"), 0);
  EXPECT_EQ(CheckCents("NET_WAGES"), -2000);
}

TEST_F(GrossToNetTaxes, OasdiEqualToTheNetTakesItWithoutShortfall) {
  TaxRates({.oasdi = 1.0, .sdi = 0.01});
  world.Line(check, typed, "U", 1000);
  // SDI then finds nothing left: 10.00 short.
  EXPECT_TRUE(Calculate());
  // A tax of exactly the net is the boundary: it is taken in full and its taxable wages are not
  // lowered. The true from Calculate is due to SDI, not to OASDI.
  EXPECT_EQ(CheckCents("EE_OASDI_TAX"), 100000);
  EXPECT_EQ(CheckCents("EE_OASDI_TAXABLE_WAGES"), 100000);
  EXPECT_EQ(StateCents(zz, "EE_SDI_TAX"), 0);
  EXPECT_EQ(CheckCents("NET_WAGES"), 0);
}

TEST_F(GrossToNetTaxes, OverrideWithinHalfACentOfTheNet) {
  server.Update(1, "PR_CHECK", check, {{"OR_CHECK_OASDI", Variant(50.0)}});
  // The override of 50.00 is 0.004 above the net, less than half a cent, and is accepted. With the
  // 49.99 written further down the gap is a whole cent and the check is refused.
  const int32_t line = world.Line(check, typed, "U", 49.996);
  Calculate();
  // Accepted and cut to the net (unrounded).
  EXPECT_DOUBLE_EQ(CheckField("EE_OASDI_TAX").AsDouble(), 49.996);
  EXPECT_EQ(CheckCents("NET_WAGES"), 0);

  server.Update(1, "PR_CHECK_LINES", line, {{"AMOUNT", Variant(49.99)}});
  ForgetLoadedPayroll();
  EXPECT_EQ(Raised(), std::make_pair(std::string("EInconsistentData"),
                                     std::string("The tax amounts entered will create a negative "
                                                 "check. Please, change them. EE #77")));
}

TEST_F(GrossToNetTaxes, BackupWithholdingCutToTheNet) {
  server.Update(1, "PR_CHECK", check, {{"OR_CHECK_BACK_UP_WITHHOLDING", Variant(30.0)}});
  world.Line(check, typed, "U", 20);
  EXPECT_FALSE(Calculate());
  // The override field is both input and result: the run writes the 20.00 it could take over the
  // 30.00 entered. An OASDI override above the net of a regular check is refused instead.
  EXPECT_EQ(CheckCents("OR_CHECK_BACK_UP_WITHHOLDING"), 2000);
  EXPECT_EQ(CheckCents("NET_WAGES"), 0);
}

TEST_F(GrossToNetTaxes, StaleStateRowGoesUnlessOverridden) {
  const int32_t yy = SecondState(0.01, 0);
  world.Line(check, typed, "U", 1000);
  // No line is paid in YY, so its row with 9.00 of tax is a leftover. The first run has to drop it
  // and still have a row for ZZ, where the earnings are.
  const int32_t row = world.Insert(1, "PR_CHECK_STATES",
                                   {{"PR_CHECK_NBR", Variant(check)},
                                    {"PR_NBR", Variant(pr)},
                                    {"EE_STATES_NBR", Variant(yy)},
                                    {"STATE_TAX", Variant(9.0)},
                                    {"STATE_OVERRIDE_TYPE", Variant("N")}});
  Calculate();
  EXPECT_TRUE(StateField(yy, "PR_CHECK_STATES_NBR").IsNull());
  EXPECT_FALSE(StateField(zz, "PR_CHECK_STATES_NBR").IsNull());

  // The override value alone makes the difference; the type stays N. The first run dropped the row
  // from the loaded data, so it is loaded again from the server before the second.
  server.Update(1, "PR_CHECK_STATES", row, {{"STATE_OVERRIDE_VALUE", Variant(5.0)}});
  ForgetLoadedPayroll();
  Calculate();
  // Kept and taxed again from 0: no wages in YY.
  EXPECT_EQ(StateCents(yy, "STATE_TAX"), 0);
  EXPECT_EQ(StateCents(yy, "STATE_TAXABLE_WAGES"), 0);
}

TEST_F(GrossToNetTaxes, ReciprocalAmountAddedToThatStatesRow) {
  TaxRates({.state = 0.02});
  const int32_t yy = SecondState(0.02, 0);
  // The 12.50 acts as an amount under method F, not as a percentage. It goes into the row of YY
  // and does not lower the 20.00 of ZZ.
  server.Update(1, "EE_STATES", zz,
                {{"RECIPROCAL_METHOD", Variant("F")},
                 {"RECIPROCAL_CO_STATES_NBR", Variant(yyCo)},
                 {"RECIPROCAL_AMOUNT_PERCENTAGE", Variant(12.5)}});
  world.Line(check, typed, "U", 1000);
  world.Line(check, typed, "U", 500, {{"EE_STATES_NBR", Variant(yy)}});
  Calculate();
  // ZZ: 2 % of 1,000.00. YY: 12.50 from ZZ, then its own 2 % of 500.00.
  EXPECT_EQ(StateCents(zz, "STATE_TAX"), 2000);
  EXPECT_EQ(StateCents(yy, "STATE_TAX"), 2250);
  EXPECT_EQ(CheckCents("NET_WAGES"), 150000 - 2000 - 2250);
}

TEST_F(GrossToNetTaxes, ImportedFieldsStay) {
  TaxRates({.oasdi = 0.062});
  server.Update(1, "PR", pr, {{"PAYROLL_TYPE", Variant("I")}});
  // 31.00 is 6.2 % of the given 500.00, while the line would give 62.00 on 1,000.00. The tips are
  // the exception among the given fields: their 7.00 does not stay.
  server.Update(1, "PR_CHECK", check,
                {{"EE_OASDI_TAXABLE_WAGES", Variant(500.0)},
                 {"EE_OASDI_TAX", Variant(31.0)},
                 {"EE_OASDI_TAXABLE_TIPS", Variant(7.0)}});
  world.Line(check, typed, "U", 1000);
  Calculate();
  EXPECT_EQ(CheckCents("EE_OASDI_TAXABLE_WAGES"), 50000);
  EXPECT_EQ(CheckCents("EE_OASDI_TAX"), 3100);
  EXPECT_EQ(CheckCents("EE_OASDI_TAXABLE_TIPS"), 0);
  // Its gross wages were not given: they take the taxable wages.
  EXPECT_EQ(CheckCents("EE_OASDI_GROSS_WAGES"), 50000);
  // Medicare was empty: calculated (rate 0).
  EXPECT_EQ(CheckCents("EE_MEDICARE_TAXABLE_WAGES"), 100000);
  EXPECT_EQ(CheckCents("NET_WAGES"), 96900);
}

TEST_F(GrossToNetTaxes, StateSetUpErrors) {
  world.Line(check, typed, "U", 100);
  server.Update(1, "EE_STATES", zz, {{"SDI_APPLY_CO_STATES_NBR", Variant::Null()}});
  EXPECT_EQ(Raised(), std::make_pair(std::string("EEmployeeStateNotSetup"),
                                     std::string("Employee #77 does not have SDI state setup.")));
  // The SDI state is still missing at this point, so the second message also fixes the order of
  // the checks: the home state is looked at first.
  server.Update(1, "EE", ee, {{"HOME_TAX_EE_STATES_NBR", Variant::Null()}});
  // The run before left the employee table open, and it has to be closed for the next one to read
  // the changed row.
  DM_EMPLOYEE()->GetEE()->Close();
  EXPECT_EQ(Raised(),
            std::make_pair(std::string("EEmptyEEHomeState"),
                           std::string("Employee #77 home state is empty! Check calculation has "
                                       "been stopped.")));
}

TEST_F(GrossToNetTaxes, CalculatorGivesTheSameCheckTwice) {
  TaxRates({.state = 0.02});
  world.Line(check, typed, "U", 1000);
  world.Insert(1, "PR_CHECK_STATES",
               {{"PR_CHECK_NBR", Variant(check)},
                {"PR_NBR", Variant(pr)},
                {"EE_STATES_NBR", Variant(zz)},
                {"STATE_OVERRIDE_TYPE", Variant("N")}});
  CalculateOnDataSets();
  EXPECT_EQ(StateCents(zz, "STATE_TAX"), 2000);
  EXPECT_EQ(CheckCents("NET_WAGES"), 98000);
  // Runs on the data sets as the first run left them, with 20.00 already in STATE_TAX. The tax
  // must start from zero again; adding to the row would give 40.00.
  CalculateOnDataSets();
  EXPECT_EQ(StateCents(zz, "STATE_TAX"), 2000);
  EXPECT_EQ(CheckCents("NET_WAGES"), 98000);
}

}  // namespace
}  // namespace qx::test
