#pragma once
// A blocking TCP connection to a server that answers in lines (the SMTP and FTP clients),
// plain or upgraded to TLS in place.
//
// TzbLineConnection owns one socket and, once StartTls succeeded, its TLS session: the
// client session verifies the server against the shared client context of the certificate
// file and checks the certificate against the host name or address (SetSSLPeerName). Every
// TLS step that may write holds SIGPIPE back on the calling thread (TzbSigPipeGuard), so a
// server that closed does not end the process; plain writes use MSG_NOSIGNAL. The calls
// report what failed (the socket's errno, OpenSSL's error kind) and leave the error text to
// the client.
//
// TzbLineReader cuts the bytes a read function returns into lines ending in LF, with a bound
// on one line and on one whole reply (bytes as received, line ends included); bytes read past
// a line wait for the next call.
//
// Threads: one thread uses a connection (and a reader) at a time.

#include <netinet/in.h>
#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <functional>

#include "classlib/base/ansi_text.h"
#include "classlib/base/interface.h"
#include "transport/ssl_connection.h"

namespace qx {

using zb::AnsiString;

// SIGPIPE held back on this thread while TLS writes to a socket a server may have closed;
// a SIGPIPE raised meanwhile is taken off the thread's pending signals before the old mask
// returns.
class TzbSigPipeGuard {
 public:
  ZB_DISALLOW_COPY(TzbSigPipeGuard);
  TzbSigPipeGuard();
  ~TzbSigPipeGuard();

 private:
  sigset_t old_;
};

// The IPv4 address of host (a dotted address or a name) with port: 0, or getaddrinfo's
// result (EAI_NONAME when it found nothing), errno kept for EAI_SYSTEM.
int ResolveIPv4(const AnsiString& host, uint16_t port, sockaddr_in& address);

class TzbLineReader {
 public:
  enum class Result : uint8_t { kLine, kClosed, kLineTooLong, kReplyTooLong };
  // One read call: the bytes read, 0 or less when nothing more comes (the read may raise).
  using ReadFunction = std::function<int32_t(char* buffer, int32_t size)>;

  TzbLineReader(size_t maxLine, size_t maxReply, size_t chunk)
      : maxLine_(maxLine), maxReply_(maxReply), chunk_(chunk) {}

  // A reply begins: its byte count starts again.
  void BeginReply() noexcept { replyBytes_ = 0; }
  // The next line with its line end into line. Before each further read the unfinished line
  // and the reply so far are held against their bounds (one that fills its bound fails at
  // once: any byte more would pass it).
  Result ReadLine(const ReadFunction& read, AnsiString& line);
  // True when bytes past the last line wait.
  bool Buffered() const noexcept { return !pending_.empty(); }
  void Clear() noexcept {
    pending_.clear();
    replyBytes_ = 0;
  }
  size_t MaxLine() const noexcept { return maxLine_; }
  size_t MaxReply() const noexcept { return maxReply_; }

  // "The <server> sent a reply line of more than <bound> bytes" (or "a reply") for a result
  // over a bound.
  AnsiString OverlongText(const AnsiString& server, Result result) const;

 private:
  size_t maxLine_;
  size_t maxReply_;
  size_t chunk_;
  size_t replyBytes_ = 0;
  AnsiString pending_;
};

class TzbLineConnection {
 public:
  // How Close ends the connection.
  enum class CloseMode : uint8_t {
    kAbort,     // the socket closed at once
    kShutdown,  // both directions shut down, then closed
    kPolite,    // TLS close notice, the sending side ended and what the server still sends
                // read away: closing with unread bytes would reset the connection and the
                // server could lose the end of what it received
  };
  // Why the last Send or Receive returned 0 or less: OpenSSL's error kind (SSL_get_error;
  // 0 on a plain connection) and errno as the call left it.
  struct IoStatus {
    int sslError = 0;
    int systemError = 0;
  };

  ZB_DISALLOW_COPY(TzbLineConnection);
  TzbLineConnection() = default;
  ~TzbLineConnection() { Close(CloseMode::kAbort); }

  // A blocking IPv4 stream socket connected to address, the connect bounded by limitMs:
  // 0, or the errno of the failure (ETIMEDOUT when the bound passed). Closes first.
  int Connect(const sockaddr_in& address, int32_t limitMs);
  // Takes a connected socket (closing the one held).
  void Attach(int socket);
  bool IsOpen() const noexcept { return socket_ >= 0; }
  int Socket() const noexcept { return socket_; }
  ssl_st* Ssl() const noexcept { return ssl_; }

  // The limit of each send and receive call; false (errno set) when the socket refuses it.
  bool SetTimeouts(int32_t timeoutMs);
  // Small writes go out at once instead of waiting for the peer's acknowledgement.
  void SetNoDelay();

  // Runs the client handshake on the socket (blocking, OpenSSL retrying reads itself):
  // the session checks the certificate against host, and resumes resumeFrom's session when
  // given (a data connection of the control connection's). False on a failure with
  // sslError (SSL_get_error, -1 when no session could be made) and systemError (errno);
  // the session then stays for the caller to read its verification result.
  bool StartTls(const SharedSSLContext& context, const AnsiString& host, IoStatus& status,
                ssl_st* resumeFrom = nullptr);

  // One send (or TLS write) call: the bytes taken, else 0 or less with status.
  int32_t Send(const void* data, int32_t length, IoStatus& status);
  // One receive (or TLS read) call: the bytes read, else 0 or less with status.
  int32_t Receive(void* buffer, int32_t size, IoStatus& status);
  // Sends everything; false on any failure.
  bool SendAll(const char* data, size_t size);

  // The lines read from this connection (the reader given at construction's bounds).
  TzbLineReader::Result ReadLine(TzbLineReader& reader, AnsiString& line);

  // Ends the TLS session and the socket; safe to repeat.
  void Close(CloseMode mode);

 private:
  // One TLS call on the session, else one socket call retried when a signal interrupts it.
  template <class TlsCall, class SocketCall>
  int32_t Transfer(TlsCall tlsCall, SocketCall socketCall, IoStatus& status);

  int socket_ = -1;
  ssl_st* ssl_ = nullptr;
};

}  // namespace qx
