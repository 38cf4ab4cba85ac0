/*
 * Carries datagrams over a session's connections and matches answers to the requests waiting for
 * them. A request first gets a handler, added to the session as a child named by the datagram ID;
 * its payload is then deflated and encrypted as the session is set, and handed to the transmitter.
 * Storing an answer in the handler wakes the caller, who may spin briefly before sleeping when the
 * shared lookout finds processors idle. Locks are taken in the order dispatcher, session, handler.
 * ReleaseWaiters settles the handlers with a null response, which a waiting caller sees as
 * EqxSessionLost.
 */
#include "transport/session.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

#include "classlib/base/defer.h"
#include "classlib/runtime/zb_exceptions.h"
#include "classlib/util/date_utils.h"
#include "platform/processor_load.h"
#include "transport/datagram_dispatcher.h"
#include "transport/payload_codec.h"

namespace qx {
namespace {

// Milliseconds between two checks of the session when the caller gives no positive limit and the
// session has no dispatcher to ask.
constexpr int32_t kDefaultWaitSlice = 1000;
// The processors' idle time, in processors, that lets callers look.
constexpr double kSpareProcessors = 0.5;
// The shared lookout a test installed, if any.
std::atomic<TResponseLookout*> g_installedLookout{nullptr};

// Create names a handler with this text and FindResponseHandler searches by it, so both must keep
// using the same form: request 42 is the child "42".
AnsiString HandlerName(int64_t datagramID) { return std::to_string(datagramID); }

// The number of the session's connections that the transmitter's communicator knows.
int32_t CountConnections(const Ref<IzbTCPStreamTransmitter>& transmitter,
                         const AnsiString& sessionID) {
  // A missing transmitter or communicator counts as no connections, so callers need no null check
  // of their own.
  if (!transmitter) return 0;
  Ref<IzbTransmitterCommunicator> communicator = transmitter->GetCommunicator();
  return communicator ? communicator->CountSessionConnections(sessionID) : 0;
}

}  // namespace

// ---- helpers ------------------------------------------------------------------------------

TqxSession& SessionImpl(const Ref<IqxSession>& session) {
  auto* impl = dynamic_cast<TqxSession*>(session.get());
  zb::ZbAssert(impl != nullptr, "Session object is not a TqxSession");
  return *impl;
}

Ref<IzbTCPStreamCommunicator> StreamCommunicatorOf(
    const Ref<IzbTCPStreamTransmitter>& transmitter) {
  if (!transmitter) return nullptr;
  return zb::Supports<IzbTCPStreamCommunicator>(transmitter->GetCommunicator());
}

std::vector<ConnectionRef> StreamConnectionsOf(const Ref<IzbTCPStreamTransmitter>& transmitter,
                                               const AnsiString& sessionID) {
  Ref<IzbTCPStreamCommunicator> communicator = StreamCommunicatorOf(transmitter);
  if (!communicator) return {};
  return communicator->GetSessionConnections(sessionID);
}

// The result is a fresh memory stream that nobody else holds, which is why the request and send
// paths may pass it on as their own and have it encrypted in place.
Ref<IQxDualStream> DatagramToStream(const Ref<IqxDatagram>& datagram) {
  Ref<zb::TMemStream> stream = zb::TMemStream::Create();
  zb::As<zb::IzbInterfacedObject>(datagram)->WriteToStream(*stream);
  stream->SetPosition(0);
  return stream;
}

void RaiseResponseError(IqxDatagram& response) { RaiseResponseError(Ref<IqxDatagram>(&response)); }

void RaiseResponseError(Ref<IqxDatagram> response) {
  std::unique_ptr<zb::Exception> error = response->GetException();
  // Gives up the datagram before raising. This frees it early only if the caller moved its
  // reference in, as ResponseFromStream does; the exception is owned separately by then.
  response = nullptr;
  if (error) error->RaiseMoved();  // the error's text is not copied again
  throw EqxProtocol("Server has returned an error without a description");
}

// ---- response handler ---------------------------------------------------------------------

Ref<TqxDatagramResponseHandler> TqxDatagramResponseHandler::Create(int64_t datagramID) {
  Ref<TqxDatagramResponseHandler> handler = zb::Construct<TqxDatagramResponseHandler>();
  handler->SetName(HandlerName(datagramID));
  return handler;
}

Ref<TqxSession> TqxDatagramResponseHandler::Session() {
  Ref<zb::IzbCollection> owner = GetOwner();
  // A handler removed from its session has no owner. The null returned here makes SessionAlive
  // false, which ends a wait still running on that handler.
  if (!owner) return nullptr;
  return Ref<TqxSession>(dynamic_cast<TqxSession*>(owner->GetImplementation()));
}

Ref<IQxDualStream> TqxDatagramResponseHandler::GetResponse() {
  return response_.With([](const Ref<IQxDualStream>& r) { return r; });
}

void TqxDatagramResponseHandler::SetResponse(const Ref<IQxDualStream>& response) {
  bool stored;
  // Stamped before the response is published under the lock, so a waiter that reads the response
  // there also sees its time; relaxed order is enough for that reason.
  storedAt_.store(TResponseLookout::Clock::now().time_since_epoch().count(),
                  std::memory_order_relaxed);
  {
    auto current = response_.Lock();
    stored = response && *current;
    if (!stored) *current = response;
    // A null response is a release and not an answer: it wakes the waiter with nothing to return,
    // and WaitForResponse then raises EqxSessionLost.
    if (!response) released_.store(true);
  }
  // The name is read outside the handler's lock: it takes the session's lock, which
  // ReleaseWaiters holds while it takes this one.
  if (stored) zb::ZbAssert(false, "Response for request #" + GetName() + " is already stored");
  // Set after the response is in place. The release order pairs with the acquire load in
  // AwaitBriefly, so a spinning caller that sees the flag finds the response too; the event serves
  // callers already asleep.
  settled_.store(true, std::memory_order_release);
  event_.Set();
}

TResponseLookout::TResponseLookout(bool enabled, double (*idleSeconds)() noexcept,
                                   uint32_t quickShare)
    : enabled_(enabled),
      idleSeconds_(idleSeconds ? idleSeconds : &zb::platform::AllowedProcessorsIdleSeconds),
      quickShare_(quickShare) {}

TResponseLookout& TResponseLookout::Shared() {
  if (TResponseLookout* installed = g_installedLookout.load(std::memory_order_acquire))
    return *installed;
  // The environment is read once, at the first call that finds no installed lookout. Only the
  // exact text "0" turns looking off; an unset variable or any other text leaves it on.
  static TResponseLookout own([] {
    const char* look = std::getenv("QX_RESPONSE_LOOK");
    return !look || std::string_view(look) != "0";
  }());
  return own;
}

// The pointer is not owned, so the lookout must outlive every wait that may have picked it up.
// Null brings back the built-in one.
void TResponseLookout::InstallShared(TResponseLookout* lookout) noexcept {
  g_installedLookout.store(lookout, std::memory_order_release);
}

// Decides whether the caller may spin for its answer. True leaves looking_ set, so the caller must
// call EndLook afterwards; false leaves nothing to undo.
bool TResponseLookout::BeginLook(Clock::time_point now) noexcept {
  // Spinning pays only while at least half of the recent answers, by the weighted share kept in
  // Answered, came quickly.
  if (!enabled_ || quickShare_.load(std::memory_order_relaxed) < kWhole / 2) return false;
  // WaitForResponse calls BeginWait first, so a count of 1 is the caller itself; with more callers
  // waiting, nobody starts to spin.
  if (waiting_.load(std::memory_order_relaxed) > 1) return false;
  // Admits one looker at a time. The flag also guards readAt_, idleAt_ and spare_, which are plain
  // fields: its acquire and release hand them from one looker to the next.
  if (looking_.exchange(true, std::memory_order_acquire)) return false;
  if (now - readAt_ >= kIdleReading) {
    const double idle = idleSeconds_();
    const double seconds = std::chrono::duration<double>(now - readAt_).count();
    // Compares the idle time gained since the last reading with half a processor over the same
    // span: after 10 ms, at least 5 ms must have been gained. A negative reading, old or new,
    // means no spare. The verdict holds until kIdleReading has passed again.
    spare_ = idle >= 0 && idleAt_ >= 0 && idle - idleAt_ >= kSpareProcessors * seconds;
    idleAt_ = idle;
    readAt_ = now;
  }
  if (spare_) return true;
  looking_.store(false, std::memory_order_release);
  return false;
}

void TResponseLookout::EndLook() noexcept { looking_.store(false, std::memory_order_release); }

void TResponseLookout::Answered(bool quickly) noexcept {
  const uint32_t share = quickShare_.load(std::memory_order_relaxed);
  // Moves the share an eighth of the way towards kWhole or towards 0, so it stays within that
  // range. From kWhole, five slow answers leave about 51 percent and the sixth about 45, which
  // stops the looking; from 0, about six quick ones allow it again.
  quickShare_.store(quickly ? share + ((kWhole - share) >> 3) : share - (share >> 3),
                    std::memory_order_relaxed);
}

void TqxDatagramResponseHandler::AwaitBriefly(TResponseLookout::Clock::time_point start) const {
  // Most answers of a server near by come back within a loopback round trip and the
  // server's work on a small request: looking for one that long, the caller is still awake
  // when it comes, and the answer's path is spared the wake-up of a sleeping thread. Bounded,
  // so a slow request costs the caller no more than that much processor time before it
  // sleeps on the event. The caller does not yield: a thread that yields stays ready to run,
  // so the answer does not wake it, and on a busy processor it would wait out another
  // program's time slice.
  for (unsigned i = 1;; ++i) {
    if (settled_.load(std::memory_order_acquire)) return;
    zb::CpuRelax();
    // The clock is read once in 16 passes, so the look can overrun kLook by a few pauses. The span
    // counts from the start of the wait, so time spent in BeginLook is part of it.
    if (i % 16 == 0 && TResponseLookout::Clock::now() - start >= TResponseLookout::kLook) return;
  }
}

// Tells whether an answer can still come: the transmitter runs and the session has a connection,
// or it is restorable and its loss is unhandled or younger than kRestoreWaitSeconds.
// SecondsSinceLost gives -1 when no loss is stamped, which the last test takes as not alive.
bool TqxDatagramResponseHandler::SessionAlive() {
  Ref<TqxSession> session = Session();
  if (!session) return false;
  Ref<IzbTCPStreamTransmitter> transmitter = session->GetTransmitter();
  if (!transmitter || !transmitter->GetRunning()) return false;
  if (CountConnections(transmitter, session->GetSessionID()) > 0) return true;
  if (!session->GetRestorable()) return false;
  // The last connection has gone but its loss is not handled yet (that makes the session
  // idle and stamps the time, or removes it): the session is not lost so far.
  if (session->GetState() == TqxSessionState::Active) return true;
  int64_t lost = session->SecondsSinceLost();
  return lost >= 0 && lost < kRestoreWaitSeconds;
}

// With 0 it waits slice after slice until the answer, a release, a lost session or a stop request.
// Any other value gives one wait on the event: 250 waits up to 250 ms, a negative value one
// default slice. Null comes back only from such a limited wait, while the session is still alive.
Ref<IQxDualStream> TqxDatagramResponseHandler::WaitForResponse(int32_t milliseconds) {
  Ref<TqxSession> session = Session();  // held for the whole wait
  Ref<TqxDatagramDispatcher> dispatcher = session ? session->Dispatcher() : nullptr;
  int32_t slice = milliseconds;
  if (slice <= 0) slice = dispatcher ? dispatcher->WaitSlice() : kDefaultWaitSlice;

  Ref<IQxDualStream> response;
  TResponseLookout& lookout = TResponseLookout::Shared();
  lookout.BeginWait();
  // Deferred so that the count of waiting callers is put right on the raising path too.
  zb::Defer waited([&] { lookout.EndWait(); });
  const auto start = TResponseLookout::Clock::now();
  if (lookout.BeginLook(start)) {
    AwaitBriefly(start);
    lookout.EndLook();
  }
  for (;;) {
    // Checked once per pass, so a stop request may go unnoticed until the current slice ends.
    if (zb::CurrentTaskID() != 0 && zb::CurrentTaskIsStopping()) break;
    if ((response = GetResponse())) break;
    if (released_.load() || !SessionAlive()) break;
    event_.WaitFor(slice);
    if (dispatcher) dispatcher->ResponseWaitTick();
    response = GetResponse();
    if (milliseconds != 0 || response) break;
  }

  if (response) {
    // Measured up to the storing of the answer, not to the caller's waking, so a slept wait can
    // also count as quick and let the share recover. An answer stored before the wait began gives
    // a negative time and counts as quick.
    const TResponseLookout::Clock::duration took(storedAt_.load(std::memory_order_relaxed) -
                                                 start.time_since_epoch().count());
    lookout.Answered(took <= TResponseLookout::kLook);
  }
  // The handler leaves the session once its request is finished. After a mere time-out it stays,
  // so a late answer still finds it and WaitStreamResponse can collect it by ID.
  if (milliseconds == 0 || response || released_.load() || !SessionAlive()) {
    if (session) session->RemoveChild(Ref<zb::IzbInterfacedObject>(this));
    if (!response) throw EqxSessionLost("Client request was not successfully executed");
  }
  return response;
}

// ---- session ------------------------------------------------------------------------------

Ref<TqxSession> TqxSession::Create(const AnsiString& sessionID) {
  Ref<TqxSession> session = zb::Construct<TqxSession>();
  session->SetName(sessionID);
  return session;
}

TqxSession::~TqxSession() {
  // An exception leaving a destructor would end the process, so whatever the release raises is
  // dropped here.
  try {
    ReleaseWaiters();
  } catch (...) {
  }
}

Ref<TqxDatagramDispatcher> TqxSession::Dispatcher() {
  Ref<zb::IzbCollection> owner = GetOwner();
  if (!owner) return nullptr;
  return Ref<TqxDatagramDispatcher>(
      dynamic_cast<TqxDatagramDispatcher*>(owner->GetImplementation()));
}

double TqxSession::Now() {
  Ref<TqxDatagramDispatcher> dispatcher = Dispatcher();
  return dispatcher ? dispatcher->Now() : zb::Now();
}

// Returns -1 while no loss is stamped. Times count in days, and a present-day value resolves only
// about 6e-7 seconds, so a loss exactly 5 seconds ago may compute as 4.9999995; the addend lifts
// it to 5, while 2.5 still gives 2.
int64_t TqxSession::SecondsSinceLost() {
  double lost = GetLostTime();
  if (lost == 0) return -1;
  // Whole seconds; the small addend absorbs the rounding of TDateTime arithmetic.
  return int64_t(std::floor((Now() - lost) * 86400.0 + 1e-6));
}

void TqxSession::MarkLost() {
  double now = Now();
  auto fields = fields_.Lock();
  // Keeps the first stamp, so repeated reports of one loss do not extend the time allowed for
  // restoring.
  if (fields->lostTime == 0) fields->lostTime = now;
}

void TqxSession::SetState(TqxSessionState value) {
  // The clock is asked before fields_ is locked, because Now goes through the dispatcher; the
  // notice to the dispatcher below likewise runs after the lock is gone.
  double now = Now();
  TqxSessionState old = state_.exchange(value);
  {
    auto fields = fields_.Lock();
    if (old == TqxSessionState::Active && value == TqxSessionState::Idle)
      fields->lostTime = now;
    else if (EndsLoss(value))
      fields->lostTime = 0;
  }
  // Setting the same state again may still clear the loss time above, but the dispatcher hears
  // only of real changes.
  if (old == value) return;
  if (Ref<TqxDatagramDispatcher> dispatcher = Dispatcher())
    dispatcher->SessionStateChanged(Ref<IqxSession>(this), old);
}

Ref<IqxSession> TqxSession::GetMergedSession() { return Read(&Fields::mergedSession); }

void TqxSession::SetMergedSession(const Ref<IqxSession>& value) {
  // Must be declared before the lock: locals are destroyed in reverse order, so the old session's
  // last reference, if this is it, is dropped with fields_ unlocked.
  Ref<IqxSession> previous;  // let go after the lock
  auto fields = fields_.Lock();
  previous = std::exchange(fields->mergedSession, value);
}

AnsiString TqxSession::GetUser() { return Read(&Fields::user); }

void TqxSession::SetUser(const AnsiString& value) { Write(&Fields::user, value); }

AnsiString TqxSession::GetPassword() { return Read(&Fields::password); }

void TqxSession::SetPassword(const AnsiString& value) { Write(&Fields::password, value); }

AnsiString TqxSession::GetAppID() { return Read(&Fields::appID); }

void TqxSession::SetAppID(const AnsiString& value) { Write(&Fields::appID, value); }

void TqxSession::SetEncryptionType(uint8_t value) {
  // Setting the current type again keeps the existing wrapper. Type 1 gets a Blowfish wrapper; any
  // other value leaves it null, which the payload routines take as no encryption. After the swap
  // the old wrapper is let go outside the lock.
  if (encryptionType_.exchange(value) == value) return;
  Ref<IzbCryptoApiWrapper> wrapper;
  if (value == 1) wrapper = zb::Construct<TzbCryptoApiWrapperBlowfish>();
  fields_.Lock()->crypto.swap(wrapper);
}

Ref<IzbCryptoApiWrapper> TqxSession::GetCryptoWrapper() { return Read(&Fields::crypto); }

double TqxSession::GetLostTime() { return Read(&Fields::lostTime); }

double TqxSession::GetLastActivity() { return Read(&Fields::lastActivity); }

void TqxSession::SetLastActivity(double value) { Write(&Fields::lastActivity, value); }

Ref<IzbTCPStreamTransmitter> TqxSession::GetTransmitter() {
  Ref<TqxDatagramDispatcher> dispatcher = Dispatcher();
  return dispatcher ? dispatcher->GetTransmitter() : nullptr;
}

int32_t TqxSession::GetConnectionCount() {
  return CountConnections(GetTransmitter(), GetSessionID());
}

AnsiString TqxSession::GetRemoteAddress() {
  std::vector<ConnectionRef> connections = StreamConnectionsOf(GetTransmitter(), GetSessionID());
  // Uses the first connection's host; without connections the address is empty.
  return connections.empty() ? AnsiString() : connections.front()->GetHost();
}

// Binds a connection to this session by giving it the session's ID. A connection that now belongs
// to another session of the dispatcher moves over only if application, user and host all match;
// otherwise it stays unchanged and the result is false. Both locks are held from the lookup to the
// new ID, so neither session changes in between.
bool TqxSession::AttachConnection(const Ref<IzbTCPSocket>& connection) {
  if (!connection) return false;
  // The dispatcher's lock comes before the session's (a session's name is read under its
  // owner's lock).
  Ref<TqxDatagramDispatcher> dispatcher = Dispatcher();
  std::unique_lock<std::recursive_mutex> ownerGuard;
  if (dispatcher) ownerGuard = std::unique_lock<std::recursive_mutex>(dispatcher->Mutex());
  std::lock_guard<std::recursive_mutex> guard(Mutex());
  Ref<IqxSession> current =
      dispatcher ? dispatcher->FindSession(connection->GetSessionID()) : nullptr;
  if (current && current.get() != static_cast<IqxSession*>(this)) {
    if (current->GetAppID() != GetAppID() || current->GetUser() != GetUser() ||
        connection->GetHost() != GetRemoteAddress())
      return false;
  }
  connection->SetSessionID(GetSessionID());
  return true;
}

// Deflates first and encrypts second, since encrypted bytes hardly compress. Without inPlace the
// caller's stream is not offered for overwriting. With level 0 and no wrapper, or during the
// handshake, the same stream comes back rewound, not a copy.
Ref<IQxDualStream> TqxSession::EncodePayload(const Ref<IQxDualStream>& stream, bool inPlace) {
  stream->SetPosition(0);
  if (InHandshake(GetState())) return stream;
  Ref<IQxDualStream> result = stream;
  if (uint8_t level = GetCompressionLevel()) {
    Ref<IQxDualStream> packed = zb::TMemStream::Create();
    DeflateStream(*result, *packed, level);
    result = packed;
    inPlace = true;  // the packed bytes are ours
  }
  if (Ref<IzbCryptoApiWrapper> crypto = GetCryptoWrapper())
    result = inPlace ? crypto->EncryptOwnStream(result) : crypto->EncryptStream(result);
  result->SetPosition(0);
  return result;
}

// Undoes EncodePayload in reverse order: decrypt, then inflate within the process-wide limits.
// Only the Handshake state passes payloads through, so decoding starts as soon as the state is
// HandshakeAnswered.
Ref<IQxDualStream> TqxSession::DecodePayload(const Ref<IQxDualStream>& stream, bool inPlace) {
  stream->SetPosition(0);
  if (GetState() == TqxSessionState::Handshake) return stream;
  Ref<IQxDualStream> result = stream;
  if (Ref<IzbCryptoApiWrapper> crypto = GetCryptoWrapper())
    result = inPlace ? crypto->DecryptOwnStream(result) : crypto->DecryptStream(result);
  if (GetCompressionLevel() != 0) {
    result->SetPosition(0);
    result = InflatePayload(*result);
  }
  result->SetPosition(0);
  return result;
}

void TqxSession::SendStream(const Ref<IQxDualStream>& stream,
                            const Ref<IqxDatagramHeader>& header) {
  // A missing header is read from the stream now, because the encoded payload no longer shows it.
  // The stream stays the caller's, hence false for own.
  SendPayload(stream, header ? header : TqxDatagram::ReadHeader(*stream), false);
}

void TqxSession::SendPayload(Ref<IQxDualStream> stream, const Ref<IqxDatagramHeader>& header,
                             bool own) {
  const char kind = header->GetResponseFlag() ? 'R' : 'M';
  Ref<IzbTCPStreamTransmitter> transmitter = GetTransmitter();
  // Checked before encoding, so a session without a transmitter fails with the stream's bytes
  // untouched.
  if (!transmitter) throw EqxProtocol("Session is not active");
  stream = EncodePayload(stream, own);
  // The transmitter's header is "ZBR" for a response and "ZBM" for other datagrams.
  transmitter->Send(GetSessionID(), AnsiString("ZB") + kind, stream);
}

void TqxSession::SendDatagram(const Ref<IqxDatagram>& datagram) {
  Ref<IqxDatagramHeader> header = datagram->GetHeader();
  if (header->GetSessionID() != GetSessionID())
    throw EqxProtocol("Datagram does not belong to specified session");
  Ref<IQxDualStream> stream = DatagramToStream(datagram);
  // The state changes before the answer is sent, since the peer's next payload can arrive right
  // after it and DecodePayload must already decode that one.
  if (GetState() == TqxSessionState::Handshake && header->GetResponseFlag())
    SetState(TqxSessionState::HandshakeAnswered);
  SendPayload(std::move(stream), header, true);
}

Ref<TqxDatagramResponseHandler> TqxSession::FindResponseHandler(int64_t datagramID) {
  Ref<zb::IzbNamedObject> child = FindChildByName(HandlerName(datagramID));
  if (!child) return nullptr;
  return Ref<TqxDatagramResponseHandler>(
      dynamic_cast<TqxDatagramResponseHandler*>(child->GetImplementation()));
}

namespace {

// Sends a request with `send` and, when asked, waits for its answer (`wait` as the
// handler's WaitForResponse takes it; none: not waited for). The handler exists
// before the request leaves, so an early answer finds it; the wait is on that handler, not
// on a search by ID, so a connection lost in between (which removes the session's handlers)
// ends the wait as a lost session.
template <class Send>
Ref<IQxDualStream> SendAndWait(TqxSession& session, int64_t datagramID, std::optional<int32_t> wait,
                               Send&& send) {
  Ref<TqxDatagramResponseHandler> handler = TqxDatagramResponseHandler::Create(datagramID);
  session.AddChild(handler);
  try {
    send();
  } catch (...) {
    // After a failed send no answer will come, and the handler would otherwise remain in the
    // session under this ID.
    session.RemoveChild(handler);
    throw;
  }
  // Without a wait the handler stays in the session, where WaitStreamResponse can pick it up later
  // by its ID.
  if (!wait) return nullptr;
  return handler->WaitForResponse(*wait);
}

// The wait of a request sent with `wait`: without a time limit, or none.
std::optional<int32_t> UntimedIf(bool wait) {
  return wait ? std::optional<int32_t>(0) : std::nullopt;
}

}  // namespace

Ref<IQxDualStream> TqxSession::SendStreamRequest(const Ref<IQxDualStream>& stream, bool wait,
                                                 int64_t datagramID) {
  return SendAndWait(*this, datagramID, UntimedIf(wait), [&] { SendStream(stream, nullptr); });
}

Ref<IQxDualStream> TqxSession::SendOwnStreamRequest(Ref<IQxDualStream> stream,
                                                    const Ref<IqxDatagramHeader>& header,
                                                    std::optional<int32_t> wait) {
  return SendAndWait(*this, header->GetDatagramID(), wait,
                     [&] { SendPayload(std::move(stream), header, true); });
}

// Turns a null stream into a null datagram, which means either not waited for or timed out. An
// answer that carries an error is raised and never returned.
Ref<IqxDatagram> TqxSession::ResponseFromStream(Ref<IQxDualStream> stream) {
  if (!stream) return nullptr;
  Ref<IqxDatagram> response = TqxDatagram::CreateFromStream(*stream);
  stream = nullptr;
  if (response->HasError()) RaiseResponseError(std::move(response));
  return response;
}

Ref<IqxDatagram> TqxSession::SendRequest(const Ref<IqxDatagram>& datagram, bool wait) {
  return ResponseFromStream(
      SendOwnStreamRequest(DatagramToStream(datagram), datagram->GetHeader(), UntimedIf(wait)));
}

Ref<IqxDatagram> TqxSession::SendRequestTimeout(const Ref<IqxDatagram>& datagram,
                                                int32_t milliseconds) {
  // Null can only mean a time-out here, as a lost session raises inside the wait. The handler is
  // still in the session, so WaitResponse may collect the late answer. A limit of 0 waits without
  // end.
  Ref<IqxDatagram> response = ResponseFromStream(
      SendOwnStreamRequest(DatagramToStream(datagram), datagram->GetHeader(), milliseconds));
  if (!response)
    throw EqxRequestTimeOut("Server has not responded on client request within timeout");
  return response;
}

Ref<IQxDualStream> TqxSession::WaitStreamResponse(int32_t milliseconds, int64_t datagramID) {
  Ref<TqxDatagramResponseHandler> handler = FindResponseHandler(datagramID);
  // Also raised for an answer already collected, since WaitForResponse removes the handler with
  // it.
  if (!handler) throw EqxProtocol("Cannot find request #" + HandlerName(datagramID));
  return handler->WaitForResponse(milliseconds);
}

Ref<IqxDatagram> TqxSession::WaitResponse(int32_t milliseconds, int64_t datagramID) {
  return ResponseFromStream(WaitStreamResponse(milliseconds, datagramID));
}

void TqxSession::ReleaseWaiters() {
  // The session's lock is held throughout, so no handler can be added between the release and the
  // removal and then vanish without waking its waiter.
  std::lock_guard<std::recursive_mutex> guard(Mutex());
  for (const Ref<zb::IInterface>& child : Snapshot())
    if (auto* handler = dynamic_cast<TqxDatagramResponseHandler*>(child.get()))
      handler->SetResponse(nullptr);
  RemoveAllChildren();
}

void TqxSession::AddUndeliveredItem(const Ref<IzbStreamQueueItem>& item) {
  undelivered_.Lock()->push_back(item);
}

void TqxSession::ResendUndeliveredItems() {
  Ref<IzbTCPStreamTransmitter> transmitter = GetTransmitter();
  // Unless the session is active and has a transmitter, the items stay queued for a later call.
  if (!transmitter || GetState() != TqxSessionState::Active) return;
  auto undelivered = undelivered_.Lock();
  // Items go out in the order they were added, with their stored header and data and without
  // another pass through EncodePayload. The list stays locked while sending, so an item added
  // meanwhile waits and is not wiped by the clear.
  for (const Ref<IzbStreamQueueItem>& item : *undelivered)
    transmitter->Send(GetSessionID(), item->GetHeader(), item->GetData());
  undelivered->clear();
}

}  // namespace qx
