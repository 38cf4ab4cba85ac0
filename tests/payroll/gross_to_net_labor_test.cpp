// The steps of a payroll processing run after the net (forced on here: nothing in the
// program sets it): automatic labor distribution, line defaults and the clean-up of empty
// lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "classlib/runtime/qx_exceptions.h"
#include "data/access/thread_state.h"
#include "data/utils/value_helpers.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "payroll/taxes/historical_taxes.h"
#include "support/framework/framework_fixture.h"
#include "support/payroll/gross_to_net_steps_support.h"

namespace qx::test {
namespace {

const bool kGrossToNetLaborEnv = InstallFrameworkEnvironment();

using zb::Variant;

class GrossToNetLabor : public GrossToNetOnFakeDB {
 protected:
  void SetUp() override {
    GrossToNetOnFakeDB::SetUp();
    const int32_t group = world.Insert(1, "CL_E_D_GROUPS", {{"NAME", Variant("Labor")}});
    world.Insert(1, "CL_E_D_GROUP_CODES",
                 {{"CL_E_D_GROUPS_NBR", Variant(group)}, {"CL_E_DS_NBR", Variant(typed)}});
    server.Update(1, "EE", ee, {{"ALD_CL_E_D_GROUPS_NBR", Variant(group)}});
    server.Update(1, "CO", co, {{"AUTO_LABOR_DIST_SHOW_DEDUCTS", Variant("Y")}});
    server.Update(1, "PR_CHECK", check, {{"EXCLUDE_AUTO_DISTRIBUTION", Variant("N")}});
  }
  void TearDown() override {
    SetSkipPayrollLockCheck(false);
    GrossToNetOnFakeDB::TearDown();
  }
  void Distribution(const std::vector<double>& percentages) {
    int32_t division = 900;
    for (double p : percentages)
      world.Insert(1, "EE_AUTOLABOR_DISTRIBUTION",
                   {{"EE_NBR", Variant(ee)},
                    {"CO_DIVISION_NBR", Variant(division++)},
                    {"PERCENTAGE", Variant(p)}});
  }
  // A processing run: the payroll's rows are loaded already and the tax tables refreshed.
  bool ProcessingRun() {
    TaxRates({});
    server.SetNow(kDay + 30);
    const AnsiString byPayroll = "PR_NBR=" + Variant(pr).AsString();
    TDM_CLIENT& payroll = *DM_PAYROLL();
    for (TqxClientDataSet* t : std::vector<TqxClientDataSet*>{
             payroll.GetPR(), payroll.GetPR_BATCH(), payroll.GetPR_CHECK(),
             payroll.GetPR_CHECK_LINES(), payroll.GetPR_CHECK_STATES(), payroll.GetPR_CHECK_SUI(),
             payroll.GetPR_CHECK_LOCALS()})
      RemoteServerDataModule::OpenDataSet(*t, byPayroll);
    const AnsiString byEmployee = "EE_NBR=" + Variant(ee).AsString();
    TDM_CLIENT& employee = *DM_EMPLOYEE();
    for (TqxClientDataSet* t : std::vector<TqxClientDataSet*>{
             employee.GetEE_SCHEDULED_E_DS(), employee.GetEE_CHILD_SUPPORT_CASES(),
             employee.GetEE_STATES(), employee.GetEE_LOCALS()})
      RemoteServerDataModule::OpenDataSet(*t, byEmployee);
    Module().GetHistoricalTaxes()->RefreshAsOf(kDay + 1 - 1.0 / 1440);
    SetSkipPayrollLockCheck(true);
    return Module().CalculateCheck(check, false, true, true, false);
  }
  // The check's lines: (AMOUNT in cents, LINE_TYPE, the source line in FILLER, division).
  std::vector<std::tuple<int64_t, std::string, std::string, int32_t>> Lines() {
    std::vector<std::tuple<int64_t, std::string, std::string, int32_t>> out;
    TqxClientDataSet& lines = *DM_PAYROLL()->GetPR_CHECK_LINES();
    for (lines.First(); !lines.Eof(); lines.Next()) {
      if (lines.FieldByName("PR_CHECK_NBR")->Value().AsInteger() != check) continue;
      const Variant filler = lines.FieldByName("FILLER")->Value();
      const Variant division = lines.FieldByName("CO_DIVISION_NBR")->Value();
      out.emplace_back(
          GrossToNetCents(lines.FieldByName("AMOUNT")->Value()),
          lines.FieldByName("LINE_TYPE")->Value().AsString(),
          filler.IsNull() ? std::string() : std::string(CopyTrimmed(filler.AsString(), 5, 8)),
          division.IsNull() ? 0 : division.AsInteger());
    }
    std::sort(out.begin(), out.end(),
              [](const auto& a, const auto& b) { return std::get<3>(a) < std::get<3>(b); });
    return out;
  }
};

TEST_F(GrossToNetLabor, EarningSpreadOverTheDistributionWithTheRemainderLast) {
  Distribution({33.33, 33.33, 33.34});
  const int32_t source = world.Line(check, typed, "U", 100);
  // An empty line (placed already, so not distributed) goes.
  world.Line(check, typed, "U", 0, {{"CO_DIVISION_NBR", Variant(5)}});
  EXPECT_FALSE(ProcessingRun());
  const std::string from = std::to_string(source);
  using Row = std::tuple<int64_t, std::string, std::string, int32_t>;
  EXPECT_EQ(Lines(), (std::vector<Row>{
                         {3333, "R", from, 900}, {3333, "R", from, 901}, {3334, "R", from, 902}}));
  EXPECT_TRUE(LineField(source, "PR_CHECK_LINES_NBR").IsNull());
  EXPECT_EQ(CheckCents("NET_WAGES"), 10000);
  EXPECT_TRUE(ShortfallIdleFlag());
}

TEST_F(GrossToNetLabor, RoundingRemainderKeepsEveryCent) {
  Distribution({33.33, 33.33, 33.34});
  world.Line(check, typed, "U", 10,
             {{"HOURS_OR_PIECES", Variant(10.0)}, {"E_D_DIFFERENTIAL_AMOUNT", Variant(1.0)}});
  EXPECT_FALSE(ProcessingRun());
  // 10.00 x 33.33 % = 3.333 -> 3.33 twice; 10.00 x 33.34 % = 3.334 -> 3.33, plus the cent
  // the rounding lost: 3.34. The hours alike; the differential of 1.00: 0.33, 0.33, 0.34.
  // (division, amount, hours, differential) of each line.
  std::vector<std::tuple<int32_t, int64_t, int64_t, int64_t>> rows;
  TqxClientDataSet& lines = *DM_PAYROLL()->GetPR_CHECK_LINES();
  for (lines.First(); !lines.Eof(); lines.Next())
    if (lines.FieldByName("PR_CHECK_NBR")->Value().AsInteger() == check)
      rows.emplace_back(lines.FieldByName("CO_DIVISION_NBR")->Value().AsInteger(),
                        GrossToNetCents(lines.FieldByName("AMOUNT")->Value()),
                        GrossToNetCents(lines.FieldByName("HOURS_OR_PIECES")->Value()),
                        GrossToNetCents(lines.FieldByName("E_D_DIFFERENTIAL_AMOUNT")->Value()));
  std::sort(rows.begin(), rows.end());
  using Row = std::tuple<int32_t, int64_t, int64_t, int64_t>;
  EXPECT_EQ(rows,
            (std::vector<Row>{{900, 333, 333, 33}, {901, 333, 333, 33}, {902, 334, 334, 34}}));
  EXPECT_EQ(CheckCents("NET_WAGES"), 1000);
}

TEST_F(GrossToNetLabor, PercentagesMustAddUpTo100) {
  Distribution({33.33, 33.33, 33.33});
  world.Line(check, typed, "U", 100);
  try {
    ProcessingRun();
    FAIL() << "no error";
  } catch (const EInconsistentData& e) {
    EXPECT_EQ(e.Message(),
              "A sum of Auto-Labor Distribution percentages for EE #77 does not equal 100%. Can "
              "not continue.");
  }
}

TEST_F(GrossToNetLabor, LineDefaultsAndEmptyLines) {
  server.Update(1, "EE", ee, {{"ALD_CL_E_D_GROUPS_NBR", Variant::Null()}});
  world.ServiceBureau({{"USE_PRENOTE", Variant("Y")}});
  const int32_t divisionComp = world.Insert(1, "CO_WORKERS_COMP", {{"CO_NBR", Variant(co)}});
  const int32_t companyComp = world.Insert(1, "CO_WORKERS_COMP", {{"CO_NBR", Variant(co)}});
  server.Update(1, "CO", co, {{"CO_WORKERS_COMP_NBR", Variant(companyComp)}});
  const int32_t division = world.Insert(
      1, "CO_DIVISION", {{"CO_NBR", Variant(co)}, {"CO_WORKERS_COMP_NBR", Variant(divisionComp)}});
  const int32_t placed =
      world.Line(check, typed, "U", 100, {{"CO_DIVISION_NBR", Variant(division)}});
  const int32_t unplaced = world.Line(check, typed, "U", 50);
  const int32_t empty = world.Line(check, typed, "U", 0);
  const int32_t depositED = EDOf("D1", "DD");
  // Never paid, so in prenote: its line stays at 0.
  const int32_t prenote = world.Line(
      check, depositED, "S", 0,
      {{"EE_SCHEDULED_E_DS_NBR",
        Variant(
            Scheduled(depositED, {{"AMOUNT", Variant(20.0)},
                                  {"EE_DIRECT_DEPOSIT_NBR", Variant(world.DirectDeposit(ee))}}))}});
  EXPECT_FALSE(ProcessingRun());
  // The division's workers' compensation, else the company's.
  EXPECT_EQ(LineField(placed, "CO_WORKERS_COMP_NBR").AsInteger(), divisionComp);
  EXPECT_EQ(LineField(unplaced, "CO_WORKERS_COMP_NBR").AsInteger(), companyComp);
  EXPECT_TRUE(LineField(empty, "PR_CHECK_LINES_NBR").IsNull());
  EXPECT_EQ(LineCents(prenote, "AMOUNT"), 0);
  // The line's state is written in a processing run.
  EXPECT_EQ(LineField(unplaced, "EE_STATES_NBR").AsInteger(), zz);
  EXPECT_EQ(CheckCents("NET_WAGES"), 15000);
}

// A line holding nothing but a deduction's shortfall carry-over is not empty: the owed
// amount stays on the check for the next one.
TEST_F(GrossToNetLabor, AShortfallCarryOverKeepsItsLine) {
  server.Update(1, "EE", ee, {{"ALD_CL_E_D_GROUPS_NBR", Variant::Null()}});
  world.Line(check, typed, "U", 100);
  const int32_t owed = world.Line(check, EDOf("D9", "DED"), "R", 150);
  const int32_t empty = world.Line(check, EDOf("D9", "OTHER"), "R", 0);
  ProcessingRun();
  // 150.00 does not fit in the net of 100.00: nothing is taken, all of it carried over.
  ASSERT_FALSE(LineField(owed, "PR_CHECK_LINES_NBR").IsNull());
  EXPECT_EQ(LineCents(owed, "AMOUNT"), 0);
  EXPECT_EQ(LineCents(owed, "DEDUCTION_SHORTFALL_CARRYOVER"), 15000);
  EXPECT_TRUE(LineField(empty, "PR_CHECK_LINES_NBR").IsNull());
  EXPECT_EQ(CheckCents("NET_WAGES"), 10000);
}

// A line placed already (any one of division, branch, department, team, job or workers'
// compensation set) is not distributed; an unplaced line of the same code is.
TEST_F(GrossToNetLabor, PlacedLinesAreNotDistributed) {
  Distribution({50, 50});
  const char* levels[] = {"CO_DIVISION_NBR", "CO_BRANCH_NBR", "CO_DEPARTMENT_NBR",
                          "CO_TEAM_NBR",     "CO_JOBS_NBR",   "CO_WORKERS_COMP_NBR"};
  std::vector<int32_t> placed;
  int32_t value = 41;
  for (const char* level : levels)
    placed.push_back(world.Line(check, typed, "U", 10, {{level, Variant(value++)}}));
  const int32_t source = world.Line(check, typed, "U", 100);
  EXPECT_FALSE(ProcessingRun());
  for (size_t i = 0; i < placed.size(); ++i) {
    SCOPED_TRACE(levels[i]);
    ASSERT_FALSE(LineField(placed[i], "PR_CHECK_LINES_NBR").IsNull());
    EXPECT_EQ(LineCents(placed[i], "AMOUNT"), 1000);
    EXPECT_EQ(LineField(placed[i], levels[i]).AsInteger(), 41 + int32_t(i));
  }
  // Only the unplaced line was spread: two lines of 50.00 carry its number.
  EXPECT_TRUE(LineField(source, "PR_CHECK_LINES_NBR").IsNull());
  const std::string from = std::to_string(source);
  int spread = 0;
  for (const auto& [cents, type, filler, division] : Lines()) {
    if (filler.empty()) continue;
    ++spread;
    EXPECT_EQ(filler, from);
    EXPECT_EQ(cents, 5000);
  }
  EXPECT_EQ(spread, 2);
  EXPECT_EQ(CheckCents("NET_WAGES"), 16000);
}

}  // namespace
}  // namespace qx::test
