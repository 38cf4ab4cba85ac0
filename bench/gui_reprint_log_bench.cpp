// The reprint log's ranges over 100,000 check numbers (CheckReprintRanges: the numbers
// filled to nine digits, ordered, cut into runs of consecutive numbers) against the raw
// baseline of std::sort of the same numbers as integers. The numbers come shuffled, in
// runs of 1 to 20, with gaps. The product benchmark reports its time per iteration over
// the baseline's as "x_baseline" (run the baseline first).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "gui/models/payroll_results/check_reprint_log.h"

namespace gui_reprint_log_bench {

constexpr size_t kReprintBenchNumbers = 100000;

struct ReprintBenchWorld {
  std::vector<int32_t> numbers;
  std::vector<std::string> texts;
  ReprintBenchWorld() {
    std::mt19937 random(7);
    int32_t next = 1000;
    while (numbers.size() < kReprintBenchNumbers) {
      const int32_t run = 1 + int32_t(random() % 20);
      for (int32_t i = 0; i < run && numbers.size() < kReprintBenchNumbers; ++i)
        numbers.push_back(next++);
      next += 2 + int32_t(random() % 5);
    }
    std::shuffle(numbers.begin(), numbers.end(), random);
    for (int32_t n : numbers) texts.push_back(std::to_string(n));
  }
};

const ReprintBenchWorld& ReprintWorld() {
  static const ReprintBenchWorld world;
  return world;
}

double gReprintBaselineSeconds = 0;

void BM_RawSortOfCheckNumbers(benchmark::State& state) {
  const ReprintBenchWorld& world = ReprintWorld();
  gReprintBaselineSeconds = qx::bench::LoopSecondsOf(state, [&] {
    std::vector<int32_t> sorted = world.numbers;
    std::sort(sorted.begin(), sorted.end());
    return sorted.back();
  });
}
BENCHMARK(BM_RawSortOfCheckNumbers)->Unit(benchmark::kMillisecond);

void BM_CheckReprintRanges(benchmark::State& state) {
  const ReprintBenchWorld& world = ReprintWorld();
  size_t ranges = 0;
  const double seconds = qx::bench::LoopSecondsOf(state, [&] {
    ranges = qx::CheckReprintRanges(world.texts).size();
    return ranges;
  });
  state.counters["ranges"] = double(ranges);
  if (gReprintBaselineSeconds > 0) state.counters["x_baseline"] = seconds / gReprintBaselineSeconds;
}
BENCHMARK(BM_CheckReprintRanges)->Unit(benchmark::kMillisecond);

}  // namespace gui_reprint_log_bench
