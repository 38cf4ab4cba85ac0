// A printable task carrying 50 MB of report results: written in its plain form and read
// back by a new proxy, against the raw baseline of the two copies such a trip needs at
// least (into the stream form, and out of it into the new proxy's results), each into fresh
// memory filled as the product's streams fill it. Target: at
// most two copies of the data (the ratio to the baseline stays near 1).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "classlib/runtime/startup.h"
#include "classlib/stream/dual_stream.h"
#include "platform/memory_info.h"
#include "tasks/task_proxy.h"

namespace tasks_bench {

constexpr int32_t kTaskResultsSize = 50 << 20;

class TqxBenchPrintableTask : public qx::TQxPrintableTaskProxy {
  ZB_CLASS(TqxBenchPrintableTask, qx::TQxPrintableTaskProxy, "Task Bench Printable")
};

zb::Ref<TqxBenchPrintableTask> MakeTaskWithResults() {
  zb::Ref<TqxBenchPrintableTask> empty = zb::Construct<TqxBenchPrintableTask>();
  zb::Ref<zb::IQxDualStream> form = zb::TMemStream::Create();
  empty->WriteToStream(*form);
  form->SetSize(form->Size() - 4);  // the results' length 0
  form->SetPosition(form->Size());
  zb::Ref<zb::IQxDualStream> data = zb::TMemStream::Create();
  data->SetSize(kTaskResultsSize);
  std::memset(data->Memory(), 'r', size_t(kTaskResultsSize));
  form->WriteStream(data);
  form->SetPosition(0);
  zb::Ref<TqxBenchPrintableTask> task = zb::Construct<TqxBenchPrintableTask>();
  task->ReadFromStream(*form);
  return task;
}

// Fresh memory for one copy, filled as the product's large streams fill theirs: advised for
// huge pages, one page fault per 2 MiB (a plain malloc takes one per 4 KiB, and that, not
// the copying, made this floor slower than the product).
uint8_t* FreshBuffer(size_t size) {
  auto* p = static_cast<uint8_t*>(std::malloc(size));
  if (!p) throw std::bad_alloc();
  zb::platform::AdviseHugePages(p, size);
  return p;
}

void BM_RawTaskTwoCopies(benchmark::State& state) {
  uint8_t* data = FreshBuffer(size_t(kTaskResultsSize));
  std::memset(data, 'r', size_t(kTaskResultsSize));
  for (auto _ : state) {
    uint8_t* form = FreshBuffer(size_t(kTaskResultsSize) + 128);
    std::memcpy(form + 100, data, size_t(kTaskResultsSize));
    uint8_t* back = FreshBuffer(size_t(kTaskResultsSize));
    std::memcpy(back, form + 100, size_t(kTaskResultsSize));
    benchmark::DoNotOptimize(back);
    std::free(back);
    std::free(form);
  }
  std::free(data);
  state.SetBytesProcessed(int64_t(state.iterations()) * kTaskResultsSize);
}
BENCHMARK(BM_RawTaskTwoCopies)->Unit(benchmark::kMillisecond);

void BM_PrintableTaskRoundTrip(benchmark::State& state) {
  zb::InitClassLibrary();
  zb::Ref<TqxBenchPrintableTask> task = MakeTaskWithResults();
  for (auto _ : state) {
    zb::Ref<zb::IQxDualStream> form = zb::TMemStream::Create();
    task->WriteToStream(*form);
    form->SetPosition(0);
    zb::Ref<TqxBenchPrintableTask> back = zb::Construct<TqxBenchPrintableTask>();
    back->ReadFromStream(*form);
    if (!back->GetReportResults() || back->GetReportResults()->Size() != kTaskResultsSize)
      state.SkipWithError("results lost");
    benchmark::DoNotOptimize(back);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kTaskResultsSize);
}
BENCHMARK(BM_PrintableTaskRoundTrip)->Unit(benchmark::kMillisecond);

}  // namespace tasks_bench
