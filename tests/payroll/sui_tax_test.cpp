// The SUI of a check over the fake server. Every amount worked out by hand.
//
// California (SY_STATES 5) and Nevada (21). System SUI 100: California's employee SUI, wage
// base 7,000, no global rate; 101 California's employer SUI; 120 Nevada's employee SUI.
// Company SUI "CA EE" at 1 %. Employee #77, bi-weekly; the check of Friday 6 September 2024
// has one regular line of 1,000.00 in the home state.
#include "payroll/taxes/sui_tax.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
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

// Checks what CalculateSUI returns for one check and one company SUI: the tax, the taxable wages
// and the gross wages. The fixture writes a client with two employee records of one person, tests
// add stored and current checks, and Calculate opens the payroll's datasets afresh and runs the
// calculation. The case tables hold functions that change the fixture and return the SUI to
// calculate; what they leave in checkValues, stateValues, suiRowOfCheck and extraLines is picked
// up by CalculateLine. All rows must therefore be in place before a calculation starts.
const bool kSuiTaxEnv = InstallFrameworkEnvironment();

using zb::EncodeDate;
using zb::Variant;

constexpr double kSuiCheckDay = 45541;  // Friday 6 September 2024
constexpr int32_t kSuiCalifornia = 5, kSuiNevada = 21;

// The helpers and most of the data are public because the case tables work on the fixture from
// free functions and lambdas outside the class.
class SuiTax : public TaxStepOnFakeDB {
 protected:
  // Reciprocity starts switched off at the client and in both states, so wages under another
  // state's SUI do not count until a test turns it on.
  void SetUp() override {
    TaxStepOnFakeDB::SetUp();
    server.SetNow(y2020);
    world.Client({{"RECIPROCATE_SUI", Variant("N")}});
    State(kSuiCalifornia, "CA", "N");
    State(kSuiNevada, "NV", "N");
    SystemSui(100, kSuiCalifornia, "E");
    SystemSui(101, kSuiCalifornia, "R");
    SystemSui(120, kSuiNevada, "E");
    co = world.Company();
    // Two employee records of one person in the same company. Their wages share one wage base,
    // which several tests rely on.
    const auto person = world.PersonWithEmployees({co, co}, "77");
    ee = person.employees[0];
    ee2 = person.employees[1];
    eeState = world.HomeState(co, ee, "CA", kSuiCalifornia);
    coState = server.Value(1, "EE_STATES", eeState, "CO_STATES_NBR").AsInteger();
    server.Update(1, "EE_STATES", eeState, {{"SUI_APPLY_CO_STATES_NBR", Variant(coState)}});
    sui = CompanySui(coState, 100, "CA EE", 0.01);
    // The company has Nevada but the employee gets no state row for it. The error case "employee
    // without the state" depends on that.
    nvCoState = world.Insert(1, "CO_STATES",
                             {{"CO_NBR", Variant(co)},
                              {"STATE", Variant("NV")},
                              {"SY_STATES_NBR", Variant(kSuiNevada)}});
    nvSui = CompanySui(nvCoState, 120, "NV EE", 0.02);
    regular = world.ED("EB", "REG");
    pr = world.Payroll(co, kSuiCheckDay);
    batch = world.Batch(pr);
  }

 public:
  int32_t State(int32_t nbr, const char* state, const char* reciprocate) {
    return world.Version(0, "SY_STATES",
                         {{"SY_STATES_NBR", Variant(nbr)},
                          {"STATE", Variant(state)},
                          {"SUI_RECIPROCATE", Variant(reciprocate)}},
                         y2020);
  }
  // Values in more replace the defaults of the same name. An effective date of 0 stands for 1
  // January 2020; calling again with the same number and a later date adds a version of the same
  // SUI, as SuiRateHistory does.
  int32_t SystemSui(int32_t nbr, int32_t state, const char* payer, PayrollWorld::Values more = {},
                    double effective = 0) {
    PayrollWorld::Values v{{"SY_SUI_NBR", Variant(nbr)},
                           {"SY_STATES_NBR", Variant(state)},
                           {"EE_ER_OR_EE_OTHER_OR_ER_OTHER", Variant(payer)},
                           {"SUI_ACTIVE", Variant("Y")},
                           {"MAXIMUM_WAGE", Variant(7000.0)}};
    v = MergeTaxStepValues(v, more);
    return world.Version(0, "SY_SUI", v, effective ? effective : y2020);
  }
  // Makes a new company SUI on each call, unless more names an existing CO_SUI_NBR: then it writes
  // a further version of that one. The rate can be replaced through more as well, even by null.
  int32_t CompanySui(int32_t state, int32_t sySui, const char* description, double rate,
                     PayrollWorld::Values more = {}, double effective = 0) {
    PayrollWorld::Values v{{"CO_NBR", Variant(co)},
                           {"CO_STATES_NBR", Variant(state)},
                           {"SY_SUI_NBR", Variant(sySui)},
                           {"DESCRIPTION", Variant(description)},
                           {"TAX_RETURN_CODE", Variant("Y")},
                           {"FINAL_TAX_RETURN", Variant("N")},
                           {"RATE", Variant(rate)}};
    v = MergeTaxStepValues(v, more);
    return world.Version(1, "CO_SUI", v, effective ? effective : y2020);
  }
  // A stored check of an earlier payroll with one SUI row.
  void StoredSui(int32_t employee, double day, int32_t coSui, double gross, double taxable,
                 double tax) {
    // Each stored check gets a payroll of its own, so it reaches the calculation as history and
    // not as an earlier check of the current payroll.
    const int32_t payroll = world.Payroll(co, day, {{"STATUS", Variant("P")}});
    const int32_t c = world.Check(payroll, world.Batch(payroll), employee);
    // The SUI number is written as given, without a look-up, so the error cases can store one that
    // does not exist.
    world.Insert(1, "PR_CHECK_SUI",
                 {{"PR_CHECK_NBR", Variant(c)},
                  {"PR_NBR", Variant(payroll)},
                  {"CO_SUI_NBR", Variant(coSui)},
                  {"SUI_GROSS_WAGES", Variant(gross)},
                  {"SUI_TAXABLE_WAGES", Variant(taxable)},
                  {"SUI_TAX", Variant(tax)}});
  }
  // A check of this payroll with its state row and, when given, its SUI row.
  int32_t PayrollCheck(int32_t employee, PayrollWorld::Values checkValues = {},
                       std::optional<PayrollWorld::Values> suiRow = std::nullopt) {
    // The order of calls is the order of the checks in the payroll, and only earlier ones use up
    // the wage base. Checks that should count must be made before the one calculated.
    checkValues.emplace_back("TAX_FREQUENCY", Variant("B"));
    const int32_t c = world.Check(pr, batch, employee, checkValues);
    // The state row names eeState whichever employee the check is for. Checks of other employees
    // are there only to carry SUI rows; the calculated ones are all of the first record.
    PayrollWorld::Values state{
        {"PR_CHECK_NBR", Variant(c)}, {"PR_NBR", Variant(pr)}, {"EE_STATES_NBR", Variant(eeState)}};
    state = MergeTaxStepValues(state, stateValues);
    world.Insert(1, "PR_CHECK_STATES", state);
    // Without a value the check has no SUI row at all, which is the usual case. The row was passed
    // by value, so adding the keys leaves suiRowOfCheck as it was.
    if (suiRow) {
      suiRow->emplace_back("PR_CHECK_NBR", Variant(c));
      suiRow->emplace_back("PR_NBR", Variant(pr));
      world.Insert(1, "PR_CHECK_SUI", *suiRow);
    }
    return c;
  }

  // forEmployer chooses whose side is calculated; a SUI of the other side then gives zeros.
  TSuiCheckResult Calculate(int32_t checkNbr, int32_t coSui, bool forEmployer = false) {
    return CalculateAfter(checkNbr, coSui, nullptr, forEmployer);
  }
  // The check's SUI after a change of the loaded datasets (rows the server would not keep).
  TSuiCheckResult CalculateAfter(int32_t checkNbr, int32_t coSui,
                                 const std::function<void(const TGrossToNetDataSets&)>& change,
                                 bool forEmployer = false) {
    server.SetNow(kSuiCheckDay + 30);
    // The history is taken as of 23:59 on the check day: one day on, less one minute of the 1,440.
    HistoricalTaxes()->RefreshAsOf(kSuiCheckDay + 1 - 1.0 / 1440);
    const TGrossToNetDataSets ds = OpenTaxStepDataSets(pr);
    // Runs after the rows are loaded and before the calculation, so it changes only what this one
    // calculation sees. The next call opens the datasets again.
    if (change) change(ds);
    // Both flags are read at this moment, so a case can switch shortfalls off in its set-up
    // function.
    return CalculateSUI(checkNbr, coSui, forEmployer, ds, IgnoreToDateAmounts(),
                        DisableShortfalls());
  }
  // The usual check: one regular line of the amount.
  TSuiCheckResult CalculateLine(double amount, int32_t coSui) {
    // The case's members are read here, so they must be set before this call. Later changes to
    // them have no effect on the check.
    const int32_t c = PayrollCheck(ee, checkValues, suiRowOfCheck);
    world.Line(c, regular, "U", amount);
    // The extra lines come on top of the regular line, not in its place.
    if (extraLines) extraLines(c);
    return Calculate(c, coSui);
  }
  // One more SUI row of a check of this payroll.
  void SuiRow(int32_t check, int32_t coSui, double gross) {
    // Only the gross wages are filled, since for earlier checks of the same payroll they are what
    // uses up the wage base.
    world.Insert(1, "PR_CHECK_SUI",
                 {{"PR_CHECK_NBR", Variant(check)},
                  {"PR_NBR", Variant(pr)},
                  {"CO_SUI_NBR", Variant(coSui)},
                  {"SUI_GROSS_WAGES", Variant(gross)}});
  }
  // A new company SUI of the same system SUI, so that earlier cases' rows do not count.
  void SetUpFreshWageBase(const char* returnCode) {
    server.SetNow(y2020);
    base = CompanySui(coState, 100, "CA base", 0.01, {{"TAX_RETURN_CODE", Variant(returnCode)}});
  }
  // Gives the message as text so that tests can compare it whole. A call that does not throw gives
  // "no error", which fails the comparison readably, and an exception of another type passes
  // through.
  AnsiString ErrorOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const EInconsistentData& e) {
      // Each of these set-up errors must carry the same help context besides its own message.
      EXPECT_EQ(e.HelpContext(), 1000002);
      return e.Message();
    }
    return "no error";
  }

  const double y2020 = EncodeDate(2020, 1, 1);
  PayrollWorld world{server};
  int32_t co = 0, ee = 0, ee2 = 0, eeState = 0, coState = 0, nvCoState = 0, sui = 0, nvSui = 0;
  int32_t regular = 0, pr = 0, batch = 0, base = 0;
  // What a case adds to the usual check: its own values, its SUI row, more lines.
  PayrollWorld::Values checkValues, stateValues;
  // Left empty, the check gets no SUI row of its own. A row with an override of 0 is something
  // else and does set the tax.
  std::optional<PayrollWorld::Values> suiRowOfCheck;
  // Called with the new check's number after its regular line is written. When empty, nothing is
  // added.
  std::function<void(int32_t check)> extraLines;
};

// The expected values come in the order tax, taxable, gross. The tolerance absorbs binary rounding
// but is far below a cent.
void ExpectSui(const TSuiCheckResult& r, double tax, double taxable, double gross) {
  EXPECT_NEAR(r.tax, tax, 1e-9);
  EXPECT_NEAR(r.taxableWages, taxable, 1e-9);
  EXPECT_NEAR(r.grossWages, gross, 1e-9);
}

// One check serves all four calls, so only the SUI and the side asked for differ. A SUI of the
// wrong side must give no wages either, not merely no tax.
TEST_F(SuiTax, PlainCheckAndPayerSides) {
  const int32_t employerSui = CompanySui(coState, 101, "CA ER", 0.03);
  const int32_t c = PayrollCheck(ee);
  world.Line(c, regular, "U", 1000);
  ExpectSui(Calculate(c, sui), 10, 1000, 1000);
  ExpectSui(Calculate(c, employerSui), 0, 0, 0);  // employer SUI, employee side
  ExpectSui(Calculate(c, sui, true), 0, 0, 0);    // employee SUI, employer side
  ExpectSui(Calculate(c, employerSui, true), 30, 1000, 1000);
}

TEST_F(SuiTax, EarlierChecksOfThePersonCountWithEveryRow) {
  // Works for the same company, so only being another person keeps the 9,000 out.
  const int32_t stranger = world.PersonWithEmployees({co}, "88").employees[0];
  // The payroll's checks in their order.
  const int32_t earlier = PayrollCheck(ee);
  SuiRow(earlier, sui, 3000);
  SuiRow(earlier, nvSui, 900);  // Nevada's, no reciprocity: does not count
  SuiRow(earlier, sui, 3500);
  // Gives the earlier check wages of its own for the last expectation, where its own stored rows
  // of 3,000 and 3,500 must not use up its base.
  world.Line(earlier, regular, "U", 1000);
  SuiRow(PayrollCheck(stranger), sui, 9000);  // another person
  const int32_t moved = PayrollCheck(ee2);    // put in another payroll below
  SuiRow(moved, sui, 9000);
  // Its place matters: after the checks that may count and before the one with 9,000. Made any
  // later, that 9,000 would pass the base and no tax would be left.
  const int32_t c = PayrollCheck(ee);
  world.Line(c, regular, "U", 1000);
  SuiRow(PayrollCheck(ee), sui, 9000);  // later
  const int32_t otherPr = world.Payroll(co, kSuiCheckDay - 14);

  // 3,000 + 3,500 earlier: 500 of the 1,000 reach the base of 7,000, 5.00 at 1 %.
  ExpectSui(CalculateAfter(c, sui,
                           [&](const TGrossToNetDataSets& ds) {
                             // The lambda returns nothing, as an ASSERT inside it needs. A failure
                             // leaves only the lambda, and the calculation after it still runs.
                             ASSERT_TRUE(ds.prCheck.Locate("PR_CHECK_NBR", Variant(moved), 0));
                             ds.prCheck.Edit();
                             // Changed in the loaded rows alone. The second calculation loads them
                             // again, finds the check back in this payroll and counts its 9,000
                             // after all.
                             ds.prCheck.FieldByName("PR_NBR")->SetValue(Variant(otherPr));
                             ds.prCheck.Post();
                           }),
            5, 500, 1000);
  // Kept in the payroll, the person's other record's 9,000 count too: the base is passed.
  ExpectSui(Calculate(c, sui), 0, 0, 1000);
  // For the earlier check nothing before it counts: its 1,000 at 1 %.
  ExpectSui(Calculate(earlier, sui), 10, 1000, 1000);
}

TEST_F(SuiTax, EarlierRowOfAnotherStateCountsByItsOwnChecksFlag) {
  // The client and both states reciprocate from 2024; each check says for itself.
  server.Update(1, "CL", 1, {{"RECIPROCATE_SUI", Variant("Y")}});
  // A second version of each state, in force from 2024, so that the check day sees "Y" while the
  // rows of 2020 still say "N".
  for (const auto& [nbr, state] : {std::pair{kSuiCalifornia, "CA"}, std::pair{kSuiNevada, "NV"}})
    world.Version(0, "SY_STATES",
                  {{"SY_STATES_NBR", Variant(nbr)},
                   {"STATE", Variant(state)},
                   {"SUI_RECIPROCATE", Variant("Y")}},
                  EncodeDate(2024, 1, 1));
  SystemSui(121, kSuiNevada, "R");
  const int32_t nvEmployerSui = CompanySui(nvCoState, 121, "NV ER", 0.03);
  const int32_t takes = PayrollCheck(ee, {{"RECIPROCATE_SUI", Variant("Y")}});
  SuiRow(takes, nvSui, 2000);
  // If this row counted, 8,500 would lie before the check, the base would be passed and the tax
  // would be 0.
  SuiRow(takes, nvEmployerSui, 2000);  // the employer's side: never the employee's wages
  SuiRow(takes, sui, 4500);
  // The flag of the check that holds the row decides, not that of the check being calculated. This
  // 3,000 stays out although the calculated check reciprocates.
  SuiRow(PayrollCheck(ee, {{"RECIPROCATE_SUI", Variant("N")}}), nvSui, 3000);
  // 2,000 + 4,500 leave 500 of the 7,000, which at 1 % is the expected 5.00.
  const int32_t c = PayrollCheck(ee, {{"RECIPROCATE_SUI", Variant("Y")}});
  world.Line(c, regular, "U", 1000);
  // 2,000 + 4,500 of the first check; its employer row and the second's Nevada row do not
  // count.
  ExpectSui(Calculate(c, sui), 5, 500, 1000);
}

// Cases on a fresh fixture each: a change of the set-up, the check's one line, the SUI.
struct SuiCase {
  const char* what;
  std::function<int32_t(SuiTax&)> setUp;  // returns the company SUI to calculate
  // The amount of the regular line. It is negative for voids.
  double amount;
  double tax, taxable, gross;
};

// Both case tables run through this class, and each case starts on a newly built fixture, so
// changes made by one cannot reach another.
class SuiTaxCases : public SuiTax, public testing::WithParamInterface<SuiCase> {};

TEST_P(SuiTaxCases, Check) {
  server.SetNow(y2020);
  // A statement of its own because the set-up may also fill the members that CalculateLine reads.
  const int32_t coSui = GetParam().setUp(*this);
  ExpectSui(CalculateLine(GetParam().amount, coSui), GetParam().tax, GetParam().taxable,
            GetParam().gross);
}

std::string SuiCaseName(const testing::TestParamInfo<SuiCase>& info) {
  return TaxStepCaseName(info.param.what);
}

// The employee's state row letters.
int32_t SuiLetters(SuiTax& t, const char* field, const char* letter, int32_t sySui) {
  // For the letters tried, "E" takes away the wages and the tax, while "X" takes away the tax and
  // keeps the wages.
  t.Server().Update(1, "EE_STATES", t.eeState, {{field, Variant(letter)}});
  // For system SUI 100 the fixture's company SUI serves; another number gets a system and a
  // company SUI of its own. The cases use 89 to show that the SDI letters act there and not on
  // 100.
  if (sySui == 100) return t.sui;
  t.SystemSui(sySui, kSuiCalifornia, "E");
  return t.CompanySui(t.coState, sySui, "CA 89", 0.01);
}

// A stored row of the SUI earlier this year, withheld as due (no true-up).
int32_t SuiStoredBase(SuiTax& t, double gross, double taxable, const char* returnCode = "Y") {
  // A new company SUI, so the stored row below is the only history it has.
  const int32_t s =
      t.CompanySui(t.coState, 100, "CA base", 0.01, {{"TAX_RETURN_CODE", Variant(returnCode)}});
  // Withheld at 1 % of the wages up to the base: 65.00 for 6,500 and 70.00 for 7,000. The cap
  // changes the amount only for the stored 10,000, which also gives 70.00.
  t.StoredSui(t.ee, EncodeDate(2024, 3, 1), s, gross, taxable, std::min(taxable, 7000.0) * 0.01);
  return s;
}

// The numbers are the line's amount, then tax, taxable and gross. What is stored before sets the
// room left: 6,500 leaves 500 of the 7,000, so 1,000 is taxed on 500, or 5.00. Gross stays the
// full amount when the base cuts the taxable wages, but falls to 0 for an exempt or closed SUI. A
// void below the base goes back in full: 3,000 less 1,500 never touches 7,000.
const SuiCase kSuiCases[] = {
    {"plain", [](SuiTax& t) { return t.sui; }, 1000, 10, 1000, 1000},
    {"exempt", [](SuiTax& t) { return SuiLetters(t, "EE_SUI_EXEMPT_EXCLUDE", "E", 100); }, 1000, 0,
     0, 0},
    {"blocked keeps the wages",
     [](SuiTax& t) { return SuiLetters(t, "EE_SUI_EXEMPT_EXCLUDE", "X", 100); }, 1000, 0, 1000,
     1000},
    {"SDI exempt on 89", [](SuiTax& t) { return SuiLetters(t, "EE_SDI_EXEMPT_EXCLUDE", "E", 89); },
     1000, 0, 0, 0},
    {"SDI blocked on 89", [](SuiTax& t) { return SuiLetters(t, "EE_SDI_EXEMPT_EXCLUDE", "X", 89); },
     1000, 0, 1000, 1000},
    {"SDI exempt elsewhere",
     [](SuiTax& t) { return SuiLetters(t, "EE_SDI_EXEMPT_EXCLUDE", "E", 100); }, 1000, 10, 1000,
     1000},
    {"company state exempt",
     [](SuiTax& t) {
       // Here the company's state row is exempt, not the employee's, and the gross wages drop to 0
       // as well.
       t.Server().Update(1, "CO_STATES", t.coState, {{"SUI_EXEMPT", Variant("Y")}});
       return t.sui;
     },
     1000, 0, 0, 0},
    {"final return filed",
     [](SuiTax& t) {
       // A SUI whose final return is filed gives zeros and raises no error.
       return t.CompanySui(t.coState, 100, "CA final", 0.01, {{"FINAL_TAX_RETURN", Variant("Y")}});
     },
     1000, 0, 0, 0},
    {"base reached by this check", [](SuiTax& t) { return SuiStoredBase(t, 6500, 6500); }, 1000, 5,
     500, 1000},
    {"base reached on this check", [](SuiTax& t) { return SuiStoredBase(t, 6000, 6000); }, 1000, 10,
     1000, 1000},
    {"base reached before", [](SuiTax& t) { return SuiStoredBase(t, 7000, 7000); }, 1000, 0, 0,
     1000},
    {"last record past the base", [](SuiTax& t) { return SuiStoredBase(t, 8000, 7000); }, 1000, 0,
     0, 1000},
    // 8,000 - 1,500 stays above 7,000: the void takes back 1,500 - 1,000.
    {"void after the base was passed", [](SuiTax& t) { return SuiStoredBase(t, 8000, 7000); },
     -1500, -5, -500, -1500},
    {"void before the base", [](SuiTax& t) { return SuiStoredBase(t, 3000, 3000); }, -1500, -15,
     -1500, -1500},
    {"no return: no limit", [](SuiTax& t) { return SuiStoredBase(t, 10000, 10000, "N"); }, 1000, 10,
     1000, 1000},
    {"earlier check of the payroll",
     [](SuiTax& t) {
       // Made before CalculateLine makes its own check, so it comes first in the payroll. 6,800
       // leaves 200 of the base, or 2.00.
       t.PayrollCheck(t.ee, {},
                      PayrollWorld::Values{{"CO_SUI_NBR", Variant(t.sui)},
                                           {"SUI_GROSS_WAGES", Variant(6800.0)}});
       return t.sui;
     },
     1000, 2, 200, 1000},
    {"earlier check of the person's other record",
     [](SuiTax& t) {
       // The same wages on the second record give the same result, because the base belongs to the
       // person.
       t.PayrollCheck(t.ee2, {},
                      PayrollWorld::Values{{"CO_SUI_NBR", Variant(t.sui)},
                                           {"SUI_GROSS_WAGES", Variant(6800.0)}});
       return t.sui;
     },
     1000, 2, 200, 1000},
    {"other record's stored wages",
     [](SuiTax& t) {
       // Here the second record's wages come from an earlier payroll: 6,900 leaves 100, or 1.00.
       t.StoredSui(t.ee2, EncodeDate(2024, 3, 1), t.sui, 6900, 6900, 69);
       return t.sui;
     },
     1000, 1, 100, 1000},
    // Global rate 2 %: 20.00 + 10 % + 1.50.
    {"global rate and surcharges",
     [](SuiTax& t) {
       // The global rate takes the place of the company's 5 %, which would give 50.00. 1,000 at 2
       // % is 20.00, a tenth of that adds 2.00 and the flat amount 1.50.
       t.SystemSui(130, kSuiCalifornia, "E",
                   {{"GLOBAL_RATE", Variant(0.02)},
                    {"FUTURE_DEFAULT_RATE", Variant(0.1)},
                    {"FUTURE_MAXIMUM_WAGE", Variant(1.5)}});
       return t.CompanySui(t.coState, 130, "CA global", 0.05);
     },
     1000, 23.5, 1000, 1000},
};

// Lines with hours: 40 regular hours, 5 bonus hours (a bonus is not among the hour types).
int32_t SuiHourBased(SuiTax& t, bool withGroup) {
  // This flag makes the SUI work on hours: the 1,000 and the 500 play no part, and the rate
  // applies to the number of hours, so 40 hours at 0.01 give 0.40.
  t.SystemSui(140, kSuiCalifornia, "E", {{"USE_MISC_TAX_RETURN_CODE", Variant("Y")}});
  const int32_t bonus = t.world.ED("EC", "BON");
  if (withGroup) {
    // Once the group exists, its members' hours are used in place of the regular ones: the bonus's
    // 5 hours give 0.05, and the 40 drop out.
    const int32_t group = t.world.Insert(1, "CL_E_D_GROUPS", {{"NAME", Variant("Oregon")}});
    t.world.Insert(1, "CL_E_D_GROUP_CODES",
                   {{"CL_E_D_GROUPS_NBR", Variant(group)}, {"CL_E_DS_NBR", Variant(bonus)}});
  }
  // The lambda runs after this function has returned, so it copies the local bonus number. The
  // fixture can be held by reference because it outlives the call.
  t.extraLines = [&t, bonus](int32_t c) {
    t.world.Line(c, t.regular, "U", 0, {{"HOURS_OR_PIECES", Variant(40.0)}});
    t.world.Line(c, bonus, "U", 500, {{"HOURS_OR_PIECES", Variant(5.0)}});
  };
  return t.CompanySui(t.coState, 140, "CA hours", 0.01);
}

// A line of 200 of an "ERNEV" E/D of the code type, client-exempt ("X") when asked.
int32_t SuiErnev(SuiTax& t, int32_t sySui, const char* codeType, bool clientExempt) {
  // The description is what the special treatment goes by. On 118 the memo's 200 is taken off the
  // wages (800); on 223 an exempt earning's 200 is added in spite of the exemption (1,200). On 100
  // neither changes the 1,000.
  const int32_t ed = t.world.ED(codeType, "NEV", {{"DESCRIPTION", Variant("ERNEV")}});
  if (clientExempt)
    t.world.Insert(1, "CL_E_D_STATE_EXMPT_EXCLD",
                   {{"SY_STATES_NBR", Variant(kSuiCalifornia)},
                    {"CL_E_DS_NBR", Variant(ed)},
                    {"EMPLOYEE_EXEMPT_EXCLUDE_SUI", Variant("X")}});
  // The number is copied for the same reason as in SuiHourBased: the line is added only when
  // CalculateLine calls back.
  t.extraLines = [&t, ed](int32_t c) { t.world.Line(c, ed, "U", 200); };
  if (sySui == 100) return t.sui;
  t.SystemSui(sySui, kSuiCalifornia, "E");
  return t.CompanySui(t.coState, sySui, "CA special", 0.01);
}

// Reciprocity: the check's and the client's flags, the two states' rules from 2024, and a
// stored row of 6,500 of another company SUI (Nevada's unless sameState).
int32_t SuiReciprocity(SuiTax& t, const char* check, const char* client, const char* caRule,
                       const char* nvRule, bool sameState = false, const char* payer = "E") {
  // Goes onto the check that CalculateLine makes later. The client's flag is changed on the server
  // at once.
  t.checkValues = {{"RECIPROCATE_SUI", Variant(check)}};
  t.Server().Update(1, "CL", 1, {{"RECIPROCATE_SUI", Variant(client)}});
  const double y2024 = EncodeDate(2024, 1, 1);
  t.world.Version(0, "SY_STATES",
                  {{"SY_STATES_NBR", Variant(kSuiCalifornia)},
                   {"STATE", Variant("CA")},
                   {"SUI_RECIPROCATE", Variant(caRule)}},
                  y2024);
  t.world.Version(0, "SY_STATES",
                  {{"SY_STATES_NBR", Variant(kSuiNevada)},
                   {"STATE", Variant("NV")},
                   {"SUI_RECIPROCATE", Variant(nvRule)}},
                  y2024);
  // The SUI the stored wages are booked under: Nevada's employee SUI unless the arguments ask for
  // another.
  int32_t other = t.nvSui;
  if (sameState) {
    // A second company SUI of the same system SUI in the same state. The payer argument is not
    // looked at in this case.
    other = t.CompanySui(t.coState, 100, "CA second", 0.01);
  } else if (AnsiString(payer) != "E") {
    // Any other payer needs a system SUI of its own, because 120 is the employee's.
    t.SystemSui(121, kSuiNevada, payer);
    other = t.CompanySui(t.nvCoState, 121, "NV ER", 0.02);
  }
  // When these wages count they leave 500 of the base, so the check's tax is 5.00; when they do
  // not, it is 10.00. The cases tell the two apart by that.
  t.StoredSui(t.ee, EncodeDate(2024, 3, 1), other, 6500, 6500, 0);
  return t.sui;
}

// The company SUI's rate from 1 July 2024 (company) or the system SUI's global rate
// (system), and two stored checks of 1,000 each withheld 10.00 (March and August).
int32_t SuiRateHistory(SuiTax& t, bool system, double augustTax = 10) {
  const double july = EncodeDate(2024, 7, 1);
  // Each branch adds a version from July to an existing SUI. The number must stay the same, or the
  // stored checks would belong to a different SUI than the new rate.
  if (system)
    t.SystemSui(100, kSuiCalifornia, "E", {{"GLOBAL_RATE", Variant(0.02)}}, july);
  else
    t.CompanySui(t.coState, 100, "CA EE", 0.015, {{"CO_SUI_NBR", Variant(t.sui)}}, july);
  // One check before the rate change and one after it, so the old and the new rate each apply to
  // 1,000. With the current check that makes 3,000, far below the base, so only the rates decide.
  t.StoredSui(t.ee, EncodeDate(2024, 3, 1), t.sui, 1000, 1000, 10);
  t.StoredSui(t.ee, EncodeDate(2024, 8, 2), t.sui, 1000, 1000, augustTax);
  return t.sui;
}

// In the reciprocity cases the letters are the check's, the client's, California's and Nevada's.
// Other wages count only when check and client both say "Y". California's "Y" then counts Nevada's
// wages even against Nevada's "N", while "S" gives way to that "N". Within one state it is the
// other way round: "S" counts another SUI's wages and "Y" does not.
const SuiCase kSuiMoreCases[] = {
    {"hours without the group", [](SuiTax& t) { return SuiHourBased(t, false); }, 1000, 0.4, 40,
     40},
    {"hours of the group", [](SuiTax& t) { return SuiHourBased(t, true); }, 1000, 0.05, 5, 5},
    {"ERNEV memo on 118", [](SuiTax& t) { return SuiErnev(t, 118, "M1", false); }, 1000, 8, 800,
     800},
    {"ERNEV memo elsewhere", [](SuiTax& t) { return SuiErnev(t, 100, "M1", false); }, 1000, 10,
     1000, 1000},
    {"ERNEV exempt earning on 223", [](SuiTax& t) { return SuiErnev(t, 223, "E7", true); }, 1000,
     12, 1200, 1200},
    {"ERNEV exempt earning elsewhere", [](SuiTax& t) { return SuiErnev(t, 100, "E7", true); }, 1000,
     10, 1000, 1000},
    {"reciprocity with another state",
     [](SuiTax& t) { return SuiReciprocity(t, "Y", "Y", "Y", "N"); }, 1000, 5, 500, 1000},
    {"check does not reciprocate", [](SuiTax& t) { return SuiReciprocity(t, "N", "Y", "Y", "Y"); },
     1000, 10, 1000, 1000},
    {"client does not reciprocate", [](SuiTax& t) { return SuiReciprocity(t, "Y", "N", "Y", "Y"); },
     1000, 10, 1000, 1000},
    {"S with a state that refuses", [](SuiTax& t) { return SuiReciprocity(t, "Y", "Y", "S", "N"); },
     1000, 10, 1000, 1000},
    {"S with a state that does not refuse",
     [](SuiTax& t) { return SuiReciprocity(t, "Y", "Y", "S", "O"); }, 1000, 5, 500, 1000},
    {"S counts another SUI of the same state",
     [](SuiTax& t) { return SuiReciprocity(t, "Y", "Y", "S", "N", true); }, 1000, 5, 500, 1000},
    {"Y does not count another SUI of the same state",
     [](SuiTax& t) { return SuiReciprocity(t, "Y", "Y", "Y", "N", true); }, 1000, 10, 1000, 1000},
    // No employee rows: the employer rows are summed instead.
    {"employer rows when no employee rows",
     [](SuiTax& t) { return SuiReciprocity(t, "Y", "Y", "Y", "N", false, "R"); }, 1000, 5, 500,
     1000},
    {"other-payer rows never count",
     [](SuiTax& t) { return SuiReciprocity(t, "Y", "Y", "Y", "N", false, "F"); }, 1000, 10, 1000,
     1000},
    // Due 10.00 (1 %) + 15.00 (1.5 %) against 20.00 withheld: 15.00 + 5.00.
    {"company rate change trued up", [](SuiTax& t) { return SuiRateHistory(t, false); }, 1000, 20,
     1000, 1000},
    {"company rate change, shortfalls disabled",
     [](SuiTax& t) {
       // Set before the calculation reads it. The 5.00 missing from August is then not collected,
       // which leaves 1.5 % of 1,000.
       SetDisableShortfalls(true);
       return SuiRateHistory(t, false);
     },
     1000, 15, 1000, 1000},
    // Due 10.00 + 20.00 (global 2 %) against 20.00: 20.00 + 10.00.
    {"system rate change trued up", [](SuiTax& t) { return SuiRateHistory(t, true); }, 1000, 30,
     1000, 1000},
    // Due 25.00 against 24.96: 0.04 is left alone.
    {"true-up within 0.05", [](SuiTax& t) { return SuiRateHistory(t, false, 14.96); }, 1000, 15,
     1000, 1000},
    {"override of 0",
     [](SuiTax& t) {
       // An override of 0 is an amount, not a missing one. It replaces both the 15.00 due and the
       // 5.00 of true-up, and the wages are still reported.
       t.suiRowOfCheck =
           PayrollWorld::Values{{"CO_SUI_NBR", Variant(t.sui)}, {"OVERRIDE_AMOUNT", Variant(0.0)}};
       return SuiRateHistory(t, false);
     },
     1000, 0, 1000, 1000},
    {"excluded on the check",
     [](SuiTax& t) {
       // Goes onto the check's state row through PayrollCheck. As with a blocked employee, the tax
       // is 0 and the wages stay.
       t.stateValues = {{"EXCLUDE_SUI", Variant("Y")}};
       return t.sui;
     },
     1000, 0, 1000, 1000},
};

// The same suite is instantiated twice, so each table needs its own prefix. Labels have to differ
// only within one table.
INSTANTIATE_TEST_SUITE_P(More, SuiTaxCases, testing::ValuesIn(kSuiMoreCases), SuiCaseName);

// Each set-up error with its message.
struct SuiErrorCase {
  const char* what;
  std::function<int32_t(SuiTax&)> setUp;
  const char* message;
};

// A separate class because its cases carry a message in place of amounts.
class SuiTaxErrors : public SuiTax, public testing::WithParamInterface<SuiErrorCase> {};

TEST_P(SuiTaxErrors, Message) {
  server.SetNow(y2020);
  const int32_t coSui = GetParam().setUp(*this);
  // Only the calculation is wrapped, so an error thrown by the set-up itself is not mistaken for
  // the expected one.
  EXPECT_EQ(ErrorOf([&] { CalculateLine(1000, coSui); }), GetParam().message);
}

std::string SuiErrorName(const testing::TestParamInfo<SuiErrorCase>& info) {
  return TaxStepCaseName(info.param.what);
}

const SuiErrorCase kSuiErrors[] = {
    {"not yet effective",
     [](SuiTax& t) {
       // Starts on 20 September, after the check day but before the clock of the run (6 October).
       // The comparison has to be with the check's date, not with today's.
       return t.CompanySui(t.coState, 100, "CA late", 0.01, {}, EncodeDate(2024, 9, 20));
     },
     "Company SUI CA late Effective Date is later than Check Date."},
    {"no system SUI", [](SuiTax& t) { return t.CompanySui(t.coState, 999, "CA none", 0.01); },
     "Company SUI CA none doesn't have a reference to system SUI."},
    {"employee without the state", [](SuiTax& t) { return t.nvSui; },
     "Employee #77 does not have NV state setup. Can not calculate SUI."},
    {"stored row of an unknown company SUI",
     [](SuiTax& t) {
       // Called for its switches: with reciprocity on, stored rows of other SUIs are looked at
       // too, which is how the unknown number 555 is met.
       SuiReciprocity(t, "Y", "Y", "Y", "N");
       t.StoredSui(t.ee, EncodeDate(2024, 4, 1), 555, 10, 10, 0);
       return t.sui;
     },
     "Failed to find CO_SUI with NBR= 555"},
    {"stored row of an unknown system SUI",
     [](SuiTax& t) {
       SuiReciprocity(t, "Y", "Y", "Y", "N");
       // The company SUI exists but its system SUI 998 was never written, so the search fails one
       // step later than for 555.
       const int32_t broken = t.CompanySui(t.nvCoState, 998, "NV broken", 0.01);
       t.StoredSui(t.ee, EncodeDate(2024, 4, 1), broken, 10, 10, 0);
       return t.sui;
     },
     "Failed to find SY_SUI with NBR= 998"},
    {"no rate",
     [](SuiTax& t) {
       // The null replaces the 0.01 passed before it. System SUI 100 has no global rate either, so
       // there is nothing to calculate with.
       return t.CompanySui(t.coState, 100, "CA no rate", 0.01, {{"RATE", Variant::Null()}});
     },
     "SUI rate is not setup!"},
};

INSTANTIATE_TEST_SUITE_P(Table, SuiTaxErrors, testing::ValuesIn(kSuiErrors), SuiErrorName);

INSTANTIATE_TEST_SUITE_P(Table, SuiTaxCases, testing::ValuesIn(kSuiCases), SuiCaseName);

}  // namespace
}  // namespace qx::test
