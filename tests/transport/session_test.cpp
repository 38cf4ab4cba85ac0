#include "transport/session.h"

#include <gtest/gtest.h>

#include "classlib/stream/dual_stream.h"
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
      pair.client->SetState(kSessionActive);
      pair.server->SetState(kSessionActive);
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
  for (uint8_t state : {kSessionHandshake, kSessionHandshakeAnswered}) {
    pair.client->SetState(state);
    EXPECT_EQ(pair.client->EncodePayload(SessionStreamOf(plain))->GetAsString(), plain);
  }
  pair.server->SetState(kSessionHandshake);
  EXPECT_EQ(pair.server->DecodePayload(SessionStreamOf(plain))->GetAsString(), plain);
  pair.server->SetState(kSessionHandshakeAnswered);
  pair.client->SetState(kSessionLogin);
  EXPECT_EQ(
      pair.server->DecodePayload(pair.client->EncodePayload(SessionStreamOf(plain)))->GetAsString(),
      plain);
  EXPECT_THROW(pair.server->DecodePayload(SessionStreamOf(plain)), zb::Exception);
}

TEST(SessionPayload, EncryptingWithoutSessionKeyIsRefused) {
  Ref<TqxSession> session = TqxSession::Create("S");
  session->SetEncryptionType(1);
  session->SetState(kSessionActive);
  EXPECT_THROW(session->EncodePayload(SessionStreamOf("secret")), zb::Exception);
  session->SetEncryptionType(0);
  EXPECT_FALSE(session->GetCryptoWrapper());
  EXPECT_EQ(session->EncodePayload(SessionStreamOf("secret"))->GetAsString(), "secret");
}

TEST(SessionState, LostTimeIsStampedWhenAnActiveSessionDropsAndClearedWhenItReturns) {
  Ref<TqxSession> session = TqxSession::Create("S");
  session->SetState(kSessionLogin);
  session->SetState(kSessionIdle);
  EXPECT_EQ(session->GetLostTime(), 0);  // only an active session is "lost"
  session->SetState(kSessionActive);
  session->SetState(kSessionIdle);
  EXPECT_NE(session->GetLostTime(), 0);
  session->SetState(kSessionMerging);
  EXPECT_NE(session->GetLostTime(), 0);
  session->SetState(kSessionActive);
  EXPECT_EQ(session->GetLostTime(), 0);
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

// A waiting caller looks for its answer while answers come quickly, one caller at a time.
// Eleven slow answers in a row bring the quick share from 1024 down to 238 (each takes an
// eighth: 896, 784, 686, 601, 526, 461, 404, 354, 310, 272, 238), under the quarter (256);
// one quick answer brings it back over it (238 + 98 = 336).
TEST(ResponseLookout, LooksOneAtATimeWhileAQuarterOfTheAnswersComeQuickly) {
  TResponseLookout lookout;
  ASSERT_TRUE(lookout.BeginLook());
  EXPECT_FALSE(lookout.BeginLook());  // another caller is looking
  lookout.EndLook();
  for (int i = 0; i < 10; ++i) lookout.Answered(false);
  ASSERT_TRUE(lookout.BeginLook());  // 272: still a quarter
  lookout.EndLook();
  lookout.Answered(false);
  EXPECT_FALSE(lookout.BeginLook());
  EXPECT_FALSE(lookout.BeginLook());
  lookout.Answered(true);
  ASSERT_TRUE(lookout.BeginLook());
  lookout.EndLook();
}

}  // namespace
}  // namespace qx
