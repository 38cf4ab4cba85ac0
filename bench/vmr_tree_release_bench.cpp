// Releasing a mail-box tree: ReleaseMailBoxTree of a tree of 200 boxes holding 2,000
// contents on the in-process bench (the fake database server behind the proxy seam, the
// fake mail-room store in a temporary folder), against a raw baseline in the same run: the
// same reads (owner, tree list, print location, the tree's boxes, the tree's option rows
// and content rows), the same row lock and one save of the stamped boxes in one
// transaction, issued directly to the fake server. The product's time per iteration over
// the baseline's is reported as "x_baseline" (the baseline runs first, in registration
// order). "requests" counts every request the fake server is sent during one release (of
// any method: loads, saves, routines, the clock), "saves" the save requests; neither may
// depend on the tree's size: a 20-box tree is released, reverted and released again first,
// and the program fails (exit 1, no figures) when a release of the 200-box tree needs a
// different number of requests or more saves. The clock's own resynchronisation (at most
// every five minutes, whatever the tree) is counted in "requests" but left out of that
// comparison ("clock" shows it). Each side runs on a bench of its own, from empty tables;
// the tree is reverted between iterations outside the timing.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <utility>

#include "bench_support.h"
#include "classlib/util/text_utils.h"
#include "data/datasets/dataset_groups.h"
#include "data/exec_ds_wrapper.h"
#include "data/tables/dd_database.h"
#include "data/views/custom_views.h"
#include "framework/core/mainboard.h"
#include "framework/services/common_interfaces.h"
#include "mailroom/delivery/vmr_tree_release.h"
#include "mailroom/engine/vmr_tree_routines.h"
#include "mailroom/model/vmr_class_registry.h"
#include "support/mailroom/bench_classes.h"
#include "support/mailroom/mailroom_fixture.h"

namespace vmr_tree_release_bench {

constexpr int kTreeBenchBoxes = 200;
constexpr int kTreeBenchSmallBoxes = 20;
constexpr int kTreeBenchContentsPerBox = 10;
constexpr int32_t kTreeBenchFlags = 2;  // release and print

class TreeBenchWorld : public qx::test::MailroomOnFakeDB {
 public:
  explicit TreeBenchWorld(int boxCount) {
    SetUp();
    qx::Mainboard()->ActivateModules();
    qx::RegisterVmrClass(qx::test::TVmrBenchMethod::StaticClass());
    qx::RegisterVmrClass(qx::test::TVmrBenchMedia::StaticClass());
    qx::InstallVmrTreeRoutines();
    world->ServiceBureau();
    world->Client();
    const int32_t method = DefineMethod("TVmrBenchMethod", "TVmrUspsService");
    const int32_t media = DefineMedia("TVmrSeparatedPaperMediaType");
    // Ten children under each box in turn: a tree three levels deep for 200 boxes.
    boxes.push_back(Box(method, media, {{"DESCRIPTION", zb::Variant(zb::AnsiString("Top"))}}));
    for (int i = 1; i < boxCount; ++i)
      boxes.push_back(Box(method, media,
                          {{"UP_LEVEL_MAIL_BOX_NBR", zb::Variant(boxes[(i - 1) / 10])},
                           {"DESCRIPTION", zb::Variant("Box " + zb::IntToStr(i))}}));
    for (int32_t box : boxes)
      for (int c = 0; c < kTreeBenchContentsPerBox; ++c) AddContent(box, {});
  }
  ~TreeBenchWorld() override {
    qx::SetVmrTreeRoutines({}, {});
    qx::Mainboard()->DeactivateModules();
    TearDown();
  }
  void TestBody() override {}
  qx::test::TFakeDBServer& Server() { return server; }

  // Requests the server was sent so far, of every method; the clock's and the saves
  // (commits) among them.
  int64_t Requests() { return server.Requests(); }
  int64_t ClockRequests() { return server.ClockRequests(); }
  int64_t Saves() { return server.Commits(); }
  // Every box back to unreleased and unprinted, straight on the fake.
  void ClearStamps() {
    for (int32_t box : boxes)
      server.Update(
          0, "SB_MAIL_BOX", box,
          {{"RELEASED_TIME", zb::Variant::Null()}, {"PRINTED_TIME", zb::Variant::Null()}});
  }
  bool AllReleased() {
    return server.Count(0, "SB_MAIL_BOX", "RELEASED_TIME is not null") == int64_t(boxes.size());
  }

  std::vector<int32_t> boxes;
};

std::unique_ptr<TreeBenchWorld> g_treeWorld;
double g_rawTree = 0;
bool g_treeRequestsGrew = false;
// A release whose requests grew with the tree fails the program.
const bool kTreeReleaseBenchSteps =
    qx::bench::AddProgramSteps({}, [] { return g_treeRequestsGrew ? 1 : 0; });

// A world of its own; the previous one goes first (it uninstalls what the next installs).
TreeBenchWorld& FreshTreeWorld(int boxCount) {
  g_treeWorld.reset();
  return qx::bench::SharedWorld(g_treeWorld, boxCount);
}

using qx::bench::SecondsPerIteration;

qx::Ref<qx::TqxClientDataSet> TreeBenchSelect(const char* name, const zb::AnsiString& table,
                                              const zb::AnsiString& columns,
                                              const zb::AnsiString& condition,
                                              qx::TqxClientDataSet* into = nullptr) {
  qx::Ref<qx::TExecDSWrapper> wrapper = qx::TExecDSWrapper::Create(name);
  wrapper->SetMacro("TABLENAME", table);
  wrapper->SetMacro("COLUMNS", columns);
  wrapper->SetMacro("CONDITION", condition);
  qx::Ref<qx::TqxClientDataSet> rows(into);
  if (!rows) rows = zb::Construct<qx::TqxClientDataSet>();
  qx::RemoteServerDataModule::GetCustomBureauData(*rows, qx::Ref<qx::IExecDSWrapper>(wrapper));
  return rows;
}

// What a release of the tree needs from the server at the least, issued directly.
void RawTreeRelease(TreeBenchWorld& w) {
  const zb::AnsiString top = zb::IntToStr(w.boxes[0]);
  TreeBenchSelect("GenericSelectCurrentWithCondition", "SB_MAIL_BOX", "CL_NBR",
                  "SB_MAIL_BOX_NBR=" + top);
  qx::Ref<qx::TqxClientDataSet> list =
      TreeBenchSelect("GenericSelectWithCondition", "LIST_TOP_MAIL_BOXES2", "NBR", "UP_NBR=" + top);
  zb::AnsiString in;
  for (list->First(); !list->Eof(); list->Next())
    in += (in.empty() ? "" : ",") + zb::IntToStr(list->FieldByName("NBR")->AsInteger());
  qx::StartDBTransaction({qx::kDBKindServiceBureau});
  qx::Ref<qx::TExecDSWrapper> lock = qx::TExecDSWrapper::Create(";GenericUpdateWithCondition");
  lock->SetMacro("TABLENAME", "SB_MAIL_BOX");
  lock->SetMacro("ASSIGNLIST", "ACTIVE_RECORD='C'");
  lock->SetMacro("CONDITION", "ACTIVE_RECORD='C' and SB_MAIL_BOX_NBR in (" + in + ")");
  qx::Ref<qx::TqxClientDataSet> answer = zb::Construct<qx::TqxClientDataSet>();
  qx::RemoteServerDataModule::GetCustomBureauData(*answer, qx::Ref<qx::IExecDSWrapper>(lock));
  TreeBenchSelect("GenericSelectCurrentWithCondition", "SB_MAIL_BOX_OPTION", "OPTION_STRING_VALUE",
                  "SB_MAIL_BOX_NBR=" + top + " and OPTION_TAG='VMR_PRINT_LOCATIONS'");
  qx::Ref<qx::TqxClientDataSet> boxes = zb::Construct<qx::TqxClientDataSet>();
  boxes->SetProviderName("SB_CUSTOM_PROV");
  boxes->SaveTableName = "SB_MAIL_BOX";
  TreeBenchSelect("GenericSelectCurrentWithCondition", "SB_MAIL_BOX", "*",
                  "SB_MAIL_BOX_NBR in (" + in + ")", boxes.get());
  zb::Ref<qx::TddTable> options =
      qx::GetDictionaryTable(*qx::GetDatabaseClassByTableName("SB_MAIL_BOX_OPTION"),
                             qx::GetTableClassByName("SB_MAIL_BOX_OPTION"));
  options->Close();
  qx::SetDataSetCondition(*options, "SB_MAIL_BOX_NBR in (" + in + ")", true);
  qx::OpenDataSets(qx::TArrayDS{zb::Ref<qx::TqxClientDataSet>(options.get())});
  TreeBenchSelect("GenericSelectCurrentWithCondition", "SB_MAIL_BOX_CONTENT",
                  "SB_MAIL_BOX_CONTENT_NBR, SB_MAIL_BOX_NBR, DESCRIPTION, FILE_NAME, MEDIA_TYPE",
                  "SB_MAIL_BOX_NBR in (" + in + ")");
  const zb::Variant now = zb::Variant::Date(w.Server().Now());
  for (boxes->First(); !boxes->Eof(); boxes->Next()) {
    boxes->Edit();
    boxes->FieldByName("RELEASED_TIME")->SetValue(now);
    boxes->FieldByName("PRINTED_TIME")->SetValue(now);
    boxes->Post();
  }
  qx::ApplyDataSetChanges(qx::TArrayDS{boxes});
  qx::CommitDBTransaction();
}

void BM_RawTreeReadsAndOneSave(benchmark::State& state) {
  TreeBenchWorld& w = FreshTreeWorld(kTreeBenchBoxes);
  std::chrono::steady_clock::duration total{};
  int64_t requests = 0;
  int64_t saves = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w.ClearStamps();
    const int64_t before = w.Requests();
    const int64_t savesBefore = w.Saves();
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    RawTreeRelease(w);
    total += std::chrono::steady_clock::now() - start;
    requests = w.Requests() - before;
    saves = w.Saves() - savesBefore;
    if (!w.AllReleased()) state.SkipWithError("the raw save did not stamp the tree");
  }
  state.counters["saves"] = double(saves);
  state.counters["requests"] = double(requests);
  g_rawTree = SecondsPerIteration(total, state.iterations());
}
BENCHMARK(BM_RawTreeReadsAndOneSave)->Unit(benchmark::kMillisecond)->Iterations(5);

// The requests but the clock's and the saves of a second release of a tree (the first one
// also loads what the process keeps: definitions, the clock's offset).
std::pair<int64_t, int64_t> RequestsOfOneRelease(TreeBenchWorld& w) {
  qx::ReleaseMailBoxTree(w.boxes[0], kTreeBenchFlags);
  qx::RevertMailBoxTree(w.boxes[0]);
  const int64_t requests = w.Requests() - w.ClockRequests();
  const int64_t saves = w.Saves();
  qx::ReleaseMailBoxTree(w.boxes[0], kTreeBenchFlags);
  return {w.Requests() - w.ClockRequests() - requests, w.Saves() - saves};
}

void BM_ReleaseMailBoxTree(benchmark::State& state) {
  // The small tree first, on a bench of its own.
  const auto [smallRequests, smallSaves] =
      RequestsOfOneRelease(FreshTreeWorld(kTreeBenchSmallBoxes));
  // A fresh bench: the fake's cost of a save grows with the rows already stored.
  TreeBenchWorld& w = FreshTreeWorld(kTreeBenchBoxes);
  std::chrono::steady_clock::duration total{};
  int64_t requests = 0;
  int64_t clock = 0;
  int64_t saves = 0;
  for (auto _ : state) {
    state.PauseTiming();
    qx::RevertMailBoxTree(w.boxes[0]);
    const int64_t requestsBefore = w.Requests();
    const int64_t clockBefore = w.ClockRequests();
    const int64_t savesBefore = w.Saves();
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    qx::ReleaseMailBoxTree(w.boxes[0], kTreeBenchFlags);
    total += std::chrono::steady_clock::now() - start;
    requests = w.Requests() - requestsBefore;
    clock = w.ClockRequests() - clockBefore;
    saves = w.Saves() - savesBefore;
    if (!w.AllReleased()) state.SkipWithError("the tree was not released");
  }
  if (saves > smallSaves || saves < 1 || requests - clock != smallRequests) {
    g_treeRequestsGrew = true;
    std::fprintf(stderr, "requests (saves): %lld (%lld) for %d boxes, %lld (%lld) for %d\n",
                 static_cast<long long>(smallRequests), static_cast<long long>(smallSaves),
                 kTreeBenchSmallBoxes, static_cast<long long>(requests),
                 static_cast<long long>(saves), kTreeBenchBoxes);
    state.SkipWithError("the number of requests per release depends on the tree's size");
    return;
  }
  state.counters["saves"] = double(saves);
  state.counters["saves_20"] = double(smallSaves);
  state.counters["requests"] = double(requests);
  state.counters["clock"] = double(clock);
  state.counters["requests_20"] = double(smallRequests);
  if (g_rawTree > 0)
    state.counters["x_baseline"] = SecondsPerIteration(total, state.iterations()) / g_rawTree;
}
BENCHMARK(BM_ReleaseMailBoxTree)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace vmr_tree_release_bench
