// The payroll-wide to-date caches of the module over the fake's stored checks.
#include <gtest/gtest.h>

#include "classlib/util/date_utils.h"
#include "support/framework/framework_fixture.h"
#include "support/payroll/payroll_fixture.h"
#include "support/payroll/payroll_world.h"

namespace qx::test {
namespace {

// Loads the module's payroll-wide caches from the fake database and checks their sums, the
// requests sent and when a reload happens. The fixture stores checks of one person in two
// companies, and the tests read the caches back through the module. The five federal templates are
// fetched on every load, while the deduction template and the last check dates are fetched again
// for another payroll or after a clear. The request counts prove this, since the sums alone would
// look the same.
const bool kTemplateCachesEnv = InstallFrameworkEnvironment();

using zb::Variant;

// One person with employee records in two companies and a processed payroll in each
// (checks dated 1 March 2024), a payroll still in work in the first company and the
// payroll being calculated (6 September 2024).
class TemplateCaches : public PayrollOnFakeDB {
 protected:
  void SetUp() override {
    PayrollOnFakeDB::SetUp();
    PayrollWorld world(server);
    co = world.Company();
    co2 = world.Company();
    const auto person = world.PersonWithEmployees({co, co2}, "12");
    ee = person.employees[0];
    ee2 = person.employees[1];
    ed = world.ED("EB", "REG");
    const double march = zb::EncodeDate(2024, 3, 1);
    // Each check gets a payroll of its own because the status that decides whether it counts
    // belongs to the payroll. The FUI tax is fixed at 6.0, so two counted checks give 12.
    const auto check = [&](int32_t company, int32_t employee, const char* status, double wages,
                           double tips, double tax) {
      const int32_t payroll = world.Payroll(company, march, {{"STATUS", Variant(status)}});
      return world.Check(payroll, world.Batch(payroll), employee,
                         {{"EE_OASDI_TAXABLE_WAGES", Variant(wages)},
                          {"EE_OASDI_TAXABLE_TIPS", Variant(tips)},
                          {"EE_OASDI_TAX", Variant(tax)},
                          {"ER_FUI_TAXABLE_WAGES", Variant(wages)},
                          {"ER_FUI_TAX", Variant(6.0)}});
    };
    const int32_t first = check(co, ee, "P", 1000, 100, 68.2);
    check(co2, ee2, "V", 500, 0, 31);
    // Wrongly counting this payroll would show at once: OASDI wages would be 8600 instead of 1600.
    const int32_t working = check(co, ee, "W", 7000, 0, 434);
    world.Line(first, ed, "U", 800, {{"HOURS_OR_PIECES", Variant(40.0)}});
    world.Line(first, ed, "U", 200, {{"HOURS_OR_PIECES", Variant(10.0)}});
    // In the same way, these 99 hours would raise the deduction total from 50 to 149.
    world.Line(working, ed, "U", 9000, {{"HOURS_OR_PIECES", Variant(99.0)}});
    pr = world.Payroll(co, kCheckDay);
    pr2 = world.Payroll(co2, kCheckDay);
  }

  static constexpr double kCheckDay = 45541;  // Friday 6 September 2024
  const double kJanuary = zb::EncodeDate(2024, 1, 1);
  int32_t co = 0, co2 = 0, ee = 0, ee2 = 0, ed = 0, pr = 0, pr2 = 0;
};

TEST_F(TemplateCaches, FederalTemplatesAreReloadedOnEveryCall) {
  Module().LoadFederalTemplateCache(co, pr, kJanuary, kCheckDay);
  // Both records of the person, processed and voided payrolls only: (1000 + 100) + 500
  // wages, 68.20 + 31.00 tax; FUI 1000 + 500 wages, 6.00 + 6.00 tax.
  const struct {
    // Position in the order of the requests checked below: 0 is the first OASDI template, 4 is
    // FUI.
    size_t cache;
    double wages, tax;
  } expected[] = {{0, 1600, 99.2}, {4, 1500, 12}};
  for (const auto& e : expected) {
    TqxClientDataSet* cache = Module().FederalTemplate(e.cache);
    ASSERT_NE(cache, nullptr);
    // One row, not two, because the person's records in both companies are summed together.
    ASSERT_EQ(cache->RecordCount(), 1);
    EXPECT_NEAR(cache->FieldByName("TAX_WAGE")->Value().AsDouble(), e.wages, 1e-9);
    EXPECT_NEAR(cache->FieldByName("TAX")->Value().AsDouble(), e.tax, 1e-9);
  }
  const std::vector<FakeNamedCall> calls = server.NamedCalls();
  // The whole log is compared, so building the data in SetUp must not add named calls.
  ASSERT_EQ(calls.size(), 5u);
  const char* const combined[] = {"OASDI", "OASDI", "MEDICARE", "MEDICARE", "FUI"};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(calls[i].name, "GlobalFedTemplate");
    EXPECT_EQ(calls[i].macros->GetValue("COMBINETAX").AsString(), combined[i]);
    EXPECT_EQ(calls[i].macros->GetValue("F3").AsString(), "0");
    EXPECT_EQ(calls[i].macros->GetValue("Status").AsString(), "'P', 'V'");
    EXPECT_EQ(calls[i].params->GetValue("PayrollNbr").AsInteger(), pr);
  }
  EXPECT_EQ(calls[1].macros->GetValue("F1").AsString(),
            "ER_OASDI_TAXABLE_WAGES+ER_OASDI_TAXABLE_TIPS");
  EXPECT_EQ(calls[2].macros->GetValue("F2").AsString(), "EE_MEDICARE_TAX");

  // Kept to show that a second load fills the same object, so a pointer taken earlier sees the new
  // rows.
  TqxClientDataSet* before = Module().FederalTemplate(0);
  Module().LoadFederalTemplateCache(co, pr, kJanuary, kCheckDay);
  EXPECT_EQ(NamedCallCount("GlobalFedTemplate"), 10u) << "no cache test";
  EXPECT_EQ(Module().FederalTemplate(0), before) << "the dataset is reused";
  EXPECT_EQ(before->RecordCount(), 1) << "its old contents are replaced";

  Module().ClearFederalTemplateCache();
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(Module().FederalTemplate(i), nullptr);
}

TEST_F(TemplateCaches, DeductionTemplateIsLoadedOncePerClientAndPayroll) {
  Module().LoadDeductionTemplateCache(co, pr, kJanuary, kCheckDay);
  TqxClientDataSet* deductions = Module().DeductionTemplate();
  ASSERT_NE(deductions, nullptr);
  ASSERT_NE(Module().LastEDCheckDates(), nullptr);
  // The processed check's two lines: 40 + 10 hours, 800 + 200 amount.
  ASSERT_EQ(deductions->RecordCount(), 1);
  // The row belongs to one employee record; hours are held in TAX_WAGE and amounts in TAX.
  EXPECT_EQ(deductions->FieldByName("EE_NBR")->Value().AsInteger(), ee);
  EXPECT_DOUBLE_EQ(deductions->FieldByName("TAX_WAGE")->Value().AsDouble(), 50);
  EXPECT_DOUBLE_EQ(deductions->FieldByName("TAX")->Value().AsDouble(), 1000);
  EXPECT_EQ(Module().DeductionCacheClient(), 1);
  EXPECT_EQ(Module().DeductionCachePayroll(), pr);

  // Another company of the same client and payroll: no reload.
  Module().LoadDeductionTemplateCache(co2, pr, kJanuary + 7, kCheckDay);
  // Company and begin date both differ in this call, yet neither causes a reload, so a caller who
  // needs other dates for the same payroll has to clear the cache first.
  EXPECT_EQ(NamedCallCount("GlobalDeductionTemplate"), 1u);
  EXPECT_EQ(NamedCallCount("AllEmployeeLastEDCheckDates"), 1u);
  const std::vector<FakeNamedCall> calls = server.NamedCalls();
  // The dates request follows the template request of the first load, hence index 1.
  EXPECT_EQ(calls[1].params->GetValue("PRNbr").AsInteger(), pr);

  // Another payroll reloads into the same datasets.
  Module().LoadDeductionTemplateCache(co2, pr2, kJanuary, kCheckDay);
  EXPECT_EQ(NamedCallCount("GlobalDeductionTemplate"), 2u);
  EXPECT_EQ(Module().DeductionTemplate(), deductions);
  EXPECT_EQ(deductions->RecordCount(), 0) << "the second company has no lines";
  EXPECT_EQ(Module().DeductionCachePayroll(), pr2);

  // A cleared cache loads again even for the same payroll.
  Module().ClearDeductionTemplateCache();
  EXPECT_EQ(Module().DeductionTemplate(), nullptr);
  EXPECT_EQ(Module().LastEDCheckDates(), nullptr);
  Module().LoadDeductionTemplateCache(co2, pr2, kJanuary, kCheckDay);
  // Client and payroll match the previous load, so only the clear can explain this third request.
  EXPECT_EQ(NamedCallCount("GlobalDeductionTemplate"), 3u);
}

}  // namespace
}  // namespace qx::test
