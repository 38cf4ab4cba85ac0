#include "mailroom/ftp/zb_ftp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "classlib/base/exception.h"
#include "classlib/stream/dual_stream.h"
#include "classlib/util/text_utils.h"
#include "transport/ssl_connection.h"

namespace qx {

namespace {

constexpr int32_t kFtpPieceSize = 64 * 1024;
constexpr int32_t kFtpConnectLimitMs = 21000;
constexpr char kFtpNoConnectionText[] = "No connection to the FTP server";
// Bounds of one reply line and of one whole reply (bytes as received, line ends included);
// beyond them the connection is dropped.
constexpr size_t kFtpMaxReplyLine = 65536;
constexpr size_t kFtpMaxReply = 65536;

// A failure of the connection itself; the caller turns it into its own message.
struct FtpLinkFailure {};

// SIGPIPE held back on this thread while TLS writes to a socket a server may have closed.
class FtpSigPipeGuard {
 public:
  FtpSigPipeGuard() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &old_);
  }
  ~FtpSigPipeGuard() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) && !sigismember(&old_, SIGPIPE)) {
      timespec zero{0, 0};
      sigtimedwait(&pipe, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  FtpSigPipeGuard(const FtpSigPipeGuard&) = delete;
  FtpSigPipeGuard& operator=(const FtpSigPipeGuard&) = delete;

 private:
  sigset_t old_;
};

void FtpSetTimeouts(int socket, int32_t timeoutMs) {
  timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// A connected IPv4 stream socket, or -1; the connect is bounded by limitMs.
int FtpConnectTo(const sockaddr_in& address, int32_t limitMs) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) return -1;
  if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) {
      ::close(s);
      return -1;
    }
    pollfd wait{s, POLLOUT, 0};
    int ready;
    do {
      ready = ::poll(&wait, 1, limitMs);
    } while (ready < 0 && errno == EINTR);
    int error = 0;
    socklen_t length = sizeof error;
    if (ready != 1 || ::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
      ::close(s);
      return -1;
    }
  }
  ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL, 0) & ~O_NONBLOCK);
  return s;
}

bool FtpResolve(const AnsiString& host, uint16_t port, sockaddr_in& address) {
  address = sockaddr_in{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) == 1) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) {
    if (found) ::freeaddrinfo(found);
    return false;
  }
  address.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  ::freeaddrinfo(found);
  return true;
}

// A name sent in a command: CR, LF and NUL would end or split the command.
bool FtpSafeArgument(const AnsiString& name) {
  return name.find_first_of(std::string_view("\r\n\0", 3)) == AnsiString::npos;
}

// The six numbers of a PASV reply "227 ... (h1,h2,h3,h4,p1,p2)": the port only is used.
bool FtpPassivePort(const AnsiString& reply, uint16_t& port) {
  size_t open = reply.find('(');
  size_t close = reply.find(')', open == AnsiString::npos ? 0 : open);
  if (open == AnsiString::npos || close == AnsiString::npos) return false;
  int values[6];
  int n = 0;
  int value = -1;
  for (size_t i = open + 1; i <= close; ++i) {
    char c = reply[i];
    if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value * 10) + (c - '0');
      if (value > 255) return false;
    } else if ((c == ',' || c == ')') && value >= 0 && n < 6) {
      values[n++] = value;
      value = -1;
    } else if (c != ' ') {
      return false;
    }
  }
  if (n != 6) return false;
  port = uint16_t(values[4] * 256 + values[5]);
  return port != 0;
}

}  // namespace

TZbFtpTls FtpTlsModeOf(const AnsiString& text) {
  const AnsiString mode = zb::LowerCase(zb::Trim(text));
  if (mode == "off") return TZbFtpTls::Off;
  if (mode == "required") return TZbFtpTls::Required;
  return TZbFtpTls::IfOffered;
}

// One socket with its TLS session when protected.
struct TZbFTP::Channel {
  int socket = -1;
  SSL* ssl = nullptr;

  // Writes everything; false on any failure.
  bool WriteAll(const char* data, size_t size) {
    FtpSigPipeGuard guard;
    while (size > 0) {
      ssize_t n;
      if (ssl) {
        ClearSSLErrors();
        int w = SSL_write(ssl, data, int(std::min<size_t>(size, INT32_MAX)));
        n = w > 0 ? w : -1;
      } else {
        n = ::send(socket, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
      }
      if (n <= 0) return false;
      data += n;
      size -= size_t(n);
    }
    return true;
  }
  // Up to size bytes; 0 at the end, -1 on a failure or a time-out.
  ssize_t Read(char* buffer, size_t size) {
    if (ssl) {
      ClearSSLErrors();
      int n = SSL_read(ssl, buffer, int(size));
      if (n > 0) return n;
      return SSL_get_error(ssl, n) == SSL_ERROR_ZERO_RETURN ? 0 : -1;
    }
    ssize_t n;
    do {
      n = ::recv(socket, buffer, size, 0);
    } while (n < 0 && errno == EINTR);
    return n;
  }
  // A polite close ends the sending side and drains what the server still sends (TLS
  // session tickets, its own close): closing with unread bytes would reset the connection
  // and the server could lose the end of the file.
  void Close(bool polite) {
    if (ssl) {
      if (polite) {
        FtpSigPipeGuard guard;
        SSL_shutdown(ssl);
      }
      SSL_free(ssl);
      ssl = nullptr;
    }
    if (socket >= 0) {
      if (polite && ::shutdown(socket, SHUT_WR) == 0) {
        char sink[4096];
        ssize_t n;
        do {
          n = ::recv(socket, sink, sizeof sink, 0);
        } while (n > 0 || (n < 0 && errno == EINTR));
      }
      ::close(socket);
    }
    socket = -1;
  }
};

TZbFTP::TZbFTP() = default;

TZbFTP::~TZbFTP() { Disconnect(); }

void TZbFTP::Command(const AnsiString& line) {
  Channel channel{control_, controlSsl_};
  const AnsiString bytes = line + "\r\n";
  if (!channel.WriteAll(bytes.data(), bytes.size())) throw FtpLinkFailure{};
}

int TZbFTP::ReadReply(AnsiString* text) {
  Channel channel{control_, controlSsl_};
  AnsiString code;
  AnsiString all;
  size_t received = 0;  // bytes of the reply's lines so far
  for (;;) {
    size_t end;
    while ((end = pending_.find('\n')) == AnsiString::npos) {
      if (pending_.size() >= kFtpMaxReplyLine) DropOverlongReply("reply line", kFtpMaxReplyLine);
      char buffer[4096];
      ssize_t n = channel.Read(buffer, sizeof buffer);
      if (n <= 0) throw FtpLinkFailure{};
      pending_.append(buffer, size_t(n));
    }
    if (end + 1 > kFtpMaxReplyLine) DropOverlongReply("reply line", kFtpMaxReplyLine);
    received += end + 1;
    if (received > kFtpMaxReply) DropOverlongReply("reply", kFtpMaxReply);
    AnsiString line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    all += line + "\n";
    const bool numbered = line.size() >= 3 && std::all_of(line.begin(), line.begin() + 3, [](char c) {
      return c >= '0' && c <= '9';
    });
    if (code.empty()) {
      if (!numbered) throw FtpLinkFailure{};
      code = line.substr(0, 3);
      if (line.size() < 4 || line[3] != '-') break;
    } else if (line.size() >= 4 && line.compare(0, 3, code) == 0 && line[3] == ' ') {
      break;
    } else if (line.size() == 3 && line == code) {
      break;
    }
  }
  if (text) *text = all;
  return std::atoi(code.c_str());
}

void TZbFTP::DropOverlongReply(const char* what, size_t limit) {
  Channel channel{control_, controlSsl_};
  channel.Close(false);
  control_ = -1;
  controlSsl_ = nullptr;
  protectData_ = false;
  pending_.clear();
  throw zb::Exception("The FTP server " + Server + " sent a " + what + " of more than " +
                      std::to_string(limit) + " bytes");
}

int TZbFTP::Exchange(const AnsiString& line, AnsiString* text) {
  Command(line);
  return ReadReply(text);
}

void TZbFTP::StartTls(Channel& channel, bool dataChannel) {
  SharedSSLContext context = SSLLibrary()->ClientContext(CertificateFile);
  ClearSSLErrors();
  channel.ssl = SSL_new(context.get());
  if (!channel.ssl) throw FtpLinkFailure{};
  SSL_set_mode(channel.ssl, SSL_MODE_AUTO_RETRY);
  SSL_set_fd(channel.ssl, channel.socket);
  in_addr numeric{};
  if (::inet_pton(AF_INET, Server.c_str(), &numeric) == 1) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(channel.ssl), Server.c_str());
  } else {
    SSL_set_tlsext_host_name(channel.ssl, Server.c_str());
    SSL_set1_host(channel.ssl, Server.c_str());
  }
  // The data connection resumes the control connection's session, as servers may demand.
  if (dataChannel && controlSsl_)
    if (SSL_SESSION* session = SSL_get1_session(controlSsl_)) {
      SSL_set_session(channel.ssl, session);
      SSL_SESSION_free(session);
    }
  FtpSigPipeGuard guard;
  if (SSL_connect(channel.ssl) != 1) throw FtpLinkFailure{};
}

void TZbFTP::Login() {
  sockaddr_in address{};
  if (!FtpResolve(Server, Port, address)) throw FtpLinkFailure{};
  control_ = FtpConnectTo(address, std::min(Timeout, kFtpConnectLimitMs));
  if (control_ < 0) throw FtpLinkFailure{};
  int noDelay = 1;
  ::setsockopt(control_, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
  FtpSetTimeouts(control_, Timeout);
  if (ReadReply() != 220) throw FtpLinkFailure{};
  if (Tls != TZbFtpTls::Off) {
    const int code = Exchange("AUTH TLS");
    if (code == 234) {
      Channel channel{control_, nullptr};
      try {
        StartTls(channel, false);
      } catch (...) {
        controlSsl_ = channel.ssl;
        throw;
      }
      controlSsl_ = channel.ssl;
      if (Exchange("PBSZ 0") != 200 || Exchange("PROT P") != 200) throw FtpLinkFailure{};
      protectData_ = true;
    } else if (Tls == TZbFtpTls::Required) {
      throw FtpLinkFailure{};
    }
  }
  if (!FtpSafeArgument(UserName) || !FtpSafeArgument(Password)) throw FtpLinkFailure{};
  int code = Exchange("USER " + UserName);
  if (code == 331 || code == 332) code = Exchange("PASS " + Password);
  if (code != 230 && code != 202) throw FtpLinkFailure{};
  if (Exchange("TYPE I") != 200) throw FtpLinkFailure{};
}

void TZbFTP::Connect() {
  Disconnect();
  try {
    Login();
  } catch (const FtpLinkFailure&) {
    Disconnect();
    throw zb::Exception("Host \"" + Server + "\" is not available");
  } catch (...) {
    Disconnect();
    throw;
  }
}

void TZbFTP::Disconnect() {
  if (control_ >= 0) {
    Channel channel{control_, controlSsl_};
    // A polite end when the server still listens; a short wait only.
    FtpSetTimeouts(control_, std::min(Timeout, 2000));
    const AnsiString quit = "QUIT\r\n";
    if (channel.WriteAll(quit.data(), quit.size())) {
      try {
        ReadReply();
      } catch (...) {
        // the connection ends either way
      }
    }
    if (control_ >= 0) channel.Close(true);  // not when the reply dropped it already
  }
  control_ = -1;
  controlSsl_ = nullptr;
  protectData_ = false;
  pending_.clear();
  Files.clear();
}

void TZbFTP::CreateDirectory(const AnsiString& name) {
  if (!Connected()) throw zb::Exception(kFtpNoConnectionText);
  int code = 0;
  try {
    if (FtpSafeArgument(name)) code = Exchange("MKD " + name);
  } catch (const FtpLinkFailure&) {
    code = 0;
  }
  if (code != 257) throw zb::Exception("Cannot create directory " + name);
}

void TZbFTP::SetCurrentDirectory(const AnsiString& name) {
  if (!Connected()) throw zb::Exception(kFtpNoConnectionText);
  int code = 0;
  try {
    if (FtpSafeArgument(name)) code = Exchange("CWD " + name);
  } catch (const FtpLinkFailure&) {
    code = 0;
  }
  if (code != 250 && code != 200) throw zb::Exception("Cannot set current directory " + name);
}

// Passive: the connected data socket. Active: the listening socket (listener) and -1.
int TZbFTP::OpenDataChannel(int& listener) {
  listener = -1;
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  if (::getpeername(control_, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
    throw FtpLinkFailure{};
  if (Passive) {
    AnsiString reply;
    uint16_t port = 0;
    if (Exchange("PASV", &reply) != 227 || !FtpPassivePort(reply, port)) throw FtpLinkFailure{};
    // The server's own address, not the one in the reply: no connection to a third host.
    peer.sin_port = htons(port);
    int s = FtpConnectTo(peer, std::min(Timeout, kFtpConnectLimitMs));
    if (s < 0) throw FtpLinkFailure{};
    return s;
  }
  sockaddr_in local{};
  length = sizeof local;
  if (::getsockname(control_, reinterpret_cast<sockaddr*>(&local), &length) != 0)
    throw FtpLinkFailure{};
  local.sin_port = 0;
  listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::listen(listener, 1) != 0)
    throw FtpLinkFailure{};
  length = sizeof local;
  if (::getsockname(listener, reinterpret_cast<sockaddr*>(&local), &length) != 0)
    throw FtpLinkFailure{};
  const uint32_t ip = ntohl(local.sin_addr.s_addr);
  const uint16_t port = ntohs(local.sin_port);
  const AnsiString command = "PORT " + std::to_string(ip >> 24) + "," +
                             std::to_string((ip >> 16) & 255) + "," +
                             std::to_string((ip >> 8) & 255) + "," + std::to_string(ip & 255) +
                             "," + std::to_string(port >> 8) + "," + std::to_string(port & 255);
  if (Exchange(command) != 200) throw FtpLinkFailure{};
  return -1;
}

bool TZbFTP::RemoteSize(const AnsiString& fileName, int64_t& size) {
  AnsiString reply;
  int code = Exchange("SIZE " + fileName, &reply);
  if (code == 213) {
    const AnsiString value(zb::Trim(std::string_view(reply).substr(4)));
    if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) {
          return c >= '0' && c <= '9';
        }))
      return false;
    size = std::strtoll(value.c_str(), nullptr, 10);
    return true;
  }
  if (code != 500 && code != 502 && code != 504) return false;
  // No SIZE: the file's facts from a listing of it (MLST).
  code = Exchange("MLST " + fileName, &reply);
  if (code != 250) return false;
  const AnsiString facts = zb::LowerCase(reply);
  size_t at = facts.find("size=");
  if (at == AnsiString::npos) return false;
  at += 5;
  size_t end = at;
  while (end < facts.size() && facts[end] >= '0' && facts[end] <= '9') ++end;
  if (end == at) return false;
  size = std::strtoll(facts.substr(at, end - at).c_str(), nullptr, 10);
  return true;
}

int64_t TZbFTP::PutStream(zb::IQxDualStream& stream, const AnsiString& fileName) {
  const AnsiString cannotCreate = "Cannot create file " + fileName;
  if (!Connected() || !FtpSafeArgument(fileName)) throw zb::Exception(cannotCreate);
  stream.SetPosition(0);
  const int64_t total = stream.Size();

  Channel data;
  int listener = -1;
  auto closeListener = [&listener] {
    if (listener >= 0) ::close(listener);
    listener = -1;
  };
  // Opening the remote file: the data connection and STOR.
  try {
    data.socket = OpenDataChannel(listener);
    const int code = Exchange("STOR " + fileName);
    if (code != 125 && code != 150) throw FtpLinkFailure{};
    if (listener >= 0) {
      pollfd wait{listener, POLLIN, 0};
      int ready;
      do {
        ready = ::poll(&wait, 1, Timeout);
      } while (ready < 0 && errno == EINTR);
      if (ready != 1) throw FtpLinkFailure{};
      sockaddr_in from{};
      socklen_t length = sizeof from;
      data.socket = ::accept4(listener, reinterpret_cast<sockaddr*>(&from), &length, SOCK_CLOEXEC);
      sockaddr_in server{};
      length = sizeof server;
      ::getpeername(control_, reinterpret_cast<sockaddr*>(&server), &length);
      closeListener();
      // Only the server may connect to our port.
      if (data.socket < 0 || from.sin_addr.s_addr != server.sin_addr.s_addr) throw FtpLinkFailure{};
    }
    FtpSetTimeouts(data.socket, Timeout);
    if (protectData_) StartTls(data, true);
  } catch (const FtpLinkFailure&) {
    closeListener();
    data.Close(false);
    throw zb::Exception(cannotCreate);
  } catch (...) {
    closeListener();
    data.Close(false);
    throw;
  }

  // The content in pieces; then the end of the file and the server's answer.
  bool written = true;
  std::vector<char> buffer(size_t(std::min<int64_t>(std::max<int64_t>(total, 1), kFtpPieceSize)));
  while (written && stream.Position() < stream.Size()) {
    const int32_t n = stream.Read(buffer.data(), int32_t(buffer.size()));
    if (n <= 0) break;
    written = data.WriteAll(buffer.data(), size_t(n));
  }
  data.Close(written);
  AnsiString refusal;  // the server's reply when it refused the transfer at its end
  try {
    AnsiString reply;
    const int code = ReadReply(&reply);
    if (written && code != 226 && code != 250) refusal = AnsiString(zb::Trim(reply));
    if (code != 226 && code != 250) written = false;
  } catch (const FtpLinkFailure&) {
    written = false;
  }
  // A refusal fails the upload even when the server then lists the file at full size.
  if (!refusal.empty()) throw zb::Exception("Cannot write file " + fileName + ": " + refusal);
  if (!written) throw zb::Exception("Cannot write file " + fileName);

  int64_t remote = -1;
  bool found = false;
  try {
    found = RemoteSize(fileName, remote);
  } catch (const FtpLinkFailure&) {
    found = false;
  }
  // The whole size: a 4 GiB shortfall must not pass.
  if (!found || remote != total) throw zb::Exception("Cannot find file " + fileName);
  return total;
}

}  // namespace qx
