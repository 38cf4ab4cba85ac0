// CalculateScheduledED over the client datasets: the steps before the formula, the formula
// of each calculation type, garnishments, disability and the closing steps.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "classlib/runtime/qx_exceptions.h"
#include "classlib/util/date_utils.h"
#include "data/utils/payroll_rounding.h"
#include "dictionary/databases.h"
#include "payroll/scheduled/scheduled_ed.h"
#include "support/framework/framework_fixture.h"
#include "support/payroll/payroll_fixture.h"
#include "support/payroll/payroll_world.h"
#include "support/payroll/scheduled_ed_queries.h"

namespace qx::test {
namespace {

const bool kScheduledCalcEnv = InstallFrameworkEnvironment();

using zb::Variant;
using Values = PayrollWorld::Values;

// A weekly payroll of 6 September 2024 for employee "8" (home state NY, SDI applied there),
// with earlier weekly payrolls of 23 and 30 August. Each case gets a check of its own with
// gross 1000.00, federal 100.00, OASDI 62.00 and Medicare 14.50, a regular earning of
// 1000.00 for 40 hours and a union deduction of 50.00, and the scheduled line under test.
class ScheduledEDCalculation : public PayrollOnFakeDB {
 protected:
  void SetUp() override {
    PayrollOnFakeDB::SetUp();
    AddScheduledEDQueries(server);
    world.emplace(server);
    co = world->Company();
    ee = world->PersonWithEmployees({co}, "8", {}).employees[0];
    server.Update(1, "EE", ee,
                  {{"PAY_FREQUENCY", Variant("W")}, {"CURRENT_HIRE_DATE", Variant(zb::TDateTime(45000))}});
    nyState = world->Insert(0, "SY_STATES", {{"STATE", Variant("NY")},
                                             {"WEEKLY_SDI_TAX_CAP", Variant(0.60)},
                                             {"EE_SDI_RATE", Variant(0.005)},
                                             {"GARNISH_MIN_WAGE_MULTIPLIER", Variant(40.0)},
                                             {"MAXIMUM_GARNISHMENT_PERCENT", Variant(0.10)},
                                             {"DD_CHILD_SUPPORT", Variant("N")},
                                             {"STATE_MINIMUM_WAGE", Variant(15.0)}});
    homeState = world->HomeState(co, ee, "NY", nyState);
    coState = server.Value(1, "EE_STATES", homeState, "CO_STATES_NBR").AsInteger();
    server.Update(1, "EE_STATES", homeState, {{"SDI_APPLY_CO_STATES_NBR", Variant(coState)}});
    world->FedTaxTableVersion(zb::EncodeDate(2024, 1, 1), {{"FEDERAL_MINIMUM_WAGE", Variant(7.25)},
                                                          {"SY_401K_LIMIT", Variant(23000.0)}});
    regular = world->ED("EB", "REG");
    union_ = world->ED("D7", "UNION");
    group = world->Insert(1, "CL_E_D_GROUPS", {{"SUBTRACT_DEDUCTIONS", Variant("Y")}});
    for (int32_t ed : {regular, union_})
      world->Insert(1, "CL_E_D_GROUP_CODES",
                    {{"CL_E_D_GROUPS_NBR", Variant(group)}, {"CL_E_DS_NBR", Variant(ed)}});
    for (double date : {45527.0, 45534.0}) {  // 23 and 30 August 2024
      const int32_t earlier = world->Payroll(co, date, {{"STATUS", Variant("P")}});
      world->Batch(earlier);
    }
    pr = world->Payroll(co, kCheckDate);
    batch = world->Batch(pr);
  }

  struct Case {
    Case(AnsiString codeType_, Values ed_ = {}, Values scheduled_ = {},
         Variant line_ = Variant::Null(), Values check_ = {}, bool earnings_ = true,
         std::function<void(TScheduledEDArgs&)> args_ = {})
        : codeType(std::move(codeType_)), ed(std::move(ed_)), scheduled(std::move(scheduled_)),
          line(std::move(line_)), check(std::move(check_)), earnings(earnings_),
          args(std::move(args_)) {}
    AnsiString codeType;
    Values ed;            // of the E/D code
    Values scheduled;     // of the scheduled E/D
    Variant line;         // the line's AMOUNT before the calculation
    Values check;         // of the check, replacing the defaults
    bool earnings;        // the regular earning and the union deduction lines
    std::function<void(TScheduledEDArgs&)> args;
  };

  // Builds the case's rows, opens the datasets and calculates the line (left in edit).
  bool Run(const Case& c) {
    const int32_t ed = world->ED(c.codeType, "C" + std::to_string(++edCount), c.ed);
    Values sched = c.scheduled;
    sched.emplace_back("EE_NBR", Variant(ee));
    scheduled = world->ScheduledED(ee, ed, sched);
    Values checkValues = {{"GROSS_WAGES", Variant(1000.0)}, {"FEDERAL_TAX", Variant(100.0)},
                          {"EE_OASDI_TAX", Variant(62.0)},  {"EE_MEDICARE_TAX", Variant(14.5)},
                          {"EE_EIC_TAX", Variant(0.0)},      {"TAX_FREQUENCY", Variant("W")}};
    for (const auto& v : c.check) {
      bool replaced = false;
      for (auto& existing : checkValues)
        if (existing.first == v.first) existing.second = v.second, replaced = true;
      if (!replaced) checkValues.push_back(v);
    }
    check = world->Check(pr, batch, ee, checkValues);
    if (c.earnings) {
      world->Line(check, regular, "U", 1000, {{"HOURS_OR_PIECES", Variant(40.0)}});
      world->Line(check, union_, "U", 50);
    }
    const int32_t line = world->Line(check, ed, "S", 0,
                                     {{"EE_SCHEDULED_E_DS_NBR", Variant(scheduled)},
                                      {"AMOUNT", c.line}});
    if (beforeOpen) beforeOpen(check);
    Module().ClearCheckLinesCache();
    TqxClientDataSet* payrollTables[] = {
        DM_PAYROLL()->GetPR(),        DM_PAYROLL()->GetPR_BATCH(),      DM_PAYROLL()->GetPR_CHECK(),
        DM_PAYROLL()->GetPR_CHECK_LINES(), DM_PAYROLL()->GetPR_CHECK_STATES(),
        DM_PAYROLL()->GetPR_CHECK_SUI(),   DM_PAYROLL()->GetPR_CHECK_LOCALS()};
    for (TqxClientDataSet* table : payrollTables) {
      table->Close();
      RemoteServerDataModule::OpenDataSet(*table, "PR_NBR=" + std::to_string(pr));
    }
    TqxClientDataSet* clientTables[] = {DM_CLIENT()->GetCL_E_DS(), DM_EMPLOYEE()->GetEE(),
                                        DM_EMPLOYEE()->GetEE_SCHEDULED_E_DS(),
                                        DM_EMPLOYEE()->GetEE_STATES(), DM_EMPLOYEE()->GetEE_RATES(),
                                        DM_CLIENT()->GetCL_E_D_GROUPS(),
                                        DM_CLIENT()->GetCL_E_D_GROUP_CODES(),
                                        DM_CLIENT()->GetCL_BENEFIT_RATES()};
    for (TqxClientDataSet* table : clientTables) {
      table->Close();
      RemoteServerDataModule::OpenDataSet(*table, "ALL");
    }
    EXPECT_TRUE(DM_PAYROLL()->GetPR()->Locate("PR_NBR", Variant(pr), 0));
    EXPECT_TRUE(DM_PAYROLL()->GetPR_BATCH()->Locate("PR_BATCH_NBR", Variant(batch), 0));
    EXPECT_TRUE(DM_PAYROLL()->GetPR_CHECK()->Locate("PR_CHECK_NBR", Variant(check), 0));
    EXPECT_TRUE(DM_EMPLOYEE()->GetEE_SCHEDULED_E_DS()->Locate("EE_SCHEDULED_E_DS_NBR",
                                                              Variant(scheduled), 0));
    TqxClientDataSet& lines = Line();
    EXPECT_TRUE(lines.Locate("PR_CHECK_LINES_NBR", Variant(line), 0));
    lines.Edit();

    TScheduledEDArgs a;
    a.EDCodeType = c.codeType;
    a.Payroll = DM_PAYROLL()->GetPR();
    a.GrossWages = 1000;
    a.NetWages = 700;
    a.PayrollBatch = DM_PAYROLL()->GetPR_BATCH();
    a.Check = DM_PAYROLL()->GetPR_CHECK();
    a.CheckLine = &lines;
    a.CheckStates = DM_PAYROLL()->GetPR_CHECK_STATES();
    a.CheckSUI = DM_PAYROLL()->GetPR_CHECK_SUI();
    a.CheckLocals = DM_PAYROLL()->GetPR_CHECK_LOCALS();
    a.EDCodes = DM_CLIENT()->GetCL_E_DS();
    a.Pensions = DM_CLIENT()->GetCL_PENSION();
    a.CompanyStates = DM_COMPANY()->GetCO_STATES();
    a.Employees = DM_EMPLOYEE()->GetEE();
    a.ScheduledEDs = DM_EMPLOYEE()->GetEE_SCHEDULED_E_DS();
    a.EmployeeStates = DM_EMPLOYEE()->GetEE_STATES();
    a.FederalTaxTable = DM_SYSTEM_FEDERAL()->GetSY_FED_TAX_TABLE();
    a.SystemStates = DM_SYSTEM_STATE()->GetSY_STATES();
    a.NoBalanceUpdate = true;
    if (c.args) c.args(a);
    return Module().CalculateScheduledED(a);
  }

  TqxClientDataSet& Line() { return *DM_PAYROLL()->GetPR_CHECK_LINES(); }
  Variant LineValue(const char* field) { return Line().FieldByName(field)->Value(); }
  double Amount() { return LineValue("AMOUNT").IsNull() ? -999999 : LineValue("AMOUNT").AsDouble(); }
  void Done() {
    Line().Cancel();
    if (DM_EMPLOYEE()->GetEE_SCHEDULED_E_DS()->State() != zb::TDataSetState::dsBrowse)
      DM_EMPLOYEE()->GetEE_SCHEDULED_E_DS()->Cancel();
  }

  static constexpr double kCheckDate = 45541;  // Friday 6 September 2024
  std::optional<PayrollWorld> world;
  std::function<void(int32_t check)> beforeOpen;
  int32_t co = 0, ee = 0, pr = 0, batch = 0, check = 0, scheduled = 0;
  int32_t nyState = 0, homeState = 0, coState = 0, regular = 0, union_ = 0, group = 0;
  int edCount = 0;
};

TEST_F(ScheduledEDCalculation, FormulaOfEachType) {
  auto g = [&] { return Variant(group); };
  const struct Row {
    const char* what;
    Case c;
    double amount;
  } rows[] = {
      {"G: 5 % of 1234.57", {"DA", {}, {{"CALCULATION_TYPE", Variant("G")}, {"PERCENTAGE", Variant(5.0)}}, Variant::Null(), {}, true,
        [](TScheduledEDArgs& a) { a.GrossWages = 1234.57; }}, 61.73},
      {"N: 10 % of the net", {"DA", {}, {{"CALCULATION_TYPE", Variant("N")}, {"PERCENTAGE", Variant(10.0)}}}, 70.00},
      // 1000 - 100 - 62 - 14.50 = 823.50
      {"D: 10 % of disposable earnings", {"DA", {}, {{"CALCULATION_TYPE", Variant("D")}, {"PERCENTAGE", Variant(10.0)}}}, 82.35},
      // the group: 1000 earned less the 50 deducted
      {"P: 4 % of the group", {"DA", {}, {{"CALCULATION_TYPE", Variant("P")}, {"PERCENTAGE", Variant(4.0)}, {"CL_E_D_GROUPS_NBR", g()}}}, 38.00},
      // (950 - 30000 / 52) x 4 % = 14.923...
      {"P: Mass Retirement", {"DH", {}, {{"CALCULATION_TYPE", Variant("P")}, {"PERCENTAGE", Variant(4.0)}, {"CL_E_D_GROUPS_NBR", g()}}}, 14.92},
      {"C: 10 % of the group's amount", {"DA", {}, {{"CALCULATION_TYPE", Variant("C")}, {"PERCENTAGE", Variant(10.0)}, {"CL_E_D_GROUPS_NBR", g()}}}, 95.00},
      {"B: hours only", {"DA", {}, {{"CALCULATION_TYPE", Variant("B")}, {"PERCENTAGE", Variant(50.0)}, {"CL_E_D_GROUPS_NBR", g()}}}, 0.0},
      {"L: levy taken later", {"DA", {}, {{"CALCULATION_TYPE", Variant("L")}}, Variant(12.0)}, 0.0},
      {"H: 2.50 an hour of the group", {"DA", {}, {{"CALCULATION_TYPE", Variant("H")}, {"AMOUNT", Variant(2.5)}, {"CL_E_D_GROUPS_NBR", g()}}}, 100.00},
      {"H: the code's override rate", {"DA", {{"OVERRIDE_RATE", Variant(3.0)}}, {{"CALCULATION_TYPE", Variant("H")}, {"CL_E_D_GROUPS_NBR", g()}}}, 120.00},
      {"A: 0.015 of the group, unrounded", {"DA", {}, {{"CALCULATION_TYPE", Variant("A")}, {"AMOUNT", Variant(0.015)}, {"CL_E_D_GROUPS_NBR", g()}}}, 14.25},
      {"F: fixed", {"DA", {}, {{"CALCULATION_TYPE", Variant("F")}, {"AMOUNT", Variant(25.0)}}}, 25.00},
      {"Z: the entered amount stays", {"DA", {}, {{"CALCULATION_TYPE", Variant("Z")}}, Variant(33.0)}, 33.00},
      {"Z: a Null amount becomes 0", {"DA", {}, {{"CALCULATION_TYPE", Variant("Z")}}}, 0.0},
      {"empty type as Z", {"DA", {}, {{"CALCULATION_TYPE", Variant::Null()}}, Variant(33.0)}, 33.00},
      {"E computes nothing", {"DA", {}, {{"CALCULATION_TYPE", Variant("E")}}, Variant(33.0)}, 33.00},
      {"S computes nothing yet", {"DA", {}, {{"CALCULATION_TYPE", Variant("S")}}, Variant(33.0)}, 33.00},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_TRUE(Run(row.c));
    EXPECT_NEAR(Amount(), row.amount, 1e-9);
    Done();
  }
}

TEST_F(ScheduledEDCalculation, HoursAndRatesOfGroupTypes) {
  EXPECT_TRUE(Run({"DA", {}, {{"CALCULATION_TYPE", Variant("B")}, {"PERCENTAGE", Variant(50.0)},
                              {"CL_E_D_GROUPS_NBR", Variant(group)}}}));
  EXPECT_EQ(LineValue("HOURS_OR_PIECES").AsDouble(), 20.0);
  EXPECT_EQ(LineValue("RATE_NUMBER").AsInteger(), 0);
  EXPECT_TRUE(LineValue("RATE_OF_PAY").IsNull());
  Done();
  EXPECT_TRUE(Run({"DA", {}, {{"CALCULATION_TYPE", Variant("H")}, {"AMOUNT", Variant(2.5)},
                              {"CL_E_D_GROUPS_NBR", Variant(group)}}}));
  EXPECT_EQ(LineValue("HOURS_OR_PIECES").AsDouble(), 40.0);
  EXPECT_EQ(LineValue("RATE_OF_PAY").AsDouble(), 2.5);
  EXPECT_TRUE(LineValue("RATE_NUMBER").IsNull());
  Done();
}

TEST_F(ScheduledEDCalculation, StepsBeforeTheFormula) {
  const struct Row {
    const char* what;
    Case c;
    double amount;  // -999999: Null
    Variant rate;
  } rows[] = {
      {"E3 untouched, even Null", {"E3", {}, {{"CALCULATION_TYPE", Variant("F")}, {"AMOUNT", Variant(9.0)}}}, -999999, Variant::Null()},
      {"an earning without other pay keeps its amount",
       {"EB", {}, {{"CALCULATION_TYPE", Variant("F")}, {"AMOUNT", Variant(9.0)}, {"ALWAYS_PAY", Variant("N")}}, Variant(4.0), {}, false}, 4.0, Variant::Null()},
      {"H without other pay takes the rate",
       {"EB", {}, {{"CALCULATION_TYPE", Variant("H")}, {"AMOUNT", Variant(2.5)}, {"ALWAYS_PAY", Variant("N")}}, Variant(4.0), {}, false}, 4.0, Variant(2.5)},
      {"an earning with other pay is calculated",
       {"EB", {}, {{"CALCULATION_TYPE", Variant("F")}, {"AMOUNT", Variant(9.0)}, {"ALWAYS_PAY", Variant("N")}}, Variant(4.0)}, 9.0, Variant::Null()},
      {"a deduction is calculated without other pay",
       {"DA", {}, {{"CALCULATION_TYPE", Variant("F")}, {"AMOUNT", Variant(9.0)}, {"ALWAYS_PAY", Variant("N")}}, Variant(4.0), {}, false}, 9.0, Variant::Null()},
      {"below the 401(k) plan limit",
       {"DA", {}, {{"CALCULATION_TYPE", Variant("F")}, {"AMOUNT", Variant(9.0)}, {"THRESHOLD_E_D_GROUPS_NBR", Variant(group)}, {"USE_PENSION_LIMIT", Variant("Y")}}, Variant(4.0)}, 4.0, Variant::Null()},
      {"group below the threshold amount",
       {"DA", {}, {{"CALCULATION_TYPE", Variant("F")}, {"AMOUNT", Variant(9.0)}, {"THRESHOLD_E_D_GROUPS_NBR", Variant(group)}, {"THRESHOLD_AMOUNT", Variant(5000.0)}}, Variant(4.0)}, 4.0, Variant::Null()},
      {"group above the threshold amount",
       {"DA", {}, {{"CALCULATION_TYPE", Variant("F")}, {"AMOUNT", Variant(9.0)}, {"THRESHOLD_E_D_GROUPS_NBR", Variant(group)}, {"THRESHOLD_AMOUNT", Variant(500.0)}}, Variant(4.0)}, 9.0, Variant::Null()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_TRUE(Run(row.c));
    EXPECT_EQ(Amount(), row.amount);
    EXPECT_TRUE(zb::VarSameValue(LineValue("RATE_OF_PAY"), row.rate) ||
                (LineValue("RATE_OF_PAY").IsNull() && row.rate.IsNull()));
    Done();
  }
}

TEST_F(ScheduledEDCalculation, ClosingSteps) {
  const Values fixed120 = {{"CALCULATION_TYPE", Variant("F")}, {"AMOUNT", Variant(120.0)}};
  auto net100 = [](TScheduledEDArgs& a) { a.NetWages = 100; };
  const struct Row {
    const char* what;
    Case c;
    double amount;
  } rows[] = {
      {"DO paid back on an existing line", {"DO", {}, {{"CALCULATION_TYPE", Variant("F")}, {"AMOUNT", Variant(25.0)}}}, -25.0},
      {"child support never negative", {"DQ", {}, {{"CALCULATION_TYPE", Variant("F")}, {"AMOUNT", Variant(-10.0)}}}, 0.0},
      {"garnishment never negative", {"DR", {}, {{"CALCULATION_TYPE", Variant("F")}, {"AMOUNT", Variant(-10.0)}}}, 0.0},
      {"a negative loan stays", {"DA", {}, {{"CALCULATION_TYPE", Variant("F")}, {"AMOUNT", Variant(-10.0)}}}, -10.0},
      // 250 / (2/3) = 375 > 300: 200.00
      {"shared child support", {"DQ", {}, {{"CALCULATION_TYPE", Variant("F")}, {"AMOUNT", Variant(250.0)}}, Variant::Null(), {}, true,
        [](TScheduledEDArgs& a) { a.ShareCount = 2; a.ShareFraction = 2.0 / 3.0; a.ShareBase = 300; a.NetWages = 300; }}, 200.0},
      {"shared, snapped to the net left", {"DQ", {}, {{"CALCULATION_TYPE", Variant("F")}, {"AMOUNT", Variant(150.0)}}, Variant::Null(), {}, true,
        [](TScheduledEDArgs& a) { a.ShareCount = 2; a.ShareFraction = 1.0 / 3.0; a.ShareBase = 300; a.NetWages = 100.40; }}, 100.40},
      // The net test only feeds the target step; the line ends as calculated.
      {"over the net, to zero", {"DA", {}, [&] { Values v = fixed120; v.emplace_back("DEDUCTIONS_TO_ZERO", Variant("Y")); return v; }(), Variant::Null(), {}, true, net100}, 120.0},
      {"over the net, not to zero", {"DA", {}, [&] { Values v = fixed120; v.emplace_back("DEDUCTIONS_TO_ZERO", Variant("N")); return v; }(), Variant::Null(), {}, true, net100}, 120.0},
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
    v.insert(v.end(), {{"DEDUCTIONS_TO_ZERO", Variant(toZero)}, {"TARGET_AMOUNT", Variant(5000.0)},
                       {"TARGET_ACTION", Variant("L")}, {"BALANCE", Variant(0.0)}});
    EXPECT_TRUE(Run({"DA", {}, v, Variant::Null(), {}, true, [](TScheduledEDArgs& a) {
                       a.NetWages = 100;
                       a.NoBalanceUpdate = false;
                     }}));
    EXPECT_EQ(Amount(), 120.0);
    EXPECT_EQ(DM_EMPLOYEE()->GetEE_SCHEDULED_E_DS()->FieldByName("BALANCE")->Value().AsDouble(),
              *toZero == 'Y' ? 100.0 : 0.0);
    Done();
  }
  EXPECT_THROW(Run({"DQ", {}, fixed120, Variant::Null(), {}, true,
                    [](TScheduledEDArgs& a) { a.ShareCount = 2; a.ShareFraction = 0; }}),
               EInconsistentData);
  Done();
}

}  // namespace
}  // namespace qx::test
