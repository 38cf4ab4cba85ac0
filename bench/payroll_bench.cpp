// Payroll calculation paths that run once per check, against raw baselines in the same run:
//   - RefreshAsOf with nothing changed (same moment, client and shared tables): no request
//     reaches the server; baseline: a loop over 21 flags with the same three comparisons.
//   - The check-lines cache over 100,000 lines of 10,000 checks: each check positioned by
//     its range and every line's AMOUNT read with GetCheckLineValue; baseline:
//     std::equal_range on a sorted vector of the same rows, summing the same amounts.
// Each product benchmark reports its time per iteration over its baseline's as
// "x_baseline" (run the baseline too, in registration order, for the counter).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "loopback_data_world.h"
#include "payroll/module/payroll_calculation.h"
#include "payroll/taxes/historical_taxes.h"
#include "support/dictionary/fake_dictionary_tables.h"

namespace payroll_bench {

// Two pairs of benchmarks, each a raw baseline and the payroll module doing the matching work. A
// baseline stores its seconds per iteration in a global, and its partner divides its own figure by
// it, leaving the counter out while the global is still 0. Both product benchmarks share one
// loopback world, whose module pointer they call directly. The loops take their own clock readings
// for these ratios, so filling the tables stays outside them. Each product benchmark also checks
// that the expected work was done: no new load for the refresh, the full number of lines for the
// cache.
constexpr int32_t kPayrollBenchClient = 1;
constexpr int32_t kPayrollBenchChecks = 10000;
constexpr int32_t kPayrollBenchLinesPerCheck = 10;
// A TDateTime counts days and 1/1440 of a day is a minute, so this is 23:59 on day 45541.
constexpr zb::TDateTime kPayrollBenchMoment = 45541 + 1 - 1.0 / 1440;

// The shared loopback world with the dictionary and the payroll module.
struct PayrollBenchWorld : qx::bench::LoopbackDataWorld {
  PayrollBenchWorld()
      : LoopbackDataWorld(
            "qx-payroll-bench", "PayrollBench", {kPayrollBenchClient},
            [](qx::IqxModuleRegister& reg) { qx::RegisterPayrollCalculationModule(reg); }) {
    qx::InitDictionary();
    qx::InitClientComponents();
    qx::InitCustomViews();
    qx::ContextDBAccess()->SetCurrentClient(kPayrollBenchClient);
    qx::test::RegisterDictionaryTables(server);
    // The pointer does not own the module, and the cast yields null if the context's object is of
    // another class.
    module = dynamic_cast<qx::TqxPayrollCalculation*>(qx::ContextPayrollCalculation().get());
  }
  ~PayrollBenchWorld() {
    // Cleared first, so that no pointer to the module is left while the set-up is undone in the
    // reverse of its order.
    module = nullptr;
    qx::FiniCustomViews();
    qx::FiniClientComponents();
  }

  qx::TqxPayrollCalculation* module = nullptr;
};

std::unique_ptr<PayrollBenchWorld> g_payrollWorld;

PayrollBenchWorld& ThePayrollWorld() { return qx::bench::SharedWorld(g_payrollWorld); }

// Seconds per iteration of the two baselines; 0 means that the baseline has not run in this
// process.
double g_rawFlags = 0, g_rawRanges = 0;

using qx::bench::SecondsPerIteration;

// ---- RefreshAsOf with nothing changed

struct RawTableFlags {
  // The defaults describe a table that needs no refresh: it is open and was changed (1) before it
  // was opened (2).
  bool open = true;
  double openedAt = 2;
  double changedAt = 1;
  bool shared = false;
};

void BM_RawFlagLoop(benchmark::State& state) {
  std::array<RawTableFlags, 21> tables{};
  for (size_t i = 0; i < 12; ++i) tables[i].shared = true;
  double storedMoment = kPayrollBenchMoment;
  int32_t storedClient = kPayrollBenchClient;
  std::chrono::steady_clock::duration total{};
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    int kept = 0;
    for (const RawTableFlags& t : tables) {
      // The stored moment and client equal the constants they are compared with; without these two
      // calls the compiler could work out the comparisons beforehand and drop them from the loop.
      benchmark::DoNotOptimize(storedMoment);
      benchmark::DoNotOptimize(storedClient);
      // Every table passes, so kept ends at 21. The client matches each time, so the shared flag
      // is not consulted; a changedAt of 0 would pass whatever openedAt holds.
      if (t.open && storedMoment == kPayrollBenchMoment &&
          (storedClient == kPayrollBenchClient || t.shared) &&
          (t.changedAt == 0 || t.changedAt < t.openedAt))
        ++kept;
    }
    benchmark::DoNotOptimize(kept);
    total += std::chrono::steady_clock::now() - start;
  }
  g_rawFlags = SecondsPerIteration(total, state.iterations());
}
BENCHMARK(BM_RawFlagLoop);

void BM_RefreshAsOfUnchanged(benchmark::State& state) {
  PayrollBenchWorld& w = ThePayrollWorld();
  zb::Ref<qx::TDM_HISTORICAL_TAXES> taxes = w.module->GetHistoricalTaxes();
  // This call does any loading that is still due, so the count taken next covers it and the timed
  // calls find nothing changed.
  taxes->RefreshAsOf(kPayrollBenchMoment);
  const size_t loads = w.server.Loads().size();
  std::chrono::steady_clock::duration total{};
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    taxes->RefreshAsOf(kPayrollBenchMoment);
    total += std::chrono::steady_clock::now() - start;
  }
  if (w.server.Loads().size() != loads) state.SkipWithError("an unchanged refresh sent a request");
  if (g_rawFlags > 0)
    state.counters["x_baseline"] = SecondsPerIteration(total, state.iterations()) / g_rawFlags;
}
BENCHMARK(BM_RefreshAsOfUnchanged);

// ---- check lines of one check

struct RawCheckLine {
  int32_t check;
  char type;
  int32_t nbr;
  double amount;
};

double PayrollBenchAmount(int32_t check, int32_t line) { return double(check % 97) + line * 0.25; }

void BM_RawEqualRangeLines(benchmark::State& state) {
  std::vector<RawCheckLine> rows;
  rows.reserve(size_t(kPayrollBenchChecks * kPayrollBenchLinesPerCheck));
  int32_t nbr = 0;
  for (int32_t c = 1; c <= kPayrollBenchChecks; ++c)
    for (int32_t l = 0; l < kPayrollBenchLinesPerCheck; ++l)
      rows.push_back({c, "SUD"[l % 3], ++nbr, PayrollBenchAmount(c, l)});
  // Within a check the types sort as D, S, U: the ten lines become three D, four S and three U.
  auto before = [](const RawCheckLine& a, const RawCheckLine& b) {
    return a.check != b.check ? a.check < b.check : a.type < b.type;
  };
  std::sort(rows.begin(), rows.end(), before);
  std::chrono::steady_clock::duration total{};
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    double sum = 0;
    for (int32_t c = 1; c <= kPayrollBenchChecks; ++c) {
      // Searching by check alone is valid because check is the first sort key; the zeros in the
      // probe are never compared. Each range holds ten rows.
      auto [first, last] = std::equal_range(
          rows.begin(), rows.end(), RawCheckLine{c, 0, 0, 0},
          [](const RawCheckLine& a, const RawCheckLine& b) { return a.check < b.check; });
      for (auto it = first; it != last; ++it) sum += it->amount;
    }
    benchmark::DoNotOptimize(sum);
    total += std::chrono::steady_clock::now() - start;
  }
  g_rawRanges = SecondsPerIteration(total, state.iterations());
  state.SetItemsProcessed(state.iterations() * int64_t(rows.size()));
}
BENCHMARK(BM_RawEqualRangeLines)->Unit(benchmark::kMillisecond);

void BM_CheckLinesCache(benchmark::State& state) {
  PayrollBenchWorld& w = ThePayrollWorld();
  zb::Ref<zb::TZBKbmMemDataSet> lines = zb::Construct<zb::TZBKbmMemDataSet>();
  lines->FieldDefs().Add("PR_CHECK_LINES_NBR", zb::TFieldType::ftInteger);
  lines->FieldDefs().Add("PR_CHECK_NBR", zb::TFieldType::ftInteger);
  lines->FieldDefs().Add("LINE_TYPE", zb::TFieldType::ftString, 1);
  lines->FieldDefs().Add("AMOUNT", zb::TFieldType::ftFloat);
  lines->CreateDataSet();
  int32_t nbr = 0;
  for (int32_t c = 1; c <= kPayrollBenchChecks; ++c)
    for (int32_t l = 0; l < kPayrollBenchLinesPerCheck; ++l)
      lines->AppendRecord({zb::Variant(++nbr), zb::Variant(c),
                           zb::Variant(zb::AnsiString(1, "SUD"[l % 3])),
                           zb::Variant(PayrollBenchAmount(c, l))});
  // The module must have its lines before CheckLinesCache and PositionCheckLinesCache are used
  // below; the local reference is then dropped, and the loop reads through the module only.
  w.module->SetCheckLinesCache(*lines);
  lines = nullptr;
  std::chrono::steady_clock::duration total{};
  int64_t read = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    double sum = 0;
    zb::TZBKbmMemDataSet& cache = w.module->CheckLinesCache();
    for (int32_t c = 1; c <= kPayrollBenchChecks; ++c) {
      // Positioning comes before First, so that the walk to Eof covers this check's lines alone.
      w.module->PositionCheckLinesCache(c);
      for (cache.First(); !cache.Eof(); cache.Next()) {
        sum += w.module->GetCheckLineValue("AMOUNT").AsDouble();
        ++read;
      }
    }
    benchmark::DoNotOptimize(sum);
    total += std::chrono::steady_clock::now() - start;
  }
  // One iteration must read 10,000 x 10 = 100,000 lines. Missing lines, or a walk that ran beyond
  // a check's range, would change the total and make the time incomparable with the baseline's.
  if (read != int64_t(state.iterations()) * kPayrollBenchChecks * kPayrollBenchLinesPerCheck)
    state.SkipWithError("the cache did not hold every line of each check");
  state.SetItemsProcessed(read);
  if (g_rawRanges > 0)
    state.counters["x_baseline"] = SecondsPerIteration(total, state.iterations()) / g_rawRanges;
}
BENCHMARK(BM_CheckLinesCache)->Unit(benchmark::kMillisecond);

}  // namespace payroll_bench
