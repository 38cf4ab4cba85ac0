#include "transport/session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "classlib/stream/dual_stream.h"
#include "platform/processor_load.h"
#include "support/transport/in_memory_link.h"
#include "transport/datagram_dispatcher.h"

namespace qx {
namespace {

const bool kSessionEnv = test::InstallTransportEnvironment();

Ref<IQxDualStream> SessionStreamOf(const std::string& bytes) {
  Ref<zb::TMemStream> s = zb::TMemStream::Create();
  s->SetAsString(bytes);
  return s;
}

// Two sessions that share a Blowfish key the way the handshake makes one.
struct SessionPair {
  Ref<TqxSession> client = TqxSession::Create("C");
  Ref<TqxSession> server = TqxSession::Create("S");
  SessionPair(uint8_t type, uint8_t level) {
    for (auto& s : {client, server}) {
      s->SetEncryptionType(type);
      s->SetCompressionLevel(level);
    }
    if (type == 1)
      client->GetCryptoWrapper()->SetSessionKey(
          server->GetCryptoWrapper()->CreateSessionKey(client->GetCryptoWrapper()->GetPublicKey()));
  }
};

TEST(SessionPayload, EveryEncryptionTypeAndLevelRoundTrips) {
  const std::string plain = std::string(5000, 'a') + "payload" + std::string(17, '\0');
  for (uint8_t type : {0, 1}) {
    SessionPair pair(type, 0);
    for (uint8_t level = 0; level <= 3; ++level) {
      SCOPED_TRACE(testing::Message() << "type " << int(type) << " level " << int(level));
      pair.client->SetCompressionLevel(level);
      pair.server->SetCompressionLevel(level);
      pair.client->SetState(TqxSessionState::Active);
      pair.server->SetState(TqxSessionState::Active);
      Ref<IQxDualStream> wire = pair.client->EncodePayload(SessionStreamOf(plain));
      EXPECT_EQ(wire->Position(), 0);
      EXPECT_EQ(wire->GetAsString() == plain, type == 0 && level == 0);
      // Over the stream's own bytes: the same wire, and Blowfish leaves no second copy.
      Ref<IQxDualStream> own = SessionStreamOf(plain);
      Ref<IQxDualStream> ownWire = pair.client->EncodePayload(own, true);
      EXPECT_EQ(ownWire->Position(), 0);
      EXPECT_EQ(ownWire->GetAsString(), wire->GetAsString());
      EXPECT_EQ(ownWire.get() == own.get(), level == 0);
      Ref<IQxDualStream> back = pair.server->DecodePayload(wire);
      EXPECT_EQ(back->Position(), 0);
      EXPECT_EQ(back->GetAsString(), plain);
      Ref<IQxDualStream> ownBack = pair.server->DecodePayload(ownWire, true);
      EXPECT_EQ(ownBack->Position(), 0);
      EXPECT_EQ(ownBack->GetAsString(), plain);
      EXPECT_EQ(ownBack.get() == ownWire.get(), level == 0);
    }
  }
}

TEST(SessionPayload, HandshakeStatesTravelPlainOneWay) {
  SessionPair pair(1, 3);
  const std::string plain = "handshake bytes";
  // Encoding skips states 1 and 2; decoding skips only state 1.
  for (TqxSessionState state : {TqxSessionState::Handshake, TqxSessionState::HandshakeAnswered}) {
    pair.client->SetState(state);
    EXPECT_EQ(pair.client->EncodePayload(SessionStreamOf(plain))->GetAsString(), plain);
  }
  pair.server->SetState(TqxSessionState::Handshake);
  EXPECT_EQ(pair.server->DecodePayload(SessionStreamOf(plain))->GetAsString(), plain);
  pair.server->SetState(TqxSessionState::HandshakeAnswered);
  pair.client->SetState(TqxSessionState::Login);
  EXPECT_EQ(
      pair.server->DecodePayload(pair.client->EncodePayload(SessionStreamOf(plain)))->GetAsString(),
      plain);
  EXPECT_THROW(pair.server->DecodePayload(SessionStreamOf(plain)), zb::Exception);
}

TEST(SessionPayload, EncryptingWithoutSessionKeyIsRefused) {
  Ref<TqxSession> session = TqxSession::Create("S");
  session->SetEncryptionType(1);
  session->SetState(TqxSessionState::Active);
  EXPECT_THROW(session->EncodePayload(SessionStreamOf("secret")), zb::Exception);
  session->SetEncryptionType(0);
  EXPECT_FALSE(session->GetCryptoWrapper());
  EXPECT_EQ(session->EncodePayload(SessionStreamOf("secret"))->GetAsString(), "secret");
}

TEST(SessionState, LostTimeIsStampedWhenAnActiveSessionDropsAndClearedWhenItReturns) {
  Ref<TqxSession> session = TqxSession::Create("S");
  session->SetState(TqxSessionState::Login);
  session->SetState(TqxSessionState::Idle);
  EXPECT_EQ(session->GetLostTime(), 0);  // only an active session is "lost"
  session->SetState(TqxSessionState::Active);
  session->SetState(TqxSessionState::Idle);
  EXPECT_NE(session->GetLostTime(), 0);
  session->SetState(TqxSessionState::Merging);
  EXPECT_NE(session->GetLostTime(), 0);
  session->SetState(TqxSessionState::Active);
  EXPECT_EQ(session->GetLostTime(), 0);
  // A lost session that enters a state: a handshake, a login or activity clears the stamp.
  const struct {
    TqxSessionState state;
    bool clears;
  } next[] = {
      {TqxSessionState::Idle, false},
      {TqxSessionState::Handshake, true},
      {TqxSessionState::HandshakeAnswered, true},
      {TqxSessionState::Login, true},
      {TqxSessionState::Active, true},
      {TqxSessionState::Merging, false},
      {TqxSessionState::Invalid, false},
  };
  for (const auto& n : next) {
    SCOPED_TRACE(int(n.state));
    session->SetState(TqxSessionState::Active);
    session->SetState(TqxSessionState::Idle);
    ASSERT_NE(session->GetLostTime(), 0);
    session->SetState(n.state);
    EXPECT_EQ(session->GetLostTime() == 0, n.clears);
  }
}

TEST(SessionSending, WithoutDispatcherOrForeignDatagramSendingFails) {
  Ref<TqxSession> session = TqxSession::Create("S1");
  Ref<TqxDatagram> foreign = TqxDatagram::Create("Test.Method");
  foreign->GetHeader()->SetSessionID("S2");
  try {
    session->SendDatagram(foreign);
    FAIL();
  } catch (const EqxProtocol& e) {
    EXPECT_EQ(e.MessageText(), "Datagram does not belong to specified session");
  }
  foreign->GetHeader()->SetSessionID("S1");
  try {
    session->SendRequest(foreign, false);
    FAIL();
  } catch (const EqxProtocol& e) {
    EXPECT_EQ(e.MessageText(), "Session is not active");
  }
  EXPECT_EQ(session->ChildCount(), 0);  // the failed request left no handler behind
  try {
    session->WaitResponse(0, 77);
    FAIL();
  } catch (const EqxProtocol& e) {
    EXPECT_EQ(e.MessageText(), "Cannot find request #77");
  }
}

TEST(TransportExceptions, TravelAndComeBackWithTheirClass) {
  for (const char* name : {"EqxTransport", "EqxConnection", "EqxProtocol", "EqxRequestTimeOut",
                           "EqxSessionLost", "EzbSocketError"}) {
    SCOPED_TRACE(name);
    zb::ExceptionFactory factory = zb::FindExceptionClass(name);
    ASSERT_NE(factory, nullptr);
    std::unique_ptr<zb::Exception> e = factory("Lost on the way", 0);
    auto* zbe = dynamic_cast<zb::EzbException*>(e.get());
    ASSERT_NE(zbe, nullptr);
    Ref<TqxDatagram> request = TqxDatagram::Create("Test.Method");
    Ref<TqxDatagram> answer = TqxDatagram::CreateExceptionResponse(
        request->GetHeader(), zbe->Message(), zbe->GetAsStream());
    std::unique_ptr<zb::Exception> back = answer->GetException();
    ASSERT_TRUE(back);
    EXPECT_STREQ(back->ClassName(), name);
  }
}

TEST(TransportExceptions, ErrorTextWithoutExceptionBecomesEzbException) {
  Ref<TqxDatagram> request = TqxDatagram::Create("Test.Method");
  Ref<TqxDatagram> answer = TqxDatagram::CreateErrorResponse(request->GetHeader(), "Plain text");
  std::unique_ptr<zb::Exception> e = answer->GetException();
  ASSERT_TRUE(e);
  EXPECT_STREQ(e->ClassName(), "EzbException");
  EXPECT_EQ(e->Message(), "Plain text");
  // An unusable "Exception" falls back to the text; with neither there is no exception.
  answer->GetParams()->AddValue("Exception", zb::Variant(SessionStreamOf("\x05junk")));
  EXPECT_STREQ(answer->GetException()->ClassName(), "EzbException");
  Ref<TqxDatagram> bare = TqxDatagram::CreateResponse(request->GetHeader());
  bare->GetParams()->AddValue("Error", "");
  EXPECT_FALSE(bare->GetException());
  EXPECT_THROW(RaiseResponseError(*bare), EqxProtocol);
}

// ---- the response lookout ----------------------------------------------------------------

using LookClock = TResponseLookout::Clock;
const LookClock::time_point kT0{std::chrono::seconds(1000)};

// The idle seconds a lookout reads, one figure per reading, from a script (-1 past its end).
std::vector<double> g_idleScript;
size_t g_idleReadings = 0;
double ScriptedIdle() noexcept {
  return g_idleReadings < g_idleScript.size() ? g_idleScript[g_idleReadings++] : -1;
}
TResponseLookout ScriptedLookout(std::vector<double> script,
                                 uint32_t quickShare = TResponseLookout::kWhole) {
  g_idleScript = std::move(script);
  g_idleReadings = 0;
  return TResponseLookout(true, &ScriptedIdle, quickShare);
}

// Callers look while half the recent answers came quickly (512 of 1024) and half a processor
// stood idle on average between the last two readings of the idle time: the first reading
// decides nothing, the second, 250 ms later, compares. 0.125 s of idle in 0.25 s is half a
// processor.
TEST(ResponseLookout, LooksWhileHalfTheAnswersComeQuicklyAndHalfAProcessorStandsIdle) {
  const struct {
    uint32_t share;
    std::vector<double> idle;
    bool looks;
  } rows[] = {
      {511, {10, 11}, false},     {512, {10, 11}, true},       {513, {10, 11}, true},
      {1024, {10, 10.125}, true}, {1024, {10, 10.124}, false}, {1024, {10, 10}, false},
      {1024, {10, -1}, false},    {1024, {-1, 11}, false},     {1024, {10, 9}, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message()
                 << "share " << row.share << ", idle " << row.idle[0] << " then " << row.idle[1]);
    TResponseLookout lookout = ScriptedLookout(row.idle, row.share);
    EXPECT_FALSE(lookout.BeginLook(kT0));
    EXPECT_EQ(lookout.BeginLook(kT0 + std::chrono::milliseconds(250)), row.looks);
    // A share under half reads nothing.
    EXPECT_EQ(g_idleReadings, row.share < 512 ? 0u : 2u);
  }
  TResponseLookout off(false, &ScriptedIdle);
  g_idleScript = {10, 11};
  g_idleReadings = 0;
  EXPECT_FALSE(off.BeginLook(kT0));
  EXPECT_FALSE(off.BeginLook(kT0 + std::chrono::milliseconds(250)));
}

// One caller looks at a time, and none while another caller waits; the idle time is read at
// most every 100 ms and its verdict holds until the next reading.
TEST(ResponseLookout, LooksOneAtATimeAndReadsTheProcessorsEvery100Milliseconds) {
  using std::chrono::milliseconds;
  TResponseLookout lookout = ScriptedLookout({0, 1, 1, 2});
  EXPECT_FALSE(lookout.BeginLook(kT0));                      // reading 0
  ASSERT_TRUE(lookout.BeginLook(kT0 + milliseconds(100)));   // reading 1: all idle
  EXPECT_FALSE(lookout.BeginLook(kT0 + milliseconds(120)));  // another caller looks
  lookout.EndLook();
  ASSERT_TRUE(lookout.BeginLook(kT0 + milliseconds(199)));  // no reading
  lookout.EndLook();
  EXPECT_EQ(g_idleReadings, 2u);
  EXPECT_FALSE(lookout.BeginLook(kT0 + milliseconds(200)));  // reading 1 again: none idle
  EXPECT_FALSE(lookout.BeginLook(kT0 + milliseconds(299)));
  ASSERT_TRUE(lookout.BeginLook(kT0 + milliseconds(300)));  // reading 2
  lookout.EndLook();
  lookout.BeginWait();
  lookout.BeginWait();
  EXPECT_FALSE(lookout.BeginLook(kT0 + milliseconds(310)));  // two callers wait
  lookout.EndWait();
  ASSERT_TRUE(lookout.BeginLook(kT0 + milliseconds(320)));
  lookout.EndLook();
  lookout.EndWait();
  EXPECT_EQ(g_idleReadings, 4u);
}

// Each answer moves the share an eighth of the way to quick or slow: from 1024, five slow
// answers leave 526 (896, 784, 686, 601, 526), a sixth 461, under half; one quick answer
// brings it back to 531 (461 + 70).
TEST(ResponseLookout, EachAnswerMovesTheShareAnEighthOfTheWay) {
  TResponseLookout lookout = ScriptedLookout({0, 1000});
  EXPECT_FALSE(lookout.BeginLook(kT0));
  for (int i = 0; i < 5; ++i) lookout.Answered(false);
  ASSERT_TRUE(lookout.BeginLook(kT0 + std::chrono::milliseconds(100)));
  lookout.EndLook();
  lookout.Answered(false);
  EXPECT_FALSE(lookout.BeginLook(kT0 + std::chrono::milliseconds(110)));
  lookout.Answered(true);
  ASSERT_TRUE(lookout.BeginLook(kT0 + std::chrono::milliseconds(120)));
  lookout.EndLook();
  // From 512: a slow answer leaves 448, a quick one then 520.
  TResponseLookout edge = ScriptedLookout({0, 1000}, 512);
  EXPECT_FALSE(edge.BeginLook(kT0));
  edge.Answered(false);
  EXPECT_FALSE(edge.BeginLook(kT0 + std::chrono::milliseconds(100)));
  edge.Answered(true);
  EXPECT_TRUE(edge.BeginLook(kT0 + std::chrono::milliseconds(100)));
}

// The lookout of every caller, while no test installs one: it looks unless QX_RESPONSE_LOOK=0
// was in the environment at start, and it reads the processors' idle time from the system
// (the figure of the process's allowed processors, read just before and after it).
TEST(ResponseLookout, TheProcessesOwnLookoutLooksAndReadsTheProcessorsIdleTime) {
  TResponseLookout& own = TResponseLookout::Shared();
  const char* look = std::getenv("QX_RESPONSE_LOOK");
  EXPECT_EQ(own.Enabled(), look == nullptr || std::string_view(look) != "0");
  const double before = zb::platform::AllowedProcessorsIdleSeconds();
  const double figure = own.ReadIdleSeconds();
  const double after = zb::platform::AllowedProcessorsIdleSeconds();
  ASSERT_GT(before, 0);
  EXPECT_GE(figure, before - 1);
  EXPECT_LE(figure, after + 1);
}

}  // namespace
}  // namespace qx
