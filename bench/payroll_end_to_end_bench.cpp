// A whole payroll of 1,000 checks end to end over loopback: the client connection logged in
// to the test broker, whose database service is the fake server with the end-to-end company
// of 1,000 employees (tests/support/payroll/payroll_over_loopback.h). The payroll is opened,
// its batch refreshed and every check calculated and saved, one commit per check.
// Baseline, in the same run: the fake server's own work for the same requests. Every
// request the broker handed to the server during the product run is kept; a second server
// seeded with the same company answers them in order, in process (no client, no transport,
// no calculation), and must end with the same stored nets. The baseline runs after the
// product (it replays its requests) and reports the product's time over its own as
// "x_baseline"; the product reports "requests_per_check". One iteration each: a payroll
// is calculated once. The program has its own main, which releases the loopback set-up
// before the program ends.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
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

constexpr int kEndToEndBenchChecks = 1000;

// The fake server as the end-to-end test sees it: the dictionary's tables, the named
// queries, the company and the server's clock on the check date.
qx::test::TEndToEndCompany SeedEndToEndBenchServer(qx::test::TFakeDBServer& server) {
  qx::test::RegisterDictionaryTables(server);
  qx::test::WidenHandWrittenTables(server);
  qx::test::AddEndToEndQueries(server);
  qx::test::TEndToEndCompany company = qx::test::BuildEndToEndCompany(server, kEndToEndBenchChecks);
  server.SetNow(qx::test::TEndToEndCompany::kCheckDay + 0.4);
  return company;
}

struct PayrollEndToEndBenchWorld : qx::bench::LoopbackDataWorld {
  PayrollEndToEndBenchWorld()
      : LoopbackDataWorld("qx-payroll-e2e-bench", "PayrollEndToEndBench", {1}, [](qx::IqxModuleRegister& reg) {
          qx::RegisterGlobalFlagsManagerModule(reg);
          qx::RegisterPayrollProcessingModule(reg);
          qx::RegisterPayrollCalculationModule(reg);
        }) {
    qx::InitDictionary();
    qx::InitClientComponents();
    qx::InitCustomViews();
    qx::ContextDBAccess()->SetCurrentClient(1);
    company = SeedEndToEndBenchServer(server);
    replayServer = std::make_unique<qx::test::TFakeDBServer>();
    SeedEndToEndBenchServer(*replayServer);
    // The server's requests are kept for the baseline while `recording` is set.
    broker.SetHandler(&qx::test::TFakeDBServer::Serves, [this](const zb::Ref<qx::IqxDatagram>& request) {
      {
        std::lock_guard<std::mutex> guard(recordLock);
        if (recording) recorded.push_back(request);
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

  qx::test::TEndToEndCompany company;
  std::unique_ptr<qx::test::TFakeDBServer> replayServer;
  std::mutex recordLock;
  bool recording = false;
  std::vector<zb::Ref<qx::IqxDatagram>> recorded;
};

std::unique_ptr<PayrollEndToEndBenchWorld> g_endToEndWorld;

PayrollEndToEndBenchWorld& EndToEndBenchWorld() {
  return qx::bench::SharedWorld(g_endToEndWorld);
}

double g_endToEndProductSeconds = 0;

void BM_PayrollEndToEnd(benchmark::State& state) {
  PayrollEndToEndBenchWorld& w = EndToEndBenchWorld();
  qx::IqxPayrollCalculation& module = *qx::ContextPayrollCalculation();
  std::chrono::steady_clock::duration total{};
  int64_t requests = 0;
  for (auto _ : state) {
    const int64_t before = w.server.Requests();
    {
      std::lock_guard<std::mutex> guard(w.recordLock);
      w.recording = true;
    }
    const auto start = std::chrono::steady_clock::now();
    qx::test::OpenAndRefreshEndToEndPayroll(module, w.company);
    for (const qx::test::TEndToEndEmployee& e : w.company.employees) module.CalculateCheck(e.check, true, true, true, false);
    total += std::chrono::steady_clock::now() - start;
    {
      std::lock_guard<std::mutex> guard(w.recordLock);
      w.recording = false;
    }
    requests += w.server.Requests() - before;
  }
  // Employee 1's check by hand: 640.00 less 134.02 of taxes (federal 53.00, OASDI 39.68,
  // Medicare 9.28, state 26.86, SDI 3.20, SUI 2.00 on the 200.00 left of its wage base),
  // 55.55 of child support and a deposit of 20 % (90.09).
  const zb::Variant net = w.server.Value(1, "PR_CHECK", w.company.employees[1].check, "NET_WAGES");
  if (std::llround(net.AsDouble() * 100) != 36034)
    state.SkipWithError("employee 1's net is not 360.34");
  g_endToEndProductSeconds = qx::bench::SecondsPerIteration(total, state.iterations());
  state.counters["requests_per_check"] = double(requests) / double(state.iterations() * kEndToEndBenchChecks);
  state.SetItemsProcessed(state.iterations() * kEndToEndBenchChecks);
}

void BM_RawServerWorkOfThePayroll(benchmark::State& state) {
  PayrollEndToEndBenchWorld& w = EndToEndBenchWorld();
  if (w.recorded.empty()) {
    state.SkipWithError("run BM_PayrollEndToEnd first: the baseline replays its requests");
    return;
  }
  std::chrono::steady_clock::duration total{};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (const zb::Ref<qx::IqxDatagram>& request : w.recorded) benchmark::DoNotOptimize(w.replayServer->Handle(request));
    total += std::chrono::steady_clock::now() - start;
  }
  for (const qx::test::TEndToEndEmployee& e : w.company.employees)
    if (w.replayServer->Value(1, "PR_CHECK", e.check, "NET_WAGES") != w.server.Value(1, "PR_CHECK", e.check, "NET_WAGES")) {
      state.SkipWithError("the replayed requests stored other nets");
      break;
    }
  const double raw = qx::bench::SecondsPerIteration(total, state.iterations());
  if (raw > 0 && g_endToEndProductSeconds > 0) state.counters["x_baseline"] = g_endToEndProductSeconds / raw;
  state.counters["requests"] = double(w.recorded.size());
  state.SetItemsProcessed(state.iterations() * kEndToEndBenchChecks);
}

BENCHMARK(BM_PayrollEndToEnd)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawServerWorkOfThePayroll)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace payroll_end_to_end_bench
