// Sorting results into mail boxes: ProcessReportResults of 5,000 results for one client
// and one group on the in-process bench (the fake database server behind the proxy seam,
// the fake mail-room store in a temporary folder), against a raw baseline in the same run:
// the same 5,000 StoreFile calls plus one direct save of the same content and option rows.
// The product's time per iteration over the baseline's is reported as "x_baseline" (the
// baseline runs first, in registration order); "saves" is the number of save requests of
// one call, which must stay at one per transaction (two). Each program runs on a bench of
// its own, from empty tables.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "bench_support.h"
#include "classlib/util/text_utils.h"
#include "data/datasets/dataset_groups.h"
#include "data/tables/dd_database.h"
#include "framework/core/mainboard.h"
#include "mailroom/engine/vmr_result_sorter.h"
#include "mailroom/engine/vmr_tags.h"
#include "mailroom/model/vmr_class_registry.h"
#include "support/mailroom/bench_classes.h"
#include "support/mailroom/mailroom_fixture.h"

namespace vmr_sorting_bench {

constexpr int kSortingBenchResults = 5000;

class SortingBenchWorld : public qx::test::MailroomOnFakeDB {
 public:
  SortingBenchWorld() {
    SetUp();
    qx::Mainboard()->ActivateModules();
    qx::RegisterVmrClass(qx::test::TVmrBenchMethod::StaticClass());
    qx::RegisterVmrClass(qx::test::TVmrBenchMedia::StaticClass());
    world->ServiceBureau();
    world->Client();
    const int32_t method = DefineMethod("TVmrBenchMethod", "TVmrUspsService");
    const int32_t media = DefineMedia("TVmrBenchMedia");
    group = world->Insert(1, "CL_MAIL_BOX_GROUP",
                          {{"DESCRIPTION", zb::Variant(zb::AnsiString("Group"))},
                           {"AUTO_RELEASE_TYPE", zb::Variant(zb::AnsiString("N"))},
                           {"PRIM_SB_DELIVERY_METHOD_NBR", zb::Variant(method)},
                           {"PRIM_SB_MEDIA_TYPE_NBR", zb::Variant(media)}});
  }
  ~SortingBenchWorld() override {
    qx::Mainboard()->DeactivateModules();
    TearDown();
  }
  void TestBody() override {}
  qx::test::TFakeDBServer& Server() { return server; }
  qx::test::TFakeVmrRemote& Remote() { return *vmrRemote; }

  zb::Ref<qx::TrwReportResults> Results() {
    zb::Ref<qx::TrwReportResults> set = zb::Construct<qx::TrwReportResults>();
    set->Descr = "Bench";
    for (int i = 0; i < kSortingBenchResults; ++i) {
      qx::TrwReportResult* r = set->AddResult("Report", qx::TReportType::rtReport,
                                              qx::test::MailroomBytesStream("result data"));
      r->VmrTag = qx::VmrGroupTag(1, group);
    }
    return set;
  }
  qx::TddTable& Shared(const char* name) {
    zb::Ref<qx::TddTable> table = qx::GetDictionaryTable(*qx::GetDatabaseClassByTableName(name),
                                                         qx::GetTableClassByName(name));
    return *table;
  }

  int32_t group = 0;
  uint32_t draw = 0;
};

std::unique_ptr<SortingBenchWorld> g_sortingWorld;

SortingBenchWorld& TheSortingWorld() { return qx::bench::SharedWorld(g_sortingWorld); }

double g_rawSorting = 0;

using qx::bench::SecondsPerIteration;

void BM_RawStoreAndOneSave(benchmark::State& state) {
  g_sortingWorld.reset();  // from empty tables, as the product's run
  SortingBenchWorld& w = TheSortingWorld();
  std::chrono::steady_clock::duration total{};
  for (auto _ : state) {
    state.PauseTiming();
    zb::Ref<qx::TrwReportResults> set = w.Results();
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    qx::TddTable& contents = w.Shared("SB_MAIL_BOX_CONTENT");
    qx::TddTable& options = w.Shared("SB_MAIL_BOX_OPTION");
    const qx::TArrayDS tables{zb::Ref<qx::TqxClientDataSet>(&contents),
                              zb::Ref<qx::TqxClientDataSet>(&options)};
    for (const auto& d : tables) {
      d->Close();
      qx::SetDataSetCondition(*d, "1=0", true);
    }
    qx::OpenDataSets(tables);
    for (int i = 0; i < set->Count(); ++i) {
      qx::TrwReportResult* r = set->GetItem(i);
      const zb::AnsiString name = w.Remote().StoreFile(
          "1\\raw\\" + zb::IntToHex(w.draw++, 8) + ".rwa", zb::Ref<zb::IInterface>(r->Data), true);
      contents.Append();
      contents.FieldByName("SB_MAIL_BOX_NBR")->SetAsInteger(1);
      contents.FieldByName("DESCRIPTION")->SetAsString(zb::AnsiString(228, ' '));
      contents.FieldByName("MEDIA_TYPE")->SetAsString("U");
      contents.FieldByName("FILE_NAME")->SetAsString(name);
      contents.FieldByName("PAGE_COUNT")->SetAsInteger(0);
      contents.Post();
      const int32_t content = contents.FieldByName("SB_MAIL_BOX_CONTENT_NBR")->AsInteger();
      for (const char* tag : {"LAYERS", "REPORT_TYPE"}) {
        options.Append();
        options.FieldByName("SB_MAIL_BOX_NBR")->SetAsInteger(1);
        options.FieldByName("SB_MAIL_BOX_CONTENT_NBR")->SetAsInteger(content);
        options.FieldByName("OPTION_TAG")->SetAsString(tag);
        options.FieldByName("OPTION_INTEGER_VALUE")->SetAsInteger(1);
        options.Post();
      }
    }
    qx::ApplyDataSetChanges(tables);
    total += std::chrono::steady_clock::now() - start;
  }
  g_rawSorting = SecondsPerIteration(total, state.iterations());
}
BENCHMARK(BM_RawStoreAndOneSave)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ProcessReportResults(benchmark::State& state) {
  // A fresh bench: the fake's cost of a save grows with the rows already stored, so both
  // programs start from empty tables.
  g_sortingWorld.reset();
  SortingBenchWorld& w = TheSortingWorld();
  qx::TVmrSortingHooks hooks;
  hooks.Wait = [] {};
  hooks.Random = [&w] { return w.draw++; };
  std::chrono::steady_clock::duration total{};
  int32_t saves = 0;
  for (auto _ : state) {
    state.PauseTiming();
    zb::Ref<qx::TrwReportResults> set = w.Results();
    const int32_t before = w.Server().Commits();
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    qx::TVmrSettings settings;
    qx::TVmrResultSorter sorter(settings, hooks);
    const bool routed = sorter.ProcessReportResults(*set, false);
    total += std::chrono::steady_clock::now() - start;
    saves = w.Server().Commits() - before;
    if (!routed || set->Count() != 0) state.SkipWithError("results were not sorted");
    if (saves != 2) state.SkipWithError("not one save request per transaction");
  }
  state.counters["saves"] = saves;
  if (g_rawSorting > 0)
    state.counters["x_baseline"] = SecondsPerIteration(total, state.iterations()) / g_rawSorting;
}
BENCHMARK(BM_ProcessReportResults)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace vmr_sorting_bench
