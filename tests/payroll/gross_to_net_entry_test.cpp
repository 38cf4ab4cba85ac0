// The gross-to-net entry over the fake database server: loading, the start-date, as-of and
// empty-check rules, the thread flags, the carried-over shortfall and salary lines, and the
// clean-up after a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>

#include "classlib/runtime/qx_exceptions.h"
#include "classlib/util/date_utils.h"
#include "data/access/thread_state.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "payroll/gross_to_net/calc_thread_flags.h"
#include "payroll/gross_to_net/gross_to_net.h"
#include "payroll/taxes/historical_taxes.h"
#include "support/framework/framework_fixture.h"
#include "support/payroll/gross_to_net_queries.h"
#include "support/payroll/payroll_fixture.h"
#include "support/payroll/payroll_world.h"

namespace qx::test {
namespace {

// Checks what a calculation does before and around its steps: which checks it refuses, what it
// loads and with how many requests, which lines it refreshes, and in what state it leaves datasets
// and thread flags. The fixture stores a company with two employees and a check for each, and
// installs a hook that does nothing, so that the set-up can be seen alone. Tests that need to look
// inside a run install a hook of their own. Rule tables run through parameterized suites, one
// fresh fixture per row. The initializer here installs the environment before the tests start.
const bool kGrossToNetEntryEnv = InstallFrameworkEnvironment();

using zb::Variant;

// These flags outlive a run, as AllowNegativeNet does after a manual check, so a value left by one
// test would reach the next one. The fixture calls this before and after each test.
void ResetGrossToNetFlagsForTest() {
  SetAllowNegativeNet(false);
  SetIgnoreToDateAmounts(false);
  SetDisableShortfalls(false);
  SetWithholdingDataFromCheck(false);
  SetSkipNewMexicoFee(false);
}

// What an exception carried. An empty message means that nothing was raised.
struct RaisedForTest {
  AnsiString className;
  AnsiString message;
  int32_t helpContext = 0;
};

// Days are counted as whole numbers and times as fractions: + 1 is the next day and 1.0 / 1440 is
// one minute.
constexpr double kGrossToNetCheckDay = 45541;  // Friday 6 September 2024

// A company started 1 January 2020, employee #77 with a salary of 1,000.00, the salary,
// regular and two deduction E/Ds, and a regular payroll of 6 September 2024 whose check
// has one regular line of 100.00 (a second check of another employee stands beside it).
class GrossToNetEntry : public PayrollOnFakeDB {
 protected:
  void SetUp() override {
    PayrollOnFakeDB::SetUp();
    ResetGrossToNetFlagsForTest();
    AddGrossToNetQueries(server);
    // The server's clock stands 30 days after the check date, so the rules tested here have to go
    // by the check date and not by today.
    server.SetNow(kCheckDay + 30);
    co = world.Company();
    ee = world.PersonWithEmployees({co}, "77").employees[0];
    other = world.PersonWithEmployees({co}, "78").employees[0];
    const Variant since = Variant::Date(zb::EncodeDate(2020, 1, 1));
    server.Update(1, "EE", ee, {{"SALARY_AMOUNT", Variant(1000.0)}, {"EFFECTIVE_DATE", since}});
    server.Update(1, "EE", other, {{"EFFECTIVE_DATE", since}});
    // Rate-based lines are calculated again before they are posted: a primary rate each.
    for (int32_t employee : {ee, other})
      world.Insert(1, "EE_RATES",
                   {{"EE_NBR", Variant(employee)},
                    {"RATE_NUMBER", Variant(1)},
                    {"RATE_AMOUNT", Variant(10.0)},
                    {"PRIMARY_RATE", Variant("Y")}});
    // The run needs an E/D of type EA and fails with ESalaryNotSetup without one, as the error
    // table shows.
    salary = world.ED("EA", "SAL", {{"EFFECTIVE_DATE", since}});
    regular = world.ED("EB", "REG", {{"EFFECTIVE_DATE", since}});
    dedA = world.ED("DA", "DEDA", {{"EFFECTIVE_DATE", since}});
    dedB = world.ED("DB", "DEDB", {{"EFFECTIVE_DATE", since}});
    pr = world.Payroll(co, kCheckDay);
    batch = world.Batch(pr);
    // The second check lets the tests notice a run that touches or leaves behind the wrong record.
    otherCheck = world.Check(pr, batch, other);
    check = world.Check(pr, batch, ee);
    world.Line(check, regular, "U", 100);
    world.Line(otherCheck, regular, "U", 50);
    // These tests look at the set-up only: the steps after it do nothing.
    SetGrossToNetStepsHook([](TGrossToNetRun&) {});
  }
  // The hook and the flags are put back before the base class takes the fake database down.
  void TearDown() override {
    SetGrossToNetStepsHook(nullptr);
    ResetGrossToNetFlagsForTest();
    PayrollOnFakeDB::TearDown();
  }

  bool Calculate(int32_t number) {
    return Module().CalculateCheck(number, false, false, true, false);
  }
  // Turns the outcome into a value, so tests can compare refusals and successes in the same way: a
  // run without an error gives an empty message. Exceptions not derived from zb::Exception pass
  // through and fail the test.
  RaisedForTest CalculateError(int32_t number) {
    try {
      Calculate(number);
    } catch (const zb::Exception& e) {
      return {e.ClassName(), e.Message(), e.HelpContext()};
    }
    return {};
  }
  // The payroll's checks loaded, PR_CHECK standing on the other employee's check.
  void OpenPayrollOnOtherCheck() {
    // Loads the payroll's checks and stands on the one that is not calculated. If a later run does
    // not return to it, the tests see the difference.
    TqxClientDataSet& checks = *DM_PAYROLL()->GetPR_CHECK();
    RemoteServerDataModule::OpenDataSet(checks, "PR_NBR=" + Variant(pr).AsString());
    ASSERT_TRUE(checks.Locate("PR_CHECK_NBR", Variant(otherCheck), 0));
  }
  // The check's lines in PR_CHECK_LINES (as the client holds them) by E/D and type.
  struct LineForTest {
    int32_t ed;
    AnsiString type;
    double amount;
    Variant agency;
    // Compares all four members, the amount exactly. The vector comparisons in the tests rest on
    // it.
    bool operator==(const LineForTest&) const = default;
  };
  // Collects the lines of one check from the client's dataset and not from the server, so changes
  // not yet saved are seen. The walk leaves the dataset at its end.
  std::vector<LineForTest> Lines(int32_t number) {
    std::vector<LineForTest> out;
    TqxClientDataSet& lines = *DM_PAYROLL()->GetPR_CHECK_LINES();
    for (lines.First(); !lines.Eof(); lines.Next()) {
      // The dataset can hold the whole payroll, so lines of other checks are passed over.
      if (lines.FieldByName("PR_CHECK_NBR")->Value().AsInteger() != number) continue;
      // A Null amount is returned as 0, so the two cannot be told apart in an expected list.
      const Variant amount = lines.FieldByName("AMOUNT")->Value();
      out.push_back({lines.FieldByName("CL_E_DS_NBR")->Value().AsInteger(),
                     lines.FieldByName("LINE_TYPE")->Value().AsString(),
                     amount.IsNull() ? 0.0 : amount.AsDouble(),
                     lines.FieldByName("CL_AGENCY_NBR")->Value()});
    }
    // Sorted by E/D key and then by type, so the order in which lines were added does not matter.
    // Expected lists must follow the same order: salary, regular, dedA, dedB.
    std::sort(out.begin(), out.end(), [](const LineForTest& a, const LineForTest& b) {
      return a.ed != b.ed ? a.ed < b.ed : a.type < b.type;
    });
    return out;
  }

  static constexpr double kCheckDay = kGrossToNetCheckDay;
  PayrollWorld world{server};
  int32_t co = 0, ee = 0, other = 0, salary = 0, regular = 0, dedA = 0, dedB = 0;
  int32_t pr = 0, batch = 0, check = 0, otherCheck = 0;
};

// A table of cases, each on a fresh fixture.
template <class Case>
class GrossToNetCases : public GrossToNetEntry, public testing::WithParamInterface<Case> {};

// Drops everything but letters and digits, because test names allow no blanks or slashes: "no
// salary E/D" becomes nosalaryED. Two texts that differ only in such characters would clash.
template <class Case>
std::string GrossToNetCaseName(const testing::TestParamInfo<Case>& info) {
  std::string name;
  for (char c : std::string(info.param.what))
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  return name;
}

// What an error case may change before the run.
struct GrossToNetScene {
  TFakeDBServer& server;
  PayrollWorld& world;
  int32_t co, ee, salary, pr, batch;
  // A reference, unlike the other keys, so that a case can put another check in the place of the
  // fixture's.
  int32_t& check;
};

struct GrossToNetErrorCase {
  const char* what;
  std::function<void(GrossToNetScene&)> arrange;
  RaisedForTest want;
};

// The set-up errors share this class and help context, and differ only in their text.
RaisedForTest InconsistentForTest(const char* text) {
  return RaisedForTest{"EInconsistentData", text, 1000002};
}

// Each row breaks one condition of a check that could otherwise be calculated, so the message
// shows which rule stopped it.
const GrossToNetErrorCase kGrossToNetErrorCases[] = {
    {"company start date missing",
     [](GrossToNetScene& t) {
       t.server.Update(1, "CO", t.co, {{"BUSINESS_START_DATE", Variant::Null()}});
     },
     InconsistentForTest("Company \"Quintara Start Date\" needs to be setup. Can not process.")},
    {"check date before the start date in a regular payroll",
     [](GrossToNetScene& t) {
       // One day later than the check date is already too late for a regular payroll.
       t.server.Update(1, "CO", t.co,
                       {{"BUSINESS_START_DATE", Variant::Date(kGrossToNetCheckDay + 1)}});
     },
     InconsistentForTest(
         "Payroll check date is less than company \"Quintara Start Date\". Can not process.")},
    {"employee record in force from the day after the check date",
     [](GrossToNetScene& t) {
       // The tables are read as of 23:59 on the check date, 45541, so a row starting on 45542 is
       // not in force yet. The check is then pointed at this employee.
       const int32_t later =
           t.world.Version(1, "EE",
                           {{"CL_PERSON_NBR", t.server.Value(1, "EE", t.ee, "CL_PERSON_NBR")},
                            {"CO_NBR", Variant(t.co)},
                            {"CUSTOM_EMPLOYEE_NUMBER", Variant("       79")}},
                           kGrossToNetCheckDay + 1);
       t.server.Update(1, "PR_CHECK", t.check, {{"EE_NBR", Variant(later)}});
     },
     InconsistentForTest("Employee is not setup as of Check Date.")},
    {"no lines and no stored overrides",
     [](GrossToNetScene& t) { t.check = t.world.Check(t.pr, t.batch, t.ee); },
     RaisedForTest{"EInvalidParameters", "The check is empty. Nothing to do!", 1000016}},
    {"an E/D in force from the day after the check date",
     [](GrossToNetScene& t) {
       const int32_t late = t.world.Version(1, "CL_E_DS",
                                            {{"CUSTOM_E_D_CODE_NUMBER", Variant("LATE")},
                                             {"E_D_CODE_TYPE", Variant("EB")},
                                             {"DESCRIPTION", Variant("Late")}},
                                            kGrossToNetCheckDay + 1);
       t.world.Line(t.check, late, "U", 10);
     },
     InconsistentForTest(
         "E/D Code #LATE set up with an Effective Date greater than the Check Date.")},
    {"no salary E/D",
     [](GrossToNetScene& t) {
       // Changing the type takes away the only EA row, so the search for the salary E/D finds
       // nothing.
       t.server.Update(1, "CL_E_DS", t.salary, {{"E_D_CODE_TYPE", Variant("EC")}});
     },
     RaisedForTest{"ESalaryNotSetup",
                   "Salary earning is not setup for the client. Can not continue.", 1000002}},
};

using GrossToNetErrors = GrossToNetCases<GrossToNetErrorCase>;

// A refused check must leave no trace. The test sets a position, an index and the nesting flag
// first, and then looks at what the failed run left behind.
TEST_P(GrossToNetErrors, LeaveTheDataSetsAndFlagsAsTheyWere) {
  GrossToNetScene scene{server, world, co, ee, salary, pr, batch, check};
  // The changes are made before the checks are loaded, so the client sees them as well.
  GetParam().arrange(scene);
  OpenPayrollOnOtherCheck();
  TqxClientDataSet& checks = *DM_PAYROLL()->GetPR_CHECK();
  TqxClientDataSet& lines = *DM_PAYROLL()->GetPR_CHECK_LINES();
  checks.ForceIndexFieldNames("PAYMENT_SERIAL_NUMBER");
  // Set to true because a run clears it for its own duration; finding it true afterwards shows
  // that the old value was given back and not just a default.
  SetCheckCalcNestingFlag(true);

  // The key is read from the member after arrange, which may have replaced it.
  const RaisedForTest got = CalculateError(check);
  const RaisedForTest& want = GetParam().want;
  EXPECT_EQ(got.className, want.className);
  EXPECT_EQ(got.message, want.message);
  EXPECT_EQ(got.helpContext, want.helpContext);

  // The dataset is back on the check it stood on, and no range or disabled control is left over.
  EXPECT_EQ(checks.FieldByName("PR_CHECK_NBR")->Value().AsInteger(), otherCheck);
  EXPECT_FALSE(checks.ControlsDisabled());
  EXPECT_FALSE(lines.RangeActive());
  EXPECT_FALSE(lines.ControlsDisabled());
  EXPECT_FALSE(InCheckCalculation());
  EXPECT_TRUE(CheckCalcNestingFlag());
  TqxClientDataSet* const employeeRows[] = {DM_EMPLOYEE()->GetEE_STATES(),
                                            DM_EMPLOYEE()->GetEE_LOCALS()};
  for (TqxClientDataSet* d : employeeRows) EXPECT_FALSE(d->RangeActive()) << d->Name();
}

INSTANTIATE_TEST_SUITE_P(Table, GrossToNetErrors, testing::ValuesIn(kGrossToNetErrorCases),
                         GrossToNetCaseName<GrossToNetErrorCase>);

// Looks at the state during a run and then after a normal end and after a failure, on the same
// datasets.
TEST_F(GrossToNetEntry, InsideTheRunAndAfterIt) {
  // SetUp cleared AllowNegativeNet, so finding it true in the hook below comes from the run of
  // this manual check.
  server.Update(1, "PR_CHECK", check, {{"CHECK_TYPE", Variant("M")}});
  OpenPayrollOnOtherCheck();
  TqxClientDataSet& checks = *DM_PAYROLL()->GetPR_CHECK();
  TqxClientDataSet& lines = *DM_PAYROLL()->GetPR_CHECK_LINES();
  SetCheckCalcNestingFlag(true);
  // Any value but 0 will do here: the hook expects the run to have reset it.
  Module().SetPercentOfTaxLimit(12.5);
  int steps = 0;
  SetGrossToNetStepsHook([&](TGrossToNetRun& run) {
    ++steps;
    EXPECT_EQ(run.eeNbr, ee);
    EXPECT_FALSE(run.import);
    EXPECT_TRUE(InCheckCalculation());
    EXPECT_FALSE(CheckCalcNestingFlag());
    EXPECT_TRUE(AllowNegativeNet());
    EXPECT_EQ(Module().PercentOfTaxLimit(), 0);
    EXPECT_EQ(checks.State(), zb::TDataSetState::dsEdit);
    EXPECT_EQ(checks.FieldByName("PR_CHECK_NBR")->Value().AsInteger(), check);
    // The payroll has two lines, one for each check, so 1 shows that the lines are limited to the
    // check being calculated.
    EXPECT_EQ(lines.RecordCount(), 1);
    EXPECT_TRUE(checks.ControlsDisabled());
    EXPECT_EQ(DM_EMPLOYEE()->GetEE()->FieldByName("EE_NBR")->Value().AsInteger(), ee);
    // 45541 + 1 - 1/1440 is the last minute of the check date.
    EXPECT_NEAR(HistoricalTaxes()->AsOfDate(), kCheckDay + 1 - 1.0 / 1440, 1e-9);
  });
  EXPECT_FALSE(Calculate(check));
  // Makes sure that the expectations in the hook were reached, and just once.
  EXPECT_EQ(steps, 1);
  EXPECT_FALSE(InCheckCalculation());
  EXPECT_TRUE(CheckCalcNestingFlag());
  EXPECT_TRUE(AllowNegativeNet());  // stays until the next run sets it
  EXPECT_EQ(checks.FieldByName("PR_CHECK_NBR")->Value().AsInteger(), otherCheck);
  EXPECT_EQ(checks.IndexFieldNames(), "");
  EXPECT_FALSE(lines.RangeActive());

  // A failing later step gets the same clean-up; a line it left in edit is not kept.
  SetGrossToNetStepsHook([&](TGrossToNetRun&) {
    // The line is left in edit with 999 when the exception is thrown. The clean-up has to cancel
    // the edit and not post it, so the stored 100 is found again below.
    lines.First();
    lines.Edit();
    lines.FieldByName("AMOUNT")->SetValue(Variant(999.0));
    throw EInconsistentData("later step", 1000002);
  });
  EXPECT_EQ(CalculateError(check).message, "later step");
  EXPECT_EQ(lines.State(), zb::TDataSetState::dsBrowse);
  EXPECT_EQ(Lines(check), (std::vector<LineForTest>{{regular, "U", 100, Variant::Null()}}));
  EXPECT_FALSE(InCheckCalculation());
  EXPECT_TRUE(CheckCalcNestingFlag());
  EXPECT_EQ(checks.FieldByName("PR_CHECK_NBR")->Value().AsInteger(), otherCheck);
  EXPECT_FALSE(lines.RangeActive());
  EXPECT_FALSE(checks.ControlsDisabled());
}

// Lines loaded for the whole payroll are kept with their unsaved changes; the check's line
// locals come through the join of its lines, once.
TEST_F(GrossToNetEntry, LoadingKeepsWhatTheClientHolds) {
  const int32_t line = world.Line(check, dedA, "U", 5);
  world.Insert(1, "PR_CHECK_LINE_LOCALS",
               {{"PR_CHECK_LINES_NBR", Variant(line)}, {"EXEMPT_EXCLUDE", Variant("X")}});
  // A row belonging to the other check, which must stay out of the line locals loaded for this
  // one.
  const int32_t otherLine = world.Line(otherCheck, dedA, "U", 1);
  world.Insert(1, "PR_CHECK_LINE_LOCALS",
               {{"PR_CHECK_LINES_NBR", Variant(otherLine)}, {"EXEMPT_EXCLUDE", Variant("E")}});
  TqxClientDataSet& lines = *DM_PAYROLL()->GetPR_CHECK_LINES();
  const AnsiString wholePayroll = "PR_NBR = " + Variant(pr).AsString();
  RemoteServerDataModule::OpenDataSet(lines, wholePayroll);
  ASSERT_TRUE(lines.Locate("PR_CHECK_LINES_NBR", Variant(line), 0));
  // Posting goes into the client's dataset, so the server still has 5. Loading the lines again
  // would bring the 5 back in place of the 6.
  lines.Edit();
  lines.FieldByName("AMOUNT")->SetValue(Variant(6.0));
  lines.Post();

  Calculate(check);
  // An unchanged condition shows that the wider load was kept and not replaced by one for the
  // single check.
  EXPECT_EQ(lines.LoadedCondition(), wholePayroll);
  EXPECT_EQ(Lines(check), (std::vector<LineForTest>{{regular, "U", 100, Variant::Null()},
                                                    {dedA, "U", 6, Variant::Null()}}));
  TqxClientDataSet& lineLocals = *DM_PAYROLL()->GetPR_CHECK_LINE_LOCALS();
  EXPECT_EQ(lineLocals.LoadedCondition(), "PR_CHECK_NBR = " + Variant(check).AsString());
  ASSERT_EQ(lineLocals.RecordCount(), 1);
  EXPECT_EQ(lineLocals.FieldByName("EXEMPT_EXCLUDE")->Value().AsString(), "X");

  // Counts the requests that fetch rows through the join. They are counted from the start of the
  // test, so a difference is needed to judge one run.
  const auto joins = [&] {
    size_t n = 0;
    for (const FakeNamedCall& call : server.NamedCalls())
      n += call.name == "GenericSelect2CurrentNbr";
    return n;
  };
  const size_t before = joins();
  Calculate(check);
  // The line locals are already loaded for this check, so the second calculation asks for nothing.
  EXPECT_EQ(joins(), before);
}

// The loads of one set-up step go in one data request: the employee's scheduled E/Ds and
// child support cases, his states and locals, the check's states, SUI and locals.
TEST_F(GrossToNetEntry, TheLoadsOfOneStepShareARequest) {
  // Rows for both employees make the count of 1 at the end meaningful: loading too much would give
  // 2.
  for (int32_t employee : {ee, other})
    world.Insert(1, "EE_STATES",
                 {{"EE_NBR", Variant(employee)}, {"STATE_MARITAL_STATUS", Variant("S")}});
  // Requests made before the calculation are left out by starting the searches at this position.
  const size_t before = server.Loads().size();
  Calculate(check);
  const std::vector<std::vector<TFakeDBServer::LoadEntry>> loads = server.Loads();
  // The text has to match the request letter for letter, including the missing blanks around the
  // equals sign.
  const AnsiString byEmployee = "SELECT=\"EE_NBR=" + Variant(ee).AsString() + "\"";
  const AnsiString byCheck = "SELECT=\"PR_CHECK_NBR=" + Variant(check).AsString() + "\"";
  using Entries = std::vector<TFakeDBServer::LoadEntry>;
  // One inner list for each request that is expected, with its datasets in any order.
  const std::vector<Entries> expected = {
      {{"EE_SCHEDULED_E_DS_PROV", byEmployee}, {"EE_CHILD_SUPPORT_CASES_PROV", byEmployee}},
      {{"EE_STATES_PROV", byEmployee}, {"EE_LOCALS_PROV", byEmployee}},
      {{"PR_CHECK_STATES_PROV", byCheck},
       {"PR_CHECK_SUI_PROV", byCheck},
       {"PR_CHECK_LOCALS_PROV", byCheck}},
  };
  for (const Entries& group : expected) {
    // The request holding the group's first dataset holds the group and nothing else.
    const auto holds = [&](const Entries& load) {
      return std::find(load.begin(), load.end(), group.front()) != load.end();
    };
    const auto found = std::find_if(loads.begin() + long(before), loads.end(), holds);
    ASSERT_NE(found, loads.end()) << group.front().first;
    // Copies are sorted so that the order within a request is free, while a missing or additional
    // dataset still fails.
    Entries sorted = *found, want = group;
    std::sort(sorted.begin(), sorted.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(sorted, want) << group.front().first;
    // Just one request may contain the first dataset, so a second load of it later in the run is
    // noticed.
    EXPECT_EQ(std::count_if(loads.begin() + long(before), loads.end(), holds), 1)
        << group.front().first;
  }
  // Each dataset keeps its own condition and its employee's rows.
  TqxClientDataSet& states = *DM_EMPLOYEE()->GetEE_STATES();
  TqxClientDataSet& locals = *DM_EMPLOYEE()->GetEE_LOCALS();
  TqxClientDataSet& checkSui = *DM_PAYROLL()->GetPR_CHECK_SUI();
  // Sharing a request must not mix up the conditions: each dataset remembers its own, which later
  // decides whether it has to be loaded again.
  EXPECT_EQ(states.RetrieveCondition(), "EE_NBR=" + Variant(ee).AsString());
  EXPECT_EQ(locals.RetrieveCondition(), "EE_NBR=" + Variant(ee).AsString());
  EXPECT_EQ(checkSui.RetrieveCondition(), "PR_CHECK_NBR=" + Variant(check).AsString());
  ASSERT_EQ(states.RecordCount(), 1);
  EXPECT_EQ(states.FieldByName("EE_NBR")->Value().AsInteger(), ee);
}

// A payroll processing run works on what is loaded: no start-date or empty-check test, the
// employee's scheduled E/Ds limited to the employee, PR_CHECK's index given back.
TEST_F(GrossToNetEntry, AProcessingRunTakesTheLoadedData) {
  // Start date and missing lines would both stop an ordinary calculation, as the error table
  // shows. Here neither may raise anything.
  server.Update(1, "CO", co, {{"BUSINESS_START_DATE", Variant::Date(kCheckDay + 10)}});
  const int32_t empty = world.Check(pr, batch, ee);
  // Three scheduled rows, two of them for the employee of the check, so the run has to limit the
  // loaded set to see 2.
  world.ScheduledED(ee, dedA);
  world.ScheduledED(other, dedA);
  world.ScheduledED(ee, dedB);
  TDM_CLIENT& payroll = *DM_PAYROLL();
  TDM_CLIENT& employee = *DM_EMPLOYEE();
  TqxClientDataSet* const loaded[] = {payroll.GetPR_CHECK(),
                                      payroll.GetPR_CHECK_LINES(),
                                      payroll.GetPR_BATCH(),
                                      payroll.GetPR_CHECK_STATES(),
                                      payroll.GetPR_CHECK_SUI(),
                                      payroll.GetPR_CHECK_LOCALS(),
                                      payroll.GetPR_CHECK_LINE_LOCALS(),
                                      employee.GetEE_SCHEDULED_E_DS(),
                                      employee.GetEE_STATES(),
                                      employee.GetEE_LOCALS()};
  // Everything is loaded beforehand, without limiting it to an employee or a check, as the run is
  // to work on data already held.
  for (TqxClientDataSet* d : loaded) RemoteServerDataModule::OpenDataSet(*d, "ALL");
  TqxClientDataSet& checks = *payroll.GetPR_CHECK();
  TqxClientDataSet& scheduled = *employee.GetEE_SCHEDULED_E_DS();
  // Both index orders are set to something recognizable, since the run needs orders of its own and
  // has to give these back.
  checks.ForceIndexFieldNames("PAYMENT_SERIAL_NUMBER");
  scheduled.ForceIndexFieldNames("CL_E_DS_NBR");
  // The tables are brought to the check date before the run, and the last expectation shows that
  // they are still there after it.
  Module().GetHistoricalTaxes()->RefreshAsOf(kCheckDay + 1 - 1.0 / 1440);
  SetSkipPayrollLockCheck(true);
  int scheduledInRun = 0;
  SetGrossToNetStepsHook([&](TGrossToNetRun&) { scheduledInRun = scheduled.RecordCount(); });

  // An empty message means that the check without lines was calculated without an error.
  EXPECT_EQ(CalculateError(empty).message, "");
  EXPECT_EQ(scheduledInRun, 2);
  EXPECT_FALSE(scheduled.RangeActive());
  EXPECT_EQ(scheduled.IndexFieldNames(), "CL_E_DS_NBR");
  EXPECT_EQ(checks.IndexFieldNames(), "PAYMENT_SERIAL_NUMBER");
  EXPECT_NEAR(HistoricalTaxes()->AsOfDate(), kCheckDay + 1 - 1.0 / 1440, 1e-9);
}

struct GrossToNetStartCase {
  const char* what;  // the payroll type
  bool allowed;
};

// Four types are let through and four are refused. A type added to the rule needs a row here, as
// the name of each test is the type itself.
const GrossToNetStartCase kGrossToNetStartCases[] = {{"A", true},  {"E", true},  {"I", true},
                                                     {"K", true},  {"R", false}, {"B", false},
                                                     {"S", false}, {"V", false}};

using GrossToNetStartDate = GrossToNetCases<GrossToNetStartCase>;

// A check dated before the company's start date is calculated with the tables as of the
// start date in quarter-end adjustment, setup, import and backdated setup payrolls only.
TEST_P(GrossToNetStartDate, DependsOnThePayrollType) {
  // The start lies 10 days after the check date, so the as-of date shows which of the two was
  // used: the last minute of 45551 and not of 45541.
  const double start = kCheckDay + 10;
  server.Update(1, "CO", co, {{"BUSINESS_START_DATE", Variant::Date(start)}});
  server.Update(1, "PR", pr, {{"PAYROLL_TYPE", Variant(GetParam().what)}});
  const RaisedForTest got = CalculateError(check);
  if (GetParam().allowed) {
    EXPECT_EQ(got.message, "");
    EXPECT_NEAR(HistoricalTaxes()->AsOfDate(), start + 1 - 1.0 / 1440, 1e-9);
  } else {
    EXPECT_EQ(got.message,
              "Payroll check date is less than company \"Quintara Start Date\". Can not "
              "process.");
  }
}

INSTANTIATE_TEST_SUITE_P(Table, GrossToNetStartDate, testing::ValuesIn(kGrossToNetStartCases),
                         GrossToNetCaseName<GrossToNetStartCase>);

// An E/D in force from late on the check date counts (one in force from the next day does
// not: see the error table).
TEST_F(GrossToNetEntry, TablesAreReadAsOfTheLastMinuteOfTheCheckDate) {
  // In force from 22:00 on the check date. Tables read as of midnight at the start of that day
  // would miss it, while 23:59 finds it.
  const int32_t ed = world.Version(1, "CL_E_DS",
                                   {{"CUSTOM_E_D_CODE_NUMBER", Variant("NEW")},
                                    {"E_D_CODE_TYPE", Variant("EB")},
                                    {"DESCRIPTION", Variant("New")}},
                                   kCheckDay + 22.0 / 24);
  world.Line(check, ed, "U", 10);
  EXPECT_EQ(CalculateError(check).message, "");
  EXPECT_NEAR(HistoricalTaxes()->AsOfDate(), kCheckDay + 1 - 1.0 / 1440, 1e-9);
}

// The same check is refused and then accepted, with the override on the server as the one change
// between the two runs.
TEST_F(GrossToNetEntry, AnEmptyCheckNeedsStoredOverrides) {
  const int32_t empty = world.Check(pr, batch, ee);
  EXPECT_EQ(CalculateError(empty).message, "The check is empty. Nothing to do!");
  server.Update(1, "PR_CHECK", empty, {{"OR_CHECK_OASDI", Variant(12.0)}});
  EXPECT_EQ(CalculateError(empty).message, "");
}

struct GrossToNetShortfallCase {
  const char* what;
  // The day number of the earlier payroll, which decides whether the turn of the year lies between
  // the two checks.
  double priorDate;  // 0: no prior check
  const char* priorType;
  const char* checkFlag;
  bool want;
};

// Shortfalls are disabled when the last regular check is from another year, or when the check
// itself says so. 45289 is in 2023 and 45541 in 2024, so the first rule applies; 45534 is in the
// same year and leaves the matter to the check's flag.
const GrossToNetShortfallCase kGrossToNetShortfallCases[] = {
    {"no prior check", 0, "R", "N", false},
    {"prior regular check in December", 45289, "R", "N", true},  // 29 December 2023
    {"prior manual check in December does not count", 45289, "M", "N", false},
    {"prior regular check in the same year", 45534, "R", "N", false},  // 30 August 2024
    {"the check's own flag", 45534, "R", "Y", true},
};

using GrossToNetShortfalls = GrossToNetCases<GrossToNetShortfallCase>;

TEST_P(GrossToNetShortfalls, AreDisabledAcrossAYearOrByTheCheck) {
  const GrossToNetShortfallCase& c = GetParam();
  if (c.priorDate != 0) {
    const int32_t prior = world.Payroll(co, c.priorDate, {{"STATUS", Variant("P")}});
    world.Check(prior, world.Batch(prior), ee, {{"CHECK_TYPE", Variant(c.priorType)}});
  }
  server.Update(1, "PR_CHECK", check, {{"DISABLE_SHORTFALLS", Variant(c.checkFlag)}});
  // The flag starts with the opposite of the expected value, so the run has to write it in both
  // directions and cannot pass by leaving it alone.
  SetDisableShortfalls(!c.want);
  Calculate(check);
  EXPECT_EQ(DisableShortfalls(), c.want);
}

INSTANTIATE_TEST_SUITE_P(Table, GrossToNetShortfalls, testing::ValuesIn(kGrossToNetShortfallCases),
                         GrossToNetCaseName<GrossToNetShortfallCase>);

// The run rebuilds the F lines from earlier checks: it adds what is missing, corrects old amounts
// and removes lines without a shortfall behind them.
TEST_F(GrossToNetEntry, CarriedOverShortfallLinesFollowThePriorChecks) {
  // Prior checks leave 12.50 + 7.50 of deduction A and 4.00 of deduction B short.
  const int32_t prior = world.Payroll(co, kCheckDay - 7, {{"STATUS", Variant("P")}});
  const int32_t priorBatch = world.Batch(prior);
  const int32_t first = world.Check(prior, priorBatch, ee);
  const int32_t second = world.Check(prior, priorBatch, ee, {{"CHECK_TYPE", Variant("V")}});
  const int32_t agency = world.Insert(1, "CL_AGENCY", {});
  // One of the two earlier lines for deduction A names an agency, and the new line takes it over
  // although the other has none.
  world.Line(
      first, dedA, "S", 0,
      {{"DEDUCTION_SHORTFALL_CARRYOVER", Variant(12.5)}, {"CL_AGENCY_NBR", Variant(agency)}});
  world.Line(second, dedA, "S", 0, {{"DEDUCTION_SHORTFALL_CARRYOVER", Variant(7.5)}});
  world.Line(first, dedB, "S", 0, {{"DEDUCTION_SHORTFALL_CARRYOVER", Variant(4.0)}});
  // This check already carries deduction B (old amount) and the salary E/D as 'F' lines;
  // the salary E/D has no prior shortfall, so its line goes.
  world.Line(check, dedB, "F", 1.0);
  // No earlier check left this E/D short, so the run has to delete the line.
  world.Line(check, salary, "F", 3.0);
  // A manual check keeps its lines as they are.
  const int32_t manual = world.Check(pr, batch, ee, {{"CHECK_TYPE", Variant("M")}});
  world.Line(manual, salary, "F", 3.0);

  EXPECT_FALSE(Calculate(check));
  // Deduction A is the sum 12.50 + 7.50 = 20.00 in one new line. For deduction B the old 1.00 is
  // replaced by 4.00; adding to it would give 5.00.
  const std::vector<LineForTest> want = {
      {regular, "U", 100, Variant::Null()},
      {dedA, "F", 20, Variant(agency)},
      {dedB, "F", 4, Variant::Null()},
  };
  EXPECT_EQ(Lines(check), want);
  EXPECT_TRUE(ShortfallIdleFlag());

  // The same salary F line that was removed from the regular check stays on the manual one.
  Calculate(manual);
  EXPECT_EQ(Lines(manual), (std::vector<LineForTest>{{salary, "F", 3, Variant::Null()}}));
}

struct GrossToNetSalaryCase {
  const char* what;
  double lineAmount;
  // The salary stored on the check; Null or 0 makes the run use the employee's 1000 instead.
  Variant checkSalary;
  // Characters 5 to 12 mark a labor distribution line when they are not blank.
  const char* filler;
  const char* payrollType;
  double want;
};

// The first row has an amount equal to the employee's 1000 and is not touched, even though the
// check salary is 750. In the two marker rows, "    00000042" fills characters 5 to 12 and
// protects the line, while "ABCD        Z" has text only around them, so the line still becomes
// 750.
const GrossToNetSalaryCase kGrossToNetSalaryCases[] = {
    {"equal to the salary left alone", 1000, Variant(750.0), "", "R", 1000},
    {"the check salary", 900, Variant(750.0), "", "R", 750},
    {"no check salary takes the employee salary", 900, Variant::Null(), "", "R", 1000},
    {"a zero check salary takes the employee salary", 900, Variant(0.0), "", "R", 1000},
    {"a labor distribution line is skipped", 900, Variant(750.0), "    00000042", "R", 900},
    {"blanks in the marker do not count", 900, Variant(750.0), "ABCD        Z", "R", 750},
    {"an import payroll is skipped", 900, Variant(750.0), "", "I", 900},
};

using GrossToNetSalary = GrossToNetCases<GrossToNetSalaryCase>;

TEST_P(GrossToNetSalary, LinesFollowTheEmployeeSalary) {
  const GrossToNetSalaryCase& c = GetParam();
  server.Update(1, "PR", pr, {{"PAYROLL_TYPE", Variant(c.payrollType)}});
  server.Update(1, "PR_CHECK", check, {{"SALARY", c.checkSalary}});
  world.Line(check, salary, "S", c.lineAmount, {{"FILLER", Variant(c.filler)}});
  Calculate(check);
  // The regular line of 100 is part of the expectation, so a refresh that changes more than salary
  // lines fails.
  const std::vector<LineForTest> want = {{salary, "S", c.want, Variant::Null()},
                                         {regular, "U", 100, Variant::Null()}};
  EXPECT_EQ(Lines(check), want);
}

INSTANTIATE_TEST_SUITE_P(Table, GrossToNetSalary, testing::ValuesIn(kGrossToNetSalaryCases),
                         GrossToNetCaseName<GrossToNetSalaryCase>);

// Through this entry the caller supplies the datasets, and the run works on the lines they hold.
TEST_F(GrossToNetEntry, TheDataSetEntryTakesTheLinesAsEntered) {
  // A salary line that the salary refresh would change stays as entered.
  world.Line(check, salary, "S", 900);
  OpenPayrollOnOtherCheck();
  TDM_CLIENT& payroll = *DM_PAYROLL();
  EnsureDataSetOpen(*payroll.GetPR());
  TqxClientDataSet* const sets[] = {
      payroll.GetPR_BATCH(),        payroll.GetPR_CHECK_LINES(), payroll.GetPR_CHECK_LINE_LOCALS(),
      payroll.GetPR_CHECK_STATES(), payroll.GetPR_CHECK_SUI(),   payroll.GetPR_CHECK_LOCALS()};
  for (TqxClientDataSet* d : sets) RemoteServerDataModule::OpenDataSet(*d, "ALL");
  // No check number is passed to this entry, so PR_CHECK has to stand on the check to be
  // calculated.
  ASSERT_TRUE(payroll.GetPR_CHECK()->Locate("PR_CHECK_NBR", Variant(check), 0));
  // Set to true so that the false expected afterwards shows that the entry resets it.
  SetSkipNewMexicoFee(true);
  EXPECT_FALSE(Module().CalculateCheckOnDataSets(
      *payroll.GetPR(), *payroll.GetPR_BATCH(), *payroll.GetPR_CHECK(),
      *payroll.GetPR_CHECK_LINES(), *payroll.GetPR_CHECK_LINE_LOCALS(),
      *payroll.GetPR_CHECK_STATES(), *payroll.GetPR_CHECK_SUI(), *payroll.GetPR_CHECK_LOCALS(),
      true, false, false));
  // Both flags were false after SetUp, so these values were set by the entry and remain after it
  // returns.
  EXPECT_TRUE(WithholdingDataFromCheck());
  EXPECT_TRUE(IgnoreToDateAmounts());
  EXPECT_FALSE(SkipNewMexicoFee());
  // CalculateCheck would have raised the 900 to the employee's 1000, as the salary table shows for
  // a check without a salary of its own.
  EXPECT_EQ(Lines(check), (std::vector<LineForTest>{{salary, "S", 900, Variant::Null()},
                                                    {regular, "U", 100, Variant::Null()}}));
}

}  // namespace
}  // namespace qx::test
