// Memory of a 16 MB request and its 16 MB answer on loopback against the test broker, at
// encryption type 0 and 1 (Blowfish) and compression levels 0 and 1, as the peak of the
// bytes the client side allocated during the round trip over the message's size
// ("peak_x"; the request is built before counting starts). Baseline in the same run: a raw
// client that builds the frame and reads the echo into a buffer of its own.
//
// The program replaces malloc/calloc/realloc/free with counting forms over the C library's
// own. While a measurement runs, blocks of 1 KiB or more allocated by threads other than
// the broker's are recorded with their size; the peak of their sum is the figure. Blocks
// allocated before counting started and freed during it are not subtracted, so the figure
// never comes out too low.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// The benchmarks link the product libraries only; the broker's source comes along here.
#include "support/transport/test_broker.h"
#include "transport/tcp_client.h"
#include "transport/transport_startup.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void __libc_free(void* p);
}

namespace {

constexpr size_t kTrackedMinimum = 1024;
constexpr size_t kSlots = 1 << 14;  // open addressing; far more than one round trip holds

struct Slot {
  void* p;
  size_t size;
};

std::atomic<bool> g_counting{false};
std::atomic_flag g_tableLock = ATOMIC_FLAG_INIT;
Slot g_slots[kSlots];
void* const kTombstone = reinterpret_cast<void*>(uintptr_t(1));
size_t g_current = 0;
size_t g_peak = 0;
bool g_overflow = false;
thread_local bool t_excluded = false;

struct TableGuard {
  TableGuard() {
    while (g_tableLock.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~TableGuard() { g_tableLock.clear(std::memory_order_release); }
};

size_t SlotOf(void* p) { return (uintptr_t(p) >> 4) * 0x9E3779B97F4A7C15ull >> 50; }

void Track(void* p, size_t size) {
  if (!p || size < kTrackedMinimum || t_excluded || !g_counting.load(std::memory_order_relaxed))
    return;
  TableGuard guard;
  for (size_t i = SlotOf(p), n = 0; n < kSlots; ++n, i = (i + 1) % kSlots) {
    if (g_slots[i].p == nullptr || g_slots[i].p == kTombstone) {
      g_slots[i] = {p, size};
      g_current += size;
      if (g_current > g_peak) g_peak = g_current;
      return;
    }
  }
  g_overflow = true;
}

// The tracked size of the block, which is forgotten; 0 when it is not tracked.
size_t Untrack(void* p) {
  if (!p || !g_counting.load(std::memory_order_relaxed)) return 0;
  TableGuard guard;
  for (size_t i = SlotOf(p), n = 0; n < kSlots && g_slots[i].p; ++n, i = (i + 1) % kSlots) {
    if (g_slots[i].p == p) {
      size_t size = g_slots[i].size;
      g_current -= size;
      g_slots[i].p = kTombstone;
      return size;
    }
  }
  return 0;
}

// A block that moved held the old and the new bytes at once.
void NoteMove(size_t oldSize, size_t newSize) {
  if (!g_counting.load(std::memory_order_relaxed)) return;
  TableGuard guard;
  g_peak = std::max(g_peak, g_current + oldSize + newSize);
}

void StartCounting() {
  TableGuard guard;
  std::memset(g_slots, 0, sizeof g_slots);
  g_current = g_peak = 0;
  g_overflow = false;
  g_counting.store(true);
}

// The peak in bytes; SIZE_MAX when the table overflowed.
size_t StopCounting() {
  g_counting.store(false);
  TableGuard guard;
  return g_overflow ? SIZE_MAX : g_peak;
}

void ExcludeThisThread() { t_excluded = true; }

}  // namespace

extern "C" {
void* malloc(size_t size) {
  void* p = __libc_malloc(size);
  Track(p, size);
  return p;
}
void* calloc(size_t count, size_t size) {
  void* p = __libc_calloc(count, size);
  Track(p, count * size);
  return p;
}
void* realloc(void* old, size_t size) {
  size_t oldSize = Untrack(old);
  void* p = __libc_realloc(old, size);
  if (p && p != old && oldSize && !t_excluded) NoteMove(oldSize, size);
  Track(p, size);
  return p;
}
void free(void* p) {
  Untrack(p);
  __libc_free(p);
}
}

namespace qx::message_memory_bench {

constexpr size_t kMessageSize = 16 << 20;

const std::string& BigPayload() {
  static const std::string text = [] {
    std::string t(kMessageSize, 'x');
    for (size_t i = 0; i < t.size(); i += 97) t[i] = char('a' + i % 26);
    return t;
  }();
  return text;
}

class BenchClient : public TqxCustomTCPClient {
 protected:
  Ref<IqxDatagramDispatcher> CreateDispatcher() override {
    return zb::Construct<TqxDatagramDispatcher>();
  }
};

void Report(benchmark::State& state, size_t peak) {
  if (peak == SIZE_MAX) state.SkipWithError("allocation table overflowed");
  state.counters["peak_x"] = double(peak) / double(kMessageSize);
}

// Args: encryption type, compression level.
void BM_BigRequestMemory(benchmark::State& state) {
  static const bool started = [] {
    InitTransport();
    test::TestBroker::SetThreadStartHook(ExcludeThisThread);
    return true;
  }();
  (void)started;
  test::TestCertificate certificate;
  test::TestBroker broker{&certificate};
  broker.SetRecordParams(false);
  broker.SetScript([](const test::BrokerRequest& r) {
    if (r.method != "Bench.Big") return test::BrokerReply::BuiltIn();
    return test::BrokerReply::Value("Text", r.params->GetValue("Text"));
  });
  Ref<BenchClient> client = zb::Construct<BenchClient>();
  client->SetEncryptionType(uint8_t(state.range(0)));
  client->SetCompressionLevel(uint8_t(state.range(1)));
  AnsiString sid = client->CreateConnection("127.0.0.1", std::to_string(broker.Port()), "bench",
                                            "pw", "", "CTX");
  Ref<IqxSession> session = client->FindSession(sid);
  size_t peak = 0;
  for (auto _ : state) {
    Ref<TqxDatagram> request = TqxDatagram::Create("Bench.Big");
    request->GetHeader()->SetSessionID(sid);
    request->GetParams()->AddValue("Text", BigPayload());
    StartCounting();
    Ref<IqxDatagram> answer = session->SendRequest(request, true);
    peak = std::max(peak, StopCounting());  // the answer is still held here
    if (answer->GetParams()->GetValue("Text").AsString() != BigPayload())
      state.SkipWithError("wrong answer");
  }
  Report(state, peak);
  client->CloseSession(sid);
}
BENCHMARK(BM_BigRequestMemory)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The frame of the same request echoed by a raw peer into a buffer of the client's.
void BM_RawBigEchoMemory(benchmark::State& state) {
  Ref<TqxDatagram> request = TqxDatagram::Create("Bench.Big");
  request->GetParams()->AddValue("Text", BigPayload());
  std::string body = DatagramToStream(request)->GetAsString();
  test::RawEchoPeer peer(kFramePrefixSize + 3 + body.size());
  std::string warmUp;
  peer.RoundTrip(EncodeFramePrefix("ZBM", uint32_t(body.size())) + body, warmUp);  // peer's buffer
  size_t peak = 0;
  for (auto _ : state) {
    StartCounting();
    {
      std::string prefix = EncodeFramePrefix("ZBM", uint32_t(body.size()));
      std::string frame;
      frame.reserve(prefix.size() + body.size());
      frame.append(prefix).append(body);
      std::string answer;
      if (!peer.RoundTrip(frame, answer)) state.SkipWithError("echo peer gone");
    }
    peak = std::max(peak, StopCounting());
  }
  Report(state, peak);
}
BENCHMARK(BM_RawBigEchoMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace qx::message_memory_bench
