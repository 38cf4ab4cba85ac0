// 100,000 client and company pairs of a "ClCoNbr" text parsed into the Rebuild VMR History
// task's sorted list (duplicates ignored), then the task written in its plain form and read
// back by a new proxy; against the raw baseline of the same pairs put into a std::set and
// written length-prefixed, then read back into another set. The pairs come in no sorted
// order, so a list that inserted each line in place would be quadratic.
#include <benchmark/benchmark.h>

#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include "classlib/runtime/startup.h"
#include "classlib/stream/dual_stream.h"
#include "tasks/types/tax_returns_tasks.h"

namespace vmr_history_bench {

constexpr int kVmrBenchPairs = 100000;

std::string VmrBenchText() {
  std::string text;
  for (int i = 0; i < kVmrBenchPairs; ++i) {
    if (i) text += ',';
    text += std::to_string(int64_t(i) * 7919 % kVmrBenchPairs + 1);
    text += ',';
    text += std::to_string(i % 50 + 1);
  }
  return text;
}

void BM_RawSetOfPairsRoundTrip(benchmark::State& state) {
  const std::string text = VmrBenchText();
  for (auto _ : state) {
    std::set<std::string> pairs;
    std::string_view rest = text;
    while (!rest.empty()) {
      size_t first = rest.find(',');
      size_t second = rest.find(',', first + 1);
      std::string_view pair = rest.substr(0, second);
      pairs.emplace(pair);
      rest = second == std::string_view::npos ? std::string_view() : rest.substr(second + 1);
    }
    std::string form;
    for (const std::string& line : pairs) {
      const uint32_t size = uint32_t(line.size());
      form.append(reinterpret_cast<const char*>(&size), 4);
      form += line;
    }
    std::set<std::string> back;
    for (size_t at = 0; at < form.size();) {
      uint32_t size;
      std::memcpy(&size, form.data() + at, 4);
      back.emplace_hint(back.end(), form.data() + at + 4, size);
      at += 4 + size;
    }
    if (back.size() != size_t(kVmrBenchPairs)) state.SkipWithError("pairs lost");
    benchmark::DoNotOptimize(back);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kVmrBenchPairs);
}
BENCHMARK(BM_RawSetOfPairsRoundTrip)->Unit(benchmark::kMillisecond);

void BM_VmrHistoryPairsRoundTrip(benchmark::State& state) {
  zb::InitClassLibrary();
  const zb::AnsiString text = VmrBenchText();
  for (auto _ : state) {
    zb::Ref<qx::TqxRebuildVMRHistoryTaskProxy> task =
        zb::Construct<qx::TqxRebuildVMRHistoryTaskProxy>();
    qx::AddClCoPairs(text, *task->GetClCoList());
    zb::Ref<zb::IQxDualStream> form = zb::TMemStream::Create();
    task->WriteToStream(*form);
    form->SetPosition(0);
    zb::Ref<qx::TqxRebuildVMRHistoryTaskProxy> back =
        zb::Construct<qx::TqxRebuildVMRHistoryTaskProxy>();
    back->ReadFromStream(*form);
    if (back->GetClCoList()->GetCount() != kVmrBenchPairs) state.SkipWithError("pairs lost");
    benchmark::DoNotOptimize(back);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kVmrBenchPairs);
}
BENCHMARK(BM_VmrHistoryPairsRoundTrip)->Unit(benchmark::kMillisecond);

}  // namespace vmr_history_bench
