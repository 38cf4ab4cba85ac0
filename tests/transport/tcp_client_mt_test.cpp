/*
 * Drives the TCP client against a scripted broker on the loopback address and checks both ends:
 * the state the client's sessions and connections are left in, and the requests the broker
 * recorded. Each test gets a fresh broker and client, arranges replies, timeouts and encryption
 * settings, and then connects, because the connection attempt itself runs the handshake, the login
 * and, for encryption type 2, the merge of a second connection. State changes reach the tests
 * through a dispatcher that the client subclass supplies, so a test can wait for a lost connection
 * instead of sleeping. The failure table sends each way of breaking an attempt through one test
 * body, which expects a given error and no connection or session left over.
 */
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <tuple>

#include "classlib/object/params_collection.h"
#include "classlib/util/basic_utils.h"
#include "support/transport/in_memory_link.h"
#include "support/transport/test_broker.h"
#include "transport/tcp_client.h"

namespace qx {
namespace {

using test::BrokerReply;
using test::BrokerRequest;
using test::EchoScript;
using test::TestBroker;
using test::TestCertificate;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Initialised with the other namespace-scope objects, before a fixture is constructed. SetUp
// asserts it, so a failed installation stops each test at its start instead of showing up later as
// a connection error.
const bool kTcpClientEnv = test::InstallTransportEnvironment();

// Tells waiting tests about every session state change.
class TTestDispatcher : public TqxDatagramDispatcher {
 public:
  // Stores the state the session has now, not the one passed as the unnamed argument. Both session
  // calls come before the lock, so no session code runs while lock_ is held and a waiting test is
  // never blocked by it.
  void SessionStateChanged(const Ref<IqxSession>& session, TqxSessionState) override {
    AnsiString id = session->GetSessionID();
    TqxSessionState state = session->GetState();
    std::lock_guard<std::mutex> guard(lock_);
    states_[id] = state;
    changed_.notify_all();
  }
  // The predicate is tested before the first sleep, so a state reached before the call counts at
  // once. A session not reported yet simply keeps the wait going, and after 30 seconds the result
  // is false. Since one state is kept per session, a state that is quickly replaced by another can
  // be missed: wait for states the session stays in.
  bool WaitForState(const AnsiString& sessionID, TqxSessionState state) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::seconds(30), [&] {
      auto it = states_.find(sessionID);
      return it != states_.end() && it->second == state;
    });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  // Holds the last reported state by session ID, not a history. Guarded by lock_.
  std::map<AnsiString, TqxSessionState> states_;
};

// Replaces two hooks of the client: the dispatcher it creates, so that tests can wait for state
// changes, and the progress report, so that the steps can be compared afterwards.
class TTcpTestClient : public TqxCustomTCPClient {
 public:
  // Relies on CreateDispatcher below having made the dispatcher. With another type the cast would
  // give null, and there is no check before it is dereferenced.
  TTestDispatcher& Dispatcher() { return *dynamic_cast<TTestDispatcher*>(GetDispatcher().get()); }
  // Text and step of each report, in call order. There is no lock, so read it after the connection
  // call has returned.
  std::vector<std::pair<AnsiString, int32_t>> progress;

 protected:
  Ref<IqxDatagramDispatcher> CreateDispatcher() override {
    return zb::Construct<TTestDispatcher>();
  }
  void ReportProgress(const AnsiString& text, int32_t step) override {
    progress.emplace_back(text, step);
  }
};

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kTcpClientEnv);
    // The handshake carries this ID as its AppID parameter, and the matrix test compares it with
    // what the broker received.
    zb::SetAppID("ZB_CLIENTTEST");
    client = zb::Construct<TTcpTestClient>();
  }

  AnsiString Port() { return std::to_string(broker.Port()); }
  // Gives the ID of the resulting session. An empty argument leaves the naming to the client; the
  // ID of an existing session makes the call join or restore that session instead.
  AnsiString Connect(const AnsiString& sessionID = "") {
    return client->CreateConnection("127.0.0.1", Port(), "alice", "s3cret", sessionID, "CTX1");
  }
  // A request on the session, answered by the broker's script.
  Ref<IqxDatagram> Call(const AnsiString& sessionID, const AnsiString& method,
                        const AnsiString& text) {
    // The session must exist, because the result of FindSession is used unchecked. The header must
    // carry the same session ID, since a session refuses to send a datagram that belongs to
    // another. An error answer leaves this method as an exception rather than as a returned
    // datagram.
    Ref<TqxDatagram> request = TqxDatagram::Create(method);
    request->GetHeader()->SetSessionID(sessionID);
    request->GetParams()->AddValue("Text", text);
    return client->FindSession(sessionID)->SendRequest(request, true);
  }
  // Connections and sessions are counted separately because a broken attempt could leave one
  // without the other. Both counts are the client's own; what the broker still holds is not looked
  // at.
  void ExpectNothingLeft() {
    EXPECT_EQ(client->SocketClient()->GetConnectionCount(), 0);
    EXPECT_EQ(client->GetDispatcher()->GetSessionCount(), 0);
  }
  // Method names match without regard to case, and the broker's order is kept, so callers can take
  // the front as the first connection's request and the back as the latest. The result is empty
  // when nothing matched, so check its size or be sure of a request before indexing.
  std::vector<BrokerRequest> RequestsOf(const AnsiString& method) {
    std::vector<BrokerRequest> out;
    for (auto& r : broker.Requests())
      if (zb::SameText(r.method, method)) out.push_back(r);
    return out;
  }

  // The order of these members matters: the broker is given the certificate's address, so the
  // certificate must be constructed before it and destroyed after it. The client is declared last
  // and its reference is therefore released while the broker still exists.
  TestCertificate certificate;
  TestBroker broker{&certificate};
  Ref<TTcpTestClient> client;
};

class ClientMatrixTest : public ClientTest,
                         public ::testing::WithParamInterface<std::tuple<int, int>> {};

// Takes one session through its whole life for a given type and level: connect, inspect, echo a
// small and a large text, log out. The expectations branch on the type, since type 1 adds a public
// key to the handshake while type 2 runs over TLS and opens a second connection.
TEST_P(ClientMatrixTest, ConnectsRequestsAndLogsOut) {
  const auto [type, level] = GetParam();
  client->SetEncryptionType(uint8_t(type));
  client->SetCompressionLevel(uint8_t(level));
  client->SetCertificateFile(certificate.CertificateFile());
  broker.SetScript(EchoScript);

  AnsiString sid = Connect();
  Ref<IqxSession> session = client->FindSession(sid);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->GetState(), TqxSessionState::Active);
  EXPECT_EQ(session->GetEncryptionType(), type);
  EXPECT_EQ(session->GetCompressionLevel(), level);

  // The handshake proposes the type as a signed byte and the level as an unsigned byte.
  std::vector<BrokerRequest> handshakes = RequestsOf("Transport.Handshake");
  // With type 2 each of the two connections shakes hands and logs in for itself before they are
  // merged, hence two of each request.
  ASSERT_EQ(handshakes.size(), type == 2 ? 2u : 1u);
  for (auto& h : handshakes) {
    EXPECT_EQ(h.frameHeader, "ZBM");
    EXPECT_EQ(h.params->GetValue("EncryptionType").VarType(), zb::varShortInt);
    EXPECT_EQ(h.params->GetValue("CompressionLevel").VarType(), zb::varByte);
    EXPECT_EQ(h.params->GetValue("AppID").AsString(), "ZB_CLIENTTEST");
    EXPECT_EQ(h.params->ValueExists("PublicKey"), type == 1);
    EXPECT_EQ(h.tls, type == 2);
  }
  EXPECT_EQ(handshakes[0].sessionID, sid);
  std::vector<BrokerRequest> logins = RequestsOf("Transport.Login");
  ASSERT_EQ(logins.size(), handshakes.size());
  for (auto& l : logins) {
    EXPECT_EQ(l.user, "alice");
    EXPECT_EQ(l.password, "s3cret");
    EXPECT_EQ(l.contextID, "CTX1");
  }

  if (type == 2) {
    // The second connection joined the first's session; the server learns the mirrored
    // directions: the client's outgoing-only first connection is its incoming-only one.
    EXPECT_EQ(broker.AcceptedConnections(), 2u);
    // The second connection starts under a session ID of its own. The merge request is sent on the
    // surviving session and names the one to be absorbed, and afterwards the client no longer
    // finds that second ID.
    EXPECT_NE(handshakes[1].sessionID, sid);
    std::vector<BrokerRequest> merges = RequestsOf("Transport.EndMergeSessions");
    ASSERT_EQ(merges.size(), 1u);
    EXPECT_EQ(merges[0].sessionID, sid);
    EXPECT_EQ(merges[0].params->GetValue("SessionID").AsString(), handshakes[1].sessionID);
    std::vector<AnsiString> ids = broker.ConnectionIDs();
    ASSERT_EQ(ids.size(), 2u);
    // Comparing the whole map also catches a direction set for a connection that should have none,
    // which looking up the two IDs would not.
    std::map<AnsiString, uint8_t> directions = broker.Directions();
    EXPECT_EQ(directions, (std::map<AnsiString, uint8_t>{{ids[0], 1}, {ids[1], 2}}));
    EXPECT_EQ(session->GetConnectionCount(), 2);
    EXPECT_EQ(client->FindSession(handshakes[1].sessionID), nullptr);
  }
  // Counting the session's connections (names compared without regard to case) gives the
  // size of their list, without making one.
  const Ref<TzbAsyncTCPStreamClient>& sockets = client->SocketClient();
  const int32_t connections = type == 2 ? 2 : 1;
  EXPECT_EQ(int32_t(sockets->GetSessionConnections(sid).size()), connections);
  EXPECT_EQ(sockets->CountSessionConnections(sid), connections);
  EXPECT_EQ(sockets->CountSessionConnections(zb::AnsiLowerCase(sid)), connections);
  EXPECT_EQ(sockets->CountSessionConnections("no such session"), 0);
  EXPECT_EQ(session->GetConnectionCount(), connections);

  // A large request travels in many frames' worth of TLS records and deflate blocks.
  std::string big(200000, 'q');
  // Every seventh byte becomes a letter that depends on its position: index 0 gives 'a', 7 gives
  // 'h', 28 gives 'c' (28 % 26 = 2). The pattern repeats after 182 bytes, so most lost or shifted
  // pieces show in the comparison, while the long runs of 'q' still compress well.
  for (size_t i = 0; i < big.size(); i += 7) big[i] = char('a' + i % 26);
  EXPECT_EQ(Call(sid, "Test.Echo", "ping")->GetParams()->GetValue("Echo").AsString(), "ping");
  EXPECT_EQ(Call(sid, "Test.Echo", big)->GetParams()->GetValue("Echo").AsString(), big);
  // The first connection carries just the client's outgoing traffic, so the answer has to come
  // back over the second.
  if (type == 2) {
    EXPECT_EQ(broker.AnswerConnection("Test.Echo"), 2);
  }

  client->CloseSession(sid);
  EXPECT_TRUE(broker.WaitFor("Transport.Logout"));
  EXPECT_EQ(RequestsOf("Transport.Logout")[0].sessionID, sid);
  // The broker learns of a close in its own time, so the test waits. Using the accepted count
  // covers both connections of type 2 and the single one of the other types.
  EXPECT_TRUE(broker.WaitForClosedConnections(broker.AcceptedConnections()));
  ExpectNothingLeft();
}

// Three types by four levels make twelve runs, each with its own broker and client.
INSTANTIATE_TEST_SUITE_P(EveryTypeAndLevel, ClientMatrixTest,
                         ::testing::Combine(::testing::Values(0, 1, 2),
                                            ::testing::Values(0, 1, 2, 3)));

// A type-1 client makes its next key pair ahead (when it is set to type 1, and when a
// session closes): a client started well ahead shakes hands with a pair that is ready, and
// each session gets a pair of its own. A login while no pair is on its way makes one.
TEST_F(ClientTest, TypeOneSessionsTakeKeyPairsMadeAheadOnePerSession) {
  client->SetEncryptionType(1);
  broker.SetScript(EchoScript);
  // Waiting here makes the counts below predictable: without it the first login could arrive
  // before its pair was ready.
  ASSERT_TRUE(client->KeyPairs().WaitPrepared());
  const AnsiString first = Connect();
  EXPECT_FALSE(client->KeyPairs().WaitPrepared());  // nothing is made while sessions run
  const AnsiString second = Connect();
  // The first session took the prepared pair (ahead 1). The second found none on its way and made
  // its own (onDemand 1). Closing the second starts another, which the third takes, so ahead
  // becomes 2 and onDemand stays 1.
  EXPECT_EQ(client->KeyPairs().GivenPairs().ahead, 1);
  EXPECT_EQ(client->KeyPairs().GivenPairs().onDemand, 1);
  client->CloseSession(second);
  ASSERT_TRUE(client->KeyPairs().WaitPrepared());  // the next session's
  const AnsiString third = Connect();
  EXPECT_EQ(client->KeyPairs().GivenPairs().ahead, 2);
  EXPECT_EQ(client->KeyPairs().GivenPairs().onDemand, 1);

  std::vector<BrokerRequest> handshakes = RequestsOf("Transport.Handshake");
  ASSERT_EQ(handshakes.size(), 3u);
  std::vector<std::string> keys;
  for (auto& h : handshakes) {
    auto key = zb::As<zb::IQxDualStream>(h.params->GetValue("PublicKey").AsInterface());
    ASSERT_TRUE(key);
    keys.push_back(key->GetAsString());
    EXPECT_EQ(keys.back().size(), 276u);
  }
  // First and third both used pairs made ahead, so a prepared pair handed out twice would show in
  // the comparison of keys 0 and 2.
  EXPECT_NE(keys[0], keys[1]);
  EXPECT_NE(keys[0], keys[2]);
  EXPECT_NE(keys[1], keys[2]);
  // The first session was keyed before the two later pairs were made; its echo shows that making
  // them left its own key alone.
  for (const AnsiString& sid : {first, third})
    EXPECT_EQ(Call(sid, "Test.Echo", "sealed")->GetParams()->GetValue("Echo").AsString(), "sealed");
  client->CloseSession(first);
  client->CloseSession(third);
}

TEST_F(ClientTest, ProgressIsReportedPerStep) {
  client->CloseSession(Connect());
  // Counted after the session was closed, so the three reports are the connection's steps and
  // closing adds none.
  ASSERT_EQ(client->progress.size(), 3u);
  EXPECT_EQ(
      client->progress[0],
      std::make_pair(AnsiString("Connecting to server\r\rEstablishing connection to 127.0.0.1"),
                     kProgressConnecting));
  EXPECT_EQ(client->progress[1].second, kProgressAuthenticating);
  EXPECT_EQ(client->progress[2],
            std::make_pair(AnsiString("Connecting to server\r\rAccount authorization..."),
                           kProgressAuthorising));
}

TEST_F(ClientTest, LowerCompressionLevelInTheAnswerIsUsed) {
  client->SetCompressionLevel(3);
  for (uint8_t answered : {uint8_t(0), uint8_t(1)}) {
    broker.SetAnswerCompressionLevel(answered);
    AnsiString sid = Connect();
    // With 0 the broker reads the login plain: a deflated login would not parse.
    EXPECT_EQ(client->FindSession(sid)->GetCompressionLevel(), answered);
    // The broker's list still holds the login of the previous round, so the last entry is the one
    // that belongs to this session.
    EXPECT_EQ(RequestsOf("Transport.Login").back().compressionLevel, answered);
    client->CloseSession(sid);
  }
}

TEST_F(ClientTest, ScriptedAnswersCarryCollectionsAndErrors) {
  Ref<zb::TzbParamsCollection> pool = zb::Construct<zb::TzbParamsCollection>();
  pool->AddItem("U1")->AddValue("ExecutingRequests", int32_t(2));
  pool->AddItem("U2")->AddValue("ExecutingRequests", int32_t(0));
  broker.SetReply("RBController.GetUsersPoolStatus",
                  BrokerReply::Value("Result", zb::Variant(pool)));
  // The second argument names the exception class the client has to raise. An error reply without
  // it surfaces as EqxProtocol, as the refused cases of the failure table show.
  broker.SetReply("RBController.GetSystemStatus",
                  BrokerReply::Error("Access denied", "EqxSessionLost"));
  AnsiString sid = Connect();

  Ref<IqxDatagram> answer = Call(sid, "RBController.GetUsersPoolStatus", "");
  auto result =
      zb::As<zb::IzbParamsCollection>(answer->GetParams()->GetValue("Result").AsInterface());
  ASSERT_EQ(result->GetCount(), 2);
  EXPECT_EQ(result->FindItem("U1")->GetValue("ExecutingRequests").AsInteger(), 2);
  try {
    Call(sid, "RBController.GetSystemStatus", "");
    ADD_FAILURE() << "no error";
  } catch (const EqxSessionLost& e) {
    EXPECT_EQ(e.Message(), "Access denied");
  }
  client->CloseSession(sid);
}

// The stand-in's own switch: a request is answered from its parameters either way, and is
// listed without them while recording is off.
TEST_F(ClientTest, BrokerListsRequestsWithoutParamsWhileAskedTo) {
  broker.SetScript(EchoScript);
  AnsiString sid = Connect();
  broker.SetRecordParams(false);
  EXPECT_EQ(Call(sid, "Test.Echo", "first")->GetParams()->GetValue("Echo").AsString(), "first");
  broker.SetRecordParams(true);
  EXPECT_EQ(Call(sid, "Test.Echo", "second")->GetParams()->GetValue("Echo").AsString(), "second");
  std::vector<BrokerRequest> echoes = RequestsOf("Test.Echo");
  ASSERT_EQ(echoes.size(), 2u);
  EXPECT_FALSE(echoes[0].params);
  ASSERT_TRUE(echoes[1].params);
  EXPECT_EQ(echoes[1].params->GetValue("Text").AsString(), "second");
  client->CloseSession(sid);
}

// An ID that no session has is not an error: the client runs an ordinary connection and uses the
// given text as the new session's name.
TEST_F(ClientTest, GivenUnknownSessionIDNamesTheNewSession) {
  AnsiString sid = Connect("0123456789ABCDEF0123456789ABCDEF");
  EXPECT_EQ(sid, "0123456789ABCDEF0123456789ABCDEF");
  EXPECT_EQ(RequestsOf("Transport.Handshake")[0].sessionID, sid);
  client->CloseSession(sid);
}

TEST_F(ClientTest, RestoresALostSession) {
  client->GetDispatcher()->SetSessionTimeout(-1);
  AnsiString sid = Connect();
  ASSERT_TRUE(client->FindSession(sid)->GetRestorable());
  broker.DropSessionConnections(sid);
  // The loss is noticed asynchronously. Connecting while the session still counted as active would
  // be an attempt to join a live session, which the next test shows being refused for another
  // user.
  ASSERT_TRUE(client->Dispatcher().WaitForState(sid, TqxSessionState::Idle));

  // New credentials are ignored: the session's stored ones log in again.
  EXPECT_EQ(client->CreateConnection("127.0.0.1", Port(), "mallory", "x", sid, "CTX1"), sid);
  std::vector<BrokerRequest> handshakes = RequestsOf("Transport.Handshake");
  ASSERT_EQ(handshakes.size(), 2u);
  EXPECT_EQ(handshakes[1].sessionID, sid);
  // A restoring handshake sends just ConnectionID and AppID; encryption type and compression level
  // are not proposed again.
  EXPECT_EQ(handshakes[1].params->GetCount(), 2);
  EXPECT_TRUE(handshakes[1].params->ValueExists("ConnectionID"));
  EXPECT_TRUE(handshakes[1].params->ValueExists("AppID"));
  EXPECT_EQ(RequestsOf("Transport.Login").back().user, "alice");
  EXPECT_EQ(RequestsOf("Transport.Login").back().password, "s3cret");
  EXPECT_EQ(broker.Methods().back(), "Transport.RestoreSession");
  EXPECT_EQ(client->FindSession(sid)->GetState(), TqxSessionState::Active);
  client->CloseSession(sid);
  ExpectNothingLeft();
}

// Naming a live session turns the attempt into a merge, so the new connection gets as far as the
// merge requests before the error. The refusal must cost the existing session nothing.
TEST_F(ClientTest, MergeIntoSessionOfAnotherUserIsRefused) {
  AnsiString sid = Connect();
  try {
    client->CreateConnection("127.0.0.1", Port(), "bob", "pw", sid, "CTX2");
    FAIL() << "merge accepted";
  } catch (const EqxProtocol& e) {
    EXPECT_EQ(e.Message(), "Cannot attach session");
  }
  EXPECT_TRUE(broker.WaitFor("Transport.EndMergeSessions"));
  // The refused connection is gone; the first session lives on.
  EXPECT_EQ(client->SocketClient()->GetConnectionCount(), 1);
  EXPECT_EQ(client->FindSession(sid)->GetState(), TqxSessionState::Active);
  client->CloseSession(sid);
  ExpectNothingLeft();
}

// Neither call may throw. The unfinished session never had a connection, so it is dropped locally,
// and the broker's empty method list proves that no logout was sent for it.
TEST_F(ClientTest, CloseSessionOfUnknownOrUnfinishedSession) {
  client->CloseSession("NOSUCHSESSION");
  client->FindOrCreateSession("HALFWAY")->SetState(TqxSessionState::Login);
  client->CloseSession("HALFWAY");
  EXPECT_EQ(client->GetDispatcher()->GetSessionCount(), 0);
  EXPECT_TRUE(broker.Methods().empty());
}

TEST_F(ClientTest, SilentLogoutIsIgnored) {
  // Keeps the wait for the missing answer at 50 ms. CloseSession must swallow that timeout and
  // still remove the connection and the session.
  client->SetLogoutTimeout(50);
  broker.SetReply("Transport.Logout", BrokerReply::Silence());
  AnsiString sid = Connect();
  client->CloseSession(sid);
  EXPECT_TRUE(broker.WaitFor("Transport.Logout"));
  ExpectNothingLeft();
}

// Every failure of a connection attempt: the error, and nothing left behind.
struct FailureCase {
  // Also becomes the suffix of the generated test's name, so it must be unique within the table
  // and hold nothing but letters and digits.
  const char* name;
  // Runs after the test body has set the trusted certificate and before the connection is made, so
  // a case can override that setting.
  std::function<void(TestBroker&, TTcpTestClient&)> arrange;
  // Compared with the exact class name, so a derived or base class does not pass.
  const char* errorClass;
  const char* message;  // the error's message begins with it
};

class ClientFailureTest : public ClientTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ClientFailureTest, LeavesNoConnectionBehind) {
  const FailureCase& c = GetParam();
  client->SetCertificateFile(certificate.CertificateFile());
  c.arrange(broker, *client);
  // Read before the broker may be stopped, so the attempt goes to a port that was really in use a
  // moment ago. The name is compared through std::string because comparing two char pointers would
  // compare addresses.
  AnsiString port = Port();
  if (c.name == std::string("NothingListening")) {
    broker.Stop();
  }
  try {
    client->CreateConnection("127.0.0.1", port, "alice", "s3cret", "", "CTX1");
    FAIL() << "connected";
  } catch (const zb::Exception& e) {
    EXPECT_STREQ(e.ClassName(), c.errorClass);
    EXPECT_THAT(e.Message(), StartsWith(c.message));
  }
  ExpectNothingLeft();
}

// For cases whose failure needs no arrangement here; the test body stops the broker for it by
// name.
void Nothing(TestBroker&, TTcpTestClient&) {}

INSTANTIATE_TEST_SUITE_P(
    FailureTable, ClientFailureTest,
    ::testing::Values(
        FailureCase{"NothingListening", Nothing, "EqxConnection", "Cannot connect to 127.0.0.1"},
        FailureCase{"HandshakeSilent",
                    [](TestBroker& b, TTcpTestClient& c) {
                      b.SetReply("Transport.Handshake", BrokerReply::Silence());
                      // The handshake has a timeout of its own, apart from the request timeout
                      // that the later silent cases shorten.
                      c.SetHandshakeTimeout(100);
                    },
                    "EqxRequestTimeOut",
                    "Server has not responded on client request within timeout"},
        FailureCase{"HandshakeClosed",
                    [](TestBroker& b, TTcpTestClient&) {
                      b.SetReply("Transport.Handshake", BrokerReply::Close());
                    },
                    "EqxSessionLost", "Client request was not successfully executed"},
        FailureCase{"HandshakeGarbage",
                    [](TestBroker& b, TTcpTestClient&) {
                      // Bytes that cannot be read as an answer must end the same way as a closed
                      // connection: the waiting request fails at once with the session-lost error
                      // instead of running into its timeout.
                      b.SetReply("Transport.Handshake", BrokerReply::Garbage());
                    },
                    "EqxSessionLost", "Client request was not successfully executed"},
        FailureCase{"HandshakeRefused",
                    [](TestBroker& b, TTcpTestClient&) {
                      b.SetReply("Transport.Handshake",
                                 BrokerReply::Error("Invalid application type"));
                    },
                    "EqxProtocol", "Invalid application type"},
        FailureCase{"AnswerWithoutEncryptionType",
                    [](TestBroker& b, TTcpTestClient&) {
                      // The reply is well formed but lacks the first value the client needs, so
                      // the error comes from the parameter lookup and has the plain class
                      // "Exception".
                      b.SetReply("Transport.Handshake", BrokerReply::Value("AppID", "X"));
                    },
                    "Exception", "Item \"EncryptionType\" does not exist"},
        FailureCase{"OtherEncryptionTypeInAnswer",
                    [](TestBroker& b, TTcpTestClient& c) {
                      // A different encryption type in the answer is refused even when it is
                      // lower, unlike a lower compression level, which the client adopts.
                      c.SetEncryptionType(1);
                      b.SetAnswerEncryptionType(0);
                    },
                    "EqxProtocol", "EncryptionType is invalid"},
        FailureCase{"CompressionLevelAbove3InAnswer",
                    [](TestBroker& b, TTcpTestClient&) { b.SetAnswerCompressionLevel(4); },
                    "EqxProtocol", "CompressionLevel is invalid"},
        FailureCase{"LoginRefused",
                    [](TestBroker& b, TTcpTestClient&) {
                      b.SetReply("Transport.Login", BrokerReply::Error("Invalid login"));
                    },
                    "EqxProtocol", "Invalid login"},
        FailureCase{"LoginClosed",
                    [](TestBroker& b, TTcpTestClient&) {
                      b.SetReply("Transport.Login", BrokerReply::Close());
                    },
                    "EqxSessionLost", "Client request was not successfully executed"},
        FailureCase{"LoginSilentWithinTheRequestTimeout",
                    [](TestBroker& b, TTcpTestClient& c) {
                      b.SetReply("Transport.Login", BrokerReply::Silence());
                      c.SetRequestTimeout(100);
                    },
                    "EqxRequestTimeOut",
                    "Server has not responded on client request within timeout"},
        FailureCase{"MergeSilentWithinTheRequestTimeout",
                    [](TestBroker& b, TTcpTestClient& c) {
                      // Merging and setting directions happen with type 2, so the cases that break
                      // those steps have to select it; otherwise the scripted reply would never be
                      // asked for.
                      c.SetEncryptionType(2);
                      b.SetReply("Transport.EndMergeSessions", BrokerReply::Silence());
                      c.SetRequestTimeout(100);
                    },
                    "EqxRequestTimeOut",
                    "Server has not responded on client request within timeout"},
        FailureCase{"DirectionsSilentWithinTheRequestTimeout",
                    [](TestBroker& b, TTcpTestClient& c) {
                      c.SetEncryptionType(2);
                      b.SetReply("Transport.SetConDirection", BrokerReply::Silence());
                      c.SetRequestTimeout(100);
                    },
                    "EqxRequestTimeOut",
                    "Server has not responded on client request within timeout"},
        FailureCase{"MergeRefused",
                    [](TestBroker& b, TTcpTestClient& c) {
                      c.SetEncryptionType(2);
                      b.SetReply("Transport.BeginMergeSessions",
                                 BrokerReply::Error("Session is not found"));
                    },
                    "EqxProtocol", "Session is not found"},
        FailureCase{"DirectionsRefused",
                    [](TestBroker& b, TTcpTestClient& c) {
                      c.SetEncryptionType(2);
                      b.SetReply("Transport.SetConDirection", BrokerReply::Close());
                    },
                    "EqxSessionLost", "Client request was not successfully executed"},
        FailureCase{"CertificateNotTrusted",
                    [](TestBroker&, TTcpTestClient& c) {
                      c.SetEncryptionType(2);
                      c.SetCertificateFile("");
                    },
                    "EqxConnection", "Cannot connect to 127.0.0.1"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(ClientTest, UntrustedCertificateNamesTheReasonInTheDetails) {
  client->SetEncryptionType(2);
  // A valid certificate, but not the one the broker presents, so verification fails in the TLS
  // handshake. The message names the host, and the reason given by OpenSSL is kept in the details.
  TestCertificate stranger;
  client->SetCertificateFile(stranger.CertificateFile());
  try {
    Connect();
    FAIL() << "connected";
  } catch (const EqxConnection& e) {
    EXPECT_THAT(e.Message(), StartsWith("Cannot connect to 127.0.0.1\r"));
    EXPECT_THAT(e.Details(), HasSubstr("certificate verify failed"));
  }
  ExpectNothingLeft();
}

// The port is passed as text and converted by the client. The conversion error must not escape as
// it is: callers get the usual connection error, with the original text in its details.
TEST_F(ClientTest, BadPortTextIsAConnectionError) {
  try {
    client->CreateConnection("127.0.0.1", "95x2", "alice", "s3cret", "", "");
    FAIL() << "connected";
  } catch (const EqxConnection& e) {
    EXPECT_THAT(e.Details(), HasSubstr("'95x2' is not a valid integer value"));
  }
}

}  // namespace
}  // namespace qx
