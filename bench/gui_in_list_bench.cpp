// The "in" condition of the tax-payment rollback over 100,000 record numbers
// (TaxInListCondition: lists of 1491/1490 numbers joined by " or "), from a vector and from
// the rows of an in-memory dataset as the rollback builds it. Baseline: the same numbers
// joined with "," into one reserved string in a raw loop. Each product benchmark reports
// its time per iteration over the baseline's as "x_baseline" (run the baseline first).
// Target: under 50 ms for 100,000 numbers.

#include <benchmark/benchmark.h>

#include <charconv>
#include <numeric>
#include <string>
#include <vector>

#include "bench_support.h"
#include "classlib/dataset/kbm_mem_dataset.h"
#include "gui/models/tax_payments/tax_in_list_condition.h"

namespace gui_in_list_bench {

constexpr int32_t kInListBenchCount = 100'000;
constexpr int32_t kInListBenchFirst = 1'000'000;  // seven-digit record numbers

double gInListBaselineSeconds = 0;

const std::vector<int32_t>& InListBenchNumbers() {
  static const std::vector<int32_t> numbers = [] {
    std::vector<int32_t> v(static_cast<size_t>(kInListBenchCount));
    std::iota(v.begin(), v.end(), kInListBenchFirst);
    return v;
  }();
  return numbers;
}

void BM_InListRawJoinBaseline(benchmark::State& state) {
  const std::vector<int32_t>& numbers = InListBenchNumbers();
  gInListBaselineSeconds = qx::bench::LoopSecondsOf(state, [&numbers] {
    std::string out;
    out.reserve(numbers.size() * 12);
    char digits[16];
    for (int32_t n : numbers) {
      if (!out.empty()) out.push_back(',');
      out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
    }
    return out.size();
  });
}
BENCHMARK(BM_InListRawJoinBaseline)->Unit(benchmark::kMillisecond);

void BM_InListConditionOfVector(benchmark::State& state) {
  const std::vector<int32_t>& numbers = InListBenchNumbers();
  const double seconds = qx::bench::LoopSecondsOf(
      state, [&numbers] { return qx::TaxInListCondition(numbers, "CO_TAX_DEPOSITS_NBR").size(); });
  if (gInListBaselineSeconds > 0) state.counters["x_baseline"] = seconds / gInListBaselineSeconds;
  state.counters["ms"] = seconds * 1000;
}
BENCHMARK(BM_InListConditionOfVector)->Unit(benchmark::kMillisecond);

void BM_InListConditionOfDataSet(benchmark::State& state) {
  zb::Ref<zb::TZBKbmMemDataSet> rows = zb::Construct<zb::TZBKbmMemDataSet>();
  rows->FieldDefs().Add("CO_TAX_DEPOSITS_NBR", zb::TFieldType::ftInteger);
  rows->CreateDataSet();
  for (int32_t n : InListBenchNumbers()) rows->AppendRecord({zb::Variant(n)});
  const double seconds = qx::bench::LoopSecondsOf(
      state, [&rows] { return qx::TaxInListCondition(*rows, "CO_TAX_DEPOSITS_NBR").size(); });
  if (gInListBaselineSeconds > 0) state.counters["x_baseline"] = seconds / gInListBaselineSeconds;
  state.counters["ms"] = seconds * 1000;
}
BENCHMARK(BM_InListConditionOfDataSet)->Unit(benchmark::kMillisecond);

}  // namespace gui_in_list_bench
