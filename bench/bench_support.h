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
