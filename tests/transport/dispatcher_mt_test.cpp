/*
 * Drives a server and a client datagram dispatcher against each other over an in-memory link and
 * checks the handlers, message routing, session lifetime and shutdown. The handler table calls
 * CallHandler directly on prepared server sessions, while the routing tests open a client session
 * and send real requests through the link. Hooks of the test server record what they see under its
 * mutex, and the tests read copies of it. An answer can arrive before the server has finished its
 * bookkeeping, so tests wait for the context or session list to settle before they look. Session
 * times follow a fake clock that moves when a test advances it; hang guards use the steady clock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "classlib/runtime/error_text.h"
#include "classlib/runtime/thread_manager.h"
#include "classlib/util/basic_utils.h"
#include "support/transport/in_memory_link.h"
#include "transport/datagram_dispatcher.h"

namespace qx {
namespace {

using test::FakeClock;
using test::InMemoryLink;
using test::LinkedDispatchers;
using test::OpenClientSession;

// Bounds the waits in real time. It can't use the fake clock, which stands still while a test
// waits. A passing run leaves its waits as soon as the condition holds, so a large value costs
// time only on failure.
constexpr auto kHangGuard = std::chrono::seconds(30);

// Initialised with the other namespace-scope variables, ahead of the tests, because dispatchers
// are built in nearly all of them. The lifetime test asserts it.
const bool kDispatcherEnv = test::InstallTransportEnvironment();

// Refuses the application "ZB_REFUSED" and the password "wrong"; reports removals.
class TTestServer : public TqxDatagramDispatcher {
 public:
  bool CheckApplicationType(const AnsiString& appID) override { return appID != "ZB_REFUSED"; }
  bool CheckLogin(const Ref<IqxDatagram>& request) override {
    return request->GetHeader()->GetPassword() != "wrong";
  }
  // Wakes WaitRemoved so that it looks at the session list again soon after a state change. The
  // new state is not recorded, as the waiter asks FindSession instead.
  void SessionStateChanged(const Ref<IqxSession>&, TqxSessionState) override {
    std::lock_guard<std::mutex> guard(lock);
    ++changes;
    changed.notify_all();
  }
  // What the dispatch contexts show while a message is routed.
  struct ContextSeen {
    int64_t datagramID;
    // Number of entries listed at that moment, including a previous message whose dispatch has not
    // quite ended. A test that expects 1 must call WaitNothingRouted first.
    int32_t count;
    // Stays 0, and header stays null, when no listed entry carries the datagram ID of the message.
    double startTime;
    Ref<IqxDatagramHeader> header;
  };
  void InterceptDatagram(const Ref<IqxSession>&, const Ref<IqxDatagramHeader>& header, bool&,
                         const Ref<IQxDualStream>&) override {
    Ref<zb::IzbParamsCollection> contexts = GetDispatchContexts();
    // This message's entry, read under the list's lock: the entry of the message before it
    // may still be listed, as its dispatch ends on another thread once its answer has gone.
    Ref<zb::IzbListOfValues> context;
    contexts->Lock();
    for (int32_t i = 0; i < contexts->GetCount(); ++i) {
      Ref<zb::IzbListOfValues> entry = contexts->GetItem(i);
      Ref<IqxDatagramHeader> shown =
          zb::Supports<IqxDatagramHeader>(entry->GetValue("dmHeader").AsInterface());
      // Matching goes by datagram ID, not by position, because an older entry may still sit before
      // or after this one.
      if (shown && shown->GetDatagramID() == header->GetDatagramID()) context = entry;
    }
    contexts->Unlock();
    ContextSeen seen{header->GetDatagramID(), contexts->GetCount(), 0, nullptr};
    if (context) {
      seen.startTime = context->GetValue("StartTime").AsDouble();
      seen.header = zb::Supports<IqxDatagramHeader>(context->GetValue("dmHeader").AsInterface());
    }
    // Taken only after the list's lock has been released, so this method does not hold the two
    // together and sets no lock order between them.
    std::lock_guard<std::mutex> guard(lock);
    contextsSeen.push_back(seen);
    // A method "Test.Hold" has its entry, or only the entry's header value, kept here.
    if (context && header->GetMethod() == "Test.Hold") {
      // FindValue keeps a reference to the named value alone and lets go of the entry, while the
      // other branch keeps the entry itself. The two cases test separately that reuse respects
      // either kind of holder.
      if (holdHeaderValueOnly)
        heldValue = context->FindValue("dmHeader");
      else
        heldEntry = context;
    }
  }
  // The header a held entry or value shows now.
  Ref<IqxDatagramHeader> HeldHeader() {
    std::lock_guard<std::mutex> guard(lock);
    // The held value is asked first, then the held entry. With neither, the variant stays empty
    // and the result is null. The value is read now, not when it was stored, so an entry
    // overwritten by a later message would show up here.
    zb::Variant v = heldValue   ? heldValue->GetValue()
                    : heldEntry ? heldEntry->GetValue("dmHeader")
                                : zb::Variant();
    return v.VarType() == zb::varUnknown ? zb::Supports<IqxDatagramHeader>(v.AsInterface())
                                         : nullptr;
  }
  std::vector<ContextSeen> ContextsSeen() {
    // Returns a copy made under the lock, so a test can walk it while hooks on other threads
    // append.
    std::lock_guard<std::mutex> guard(lock);
    return contextsSeen;
  }
  // Waits until no message is listed: a message leaves the list just after its answer is
  // sent, so the client can have its answer before the server has unlisted it.
  bool WaitNothingRouted() {
    auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    // Polls, because no hook tells of an entry leaving the list. The deadline is checked inside
    // the loop, so an empty list returns true at once.
    while (GetDispatchContexts()->GetCount() > 0) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // Waits until the session is no longer listed. The session leaves the list just after
  // its last state change, so the list is looked at again every few milliseconds too.
  bool WaitRemoved(const AnsiString& sessionID) {
    auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (FindSession(sessionID)) {  // not under `lock`: state changes come under ours
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::unique_lock<std::mutex> guard(lock);
      // Waits without a predicate. A notification sent between FindSession and this wait is
      // missed, but that costs at most 5 ms before the list is looked at again; a spurious wake
      // merely causes an extra look.
      changed.wait_for(guard, std::chrono::milliseconds(5));
    }
    return true;
  }
  // Guards the counters, the recorded contexts and the held entry and value, which hooks write and
  // the test thread reads.
  std::mutex lock;
  std::condition_variable changed;
  int changes = 0;
  std::vector<ContextSeen> contextsSeen;
  // Set by the test before it opens the session, so no hook reads it while it changes.
  bool holdHeaderValueOnly = false;
  // Of heldEntry and heldValue at most one is set in a run, as holdHeaderValueOnly chooses between
  // them.
  Ref<zb::IzbListOfValues> heldEntry;
  Ref<zb::IzbNamedValue> heldValue;
};

AnsiString PlainMessage(const AnsiString& text) {
  // Placeholder
  AnsiString m = zb::ParseExtendedErrorMessage(text).Message;
  while (!m.empty() && m.back() == '\r') m.pop_back();
  return m;
}

// A server and a client dispatcher over an in-memory link, on a clock of the test.
struct Harness {
  // Declared before the pair, so it is destroyed after the dispatchers that were given its
  // function.
  FakeClock clock;
  LinkedDispatchers<TTestServer> pair;

  Harness() {
    // Both sides share the one clock, so a single Advance moves server and client times together.
    pair.server->SetClock(clock.Function());
    pair.client->SetClock(clock.Function());
  }
  TTestServer& Server() { return *pair.server; }
  // A server session with one connection (from the given host), in the given state.
  Ref<IqxSession> ServerSession(TqxSessionState state, const AnsiString& user = "anna@default",
                                const AnsiString& host = "10.1.2.3") {
    // Builds the session straight on the server, with no handshake or login, so a row can start
    // from a state of its choice. The state is set last, once the connection and credentials are
    // in place. The default user and the password "secret" are what a restored login is compared
    // with.
    Ref<IqxSession> s = pair.server->CreateSession(zb::GetUniqueID());
    AddConnection(s, host);
    s->SetAppID("ZB_TESTCLIENT");
    s->SetUser(user);
    s->SetPassword("secret");
    s->SetState(state);
    return s;
  }
  void AddConnection(const Ref<IqxSession>& s, const AnsiString& host = "10.1.2.3") {
    // Only the server end is tied to the session. Each call opens a further connection, so a
    // session from ServerSession has two after one more call.
    pair.link.Connect("broker.test", host).server->SetSessionID(s->GetSessionID());
  }
  std::vector<ConnectionRef> Connections(const Ref<IqxSession>& s) {
    return StreamConnectionsOf(pair.serverTransmitter, s->GetSessionID());
  }
  static Ref<TqxDatagram> Request(const char* method, const Ref<IqxSession>& s) {
    Ref<TqxDatagram> d = TqxDatagram::Create(method);
    // A null session gives an ID that no session has, which is how the "without session" rows
    // reach "Session is not found".
    d->GetHeader()->SetSessionID(s ? s->GetSessionID() : AnsiString("NO-SUCH-SESSION"));
    return d;
  }
};

using Sessions = std::vector<Ref<IqxSession>>;

// One row per success and failure of the seven "Transport." methods: prepare makes the
// sessions and the request, the handler runs, check looks at the outcome.
struct HandlerRow {
  const char* name;
  const char* expectedError;  // "" for success
  // Stores the session that the request names at index 0; merge rows add the partner at index 1.
  // The rows without a session leave the list empty.
  std::function<Ref<TqxDatagram>(Harness&, Sessions&)> prepare;
  // Runs after success and failure alike. After a failure the answer is null, so checks of failing
  // rows look at the sessions only. A null function means that the outcome of the call is the
  // whole test.
  std::function<void(Harness&, Sessions&, IqxDatagram*)> check;
};

Ref<TqxDatagram> Handshake(Harness& h, Sessions& s, TqxSessionState state, const char* app,
                           int8_t type) {
  s.push_back(h.ServerSession(state));
  Ref<TqxDatagram> r = Harness::Request("Transport.Handshake", s[0]);
  r->GetParams()->AddValue("AppID", app);
  // Passed as a signed 8-bit value, so a row can send -1 and see it refused as a negative type.
  r->GetParams()->AddValue("EncryptionType", type);
  r->GetParams()->AddValue("CompressionLevel", uint8_t(2));
  r->GetParams()->AddValue("ConnectionID", "C-1");
  return r;
}

Ref<TqxDatagram> Login(Harness& h, Sessions& s, TqxSessionState state, bool restorable,
                       const char* user, const char* password) {
  s.push_back(h.ServerSession(state));
  // The flag decides what the login is checked against. A session that is not restorable takes the
  // credentials of the request if CheckLogin accepts them; a restorable one must get the
  // credentials it already has, here anna@default and "secret".
  SessionImpl(s[0]).SetRestorable(restorable);
  Ref<TqxDatagram> r = Harness::Request("Transport.Login", s[0]);
  r->GetHeader()->SetUser(user);
  r->GetHeader()->SetPassword(password);
  return r;
}

Ref<TqxDatagram> Merge(Harness& h, Sessions& s, const char* method, TqxSessionState partnerState,
                       const char* partnerUser = "anna@default") {
  // The requesting session is Active in each merge row, so a state error can only come from the
  // partner.
  s.push_back(h.ServerSession(TqxSessionState::Active));
  s.push_back(h.ServerSession(partnerState, partnerUser));
  Ref<TqxDatagram> r = Harness::Request(method, s[0]);
  // The partner is named in the parameters, while the header names the session that stays after
  // the merge.
  r->GetParams()->AddValue("SessionID", s[1]->GetSessionID());
  return r;
}

Ref<TqxDatagram> Directions(Harness& h, Sessions& s, bool knownIDs, int entries) {
  s.push_back(h.ServerSession(TqxSessionState::Active));
  // Brings the session to two connections. With known IDs, entries must not exceed 2, since it
  // indexes the connection list.
  h.AddConnection(s[0]);
  std::vector<ConnectionRef> c = h.Connections(s[0]);
  Ref<zb::TzbListOfValues> list = zb::Construct<zb::TzbListOfValues>();
  for (int i = 0; i < entries; ++i)
    list->AddValue(knownIDs ? c[size_t(i)]->GetID() : "X" + std::to_string(i), uint8_t(i + 1));
  // With two entries the list is now {first ID: 1, second ID: 2} for known IDs, or {"X0": 1, "X1":
  // 2} for unknown ones, which the handler has to assign by position.
  Ref<TqxDatagram> r = Harness::Request("Transport.SetConDirection", s[0]);
  r->GetParams()->AddValue("Directions", zb::Variant(Ref<zb::IzbListOfValues>(list)));
  return r;
}

Ref<TqxDatagram> Plain(Harness& h, Sessions& s, const char* method, TqxSessionState state,
                       bool restorable) {
  s.push_back(h.ServerSession(state));
  // Set by hand because no login ran that would have set it. It is the one difference between the
  // two restore rows.
  SessionImpl(s[0]).SetRestorable(restorable);
  return Harness::Request(method, s[0]);
}

auto StateIs(TqxSessionState state) {
  // The state is captured by value, as the lambda lives on in the table after StateIs has
  // returned. at(0) throws, rather than reading past the end, if prepare stored no session.
  return [state](Harness&, Sessions& s, IqxDatagram*) { EXPECT_EQ(s.at(0)->GetState(), state); };
}

// The lambdas get the harness and sessions as arguments and capture nothing of them, so the table
// can be built once while each row runs on a new harness.
const HandlerRow kHandlerRows[] = {
    {"handshake", "",
     [](Harness& h, Sessions& s) {
       return Handshake(h, s, TqxSessionState::Idle, "ZB_TESTCLIENT", 0);
     },
     [](Harness& h, Sessions& s, IqxDatagram* answer) {
       // The handler stops at Handshake. A login needs HandshakeAnswered, so the login rows set
       // that state themselves.
       EXPECT_EQ(s[0]->GetState(), TqxSessionState::Handshake);
       EXPECT_EQ(s[0]->GetAppID(), "ZB_TESTCLIENT");
       EXPECT_EQ(s[0]->GetCompressionLevel(), 2);
       // The session's single connection takes over the ID that the client sent.
       EXPECT_EQ(h.Connections(s[0]).at(0)->GetID(), "C-1");
       auto p = answer->GetParams();
       EXPECT_EQ(p->GetValue("AppID").AsString(), zb::GetAppID());
       // Checks the type as well as the presence of the value: the answer must carry the
       // encryption type as a signed 8-bit integer, like the request.
       EXPECT_EQ(p->GetValue("EncryptionType").VarType(), zb::varShortInt);
       EXPECT_EQ(p->GetValue("CompressionLevel").AsInteger(), 2);
     }},
    {"handshake twice", "Incorrect session state",
     [](Harness& h, Sessions& s) {
       return Handshake(h, s, TqxSessionState::Active, "ZB_TESTCLIENT", 0);
     },
     nullptr},
    {"handshake refused application", "Invalid application type",
     [](Harness& h, Sessions& s) {
       return Handshake(h, s, TqxSessionState::Idle, "ZB_REFUSED", 0);
     },
     StateIs(TqxSessionState::Idle)},
    {"handshake encryption 3", "EncryptionType is invalid",
     [](Harness& h, Sessions& s) {
       // 3 and the -1 of the next row lie just outside the types 0 to 2 that the connection-loss
       // test uses.
       return Handshake(h, s, TqxSessionState::Idle, "ZB_TESTCLIENT", 3);
     },
     nullptr},
    {"handshake encryption -1", "EncryptionType is invalid",
     [](Harness& h, Sessions& s) {
       return Handshake(h, s, TqxSessionState::Idle, "ZB_TESTCLIENT", -1);
     },
     nullptr},
    {"handshake without session", "Session is not found",
     [](Harness&, Sessions&) { return Harness::Request("Transport.Handshake", nullptr); }, nullptr},
    {"login", "",
     [](Harness& h, Sessions& s) {
       return Login(h, s, TqxSessionState::HandshakeAnswered, false, "bob@default", "pw");
     },
     [](Harness& h, Sessions& s, IqxDatagram*) {
       EXPECT_EQ(s[0]->GetState(), TqxSessionState::Active);
       EXPECT_EQ(s[0]->GetUser(), "bob@default");
       EXPECT_EQ(s[0]->GetPassword(), "pw");
       // The row prepares the session as not restorable, so a true value can only come from the
       // login. The expected value follows the server's timeout: without one, a lost session would
       // not be kept.
       EXPECT_EQ(s[0]->GetRestorable(), h.Server().GetSessionTimeout() != 0);
     }},
    {"login in the wrong state", "Incorrect session state",
     [](Harness& h, Sessions& s) {
       // Handshake is one step short of what a login needs. A refused application leaves its
       // session Idle, but a failed login makes the session Invalid.
       return Login(h, s, TqxSessionState::Handshake, false, "bob", "pw");
     },
     StateIs(TqxSessionState::Invalid)},
    {"login refused", "Invalid login",
     [](Harness& h, Sessions& s) {
       return Login(h, s, TqxSessionState::HandshakeAnswered, false, "bob", "wrong");
     },
     StateIs(TqxSessionState::Invalid)},
    {"restored login with the first credentials", "",
     [](Harness& h, Sessions& s) {
       // The stored user is "anna@default", so this row also shows that the user name is compared
       // without regard to case.
       return Login(h, s, TqxSessionState::HandshakeAnswered, true, "ANNA@default", "secret");
     },
     StateIs(TqxSessionState::Active)},
    {"restored login with other credentials", "Invalid login",
     [](Harness& h, Sessions& s) {
       // CheckLogin would accept "guess", as it refuses only "wrong". The refusal therefore comes
       // from the comparison with the stored password.
       return Login(h, s, TqxSessionState::HandshakeAnswered, true, "anna@default", "guess");
     },
     StateIs(TqxSessionState::Invalid)},
    {"login without session", "Session is not found",
     [](Harness&, Sessions&) { return Harness::Request("Transport.Login", nullptr); }, nullptr},
    {"begin merge", "",
     [](Harness& h, Sessions& s) {
       return Merge(h, s, "Transport.BeginMergeSessions", TqxSessionState::Active);
     },
     [](Harness&, Sessions& s, IqxDatagram*) {
       // The partner changes state and points to the requester, not the other way round.
       // EndMergeSessions then expects to find the partner in Merging.
       EXPECT_EQ(s[1]->GetState(), TqxSessionState::Merging);
       EXPECT_EQ(s[1]->GetMergedSession(), s[0]);
     }},
    {"begin merge of a partner in the wrong state", "Incorrect session state",
     [](Harness& h, Sessions& s) {
       return Merge(h, s, "Transport.BeginMergeSessions", TqxSessionState::Login);
     },
     nullptr},
    {"begin merge without partner", "Merging session is not found",
     [](Harness& h, Sessions& s) {
       s.push_back(h.ServerSession(TqxSessionState::Active));
       Ref<TqxDatagram> r = Harness::Request("Transport.BeginMergeSessions", s[0]);
       r->GetParams()->AddValue("SessionID", "MISSING");
       return r;
     },
     nullptr},
    {"end merge", "",
     [](Harness& h, Sessions& s) {
       return Merge(h, s, "Transport.EndMergeSessions", TqxSessionState::Merging);
     },
     [](Harness& h, Sessions& s, IqxDatagram*) {
       // One connection of its own plus the partner's one. The partner is already unlisted when
       // the handler returns, so no wait is needed.
       EXPECT_EQ(h.Connections(s[0]).size(), 2u);
       EXPECT_EQ(s[1]->GetState(), TqxSessionState::Invalid);
       EXPECT_FALSE(h.Server().FindSession(s[1]->GetSessionID()));
     }},
    {"end merge of another user's session", "Cannot attach session",
     [](Harness& h, Sessions& s) {
       // The state is right and only the user differs from anna@default, so connections can't be
       // taken over from another user's session.
       return Merge(h, s, "Transport.EndMergeSessions", TqxSessionState::Merging,
                    "mallory@default");
     },
     nullptr},
    {"end merge of a partner in the wrong state", "Incorrect session state",
     [](Harness& h, Sessions& s) {
       // An Active partner stands for an end of a merge that was never begun.
       return Merge(h, s, "Transport.EndMergeSessions", TqxSessionState::Active);
     },
     nullptr},
    {"directions by connection ID", "",
     [](Harness& h, Sessions& s) { return Directions(h, s, true, 2); },
     [](Harness& h, Sessions& s, IqxDatagram*) {
       auto c = h.Connections(s[0]);
       EXPECT_EQ(c[0]->GetDirection(), 1);
       EXPECT_EQ(c[1]->GetDirection(), 2);
     }},
    {"directions by position", "",
     [](Harness& h, Sessions& s) { return Directions(h, s, false, 2); },
     [](Harness& h, Sessions& s, IqxDatagram*) {
       auto c = h.Connections(s[0]);
       // The values 1 and 2 must both be handed out, but either connection may get either one,
       // since the IDs match neither.
       EXPECT_EQ(c[0]->GetDirection() + c[1]->GetDirection(), 3);
       EXPECT_NE(c[0]->GetDirection(), c[1]->GetDirection());
     }},
    {"directions of the wrong size", "Connections don't match",
     [](Harness& h, Sessions& s) { return Directions(h, s, true, 1); }, nullptr},
    {"logout", "",
     [](Harness& h, Sessions& s) {
       return Plain(h, s, "Transport.Logout", TqxSessionState::Active, true);
     },
     [](Harness&, Sessions& s, IqxDatagram*) {
       // A logged-out session loses its restorable flag too, so a later RestoreSession would be
       // refused like the last row.
       EXPECT_EQ(s[0]->GetState(), TqxSessionState::Idle);
       EXPECT_FALSE(s[0]->GetRestorable());
     }},
    {"logout without session", "Session is not found",
     [](Harness&, Sessions&) { return Harness::Request("Transport.Logout", nullptr); }, nullptr},
    {"restore", "",
     [](Harness& h, Sessions& s) {
       return Plain(h, s, "Transport.RestoreSession", TqxSessionState::Active, true);
     },
     nullptr},
    {"restore of a session that is not restorable", "Session restore error",
     [](Harness& h, Sessions& s) {
       return Plain(h, s, "Transport.RestoreSession", TqxSessionState::Active, false);
     },
     nullptr},
};

TEST(DispatcherHandlers, EveryTransportMethodSucceedsAndFailsAsSpecified) {
  for (const HandlerRow& row : kHandlerRows) {
    SCOPED_TRACE(row.name);
    // A new harness for each row keeps sessions, connections and clock changes of one row out of
    // the next.
    Harness h;
    Sessions sessions;
    Ref<TqxDatagram> request = row.prepare(h, sessions);
    Ref<IqxDatagram> answer;
    try {
      answer = h.Server().CallHandler(request);
      // Reached only if nothing was thrown, so a row that expects an error fails here when the
      // handler succeeds.
      EXPECT_STREQ(row.expectedError, "");
      ASSERT_TRUE(answer);
      EXPECT_TRUE(answer->GetHeader()->GetResponseFlag());
      EXPECT_EQ(answer->GetHeader()->GetDatagramID(), request->GetHeader()->GetDatagramID());
    } catch (const EqxProtocol& e) {
      // Also catches an unexpected error in a success row, as its text differs from the empty
      // expected one.
      EXPECT_EQ(e.MessageText(), row.expectedError);
    } catch (const zb::Exception& e) {
      // An exception of another class fails the row whatever its text says, so the class is part
      // of what is tested.
      ADD_FAILURE() << e.ClassName() << ": " << e.Message();
    }
    if (row.check) row.check(h, sessions, answer.get());
  }
}

TEST(DispatcherRouting, MethodNamesIgnoreCaseAndUnknownMethodsAnswerWithTheirName) {
  Harness h;
  Ref<IqxSession> session = OpenClientSession(*h.pair.client, h.pair.link);
  // Lower case here against "Transport.Logout" in the table shows that lookup ignores case.
  Ref<TqxDatagram> logout = Harness::Request("transport.logout", session);
  EXPECT_TRUE(session->SendRequest(logout, true));
  Ref<TqxDatagram> unknown = Harness::Request("Payroll.Nothing", session);
  session->SendRequest(unknown, false);
  // Fetches the answer as a raw stream by the request's datagram ID, so the error can be examined
  // in the datagram itself.
  Ref<IQxDualStream> raw = session->WaitStreamResponse(0, unknown->GetHeader()->GetDatagramID());
  Ref<TqxDatagram> answer = TqxDatagram::CreateFromStream(*raw);
  ASSERT_TRUE(answer->HasError());
  EXPECT_EQ(PlainMessage(answer->GetErrorText()), "Unknown method Payroll.Nothing");
  // The exception is rebuilt from the answer, and its class must survive the trip as well as its
  // text.
  std::unique_ptr<zb::Exception> e = answer->GetException();
  ASSERT_TRUE(e);
  EXPECT_STREQ(e->ClassName(), "EqxProtocol");
}

TEST(DispatcherRouting, AMessageIsListedWithItsTimeAndHeaderOnlyWhileItIsRouted) {
  Harness h;
  Ref<IqxSession> session = OpenClientSession(*h.pair.client, h.pair.link);
  ASSERT_TRUE(h.Server().WaitNothingRouted());  // the login has left the list
  // Moves the clock past the login, so a start time left over from an earlier message would not
  // equal the expected one.
  h.clock.Advance(5);
  Ref<TqxDatagram> logout = Harness::Request("Transport.Logout", session);
  const int64_t id = logout->GetHeader()->GetDatagramID();
  EXPECT_TRUE(session->SendRequest(logout, true));

  std::vector<TTestServer::ContextSeen> seen = h.Server().ContextsSeen();
  ASSERT_FALSE(seen.empty());
  const TTestServer::ContextSeen& last = seen.back();
  EXPECT_EQ(last.datagramID, id);
  // The login was waited out above, so the logout is the sole entry.
  EXPECT_EQ(last.count, 1);
  // Exact comparison of the times is fine, because the clock has not moved since the request was
  // sent.
  EXPECT_EQ(last.startTime, h.clock.now->load());
  ASSERT_TRUE(last.header);
  EXPECT_EQ(last.header->GetDatagramID(), id);
  EXPECT_EQ(last.header->GetMethod(), "Transport.Logout");
  // The session's last activity is the time the message was listed with.
  Ref<IqxSession> server = h.Server().FindSession(session->GetSessionID());
  ASSERT_TRUE(server);
  EXPECT_EQ(server->GetLastActivity(), h.clock.now->load());
  // Each side lets go of its context just after the answer left or woke the caller.
  for (IqxDatagramDispatcher* side : {static_cast<IqxDatagramDispatcher*>(h.pair.server.get()),
                                      static_cast<IqxDatagramDispatcher*>(h.pair.client.get())}) {
    // Polls by hand, as WaitNothingRouted belongs to the test server and the client side has to be
    // checked too.
    auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (side->GetDispatchContexts()->GetCount() != 0 &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(side->GetDispatchContexts()->GetCount(), 0);
  }
}

// The dispatcher reuses the entries of ended dispatches: one that an observer still holds,
// or whose header value it holds, keeps showing its own message.
TEST(DispatcherRouting, AContextEntryHeldAfterItsDispatchKeepsItsMessage) {
  for (bool valueOnly : {false, true}) {
    SCOPED_TRACE(valueOnly ? "the header value held" : "the entry held");
    Harness h;
    h.Server().holdHeaderValueOnly = valueOnly;
    Ref<IqxSession> session = OpenClientSession(*h.pair.client, h.pair.link);
    // Sends one message and returns its ID once the server's list is empty. Without that last wait
    // the next message could start while this entry is still in use, and reuse would not be
    // tested. No handler is needed for the "Test." names: any answer will do.
    auto call = [&](const char* method) {
      Ref<TqxDatagram> request = Harness::Request(method, session);
      session->SendRequest(request, false);
      EXPECT_TRUE(session->WaitStreamResponse(0, request->GetHeader()->GetDatagramID()));
      EXPECT_TRUE(h.Server().WaitNothingRouted());
      return request->GetHeader()->GetDatagramID();
    };
    const int64_t held = call("Test.Hold");
    for (const char* method : {"Test.Next", "Test.Next"}) {
      const int64_t id = call(method);
      // The new message must show its own header, so the held entry may neither be overwritten nor
      // be served for a later dispatch.
      std::vector<TTestServer::ContextSeen> seen = h.Server().ContextsSeen();
      ASSERT_TRUE(seen.back().header);
      EXPECT_EQ(seen.back().header->GetDatagramID(), id);
    }
    Ref<IqxDatagramHeader> header = h.Server().HeldHeader();
    ASSERT_TRUE(header);
    EXPECT_EQ(header->GetDatagramID(), held);
    EXPECT_EQ(header->GetMethod(), "Test.Hold");
  }
}

TEST(DispatcherRouting, AnswerWithoutWaitingRequestIsDropped) {
  Harness h;
  Ref<IqxSession> session = OpenClientSession(*h.pair.client, h.pair.link);
  Ref<IqxSession> server = h.Server().FindSession(session->GetSessionID());
  // Never sent. It only supplies a header with a datagram ID that no caller on the client waits
  // for.
  Ref<TqxDatagram> stray = Harness::Request("Transport.Logout", session);
  server->SendDatagram(TqxDatagram::CreateResponse(stray->GetHeader()));
  // The session still works afterwards.
  EXPECT_TRUE(session->SendRequest(Harness::Request("Transport.RestoreSession", session), false) ==
              nullptr);
  EXPECT_EQ(session->GetState(), TqxSessionState::Active);
  EXPECT_TRUE(h.pair.client->FindSession(session->GetSessionID()));
}

TEST(DispatcherSessions, WithoutTimeoutALostConnectionRemovesTheSession) {
  Harness h;
  InMemoryLink::Pair connection;
  // No session timeout is set here, so the server has no reason to keep the session once its
  // connection goes.
  Ref<IqxSession> session = OpenClientSession(*h.pair.client, h.pair.link, {}, &connection);
  const AnsiString id = session->GetSessionID();
  ASSERT_TRUE(h.Server().FindSession(id));
  h.pair.link.Close(*connection.client);
  EXPECT_TRUE(h.Server().WaitRemoved(id));
  // Lets the link deliver what is still pending before the client's list is read.
  h.pair.link.Flush();
  EXPECT_FALSE(h.pair.client->FindSession(id));
}

// A server session loses its state only when the link it needs goes: a session of type 0 or
// 1 keeps its state, its other connection and its place while one of its two connections
// goes, and is lost (restorable: idle; else removed) only with its last; a type-2 session
// needs both, so the first loss ends it. (A restorable type-2 session is left out: this link
// tells of the dropped second connection after the loss is handled, where a socket tells of
// it within the drop, so the idle session would be removed here.)
TEST(DispatcherSessions, ASessionLosesItsStateOnlyWithTheConnectionsItNeeds) {
  const struct {
    uint8_t type;
    bool restorable;
    bool lostWithTheFirst;
  } rows[] = {
      {0, true, false}, {0, false, false}, {1, true, false}, {1, false, false}, {2, false, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message()
                 << "type " << int(row.type) << (row.restorable ? ", restorable" : ""));
    Harness h;
    Ref<IqxSession> s = h.ServerSession(TqxSessionState::Active);
    s->SetEncryptionType(row.type);
    SessionImpl(s).SetRestorable(row.restorable);
    // The second connection has a host of its own, so the test can tell below which of the two
    // survived.
    h.AddConnection(s, "10.1.2.4");
    const AnsiString id = s->GetSessionID();
    // Closes the first connection still listed and flushes, so the loss has been delivered before
    // the caller checks anything. The local vector keeps the connection referenced during Close. A
    // failed ASSERT leaves only the lambda, not the test.
    const auto closeOne = [&] {
      std::vector<ConnectionRef> connections = h.Connections(s);
      ASSERT_FALSE(connections.empty());
      auto* connection = dynamic_cast<test::TInMemoryConnection*>(connections.front().get());
      ASSERT_TRUE(connection);
      h.pair.link.Close(*connection);
      h.pair.link.Flush();
    };
    // A restorable session stays listed as Idle with a lost time, from which its timeout can be
    // counted. The others become Invalid and leave the list, which may happen slightly later,
    // hence the wait.
    const auto expectLost = [&] {
      if (row.restorable) {
        EXPECT_EQ(s->GetState(), TqxSessionState::Idle);
        EXPECT_TRUE(h.Server().FindSession(id));
        EXPECT_NE(SessionImpl(s).GetLostTime(), 0);
      } else {
        EXPECT_TRUE(h.Server().WaitRemoved(id));
        EXPECT_EQ(s->GetState(), TqxSessionState::Invalid);
      }
      EXPECT_EQ(h.Connections(s).size(), 0u);
    };
    closeOne();
    if (row.lostWithTheFirst) {
      expectLost();
      continue;
    }
    EXPECT_EQ(s->GetState(), TqxSessionState::Active);
    // Compares with the session itself, so a replacement under the same ID would not pass.
    EXPECT_EQ(h.Server().FindSession(id), s);
    EXPECT_EQ(SessionImpl(s).GetLostTime(), 0);
    ASSERT_EQ(h.Connections(s).size(), 1u);
    EXPECT_EQ(h.Connections(s)[0]->GetHost(), "10.1.2.4");
    closeOne();
    expectLost();
  }
}

TEST(DispatcherSessions, ExpiratorRemovesRestorableSessionsAfterTheTimeout) {
  Harness h;
  h.Server().SetExpiratorPeriod(5);
  // Must come before the session is opened, because the login makes a session restorable only when
  // a timeout is set.
  h.Server().SetSessionTimeout(300);
  InMemoryLink::Pair connection;
  Ref<IqxSession> session = OpenClientSession(*h.pair.client, h.pair.link, {}, &connection);
  const AnsiString id = session->GetSessionID();
  // This reference keeps the session object alive, so its state can still be read after the server
  // has dropped it.
  Ref<IqxSession> server = h.Server().FindSession(id);
  ASSERT_TRUE(server && server->GetRestorable());
  h.pair.link.Close(*connection.client);
  h.pair.link.Flush();
  EXPECT_EQ(server->GetState(), TqxSessionState::Idle);
  // Just short of the limit: 299 of 300 have passed, so a direct check must leave the session
  // listed.
  h.clock.Advance(299);
  h.Server().CheckExpiredSessions();
  EXPECT_TRUE(h.Server().FindSession(id));
  // Now exactly 300, which already counts as expired. No direct check follows, so removal has to
  // come from the background task.
  h.clock.Advance(1);
  EXPECT_TRUE(h.Server().WaitRemoved(id));  // the "Session expirator" task removes it
  EXPECT_EQ(server->GetState(), TqxSessionState::Invalid);
}

TEST(DispatcherSessions, RequestOnAnInvalidSessionEndsIt) {
  Harness h;
  InMemoryLink::Pair connection;
  Ref<IqxSession> session = OpenClientSession(*h.pair.client, h.pair.link, {}, &connection);
  const AnsiString id = session->GetSessionID();
  // Changed on the server alone. The client still takes its session for active and therefore sends
  // the request.
  h.Server().FindSession(id)->SetState(TqxSessionState::Invalid);
  session->SendRequest(Harness::Request("Transport.RestoreSession", session), false);
  EXPECT_TRUE(h.Server().WaitRemoved(id));
}

// What the dispatcher below did, kept outside it so it can be read after it is gone.
struct DispatchLog {
  std::mutex lock;
  std::condition_variable changed;
  // Set together with the "entered" event, so the waiting test can use a plain flag as its
  // predicate.
  bool entered = false;
  // The order of the entries is what the lifetime test compares.
  std::vector<std::string> events;
  void Add(const char* event) {
    std::lock_guard<std::mutex> guard(lock);
    if (std::string(event) == "entered") entered = true;
    events.emplace_back(event);
    changed.notify_all();
  }
};

// Overrides a hook and has members of its own, but no destructor that stops its tasks.
class THookDispatcher : public TqxCustomDatagramDispatcher {
 public:
  // Needed because the constructor is protected, and Construct has to call it.
  template <class T>
  friend Ref<T> zb::Construct();
  void ProcessInbound(const AnsiString&, const Ref<IQxDualStream>&) override {
    log->Add("entered");
    try {
      // Stopping the tasks ends this sleep early. Whatever it throws is swallowed, so the hook
      // runs on and touches members after the stop.
      zb::Snooze(30000);  // until the dispatcher stops its tasks
    } catch (...) {
    }
    seen.push_back("stopped");  // a member of the derived class, still alive
    log->Add("hook ended");
  }
  ~THookDispatcher() override { log->Add("destroyed"); }
  // Has to be set before the first DispatchInbound, since the hook uses it without a null check.
  DispatchLog* log = nullptr;
  std::vector<std::string> seen;

 protected:
  THookDispatcher() = default;
};

// The last reference goes while a task runs an overridden hook: the task is stopped and
// waited for before any destructor runs.
TEST(DispatcherLifetime, ATaskInAnOverriddenHookEndsBeforeAnyDestructor) {
  ASSERT_TRUE(kDispatcherEnv);
  // Declared before the dispatcher and thus destroyed after it, as the destructor still writes to
  // the log.
  DispatchLog log;
  Ref<THookDispatcher> dispatcher = zb::Construct<THookDispatcher>();
  dispatcher->log = &log;
  dispatcher->DispatchInbound("S-1", "ZBM", zb::TQxDualStreamHolder::CreateInMemory());
  {
    std::unique_lock<std::mutex> guard(log.lock);
    // Makes sure that the task is inside the hook. Otherwise the reference could go before the
    // hook was entered, and the case would not be tested.
    ASSERT_TRUE(log.changed.wait_for(guard, kHangGuard, [&] { return log.entered; }));
  }
  dispatcher = nullptr;
  // Read without the lock: the hook has ended and the dispatcher is gone, so nothing writes any
  // more.
  EXPECT_EQ(log.events, (std::vector<std::string>{"entered", "hook ended", "destroyed"}));
}

}  // namespace
}  // namespace qx
