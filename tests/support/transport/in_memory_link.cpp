/*
 * Two communicators, one for the client and one for the server, exchange messages through a single
 * worker thread instead of sockets. StartSend marks a connection busy and queues a delivery job;
 * the worker offers the header and then the data to the other side's events, frees the sender and
 * reports DataSent. Disconnected events use the same queue, while Connected is raised directly on
 * the thread that calls Connect. Flush lets a test wait for the queued work. OpenClientSession
 * runs the handshake and login over such a connection.
 */
#include "support/transport/in_memory_link.h"

#include <algorithm>

#ifndef QX_IN_MEMORY_LINK_WITHOUT_GTEST
#include <gtest/gtest.h>
#endif

#include "classlib/util/basic_utils.h"
#include "transport/session.h"
#include "transport/transport_startup.h"

namespace qx::test {

#ifndef QX_IN_MEMORY_LINK_WITHOUT_GTEST
bool InstallTransportEnvironment() {
  class TransportEnvironment : public ::testing::Environment {
   public:
    void SetUp() override { InitTransport(); }
  };
  // The static makes repeated calls register the environment once. GoogleTest takes ownership of
  // the object and runs its SetUp when the tests start, so the call has to come before
  // RUN_ALL_TESTS.
  static const bool installed = [] {
    ::testing::AddGlobalTestEnvironment(new TransportEnvironment);
    return true;
  }();
  return installed;
}
#endif

// ---- connection ---------------------------------------------------------------------------

void* TInMemoryConnection::QueryInterface(const zb::Guid& iid) noexcept {
  // Each cast picks the base subobject that belongs to the requested interface. Returning plain
  // `this` would give a wrong address for some of them, as a void pointer is not adjusted
  // afterwards.
  if (iid == IzbTransmitterConnection::IID) return static_cast<IzbTransmitterConnection*>(this);
  if (iid == IzbSocket::IID) return static_cast<IzbSocket*>(this);
  if (iid == IzbTCPSocket::IID) return static_cast<IzbTCPSocket*>(this);
  if (iid == IzbTCPStreamAsyncConnection::IID)
    return static_cast<IzbTCPStreamAsyncConnection*>(this);
  return zb::TInterfacedObject::QueryInterface(iid);
}

AnsiString TInMemoryConnection::GetID() {
  std::lock_guard<std::mutex> guard(lock_);
  return id_;
}

void TInMemoryConnection::SetID(const AnsiString& id) {
  std::lock_guard<std::mutex> guard(lock_);
  id_ = id;
}

AnsiString TInMemoryConnection::GetSessionID() {
  std::lock_guard<std::mutex> guard(lock_);
  return sessionId_;
}

void TInMemoryConnection::SetSessionID(const AnsiString& sessionId) {
  std::lock_guard<std::mutex> guard(lock_);
  sessionId_ = sessionId;
}

bool TInMemoryConnection::GetConnected() {
  std::lock_guard<std::mutex> guard(lock_);
  return !closed_;
}

bool TInMemoryConnection::StartSend(const Ref<IQxDualStream>& data, const AnsiString& header) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Testing and setting busy_ under one lock lets just one of two competing senders through; the
    // other gets false, as does a sender on a closed connection. The flag stays set until the
    // worker has processed the message.
    if (busy_ || closed_) return false;
    busy_ = true;
  }
  return link_->Deliver(*this, data, header);
}

// ---- communicator -------------------------------------------------------------------------

class TInMemoryCommunicator::StreamView : public virtual IzbTCPStreamCommunicator {
 public:
  explicit StreamView(TInMemoryCommunicator& outer) : outer_(outer) {}
  ~StreamView() override = default;

  // The view has no count of its own: a reference to it counts for the communicator that owns it,
  // so the two live and die together, and QueryInterface gives the same answers from either.
  int32_t AddRef() noexcept override { return outer_.AddRef(); }
  int32_t Release() noexcept override { return outer_.Release(); }
  void* QueryInterface(const zb::Guid& iid) noexcept override { return outer_.QueryInterface(iid); }

  int32_t GetConnectionCount() override { return int32_t(outer_.Connections().size()); }
  int32_t GetTimeout() override { return 120; }
  void SetTimeout(int32_t) override {}
  ConnectionRef GetConnection(int32_t index) override {
    auto all = outer_.Connections();
    // The index applies to a copy of the list taken just now, so a connection closed meanwhile can
    // shift later indexes between calls. An index out of range gives null.
    return index >= 0 && size_t(index) < all.size() ? ConnectionRef(all[size_t(index)]) : nullptr;
  }
  ConnectionRef FindConnection(const AnsiString& connectionId) override {
    for (const auto& c : outer_.Connections())
      if (c->GetID() == connectionId) return c;
    return nullptr;
  }
  std::vector<ConnectionRef> GetConnections() override {
    auto all = outer_.Connections();
    return {all.begin(), all.end()};
  }
  void Disconnect(const AnsiString& connectionId) override {
    // An unknown ID does nothing. A known one closes both ends of the pair, not just this side's.
    if (ConnectionRef c = FindConnection(connectionId))
      outer_.link_->Close(dynamic_cast<TInMemoryConnection&>(*c));
  }
  TOnDataSent GetOnDataSent() override { return nullptr; }
  TOnCheckHeader GetOnCheckHeader() override { return nullptr; }
  TOnDataReceived GetOnDataReceived() override { return nullptr; }
  void SetOnDataSent(TOnDataSent) override {}
  void SetOnDataReceived(TOnDataReceived) override {}
  void SetOnCheckHeader(TOnCheckHeader) override {}
  TOnConnectionEvent GetOnConnect() override { return nullptr; }
  void SetOnConnect(TOnConnectionEvent) override {}
  TOnConnectionEvent GetOnDisconnect() override { return nullptr; }
  void SetOnDisconnect(TOnConnectionEvent) override {}
  std::vector<ConnectionRef> GetSessionConnections(const AnsiString& sessionId) override {
    std::vector<ConnectionRef> result;
    for (const auto& c : outer_.Connections())
      if (c->GetSessionID() == sessionId) result.push_back(c);
    return result;
  }
  void ReassignSession(const AnsiString& oldSessionId, const AnsiString& newSessionId) override {
    for (const auto& c : outer_.Connections())
      if (c->GetSessionID() == oldSessionId) c->SetSessionID(newSessionId);
  }

 private:
  TInMemoryCommunicator& outer_;
};

// Defined here because destroying view_ needs the complete StreamView class, which is known only
// in this source file.
TInMemoryCommunicator::~TInMemoryCommunicator() = default;

void* TInMemoryCommunicator::QueryInterface(const zb::Guid& iid) noexcept {
  if (iid == IzbTransmitterCommunicator::IID) return static_cast<IzbTransmitterCommunicator*>(this);
  if (iid == IzbTCPStreamCommunicator::IID)
    return static_cast<IzbTCPStreamCommunicator*>(view_.get());
  return zb::TInterfacedObject::QueryInterface(iid);
}

TransmitterConnections TInMemoryCommunicator::GetSessionConnections(const AnsiString& sessionID) {
  TransmitterConnections result;
  for (const auto& c : Connections())
    if (c->GetSessionID() == sessionID) result.push_back(c);
  return result;
}

void TInMemoryCommunicator::SetEvents(std::shared_ptr<IzbTransmitterEvents> events) {
  std::lock_guard<std::mutex> guard(lock_);
  events_ = std::move(events);
}

std::shared_ptr<IzbTransmitterEvents> TInMemoryCommunicator::Events() {
  std::lock_guard<std::mutex> guard(lock_);
  // The caller gets a shared copy and makes its calls outside the lock. The events object
  // therefore survives a SetEvents in the middle of a call, and a handler may use the communicator
  // without deadlock.
  return events_;
}

std::vector<Ref<TInMemoryConnection>> TInMemoryCommunicator::Connections() {
  std::lock_guard<std::mutex> guard(lock_);
  return connections_;
}

// ---- link ---------------------------------------------------------------------------------

InMemoryLink::InMemoryLink() {
  for (Ref<TInMemoryCommunicator>* side : {&client_, &server_}) {
    *side = zb::Construct<TInMemoryCommunicator>();
    (*side)->link_ = this;
    (*side)->view_ = std::make_unique<TInMemoryCommunicator::StreamView>(**side);
  }
  // Started last, so the worker never sees a half-built side.
  worker_ = std::thread([this] { Run(); });
}

InMemoryLink::~InMemoryLink() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Set under the lock so the worker cannot miss it between testing its condition and going to
    // sleep. Jobs still queued are dropped, not run.
    stop_ = true;
  }
  changed_.notify_all();
  worker_.join();
  jobs_.clear();
  // Only after the join, when no job can be using the events or connections. Clearing them also
  // frees what they hold if someone still has a reference to a communicator.
  for (auto* side : {client_.get(), server_.get()}) {
    std::lock_guard<std::mutex> guard(side->lock_);
    side->events_.reset();
    side->connections_.clear();
  }
}

InMemoryLink::Pair InMemoryLink::Connect(const AnsiString& clientHost,
                                         const AnsiString& serverHost) {
  Pair pair{zb::Construct<TInMemoryConnection>(), zb::Construct<TInMemoryConnection>()};
  auto setUp = [this](TInMemoryConnection& c, TInMemoryCommunicator& side,
                      TInMemoryConnection& peer, const AnsiString& host) {
    c.link_ = this;
    c.side_ = &side;
    c.peer_ = &peer;
    c.host_ = host;
    // Each end gets an ID of its own, so the client's and the server's connection IDs differ
    // within a pair.
    c.id_ = zb::GetUniqueID();
    std::lock_guard<std::mutex> guard(side.lock_);
    side.connections_.push_back(Ref<TInMemoryConnection>(&c));
  };
  setUp(*pair.client, *client_, *pair.server, clientHost);
  setUp(*pair.server, *server_, *pair.client, serverHost);
  {
    std::lock_guard<std::mutex> guard(lock_);
    // The peers point at each other with bare pointers. The reference kept here holds both ends
    // alive after Close has taken them out of their communicators.
    pairs_.push_back(pair);
  }
  // Both ends are fully wired and listed by now, so a handler may send at once. The client side is
  // told first.
  for (const auto& c : {pair.client, pair.server})
    if (auto events = c->side_->Events()) events->Connected(c);
  return pair;
}

void InMemoryLink::Close(TInMemoryConnection& connection) {
  std::vector<Ref<TInMemoryConnection>> closed;
  for (TInMemoryConnection* c : {&connection, connection.peer_}) {
    {
      std::lock_guard<std::mutex> guard(c->lock_);
      // An end that is already closed is skipped, so closing twice, or from both sides, raises
      // Disconnected once per end.
      if (c->closed_) continue;
      c->closed_ = true;
    }
    std::lock_guard<std::mutex> guard(c->side_->lock_);
    std::erase_if(c->side_->connections_, [c](const auto& r) { return r.get() == c; });
    closed.push_back(Ref<TInMemoryConnection>(c));
  }
  for (const auto& c : closed)
    Post([c] {
      if (auto events = c->side_->Events()) events->Disconnected(c);
    });
}

void InMemoryLink::SetObserver(Observer observer) {
  std::lock_guard<std::mutex> guard(observerLock_);
  observer_ = std::move(observer);
}

void InMemoryLink::Flush() {
  std::unique_lock<std::mutex> guard(lock_);
  // Only jobs posted before this point are awaited: with 5 posted and 3 done it returns at 5, even
  // if one of them posts a sixth. Never call it from a handler on the worker, whose own job counts
  // as done only after it returns.
  int64_t target = posted_;
  changed_.wait(guard, [&] { return done_ >= target || stop_; });
}

bool InMemoryLink::Deliver(TInMemoryConnection& from, const Ref<IQxDualStream>& data,
                           const AnsiString& header) {
  // The content is copied at the time of the call, so the sender may change its stream afterwards
  // without altering what arrives. No stream is delivered as an empty body.
  std::string body = data ? data->GetAsString() : std::string();
  Ref<TInMemoryConnection> sender(&from);
  Post([this, sender, data, header, body] {
    const bool fromClient = sender->side_ == client_.get();
    {
      std::lock_guard<std::mutex> guard(observerLock_);
      // The observer sees messages that the receiver later refuses or is too closed to get. It
      // runs under observerLock_, so it must not call SetObserver.
      if (observer_) observer_(fromClient, header, body);
    }
    TInMemoryConnection* receiver = sender->peer_;
    // Checked at delivery, not at sending: a message queued before Close but reached after it is
    // dropped. The sender still gets DataSent, as it does when CheckHeader refuses.
    if (receiver->GetConnected()) {
      if (auto events = receiver->side_->Events()) {
        bool accept = true;
        Ref<TInMemoryConnection> r(receiver);
        events->CheckHeader(r, header, accept);
        if (accept) {
          // The receiver reads a stream of its own, while DataSent below hands the sender its
          // original one.
          Ref<zb::TMemStream> copy = zb::TMemStream::Create();
          copy->SetAsString(body);
          events->DataReceived(r, header, copy);
        }
      }
    }
    {
      std::lock_guard<std::mutex> guard(sender->lock_);
      // Cleared before DataSent so that its handler can start the next send on the same
      // connection.
      sender->busy_ = false;
    }
    if (auto events = sender->side_->Events()) events->DataSent(sender, header, false, data);
  });
  return true;
}

void InMemoryLink::Post(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    jobs_.push_back(std::move(job));
    // Counted together with the push, so the total that Flush reads matches the queue.
    ++posted_;
  }
  changed_.notify_all();
}

void InMemoryLink::Run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> guard(lock_);
      changed_.wait(guard, [this] { return stop_ || !jobs_.empty(); });
      // Tested before the queue, so stopping wins over waiting jobs.
      if (stop_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    try {
      // Run without the lock, so a job can post further jobs. An exception ends that job alone; it
      // still counts as done, or Flush would wait forever.
      job();
    } catch (...) {
    }
    {
      std::lock_guard<std::mutex> guard(lock_);
      ++done_;
    }
    changed_.notify_all();
  }
}

// ---- client login -------------------------------------------------------------------------

Ref<IqxSession> OpenClientSession(IqxDatagramDispatcher& client, InMemoryLink& link,
                                  const ClientLogin& login, InMemoryLink::Pair* connection) {
  InMemoryLink::Pair pair = link.Connect();
  if (connection) *connection = pair;
  if (!login.sessionID.empty()) pair.client->SetSessionID(login.sessionID);
  AnsiString sessionID = pair.client->GetSessionID();
  // A session already known under the connection's session ID is reused, so a second connection
  // can join it by giving that ID in the login.
  Ref<IqxSession> session = client.FindSession(sessionID);
  if (!session) session = client.CreateSession(sessionID);
  session->SetEncryptionType(login.encryptionType);
  session->SetState(TqxSessionState::Handshake);

  Ref<TqxDatagram> handshake = TqxDatagram::Create("Transport.Handshake");
  handshake->GetHeader()->SetSessionID(sessionID);
  auto params = handshake->GetParams();
  params->AddValue("ConnectionID", pair.client->GetID());
  params->AddValue("AppID", login.appID);
  params->AddValue("EncryptionType", int8_t(login.encryptionType));
  params->AddValue("CompressionLevel", uint8_t(login.compressionLevel));
  // With encryption type 1 the client sends its public key and the answer brings the session key,
  // which is installed before the login request that carries the password.
  if (login.encryptionType == 1) {
    params->AddValue("PublicKey", zb::Variant(session->GetCryptoWrapper()->GetPublicKey()));
  }
  Ref<IqxDatagram> answer = session->SendRequestTimeout(handshake, 30000);
  auto values = answer->GetParams();
  // The level in the answer is the one used, whatever the client asked for.
  session->SetCompressionLevel(uint8_t(values->GetValue("CompressionLevel").AsInteger()));
  if (login.encryptionType == 1)
    session->GetCryptoWrapper()->SetSessionKey(
        zb::As<IQxDualStream>(values->GetValue("SessionKey").AsInterface()));

  session->SetUser(login.user);
  session->SetPassword(login.password);
  session->SetState(TqxSessionState::Login);
  Ref<TqxDatagram> request = TqxDatagram::Create("Transport.Login");
  request->GetHeader()->SetSessionID(sessionID);
  request->GetHeader()->SetUser(login.user);
  request->GetHeader()->SetPassword(login.password);
  session->SendRequest(request, true);
  // Reached only when the login request returns without an exception; otherwise the session stays
  // in the Login state.
  session->SetState(TqxSessionState::Active);
  return session;
}

}  // namespace qx::test
