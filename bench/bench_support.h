#pragma once
// Small pieces shared by the benchmark programs that measure against a raw baseline.

#include <benchmark/benchmark.h>

#include <chrono>

namespace qx::bench {

// Seconds per iteration of a measured total; 0 when nothing ran.
inline double SecondsPerIteration(const std::chrono::steady_clock::duration& total,
                                  benchmark::IterationCount n) {
  return n ? std::chrono::duration<double>(total).count() / double(n) : 0;
}

// Runs the loop once per iteration of the state, its result kept from the optimiser; the
// seconds per iteration it took.
template <class Loop>
double LoopSecondsOf(benchmark::State& state, Loop loop) {
  auto total = std::chrono::steady_clock::duration::zero();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(loop());
    total += std::chrono::steady_clock::now() - start;
  }
  return SecondsPerIteration(total, state.iterations());
}

// The benchmark main: runs what the command line selects, then releases the program's
// shared world (before static destruction, while the libraries it uses still stand).
template <class Release>
int RunBenchmarksThenRelease(int argc, char** argv, Release release) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  release();
  return 0;
}

}  // namespace qx::bench
