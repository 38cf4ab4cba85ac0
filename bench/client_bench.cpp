// The TCP client on loopback against the test broker: opening a session (connect,
// handshake, login, logout) per encryption type, and request/answer round trips at type 0,
// level 0. Baseline: a raw TCP ping-pong of frames of the same size between two threads.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

// The benchmarks link the product libraries only; the broker's source comes along here.
#include "support/transport/test_broker.h"
#include "classlib/util/basic_utils.h"
#include "transport/tcp_client.h"
#include "transport/transport_startup.h"

namespace {

using namespace qx;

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
BENCHMARK(BM_OpenAndCloseSession)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RequestRoundTrip(benchmark::State& state) {
  Fixture f;
  f.broker.SetReply("Bench.Echo", test::BrokerReply::Value("Text", kPayload));
  AnsiString sid = f.Open();
  Ref<IqxSession> session = f.client->FindSession(sid);
  for (auto _ : state) benchmark::DoNotOptimize(session->SendRequest(EchoRequest(sid), true));
  f.client->CloseSession(sid);
}
BENCHMARK(BM_RequestRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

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

}  // namespace
