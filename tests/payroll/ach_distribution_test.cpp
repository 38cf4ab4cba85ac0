// The taxes of a payroll spread over DBDT levels for ACH, from the stored checks:
//   check 1: earnings 100 in each of divisions 1, 2 and 3; federal tax 10.00 gives
//            3.33 three times and a correction of 0.01 on division 3; the other taxes split
//            evenly (6.00, 0.90, 3.00, ...) and get no correction
//   check 2: earnings 100 in division 1 and 200 in division 2; ER OASDI 0.30 gives 0.10 and
//            0.20, whose double sum misses 0.30 by less than a cent: no correction row
// Locals: an employee local (1.50) and an employer local (0.90); SUIs: an employee SUI
// (0.60) and an employer SUI (2.70), each on check 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "classlib/dataset/kbm_mem_dataset.h"
#include "classlib/runtime/qx_exceptions.h"
#include "data/utils/payroll_rounding.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "support/framework/framework_fixture.h"
#include "support/payroll/payroll_fixture.h"
#include "support/payroll/payroll_wide_queries.h"
#include "support/payroll/payroll_world.h"

namespace qx::test {
namespace {

const bool kAchDistributionEnv = InstallFrameworkEnvironment();

using zb::EncodeDate;
using zb::Variant;

// One output row in a form that compares exactly: the amount is in whole cents, and division 0
// stands for a row whose division is null.
struct AchRowForTest {
  int32_t check;
  AnsiString fname;
  int64_t cents;
  int32_t division;
};

// Builds two checks with their lines, state, local and SUI taxes in the fake database, and an
// output dataset for the rows. Tests call Distribute with a kind: 0 takes all taxes, 1 the
// employee's and 2 the employer's. The helpers then pick amounts or column names out of the
// returned rows.
class AchDistribution : public PayrollOnFakeDB {
 protected:
  void SetUp() override {
    PayrollOnFakeDB::SetUp();
    AddPayrollWideQueries(server);
    world.Client();
    const int32_t co = world.Company();
    const int32_t reg = world.ED("EB", "REG");
    const int32_t e1 = world.PersonWithEmployees({co}, "1").employees[0];
    const int32_t e2 = world.PersonWithEmployees({co}, "2").employees[0];
    pr = world.Payroll(co, EncodeDate(2024, 6, 14));
    const int32_t batch = world.Batch(pr);
    // The zero EE_EIC_TAX and the null OR_CHECK_BACK_UP_WITHHOLDING are there on purpose: both
    // must still give one row of 0 cents for each division.
    check1 = world.Check(pr, batch, e1,
                         {{"FEDERAL_TAX", Variant(10.00)},
                          {"EE_OASDI_TAX", Variant(6.00)},
                          {"EE_MEDICARE_TAX", Variant(1.50)},
                          {"EE_EIC_TAX", Variant(0.0)},
                          {"OR_CHECK_BACK_UP_WITHHOLDING", Variant::Null()},
                          {"ER_OASDI_TAX", Variant(6.00)},
                          {"ER_MEDICARE_TAX", Variant(1.50)},
                          {"ER_FUI_TAX", Variant(0.90)}});
    // Only two taxes are set, but the check still yields rows for all eight tax columns of a
    // check, two rows for each.
    check2 = world.Check(pr, batch, e2,
                         {{"FEDERAL_TAX", Variant(1.00)}, {"ER_OASDI_TAX", Variant(0.30)}});
    // Three equal lines, so each division carries 100 of 300, a third of every tax on the check.
    for (int32_t division : {1, 2, 3})
      world.Line(check1, reg, "U", 100.0, {{"CO_DIVISION_NBR", Variant(division)}});
    world.Line(check2, reg, "U", 100.0, {{"CO_DIVISION_NBR", Variant(1)}});
    // With the line above, division 1 carries 100 of 300 and division 2 carries 200 of 300.
    world.Line(check2, reg, "U", 200.0, {{"CO_DIVISION_NBR", Variant(2)}});
    // Check 1 alone has a state row. Split in three it gives 1.00, 0.10 and 0.20 for each
    // division, with nothing left over to correct.
    world.Insert(1, "PR_CHECK_STATES",
                 {{"PR_CHECK_NBR", Variant(check1)},
                  {"PR_NBR", Variant(pr)},
                  {"STATE_TAX", Variant(3.00)},
                  {"EE_SDI_TAX", Variant(0.30)},
                  {"ER_SDI_TAX", Variant(0.60)}});
    // Each pass builds the chain from the system local through the company and employee locals to
    // the check's amount. The order matters, since each insert supplies the key for the next. Type
    // E is the row that kind 1 keeps and type R the one that kind 2 keeps; 1.50 gives 0.50 for
    // each division and 0.90 gives 0.30.
    for (const auto& [nbr, type, tax] : {std::tuple{300, "E", 1.50}, std::tuple{301, "R", 0.90}}) {
      world.Insert(
          0, "SY_LOCALS",
          {{"SY_LOCALS_NBR", Variant(nbr)}, {"NAME", Variant("L")}, {"TAX_TYPE", Variant(type)}});
      const int32_t coLocal = world.Insert(
          1, "CO_LOCAL_TAX", {{"CO_NBR", Variant(co)}, {"SY_LOCALS_NBR", Variant(nbr)}});
      const int32_t eeLocal = world.Insert(
          1, "EE_LOCALS", {{"EE_NBR", Variant(e1)}, {"CO_LOCAL_TAX_NBR", Variant(coLocal)}});
      world.Insert(1, "PR_CHECK_LOCALS",
                   {{"PR_CHECK_NBR", Variant(check1)},
                    {"PR_NBR", Variant(pr)},
                    {"EE_LOCALS_NBR", Variant(eeLocal)},
                    {"LOCAL_TAX", Variant(tax)}});
    }
    // The SUI chain has no employee level: system SUI, company SUI, then the amount on the check.
    // 0.60 gives 0.20 for each division and 2.70 gives 0.90. The numbers 400 and 401 come back
    // later in AchNumberText.
    for (const auto& [nbr, type, tax] : {std::tuple{400, "E", 0.60}, std::tuple{401, "R", 2.70}}) {
      world.Insert(
          0, "SY_SUI",
          {{"SY_SUI_NBR", Variant(nbr)}, {"EE_ER_OR_EE_OTHER_OR_ER_OTHER", Variant(type)}});
      const int32_t coSui =
          world.Insert(1, "CO_SUI", {{"CO_NBR", Variant(co)}, {"SY_SUI_NBR", Variant(nbr)}});
      world.Insert(1, "PR_CHECK_SUI",
                   {{"PR_CHECK_NBR", Variant(check1)},
                    {"PR_NBR", Variant(pr)},
                    {"CO_SUI_NBR", Variant(coSui)},
                    {"SUI_TAX", Variant(tax)}});
    }
    output = zb::Construct<zb::TZBKbmMemDataSet>();
    output->FieldDefs().Add("tax", zb::TFieldType::ftCurrency);
    output->FieldDefs().Add("pr_check_nbr", zb::TFieldType::ftInteger);
    for (const char* level :
         {"co_division_nbr", "co_branch_nbr", "co_department_nbr", "co_team_nbr"})
      output->FieldDefs().Add(level, zb::TFieldType::ftInteger);
    output->FieldDefs().Add("fname", zb::TFieldType::ftString, 40);
    output->CreateDataSet();
    // A leftover row, for check 99 with the column name x. The distribution has to clear it: the
    // expected row count and column sets have no room for it.
    output->AppendRecord({Variant::Currency(1), Variant(99), Variant(), Variant(), Variant(),
                          Variant(), Variant("x")});
    // Switched on beforehand, so that the tests can see whether the distribution leaves the
    // aggregates active, also after an error.
    output->SetAggregatesActive(true);
  }

  // Runs the distribution into the shared output dataset, checks the state it must leave behind,
  // and returns the rows in dataset order. It can be called again in one test, because a new run
  // replaces the rows of the last one.
  std::vector<AchRowForTest> Distribute(int32_t kind) {
    Module().DistributeTaxesForACH(pr, *output, kind);
    EXPECT_TRUE(output->AggregatesActive());
    // Callers get the dataset standing on its first row, not on the last one added.
    EXPECT_EQ(output->RecNo(), 1);
    std::vector<AchRowForTest> rows;
    for (output->First(); !output->Eof(); output->Next()) {
      const Variant division = output->FieldByName("co_division_nbr")->Value();
      // AsCurrency gives the amount as an integer in ten-thousandths, so dividing by 100 leaves
      // cents: 3.33 is 33300 and becomes 333.
      rows.push_back({output->FieldByName("pr_check_nbr")->AsInteger(),
                      output->FieldByName("fname")->AsString(),
                      output->FieldByName("tax")->Value().AsCurrency() / 100,
                      division.IsNull() ? 0 : division.AsInteger()});
    }
    // The distribution filters these two tables to separate employee from employer rows. They are
    // shared through the data modules, so a filter or handler left on them would hide rows from
    // whoever reads them next.
    for (TqxClientDataSet* table :
         {static_cast<TqxClientDataSet*>(DM_SYSTEM_LOCAL()->GetSY_LOCALS()),
          static_cast<TqxClientDataSet*>(DM_SYSTEM_STATE()->GetSY_SUI())})
      if (table->Active()) {
        EXPECT_FALSE(table->Filtered());
        EXPECT_FALSE(table->OnFilterRecord);
      }
    return rows;
  }
  // Cents of every row of the check and tax column, in order.
  static std::vector<int64_t> Cents(const std::vector<AchRowForTest>& rows, int32_t check,
                                    const char* fname) {
    std::vector<int64_t> cents;
    for (const AchRowForTest& r : rows)
      if (r.check == check && r.fname == fname) cents.push_back(r.cents);
    return cents;
  }
  // A set drops order and repeats; it answers only which tax columns appear at all, over both
  // checks.
  static std::set<AnsiString> Columns(const std::vector<AchRowForTest>& rows) {
    std::set<AnsiString> names;
    for (const AchRowForTest& r : rows) names.insert(r.fname);
    return names;
  }

  // Bound to the server of the base class, which is constructed before this member.
  PayrollWorld world{server};
  int32_t pr = 0, check1 = 0, check2 = 0;
  zb::Ref<zb::TZBKbmMemDataSet> output;
};

TEST_F(AchDistribution, AllTaxesWithOneCorrectionRowPerCheckAndTax) {
  const std::vector<AchRowForTest> rows = Distribute(0);
  using V = std::vector<int64_t>;
  // The correction comes after the three shares: 3 x 333 is 999 cents, and the missing 1 makes up
  // the 1000.
  EXPECT_EQ(Cents(rows, check1, "FEDERAL_TAX"), (V{333, 333, 333, 1}));
  EXPECT_EQ(Cents(rows, check1, "EE_OASDI_TAX"), (V{200, 200, 200}));
  EXPECT_EQ(Cents(rows, check1, "EE_MEDICARE_TAX"), (V{50, 50, 50}));
  EXPECT_EQ(Cents(rows, check1, "EE_EIC_TAX"), (V{0, 0, 0}));
  EXPECT_EQ(Cents(rows, check1, "OR_CHECK_BACK_UP_WITHHOLDING"), (V{0, 0, 0}));
  EXPECT_EQ(Cents(rows, check1, "ER_FUI_TAX"), (V{30, 30, 30}));
  EXPECT_EQ(Cents(rows, check1, "STATE_TAX"), (V{100, 100, 100}));
  EXPECT_EQ(Cents(rows, check1, "EE_SDI_TAX"), (V{10, 10, 10}));
  // Both locals share one column name, so their rows follow each other here: three of 50 for the
  // employee local, then three of 30 for the employer local.
  EXPECT_EQ(Cents(rows, check1, "LOCAL_TAX"), (V{50, 50, 50, 30, 30, 30}));
  EXPECT_EQ(Cents(rows, check1, "SUI_TAX"), (V{20, 20, 20, 90, 90, 90}));
  // 1.00 splits into 0.333 and 0.667, rounded to 33 and 67 cents. They add up to 100, so rounding
  // alone does not cause a correction row.
  EXPECT_EQ(Cents(rows, check2, "FEDERAL_TAX"), (V{33, 67}));
  EXPECT_EQ(Cents(rows, check2, "ER_OASDI_TAX"), (V{10, 20}));
  // The case the cents guard against: compared as doubles, the rounded rows would miss the
  // rounded sum and leave a correction row of no amount.
  const double a = 0.30 * 100.0 / 300.0, b = 0.30 * 200.0 / 300.0;
  // In doubles 0.10 + 0.20 is slightly more than 0.30, while the rounded sum is 0.30 itself.
  EXPECT_NE(RoundToDigits(2, a) + RoundToDigits(2, b), RoundToDigits(2, a + b));
  // 4 federal rows of check 1 with the correction, 3 x 7 more, 2 x 8 of check 2, 3 x 3
  // state, 6 local and 6 SUI rows.
  EXPECT_EQ(rows.size(), 4u + 21u + 16u + 9u + 6u + 6u);

  // The correction row carries the levels of the check's last row; it is the check's last
  // federal row: the check changes after it.
  const auto correction = std::find_if(rows.begin(), rows.end(), [&](const AchRowForTest& r) {
    // One cent identifies the correction, as the other federal rows of this check have 333.
    return r.check == check1 && r.fname == "FEDERAL_TAX" && r.cents == 1;
  });
  ASSERT_NE(correction, rows.end());
  EXPECT_EQ(correction->division, 3);
  // Makes sure there is a following row before the next line reads it.
  ASSERT_NE(correction + 1, rows.end());
  EXPECT_EQ((correction + 1)->check, check2);
}

// Most columns belong to one kind by their name. LOCAL_TAX and SUI_TAX occur in both kinds, and
// there the type of the system row decides which amounts are kept.
TEST_F(AchDistribution, EmployeeAndEmployerKindsWithTheirFilters) {
  std::vector<AchRowForTest> rows = Distribute(1);
  EXPECT_EQ(Columns(rows),
            (std::set<AnsiString>{"FEDERAL_TAX", "EE_OASDI_TAX", "EE_MEDICARE_TAX", "EE_EIC_TAX",
                                  "OR_CHECK_BACK_UP_WITHHOLDING", "STATE_TAX", "EE_SDI_TAX",
                                  "LOCAL_TAX", "SUI_TAX"}));
  using V = std::vector<int64_t>;
  EXPECT_EQ(Cents(rows, check1, "LOCAL_TAX"), (V{50, 50, 50}));
  EXPECT_EQ(Cents(rows, check1, "SUI_TAX"), (V{20, 20, 20}));
  // The number of the employee SUI inserted in SetUp; the employer run below gives 401 instead.
  EXPECT_EQ(Module().AchNumberText(), "400");

  // Filled into the same dataset: no employee column may remain from the run before.
  rows = Distribute(2);
  EXPECT_EQ(Columns(rows), (std::set<AnsiString>{"ER_OASDI_TAX", "ER_MEDICARE_TAX", "ER_FUI_TAX",
                                                 "ER_SDI_TAX", "LOCAL_TAX", "SUI_TAX"}));
  EXPECT_EQ(Cents(rows, check1, "LOCAL_TAX"), (V{30, 30, 30}));
  EXPECT_EQ(Cents(rows, check1, "SUI_TAX"), (V{90, 90, 90}));
  EXPECT_EQ(Cents(rows, check2, "ER_OASDI_TAX"), (V{10, 20}));
  EXPECT_EQ(Module().AchNumberText(), "401");

  // An answer without the tax columns asked for.
  server.SetNamedQuery("DistrStateTaxesForACH",
                       [](const FakeSchema&, const Ref<zb::IzbListOfValues>&) {
                         return AnsiString("SELECT 1.0 AS STATE_TAX, 1 AS pr_check_nbr");
                       });
  // The column count is checked even for kind 2, which takes only ER_SDI_TAX from the state
  // answer. The message must name the query, so that the faulty one can be found.
  try {
    Module().DistributeTaxesForACH(pr, *output, 2);
    ADD_FAILURE() << "no error";
  } catch (const EInconsistentData& e) {
    EXPECT_EQ(AnsiString(e.Message()),
              "The answer of DistrStateTaxesForACH has 2 columns, 3 tax columns expected");
  }
  // Puts the working state query back; otherwise the next run would stop at it again and not reach
  // the SUI query.
  AddPayrollWideQueries(server);

  // The filters and the aggregates come back when a request fails.
  server.SetNamedQuery("DistrSUITaxesForACH",
                       [](const FakeSchema&, const Ref<zb::IzbListOfValues>&) {
                         return AnsiString("SELECT no_such_column FROM \"PR_CHECK\"");
                       });
  // The SUI request fails in the middle of the run, so the checks below show that the cleanup also
  // happens when an exception leaves the method.
  EXPECT_THROW(Module().DistributeTaxesForACH(pr, *output, 2), zb::Exception);
  EXPECT_TRUE(output->AggregatesActive());
  EXPECT_FALSE(DM_SYSTEM_STATE()->GetSY_SUI()->Filtered());
  EXPECT_FALSE(DM_SYSTEM_STATE()->GetSY_SUI()->OnFilterRecord);
}

}  // namespace
}  // namespace qx::test
