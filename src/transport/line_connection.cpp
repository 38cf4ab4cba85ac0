/*
 * Carries a line-based exchange over one blocking TCP socket, with TLS on top once StartTls has
 * run. Connect or Attach gives the object a socket, which it owns until Close; StartTls then sets
 * ssl_, and from there Send and Receive go through Transfer, which picks TLS or plain calls by
 * that pointer. Replies are pulled through a line reader that keeps bytes beyond the current line
 * for the next call and enforces size bounds. Socket time-outs apply to whatever socket is held,
 * so they are set after connecting.
 */
#include "transport/line_connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <optional>
#include <string>

namespace qx {

namespace {

sigset_t PipeSignal() {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  return pipe;
}

}  // namespace

// ---- TzbSigPipeGuard

TzbSigPipeGuard::TzbSigPipeGuard() {
  const sigset_t pipe = PipeSignal();
  pthread_sigmask(SIG_BLOCK, &pipe, &old_);
}

// Takes a SIGPIPE raised while blocked off the queue before the old mask returns; otherwise it
// would be delivered at that moment and by default end the process. If the caller had the signal
// blocked already, it stays pending for the caller. The zero time-out keeps sigtimedwait from
// waiting.
TzbSigPipeGuard::~TzbSigPipeGuard() {
  const sigset_t pipe = PipeSignal();
  sigset_t pending;
  sigpending(&pending);
  if (sigismember(&pending, SIGPIPE) && !sigismember(&old_, SIGPIPE)) {
    timespec zero{0, 0};
    sigtimedwait(&pipe, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

// Returns 0 or a getaddrinfo code. Numeric addresses are parsed without a lookup; for a name the
// first result is used, and only its address is copied, so the port set here stays.
int ResolveIPv4(const AnsiString& host, uint16_t port, sockaddr_in& address) {
  address = sockaddr_in{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) == 1) return 0;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int result = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (result != 0 || !found) {
    // EAI_SYSTEM leaves its detail in errno, which the clean-up must not overwrite.
    int savedErrno = errno;
    if (found) ::freeaddrinfo(found);
    errno = savedErrno;
    return result != 0 ? result : EAI_NONAME;
  }
  address.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  ::freeaddrinfo(found);
  return 0;
}

// ---- TzbLineReader

TzbLineReader::Result TzbLineReader::ReadLine(const ReadFunction& read, AnsiString& line) {
  size_t scanned = 0;  // bytes of pending_ known to hold no line end
  for (;;) {
    size_t end = pending_.find('\n', scanned);
    if (end != AnsiString::npos) {
      // The bound counts the line end: with maxLine_ 10, a line end at index 9 gives 10 bytes and
      // passes, at index 10 it is refused.
      if (end + 1 > maxLine_) return Result::kLineTooLong;
      replyBytes_ += end + 1;
      if (replyBytes_ > maxReply_) return Result::kReplyTooLong;
      line.assign(pending_, 0, end + 1);
      pending_.erase(0, end + 1);
      return Result::kLine;
    }
    scanned = pending_.size();
    // An unfinished line that fills a bound can only end beyond it: no need to wait for more.
    if (pending_.size() >= maxLine_) return Result::kLineTooLong;
    if (replyBytes_ + pending_.size() >= maxReply_) return Result::kReplyTooLong;
    const size_t start = pending_.size();
    pending_.resize(start + chunk_);
    int32_t n = read(pending_.data() + start, int32_t(chunk_));
    // Cuts the unused part of the chunk off again. On a failed or ended read pending_ is back to
    // its former size, with the unfinished line still in it.
    pending_.resize(start + size_t(std::max<int32_t>(n, 0)));
    if (n <= 0) return Result::kClosed;
  }
}

AnsiString TzbLineReader::OverlongText(const AnsiString& server, Result result) const {
  const bool line = result == Result::kLineTooLong;
  return "The " + server + " sent a " + (line ? "reply line" : "reply") + " of more than " +
         std::to_string(line ? maxLine_ : maxReply_) + " bytes";
}

// ---- TzbLineConnection

int TzbLineConnection::Connect(const sockaddr_in& address, int32_t limitMs) {
  // Returns 0 or an errno value. The socket starts non-blocking so that poll can limit the wait,
  // and socket_ is set only on success, after blocking mode is restored.
  Close(CloseMode::kAbort);
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) return errno;
  if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    int error = errno;
    if (error == EINPROGRESS) {
      pollfd wait{s, POLLOUT, 0};
      int ready;
      do {
        ready = ::poll(&wait, 1, limitMs);
      } while (ready < 0 && errno == EINTR);
      // Writability alone doesn't mean connected: SO_ERROR gives the outcome and overwrites
      // EINPROGRESS, with 0 for success.
      socklen_t length = sizeof error;
      if (ready < 0)
        error = errno;
      else if (ready == 0)
        error = ETIMEDOUT;
      else if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    }
    if (error != 0) {
      ::close(s);
      return error;
    }
  }
  ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL, 0) & ~O_NONBLOCK);
  socket_ = s;
  return 0;
}

void TzbLineConnection::Attach(int socket) {
  Close(CloseMode::kAbort);
  socket_ = socket;
}

bool TzbLineConnection::SetTimeouts(int32_t timeoutMs) {
  // 1500 ms becomes 1 s and 500000 µs.
  timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  return ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0 &&
         ::setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0;
}

void TzbLineConnection::SetNoDelay() {
  int noDelay = 1;
  ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
}

// After a failed handshake ssl_ stays set until Close frees it. The error queue and errno are
// cleared first because SSL_get_error consults the queue, and stale entries would distort the
// result.
bool TzbLineConnection::StartTls(const SharedSSLContext& context, const AnsiString& host,
                                 IoStatus& status, ssl_st* resumeFrom) {
  ClearSSLErrors();
  ssl_ = SSL_new(context.get());
  if (!ssl_) {
    status = IoStatus{-1, errno};
    return false;
  }
  SSL_set_mode(ssl_, SSL_MODE_AUTO_RETRY);
  SSL_set_fd(ssl_, socket_);
  SetSSLPeerName(ssl_, host);
  if (resumeFrom)
    if (SSL_SESSION* session = SSL_get1_session(resumeFrom)) {
      // SSL_set_session takes its own reference, so the one from SSL_get1_session is released
      // here.
      SSL_set_session(ssl_, session);
      SSL_SESSION_free(session);
    }
  TzbSigPipeGuard guard;
  errno = 0;
  int result = SSL_connect(ssl_);
  if (result == 1) return true;
  status.sslError = SSL_get_error(ssl_, result);
  status.systemError = errno;
  return false;
}

template <class TlsCall, class SocketCall>
int32_t TzbLineConnection::Transfer(TlsCall tlsCall, SocketCall socketCall, IoStatus& status) {
  if (ssl_) {
    ClearSSLErrors();
    errno = 0;
    int n = tlsCall();
    if (n > 0) return n;
    status.sslError = SSL_get_error(ssl_, n);
    status.systemError = errno;
    return n;
  }
  for (;;) {
    ssize_t n = socketCall();
    if (n >= 0 || errno != EINTR) {
      status = IoStatus{0, n > 0 ? 0 : errno};
      return int32_t(n);
    }
  }
}

int32_t TzbLineConnection::Send(const void* data, int32_t length, IoStatus& status) {
  // Only a TLS write can raise SIGPIPE: a plain one says MSG_NOSIGNAL.
  std::optional<TzbSigPipeGuard> guard;
  if (ssl_) guard.emplace();
  return Transfer([&] { return SSL_write(ssl_, data, length); },
                  [&] { return ::send(socket_, data, size_t(length), MSG_NOSIGNAL); }, status);
}

int32_t TzbLineConnection::Receive(void* buffer, int32_t size, IoStatus& status) {
  return Transfer([&] { return SSL_read(ssl_, buffer, size); },
                  [&] { return ::recv(socket_, buffer, size_t(size), 0); }, status);
}

// False may come after part of the data has gone out. Each pass sends at most INT32_MAX bytes,
// since Send takes a 32-bit length, and an empty block succeeds without a call.
bool TzbLineConnection::SendAll(const char* data, size_t size) {
  IoStatus status;
  while (size > 0) {
    int32_t n = Send(data, int32_t(std::min<size_t>(size, INT32_MAX)), status);
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

TzbLineReader::Result TzbLineConnection::ReadLine(TzbLineReader& reader, AnsiString& line) {
  return reader.ReadLine(
      [this](char* buffer, int32_t size) {
        // The status is dropped: the reader reports an error, a time-out and an orderly end alike
        // as kClosed.
        IoStatus status;
        return Receive(buffer, size, status);
      },
      line);
}

void TzbLineConnection::Close(CloseMode mode) {
  if (ssl_) {
    // The TLS closing notice needs the socket still open, so this precedes the socket's own
    // shutdown.
    if (mode == CloseMode::kPolite) {
      TzbSigPipeGuard guard;
      SSL_shutdown(ssl_);
    }
    SSL_free(ssl_);
    ssl_ = nullptr;
  }
  if (socket_ < 0) return;
  if (mode == CloseMode::kShutdown) {
    ::shutdown(socket_, SHUT_RDWR);
  } else if (mode == CloseMode::kPolite && ::shutdown(socket_, SHUT_WR) == 0) {
    // Reads and discards until the peer closes or a receive fails, for instance by time-out.
    // Closing with unread bytes could reset the connection and cost the peer the last data sent.
    char sink[4096];
    ssize_t n;
    do {
      n = ::recv(socket_, sink, sizeof sink, 0);
    } while (n > 0 || (n < 0 && errno == EINTR));
  }
  ::close(socket_);
  // Makes a repeated Close do nothing.
  socket_ = -1;
}

}  // namespace qx
