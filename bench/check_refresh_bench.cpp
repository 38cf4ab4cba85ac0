// Refreshing the scheduled lines of a batch, as a payroll screen asks for it, against a raw
// baseline in the same run:
//   - RefreshBatchChecks of a batch of 500 and of 5,000 regular checks whose employees have
//     eight scheduled E/Ds each (every pay, no calculation, no lines to complete): the
//     batch's lines are read, the eight automatic lines of every check deleted and made
//     again in priority order, and saved in one commit, on the loopback fake server.
//     Baseline: the same lines built into a vector from the scheduled E/Ds sorted by
//     employee and priority. "ms_per_check" is the time per check, "x_baseline" the ratio
//     to the baseline of the same size, "x_500" (5,000 only) the growth of the time per
//     check from 500 to 5,000 checks (1 when it stays flat). The floor of a round trip
//     holds the server's work too: "server_ms_per_check" is the fake server's own time
//     answering the refresh's requests (timed in the run), "x_floor" the product's time
//     over the baseline's plus the server's.
// Run each baseline before its product benchmark (registration order) for the counters.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "data/access/thread_state.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "loopback_data_world.h"
#include "payroll/module/payroll_calculation.h"
#include "support/dictionary/fake_dictionary_tables.h"
#include "support/payroll/check_preparation_queries.h"
#include "support/payroll/payroll_world.h"

namespace check_refresh_bench {

constexpr int32_t kRefreshBenchClient = 1;
constexpr int32_t kRefreshBenchEDs = 8;
constexpr zb::TDateTime kRefreshBenchCheckDay = 45380;  // 29 March 2024

struct RawRefreshScheduled {
  int32_t employee, priority, scheduled, ed;
};
struct RawRefreshLine {
  int32_t check, ed, scheduled;
  char lineType;
};

struct RefreshBenchPayroll {
  int32_t company = 0, payroll = 0, batch = 0;
  std::vector<std::pair<int32_t, int32_t>> checks;  // (check, employee)
  std::vector<RawRefreshScheduled> scheduled;
};

struct RefreshBenchWorld : qx::bench::LoopbackDataWorld {
  RefreshBenchWorld()
      : LoopbackDataWorld(
            "qx-refresh-bench", "RefreshBench", {kRefreshBenchClient},
            [](qx::IqxModuleRegister& reg) { qx::RegisterPayrollCalculationModule(reg); }) {
    qx::InitDictionary();
    qx::InitClientComponents();
    qx::InitCustomViews();
    qx::ContextDBAccess()->SetCurrentClient(kRefreshBenchClient);
    qx::SetSkipPayrollLockCheck(true);  // no processing-lock service in this world
    qx::test::RegisterDictionaryTables(server);
    qx::test::WidenHandWrittenTables(server);
    qx::test::AddCheckPreparationQueries(server);
    module = dynamic_cast<qx::TqxPayrollCalculation*>(qx::ContextPayrollCalculation().get());
    qx::test::PayrollWorld world(server);
    for (int32_t i = 0; i < kRefreshBenchEDs; ++i)
      eds.push_back(
          world.ED('D' + std::to_string(i), std::string("DED").append(std::to_string(i))));
    for (int32_t size : {500, 5000}) payrolls[size] = BuildPayroll(world, size);
    server.SetGenerator('C', kRefreshBenchClient, "PR_CHECK_LINES_GEN", 1000000);
    TimeServerWork();
  }
  ~RefreshBenchWorld() {
    module = nullptr;
    qx::FiniCustomViews();
    qx::FiniClientComponents();
  }

  RefreshBenchPayroll BuildPayroll(qx::test::PayrollWorld& world, int32_t size) {
    RefreshBenchPayroll p;
    p.company = world.Company();
    p.payroll = world.Payroll(p.company, kRefreshBenchCheckDay, {{"SCHEDULED", zb::Variant("Y")}});
    p.batch = world.Batch(
        p.payroll, {{"PAY_SALARY", zb::Variant("N")}, {"PAY_STANDARD_HOURS", zb::Variant("N")}});
    for (int32_t i = 0; i < size; ++i) {
      const int32_t employee =
          world.PersonWithEmployees({p.company}, std::to_string(size) + "-" + std::to_string(i))
              .employees[0];
      const int32_t check = world.Check(p.payroll, p.batch, employee);
      p.checks.emplace_back(check, employee);
      for (int32_t k = 0; k < kRefreshBenchEDs; ++k) {
        // Priorities in the reverse of the E/D order, so the order is the index's work.
        const int32_t priority = kRefreshBenchEDs - k;
        const int32_t scheduled = world.ScheduledED(employee, eds[size_t(k)],
                                                    {{"PRIORITY_NUMBER", zb::Variant(priority)}});
        p.scheduled.push_back({employee, priority, scheduled, eds[size_t(k)]});
        world.Line(check, eds[size_t(k)], "S", 1,
                   {{"EE_SCHEDULED_E_DS_NBR", zb::Variant(scheduled)}});
      }
    }
    return p;
  }

  qx::TqxPayrollCalculation* module = nullptr;
  std::vector<int32_t> eds;
  std::map<int32_t, RefreshBenchPayroll> payrolls;
};

std::unique_ptr<RefreshBenchWorld> g_refreshWorld;

RefreshBenchWorld& TheRefreshWorld() { return qx::bench::SharedWorld(g_refreshWorld); }

std::map<int64_t, double> g_rawRefresh, g_refreshPerCheck;
std::map<int64_t, size_t> g_rawRefreshLines;

using qx::bench::SecondsPerIteration;

std::vector<RawRefreshLine> RawRefreshOfBatch(const RefreshBenchPayroll& p) {
  std::vector<RawRefreshScheduled> scheduled = p.scheduled;
  std::sort(scheduled.begin(), scheduled.end(), [](const auto& a, const auto& b) {
    return a.employee != b.employee ? a.employee < b.employee : a.priority < b.priority;
  });
  std::vector<RawRefreshLine> lines;
  lines.reserve(scheduled.size());
  for (const auto& [check, employee] : p.checks) {
    auto first =
        std::lower_bound(scheduled.begin(), scheduled.end(), employee,
                         [](const RawRefreshScheduled& s, int32_t e) { return s.employee < e; });
    for (auto it = first; it != scheduled.end() && it->employee == employee; ++it)
      lines.push_back({check, it->ed, it->scheduled, 'S'});
  }
  return lines;
}

void BM_RawRefreshLines(benchmark::State& state) {
  const RefreshBenchPayroll& p = TheRefreshWorld().payrolls.at(int32_t(state.range(0)));
  std::chrono::steady_clock::duration total{};
  size_t count = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    std::vector<RawRefreshLine> lines = RawRefreshOfBatch(p);
    benchmark::DoNotOptimize(lines.data());
    count = lines.size();
    total += std::chrono::steady_clock::now() - start;
  }
  g_rawRefresh[state.range(0)] = SecondsPerIteration(total, state.iterations());
  g_rawRefreshLines[state.range(0)] = count;
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RawRefreshLines)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_RefreshBatchChecks(benchmark::State& state) {
  RefreshBenchWorld& w = TheRefreshWorld();
  const RefreshBenchPayroll& p = w.payrolls.at(int32_t(state.range(0)));
  qx::TDM_CLIENT* dm = qx::DM_PAYROLL();
  for (qx::TqxClientDataSet* table : {static_cast<qx::TqxClientDataSet*>(dm->GetPR()),
                                      static_cast<qx::TqxClientDataSet*>(dm->GetPR_BATCH()),
                                      static_cast<qx::TqxClientDataSet*>(dm->GetPR_CHECK())}) {
    table->Close();
    qx::RemoteServerDataModule::OpenDataSet(*table, "PR_NBR=" + std::to_string(p.payroll));
  }
  qx::TqxClientDataSet& co = *qx::DM_COMPANY()->GetCO();
  co.Close();
  qx::RemoteServerDataModule::OpenDataSet(co, "ALL");
  co.Locate("CO_NBR", zb::Variant(p.company), 0);
  dm->GetPR()->Locate("PR_NBR", zb::Variant(p.payroll), 0);
  std::chrono::steady_clock::duration total{};
  const double serverBefore = w.ServerSeconds();
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    w.module->RefreshBatchChecks(p.batch, true);
    total += std::chrono::steady_clock::now() - start;
  }
  const double server = (w.ServerSeconds() - serverBefore) / double(state.iterations());
  // The batch holds the same lines as the baseline built.
  const int64_t stored = w.server.Count(
      kRefreshBenchClient, "PR_CHECK_LINES",
      "LINE_TYPE = 'S' AND EE_SCHEDULED_E_DS_NBR IS NOT NULL AND PR_CHECK_NBR IN (SELECT "
      "PR_CHECK_NBR FROM PR_CHECK WHERE PR_BATCH_NBR = " +
          std::to_string(p.batch) + ")");
  if (size_t(stored) != g_rawRefreshLines[state.range(0)])
    state.SkipWithError("the refreshed batch holds other lines than the baseline built");
  const double seconds = SecondsPerIteration(total, state.iterations());
  const double perCheck = seconds / double(state.range(0));
  g_refreshPerCheck[state.range(0)] = perCheck;
  state.counters["ms_per_check"] = perCheck * 1000;
  if (g_rawRefresh[state.range(0)] > 0)
    state.counters["x_baseline"] = seconds / g_rawRefresh[state.range(0)];
  state.counters["server_ms_per_check"] = server / double(state.range(0)) * 1000;
  if (server + g_rawRefresh[state.range(0)] > 0)
    state.counters["x_floor"] = seconds / (server + g_rawRefresh[state.range(0)]);
  if (state.range(0) == 5000 && g_refreshPerCheck[500] > 0)
    state.counters["x_500"] = perCheck / g_refreshPerCheck[500];
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RefreshBatchChecks)->Arg(500)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace check_refresh_bench
