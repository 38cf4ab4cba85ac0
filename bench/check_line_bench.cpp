// CalculateCheckLine for 10,000 lines, a third each hourly (12.50 x 8 h, cut to the E/D's
// pay-period maximum of 90.00), overtime (12.50 x 4 h x 1.5, raised to the E/D's minimum of
// 80.00) and scheduled (30.00, cut to the scheduled E/D's maximum of 25.00), over one check's
// datasets with the check-lines cache loaded; baseline: rate x hours (x the multiplier) with
// the same minimum and maximum clamps in a raw loop on plain values. Both must give the same
// total of the 10,000 amounts. "x_baseline" is the ratio to the baseline; run the baseline
// first (registration order).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>

#include "bench_support.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "loopback_data_world.h"
#include "payroll/lines/check_line_calc.h"
#include "payroll/module/payroll_calculation.h"
#include "support/dictionary/fake_dictionary_tables.h"
#include "support/payroll/payroll_world.h"

namespace check_line_bench {

constexpr int32_t kLineBenchClient = 1;
// With i % 3 as the kind, 10,000 lines are 3,334 hourly, 3,333 overtime and 3,333 scheduled. Their
// total is 3,334 x 90 + 3,333 x 80 + 3,333 x 25 = 650,025.
constexpr int32_t kLineBenchLines = 10000;

// One client with one payroll, one check and three check lines, held by the loopback server and
// opened into the client datasets. The constructor's order matters: rows are inserted first, then
// the datasets are opened, then the cursors are placed and the lines cache is filled from the open
// lines.
struct LineBenchWorld : qx::bench::LoopbackDataWorld {
  LineBenchWorld()
      : LoopbackDataWorld(
            "qx-check-line-bench", "CheckLineBench", {kLineBenchClient},
            [](qx::IqxModuleRegister& reg) { qx::RegisterPayrollCalculationModule(reg); }) {
    qx::InitDictionary();
    qx::InitClientComponents();
    qx::InitCustomViews();
    qx::ContextDBAccess()->SetCurrentClient(kLineBenchClient);
    qx::test::RegisterDictionaryTables(server);
    qx::test::WidenHandWrittenTables(server);
    // A plain pointer that this world does not own; the cast gives null if the registered module
    // is of another type.
    module = dynamic_cast<qx::TqxPayrollCalculation*>(qx::ContextPayrollCalculation().get());
    using zb::Variant;
    qx::test::PayrollWorld world(server);
    const int32_t co = world.Company();
    const int32_t ee = world.PersonWithEmployees({co}, "1").employees[0];
    const int32_t sy = world.Insert(
        0, "SY_STATES", {{"STATE", Variant("NY")}, {"STATE_MINIMUM_WAGE", Variant(8.0)}});
    world.HomeState(co, ee, "NY", sy);
    world.FedTaxTableVersion(zb::EncodeDate(2024, 1, 1), {{"FEDERAL_MINIMUM_WAGE", Variant(7.25)}});
    const int32_t pr = world.Payroll(co, 45541);
    const int32_t check = world.Check(pr, world.Batch(pr), ee);
    // 12.50 x 8 = 100.00, which is above the maximum, so the clamp takes effect and the line pays
    // 90.00.
    const int32_t hourly = world.ED("EB", "REG", {{"PAY_PERIOD_MAXIMUM_AMOUNT", Variant(90.0)}});
    // 12.50 x 4 x 1.5 = 75.00, which the minimum raises to 80.00.
    const int32_t overtime =
        world.ED("EF", "OT",
                 {{"REGULAR_OT_RATE", Variant(1.5)}, {"PAY_PERIOD_MINIMUM_AMOUNT", Variant(80.0)}});
    const int32_t deduction = world.ED("D7", "UNION");
    const int32_t scheduled =
        world.ScheduledED(ee, deduction, {{"MAXIMUM_PAY_PERIOD_AMOUNT", Variant(25.0)}});
    const Variant rate(12.5);
    // The lines are added as hourly, overtime, scheduled. The timed loop picks them by i % 3 and
    // RawLineAmount indexes its table the same way, so the three orders must match.
    lines.push_back(world.Line(check, hourly, "U", 0,
                               {{"RATE_OF_PAY", rate}, {"HOURS_OR_PIECES", Variant(8.0)}}));
    lines.push_back(world.Line(check, overtime, "U", 0,
                               {{"RATE_OF_PAY", rate}, {"HOURS_OR_PIECES", Variant(4.0)}}));
    lines.push_back(
        world.Line(check, deduction, "S", 30, {{"EE_SCHEDULED_E_DS_NBR", Variant(scheduled)}}));
    TDS* payrollTables[] = {qx::DM_PAYROLL()->GetPR(), qx::DM_PAYROLL()->GetPR_CHECK(),
                            qx::DM_PAYROLL()->GetPR_CHECK_LINES(),
                            qx::DM_PAYROLL()->GetPR_CHECK_STATES(),
                            qx::DM_PAYROLL()->GetPR_CHECK_SUI()};
    for (TDS* table : payrollTables)
      qx::RemoteServerDataModule::OpenDataSet(*table, "PR_NBR=" + std::to_string(pr));
    // Opened here so that their loading stays out of the measured time; BM_CalculateCheckLine
    // reports an error if the timed loop still calls the server.
    TDS* allTables[] = {qx::DM_CLIENT()->GetCL_E_DS(),
                        qx::DM_EMPLOYEE()->GetEE(),
                        qx::DM_EMPLOYEE()->GetEE_SCHEDULED_E_DS(),
                        qx::DM_EMPLOYEE()->GetEE_STATES(),
                        qx::DM_EMPLOYEE()->GetEE_RATES(),
                        qx::DM_EMPLOYEE()->GetEE_WORK_SHIFTS(),
                        qx::DM_CLIENT()->GetCL_E_D_GROUP_CODES(),
                        qx::DM_CLIENT()->GetCL_PIECES(),
                        qx::DM_CLIENT()->GetCL_PERSON(),
                        qx::DM_COMPANY()->GetCO(),
                        qx::DM_COMPANY()->GetCO_STATES(),
                        qx::DM_COMPANY()->GetCO_JOBS(),
                        qx::DM_SYSTEM_STATE()->GetSY_STATES(),
                        qx::DM_SYSTEM_FEDERAL()->GetSY_FED_TAX_TABLE()};
    for (TDS* table : allTables) qx::RemoteServerDataModule::OpenDataSet(*table, "ALL");
    // Both cursors are placed on the one payroll and check before the datasets are handed to the
    // calculation.
    qx::DM_PAYROLL()->GetPR()->Locate("PR_NBR", Variant(pr), 0);
    qx::DM_PAYROLL()->GetPR_CHECK()->Locate("PR_CHECK_NBR", Variant(check), 0);
    // Needs the lines dataset opened above, since the cache is filled from it.
    module->SetCheckLinesCache(*qx::DM_PAYROLL()->GetPR_CHECK_LINES());
    dataSets =
        qx::ClientCheckLineDataSets(*qx::DM_PAYROLL()->GetPR(), *qx::DM_PAYROLL()->GetPR_CHECK(),
                                    *qx::DM_PAYROLL()->GetPR_CHECK_LINES());
  }
  // The body runs before the base class is destroyed, so the views and components are shut down,
  // in reverse order of their set-up, while the loopback world still exists.
  ~LineBenchWorld() {
    module = nullptr;
    qx::FiniCustomViews();
    qx::FiniClientComponents();
  }
  using TDS = qx::TqxClientDataSet;

  qx::TqxPayrollCalculation* module = nullptr;
  std::vector<int32_t> lines;
  qx::TCheckLineDataSets dataSets;
};

std::unique_ptr<LineBenchWorld> g_lineWorld;
// The first call releases the world of the benchmark file that ran before; later calls return the
// same one.
LineBenchWorld& TheLineWorld() { return qx::bench::SharedWorld(g_lineWorld); }

// Left by the baseline for BM_CalculateCheckLine: the seconds per iteration and the total of one
// iteration.
double g_rawLineSeconds = 0, g_rawLineSum = 0;
using qx::bench::SecondsPerIteration;

// The same three lines on plain values: rate x hours (x multiplier), then the clamps.
double RawLineAmount(int kind, double rate, double hours, double given) {
  // Indexed by kind. A multiplier of 0 means the given amount is used instead of rate x hours, and
  // a minimum or maximum of 0 means no limit.
  static const struct {
    double multiplier, minimum, maximum;
  } kRawLineKinds[] = {{1, 0, 90}, {1.5, 80, 0}, {0, 0, 25}};
  const auto& k = kRawLineKinds[kind];
  double amount = k.multiplier == 0 ? given : rate * hours * k.multiplier;
  if (k.minimum != 0 && amount < k.minimum) amount = k.minimum;
  if (k.maximum != 0 && amount > k.maximum) amount = k.maximum;
  return amount;
}

void BM_RawLineAmounts(benchmark::State& state) {
  std::chrono::steady_clock::duration total{};
  double sum = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    // Reset in each iteration, so the stored sum is the total of a single pass and can be compared
    // with the product's.
    sum = 0;
    for (int i = 0; i < kLineBenchLines; ++i) {
      // Volatile makes the compiler read the values every time; otherwise it could work out the
      // amounts in advance and leave nothing to measure.
      volatile int kind = i % 3;
      volatile double rate = 12.5, given = 30;
      // The scheduled kind also gets 4 hours here, without effect, because its amount is the given
      // 30.
      const double hours = kind == 0 ? 8 : 4;
      sum += RawLineAmount(kind, rate, hours, given);
    }
    benchmark::DoNotOptimize(sum);
    total += std::chrono::steady_clock::now() - start;
  }
  g_rawLineSeconds = SecondsPerIteration(total, state.iterations());
  g_rawLineSum = sum;
  state.SetItemsProcessed(state.iterations() * kLineBenchLines);
}
BENCHMARK(BM_RawLineAmounts)->Unit(benchmark::kMillisecond);

void BM_CalculateCheckLine(benchmark::State& state) {
  LineBenchWorld& w = TheLineWorld();
  qx::TqxClientDataSet& lines = *w.dataSets.CheckLines;
  // One line of each kind first: the set-up tables the steps open load once.
  for (int32_t line : w.lines) {
    lines.Locate("PR_CHECK_LINES_NBR", zb::Variant(line), 0);
    lines.Edit();
    w.module->CalculateCheckLine(w.dataSets);
    // Drops the calculated values, so every calculation starts from the stored line again.
    lines.Cancel();
  }
  // Counted after the warm-up, whose loads are allowed; any later call counts as a failure.
  const size_t requests = w.server.NamedCalls().size();
  std::chrono::steady_clock::duration total{};
  double sum = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    sum = 0;
    for (int i = 0; i < kLineBenchLines; ++i) {
      const size_t kind = size_t(i % 3);
      lines.Locate("PR_CHECK_LINES_NBR", zb::Variant(w.lines[kind]), 0);
      lines.Edit();
      w.module->CalculateCheckLine(w.dataSets);
      // Read before Cancel, which would discard the calculated amount.
      sum += lines.FieldByName("AMOUNT")->Value().AsDouble();
      lines.Cancel();
    }
    benchmark::DoNotOptimize(sum);
    total += std::chrono::steady_clock::now() - start;
  }
  if (w.server.NamedCalls().size() != requests)
    state.SkipWithError("a calculation asked the server");
  // The tolerance is relative, about 0.65 on the total of 650,025. If the baseline was not run,
  // its sum is 0 and this reports an error.
  if (std::fabs(sum - g_rawLineSum) > 1e-6 * std::fabs(sum))
    state.SkipWithError("the amounts differ from the baseline's");
  const double seconds = SecondsPerIteration(total, state.iterations());
  if (g_rawLineSeconds > 0) state.counters["x_baseline"] = seconds / g_rawLineSeconds;
  state.SetItemsProcessed(state.iterations() * kLineBenchLines);
}
BENCHMARK(BM_CalculateCheckLine)->Unit(benchmark::kMillisecond);

}  // namespace check_line_bench
