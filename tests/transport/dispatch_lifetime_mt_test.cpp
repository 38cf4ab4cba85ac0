// Lifetimes around the dispatching of inbound messages: a client closed while its
// transmitter still hands a flood of the peer's requests to the dispatcher.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "classlib/runtime/error_text.h"
#include "classlib/runtime/thread_manager.h"
#include "classlib/util/basic_utils.h"
#include "support/transport/in_memory_link.h"
#include "support/transport/test_broker.h"
#include "transport/tcp_client.h"

namespace qx {
namespace {

using test::BrokerReply;
using test::LinkedDispatchers;
using test::TestBroker;

const bool kDispatchLifetimeEnv = test::InstallTransportEnvironment();

// Counts the requests of the peer it is handling at any moment, and all it has started.
class TCountingDispatcher : public TqxDatagramDispatcher {
 public:
  void ProcessInbound(const AnsiString& sessionID, const Ref<IQxDualStream>& data) override {
    ++started;
    ++inProgress;
    struct Leave {
      std::atomic<int>& count;
      ~Leave() { --count; }
    } leave{inProgress};
    TqxDatagramDispatcher::ProcessInbound(sessionID, data);
  }
  std::atomic<int> started{0};
  std::atomic<int> inProgress{0};
};

class TFloodClient : public TqxCustomTCPClient {
 protected:
  Ref<IqxDatagramDispatcher> CreateDispatcher() override {
    return zb::Construct<TCountingDispatcher>();
  }
};

// The broker floods the session with requests of its own once it has answered the login,
// so that the client's inbound queue is long and its dispatching busy when the client goes,
// with the session logged out first or not. The test holds the client's dispatcher and
// transmitter beyond the client, as a request task of the dispatcher does for a moment:
// even so, nothing of the client may still run once its destructor has returned, for
// whatever lets go of them last may do so when the program's shut-down has already begun
// (a transmitter's loops then go unwaited for, and a pass reads freed queues).
TEST(DispatchLifetime, NothingOfAClientClosedDuringAFloodStillRuns) {
  ASSERT_TRUE(kDispatchLifetimeEnv);
  constexpr int kRounds = 12;
  constexpr int kRequests = 3000;
  TestBroker broker;
  broker.SetRecordParams(false);
  broker.SetReply("Transport.Login", BrokerReply::Flood(kRequests));
  zb::SetAppID("ZB_FLOODTEST");
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Ref<TFloodClient> client = zb::Construct<TFloodClient>();
    AnsiString sessionID = client->CreateConnection("127.0.0.1", std::to_string(broker.Port()),
                                                    "alice", "s3cret", "", "CTX1");
    ASSERT_FALSE(sessionID.empty());
    Ref<TCountingDispatcher> dispatcher(
        dynamic_cast<TCountingDispatcher*>(client->GetDispatcher().get()));
    ASSERT_TRUE(dispatcher);
    Ref<IzbTCPStreamTransmitter> transmitter = client->Transmitter();
    // The flood has begun to arrive: the client goes in the middle of it.
    for (int i = 0; i < 30000 && dispatcher->started.load() == 0; ++i) zb::Snooze(1);
    ASSERT_GT(dispatcher->started.load(), 0) << "no request of the flood arrived";
    if (round % 2 == 1) {
      client->SetLogoutTimeout(500);
      client->CloseSession(sessionID);
    }
    client = nullptr;
    EXPECT_EQ(dispatcher->inProgress.load(), 0);
    EXPECT_FALSE(transmitter->GetRunning());
    // Let go on this thread, in the order a late request task would.
    dispatcher = nullptr;
    transmitter = nullptr;
    EXPECT_TRUE(broker.WaitForClosedConnections(size_t(round + 1)));
  }
}

// Takes "Test.Silent" and never answers it.
class TSilentServer : public TqxDatagramDispatcher {
 public:
  void RegisterHandlers() override {
    TqxDatagramDispatcher::RegisterHandlers();
    AddHandler("Test.Silent", [](TqxCustomDatagramDispatcher& d, const Ref<IqxDatagram>&) {
      ++static_cast<TSilentServer&>(d).received;
      return Ref<IqxDatagram>();
    });
  }
  std::atomic<int> received{0};
};

// Several threads wait for answers that never come, some within a long time-out, some for
// as long as the session lives (in slices as long as that time-out). Dropping the session's
// connections releases all of them at once, with the text of a lost session, well before
// any time-out or slice could end a wait.
TEST(DispatchLifetime, DroppingTheConnectionsReleasesEveryWaiterAtOnce) {
  ASSERT_TRUE(kDispatchLifetimeEnv);
  constexpr int kTimedWaiters = 3;
  constexpr int kUnlimitedWaiters = 3;
  constexpr int kWaiters = kTimedWaiters + kUnlimitedWaiters;
  constexpr int32_t kLongWaitMs = 60000;
  LinkedDispatchers<TSilentServer> pair;
  pair.client->SetWaitSlice(kLongWaitMs);
  test::InMemoryLink::Pair connection;
  Ref<IqxSession> session = test::OpenClientSession(*pair.client, pair.link, {}, &connection);
  ASSERT_FALSE(session->GetRestorable());

  std::mutex lock;
  std::condition_variable changed;
  int released = 0;
  std::vector<std::string> texts;
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([&, i] {
      Ref<TqxDatagram> request = TqxDatagram::Create("Test.Silent");
      request->GetHeader()->SetSessionID(session->GetSessionID());
      std::string text = "answered";
      try {
        if (i < kTimedWaiters)
          session->SendRequestTimeout(request, kLongWaitMs);
        else
          session->SendRequest(request, true);
      } catch (const std::exception& e) {
        text = e.what();
      }
      std::lock_guard<std::mutex> guard(lock);
      ++released;
      texts.push_back(text);
      changed.notify_all();
    });
  }
  // Every request has reached the server, so every waiter waits.
  for (int i = 0; i < 30000 && pair.server->received.load() < kWaiters; ++i) zb::Snooze(1);
  EXPECT_EQ(pair.server->received.load(), kWaiters);

  pair.client->DropConnections(session->GetSessionID());
  {
    std::unique_lock<std::mutex> guard(lock);
    auto all = [&] { return released == kWaiters; };
    EXPECT_TRUE(changed.wait_for(guard, std::chrono::seconds(30), all))
        << released << " of " << kWaiters << " waiters released";
  }
  for (std::thread& t : waiters) t.join();
  EXPECT_FALSE(connection.client->GetConnected());
  ASSERT_EQ(texts.size(), size_t(kWaiters));
  for (const std::string& text : texts) {
    AnsiString message = zb::ParseExtendedErrorMessage(text).Message;
    while (!message.empty() && message.back() == '\r') message.pop_back();
    EXPECT_EQ(message, "Client request was not successfully executed");
  }
}

}  // namespace
}  // namespace qx
