/*
 * Gives each inbound request a thread context, runs its handler and takes the context away again.
 * BeforeDispatch pushes and chooses the context, DispatchDatagram sets the database client on it
 * and runs the handler, and AfterDispatch pops it, so the handlers can rely on Context(). The
 * client's handlers unpack the request's parameters, hand them to the mainboard's global callbacks
 * or to the current context's callbacks, and return an empty answer even when nobody takes the
 * call. Session state changes come outside that path, so SessionStateChanged pushes and pops a
 * context of its own.
 */
#include "client/client_dispatcher.h"

#include "classlib/base/defer.h"
#include "classlib/util/text_utils.h"
#include "client/security_proxy.h"
#include "framework/core/mainboard.h"
#include "framework/values/global_flag_info.h"

namespace qx {
namespace {

// Used in two places: for requests whose header names no user, and for the client's own reactions
// to a session state change.
constexpr const char* kGuestUser = "Guest";
constexpr const char* kGuestDomain = "default";

Ref<IqxContextManager> Manager() { return Mainboard()->ContextManager(); }

// Letter case is ignored and only the start is compared: "context.callbacks.updatewait" matches,
// "GlobalCallbacks.PopupMessage" does not. BeforeDispatch relies on this to tell a report about a
// running request from a new request.
bool IsContextCallback(const AnsiString& method) {
  return zb::StrStartsWith(method, "Context.Callbacks", zb::CaseSensitivity::Insensitive);
}

// The mainboard's global callbacks; nil when it holds none.
Ref<IqxGlobalCallbacks> GlobalCallbacks() { return Mainboard()->HeldService<IqxGlobalCallbacks>(); }

AnsiString StringParam(const Ref<IqxDatagram>& request, const char* name) {
  return request->GetParams()->GetValue(name).AsString();
}

int32_t IntegerParam(const Ref<IqxDatagram>& request, const char* name) {
  return request->GetParams()->GetValue(name).AsInteger();
}

// The request's object as the declared interface: nil for no object, EIntfCastError for an
// object of another kind.
template <class I>
Ref<I> ObjectParam(const Ref<IqxDatagram>& request, const char* name) {
  return zb::As<I>(request->GetParams()->GetValue(name).AsInterface());
}

// Built from the request's header so that the sender can match the answer to its request.
Ref<IqxDatagram> EmptyAnswer(const Ref<IqxDatagram>& request) {
  return TqxDatagram::CreateResponse(request->GetHeader());
}

}  // namespace

// ---- common dispatcher ------------------------------------------------------------------

void TqxCommonDatagramDispatcher::SetProgressClock(TqxProgressClock clock) {
  // The lock is needed because BeforeDispatch copies the clock on the dispatch thread while
  // another thread may be setting it.
  std::lock_guard<std::mutex> guard(clockLock_);
  progressClock_ = std::move(clock);
}

// There are three outcomes: a callback method gets an existing context, another method on an
// active session gets a new one, and a request that is neither gets no context set here. In all
// three the push stays in force until AfterDispatch.
void TqxCommonDatagramDispatcher::BeforeDispatch(const Ref<IqxDatagramHeader>& header) {
  Ref<IqxContextManager> manager = Manager();
  manager->PushThreadContext();
  // Without AfterDispatch (which a failed BeforeDispatch never gets) the push is undone here.
  zb::Defer pop([&manager] { manager->PopThreadContext(); });

  if (IsContextCallback(header->GetMethod())) {
    // A callback runs under the context that sent the request it reports on.
    manager->SetThreadContext(manager->FindContextByID(header->GetContextID()));
  } else if (Ref<IqxSession> session = FindSession(header->GetSessionID());
             session && session->GetState() == TqxSessionState::Active) {
    AnsiString userAtDomain = header->GetUser();
    if (userAtDomain.empty()) userAtDomain = zb::MakeUserAtDomain(kGuestUser, kGuestDomain);
    // The requester's context ID is handed on, and MakeCallback later puts the same ID on the
    // progress datagrams. That ID is how the requester's own BeforeDispatch finds the context that
    // is waiting.
    Ref<IqxContext> context = manager->CreateThreadContext(userAtDomain, header->GetPassword(), "",
                                                           header->GetContextID());
    TqxProgressClock clock;
    {
      // The clock is copied in a scope of its own so that the lock is released before the proxy is
      // created and the context is called.
      std::lock_guard<std::mutex> guard(clockLock_);
      clock = progressClock_;
    }
    context->SetCallbacks(TqxContextCallbacksProxy::Create(session, header, std::move(clock)));
  }
  // This must stay the last step. From here AfterDispatch owns the pop; cancelling earlier would
  // leave the push standing after a failure, and not cancelling would pop twice for one push.
  pop.Cancel();
}

Ref<IqxDatagram> TqxCommonDatagramDispatcher::DispatchDatagram(const Ref<IqxDatagram>& request) {
  Ref<zb::IzbListOfValues> params = request->GetParams();
  // The client must be set before the handler runs, since the handler may use the database access.
  // A request without "ClientID" leaves the current client as it is.
  if (params->ValueExists("ClientID")) {
    // Database access is a module a program may lack; without it there is no client to set.
    Ref<IqxContext> context = Context();
    if (context && Mainboard()->ModuleRegister()->FindModule(IqxDBAccess::IID))
      if (Ref<IqxDBAccess> access =
              zb::Supports<IqxDBAccess>(context->GetService(IqxDBAccess::IID)))
        access->SetCurrentClient(params->GetValue("ClientID").AsInteger());
  }
  return TqxDatagramDispatcher::DispatchDatagram(request);
}

void TqxCommonDatagramDispatcher::AfterDispatch(const Ref<IqxDatagram>& request,
                                                Ref<IqxDatagram>& response) {
  // Deferred, so that the base class still works under the request's context and the pop happens
  // even if it throws.
  zb::Defer pop([] { Manager()->PopThreadContext(); });
  TqxDatagramDispatcher::AfterDispatch(request, response);
}

// No result is tested for a named user: creating the context is the check, and an exception from
// it is the refusal. The thread's context is cleared afterwards, not restored, because nothing is
// pushed here; call it only where the thread has no context to keep.
bool TqxCommonDatagramDispatcher::CheckLogin(const Ref<IqxDatagram>& request) {
  Ref<IqxDatagramHeader> header = request->GetHeader();
  AnsiString user, domain;
  // The guest test needs the bare user name, so "Guest@default" has to be split first.
  zb::SplitUserAtDomain(header->GetUser(), user, domain);
  // The built-in guest is authorised locally without a password: it serves the client's
  // own reactions, never a peer's login.
  if (IsGuestUserName(user)) return false;
  Ref<IqxContextManager> manager = Manager();
  manager->CreateThreadContext(header->GetUser(), header->GetPassword(), "",
                               header->GetContextID());
  manager->ClearThreadContext();
  return true;
}

// ---- client dispatcher ------------------------------------------------------------------

void TqxClientDatagramDispatcher::RegisterHandlers() {
  TqxCommonDatagramDispatcher::RegisterHandlers();
  using Method = Ref<IqxDatagram> (TqxClientDatagramDispatcher::*)(const Ref<IqxDatagram>&);
  // Adapts a member function to the handler signature. The dispatcher arrives as an argument, so
  // the stored lambda does not capture this; the unchecked cast holds as long as a handler is
  // called with the dispatcher that registered it.
  auto add = [this](const char* name, Method method) {
    AddHandler(name, [method](TqxCustomDatagramDispatcher& d, const Ref<IqxDatagram>& r) {
      return (static_cast<TqxClientDatagramDispatcher&>(d).*method)(r);
    });
  };
  add("GlobalCallbacks.GlobalSettingsChange", &TqxClientDatagramDispatcher::GlobalSettingsChange);
  add("GlobalCallbacks.SecurityChange", &TqxClientDatagramDispatcher::SecurityChange);
  add("GlobalCallbacks.TaskQueueEvent", &TqxClientDatagramDispatcher::TaskQueueEvent);
  add("GlobalCallbacks.GlobalFlagChange", &TqxClientDatagramDispatcher::GlobalFlagChange);
  add("GlobalCallbacks.PopupMessage", &TqxClientDatagramDispatcher::PopupMessage);
  // The prefix of these two names matters beyond the look-up: by it BeforeDispatch selects the
  // waiting context. Under another prefix the handlers would run in a new context, whose callbacks
  // report back to the sender.
  add("Context.Callbacks.UpdateWait", &TqxClientDatagramDispatcher::ContextUpdateWait);
  add("Context.Callbacks.AsyncCallReturn", &TqxClientDatagramDispatcher::ContextAsyncCallReturn);
}

Ref<IqxDatagram> TqxClientDatagramDispatcher::GlobalSettingsChange(
    const Ref<IqxDatagram>& request) {
  AnsiString item = StringParam(request, "aChangedItem");
  if (Ref<IqxGlobalCallbacks> callbacks = GlobalCallbacks())
    callbacks->DoGlobalSettingsChange(item);
  return EmptyAnswer(request);
}

Ref<IqxDatagram> TqxClientDatagramDispatcher::SecurityChange(const Ref<IqxDatagram>& request) {
  // Parameter names belong to the message the server sends, so they cannot be changed on this side
  // alone.
  AnsiString item = StringParam(request, "AChangedItem");
  if (Ref<IqxGlobalCallbacks> callbacks = GlobalCallbacks()) callbacks->DoSecurityChange(item);
  return EmptyAnswer(request);
}

Ref<IqxDatagram> TqxClientDatagramDispatcher::TaskQueueEvent(const Ref<IqxDatagram>& request) {
  AnsiString taskID = StringParam(request, "ATaskID");
  // Only the low eight bits reach the callbacks: 3 stays 3, 257 would arrive as 1.
  int32_t event = IntegerParam(request, "AEvent");
  AnsiString userAtDomain = StringParam(request, "AUserAtDomain");
  if (Ref<IqxGlobalCallbacks> callbacks = GlobalCallbacks())
    callbacks->DoTaskQueueEvent(userAtDomain, uint8_t(event), taskID);
  return EmptyAnswer(request);
}

Ref<IqxDatagram> TqxClientDatagramDispatcher::GlobalFlagChange(const Ref<IqxDatagram>& request) {
  // Converted before the callbacks are looked up, so an object of the wrong kind fails the request
  // even in a program without global callbacks. A missing object is passed on as nil.
  Ref<IqxGlobalFlagInfo> info = ObjectParam<IqxGlobalFlagInfo>(request, "AFlagInfo");
  int32_t operation = IntegerParam(request, "AOperation");
  if (Ref<IqxGlobalCallbacks> callbacks = GlobalCallbacks())
    callbacks->DoGlobalFlagChange(info, operation);
  return EmptyAnswer(request);
}

Ref<IqxDatagram> TqxClientDatagramDispatcher::PopupMessage(const Ref<IqxDatagram>& request) {
  // All three values have the same type, and DoPopupMessage takes them in the order text, sender,
  // receiver; the compiler would not notice a swap.
  AnsiString toUser = StringParam(request, "aToUser");
  AnsiString fromUser = StringParam(request, "aFromUser");
  AnsiString text = StringParam(request, "aText");
  if (Ref<IqxGlobalCallbacks> callbacks = GlobalCallbacks())
    callbacks->DoPopupMessage(text, fromUser, toUser);
  return EmptyAnswer(request);
}

Ref<IqxDatagram> TqxClientDatagramDispatcher::ContextUpdateWait(const Ref<IqxDatagram>& request) {
  int32_t maxProgress = IntegerParam(request, "AMaxProgress");
  int32_t currentProgress = IntegerParam(request, "ACurrentProgress");
  AnsiString text = StringParam(request, "AText");
  // This is the context BeforeDispatch found by the header's ID. If it no longer exists, the
  // progress is dropped and the sender still gets its answer.
  if (Ref<IqxContext> context = Context())
    if (Ref<IqxContextCallbacks> callbacks = context->GetCallbacks())
      callbacks->UpdateWait(text, currentProgress, maxProgress);
  return EmptyAnswer(request);
}

Ref<IqxDatagram> TqxClientDatagramDispatcher::ContextAsyncCallReturn(
    const Ref<IqxDatagram>& request) {
  Ref<zb::IzbListOfValues> results = ObjectParam<zb::IzbListOfValues>(request, "AResults");
  AnsiString callID = StringParam(request, "ACallID");
  if (Ref<IqxContext> context = Context())
    if (Ref<IqxContextCallbacks> callbacks = context->GetCallbacks())
      callbacks->AsyncCallReturn(callID, results);
  return EmptyAnswer(request);
}

void TqxClientDatagramDispatcher::SessionStateChanged(const Ref<IqxSession>& session,
                                                      TqxSessionState oldState) {
  TqxCommonDatagramDispatcher::SessionStateChanged(session, oldState);
  // Must come before Manager(), which goes through the mainboard. The base class has already
  // handled the change by then, so only the client's reactions are skipped.
  if (ApplicationTerminating() || !MainboardExists()) return;
  // Read once, so that all the decisions below judge the same state.
  const TqxSessionState newState = session->GetState();
  Ref<IqxContextManager> manager = Manager();
  manager->PushThreadContext();
  // The order matters: clearing first drops the guest context, and the pop then brings back the
  // caller's. The other way round the caller's context would be cleared.
  zb::Defer restore([&manager] {
    manager->ClearThreadContext();
    manager->PopThreadContext();
  });
  manager->CreateThreadContext(zb::MakeUserAtDomain(kGuestUser, kGuestDomain), "", "", "");

  // The reactions' failure is held back until the restore has been started: a lost
  // session must come back whatever the GUI or the security reaction did.
  std::exception_ptr failure;
  // On a change from Active (4) to Idle (0) the GUI is told 0 and 4, the security change is
  // reported, and the restore below may start. A change between two states other than Active
  // reaches only the GUI.
  try {
    Ref<IqxQuintaraGUI> gui = ContextQuintaraGUI();
    if (gui) gui->OnConnectionState(SessionStateValue(newState), SessionStateValue(oldState));
    if (newState == TqxSessionState::Active) {
      if (gui) gui->RefreshStatus();
    } else if (oldState == TqxSessionState::Active) {
      if (Ref<IqxGlobalCallbacks> callbacks = GlobalCallbacks()) callbacks->DoSecurityChange("");
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // Only the direct step from Active to Idle counts, so a connection attempt that fails before
  // reaching Active starts no restore here.
  if (session->GetRestorable() && oldState == TqxSessionState::Active &&
      newState == TqxSessionState::Idle)
    if (Ref<IqxSessionRestore> client =
            zb::Supports<IqxSessionRestore>(Mainboard()->HeldService<IqxTCPClient>()))
      client->StartRestoreTask();
  // The deferred clear and pop still run while this exception leaves the method.
  if (failure) std::rethrow_exception(failure);
}

void TqxClientDatagramDispatcher::ConnectionLost(const AnsiString& sessionID) {
  // The mutex is recursive, so the base class can lock it again on this thread while it is held
  // here.
  std::lock_guard<std::recursive_mutex> guard(Mutex());
  // The waiters are released before the base class handles the loss. An unknown session, or one in
  // another link state, goes straight to the base class.
  if (Ref<IqxSession> session = FindSession(sessionID))
    if (SessionLink(session->GetState()) == TqxSessionLink::Connecting &&
        ConnectionLossLosesSession(*session))
      SessionImpl(session).ReleaseWaiters();
  TqxCommonDatagramDispatcher::ConnectionLost(sessionID);
}

void TqxClientDatagramDispatcher::ResponseWaitTick() {
  TqxCommonDatagramDispatcher::ResponseWaitTick();
  if (Ref<IqxQuintaraGUI> gui = ContextQuintaraGUI()) gui->ProcessWaitMessages();
}

}  // namespace qx
