#pragma once
// Small pieces shared by the benchmark programs that measure against a raw baseline.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace qx::bench {

// Statistics beside Google Benchmark's median over repetitions.
inline double MinOf(const std::vector<double>& v) {
  return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}
inline double MaxOf(const std::vector<double>& v) {
  return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}
// Repeats the benchmark `n` times and adds min and max to the aggregates.
template <class Benchmark>
Benchmark* RepeatedWithSpread(Benchmark* b, int n = 5) {
  return b->Repetitions(n)->ComputeStatistics("min", MinOf)->ComputeStatistics("max", MaxOf);
}

// The p50 of the samples (sorted in place); 0 without any.
inline double P50Of(std::vector<double>& us) {
  if (us.empty()) return 0;
  std::sort(us.begin(), us.end());
  return us[us.size() / 2];
}

// A sequential round trip timed against a baseline on the same cores: after every
// kBlock calls, kBlock round trips of the baseline. Report gives the call's p50 over the
// baseline's p50 of the run (a ping-pong is read by its p50, never by its mean: its tail is
// long).
class PairedRoundTrips {
 public:
  static constexpr int kBlock = 50;
  explicit PairedRoundTrips(size_t expected) {
    calls_.reserve(expected);
    baseline_.reserve(expected);
  }
  // Times one call (its time is the iteration's, for UseManualTime).
  template <class F>
  void Call(benchmark::State& state, F&& call) {
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(call());
    auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    calls_.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  // After every kBlock calls: kBlock round trips of the baseline into `into`.
  template <class RoundTrip>
  void Baseline(std::vector<double>& into, RoundTrip&& roundTrip) {
    if (calls_.empty() || calls_.size() % kBlock != 0) return;
    for (int i = 0; i < kBlock; ++i) {
      auto start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(roundTrip());
      into.push_back(
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
              .count());
    }
  }
  std::vector<double>& Calls() { return calls_; }
  std::vector<double>& Raw() { return baseline_; }
  // p50_us, p99_us, raw_p50_us and x_raw (the call's p50 over the raw one's); gives the
  // call's p50.
  double Report(benchmark::State& state) {
    double p50 = P50Of(calls_), raw = P50Of(baseline_);
    state.counters["p50_us"] = p50;
    if (!calls_.empty()) state.counters["p99_us"] = calls_[calls_.size() * 99 / 100];
    state.counters["raw_p50_us"] = raw;
    if (raw > 0) state.counters["x_raw"] = p50 / raw;
    return p50;
  }

 private:
  std::vector<double> calls_, baseline_;
};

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

// A benchmark program holds the benchmarks of several files and runs them file after file
// (in the order of its sources). A file's shared world (a mainboard, loopback peers, a fake
// server) is made at its first use through SharedWorld: making it first releases the world
// of the file that ran before, so two files' mainboards never stand at once and each world
// is measured without the others' leftovers. The program's main releases the last world
// before static destruction, while the libraries it uses still stand.
namespace detail {
struct SharedWorldSlot {
  const void* holder = nullptr;
  std::function<void()> release;
};
inline SharedWorldSlot& TheSharedWorldSlot() {
  static SharedWorldSlot slot;
  return slot;
}
}  // namespace detail

inline void ReleaseSharedWorld() {
  detail::SharedWorldSlot& slot = detail::TheSharedWorldSlot();
  std::function<void()> release = std::move(slot.release);
  slot.release = nullptr;
  slot.holder = nullptr;
  if (release) release();
}

// The world in `holder`, made from `args` unless it is the current one.
template <class World, class... Args>
World& SharedWorld(std::unique_ptr<World>& holder, Args&&... args) {
  detail::SharedWorldSlot& slot = detail::TheSharedWorldSlot();
  if (holder && slot.holder == &holder) return *holder;
  ReleaseSharedWorld();
  holder.reset();
  holder = std::make_unique<World>(std::forward<Args>(args)...);
  slot.holder = &holder;
  slot.release = [&holder] { holder.reset(); };
  return *holder;
}

// Steps a file adds to its program's main: `start` before the command line is read (a
// library's global set-up, benchmarks chosen by the environment), `end` after the
// benchmarks and the last shared world, in the reverse order (a global release; a non-zero
// result becomes the program's exit code). Added from a namespace-scope initialiser:
//   const bool kFtpUploadBenchSteps = qx::bench::AddProgramSteps(start, end);
struct ProgramSteps {
  std::function<void()> start;
  std::function<int()> end;
};
inline std::vector<ProgramSteps>& TheProgramSteps() {
  static std::vector<ProgramSteps> steps;
  return steps;
}
inline bool AddProgramSteps(std::function<void()> start, std::function<int()> end) {
  TheProgramSteps().push_back({std::move(start), std::move(end)});
  return true;
}

// The body of every benchmark program's main: the files' start steps, the benchmarks the
// command line selects, the last shared world released, the files' end steps.
inline int RunBenchmarkProgram(int argc, char** argv) {
  for (const ProgramSteps& s : TheProgramSteps())
    if (s.start) s.start();
  benchmark::Initialize(&argc, argv);
  int rc = 0;
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    rc = 1;
  } else {
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  }
  ReleaseSharedWorld();
  std::vector<ProgramSteps>& steps = TheProgramSteps();
  for (auto s = steps.rbegin(); s != steps.rend(); ++s)
    if (s->end && s->end() != 0) rc = 1;
  return rc;
}

}  // namespace qx::bench
