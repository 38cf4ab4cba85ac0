// The TCP client on loopback against the test broker: opening a session (connect,
// handshake, login, logout) per encryption type, and request/answer round trips at type 0,
// level 0 (paired with raw round trips of its frame: x_raw by p50, 5 repetitions). Baselines:
// raw TCP exchanges of frames of the same size with an echoing thread,
// and raw code of the same shape as the client's (the floors named "RawEightCallersOneReader"
// and "RawBigEchoWithCopies").

#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
// The benchmarks link the product libraries only; the broker's source comes along here.
#include "classlib/util/basic_utils.h"
#include "support/transport/test_broker.h"
#include "transport/tcp_client.h"
#include "transport/transport_startup.h"

namespace qx::client_bench {

const std::string kPayload(100, 'p');

class BenchClient : public TqxCustomTCPClient {
 protected:
  Ref<IqxDatagramDispatcher> CreateDispatcher() override {
    return zb::Construct<TqxDatagramDispatcher>();
  }
};

struct Fixture {
  Fixture() {
    static const bool started = [] {
      InitTransport();
      return true;
    }();
    (void)started;
    client = zb::Construct<BenchClient>();
    client->SetCertificateFile(certificate.CertificateFile());
  }
  AnsiString Open() {
    return client->CreateConnection("127.0.0.1", std::to_string(broker.Port()), "bench", "pw", "",
                                    "CTX");
  }

  test::TestCertificate certificate;
  test::TestBroker broker{&certificate};
  Ref<BenchClient> client;
};

Ref<TqxDatagram> EchoRequest(const AnsiString& sessionID) {
  Ref<TqxDatagram> request = TqxDatagram::Create("Bench.Echo");
  request->GetHeader()->SetSessionID(sessionID);
  request->GetParams()->AddValue("Text", kPayload);
  return request;
}

void BM_OpenAndCloseSession(benchmark::State& state) {
  Fixture f;
  f.client->SetEncryptionType(uint8_t(state.range(0)));
  for (auto _ : state) f.client->CloseSession(f.Open());
}
BENCHMARK(BM_OpenAndCloseSession)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A type-1 login (connect, handshake, login) of a client that started well ahead: its next
// session's key pair is ready (waited for, and the logout, outside the time).
void BM_TypeOneLoginStartedAhead(benchmark::State& state) {
  Fixture f;
  f.client->SetEncryptionType(1);
  for (auto _ : state) {
    state.PauseTiming();
    f.client->KeyPairs().WaitPrepared();
    state.ResumeTiming();
    AnsiString session = f.Open();
    state.PauseTiming();
    f.client->CloseSession(session);
    state.ResumeTiming();
  }
  if (f.client->KeyPairs().GivenPairs().onDemand != 0) state.SkipWithError("a pair was not ready");
}
BENCHMARK(BM_TypeOneLoginStartedAhead)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Paired with raw round trips of a frame of the request's size on the same cores (x_raw).
void BM_RequestRoundTrip(benchmark::State& state) {
  Fixture f;
  f.broker.SetReply("Bench.Echo", test::BrokerReply::Value("Text", kPayload));
  AnsiString sid = f.Open();
  Ref<IqxSession> session = f.client->FindSession(sid);
  std::string body = DatagramToStream(EchoRequest(sid))->GetAsString();
  std::string frame = EncodeFramePrefix("ZBM", uint32_t(body.size())) + body;
  test::RawEchoPeer peer(frame.size());
  bench::PairedRoundTrips paired(size_t(state.max_iterations));
  for (auto _ : state) {
    paired.Call(state, [&] { return session->SendRequest(EchoRequest(sid), true); });
    paired.Baseline(paired.Raw(), [&] { return peer.RoundTrip(frame); });
  }
  paired.Report(state);
  f.client->CloseSession(sid);
}
BENCHMARK(BM_RequestRoundTrip)
    ->Apply([](benchmark::internal::Benchmark* b) { bench::RepeatedWithSpread(b); })
    ->Iterations(10000)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

// A frame of the request's size to an echoing thread and back, over loopback TCP.
void BM_RawFramePingPong(benchmark::State& state) {
  std::string body = DatagramToStream(EchoRequest(zb::GetUniqueID()))->GetAsString();
  std::string frame = EncodeFramePrefix("ZBM", uint32_t(body.size())) + body;
  test::RawEchoPeer peer(frame.size());
  for (auto _ : state) benchmark::DoNotOptimize(peer.RoundTrip(frame));
  state.counters["frame_bytes"] = double(frame.size());
}
BENCHMARK(BM_RawFramePingPong)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Eight threads calling on one session at once, each waiting for its answers. Baseline:
// one raw client keeping eight frames of the same size in flight on one connection.
constexpr int kCallers = 8;
constexpr int kCallsPerCaller = 50;

void BM_EightCallersOneSession(benchmark::State& state) {
  Fixture f;
  f.broker.SetReply("Bench.Echo", test::BrokerReply::Value("Text", kPayload));
  AnsiString sid = f.Open();
  Ref<IqxSession> session = f.client->FindSession(sid);
  for (auto _ : state) {
    std::vector<std::thread> callers;
    for (int t = 0; t < kCallers; ++t)
      callers.emplace_back([&] {
        for (int i = 0; i < kCallsPerCaller; ++i)
          benchmark::DoNotOptimize(session->SendRequest(EchoRequest(sid), true));
      });
    for (auto& t : callers) t.join();
  }
  state.SetItemsProcessed(state.iterations() * kCallers * kCallsPerCaller);
  f.client->CloseSession(sid);
}
BENCHMARK(BM_EightCallersOneSession)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawPipelinedClient(benchmark::State& state) {
  std::string body = DatagramToStream(EchoRequest(zb::GetUniqueID()))->GetAsString();
  std::string frame = EncodeFramePrefix("ZBM", uint32_t(body.size())) + body;
  test::RawEchoPeer peer(frame.size());
  for (auto _ : state) peer.Pipeline(frame, kCallers * kCallsPerCaller, kCallers);
  state.SetItemsProcessed(state.iterations() * kCallers * kCallsPerCaller);
}
BENCHMARK(BM_RawPipelinedClient)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of the shape above in raw code: eight threads on one connection, each writing its
// frame on its own thread (under a lock) and sleeping until one reader thread, reading every
// echo, wakes it. No parsing, no allocation: only the hand-offs that any client with blocking
// callers and one reading thread pays.
void BM_RawEightCallersOneReader(benchmark::State& state) {
  std::string body = DatagramToStream(EchoRequest(zb::GetUniqueID()))->GetAsString();
  std::string frame = EncodeFramePrefix("ZBM", uint32_t(body.size())) + body;
  test::RawEchoPeer peer(frame.size());
  std::vector<std::string> frames(kCallers, frame);
  for (int t = 0; t < kCallers; ++t) frames[t].back() = char(t);
  std::mutex sendLock;
  std::atomic<uint32_t> answered[kCallers] = {};
  std::atomic<bool> failed{false};
  auto wake = [](std::atomic<uint32_t>& slot) {
    slot.fetch_add(1, std::memory_order_release);
    slot.notify_one();
  };
  for (auto _ : state) {
    std::thread reader([&] {
      std::string echo(frame.size(), '\0');
      for (int i = 0; i < kCallers * kCallsPerCaller; ++i) {
        if (!test::ReadFully(peer.Socket(), echo.data(), echo.size())) {
          failed = true;  // every caller wakes and then stops
          for (auto& slot : answered) wake(slot);
          return;
        }
        wake(answered[uint8_t(echo.back())]);
      }
    });
    std::vector<std::thread> callers;
    for (int t = 0; t < kCallers; ++t)
      callers.emplace_back([&, t] {
        for (int i = 0; i < kCallsPerCaller; ++i) {
          uint32_t before = answered[t].load(std::memory_order_acquire);
          {
            std::lock_guard<std::mutex> guard(sendLock);
            if (failed || ::send(peer.Socket(), frames[t].data(), frames[t].size(), MSG_NOSIGNAL) !=
                              ssize_t(frames[t].size())) {
              failed = true;
              ::shutdown(peer.Socket(), SHUT_RD);  // ends the reader
              return;
            }
          }
          answered[t].wait(before, std::memory_order_acquire);
        }
      });
    for (auto& t : callers) t.join();
    reader.join();
    if (failed) {
      state.SkipWithError("the echo peer went away");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kCallers * kCallsPerCaller);
}
BENCHMARK(BM_RawEightCallersOneReader)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 16 MB request and its 16 MB answer. Baseline: the same frame echoed by a raw peer.
const std::string& BigPayload() {
  static const std::string text = [] {
    std::string t(16 << 20, 'x');
    for (size_t i = 0; i < t.size(); i += 97) t[i] = char('a' + i % 26);
    return t;
  }();
  return text;
}

void BM_BigRequestRoundTrip(benchmark::State& state) {
  Fixture f;
  f.broker.SetRecordParams(false);
  f.broker.SetScript([](const test::BrokerRequest& r) {
    if (r.method != "Bench.Big") return test::BrokerReply::BuiltIn();
    return test::BrokerReply::Value("Text", r.params->GetValue("Text"));
  });
  AnsiString sid = f.Open();
  Ref<IqxSession> session = f.client->FindSession(sid);
  for (auto _ : state) {
    Ref<TqxDatagram> request = TqxDatagram::Create("Bench.Big");
    request->GetHeader()->SetSessionID(sid);
    request->GetParams()->AddValue("Text", BigPayload());
    benchmark::DoNotOptimize(session->SendRequest(request, true));
  }
  f.client->CloseSession(sid);
}
BENCHMARK(BM_BigRequestRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawBigEcho(benchmark::State& state) {
  Ref<TqxDatagram> request = TqxDatagram::Create("Bench.Big");
  request->GetParams()->AddValue("Text", BigPayload());
  std::string body = DatagramToStream(request)->GetAsString();
  std::string frame = EncodeFramePrefix("ZBM", uint32_t(body.size())) + body;
  test::RawEchoPeer peer(frame.size());
  for (auto _ : state) benchmark::DoNotOptimize(peer.RoundTrip(frame));
}
BENCHMARK(BM_RawBigEcho)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of the message format in raw code: the copies a 16 MB request and answer need
// besides the wire, into buffers kept from message to message. The client copies the value
// into its frame and, after reading the answer, out into a string; the peer copies it out
// into a string and back into its answer buffer.
void BM_RawBigEchoWithCopies(benchmark::State& state) {
  Ref<TqxDatagram> request = TqxDatagram::Create("Bench.Big");
  request->GetParams()->AddValue("Text", BigPayload());
  std::string body = DatagramToStream(request)->GetAsString();
  std::string frame = EncodeFramePrefix("ZBM", uint32_t(body.size())) + body;
  const std::string& value = BigPayload();
  size_t head = frame.size() - value.size();
  test::RawEchoPeer peer(frame.size(), true);
  std::string answer, result;
  for (auto _ : state) {
    frame.replace(head, value.size(), value);
    benchmark::DoNotOptimize(peer.RoundTrip(frame, answer));
    result.assign(answer, head);
    benchmark::DoNotOptimize(result.data());
  }
}
BENCHMARK(BM_RawBigEchoWithCopies)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace qx::client_bench
