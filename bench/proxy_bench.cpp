// Proxy calls through the client connection to the test broker on loopback: 10,000
// sequential calls with encryption type 1 (as the client connects by default) and with
// type 0, and 8 threads x 2,000 calls of type 1 on the one session; calls per second and
// p50/p99 latency. Baseline: a raw TCP ping-pong of frames of the request's size between
// two threads. A sequential run pairs them (bench::PairedRoundTrips): after every 50 calls
// it makes 50 raw round trips and 50 round trips of the request path's three threads without
// their work (ThreadHopFloor) on the same cores; x_raw and x_floor are the call's p50 over
// theirs in that run. broker_cpu_us is the broker's own CPU time per call (its threads'
// clocks), which the call's time includes. Every run repeats 5 times; the aggregates give
// the median, min and max of each counter.

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "classlib/runtime/event.h"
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

// The CPU clocks of the broker's threads (registered as they start, while a world stands).
struct BrokerClocks {
  std::mutex lock;
  std::vector<clockid_t> clocks;
  static void Register() {
    clockid_t id;
    if (pthread_getcpuclockid(pthread_self(), &id) != 0) return;
    std::lock_guard<std::mutex> guard(Instance().lock);
    Instance().clocks.push_back(id);
  }
  static BrokerClocks& Instance() {
    static BrokerClocks clocks;
    return clocks;
  }
  // Seconds of CPU the broker's living threads have used.
  double Seconds() {
    std::lock_guard<std::mutex> guard(lock);
    double total = 0;
    for (clockid_t id : clocks) {
      timespec t{};
      if (clock_gettime(id, &t) == 0) total += double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    }
    return total;
  }
};

// A frame of the proxy request's size (the raw baseline's message).
std::string ProxyRequestSizedFrame() {
  Ref<TqxDatagram> request = TqxDatagram::Create("Bench.Echo");
  Ref<IqxDatagramHeader> h = request->GetHeader();
  h->SetSessionID(zb::GetUniqueID());
  h->SetContextID(zb::GetUniqueID());
  h->SetUser("bench@default");
  h->SetPassword("pw");
  request->GetParams()->AddValue("Text", zb::Variant(AnsiString("small request")));
  request->GetParams()->AddValue("N", zb::Variant(int32_t{1}));
  std::string body = DatagramToStream(request)->GetAsString();
  return EncodeFramePrefix("ZBM", uint32_t(body.size())) + body;
}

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

// The floor that the request path's threads set, without any of its work: the caller
// writes the frame on its own thread and waits on an event; an echoing peer thread sends it
// back; a socket-loop thread (epoll, one-shot arming re-armed after each event, as the
// socket group arms its descriptors) reads it whole and sets the caller's event. Three
// threads and their wakes per round trip, against the raw ping-pong's two.
class ThreadHopFloor {
 public:
  explicit ThreadHopFloor(size_t messageSize)
      : peer_(messageSize), size_(messageSize), buffer_(messageSize, '\0') {
    int fd = peer_.Socket();
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    stop_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event stopEvent{};
    stopEvent.events = EPOLLIN;
    stopEvent.data.fd = stop_;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, stop_, &stopEvent);
    epoll_event readEvent{};
    readEvent.events = EPOLLIN | EPOLLONESHOT;
    readEvent.data.fd = fd;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &readEvent);
    loop_ = std::thread([this, fd] { Loop(fd); });
  }
  ~ThreadHopFloor() {
    uint64_t one = 1;
    (void)!write(stop_, &one, sizeof one);
    loop_.join();
    close(stop_);
    close(epoll_);
  }
  ThreadHopFloor(const ThreadHopFloor&) = delete;
  ThreadHopFloor& operator=(const ThreadHopFloor&) = delete;

  bool RoundTrip(const std::string& message) {
    if (::send(peer_.Socket(), message.data(), message.size(), MSG_NOSIGNAL) !=
        ssize_t(message.size()))
      return false;
    answered_.WaitFor(-1);
    return true;
  }

 private:
  void Loop(int fd) {
    size_t got = 0;
    for (;;) {
      epoll_event event{};
      if (epoll_wait(epoll_, &event, 1, -1) != 1) continue;
      if (event.data.fd == stop_) return;
      for (;;) {
        ssize_t n = ::recv(fd, buffer_.data() + got, size_ - got, MSG_DONTWAIT);
        if (n <= 0) break;
        got += size_t(n);
        if (got == size_) {
          got = 0;
          answered_.Set();
          break;
        }
      }
      epoll_event readEvent{};
      readEvent.events = EPOLLIN | EPOLLONESHOT;
      readEvent.data.fd = fd;
      epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &readEvent);
    }
  }

  test::RawEchoPeer peer_;
  const size_t size_;
  std::string buffer_;
  zb::TEvent answered_{false, false};
  int epoll_ = -1;
  int stop_ = -1;
  std::thread loop_;
};

// One mainboard, broker and client connection of one encryption type.
struct World {
  explicit World(uint8_t type) : encryption(type) {
    InitFramework();
    test::TestBroker::SetThreadStartHook(&BrokerClocks::Register);
    broker.emplace();
    broker->SetRecordParams(false);
    board = test::InstallMainboardIn(folder, "ProxyBench");
    broker->SetReply("Bench.Echo", test::BrokerReply::Value("Result", zb::Variant(int32_t{1})));
    client = test::NewLoopbackClient(broker->Port());
    client->SetEncryptionType(type);
    test::RegisterClientConnection(*board->ModuleRegister(), client);
    board->InitializeModules();
    context = board->ContextManager()->CreateThreadContext("bench@default", "pw", "", "bench");
    proxy = zb::Construct<TBenchProxy>();
    proxy->Echo(0);  // connects
    rawFrame = ProxyRequestSizedFrame();
    raw.emplace(rawFrame.size());
    floor.emplace(rawFrame.size());
  }
  ~World() {
    floor.reset();
    raw.reset();
    proxy = nullptr;
    test::ReleaseLoopbackClient(client, context, *board->ContextManager());
    board = nullptr;
    ResetMainboard();
    broker->Stop();
    broker.reset();
    test::TestBroker::SetThreadStartHook(nullptr);
    std::lock_guard<std::mutex> guard(BrokerClocks::Instance().lock);
    BrokerClocks::Instance().clocks.clear();
  }
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  const uint8_t encryption;
  zb::testfiles::TempFolder folder{"qx-proxy-bench"};
  Ref<IqxMainboard> board;
  std::optional<test::TestBroker> broker;
  Ref<TqxTCPClient> client;
  // The paired raw baseline.
  std::string rawFrame;
  std::optional<test::RawEchoPeer> raw;
  std::optional<ThreadHopFloor> floor;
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
  // Sets p50_us and p99_us (named with the prefix); gives the p50 (0 without samples).
  double Report(benchmark::State& state, const std::string& prefix = "") {
    std::lock_guard<std::mutex> guard(lock);
    if (us.empty()) return 0;
    std::sort(us.begin(), us.end());
    double p50 = us[us.size() / 2];
    state.counters[prefix + "p50_us"] = p50;
    state.counters[prefix + "p99_us"] = us[us.size() * 99 / 100];
    us.clear();
    return p50;
  }
};

template <class Call>
void Measure(benchmark::State& state, Latencies& all, Call&& call) {
  std::vector<double> mine;
  mine.reserve(size_t(state.max_iterations));
  for (auto _ : state) {
    auto start = Clock::now();
    call();
    auto end = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    mine.push_back(std::chrono::duration<double, std::micro>(end - start).count());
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
  if (state.threads() > 1) {
    Measure(state, g_proxy, [&] { benchmark::DoNotOptimize(w.proxy->Echo(++n)); });
    manager->SetThreadContext(saved);
    if (state.thread_index() == 0) g_proxy.Report(state);
    return;
  }
  // One caller: paired with the raw ping-pong and the three threads' floor.
  const double brokerStart = BrokerClocks::Instance().Seconds();
  bench::PairedRoundTrips paired(size_t(state.max_iterations));
  std::vector<double> floors;
  floors.reserve(size_t(state.max_iterations));
  for (auto _ : state) {
    paired.Call(state, [&] { return w.proxy->Echo(++n); });
    paired.Baseline(paired.Raw(), [&] { return w.raw->RoundTrip(w.rawFrame); });
    paired.Baseline(floors, [&] { return w.floor->RoundTrip(w.rawFrame); });
  }
  state.SetItemsProcessed(state.iterations());
  manager->SetThreadContext(saved);
  const double brokerSeconds = BrokerClocks::Instance().Seconds() - brokerStart;
  state.counters["broker_cpu_us"] = brokerSeconds * 1e6 / double(state.iterations());
  const double p50 = paired.Report(state);
  const double rawP50 = state.counters["raw_p50_us"];
  const double floorP50 = bench::P50Of(floors);
  state.counters["floor_p50_us"] = floorP50;
  if (floorP50 > 0) state.counters["x_floor"] = p50 / floorP50;
  if (rawP50 > 0) state.counters["floor_x_raw"] = floorP50 / rawP50;
}
// The world is made before the run's threads start (in any order of the runs, the
// eight-thread run may come first).
void MakeTheWorld(const benchmark::State& state) { TheWorld(uint8_t(state.range(0))); }
BENCHMARK(BM_ProxyCall)
    ->Apply([](benchmark::internal::Benchmark* b) { bench::RepeatedWithSpread(b); })
    ->Setup(MakeTheWorld)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(10000)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();
BENCHMARK(BM_ProxyCall)
    ->Apply([](benchmark::internal::Benchmark* b) { bench::RepeatedWithSpread(b); })
    ->Setup(MakeTheWorld)
    ->Arg(1)
    ->Threads(8)
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

// A frame of the proxy request's size to an echoing thread and back, over loopback TCP.
void BM_ProxyRawFramePingPong(benchmark::State& state) {
  std::string frame = ProxyRequestSizedFrame();
  test::RawEchoPeer peer(frame.size());
  Measure(state, g_raw, [&] { benchmark::DoNotOptimize(peer.RoundTrip(frame)); });
  g_raw.Report(state);
  state.counters["frame_bytes"] = double(frame.size());
}
BENCHMARK(BM_ProxyRawFramePingPong)
    ->Apply([](benchmark::internal::Benchmark* b) { bench::RepeatedWithSpread(b); })
    ->Iterations(10000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace qx::proxy_bench
