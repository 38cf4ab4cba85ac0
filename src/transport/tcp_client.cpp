/*
 * Opens, merges, restores and closes sessions by driving three parts that DoOnConstruction wires
 * into a chain: dispatcher, transmitter, socket client. CreateConnection runs the sequence on the
 * caller's thread: Connect, Handshake, Login, then either activation or Merge. The steps find each
 * other through session IDs: a connection's ID picks its session in the dispatcher, and the
 * transmitter picks the connections for a message by the same ID. Failures travel as exceptions,
 * and each level undoes what it added before passing them on. The encryption type decides how many
 * connections are opened and whether a key exchange takes place.
 */
#include "transport/tcp_client.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <charconv>

#include "classlib/object/list_of_values.h"
#include "classlib/util/basic_utils.h"
#include "transport/payload_codec.h"
#include "transport/ssl_connection.h"

namespace qx {
namespace {

// Accepts the text only when all of it is one decimal number. For "8080x" the parse stops at the
// x, so end falls short of the text's end and the call throws; empty text, leading blanks and
// values too large for int32_t throw as well.
int32_t PortNumber(const AnsiString& text) {
  int32_t port = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (text.empty() || error != std::errc() || end != text.data() + text.size())
    throw zb::EConvertError("'" + text + "' is not a valid integer value");
  return port;
}

// Starts a request that names its session in the header; callers add parameters afterwards.
Ref<TqxDatagram> Request(const AnsiString& method, const AnsiString& sessionID) {
  Ref<TqxDatagram> datagram = TqxDatagram::Create(method);
  datagram->GetHeader()->SetSessionID(sessionID);
  return datagram;
}

// The reference is borrowed from the session, so it is good only while the caller holds the Ref.
IqxSessionExt& Ext(const Ref<IqxSession>& session) {
  auto* ext = dynamic_cast<IqxSessionExt*>(session.get());
  zb::CheckCondition<EqxProtocol>(ext != nullptr, "Session is not found");
  return *ext;
}

// The transmitter's view of the socket client. It also answers for the socket client's
// own communicator interface, so that sessions and the dispatcher reach the connections
// of a session (to name, attach or drop them) through the transmitter.
class TClientCommunicator : public zb::TInterfacedObject,
                            public virtual IzbTransmitterCommunicator {
 public:
  void* QueryInterface(const zb::Guid& iid) noexcept override {
    if (iid == IzbTransmitterCommunicator::IID)
      return static_cast<IzbTransmitterCommunicator*>(this);
    // Answered by another object, the socket client itself. While client is still unset the
    // question falls through to the base class.
    if (iid == IzbTCPStreamCommunicator::IID && client)
      return static_cast<IzbTCPStreamCommunicator*>(client.get());
    return zb::TInterfacedObject::QueryInterface(iid);
  }
  TransmitterConnections GetSessionConnections(const AnsiString& sessionID) override {
    return adapter->GetSessionConnections(sessionID);
  }
  int32_t CountSessionConnections(const AnsiString& sessionID) override {
    return adapter->CountSessionConnections(sessionID);
  }
  void SetEvents(std::shared_ptr<IzbTransmitterEvents> events) override {
    adapter->SetEvents(std::move(events));
  }

  // Two views of one socket client: adapter wraps the object that client refers to. The methods
  // above use adapter unchecked, so both are filled in before the object is handed to the
  // transmitter.
  Ref<TzbAsyncTCPStreamClient> client;
  Ref<IzbTransmitterCommunicator> adapter;
};

}  // namespace

// What one end sends on, the other receives on: 2 here becomes 1 there, and 1 becomes 2.
uint8_t MirroredDirection(uint8_t direction) {
  switch (direction) {
    case 1:
      return 2;
    case 2:
      return 1;
    default:
      return 0;
  }
}

// Wires the parts here rather than in the constructor because CreateDispatcher is pure virtual: a
// call during the base constructor would not reach the derived class.
void TqxCustomTCPClient::DoOnConstruction() {
  zb::TzbCollection::DoOnConstruction();
  InitSSLConnections();
  socketClient_ = TzbAsyncTCPStreamClient::Create();
  transmitter_ = zb::Construct<TzbTCPStreamTransmitter>();
  dispatcher_ = CreateDispatcher();
  zb::CheckCondition(dispatcher_ != nullptr, "Dispatcher is not created");
  Ref<TClientCommunicator> communicator = zb::Construct<TClientCommunicator>();
  // Both fields must be set before SetCommunicator, which calls SetEvents on the communicator at
  // once and so reaches adapter.
  communicator->client = socketClient_;
  communicator->adapter = AdaptStreamCommunicator(socketClient_);
  transmitter_->SetCommunicator(communicator);
  dispatcher_->SetTransmitter(transmitter_);
}

TqxCustomTCPClient::~TqxCustomTCPClient() {
  // Every thread of the client ends here, on this thread, whoever holds its parts last (a
  // request task holds the dispatcher and the transmitter for a moment): the dispatcher's
  // tasks first, which send through the transmitter, then the transmitter's loops. A part
  // let go later, once the program's shut-down has begun, has nothing running any more.
  if (dispatcher_) {
    dispatcher_->SetTransmitter(nullptr);
    dispatcher_->Close();
  }
  if (transmitter_) {
    // Clears the socket client's event handlers first, so that arriving data stops feeding the
    // queues; Stop then waits for the two loops and lets no new one start.
    transmitter_->SetCommunicator(nullptr);
    transmitter_->Stop();
  }
  dispatcher_ = nullptr;
  transmitter_ = nullptr;
  socketClient_ = nullptr;
}

void TqxCustomTCPClient::SetEncryptionType(uint8_t value) {
  encryptionType_.store(value);
  if (value == 1) keyPairs_.Prepare();
}

AnsiString TqxCustomTCPClient::GetCertificateFile() {
  // The returned copy is made while the lock is held, so a concurrent SetCertificateFile cannot
  // change the string halfway through.
  std::lock_guard<std::mutex> guard(settingsLock_);
  return certificateFile_;
}

void TqxCustomTCPClient::SetCertificateFile(const AnsiString& fileName) {
  std::lock_guard<std::mutex> guard(settingsLock_);
  certificateFile_ = fileName;
}

Ref<IqxSession> TqxCustomTCPClient::FindSession(const AnsiString& sessionID) {
  // An empty ID means that no session was asked for; CreateConnection then opens a new one.
  if (sessionID.empty()) return nullptr;
  return dispatcher_->FindSession(sessionID);
}

Ref<IqxSession> TqxCustomTCPClient::FindOrCreateSession(const AnsiString& sessionID) {
  if (Ref<IqxSession> session = FindSession(sessionID)) return session;
  return dispatcher_->CreateSession(sessionID);
}

AnsiString TqxCustomTCPClient::CreateConnection(const AnsiString& host, const AnsiString& port,
                                                const AnsiString& user, const AnsiString& password,
                                                const AnsiString& sessionID,
                                                const AnsiString& contextID) {
  ConnectionRequest request{host, port, user, password, sessionID, contextID, nullptr};
  request.existing = FindSession(sessionID);
  // Only an idle session is restored. One in another state leads to a merge, and no session at all
  // to a new one.
  const bool restore = request.existing && request.existing->GetState() == TqxSessionState::Idle;
  if (restore) {
    // The stored credentials replace the caller's arguments in the request itself, so a second
    // connection copied from it below logs in with them too.
    request.user = request.existing->GetUser();
    request.password = request.existing->GetPassword();
  }

  ConnectionRef first = ConnectAndAuthenticate(request, restore);
  // Read from the connection, not from the argument: when sessionID is empty, the ID is the unique
  // one the transmitter gave the connection on connecting.
  const AnsiString newSessionID = first->GetSessionID();
  Ref<IqxSession> session = FindSession(newSessionID);
  zb::CheckCondition<EqxProtocol>(session != nullptr, "Session is not found");

  if (GetEncryptionType() == 2) {
    try {
      ConnectionRequest second = request;
      // With existing set and restore false, the second connection keeps its own ID, logs in as a
      // separate session and is merged into the first one, also when the first was restored.
      second.existing = session;
      ConnectionRef incoming = ConnectAndAuthenticate(second, false);
      SetConDirections(session, first, incoming);
    } catch (...) {
      // A restored session stays registered and loses only its connections, so its undelivered
      // items are not thrown away with it. Otherwise the session is closed.
      if (restore) {
        if (auto* d = dynamic_cast<TqxDatagramDispatcher*>(dispatcher_.get()))
          d->DropConnections(sessionID);
      } else {
        CloseSession(newSessionID);
      }
      throw;
    }
  }

  // Comes last, when the connections and their directions are settled, because restoring sends
  // queued items again. A session that was not restored may be restored later only if the
  // dispatcher's session time-out is not 0.
  if (restore)
    RestoreSession(session);
  else
    Ext(session).SetRestorable(dispatcher_->GetSessionTimeout() != 0);
  return newSessionID;
}

void TqxCustomTCPClient::SetConDirections(const Ref<IqxSession>& session,
                                          const ConnectionRef& outgoing,
                                          const ConnectionRef& incoming) {
  // Set locally before the request goes out: the loop below reads these values, and the
  // transmitter leaves out direction-1 connections once one of direction 2 exists, so the request
  // itself travels on the outgoing one.
  outgoing->SetDirection(2);
  incoming->SetDirection(1);
  Ref<zb::TzbListOfValues> directions = zb::Construct<zb::TzbListOfValues>();
  // Lists every connection of the session, not just the new pair, keyed by the connection ID that
  // the handshake told the server. The new outgoing connection (2) is announced as 1, the incoming
  // one (1) as 2.
  for (const ConnectionRef& c : socketClient_->GetSessionConnections(session->GetSessionID()))
    directions->AddValue(c->GetID(), zb::Variant(MirroredDirection(c->GetDirection())));
  Ref<TqxDatagram> request = Request("Transport.SetConDirection", session->GetSessionID());
  request->GetParams()->AddValue("Directions", zb::Variant(directions));
  Call(session, request);
}

ConnectionRef TqxCustomTCPClient::Connect(const ConnectionRequest& request) {
  ReportProgress("Connecting to server\r\rEstablishing connection to " + request.host,
                 kProgressConnecting);
  try {
    int32_t port = PortNumber(request.port);
    // Chosen before each connect, in both branches, so that an address used earlier with another
    // encryption type does not keep its former setting.
    if (GetEncryptionType() == 2)
      socketClient_->EnableSSL(request.host, port, GetCertificateFile());
    else
      socketClient_->DisableSSL(request.host, port);
    Ref<IzbTCPSocket> socket = socketClient_->Connect(request.host, port);
    // Connect can hand back a socket that is not connected; its error text then becomes the reason
    // in the EqxConnection thrown below.
    if (!socket->GetConnected()) throw zb::Exception(socket->GetLastErrorText());
    ConnectionRef connection = zb::As<IzbTCPStreamAsyncConnection>(socket);
    zb::CheckCondition(connection != nullptr, "Connection is not a stream connection");
    // Every message leaves as one write; held back, it would wait for the acknowledgement
    // of the previous one, which a type-2 server never sends early (it answers on the
    // other connection).
    int on = 1;
    // The result is ignored because the connection also works without the option, only with more
    // delay.
    setsockopt(connection->GetHandle(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return connection;
  } catch (const std::exception& e) {
    throw EqxConnection("Cannot connect to " + request.host, e.what(), false, 0, 0);
  }
}

ConnectionRef TqxCustomTCPClient::ConnectAndAuthenticate(const ConnectionRequest& request,
                                                         bool restore) {
  // Stays outside the try block: if Connect throws, there is no connection reference to remove.
  ConnectionRef connection = Connect(request);
  try {
    ReportProgress("Connecting to server\r\rConnection authentication...", kProgressAuthenticating);
    // Must come before the session lookup, which goes by the connection's ID. A restore, or a
    // non-empty ID that no session has, puts the requested ID on the connection. In a merge, or
    // with an empty ID, the connection keeps its own, so the lookup creates a separate session for
    // the login.
    if (restore || (!request.existing && !request.sessionID.empty()))
      connection->SetSessionID(request.sessionID);
    Ref<IqxSession> session = FindOrCreateSession(connection->GetSessionID());
    session->SetEncryptionType(GetEncryptionType());
    session->SetState(TqxSessionState::Handshake);
    Handshake(connection, session, restore);

    ReportProgress("Connecting to server\r\rAccount authorization...", kProgressAuthorising);
    Login(session, request);
    // A session that is to be merged never becomes active: Merge moves its connection over and
    // removes it.
    if (!request.existing || restore)
      session->SetState(TqxSessionState::Active);
    else
      Merge(connection, session, request.existing);
  } catch (...) {
    socketClient_->RemoveConnection(connection);
    throw;
  }
  return connection;
}

void TqxCustomTCPClient::Handshake(const ConnectionRef& connection, const Ref<IqxSession>& session,
                                   bool restore) {
  const uint8_t type = GetEncryptionType();
  Ref<TqxDatagram> request = Request("Transport.Handshake", session->GetSessionID());
  Ref<zb::IzbListOfValues> params = request->GetParams();
  params->AddValue("ConnectionID", connection->GetID());
  params->AddValue("AppID", zb::GetAppID());
  // A restore sends only the connection and application IDs; type, level and key are proposed only
  // for a session that has not negotiated them.
  if (!restore) {
    params->AddValue("EncryptionType", zb::Variant(int8_t(type)));
    params->AddValue("CompressionLevel", zb::Variant(GetCompressionLevel()));
    if (type == 1) params->AddValue("PublicKey", zb::Variant(PublicKeyOf(session)));
  }
  Ref<IqxDatagram> answer = session->SendRequestTimeout(request, GetHandshakeTimeout());
  if (restore) return;  // the session keeps what it negotiated before

  Ref<zb::IzbListOfValues> result = answer->GetParams();
  // A server may lower the compression but never change the encryption: a plain answer
  // to a proposal of type 1 or 2 would send the password in the clear.
  int32_t answeredType = result->GetValue("EncryptionType").AsInteger();
  // Compared as int32_t, before the cast below: an answer of 258 would be cut to 2 and could pass
  // for a match.
  zb::CheckCondition<EqxProtocol>(answeredType == type, "EncryptionType is invalid");
  int32_t answeredLevel = result->GetValue("CompressionLevel").AsInteger();
  zb::CheckCondition<EqxProtocol>(answeredLevel >= 0 && answeredLevel <= kMaxCompressionLevel,
                                  "CompressionLevel is invalid");
  encryptionType_.store(uint8_t(answeredType));  // as proposed: the next pair waits for a close
  session->SetEncryptionType(uint8_t(answeredType));
  session->SetCompressionLevel(uint8_t(answeredLevel));
  if (answeredType == 1) {
    auto key = zb::As<zb::IQxDualStream>(result->GetValue("SessionKey").AsInterface());
    zb::CheckCondition<EqxProtocol>(key != nullptr, "SessionKey is invalid");
    // In place before Login runs, whose request carries the password.
    session->GetCryptoWrapper()->SetSessionKey(key);
  }
}

void TqxCustomTCPClient::Login(const Ref<IqxSession>& session, const ConnectionRequest& request) {
  // Kept in the session as well as sent, because a later restore takes its credentials from there.
  session->SetUser(request.user);
  session->SetPassword(request.password);
  session->SetState(TqxSessionState::Login);
  Ref<TqxDatagram> login = Request("Transport.Login", session->GetSessionID());
  Ref<IqxDatagramHeader> header = login->GetHeader();
  header->SetUser(request.user);
  header->SetPassword(request.password);
  header->SetContextID(request.contextID);
  // The answer is not read: a Call that returns counts as a successful login, one that throws
  // makes ConnectAndAuthenticate remove the connection.
  Call(session, login);
}

void TqxCustomTCPClient::Merge(const ConnectionRef& connection, const Ref<IqxSession>& session,
                               const Ref<IqxSession>& existing) {
  session->SetState(TqxSessionState::Merging);
  session->SetMergedSession(existing);
  // Both requests go out on the existing session, in this order, and name the new session as a
  // parameter. The existing session therefore needs a working connection of its own; if the first
  // call throws, the second is not sent.
  for (const char* method : {"Transport.BeginMergeSessions", "Transport.EndMergeSessions"}) {
    Ref<TqxDatagram> request = Request(method, existing->GetSessionID());
    request->GetParams()->AddValue("SessionID", session->GetSessionID());
    Call(existing, request);
  }
  // The connection changes hands before its login session is removed, so that it already belongs
  // to the surviving session by then.
  zb::CheckCondition<EqxProtocol>(existing->AttachConnection(connection), "Cannot attach session");
  dispatcher_->RemoveSession(session);
}

void TqxCustomTCPClient::RestoreSession(const Ref<IqxSession>& session) {
  ReportProgress("Restoring session...", kProgressConnecting);
  // The server has to restore the session before the items are sent again; if this call throws,
  // nothing is resent.
  Call(session, Request("Transport.RestoreSession", session->GetSessionID()));
  Ext(session).ResendUndeliveredItems();
}

Ref<IQxDualStream> TqxCustomTCPClient::PublicKeyOf(const Ref<IqxSession>& session) {
  // The same wrapper receives the session key at the end of the handshake, so the public key sent
  // and the key that comes back meet in one object.
  Ref<IzbCryptoApiWrapper> crypto = session->GetCryptoWrapper();
  zb::CheckCondition<EqxProtocol>(crypto != nullptr, "Session has no key material");
  auto* wrapper = dynamic_cast<TzbCryptoApiWrapperBlowfish*>(crypto.get());
  // Only the Blowfish wrapper uses a pair from the supply; another kind gives its own public key.
  if (!wrapper) return crypto->GetPublicKey();
  return wrapper->GetPublicKeyOf(keyPairs_.Take());
}

Ref<IqxDatagram> TqxCustomTCPClient::Call(const Ref<IqxSession>& session,
                                          const Ref<IqxDatagram>& request) {
  int32_t timeout = GetRequestTimeout();
  // A negative time-out counts as none, just like 0.
  return timeout > 0 ? session->SendRequestTimeout(request, timeout)
                     : session->SendRequest(request, true);
}

void TqxCustomTCPClient::CloseSession(const AnsiString& sessionID) {
  Ref<IqxSession> session = FindSession(sessionID);
  // An unknown or already removed ID is no error, so closing twice does nothing the second time.
  if (!session) return;
  if (session->GetState() == TqxSessionState::Active) {
    try {
      Ref<TqxDatagram> logout = Request("Transport.Logout", sessionID);
      Ext(session).SetRestorable(false);
      // Set before the logout is sent: from here on, another CloseSession for this ID finds the
      // session no longer active and sends no second logout.
      session->SetState(TqxSessionState::Idle);
      session->SendRequestTimeout(logout, GetLogoutTimeout());
    } catch (...) {
      // A failed logout still ends the session here.
    }
  }
  // Reached in every state and also after a failed logout; a session that was not active is
  // removed without telling the server.
  dispatcher_->RemoveSession(session);
  // A later login is a new session: its key pair is made meanwhile.
  if (GetEncryptionType() == 1) keyPairs_.Prepare();
}

}  // namespace qx
