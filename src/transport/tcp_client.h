#pragma once
// The client end of the transport: a framed TCP stream client, a transmitter and a
// datagram dispatcher wired together, and the opening and closing of sessions on a
// server: connect, handshake (application ID, encryption type, compression level, session
// key), login, and, where asked, merge into or restore an existing session.
//
// Encryption type 2 runs every session over two TLS connections, one per direction: the
// second connection logs in as a session of its own that is then merged into the first,
// and the server is told which connection carries which direction.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "classlib/object/collection.h"
#include "transport/datagram_dispatcher.h"
#include "transport/framed_stream.h"
#include "transport/session.h"
#include "transport/transmitter.h"

namespace qx {

// Progress steps reported while a connection is opened.
inline constexpr int32_t kProgressConnecting = 0;
inline constexpr int32_t kProgressAuthenticating = 1;
inline constexpr int32_t kProgressAuthorising = 2;

// Base of the product's clients; derived classes supply the dispatcher (CreateDispatcher)
// and may show progress (ReportProgress). Owns the socket client, the transmitter and the
// dispatcher for its whole life. CreateConnection and CloseSession run on the caller's
// thread and block it while they wait for answers, which arrive on the dispatcher's tasks;
// several threads may open and close sessions at once. The settings (encryption type,
// compression level, certificate file, time-outs) are read when a connection is opened.
class TqxCustomTCPClient : public zb::TzbCollection {
 public:
  static constexpr int32_t kHandshakeTimeoutMs = 30000;
  static constexpr int32_t kLogoutTimeoutMs = 10000;

  ~TqxCustomTCPClient() override;
  void DoOnConstruction() override;

  // Opens a session on host:port (the port as decimal text) and gives its ID. With the ID
  // of a session that lost its connections (state 0) the session is restored with its
  // stored credentials; with the ID of another existing session the new connection is
  // merged into it; with an unknown ID the new session takes that ID. A failed attempt
  // leaves no connection and no half-built session behind.
  AnsiString CreateConnection(const AnsiString& host, const AnsiString& port,
                              const AnsiString& user, const AnsiString& password,
                              const AnsiString& sessionID, const AnsiString& contextID);
  // Logs the session out (an active one; a failed logout is ignored) and removes it.
  void CloseSession(const AnsiString& sessionID);
  Ref<IqxSession> FindSession(const AnsiString& sessionID);
  // FindSession, else a new empty session with that ID registered with the dispatcher.
  Ref<IqxSession> FindOrCreateSession(const AnsiString& sessionID);

  Ref<IqxDatagramDispatcher> GetDispatcher() { return dispatcher_; }
  const Ref<TzbAsyncTCPStreamClient>& SocketClient() const { return socketClient_; }
  const Ref<IzbTCPStreamTransmitter>& Transmitter() const { return transmitter_; }
  // The key pairs of this client's type-1 sessions, each made ahead for the next handshake.
  TzbSessionKeyPairSupply& KeyPairs() { return keyPairs_; }

  // 0 none, 1 RSA key exchange and Blowfish, 2 TLS with one connection per direction.
  // Type 1 starts making the next session's key pair, so that it is ready when the
  // handshake needs it; closing a session starts the next one's.
  uint8_t GetEncryptionType() { return encryptionType_.load(); }
  void SetEncryptionType(uint8_t value);
  // 0 to 3.
  uint8_t GetCompressionLevel() { return compressionLevel_.load(); }
  void SetCompressionLevel(uint8_t value) { compressionLevel_.store(value); }
  // Trusted certificates for type-2 connections besides the system's; empty: the program
  // folder's "cert.pem" when present.
  AnsiString GetCertificateFile();
  void SetCertificateFile(const AnsiString& fileName);

  // How long the handshake's and the logout's answers are waited for.
  void SetHandshakeTimeout(int32_t milliseconds) { handshakeTimeout_.store(milliseconds); }
  int32_t GetHandshakeTimeout() { return handshakeTimeout_.load(); }
  void SetLogoutTimeout(int32_t milliseconds) { logoutTimeout_.store(milliseconds); }
  int32_t GetLogoutTimeout() { return logoutTimeout_.load(); }
  // How long the answers to the login, merge, direction and restore requests are waited
  // for, counted from each request's start; 0 (the default) waits while the session lives.
  void SetRequestTimeout(int32_t milliseconds) { requestTimeout_.store(milliseconds); }
  int32_t GetRequestTimeout() { return requestTimeout_.load(); }

 protected:
  TqxCustomTCPClient() = default;

  // The dispatcher of this client; called once by the construction hook.
  virtual Ref<IqxDatagramDispatcher> CreateDispatcher() = 0;
  // Progress while connecting: text and step (kProgressConnecting ...).
  virtual void ReportProgress(const AnsiString& text, int32_t step) {
    (void)text;
    (void)step;
  }

  // What one CreateConnection works with.
  struct ConnectionRequest {
    AnsiString host;
    AnsiString port;
    AnsiString user;
    AnsiString password;
    AnsiString sessionID;
    AnsiString contextID;
    Ref<IqxSession> existing;  // the session named by sessionID, when there is one
  };
  // Connects, shakes hands and logs in one connection (merging it into request.existing
  // outside restore mode); gives the connection.
  ConnectionRef ConnectAndAuthenticate(const ConnectionRequest& request, bool restore);
  void RestoreSession(const Ref<IqxSession>& session);

 private:
  ConnectionRef Connect(const ConnectionRequest& request);
  void Handshake(const ConnectionRef& connection, const Ref<IqxSession>& session, bool restore);
  void Login(const Ref<IqxSession>& session, const ConnectionRequest& request);
  void Merge(const ConnectionRef& connection, const Ref<IqxSession>& session,
             const Ref<IqxSession>& existing);
  void SetConDirections(const Ref<IqxSession>& session, const ConnectionRef& outgoing,
                        const ConnectionRef& incoming);
  // Sends a request on the session and waits for its answer: within the request time-out
  // when one is set, else while the session lives.
  Ref<IqxDatagram> Call(const Ref<IqxSession>& session, const Ref<IqxDatagram>& request);
  // The public key of a type-1 session's handshake, of the pair made ahead (or made now).
  Ref<IQxDualStream> PublicKeyOf(const Ref<IqxSession>& session);

  Ref<TzbAsyncTCPStreamClient> socketClient_;
  Ref<IzbTCPStreamTransmitter> transmitter_;
  Ref<IqxDatagramDispatcher> dispatcher_;
  std::atomic<uint8_t> encryptionType_{0};
  std::atomic<uint8_t> compressionLevel_{0};
  std::atomic<int32_t> handshakeTimeout_{kHandshakeTimeoutMs};
  std::atomic<int32_t> logoutTimeout_{kLogoutTimeoutMs};
  std::atomic<int32_t> requestTimeout_{0};
  std::mutex settingsLock_;
  AnsiString certificateFile_;
  TzbSessionKeyPairSupply keyPairs_;
};

// The direction the server must give a connection whose client direction is `direction`
// (1 incoming only <-> 2 outgoing only; anything else 0).
uint8_t MirroredDirection(uint8_t direction);

}  // namespace qx
