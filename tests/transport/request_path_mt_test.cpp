// The request path under load: a sender writes on its own thread when nothing of its
// session is queued, answers are completed on the socket loop's thread, and whatever
// cannot leave at once waits in the transmitter's queue. These tests cover the orders and
// wake-ups that this opens: a write cut off by a full socket, an answer stored before
// its caller waits, a connection lost with frames still queued, and many callers on one
// session.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "classlib/util/basic_utils.h"
#include "support/transport/in_memory_link.h"
#include "support/transport/loopback_listener.h"
#include "support/transport/test_broker.h"
#include "transport/frame_codec.h"
#include "transport/tcp_client.h"

namespace qx {
namespace {

using test::BrokerReply;
using test::BrokerRequest;
using test::EchoScript;
using test::TestBroker;
using test::TestCertificate;

const bool kRequestPathEnv = test::InstallTransportEnvironment();

Ref<IQxDualStream> Body(const std::string& text) {
  Ref<zb::TMemStream> s = zb::TMemStream::Create();
  s->SetAsString(text);
  return s;
}

// Frame i's body: its number in four bytes, then a letter of its own.
std::string NumberedBody(uint32_t i, size_t size) {
  std::string body(size, char('a' + i % 26));
  std::memcpy(body.data(), &i, sizeof i);
  return body;
}

// A framed client with its transmitter, connected to a peer with a tiny receive window
// that reads nothing until the test does.
struct SmallWindowLink {
  static constexpr int kSmall = 4096;
  test::LoopbackListener listener{kSmall};
  Ref<TzbAsyncTCPStreamClient> client = TzbAsyncTCPStreamClient::Create();
  Ref<TzbTCPStreamTransmitter> transmitter = zb::Construct<TzbTCPStreamTransmitter>();
  Ref<IzbTCPSocket> connection;
  int peer = -1;
  AnsiString sessionID;

  SmallWindowLink() {
    transmitter->SetCommunicator(AdaptStreamCommunicator(client));
    connection = client->Connect("127.0.0.1", listener.Port());
    peer = listener.Accept();
    sessionID = connection->GetSessionID();
  }
  ~SmallWindowLink() {
    transmitter->SetCommunicator(nullptr);
    if (peer >= 0) ::close(peer);
  }
};

TEST(RequestPathTest, WriteThatBlocksHalfWayKeepsFrameOrder) {
  ASSERT_TRUE(kRequestPathEnv);
  // The peer reads nothing until every frame is handed over.
  SmallWindowLink link;
  ASSERT_GE(link.peer, 0);
  Ref<TzbTCPStreamTransmitter>& transmitter = link.transmitter;
  const int peer = link.peer;
  const AnsiString sessionID = link.sessionID;

  constexpr uint32_t kFrames = 40;
  constexpr size_t kSize = 100000;  // 4 MB in all: far beyond both socket buffers
  for (uint32_t i = 0; i < kFrames; ++i)
    transmitter->Send(sessionID, i % 2 ? "ZBR" : "ZBM", Body(NumberedBody(i, kSize)));
  int32_t inbound = 0, outbound = 0;
  transmitter->GetQueueLengths(inbound, outbound);
  EXPECT_GT(outbound, 0);  // the first write stopped half-way; the rest waits in the queue

  for (uint32_t i = 0; i < kFrames; ++i) {
    std::string prefix(9, '\0');
    ASSERT_TRUE(test::ReadFully(peer, prefix.data(), prefix.size())) << "frame " << i;
    // u16 header length 9, u32 body length 100000 (0x000186A0), header text.
    std::string expected("\x09\x00\xA0\x86\x01\x00", 6);
    expected += i % 2 ? "ZBR" : "ZBM";
    ASSERT_EQ(prefix, expected) << "frame " << i;
    std::string body(kSize, '\0');
    ASSERT_TRUE(test::ReadFully(peer, body.data(), body.size()));
    ASSERT_EQ(body, NumberedBody(i, kSize)) << "frame " << i;
  }
  transmitter->GetQueueLengths(inbound, outbound);
  EXPECT_EQ(outbound, 0);
}

TEST(RequestPathTest, ManyThreadsWritingThroughAFullSocketKeepEachThreadsOrder) {
  ASSERT_TRUE(kRequestPathEnv);
  // Small buffers on both ends, a peer that reads only once every frame is handed over:
  // writes stop half-way, frames wait on the connection and in the queue, and the writes
  // that follow carry frames of several threads together.
  SmallWindowLink link;
  ASSERT_GE(link.peer, 0);
  int small = SmallWindowLink::kSmall;
  ASSERT_EQ(setsockopt(link.connection->GetHandle(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small),
            0);
  Ref<TzbTCPStreamTransmitter>& transmitter = link.transmitter;
  const int peer = link.peer;
  const AnsiString sessionID = link.sessionID;

  constexpr uint32_t kThreads = 6, kFrames = 12;
  constexpr size_t kSize = 30000;
  std::vector<std::thread> senders;
  for (uint32_t t = 0; t < kThreads; ++t)
    senders.emplace_back([&, t] {
      for (uint32_t i = 0; i < kFrames; ++i)
        transmitter->Send(sessionID, "ZBM", Body(NumberedBody(t * 1000 + i, kSize)));
    });
  for (auto& s : senders) s.join();

  // Frame bodies are whole and each thread's frames arrive in the order it sent them.
  std::vector<uint32_t> next(kThreads, 0);
  const std::string prefix = EncodeFramePrefix("ZBM", uint32_t(kSize));
  for (uint32_t f = 0; f < kThreads * kFrames; ++f) {
    std::string wire(prefix.size() + kSize, '\0');
    ASSERT_TRUE(test::ReadFully(peer, wire.data(), wire.size())) << "frame " << f;
    ASSERT_EQ(wire.substr(0, prefix.size()), prefix) << "frame " << f;
    uint32_t number = 0;
    std::memcpy(&number, wire.data() + prefix.size(), sizeof number);
    uint32_t thread = number / 1000;
    ASSERT_LT(thread, kThreads) << "frame " << f;
    ASSERT_EQ(number % 1000, next[thread]) << "frame " << f;
    ++next[thread];
    ASSERT_EQ(wire.substr(prefix.size()), NumberedBody(number, kSize)) << "frame " << f;
  }
  EXPECT_EQ(next, std::vector<uint32_t>(kThreads, kFrames));
  int32_t inbound = 0, outbound = 0;
  transmitter->GetQueueLengths(inbound, outbound);
  EXPECT_EQ(outbound, 0);
}

// Records every answer as it is routed (on the socket loop's thread).
class TRecordingDispatcher : public TqxDatagramDispatcher {
 public:
  ~TRecordingDispatcher() override { Shutdown(); }
  void InterceptDatagram(const Ref<IqxSession>&, const Ref<IqxDatagramHeader>& header, bool&,
                         const Ref<IQxDualStream>&) override {
    if (!header->GetResponseFlag()) return;
    std::lock_guard<std::mutex> guard(lock_);
    answered_.insert(header->GetDatagramID());
    changed_.notify_all();
  }
  // Called on a waiting caller's thread after each slice of its wait.
  void ResponseWaitTick() override {
    std::lock_guard<std::mutex> guard(lock_);
    waiting_.insert(std::this_thread::get_id());
    changed_.notify_all();
  }
  bool WaitForAnswer(int64_t datagramID) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::seconds(30),
                             [&] { return answered_.count(datagramID) > 0; });
  }
  // True once each of the threads is known to be inside a wait for an answer (only these
  // threads count: the caller's own thread may have waited earlier, while logging in).
  bool WaitForWaiters(const std::vector<std::thread::id>& threads) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::seconds(30), [&] {
      return std::all_of(threads.begin(), threads.end(),
                         [&](std::thread::id id) { return waiting_.count(id) > 0; });
    });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::set<int64_t> answered_;
  std::set<std::thread::id> waiting_;
};

class TPathClient : public TqxCustomTCPClient {
 public:
  TRecordingDispatcher& Dispatcher() {
    return *dynamic_cast<TRecordingDispatcher*>(GetDispatcher().get());
  }

 protected:
  Ref<IqxDatagramDispatcher> CreateDispatcher() override {
    return zb::Construct<TRecordingDispatcher>();
  }
};

class RequestPathClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kRequestPathEnv);
    zb::SetAppID("ZB_PATHTEST");
    client = zb::Construct<TPathClient>();
    client->SetCertificateFile(certificate.CertificateFile());
  }
  AnsiString Connect() {
    return client->CreateConnection("127.0.0.1", std::to_string(broker.Port()), "alice", "pw", "",
                                    "CTX");
  }
  static Ref<TqxDatagram> Request(const AnsiString& sessionID, const AnsiString& method,
                                  const AnsiString& text) {
    Ref<TqxDatagram> request = TqxDatagram::Create(method);
    request->GetHeader()->SetSessionID(sessionID);
    request->GetParams()->AddValue("Text", text);
    return request;
  }

  TestCertificate certificate;
  TestBroker broker{&certificate};
  Ref<TPathClient> client;
};

TEST_F(RequestPathClientTest, AnswerStoredBeforeTheCallerWaitsIsReturned) {
  broker.SetScript(EchoScript);
  AnsiString sid = Connect();
  Ref<IqxSession> session = client->FindSession(sid);
  for (int i = 0; i < 20; ++i) {
    Ref<TqxDatagram> request = Request(sid, "Test.Echo", "early " + std::to_string(i));
    int64_t id = request->GetHeader()->GetDatagramID();
    EXPECT_EQ(session->SendRequest(request, false), nullptr);
    ASSERT_TRUE(client->Dispatcher().WaitForAnswer(id));
    // The answer is already stored: the wait returns it without a wake-up.
    Ref<IqxDatagram> answer = session->WaitResponse(0, id);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->GetParams()->GetValue("Echo").AsString(), "early " + std::to_string(i));
  }
  client->CloseSession(sid);
}

TEST_F(RequestPathClientTest, DropWithFramesQueuedWakesEveryWaiterWithTheError) {
  // The broker stops reading while it holds "Test.Hold"; then it closes the connection.
  std::mutex holdLock;
  std::condition_variable holdChanged;
  bool held = false, released = false;
  auto release = [&] {
    std::lock_guard<std::mutex> guard(holdLock);
    released = true;
    holdChanged.notify_all();
  };
  broker.SetScript([&](const BrokerRequest& r) {
    if (r.method != "Test.Hold") return BrokerReply::BuiltIn();
    std::unique_lock<std::mutex> guard(holdLock);
    held = true;
    holdChanged.notify_all();
    holdChanged.wait(guard, [&] { return released; });
    return BrokerReply::Close();
  });
  // The broker's thread is let go whatever happens below.
  struct Release {
    std::function<void()> f;
    ~Release() { f(); }
  } releaseAtEnd{release};
  AnsiString sid = Connect();
  Ref<IqxSession> session = client->FindSession(sid);
  // Short wait slices: each waiter reports through a tick that it is inside its wait.
  client->Dispatcher().SetWaitSlice(10);

  std::vector<int64_t> ids;
  Ref<TqxDatagram> hold = Request(sid, "Test.Hold", "");
  ids.push_back(hold->GetHeader()->GetDatagramID());
  session->SendRequest(hold, false);
  {
    std::unique_lock<std::mutex> guard(holdLock);
    ASSERT_TRUE(holdChanged.wait_for(guard, std::chrono::seconds(30), [&] { return held; }));
  }
  const std::string big(1 << 20, 'z');
  for (int i = 0; i < 8; ++i) {
    Ref<TqxDatagram> request = Request(sid, "Test.Big", big);
    ids.push_back(request->GetHeader()->GetDatagramID());
    session->SendRequest(request, false);
  }
  int32_t inbound = 0, outbound = 0;
  client->Transmitter()->GetQueueLengths(inbound, outbound);
  EXPECT_GT(outbound, 0);  // the connection is full: frames wait in the queue

  std::vector<std::thread> waiters;
  std::mutex resultLock;
  std::vector<std::string> results;
  for (int64_t id : ids)
    waiters.emplace_back([&, id] {
      std::string result;
      try {
        session->WaitResponse(0, id);
        result = "answered";
      } catch (const EqxSessionLost& e) {
        result = e.Message();
      } catch (const std::exception& e) {
        result = std::string("other: ") + e.what();
      }
      std::lock_guard<std::mutex> guard(resultLock);
      results.push_back(result);
    });
  // Every waiter waits before the drop (one that came later would not find its request).
  std::vector<std::thread::id> waiterIds;
  for (const std::thread& t : waiters) waiterIds.push_back(t.get_id());
  EXPECT_TRUE(client->Dispatcher().WaitForWaiters(waiterIds));
  release();
  for (auto& t : waiters) t.join();
  ASSERT_EQ(results.size(), ids.size());
  for (const std::string& r : results) EXPECT_EQ(r, "Client request was not successfully executed");
  // The dropped session leaves the client's list after its waiters were woken.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (client->FindSession(sid) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(client->FindSession(sid), nullptr);
}

class ManyCallersTest : public RequestPathClientTest,
                        public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(ManyCallersTest, EveryCallerGetsItsOwnAnswer) {
  client->SetEncryptionType(uint8_t(GetParam().first));
  client->SetCompressionLevel(uint8_t(GetParam().second));
  broker.SetScript(EchoScript);
  AnsiString sid = Connect();
  Ref<IqxSession> session = client->FindSession(sid);
  constexpr int kThreads = 8;
  constexpr int kCalls = 60;
  std::vector<std::thread> callers;
  std::vector<int> wrong(kThreads, 0);
  for (int t = 0; t < kThreads; ++t)
    callers.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        // Every fifth text is long enough to span many socket writes.
        std::string text = std::to_string(t) + ":" + std::to_string(i);
        if (i % 5 == 0) text += std::string(70000, char('a' + t));
        Ref<IqxDatagram> answer = session->SendRequest(Request(sid, "Test.Echo", text), true);
        if (answer->GetParams()->GetValue("Echo").AsString() != text) ++wrong[t];
      }
    });
  for (auto& t : callers) t.join();
  EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
  client->CloseSession(sid);
}

INSTANTIATE_TEST_SUITE_P(PlainBlowfishAndTls, ManyCallersTest,
                         ::testing::Values(std::pair{0, 0}, std::pair{1, 2}, std::pair{2, 0}));

}  // namespace
}  // namespace qx
