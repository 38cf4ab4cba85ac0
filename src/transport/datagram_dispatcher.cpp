/*
 * Takes the data that arrives from the transmitter, finds or creates its session, decodes it and
 * either wakes the waiter of an answer or runs the handler registered for a request and sends back
 * the result. Requests run as pool tasks, while answers are completed on the thread that read
 * them; both are counted in runningTasks_, which shutdown waits on. Sessions are the children of
 * the dispatcher's collection and move through states checked by the "Transport." handlers. A
 * session whose connection is lost is removed or kept for a restore until the expirator thread
 * drops it.
 */
#include "transport/datagram_dispatcher.h"

#include <random>

#include "classlib/base/defer.h"
#include "classlib/runtime/error_text.h"
#include "classlib/runtime/zb_exceptions.h"
#include "classlib/util/basic_utils.h"
#include "classlib/util/date_utils.h"

namespace qx {
namespace {

constexpr const char* kDispatchTaskName = "Dispatch data for session ";

Ref<IQxDualStream> StreamParam(const Ref<zb::IzbListOfValues>& params, const AnsiString& name) {
  return zb::As<IQxDualStream>(params->GetValue(name).AsInterface());
}

void ExpectState(const Ref<IqxSession>& session, TqxSessionState state) {
  zb::CheckCondition<EqxProtocol>(session->GetState() == state, "Incorrect session state");
}

}  // namespace

// ---- custom dispatcher --------------------------------------------------------------------

bool TqxCustomDatagramDispatcher::NameLess::operator()(const AnsiString& a,
                                                       const AnsiString& b) const noexcept {
  return zb::CompareText(a, b) < 0;
}

void TqxCustomDatagramDispatcher::DoOnConstruction() {
  zb::TzbCollection::DoOnConstruction();
  // RegisterHandlers is overridden in the derived dispatcher; a call from this class's constructor
  // would not reach that override.
  RegisterHandlers();
  pool_ = zb::TThreadManager::Create("Datagram Dispatcher TM");
  // Four per processor, so 32 on a machine with 8.
  pool_->SetCapacity(4 * zb::GetProcessorCount());
}

// Tasks hold a bare pointer to this object, so its members may not go before the running count is
// back at 0.
TqxCustomDatagramDispatcher::~TqxCustomDatagramDispatcher() { StopTasks(); }

// Shutdown is virtual and must run while the derived part still exists, which is no longer so in
// the base destructor. This method is noexcept, so an exception that left it would end the
// process.
void TqxCustomDatagramDispatcher::BeforeDestruction() noexcept {
  try {
    Shutdown();
  } catch (...) {
  }
  zb::TzbCollection::BeforeDestruction();
}

void TqxCustomDatagramDispatcher::AddHandler(const AnsiString& method, TqxDatagramHandler handler) {
  // Registering a name again replaces its earlier handler.
  handlers_[method] = std::move(handler);
}

Ref<IqxDatagram> TqxCustomDatagramDispatcher::CallHandler(const Ref<IqxDatagram>& request) {
  AnsiString method = request->GetHeader()->GetMethod();
  auto it = handlers_.find(method);
  // In the normal request path RunRequest turns this into an error response, so an unknown method
  // does not cost the caller its session.
  if (it == handlers_.end()) throw EqxProtocol("Unknown method " + method);
  return it->second(*this, request);
}

Ref<IqxDatagram> TqxCustomDatagramDispatcher::DispatchDatagram(const Ref<IqxDatagram>& request) {
  return CallHandler(request);
}

void TqxCustomDatagramDispatcher::DataArrived(const AnsiString& sessionID, const AnsiString& header,
                                              bool& handled, const Ref<IQxDualStream>& data) {
  if (header.size() < 3 || header[2] != 'R') return;
  // Set before the closing test, so an answer that arrives during shutdown is dropped here and not
  // offered for dispatch as well.
  handled = true;
  // An answer is completed at once on the reading thread: it only wakes its waiter.
  {
    // The flag is tested under the lock that guards the count. StopTasks sets the flag before it
    // waits on the count, so either it sees this increment or this thread sees the flag; no work
    // slips in after the wait.
    auto running = runningTasks_.Lock();
    if (closing_.load()) return;
    ++*running;
  }
  try {
    ProcessInbound(sessionID, data);
  } catch (...) {
    zb::ReportThreadException(kDispatchTaskName + sessionID, std::current_exception());
  }
  // Reached after a failure too, since the exception is reported above and not passed on; a missed
  // decrement would leave StopTasks waiting forever.
  auto running = runningTasks_.Lock();
  if (--*running == 0) tasksDone_.notify_all();
}

void TqxCustomDatagramDispatcher::CheckHeader(const AnsiString&, const AnsiString& header,
                                              bool& accepted) {
  // Only the first two characters count here; the third is the one DataArrived tests. An empty
  // header compares unequal and is refused.
  accepted = header.compare(0, 2, "ZB") == 0;
}

void TqxCustomDatagramDispatcher::DispatchInbound(const AnsiString& sessionID, const AnsiString&,
                                                  const Ref<IQxDualStream>& data) {
  StartProcessing(*pool_, sessionID, data);
}

void TqxCustomDatagramDispatcher::StartProcessing(zb::IThreadManager& pool,
                                                  const AnsiString& sessionID,
                                                  const Ref<IQxDualStream>& data) {
  {
    // Counted before the task is started, so that StopTasks also waits for a task that is accepted
    // but has not begun. Each increment is paired with one call of leave: by the task, by the
    // catch below, or when no task was started.
    auto running = runningTasks_.Lock();
    if (closing_.load()) return;
    ++*running;
  }
  auto leave = [this]() {
    auto running = runningTasks_.Lock();
    if (--*running == 0) tasksDone_.notify_all();
  };
  int32_t taskID = 0;
  try {
    taskID = pool.RunTask(
        [this, sessionID, data, leave] {
          // A destructor does the counting down because ProcessInbound rethrows its failures, and
          // the count must drop on that way out as well.
          struct Leave {
            const decltype(leave)& f;
            ~Leave() { f(); }
          } scope{leave};
          ProcessInbound(sessionID, data);
        },
        kDispatchTaskName + sessionID);
  } catch (...) {
    leave();
    throw;
  }
  if (taskID == 0) leave();  // a pool without capacity runs nothing
}

// The order matters: first no new work is let in, then the pool is told to stop, then the count is
// awaited. It must not be called from a processing task, whose own count would keep the wait from
// ending. The pool is null if construction failed before it was made.
void TqxCustomDatagramDispatcher::StopTasks() {
  closing_.store(true);
  if (pool_) pool_->StopTask(0);
  runningTasks_.Lock().Wait(tasksDone_, [](int32_t running) { return running == 0; });
}

// ---- dispatcher: sessions -----------------------------------------------------------------

void TqxDatagramDispatcher::DoOnConstruction() {
  TqxCustomDatagramDispatcher::DoOnConstruction();
  dispatchContexts_ = zb::Construct<zb::TzbParamsCollection>();
}

// Only reached without BeforeDestruction (an object that failed its construction).
TqxDatagramDispatcher::~TqxDatagramDispatcher() { TqxDatagramDispatcher::Shutdown(); }

void TqxDatagramDispatcher::Shutdown() {
  // The exchange lets only the first call through; BeforeDestruction and the destructor both lead
  // here.
  if (shutDown_.exchange(true)) return;
  Ref<zb::IzbList> sessions = GetChildrenList();  // last first
  for (int32_t i = 0; i < sessions->GetCount(); ++i) {
    // A failure with one session must not keep the others from being disconnected.
    try {
      if (Ref<IqxSession> s = zb::Supports<IqxSession>(sessions->Get(i)))
        DropConnections(s->GetSessionID());
    } catch (...) {
    }
  }
  // SetSessionTimeout takes this same lock and tests shutDown_, already set above, so the
  // expirator cannot be started again after this stop.
  expirator_.Lock()->Stop();
  StopTasks();
  // Last, because tasks that are still finishing look up connections and send answers through the
  // transmitter.
  SetTransmitter(nullptr);
}

void TqxDatagramDispatcher::SetClock(TqxClock clock) { *clock_.Lock() = std::move(clock); }

double TqxDatagramDispatcher::Now() {
  // The clock is copied under the lock and called outside it, so a slow clock blocks nobody. An
  // empty one falls back to the system time.
  TqxClock clock = clock_.With([](const TqxClock& c) { return c; });
  return clock ? clock() : zb::Now();
}

int32_t TqxDatagramDispatcher::GetThreadCount() { return Pool()->GetCapacity(); }

void TqxDatagramDispatcher::SetThreadCount(int32_t value) { Pool()->SetCapacity(value); }

void TqxDatagramDispatcher::SetTransmitter(const Ref<IzbTCPStreamTransmitter>& transmitter) {
  // Only the swap is done under the lock; the callbacks are changed after it is released.
  Ref<IzbTCPStreamTransmitter> old = std::exchange(*transmitter_.Lock(), transmitter);
  IzbTransmitterCallbacks* self = this;
  // The old transmitter is detached only while it still calls this dispatcher, so the callbacks of
  // another owner that has taken it over are left alone.
  if (old && old != transmitter && old->GetCallbacks() == self) old->SetCallbacks(nullptr);
  if (transmitter) transmitter->SetCallbacks(self);
}

Ref<IzbTCPStreamTransmitter> TqxDatagramDispatcher::GetTransmitter() {
  return transmitter_.With([](const Ref<IzbTCPStreamTransmitter>& t) { return t; });
}

Ref<IqxSession> TqxDatagramDispatcher::GetSession(int32_t index) {
  return zb::Supports<IqxSession>(GetChild(index));
}

Ref<IqxSession> TqxDatagramDispatcher::FindSession(const AnsiString& sessionID) {
  return zb::Supports<IqxSession>(FindChildByName(sessionID));
}

void TqxDatagramDispatcher::AddSession(const Ref<IqxSession>& session) {
  AddChild(zb::As<zb::IzbInterfacedObject>(session));
}

Ref<IqxSession> TqxDatagramDispatcher::CreateSession(const AnsiString& sessionID) {
  Ref<TqxSession> session = TqxSession::Create(sessionID);
  AddChild(session);
  return session;
}

void TqxDatagramDispatcher::RemoveSession(const Ref<IqxSession>& session) {
  if (!session) return;
  // Deferred so that the session leaves the collection even if a step below throws. It cannot be
  // removed first, because DropConnections looks it up by its ID to release its waiters.
  zb::Defer remove([&] { RemoveChild(zb::As<zb::IzbInterfacedObject>(session)); });
  DropConnections(session->GetSessionID());
  session->SetState(TqxSessionState::Invalid);
}

void TqxDatagramDispatcher::DropConnections(const AnsiString& sessionID) {
  Ref<IqxSession> session = FindSession(sessionID);
  // Waiters of a restorable session are left waiting, as their answers may still come after a
  // restore.
  if (session && !session->GetRestorable()) SessionImpl(session).ReleaseWaiters();
  Ref<IzbTCPStreamCommunicator> communicator = StreamCommunicatorOf(GetTransmitter());
  if (!communicator) return;
  // The mutex is recursive because ConnectionLost already holds it when it gets here, directly or
  // through RemoveSession.
  std::lock_guard<std::recursive_mutex> guard(Mutex());
  std::vector<ConnectionRef> connections = communicator->GetSessionConnections(sessionID);
  for (auto it = connections.rbegin(); it != connections.rend(); ++it)
    communicator->Disconnect((*it)->GetID());
}

void TqxDatagramDispatcher::ConnectionLost(const AnsiString& sessionID) {
  std::lock_guard<std::recursive_mutex> guard(Mutex());
  Ref<IqxSession> session = FindSession(sessionID);
  if (!session) return;
  if (!ConnectionLossLosesSession(*session)) return;
  // A restorable session in another state than Idle is kept and becomes Idle below. If the
  // connection is lost again while it is still Idle, or after a Logout, it is removed at once.
  if (!session->GetRestorable() || session->GetState() == TqxSessionState::Idle) {
    RemoveSession(session);
    return;
  }
  DropConnections(sessionID);
  session->SetState(TqxSessionState::Idle);
  // A restore that broke off before its login completed left LostTime at 0; without a
  // stamp the session would never expire.
  SessionImpl(session).MarkLost();
}

void TqxDatagramDispatcher::ItemUndelivered(const StreamQueueItems& items) {
  // Items are kept with their session until RestoreSession sends them again; an item whose session
  // is gone is dropped.
  for (const Ref<IzbStreamQueueItem>& item : items)
    if (Ref<IqxSession> session = FindSession(item->GetSessionID()))
      SessionImpl(session).AddUndeliveredItem(item);
}

// ---- expiry ---------------------------------------------------------------------------------

void TqxDatagramDispatcher::SetSessionTimeout(int32_t seconds) {
  auto expirator = expirator_.Lock();
  // A changed value stops the running thread, and a positive one starts it anew: 30 to 60 restarts
  // it, 30 to 0 leaves it stopped. Setting the same value again does not disturb a thread that
  // runs.
  if (seconds != sessionTimeout_.load()) expirator->Stop();
  sessionTimeout_.store(seconds);
  if (seconds > 0 && !expirator->Started() && !shutDown_.load())
    expirator->Start([this] { ExpiratorLoop(); }, "Session expirator", zb::ThreadPriority::Lower);
}

// Checks, sleeps and repeats until the sleep is aborted or the task is told to stop, then checks
// once more. A failed check is swallowed so that one bad pass does not end the expiry of sessions.
void TqxDatagramDispatcher::ExpiratorLoop() {
  for (;;) {
    try {
      CheckExpiredSessions();
    } catch (...) {
    }
    try {
      // A period below 1 is raised to 1: 0 would make the loop spin, and -1 would become
      // 4294967295 in the conversion.
      zb::Snooze(uint32_t(std::max(expiratorPeriod_.load(), 1)));
    } catch (const zb::EAbort&) {
      break;
    }
    if (zb::CurrentTaskIsStopping()) break;
  }
  try {
    CheckExpiredSessions();
  } catch (...) {
  }
}

void TqxDatagramDispatcher::CheckExpiredSessions() {
  int32_t timeout = sessionTimeout_.load();
  if (timeout <= 0) return;
  Ref<zb::IzbList> sessions = GetChildrenList();
  for (int32_t i = 0; i < sessions->GetCount(); ++i) {
    Ref<IqxSession> session = zb::Supports<IqxSession>(sessions->Get(i));
    // Sessions that cannot be restored carry no deadline; ConnectionLost removes them instead of
    // stamping them.
    if (!session || !session->GetRestorable()) continue;
    int64_t lost = SessionImpl(session).SecondsSinceLost();
    // With a timeout of 60, a session lost 59 seconds ago stays and one lost 60 seconds ago goes.
    if (lost >= timeout) RemoveSession(session);
  }
}

// ---- inbound pipeline -----------------------------------------------------------------------

void TqxDatagramDispatcher::ProcessInbound(const AnsiString& sessionID,
                                           const Ref<IQxDualStream>& data) {
  // A failure that gets this far ends the session. Errors of a request handler normally do not, as
  // RunRequest answers them; what remains is undecodable data, broken protocol rules or an answer
  // that could not be sent.
  try {
    DispatchInboundDatagram(sessionID, data);
  } catch (...) {
    std::exception_ptr error = std::current_exception();
    AnsiString message;
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      message = e.what();
    } catch (...) {
      message = "Unknown error";
    }
    // Each step of the clean-up has its own guard, so a failing hook does not prevent the
    // disconnect below. The session is looked up afresh because dispatching may have removed it.
    try {
      DispatchFailed(FindSession(sessionID), message, data);
    } catch (...) {
    }
    try {
      if (Ref<IqxSession> session = FindSession(sessionID)) {
        RemoveSession(session);
      } else if (Ref<IzbTCPStreamCommunicator> c = StreamCommunicatorOf(GetTransmitter())) {
        // Without a session there is nothing to remove, so the connections the transport lists
        // under this ID are closed directly.
        for (const ConnectionRef& connection : c->GetSessionConnections(sessionID))
          c->Disconnect(connection->GetID());
      }
    } catch (...) {
    }
    // DataArrived reports it for an answer; for a request it leaves the pool task.
    std::rethrow_exception(error);
  }
}

void TqxDatagramDispatcher::DispatchInboundDatagram(const AnsiString& sessionID,
                                                    const Ref<IQxDualStream>& data) {
  Ref<IqxSession> session = FindSession(sessionID);
  data->SetPosition(0);
  // Data for an ID without a session is read as it came, since no session exists that could decode
  // it.
  Ref<IQxDualStream> decoded = data;
  if (session) {
    // After BeginMergeSessions on session A naming B, data arriving on B is decoded and handled as
    // A's. If the merged session is not set yet, B itself is used.
    if (session->GetState() == TqxSessionState::Merging)
      if (Ref<IqxSession> merged = session->GetMergedSession()) session = merged;
    zb::CheckCondition<EqxProtocol>(session->GetState() != TqxSessionState::Invalid,
                                    "Attempt to use invalid session");
    // The received stream is the transport's, handed to this dispatcher alone: it is
    // decrypted over its own bytes (DispatchFailed then sees it as far as decoding went).
    decoded = SessionImpl(session).DecodePayload(data, true);
  }
  // Only the header is needed for the checks, the interception and the routing of an answer; the
  // parameters are parsed later, in RunRequest.
  Ref<IqxDatagramHeader> header = TqxDatagram::ReadHeader(*decoded);

  // The dispatch context is listed, already filled, while the message is routed. Its time
  // also stamps the session's last activity.
  const double now = Now();
  ContextEntry context = TakeContextEntry(now, header);
  dispatchContexts_->AddChild(context.item);
  // Takes the context off the list on each way out below, including the early returns. The removal
  // must precede KeepContextEntry, because the list's own reference would make the entry look
  // shared. Exceptions are swallowed since a throwing destructor would end the process.
  struct RemoveContext {
    TqxDatagramDispatcher& dispatcher;
    ContextEntry& entry;
    ~RemoveContext() {
      try {
        dispatcher.dispatchContexts_->RemoveChild(entry.item);
        dispatcher.KeepContextEntry(std::move(entry));
      } catch (...) {
      }
    }
  } contextScope{*this, context};

  if (session) {
    // After a merge redirect this compares with the merged session, so the peer must already send
    // that session's ID.
    zb::CheckCondition<EqxProtocol>(header->GetSessionID() == session->GetSessionID(),
                                    "Datagram does not belong to specified session");
  } else {
    // First datagram of a connection: the transport knows it by sessionID, while the header names
    // the session it wants to join. That may be an existing one, as in a restore. If the
    // connection is gone already, the datagram is dropped.
    std::vector<ConnectionRef> connections = StreamConnectionsOf(GetTransmitter(), sessionID);
    if (connections.empty()) return;
    {
      // Search and creation share one lock, so two connections that name the same new session at
      // the same time get one session and not two.
      std::lock_guard<std::recursive_mutex> guard(Mutex());
      session = FindSession(header->GetSessionID());
      if (!session) session = CreateSession(header->GetSessionID());
    }
    zb::ZbAssert(session->AttachConnection(connections.front()),
                 "Connection cannot join session " + header->GetSessionID());
  }
  TqxSession& impl = SessionImpl(session);
  impl.SetLastActivity(now);

  bool handled = false;
  InterceptDatagram(session, header, handled, decoded);
  if (handled) return;

  if (header->GetResponseFlag()) {
    // An answer whose request no longer waits is dropped.
    if (Ref<TqxDatagramResponseHandler> handler = impl.FindResponseHandler(header->GetDatagramID()))
      handler->SetResponse(decoded);
    return;
  }
  RunRequest(session, header, decoded);
}

namespace {
// Upper limit of the spare list; entries released beyond it are simply freed.
constexpr size_t kSpareContextEntries = 8;
}  // namespace

TqxDatagramDispatcher::ContextEntry TqxDatagramDispatcher::TakeContextEntry(
    double now, const Ref<IqxDatagramHeader>& header) {
  ContextEntry entry;
  {
    // The lock covers only the removal from the list; the entry then belongs to this thread alone
    // and is filled without it.
    auto spare = spareContexts_.Lock();
    if (!spare->empty()) {
      entry = std::move(spare->back());
      spare->pop_back();
    }
  }
  if (entry.item) {
    entry.startTime->SetValue(zb::Variant::Date(now));
    entry.header->SetValue(zb::Variant(header));
    return entry;
  }
  entry.item = zb::Construct<zb::TzbParamsCollectionItem>();
  entry.item->AddValue("StartTime", zb::Variant::Date(now));
  entry.item->AddValue("dmHeader", zb::Variant(header));
  // Keeps direct references to the two value objects, so that a reused entry can be refilled
  // without looking them up by name.
  auto named = [&](const char* name) {
    return Ref<zb::TzbNamedValue>(dynamic_cast<zb::TzbNamedValue*>(
        zb::As<zb::IzbInterfacedObject>(entry.item->FindValue(name))->GetImplementation()));
  };
  entry.startTime = named("StartTime");
  entry.header = named("dmHeader");
  return entry;
}

// Only an entry nobody else refers to is kept for reuse. If, say, a handler still holds the item,
// its count is 2 and the entry is left to that holder, whose values would otherwise change under
// it.
void TqxDatagramDispatcher::KeepContextEntry(ContextEntry entry) {
  // Held by nobody else: the entry only here, each value by the entry (its child list and
  // its name index) and here.
  if (!entry.item || !entry.startTime || !entry.header || entry.item->RefCount() != 1 ||
      entry.item->GetCount() != 2 || entry.startTime->RefCount() != 3 ||
      entry.header->RefCount() != 3)
    return;
  // Cleared so that a spare entry does not keep the last request's header, with its user and
  // password, alive.
  entry.header->SetValue(zb::Variant());
  auto spare = spareContexts_.Lock();
  if (spare->size() < kSpareContextEntries) spare->push_back(std::move(entry));
}

// Turns each failure in the stages of a request into an error response, so the caller gets an
// answer instead of a broken session. The header read earlier is what makes this possible even
// when the parameters cannot be read.
void TqxDatagramDispatcher::RunRequest(const Ref<IqxSession>& session,
                                       const Ref<IqxDatagramHeader>& header,
                                       const Ref<IQxDualStream>& decoded) {
  Ref<IqxDatagram> request;
  Ref<IqxDatagram> response;
  bool prepared = true;
  try {
    BeforeDispatch(header);
  } catch (...) {
    response = MakeErrorResponse(header, std::current_exception());
    prepared = false;
  }
  if (prepared) {
    try {
      request = TqxDatagram::CreateFromStream(*decoded);
      response = DispatchDatagram(request);
    } catch (...) {
      response = MakeErrorResponse(header, std::current_exception());
    }
    try {
      // Runs after a failed dispatch too; request is null if the datagram itself could not be
      // read. An exception here replaces the response already made.
      AfterDispatch(request, response);
    } catch (...) {
      response = MakeErrorResponse(header, std::current_exception());
    }
  }
  // A handler that returns null sends nothing.
  if (!response) return;
  BeforeSendResponse(session, request, response);
  try {
    session->SendDatagram(response);
  } catch (...) {
    // Tried once: if the error response cannot be sent either, the exception goes up to
    // ProcessInbound, which ends the session.
    session->SendDatagram(MakeErrorResponse(header, std::current_exception()));
  }
}

Ref<IqxDatagram> TqxDatagramDispatcher::MakeErrorResponse(const Ref<IqxDatagramHeader>& request,
                                                          std::exception_ptr error) {
  auto respond = [&](zb::EzbException& e, const std::exception* original) {
    // Stack information recorded earlier is kept, as it lies closer to the cause.
    if (e.StackInfo().empty()) e.SetStackInfo(zb::GetStackInfo(original));
    return TqxDatagram::CreateExceptionResponse(request, e.Message(), e.GetAsStream());
  };
  try {
    // Rethrown to sort it by type. EzbException is itself a std::exception, so its catch must come
    // first; otherwise it would be wrapped and lose its own class.
    std::rethrow_exception(error);
  } catch (zb::EzbException& e) {
    return respond(e, &e);
  } catch (const std::exception& e) {
    zb::EzbVCLException wrapper(e);
    return respond(wrapper, &e);
  } catch (...) {
    zb::EzbVCLException wrapper(zb::Exception("Unknown error"));
    return respond(wrapper, nullptr);
  }
}

// ---- the "Transport." methods -------------------------------------------------------------

void TqxDatagramDispatcher::RegisterHandlers() {
  using Method = Ref<IqxDatagram> (TqxDatagramDispatcher::*)(const Ref<IqxDatagram>&);
  auto add = [this](const char* name, Method method) {
    AddHandler(name, [method](TqxCustomDatagramDispatcher& d, const Ref<IqxDatagram>& r) {
      // The cast holds because these handlers are registered by this class and CallHandler passes
      // the dispatcher that owns them.
      return (static_cast<TqxDatagramDispatcher&>(d).*method)(r);
    });
  };
  add("Transport.Handshake", &TqxDatagramDispatcher::Handshake);
  add("Transport.Login", &TqxDatagramDispatcher::Login);
  add("Transport.BeginMergeSessions", &TqxDatagramDispatcher::BeginMergeSessions);
  add("Transport.EndMergeSessions", &TqxDatagramDispatcher::EndMergeSessions);
  add("Transport.SetConDirection", &TqxDatagramDispatcher::SetConDirection);
  add("Transport.Logout", &TqxDatagramDispatcher::Logout);
  add("Transport.RestoreSession", &TqxDatagramDispatcher::RestoreSession);
}

Ref<IqxSession> TqxDatagramDispatcher::RequestSession(const Ref<IqxDatagram>& request) {
  Ref<IqxSession> session = FindSession(request->GetHeader()->GetSessionID());
  zb::CheckCondition<EqxProtocol>(session != nullptr, "Session is not found");
  return session;
}

Ref<IqxDatagram> TqxDatagramDispatcher::Handshake(const Ref<IqxDatagram>& request) {
  Ref<IqxSession> session = RequestSession(request);
  ExpectState(session, TqxSessionState::Idle);
  Ref<zb::IzbListOfValues> params = request->GetParams();
  AnsiString appID = params->GetValue("AppID").AsString();
  zb::CheckCondition<EqxProtocol>(CheckApplicationType(appID), "Invalid application type");
  session->SetAppID(appID);
  session->SetState(TqxSessionState::Handshake);

  Ref<TqxDatagram> response = TqxDatagram::CreateResponse(request->GetHeader());
  Ref<zb::IzbListOfValues> answer = response->GetParams();
  answer->AddValue("AppID", zb::GetAppID());
  const bool hasType = params->ValueExists("EncryptionType");
  const bool hasLevel = params->ValueExists("CompressionLevel");
  // The wanted settings are echoed before they are checked; if a check below raises, this answer
  // is discarded and an error response goes out instead.
  if (hasType) answer->AddValue("EncryptionType", params->GetValue("EncryptionType"));
  if (hasLevel) answer->AddValue("CompressionLevel", params->GetValue("CompressionLevel"));
  if (hasType) {
    // A signed byte below 0 would pass a plain "below 3" test.
    int32_t type = params->GetValue("EncryptionType").AsInteger();
    zb::CheckCondition<EqxProtocol>(type >= 0 && type < 3, "EncryptionType is invalid");
    session->SetEncryptionType(uint8_t(type));
  }
  if (hasLevel)
    session->SetCompressionLevel(uint8_t(params->GetValue("CompressionLevel").AsInteger()));
  // Type 1 requires a "PublicKey" stream in the request; the key created from it goes back as
  // "SessionKey".
  if (hasType && session->GetEncryptionType() == 1) {
    Ref<IQxDualStream> key =
        session->GetCryptoWrapper()->CreateSessionKey(StreamParam(params, "PublicKey"));
    answer->AddValue("SessionKey", zb::Variant(key));
  }
  if (params->ValueExists("ConnectionID")) {
    std::vector<ConnectionRef> connections =
        StreamConnectionsOf(GetTransmitter(), session->GetSessionID());
    // The request names a single ID, so with several connections it would be unclear which one it
    // belongs to. SetConDirection later finds directions by this ID.
    zb::ZbAssert(connections.size() == 1, "Handshake session must have exactly one connection");
    connections.front()->SetID(params->GetValue("ConnectionID").AsString());
  }
  return response;
}

// Any failure, a wrong state included, leaves the session Invalid, and DispatchInboundDatagram
// then refuses whatever else arrives for it. The error itself is still answered by RunRequest.
Ref<IqxDatagram> TqxDatagramDispatcher::Login(const Ref<IqxDatagram>& request) {
  Ref<IqxSession> session = RequestSession(request);
  try {
    ExpectState(session, TqxSessionState::HandshakeAnswered);
    session->SetState(TqxSessionState::Login);
    Ref<IqxDatagramHeader> header = request->GetHeader();
    bool accepted;
    if (!session->GetRestorable()) {
      session->SetUser(header->GetUser());
      session->SetPassword(header->GetPassword());
      accepted = CheckLogin(request);
    } else {
      // A restored session keeps the credentials of its first login, and only they restore
      // it: knowing the session ID is not enough.
      accepted = zb::SameText(header->GetUser(), session->GetUser()) &&
                 header->GetPassword() == session->GetPassword() && CheckLogin(request);
    }
    zb::CheckCondition<EqxProtocol>(accepted, "Invalid login");
    Ref<IqxDatagram> response = TqxDatagram::CreateResponse(header);
    session->SetState(TqxSessionState::Active);
    // Only a completed login makes a session restorable. With a timeout of 0 it is not, and a lost
    // connection then removes it at once.
    SessionImpl(session).SetRestorable(GetSessionTimeout() != 0);
    return response;
  } catch (...) {
    session->SetState(TqxSessionState::Invalid);
    throw;
  }
}

// The header names the session that stays, the "SessionID" parameter the one to be absorbed; both
// must be Active. From here on, data for the absorbed session is handled as the other's.
Ref<IqxDatagram> TqxDatagramDispatcher::BeginMergeSessions(const Ref<IqxDatagram>& request) {
  Ref<IqxSession> session = RequestSession(request);
  ExpectState(session, TqxSessionState::Active);
  Ref<IqxSession> merging = FindSession(request->GetParams()->GetValue("SessionID").AsString());
  zb::CheckCondition<EqxProtocol>(merging != nullptr, "Merging session is not found");
  ExpectState(merging, TqxSessionState::Active);
  merging->SetState(TqxSessionState::Merging);
  merging->SetMergedSession(session);
  return TqxDatagram::CreateResponse(request->GetHeader());
}

Ref<IqxDatagram> TqxDatagramDispatcher::EndMergeSessions(const Ref<IqxDatagram>& request) {
  Ref<IqxSession> session = RequestSession(request);
  ExpectState(session, TqxSessionState::Active);
  Ref<IqxSession> merging = FindSession(request->GetParams()->GetValue("SessionID").AsString());
  zb::CheckCondition<EqxProtocol>(merging != nullptr, "Merging session is not found");
  ExpectState(merging, TqxSessionState::Merging);
  // The connections must change over before the removal, because RemoveSession disconnects those
  // still listed under the old ID. If one is refused, the error leaves the old session in Merging.
  for (const ConnectionRef& connection :
       StreamConnectionsOf(GetTransmitter(), merging->GetSessionID()))
    zb::CheckCondition<EqxProtocol>(session->AttachConnection(connection), "Cannot attach session");
  merging->SetState(TqxSessionState::Invalid);
  merging->SetMergedSession(nullptr);
  RemoveSession(merging);
  return TqxDatagram::CreateResponse(request->GetHeader());
}

Ref<IqxDatagram> TqxDatagramDispatcher::SetConDirection(const Ref<IqxDatagram>& request) {
  Ref<IqxSession> session = RequestSession(request);
  ExpectState(session, TqxSessionState::Active);
  Ref<zb::IzbListOfValues> directions =
      zb::As<zb::IzbListOfValues>(request->GetParams()->GetValue("Directions").AsInterface());
  std::vector<ConnectionRef> connections =
      StreamConnectionsOf(GetTransmitter(), session->GetSessionID());
  zb::CheckCondition<EqxProtocol>(int32_t(connections.size()) == directions->GetCount(),
                                  "Connections don't match");
  try {
    // A direction set here before a missing ID raises is overwritten by the assignment by position
    // below.
    for (const ConnectionRef& connection : connections)
      connection->SetDirection(uint8_t(directions->GetValue(connection->GetID()).AsInteger()));
  } catch (...) {
    // Some connection's ID is not listed: hand out the listed directions by position,
    // walking the connections one way or the other.
    try {
      // One generator per thread, so pool tasks need no lock for it. With connections c0 and c1
      // and directions d0 and d1, one outcome gives c0 d0 and c1 d1, the other c1 d0 and c0 d1.
      static thread_local std::minstd_rand random{std::random_device{}()};
      if (random() & 1) std::reverse(connections.begin(), connections.end());
      for (size_t i = 0; i < connections.size(); ++i)
        connections[i]->SetDirection(
            uint8_t(directions->GetItem(int32_t(i))->GetValue().AsInteger()));
    } catch (...) {
    }
  }
  return TqxDatagram::CreateResponse(request->GetHeader());
}

Ref<IqxDatagram> TqxDatagramDispatcher::Logout(const Ref<IqxDatagram>& request) {
  Ref<IqxSession> session = RequestSession(request);
  Ref<IqxDatagram> response = TqxDatagram::CreateResponse(request->GetHeader());
  // The session is not removed here, because RunRequest still has to send the answer through it.
  // Idle and no longer restorable, it goes when its connection is lost.
  session->SetState(TqxSessionState::Idle);
  SessionImpl(session).SetRestorable(false);
  return response;
}

Ref<IqxDatagram> TqxDatagramDispatcher::RestoreSession(const Ref<IqxDatagram>& request) {
  Ref<IqxSession> session = RequestSession(request);
  // The flag comes from an earlier successful login, so a session that never completed one cannot
  // be restored. The items kept by ItemUndelivered are handed over again before the answer to this
  // request is made.
  zb::CheckCondition<EqxProtocol>(session->GetRestorable(), "Session restore error");
  SessionImpl(session).ResendUndeliveredItems();
  return TqxDatagram::CreateResponse(request->GetHeader());
}

}  // namespace qx
