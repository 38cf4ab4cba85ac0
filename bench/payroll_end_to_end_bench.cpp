// A whole payroll end to end over loopback, at 100, 1,000 and 3,000 checks: the client
// connection logged in to the test broker, whose database service is the fake server with
// the end-to-end company of that many employees (tests/support/payroll/payroll_over_loopback.h).
// The payroll is opened, its batch refreshed and every check calculated and saved, one
// commit per check. The fake server's own work for the same requests is the floor, in the
// same run: a second server seeded with the same company answers every request the broker
// hands to the server, in order, in process (no client, no transport, no calculation), just
// before the first answers it. The twin's wall time is left out of the product's time; its
// work, the floor, is the CPU time of the broker's thread while it answers
// (CLOCK_THREAD_CPUTIME_ID), so time that thread spends switched out is not counted as the
// server's. The twin must end with the same stored nets. Nothing of a request is kept: a run
// of 3,000 checks sends about 90,000 requests, and keeping them held each one's streams
// (and, past the memory rule's limit, a temporary file each) until the run ended.
// Counters, per repetition:
//   "ms_per_check"         the product's time per check;
//   "server_ms_per_check"  the floor per check;
//   "x_server"             their ratio;
//   "x_100"                the time per check over that of the same repetition at 100
//                          checks (flat at 1; run the sizes with the same repetitions);
//   "requests_per_check";
//   "main_cpu_ms_per_check" the CPU time per check of the thread that calculates the payroll
//                          (the caller of every request: its own work and its waits);
//   "allocs_per_check"     operator new calls per check on every thread but the broker's
//                          (the program replaces operator new and delete with counting
//                          forms; nothing is counted outside a measured payroll);
//   "rss_kb_per_check"     the growth of the resident memory from before the world was made
//                          to after its first payroll, per check.
// Run with --benchmark_repetitions=5 (or more) and read the median, min and max rows: every
// ratio is the median of paired repetitions with its spread beside it. Repetitions of one
// size follow one another, so a machine whose speed drifts moves x_100: for it, and for an
// A/B against an earlier build, bench/paired_end_to_end.py runs processes that each measure
// 100 checks and the larger size back to back. One iteration per
// repetition: a payroll is calculated once per run (again in a later repetition). Each size
// has its own world, made at its first run: run the sizes in order, not interleaved.
// The program has its own main, which releases the loopback set-up before the program
// ends.

#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "bench_support.h"
#include "classlib/stream/variant.h"
#include "client/proxies/global_flags_proxy.h"
#include "client/proxies/payroll_proxies.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "loopback_data_world.h"
#include "payroll/module/payroll_calculation.h"
#include "support/dictionary/fake_dictionary_tables.h"
#include "support/payroll/payroll_over_loopback.h"

namespace payroll_end_to_end_bench {

// Allocations counted while a payroll is measured, on every thread but the broker's.
std::atomic<bool> g_countAllocations{false};
std::atomic<int64_t> g_allocations{0};
thread_local bool t_brokerThread = false;

void CountAllocation() {
  if (g_countAllocations.load(std::memory_order_relaxed) && !t_brokerThread)
    g_allocations.fetch_add(1, std::memory_order_relaxed);
}

void* CountedNew(std::size_t size) {
  CountAllocation();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

void* CountedAlignedNew(std::size_t size, std::align_val_t align) {
  CountAllocation();
  const std::size_t alignment = std::max(std::size_t(align), sizeof(void*));
  if (void* p = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment))
    return p;
  throw std::bad_alloc();
}

// The broker's threads are the stand-in server's: their allocations are not the product's.
const bool kEndToEndBenchSteps = qx::bench::AddProgramSteps(
    [] { qx::test::TestBroker::SetThreadStartHook([] { t_brokerThread = true; }); }, {});

// The CPU time of the calling thread in seconds.
double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The fake server as the end-to-end test sees it: the dictionary's tables, the named
// queries, the company and the server's clock on the check date.
qx::test::TEndToEndCompany SeedEndToEndBenchServer(qx::test::TFakeDBServer& server, int checks) {
  qx::test::RegisterDictionaryTables(server);
  qx::test::WidenHandWrittenTables(server);
  qx::test::AddEndToEndQueries(server);
  qx::test::TEndToEndCompany company = qx::test::BuildEndToEndCompany(server, checks);
  server.SetNow(qx::test::TEndToEndCompany::kCheckDay + 0.4);
  return company;
}

// Resident memory of the process in KiB.
long ResidentKb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct PayrollEndToEndBenchWorld : qx::bench::LoopbackDataWorld {
  explicit PayrollEndToEndBenchWorld(int checks)
      : LoopbackDataWorld("qx-payroll-e2e-bench", "PayrollEndToEndBench", {1},
                          [](qx::IqxModuleRegister& reg) {
                            qx::RegisterGlobalFlagsManagerModule(reg);
                            qx::RegisterPayrollProcessingModule(reg);
                            qx::RegisterPayrollCalculationModule(reg);
                          }) {
    qx::InitDictionary();
    qx::InitClientComponents();
    qx::InitCustomViews();
    qx::ContextDBAccess()->SetCurrentClient(1);
    company = SeedEndToEndBenchServer(server, checks);
    replayServer = std::make_unique<qx::test::TFakeDBServer>();
    SeedEndToEndBenchServer(*replayServer, checks);
    // The run's requests are not kept: neither server's work grows with their number.
    server.KeepRequestLog(false);
    replayServer->KeepRequestLog(false);
    // While `recording` is set, the twin answers each request first, timed apart.
    broker.SetHandler(
        &qx::test::TFakeDBServer::Serves, [this](const zb::Ref<qx::IqxDatagram>& request) {
          {
            std::lock_guard<std::mutex> guard(recordLock);
            if (recording) {
              const auto start = std::chrono::steady_clock::now();
              const double cpuStart = ThreadCpuSeconds();
              benchmark::DoNotOptimize(replayServer->Handle(request));
              replayCpuSeconds += ThreadCpuSeconds() - cpuStart;
              replaySeconds +=
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
              ++replayed;
            }
          }
          return server.Handle(request);
        });
    broker.SetRecordParams(false);
    board->ActivateModules();
  }
  ~PayrollEndToEndBenchWorld() {
    qx::FiniCustomViews();
    qx::FiniClientComponents();
  }

  void Record(bool on) {
    std::lock_guard<std::mutex> guard(recordLock);
    recording = on;
    if (on) {
      replaySeconds = 0;
      replayCpuSeconds = 0;
      replayed = 0;
    }
  }

  qx::test::TEndToEndCompany company;
  std::unique_ptr<qx::test::TFakeDBServer> replayServer;
  std::mutex recordLock;
  bool recording = false;
  double replaySeconds = 0;     // the twin's wall time in the present run
  double replayCpuSeconds = 0;  // the broker thread's CPU time in the twin in it
  int64_t replayed = 0;         // requests the twin answered in it
  long residentBeforeKb = 0;
  bool ranOnce = false;
};

std::map<int64_t, std::unique_ptr<PayrollEndToEndBenchWorld>> g_endToEndWorlds;
// The product's time per check of each repetition so far, by size.
std::map<int64_t, std::vector<double>> g_endToEndPerCheck;

void BM_PayrollEndToEnd(benchmark::State& state) {
  const int checks = int(state.range(0));
  std::unique_ptr<PayrollEndToEndBenchWorld>& holder = g_endToEndWorlds[checks];
  const long residentBefore = holder ? 0 : ResidentKb();
  PayrollEndToEndBenchWorld& w = qx::bench::SharedWorld(holder, checks);
  if (residentBefore) w.residentBeforeKb = residentBefore;
  qx::IqxPayrollCalculation& module = *qx::ContextPayrollCalculation();
  double productSeconds = 0, serverSeconds = 0, mainCpuSeconds = 0;
  int64_t requests = 0, allocations = 0;
  for (auto _ : state) {
    w.Record(true);
    g_allocations.store(0);
    g_countAllocations.store(true);
    auto start = std::chrono::steady_clock::now();
    const double cpuStart = ThreadCpuSeconds();
    qx::test::OpenAndRefreshEndToEndPayroll(module, w.company);
    for (const qx::test::TEndToEndEmployee& e : w.company.employees)
      module.CalculateCheck(e.check, true, true, true, false);
    mainCpuSeconds += ThreadCpuSeconds() - cpuStart;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_countAllocations.store(false);
    allocations += g_allocations.load();
    w.Record(false);
    // The twin's answers to the same requests, which the wall time holds too, come out of
    // the product's time; their CPU time is the floor.
    std::lock_guard<std::mutex> guard(w.recordLock);
    const double product = wall - w.replaySeconds;
    state.SetIterationTime(product);
    serverSeconds += w.replayCpuSeconds;
    productSeconds += product;
    requests += w.replayed;
  }
  // Employee 1's check by hand: 640.00 less 134.02 of taxes (federal 53.00, OASDI 39.68,
  // Medicare 9.28, state 26.86, SDI 3.20, SUI 2.00 on the 200.00 left of its wage base),
  // 55.55 of child support and a deposit of 20 % (90.09).
  const zb::Variant net = w.server.Value(1, "PR_CHECK", w.company.employees[1].check, "NET_WAGES");
  if (std::llround(net.AsDouble() * 100) != 36034)
    state.SkipWithError("employee 1's net is not 360.34");
  for (const qx::test::TEndToEndEmployee& e : w.company.employees)
    if (w.replayServer->Value(1, "PR_CHECK", e.check, "NET_WAGES") !=
        w.server.Value(1, "PR_CHECK", e.check, "NET_WAGES")) {
      state.SkipWithError("the replayed requests stored other nets");
      break;
    }
  if (!w.ranOnce) {
    w.ranOnce = true;
    state.counters["rss_kb_per_check"] = double(ResidentKb() - w.residentBeforeKb) / checks;
  }
  const double runs = double(state.iterations());
  const double perCheck = productSeconds / runs / checks;
  // Paired with the repetition of the same number at 100 checks.
  std::vector<double>& repetitions = g_endToEndPerCheck[checks];
  const size_t repetition = repetitions.size();
  repetitions.push_back(perCheck);
  const std::vector<double>& at100 = g_endToEndPerCheck[100];
  state.counters["ms_per_check"] = perCheck * 1000;
  state.counters["server_ms_per_check"] = serverSeconds / runs / checks * 1000;
  if (serverSeconds > 0) state.counters["x_server"] = productSeconds / serverSeconds;
  if (repetition < at100.size() && at100[repetition] > 0)
    state.counters["x_100"] = perCheck / at100[repetition];
  state.counters["requests_per_check"] = double(requests) / runs / checks;
  state.counters["main_cpu_ms_per_check"] = mainCpuSeconds / runs / checks * 1000;
  state.counters["allocs_per_check"] = double(allocations) / runs / checks;
  state.SetItemsProcessed(state.iterations() * checks);
}

BENCHMARK(BM_PayrollEndToEnd)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(3000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min",
                        [](const std::vector<double>& v) {
                          return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
                        })
    ->ComputeStatistics("max", [](const std::vector<double>& v) {
      return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
    });

}  // namespace payroll_end_to_end_bench

// The program's operator new and delete count their calls (see above); they allocate with
// the C library.
void* operator new(std::size_t size) { return payroll_end_to_end_bench::CountedNew(size); }
void* operator new[](std::size_t size) { return payroll_end_to_end_bench::CountedNew(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return payroll_end_to_end_bench::CountedNew(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return operator new(size, std::nothrow);
}
void* operator new(std::size_t size, std::align_val_t align) {
  return payroll_end_to_end_bench::CountedAlignedNew(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return payroll_end_to_end_bench::CountedAlignedNew(size, align);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
