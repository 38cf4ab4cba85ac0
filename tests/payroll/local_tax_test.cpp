// One local tax of a check over the fake server. Every amount worked out by hand.
//
// Ohio (SY_STATES 31) is the employee's home state; Pennsylvania (39) a second state. A
// local is made per case: by default an employee income local of Ohio at 2 % of gross. The
// check of Friday 6 September 2024 (bi-weekly) has one regular line of 1,000.00.
#include "payroll/taxes/local_tax.h"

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

// The call matters, not the value: the initialiser runs while static objects are set up, so the
// environment is there before a test body starts.
const bool kLocalTaxEnv = InstallFrameworkEnvironment();

using zb::EncodeDate;
using zb::Variant;
using LocalValues = PayrollWorld::Values;

// The count of days that EncodeDate also gives, so whole days can be added to it and a fraction is
// a time of day.
constexpr double kLocalCheckDay = 45541;  // Friday 6 September 2024
constexpr int32_t kOhio = 31, kPennsylvania = 39;

// The fixture works in three steps. SetUp makes the company, person and open payroll; a case calls
// Local and changes the public members; CalculateLine then writes the check from those members and
// runs CalculateLocalTax on it. Local has to come before StoredLocal, which refers to the employee
// local made last.
class LocalTax : public TaxStepOnFakeDB {
 protected:
  // The base comes first, because the rows below are written to the server it provides.
  void SetUp() override {
    TaxStepOnFakeDB::SetUp();
    // The hours and local wages of GetEmployeeYTD need the wage fields right.
    FakeSecurity::SetGrantedFunctions({"FIELDS_WAGES"});
    // The clock stands at the start of 2020 while a case makes its rows. CalculateLine moves it
    // past the check day just before the calculation.
    server.SetNow(y2020);
    world.Client();
    // The first argument of Version and Insert names the database: 0 for the SY_ tables, 1 for the
    // company's and employee's rows.
    for (const auto& [nbr, state] : {std::pair{kOhio, "OH"}, std::pair{kPennsylvania, "PA"}})
      world.Version(0, "SY_STATES", {{"SY_STATES_NBR", Variant(nbr)}, {"STATE", Variant(state)}},
                    y2020);
    co = world.Company();
    // One person with two employee records in the same company. The second is there for the test
    // that adds up earlier checks by person, and "77" is the number that comes back in the error
    // about the missing state.
    const auto person = world.PersonWithEmployees({co, co}, "77");
    ee = person.employees[0];
    ee2 = person.employees[1];
    eeState = world.HomeState(co, ee, "OH", kOhio);
    regular = world.ED("EB", "REG");
    pr = world.Payroll(co, kLocalCheckDay);
    batch = world.Batch(pr);
  }
  // The rights are static state shared by the whole test program, so they are taken back here;
  // otherwise the next test would start with FIELDS_WAGES granted.
  void TearDown() override {
    FakeSecurity::SetGrantedFunctions({});
    TaxStepOnFakeDB::TearDown();
  }

 public:
  // A new local: system, company and the employee's rows; returns CO_LOCAL_TAX_NBR.
  int32_t Local(const LocalValues& sy = {}, const LocalValues& coValues = {},
                const LocalValues& eeValues = {}) {
    // Numbers run upward from 500, so a test can make several locals without their rows colliding.
    const int32_t syNbr = nextSyLocal++;
    // The case's values are merged over the defaults, so a case names just what differs. The rows
    // are dated 2020, well before every check here.
    world.Version(0, "SY_LOCALS",
                  MergeTaxStepValues({{"SY_LOCALS_NBR", Variant(syNbr)},
                                      {"NAME", Variant("Local")},
                                      {"TAX_TYPE", Variant("E")},
                                      {"SY_STATES_NBR", Variant(kOhio)},
                                      {"LOCAL_TYPE", Variant("R")},
                                      {"CALCULATION_METHOD", Variant("G")},
                                      {"LOCAL_ACTIVE", Variant("Y")},
                                      {"TAX_RATE", Variant(0.02)}},
                                     sy),
                  y2020);
    const int32_t coLocal = world.Version(1, "CO_LOCAL_TAX",
                                          MergeTaxStepValues({{"CO_NBR", Variant(co)},
                                                              {"SY_LOCALS_NBR", Variant(syNbr)},
                                                              {"LOCAL_ACTIVE", Variant("Y")}},
                                                             coValues),
                                          y2020);
    // eeLocal holds the employee row of the latest local. A test that makes two locals and needs
    // the first one's row has to copy the number before the second call.
    eeLocal = world.Version(1, "EE_LOCALS",
                            MergeTaxStepValues({{"EE_NBR", Variant(ee)},
                                                {"CO_LOCAL_TAX_NBR", Variant(coLocal)},
                                                {"EXEMPT_EXCLUDE", Variant("I")},
                                                {"ALWAYS_TAKE", Variant("Y")},
                                                {"LOCAL_ENABLED", Variant("Y")},
                                                {"INCLUDE_IN_PRETAX", Variant("Y")},
                                                {"OVERRIDE_LOCAL_TAX_TYPE", Variant("N")}},
                                               eeValues),
                            y2020);
    return coLocal;
  }
  // The employee's Pennsylvania state row (not the home state).
  void PennsylvaniaState() {
    // A local of Pennsylvania needs this pair of rows: with Ohio alone the calculation throws, as
    // LocalOfAStateTheEmployeeLacks shows.
    const int32_t coState = world.Insert(1, "CO_STATES",
                                         {{"CO_NBR", Variant(co)},
                                          {"STATE", Variant("PA")},
                                          {"SY_STATES_NBR", Variant(kPennsylvania)}});
    world.Insert(1, "EE_STATES", {{"EE_NBR", Variant(ee)}, {"CO_STATES_NBR", Variant(coState)}});
  }
  // A stored check (STATUS 'P') of the employee on the day, with a row of the case's
  // employee local unless wages is negative.
  void StoredLocal(double day, double wages, double tax, LocalValues more = {}) {
    // Every call makes a payroll of its own, so two calls are two payrolls when missed ones are
    // counted.
    const int32_t payroll = world.Payroll(co, day, {{"STATUS", Variant("P")}});
    const int32_t c = world.Check(payroll, world.Batch(payroll), ee);
    // The check exists by now but has no row of the local, which is how a payroll that missed the
    // tax is stored.
    if (wages < 0) return;
    world.Insert(1, "PR_CHECK_LOCALS",
                 MergeTaxStepValues({{"PR_CHECK_NBR", Variant(c)},
                                     {"PR_NBR", Variant(payroll)},
                                     {"EE_LOCALS_NBR", Variant(eeLocal)},
                                     {"EXCLUDE_LOCAL", Variant("N")},
                                     {"LOCAL_TAXABLE_WAGE", Variant(wages)},
                                     {"LOCAL_TAX", Variant(tax)}},
                                    more));
  }

  // A stored check (STATUS 'P') of the employee on the day with one line of the hours.
  void StoredHours(double day, double storedHours) {
    const int32_t payroll = world.Payroll(co, day, {{"STATUS", Variant("P")}});
    const int32_t c = world.Check(payroll, world.Batch(payroll), ee);
    // The amount is 0, so the line adds hours to the period and no wages.
    world.Line(c, regular, "U", 0, {{"HOURS_OR_PIECES", Variant(storedHours)}});
  }

  // Writes the check with its state, local and line rows, and calculates last. Each call adds
  // another check to the same payroll, so a second call in one test runs with the first check
  // already there.
  TLocalCheckResult CalculateLine(double amount, int32_t coLocal) {
    const int32_t c = world.Check(
        pr, batch, ee,
        MergeTaxStepValues(
            {{"TAX_FREQUENCY", Variant(frequency)}, {"EE_MEDICARE_TAXABLE_WAGES", Variant(2000.0)}},
            {}));
    // The 45.00 is what a percentage of state tax is taken from, as the 2,000.00 of Medicare wages
    // above serves method I.
    world.Insert(1, "PR_CHECK_STATES",
                 {{"PR_CHECK_NBR", Variant(c)},
                  {"PR_NBR", Variant(pr)},
                  {"EE_STATES_NBR", Variant(eeState)},
                  {"STATE_TAX", Variant(45.0)}});
    // Without localRow the check has no PR_CHECK_LOCALS row at all, which is the usual case. A
    // case sets it to give an override or to exclude the local.
    if (localRow)
      world.Insert(1, "PR_CHECK_LOCALS",
                   MergeTaxStepValues({{"PR_CHECK_NBR", Variant(c)},
                                       {"PR_NBR", Variant(pr)},
                                       {"EE_LOCALS_NBR", Variant(eeLocal)},
                                       {"EXCLUDE_LOCAL", Variant("N")}},
                                      *localRow));
    const int32_t line =
        world.Line(c, regular, "U", amount,
                   MergeTaxStepValues({{"HOURS_OR_PIECES", Variant(hours)}}, lineValues));
    // For "other" the row points to eeLocal + 1000, a number none of these tests gives to a local.
    // The line then has a local row, but not one of the local being calculated.
    if (lineLocal)
      world.Insert(1, "PR_CHECK_LINE_LOCALS",
                   {{"PR_CHECK_LINES_NBR", Variant(line)},
                    {"EE_LOCALS_NBR", Variant(*lineLocal == "other" ? eeLocal + 1000 : eeLocal)},
                    {"EXEMPT_EXCLUDE", Variant(*lineLocal == "other" ? "I" : *lineLocal)}});
    server.SetNow(kLocalCheckDay + 30);
    // The historical tables are read as of 23:59 on the check day, not as of the server's clock 30
    // days later.
    HistoricalTaxes()->RefreshAsOf(kLocalCheckDay + 1 - 1.0 / 1440);
    // Opened after the last insert, so that the data sets hold the new check and its rows.
    const TGrossToNetDataSets ds = OpenTaxStepDataSets(pr);
    return CalculateLocalTax(
        c, coLocal, ds, {false, withholdingFromCheck, IgnoreToDateAmounts(), DisableShortfalls()});
  }

  const double y2020 = EncodeDate(2020, 1, 1);
  PayrollWorld world{server};
  int32_t co = 0, ee = 0, ee2 = 0, eeState = 0, regular = 0, pr = 0, batch = 0, eeLocal = 0;
  // The number the next local will get. A test may read it beforehand to write rows that belong to
  // a local not made yet.
  int32_t nextSyLocal = 500;
  // What a case changes about the usual check.
  AnsiString frequency = "B";
  double hours = 0;
  LocalValues lineValues;
  // Empty means no row, which is not the same as a row with no values: that one would still get
  // EXCLUDE_LOCAL 'N'.
  std::optional<LocalValues> localRow;
  std::optional<std::string> lineLocal;  // "I", "E" or "other" (a row of another local)
  bool withholdingFromCheck = false;
};

// One row of the table. The expected gross is kept apart from the taxable wages because limits and
// flat taxes lower the taxable wages and leave the gross alone.
struct LocalCase {
  const char* what;
  // Makes the local and returns its CO_LOCAL_TAX_NBR. It gets the fixture, so it can also store
  // earlier checks or change the members that CalculateLine reads.
  std::function<int32_t(LocalTax&)> setUp;
  double amount;
  double tax, taxable, gross;
};

class LocalTaxCases : public LocalTax, public testing::WithParamInterface<LocalCase> {};

TEST_P(LocalTaxCases, Check) {
  // The set-up has to be finished before CalculateLine, which reads the members it changes and
  // writes the check after the stored ones.
  const int32_t coLocal = GetParam().setUp(*this);
  const TLocalCheckResult r = CalculateLine(GetParam().amount, coLocal);
  EXPECT_NEAR(r.tax, GetParam().tax, 1e-9);
  EXPECT_NEAR(r.taxableWages, GetParam().taxable, 1e-9);
  EXPECT_NEAR(r.grossWages, GetParam().gross, 1e-9);
}

// googletest wants unique names of plain characters, so two descriptions must not come down to the
// same name.
std::string LocalCaseName(const testing::TestParamInfo<LocalCase>& info) {
  return TaxStepCaseName(info.param.what);
}

// The Pennsylvania occupational local (rate, tax maximum), weekly pay.
int32_t LocalOccupational(LocalTax& t, double rate, double maximum) {
  // The state row has to exist before the calculation, because the local below belongs to
  // Pennsylvania and not to the home state.
  t.PennsylvaniaState();
  // Weekly pay makes 52 periods, so a rate of 52 is 1.00 a check.
  t.frequency = "W";
  // A maximum of 0 means no maximum, which one of the cases relies on.
  return t.Local({{"SY_STATES_NBR", Variant(kPennsylvania)},
                  {"LOCAL_TYPE", Variant("C")},
                  {"TAX_RATE", Variant(rate)},
                  {"TAX_MAXIMUM", Variant(maximum)}});
}

// The columns are the line's amount, then the expected tax, taxable wages and gross. Unless a case
// says otherwise the tax is 2 % of 1,000.00 = 20.00. A local that does not apply gives zero in all
// three; one that applies but withholds nothing can still report wages.
const LocalCase kLocalCases[] = {
    {"percent of gross", [](LocalTax& t) { return t.Local(); }, 1000, 20, 1000, 1000},
    {"employer local",
     [](LocalTax& t) {
       // A local of tax type R is not taken from the employee, so neither tax nor wages are
       // reported.
       return t.Local({{"TAX_TYPE", Variant("R")}});
     },
     1000, 0, 0, 0},
    {"company exempt",
     [](LocalTax& t) {
       return t.Local({}, {{"EXEMPT", Variant("Y")}});
     },
     1000, 0, 0, 0},
    {"employee exempt",
     [](LocalTax& t) {
       return t.Local({}, {}, {{"EXEMPT_EXCLUDE", Variant("E")}});
     },
     1000, 0, 0, 0},
    {"employee blocked keeps the wages",
     [](LocalTax& t) {
       // 'X' stops the tax alone and the wages are still reported, while 'E' in the case before
       // drops the wages too.
       return t.Local({}, {}, {{"EXEMPT_EXCLUDE", Variant("X")}});
     },
     1000, 0, 1000, 1000},
    {"half of the wages",
     [](LocalTax& t) {
       // The share is a whole percentage and cuts the wages before the rate: 1,000.00 x 50 % =
       // 500.00, and 2 % of that is 10.00.
       return t.Local({}, {}, {{"PERCENTAGE_OF_TAX_WAGES", Variant(50.0)}});
     },
     1000, 10, 500, 500},
    {"flat",
     [](LocalTax& t) {
       // The rate is the amount itself here, 5.00. The taxable wages come back as 0 while the
       // gross stays.
       return t.Local({{"CALCULATION_METHOD", Variant("F")}, {"TAX_RATE", Variant(5.0)}});
     },
     1000, 5, 0, 1000},
    {"company amount",
     [](LocalTax& t) {
       // The company's amount replaces the calculated 20.00 and is not added to it.
       return t.Local({}, {{"TAX_AMOUNT", Variant(7.0)}});
     },
     1000, 7, 1000, 1000},
    {"employee amount",
     [](LocalTax& t) {
       return t.Local(
           {}, {},
           {{"OVERRIDE_LOCAL_TAX_TYPE", Variant("A")}, {"OVERRIDE_LOCAL_TAX_VALUE", Variant(9.0)}});
     },
     1000, 9, 1000, 1000},
    {"employee percent",
     [](LocalTax& t) {
       // For type P the value is a fraction that replaces the rate: 0.03 x 1,000.00 = 30.00.
       return t.Local({}, {},
                      {{"OVERRIDE_LOCAL_TAX_TYPE", Variant("P")},
                       {"OVERRIDE_LOCAL_TAX_VALUE", Variant(0.03)}});
     },
     1000, 30, 1000, 1000},
    {"additional amount",
     [](LocalTax& t) {
       return t.Local(
           {}, {},
           {{"OVERRIDE_LOCAL_TAX_TYPE", Variant("M")}, {"OVERRIDE_LOCAL_TAX_VALUE", Variant(2.5)}});
     },
     1000, 22.5, 1000, 1000},
    {"additional percent",
     [](LocalTax& t) {
       // For type E the value is a whole percentage that comes on top: 20.00 + 1 % of 1,000.00 =
       // 30.00.
       return t.Local(
           {}, {},
           {{"OVERRIDE_LOCAL_TAX_TYPE", Variant("E")}, {"OVERRIDE_LOCAL_TAX_VALUE", Variant(1.0)}});
     },
     1000, 30, 1000, 1000},
    {"check override plus additional amount",
     [](LocalTax& t) {
       // The override on the check replaces the 20.00, and the additional amount is still added to
       // it: 12.34 + 2.50 = 14.84.
       t.localRow = LocalValues{{"OVERRIDE_AMOUNT", Variant(12.34)}};
       return t.Local(
           {}, {},
           {{"OVERRIDE_LOCAL_TAX_TYPE", Variant("M")}, {"OVERRIDE_LOCAL_TAX_VALUE", Variant(2.5)}});
     },
     1000, 14.84, 1000, 1000},
    {"excluded on the check",
     [](LocalTax& t) {
       // Excluding the local on the check takes the tax away, but the wages are still reported.
       t.localRow = LocalValues{{"EXCLUDE_LOCAL", Variant("Y")}};
       return t.Local();
     },
     1000, 0, 1000, 1000},
    // 9,500 earlier, maximum 10,000: half the check, half the tax.
    {"wage maximum crossed",
     [](LocalTax& t) {
       // The local is made first and its number kept, because StoredLocal attaches its row to the
       // employee local that this call creates.
       const int32_t l = t.Local({{"WAGE_MAXIMUM", Variant(10000.0)}});
       t.StoredLocal(EncodeDate(2024, 3, 1), 9500, 190);
       return l;
     },
     1000, 10, 500, 1000},
    {"wage maximum passed before",
     [](LocalTax& t) {
       // With 10,500.00 earlier nothing is left under the maximum, so the taxable wages are 0 and
       // not negative.
       const int32_t l = t.Local({{"WAGE_MAXIMUM", Variant(10000.0)}});
       t.StoredLocal(EncodeDate(2024, 3, 1), 10500, 210);
       return l;
     },
     1000, 0, 0, 1000},
    {"tax maximum",
     [](LocalTax& t) {
       // 190.00 of 200.00 is withheld, so 10.00 of the 20.00 is left. Unlike the wage maximum,
       // this limit does not lower the taxable wages.
       const int32_t l = t.Local({{"TAX_MAXIMUM", Variant(200.0)}});
       t.StoredLocal(EncodeDate(2024, 3, 1), 9500, 190);
       return l;
     },
     1000, 10, 1000, 1000},
    // 5 a week on a bi-weekly check: 10.
    {"weekly cap",
     [](LocalTax& t) {
       return t.Local({{"WEEKLY_TAX_CAP", Variant(5.0)}});
     },
     1000, 10, 1000, 1000},
    // 800 earlier in the quarter, minimum 1,000: 800 of this check's 1,000 are taxed.
    {"minimum wage reached",
     [](LocalTax& t) {
       const int32_t l =
           t.Local({{"WAGE_MINIMUM", Variant(1000.0)}, {"MINIMUM_HOURS_WORKED_PER", Variant("Q")}});
       // 5 July is in the same quarter as the check, so its 800.00 count: 800 + 1,000 - 1,000 =
       // 800.00 taxed, which is 16.00.
       t.StoredLocal(EncodeDate(2024, 7, 5), 800, 0);
       return l;
     },
     1000, 16, 800, 1000},
    {"minimum wage not reached",
     [](LocalTax& t) {
       const int32_t l =
           t.Local({{"WAGE_MINIMUM", Variant(1000.0)}, {"MINIMUM_HOURS_WORKED_PER", Variant("Q")}});
       // 800 + 100 stays below the 1,000.00 minimum, so there is no tax, but the check's 100.00 is
       // still reported as taxable.
       t.StoredLocal(EncodeDate(2024, 7, 5), 800, 0);
       return l;
     },
     100, 0, 100, 100},
    {"minimum wage of the check alone",
     [](LocalTax& t) {
       // No period is named, so the check stands alone: 1,000 - 300 = 700.00 taxed at 2 % = 14.00.
       return t.Local({{"WAGE_MINIMUM", Variant(300.0)}});
     },
     1000, 14, 700, 1000},
    {"quarter's hours at the minimum",
     [](LocalTax& t) {
       // Hours equal to the minimum are not enough: the local applies from the first fraction
       // above it, as the 60.5 of the next case shows.
       t.hours = 60;
       return t.Local(
           {{"MINIMUM_HOURS_WORKED", Variant(60.0)}, {"MINIMUM_HOURS_WORKED_PER", Variant("Q")}});
     },
     1000, 0, 0, 0},
    {"quarter's hours above the minimum",
     [](LocalTax& t) {
       t.hours = 60.5;
       return t.Local(
           {{"MINIMUM_HOURS_WORKED", Variant(60.0)}, {"MINIMUM_HOURS_WORKED_PER", Variant("Q")}});
     },
     1000, 20, 1000, 1000},
    // Monday's 20 hours and this check's 30 make the week's 50.
    {"week's hours above the minimum",
     [](LocalTax& t) {
       t.hours = 30;
       // Monday 2 September is in the week that began on Sunday the 1st, so its hours join the
       // check's: 20 + 30 = 50, more than 40.
       const int32_t payroll =
           t.world.Payroll(t.co, EncodeDate(2024, 9, 2), {{"STATUS", Variant("P")}});
       const int32_t c = t.world.Check(payroll, t.world.Batch(payroll), t.ee);
       t.world.Line(c, t.regular, "U", 0, {{"HOURS_OR_PIECES", Variant(20.0)}});
       return t.Local(
           {{"MINIMUM_HOURS_WORKED", Variant(40.0)}, {"MINIMUM_HOURS_WORKED_PER", Variant("W")}});
     },
     1000, 20, 1000, 1000},
    {"week's hours at most the minimum",
     [](LocalTax& t) {
       t.hours = 30;
       // Friday 30 August is in the week before, so its 20 hours stay out and the check's 30 do
       // not pass 40.
       const int32_t payroll =
           t.world.Payroll(t.co, EncodeDate(2024, 8, 30), {{"STATUS", Variant("P")}});
       const int32_t c = t.world.Check(payroll, t.world.Batch(payroll), t.ee);
       t.world.Line(c, t.regular, "U", 0, {{"HOURS_OR_PIECES", Variant(20.0)}});
       return t.Local(
           {{"MINIMUM_HOURS_WORKED", Variant(40.0)}, {"MINIMUM_HOURS_WORKED_PER", Variant("W")}});
     },
     1000, 0, 0, 0},
    {"never taken without a place",
     [](LocalTax& t) {
       // With 'N' the local is taken only where something names it: the line's own row, its job,
       // or a team, department, branch or division. Nothing does here, so the wages drop out as
       // well.
       return t.Local({}, {}, {{"ALWAYS_TAKE", Variant("N")}});
     },
     1000, 0, 0, 0},
    {"never taken, the line's own row",
     [](LocalTax& t) {
       // A row of this local on the line, marked 'I', is enough by itself to bring the local in.
       t.lineLocal = "I";
       return t.Local({}, {}, {{"ALWAYS_TAKE", Variant("N")}});
     },
     1000, 20, 1000, 1000},
    {"never taken, the job's local",
     [](LocalTax& t) {
       const int32_t l = t.Local({}, {}, {{"ALWAYS_TAKE", Variant("N")}});
       const int32_t job = t.world.Insert(1, "CO_JOBS", {{"CO_NBR", Variant(t.co)}});
       t.world.Insert(1, "CO_JOBS_LOCALS",
                      {{"CO_JOBS_NBR", Variant(job)}, {"CO_LOCAL_TAX_NBR", Variant(l)}});
       // The job reaches the calculation through the line; CO_JOBS_LOCALS then ties that job to
       // the local.
       t.lineValues = {{"CO_JOBS_NBR", Variant(job)}};
       return l;
     },
     1000, 20, 1000, 1000},
    {"never taken, the employee's department",
     [](LocalTax& t) {
       const int32_t l = t.Local({}, {}, {{"ALWAYS_TAKE", Variant("N")}});
       const int32_t department = 77;
       // The department is set on the employee and the line names none, so this is the employee's
       // own place being used.
       t.Server().Update(1, "EE", t.ee, {{"CO_DEPARTMENT_NBR", Variant(department)}});
       t.world.Insert(
           1, "CO_DEPARTMENT_LOCALS",
           {{"CO_DEPARTMENT_NBR", Variant(department)}, {"CO_LOCAL_TAX_NBR", Variant(l)}});
       return l;
     },
     1000, 20, 1000, 1000},
    // The first of team, department, branch and division that the line or the employee
    // names decides.
    {"never taken, the employee's team",
     [](LocalTax& t) {
       const int32_t l = t.Local({}, {}, {{"ALWAYS_TAKE", Variant("N")}});
       t.Server().Update(1, "EE", t.ee, {{"CO_TEAM_NBR", Variant(31)}});
       t.world.Insert(1, "CO_TEAM_LOCALS",
                      {{"CO_TEAM_NBR", Variant(31)}, {"CO_LOCAL_TAX_NBR", Variant(l)}});
       return l;
     },
     1000, 20, 1000, 1000},
    {"never taken, the employee's branch",
     [](LocalTax& t) {
       const int32_t l = t.Local({}, {}, {{"ALWAYS_TAKE", Variant("N")}});
       t.Server().Update(1, "EE", t.ee, {{"CO_BRANCH_NBR", Variant(32)}});
       t.world.Insert(1, "CO_BRANCH_LOCALS",
                      {{"CO_BRANCH_NBR", Variant(32)}, {"CO_LOCAL_TAX_NBR", Variant(l)}});
       return l;
     },
     1000, 20, 1000, 1000},
    {"never taken, the line's division",
     [](LocalTax& t) {
       const int32_t l = t.Local({}, {}, {{"ALWAYS_TAKE", Variant("N")}});
       t.world.Insert(1, "CO_DIVISION_LOCALS",
                      {{"CO_DIVISION_NBR", Variant(33)}, {"CO_LOCAL_TAX_NBR", Variant(l)}});
       // This time the line names the division and the employee has none, so the place is taken
       // from the line.
       t.lineValues = {{"CO_DIVISION_NBR", Variant(33)}};
       return l;
     },
     1000, 20, 1000, 1000},
    {"never taken, a team without the local hides the division's",
     [](LocalTax& t) {
       const int32_t l = t.Local({}, {}, {{"ALWAYS_TAKE", Variant("N")}});
       // The team is looked at first and ends the search although it has no row for this local.
       // The division, which does have one, is not reached.
       t.Server().Update(1, "EE", t.ee,
                         {{"CO_TEAM_NBR", Variant(31)}, {"CO_DIVISION_NBR", Variant(33)}});
       t.world.Insert(1, "CO_DIVISION_LOCALS",
                      {{"CO_DIVISION_NBR", Variant(33)}, {"CO_LOCAL_TAX_NBR", Variant(l)}});
       return l;
     },
     1000, 0, 0, 0},
    // 50 hours in March and this check's 30: 80 in the year, 30 in the month.
    {"year's hours above the minimum",
     [](LocalTax& t) {
       t.hours = 30;
       // 1 March is in the same year, so 50 + 30 = 80 hours pass the minimum of 60.
       t.StoredHours(EncodeDate(2024, 3, 1), 50);
       return t.Local(
           {{"MINIMUM_HOURS_WORKED", Variant(60.0)}, {"MINIMUM_HOURS_WORKED_PER", Variant("A")}});
     },
     1000, 20, 1000, 1000},
    {"year's hours at most the minimum",
     [](LocalTax& t) {
       t.hours = 30;
       // 30 + 30 = 60 only equals the minimum, which does not count as above it.
       t.StoredHours(EncodeDate(2024, 3, 1), 30);
       return t.Local(
           {{"MINIMUM_HOURS_WORKED", Variant(60.0)}, {"MINIMUM_HOURS_WORKED_PER", Variant("A")}});
     },
     1000, 0, 0, 0},
    {"month's hours at most the minimum",
     [](LocalTax& t) {
       t.hours = 30;
       // 30 August is in the month before, so its 50 hours are left out and 30 remain.
       t.StoredHours(EncodeDate(2024, 8, 30), 50);
       return t.Local(
           {{"MINIMUM_HOURS_WORKED", Variant(60.0)}, {"MINIMUM_HOURS_WORKED_PER", Variant("M")}});
     },
     1000, 0, 0, 0},
    {"month's hours above the minimum",
     [](LocalTax& t) {
       t.hours = 30;
       // 3 September is in the check's month: 50 + 30 = 80 hours, above 60.
       t.StoredHours(EncodeDate(2024, 9, 3), 50);
       return t.Local(
           {{"MINIMUM_HOURS_WORKED", Variant(60.0)}, {"MINIMUM_HOURS_WORKED_PER", Variant("M")}});
     },
     1000, 20, 1000, 1000},
    {"line's own row exempts it",
     [](LocalTax& t) {
       // The line's own row outranks the employee's ALWAYS_TAKE 'Y': the line leaves both the tax
       // and the wages.
       t.lineLocal = "E";
       return t.Local();
     },
     1000, 0, 0, 0},
    {"no overrides: a line of another local",
     [](LocalTax& t) {
       // With 'D' a line that has a row of some other local is not taxed by this one, even though
       // nothing on the line exempts it.
       t.lineLocal = "other";
       return t.Local({}, {}, {{"ALWAYS_TAKE", Variant("D")}});
     },
     1000, 0, 0, 0},
    {"percent of Medicare wages",
     [](LocalTax& t) {
       // 1 % of the check's 2,000.00 Medicare wages is 20.00, yet the taxable wages reported are
       // still the line's 1,000.00.
       return t.Local({{"CALCULATION_METHOD", Variant("I")}, {"TAX_RATE", Variant(0.01)}});
     },
     1000, 20, 1000, 1000},
    {"percent of state tax",
     [](LocalTax& t) {
       // A tenth of the 45.00 state tax that CalculateLine puts on the check.
       return t.Local({{"CALCULATION_METHOD", Variant("T")}, {"TAX_RATE", Variant(0.1)}});
     },
     1000, 4.5, 1000, 1000},
    // 50 a year in weekly installments: 1.00 now and 1.00 for each of two missed payrolls.
    {"occupational first installment",
     [](LocalTax& t) {
       const int32_t l = LocalOccupational(t, 52, 52);
       // Negative wages store the check without a row of the local, so this payroll and the next
       // count as missed: 52 / 52 x (1 + 2) = 3.00.
       t.StoredLocal(EncodeDate(2024, 8, 23), -1, 0);
       t.StoredLocal(EncodeDate(2024, 8, 30), -1, 0);
       return l;
     },
     1000, 3, 1000, 1000},
    {"occupational rate of 10 less withheld",
     [](LocalTax& t) {
       const int32_t l = LocalOccupational(t, 10, 52);
       // The 4.00 withheld in March still counts in September: 10 - 4 = 6.00.
       t.StoredLocal(EncodeDate(2024, 3, 1), 1000, 4);
       return l;
     },
     1000, 6, 1000, 1000},
    {"occupational, no maximum", [](LocalTax& t) { return LocalOccupational(t, 52, 0); }, 1000, 1,
     1000, 1000},
    // Due once a payroll: an earlier check of the payroll withheld the 10, nothing is left.
    {"occupational, taken on an earlier check of the payroll",
     [](LocalTax& t) {
       const int32_t l = LocalOccupational(t, 10, 52);
       // Made during the set-up, so it stands before the check that CalculateLine adds to the same
       // payroll.
       const int32_t earlier =
           t.world.Check(t.pr, t.batch, t.ee, {{"TAX_FREQUENCY", Variant("W")}});
       t.world.Insert(1, "PR_CHECK_LOCALS",
                      {{"PR_CHECK_NBR", Variant(earlier)},
                       {"PR_NBR", Variant(t.pr)},
                       {"EE_LOCALS_NBR", Variant(t.eeLocal)},
                       {"EXCLUDE_LOCAL", Variant("N")},
                       {"LOCAL_TAXABLE_WAGE", Variant(1000.0)},
                       {"LOCAL_TAX", Variant(10.0)}});
       return l;
     },
     1000, 0, 1000, 1000},
    // The employee's miscellaneous amount before the company's: 1 % of (1,000.00 - 50.00 x 3
    // allowances).
    {"J, the employee's miscellaneous amount first",
     [](LocalTax& t) {
       // The allowances come from the employee's state row and the amount from the employee's
       // local: 0.01 x (1,000 - 150) = 8.50. The company's 100.00 would have given 7.00.
       t.Server().Update(1, "EE_STATES", t.eeState,
                         {{"STATE_NUMBER_WITHHOLDING_ALLOW", Variant(3)}});
       return t.Local({{"CALCULATION_METHOD", Variant("J")}, {"TAX_RATE", Variant(0.01)}},
                      {{"MISCELLANEOUS_AMOUNT", Variant(100.0)}},
                      {{"MISCELLANEOUS_AMOUNT", Variant(50.0)}});
     },
     1000, 8.5, 1000, 1000},
    {"shortfall made up",
     [](LocalTax& t) {
       const int32_t l = t.Local();
       // The 4.00 that an earlier check could not withhold is added to this check's 20.00.
       t.StoredLocal(EncodeDate(2024, 8, 23), 1000, 16, {{"LOCAL_SHORTFALL", Variant(4.0)}});
       return l;
     },
     1000, 24, 1000, 1000},
    // 2 % of 5,000 earlier is 100 due against 95 withheld.
    {"self-adjusting",
     [](LocalTax& t) {
       const int32_t l = t.Local({}, {{"SELF_ADJUST_TAX", Variant("Y")}});
       // The 5.00 the year is behind comes on top of this check's own 20.00.
       t.StoredLocal(EncodeDate(2024, 3, 1), 5000, 95);
       return l;
     },
     1000, 25, 1000, 1000},
};

// Which rows count toward the maximums is tested here. They must belong to the same local, the
// same person, the same payroll and an earlier check. The rows that should not count carry
// 9,000.00 in wages, which with the 7,000.00 that do would pass the wage maximum and show at once.
TEST_F(LocalTax, EarlierChecksOfThePersonCountWithEveryRowOfTheLocal) {
  Local();  // another local of the employee
  // Copied now, because the next call of Local overwrites eeLocal.
  const int32_t otherEeLocal = eeLocal;
  const int32_t coLocal =
      Local({{"WAGE_MAXIMUM", Variant(10000.0)}, {"TAX_MAXIMUM", Variant(200.0)}});
  const int32_t stranger = world.PersonWithEmployees({co}, "88").employees[0];
  const auto check = [&](int32_t employee) { return world.Check(pr, batch, employee); };
  const auto localRow = [&](int32_t c, int32_t local, double wages, double tax) {
    world.Insert(1, "PR_CHECK_LOCALS",
                 {{"PR_CHECK_NBR", Variant(c)},
                  {"PR_NBR", Variant(pr)},
                  {"EE_LOCALS_NBR", Variant(local)},
                  {"EXCLUDE_LOCAL", Variant("N")},
                  {"LOCAL_TAXABLE_WAGE", Variant(wages)},
                  {"LOCAL_TAX", Variant(tax)}});
  };
  // The payroll's checks in their order.
  const int32_t earlier = check(ee);
  localRow(earlier, eeLocal, 3000, 85);
  localRow(earlier, otherEeLocal, 9000, 0);  // another local: does not count
  // A second row of the same local on the same check. Both have to be added: 3,000 + 4,000 in
  // wages and 85 + 100 in tax.
  localRow(earlier, eeLocal, 4000, 100);
  // The row carries the same employee local number, so it is the check's owner that keeps it out.
  localRow(check(stranger), eeLocal, 9000, 0);  // another person
  const int32_t moved = check(ee2);             // put in another payroll below
  localRow(moved, eeLocal, 9000, 0);
  const int32_t c = check(ee);
  world.Insert(
      1, "PR_CHECK_STATES",
      {{"PR_CHECK_NBR", Variant(c)}, {"PR_NBR", Variant(pr)}, {"EE_STATES_NBR", Variant(eeState)}});
  world.Line(c, regular, "U", 1000);
  // Made after the check being calculated, so it comes later in the payroll and must not count.
  localRow(check(ee), eeLocal, 9000, 0);  // later
  const int32_t otherPr = world.Payroll(co, kLocalCheckDay - 14);
  // Every run opens the data sets afresh, so the two runs start from the same stored rows.
  const auto calculate = [&](bool move) {
    server.SetNow(kLocalCheckDay + 30);
    HistoricalTaxes()->RefreshAsOf(kLocalCheckDay + 1 - 1.0 / 1440);
    const TGrossToNetDataSets ds = OpenTaxStepDataSets(pr);
    // The check is moved in the opened data set alone. The second run opens it again and finds the
    // check back in its first payroll.
    if (move) {
      // The edit below changes whatever row is current, so the search has to have found the right
      // one.
      EXPECT_TRUE(ds.prCheck.Locate("PR_CHECK_NBR", Variant(moved), 0));
      ds.prCheck.Edit();
      ds.prCheck.FieldByName("PR_NBR")->SetValue(Variant(otherPr));
      ds.prCheck.Post();
    }
    return CalculateLocalTax(c, coLocal, ds, {false, false, false, false});
  };

  // 3,000 + 4,000 earlier stay under the wage maximum; 85 + 100 withheld leave 15 of the
  // tax maximum of 200 for this check's 20.
  TLocalCheckResult r = calculate(true);
  EXPECT_NEAR(r.tax, 15, 1e-9);
  EXPECT_NEAR(r.taxableWages, 1000, 1e-9);
  // Kept in the payroll, the person's other record's 9,000 count too: the wage maximum is
  // passed.
  r = calculate(false);
  // 3,000 + 4,000 + 9,000 = 16,000 is over the maximum of 10,000, so nothing of this check is
  // taxed.
  EXPECT_NEAR(r.tax, 0, 1e-9);
  EXPECT_NEAR(r.taxableWages, 0, 1e-9);
}

TEST_F(LocalTax, LocalOfAStateTheEmployeeLacks) {
  // The local is Pennsylvania's, but PennsylvaniaState is not called, so the employee has the Ohio
  // row alone. The calculation must stop with an error that names the employee, not return a zero
  // tax.
  const int32_t coLocal = Local({{"SY_STATES_NBR", Variant(kPennsylvania)}});
  try {
    CalculateLine(1000, coLocal);
    ADD_FAILURE() << "no error";
  } catch (const EInconsistentData& e) {
    EXPECT_EQ(e.HelpContext(), 1000002);
    EXPECT_EQ(e.Message(),
              "Employee #77 has a local tax, but does not have a corresponding state setup!");
  }
}

// The check's state rows have no allowances and no marital status: with withholding data
// taken from the check, the employee's state row gives them.
TEST_F(LocalTax, WithholdingDataFromCheckFallsBackToTheEmployeesState) {
  withholdingFromCheck = true;
  Server().Update(1, "EE_STATES", eeState, {{"STATE_NUMBER_WITHHOLDING_ALLOW", Variant(3)}});
  // "J": 1 % of (1,000.00 - 100.00 x 3 allowances) = 7.00.
  const int32_t j = Local({{"CALCULATION_METHOD", Variant("J")}, {"TAX_RATE", Variant(0.01)}},
                          {{"MISCELLANEOUS_AMOUNT", Variant(100.0)}});
  // "M", status "S" (one personal exemption) and 3 allowances, bi-weekly: the annual net
  // 26 x 1,000.00 - 1,300.00 x (3 - 1) - 1,000.00 x 1 = 22,400.00; 2.6 % of it over 26
  // periods = 22.40.
  world.Version(0, "SY_STATE_MARITAL_STATUS",
                {{"SY_STATE_MARITAL_STATUS_NBR", Variant(3101)},
                 {"SY_STATES_NBR", Variant(kOhio)},
                 {"STATUS_TYPE", Variant("S")},
                 {"PERSONAL_EXEMPTIONS", Variant(1.0)}},
                y2020);
  // The marital status row has to name its local before that local exists, so it takes the number
  // that Local will hand out next. Another call of Local between this line and the next would
  // attach the deductions to the wrong local.
  world.Version(0, "SY_LOCAL_MARITAL_STATUS",
                {{"SY_LOCAL_MARITAL_STATUS_NBR", Variant(9001)},
                 {"SY_LOCALS_NBR", Variant(nextSyLocal)},  // the next local's
                 {"SY_STATE_MARITAL_STATUS_NBR", Variant(3101)},
                 {"STANDARD_DEDUCTION_AMOUNT", Variant(1300.0)},
                 {"STANDARD_EXEMPTION_ALLOW", Variant(1000.0)}},
                y2020);
  const int32_t m = Local({{"CALCULATION_METHOD", Variant("M")}, {"TAX_RATE", Variant(0.026)}});
  // Both locals exist by now and eeLocal belongs to the second. That does no harm, since neither
  // localRow nor lineLocal is set and the number is not used.
  EXPECT_NEAR(CalculateLine(1000, j).tax, 7.0, 1e-9);
  // This second check joins the first in the same payroll. The result does not change, because the
  // first left no local row behind and the local has no maximum.
  EXPECT_NEAR(CalculateLine(1000, m).tax, 22.40, 1e-9);
  // The check's state rows have neither column.
  TqxClientDataSet& checkStates = *DM_PAYROLL()->GetPR_CHECK_STATES();
  // The missing columns below mean something only on an open data set, so the test stops here if
  // it is closed.
  ASSERT_TRUE(checkStates.Active());
  // If the columns were there, the amounts above could have come from the check itself and would
  // no longer prove the fallback to the employee's row.
  EXPECT_EQ(checkStates.FindField("STATE_NUMBER_WITHHOLDING_ALLOW"), nullptr);
  EXPECT_EQ(checkStates.FindField("STATE_MARITAL_STATUS"), nullptr);
}

// Each row of the table becomes a test of its own with a fresh fixture, so what one case changes
// in the members does not reach the next.
INSTANTIATE_TEST_SUITE_P(Table, LocalTaxCases, testing::ValuesIn(kLocalCases), LocalCaseName);

}  // namespace
}  // namespace qx::test
