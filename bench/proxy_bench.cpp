// Proxy calls through the client connection to the test broker on loopback: 10,000
// sequential calls with encryption type 1 (as the client connects by default) and with
// type 0, and 8 threads x 2,000 calls of type 1 on the one session; calls per second and
// p50/p99 latency. Baseline: a raw TCP ping-pong of frames of the request's size between
// two threads.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "bench_support.h"
#include "classlib/test_files.h"
#include "classlib/util/basic_utils.h"
#include "client/proxy_module.h"
#include "client/tcp_client.h"
#include "framework/core/context.h"
#include "framework/core/framework_startup.h"
#include "framework/core/mainboard.h"
#include "support/client/loopback_client.h"
#include "support/framework/framework_fixture.h"
#include "support/transport/test_broker.h"
#include "transport/frame_codec.h"
#include "transport/session.h"

namespace qx::proxy_bench {

using Clock = std::chrono::steady_clock;

// "Bench.Echo": a short text and an integer, answered with "Result".
class TBenchProxy : public TqxProxyModule {
 public:
  int32_t Echo(int32_t n) {
    Ref<IqxDatagram> request = CreateDatagram("Bench.Echo");
    request->GetParams()->AddValue("Text", zb::Variant(AnsiString("small request")));
    request->GetParams()->AddValue("N", zb::Variant(n));
    return SendRequest(request, false)->GetParams()->GetValue("Result").AsInteger();
  }
};

// One mainboard, broker and client connection of one encryption type.
struct World {
  explicit World(uint8_t type) : encryption(type) {
    InitFramework();
    board = test::InstallMainboardIn(folder, "ProxyBench");
    broker.SetReply("Bench.Echo", test::BrokerReply::Value("Result", zb::Variant(int32_t{1})));
    client = test::NewLoopbackClient(broker.Port());
    client->SetEncryptionType(type);
    test::RegisterClientConnection(*board->ModuleRegister(), client);
    board->InitializeModules();
    context = board->ContextManager()->CreateThreadContext("bench@default", "pw", "", "bench");
    proxy = zb::Construct<TBenchProxy>();
    proxy->Echo(0);  // connects
  }
  ~World() {
    proxy = nullptr;
    test::ReleaseLoopbackClient(client, context, *board->ContextManager());
    board = nullptr;
    ResetMainboard();
    broker.Stop();
  }
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  const uint8_t encryption;
  zb::testfiles::TempFolder folder{"qx-proxy-bench"};
  Ref<IqxMainboard> board;
  test::TestBroker broker;
  Ref<TqxTCPClient> client;
  Ref<IqxContext> context;
  Ref<TBenchProxy> proxy;
};

std::unique_ptr<World> g_proxyBenchWorld;
// The world of the encryption type; a world of the other type goes first.
World& TheWorld(uint8_t type) {
  if (g_proxyBenchWorld && g_proxyBenchWorld->encryption != type) bench::ReleaseSharedWorld();
  return bench::SharedWorld(g_proxyBenchWorld, type);
}

// Latencies of all threads of one benchmark run.
struct Latencies {
  std::mutex lock;
  std::vector<double> us;
  void Add(const std::vector<double>& mine) {
    std::lock_guard<std::mutex> guard(lock);
    us.insert(us.end(), mine.begin(), mine.end());
  }
  void Report(benchmark::State& state) {
    std::lock_guard<std::mutex> guard(lock);
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[us.size() * 99 / 100];
    us.clear();
  }
};

template <class Call>
void Measure(benchmark::State& state, Latencies& all, Call&& call) {
  std::vector<double> mine;
  mine.reserve(size_t(state.max_iterations));
  for (auto _ : state) {
    auto start = Clock::now();
    call();
    mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  all.Add(mine);
  state.SetItemsProcessed(state.iterations());
}

Latencies g_proxy, g_raw;

void BM_ProxyCall(benchmark::State& state) {
  World& w = TheWorld(uint8_t(state.range(0)));
  Ref<IqxContextManager> manager = w.board->ContextManager();
  // Every thread calls under a context of its own that shares the account.
  Ref<IqxContext> mine = state.thread_index() == 0 ? w.context : manager->CloneContext(w.context);
  Ref<IqxContext> saved = manager->SetThreadContext(mine);
  int32_t n = 0;
  Measure(state, g_proxy, [&] { benchmark::DoNotOptimize(w.proxy->Echo(++n)); });
  manager->SetThreadContext(saved);
  if (state.thread_index() == 0) g_proxy.Report(state);
}
// The world is made before the run's threads start (in any order of the runs, the
// eight-thread run may come first).
void MakeTheWorld(const benchmark::State& state) { TheWorld(uint8_t(state.range(0))); }
BENCHMARK(BM_ProxyCall)
    ->Setup(MakeTheWorld)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(10000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_ProxyCall)
    ->Setup(MakeTheWorld)
    ->Arg(1)
    ->Threads(8)
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// A frame of the proxy request's size to an echoing thread and back, over loopback TCP.
void BM_ProxyRawFramePingPong(benchmark::State& state) {
  Ref<TqxDatagram> request = TqxDatagram::Create("Bench.Echo");
  Ref<IqxDatagramHeader> h = request->GetHeader();
  h->SetSessionID(zb::GetUniqueID());
  h->SetContextID(zb::GetUniqueID());
  h->SetUser("bench@default");
  h->SetPassword("pw");
  request->GetParams()->AddValue("Text", zb::Variant(AnsiString("small request")));
  request->GetParams()->AddValue("N", zb::Variant(int32_t{1}));
  std::string body = DatagramToStream(request)->GetAsString();
  std::string frame = EncodeFramePrefix("ZBM", uint32_t(body.size())) + body;
  test::RawEchoPeer peer(frame.size());
  Measure(state, g_raw, [&] { benchmark::DoNotOptimize(peer.RoundTrip(frame)); });
  g_raw.Report(state);
  state.counters["frame_bytes"] = double(frame.size());
}
BENCHMARK(BM_ProxyRawFramePingPong)
    ->Iterations(10000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace qx::proxy_bench
