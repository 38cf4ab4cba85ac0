// Reading a mail box back: ReadMailBoxResults of a box of 2,000 contents of 64 KiB on the
// in-process bench (the fake database server behind the proxy seam, the fake mail-room
// store in a temporary folder), against a raw baseline in the same run: the same named
// query through the same request path and every stored file read straight from the store's
// folder. The product's time per iteration over the baseline's is reported as "x_baseline"
// (run the baseline first, in registration order, for the counter).

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>

#include "bench_support.h"
#include "data/exec_ds_wrapper.h"
#include "data/views/custom_views.h"
#include "mailroom/model/vmr_media.h"
#include "support/mailroom/mailroom_fixture.h"

namespace mailroom_bench {

constexpr int kMailroomBenchContents = 2000;
constexpr size_t kMailroomBenchBytes = 64 * 1024;

// The test bench as a world of its own: set up once, a box of the contents.
class MailroomBenchWorld : public qx::test::MailroomOnFakeDB {
 public:
  MailroomBenchWorld() {
    SetUp();
    world->ServiceBureau();
    world->Client();
    box = Box(1, DefineMedia("TVmrSeparatedPaperMediaType"));
    Content content;
    content.bytes.assign(kMailroomBenchBytes, 'r');
    for (int i = 0; i < kMailroomBenchContents; ++i) AddContent(box, content);
  }
  ~MailroomBenchWorld() override { TearDown(); }
  void TestBody() override {}

  qx::TddTable& BoxRow() { return OpenOnRow("SB_MAIL_BOX", box); }
  const std::string& StoreFolder() const { return storeFolder->Dir(); }

  int32_t box = 0;
};

std::unique_ptr<MailroomBenchWorld> g_mailroomWorld;

MailroomBenchWorld& TheMailroomWorld() { return qx::bench::SharedWorld(g_mailroomWorld); }

double g_rawRead = 0;

using qx::bench::SecondsPerIteration;

void BM_RawQueryAndFileReads(benchmark::State& state) {
  MailroomBenchWorld& w = TheMailroomWorld();
  std::chrono::steady_clock::duration total{};
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    zb::Ref<qx::TExecDSWrapper> wrapper = qx::TExecDSWrapper::Create("VmrSbMailBoxContents");
    wrapper->SetParam("BoxNbr", zb::Variant(w.box));
    zb::Ref<qx::TqxClientDataSet> rows = zb::Construct<qx::TqxClientDataSet>();
    qx::RemoteServerDataModule::GetCustomBureauData(*rows, zb::Ref<qx::IExecDSWrapper>(wrapper));
    size_t bytes = 0;
    for (rows->First(); !rows->Eof(); rows->Next()) {
      std::string name = rows->FieldByName("FILE_NAME")->AsString();
      for (char& c : name)
        if (c == '\\') c = '/';
      std::ifstream in(w.StoreFolder() + "/" + name, std::ios::binary);
      std::string data(kMailroomBenchBytes, '\0');
      in.read(data.data(), std::streamsize(data.size()));
      bytes += size_t(in.gcount());
    }
    benchmark::DoNotOptimize(bytes);
    total += std::chrono::steady_clock::now() - start;
    if (bytes != kMailroomBenchContents * kMailroomBenchBytes) state.SkipWithError("short read");
  }
  g_rawRead = SecondsPerIteration(total, state.iterations());
}
BENCHMARK(BM_RawQueryAndFileReads)->Unit(benchmark::kMillisecond);

void BM_ReadMailBoxResults(benchmark::State& state) {
  MailroomBenchWorld& w = TheMailroomWorld();
  qx::TddTable& row = w.BoxRow();
  zb::Ref<qx::TVmrMediaType> media = qx::CreateBoxMedia(row);
  std::chrono::steady_clock::duration total{};
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    zb::Ref<qx::TrwReportResults> results = qx::ReadMailBoxResults(*media, row);
    total += std::chrono::steady_clock::now() - start;
    if (!results || results->Count() != kMailroomBenchContents)
      state.SkipWithError("wrong result count");
  }
  if (g_rawRead > 0)
    state.counters["x_baseline"] = SecondsPerIteration(total, state.iterations()) / g_rawRead;
}
BENCHMARK(BM_ReadMailBoxResults)->Unit(benchmark::kMillisecond);

}  // namespace mailroom_bench
