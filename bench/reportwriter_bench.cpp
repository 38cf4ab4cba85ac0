// The report-writer link against the stand-in engine (tests/support/reportwriter/
// rw_standin, installed beside this program as "zbRWEngine.exe"): a warm call
// ("rwEngine.GetMainWindowHandle" on an acquired proxy) against the raw baseline, a TCP
// ping-pong of a frame of the request's size with an echoing thread; an idle proxy's
// acquire and release; and a cold acquire, which starts a program and waits for its
// connection file with the program's own timings (checks 100 ms apart).

#include <benchmark/benchmark.h>

#include <string>

#include "classlib/util/basic_utils.h"
#include "reportwriter/rw_app_proxies.h"
#include "reportwriter/rw_connection_pool.h"
#include "support/transport/test_broker.h"
#include "transport/frame_codec.h"
#include "transport/transport_startup.h"

namespace qx::reportwriter_bench {

void StartRWBench() {
  static const bool started = [] {
    InitTransport();
    return true;
  }();
  (void)started;
}

void BM_RWWarmCall(benchmark::State& state) {
  StartRWBench();
  Ref<TqxRWConnectionPool> pool = TqxRWConnectionPool::Create();
  Ref<zb::IzbObjectFromPool> proxy = pool->Acquire(kRWEngine);
  Ref<IrwEngineApp> engine = zb::As<IrwEngineApp>(proxy);
  for (auto _ : state) benchmark::DoNotOptimize(engine->GetMainWindowHandle());
  pool->Release(proxy);
}
BENCHMARK(BM_RWWarmCall)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same request as a frame, to an echoing thread and back over loopback TCP.
void BM_RWRawPingPong(benchmark::State& state) {
  StartRWBench();
  Ref<TqxDatagram> request = TqxDatagram::Create("rwEngine.GetMainWindowHandle");
  request->GetHeader()->SetSessionID(zb::GetUniqueID());
  std::string body = DatagramToStream(request)->GetAsString();
  std::string frame = EncodeFramePrefix("ZBM", uint32_t(body.size())) + body;
  test::RawEchoPeer peer(frame.size());
  for (auto _ : state) benchmark::DoNotOptimize(peer.RoundTrip(frame));
  state.counters["frame_bytes"] = double(frame.size());
}
BENCHMARK(BM_RWRawPingPong)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RWIdleAcquireRelease(benchmark::State& state) {
  StartRWBench();
  Ref<TqxRWConnectionPool> pool = TqxRWConnectionPool::Create();
  pool->Release(pool->Acquire(kRWEngine));
  for (auto _ : state) pool->Release(pool->Acquire(kRWEngine));
}
BENCHMARK(BM_RWIdleAcquireRelease)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Each acquire starts a program; the proxy is then freed, and its program ends itself.
void BM_RWColdAcquire(benchmark::State& state) {
  StartRWBench();
  Ref<TqxRWConnectionPool> pool = TqxRWConnectionPool::Create();
  for (auto _ : state) benchmark::DoNotOptimize(pool->Acquire(kRWEngine));
}
BENCHMARK(BM_RWColdAcquire)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace qx::reportwriter_bench
