// The client connection against the loopback test broker: host list, ports, session
// restore, and a proxy call end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "classlib/base/defer.h"
#include "classlib/runtime/error_text.h"
#include "client/proxy_module.h"
#include "support/client/client_broker_fixture.h"
#include "transport/transport_exceptions.h"

namespace qx::test {
namespace {

const bool kTcpClientEnv = InstallFrameworkEnvironment();

using Strings = std::vector<std::string>;

class ClientConnection : public ClientBrokerFixture {};

// A proxy of a made-up remote module "Test" with the "ClientID" flag.
class TTestProxy : public TqxProxyModule {
 public:
  int32_t Sum(int32_t a, const AnsiString& b) {
    Ref<IqxDatagram> request = CreateDatagram("Test.Sum");
    request->GetParams()->AddValue("A", zb::Variant(a));
    request->GetParams()->AddValue("B", zb::Variant(b));
    return SendRequest(request, true)->GetParams()->GetValue("Result").AsInteger();
  }
};

TEST_F(ClientConnection, AProxyCallGoesEndToEndThroughTheBroker) {
  broker.SetLogin("alice@dom", "pw1");
  broker.SetScript([](const BrokerRequest& r) {
    if (r.method != "Test.Sum") return BrokerReply::BuiltIn();
    return BrokerReply::Value("Result", zb::Variant(r.params->GetValue("A").AsInteger() + 40));
  });
  ContextService<IqxDBAccess>()->SetCurrentClient(12);
  EXPECT_EQ(zb::Construct<TTestProxy>()->Sum(2, "two"), 42);

  EXPECT_EQ(broker.Methods(), (Strings{"Transport.Handshake", "Transport.Login", "Test.Sum"}));
  BrokerRequest call = broker.Requests()[2];
  EXPECT_EQ(call.user, "alice@dom");
  EXPECT_EQ(call.password, "pw1");
  EXPECT_EQ(call.contextID, context->GetID());
  EXPECT_EQ(call.sessionID, client->GetSessionID());
  ASSERT_EQ(call.params->GetCount(), 3);
  EXPECT_EQ(call.params->GetItem(2)->GetName(), "ClientID");
  EXPECT_EQ(call.params->GetValue("ClientID").AsInteger(), 12);
  // The handshake proposed key exchange and Blowfish: the header's password never
  // travelled in the clear.
  EXPECT_EQ(broker.Requests()[0].params->GetValue("EncryptionType").AsInteger(), 1);
  EXPECT_TRUE(broker.Requests()[0].params->ValueExists("PublicKey"));
  EXPECT_EQ(client->LastGoodHost(), "127.0.0.1");
}

TEST_F(ClientConnection, HostListAndLastGoodHost) {
  // 127.0.0.2 is loopback but nobody listens there: a connection error.
  const AnsiString port = std::to_string(broker.Port());
  client->SetHost(" 127.0.0.2, 127.0.0.1 ");
  client->SendRequest(Request("Test.One"));
  EXPECT_EQ(progress->HostsTried(), (Strings{"127.0.0.2", "127.0.0.1"}));
  EXPECT_EQ(client->LastGoodHost(), "127.0.0.1");

  // Next time the last good host comes first, and is tried even when no longer listed.
  for (const char* hosts : {"127.0.0.2,127.0.0.1", "127.0.0.2"}) {
    client->Logoff();
    client->SetHost(hosts);
    Ref<TRecordingCallbacks> fresh = zb::Construct<TRecordingCallbacks>();
    context->SetCallbacks(fresh);
    client->SendRequest(Request("Test.One"));
    EXPECT_EQ(fresh->HostsTried(), Strings{"127.0.0.1"}) << hosts;
  }
}

TEST_F(ClientConnection, NoHostConnects) {
  for (const char* hosts : {"127.0.0.2 127.0.0.3", ""}) {
    Ref<TqxTCPClient> fresh = NewClient();
    fresh->SetHost(hosts);
    try {
      fresh->SendRequest(Request("Test.One"));
      ADD_FAILURE() << hosts << ": no error";
    } catch (const EqxConnection& e) {
      zb::TExtendedErrorMessageRecord parsed = zb::ParseExtendedErrorMessage(e.Message());
      EXPECT_EQ(parsed.Message.substr(0, parsed.Message.find('\r')),
                "Cannot connect to Quintara server")
          << hosts;
      EXPECT_FALSE(parsed.TimeStamp.empty());
      // One readable line per host, no extended message nested inside the details.
      EXPECT_EQ(parsed.Details.find("$DETAIL"), std::string::npos) << parsed.Details;
      EXPECT_EQ(parsed.Details.find("$TIME"), std::string::npos) << parsed.Details;
      if (*hosts) {
        EXPECT_NE(parsed.Details.find("Cannot connect to 127.0.0.2"), std::string::npos);
        EXPECT_NE(parsed.Details.find("Cannot connect to 127.0.0.3"), std::string::npos);
      } else {
        EXPECT_EQ(parsed.Details, "");
      }
    }
    EXPECT_EQ(fresh->GetSession(), nullptr);
    EXPECT_EQ(fresh->LastGoodHost(), "");
  }
  EXPECT_TRUE(broker.Methods().empty());
}

TEST_F(ClientConnection, ARefusedLoginStopsAtTheFirstHost) {
  broker.SetLogin("alice@dom", "other");
  client->SetHost("127.0.0.1,127.0.0.1");
  try {
    client->SendRequest(Request("Test.One"));
    FAIL() << "no error";
  } catch (const EqxProtocol& e) {
    EXPECT_NE(std::string(e.Message()).find("Invalid login"), std::string::npos) << e.Message();
  }
  EXPECT_EQ(broker.Methods(), (Strings{"Transport.Handshake", "Transport.Login"}));
  EXPECT_EQ(client->GetSession(), nullptr);
}

TEST_F(ClientConnection, HostAndPortChangeOnlyBetweenSessions) {
  // Any port but "9500" selects TLS; "9500" leaves the type as it is.
  struct Case {
    const char* port;
    uint8_t before, after;
  } cases[] = {{"9501", 1, 2}, {"", 0, 2}, {"9500", 0, 0}, {"9500", 1, 1}};
  for (const Case& c : cases) {
    Ref<TqxTCPClient> fresh = zb::Construct<TqxTCPClient>();
    EXPECT_EQ(fresh->GetEncryptionType(), 1);  // the default keeps passwords enciphered
    fresh->SetEncryptionType(c.before);
    fresh->SetPort(c.port);
    EXPECT_EQ(fresh->GetEncryptionType(), c.after) << c.port;
    EXPECT_EQ(fresh->GetPort(), c.port);
  }

  client->SendRequest(Request("Test.One"));
  client->SetHost("elsewhere");
  client->SetPort("9501");
  EXPECT_EQ(client->GetHost(), "127.0.0.1");
  EXPECT_EQ(client->GetPort(), std::to_string(broker.Port()));
  EXPECT_EQ(client->GetEncryptionType(), 1);
  client->Logoff();
  EXPECT_EQ(client->GetSessionID(), "");
  EXPECT_TRUE(broker.WaitFor("Transport.Logout"));
  client->SetHost("elsewhere");
  EXPECT_EQ(client->GetHost(), "elsewhere");
}

TEST_F(ClientConnection, TLSThroughThePort) {
  client->SetPort(std::to_string(broker.Port()));  // a port other than 9500: type 2
  client->SetEncryptionType(2);
  client->SendRequest(Request("Test.One"));
  std::vector<BrokerRequest> calls;
  for (const BrokerRequest& r : broker.Requests())
    if (r.method == "Test.One") calls.push_back(r);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].tls);
  EXPECT_EQ(broker.AcceptedConnections(), 2u);  // one connection per direction
}

TEST_F(ClientConnection, ALostSessionIsRestoredAndAnswers) {
  client->SendRequest(Request("Test.One"));
  const AnsiString sessionID = client->GetSessionID();
  // Holding the client lock keeps every restore task from its first attempt, however late
  // this thread runs: the one the loss started, and the first below, are still waiting when
  // they are replaced.
  client->Lock();
  zb::Defer unlock([this] { client->Unlock(); });
  broker.DropSessionConnections(sessionID);
  ASSERT_TRUE(WaitForSessionState(TqxSessionState::Idle));

  client->SetRestoreTimings({300, 20, 5000});
  client->StartRestoreTask();
  const int32_t first = client->GetRestoreTaskID();
  client->StartRestoreTask();  // stops the first, which is still waiting, and starts anew
  const int32_t second = client->GetRestoreTaskID();
  unlock.Cancel();
  client->Unlock();
  EXPECT_NE(first, 0);
  EXPECT_NE(second, first);

  // The request waits on the lost session until it is back.
  EXPECT_EQ(client->SendRequest(Request("Test.Two"))->GetHeader()->GetMethod(), "Result");
  zb::GlobalThreadManager()->WaitForTaskEnd(first);
  zb::GlobalThreadManager()->WaitForTaskEnd(second);
  EXPECT_EQ(client->GetRestoreTaskID(), 0);
  EXPECT_EQ(client->GetSessionID(), sessionID);
  std::vector<std::string> methods = broker.Methods();
  EXPECT_EQ(std::count(methods.begin(), methods.end(), "Transport.RestoreSession"), 1);
  EXPECT_EQ(std::count(methods.begin(), methods.end(), "Transport.Login"), 2);
  // The restore logged in as the lost session's user, not as the task's context.
  for (const BrokerRequest& r : broker.Requests()) {
    if (r.method == "Transport.Login") {
      EXPECT_EQ(r.user, "alice@dom");
    }
  }
}

TEST_F(ClientConnection, TheRestoreGivesUpAndTheNextRequestConnectsAnew) {
  TestBroker other{&certificate};
  Ref<TWatchedTCPClient> lost = NewClient();
  lost->SetPort(std::to_string(other.Port()));
  lost->SetEncryptionType(1);
  lost->SendRequest(Request("Test.One"));
  const AnsiString sessionID = lost->GetSessionID();
  other.Stop();  // the host is gone for good
  ASSERT_TRUE(lost->WaitForSessionState(TqxSessionState::Idle, std::chrono::seconds(20)));

  lost->SetRestoreTimings({10, 20, 300});
  lost->StartRestoreTask();
  zb::GlobalThreadManager()->WaitForTaskEnd(lost->GetRestoreTaskID());
  EXPECT_EQ(lost->GetRestoreTaskID(), 0);
  // Closed when the task gave up: the dispatcher no longer holds it, nor its password.
  EXPECT_EQ(lost->FindSession(sessionID), nullptr);
  EXPECT_EQ(lost->GetDispatcher()->GetSessionCount(), 0);
  EXPECT_EQ(lost->GetSessionID(), "");
  EXPECT_THROW(lost->SendRequest(Request("Test.Two")), EqxConnection);
}

TEST_F(ClientConnection, TheRestoreEndsWhenTheLostSessionIsGone) {
  client->SendRequest(Request("Test.One"));
  // The client lock keeps every restore task (the one the loss started too) from its first
  // attempt until the session is gone.
  client->Lock();
  zb::Defer unlock([this] { client->Unlock(); });
  broker.DropSessionConnections(client->GetSessionID());
  ASSERT_TRUE(WaitForSessionState(TqxSessionState::Idle));
  client->SetRestoreTimings({200, 20, 5000});
  client->StartRestoreTask();
  const int32_t task = client->GetRestoreTaskID();
  client->Logoff();  // while the task waits for its first attempt
  unlock.Cancel();
  client->Unlock();
  zb::GlobalThreadManager()->WaitForTaskEnd(task);
  std::vector<std::string> methods = broker.Methods();
  EXPECT_EQ(std::count(methods.begin(), methods.end(), "Transport.Login"), 1);
  EXPECT_EQ(client->GetRestoreTaskID(), 0);
}

// Waits (bounded) until the client has no session any more. Reads the session ID only,
// which a restore attempt under way (holding the client lock) does not hold up.
bool WaitUntilRestoreEnded(TqxTCPClient& client, std::chrono::milliseconds bound) {
  auto deadline = std::chrono::steady_clock::now() + bound;
  while (!client.GetSessionID().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return client.GetSessionID().empty();
}

size_t RestoreMethodCount(const std::vector<std::string>& methods, const char* method) {
  return size_t(std::count(methods.begin(), methods.end(), method));
}

TEST_F(ClientConnection, TheServerStopsAndStartsAgainAndTheNextRequestIsAnswered) {
  broker.SetLogin("alice@dom", "pw1");
  // Restore attempts every 20 ms for a minute: only a refusal ends them early.
  client->SetRestoreTimings({10, 20, 60000});
  client->SendRequest(Request("Test.One"));
  const AnsiString lostID = client->GetSessionID();
  const int port = broker.Port();
  broker.Stop();
  ASSERT_TRUE(WaitForSessionState(TqxSessionState::Idle));
  // Nobody listens: attempts fail with connection errors and go on; the session waits.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  ASSERT_NE(client->GetSession(), nullptr);
  EXPECT_NE(client->GetRestoreTaskID(), 0);

  // The server again, knowing no session: the restore is refused and the lost session
  // ends at once, not a minute later.
  TestBroker restarted{&certificate, port};
  restarted.SetLogin("alice@dom", "pw1");
  ASSERT_TRUE(WaitUntilRestoreEnded(*client, std::chrono::seconds(10)));
  EXPECT_EQ(client->FindSession(lostID), nullptr);  // closed, with its password
  ASSERT_TRUE(restarted.WaitFor("Transport.Handshake"));
  const size_t restoreRequests = restarted.Requests().size();

  // The next request logs in anew as the user and is answered.
  EXPECT_EQ(client->SendRequest(Request("Test.Two"))->GetHeader()->GetMethod(), "Result");
  std::vector<BrokerRequest> requests = restarted.Requests();
  ASSERT_EQ(requests.size(), restoreRequests + 3);
  EXPECT_EQ(requests[restoreRequests].method, "Transport.Handshake");
  EXPECT_TRUE(requests[restoreRequests].params->ValueExists("EncryptionType"));  // anew
  const BrokerRequest& login = requests[restoreRequests + 1];
  EXPECT_EQ(login.method, "Transport.Login");
  EXPECT_EQ(login.user, "alice@dom");
  EXPECT_EQ(login.password, "pw1");
  EXPECT_EQ(requests[restoreRequests + 2].method, "Test.Two");
  EXPECT_NE(client->GetSessionID(), lostID);
  EXPECT_EQ(client->GetSession()->GetState(), TqxSessionState::Active);
  EXPECT_EQ(client->GetRestoreTaskID(), 0);
  restarted.Stop();
}

// How the server that comes back ends the lost session's restore: it refuses it (it knows no
// such session), or it closes the connection on the restore's handshake. Either way the
// request that waits on the lost session fails within seconds (a handshake left unanswered
// would hold it for the handshake's 30 s time-out).
class RestoreEnded : public ClientConnection, public ::testing::WithParamInterface<const char*> {};

TEST_P(RestoreEnded, ARequestWhileTheServerIsDownWaitsAndFailsOnce) {
  const bool closeOnHandshake = std::string(GetParam()) == "close on handshake";
  broker.SetLogin("alice@dom", "pw1");
  // The first attempt at once, the second after 1.5 s: the request below comes between.
  client->SetRestoreTimings({10, 1500, 60000});
  client->SendRequest(Request("Test.One"));
  const AnsiString lostID = client->GetSessionID();
  const int port = broker.Port();
  broker.Stop();
  ASSERT_TRUE(WaitForSessionState(TqxSessionState::Idle));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the first attempt failed

  // The restore task waits for its next attempt without the client lock: the request
  // reaches the lost session and waits on it (its wait level opened), where a window is
  // kept responsive, instead of blocking on the lock.
  const size_t before = progress->Texts().size();
  auto waiting = std::async(std::launch::async, [this] {
    manager->SetThreadContext(context);
    zb::Defer clear([this] { manager->ClearThreadContext(); });
    client->SendRequest(Request("Test.Two"));
  });
  auto opened = [&] {
    std::vector<std::string> texts = progress->Texts();
    return std::find(texts.begin() + before, texts.end(), "start:") != texts.end();
  };
  // The server stays away until then: a request held on the lock would never get there.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!opened() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(opened());

  TestBroker restarted{&certificate, port};
  restarted.SetLogin("alice@dom", "pw1");
  // Set well before the next attempt, 1.5 s after the first.
  if (closeOnHandshake)
    restarted.SetScript([lostID](const BrokerRequest& r) {
      if (r.sessionID == lostID && r.method == "Transport.Handshake") return BrokerReply::Close();
      return BrokerReply::BuiltIn();
    });
  // Ended at the next attempt: the waiting request fails, once, with the lost session.
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_THROW(waiting.get(), EqxSessionLost);
  // The restore ends with it (the waiter may wake first): closed, with its password.
  ASSERT_TRUE(WaitUntilRestoreEnded(*client, std::chrono::seconds(8)));
  EXPECT_EQ(client->FindSession(lostID), nullptr);
  EXPECT_EQ(client->SendRequest(Request("Test.Three"))->GetHeader()->GetMethod(), "Result");
  std::vector<std::string> methods = restarted.Methods();
  EXPECT_EQ(RestoreMethodCount(methods, "Test.Two"), 0u);
  EXPECT_EQ(RestoreMethodCount(methods, "Test.Three"), 1u);
  restarted.Stop();
}

INSTANTIATE_TEST_SUITE_P(ByTheServer, RestoreEnded,
                         ::testing::Values("refused", "close on handshake"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == "refused" ? "Refused"
                                                                       : "CloseOnHandshake";
                         });

TEST_F(ClientConnection, ARefusedRestoreIsNotTriedAgainAndTheNextRequestLogsInAnew) {
  // The broker refuses one step of the restore; attempts would follow every 20 ms.
  struct Case {
    const char* method;
    const char* message;
  } cases[] = {{"Transport.Handshake", "Incorrect session state"},
               {"Transport.Login", "Invalid login"},
               {"Transport.RestoreSession", "Session restore error"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    Ref<TWatchedTCPClient> fresh = NewClient();
    fresh->SetRestoreTimings({10, 20, 60000});
    fresh->SendRequest(Request("Test.One"));
    const AnsiString lostID = fresh->GetSessionID();
    // Held by the script too: a broker thread may still run it after this case.
    auto refuse = std::make_shared<std::atomic<bool>>(true);
    broker.SetScript([refuse, lostID, method = std::string(c.method),
                      message = AnsiString(c.message)](const BrokerRequest& r) {
      if (r.sessionID == lostID && r.method == method && refuse->load())
        return BrokerReply::Error(message);
      return BrokerReply::BuiltIn();
    });
    const size_t before = RestoreMethodCount(broker.Methods(), c.method);
    // The client lock keeps the restore that the loss starts from its first attempt: the
    // one started below replaces it, and only that one asks the broker.
    fresh->Lock();
    zb::Defer unlock([&fresh] { fresh->Unlock(); });
    broker.DropSessionConnections(lostID);
    ASSERT_TRUE(fresh->WaitForSessionState(TqxSessionState::Idle, std::chrono::seconds(20)));
    fresh->StartRestoreTask();
    const int32_t task = fresh->GetRestoreTaskID();
    unlock.Cancel();
    fresh->Unlock();
    ASSERT_NE(task, 0);
    ASSERT_TRUE(WaitUntilRestoreEnded(*fresh, std::chrono::seconds(10)));
    zb::GlobalThreadManager()->WaitForTaskEnd(task);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // time for more attempts
    EXPECT_EQ(RestoreMethodCount(broker.Methods(), c.method), before + 1);
    EXPECT_EQ(fresh->FindSession(lostID), nullptr);  // closed, with its password
    EXPECT_EQ(fresh->GetSessionID(), "");
    EXPECT_EQ(fresh->GetRestoreTaskID(), 0);

    refuse->store(false);
    EXPECT_EQ(fresh->SendRequest(Request("Test.Two"))->GetHeader()->GetMethod(), "Result");
    EXPECT_NE(fresh->GetSessionID(), lostID);
    fresh->Logoff();
    broker.SetScript(nullptr);
  }
}

TEST_F(ClientConnection, TheBrokerPushesARequestAndRecordsTheAnswer) {
  client->SendRequest(Request("Test.One"));
  Ref<TqxDatagram> callback = TqxDatagram::Create("Test.Unregistered");
  callback->GetParams()->AddValue("AChangedItem", zb::Variant(AnsiString("S;1")));
  Ref<IqxDatagram> answer = broker.PushRequest(client->GetSessionID(), callback);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->GetHeader()->GetDatagramID(), callback->GetHeader()->GetDatagramID());
  // No handler is registered for it.
  EXPECT_TRUE(answer->HasError());
  EXPECT_NE(answer->GetErrorText().find("Unknown method"), std::string::npos)
      << answer->GetErrorText();
}

}  // namespace
}  // namespace qx::test
