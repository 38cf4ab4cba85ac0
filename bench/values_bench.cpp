// Report results carrying 50 MB of produced data: a round trip through SaveToStream and
// LoadFromStream against the raw baseline of the two copies such a trip needs at least
// (into the stream form, and out of it into a new data stream). Targets: under 200 ms per
// trip and at most two copies of the data (the ratio to the baseline stays near 1).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "classlib/runtime/startup.h"
#include "classlib/stream/dual_stream.h"
#include "framework/values/report_results.h"

namespace values_bench {

constexpr int32_t kDataSize = 50 << 20;

zb::Ref<zb::IQxDualStream> MakeData() {
  zb::Ref<zb::IQxDualStream> data = zb::TMemStream::Create();
  data->SetSize(kDataSize);
  std::memset(data->Memory(), 'r', size_t(kDataSize));
  data->SetPosition(0);
  return data;
}

void BM_RawTwoCopies(benchmark::State& state) {
  zb::Ref<zb::IQxDualStream> data = MakeData();
  for (auto _ : state) {
    auto* form = static_cast<uint8_t*>(std::malloc(size_t(kDataSize) + 64));
    if (!form) throw std::bad_alloc();
    std::memcpy(form + 32, data->Memory(), size_t(kDataSize));
    auto* back = static_cast<uint8_t*>(std::malloc(size_t(kDataSize)));
    if (!back) throw std::bad_alloc();
    std::memcpy(back, form + 32, size_t(kDataSize));
    benchmark::DoNotOptimize(back);
    std::free(back);
    std::free(form);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kDataSize);
}
BENCHMARK(BM_RawTwoCopies)->Unit(benchmark::kMillisecond);

void BM_ResultsRoundTrip(benchmark::State& state) {
  zb::InitClassLibrary();
  zb::Ref<qx::TrwReportResults> results = zb::Construct<qx::TrwReportResults>();
  results->AddResult("Payroll Register", qx::TReportType::rtReport, MakeData());
  for (auto _ : state) {
    zb::Ref<zb::IQxDualStream> stream = results->SaveToStream();
    stream->SetPosition(0);
    zb::Ref<qx::TrwReportResults> back = qx::TrwReportResults::CreateFromStream(stream);
    if (!back->GetItem(0)->Data || back->GetItem(0)->Data->Size() != kDataSize)
      state.SkipWithError("data lost");
    benchmark::DoNotOptimize(back);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kDataSize);
}
BENCHMARK(BM_ResultsRoundTrip)->Unit(benchmark::kMillisecond);

}  // namespace values_bench
