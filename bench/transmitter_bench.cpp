// Messages per second through the transmitter to connections that take every frame at
// once, for 1 and 100 sessions; the baseline is a plain locked deque hand-off.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "transport/transmitter.h"

namespace transmitter_bench {

using qx::AnsiString;

// Stands in for a real connection: StartSend drops the frame and only bumps the shared counter, so
// no network cost enters the figure.
class CountingConnection : public zb::TInterfacedObject,
                           public virtual qx::IzbTransmitterConnection {
  ZB_INTERFACES(zb::TInterfacedObject, qx::IzbTransmitterConnection)
 public:
  AnsiString session;
  // Borrowed pointer to the benchmark's local counter; it must be set before the first send, since
  // StartSend dereferences it unchecked.
  std::atomic<int64_t>* sent = nullptr;
  AnsiString GetSessionID() override { return session; }
  void SetSessionID(const AnsiString& id) override { session = id; }
  uint8_t GetDirection() override { return 0; }
  bool StartSend(const zb::Ref<zb::IQxDualStream>&, const AnsiString&) override {
    // The release order pairs with the acquire load in BM_TransmitterSend's wait loop.
    sent->fetch_add(1, std::memory_order_release);
    return true;
  }
};

class Communicator : public zb::TInterfacedObject, public virtual qx::IzbTransmitterCommunicator {
  ZB_INTERFACES(zb::TInterfacedObject, qx::IzbTransmitterCommunicator)
 public:
  std::vector<zb::Ref<CountingConnection>> connections;
  // The number after the "S" is the index into connections: "S12" gives 12. This holds because the
  // benchmark names each connection by its insertion position; an ID without digits there makes
  // std::stoi throw.
  qx::TransmitterConnections GetSessionConnections(const AnsiString& id) override {
    // Session IDs are "S<n>".
    return {connections[size_t(std::stoi(id.substr(1)))]};
  }
  void SetEvents(std::shared_ptr<qx::IzbTransmitterEvents>) override {}
};

void BM_TransmitterSend(benchmark::State& state) {
  const int sessions = int(state.range(0));
  // Declared before the communicator and transmitter, so it is destroyed after those local
  // references.
  std::atomic<int64_t> sent{0};
  auto communicator = zb::Construct<Communicator>();
  std::vector<AnsiString> ids;
  for (int i = 0; i < sessions; ++i) {
    auto c = zb::Construct<CountingConnection>();
    c->session = 'S' + std::to_string(i);
    c->sent = &sent;
    communicator->connections.push_back(c);
    ids.push_back(c->session);
  }
  auto transmitter = zb::Construct<qx::TzbTCPStreamTransmitter>();
  transmitter->SetCommunicator(communicator);
  constexpr int kBatch = 10000;
  int64_t total = 0;
  for (auto _ : state) {
    // Round-robin over the sessions: with 100 of them, each gets 100 of the 10,000 messages.
    for (int i = 0; i < kBatch; ++i) transmitter->Send(ids[size_t(i % sessions)], "ZBM", nullptr);
    // The counter is never reset, so the target is cumulative: the third iteration waits for
    // 30,000.
    total += kBatch;
    while (sent.load(std::memory_order_acquire) < total) transmitter->WakeSender();
  }
  state.SetItemsProcessed(total);
}
BENCHMARK(BM_TransmitterSend)->Arg(1)->Arg(100)->UseRealTime()->Unit(benchmark::kMillisecond);

// Baseline: the same hand-off through a locked deque and one consumer thread.
void BM_RawLockedQueueHandOff(benchmark::State& state) {
  std::mutex lock;
  std::condition_variable cv;
  std::deque<std::string> queue;
  std::atomic<int64_t> taken{0};
  bool stop = false;
  std::thread consumer([&] {
    std::unique_lock<std::mutex> guard(lock);
    while (!stop) {
      // The predicate is checked before sleeping, so a push notified before this wait is still
      // seen.
      cv.wait(guard, [&] { return stop || !queue.empty(); });
      while (!queue.empty()) {
        queue.pop_front();
        taken.fetch_add(1, std::memory_order_release);
      }
    }
  });
  constexpr int kBatch = 10000;
  int64_t total = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      std::lock_guard<std::mutex> guard(lock);
      queue.push_back("S0");
      cv.notify_one();
    }
    total += kBatch;
    // Spins outside the guard's scope, because the consumer needs the mutex to drain the queue.
    while (taken.load(std::memory_order_acquire) < total) {
    }
  }
  {
    // Setting the flag under the mutex keeps the consumer from missing it between its check and
    // its sleep.
    std::lock_guard<std::mutex> guard(lock);
    stop = true;
    cv.notify_one();
  }
  consumer.join();
  state.SetItemsProcessed(total);
}
BENCHMARK(BM_RawLockedQueueHandOff)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace transmitter_bench
