// Lists of named values and parameter collections: build, write and read; look-ups by name
// in a large collection. Each against a raw baseline in the same run (a std::map with the
// same case-insensitive ordering, and a plain vector of pairs written to the same stream).
// Look-ups are run over collections of 1k and 100k items to show they do not grow linearly.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "classlib/object/list_of_values.h"
#include "classlib/object/object_factory.h"
#include "classlib/object/params_collection.h"

namespace zb::collections_bench {

AnsiString Name(int i) { return "Param" + std::to_string(i); }

struct NoCaseLess {
  bool operator()(const AnsiString& a, const AnsiString& b) const noexcept {
    return AnsiCompareText(a, b) < 0;
  }
};

Ref<TzbListOfValues> BuildList(int n) {
  Ref<TzbListOfValues> list = Construct<TzbListOfValues>();
  for (int i = 0; i < n; ++i) list->AddValue(Name(i), int32_t(i));
  return list;
}

// A copy of `obj` written to a memory stream and read back into a new object.
template <class T>
Ref<T> WrittenAndRead(T& obj) {
  Ref<IQxDualStream> stream = TMemStream::Create();
  obj.WriteToStream(*stream);
  stream->SetPosition(0);
  Ref<T> read = Construct<T>();
  read->ReadFromStream(*stream);
  return read;
}

void BM_ListOfValuesBuildWriteRead(benchmark::State& state) {
  InitObjectFactory();
  const int n = int(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(WrittenAndRead(*BuildList(n))->GetCount());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ListOfValuesBuildWriteRead)->Arg(1000);

// Baseline: the same names and values in a map and a vector, written and read with the
// same primitives.
void BM_RawPairsBuildWriteRead(benchmark::State& state) {
  const int n = int(state.range(0));
  for (auto _ : state) {
    std::map<AnsiString, int32_t, NoCaseLess> map;
    for (int i = 0; i < n; ++i) map.emplace(Name(i), i);
    Ref<IQxDualStream> stream = TMemStream::Create();
    stream->WriteInteger(int32_t(map.size()));
    for (const auto& [k, v] : map) {
      stream->WriteShortString(k);
      stream->WriteVariant(Variant(v));
    }
    stream->SetPosition(0);
    std::map<AnsiString, Variant, NoCaseLess> read;
    for (int32_t i = stream->ReadInteger(); i > 0; --i) {
      AnsiString k = stream->ReadShortString();
      read.emplace(std::move(k), stream->ReadVariant());
    }
    benchmark::DoNotOptimize(read.size());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RawPairsBuildWriteRead)->Arg(1000);

// 100 items x 10 values.
void BM_ParamsCollectionBuildWriteRead(benchmark::State& state) {
  InitObjectFactory();
  for (auto _ : state) {
    Ref<TzbParamsCollection> pc = Construct<TzbParamsCollection>();
    for (int i = 0; i < 100; ++i) {
      Ref<IzbListOfValues> item = pc->AddItem(Name(i));
      for (int v = 0; v < 10; ++v) item->AddValue(Name(v), int32_t(v));
    }
    benchmark::DoNotOptimize(WrittenAndRead(*pc)->GetCount());
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ParamsCollectionBuildWriteRead);

// Look-ups by name (in another case than stored) in a collection of range(0) items.
void BM_CollectionLookup(benchmark::State& state) {
  const int n = int(state.range(0));
  Ref<TzbListOfValues> list = BuildList(n);
  std::vector<AnsiString> keys;
  for (int i = 0; i < 1024; ++i) keys.push_back(AnsiUpperCase(Name((i * 7919) % n)));
  size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(list->FindValue(keys[k++ & 1023]));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CollectionLookup)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_MapLookup(benchmark::State& state) {
  const int n = int(state.range(0));
  std::map<AnsiString, Ref<IInterface>, NoCaseLess> map;
  for (int i = 0; i < n; ++i) map.emplace(Name(i), nullptr);
  std::vector<AnsiString> keys;
  for (int i = 0; i < 1024; ++i) keys.push_back(AnsiUpperCase(Name((i * 7919) % n)));
  size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.find(keys[k++ & 1023]));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MapLookup)->Arg(1000)->Arg(10000)->Arg(100000);

}  // namespace zb::collections_bench
