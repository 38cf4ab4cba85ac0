// The client dispatcher in process (no connection): the context each inbound request runs
// under, the client number it sets, the login check, the handlers of the server's callbacks
// and the reactions to a session's state.
#include "client/client_dispatcher.h"

#include <gtest/gtest.h>

#include "classlib/util/text_utils.h"
#include "framework/callbacks/global_callbacks.h"
#include "framework/core/context_manager.h"
#include "framework/values/global_flag_info.h"
#include "support/client/fake_client.h"
#include "support/golden_bytes.h"

namespace qx::test {
namespace {

// Drives a client dispatcher by direct calls, with the modules it reacts through replaced by fakes
// that append a string per call to a list. A test either takes a request through BeforeDispatch,
// DispatchDatagram and AfterDispatch, which switch and restore the calling thread's context, or
// calls a single entry such as CallHandler or SetState, and then compares the lists. The global
// callbacks and the client connection also note the thread's user at the moment of the call, so
// the comparison covers the identity as well. The thread's context is shared state: SetUp leaves
// alice's context there and TearDown clears it.
const bool kClientDispatcherEnv = InstallFrameworkEnvironment();

using Strings = std::vector<std::string>;

// The calling thread's user as "user@domain" ("-" without a context or account).
std::string CurrentUser() {
  Ref<IqxContext> context = Context();
  // Both steps may give null, a thread without a context and a context without an account, and
  // either ends in "-" instead of a null access.
  Ref<IqxUserAccount> account = context ? context->GetUserAccount() : nullptr;
  return account ? zb::MakeUserAtDomain(account->GetUserName(), account->GetDomain()) : "-";
}

// A client connection whose restore only counts, noting the user it ran as.
class TRestoreCountingClient : public TFakeTCPClient, public virtual IqxSessionRestore {
  ZB_INTERFACES(TFakeTCPClient, IqxSessionRestore)
 public:
  // The user is read during the call, because the dispatcher puts the thread's own context back
  // before SetState returns.
  void StartRestoreTask() override { restores.push_back(CurrentUser()); }
  Strings restores;
};

// A GUI module that notes its calls; OnConnectionState raises once `failing` is set.
class TRecordingGUI : public zb::TInterfacedObject, public virtual IqxQuintaraGUI {
  ZB_INTERFACES(zb::TInterfacedObject, IqxQuintaraGUI)
 public:
  void CreateMainForm() override {}
  void DestroyMainForm() override {}
  void ApplySecurity(zb::TComponent*) override {}
  Ref<IqxContext> GetGUIContext() override { return nullptr; }
  // The call is noted before it raises, so a failing GUI still leaves its entry. The old state
  // comes first: newState 0 with oldState 4 gives "state 4>0".
  void OnConnectionState(int32_t newState, int32_t oldState) override {
    calls.push_back("state " + std::to_string(oldState) + ">" + std::to_string(newState));
    if (failing) throw zb::Exception("GUI is gone");
  }
  void RefreshStatus() override { calls.push_back("refresh"); }
  void OnTaskFinished(const AnsiString&) override {}
  void NotifyPackageFrame(const Ref<IqxGlobalFlagInfo>&, int32_t) override {}
  void ProcessWaitMessages() override { calls.push_back("messages"); }
  void ShowPopupMessage(const AnsiString&, const AnsiString&, const AnsiString&) override {}
  void AddTaskToQueue(const Ref<IqxTask>&, bool) override {}
  Strings calls;
  bool failing = false;
};

// Global callbacks that note the reactions they are asked for.
class TRecordingGlobalCallbacks : public TqxGlobalCallbacks {
 public:
  void DoSecurityChange(const AnsiString& item) override { Note("security " + item); }
  void DoTaskQueueEvent(const AnsiString& user, uint8_t event, const AnsiString& task) override {
    Note("queue " + user + " " + std::to_string(event) + " " + task);
  }
  void DoGlobalFlagChange(const Ref<IqxGlobalFlagInfo>& info, int32_t operation) override {
    // A request may carry a nil flag object, which is noted as "nil" since GetFlagName cannot be
    // called on it.
    Note("flag " + (info ? info->GetFlagName() : AnsiString("nil")) + " " +
         std::to_string(operation));
  }
  void DoGlobalSettingsChange(const AnsiString& item) override { Note("settings " + item); }
  void DoPopupMessage(const AnsiString& text, const AnsiString& from,
                      const AnsiString& to) override {
    Note("popup " + text + "|" + from + "|" + to);
  }
  // Adds the user the thread runs as at this moment, for example "settings Domains as alice@dom",
  // so that one string comparison checks both the arguments and the context.
  void Note(const std::string& call) { calls.push_back(call + " as " + CurrentUser()); }
  Strings calls;
};

// Context callbacks that note what reaches them.
class TNotingCallbacks : public zb::TInterfacedObject, public virtual IqxContextCallbacks {
  ZB_INTERFACES(zb::TInterfacedObject, IqxContextCallbacks)
 public:
  void StartWait(const AnsiString&, int32_t) override {}
  void UpdateWait(const AnsiString& text, int32_t current, int32_t max) override {
    calls.push_back("update " + text + " " + std::to_string(current) + "/" + std::to_string(max));
  }
  void EndWait() override {}
  void AsyncCallReturn(const AnsiString& id, const Ref<zb::IzbListOfValues>& results) override {
    // Reads only the value named "R", so a test has to put its result under that name; a null list
    // is noted as "nil".
    calls.push_back("async " + id + " " + (results ? results->GetValue("R").AsString() : "nil"));
  }
  Strings calls;
};

// A transmitter that keeps what is sent: session ID, frame header and bytes.
class TCapturingTransmitter : public zb::TInterfacedObject, public virtual IzbTCPStreamTransmitter {
  ZB_INTERFACES(zb::TInterfacedObject, IzbStreamTransmitter, IzbTCPStreamTransmitter)
 public:
  void Send(const AnsiString& sessionID, const AnsiString& header,
            const Ref<zb::IQxDualStream>& data) override {
    // Joins the three parts with single blanks; the data is kept as raw bytes and may contain
    // zeros, so it must be compared as a whole string and not as a C string.
    frames.push_back(sessionID + " " + header + " " + data->GetAsString());
  }
  bool Receive(AnsiString&, AnsiString&, Ref<zb::IQxDualStream>&) override { return false; }
  void SetCallbacks(IzbTransmitterCallbacks* callbacks) override { callbacks_ = callbacks; }
  IzbTransmitterCallbacks* GetCallbacks() override { return callbacks_; }
  void GetQueueLengths(int32_t& inbound, int32_t& outbound) override { inbound = outbound = 0; }
  Ref<IzbTransmitterCommunicator> GetCommunicator() override { return nullptr; }
  void SetCommunicator(const Ref<IzbTransmitterCommunicator>&) override {}
  void WakeSender() override {}
  bool GetRunning() override { return true; }
  Strings frames;

 private:
  // A plain pointer that is only handed back by GetCallbacks; this class neither calls nor frees
  // it.
  IzbTransmitterCallbacks* callbacks_ = nullptr;
};

// Builds a request for session "S1" whose parameters keep the order of the list. The datagram ID
// is not set here, so a test that depends on it sets it on the header itself. An empty user makes
// BeforeDispatch run the request as the guest.
Ref<IqxDatagram> Request(const AnsiString& method,
                         std::initializer_list<std::pair<AnsiString, zb::Variant>> params = {},
                         const AnsiString& user = "", const AnsiString& password = "",
                         const AnsiString& contextID = "REQ-CTX") {
  Ref<TqxDatagram> request = TqxDatagram::Create(method);
  Ref<IqxDatagramHeader> header = request->GetHeader();
  header->SetSessionID("S1");
  header->SetUser(user);
  header->SetPassword(password);
  header->SetContextID(contextID);
  for (const auto& [name, value] : params) request->GetParams()->AddValue(name, value);
  return request;
}

// A client dispatcher with an active session "S1", a mainboard holding a client
// connection that counts restores and recording global callbacks, and a GUI module; the
// test thread runs under "alice@dom". Derived fixtures register fewer modules.
class ClientDispatcher : public ContextFixture {
 protected:
  // The order matters: the modules must be registered before the board initializes them, and Reset
  // comes last so that nothing noted while the session became active counts in a test. Alice's
  // context is created on this thread after the session is active, and it is the one the tests
  // expect to find again.
  void SetUp() override {
    ContextFixture::SetUp();
    Register();
    board->InitializeModules();
    dispatcher = zb::Construct<TqxClientDatagramDispatcher>();
    session = dispatcher->CreateSession("S1");
    session->SetState(TqxSessionState::Active);
    alice = manager->CreateThreadContext("alice@dom", "pw1", "", "test");
    Reset();
  }
  // Drops the fixture's references to the context, session and dispatcher, and clears the thread's
  // context, before the base class takes its environment down. Clearing the thread also covers
  // tests that leave a context of their own on it.
  void TearDown() override {
    alice = nullptr;
    manager->SetThreadContext(nullptr);
    session = nullptr;
    dispatcher = nullptr;
    ContextFixture::TearDown();
  }
  // Each factory captures its own reference to a fake and gives out that same object every time,
  // so what the dispatcher calls is what the test inspects. Database access is the exception: its
  // factory constructs a new object per call, so a test can only observe it from within a handler.
  virtual void Register() {
    Ref<IqxModuleRegister> reg = board->ModuleRegister();
    Ref<TRestoreCountingClient> c = client;
    reg->RegisterModule([c](Ref<zb::IInterface>& out) { out = c; }, IqxTCPClient::IID,
                        "qxTCPClient");
    Ref<TRecordingGlobalCallbacks> g = global;
    reg->RegisterModule([g](Ref<zb::IInterface>& out) { out = g; }, IqxGlobalCallbacks::IID,
                        "Global Callbacks");
    Ref<TRecordingGUI> u = gui;
    reg->RegisterModule([u](Ref<zb::IInterface>& out) { out = u; }, IqxQuintaraGUI::IID,
                        "Quintara GUI");
    reg->RegisterModule([](Ref<zb::IInterface>& out) { out = zb::Construct<TFakeDBAccess>(); },
                        IqxDBAccess::IID, "DB Access");
  }
  // Forgets what was noted so far, so that a test can prepare a state first and then count only
  // the reactions to the step it examines.
  void Reset() {
    client->restores.clear();
    global->calls.clear();
    gui->calls.clear();
  }

  // The fakes are constructed with the fixture, before SetUp runs, because Register captures them
  // and Reset uses them even when a derived fixture registers none.
  Ref<TRestoreCountingClient> client = zb::Construct<TRestoreCountingClient>();
  Ref<TRecordingGlobalCallbacks> global = zb::Construct<TRecordingGlobalCallbacks>();
  Ref<TRecordingGUI> gui = zb::Construct<TRecordingGUI>();
  Ref<TqxClientDatagramDispatcher> dispatcher;
  Ref<IqxSession> session;
  Ref<IqxContext> alice;
};

// Each row sends one header through BeforeDispatch and AfterDispatch and checks the user in
// between. Only an active session gets a context of its own; with an idle or unknown session the
// thread keeps alice's. Requests named Context.Callbacks, in either case, instead look up an
// existing context by the header's context ID and ignore its user: "CAROL-CTX" gives carol
// although the header names bob, and "GONE" leaves the thread with no context at all.
TEST_F(ClientDispatcher, EachRequestRunsUnderAContextOfItsOwn) {
  Ref<IqxContext> other = manager->CreateContext("carol@dom", "pw3", "CAROL-CTX", "");
  Ref<IqxSession> idle = dispatcher->CreateSession("S2");  // state 0
  struct Case {
    const char* what;
    AnsiString method, sessionID, user, password, contextID;
    std::string expectedUser;  // "=" : the thread keeps alice's context
    bool proxyCallbacks;
  } cases[] = {
      {"the header's user", "Test.Probe", "S1", "bob@dom", "pw2", "REQ-1", "bob@dom", true},
      {"no user: the guest", "Test.Probe", "S1", "", "", "REQ-2", "Guest@default", true},
      {"an inactive session", "Test.Probe", "S2", "bob@dom", "pw2", "REQ-3", "=", false},
      {"an unknown session", "Test.Probe", "S9", "bob@dom", "pw2", "REQ-4", "=", false},
      {"a callback: its context", "context.callbacks.UpdateWait", "S1", "bob@dom", "pw2",
       "CAROL-CTX", "carol@dom", false},
      {"a callback: no context", "Context.Callbacks.UpdateWait", "S1", "", "", "GONE", "-", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ref<IqxDatagram> request = Request(c.method, {}, c.user, c.password, c.contextID);
    request->GetHeader()->SetSessionID(c.sessionID);
    const size_t depth = ThreadContextStackDepth();
    dispatcher->BeforeDispatch(request->GetHeader());
    EXPECT_EQ(CurrentUser(), c.expectedUser == "=" ? "alice@dom" : c.expectedUser);
    // Only a context made for the request carries the proxy that sends progress back to the
    // requester. Rows that keep alice's context, find carol's or end without one are left out, the
    // last because Context() is null there.
    if (c.expectedUser != "=" && c.expectedUser != "-" && c.proxyCallbacks) {
      EXPECT_NE(Context(), alice);
      EXPECT_EQ(Context()->GetDescription(), c.contextID);  // the requester's context ID
      Ref<IqxCallbacksFlush> flush = zb::Supports<IqxCallbacksFlush>(Context()->GetCallbacks());
      // The proxy must hold this request's own session and header, as they decide where its
      // callbacks are sent and under which ID.
      auto* proxy = dynamic_cast<TqxContextCallbacksProxy*>(flush.get());
      ASSERT_NE(proxy, nullptr);
      EXPECT_EQ(proxy->GetSession(), session);
      EXPECT_EQ(proxy->GetRequestHeader(), request->GetHeader());
    }
    if (c.contextID == "CAROL-CTX") {
      EXPECT_EQ(Context(), other);
    }
    Ref<IqxDatagram> response;
    // AfterDispatch is called for every row, with a null response, including those where the user
    // did not change. Before and after must therefore stay balanced: one unmatched pop would
    // remove alice's context, and one missing pop would show in the depth.
    dispatcher->AfterDispatch(request, response);
    EXPECT_EQ(Context(), alice);
    EXPECT_EQ(ThreadContextStackDepth(), depth);
  }
}

// A wrong password makes BeforeDispatch raise. No AfterDispatch follows here, so BeforeDispatch
// has to undo its own push before the exception leaves it.
TEST_F(ClientDispatcher, ARefusedRequesterLeavesTheThreadAsItWas) {
  const size_t depth = ThreadContextStackDepth();
  Ref<IqxDatagram> request = Request("Test.Probe", {}, "bob@dom", "wrong");
  EXPECT_THROW(dispatcher->BeforeDispatch(request->GetHeader()), zb::Exception);
  EXPECT_EQ(Context(), alice);
  EXPECT_EQ(ThreadContextStackDepth(), depth);  // the push was taken back
}

TEST_F(ClientDispatcher, AClientIDReachesTheHandlersDatabaseAccess) {
  // Starts at -1, a value no row expects, so a handler that never ran cannot pass for client 0.
  int32_t seen = -1;
  dispatcher->AddHandler(
      "Test.Probe",
      [&seen](TqxCustomDatagramDispatcher&, const Ref<IqxDatagram>& r) -> Ref<IqxDatagram> {
        seen = ContextDBAccess()->GetCurrentClient();
        return TqxDatagram::CreateResponse(r->GetHeader());
      });
  struct Case {
    std::initializer_list<std::pair<AnsiString, zb::Variant>> params;
    int32_t expected;
  } cases[] = {
      {{{"ClientID", zb::Variant(int32_t{7})}}, 7},
      {{{"ClientID", zb::Variant(AnsiString("12"))}}, 12},  // any value that reads as a number
      {{{"N", zb::Variant(int32_t{7})}}, 0},
  };
  for (const Case& c : cases) {
    Ref<IqxDatagram> request = Request("Test.Probe", c.params, "bob@dom", "pw2");
    // The handler must run between these two calls, because ContextDBAccess() reads the access of
    // the context that BeforeDispatch put on the thread.
    dispatcher->BeforeDispatch(request->GetHeader());
    Ref<IqxDatagram> response = dispatcher->DispatchDatagram(request);
    dispatcher->AfterDispatch(request, response);
    EXPECT_EQ(seen, c.expected);
  }
}

// A refusal has two forms: the guest gets false, while a wrong password raises. The guest is
// recognised by the name alone, whatever its case, domain or password, so "GUEST@dom" with
// password "any" is refused just like "guest" without a domain.
TEST_F(ClientDispatcher, ALoginNeedsAnAuthorisedUserAndNeverTheLocalGuest) {
  struct Case {
    AnsiString user, password;
    int expected;  // 1 accepted, 0 refused, -1 raises
  } cases[] = {
      {"bob@dom", "pw2", 1}, {"Guest@default", "", 0}, {"GUEST@dom", "any", 0},
      {"guest", "", 0},      {"bob@dom", "wrong", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    Ref<IqxDatagram> request = Request("Transport.Login", {}, c.user, c.password);
    if (c.expected < 0) {
      EXPECT_THROW(dispatcher->CheckLogin(request), zb::Exception);
    } else {
      EXPECT_EQ(dispatcher->CheckLogin(request), c.expected == 1);
    }
  }
}

// Each row's parameters must arrive in the right argument of the callback, although several
// requests list them in another order: PopupMessage carries the receiver, sender and text, and is
// noted as text, sender and receiver.
TEST_F(ClientDispatcher, ServerCallbacksReachTheGlobalCallbacks) {
  Ref<TqxGlobalFlagInfo> flag = zb::Construct<TqxGlobalFlagInfo>();
  flag->SetName("PR Lock");
  struct Case {
    AnsiString method;
    std::initializer_list<std::pair<AnsiString, zb::Variant>> params;
    std::string expected;
  } cases[] = {
      {"GlobalCallbacks.GlobalSettingsChange",
       {{"aChangedItem", zb::Variant(AnsiString("Domains"))}},
       "settings Domains"},
      {"GlobalCallbacks.SecurityChange",
       {{"AChangedItem", zb::Variant(AnsiString("Rights Clerks"))}},
       "security Rights Clerks"},
      {"GlobalCallbacks.TaskQueueEvent",
       {{"ATaskID", zb::Variant(AnsiString("T7"))},
        {"AEvent", zb::Variant(int32_t{1})},
        {"AUserAtDomain", zb::Variant(AnsiString("bob@dom"))}},
       "queue bob@dom 1 T7"},
      {"GlobalCallbacks.GlobalFlagChange",
       {{"AFlagInfo", zb::Variant(flag)}, {"AOperation", zb::Variant(int32_t{2})}},
       "flag PR Lock 2"},
      {"GlobalCallbacks.PopupMessage",
       {{"aToUser", zb::Variant(AnsiString("bob"))},
        {"aFromUser", zb::Variant(AnsiString("carol"))},
        {"aText", zb::Variant(AnsiString("Lunch?"))}},
       "popup Lunch?|carol|bob"},
  };
  for (const Case& c : cases) {
    global->calls.clear();
    Ref<IqxDatagram> request = Request(c.method, c.params);
    // CallHandler is called without BeforeDispatch, so the handler runs in alice's context and
    // each note ends in "as alice@dom".
    Ref<IqxDatagram> answer = dispatcher->CallHandler(request);
    ASSERT_NE(answer, nullptr) << c.method;
    // The answer is a bare acknowledgement, a "Result" without parameters.
    EXPECT_EQ(answer->GetHeader()->GetMethod(), "Result") << c.method;
    EXPECT_EQ(answer->GetParams()->GetCount(), 0) << c.method;
    EXPECT_EQ(global->calls, (Strings{c.expected + " as alice@dom"})) << c.method;
  }
}

// The handlers pass the values to the callbacks of whatever context the thread has. The parameters
// come as maximum 10, current 4 and text, and must reach UpdateWait as "update Posting 4/10".
TEST_F(ClientDispatcher, ContextCallbacksReachTheCurrentContextOnly) {
  Ref<TNotingCallbacks> noted = zb::Construct<TNotingCallbacks>();
  alice->SetCallbacks(noted);
  Ref<zb::TzbListOfValues> results = zb::Construct<zb::TzbListOfValues>();
  results->AddValue("R", zb::Variant(int32_t{42}));
  Ref<IqxDatagram> update =
      Request("Context.Callbacks.UpdateWait", {{"AMaxProgress", zb::Variant(int32_t{10})},
                                               {"ACurrentProgress", zb::Variant(int32_t{4})},
                                               {"AText", zb::Variant(AnsiString("Posting"))}});
  Ref<IqxDatagram> async =
      Request("Context.Callbacks.AsyncCallReturn",
              {{"AResults", zb::Variant(results)}, {"ACallID", zb::Variant(AnsiString("C1"))}});
  for (const Ref<IqxDatagram>& request : {update, async})
    EXPECT_NE(dispatcher->CallHandler(request), nullptr);
  EXPECT_EQ(noted->calls, (Strings{"update Posting 4/10", "async C1 42"}));

  // Without a context the handlers still answer, and the two notes from before remain the only
  // ones.
  manager->SetThreadContext(nullptr);  // a callback whose context is gone
  for (const Ref<IqxDatagram>& request : {update, async})
    EXPECT_NE(dispatcher->CallHandler(request), nullptr);
  EXPECT_EQ(noted->calls.size(), 2u);
}

// A request object of another class than the handler declares fails with the
// interface-conversion error before anything is called; no object stays nil.
TEST_F(ClientDispatcher, ARequestObjectOfAnotherClassFailsTheCast) {
  Ref<TNotingCallbacks> noted = zb::Construct<TNotingCallbacks>();
  alice->SetCallbacks(noted);
  // Each object is valid for the other handler: the flag goes where a list of values is declared,
  // and the list where a flag is declared.
  const zb::Variant flag(zb::Construct<TqxGlobalFlagInfo>());
  const zb::Variant values(zb::Construct<zb::TzbListOfValues>());
  EXPECT_THROW(dispatcher->CallHandler(
                   Request("GlobalCallbacks.GlobalFlagChange",
                           {{"AFlagInfo", values}, {"AOperation", zb::Variant(int32_t{2})}})),
               zb::EIntfCastError);
  EXPECT_THROW(dispatcher->CallHandler(
                   Request("Context.Callbacks.AsyncCallReturn",
                           {{"AResults", flag}, {"ACallID", zb::Variant(AnsiString("C1"))}})),
               zb::EIntfCastError);
  EXPECT_TRUE(global->calls.empty());
  EXPECT_TRUE(noted->calls.empty());

  // An empty interface reference is not a cast failure; the callback is reached with a null flag.
  dispatcher->CallHandler(Request("GlobalCallbacks.GlobalFlagChange",
                                  {{"AFlagInfo", zb::Variant(Ref<zb::IInterface>())},
                                   {"AOperation", zb::Variant(int32_t{2})}}));
  EXPECT_EQ(global->calls, (Strings{"flag nil 2 as alice@dom"}));
}

// Each row lists the notes for one transition, with Idle as 0, Login as 3 and Active as 4. Leaving
// Active reports a security change with an empty item, hence the two blanks in "security  as". A
// restore starts only from Active to Idle on a restorable session, and reaching Active refreshes
// the GUI's status.
TEST_F(ClientDispatcher, StateChangesReactAsTheGuest) {
  struct Case {
    bool restorable;
    TqxSessionState from, to;
    Strings gui, global, restores;
  } cases[] = {
      {true,
       TqxSessionState::Active,
       TqxSessionState::Idle,
       {"state 4>0"},
       {"security  as Guest@default"},
       {"Guest@default"}},
      {false,
       TqxSessionState::Active,
       TqxSessionState::Idle,
       {"state 4>0"},
       {"security  as Guest@default"},
       {}},
      {true, TqxSessionState::Login, TqxSessionState::Idle, {"state 3>0"}, {}, {}},
      {true,
       TqxSessionState::Active,
       TqxSessionState::Login,
       {"state 4>3"},
       {"security  as Guest@default"},
       {}},
      {true, TqxSessionState::Login, TqxSessionState::Active, {"state 3>4", "refresh"}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.from)) + ">" + std::to_string(int(c.to)));
    Ref<IqxSession> s = dispatcher->CreateSession("SX");
    SessionImpl(s).SetRestorable(c.restorable);
    s->SetState(c.from);
    // The step into the starting state may cause reactions itself, so the lists are cleared after
    // it and before the transition under test.
    Reset();
    const size_t depth = ThreadContextStackDepth();
    s->SetState(c.to);
    EXPECT_EQ(gui->calls, c.gui);
    EXPECT_EQ(global->calls, c.global);
    EXPECT_EQ(client->restores, c.restores);
    EXPECT_EQ(Context(), alice);
    EXPECT_EQ(ThreadContextStackDepth(), depth);
    dispatcher->RemoveSession(s);
  }
}

// The GUI's exception reaches the caller of SetState, yet the restore has been started by then, as
// the guest, and the thread has alice's context again. A change to the reactions must keep the
// restore from depending on the GUI call succeeding.
TEST_F(ClientDispatcher, AFailingReactionStillRestoresTheSession) {
  SessionImpl(session).SetRestorable(true);
  gui->failing = true;
  EXPECT_THROW(session->SetState(TqxSessionState::Idle), zb::Exception);
  EXPECT_EQ(client->restores, (Strings{"Guest@default"}));
  EXPECT_EQ(Context(), alice);
}

TEST_F(ClientDispatcher, NoReactionWhileTheApplicationTerminates) {
  SessionImpl(session).SetRestorable(true);
  SetApplicationTerminating(true);
  session->SetState(TqxSessionState::Idle);
  // The flag is global to the process, so it is taken back before the checks and does not silence
  // the reactions in later tests.
  SetApplicationTerminating(false);
  EXPECT_TRUE(gui->calls.empty());
  EXPECT_TRUE(client->restores.empty());
}

// Ticks three times, under alice's context, a dummy context and none, and expects a single pump.
TEST_F(ClientDispatcher, AWaitingThreadPumpsItsGUIMessages) {
  dispatcher->ResponseWaitTick();
  manager->SetThreadContext(zb::Construct<TqxDummyContext>());
  dispatcher->ResponseWaitTick();
  manager->SetThreadContext(nullptr);
  dispatcher->ResponseWaitTick();
  EXPECT_EQ(gui->calls, (Strings{"messages"}));  // only alice's context gives a GUI
}

TEST_F(ClientDispatcher, AProgressCallbackIsARequestUnderTheRequestsID) {
  Ref<TCapturingTransmitter> transmitter = zb::Construct<TCapturingTransmitter>();
  dispatcher->SetTransmitter(transmitter);
  Ref<IqxDatagram> work = Request("Test.Work", {}, "bob@dom", "pw2", "CTX");
  work->GetHeader()->SetDatagramID(5);
  // StartWait has no message of its own on the wire: it goes out as UpdateWait with the given
  // maximum 3 and a current progress of 0.
  TqxContextCallbacksProxy::Create(session, work->GetHeader())->StartWait("Go", 3);
  dispatcher->SetTransmitter(nullptr);
  // The header offset is the sum of what precedes it: 9 bytes of preamble, 5 for the parameters'
  // revision and count, then values of 20, 25 and 29 bytes, together 88 or hex 58. A longer name
  // or text moves it. The method's length byte 1C is 28, the length of
  // "Context.Callbacks.UpdateWait".
  const std::string expected =
      "S1 ZBM " +
      Bytes(
          "00 \"ZB02\" 58 00 00 00 "  // revision, signature, the header at byte 88
          "00 03 00 00 00 "           // the parameters: revision, 3 values
          "01 \"V\" 00 05 \"AText\" FF 00 01 00 00 02 00 00 00 \"Go\" "      // 8-bit string
          "01 \"V\" 00 0C \"AMaxProgress\" FF 03 00 00 00 03 00 00 00 "      // Integer 3
          "01 \"V\" 00 10 \"ACurrentProgress\" FF 03 00 00 00 00 00 00 00 "  // Integer 0
          "00 05 00 00 00 00 00 00 00 "  // header: revision, the request's datagram ID
          "02 \"S1\" 03 \"CTX\" "        // the session, the request's context
          "1C \"Context.Callbacks.UpdateWait\" 00 00");  // method; no user, no password
  ASSERT_EQ(transmitter->frames.size(), 1u);
  EXPECT_EQ(transmitter->frames[0], expected);
}

// A program with none of the optional modules: no GUI, no global callbacks, no database
// access, no client connection.
class ClientDispatcherAlone : public ClientDispatcher {
 protected:
  // SetUp calls this virtual method, so leaving it empty is enough to run the same dispatcher,
  // session and alice's context without the modules.
  void Register() override {}
};

// The session is made restorable so that the transition to Idle also reaches the restore step,
// which then finds no client connection. A ClientID with no database access to receive it must not
// keep the handler from running, and a server callback is still answered.
TEST_F(ClientDispatcherAlone, MissingModulesAreNothingToDo) {
  SessionImpl(session).SetRestorable(true);
  session->SetState(TqxSessionState::Idle);  // no GUI, no callbacks, no client: nothing fails
  dispatcher->ResponseWaitTick();
  session->SetState(TqxSessionState::Active);

  bool ran = false;
  dispatcher->AddHandler(
      "Test.Probe",
      [&ran](TqxCustomDatagramDispatcher&, const Ref<IqxDatagram>& r) -> Ref<IqxDatagram> {
        ran = true;
        return TqxDatagram::CreateResponse(r->GetHeader());
      });
  Ref<IqxDatagram> probe = Request("Test.Probe", {{"ClientID", zb::Variant(int32_t{7})}});
  dispatcher->BeforeDispatch(probe->GetHeader());
  Ref<IqxDatagram> response = dispatcher->DispatchDatagram(probe);
  dispatcher->AfterDispatch(probe, response);
  EXPECT_TRUE(ran);
  EXPECT_NE(dispatcher->CallHandler(Request("GlobalCallbacks.SecurityChange",
                                            {{"AChangedItem", zb::Variant(AnsiString("x"))}})),
            nullptr);
}

}  // namespace
}  // namespace qx::test
