// A Process Tax Payments component task with 500 clients, each holding a 100 KB parameter
// stream, written through the component stream and read back as a new component, against
// the raw baseline of the two copies such a trip needs at least (into the stream form and
// out of it into the new task's streams), over the same 50 MB, in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "classlib/runtime/startup.h"
#include "classlib/stream/dual_stream.h"
#include "tasks/types/task_types.h"
#include "tasks/types/tax_payments_task.h"

namespace tax_payments_bench {

constexpr int kBenchClients = 500;
constexpr int32_t kBenchParamsSize = 100 * 1024;

zb::Ref<qx::TPayTaxesQueueTask> MakeBenchPayTaxesTask() {
  zb::Ref<qx::TPayTaxesQueueTask> task = zb::TComponent::Create<qx::TPayTaxesQueueTask>(nullptr);
  for (int i = 0; i < kBenchClients; ++i) {
    qx::TPayTaxesTaskFilterItem* item = task->Filter->Add();
    item->ClNbr = i;
    char name[16];
    std::snprintf(name, sizeof name, "C%d", i);
    item->CustomClientNumber = name;
    zb::Ref<zb::IQxDualStream> params = zb::TMemStream::Create();
    params->SetSize(kBenchParamsSize);
    std::memset(params->Memory(), 'p' + (i % 8), size_t(kBenchParamsSize));
    params->SetPosition(0);
    item->PaymentParams = params;
  }
  return task;
}

void BM_RawParamsTwoCopies(benchmark::State& state) {
  std::vector<std::vector<uint8_t>> sources(kBenchClients,
                                            std::vector<uint8_t>(kBenchParamsSize, 'p'));
  const size_t total = size_t(kBenchClients) * size_t(kBenchParamsSize);
  for (auto _ : state) {
    auto* form = static_cast<uint8_t*>(std::malloc(total + size_t(kBenchClients) * 64));
    if (!form) throw std::bad_alloc();
    size_t at = 0;
    for (const std::vector<uint8_t>& source : sources) {
      std::memcpy(form + at, source.data(), source.size());
      at += source.size() + 64;
    }
    std::vector<uint8_t*> back(kBenchClients);
    at = 0;
    for (int i = 0; i < kBenchClients; ++i) {
      back[i] = static_cast<uint8_t*>(std::malloc(size_t(kBenchParamsSize)));
      if (!back[i]) throw std::bad_alloc();
      std::memcpy(back[i], form + at, size_t(kBenchParamsSize));
      at += size_t(kBenchParamsSize) + 64;
    }
    benchmark::DoNotOptimize(back.data());
    for (uint8_t* b : back) std::free(b);
    std::free(form);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(total));
}
BENCHMARK(BM_RawParamsTwoCopies)->Unit(benchmark::kMillisecond);

void BM_PayTaxesComponentRoundTrip(benchmark::State& state) {
  zb::InitClassLibrary();
  qx::RegisterTaskTypes();
  zb::Ref<qx::TPayTaxesQueueTask> task = MakeBenchPayTaxesTask();
  for (auto _ : state) {
    zb::Ref<zb::IQxDualStream> form = zb::TMemStream::Create();
    form->WriteComponent(task.get());
    form->SetPosition(0);
    zb::Ref<zb::TComponent> back = form->ReadNewComponent(nullptr);
    auto* copy = dynamic_cast<qx::TPayTaxesQueueTask*>(back.get());
    if (!copy || copy->Filter->Count() != kBenchClients ||
        copy->Filter->GetItem(kBenchClients - 1)->PaymentParams->Size() != kBenchParamsSize)
      state.SkipWithError("parameters lost");
    benchmark::DoNotOptimize(back);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBenchClients * kBenchParamsSize);
}
BENCHMARK(BM_PayTaxesComponentRoundTrip)->Unit(benchmark::kMillisecond);

}  // namespace tax_payments_bench
