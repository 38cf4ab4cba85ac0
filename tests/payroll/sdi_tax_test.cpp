// The SDI of a check over the fake server: the set-up as of the check date, the stored
// checks of the year with the rate versions in force at their dates, the person's wages in
// another company, the check's lines and its state row. Every amount worked out by hand.
//
// California (SY_STATES 5): 1 % from 2020 (maximum wage 5,000, no weekly cap) and 1.2 % from
// 1 July 2024. Employee #77 paid bi-weekly; the check of Friday 6 September 2024 has one
// regular line of 1,000.00 without a state (the home state counts).
#include "payroll/taxes/sdi_tax.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>

#include "classlib/runtime/qx_exceptions.h"
#include "classlib/util/date_utils.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "payroll/gross_to_net/calc_thread_flags.h"
#include "payroll/taxes/historical_taxes.h"
#include "support/framework/framework_fixture.h"
#include "support/payroll/payroll_fixture.h"
#include "support/payroll/payroll_world.h"
#include "support/payroll/sdi_sui_local_queries.h"

namespace qx::test {
namespace {

const bool kSdiTaxEnv = InstallFrameworkEnvironment();

using zb::EncodeDate;
using zb::Variant;

constexpr double kSdiCheckDay = 45541;  // Friday 6 September 2024
constexpr int32_t kCalifornia = 5, kNewYork = 6, kHawaii = 7, kNewMexico = 8, kNoRate = 9;

class SdiTax : public TaxStepOnFakeDB {
 protected:
  void SetUp() override {
    TaxStepOnFakeDB::SetUp();
    // Rows of tables with versions take effect at the clock: from 2020 on.
    const double y2020 = EncodeDate(2020, 1, 1);
    server.SetNow(y2020);
    californiaEarly = StateVersion(kCalifornia, "CA", 0.01, 0, 5000, y2020);
    californiaLate = StateVersion(kCalifornia, "CA", 0.012, 0, 5000, EncodeDate(2024, 7, 1));
    StateVersion(kNewYork, "NY", 0.005, 0, 0, y2020);
    StateVersion(kHawaii, "HI", 0.005, 0, 0, y2020);
    StateVersion(kNewMexico, "NM", 2.0, 0, 0, y2020);
    StateVersion(kNoRate, "ZZ", 0, 0, 0, y2020);
    co = world.Company();
    otherCo = world.Company();
    const auto person = world.PersonWithEmployees({co, otherCo}, "77");
    ee = person.employees[0];
    otherEe = person.employees[1];
    eeState = world.HomeState(co, ee, "CA", kCalifornia);
    coState = server.Value(1, "EE_STATES", eeState, "CO_STATES_NBR").AsInteger();
    server.Update(1, "EE_STATES", eeState, {{"SDI_APPLY_CO_STATES_NBR", Variant(coState)}});
    otherEeState = world.HomeState(otherCo, otherEe, "CA", kCalifornia);
    regular = world.ED("EB", "REG");
    pr = world.Payroll(co, kSdiCheckDay);
    batch = world.Batch(pr);
  }

 public:
  int32_t StateVersion(int32_t nbr, const char* state, double rate, double weeklyCap,
                       double maxWage, double effective) {
    return world.Version(0, "SY_STATES",
                         {{"SY_STATES_NBR", Variant(nbr)},
                          {"STATE", Variant(state)},
                          {"EE_SDI_RATE", Variant(rate)},
                          {"WEEKLY_SDI_TAX_CAP", Variant(weeklyCap)},
                          {"EE_SDI_MAXIMUM_WAGE", Variant(maxWage)}},
                         effective);
  }
  // A stored check of an earlier payroll (STATUS 'P') with its SDI row.
  void StoredCheck(int32_t company, int32_t employee, int32_t state, double day, double wages,
                   double tax) {
    const int32_t payroll = world.Payroll(company, day, {{"STATUS", Variant("P")}});
    const int32_t c =
        world.Check(payroll, world.Batch(payroll), employee, {{"TAX_FREQUENCY", Variant("B")}});
    world.Insert(1, "PR_CHECK_STATES",
                 {{"PR_CHECK_NBR", Variant(c)},
                  {"PR_NBR", Variant(payroll)},
                  {"EE_STATES_NBR", Variant(state)},
                  {"EE_SDI_TAXABLE_WAGES", Variant(wages)},
                  {"EE_SDI_TAX", Variant(tax)}});
  }
  // A check of this payroll with its state row.
  int32_t PayrollCheck(AnsiString frequency, PayrollWorld::Values stateValues = {}) {
    const int32_t c = world.Check(pr, batch, ee, {{"TAX_FREQUENCY", Variant(frequency)}});
    stateValues.emplace_back("PR_CHECK_NBR", Variant(c));
    stateValues.emplace_back("PR_NBR", Variant(pr));
    stateValues.emplace_back("EE_STATES_NBR", Variant(eeState));
    world.Insert(1, "PR_CHECK_STATES", stateValues);
    return c;
  }

  TSdiCheckResult Calculate(int32_t checkNbr, zb::TDateTime next = 0) {
    return CalculateAfter(checkNbr, nullptr, next);
  }
  // The check's SDI after a change of the loaded datasets (rows the server would not keep).
  TSdiCheckResult CalculateAfter(int32_t checkNbr,
                                 const std::function<void(const TGrossToNetDataSets&)>& change,
                                 zb::TDateTime next = 0) {
    server.SetNow(kSdiCheckDay + 30);
    HistoricalTaxes()->RefreshAsOf(kSdiCheckDay + 1 - 1.0 / 1440);
    const TGrossToNetDataSets ds = OpenTaxStepDataSets(pr);
    if (change) change(ds);
    asked.clear();
    return CalculateSDI(checkNbr, coState, ds, [&](char frequency, zb::TDateTime after) {
      asked.push_back(frequency);
      EXPECT_EQ(after, kSdiCheckDay);
      return next;
    });
  }

  PayrollWorld world{server};
  double lineAmount = 1000;
  int32_t californiaEarly = 0, californiaLate = 0, co = 0, otherCo = 0, ee = 0, otherEe = 0,
          eeState = 0;
  int32_t coState = 0, otherEeState = 0, regular = 0, pr = 0, batch = 0;
  std::string asked;
};

void ExpectSdi(const TSdiCheckResult& r, double tax, double taxable, double gross) {
  EXPECT_NEAR(r.tax, tax, 1e-9);
  EXPECT_NEAR(r.taxableWages, taxable, 1e-9);
  EXPECT_NEAR(r.grossWages, gross, 1e-9);
}

TEST_F(SdiTax, LinesCountThroughTheirStateAndExemptions) {
  // A second company state whose employee row sends its SDI to California, and a third
  // that keeps its own.
  const int32_t toCalifornia = world.Insert(
      1, "EE_STATES",
      {{"EE_NBR", Variant(ee)},
       {"CO_STATES_NBR",
        Variant(world.Insert(
            1, "CO_STATES",
            {{"CO_NBR", Variant(co)}, {"STATE", Variant("AZ")}, {"SY_STATES_NBR", Variant(20)}}))},
       {"SDI_APPLY_CO_STATES_NBR", Variant(coState)}});
  const int32_t ownCoState = world.Insert(
      1, "CO_STATES",
      {{"CO_NBR", Variant(co)}, {"STATE", Variant("NV")}, {"SY_STATES_NBR", Variant(21)}});
  const int32_t keepsOwn = world.Insert(1, "EE_STATES",
                                        {{"EE_NBR", Variant(ee)},
                                         {"CO_STATES_NBR", Variant(ownCoState)},
                                         {"SDI_APPLY_CO_STATES_NBR", Variant(ownCoState)}});
  const int32_t stateExempt = world.ED("EC", "BON");
  world.Insert(0, "SY_STATE_EXEMPTIONS",
               {{"SY_STATES_NBR", Variant(kCalifornia)},
                {"E_D_CODE_TYPE", Variant("EC")},
                {"EXEMPT_EMPLOYEE_SDI", Variant("Y")}});
  const int32_t clientExempt = world.ED("ED", "COM");
  const int32_t clientBlocked = world.ED("EE", "TIP");
  for (const auto& [ed, letter] : {std::pair{clientExempt, "X"}, std::pair{clientBlocked, "E"}})
    world.Insert(1, "CL_E_D_STATE_EXMPT_EXCLD",
                 {{"SY_STATES_NBR", Variant(kCalifornia)},
                  {"CL_E_DS_NBR", Variant(ed)},
                  {"EMPLOYEE_EXEMPT_EXCLUDE_SDI", Variant(letter)}});
  const int32_t sheltered = world.ED("DA", "401");
  const int32_t childSupport = world.ED("DQ", "CS");

  const int32_t c = PayrollCheck("B");
  world.Line(c, regular, "U", 1000);                                             // home: counts
  world.Line(c, regular, "U", 200, {{"EE_STATES_NBR", Variant(toCalifornia)}});  // counts
  world.Line(c, regular, "U", 300, {{"EE_STATES_NBR", Variant(keepsOwn)}});      // elsewhere
  world.Line(c, stateExempt, "U", 400);    // exempt by the state
  world.Line(c, clientExempt, "U", 500);   // "X": exempt in the client's table
  world.Line(c, clientBlocked, "U", 600);  // "E" in the client's table is no SDI exemption
  world.Line(c, sheltered, "U", 100);      // sheltered deduction: less wages
  world.Line(c, childSupport, "U", 50);    // other deductions do not count
  // 1000 + 200 + 600 - 100 = 1700 at 1.2 %
  ExpectSdi(Calculate(c), 20.4, 1700, 1700);
}

TEST_F(SdiTax, EarlierCheckOfThePayrollCountsUnrounded) {
  // 333.33 at 1.2 % = 3.99996 due, nothing withheld: the difference is added unrounded.
  const int32_t first =
      PayrollCheck("B", {{"EE_SDI_TAXABLE_WAGES", Variant(333.33)}, {"EE_SDI_TAX", Variant(0.0)}});
  world.Line(first, regular, "U", 333.33);
  const int32_t c = PayrollCheck("B");
  world.Line(c, regular, "U", 1000);
  ExpectSdi(Calculate(c), 12 + 3.99996, 1000, 1000);
  // The later check does not count for the earlier one.
  ExpectSdi(Calculate(first), 333.33 * 0.012, 333.33, 333.33);
}

TEST_F(SdiTax, EarlierChecksCountWithTheirFirstRowOfTheState) {
  const int32_t other = world.PersonWithEmployees({co}, "88").employees[0];
  const int32_t othersState = world.HomeState(co, other, "CA", kCalifornia);
  const auto stateRow = [&](int32_t check, const Variant& state, double wages, double tax) {
    world.Insert(1, "PR_CHECK_STATES",
                 {{"PR_CHECK_NBR", Variant(check)},
                  {"PR_NBR", Variant(pr)},
                  {"EE_STATES_NBR", state},
                  {"EE_SDI_TAXABLE_WAGES", Variant(wages)},
                  {"EE_SDI_TAX", Variant(tax)}});
  };
  const auto check = [&](int32_t employee) {
    return world.Check(pr, batch, employee, {{"TAX_FREQUENCY", Variant("B")}});
  };
  // The payroll's checks in their order; the employee's rows of his state unless said.
  const int32_t first = check(ee);
  stateRow(first, Variant(eeState), 2000, 24);
  const int32_t othersFirst = check(other);
  stateRow(othersFirst, Variant(othersState), 3000, 36);
  const int32_t moved = check(ee);  // put in another payroll below
  stateRow(moved, Variant(eeState), 800, 0);
  const int32_t second = check(ee);
  stateRow(second, Variant(), 100, 0);             // no state: matches none
  stateRow(second, Variant(othersState), 200, 0);  // another state
  stateRow(second, Variant(eeState), 2500, 29);    // the first of the state: counts
  stateRow(second, Variant(eeState), 700, 0);      // a second one: does not
  const int32_t c = PayrollCheck("B");
  world.Line(c, regular, "U", 1000);
  stateRow(check(ee), Variant(eeState), 900, 0);  // later
  stateRow(check(other), Variant(othersState), 900, 0);
  const int32_t otherPr = world.Payroll(co, kSdiCheckDay - 14);

  // 2,000 + 2,500 earlier: 500 of the 1,000 reach the maximum of 5,000, 6.00 at 1.2 %, and
  // 24 + 30 due against 24 + 29 withheld adds 1.00.
  ExpectSdi(CalculateAfter(c,
                           [&](const TGrossToNetDataSets& ds) {
                             ASSERT_TRUE(ds.prCheck.Locate("PR_CHECK_NBR", Variant(moved), 0));
                             ds.prCheck.Edit();
                             ds.prCheck.FieldByName("PR_NBR")->SetValue(Variant(otherPr));
                             ds.prCheck.Post();
                           }),
            7, 500, 1000);
  // Without the move its 800 count too: 5,300 passes the maximum, so nothing more is taxable
  // and the year's due is 5,000 at 1.2 % = 60 against 53 withheld.
  ExpectSdi(Calculate(c), 7, 0, 1000);
}

TEST_F(SdiTax, EarlierCheckCountsForACheckWithoutAStateRow) {
  PayrollCheck("B", {{"EE_SDI_TAXABLE_WAGES", Variant(4600.0)}, {"EE_SDI_TAX", Variant(55.2)}});
  const int32_t c = world.Check(pr, batch, ee, {{"TAX_FREQUENCY", Variant("B")}});
  world.Line(c, regular, "U", 1000);
  // 4,600 earlier: 400 left below the maximum of 5,000, 4.80 at 1.2 %.
  ExpectSdi(Calculate(c), 4.8, 400, 1000);
}

TEST_F(SdiTax, CheckStateRowOverridesAndExcludes) {
  const struct {
    const char* what;
    PayrollWorld::Values row;
    double tax, taxable;
  } cases[] = {
      {"override", {{"EE_SDI_OVERRIDE", Variant(7.5)}}, 7.5, 1000},
      {"override of 0", {{"EE_SDI_OVERRIDE", Variant(0.0)}}, 0, 1000},
      {"excluded", {{"EXCLUDE_SDI", Variant("Y")}}, 0, 1000},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const int32_t c = PayrollCheck("B", k.row);
    world.Line(c, regular, "U", 1000);
    ExpectSdi(Calculate(c), k.tax, k.taxable, 1000);
  }
}

TEST_F(SdiTax, NewMexicoFlatAmountOnTheLastCheckOfAQuarter) {
  server.Update(1, "CO_STATES", coState,
                {{"STATE", Variant("NM")}, {"SY_STATES_NBR", Variant(kNewMexico)}});
  const struct {
    const char* what;
    zb::TDateTime next;
    bool skip;
    double tax;
  } cases[] = {
      {"next check in October", EncodeDate(2024, 10, 4), false, 2},
      {"next check in September", EncodeDate(2024, 9, 20), false, 0},
      {"no next check (a fourth quarter)", 0, false, 2},
      {"fee skipped", EncodeDate(2024, 10, 4), true, 0},
  };
  const int32_t c = PayrollCheck("B");
  world.Line(c, regular, "U", 1000);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    SetSkipNewMexicoFee(k.skip);
    ExpectSdi(Calculate(c, k.next), k.tax, 0, 0);
    EXPECT_EQ(asked, k.skip ? "" : "K");  // the first letter of PAY_FREQUENCIES
  }
}

TEST_F(SdiTax, FrequencyWithoutPeriodsIsRefused) {
  const int32_t c = PayrollCheck("X");
  world.Line(c, regular, "U", 1000);
  try {
    Calculate(c);
    ADD_FAILURE() << "no error";
  } catch (const EInconsistentData& e) {
    EXPECT_EQ(AnsiString(e.Message()), "Tax frequency \"X\" has no pay periods. EE #77");
    EXPECT_EQ(e.HelpContext(), 1000002);
  }
}

// Cases on the fixture: a change of the set-up, then the check's result.
struct SdiCase {
  const char* what;
  std::function<void(SdiTax&)> setUp;
  double tax, taxable, gross;
};

class SdiTaxCases : public SdiTax, public testing::WithParamInterface<SdiCase> {};

TEST_P(SdiTaxCases, Check) {
  GetParam().setUp(*this);
  const int32_t c = PayrollCheck("B");
  world.Line(c, regular, "U", lineAmount);
  ExpectSdi(Calculate(c), GetParam().tax, GetParam().taxable, GetParam().gross);
}

void SdiStateOfCompany(SdiTax& t, const char* state, int32_t syStatesNbr);

const SdiCase kSdiCases[] = {
    {"plain", [](SdiTax&) {}, 12, 1000, 1000},
    {"New York", [](SdiTax& t) { SdiStateOfCompany(t, "NY", kNewYork); }, 0, 0, 0},
    {"Hawaii", [](SdiTax& t) { SdiStateOfCompany(t, "HI", kHawaii); }, 0, 0, 0},
    {"zero rate", [](SdiTax& t) { SdiStateOfCompany(t, "ZZ", kNoRate); }, 0, 0, 0},
    {"company exempt",
     [](SdiTax& t) {
       t.Server().Update(1, "CO_STATES", t.coState, {{"EE_SDI_EXEMPT", Variant("Y")}});
     },
     0, 0, 0},
    {"employee exempt",
     [](SdiTax& t) {
       t.Server().Update(1, "EE_STATES", t.eeState, {{"EE_SDI_EXEMPT_EXCLUDE", Variant("E")}});
     },
     0, 0, 0},
    {"employee blocked keeps the wages",
     [](SdiTax& t) {
       t.Server().Update(1, "EE_STATES", t.eeState, {{"EE_SDI_EXEMPT_EXCLUDE", Variant("X")}});
     },
     0, 1000, 1000},
    // Weekly cap 10 on a bi-weekly check: 20.00, wages 20 / 1.2 % of 3,000.
    {"weekly cap",
     [](SdiTax& t) {
       t.StateVersion(kCalifornia, "CA", 0.012, 10, 5000, EncodeDate(2024, 8, 1));
       t.lineAmount = 3000;
     },
     20, 20 / 0.012, 3000},
    {"no weekly cap", [](SdiTax& t) { t.lineAmount = 3000; }, 36, 3000, 3000},
    // 4,500 earlier: only 500 of this check's 1,000 are below the maximum of 5,000.
    {"maximum reached part way",
     [](SdiTax& t) { t.StoredCheck(t.co, t.ee, t.eeState, EncodeDate(2024, 3, 1), 4500, 45); }, 6,
     500, 1000},
    // 5,000 earlier with 49.96 withheld of 50.00 due: 0.04 is dropped.
    {"maximum reached before",
     [](SdiTax& t) { t.StoredCheck(t.co, t.ee, t.eeState, EncodeDate(2024, 3, 1), 5000, 49.96); },
     0, 0, 1000},
    {"maximum reached before, shortfalls disabled",
     [](SdiTax& t) {
       t.StoredCheck(t.co, t.ee, t.eeState, EncodeDate(2024, 3, 1), 5000, 49.96);
       SetDisableShortfalls(true);
     },
     0.04, 0, 1000},
    // March 1,000 at 1 % and August 1,000 withheld at 1 % though 1.2 % was in force: the
    // year's due 10 + 12 = 22 against 20 withheld; this check 12.00 + 2.00.
    {"rate change trued up",
     [](SdiTax& t) {
       t.StoredCheck(t.co, t.ee, t.eeState, EncodeDate(2024, 3, 1), 1000, 10);
       t.StoredCheck(t.co, t.ee, t.eeState, EncodeDate(2024, 8, 2), 1000, 10);
     },
     14, 1000, 1000},
    {"rate change, shortfalls disabled",
     [](SdiTax& t) {
       t.StoredCheck(t.co, t.ee, t.eeState, EncodeDate(2024, 3, 1), 1000, 10);
       t.StoredCheck(t.co, t.ee, t.eeState, EncodeDate(2024, 8, 2), 1000, 10);
       SetDisableShortfalls(true);
     },
     12, 1000, 1000},
    {"year to date ignored",
     [](SdiTax& t) {
       t.StoredCheck(t.co, t.ee, t.eeState, EncodeDate(2024, 3, 1), 4500, 30);
       SetIgnoreToDateAmounts(true);
     },
     12, 1000, 1000},
    // 4,800 in the other company: 200 left at 1.2 %.
    {"other company's wages",
     [](SdiTax& t) {
       t.StoredCheck(t.otherCo, t.otherEe, t.otherEeState, EncodeDate(2024, 8, 2), 4800, 57.6);
     },
     2.4, 200, 1000},
    {"last year's wages do not count",
     [](SdiTax& t) { t.StoredCheck(t.co, t.ee, t.eeState, EncodeDate(2023, 12, 29), 5000, 50); },
     12, 1000, 1000},
};

void SdiStateOfCompany(SdiTax& t, const char* state, int32_t syStatesNbr) {
  t.Server().Update(1, "CO_STATES", t.coState,
                    {{"STATE", Variant(state)}, {"SY_STATES_NBR", Variant(syStatesNbr)}});
}

std::string SdiCaseName(const testing::TestParamInfo<SdiCase>& info) {
  return TaxStepCaseName(info.param.what);
}

INSTANTIATE_TEST_SUITE_P(Table, SdiTaxCases, testing::ValuesIn(kSdiCases), SdiCaseName);

}  // namespace
}  // namespace qx::test
