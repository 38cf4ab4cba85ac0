// The SUI and local steps of a check over the fake server: which rows the check keeps, what
// they hold and what is booked against the net. Every amount worked out by hand.
//
// California (SY_STATES 5) with its employee SUI (1 %), employer SUI (3 %) and a company SUI
// whose final return is filed; Nevada (21) with an employee SUI (2 %). Employee #77,
// bi-weekly; the check of Friday 6 September 2024 has one regular line of 1,000.00 in the
// home state and a net of 500.00. Ohio locals at 2 % of gross.
#include "payroll/taxes/sui_local_check_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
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

// Runs the SUI step and the locals step of a check against the fake server and compares the
// check's rows, the net and the shortfall flag with amounts worked out by hand. The fixture seeds
// system, company and employee rows; a test then adds a check and perhaps stored rows, runs one
// step and reads the rows back from the payroll datasets. The member check ties these calls
// together, so Check must come before StoredRow, Run and Rows. Rows must be on the server before
// Run, because Run opens the datasets.
const bool kCheckStepsEnv = InstallFrameworkEnvironment();

using zb::EncodeDate;
using zb::Variant;

// A day count whose whole numbers are midnights: 1 January 2024 is 45292, and 6 September is day
// 250 of that leap year, so 45292 + 249. Run adds fractions of a day to it.
constexpr double kStepsCheckDay = 45541;  // Friday 6 September 2024

// Builds the same company and employee for each test. Tests read the outcome from Rows, netAfter
// and shortfall, which mean nothing until Run has been called.
class SuiLocalCheckSteps : public TaxStepOnFakeDB {
 protected:
  // The clock stands at 1 January 2020 while the set-up is written, and the versioned rows carry
  // that date, so they are long in force on the check day in 2024. Run moves the clock on later.
  void SetUp() override {
    TaxStepOnFakeDB::SetUp();
    server.SetNow(y2020);
    world.Client({{"RECIPROCATE_SUI", Variant("Y")}});
    // Ohio gets no system SUI below. It is there only to carry the locals.
    for (const auto& [nbr, state] : {std::pair{5, "CA"}, std::pair{21, "NV"}, std::pair{31, "OH"}})
      world.Version(0, "SY_STATES", {{"SY_STATES_NBR", Variant(nbr)}, {"STATE", Variant(state)}},
                    y2020);
    // "E" marks the employee's side and "R" the employer's. The wage limit of 7,000 lies well
    // above the 1,000 and 500 of these checks, so it never cuts an amount here.
    for (const auto& [nbr, state, payer] :
         {std::tuple{100, 5, "E"}, std::tuple{101, 5, "R"}, std::tuple{120, 21, "E"}})
      world.Version(0, "SY_SUI",
                    {{"SY_SUI_NBR", Variant(nbr)},
                     {"SY_STATES_NBR", Variant(state)},
                     {"EE_ER_OR_EE_OTHER_OR_ER_OTHER", Variant(payer)},
                     {"SUI_ACTIVE", Variant("Y")},
                     {"MAXIMUM_WAGE", Variant(7000.0)}},
                    y2020);
    co = world.Company();
    ee = world.PersonWithEmployees({co}, "77").employees[0];
    eeState = world.HomeState(co, ee, "CA", 5);
    // HomeState hands back the employee's state row, so the company state it belongs to is read
    // from that row.
    coState = server.Value(1, "EE_STATES", eeState, "CO_STATES_NBR").AsInteger();
    // California is its own SUI state. The step needs this column: HomeStateWithoutSuiState
    // empties it and expects the calculation to stop.
    server.Update(1, "EE_STATES", eeState, {{"SUI_APPLY_CO_STATES_NBR", Variant(coState)}});
    nvCoState = world.Insert(
        1, "CO_STATES",
        {{"CO_NBR", Variant(co)}, {"STATE", Variant("NV")}, {"SY_STATES_NBR", Variant(21)}});
    // The employee has Nevada set up, but a check touches it only through a line that names
    // nvEeState or a stored row of nvSui.
    nvEeState = world.Insert(1, "EE_STATES",
                             {{"EE_NBR", Variant(ee)},
                              {"CO_STATES_NBR", Variant(nvCoState)},
                              {"SUI_APPLY_CO_STATES_NBR", Variant(nvCoState)}});
    eeSui = CompanySui(coState, 100, 0.01, "N");
    erSui = CompanySui(coState, 101, 0.03, "N");
    // The number is not kept because no test expects a row for it. If the step did add this SUI,
    // Rows would show one more key and the net would lose another 50.00 (5 % of 1,000).
    CompanySui(coState, 100, 0.05, "Y");  // final return filed
    nvSui = CompanySui(nvCoState, 120, 0.02, "N");
    ohCoState = world.Insert(
        1, "CO_STATES",
        {{"CO_NBR", Variant(co)}, {"STATE", Variant("OH")}, {"SY_STATES_NBR", Variant(31)}});
    // No SUI state is set here and the row's number is not kept, so no line or state row of a
    // check refers to Ohio.
    world.Insert(1, "EE_STATES", {{"EE_NBR", Variant(ee)}, {"CO_STATES_NBR", Variant(ohCoState)}});
    regular = world.ED("EB", "REG");
    // SCHEDULED matters to the locals' frequency letters. LocalFrequencyLetters overwrites it with
    // the value of each case.
    pr = world.Payroll(co, kStepsCheckDay, {{"SCHEDULED", Variant("Y")}});
    batch = world.Batch(pr);
  }

  // Returns the CO_SUI number, which is the key Rows(false) uses. Two calls with the same system
  // SUI give two separate company SUIs, as with the filed one in SetUp.
  int32_t CompanySui(int32_t state, int32_t sySui, double rate, const char* finalReturn) {
    return world.Version(1, "CO_SUI",
                         {{"CO_NBR", Variant(co)},
                          {"CO_STATES_NBR", Variant(state)},
                          {"SY_SUI_NBR", Variant(sySui)},
                          {"DESCRIPTION", Variant("SUI")},
                          {"TAX_RETURN_CODE", Variant("Y")},
                          {"FINAL_TAX_RETURN", Variant(finalReturn)},
                          {"RATE", Variant(rate)}},
                         y2020);
  }
  // An Ohio employee local at 2 % of the frequency letter; returns EE_LOCALS_NBR.
  int32_t Local(const char* letter, const char* enabled = "Y") {
    // Counting up gives each local its own system and company row, so one test can hold two side
    // by side, such as 700 enabled and 701 disabled.
    const int32_t sy = nextSyLocal++;
    world.Version(0, "SY_LOCALS",
                  {{"SY_LOCALS_NBR", Variant(sy)},
                   {"NAME", Variant("Local")},
                   {"TAX_TYPE", Variant("E")},
                   {"SY_STATES_NBR", Variant(31)},
                   {"LOCAL_TYPE", Variant("R")},
                   {"CALCULATION_METHOD", Variant("G")},
                   {"LOCAL_ACTIVE", Variant("Y")},
                   {"TAX_FREQUENCY", Variant(letter)},
                   {"TAX_RATE", Variant(0.02)}},
                  y2020);
    const int32_t coLocal = world.Version(
        1, "CO_LOCAL_TAX",
        {{"CO_NBR", Variant(co)}, {"SY_LOCALS_NBR", Variant(sy)}, {"LOCAL_ACTIVE", Variant("Y")}},
        y2020);
    // Only the employee's row takes the enabled flag. The system and company rows stay active, so
    // "N" tests the employee's switch alone.
    return world.Version(1, "EE_LOCALS",
                         {{"EE_NBR", Variant(ee)},
                          {"CO_LOCAL_TAX_NBR", Variant(coLocal)},
                          {"EXEMPT_EXCLUDE", Variant("I")},
                          {"ALWAYS_TAKE", Variant("Y")},
                          {"LOCAL_ENABLED", Variant(enabled)},
                          {"INCLUDE_IN_PRETAX", Variant("Y")},
                          {"OVERRIDE_LOCAL_TAX_TYPE", Variant("N")}},
                         y2020);
  }
  // Leaves the new number in check, which StoredRow, Run and Rows then work on. A second call
  // moves them all to the newer check, and a test that wants an older one must set check back
  // itself.
  int32_t Check(PayrollWorld::Values values = {}) {
    values.emplace_back("TAX_FREQUENCY", Variant("B"));
    values.emplace_back("CALCULATE_OVERRIDE_TAXES", Variant("N"));
    check = world.Check(pr, batch, ee, values);
    // Only the home state gets a state row. Nevada's SUI has to come in through a line.
    world.Insert(1, "PR_CHECK_STATES",
                 {{"PR_CHECK_NBR", Variant(check)},
                  {"PR_NBR", Variant(pr)},
                  {"EE_STATES_NBR", Variant(eeState)}});
    world.Line(check, regular, "U", 1000);
    return check;
  }
  // Adds a row as if left from before the step. It belongs to the current check, so it is only
  // valid between Check and Run.
  void StoredRow(const char* table, PayrollWorld::Values values) {
    values.emplace_back("PR_CHECK_NBR", Variant(check));
    values.emplace_back("PR_NBR", Variant(pr));
    world.Insert(1, table, values);
  }

  // Runs a step on the payroll's datasets with the net given; returns the run's net.
  void Run(bool locals, double net = 500, bool import = false) {
    // Thirty days on is 6 October 2024, after the check day and after each date the set-up uses.
    server.SetNow(kStepsCheckDay + 30);
    // One day less a minute (1/1440) gives 23:59 on the check day, so the history is taken as of
    // the end of that day and not its midnight.
    HistoricalTaxes()->RefreshAsOf(kStepsCheckDay + 1 - 1.0 / 1440);
    TGrossToNetParams params{.checkNbr = check, .dataSets = OpenTaxStepDataSets(pr)};
    TGrossToNetRun run(params);
    run.eeNbr = ee;
    // The net is given, not worked out from the lines: 500 by default against a gross of 1,000. A
    // small value lets a test see what happens when the tax is larger than the net.
    run.net = net;
    run.import = import;
    if (locals)
      CalculateCheckLocals(run, [&](char, zb::TDateTime) { return next; });
    else
      CalculateCheckSUI(run);
    // The run ends with this method, so its results are copied into the fixture for the test to
    // check.
    netAfter = run.net;
    shortfall = run.shortfall;
  }
  // The check's rows after the step: key -> (taxable, tax).
  std::map<int32_t, std::pair<double, double>> Rows(bool locals) {
    // The casts give both branches of the conditional one common type.
    TqxClientDataSet& t = locals
                              ? static_cast<TqxClientDataSet&>(*DM_PAYROLL()->GetPR_CHECK_LOCALS())
                              : static_cast<TqxClientDataSet&>(*DM_PAYROLL()->GetPR_CHECK_SUI());
    const char* key = locals ? "EE_LOCALS_NBR" : "CO_SUI_NBR";
    std::map<int32_t, std::pair<double, double>> out;
    for (t.First(); !t.Eof(); t.Next()) {
      // The datasets hold the rows of the payroll's other checks too.
      if (t.FieldByName("PR_CHECK_NBR")->Value().AsInteger() != check) continue;
      const auto number = [&](const char* f) {
        const Variant v = t.FieldByName(f)->Value();
        // An empty amount reads as -1, so it cannot pass for a 0. The employer SUI's expected {0,
        // 0} therefore means that zeros were really stored.
        return zb::VarIsClear(v) ? -1.0 : v.AsDouble();
      };
      // Keyed by SUI or local: should a key occur twice, the later row is the one returned.
      out[t.FieldByName(key)->Value().AsInteger()] = {
          number(locals ? "LOCAL_TAXABLE_WAGE" : "SUI_TAXABLE_WAGES"),
          number(locals ? "LOCAL_TAX" : "SUI_TAX")};
    }
    return out;
  }

  const double y2020 = EncodeDate(2020, 1, 1);
  PayrollWorld world{server};
  int32_t co = 0, ee = 0, eeState = 0, coState = 0, nvCoState = 0, nvEeState = 0, ohCoState = 0;
  int32_t eeSui = 0, erSui = 0, nvSui = 0, regular = 0, pr = 0, batch = 0, check = 0;
  int32_t nextSyLocal = 700;
  // What the locals step gets whenever it asks for the next scheduled date. It stays 0 unless a
  // letter case sets it.
  zb::TDateTime next = 0;
  double netAfter = 0;
  bool shortfall = false;
};

using StepRows = std::map<int32_t, std::pair<double, double>>;

TEST_F(SuiLocalCheckSteps, SuiRowsOfTheHomeStateAndTheLines) {
  Check();
  // Naming Nevada's employee state is what brings nvSui in: 500 at 2 % is 10.00. The net goes from
  // 500 to 480 by the two employee taxes; booking the employer's 3 % would take 30.00 more.
  world.Line(check, regular, "U", 500, {{"EE_STATES_NBR", Variant(nvEeState)}});
  Run(false);
  // Employee SUIs booked (10.00 and 10.00); the employer SUI's row is kept as the
  // employee-side calculation leaves it (nothing) and not booked; the final-return SUI is
  // not added.
  EXPECT_EQ(Rows(false), (StepRows{{eeSui, {1000, 10}}, {erSui, {0, 0}}, {nvSui, {500, 10}}}));
  EXPECT_NEAR(netAfter, 480, 1e-9);
}

TEST_F(SuiLocalCheckSteps, StaleRowsGoOverridesStay) {
  Check();
  // The row has a tax but no override, and no line of the check is in Nevada, so the step has to
  // delete it.
  StoredRow("PR_CHECK_SUI", {{"CO_SUI_NBR", Variant(nvSui)}, {"SUI_TAX", Variant(3.0)}});
  Run(false);
  EXPECT_EQ(Rows(false), (StepRows{{eeSui, {1000, 10}}, {erSui, {0, 0}}}));
}

TEST_F(SuiLocalCheckSteps, OverrideRowStaysAndIsTheTax) {
  Check();
  StoredRow("PR_CHECK_SUI", {{"CO_SUI_NBR", Variant(nvSui)}, {"OVERRIDE_AMOUNT", Variant(5.0)}});
  Run(false);
  // Nevada's row no longer applies but keeps its override of 5.00, which is booked.
  EXPECT_EQ(Rows(false), (StepRows{{eeSui, {1000, 10}}, {erSui, {0, 0}}, {nvSui, {0, 5}}}));
  // 500 less California's 10.00 and the override of 5.00.
  EXPECT_NEAR(netAfter, 485, 1e-9);
}

TEST_F(SuiLocalCheckSteps, RowsOfAnotherCheckStayItsOwn) {
  // An earlier check of the payroll keeps an override of Nevada's SUI, a later one has a
  // row without one; neither is this check's.
  const int32_t earlier = Check();
  StoredRow("PR_CHECK_SUI", {{"CO_SUI_NBR", Variant(nvSui)}, {"OVERRIDE_AMOUNT", Variant(5.0)}});
  const int32_t own = Check();
  const int32_t later = Check();
  StoredRow("PR_CHECK_SUI", {{"CO_SUI_NBR", Variant(nvSui)}, {"SUI_TAX", Variant(3.0)}});
  // Points Run and Rows at the middle check, so that there is a foreign Nevada row on either side
  // of it.
  check = own;
  Run(false);
  EXPECT_EQ(Rows(false), (StepRows{{eeSui, {1000, 10}}, {erSui, {0, 0}}}));
  // Only the check's own 10.00 is taken. The earlier check's override would have made it 485.
  EXPECT_NEAR(netAfter, 490, 1e-9);
  for (const int32_t other : {earlier, later}) {
    check = other;
    // Both foreign rows must still be there: the step may neither use nor delete them.
    EXPECT_EQ(Rows(false).count(nvSui), 1u) << other;
  }
}

TEST_F(SuiLocalCheckSteps, SuiTaxTakesAtMostTheNet) {
  Check();
  // 10.00 is due but only 4.00 is left, so the tax is cut to 4.00 while the taxable wages stay at
  // 1,000.
  Run(false, 4);
  EXPECT_EQ(Rows(false)[eeSui], (std::pair{1000.0, 4.0}));
  EXPECT_EQ(netAfter, 0);
  EXPECT_FALSE(shortfall);  // no SUI shortfall is kept
}

TEST_F(SuiLocalCheckSteps, ContractorWithoutTaxableWages) {
  server.Update(1, "EE", ee, {{"COMPANY_OR_INDIVIDUAL_NAME", Variant("C")}});
  server.Update(1, "EE_STATES", eeState, {{"CALCULATE_TAXABLE_WAGES_1099", Variant("N")}});
  Check();
  Run(false);
  // Only the stored taxable wages become 0. The tax is still 1 % of the 1,000 line.
  EXPECT_EQ(Rows(false)[eeSui], (std::pair{0.0, 10.0}));
}

TEST_F(SuiLocalCheckSteps, ImportKeepsEnteredAmounts) {
  Check();
  StoredRow("PR_CHECK_SUI", {{"CO_SUI_NBR", Variant(eeSui)},
                             {"SUI_TAXABLE_WAGES", Variant(777.0)},
                             {"SUI_TAX", Variant(7.77)}});
  // With import on, the entered 777.00 and 7.77 stand although the line would give 1,000 and
  // 10.00, and the entered tax is what leaves the net.
  Run(false, 500, true);
  EXPECT_EQ(Rows(false)[eeSui], (std::pair{777.0, 7.77}));
  EXPECT_NEAR(netAfter, 500 - 7.77 - 0, 1e-9);  // the employer SUI is not booked
}

TEST_F(SuiLocalCheckSteps, HomeStateWithoutSuiState) {
  server.Update(1, "EE_STATES", eeState, {{"SUI_APPLY_CO_STATES_NBR", Variant::Null()}});
  Check();
  // Caught by hand because the whole message is compared. An exception of another type leaves the
  // block and fails the test as well.
  try {
    Run(false);
    ADD_FAILURE() << "no error";
  } catch (const EInconsistentData& e) {
    EXPECT_EQ(AnsiString(e.Message()),
              "Employee #77 home SUI state is empty! Check calculation has been stopped.");
  }
}

// Each frequency letter with its facts: the previous payroll's date (and whether it carried
// the local), the next scheduled date, the payroll's SCHEDULED flag, the check type.
struct LocalLetterCase {
  const char* what;
  const char* letter;
  // 0 means that no previous payroll is made. The next field likewise uses 0 for no date.
  double previous;
  bool previousTaxed;
  double next;
  const char* scheduled;
  const char* checkType;
  // Whether the local is expected on the check at all.
  bool taken;
};

class LocalFrequencyLetters : public SuiLocalCheckSteps,
                              public testing::WithParamInterface<LocalLetterCase> {};

TEST_P(LocalFrequencyLetters, Check) {
  const LocalLetterCase& k = GetParam();
  server.Update(1, "PR", pr, {{"SCHEDULED", Variant(k.scheduled)}});
  const int32_t local = Local(k.letter);
  if (k.previous) {
    const int32_t before = world.Payroll(co, k.previous, {{"STATUS", Variant("P")}});
    // The previous check is made even when it did not carry the local, so "O" can tell a payroll
    // that skipped the local from one that took it.
    const int32_t c = world.Check(before, world.Batch(before), ee);
    if (k.previousTaxed)
      world.Insert(1, "PR_CHECK_LOCALS",
                   {{"PR_CHECK_NBR", Variant(c)},
                    {"PR_NBR", Variant(before)},
                    {"EE_LOCALS_NBR", Variant(local)},
                    {"EXCLUDE_LOCAL", Variant("N")},
                    {"LOCAL_TAX", Variant(20.0)}});
  }
  // Must be set before Run, whose callback returns it to the step.
  next = k.next;
  Check({{"CHECK_TYPE", Variant(k.checkType)}});
  Run(true);
  // A local that is not due must leave no row, not a row of zeros. When due it is 2 % of 1,000,
  // and the default net of 500 never cuts it.
  const StepRows expected = k.taken ? StepRows{{local, {1000, 20}}} : StepRows{};
  EXPECT_EQ(Rows(true), expected);
}

// Test names may hold only letters, digits and underscores and must differ from each other, so the
// readable labels are converted.
std::string LocalLetterName(const testing::TestParamInfo<LocalLetterCase>& info) {
  return TaxStepCaseName(info.param.what);
}

// The dates lie around 6 September. A previous payroll on 30 August makes this the month's first,
// one on 3 September does not. A next date of 20 September is still in the month, quarter and
// year, so "L", "Q" and "A" wait; 4 October is past the month and quarter, so "L" and "Q" are
// taken. For "M", 13 September is 2 days from the 15th and the check day is 9. A setup check ("Y")
// takes "Q" whatever the next date.
const LocalLetterCase kLocalLetterCases[] = {
    {"every pay", "D", 0, false, 0, "Y", "R", true},
    {"scheduled pay", "P", 0, false, 0, "Y", "R", true},
    {"scheduled pay, unscheduled payroll", "P", 0, false, 0, "N", "R", false},
    {"every other, taken last time", "O", EncodeDate(2024, 8, 30), true, 0, "Y", "R", false},
    {"every other, not taken last time", "O", EncodeDate(2024, 8, 30), false, 0, "Y", "R", true},
    {"first of month", "F", EncodeDate(2024, 8, 30), false, 0, "Y", "R", true},
    {"first of month, not the first", "F", EncodeDate(2024, 9, 3), false, 0, "Y", "R", false},
    {"last of month, not the last", "L", 0, false, EncodeDate(2024, 9, 20), "Y", "R", false},
    {"last of month", "L", 0, false, EncodeDate(2024, 10, 4), "Y", "R", true},
    {"closest to the 15th, next is closer", "M", 0, false, EncodeDate(2024, 9, 13), "Y", "R",
     false},
    {"quarterly, not the last", "Q", 0, false, EncodeDate(2024, 9, 20), "Y", "R", false},
    {"quarterly", "Q", 0, false, EncodeDate(2024, 10, 4), "Y", "R", true},
    {"quarterly on a setup check", "Q", 0, false, EncodeDate(2024, 9, 20), "Y", "Y", true},
    {"annual, not the last", "A", 0, false, EncodeDate(2024, 9, 20), "Y", "R", false},
};

INSTANTIATE_TEST_SUITE_P(Table, LocalFrequencyLetters, testing::ValuesIn(kLocalLetterCases),
                         LocalLetterName);

TEST_F(SuiLocalCheckSteps, LocalShortfallAndStaleRows) {
  const int32_t local = Local("D");
  const int32_t gone = Local("D", "N");
  Check();
  StoredRow("PR_CHECK_LOCALS", {{"EE_LOCALS_NBR", Variant(gone)},
                                {"EXCLUDE_LOCAL", Variant("N")},
                                {"LOCAL_TAX", Variant(1.0)}});
  Run(true, 15);
  // 20.00 due, 15.00 taken: 5.00 short; the disabled local's row is deleted.
  EXPECT_EQ(Rows(true), (StepRows{{local, {1000, 15}}}));
  EXPECT_TRUE(shortfall);
  // Rows returns only taxable wages and tax, so the shortfall is read from the dataset that the
  // run left open.
  TqxClientDataSet& locals = *DM_PAYROLL()->GetPR_CHECK_LOCALS();
  // Stops the test when the row is missing; otherwise the next read would take the shortfall from
  // some other row.
  ASSERT_TRUE(locals.Locate("PR_CHECK_NBR;EE_LOCALS_NBR",
                            zb::VarArrayOf({Variant(check), Variant(local)}), 0));
  EXPECT_NEAR(locals.FieldByName("LOCAL_SHORTFALL")->Value().AsDouble(), 5, 1e-9);
}

}  // namespace
}  // namespace qx::test
