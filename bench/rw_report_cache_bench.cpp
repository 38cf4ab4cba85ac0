// Loading a cached stored report with the version check, over loopback: the client
// connection logged in to the test broker, whose database service is the fake server. The
// report is 1 MB once inflated. The product: LoadReportData of the cached report with the
// version check (one creation-date query, the cache row, the inflate into the caller's
// stream). The baseline, in the same run: the bare creation-date query through the same
// connection plus inflating the same stored bytes. The product benchmark reports its time
// per iteration over the baseline's as "x_baseline" (run the baseline first). The program
// has its own main, which releases the loopback set-up before the program ends.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "bench_support.h"
#include "data/datasets/client_dataset.h"
#include "data/views/custom_views.h"
#include "loopback_data_world.h"
#include "reportwriter/rw_utils.h"
#include "transport/payload_codec.h"

namespace rw_report_cache_bench {

using qx::AnsiString;
using zb::Ref;
using zb::Variant;

constexpr int32_t kReportNbr = 7;
constexpr size_t kReportBytes = 1 << 20;

// 1 MB of report-like text: lines of numbered fields.
std::string ReportText() {
  std::string text;
  text.reserve(kReportBytes);
  for (uint32_t i = 0; text.size() < kReportBytes; ++i)
    text += "Field" + std::to_string(i) + "=" + std::to_string(i * 2654435761u) + ";\r\n";
  text.resize(kReportBytes);
  return text;
}

// The shared loopback world with one report stored on the fake server.
struct CacheWorld : qx::bench::LoopbackDataWorld {
  CacheWorld() : LoopbackDataWorld("qx-rw-cache-bench", "ReportCacheBench", {1}) {
    qx::InitClientComponents();
    qx::InitCustomViews();
    qx::ContextDBAccess()->SetCurrentClient(1);

    plain = ReportText();
    packed = qx::DeflateBytes(plain, 3);
    server.Insert(0, "SY_REPORT_WRITER_REPORTS",
                  {{"SY_REPORT_WRITER_REPORTS_NBR", Variant(kReportNbr)},
                   {"REPORT_DESCRIPTION", Variant("Bench report")},
                   {"REPORT_TYPE", Variant("B")},
                   {"REPORT_FILE", Variant::ByteArray(packed.data(), packed.size())},
                   {"REPORT_STATUS", Variant("A")},
                   {"MEDIA_TYPE", Variant("L")},
                   {"CREATION_DATE", Variant::Date(44000.5)}});
    // The first load logs in and fills the cache; the runs measure the cached path.
    Ref<zb::TMemStream> stream = zb::TMemStream::Create();
    qx::LoadReportData(kReportNbr, "S", true, *stream);
  }
  ~CacheWorld() {
    qx::FiniReportCache();
    qx::FiniCustomViews();
    qx::FiniClientComponents();
  }

  std::string plain, packed;
};

std::unique_ptr<CacheWorld> g_cacheWorld;

CacheWorld& TheCacheWorld() { return qx::bench::SharedWorld(g_cacheWorld); }

double g_rawLoad = 0;

using qx::bench::SecondsPerIteration;

void BM_RawDateQueryAndInflate(benchmark::State& state) {
  CacheWorld& w = TheCacheWorld();
  Ref<zb::IzbListOfValues> params = zb::Construct<zb::TzbListOfValues>();
  params->AddValue("dat", Variant(AnsiString("now")));
  const AnsiString sql =
      "select creation_date from SY_report_writer_reports_hist(:dat) where "
      "SY_report_writer_reports_nbr = " +
      std::to_string(kReportNbr);
  std::chrono::steady_clock::duration total{};
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    Ref<qx::TqxClientDataSet> rows = zb::Construct<qx::TqxClientDataSet>();
    qx::RunCustomQuery(*rows, sql, 'S', params);
    benchmark::DoNotOptimize(rows->FieldByName("creation_date")->AsFloat());
    std::string inflated = qx::InflateBytes(w.packed);
    benchmark::DoNotOptimize(inflated.data());
    total += std::chrono::steady_clock::now() - start;
  }
  g_rawLoad = SecondsPerIteration(total, state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kReportBytes));
}

void BM_LoadCachedReportWithVersionCheck(benchmark::State& state) {
  CacheWorld& w = TheCacheWorld();
  Ref<zb::TMemStream> stream = zb::TMemStream::Create();
  const size_t loads = w.server.Loads().size();
  std::chrono::steady_clock::duration total{};
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    qx::LoadReportData(kReportNbr, "S", true, *stream);
    total += std::chrono::steady_clock::now() - start;
  }
  if (w.server.Loads().size() != loads + size_t(state.iterations()))
    state.SkipWithError("a cached load sent more than the creation-date query");
  if (stream->Size() != int32_t(kReportBytes) || stream->GetAsString() != w.plain)
    state.SkipWithError("the loaded report differs");
  if (g_rawLoad > 0)
    state.counters["x_baseline"] = SecondsPerIteration(total, state.iterations()) / g_rawLoad;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kReportBytes));
}

BENCHMARK(BM_RawDateQueryAndInflate)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_LoadCachedReportWithVersionCheck)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace rw_report_cache_bench
