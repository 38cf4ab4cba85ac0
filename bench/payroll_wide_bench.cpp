// The ACH tax distribution of a payroll of 1,000 stored checks (three DBDT levels each, eight
// federal taxes and one state row of three taxes) over the loopback fake server, against a
// raw baseline in the same run: the same rows (each tax times its level's share of the
// check's earnings, in the order the server computes it) rounded to cents with the same
// correction per check and tax, on plain vectors. Both must give the same number of rows and
// the same total in cents, or the product benchmark is skipped with an error.
// "x_baseline" is the product's time over the baseline's.

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "classlib/dataset/kbm_mem_dataset.h"
#include "data/utils/payroll_rounding.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "loopback_data_world.h"
#include "payroll/module/payroll_calculation.h"
#include "support/dictionary/fake_dictionary_tables.h"
#include "support/payroll/payroll_wide_queries.h"
#include "support/payroll/payroll_world.h"

namespace payroll_wide_bench {

constexpr int32_t kAchBenchClient = 1;
constexpr int32_t kAchBenchChecks = 1000;
constexpr zb::TDateTime kAchBenchCheckDay = 45541;  // 6 September 2024
// The position of a name ties it to the same position in RawAchCheck::federal, so the array size
// there and the bound of 8 in the world's loop must change together with this list.
const char* const kAchBenchFederal[] = {"FEDERAL_TAX",
                                        "EE_OASDI_TAX",
                                        "EE_MEDICARE_TAX",
                                        "EE_EIC_TAX",
                                        "OR_CHECK_BACK_UP_WITHHOLDING",
                                        "ER_OASDI_TAX",
                                        "ER_MEDICARE_TAX",
                                        "ER_FUI_TAX"};
const char* const kAchBenchState[] = {"STATE_TAX", "EE_SDI_TAX", "ER_SDI_TAX"};

// One check's amounts as plain doubles; the world writes the same values into the server's rows,
// so both benchmarks start from equal input.
struct RawAchCheck {
  std::array<double, 8> federal;
  std::array<double, 3> state;
  std::array<double, 3> levelEarnings;  // divisions 1, 2, 3
};

// Stores one payroll on the fake server and keeps its figures in checks for the baseline. The
// tables are registered before rows are added, and a check is stored before its earnings lines and
// its state row, because both carry its number.
struct AchBenchWorld : qx::bench::LoopbackDataWorld {
  AchBenchWorld()
      : LoopbackDataWorld(
            "qx-ach-bench", "AchBench", {kAchBenchClient},
            [](qx::IqxModuleRegister& reg) { qx::RegisterPayrollCalculationModule(reg); }) {
    qx::InitDictionary();
    qx::InitClientComponents();
    qx::InitCustomViews();
    qx::ContextDBAccess()->SetCurrentClient(kAchBenchClient);
    qx::test::RegisterDictionaryTables(server);
    qx::test::WidenHandWrittenTables(server);
    qx::test::AddPayrollWideQueries(server);
    module = dynamic_cast<qx::TqxPayrollCalculation*>(qx::ContextPayrollCalculation().get());
    qx::test::PayrollWorld world(server);
    world.Client();
    const int32_t company = world.Company();
    const int32_t ed = world.ED("EB", "REG");
    payroll = world.Payroll(company, kAchBenchCheckDay);
    const int32_t batch = world.Batch(payroll);
    for (int32_t i = 0; i < kAchBenchChecks; ++i) {
      const int32_t employee = world.PersonWithEmployees({company}, std::to_string(i)).employees[0];
      RawAchCheck raw;
      qx::test::PayrollWorld::Values taxes;
      for (size_t k = 0; k < 8; ++k) {
        // Gives 0.01 to 50.00, never zero, and varies by check and tax: check 2, tax 3 gives (74 +
        // 33) / 100 + 0.01 = 1.08.
        raw.federal[k] = double((i * 37 + int32_t(k) * 11) % 5000) / 100.0 + 0.01;
        taxes.push_back({kAchBenchFederal[k], zb::Variant(raw.federal[k])});
      }
      const int32_t check = world.Check(payroll, batch, employee, taxes);
      for (size_t l = 0; l < 3; ++l) {
        // Earnings of 100 to 112 per level, so a check's total is never zero and the shares seldom
        // divide evenly. Check 10 gets 110, 104 and 111.
        raw.levelEarnings[l] = double(100 + (i + int32_t(l) * 7) % 13);
        // Each line goes to a division of its own, 1 to 3, which makes the three levels that
        // levelEarnings holds in the same order.
        world.Line(check, ed, "U", raw.levelEarnings[l],
                   {{"CO_DIVISION_NBR", zb::Variant(int32_t(l) + 1)}});
      }
      qx::test::PayrollWorld::Values state = {{"PR_CHECK_NBR", zb::Variant(check)},
                                              {"PR_NBR", zb::Variant(payroll)}};
      for (size_t k = 0; k < 3; ++k) {
        raw.state[k] = double((i * 13 + int32_t(k) * 5) % 900) / 100.0 + 0.03;
        state.push_back({kAchBenchState[k], zb::Variant(raw.state[k])});
      }
      world.Insert(kAchBenchClient, "PR_CHECK_STATES", state);
      checks.push_back(raw);
    }
    // The result table is made once with the columns the distribution fills, and is reused by
    // every iteration.
    output = zb::Construct<zb::TZBKbmMemDataSet>();
    output->FieldDefs().Add("tax", zb::TFieldType::ftCurrency);
    for (const char* column :
         {"pr_check_nbr", "co_division_nbr", "co_branch_nbr", "co_department_nbr", "co_team_nbr"})
      output->FieldDefs().Add(column, zb::TFieldType::ftInteger);
    output->CreateDataSet();
  }
  ~AchBenchWorld() {
    // The dataset and the module pointer are let go while the client components and views still
    // stand.
    output = nullptr;
    module = nullptr;
    qx::FiniCustomViews();
    qx::FiniClientComponents();
  }

  qx::TqxPayrollCalculation* module = nullptr;
  int32_t payroll = 0;
  std::vector<RawAchCheck> checks;
  zb::Ref<zb::TZBKbmMemDataSet> output;
};

std::unique_ptr<AchBenchWorld> g_achWorld;
AchBenchWorld& TheAchWorld() { return qx::bench::SharedWorld(g_achWorld); }

// Left here by the baseline for the product benchmark, which compares its rows and cents with them
// and divides by the seconds. The baseline therefore has to run first.
double g_rawAchSeconds = 0;
int64_t g_rawAchCents = 0, g_rawAchRows = 0;

// One query's columns of every check: rows per level, then the correction rows.
template <size_t N>
void RawDistribute(const std::vector<RawAchCheck>& checks,
                   std::array<double, N> RawAchCheck::*taxes, int64_t& cents, int64_t& rows) {
  for (const RawAchCheck& c : checks) {
    const double total = c.levelEarnings[0] + c.levelEarnings[1] + c.levelEarnings[2];
    std::array<double, N> exact{};
    std::array<int64_t, N> rounded{};
    for (size_t l = 0; l < 3; ++l)
      for (size_t k = 0; k < N; ++k) {
        const double value = (c.*taxes)[k] * c.levelEarnings[l] / total;
        // RoundToDigits still returns a double, and times 100 it can land just beside a whole
        // number; llround makes it whole cents, so the sums compare exactly.
        const int64_t row = std::llround(qx::RoundToDigits(2, value) * 100.0);
        cents += row;
        // A share that rounds to zero cents still counts as a row, so 1,000 checks with three
        // levels and eleven taxes give 33,000 rows before corrections.
        ++rows;
        exact[k] += value;
        rounded[k] += row;
      }
    for (size_t k = 0; k < N; ++k) {
      // The correction is the rounded sum of the unrounded shares less the sum of the rounded
      // ones. Check 0 has a first federal tax of 0.01 over earnings of 100, 107 and 101: each
      // share rounds to 0, the sum rounds to 1 cent, so one extra row of 1 cent follows.
      const int64_t diff = std::llround(qx::RoundToDigits(2, exact[k]) * 100.0) - rounded[k];
      if (diff != 0) {
        cents += diff;
        ++rows;
      }
    }
  }
}

void BM_RawAchDistribution(benchmark::State& state) {
  AchBenchWorld& w = TheAchWorld();
  std::chrono::steady_clock::duration total{};
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    int64_t cents = 0, rows = 0;
    RawDistribute(w.checks, &RawAchCheck::federal, cents, rows);
    RawDistribute(w.checks, &RawAchCheck::state, cents, rows);
    benchmark::DoNotOptimize(cents);
    total += std::chrono::steady_clock::now() - start;
    g_rawAchCents = cents;
    g_rawAchRows = rows;
  }
  g_rawAchSeconds = qx::bench::SecondsPerIteration(total, state.iterations());
  state.SetItemsProcessed(state.iterations() * kAchBenchChecks);
}
// Registered ahead of the product benchmark, since benchmarks run in registration order by
// default.
BENCHMARK(BM_RawAchDistribution)->Unit(benchmark::kMillisecond);

void BM_DistributeTaxesForACH(benchmark::State& state) {
  AchBenchWorld& w = TheAchWorld();
  std::chrono::steady_clock::duration total{};
  int64_t cents = 0, rows = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    w.module->DistributeTaxesForACH(w.payroll, *w.output, 0);
    // The clock stops before the rows are read back, so x_baseline compares the distribution
    // alone; the time the framework reports includes the reading.
    total += std::chrono::steady_clock::now() - start;
    // Counted afresh over the whole dataset in each iteration, so the comparison after the loop
    // sees the last one. Rows left over from an earlier call would show as a difference.
    cents = 0;
    rows = 0;
    for (w.output->First(); !w.output->Eof(); w.output->Next()) {
      // The currency value counts ten-thousandths, so dividing by 100 leaves cents: 1.08 is 10800
      // and gives 108.
      cents += w.output->FieldByName("tax")->Value().AsCurrency() / 100;
      ++rows;
    }
  }
  if (cents != g_rawAchCents || rows != g_rawAchRows)
    state.SkipWithError("the distribution differs from the baseline's");
  const double seconds = qx::bench::SecondsPerIteration(total, state.iterations());
  // Without a baseline time there is nothing to divide by, and the counter is left out.
  if (g_rawAchSeconds > 0) state.counters["x_baseline"] = seconds / g_rawAchSeconds;
  state.counters["rows"] = double(rows);
  state.SetItemsProcessed(state.iterations() * kAchBenchChecks);
}
BENCHMARK(BM_DistributeTaxesForACH)->Unit(benchmark::kMillisecond);

}  // namespace payroll_wide_bench
