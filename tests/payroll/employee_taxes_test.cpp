// The federal, FICA and EIC routines over the fake database server: a check calculated up to
// the tax steps, then the routines run inside the run on the check's datasets and the
// historical tables of the check date.
#include "payroll/taxes/employee_taxes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>

#include "classlib/runtime/qx_exceptions.h"
#include "classlib/util/date_utils.h"
#include "data/utils/payroll_rounding.h"
#include "dictionary/databases.h"
#include "payroll/gross_to_net/calc_thread_flags.h"
#include "payroll/gross_to_net/gross_to_net.h"
#include "payroll/taxes/historical_taxes.h"
#include "support/framework/framework_fixture.h"
#include "support/payroll/employee_tax_fixture.h"
#include "support/payroll/employee_tax_queries.h"
#include "support/payroll/gross_to_net_queries.h"
#include "support/payroll/payroll_fixture.h"
#include "support/payroll/payroll_world.h"

namespace qx::test {
namespace {

// Compares the federal, OASDI, Medicare and EIC results with amounts worked out by hand, mostly in
// whole cents. The fixture stores one employee, his check and a small tax table. RunSteps then
// calculates that check with a hook that sets the net, calls the routine under test and copies the
// check's fields into a map while the run still holds them. Tests change server rows before
// RunSteps, but thread flags and dataset values inside the step. The exemption cases reuse the
// same fixture and switch one flag each. The initializer here installs the environment before the
// tests start.
const bool kEmployeeTaxesEnv = InstallFrameworkEnvironment();

using zb::Variant;

// Employee #77, weekly, single with one allowance, one regular line of 1,000.00; the
// federal table of the test (single brackets from 0 %, exemption 3650, OASDI 6.2 % to
// 100,000, Medicare 1.45 % without base, EIC 8000 / 20 % / 16000 / 1600 / 10 %).
class EmployeeTaxes : public EmployeeTaxOnFakeDB {
 protected:
  void SetUp() override {
    // The base set-up has to come first: everything below writes through world and server and uses
    // the company co, which is not set here.
    EmployeeTaxOnFakeDB::SetUp();
    const PayrollWorld::Person person = world.PersonWithEmployees({co}, "77");
    personNbr = person.person;
    ee = person.employees[0];
    // Rate-based lines are calculated again before they are posted: a primary rate.
    world.Insert(1, "EE_RATES",
                 {{"EE_NBR", Variant(ee)},
                  {"RATE_NUMBER", Variant(1)},
                  {"RATE_AMOUNT", Variant(10.0)},
                  {"PRIMARY_RATE", Variant("Y")}});
    // Rows dated 1 January 2020 are already in force on the check date, so the run finds the
    // employee, the E/Ds and the tax rows when it reads the tables as of that date.
    const Variant since = Variant::Date(zb::EncodeDate(2020, 1, 1));
    server.Update(1, "EE", ee,
                  {{"EFFECTIVE_DATE", since},
                   {"FEDERAL_MARITAL_STATUS", Variant("S")},
                   {"NUMBER_OF_DEPENDENTS", Variant(1)},
                   {"EIC", Variant("N")}});
    world.ED("EA", "SAL", {{"EFFECTIVE_DATE", since}});
    regular = world.ED("EB", "REG", {{"EFFECTIVE_DATE", since}});
    tips = world.ED("E1", "TIPS", {{"EFFECTIVE_DATE", since}});
    for (const char* type : {"EB", "E1"}) {
      PayrollWorld::Values flags = {{"E_D_CODE_TYPE", Variant(type)}};
      for (const char* flag :
           {"EXEMPT_FEDERAL", "EXEMPT_EMPLOYEE_OASDI", "EXEMPT_EMPLOYEE_MEDICARE"})
        flags.emplace_back(flag, Variant("I"));
      const int32_t key = world.Version(0, "SY_FED_EXEMPTIONS", flags, zb::EncodeDate(2020, 1, 1));
      // The first pass is EB, so the key kept is that of the regular code type. The test for 0
      // stops the E1 pass from replacing it.
      if (regularExemption == 0) regularExemption = key;
    }
    // The Null Medicare limit means no cap: 1,400.00 on top of 99,000.00 earlier is still taxed in
    // full. The EIC values fit together, as 20 % of 8000 is exactly the second amount of 1600.
    world.FedTaxTableVersion(zb::EncodeDate(2020, 1, 1),
                             {{"EXEMPTION_AMOUNT", Variant(3650.0)},
                              {"SUPPLEMENTAL_TAX_PERCENTAGE", Variant(0.25)},
                              {"OASDI_RATE", Variant(0.062)},
                              {"OASDI_WAGE_LIMIT", Variant(100000.0)},
                              {"MEDICARE_RATE", Variant(0.0145)},
                              {"MEDICARE_WAGE_LIMIT", Variant::Null()},
                              {"FIRST_EIC_LIMIT", Variant(8000.0)},
                              {"FIRST_EIC_PERCENTAGE", Variant(0.20)},
                              {"SECOND_EIC_LIMIT", Variant(16000.0)},
                              {"SECOND_EIC_AMOUNT", Variant(1600.0)},
                              {"THIRD_EIC_ADDITIONAL_PERCENT", Variant(0.10)}});
    // The columns are lower bound, upper bound and rate, and the ranges join without gaps up to
    // 60000. An annual 52000 less 3650 is 48350, which passes through all four: 0 + 735 + 3000 +
    // 4587.50 = 8322.50.
    const double brackets[][3] = {{0, 2650, 0},
                                  {10000, 30000, 0.15},  // out of order on purpose
                                  {2650, 10000, 0.10},
                                  {30000, 60000, 0.25}};
    for (const auto& b : brackets)
      world.Version(0, "SY_FED_TAX_TABLE_BRACKETS",
                    {{"MARITAL_STATUS", Variant("S")},
                     {"GREATER_THAN_VALUE", Variant(b[0])},
                     {"LESS_THAN_VALUE", Variant(b[1])},
                     {"PERCENTAGE", Variant(b[2])}},
                    zb::EncodeDate(2020, 1, 1));
    // Each row takes the key of the one before it, so payroll, batch, check and line must be
    // created in this order. Frequency W makes the routines annualize with 52 periods.
    pr = world.Payroll(co, kTaxTestCheckDay);
    batch = world.Batch(pr);
    check = world.Check(pr, batch, ee, {{"TAX_FREQUENCY", Variant("W")}});
    world.Line(check, regular, "U", 1000);
  }

  // Calculates the check with step run in place of the tax steps, the net set to net first.
  void RunSteps(double net, const std::function<void(TGrossToNetRun&)>& step) {
    // Counting the calls shows that the step really ran. Without it, a calculation that never
    // reached the hook would skip the expectations written inside the step.
    int calls = 0;
    SetGrossToNetStepsHook([&](TGrossToNetRun& run) {
      ++calls;
      // The net is set before the step because the routines take their tax from run.net. A test
      // can so give the check a net that differs from its gross.
      run.net = net;
      step(run);
      // The fields are copied before the calculation ends, so later expectations read the run's
      // own result and not whatever record the dataset stands on afterwards.
      KeepFields(run);
    });
    Module().CalculateCheck(check, false, false, true, false);
    // A failed ASSERT returns from RunSteps alone; the test that called it goes on with its
    // remaining expectations.
    ASSERT_EQ(calls, 1);
  }
  // The check's fields as the run left them.
  Variant CheckField(const char* name) { return stored[name]; }
  // A second RunSteps in a test overwrites these values. A field that a test wants to read through
  // CheckField has to be in this list.
  void KeepFields(TGrossToNetRun& run) {
    for (const char* name : {"FEDERAL_TAXABLE_WAGES", "FEDERAL_TAX", "FEDERAL_SHORTFALL",
                             "FEDERAL_GROSS_WAGES", "EE_EIC_TAX"})
      stored[name] = run.dataSets.prCheck.FieldByName(name)->Value();
  }
  // An earlier stored check of the employee in the same year.
  int32_t EarlierCheck(PayrollWorld::Values values) {
    // One week before the check date with status P, so the year-to-date and shortfall queries can
    // find it as an earlier payroll.
    const int32_t earlierPr = world.Payroll(co, kTaxTestCheckDay - 7, {{"STATUS", Variant("P")}});
    return world.Check(earlierPr, world.Batch(earlierPr), ee, values);
  }

  // Filled by KeepFields. Looking up a name that was not kept adds a default Variant instead of
  // failing, so a misspelled field shows up as an unexpected value.
  std::map<std::string, Variant> stored;
  int32_t ee = 0, personNbr = 0, regular = 0, tips = 0, pr = 0, batch = 0, check = 0;
  // Key of the EB row in SY_FED_EXEMPTIONS; 0 means not stored yet, which SetUp relies on.
  int32_t regularExemption = 0;
};

// The same check is run twice with taxable wages of 1000. The tax due is 160.05 both times, and
// the net decides how much of it is taken.
TEST_F(EmployeeTaxes, FederalStepStoresAndBooks) {
  double net = 0;
  bool shortfall = false;
  RunSteps(1000, [&](TGrossToNetRun& run) {
    // 1000 a week: 8322.5 / 52 = 160.048...
    EXPECT_EQ(TaxCentsOf(FederalTableTax(Module(), 1, "S", 52000) / 52), 16005);
    CalculateFederalAndEIC(Module(), run);
    net = run.net;
    shortfall = run.shortfall;
  });
  EXPECT_EQ(CheckField("FEDERAL_TAXABLE_WAGES").AsDouble(), 1000);
  EXPECT_EQ(CheckField("FEDERAL_GROSS_WAGES").AsDouble(), 1000);
  EXPECT_EQ(TaxCentsOf(CheckField("FEDERAL_TAX").AsDouble()), 16005);
  EXPECT_EQ(CheckField("FEDERAL_SHORTFALL").AsDouble(), 0);
  EXPECT_EQ(CheckField("EE_EIC_TAX").AsDouble(), 0);
  // 1000.00 less 160.05 leaves 839.95.
  EXPECT_EQ(TaxCentsOf(net), 83995);
  EXPECT_FALSE(shortfall);

  // A net of 100 takes 100; the rest is the shortfall of the check.
  RunSteps(100, [&](TGrossToNetRun& run) {
    CalculateFederalAndEIC(Module(), run);
    net = run.net;
    shortfall = run.shortfall;
  });
  EXPECT_EQ(CheckField("FEDERAL_TAX").AsDouble(), 100);
  // 160.05 due less the 100.00 taken leaves 60.05 as the shortfall, and the net stops at 0 instead
  // of going negative.
  EXPECT_EQ(TaxCentsOf(CheckField("FEDERAL_SHORTFALL").AsDouble()), 6005);
  EXPECT_EQ(net, 0);
  EXPECT_TRUE(shortfall);
}

// The 30.00 left short by the earlier check is added to the tax of this one: 160.05 + 30.00 =
// 190.05.
TEST_F(EmployeeTaxes, EarlierShortfallMadeUpUnlessDisabled) {
  EarlierCheck({{"FEDERAL_SHORTFALL", Variant(30.0)}});
  TFederalTaxResult r;
  RunSteps(1000, [&](TGrossToNetRun& run) { r = CalculateFederalTax(Module(), run); });
  EXPECT_EQ(TaxCentsOf(r.tax), 19005);
  EXPECT_EQ(NamedCallCount("FederalShortFall"), 1u);
  RunSteps(1000, [&](TGrossToNetRun& run) {
    // The flag is set inside the step because the set-up of a run writes it as well, so a value
    // given before RunSteps would be lost.
    SetDisableShortfalls(true);
    r = CalculateFederalTax(Module(), run);
  });
  EXPECT_EQ(TaxCentsOf(r.tax), 16005);
  // The count runs over the whole test. Still 1 means that the second run did not even ask for the
  // earlier shortfall.
  EXPECT_EQ(NamedCallCount("FederalShortFall"), 1u);
}

TEST_F(EmployeeTaxes, VisaOfThePersonAndSupplementalRate) {
  // The visa expires on the check date itself and still counts: it raises the weekly wages from
  // 1000 to 1051.
  server.Update(1, "CL_PERSON", personNbr,
                {{"VISA_NUMBER", Variant("V-1")},
                 {"VISA_TYPE", Variant("F")},
                 {"VISA_EXPIRATION_DATE", Variant::Date(kTaxTestCheckDay)}});
  TFederalTaxResult r;
  RunSteps(1000, [&](TGrossToNetRun& run) { r = CalculateFederalTax(Module(), run); });
  // 1051 a week: 54652 - 3650 = 51002: 735 + 3000 + 5250.5 = 8985.5 / 52.
  EXPECT_EQ(TaxCentsOf(r.tax), 17280);

  // At the supplemental rate the wages are taxed flat, without exemption or brackets, while the
  // visa's extra 51 stays in them.
  server.Update(1, "PR_CHECK", check, {{"TAX_AT_SUPPLEMENTAL_RATE", Variant("Y")}});
  RunSteps(1000, [&](TGrossToNetRun& run) { r = CalculateFederalTax(Module(), run); });
  EXPECT_EQ(TaxCentsOf(r.tax), 26275);  // 1051 x 25 %
}

TEST_F(EmployeeTaxes, FrequencyWithoutPeriodsWritesNothing) {
  std::string message;
  RunSteps(1000, [&](TGrossToNetRun& run) {
    TqxClientDataSet& c = run.dataSets.prCheck;
    // The frequency is cleared inside the run, after the check is loaded. The error text then
    // shows it as an empty pair of quotes.
    c.FieldByName("TAX_FREQUENCY")->SetValue(Variant::Null());
    const Variant before = c.FieldByName("FEDERAL_TAX")->Value();
    // The exception is caught within the step so that the run can go on, the frequency can be put
    // back and RunSteps still sees a finished call.
    try {
      CalculateFederalAndEIC(Module(), run);
    } catch (const EInconsistentData& e) {
      message = e.MessageText();
    }
    EXPECT_EQ(c.FieldByName("FEDERAL_TAX")->Value().IsNull(), before.IsNull());
    // The error has to come before anything is booked, so the net is still the 1000 that RunSteps
    // set.
    EXPECT_EQ(run.net, 1000);
    c.FieldByName("TAX_FREQUENCY")->SetValue(Variant("W"));  // the check stays postable
  });
  EXPECT_EQ(message, "Tax frequency \"\" has no pay periods. EE #77");
}

TEST_F(EmployeeTaxes, CreditFromTheStoredFederalWages) {
  // With M the employee gets the credit. His annual wages of 10400 lie between the limits 8000 and
  // 16000, so the flat 1600 applies and not a percentage.
  server.Update(1, "EE", ee, {{"EIC", Variant("M")}});
  double net = 0;
  RunSteps(1000, [&](TGrossToNetRun& run) {
    // 200 a week: 10400 - 3650 = 6750: 410 / 52 = 7.88; the credit 1600 / 52 = 30.77.
    run.dataSets.prCheckLines.First();
    run.dataSets.prCheckLines.Edit();
    run.dataSets.prCheckLines.FieldByName("AMOUNT")->SetValue(Variant(200.0));
    run.dataSets.prCheckLines.Post();
    // RunSteps has already set the net to 1000, so it is lowered here to match the line of 200.
    run.net = 200;
    CalculateFederalAndEIC(Module(), run);
    net = run.net;
    // The credit is worked out a second time after the federal step has stored its wages, and must
    // agree with the amount already booked.
    EXPECT_EQ(TaxCentsOf(CalculateEIC(Module(), run)), 3077);
  });
  EXPECT_EQ(TaxCentsOf(CheckField("FEDERAL_TAX").AsDouble()), 788);
  EXPECT_EQ(TaxCentsOf(CheckField("EE_EIC_TAX").AsDouble()), 3077);
  // The tax lowers the net and the credit raises it: 200.00 - 7.88 + 30.77 = 222.89.
  EXPECT_EQ(TaxCentsOf(net), 20000 - 788 + 3077);
}

// The entered 900 and 12.34 must survive although the line of 1000 would give a tax of 160.05. The
// entered tax is still taken from the net: 1000.00 - 12.34 = 987.66.
TEST_F(EmployeeTaxes, ImportedPayrollKeepsEnteredFields) {
  server.Update(1, "PR", pr, {{"PAYROLL_TYPE", Variant("I")}});
  server.Update(1, "PR_CHECK", check,
                {{"FEDERAL_TAXABLE_WAGES", Variant(900.0)}, {"FEDERAL_TAX", Variant(12.34)}});
  double net = 0;
  RunSteps(1000, [&](TGrossToNetRun& run) {
    CalculateFederalAndEIC(Module(), run);
    net = run.net;
  });
  EXPECT_EQ(CheckField("FEDERAL_TAXABLE_WAGES").AsDouble(), 900);
  EXPECT_EQ(CheckField("FEDERAL_TAX").AsDouble(), 12.34);
  EXPECT_EQ(TaxCentsOf(net), 98766);
  EXPECT_EQ(NamedCallCount("FederalShortFall"), 0u);
}

TEST_F(EmployeeTaxes, OasdiAndMedicareWithTheYearToDate) {
  world.Line(check, tips, "U", 400);
  // The earlier taxes equal the earlier wages times the rates (99000 x 6.2 % = 6138 and 99000 x
  // 1.45 % = 1435.50), so there is no old difference to make up in this check.
  EarlierCheck({{"EE_OASDI_TAXABLE_WAGES", Variant(99000.0)},
                {"EE_OASDI_TAXABLE_TIPS", Variant(0.0)},
                {"EE_OASDI_TAX", Variant(6138.0)},
                {"EE_MEDICARE_TAXABLE_WAGES", Variant(99000.0)},
                {"EE_MEDICARE_TAX", Variant(1435.5)}});
  TFicaResult oasdi, medicare, ignored;
  RunSteps(5000, [&](TGrossToNetRun& run) {
    oasdi = CalculateOASDI(Module(), run);
    medicare = CalculateMedicare(Module(), run);
    // Set after the first two calls, which need the year-to-date. Without the 99000 the base is
    // far away, and wages and tips count in full: 1400 x 6.2 % = 86.80.
    SetIgnoreToDateAmounts(true);
    ignored = CalculateOASDI(Module(), run);
  });
  // 99000 so far: the 1000 of wages reach the base, the tips are cut to 0.
  EXPECT_EQ(TaxCentsOf(oasdi.taxable), 100000);
  EXPECT_EQ(oasdi.tips, 0);
  // The gross is not cut by the base: 1000 of wages plus 400 of tips.
  EXPECT_EQ(TaxCentsOf(oasdi.gross), 140000);
  EXPECT_EQ(TaxCentsOf(oasdi.tax), 6200);
  // Medicare has no base: wages and tips both count.
  EXPECT_EQ(TaxCentsOf(medicare.taxable), 140000);
  EXPECT_EQ(TaxCentsOf(medicare.tax), 2030);
  EXPECT_EQ(TaxCentsOf(ignored.taxable), 100000);
  EXPECT_EQ(TaxCentsOf(ignored.tips), 40000);
  EXPECT_EQ(TaxCentsOf(ignored.tax), 8680);
}

// An exemption of OASDI or Medicare at one level, on a fresh world each.
struct EmployeeTaxExemptCase {
  const char* what;
  const char* table;
  const char* column;
  // The value that exempts at this level: Y in the company, employee and system rows, E in the E/D
  // row.
  const char* value;
  // True when OASDI is the exempt tax and Medicare must stay taxed, false for the reverse.
  bool oasdiExempt;
};

class EmployeeTaxExemptions : public EmployeeTaxes,
                              public testing::WithParamInterface<EmployeeTaxExemptCase> {};

// One tax is switched off in each case and the other is checked too, so an exemption that spills
// over to the wrong tax fails as well.
TEST_P(EmployeeTaxExemptions, LeaveTheWagesOut) {
  const EmployeeTaxExemptCase& c = GetParam();
  const std::string table = c.table;
  // Picks the row that the case changes. The last branch takes any table name not listed, so a
  // case for a new table needs its own branch.
  const int32_t key = table == "CO"        ? co
                      : table == "EE"      ? ee
                      : table == "CL_E_DS" ? regular
                                           : regularExemption;
  if (table == "SY_FED_EXEMPTIONS") {
    // A later version of the code type's row, in force on the check date.
    PayrollWorld::Values flags = {{"SY_FED_EXEMPTIONS_NBR", Variant(key)},
                                  {"E_D_CODE_TYPE", Variant("EB")}};
    // The new version replaces the whole row from its date on, so all three flags are written
    // again and the case's value goes into the matching one.
    for (const char* flag : {"EXEMPT_FEDERAL", "EXEMPT_EMPLOYEE_OASDI", "EXEMPT_EMPLOYEE_MEDICARE"})
      flags.emplace_back(flag, Variant(std::string(flag) == c.column ? c.value : "I"));
    world.Version(0, "SY_FED_EXEMPTIONS", flags, zb::EncodeDate(2024, 1, 1));
  } else {
    // The other levels are changed in place, in the rows that SetUp dated 2020.
    server.Update(1, c.table, key, {{c.column, Variant(c.value)}});
  }
  TFicaResult oasdi, medicare;
  RunSteps(1000, [&](TGrossToNetRun& run) {
    oasdi = CalculateOASDI(Module(), run);
    medicare = CalculateMedicare(Module(), run);
  });
  // The taxed side is 1000 x 6.2 % = 62.00 for OASDI and 1000 x 1.45 % = 14.50 for Medicare.
  EXPECT_EQ(TaxCentsOf(oasdi.taxable), c.oasdiExempt ? 0 : 100000);
  EXPECT_EQ(TaxCentsOf(oasdi.tax), c.oasdiExempt ? 0 : 6200);
  EXPECT_EQ(TaxCentsOf(medicare.taxable), c.oasdiExempt ? 100000 : 0);
  EXPECT_EQ(TaxCentsOf(medicare.tax), c.oasdiExempt ? 1450 : 0);
}

// Four levels, each with one case for OASDI and one for Medicare.
INSTANTIATE_TEST_SUITE_P(
    Levels, EmployeeTaxExemptions,
    testing::Values(
        EmployeeTaxExemptCase{"CompanyOasdi", "CO", "FED_TAX_EXEMPT_EE_OASDI", "Y", true},
        EmployeeTaxExemptCase{"CompanyMedicare", "CO", "FED_TAX_EXEMPT_EE_MEDICARE", "Y", false},
        EmployeeTaxExemptCase{"EmployeeOasdi", "EE", "EXEMPT_EMPLOYEE_OASDI", "Y", true},
        EmployeeTaxExemptCase{"EmployeeMedicare", "EE", "EXEMPT_EMPLOYEE_MEDICARE", "Y", false},
        EmployeeTaxExemptCase{"SystemOasdi", "SY_FED_EXEMPTIONS", "EXEMPT_EMPLOYEE_OASDI", "Y",
                              true},
        EmployeeTaxExemptCase{"SystemMedicare", "SY_FED_EXEMPTIONS", "EXEMPT_EMPLOYEE_MEDICARE",
                              "Y", false},
        EmployeeTaxExemptCase{"EDOasdi", "CL_E_DS", "EE_EXEMPT_EXCLUDE_OASDI", "E", true},
        EmployeeTaxExemptCase{"EDMedicare", "CL_E_DS", "EE_EXEMPT_EXCLUDE_MEDICARE", "E", false}),
    [](const testing::TestParamInfo<EmployeeTaxExemptCase>& info) {
      // The text becomes part of the test name, so it has to be unique and made of letters and
      // digits.
      return std::string(info.param.what);
    });

}  // namespace
}  // namespace qx::test
