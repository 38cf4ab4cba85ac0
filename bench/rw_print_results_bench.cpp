// Printing report results: the facade's PrintResults of 100 results of 100 KB each (a
// preview borrowed from the pool and given back cleared, one job) against the raw calls
// of the same job on an acquired preview proxy (ClearGroup, 100 AddToGroup, PrintGroup),
// both against the preview stand-in installed beside this program as "zbRWPreview.exe".

#include <benchmark/benchmark.h>

#include <string>

#include "classlib/stream/dual_stream.h"
#include "reportwriter/rw_facade.h"
#include "transport/transport_startup.h"

namespace rw_print_results_bench {

constexpr int kPrintBenchResults = 100;
constexpr size_t kPrintBenchResultBytes = 100 * 1024;

void StartPrintResultsBench() {
  static const bool started = [] {
    qx::InitTransport();
    return true;
  }();
  (void)started;
}

qx::Ref<qx::TrwReportResults> PrintBenchResults() {
  qx::Ref<qx::TrwReportResults> results = zb::Construct<qx::TrwReportResults>();
  for (int i = 0; i < kPrintBenchResults; ++i) {
    qx::Ref<zb::TMemStream> data = zb::TMemStream::Create();
    data->SetAsString(std::string(kPrintBenchResultBytes, char('a' + i % 26)));
    results->AddResult("Report " + std::to_string(i), qx::TReportType::rtReport, data);
  }
  return results;
}

void BM_RWFacadePrintResults(benchmark::State& state) {
  StartPrintResultsBench();
  qx::Ref<qx::TqxRWConnectionPool> pool = qx::TqxRWConnectionPool::Create();
  qx::TrwFacadeEnvironment env;
  env.pool = [pool] { return qx::Ref<qx::IqxRWConnectionPool>(pool); };
  qx::Ref<qx::TqxReportWriterProxy> facade = qx::TqxReportWriterProxy::Create(env);
  qx::Ref<qx::TrwReportResults> results = PrintBenchResults();
  qx::TqxRWPrinterRec printer;
  facade->PrintResults(*results, 0, printer, "Job");  // the preview process is started
  for (auto _ : state) facade->PrintResults(*results, 0, printer, "Job");
  state.counters["results"] = kPrintBenchResults;
}
BENCHMARK(BM_RWFacadePrintResults)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RWRawPrintGroup(benchmark::State& state) {
  StartPrintResultsBench();
  qx::Ref<qx::TqxRWConnectionPool> pool = qx::TqxRWConnectionPool::Create();
  qx::Ref<zb::IzbObjectFromPool> proxy = pool->Acquire(qx::kRWPreview);
  qx::Ref<qx::IrwPreviewApp> preview = zb::As<qx::IrwPreviewApp>(proxy);
  qx::Ref<qx::TrwReportResults> results = PrintBenchResults();
  qx::TrwPrintJobInfo job;
  job.PrintJobName = "Job";
  job.Copies = 1;
  qx::TrwReportResultInfo info;
  info.FormatType = 1;
  for (auto _ : state) {
    preview->ClearGroup();
    for (int32_t i = 0; i < results->Count(); ++i) {
      info.Name = results->GetItem(i)->ReportName;
      preview->AddToGroup(results->GetItem(i)->Data, info, job);
    }
    preview->PrintGroup(job);
  }
  preview = nullptr;
  pool->Release(proxy);
}
BENCHMARK(BM_RWRawPrintGroup)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace rw_print_results_bench
