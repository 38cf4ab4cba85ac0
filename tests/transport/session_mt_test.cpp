#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <latch>
#include <thread>
#include <utility>

#include "classlib/base/defer.h"
#include "classlib/runtime/qx_exceptions.h"
#include "support/transport/in_memory_link.h"
#include "transport/datagram_dispatcher.h"

namespace qx {
namespace {

using test::ClientLogin;
using test::FakeClock;
using test::InMemoryLink;
using test::LinkedDispatchers;
using test::OpenClientSession;

// Guards a wait against a hang; never paces anything.
constexpr auto kSessionHangGuard = std::chrono::seconds(30);

const bool kSessionEnv = test::InstallTransportEnvironment();

ZB_EXCEPTION(ETestUnregistered, EzbException);

// A server with a few test methods: "Test.Echo" answers its parameters, "Test.Block" waits
// for the test's release, "Test.Fail*" raise errors of several kinds.
class TSessionTestServer : public TqxDatagramDispatcher {
 public:
  void RegisterHandlers() override {
    TqxDatagramDispatcher::RegisterHandlers();
    AddHandler("Test.Echo", [](TqxCustomDatagramDispatcher&, const Ref<IqxDatagram>& r) {
      Ref<TqxDatagram> answer = TqxDatagram::CreateResponse(r->GetHeader());
      auto params = r->GetParams();
      for (int32_t i = 0; i < params->GetCount(); ++i)
        answer->GetParams()->AddValue(params->GetItem(i)->GetName(),
                                      params->GetItem(i)->GetValue());
      return Ref<IqxDatagram>(answer);
    });
    AddHandler("Test.Block", [this](TqxCustomDatagramDispatcher&, const Ref<IqxDatagram>& r) {
      entered.count_down();
      release.wait();
      return Ref<IqxDatagram>(TqxDatagram::CreateResponse(r->GetHeader()));
    });
    AddHandler("Test.FailRegistered",
               [](TqxCustomDatagramDispatcher&, const Ref<IqxDatagram>&) -> Ref<IqxDatagram> {
                 throw ENoRights("No rights for this");
               });
    AddHandler("Test.FailUnregistered",
               [](TqxCustomDatagramDispatcher&, const Ref<IqxDatagram>&) -> Ref<IqxDatagram> {
                 throw ETestUnregistered("Something odd");
               });
    AddHandler("Test.FailForeign",
               [](TqxCustomDatagramDispatcher&, const Ref<IqxDatagram>&) -> Ref<IqxDatagram> {
                 throw std::runtime_error("Plain failure");
               });
  }
  void ItemUndelivered(const StreamQueueItems& items) override {
    TqxDatagramDispatcher::ItemUndelivered(items);
    undelivered += int32_t(items.size());
    undeliveredSeen.count_down();
  }

  std::latch entered{1};
  std::latch release{1};
  std::atomic<int32_t> undelivered{0};
  std::latch undeliveredSeen{1};
};

// A client that counts its wait slices and runs on a clock of the test. A hook of the test
// runs when the test's own thread next asks for the transmitter: inside a wait, that is when
// the waiter asks whether its session still lives, after its look and just before it sleeps.
class TTestClient : public TqxDatagramDispatcher {
 public:
  Ref<IzbTCPStreamTransmitter> GetTransmitter() override {
    std::function<void()> hook;
    {
      std::lock_guard<std::mutex> guard(lock);
      if (hookThread == std::this_thread::get_id()) {
        hook = std::exchange(transmitterHook, nullptr);
        hookThread = {};
      }
    }
    if (hook) hook();
    return TqxDatagramDispatcher::GetTransmitter();
  }
  void OnTransmitterAsked(std::function<void()> hook) {
    std::lock_guard<std::mutex> guard(lock);
    transmitterHook = std::move(hook);
    hookThread = std::this_thread::get_id();
  }
  bool HookPending() {
    std::lock_guard<std::mutex> guard(lock);
    return bool(transmitterHook);
  }
  void ResponseWaitTick() override {
    std::lock_guard<std::mutex> guard(lock);
    ++ticks;
    ticked.notify_all();
  }
  void ProcessInbound(const AnsiString& sessionID, const Ref<IQxDualStream>& data) override {
    struct Count {
      TTestClient& self;
      ~Count() {
        std::lock_guard<std::mutex> guard(self.lock);
        ++self.processed;
        self.ticked.notify_all();
      }
    } count{*this};
    TqxDatagramDispatcher::ProcessInbound(sessionID, data);
  }
  // Waits until `count` inbound messages have been processed in all.
  bool WaitProcessed(int count) {
    std::unique_lock<std::mutex> guard(lock);
    return ticked.wait_for(guard, kSessionHangGuard, [&] { return processed >= count; });
  }
  // Waits until `count` more slices have passed.
  bool WaitTicks(int count) {
    std::unique_lock<std::mutex> guard(lock);
    int target = ticks + count;
    return ticked.wait_for(guard, kSessionHangGuard, [&] { return ticks >= target; });
  }
  std::mutex lock;
  std::condition_variable ticked;
  int ticks = 0;
  int processed = 0;
  std::function<void()> transmitterHook;
  std::thread::id hookThread;
};

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pair.client->SetClock(clock.Function());
    pair.server->SetClock(clock.Function());
  }
  Ref<TqxDatagram> Request(const Ref<IqxSession>& session, const char* method) {
    Ref<TqxDatagram> d = TqxDatagram::Create(method);
    d->GetHeader()->SetSessionID(session->GetSessionID());
    return d;
  }
  FakeClock clock;
  LinkedDispatchers<TSessionTestServer, TTestClient> pair;
};

TEST_F(SessionTest, AnswerArrivingBeforeTheCallerWaitsIsDelivered) {
  Ref<IqxSession> session = OpenClientSession(*pair.client, pair.link);
  Ref<TqxDatagram> request = Request(session, "Test.Echo");
  request->GetParams()->AddValue("Value", int32_t(42));
  // The handshake's and the login's answers may still be finishing their dispatch tasks.
  ASSERT_TRUE(pair.client->WaitProcessed(2));
  session->SendRequest(request, false);
  ASSERT_TRUE(pair.client->WaitProcessed(3));
  EXPECT_TRUE(SessionImpl(session)
                  .FindResponseHandler(request->GetHeader()->GetDatagramID())
                  ->GetResponse());
  Ref<IqxDatagram> answer = session->WaitResponse(0, request->GetHeader()->GetDatagramID());
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->GetParams()->GetValue("Value").AsInteger(), 42);
  EXPECT_EQ(SessionImpl(session).ChildCount(), 0);  // the handler is gone
  EXPECT_THROW(session->WaitResponse(0, request->GetHeader()->GetDatagramID()), EqxProtocol);
}

TEST_F(SessionTest, ErrorAnswersAreRaisedWithTheirOwnClass) {
  Ref<IqxSession> session = OpenClientSession(*pair.client, pair.link);
  try {
    session->SendRequest(Request(session, "Test.FailRegistered"), true);
    FAIL() << "no error";
  } catch (const ENoRights& e) {
    EXPECT_EQ(e.MessageText(), "No rights for this");
  }
  try {
    session->SendRequest(Request(session, "Test.FailUnregistered"), true);
    FAIL() << "no error";
  } catch (const zb::EzbException& e) {
    EXPECT_STREQ(e.ClassName(), "EzbException");
    EXPECT_EQ(e.MessageText(), "Something odd");
  }
  try {
    session->SendRequest(Request(session, "Test.FailForeign"), true);
    FAIL() << "no error";
  } catch (const zb::Exception& e) {
    EXPECT_NE(std::string(e.Message()).find("Plain failure"), std::string::npos);
  }
  // The session survives error answers.
  EXPECT_TRUE(session->SendRequest(Request(session, "Test.Echo"), true));
}

TEST_F(SessionTest, DroppedSessionWakesItsWaiterWithSessionLost) {
  InMemoryLink::Pair connection;
  Ref<IqxSession> session = OpenClientSession(*pair.client, pair.link, {}, &connection);
  auto waiter = std::async(std::launch::async,
                           [&] { session->SendRequest(Request(session, "Test.Block"), true); });
  pair.server->entered.wait();
  pair.link.Close(*connection.client);
  ASSERT_EQ(waiter.wait_for(kSessionHangGuard), std::future_status::ready);
  EXPECT_THROW(waiter.get(), EqxSessionLost);
  pair.link.Flush();  // the loss has been handled completely
  EXPECT_EQ(session->GetState(), TqxSessionState::Invalid);
  EXPECT_FALSE(pair.client->FindSession(session->GetSessionID()));
  pair.server->release.count_down();
}

TEST_F(SessionTest, RestorableSessionWaitsUntilRestoredAndAnswered) {
  pair.client->SetSessionTimeout(-1);
  pair.server->SetSessionTimeout(-1);
  pair.client->SetWaitSlice(20);
  InMemoryLink::Pair connection;
  ClientLogin login;
  Ref<IqxSession> session = OpenClientSession(*pair.client, pair.link, login, &connection);
  SessionImpl(session).SetRestorable(true);
  auto waiter = std::async(std::launch::async, [&] {
    return session->SendRequest(Request(session, "Test.Block"), true);
  });
  pair.server->entered.wait();
  pair.link.Close(*connection.client);
  pair.link.Flush();
  // The lost session keeps its waiter; the server's answer finds no connection.
  ASSERT_TRUE(pair.client->WaitTicks(2));
  EXPECT_EQ(session->GetState(), TqxSessionState::Idle);
  EXPECT_NE(SessionImpl(session).GetLostTime(), 0);
  pair.server->release.count_down();
  pair.server->undeliveredSeen.wait();

  clock.Advance(59);
  login.sessionID = session->GetSessionID();
  ASSERT_EQ(OpenClientSession(*pair.client, pair.link, login), session);
  EXPECT_EQ(SessionImpl(session).GetLostTime(), 0);
  session->SendRequest(Request(session, "Transport.RestoreSession"), true);
  ASSERT_EQ(waiter.wait_for(kSessionHangGuard), std::future_status::ready);
  EXPECT_TRUE(waiter.get());
}

TEST_F(SessionTest, RestorableSessionGivesUpSixtySecondsAfterItWasLost) {
  pair.client->SetSessionTimeout(-1);
  pair.client->SetWaitSlice(20);
  InMemoryLink::Pair connection;
  Ref<IqxSession> session = OpenClientSession(*pair.client, pair.link, {}, &connection);
  SessionImpl(session).SetRestorable(true);
  auto waiter = std::async(std::launch::async,
                           [&] { session->SendRequest(Request(session, "Test.Block"), true); });
  pair.server->entered.wait();
  pair.link.Close(*connection.client);
  pair.link.Flush();
  clock.Advance(59);
  ASSERT_TRUE(pair.client->WaitTicks(2));
  EXPECT_EQ(waiter.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  clock.Advance(1);
  ASSERT_EQ(waiter.wait_for(kSessionHangGuard), std::future_status::ready);
  EXPECT_THROW(waiter.get(), EqxSessionLost);
  pair.server->release.count_down();
}

TEST_F(SessionTest, SilentServerTimesOutAndKeepsTheHandlerForALateAnswer) {
  Ref<IqxSession> session = OpenClientSession(*pair.client, pair.link);
  Ref<TqxDatagram> request = Request(session, "Test.Block");
  try {
    session->SendRequestTimeout(request, 50);
    FAIL() << "no time-out";
  } catch (const EqxRequestTimeOut& e) {
    EXPECT_EQ(e.Message(), "Server has not responded on client request within timeout");
  }
  EXPECT_TRUE(SessionImpl(session).FindResponseHandler(request->GetHeader()->GetDatagramID()));
  pair.server->release.count_down();
  EXPECT_TRUE(session->WaitResponse(0, request->GetHeader()->GetDatagramID()));
}

TEST_F(SessionTest, HandshakeTimeOutOnAServerThatNeverAnswers) {
  pair.server->SetTransmitter(nullptr);  // frames reach the server side but nobody dispatches
  try {
    InMemoryLink::Pair connection = pair.link.Connect();
    Ref<IqxSession> session = pair.client->CreateSession(connection.client->GetSessionID());
    session->SetState(TqxSessionState::Handshake);
    Ref<TqxDatagram> handshake = Request(session, "Transport.Handshake");
    session->SendRequestTimeout(handshake, 30);
    FAIL() << "no time-out";
  } catch (const EqxRequestTimeOut&) {
  }
}

TEST_F(SessionTest, EveryEncryptionTypeAndCompressionLevelCarriesRequestsBothWays) {
  for (uint8_t type : {0, 1}) {
    for (uint8_t level = 0; level <= 3; ++level) {
      SCOPED_TRACE(testing::Message() << "type " << int(type) << " level " << int(level));
      std::vector<std::string> bodies;
      std::mutex lock;
      InMemoryLink::ScopedObserver observer(pair.link,
                                            [&](bool, const AnsiString&, const std::string& body) {
                                              std::lock_guard<std::mutex> guard(lock);
                                              bodies.push_back(body);
                                            });
      ClientLogin login;
      login.encryptionType = type;
      login.compressionLevel = level;
      Ref<IqxSession> session = OpenClientSession(*pair.client, pair.link, login);
      Ref<IqxSession> server = pair.server->FindSession(session->GetSessionID());
      ASSERT_TRUE(server);
      EXPECT_EQ(server->GetCompressionLevel(), level);
      EXPECT_EQ(bool(server->GetCryptoWrapper()), type == 1);
      Ref<TqxDatagram> request = Request(session, "Test.Echo");
      const std::string text(3000, 'q');
      request->GetParams()->AddValue("Text", text);
      Ref<IqxDatagram> answer = session->SendRequest(request, true);
      EXPECT_EQ(answer->GetParams()->GetValue("Text").AsString(), text);
      pair.link.SetObserver(nullptr);
      // Handshake and its answer travel plain; the echo's body is readable on the wire only
      // without compression and encryption.
      std::lock_guard<std::mutex> guard(lock);
      ASSERT_GE(bodies.size(), 6u);  // handshake, login, echo and their answers
      const bool plain = bodies[4].find(text) != std::string::npos;
      EXPECT_EQ(plain, type == 0 && level == 0);
      EXPECT_NE(bodies[0].find("Transport.Handshake"), std::string::npos);
      pair.client->RemoveSession(session);
    }
  }
}

TEST_F(SessionTest, UndeliveredMessagesAreResentOnceInOrder) {
  Ref<IqxSession> session = OpenClientSession(*pair.client, pair.link);
  Ref<IqxSession> server = pair.server->FindSession(session->GetSessionID());
  ASSERT_TRUE(server);
  SessionImpl(server).SetRestorable(true);
  std::vector<std::string> notes;
  std::mutex lock;
  InMemoryLink::ScopedObserver observer(
      pair.link, [&](bool fromClient, const AnsiString&, const std::string& body) {
        std::lock_guard<std::mutex> guard(lock);
        if (!fromClient && body.find("Test.Note") != std::string::npos) notes.push_back(body);
      });
  for (const char* text : {"first", "second"}) {
    Ref<TqxDatagram> note = TqxDatagram::Create("Test.Note");
    note->GetHeader()->SetSessionID(server->GetSessionID());
    note->GetParams()->AddValue("Text", text);
    SessionImpl(server).AddUndeliveredItem(
        TzbStreamQueueItem::Create(server->GetSessionID(), "ZBM", DatagramToStream(note)));
  }
  // Two restores. Each answer leaves after what its restore resent, on the same connection,
  // so once the second answer is in, a message sent again would have arrived before it.
  for (int restore = 1; restore <= 2; ++restore) {
    SCOPED_TRACE(restore);
    ASSERT_TRUE(session->SendRequest(Request(session, "Transport.RestoreSession"), true));
  }
  std::lock_guard<std::mutex> guard(lock);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_LT(notes[0].find("first"), std::string::npos);
  EXPECT_LT(notes[1].find("second"), std::string::npos);
}

// ---- the response wait and the lookout every caller shares ----------------------------

using LookClock = TResponseLookout::Clock;

Ref<IQxDualStream> AnswerStream() {
  Ref<zb::TMemStream> s = zb::TMemStream::Create();
  s->SetAsString("answer");
  return s;
}

// Processors that stand idle all the time: each reading a thousand seconds more.
std::atomic<int> g_idleReadings{0};
double AlwaysIdle() noexcept { return 1000.0 * ++g_idleReadings; }

// Installs a lookout as the shared one for a test, its first reading of the idle time taken
// a second ago, so the first wait's reading decides.
class ScopedLookout {
 public:
  explicit ScopedLookout(TResponseLookout& lookout) {
    EXPECT_FALSE(lookout.BeginLook(LookClock::now() - std::chrono::seconds(1)));
    TResponseLookout::InstallShared(&lookout);
  }
  ~ScopedLookout() { TResponseLookout::InstallShared(nullptr); }
  ScopedLookout(const ScopedLookout&) = delete;
  ScopedLookout& operator=(const ScopedLookout&) = delete;
};

// A pending request of the session (no request sent), its answer stored or not.
Ref<TqxDatagramResponseHandler> PendingRequest(const Ref<IqxSession>& session, int64_t id,
                                               bool answered) {
  Ref<TqxDatagramResponseHandler> handler = TqxDatagramResponseHandler::Create(id);
  SessionImpl(session).AddChild(handler);
  if (answered) handler->SetResponse(AnswerStream());
  return handler;
}

// An answer stored after the waiter has looked for it, just before it sleeps, wakes it at
// once: a wait of one 5 s slice returns well before the slice ends (a waiter that missed
// the wake-up sleeps the whole slice; half of it leaves room for a busy machine).
TEST_F(SessionTest, AnAnswerStoredJustBeforeTheWaiterSleepsWakesItAtOnce) {
  Ref<IqxSession> session = OpenClientSession(*pair.client, pair.link);
  Ref<TqxDatagramResponseHandler> handler = PendingRequest(session, 900001, false);
  pair.client->OnTransmitterAsked([&] { handler->SetResponse(AnswerStream()); });
  const auto start = std::chrono::steady_clock::now();
  Ref<IQxDualStream> answer = handler->WaitForResponse(5000);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(pair.client->HookPending());
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->GetAsString(), "answer");
  EXPECT_LT(waited, std::chrono::milliseconds(2500));
}

// Each wait counts its answer with the shared lookout by when the answer was stored: at the
// wait's start, quick, even when the waiter sees it only 2 ms later; before the wait, quick;
// 20 ms into it, slow. A wait that looked gives its look back. The share starts at 1024: six
// slow answers bring it to 461 (under half: no look), a quick one to 531, another to 592, a
// slow one to 518 and the slow answer of the wait to 454.
TEST_F(SessionTest, EachWaitCountsItsAnswerWithTheSharedLookoutAndGivesItsLookBack) {
  Ref<IqxSession> session = OpenClientSession(*pair.client, pair.link);
  TResponseLookout lookout(true, &AlwaysIdle);
  ScopedLookout installed(lookout);
  for (int i = 0; i < 6; ++i) lookout.Answered(false);
  Ref<TqxDatagramResponseHandler> seenLate = PendingRequest(session, 900011, false);
  pair.client->OnTransmitterAsked([&] {
    seenLate->SetResponse(AnswerStream());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  });
  ASSERT_TRUE(seenLate->WaitForResponse(0));
  ASSERT_TRUE(lookout.BeginLook(LookClock::now()));
  lookout.EndLook();
  ASSERT_TRUE(PendingRequest(session, 900012, true)->WaitForResponse(0));  // looked for
  ASSERT_TRUE(lookout.BeginLook(LookClock::now()));
  lookout.EndLook();
  lookout.Answered(false);
  Ref<TqxDatagramResponseHandler> slow = PendingRequest(session, 900013, false);
  std::thread answerer;
  pair.client->OnTransmitterAsked([&] {
    answerer = std::thread([slow] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      slow->SetResponse(AnswerStream());
    });
  });
  ASSERT_TRUE(slow->WaitForResponse(0));
  answerer.join();
  EXPECT_FALSE(lookout.BeginLook(LookClock::now()));
}

// The processor time the calling thread has used.
std::chrono::nanoseconds ThreadCpuTime() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// A look ends as soon as it finds the answer stored: waits on requests answered already take
// no look's time. Ten rounds of 100 waits with the look and without it (looking switched off);
// the fastest round of each is compared in the caller's processor time: a busy machine's
// pauses cost none of it, a look that spins on after the answer costs up to its 150 us.
TEST_F(SessionTest, ALookEndsAtOnceOnAnAnswerStoredAlready) {
  Ref<IqxSession> session = OpenClientSession(*pair.client, pair.link);
  int64_t id = 900100;
  const auto fastestRound = [&](TResponseLookout& lookout) {
    ScopedLookout installed(lookout);
    auto fastest = std::chrono::nanoseconds::max();
    for (int round = 0; round < 10; ++round) {
      const auto start = ThreadCpuTime();
      for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(PendingRequest(session, ++id, true)->WaitForResponse(0));
      fastest = std::min(fastest, ThreadCpuTime() - start);
    }
    return fastest;
  };
  TResponseLookout off(false, &AlwaysIdle);
  TResponseLookout on(true, &AlwaysIdle);
  const auto without = fastestRound(off);
  const int readings = g_idleReadings;
  const auto with = fastestRound(on);
  EXPECT_GE(g_idleReadings - readings, 2);      // the processors were found idle: it looked
  ASSERT_TRUE(on.BeginLook(LookClock::now()));  // and gave its looks back
  on.EndLook();
  EXPECT_LT(with, without + 100 * TResponseLookout::kLook / 2);
}

// A caller that looks for a slow answer gives up after a look's time and sleeps: five waits
// on answers stored 20 ms after the wait began, each one looked for (the processors stand
// idle, and five slow answers leave the share at 526 of 1024), cost the caller less than a
// millisecond of processor time more than the same waits without looking (a look is 150 us
// at most). The caller's processor time is bounded, not the time that passes: on a busy
// machine a look takes less of it, never more; and the waits' other work, slower in a
// sanitizer's build, is the same on both sides.
TEST_F(SessionTest, ALookForASlowAnswerCostsTheCallerAtMostALooksProcessorTime) {
  Ref<IqxSession> session = OpenClientSession(*pair.client, pair.link);
  int64_t id = 900200;
  const auto cpuPerWait = [&](TResponseLookout& lookout) {
    ScopedLookout installed(lookout);
    constexpr int kWaits = 5;
    std::chrono::nanoseconds used{0};
    for (int i = 0; i < kWaits; ++i) {
      Ref<TqxDatagramResponseHandler> slow = PendingRequest(session, ++id, false);
      std::thread answerer([slow] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        slow->SetResponse(AnswerStream());
      });
      const auto start = ThreadCpuTime();
      EXPECT_TRUE(slow->WaitForResponse(0));
      used += ThreadCpuTime() - start;
      answerer.join();
    }
    return std::chrono::duration_cast<std::chrono::microseconds>(used / kWaits).count();
  };
  TResponseLookout off(false, &AlwaysIdle);
  TResponseLookout on(true, &AlwaysIdle);
  const auto without = cpuPerWait(off);
  const auto with = cpuPerWait(on);
  EXPECT_LT(with, without + 1000) << "microseconds of processor time per wait";
}

// A wait counts itself before it looks: while one caller waits, a second caller's wait does
// not look, and so takes no reading of the idle time (due again once 100 ms have passed since
// the first caller's look read it; the pause only makes a reading due, the verdict does not
// rest on it).
TEST_F(SessionTest, AWaitIsCountedBeforeItLooksSoNoneLooksWhileAnotherWaits) {
  Ref<IqxSession> session = OpenClientSession(*pair.client, pair.link);
  TResponseLookout lookout(true, &AlwaysIdle);
  ScopedLookout installed(lookout);
  const int before = g_idleReadings;
  Ref<TqxDatagramResponseHandler> first = PendingRequest(session, 900301, false);
  std::thread firstCaller([first] { EXPECT_TRUE(first->WaitForResponse(0)); });
  zb::Defer answerFirst([&] {
    first->SetResponse(AnswerStream());
    firstCaller.join();
  });
  const auto deadline = std::chrono::steady_clock::now() + kSessionHangGuard;
  while (g_idleReadings == before && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_GT(g_idleReadings, before) << "the first caller did not look";
  std::this_thread::sleep_for(TResponseLookout::kIdleReading + std::chrono::milliseconds(20));
  const int readings = g_idleReadings;
  EXPECT_TRUE(PendingRequest(session, 900302, true)->WaitForResponse(0));
  EXPECT_EQ(g_idleReadings, readings);
}

}  // namespace
}  // namespace qx
