// The client dispatcher on the wire, against the loopback test broker: requests the
// broker pushes run under the requester's context, progress travels back to the requester
// at most once a second, and a lost session is restored only when it was active.
#include <gtest/gtest.h>

#include <atomic>

#include "classlib/util/text_utils.h"
#include "client/client_dispatcher.h"
#include "support/client/client_broker_fixture.h"

namespace qx::test {
namespace {

const bool kClientDispatcherEnv = InstallFrameworkEnvironment();

constexpr double kDay0 = 1.0;  // the injected clock's start, as TDateTime

class ClientDispatcherOnTheWire : public ClientBrokerFixture {
 protected:
  TqxClientDatagramDispatcher& Dispatcher() {
    return dynamic_cast<TqxClientDatagramDispatcher&>(*client->GetDispatcher().get());
  }
  // A request of the broker's own with the header's user, password and context ID.
  static Ref<TqxDatagram> Push(const AnsiString& method, const AnsiString& user,
                               const AnsiString& password, const AnsiString& contextID) {
    Ref<TqxDatagram> request = TqxDatagram::Create(method);
    request->GetHeader()->SetUser(user);
    request->GetHeader()->SetPassword(password);
    request->GetHeader()->SetContextID(contextID);
    return request;
  }
  // The callbacks the broker received for the request with this datagram ID, in order.
  std::vector<BrokerRequest> CallbacksFor(int64_t datagramID) {
    std::vector<BrokerRequest> out;
    for (const BrokerRequest& r : broker.Requests())
      if (r.datagramID == datagramID && zb::SameText(r.method.substr(0, 18), "Context.Callbacks."))
        out.push_back(r);
    return out;
  }
  // A progress clock the test moves, in seconds from kDay0.
  TqxProgressClock Clock() {
    return [this] { return kDay0 + seconds.load() / 86400.0; };
  }
  std::atomic<double> seconds{0};
};

// One UpdateWait callback as the broker decoded it: "text|max|current".
std::string Progress(const BrokerRequest& r) {
  EXPECT_EQ(r.params->GetCount(), 3);
  const char* names[] = {"AText", "AMaxProgress", "ACurrentProgress"};
  const zb::TVarType types[] = {zb::varString, zb::varInteger, zb::varInteger};
  for (int32_t i = 0; i < 3 && i < r.params->GetCount(); ++i) {
    EXPECT_EQ(r.params->GetItem(i)->GetName(), names[i]);
    EXPECT_EQ(r.params->GetItem(i)->GetValue().VarType(), types[i]) << names[i];
  }
  return r.params->GetValue("AText").AsString() + "|" +
         r.params->GetValue("AMaxProgress").AsString() + "|" +
         r.params->GetValue("ACurrentProgress").AsString();
}

TEST_F(ClientDispatcherOnTheWire, PushedRequestsRunAsTheirRequester) {
  struct Seen {
    std::mutex lock;
    std::string user, description;
    int32_t clientID = -1;
  } seen;
  Dispatcher().AddHandler(
      "Test.Probe", [&seen](TqxCustomDatagramDispatcher&, const Ref<IqxDatagram>& r) {
        Ref<IqxContext> c = Context();
        Ref<IqxUserAccount> account = c->GetUserAccount();
        std::lock_guard<std::mutex> guard(seen.lock);
        seen.user = zb::MakeUserAtDomain(account->GetUserName(), account->GetDomain());
        seen.description = c->GetDescription();
        seen.clientID = ContextDBAccess()->GetCurrentClient();
        return Ref<IqxDatagram>(TqxDatagram::CreateResponse(r->GetHeader()));
      });
  client->SendRequest(Request("Test.Ping"));
  struct Case {
    AnsiString user, password;
    bool withClient;
    std::string expectedUser, expectedError;
    int32_t expectedClient;
  } cases[] = {
      {"bob@dom", "pw2", true, "bob@dom", "", 7},
      {"", "", false, "Guest@default", "", 0},
      {"bob@dom", "wrong", true, "", "Invalid login", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user + "/" + c.password);
    {
      std::lock_guard<std::mutex> guard(seen.lock);
      seen.user.clear();
      seen.description.clear();
      seen.clientID = -1;
    }
    Ref<TqxDatagram> probe = Push("Test.Probe", c.user, c.password, "REQ-CTX");
    if (c.withClient) probe->GetParams()->AddValue("ClientID", zb::Variant(int32_t{7}));
    Ref<IqxDatagram> answer = broker.PushRequest(client->GetSessionID(), probe);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->HasError(), !c.expectedError.empty());
    EXPECT_EQ(answer->GetErrorText().substr(0, c.expectedError.size()), c.expectedError);
    std::lock_guard<std::mutex> guard(seen.lock);
    EXPECT_EQ(seen.user, c.expectedUser);
    EXPECT_EQ(seen.clientID, c.expectedClient);
    if (!c.expectedUser.empty()) {
      EXPECT_EQ(seen.description, "REQ-CTX");
    }
  }
}

TEST_F(ClientDispatcherOnTheWire, ACallbackReachesOnlyALiveContext) {
  client->SendRequest(Request("Test.Ping"));
  const size_t before = progress->Texts().size();
  struct Case {
    AnsiString contextID;
    size_t added;
  } cases[] = {{"NO-SUCH-CONTEXT", 0}, {context->GetID(), 1}};
  for (const Case& c : cases) {
    Ref<TqxDatagram> callback = Push("Context.Callbacks.UpdateWait", "", "", c.contextID);
    callback->GetParams()->AddValue("AMaxProgress", zb::Variant(int32_t{10}));
    callback->GetParams()->AddValue("ACurrentProgress", zb::Variant(int32_t{4}));
    callback->GetParams()->AddValue("AText", zb::Variant(AnsiString("Posting")));
    Ref<IqxDatagram> answer = broker.PushRequest(client->GetSessionID(), callback);
    ASSERT_NE(answer, nullptr) << c.contextID;
    EXPECT_FALSE(answer->HasError()) << answer->GetErrorText();
    EXPECT_EQ(progress->Texts().size(), before + c.added) << c.contextID;
  }
  ASSERT_FALSE(progress->Texts().empty());
  EXPECT_EQ(progress->Texts().back(), "Posting");
}

TEST_F(ClientDispatcherOnTheWire, ProgressGoesBackToTheRequester) {
  Dispatcher().SetProgressClock(Clock());
  Dispatcher().AddHandler(
      "Test.Work", [this](TqxCustomDatagramDispatcher&, const Ref<IqxDatagram>& r) {
        StartWait("Outer", 10);
        seconds.store(2);
        StartWait("Inner", 5);
        UpdateWait("Inner", 3, -1);  // within the second: held back
        Ref<zb::TzbListOfValues> results = zb::Construct<zb::TzbListOfValues>();
        results->AddValue("R", zb::Variant(int32_t{5}));
        Context()->GetCallbacks()->AsyncCallReturn("C1", results);  // never held back
        return Ref<IqxDatagram>(TqxDatagram::CreateResponse(r->GetHeader()));
      });
  client->SendRequest(Request("Test.Ping"));
  Ref<TqxDatagram> work = Push("Test.Work", "bob@dom", "pw2", "REQ-CTX");
  ASSERT_NE(broker.PushRequest(client->GetSessionID(), work), nullptr);

  std::vector<BrokerRequest> callbacks = CallbacksFor(work->GetHeader()->GetDatagramID());
  ASSERT_EQ(callbacks.size(), 3u);
  for (const BrokerRequest& r : callbacks) {
    EXPECT_EQ(r.frameHeader, "ZBM");  // a request of its own, under the request's ID
    EXPECT_EQ(r.sessionID, client->GetSessionID());
    EXPECT_EQ(r.contextID, "REQ-CTX");
  }
  EXPECT_EQ(callbacks[0].method, "Context.Callbacks.UpdateWait");
  EXPECT_EQ(Progress(callbacks[0]), "Outer|10|0");
  EXPECT_EQ(Progress(callbacks[1]), "Inner\rOuter|5|0");
  const BrokerRequest& async = callbacks[2];
  EXPECT_EQ(async.method, "Context.Callbacks.AsyncCallReturn");
  ASSERT_EQ(async.params->GetCount(), 2);
  EXPECT_EQ(async.params->GetItem(0)->GetName(), "ACallID");
  EXPECT_EQ(async.params->GetItem(0)->GetValue().AsString(), "C1");
  EXPECT_EQ(async.params->GetItem(1)->GetName(), "AResults");
  Ref<zb::IzbListOfValues> results =
      zb::Supports<zb::IzbListOfValues>(async.params->GetItem(1)->GetValue().AsInterface());
  ASSERT_NE(results, nullptr);
  EXPECT_EQ(results->GetValue("R").AsInteger(), 5);
}

TEST_F(ClientDispatcherOnTheWire, ProgressIsSentAtMostOnceASecondAndOnlyWhenChanged) {
  client->SendRequest(Request("Test.Ping"));
  Ref<TqxDatagram> request = Push("Test.Work", "", "", "REQ-CTX");
  Ref<TqxContextCallbacksProxy> proxy =
      TqxContextCallbacksProxy::Create(client->GetSession(), request->GetHeader(), Clock());
  struct Step {
    double at;  // seconds
    std::function<void()> act;
    const char* sent;  // nullptr: nothing goes out
  } steps[] = {
      {0, [&] { proxy->StartWait("Outer", 10); }, "Outer|10|0"},
      {0, [&] { proxy->StartWait("Inner", 5); }, nullptr},
      {0.5, [&] { proxy->UpdateWait("Inner", 1, -1); }, nullptr},
      {1.0, [&] { proxy->Flush(); }, "Inner\rOuter|5|1"},  // one whole second later
      {1.5, [&] { proxy->UpdateWait("Inner", 2, -1); }, nullptr},
      {3.5, [&] { proxy->UpdateWait("Inner", 1, -1); }, nullptr},  // as last sent
      {3.5, [&] { proxy->UpdateWait("Inner", 3, 8); }, "Inner\rOuter|8|3"},
      {4.0, [&] { proxy->UpdateWait("Inner", 4, -1); }, nullptr},
      {4.4, [&] { proxy->Flush(); }, nullptr},
      {4.5, [&] { proxy->Flush(); }, "Inner\rOuter|8|4"},
      {5.0, [&] { proxy->StartWait("", 0); }, nullptr},
      {6.0, [&] { proxy->Flush(); }, "Inner\rOuter|0|0"},  // an empty text adds no line
      {8, [&] { proxy->EndWait(); }, "Inner\rOuter|8|4"},
      {10, [&] { proxy->EndWait(); }, "Outer|10|0"},
      {12, [&] { proxy->EndWait(); }, nullptr},  // no level left
      {14, [&] { proxy->Flush(); }, nullptr},
  };
  std::vector<std::string> expected;
  for (const Step& step : steps) {
    seconds.store(step.at);
    step.act();
    if (step.sent) expected.push_back(step.sent);
  }
  // The connection keeps the order: once the broker has this, it has all before it.
  proxy->AsyncCallReturn("END", nullptr);
  ASSERT_TRUE(broker.WaitFor("Context.Callbacks.AsyncCallReturn"));
  std::vector<std::string> sent;
  for (const BrokerRequest& r : CallbacksFor(request->GetHeader()->GetDatagramID()))
    if (r.method == "Context.Callbacks.UpdateWait") sent.push_back(Progress(r));
  EXPECT_EQ(sent, expected);
}

TEST_F(ClientDispatcherOnTheWire, OnlyALostActiveSessionIsRestored) {
  client->SendRequest(Request("Test.Ping"));
  const AnsiString sessionID = client->GetSessionID();

  // Another restorable session of the dispatcher that falls from 3 to 0 restores nothing;
  // from 4 to 0 it starts the client connection's restore (held back here by a long first
  // wait, so it is still there to be seen).
  client->SetRestoreTimings({600000, 20, 2000});
  Ref<IqxSession> side = client->GetDispatcher()->CreateSession("SIDE");
  SessionImpl(side).SetRestorable(true);
  side->SetState(TqxSessionState::Login);
  side->SetState(TqxSessionState::Idle);
  EXPECT_EQ(client->GetRestoreTaskID(), 0);
  side->SetState(TqxSessionState::Active);
  side->SetState(TqxSessionState::Idle);
  EXPECT_NE(client->GetRestoreTaskID(), 0);
  client->GetDispatcher()->RemoveSession(side);

  // The client's own session dropped by the broker comes back under its own ID.
  client->SetRestoreTimings({10, 20, 2000});
  broker.DropSessionConnections(sessionID);
  ASSERT_TRUE(broker.WaitFor("Transport.Handshake", 2));
  ASSERT_TRUE(WaitForSessionState(TqxSessionState::Active));
  EXPECT_EQ(client->GetSessionID(), sessionID);
  client->SendRequest(Request("Test.Again"));
}

}  // namespace
}  // namespace qx::test
