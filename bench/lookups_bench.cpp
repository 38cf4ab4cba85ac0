// Load-time lookups: 100,000 employee rows loaded from a packet, each filling a lookup
// column from a 10,000-row company dataset through the sorted load-time cache; against a
// plain sorted-vector lookup of the same keys (lower_bound, copy the text) and against the
// same load without a lookup column, in the same run. Items are rows. The sorted-vector
// baseline does the lookups alone: compare it with BM_LoadWithCachedLookup less
// BM_LoadWithoutLookup.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "classlib/dataset/data_packet.h"
#include "data/datasets/client_dataset.h"

namespace qx::lookups_bench {

using zb::TFieldType;
using zb::Variant;

constexpr int32_t kRows = 100000;
constexpr int32_t kEntries = 10000;

int32_t KeyOfRow(int32_t row) { return int32_t((int64_t{row} * 7919) % kEntries) + 1; }
std::string NameOf(int32_t key) { return "Company " + std::to_string(key); }

Ref<TqxClientDataSet> Companies() {
  auto co = zb::Construct<TqxClientDataSet>();
  co->SetName("CO");
  co->FieldDefs().Add("CO_NBR", TFieldType::ftInteger);
  co->FieldDefs().Add("NAME", TFieldType::ftString, 40);
  co->CreateDataSet();
  co->SetLogChanges(false);
  for (int32_t k = kEntries; k >= 1; --k) co->AppendRecord({Variant(k), Variant(NameOf(k))});
  return co;
}

Ref<zb::IQxDualStream> EmployeePacket() {
  auto source = zb::Construct<TqxClientDataSet>();
  source->FieldDefs().Add("EE_NBR", TFieldType::ftInteger);
  source->FieldDefs().Add("CO_NBR", TFieldType::ftInteger);
  source->CreateDataSet();
  source->SetLogChanges(false);
  for (int32_t r = 0; r < kRows; ++r) source->AppendRecord({Variant(r + 1), Variant(KeyOfRow(r))});
  return zb::WriteDataPacket(source.get(), true, true, false);
}

Ref<TqxClientDataSet> Employees(TqxClientDataSet* lookupInto) {
  auto ee = zb::Construct<TqxClientDataSet>();
  ee->SetName("EE");
  ee->AddField("EE_NBR", TFieldType::ftInteger);
  ee->AddField("CO_NBR", TFieldType::ftInteger);
  if (lookupInto) {
    zb::TzbField* f = ee->AddField("CO_NAME", TFieldType::ftString, 40, zb::TFieldKind::fkLookup);
    f->LookupDataSet = lookupInto;
    f->KeyFields = "CO_NBR";
    f->LookupKeyFields = "CO_NBR";
    f->LookupResultField = "NAME";
  }
  return ee;
}

void Load(benchmark::State& state, bool withLookup) {
  auto co = Companies();
  auto packet = EmployeePacket();
  auto ee = Employees(withLookup ? co.get() : nullptr);
  for (auto _ : state) {
    ee->PrepareLookups();
    ee->Close();
    packet->SetPosition(0);
    ee->LoadFromDataPacket(packet);
    ee->UnprepareLookups();
  }
  if (withLookup) {
    ee->Last();
    if (ee->FieldByName("CO_NAME")->AsString() != NameOf(KeyOfRow(kRows - 1)))
      state.SkipWithError("wrong lookup text");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_LoadWithCachedLookup(benchmark::State& state) { Load(state, true); }
void BM_LoadWithoutLookup(benchmark::State& state) { Load(state, false); }

// Baseline: the lookups alone over a plain sorted vector of (key, text).
void BM_SortedVectorLookup(benchmark::State& state) {
  std::vector<std::pair<int32_t, std::string>> table;
  for (int32_t k = kEntries; k >= 1; --k) table.emplace_back(k, NameOf(k));
  std::sort(table.begin(), table.end());
  std::vector<std::string> out(kRows);
  for (auto _ : state) {
    for (int32_t r = 0; r < kRows; ++r) {
      int32_t key = KeyOfRow(r);
      auto it = std::lower_bound(table.begin(), table.end(), key,
                                 [](const auto& e, int32_t k) { return e.first < k; });
      out[size_t(r)] = it != table.end() && it->first == key ? it->second : std::string();
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_LoadWithCachedLookup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadWithoutLookup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortedVectorLookup)->Unit(benchmark::kMillisecond);

}  // namespace qx::lookups_bench
