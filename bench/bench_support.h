#pragma once
// Small pieces shared by the benchmark programs that measure against a raw baseline.

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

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
