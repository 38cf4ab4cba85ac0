// CalculateScheduledED over the client datasets: the steps before the formula, the formula
// of each calculation type, garnishments, disability and the closing steps.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "classlib/runtime/qx_exceptions.h"
#include "classlib/util/date_utils.h"
#include "data/utils/payroll_rounding.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "payroll/scheduled/scheduled_ed.h"
#include "support/framework/framework_fixture.h"
#include "support/payroll/check_line_fixture.h"
#include "support/payroll/payroll_fixture.h"
#include "support/payroll/payroll_world.h"
#include "support/payroll/scheduled_ed_queries.h"

namespace qx::test {
namespace {

// Runs CalculateScheduledED against payroll rows held by a fake server and checks the amount,
// rate, hours or balance it leaves in the client datasets. SetUp builds the company, employee,
// state set-up and payrolls that the cases of one test share. Run then adds a new E/D code,
// scheduled E/D, check and line for each case, reloads and positions the datasets, and calculates
// while the line is in edit or insert state. Tests read the result before calling Done, which
// cancels it so that the next Run starts from a clean state. Cases vary through the Case fields,
// the beforeOpen hook, the module's settings and direct changes to the server rows, which have to
// be made before Run opens the tables.
const bool kScheduledCalcEnv = InstallFrameworkEnvironment();

using zb::Variant;
using Values = PayrollWorld::Values;

// A weekly payroll of 6 September 2024 for employee "8" (home state NY, SDI applied there),
// with earlier weekly payrolls of 23 and 30 August. Each case gets a check of its own with
// gross 1000.00, federal 100.00, OASDI 62.00 and Medicare 14.50, a regular earning of
// 1000.00 for 40 hours and a union deduction of 50.00, and the scheduled line under test.
class ScheduledEDCalculation : public PayrollOnFakeDB {
 protected:
  // The order is fixed by what each step needs: the base set-up comes before the first use of
  // server, the world is built on server, and each row takes the numbers of rows added before it,
  // such as the company for the employee and the state for the home state.
  void SetUp() override {
    PayrollOnFakeDB::SetUp();
    AddScheduledEDQueries(server);
    world.emplace(server);
    co = world->Company();
    ee = world->PersonWithEmployees({co}, "8", {}).employees[0];
    // Day 45000 is 15 March 2023, so the employee was already hired when the two August payrolls
    // ran and a missed payroll can count for them.
    server.Update(
        1, "EE", ee,
        {{"PAY_FREQUENCY", Variant("W")}, {"CURRENT_HIRE_DATE", Variant(zb::TDateTime(45000))}});
    // The two percentages are in different units. MAXIMUM_GARNISHMENT_PERCENT of 0.10 is a
    // fraction, so 823.50 gives 82.35, while the scheduled E/D's MAXIMUM_GARNISH_PERCENT of 25.0
    // is a whole percentage. The SDI cap of 0.60 is far below 1000 x 0.005 = 5.00, so the cap
    // decides the New York result.
    nyState = world->Insert(0, "SY_STATES",
                            {{"STATE", Variant("NY")},
                             {"WEEKLY_SDI_TAX_CAP", Variant(0.60)},
                             {"EE_SDI_RATE", Variant(0.005)},
                             {"GARNISH_MIN_WAGE_MULTIPLIER", Variant(40.0)},
                             {"MAXIMUM_GARNISHMENT_PERCENT", Variant(0.10)},
                             {"DD_CHILD_SUPPORT", Variant("N")},
                             {"STATE_MINIMUM_WAGE", Variant(15.0)}});
    homeState = world->HomeState(co, ee, "NY", nyState);
    // The company state row is read back from the employee state that HomeState has just returned,
    // because the SDI link below refers to CO_STATES and not to SY_STATES.
    coState = server.Value(1, "EE_STATES", homeState, "CO_STATES_NBR").AsInteger();
    server.Update(1, "EE_STATES", homeState, {{"SDI_APPLY_CO_STATES_NBR", Variant(coState)}});
    // The minimum wage feeds the garnishment cases (30 x 7.25 = 217.50), and the 23000 limit is
    // the one the group's 950 stays below in the plan limit case.
    world->FedTaxTableVersion(zb::EncodeDate(2024, 1, 1), {{"FEDERAL_MINIMUM_WAGE", Variant(7.25)},
                                                           {"SY_401K_LIMIT", Variant(23000.0)}});
    regular = world->ED("EB", "REG");
    union_ = world->ED("D7", "UNION");
    // The group holds both the earning and the deduction and subtracts deductions, so its amount
    // on a default check is 1000 - 50 = 950. Its hours are 40, since only the earning line carries
    // hours. Most group results below follow from these two figures.
    group = world->Insert(1, "CL_E_D_GROUPS", {{"SUBTRACT_DEDUCTIONS", Variant("Y")}});
    for (int32_t ed : {regular, union_})
      world->Insert(1, "CL_E_D_GROUP_CODES",
                    {{"CL_E_D_GROUPS_NBR", Variant(group)}, {"CL_E_DS_NBR", Variant(ed)}});
    // Both vectors grow together, so earlier[i] and earlierBatches[i] belong to the same payroll;
    // index 0 is 23 August.
    for (double date : {45527.0, 45534.0}) {  // 23 and 30 August 2024
      earlier.push_back(world->Payroll(co, date, {{"STATUS", Variant("P")}}));
      earlierBatches.push_back(world->Batch(earlier.back()));
    }
    pr = world->Payroll(co, kCheckDate);
    batch = world->Batch(pr);
  }

  // The constructor's defaults let a table row stop after the last value it cares about. What is
  // left out means a Null line amount, the default check, both default lines present and no change
  // to the arguments.
  struct Case {
    Case(AnsiString codeType_, Values ed_ = {}, Values scheduled_ = {},
         Variant line_ = Variant::Null(), Values check_ = {}, bool earnings_ = true,
         std::function<void(TScheduledEDArgs&)> args_ = {})
        : codeType(std::move(codeType_)),
          ed(std::move(ed_)),
          scheduled(std::move(scheduled_)),
          line(std::move(line_)),
          check(std::move(check_)),
          earnings(earnings_),
          args(std::move(args_)) {}
    AnsiString codeType;
    Values ed;         // of the E/D code
    Values scheduled;  // of the scheduled E/D
    // Null and 0 are different starting points here: some cases check that a Null stays Null and
    // others that it becomes 0.
    Variant line;      // the line's AMOUNT before the calculation
    Values check;      // of the check, replacing the defaults
    bool earnings;     // the regular earning and the union deduction lines
    // Called after Run has filled in its own values, so it can replace the gross, the net, the
    // sharing figures or the balance switch. An empty function is skipped.
    std::function<void(TScheduledEDArgs&)> args;
  };

  // Builds the case's rows, opens the datasets and calculates the line (left in edit).
  bool Run(const Case& c) {
    // The counter gives each code of a test its own name, C1, C2 and so on, so cases that use the
    // same code type never share an E/D row.
    const int32_t ed = world->ED(c.codeType, "C" + std::to_string(++edCount), c.ed);
    Values sched = c.scheduled;
    sched.emplace_back("EE_NBR", Variant(ee));
    scheduled = world->ScheduledED(ee, ed, sched);
    // These give disposable earnings of 1000 - 100 - 62 - 14.50 = 823.50, the base of the type D
    // and garnishment results.
    Values checkValues = {{"GROSS_WAGES", Variant(1000.0)}, {"FEDERAL_TAX", Variant(100.0)},
                          {"EE_OASDI_TAX", Variant(62.0)},  {"EE_MEDICARE_TAX", Variant(14.5)},
                          {"EE_EIC_TAX", Variant(0.0)},     {"TAX_FREQUENCY", Variant("W")}};
    // A case's check value replaces the default of the same field name, or is added when there is
    // none. TAX_FREQUENCY "B", for example, takes the place of "W" instead of standing beside it,
    // and a Null GROSS_WAGES removes the 1000.
    for (const auto& v : c.check) {
      bool replaced = false;
      // The comma joins both assignments into the single statement under the if, so replaced turns
      // true only when a name matched. Splitting them without braces would set it on each pass and
      // lose the new fields.
      for (auto& existing : checkValues)
        if (existing.first == v.first) existing.second = v.second, replaced = true;
      if (!replaced) checkValues.push_back(v);
    }
    check = world->Check(pr, batch, ee, checkValues);
    // Without these lines the check holds only the scheduled line and whatever beforeOpen adds.
    // That is how a case gets a check with no other pay, or supplies earning lines with fields of
    // its own.
    if (c.earnings) {
      world->Line(check, regular, "U", 1000, {{"HOURS_OR_PIECES", Variant(40.0)}});
      world->Line(check, union_, "U", 50);
    }
    // The case's amount goes in as a field value because the plain number argument has no way to
    // express Null.
    const int32_t line = world->Line(
        check, ed, "S", 0, {{"EE_SCHEDULED_E_DS_NBR", Variant(scheduled)}, {"AMOUNT", c.line}});
    // Has to be set before the hook runs, since some hooks add lines or scheduled E/Ds for this
    // same code.
    currentEd = ed;
    // The hook runs once the check exists, so it can attach rows to it, and before the tables are
    // opened, so those rows are loaded. Rows added any later would be missing from the datasets
    // opened below.
    if (beforeOpen) beforeOpen(check);
    // Each case has a new check, so lines the module may have kept from the previous case must not
    // be used for this one.
    Module().ClearCheckLinesCache();
    TqxClientDataSet* payrollTables[] = {DM_PAYROLL()->GetPR(),
                                         DM_PAYROLL()->GetPR_BATCH(),
                                         DM_PAYROLL()->GetPR_CHECK(),
                                         DM_PAYROLL()->GetPR_CHECK_LINES(),
                                         DM_PAYROLL()->GetPR_CHECK_STATES(),
                                         DM_PAYROLL()->GetPR_CHECK_SUI(),
                                         DM_PAYROLL()->GetPR_CHECK_LOCALS()};
    // Filtering by payroll also loads the checks of earlier cases in the same test, because they
    // all hang on the one payroll. That is why the check and the line are located by number
    // further down. Closing first forces a fresh read that includes the rows just added.
    for (TqxClientDataSet* table : payrollTables) {
      table->Close();
      RemoteServerDataModule::OpenDataSet(*table, "PR_NBR=" + std::to_string(pr));
    }
    // These are reloaded on every run because each case adds a code and a scheduled E/D, and tests
    // change employee states, rates or groups between cases.
    TqxClientDataSet* clientTables[] = {DM_CLIENT()->GetCL_E_DS(),
                                        DM_EMPLOYEE()->GetEE(),
                                        DM_EMPLOYEE()->GetEE_SCHEDULED_E_DS(),
                                        DM_EMPLOYEE()->GetEE_STATES(),
                                        DM_EMPLOYEE()->GetEE_RATES(),
                                        DM_CLIENT()->GetCL_E_D_GROUPS(),
                                        DM_CLIENT()->GetCL_E_D_GROUP_CODES(),
                                        DM_CLIENT()->GetCL_BENEFIT_RATES()};
    for (TqxClientDataSet* table : clientTables) {
      table->Close();
      RemoteServerDataModule::OpenDataSet(*table, "ALL");
    }
    // The set-up tables: loaded on a test's first case, again when the test changed them.
    TqxClientDataSet* setupTables[] = {
        DM_SYSTEM_STATE()->GetSY_STATES(), DM_COMPANY()->GetCO(),
        DM_COMPANY()->GetCO_STATES(),      DM_COMPANY()->GetCO_JOBS(),
        DM_COMPANY()->GetCO_TEAM(),        DM_COMPANY()->GetCO_DEPARTMENT(),
        DM_COMPANY()->GetCO_WORKERS_COMP()};
    // A test that changes one of these tables on the server after its first Run has to set
    // reloadSetup, or the calculation goes on seeing the old rows. Rows added before the first Run
    // need no flag, as in the workers' compensation test.
    if (!setupLoaded || reloadSetup)
      for (TqxClientDataSet* table : setupTables) {
        table->Close();
        RemoteServerDataModule::OpenDataSet(*table, "ALL");
      }
    setupLoaded = true;
    // The calculation works on the current records, so each dataset is moved to this case's row.
    // EXPECT is used because ASSERT needs a function returning void; a failed Locate is therefore
    // reported but the calculation still runs, possibly on another record.
    EXPECT_TRUE(DM_PAYROLL()->GetPR()->Locate("PR_NBR", Variant(pr), 0));
    EXPECT_TRUE(DM_PAYROLL()->GetPR_BATCH()->Locate("PR_BATCH_NBR", Variant(batch), 0));
    EXPECT_TRUE(DM_PAYROLL()->GetPR_CHECK()->Locate("PR_CHECK_NBR", Variant(check), 0));
    EXPECT_TRUE(DM_EMPLOYEE()->GetEE_SCHEDULED_E_DS()->Locate("EE_SCHEDULED_E_DS_NBR",
                                                              Variant(scheduled), 0));
    TqxClientDataSet& lines = Line();
    EXPECT_TRUE(lines.Locate("PR_CHECK_LINES_NBR", Variant(line), 0));
    // The stored line stays in the dataset beside the new one, so this path tests the insert state
    // and not a check with a single scheduled line.
    if (insertLine) {
      // A new line with the stored line's values (its number aside).
      const char* copied[] = {"PR_NBR",    "PR_CHECK_NBR",          "CL_E_DS_NBR",
                              "LINE_TYPE", "EE_SCHEDULED_E_DS_NBR", "AMOUNT"};
      // The values are read before Append, because Append moves the dataset to a new empty record
      // and the located line would no longer be the current one.
      std::vector<Variant> values;
      for (const char* field : copied) values.push_back(lines.FieldByName(field)->Value());
      lines.Append();
      for (size_t i = 0; i < values.size(); ++i) lines.FieldByName(copied[i])->SetValue(values[i]);
    } else {
      lines.Edit();
    }

    TScheduledEDArgs a = ClientScheduledEDArgs(c.codeType, lines);
    // The net of 700 is simply given and does not follow from the check's taxes. Type G reads this
    // gross and type N this net, while type D works from the check's own fields, so changing one
    // does not change the other.
    a.GrossWages = 1000;
    a.NetWages = 700;
    // Balances are left alone by default. A case that wants to see BALANCE change has to switch
    // this off through args.
    a.NoBalanceUpdate = true;
    if (c.args) c.args(a);
    // The line is still in edit or insert state on return, and also when an exception leaves this
    // call, so the caller reads its values and then calls Done in both situations.
    return Module().CalculateScheduledED(a);
  }

  TqxClientDataSet& Line() { return *DM_PAYROLL()->GetPR_CHECK_LINES(); }
  Variant LineValue(const char* field) { return Line().FieldByName(field)->Value(); }
  // Null is reported as -999999 so that a comparison can tell it from a real 0.
  double Amount() {
    return LineValue("AMOUNT").IsNull() ? -999999 : LineValue("AMOUNT").AsDouble();
  }
  // Cancels instead of posting, so a calculated amount is not carried into the next case. The
  // scheduled E/D is touched only by calculations that update it, hence the state test before its
  // Cancel. Call it after expected exceptions too.
  void Done() {
    Line().Cancel();
    if (DM_EMPLOYEE()->GetEE_SCHEDULED_E_DS()->State() != zb::TDataSetState::dsBrowse)
      DM_EMPLOYEE()->GetEE_SCHEDULED_E_DS()->Cancel();
  }

  // A day count like the August dates: 45541 is 7 days after 45534 and 14 after 45527, which makes
  // three consecutive weekly payrolls.
  static constexpr double kCheckDate = 45541;  // Friday 6 September 2024
  std::optional<PayrollWorld> world;
  // Stays in force for every later Run of the test until it is replaced or set to nullptr. It
  // receives the number of the new check.
  std::function<void(int32_t check)> beforeOpen;
  int32_t co = 0, ee = 0, pr = 0, batch = 0, check = 0, scheduled = 0;
  int32_t nyState = 0, homeState = 0, coState = 0, regular = 0, union_ = 0, group = 0;
  int edCount = 0;
  // The CL_E_DS number of the case being run, for use by the hooks.
  int32_t currentEd = 0;
  // The test framework creates a new fixture object for each test, so setupLoaded starts as false
  // and the set-up tables are read at least once per test.
  bool setupLoaded = false, reloadSetup = false;
  bool insertLine = false;                       // calculate a line being inserted
  std::vector<int32_t> earlier, earlierBatches;  // the payrolls of 23 and 30 August
};

// All rows share one payroll, and each gets its own check, so no row depends on the result of the
// one before.
TEST_F(ScheduledEDCalculation, FormulaOfEachType) {
  // The group amounts come from 950 and 40 hours: 950 x 4 % = 38.00, 950 x 10 % = 95.00, 40 x 2.50
  // = 100.00 and 40 x 3.00 = 120.00. In the type A row 950 x 0.015 = 14.25; rounding the factor to
  // cents first would give 19.00 or 9.50.
  auto g = [&] { return Variant(group); };
  const struct Row {
    const char* what;
    Case c;
    double amount;
  } rows[] = {
      {"G: 5 % of 1234.57",
       {"DA",
        {},
        {{"CALCULATION_TYPE", Variant("G")}, {"PERCENTAGE", Variant(5.0)}},
        Variant::Null(),
        {},
        true,
        [](TScheduledEDArgs& a) { a.GrossWages = 1234.57; }},
       61.73},
      {"N: 10 % of the net",
       {"DA", {}, {{"CALCULATION_TYPE", Variant("N")}, {"PERCENTAGE", Variant(10.0)}}},
       70.00},
      // 1000 - 100 - 62 - 14.50 = 823.50
      {"D: 10 % of disposable earnings",
       {"DA", {}, {{"CALCULATION_TYPE", Variant("D")}, {"PERCENTAGE", Variant(10.0)}}},
       82.35},
      // the group: 1000 earned less the 50 deducted
      {"P: 4 % of the group",
       {"DA",
        {},
        {{"CALCULATION_TYPE", Variant("P")},
         {"PERCENTAGE", Variant(4.0)},
         {"CL_E_D_GROUPS_NBR", g()}}},
       38.00},
      // (950 - 30000 / 52) x 4 % = 14.923...
      {"P: Mass Retirement",
       {"DH",
        {},
        {{"CALCULATION_TYPE", Variant("P")},
         {"PERCENTAGE", Variant(4.0)},
         {"CL_E_D_GROUPS_NBR", g()}}},
       14.92},
      {"C: 10 % of the group's amount",
       {"DA",
        {},
        {{"CALCULATION_TYPE", Variant("C")},
         {"PERCENTAGE", Variant(10.0)},
         {"CL_E_D_GROUPS_NBR", g()}}},
       95.00},
      {"B: hours only",
       {"DA",
        {},
        {{"CALCULATION_TYPE", Variant("B")},
         {"PERCENTAGE", Variant(50.0)},
         {"CL_E_D_GROUPS_NBR", g()}}},
       0.0},
      {"L: levy taken later", {"DA", {}, {{"CALCULATION_TYPE", Variant("L")}}, Variant(12.0)}, 0.0},
      {"H: 2.50 an hour of the group",
       {"DA",
        {},
        {{"CALCULATION_TYPE", Variant("H")}, {"AMOUNT", Variant(2.5)}, {"CL_E_D_GROUPS_NBR", g()}}},
       100.00},
      {"H: the code's override rate",
       {"DA",
        {{"OVERRIDE_RATE", Variant(3.0)}},
        {{"CALCULATION_TYPE", Variant("H")}, {"CL_E_D_GROUPS_NBR", g()}}},
       120.00},
      {"A: 0.015 of the group, unrounded",
       {"DA",
        {},
        {{"CALCULATION_TYPE", Variant("A")},
         {"AMOUNT", Variant(0.015)},
         {"CL_E_D_GROUPS_NBR", g()}}},
       14.25},
      {"F: fixed",
       {"DA", {}, {{"CALCULATION_TYPE", Variant("F")}, {"AMOUNT", Variant(25.0)}}},
       25.00},
      {"Z: the entered amount stays",
       {"DA", {}, {{"CALCULATION_TYPE", Variant("Z")}}, Variant(33.0)},
       33.00},
      {"Z: a Null amount becomes 0", {"DA", {}, {{"CALCULATION_TYPE", Variant("Z")}}}, 0.0},
      {"empty type as Z",
       {"DA", {}, {{"CALCULATION_TYPE", Variant::Null()}}, Variant(33.0)},
       33.00},
      {"E computes nothing",
       {"DA", {}, {{"CALCULATION_TYPE", Variant("E")}}, Variant(33.0)},
       33.00},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_TRUE(Run(row.c));
    // The tolerance is far below a cent, so rounding is tested as well: 1234.57 x 5 % = 61.7285
    // has to arrive as 61.73.
    EXPECT_NEAR(Amount(), row.amount, 1e-9);
    Done();
  }
}

// Types B and H also write fields other than AMOUNT, and the table above does not look at those.
TEST_F(ScheduledEDCalculation, HoursAndRatesOfGroupTypes) {
  EXPECT_TRUE(Run({"DA",
                   {},
                   {{"CALCULATION_TYPE", Variant("B")},
                    {"PERCENTAGE", Variant(50.0)},
                    {"CL_E_D_GROUPS_NBR", Variant(group)}}}));
  // 50 % of the group's 40 hours. Type B puts its result in the hours and leaves the amount at 0.
  EXPECT_EQ(LineValue("HOURS_OR_PIECES").AsDouble(), 20.0);
  // B sets the rate number to 0 and leaves the rate of pay Null. H below does the reverse, with
  // the rate of pay filled and the rate number Null.
  EXPECT_EQ(LineValue("RATE_NUMBER").AsInteger(), 0);
  EXPECT_TRUE(LineValue("RATE_OF_PAY").IsNull());
  Done();
  EXPECT_TRUE(Run({"DA",
                   {},
                   {{"CALCULATION_TYPE", Variant("H")},
                    {"AMOUNT", Variant(2.5)},
                    {"CL_E_D_GROUPS_NBR", Variant(group)}}}));
  EXPECT_EQ(LineValue("HOURS_OR_PIECES").AsDouble(), 40.0);
  EXPECT_EQ(LineValue("RATE_OF_PAY").AsDouble(), 2.5);
  EXPECT_TRUE(LineValue("RATE_NUMBER").IsNull());
  Done();
}

// Most rows start the line at 4.00 with a fixed amount of 9.00, so the result shows which way the
// calculation went: 4.00 means it stopped before the formula, 9.00 means the formula ran. The
// group's 950 lies between the two threshold amounts of 500 and 5000 and well under the 23000 plan
// limit.
TEST_F(ScheduledEDCalculation, StepsBeforeTheFormula) {
  const struct Row {
    const char* what;
    Case c;
    double amount;  // -999999: Null
    // The expected RATE_OF_PAY. It is filled only in the type H row that stops early, which still
    // takes over the 2.50 from the scheduled E/D.
    Variant rate;
  } rows[] = {
      {"E3 untouched, even Null",
       {"E3", {}, {{"CALCULATION_TYPE", Variant("F")}, {"AMOUNT", Variant(9.0)}}},
       -999999,
       Variant::Null()},
      {"an earning without other pay keeps its amount",
       {"EB",
        {},
        {{"CALCULATION_TYPE", Variant("F")},
         {"AMOUNT", Variant(9.0)},
         {"ALWAYS_PAY", Variant("N")}},
        Variant(4.0),
        {},
        false},
       4.0,
       Variant::Null()},
      {"H without other pay takes the rate",
       {"EB",
        {},
        {{"CALCULATION_TYPE", Variant("H")},
         {"AMOUNT", Variant(2.5)},
         {"ALWAYS_PAY", Variant("N")}},
        Variant(4.0),
        {},
        false},
       4.0,
       Variant(2.5)},
      {"an earning with other pay is calculated",
       {"EB",
        {},
        {{"CALCULATION_TYPE", Variant("F")},
         {"AMOUNT", Variant(9.0)},
         {"ALWAYS_PAY", Variant("N")}},
        Variant(4.0)},
       9.0,
       Variant::Null()},
      {"a deduction is calculated without other pay",
       {"DA",
        {},
        {{"CALCULATION_TYPE", Variant("F")},
         {"AMOUNT", Variant(9.0)},
         {"ALWAYS_PAY", Variant("N")}},
        Variant(4.0),
        {},
        false},
       9.0,
       Variant::Null()},
      {"below the 401(k) plan limit",
       {"DA",
        {},
        {{"CALCULATION_TYPE", Variant("F")},
         {"AMOUNT", Variant(9.0)},
         {"THRESHOLD_E_D_GROUPS_NBR", Variant(group)},
         {"USE_PENSION_LIMIT", Variant("Y")}},
        Variant(4.0)},
       4.0,
       Variant::Null()},
      {"no plan limit for the code type: calculated",
       {"DG",
        {},
        {{"CALCULATION_TYPE", Variant("F")},
         {"AMOUNT", Variant(9.0)},
         {"THRESHOLD_E_D_GROUPS_NBR", Variant(group)},
         {"USE_PENSION_LIMIT", Variant("Y")}},
        Variant(4.0)},
       9.0,
       Variant::Null()},
      {"group below the threshold amount",
       {"DA",
        {},
        {{"CALCULATION_TYPE", Variant("F")},
         {"AMOUNT", Variant(9.0)},
         {"THRESHOLD_E_D_GROUPS_NBR", Variant(group)},
         {"THRESHOLD_AMOUNT", Variant(5000.0)}},
        Variant(4.0)},
       4.0,
       Variant::Null()},
      {"group above the threshold amount",
       {"DA",
        {},
        {{"CALCULATION_TYPE", Variant("F")},
         {"AMOUNT", Variant(9.0)},
         {"THRESHOLD_E_D_GROUPS_NBR", Variant(group)},
         {"THRESHOLD_AMOUNT", Variant(500.0)}},
        Variant(4.0)},
       9.0,
       Variant::Null()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_TRUE(Run(row.c));
    // Compared exactly, since these amounts are either left as they were or copied from the
    // scheduled E/D without arithmetic.
    EXPECT_EQ(Amount(), row.amount);
    // The second condition accepts two Nulls whatever VarSameValue makes of that pair.
    EXPECT_TRUE(zb::VarSameValue(LineValue("RATE_OF_PAY"), row.rate) ||
                (LineValue("RATE_OF_PAY").IsNull() && row.rate.IsNull()));
    Done();
  }
}

TEST_F(ScheduledEDCalculation, ClosingSteps) {
  // 20 more than the net of 100 set by net100, so the cases using both always go over the net.
  const Values fixed120 = {{"CALCULATION_TYPE", Variant("F")}, {"AMOUNT", Variant(120.0)}};
  auto net100 = [](TScheduledEDArgs& a) { a.NetWages = 100; };
  const struct Row {
    const char* what;
    Case c;
    double amount;
  } rows[] = {
      {"DO paid back on an existing line",
       {"DO", {}, {{"CALCULATION_TYPE", Variant("F")}, {"AMOUNT", Variant(25.0)}}},
       -25.0},
      {"child support never negative",
       {"DQ", {}, {{"CALCULATION_TYPE", Variant("F")}, {"AMOUNT", Variant(-10.0)}}},
       0.0},
      {"garnishment never negative",
       {"DR", {}, {{"CALCULATION_TYPE", Variant("F")}, {"AMOUNT", Variant(-10.0)}}},
       0.0},
      {"a negative loan stays",
       {"DA", {}, {{"CALCULATION_TYPE", Variant("F")}, {"AMOUNT", Variant(-10.0)}}},
       -10.0},
      // 250 / (2/3) = 375 > 300: 200.00
      {"shared child support",
       {"DQ",
        {},
        {{"CALCULATION_TYPE", Variant("F")}, {"AMOUNT", Variant(250.0)}},
        Variant::Null(),
        {},
        true,
        [](TScheduledEDArgs& a) {
          // The amount for all shares together, 375, exceeds the base of 300, so the base is split
          // instead: 300 x 2/3 = 200.00. The net equals the base and does not limit the result.
          a.ShareCount = 2;
          a.ShareFraction = 2.0 / 3.0;
          a.ShareBase = 300;
          a.NetWages = 300;
        }},
       200.0},
      {"shared, snapped to the net left",
       {"DQ",
        {},
        {{"CALCULATION_TYPE", Variant("F")}, {"AMOUNT", Variant(150.0)}},
        Variant::Null(),
        {},
        true,
        [](TScheduledEDArgs& a) {
          // 150 / (1/3) = 450 is more than 300, so the share is 300 x 1/3 = 100.00. The net left
          // is 100.40, and the line takes that figure instead of leaving 0.40 behind.
          a.ShareCount = 2;
          a.ShareFraction = 1.0 / 3.0;
          a.ShareBase = 300;
          a.NetWages = 100.40;
        }},
       100.40},
      // The net test only feeds the target step; the line ends as calculated.
      {"over the net, to zero",
       {"DA",
        {},
        [&] {
          // fixed120 is const and shared by several cases, so the extra field is added to a copy.
          Values v = fixed120;
          v.emplace_back("DEDUCTIONS_TO_ZERO", Variant("Y"));
          return v;
        }(),
        Variant::Null(),
        {},
        true,
        net100},
       120.0},
      {"over the net, not to zero",
       {"DA",
        {},
        [&] {
          Values v = fixed120;
          v.emplace_back("DEDUCTIONS_TO_ZERO", Variant("N"));
          return v;
        }(),
        Variant::Null(),
        {},
        true,
        net100},
       120.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_TRUE(Run(row.c));
    EXPECT_NEAR(Amount(), row.amount, 1e-9);
    Done();
  }
  // The target sees the net test's amount: 100 with DEDUCTIONS_TO_ZERO "Y", 0 with "N".
  for (const char* toZero : {"Y", "N"}) {
    SCOPED_TRACE(toZero);
    Values v = fixed120;
    // The balance starts at 0 and the target of 5000 is far off, so the target is not reached and
    // BALANCE shows exactly the amount handed to the target step.
    v.insert(v.end(), {{"DEDUCTIONS_TO_ZERO", Variant(toZero)},
                       {"TARGET_AMOUNT", Variant(5000.0)},
                       {"TARGET_ACTION", Variant("L")},
                       {"BALANCE", Variant(0.0)}});
    EXPECT_TRUE(Run({"DA", {}, v, Variant::Null(), {}, true, [](TScheduledEDArgs& a) {
                       a.NetWages = 100;
                       // Switches balance updates back on, as otherwise BALANCE would stay at 0
                       // and the "Y" case could not be told from the "N" case.
                       a.NoBalanceUpdate = false;
                     }}));
    EXPECT_EQ(Amount(), 120.0);
    // Read before Done, which cancels the pending edit of the scheduled E/D and with it the new
    // balance.
    EXPECT_EQ(DM_EMPLOYEE()->GetEE_SCHEDULED_E_DS()->FieldByName("BALANCE")->Value().AsDouble(),
              *toZero == 'Y' ? 100.0 : 0.0);
    Done();
  }
  // A reimbursement line being inserted keeps its sign.
  insertLine = true;
  // The same code and amount gave -25.00 on an existing line in the table above, so only the
  // dataset state differs between the two results.
  EXPECT_TRUE(Run({"DO", {}, {{"CALCULATION_TYPE", Variant("F")}, {"AMOUNT", Variant(25.0)}}}));
  EXPECT_EQ(Line().State(), zb::TDataSetState::dsInsert);
  EXPECT_EQ(Amount(), 25.0);
  Done();
  insertLine = false;
  // With two shares the amount is divided by the fraction, so a fraction of 0 has to raise an
  // error instead of reaching the division.
  EXPECT_THROW(Run({"DQ",
                    {},
                    fixed120,
                    Variant::Null(),
                    {},
                    true,
                    [](TScheduledEDArgs& a) {
                      a.ShareCount = 2;
                      a.ShareFraction = 0;
                    }}),
               EInconsistentData);
  // The exception left the line in edit state, so it still has to be cancelled.
  Done();
}

TEST_F(ScheduledEDCalculation, Garnishments) {
  reloadSetup = true;  // the state's set-up changes below
  // Percentages on the scheduled E/D are whole numbers, so 25.0 means 25 %. A multiplier or
  // percentage of 0 hands the decision to the state's own settings.
  const Values base = {{"CALCULATION_TYPE", Variant("R")},
                       {"MINIMUM_WAGE_MULTIPLIER", Variant(30.0)},
                       {"MAXIMUM_GARNISH_PERCENT", Variant(25.0)}};
  // Appends without removing anything, so a field already in base appears twice in the list. The
  // cases depend on the later value winning, so the extra values must stay at the end.
  auto with = [&](Values extra) {
    Values v = base;
    v.insert(v.end(), extra.begin(), extra.end());
    return v;
  };
  // Disposable earnings 823.50, weekly: 30 x 7.25 = 217.50 protected; 25 % = 205.875.
  const struct Row {
    // The result is the smaller of the percentage and what remains above the protected pay: 823.50
    // - 217.50 = 606.00 against 205.875. With multiplier 50 it is 461.00 against 205.875, so the
    // percentage still decides. A take-home pay of 700 leaves 823.50 - 700 = 123.50, and the group
    // row is 950 x 25 % = 237.50.
    const char* what;
    Case c;
    double amount;
  } rows[] = {
      {"federal minimum wage", {"DR", {}, base}, 205.875},
      {"the state's multiplier and fraction",
       {"DR",
        {},
        with({{"MINIMUM_WAGE_MULTIPLIER", Variant(0.0)},
              {"MAXIMUM_GARNISH_PERCENT", Variant(0.0)}})},
       82.35},
      // 50 x 7.25 = 362.50 protected: 823.50 - 205.875 is more
      {"multiplier 50", {"DR", {}, with({{"MINIMUM_WAGE_MULTIPLIER", Variant(50.0)}})}, 205.875},
      {"scheduled cap", {"DR", {}, with({{"AMOUNT", Variant(50.0)}})}, 50.0},
      {"take-home pay 700", {"DR", {}, with({{"TAKE_HOME_PAY", Variant(700.0)}})}, 123.50},
      // "O": 10 % of the gross 1000 is the base; 25 % of 1000 covers it
      {"% of gross",
       {"DR", {}, with({{"CALCULATION_TYPE", Variant("O")}, {"PERCENTAGE", Variant(10.0)}})},
       100.0},
      {"% of the group",
       {"DR",
        {},
        with({{"CALCULATION_TYPE", Variant("O")}, {"CL_E_D_GROUPS_NBR", Variant(group)}})},
       237.50},
      {"no gross", {"DR", {}, base, Variant(9.0), {{"GROSS_WAGES", Variant::Null()}}}, 0.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_TRUE(Run(row.c));
    // Garnishments are expected with their full decimals, such as 205.875; rounding to cents would
    // break these rows.
    EXPECT_NEAR(Amount(), row.amount, 1e-9);
    Done();
  }

  // The state's minimum wage when the state uses it for support: 50 x 15 = 750 protected.
  server.Update(0, "SY_STATES", nyState, {{"DD_CHILD_SUPPORT", Variant("Y")}});
  // The same multiplier of 50 had no effect with the federal wage. With 15.00 an hour only 73.50
  // is left above the protected 750, less than the 205.875, so now the protection decides.
  EXPECT_TRUE(Run({"DR", {}, with({{"MINIMUM_WAGE_MULTIPLIER", Variant(50.0)}})}));
  EXPECT_NEAR(Amount(), 823.50 - 750, 1e-9);
  Done();
  // Put back so that the cases below work with the federal minimum wage again.
  server.Update(0, "SY_STATES", nyState, {{"DD_CHILD_SUPPORT", Variant("N")}});

  // A second garnishment of the scheduled group takes what the first left.
  const int32_t sharedGroup = 77;
  // Adds a second scheduled E/D of the same code and group, with 150 already on this check. The
  // limit of 205.875 applies to the group as a whole, which leaves 55.875 for the line under test.
  beforeOpen = [&](int32_t c) {
    const int32_t other =
        world->ScheduledED(ee, currentEd, {{"SCHEDULED_E_D_GROUPS_NBR", Variant(sharedGroup)}});
    world->Line(c, currentEd, "S", 150, {{"EE_SCHEDULED_E_DS_NBR", Variant(other)}});
  };
  EXPECT_TRUE(Run({"DR", {}, with({{"SCHEDULED_E_D_GROUPS_NBR", Variant(sharedGroup)}})}));
  EXPECT_NEAR(Amount(), 205.875 - 150, 1e-9);
  Done();
  beforeOpen = nullptr;

  // The garnishment depends on the batch's pay frequency, and "A" is one it rejects with an error
  // instead of computing an amount.
  server.Update(1, "PR_BATCH", batch, {{"FREQUENCY", Variant("A")}});
  EXPECT_THROW(Run({"DR", {}, base}), EInconsistentData);
  Done();
  // Restores the weekly batch that the fixture's figures assume.
  server.Update(1, "PR_BATCH", batch, {{"FREQUENCY", Variant("W")}});
}

TEST_F(ScheduledEDCalculation, StateDisability) {
  reloadSetup = true;  // states are added below
  const Values sdi = {{"CALCULATION_TYPE", Variant("Y")}};
  // New York, 0.60 a week: 1000 x 0.5 % = 5.00 is capped.
  EXPECT_TRUE(Run({"DA", {}, sdi}));
  // The tolerance is tight enough to show that the result is the cap itself and not some other
  // small amount.
  EXPECT_NEAR(Amount(), 0.60, 1e-12);
  Done();
  // Tax frequency "B" covers two weeks, so the cap doubles to 2 x 0.60 = 1.20, still below the
  // 5.00 that the rate gives.
  EXPECT_TRUE(Run({"DA", {}, sdi, Variant::Null(), {{"TAX_FREQUENCY", Variant("B")}}}));
  EXPECT_NEAR(Amount(), 1.20, 1e-12);
  Done();
  // A try block is used instead of EXPECT_THROW because the message and the amount on the line are
  // both checked while handling the exception.
  try {
    Run({"DA", {}, sdi, Variant(7.0), {{"TAX_FREQUENCY", Variant("X")}}});
    ADD_FAILURE() << "no error";
  } catch (const ENoWeeklySDICap& e) {
    EXPECT_EQ(AnsiString(e.Message()), "NY weekly SDI cap is not setup!");
    EXPECT_EQ(Amount(), 7.0) << "unchanged before the error";
  }
  Done();
  // Closed check states: the line keeps its amount.
  EXPECT_TRUE(Run({"DA", {}, sdi, Variant(7.0), {}, true, [](TScheduledEDArgs& a) {
                     a.CheckStates->Close();
                   }}));
  EXPECT_EQ(Amount(), 7.0);
  Done();

  // Hawaii with a high cap: non-cash earnings count, (1000 + 200) x 0.5 % = 6.00.
  const int32_t hi = world->Insert(0, "SY_STATES",
                                   {{"STATE", Variant("HI")},
                                    {"WEEKLY_SDI_TAX_CAP", Variant(100.0)},
                                    {"EE_SDI_RATE", Variant(0.005)}});
  const int32_t hiState = world->Insert(
      1, "CO_STATES",
      {{"CO_NBR", Variant(co)}, {"STATE", Variant("HI")}, {"SY_STATES_NBR", Variant(hi)}});
  // Moving the employee's SDI link is enough to change the state used; the home state row itself
  // stays New York.
  server.Update(1, "EE_STATES", homeState, {{"SDI_APPLY_CO_STATES_NBR", Variant(hiState)}});
  const int32_t nonCash = world->ED("E4", "FRINGE");
  beforeOpen = [&](int32_t c) { world->Line(c, nonCash, "U", 200); };
  EXPECT_TRUE(Run({"DA", {}, sdi}));
  EXPECT_NEAR(Amount(), 6.00, 1e-12);
  Done();
  beforeOpen = nullptr;

  // Any other SDI state: 0.
  const int32_t ca = world->Insert(
      1, "CO_STATES",
      {{"CO_NBR", Variant(co)}, {"STATE", Variant("CA")}, {"SY_STATES_NBR", Variant(nyState)}});
  server.Update(1, "EE_STATES", homeState, {{"SDI_APPLY_CO_STATES_NBR", Variant(ca)}});
  EXPECT_TRUE(Run({"DA", {}, sdi, Variant(7.0)}));
  EXPECT_EQ(Amount(), 0.0);
  Done();
}

TEST_F(ScheduledEDCalculation, PercentOfStateCodes) {
  // Gives each check a state row with 90 of tax and 2000 of taxable wages. Run makes a new check
  // each time, so the row has to be added through the hook.
  beforeOpen = [&](int32_t c) {
    world->Insert(1, "PR_CHECK_STATES",
                  {{"PR_CHECK_NBR", Variant(c)},
                   {"PR_NBR", Variant(pr)},
                   {"EE_STATES_NBR", Variant(homeState)},
                   {"STATE_TAX", Variant(90.0)},
                   {"STATE_TAXABLE_WAGES", Variant(2000.0)}});
  };
  const Values ny = {{"SY_STATE_NBR", Variant(nyState)}};
  // No AMOUNT is given. For these code types the percentage decides the result even though the
  // calculation type is "F".
  const Values ten = {{"CALCULATION_TYPE", Variant("F")}, {"PERCENTAGE", Variant(10.0)}};
  const struct Row {
    const char* code;
    // The limit is the module's percent-of-tax limit and acts as a maximum. For "DJ" the 90 of tax
    // is taken as the 90 % that remains after the deduction, so the full tax is 100 and 10 % of it
    // is 10.00.
    double limit, amount;
  } rows[] = {
      {"DJ", 1000, 10.0},   // 90 / 0.9 x 0.1
      {"DJ", 5, 5.0},       // the percent-of-tax limit
      {"DJ", 0, 0.0},       // no limit set
      {"D8", 1000, 200.0},  // 2000 x 10 %
      {"D8", 150, 150.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.code << " " << row.limit);
    // The limit is held by the module, not by the arguments, so it has to be set before Run and
    // remains for later cases.
    Module().SetPercentOfTaxLimit(row.limit);
    EXPECT_TRUE(Run({row.code, ny, ten}));
    EXPECT_NEAR(Amount(), row.amount, 1e-9);
    Done();
  }
  // The loop ended with a limit of 150. A high one is set again so that it plays no part in the
  // error cases below.
  Module().SetPercentOfTaxLimit(1000);
  // At 100 % the divisor 1 - 1.00 is 0, so the calculation has to raise an error instead of
  // dividing.
  EXPECT_THROW(
      Run({"DJ", ny, {{"CALCULATION_TYPE", Variant("F")}, {"PERCENTAGE", Variant(100.0)}}}),
      EInconsistentData);
  Done();
  try {
    // The E/D code points to a state number for which the employee has no row. The message names
    // the employee by the code "8" given in SetUp.
    Run({"DJ", {{"SY_STATE_NBR", Variant(nyState + 50)}}, ten});
    ADD_FAILURE() << "no error";
  } catch (const EInconsistentData& e) {
    EXPECT_EQ(
        AnsiString(e.Message()),
        "Employee #8 you are trying to do % of state deduction for is not setup in that state!");
    EXPECT_EQ(e.HelpContext(), 1000002);
  }
  Done();
}

TEST_F(ScheduledEDCalculation, FixedAmountsAndBenefitRates) {
  // Missed payrolls: last paid on 23 August, 30 August missed.
  auto pastLine = [&](int32_t) {
    const int32_t check23 = world->Check(earlier[0], earlierBatches[0], ee);
    world->Line(check23, currentEd, "S", 25);
  };
  const Values always = {{"CALCULATION_TYPE", Variant("F")},
                         {"AMOUNT", Variant(25.0)},
                         {"ALWAYS_PAY", Variant("Y")},
                         {"FREQUENCY", Variant("D")}};
  beforeOpen = pastLine;
  // Counting the named query shows where the last paid date came from: one request here, none once
  // the module's list is loaded.
  const size_t before = NamedCallCount("EmployeeLastEDCheckDate");
  EXPECT_TRUE(Run({"DA", {}, always}));
  // 25.00 for the missed payroll of 30 August plus 25.00 for the current one.
  EXPECT_EQ(Amount(), 50.0);
  EXPECT_EQ(NamedCallCount("EmployeeLastEDCheckDate"), before + 1);
  Done();
  Values every = always;
  // Index 3 is FREQUENCY, so this line depends on the order of the fields in always.
  every[3].second = Variant("U");
  EXPECT_TRUE(Run({"DA", {}, every}));
  EXPECT_EQ(Amount(), 25.0) << "user entered: never caught up";
  Done();
  Values later = always;
  // Day 45534 is 30 August itself. A payroll on the very day the scheduled E/D starts is not made
  // up for, so only the current 25.00 is due.
  later.emplace_back("EFFECTIVE_START_DATE", Variant(zb::TDateTime(45534)));
  EXPECT_TRUE(Run({"DA", {}, later}));
  EXPECT_EQ(Amount(), 25.0) << "started on 30 August";
  Done();
  // From the module's list of last dates: no request.
  beforeOpen = [&](int32_t c) {
    // The past line has to exist before the list is loaded, or the list would not contain the 23
    // August date. The list is cleared first so that nothing from an earlier load remains.
    pastLine(c);
    Module().ClearDeductionTemplateCache();
    Module().LoadDeductionTemplateCache(co, pr, zb::EncodeDate(2024, 1, 1), kCheckDate);
  };
  const size_t cached = NamedCallCount("EmployeeLastEDCheckDate");
  EXPECT_TRUE(Run({"DA", {}, always}));
  EXPECT_EQ(Amount(), 50.0);
  EXPECT_EQ(NamedCallCount("EmployeeLastEDCheckDate"), cached);
  Done();
  // The cases below use new codes, so they should not work with a list loaded for this one.
  Module().ClearDeductionTemplateCache();
  beforeOpen = nullptr;

  // Benefit rates.
  const int32_t rate = world->Insert(1, "CL_BENEFIT_RATES",
                                     {{"EE_RATE", Variant(12.0)}, {"ER_RATE", Variant(30.0)}});
  // A row that exists but has no rates, as opposed to rate + 99 below, where there is no row. In
  // both situations the scheduled E/D's own amount or percentage is used.
  const int32_t unset = world->Insert(1, "CL_BENEFIT_RATES",
                                      {{"EE_RATE", Variant::Null()}, {"ER_RATE", Variant::Null()}});
  const struct Row {
    const char* what;
    Case c;
    // A benefit rate replaces the scheduled figure: 12.00 instead of 5.00, or 12 % instead of 1 %
    // of the 1000 gross, which gives 120.00. The memo code takes the employer's 30.00 from the
    // same row.
    double amount;
  } rows[] = {
      {"employee rate",
       {"DA",
        {},
        {{"CALCULATION_TYPE", Variant("F")},
         {"AMOUNT", Variant(5.0)},
         {"CL_BENEFIT_RATES_NBR", Variant(rate)}}},
       12.0},
      {"employer rate of a memo",
       {"M1",
        {},
        {{"CALCULATION_TYPE", Variant("F")},
         {"AMOUNT", Variant(5.0)},
         {"CL_BENEFIT_RATES_NBR", Variant(rate)}}},
       30.0},
      {"rate not set",
       {"DA",
        {},
        {{"CALCULATION_TYPE", Variant("F")},
         {"AMOUNT", Variant(5.0)},
         {"CL_BENEFIT_RATES_NBR", Variant(unset)}}},
       5.0},
      {"missing rate row",
       {"DA",
        {},
        {{"CALCULATION_TYPE", Variant("F")},
         {"AMOUNT", Variant(5.0)},
         {"CL_BENEFIT_RATES_NBR", Variant(rate + 99)}}},
       5.0},
      {"percentage of gross from the rate",
       {"DA",
        {},
        {{"CALCULATION_TYPE", Variant("G")},
         {"PERCENTAGE", Variant(1.0)},
         {"CL_BENEFIT_RATES_NBR", Variant(rate)}}},
       120.0},
      {"percentage when not set",
       {"DA",
        {},
        {{"CALCULATION_TYPE", Variant("G")},
         {"PERCENTAGE", Variant(1.0)},
         {"CL_BENEFIT_RATES_NBR", Variant(unset)}}},
       10.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_TRUE(Run(row.c));
    EXPECT_NEAR(Amount(), row.amount, 1e-9);
    Done();
  }

  // Percent of the primary rate: 10 % of 20.00.
  world->Insert(1, "EE_RATES",
                {{"EE_NBR", Variant(ee)},
                 {"RATE_NUMBER", Variant(1)},
                 {"PRIMARY_RATE", Variant("Y")},
                 {"RATE_AMOUNT", Variant(20.0)}});
  EXPECT_TRUE(Run({"DA", {}, {{"CALCULATION_TYPE", Variant("K")}, {"PERCENTAGE", Variant(10.0)}}}));
  // The 40 hours on the check play no part: the result is 10 % of the rate, 2.00, and not 80.00.
  EXPECT_NEAR(Amount(), 2.0, 1e-9);
  Done();
}

TEST_F(ScheduledEDCalculation, DisposableEarningsLeaveEmployerSUIsOut) {
  // The kind of SUI is stored on the system row: "E" counts against disposable earnings and "R"
  // does not. The check's SUI rows reach it through CO_SUI, so all three levels are needed.
  const int32_t eeSui =
      world->Insert(0, "SY_SUI", {{"EE_ER_OR_EE_OTHER_OR_ER_OTHER", Variant("E")}});
  const int32_t erSui =
      world->Insert(0, "SY_SUI", {{"EE_ER_OR_EE_OTHER_OR_ER_OTHER", Variant("R")}});
  const int32_t coEeSui =
      world->Insert(1, "CO_SUI", {{"CO_NBR", Variant(co)}, {"SY_SUI_NBR", Variant(eeSui)}});
  const int32_t coErSui =
      world->Insert(1, "CO_SUI", {{"CO_NBR", Variant(co)}, {"SY_SUI_NBR", Variant(erSui)}});
  beforeOpen = [&](int32_t c) {
    world->Insert(1, "PR_CHECK_STATES",
                  {{"PR_CHECK_NBR", Variant(c)},
                   {"PR_NBR", Variant(pr)},
                   {"EE_STATES_NBR", Variant(homeState)},
                   {"STATE_TAX", Variant(30.0)},
                   {"EE_SDI_TAX", Variant(5.0)}});
    world->Insert(1, "PR_CHECK_SUI",
                  {{"PR_CHECK_NBR", Variant(c)},
                   {"PR_NBR", Variant(pr)},
                   {"CO_SUI_NBR", Variant(coEeSui)},
                   {"SUI_TAX", Variant(10.0)}});
    world->Insert(1, "PR_CHECK_SUI",
                  {{"PR_CHECK_NBR", Variant(c)},
                   {"PR_NBR", Variant(pr)},
                   {"CO_SUI_NBR", Variant(coErSui)},
                   {"SUI_TAX", Variant(20.0)}});
    world->Insert(
        1, "PR_CHECK_LOCALS",
        {{"PR_CHECK_NBR", Variant(c)}, {"PR_NBR", Variant(pr)}, {"LOCAL_TAX", Variant(3.5)}});
  };
  // 823.50 - 30 - 5 - 10 - 3.50 = 775.00; 10 % = 77.50
  EXPECT_TRUE(Run({"DA", {}, {{"CALCULATION_TYPE", Variant("D")}, {"PERCENTAGE", Variant(10.0)}}}));
  // Subtracting the 20.00 of the "R" row as well would leave 755.00 and a result of 75.50.
  EXPECT_NEAR(Amount(), 77.50, 1e-9);
  Done();
}

TEST_F(ScheduledEDCalculation, WorkersCompensationCodeChain) {
  // This group contains only the regular earning and subtracts nothing, so its wages are 1000 and
  // its hours 40, without the union deduction of the shared group.
  const int32_t perHour =
      world->Insert(1, "CL_E_D_GROUPS", {{"SUBTRACT_DEDUCTIONS", Variant("N")}});
  world->Insert(1, "CL_E_D_GROUP_CODES",
                {{"CL_E_D_GROUPS_NBR", Variant(perHour)}, {"CL_E_DS_NBR", Variant(regular)}});
  auto code = [&](double rate, double experience) {
    return world->Insert(1, "CO_WORKERS_COMP",
                         {{"CO_NBR", Variant(co)},
                          {"CL_E_D_GROUPS_NBR", Variant(perHour)},
                          {"RATE", Variant(rate)},
                          {"EXPERIENCE_RATING", Variant(experience)}});
  };
  // The three rates differ so that the amount shows which code was used: 40 hours give 20.00,
  // 40.00 or 80.00. The experience ratings are used only by the "M7" and "M8" cases.
  const int32_t a = code(0.5, 0.02), b = code(1.0, 0.03), c = code(2.0, 0.04);
  server.Update(1, "CO", co, {{"CO_WORKERS_COMP_NBR", Variant(c)}});
  const int32_t job =
      world->Insert(1, "CO_JOBS", {{"CO_NBR", Variant(co)}, {"CO_WORKERS_COMP_NBR", Variant(b)}});
  // A team with no code of its own. The search does not go on from it to the department: the line
  // that has both ends with the company's 80.00 and not the department's 40.00.
  const int32_t team = world->Insert(1, "CO_TEAM", {{"CO_WORKERS_COMP_NBR", Variant::Null()}});
  const int32_t department =
      world->Insert(1, "CO_DEPARTMENT", {{"CO_WORKERS_COMP_NBR", Variant(b)}});
  const struct Row {
    const char* what;
    const char* codeType;
    Values line;
    double amount;
  } rows[] = {
      {"the line's own code beats its job's",
       "DY",
       {{"CO_WORKERS_COMP_NBR", Variant(a)}, {"CO_JOBS_NBR", Variant(job)}},
       40 * 0.5},
      {"the job's code", "DY", {{"CO_JOBS_NBR", Variant(job)}}, 40 * 1.0},
      {"the department's code", "DY", {{"CO_DEPARTMENT_NBR", Variant(department)}}, 40 * 1.0},
      {"a team without a code goes to the company",
       "DY",
       {{"CO_TEAM_NBR", Variant(team)}, {"CO_DEPARTMENT_NBR", Variant(department)}},
       40 * 2.0},
      {"the company's code", "DY", {}, 40 * 2.0},
      {"hours by experience rating", "M7", {{"CO_WORKERS_COMP_NBR", Variant(a)}}, 40 * 0.02},
      {"wages by experience rating", "M8", {{"CO_WORKERS_COMP_NBR", Variant(a)}}, 1000 * 0.02},
      {"other codes add nothing", "DA", {{"CO_WORKERS_COMP_NBR", Variant(a)}}, 0.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The earning is added here and the default lines are turned off, because the workers'
    // compensation fields under test belong to the earning line and not to the scheduled one. The
    // lambda refers to row, so it is valid only during this pass of the loop.
    beforeOpen = [&](int32_t check) {
      Values v = row.line;
      v.emplace_back("HOURS_OR_PIECES", Variant(40.0));
      world->Line(check, regular, "U", 1000, v);
    };
    // The line starts at 9.00, so the 0.00 expected for "DA" shows that the amount is overwritten
    // even when nothing is added.
    EXPECT_TRUE(
        Run({row.codeType, {}, {{"CALCULATION_TYPE", Variant("W")}}, Variant(9.0), {}, false}));
    EXPECT_NEAR(Amount(), row.amount, 1e-9);
    Done();
  }
  // The hook still refers to the last row of the finished loop, so it must not be called again.
  beforeOpen = nullptr;
}

TEST_F(ScheduledEDCalculation, PrenoteMealCreditAndPercentOfSUI) {
  // A direct deposit still in prenote pays nothing.
  world->ServiceBureau();
  // Run does not reload these two datasets. They are closed so that a later open reads the service
  // bureau and the direct deposit from the server.
  DM_SERVICE_BUREAU()->GetSB()->Close();
  DM_EMPLOYEE()->GetEE_DIRECT_DEPOSIT()->Close();
  const int32_t dd = world->DirectDeposit(ee);
  EXPECT_TRUE(Run({"D1",
                   {},
                   {{"CALCULATION_TYPE", Variant("F")},
                    {"AMOUNT", Variant(9.0)},
                    {"EE_DIRECT_DEPOSIT_NBR", Variant(dd)}},
                   Variant(4.0)}));
  // Neither the 4.00 on the line nor the fixed 9.00 remains.
  EXPECT_EQ(Amount(), 0.0);
  Done();

  // Meal credit: the hours of the group's lines paid nothing or below the home state's
  // minimum wage of 15.00 (10 + 20 + 3).
  const int32_t meals = world->Insert(1, "CL_E_D_GROUPS", {{"SUBTRACT_DEDUCTIONS", Variant("N")}});
  world->Insert(1, "CL_E_D_GROUP_CODES",
                {{"CL_E_D_GROUPS_NBR", Variant(meals)}, {"CL_E_DS_NBR", Variant(regular)}});
  // The rates of 5.00 and 10.00 are below the state's 15.00 and the third line has none, so all 33
  // hours count. The default lines are left out in this case, because the regular earning's 40
  // hours belong to the same group.
  beforeOpen = [&](int32_t c) {
    world->Line(c, regular, "U", 50,
                {{"RATE_OF_PAY", Variant(5.0)}, {"HOURS_OR_PIECES", Variant(10.0)}});
    world->Line(c, regular, "U", 200,
                {{"RATE_OF_PAY", Variant(10.0)}, {"HOURS_OR_PIECES", Variant(20.0)}});
    world->Line(c, regular, "U", 0,
                {{"RATE_OF_PAY", Variant::Null()}, {"HOURS_OR_PIECES", Variant(3.0)}});
  };
  EXPECT_TRUE(Run({"E!",
                   {},
                   {{"CALCULATION_TYPE", Variant("H")},
                    {"AMOUNT", Variant(1.5)},
                    {"CL_E_D_GROUPS_NBR", Variant(meals)}},
                   Variant::Null(),
                   {},
                   false}));
  EXPECT_NEAR(Amount(), 33 * 1.5, 1e-9);
  // The counted hours are also written to the line, not just used for 33 x 1.50 = 49.50.
  EXPECT_EQ(LineValue("HOURS_OR_PIECES").AsDouble(), 33.0);
  Done();

  // Percent of the employee SUI's taxable wages of the E/D's state: 2 % of 800.
  const int32_t sui = world->Insert(
      0, "SY_SUI",
      {{"SY_STATES_NBR", Variant(nyState)}, {"EE_ER_OR_EE_OTHER_OR_ER_OTHER", Variant("E")}});
  const int32_t coSui =
      world->Insert(1, "CO_SUI", {{"CO_NBR", Variant(co)}, {"SY_SUI_NBR", Variant(sui)}});
  // SY_SUI is not among the tables Run reopens, so without this a copy opened earlier would lack
  // the new row.
  DM_SYSTEM_STATE()->GetSY_SUI()->Close();
  beforeOpen = [&](int32_t c) {
    world->Insert(1, "PR_CHECK_SUI",
                  {{"PR_CHECK_NBR", Variant(c)},
                   {"PR_NBR", Variant(pr)},
                   {"CO_SUI_NBR", Variant(coSui)},
                   {"SUI_TAXABLE_WAGES", Variant(800.0)}});
  };
  // As with the state percentage codes, there is a percentage but no amount, and the code type
  // decides what it applies to.
  const Values two = {{"CALCULATION_TYPE", Variant("F")}, {"PERCENTAGE", Variant(2.0)}};
  EXPECT_TRUE(Run({"M9", {{"SY_STATE_NBR", Variant(nyState)}}, two}));
  EXPECT_NEAR(Amount(), 16.0, 1e-9);
  Done();
  beforeOpen = nullptr;
  // With the hook removed the new check has no SUI row. The 5.00 is then replaced by 0 instead of
  // being kept.
  EXPECT_TRUE(Run({"M9", {{"SY_STATE_NBR", Variant(nyState)}}, two, Variant(5.0)}));
  EXPECT_EQ(Amount(), 0.0) << "no SUI row on the check";
  Done();
}

}  // namespace
}  // namespace qx::test
