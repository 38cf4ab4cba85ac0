// Request/answer round trips over a client and a server dispatcher joined by the in-memory
// link (no sockets): session encoding, transmitter queues, dispatcher pools and waiting.
// Baseline: the bare thread hand-off of a request and its answer between two threads.

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <thread>

// The benchmarks link the product libraries only; the link's source comes along here
// (without its GoogleTest part).
#define QX_IN_MEMORY_LINK_WITHOUT_GTEST
#include "support/transport/in_memory_link.h"
#include "transport/transport_startup.h"

namespace qx::session_bench {

class EchoServer : public TqxDatagramDispatcher {
 public:
  void RegisterHandlers() override {
    TqxDatagramDispatcher::RegisterHandlers();
    AddHandler("Bench.Echo", [](TqxCustomDatagramDispatcher&, const Ref<IqxDatagram>& r) {
      return Ref<IqxDatagram>(TqxDatagram::CreateResponse(r->GetHeader()));
    });
  }
};

struct Fixture {
  test::LinkedDispatchers<EchoServer> pair;
  Ref<IqxSession> session;
  Fixture() {
    InitTransport();
    session = test::OpenClientSession(*pair.client, pair.link);
  }
};

Fixture* g_fixture = nullptr;

void BM_SessionRoundTrip(benchmark::State& state) {
  if (state.thread_index() == 0) g_fixture = new Fixture();
  // Every thread starts once the fixture exists (the framework syncs threads here).
  for (auto _ : state) {
    Ref<TqxDatagram> request = TqxDatagram::Create("Bench.Echo");
    request->GetHeader()->SetSessionID(g_fixture->session->GetSessionID());
    request->GetParams()->AddValue("Payload", std::string(100, 'p'));
    benchmark::DoNotOptimize(g_fixture->session->SendRequest(request, true));
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    // Threads leave the loop together, so none still uses the fixture here.
    delete g_fixture;
    g_fixture = nullptr;
  }
}
BENCHMARK(BM_SessionRoundTrip)->Threads(1)->Threads(8)->UseRealTime();

// Raw baseline: one request and one answer handed between two threads per iteration.
void BM_RawThreadHandOff(benchmark::State& state) {
  std::mutex lock;
  std::condition_variable changed;
  int64_t requests = 0, answers = 0;
  bool stop = false;
  std::thread server([&] {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
      changed.wait(guard, [&] { return stop || requests > answers; });
      if (stop) return;
      ++answers;
      changed.notify_all();
    }
  });
  for (auto _ : state) {
    std::unique_lock<std::mutex> guard(lock);
    int64_t target = ++requests;
    changed.notify_all();
    changed.wait(guard, [&] { return answers >= target; });
  }
  {
    std::lock_guard<std::mutex> guard(lock);
    stop = true;
  }
  changed.notify_all();
  server.join();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawThreadHandOff)->UseRealTime();

}  // namespace qx::session_bench

#undef QX_IN_MEMORY_LINK_WITHOUT_GTEST
