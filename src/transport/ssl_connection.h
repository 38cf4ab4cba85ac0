#pragma once
// TLS for the asynchronous sockets (transport/async_socket.h), on OpenSSL 3.
//
// The process-wide library object (SSLLibrary) makes client and server contexts and
// formats OpenSSL's errors. A client context always verifies its peer: against the
// system's trusted certificates plus the named certificate file (or, when none is named,
// "cert.pem" in the program folder when that file exists), with TLS 1.2 at least. Each
// connection checks the certificate against the host name (or address) it connected to.
//
// TzbSSLConnection is the socket layer of one connection: it runs the client handshake
// as network events arrive and then encrypts the socket's writes and decrypts its reads.
// InitSSLConnections installs it as the socket layer's TLS factory.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "classlib/base/ansi_text.h"
#include "classlib/base/interface.h"
#include "transport/async_socket.h"

struct ssl_ctx_st;
struct ssl_st;

namespace qx {

using SSLContext = ssl_ctx_st*;
// A context shared by the connections that use it; freed with its last user.
using SharedSSLContext = std::shared_ptr<ssl_ctx_st>;

// SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER.
inline constexpr long kSSLClientMode = 3;

class IzbSSLLibrary : public virtual zb::IInterface {
 public:
  ZB_IID("{A83B525E-C854-4083-B1A0-0995340145FD}");
  // A server context with the certificate and private key files (PEM); caFile, when not
  // empty, is trusted for verifying clients.
  virtual SSLContext CreateServerContext(const AnsiString& caFile,
                                         const AnsiString& certificateFile,
                                         const AnsiString& keyFile) = 0;
  // A client context that verifies the peer (see the unit's comment).
  virtual SSLContext CreateClientContext(const AnsiString& certificateFile) = 0;
  // Sets the mode bits; raises "SSL_CTX_ctrl error" when the context's mode then differs.
  virtual void SetContextMode(SSLContext context, long mode) = 0;
  // Frees the context; failures are ignored.
  virtual void FreeContext(SSLContext context) = 0;
  // OpenSSL's text for an error code.
  virtual AnsiString ErrorText(unsigned long code) = 0;
};

// The library object. Thread-safe: contexts are made and cached under its lock.
class TzbSSLLibrary : public zb::TInterfacedObject, public virtual IzbSSLLibrary {
  ZB_INTERFACES(zb::TInterfacedObject, IzbSSLLibrary)
 public:
  SSLContext CreateServerContext(const AnsiString& caFile, const AnsiString& certificateFile,
                                 const AnsiString& keyFile) override;
  SSLContext CreateClientContext(const AnsiString& certificateFile) override;
  void SetContextMode(SSLContext context, long mode) override;
  void FreeContext(SSLContext context) override;
  AnsiString ErrorText(unsigned long code) override;

  // A result below 1 raises "OpenSSL error: " and the text of the next queued error.
  void Check(int result);
  // The client context (mode kSSLClientMode) for a certificate file, made on first use
  // and shared by every later connection with that file.
  SharedSSLContext ClientContext(const AnsiString& certificateFile);

 protected:
  void DoOnConstruction() override;
  template <class T>
  friend Ref<T> zb::Construct();
  TzbSSLLibrary() = default;

 private:
  std::mutex lock_;
  std::map<AnsiString, SharedSSLContext> clientContexts_;
};

// The process's library object, made on first use.
Ref<TzbSSLLibrary> SSLLibrary();

// "certificateFile", or for an empty name the program folder's "cert.pem" when it exists
// (else empty).
AnsiString ClientCertificateFile(const AnsiString& certificateFile);

// Empties OpenSSL's error queue of the calling thread.
void ClearSSLErrors();
// The text of the next queued OpenSSL error; empty when the queue is empty.
AnsiString NextSSLErrorText();
// Makes a client session check the peer's certificate against host: an address (IPv4 or
// IPv6) as an address, a name as a name (also sent as the server name).
void SetSSLPeerName(ssl_st* ssl, const AnsiString& host);
// " (<why the certificate was refused>)" after a failed handshake; empty when it passed.
AnsiString SSLVerifyNote(ssl_st* ssl);

// One connection's TLS session, client side. The handshake starts with the socket's first
// event; every event is offered first to ContinueEvent, which runs a step that waits for
// the network. A write that would block is kept (a copy of its bytes) and finished by
// later events; the caller learns its result from its next Send. Decrypted bytes still
// held by OpenSSL are reported by HasBufferedData so the reader asks again.
// Threads: every call takes the connection's own lock; it is called on socket-event tasks
// and under the socket's receive or send lock (those locks come first).
class TzbSSLConnection : public SocketLayer {
 public:
  ZB_DISALLOW_COPY(TzbSSLConnection);
  TzbSSLConnection(SharedSSLContext context, const AnsiString& host);
  ~TzbSSLConnection() override;

  bool ContinueEvent(TzbAsyncSocket& socket, int32_t event) override;
  int32_t Receive(TzbAsyncSocket& socket, void* buffer, int32_t size) override;
  int32_t Send(TzbAsyncSocket& socket, const void* data, int32_t length) override;
  // Waits up to kSettleMs for the handshake to settle, so a caller that polls sees the
  // outcome at once. After a failed handshake raises its reason.
  bool HandshakePending() override;
  bool HasBufferedData() override;
  void Close(TzbAsyncSocket& socket) override;

  static constexpr int kSettleMs = 100;

 private:
  enum class Step : uint8_t { kNone, kConnect, kWrite };
  // Makes the session on the socket's handle on first use; false once closed.
  bool Ready(TzbAsyncSocket& socket);
  void RunConnect(TzbAsyncSocket& socket);
  void RunWrite(TzbAsyncSocket& socket);
  // Asks the socket for the event the last step waits for.
  void Await(TzbAsyncSocket& socket, int sslError);
  // Raises the step's error text with OpenSSL's reason (and the verification result).
  [[noreturn]] void Fail(const char* step, int sslError);
  static AnsiString ErrorTextOf(int sslError);
  void PeerClosed(TzbAsyncSocket& socket);

  std::mutex lock_;
  std::condition_variable settled_;
  SharedSSLContext context_;
  AnsiString host_;
  ssl_st* ssl_ = nullptr;
  bool closed_ = false;
  bool peerClosed_ = false;
  bool readWantsWrite_ = false;  // a read waits for the socket to take bytes
  bool settleWaited_ = false;
  Step pending_ = Step::kConnect;
  AnsiString failure_;      // why the handshake failed
  std::string writeData_;   // the pending write's bytes
  int32_t writeCount_ = 0;  // > 0: a finished write waits to be reported
};

// Installs the TLS factory of the socket layer (TzbSSLConnection on the shared client
// context of the certificate file). Idempotent; part of the transport's start-up.
void InitSSLConnections();
// Removes the factory and frees the cached contexts.
void FiniSSLConnections();

}  // namespace qx
