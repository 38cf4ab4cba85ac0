// Rates of pay of check lines and the employee's home location values, over the client's
// tables on the fake database server.
#include <gtest/gtest.h>

#include <optional>

#include "classlib/runtime/qx_exceptions.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "support/framework/framework_fixture.h"
#include "support/payroll/payroll_fixture.h"
#include "support/payroll/payroll_world.h"

namespace qx::test {
namespace {

// Checks how the module finds the rate of a check line and the employee's home location values.
// SetUp builds one company with its departments and employees on the fake server; the tests add
// their own codes, checks and lines, and reach the module mostly through the Assign and Home
// helpers, which pass the client tables of the data modules. Those tables keep their rows between
// calls, so they are closed where rows written to the server since must be seen. Missing rates and
// home locations must raise EInconsistentData.
const bool kRatesOfPayEnv = InstallFrameworkEnvironment();

using zb::Variant;

// A company at department level with four departments: the home one names rate 3, one pays
// 35.00, one names rate 2, one names nothing. Employees (custom numbers 901 .. 904):
//   home   rates 1 = 20.00 (primary), 2 = 25.00, 3 = 30.00; home department "names rate 3"
//   plain  rate 1 = 11.00 (primary); home department names nothing
//   noPrim rate 1 = 9.00, not primary; home department names nothing
//   nowhere no home division, branch, department or team
class RatesOfPay : public PayrollOnFakeDB {
 protected:
  void SetUp() override {
    PayrollOnFakeDB::SetUp();
    PayrollWorld world(server);
    co = world.Company({{"DBDT_LEVEL", Variant("3")}});
    const int32_t division = world.Insert(1, "CO_DIVISION", {{"CO_NBR", Variant(co)}});
    const int32_t branch = world.Insert(1, "CO_BRANCH", {{"CO_DIVISION_NBR", Variant(division)}});
    // Takes the list by value, so the branch key is added to a copy; every department hangs under
    // the one branch.
    const auto department = [&](PayrollWorld::Values values) {
      values.emplace_back("CO_BRANCH_NBR", Variant(branch));
      return world.Insert(1, "CO_DEPARTMENT", values);
    };
    deptHome = department({{"OVERRIDE_EE_RATE_NUMBER", Variant(3)}, {"NAME", Variant("Home")}});
    deptPay = department({{"OVERRIDE_PAY_RATE", Variant(35.0)}});
    deptRate = department({{"OVERRIDE_EE_RATE_NUMBER", Variant(2)}});
    deptNone = department({});
    job = world.Insert(1, "CO_JOBS", {{"CO_NBR", Variant(co)}, {"RATE_PER_HOUR", Variant(40.0)}});
    // Without a department the home division, branch and department are not written, which makes
    // eeNowhere the employee for the missing home errors.
    const auto employee = [&](const char* number, std::optional<int32_t> dept) {
      const int32_t ee = world.PersonWithEmployees({co}, number).employees[0];
      if (dept)
        server.Update(1, "EE", ee,
                      {{"CO_DIVISION_NBR", Variant(division)},
                       {"CO_BRANCH_NBR", Variant(branch)},
                       {"CO_DEPARTMENT_NBR", Variant(*dept)}});
      return ee;
    };
    eeHome = employee("901", deptHome);
    eePlain = employee("902", deptNone);
    eeNoPrimary = employee("903", deptNone);
    eeNowhere = employee("904", std::nullopt);
    Rate(eeHome, 1, 20.0, "Y");
    Rate(eeHome, 2, 25.0, "N");
    Rate(eeHome, 3, 30.0, "N");
    Rate(eePlain, 1, 11.0, "Y");
    Rate(eeNoPrimary, 1, 9.0, "N");
    pr = world.Payroll(co, 45541);
    batch = world.Batch(pr);
  }

  void Rate(int32_t ee, int32_t number, double amount, const char* primary) {
    PayrollWorld(server).Insert(1, "EE_RATES",
                                {{"EE_NBR", Variant(ee)},
                                 {"RATE_NUMBER", Variant(number)},
                                 {"RATE_AMOUNT", Variant(amount)},
                                 {"PRIMARY_RATE", Variant(primary)}});
  }

  // Passes the four location tables in the order of levels 1 to 4, then the employee table; the
  // answer comes back through result.
  void Home(const AnsiString& field, const AnsiString& level, int32_t ee, Variant& result) {
    TDM_CLIENT* company = DM_COMPANY();
    Module().GetHomeDBDTValue(field, level, ee, *company->GetCO_DIVISION(),
                              *company->GetCO_BRANCH(), *company->GetCO_DEPARTMENT(),
                              *company->GetCO_TEAM(), *DM_EMPLOYEE()->GetEE(), false, result);
  }

  // Opens the check of the line and the line itself (in edit), assigns its rate and hands
  // back RATE_NUMBER and RATE_OF_PAY; the edit is cancelled.
  std::pair<Variant, Variant> Assign(int32_t check, int32_t line) {
    TPR_CHECK* checks = DM_PAYROLL()->GetPR_CHECK();
    // The check was inserted on the server just before the call, so the table is closed and read
    // again for that one key.
    checks->Close();
    RemoteServerDataModule::OpenDataSet(*checks, "PR_CHECK_NBR=" + std::to_string(check));
    TPR_CHECK_LINES* lines = DM_PAYROLL()->GetPR_CHECK_LINES();
    lines->Close();
    RemoteServerDataModule::OpenDataSet(*lines, "PR_CHECK_LINES_NBR=" + std::to_string(line));
    TCO* company = DM_COMPANY()->GetCO();
    EnsureDataSetOpen(*company);
    EXPECT_TRUE(company->Locate("CO_NBR", Variant(co), 0));
    lines->Edit();
    TDM_CLIENT* dm = DM_COMPANY();
    Module().AssignRateOfPay(*checks, *lines, *DM_CLIENT()->GetCL_E_DS(), *company,
                             *dm->GetCO_DIVISION(), *dm->GetCO_BRANCH(), *dm->GetCO_DEPARTMENT(),
                             *dm->GetCO_TEAM(), *dm->GetCO_JOBS(), *DM_EMPLOYEE()->GetEE(),
                             *DM_EMPLOYEE()->GetEE_RATES(), false);
    // Read before Cancel, which would put the stored values back.
    std::pair<Variant, Variant> result{lines->FieldByName("RATE_NUMBER")->Value(),
                                       lines->FieldByName("RATE_OF_PAY")->Value()};
    lines->Cancel();
    return result;
  }

  int32_t co = 0, pr = 0, batch = 0, job = 0;
  int32_t deptHome = 0, deptPay = 0, deptRate = 0, deptNone = 0;
  int32_t eeHome = 0, eePlain = 0, eeNoPrimary = 0, eeNowhere = 0;
};

TEST_F(RatesOfPay, RateBasedCodeTypes) {
  // Types of another length than two, E, EBX and the empty one, are not rate based; EH is refused
  // although it starts with E like EJ, EB and E$.
  const struct {
    const char* type;
    bool rateBased;
  } cases[] = {{"EH", false}, {"EJ", true}, {"EB", true}, {"DO", true},  {"E$", true},
               {"D1", false}, {"E", false}, {"", false},  {"EBX", false}};
  for (const auto& c : cases) EXPECT_EQ(Module().RateBasedCodeType(c.type), c.rateBased) << c.type;
}

TEST_F(RatesOfPay, AssignedRateOfPay) {
  const Variant null = Variant::Null();
  struct Case {
    const char* what;
    int32_t employee;
    // lineJob: any value puts the job on the line; lineDepartment: an index into the
    // departments home, pay, rate, none.
    Variant rateNumber, rateOfPay, lineJob, lineDepartment;
    // An override on the E/D code acts by its type: P takes a percentage of the found rate (80
    // percent of 20.00 is 16.00), E adds a percentage, M adds an amount (25.00 + 1.50 = 26.50) and
    // A replaces the rate. P leaves an explicitly numbered rate alone, while E and M change it
    // too.
    Variant overrideRate;
    const char* overrideType;
    Variant edRateNumber;
    // A negative number marks a rate found by default: -3 is the employee's rate 3, taken from the
    // home department. Explicit numbers stay positive. The number is null when the amount comes
    // from no numbered rate, such as the job's 40.00 or an override of type A. A line that arrives
    // with a negative number is worked out anew, so -2 can become -3.
    Variant wantNumber, wantRate;
  };
  // The cases bear out an order: a typed rate or explicit number stands; otherwise the job's rate
  // is taken before the line's department, and that before the home department. A line department
  // that names nothing falls through to the home one (-3, 30.00), and if the home one names
  // nothing either, the primary rate is used (-1, 11.00). An E/D rate number goes before the home
  // department: number 2 finds 25.00 although home names rate 3.
  const Case cases[] = {
      {"defaulted -2 is determined again from the home department", eeHome, Variant(-2), null, null,
       null, null, "", null, Variant(-3), Variant(30.0)},
      {"typed rate without a number is kept", eeHome, null, Variant(12.5), null, null, null, "",
       null, null, Variant(12.5)},
      {"rate number 0 means no rate", eeHome, Variant(0), null, null, null, null, "", null,
       Variant(0), null},
      {"explicit rate", eeHome, Variant(2), null, null, null, null, "", null, Variant(2),
       Variant(25.0)},
      {"P leaves an explicit rate", eeHome, Variant(1), null, null, null, Variant(80.0), "P", null,
       Variant(1), Variant(20.0)},
      {"P on a defaulted rate", eeHome, null, null, null, null, Variant(80.0), "P", Variant(1),
       Variant(-1), Variant(16.0)},
      // 30 x 1.0333333 = 30.999999, to four decimals 31.
      {"E on an explicit rate to four decimals", eeHome, Variant(3), null, null, null,
       Variant(3.33333), "E", null, Variant(3), Variant(31.0)},
      {"M on a defaulted E/D rate number", eeHome, null, null, null, null, Variant(1.5), "M",
       Variant(2), Variant(-2), Variant(26.5)},
      {"M on an explicit rate", eeHome, Variant(2), null, null, null, Variant(1.5), "M", null,
       Variant(2), Variant(26.5)},
      {"A is the rate", eeHome, Variant(-3), null, null, null, Variant(18.75), "A", Variant(2),
       null, Variant(18.75)},
      {"job rate wins over the line's department", eeHome, null, null, Variant(0), Variant(1), null,
       "", null, null, Variant(40.0)},
      {"line department pay rate", eeHome, null, null, null, Variant(1), null, "", null, null,
       Variant(35.0)},
      {"line department rate number", eeHome, null, null, null, Variant(2), null, "", null,
       Variant(-2), Variant(25.0)},
      {"line department naming nothing falls back on the home", eeHome, null, null, null,
       Variant(3), null, "", null, Variant(-3), Variant(30.0)},
      {"primary rate", eePlain, null, null, null, null, null, "", null, Variant(-1), Variant(11.0)},
      {"E/D rate number the employee lacks gives no rate", eePlain, null, null, null, null, null,
       "", Variant(7), Variant(-7), null},
  };
  const int32_t departments[] = {deptHome, deptPay, deptRate, deptNone};
  PayrollWorld world(server);
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PayrollWorld::Values ed = {{"OVERRIDE_RATE", c.overrideRate},
                               {"OVERRIDE_EE_RATE_NUMBER", c.edRateNumber}};
    if (*c.overrideType) ed.emplace_back("OVERRIDE_RATE_TYPE", Variant(c.overrideType));
    // The serial gives each case a code of its own, R1, R2 and so on, so one case's override
    // cannot reach another's line.
    const int32_t edNbr = world.ED("EB", "R" + std::to_string(++serial), ed);
    const int32_t check = world.Check(pr, batch, c.employee);
    PayrollWorld::Values line = {{"RATE_NUMBER", c.rateNumber}, {"RATE_OF_PAY", c.rateOfPay}};
    if (!c.lineJob.IsNull()) line.emplace_back("CO_JOBS_NBR", Variant(job));
    if (!c.lineDepartment.IsNull())
      line.emplace_back("CO_DEPARTMENT_NBR", Variant(departments[c.lineDepartment.AsInteger()]));
    const auto [number, rate] = Assign(check, world.Line(check, edNbr, "U", 0, line));
    EXPECT_TRUE(zb::VarSameValue(number, c.wantNumber)) << number.AsString();
    // Null is checked apart, so that a missing rate cannot pass for a rate of 0.
    if (c.wantRate.IsNull())
      EXPECT_TRUE(rate.IsNull()) << rate.AsString();
    else
      EXPECT_NEAR(rate.AsDouble(), c.wantRate.AsDouble(), 1e-9);
  }
}

TEST_F(RatesOfPay, ExplicitRateCopiesItsLocationToTheLine) {
  PayrollWorld world(server);
  const int32_t rate = world.Insert(1, "EE_RATES",
                                    {{"EE_NBR", Variant(eeHome)},
                                     {"RATE_NUMBER", Variant(4)},
                                     {"RATE_AMOUNT", Variant(44.0)},
                                     {"PRIMARY_RATE", Variant("N")},
                                     {"CO_DEPARTMENT_NBR", Variant(deptRate)},
                                     {"CO_JOBS_NBR", Variant(job)}});
  ASSERT_GT(rate, 0);
  const int32_t check = world.Check(pr, batch, eeHome);
  // The line starts with another department and team 77: after the copy the department is deptRate
  // and the job is filled in, while 77 stays because the rate names no team.
  const int32_t line = world.Line(check, world.ED("EB", "REG"), "U", 0,
                                  {{"RATE_NUMBER", Variant(4)},
                                   {"CO_DEPARTMENT_NBR", Variant(deptPay)},
                                   {"CO_TEAM_NBR", Variant(77)}});
  TPR_CHECK* checks = DM_PAYROLL()->GetPR_CHECK();
  RemoteServerDataModule::OpenDataSet(*checks, "PR_CHECK_NBR=" + std::to_string(check));
  TPR_CHECK_LINES* lines = DM_PAYROLL()->GetPR_CHECK_LINES();
  RemoteServerDataModule::OpenDataSet(*lines, "PR_CHECK_LINES_NBR=" + std::to_string(line));
  lines->Edit();
  // The rate is given by its EE_RATES key returned from Insert, not by its RATE_NUMBER 4.
  Module().CopyRateDBDTToLine(rate, *lines, *DM_EMPLOYEE()->GetEE_RATES());
  EXPECT_EQ(lines->FieldByName("CO_DEPARTMENT_NBR")->Value().AsInteger(), deptRate);
  EXPECT_EQ(lines->FieldByName("CO_JOBS_NBR")->Value().AsInteger(), job);
  EXPECT_EQ(lines->FieldByName("CO_TEAM_NBR")->Value().AsInteger(), 77) << "Null is not copied";
  lines->Cancel();
}

TEST_F(RatesOfPay, MissingRatesAreReportedWithTheEmployeeNumber) {
  PayrollWorld world(server);
  // Number 5 is explicit but the employee has only 1 to 3; 903 has one rate, which is not primary.
  // The number in the messages is right-aligned in nine characters, hence six spaces before 901.
  // An explicit number that is missing raises an error, unlike a missing one named by the E/D
  // code, which just gives no rate.
  const struct {
    int32_t employee;
    Variant rateNumber;
    const char* message;
  } cases[] = {
      {eeHome, Variant(5), "Rate number 5 is not setup for employee #      901"},
      {eeNoPrimary, Variant::Null(), "There is no primary rate set up for employee #      903"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const int32_t check = world.Check(pr, batch, c.employee);
    // The first letter of the message tells the codes apart: MR for the first case and MT for the
    // second.
    const int32_t line = world.Line(check, world.ED("EB", AnsiString("M") + c.message[0]), "U", 0,
                                    {{"RATE_NUMBER", c.rateNumber}});
    try {
      Assign(check, line);
      ADD_FAILURE() << "no error";
    } catch (const EInconsistentData& e) {
      EXPECT_EQ(e.Message(), c.message);
      EXPECT_EQ(e.HelpContext(), 1000002);
    }
  }
}

TEST_F(RatesOfPay, HomeValuesAreCachedPerEmployeeAndLevel) {
  TCO_DEPARTMENT* departments = DM_COMPANY()->GetCO_DEPARTMENT();
  Variant value;
  Home("OVERRIDE_EE_RATE_NUMBER", "3", eeHome, value);
  EXPECT_EQ(value.AsInteger(), 3);
  EXPECT_EQ(Module().OverrideRates().RecordCount(), 1);

  // The cached row answers even after the department changed and its table was closed.
  server.Update(1, "CO_DEPARTMENT", deptHome, {{"OVERRIDE_EE_RATE_NUMBER", Variant(2)}});
  departments->Close();
  const size_t loads = server.Loads().size();
  Home("OVERRIDE_EE_RATE_NUMBER", "3", eeHome, value);
  EXPECT_EQ(value.AsInteger(), 3);
  // The row cached by the first call holds this field too; its null is an answer, not a reason to
  // read the table again.
  Home("OVERRIDE_PAY_RATE", "3", eeHome, value);
  EXPECT_TRUE(value.IsNull());
  EXPECT_EQ(server.Loads().size(), loads) << "served from the cache";
  EXPECT_FALSE(departments->Active());

  // A field the cache does not hold reads the table every time, without a second row.
  for (int i = 0; i < 2; ++i) {
    // With the table closed, each of the two passes has to load it once, which gives loads + 2
    // below.
    departments->Close();
    Home("NAME", "3", eeHome, value);
    EXPECT_EQ(value.AsString(), "Home");
  }
  EXPECT_EQ(server.Loads().size(), loads + 2);
  EXPECT_EQ(Module().OverrideRates().RecordCount(), 1);

  // Another employee gets a row of its own.
  Home("OVERRIDE_EE_RATE_NUMBER", "3", eePlain, value);
  EXPECT_TRUE(value.IsNull());
  EXPECT_EQ(Module().OverrideRates().RecordCount(), 2);
}

TEST_F(RatesOfPay, HomeLevels) {
  // Starts with a value, so the checks below show that the call clears it.
  Variant value = Variant(1);
  // No location belongs to these levels, so the employee needs none: eeNowhere raises no error
  // here but does at levels 1 to 4.
  for (const char* level : {"0", "", "5"}) {
    Home("OVERRIDE_PAY_RATE", level, eeNowhere, value);
    EXPECT_TRUE(zb::VarIsClear(value)) << "level '" << level << "' is Unassigned";
  }
  const struct {
    const char* level;
    const char* message;
  } missing[] = {{"1", "There is no home division set up for employee #      904"},
                 {"2", "There is no home branch set up for employee #      904"},
                 {"3", "There is no home department set up for employee #      904"},
                 {"4", "There is no home team set up for employee #      904"}};
  for (const auto& m : missing) {
    try {
      Home("OVERRIDE_PAY_RATE", m.level, eeNowhere, value);
      ADD_FAILURE() << "no error at level " << m.level;
    } catch (const EInconsistentData& e) {
      EXPECT_EQ(e.Message(), m.message);
      EXPECT_EQ(e.HelpContext(), 1000002);
    }
  }
  // Neither the cleared results nor the errors may leave a row behind, or a later call could be
  // answered from it.
  EXPECT_EQ(Module().OverrideRates().RecordCount(), 0);

  // A home department that is not in the table is an error, not the row the table stood on.
  server.Update(1, "EE", eePlain, {{"CO_DEPARTMENT_NBR", Variant(999)}});
  // Closed so that the next call reads the employee with the new department key.
  DM_EMPLOYEE()->GetEE()->Close();
  EXPECT_THROW(Home("OVERRIDE_PAY_RATE", "3", eePlain, value), EInconsistentData);
  EXPECT_EQ(Module().OverrideRates().RecordCount(), 0);
}

}  // namespace
}  // namespace qx::test
