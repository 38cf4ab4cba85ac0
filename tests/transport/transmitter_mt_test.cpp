#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "classlib/runtime/thread_manager.h"
#include "transport/framed_stream.h"
#include "transport/transmitter.h"

namespace qx {
namespace {

// Guards every wait of these tests against a hang; never used to pace anything.
constexpr auto kTransmitterHangGuard = std::chrono::seconds(20);

// Shared log of what happened, with waits on conditions over it.
class Journal {
 public:
  void Add(const std::string& line) {
    std::lock_guard<std::mutex> guard(lock_);
    lines_.push_back(line);
    changed_.notify_all();
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> guard(lock_);
    return lines_;
  }
  // Waits until at least n lines are in; false on a hang.
  bool WaitFor(size_t n) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, kTransmitterHangGuard, [&] { return lines_.size() >= n; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

// A connection that takes one frame at a time: it stays busy until the test completes the
// frame (Finish), or, in instant mode, finishes every frame at once.
class FakeConnection : public zb::TInterfacedObject, public virtual IzbTransmitterConnection {
  ZB_INTERFACES(zb::TInterfacedObject, IzbTransmitterConnection)
 public:
  std::string name;
  uint8_t direction = 0;
  bool instant = false;
  Journal* journal = nullptr;
  std::function<void()> onStart;

  AnsiString GetSessionID() override {
    std::lock_guard<std::mutex> guard(lock_);
    return sessionID_;
  }
  void SetSessionID(const AnsiString& id) override {
    std::lock_guard<std::mutex> guard(lock_);
    sessionID_ = id;
  }
  uint8_t GetDirection() override { return direction; }
  bool StartSend(const Ref<IQxDualStream>&, const AnsiString& header) override {
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (busy_) return false;
      busy_ = !instant;
      current_ = header;
    }
    if (onStart) onStart();
    journal->Add(name + ":" + header);
    return true;
  }
  // Ends the frame in progress and reports it the way the communicator does: a sent frame
  // frees the connection before the report; a failed one is reported first (the real
  // connection is closing then), and the connection is used again only after the sender's
  // next wake.
  void Finish(IzbTransmitterEvents& events, bool failed, IzbTCPStreamTransmitter& transmitter) {
    AnsiString header;
    {
      std::lock_guard<std::mutex> guard(lock_);
      busy_ = failed;
      header = current_;
    }
    events.DataSent(Ref<IzbTransmitterConnection>(this), header, failed, nullptr);
    if (!failed) return;
    SetBusy(false);
    transmitter.WakeSender();
  }
  void SetBusy(bool busy) {
    std::lock_guard<std::mutex> guard(lock_);
    busy_ = busy;
  }

 private:
  std::mutex lock_;
  AnsiString sessionID_;
  AnsiString current_;
  bool busy_ = false;
};

class FakeCommunicator : public zb::TInterfacedObject, public virtual IzbTransmitterCommunicator {
  ZB_INTERFACES(zb::TInterfacedObject, IzbTransmitterCommunicator)
 public:
  TransmitterConnections GetSessionConnections(const AnsiString& sessionID) override {
    std::lock_guard<std::mutex> guard(lock_);
    TransmitterConnections result;
    for (const auto& c : connections_)
      if (c->GetSessionID() == sessionID) result.push_back(c);
    return result;
  }
  void SetEvents(std::shared_ptr<IzbTransmitterEvents> events) override {
    std::lock_guard<std::mutex> guard(lock_);
    events_ = std::move(events);
  }
  std::shared_ptr<IzbTransmitterEvents> Events() {
    std::lock_guard<std::mutex> guard(lock_);
    return events_;
  }
  Ref<FakeConnection> AddConnection(const std::string& name, const std::string& session,
                                    uint8_t direction, Journal& journal) {
    Ref<FakeConnection> c = zb::Construct<FakeConnection>();
    c->name = name;
    c->direction = direction;
    c->journal = &journal;
    c->SetSessionID(session);
    std::lock_guard<std::mutex> guard(lock_);
    connections_.push_back(c);
    return c;
  }

 private:
  std::mutex lock_;
  std::vector<Ref<FakeConnection>> connections_;
  std::shared_ptr<IzbTransmitterEvents> events_;
};

class FakeDispatcher : public zb::TInterfacedObject, public virtual IzbTransmitterCallbacks {
  ZB_INTERFACES(zb::TInterfacedObject, IzbTransmitterCallbacks)
 public:
  Journal journal;
  bool takeResponses = true;

  void DataArrived(const AnsiString& sessionID, const AnsiString& header, bool& handled,
                   const Ref<IQxDualStream>&) override {
    handled = takeResponses && header == "ZBR";
    if (handled) journal.Add("arrived " + sessionID + " " + header);
  }
  void CheckHeader(const AnsiString& sessionID, const AnsiString& header, bool& accepted) override {
    accepted = header.rfind("ZB", 0) == 0;
    journal.Add("check " + sessionID + " " + header);
  }
  void DispatchInbound(const AnsiString& sessionID, const AnsiString& header,
                       const Ref<IQxDualStream>&) override {
    journal.Add("dispatch " + sessionID + " " + header);
  }
  void ConnectionLost(const AnsiString& sessionID) override { journal.Add("lost " + sessionID); }
  void ItemUndelivered(const StreamQueueItems& items) override {
    std::string line = "undelivered";
    for (const auto& item : items) line += " " + item->GetSessionID() + "/" + item->GetHeader();
    journal.Add(line);
  }
};

class TransmitterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    transmitter_ = zb::Construct<TzbTCPStreamTransmitter>();
    communicator_ = zb::Construct<FakeCommunicator>();
    dispatcher_ = zb::Construct<FakeDispatcher>();
    transmitter_->SetCallbacks(dispatcher_.get());
    transmitter_->SetCommunicator(communicator_);
    ASSERT_TRUE(transmitter_->GetRunning());
  }
  void TearDown() override {
    transmitter_->SetCallbacks(nullptr);
    transmitter_ = nullptr;
  }
  IzbTransmitterEvents& Events() { return *communicator_->Events(); }

  Ref<TzbTCPStreamTransmitter> transmitter_;
  Ref<FakeCommunicator> communicator_;
  Ref<FakeDispatcher> dispatcher_;
  Journal sent_;
};

TEST_F(TransmitterTest, BusyConnectionKeepsTheSessionsOrderAndAFailedFrameGoesFirst) {
  Ref<FakeConnection> c = communicator_->AddConnection("c", "S", 0, sent_);
  c->SetBusy(true);
  transmitter_->Send("S", "1", nullptr);
  transmitter_->Send("S", "2", nullptr);
  transmitter_->Send("S", "3", nullptr);
  c->SetBusy(false);
  transmitter_->WakeSender();
  ASSERT_TRUE(sent_.WaitFor(1));
  c->Finish(Events(), false, *transmitter_);  // "1" done
  ASSERT_TRUE(sent_.WaitFor(2));
  c->Finish(Events(), true, *transmitter_);  // "2" failed: queued again ahead of "3"
  ASSERT_TRUE(sent_.WaitFor(3));
  c->Finish(Events(), false, *transmitter_);
  ASSERT_TRUE(sent_.WaitFor(4));
  EXPECT_EQ(sent_.Lines(), (std::vector<std::string>{"c:1", "c:2", "c:2", "c:3"}));
}

TEST_F(TransmitterTest, DirectionRulesPickTheConnections) {
  struct Case {
    std::vector<std::pair<std::string, uint8_t>> connections;
    std::string expected;
  } cases[] = {
      {{{"in", 1}}, "in"},
      {{{"in", 1}, {"out", 2}}, "out"},
      {{{"in", 1}, {"both", 0}}, "both"},
      {{{"out", 2}, {"both", 0}}, "out"},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string session = "S" + std::to_string(++n);
    for (const auto& [name, direction] : c.connections)
      communicator_->AddConnection(name, session, direction, sent_)->instant = true;
    transmitter_->Send(session, "ZBM", nullptr);
    ASSERT_TRUE(sent_.WaitFor(size_t(n)));
    EXPECT_EQ(sent_.Lines().back(), c.expected + ":ZBM") << session;
  }
  // A busy first connection hands the message to the next one in list order.
  Ref<FakeConnection> busy = communicator_->AddConnection("busy", "T", 0, sent_);
  busy->SetBusy(true);
  communicator_->AddConnection("free", "T", 2, sent_);
  transmitter_->Send("T", "ZBM", nullptr);
  ASSERT_TRUE(sent_.WaitFor(size_t(n) + 1));
  EXPECT_EQ(sent_.Lines().back(), "free:ZBM");
}

TEST_F(TransmitterTest, MessageWithoutConnectionIsReportedUndeliveredOnce) {
  communicator_->AddConnection("c", "LIVE", 0, sent_)->instant = true;
  transmitter_->Send("GONE", "ZBM", nullptr);
  ASSERT_TRUE(dispatcher_->journal.WaitFor(1));
  transmitter_->Send("LIVE", "ZBR", nullptr);
  ASSERT_TRUE(sent_.WaitFor(1));
  EXPECT_EQ(dispatcher_->journal.Lines(), (std::vector<std::string>{"undelivered GONE/ZBM"}));
  int32_t inbound = -1, outbound = -1;
  transmitter_->GetQueueLengths(inbound, outbound);
  EXPECT_EQ(outbound, 0);
}

TEST_F(TransmitterTest, InboundEventsReachTheDispatcher) {
  Ref<FakeConnection> c = communicator_->AddConnection("c", "", 0, sent_);
  Events().Connected(c);
  std::string session = c->GetSessionID();
  ASSERT_EQ(session.size(), 32u);
  EXPECT_EQ(session.find_first_not_of("0123456789ABCDEF"), std::string::npos);

  bool accept = true;
  Events().CheckHeader(c, "XX", accept);
  EXPECT_FALSE(accept);
  Events().DataReceived(c, "ZBR", nullptr);  // taken at once by DataArrived
  Events().DataReceived(c, "ZBM", nullptr);  // queued, then dispatched by the loop
  ASSERT_TRUE(dispatcher_->journal.WaitFor(3));
  Events().Disconnected(c);
  ASSERT_TRUE(dispatcher_->journal.WaitFor(4));
  EXPECT_EQ(dispatcher_->journal.Lines(),
            (std::vector<std::string>{"check " + session + " XX", "arrived " + session + " ZBR",
                                      "dispatch " + session + " ZBM", "lost " + session}));
}

TEST_F(TransmitterTest, WithoutCallbacksInboundIsDroppedAndEventsOfAGoneTransmitterAreIgnored) {
  transmitter_->SetCallbacks(nullptr);
  Ref<FakeConnection> c = communicator_->AddConnection("c", "S", 0, sent_);
  bool accept = true;
  Events().CheckHeader(c, "XX", accept);
  EXPECT_TRUE(accept);
  std::shared_ptr<IzbTransmitterEvents> events = communicator_->Events();
  transmitter_ = nullptr;  // detaches the communicator
  EXPECT_EQ(communicator_->Events(), nullptr);
  events->DataReceived(c, "ZBM", nullptr);
  events->Connected(c);
  EXPECT_EQ(c->GetSessionID(), "S");

  // A new communicator replaces the old one's events.
  transmitter_ = zb::Construct<TzbTCPStreamTransmitter>();
  Ref<FakeCommunicator> first = zb::Construct<FakeCommunicator>();
  transmitter_->SetCommunicator(first);
  transmitter_->SetCommunicator(communicator_);
  EXPECT_EQ(first->Events(), nullptr);
  EXPECT_NE(communicator_->Events(), nullptr);
}

// How many transmitter loops the pool's status names, of any transmitter of the process.
size_t PoolLoopCount(std::string* status = nullptr) {
  const std::string tasks = zb::GlobalThreadManager()->GetStatusText();
  if (status) *status = tasks;
  size_t count = 0;
  for (const char* name : {"Send outbound data", "Dispatch inbound data"})
    for (size_t at = tasks.find(name); at != std::string::npos; at = tasks.find(name, at + 1))
      ++count;
  return count;
}

// A stopped transmitter starts no loop: what is sent or received after Stop stays queued,
// and no "Send outbound data" or "Dispatch inbound data" task runs for it. The loops of an
// earlier test's transmitter, stopped and waited for, may still be named for a while by the
// pool thread that ran them (longer on a busy machine): the count must not grow.
TEST_F(TransmitterTest, NoLoopStartsAfterStop) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (PoolLoopCount() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const size_t before = PoolLoopCount();
  Ref<FakeConnection> c = communicator_->AddConnection("c", "S", 0, sent_);
  c->SetBusy(true);  // the message cannot go out on the sender's own thread
  transmitter_->Stop();
  transmitter_->Send("S", "ZBM", nullptr);
  transmitter_->WakeSender();
  Events().DataReceived(c, "ZBM", nullptr);
  transmitter_->WakeDispatcher();
  EXPECT_FALSE(transmitter_->GetRunning());
  std::string tasks;
  EXPECT_LE(PoolLoopCount(&tasks), before) << tasks;
  EXPECT_TRUE(sent_.Lines().empty());
  EXPECT_TRUE(dispatcher_->journal.Lines().empty());
}

TEST(StreamCommunicatorAdapterTest, AnswersForTheAdaptedCommunicator) {
  Ref<TzbAsyncTCPStreamClient> client = TzbAsyncTCPStreamClient::Create();
  Ref<IzbTransmitterCommunicator> adapter = AdaptStreamCommunicator(client);
  ASSERT_NE(adapter, nullptr);
  Ref<IzbTCPStreamCommunicator> reached = zb::Supports<IzbTCPStreamCommunicator>(adapter);
  ASSERT_NE(reached, nullptr);
  EXPECT_EQ(zb::Identity(reached), zb::Identity(client));
  EXPECT_EQ(zb::Identity(zb::Supports<IzbTransmitterCommunicator>(adapter)), zb::Identity(adapter));
  EXPECT_EQ(AdaptStreamCommunicator(nullptr), nullptr);
}

TEST_F(TransmitterTest, ConcurrentProducersKeepEachSessionsOrder) {
  constexpr int kProducers = 4, kMessages = 2000;
  for (int p = 0; p < kProducers; ++p)
    communicator_->AddConnection("S" + std::to_string(p), "S" + std::to_string(p), 0, sent_)
        ->instant = true;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p)
    producers.emplace_back([&, p] {
      for (int i = 0; i < kMessages; ++i)
        transmitter_->Send("S" + std::to_string(p), std::to_string(i), nullptr);
    });
  for (auto& t : producers) t.join();
  ASSERT_TRUE(sent_.WaitFor(size_t(kProducers) * kMessages));
  // Lines are "S<p>:<i>": per session the numbers must run 0, 1, 2, ... without gaps.
  std::map<std::string, int> next;
  for (const std::string& line : sent_.Lines()) {
    std::string session = line.substr(0, line.find(':'));
    ASSERT_EQ(std::stoi(line.substr(line.find(':') + 1)), next[session]++) << line;
  }
  for (int p = 0; p < kProducers; ++p) EXPECT_EQ(next["S" + std::to_string(p)], kMessages);
}

TEST_F(TransmitterTest, FullQueueBlocksTheProducerUntilRoomAndLosesNothing) {
  constexpr int kLimit = TzbTCPStreamTransmitter::kOutboundLimit;
  Ref<FakeConnection> c = communicator_->AddConnection("c", "S", 0, sent_);
  c->SetBusy(true);
  for (int i = 0; i < kLimit; ++i) transmitter_->Send("S", "m", nullptr);
  int32_t inbound = 0, outbound = 0;
  transmitter_->GetQueueLengths(inbound, outbound);
  ASSERT_EQ(outbound, kLimit);

  // The extra message cannot be queued before the connection has taken one: when the
  // first frame starts, its producer must still be waiting.
  std::atomic<bool> producerDone{false};
  std::atomic<int> starts{0};
  std::atomic<bool> doneBeforeRoom{false};
  std::atomic<int32_t> maxSeen{0};
  c->onStart = [&] {
    if (starts++ == 0) doneBeforeRoom = producerDone.load();
    int32_t in = 0, out = 0;
    transmitter_->GetQueueLengths(in, out);
    maxSeen = std::max(maxSeen.load(), out);
  };
  std::thread producer([&] {
    transmitter_->Send("S", "last", nullptr);
    producerDone = true;
  });
  c->instant = true;
  c->SetBusy(false);
  transmitter_->WakeSender();
  producer.join();
  ASSERT_TRUE(sent_.WaitFor(size_t(kLimit) + 1));
  EXPECT_FALSE(doneBeforeRoom.load());
  EXPECT_LE(maxSeen.load(), kLimit);
  std::vector<std::string> lines = sent_.Lines();
  ASSERT_EQ(lines.size(), size_t(kLimit) + 1);
  EXPECT_EQ(lines.back(), "c:last");
}

}  // namespace
}  // namespace qx
