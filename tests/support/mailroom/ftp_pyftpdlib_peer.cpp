/*
 * Gives FTP client tests two servers to talk to: a Python peer run as a child process, and a
 * scripted server on a thread of this process. The scripted one accepts clients one after another,
 * reads commands line by line and answers from its options, with optional TLS on the control and
 * data connections. It counts uploaded bytes without keeping them, and the size it reports is the
 * scripted one, whatever arrived. The test thread shares the command list and the count of ended
 * sessions with the server thread under one lock, and a condition variable announces each
 * session's end.
 */
#include "support/mailroom/ftp_pyftpdlib_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "transport/line_connection.h"

namespace qx::test {

// Turns the options into command line arguments and starts the script. Switches for empty or zero
// options are left out, and the certificate and key go together. The port comes from the started
// peer, so it is known once the constructor returns.
TFtpPyftpdlibPeer::TFtpPyftpdlibPeer(const std::string& root, const TFtpPeerOptions& options) {
  std::vector<std::string> words = {
      "/usr/bin/python3",
      std::string(QX_SOURCE_DIR) + "/tests/support/mailroom/ftp_pyftpdlib_peer.py",
      "--root",
      root,
      "--user",
      options.user,
      "--password",
      options.password};
  if (!options.cert.empty())
    words.insert(words.end(), {"--cert", options.cert, "--key", options.key});
  if (options.tlsRequired) words.push_back("--tls-required");
  if (options.greetingBytes)
    words.insert(words.end(), {"--greeting-bytes", std::to_string(options.greetingBytes)});
  if (options.greetingLineBytes)
    words.insert(words.end(), {"--greeting-line-bytes", std::to_string(options.greetingLineBytes)});
  if (!options.refuseStored.empty())
    words.insert(words.end(), {"--refuse-stored", options.refuseStored, "--refuse-count",
                               std::to_string(options.refuseCount)});
  port_ = uint16_t(StartPortPeer(peer_, std::move(words), "the pyftpdlib peer"));
}

TFtpPyftpdlibPeer::~TFtpPyftpdlibPeer() { Stop(); }

void TFtpPyftpdlibPeer::Stop() { peer_.Stop(); }

namespace {

// Listens on the loopback address only. The port is left 0 in the bind, so the system picks a free
// one, and getsockname reads it back for the caller.
int FtpScriptedListen(uint16_t& port) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(s, 4) != 0 || ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("the scripted FTP server cannot listen");
  port = ntohs(address.sin_port);
  return s;
}

// The control connection of one session: plain, or TLS once the handshake has run.
struct FtpScriptedControl {
  int socket = -1;
  SSL* ssl = nullptr;

  void Send(const std::string& line) const {
    const std::string bytes = line + "\r\n";
    if (!ssl) {
      SendRaw(bytes);
      return;
    }
    // The plain path suppresses SIGPIPE with MSG_NOSIGNAL, but SSL_write takes no such flag, so a
    // client that has hung up is handled by the guard here.
    TzbSigPipeGuard guard;
    SSL_write(ssl, bytes.data(), int(bytes.size()));
  }
  void SendRaw(const std::string& bytes) const {
    ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  // Plain or TLS, a result of 0 or less means that nothing more can be read, which the session
  // takes as its end.
  ssize_t Receive(char* buffer, size_t size) const {
    return ssl ? SSL_read(ssl, buffer, int(size)) : ::recv(socket, buffer, size, 0);
  }
};

// The address and port of "PORT h1,h2,h3,h4,p1,p2"; false when the argument is not one.
bool FtpScriptedPortTarget(const std::string& argument, sockaddr_in& target) {
  unsigned v[6];
  if (std::sscanf(argument.c_str(), "%u,%u,%u,%u,%u,%u", &v[0], &v[1], &v[2], &v[3], &v[4],
                  &v[5]) != 6)
    return false;
  target = sockaddr_in{};
  target.sin_family = AF_INET;
  target.sin_addr.s_addr = htonl((v[0] << 24) | (v[1] << 16) | (v[2] << 8) | v[3]);
  // The port comes as two bytes, high byte first: "127,0,0,1,19,137" means 19 * 256 + 137 = 5001.
  target.sin_port = htons(uint16_t(v[4] * 256 + v[5]));
  return true;
}

// A connection to the target from the given local address; -1 when it cannot be made.
int FtpScriptedConnectFrom(const std::string& from, const sockaddr_in& target) {
  // Binding before connecting sets the source address the client sees, so a test can have the data
  // connection come from an address other than the server's. The local port stays 0 for the system
  // to choose.
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  if (s < 0 || ::inet_pton(AF_INET, from.c_str(), &local.sin_addr) != 1 ||
      ::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(s, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
    if (s >= 0) ::close(s);
    return -1;
  }
  return s;
}

}  // namespace

TFtpScriptedServer::TFtpScriptedServer(TFtpScriptOptions options) : options_(std::move(options)) {
  // Listening starts before the thread does, so the port is set and clients can connect as soon as
  // the constructor returns.
  listener_ = FtpScriptedListen(port_);
  thread_ = std::thread([this] { Serve(); });
}

namespace {

// Builds the options in a function because a delegating constructor has no body in which to fill
// them before the other constructor runs.
TFtpScriptOptions FtpScriptedSizeOptions(int64_t reportedSize, std::string activeDataFrom) {
  TFtpScriptOptions options;
  options.reportedSize = reportedSize;
  options.activeDataFrom = std::move(activeDataFrom);
  return options;
}

}  // namespace

TFtpScriptedServer::TFtpScriptedServer(int64_t reportedSize, std::string activeDataFrom)
    : TFtpScriptedServer(FtpScriptedSizeOptions(reportedSize, std::move(activeDataFrom))) {}

std::vector<std::string> TFtpScriptedServer::Commands() const {
  std::lock_guard<std::mutex> guard(commandsLock_);
  return commands_;
}

bool TFtpScriptedServer::WaitForSessionsEnded(int count) const {
  std::unique_lock<std::mutex> guard(commandsLock_);
  // Gives up after 10 seconds and then returns false. Sessions that ended before the call count as
  // well, since the condition is checked before waiting.
  return sessionEnded_.wait_for(guard, std::chrono::seconds(10),
                                [&] { return sessionsEnded_ >= count; });
}

TFtpScriptedServer::~TFtpScriptedServer() {
  // The flag goes up first so that the loop, woken by the shutdown, sees it and leaves. The
  // listener is closed only after the join; closed earlier, its descriptor number could be reused
  // while the thread still polls it.
  stop_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  thread_.join();
  ::close(listener_);
}

void TFtpScriptedServer::Serve() {
  while (!stop_) {
    pollfd wait{listener_, POLLIN, 0};
    // The 100 ms limit lets the loop look at stop_ regularly even when no client comes.
    if (::poll(&wait, 1, 100) != 1) continue;
    int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    Session(client);
    ::close(client);
    {
      std::lock_guard<std::mutex> guard(commandsLock_);
      // Counted after the session has returned and its socket is closed, so a waiting test finds
      // that session's commands complete.
      ++sessionsEnded_;
    }
    sessionEnded_.notify_all();
  }
}

// Runs one control connection from greeting to QUIT, hang-up or a scripted break. PASV or PORT
// prepares a data connection, which the next STOR uses up, so each upload needs a new one.
void TFtpScriptedServer::Session(int client) {
  // A client that stays silent for 10 seconds makes the receive fail, which ends the session
  // instead of blocking the server thread.
  timeval limit{10, 0};
  ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  FtpScriptedControl control{client};
  SSL_CTX* context = nullptr;
  // Frees only the TLS objects. SSL_set_fd leaves the socket open when they are freed, and Serve
  // closes it.
  auto endSession = [&] {
    if (control.ssl) SSL_free(control.ssl);
    if (context) SSL_CTX_free(context);
  };
  control.Send("220 scripted");
  std::string pending;
  int dataListener = -1;
  sockaddr_in activeTarget{};
  bool active = false;
  bool protectData = false;
  for (;;) {
    size_t end;
    // TCP keeps no line boundaries: a command may arrive in pieces, or several at once. Bytes
    // after the first line end stay in pending for the next round.
    while ((end = pending.find("\r\n")) == std::string::npos) {
      char buffer[512];
      ssize_t n = control.Receive(buffer, sizeof buffer);
      if (n <= 0) {
        if (dataListener >= 0) ::close(dataListener);
        endSession();
        return;
      }
      pending.append(buffer, size_t(n));
    }
    const std::string line = pending.substr(0, end);
    pending.erase(0, end + 2);
    {
      std::lock_guard<std::mutex> guard(commandsLock_);
      // Recorded before the answer goes out, so a client that has its reply can count on finding
      // the command in the list.
      commands_.push_back(line);
    }
    const std::string verb = line.substr(0, line.find(' '));
    if (verb == "USER") {
      control.Send("331 password");
    } else if (verb == "PASS") {
      control.Send("230 in");
    } else if (verb == "TYPE") {
      control.Send("200 binary");
    } else if (verb == "AUTH" && options_.authReply.empty()) {
      control.Send("502 no TLS here");
    } else if (verb == "AUTH") {
      // Sent as it stands, with no line end added, so the script controls the exact bytes,
      // including extra ones after the reply.
      control.SendRaw(options_.authReply);
      // Without a certificate the reply is all that happens and the connection stays plain; a
      // session already under TLS does not shake hands again.
      if (options_.cert.empty() || control.ssl) continue;
      // What the client had sent past AUTH would be read as TLS: the handshake starts clean.
      pending.clear();
      context = SSL_CTX_new(TLS_server_method());
      if (!context ||
          SSL_CTX_use_certificate_file(context, options_.cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
          SSL_CTX_use_PrivateKey_file(context, options_.key.c_str(), SSL_FILETYPE_PEM) != 1) {
        endSession();
        return;
      }
      control.ssl = SSL_new(context);
      SSL_set_fd(control.ssl, client);
      TzbSigPipeGuard guard;
      if (SSL_accept(control.ssl) != 1) {
        endSession();
        return;
      }
    } else if (verb == "PBSZ" || verb == "PROT") {
      // Data protection is switched on only under TLS, which guarantees that the context used for
      // the data handshake exists.
      if (line == "PROT P" && control.ssl) protectData = true;
      control.Send("200 " + verb);
    } else if (verb == "CWD") {
      control.Send("250 there");
    } else if (verb == "MKD") {
      control.Send("257 made");
    } else if (verb == "PASV") {
      uint16_t port = 0;
      dataListener = FtpScriptedListen(port);
      // The port is split into high and low byte: 5001 is sent as 19,137.
      control.Send("227 Entering Passive Mode (127,0,0,1," + std::to_string(port >> 8) + "," +
                   std::to_string(port & 255) + ")");
    } else if (verb == "PORT") {
      // With no space in the line, find gives npos and adding 1 wraps to 0, so the bare verb is
      // parsed, fails, and gets the 501.
      active = FtpScriptedPortTarget(line.substr(line.find(' ') + 1), activeTarget);
      control.Send(active ? "200 port" : "501 bad port");
    } else if (verb == "STOR" && (dataListener >= 0 || active)) {
      // Reached only with a data connection prepared; a STOR without one falls through to the 502
      // at the end.
      control.Send("150 go");
      int data = -1;
      if (dataListener >= 0) {
        data = ::accept4(dataListener, nullptr, nullptr, SOCK_CLOEXEC);
        ::close(dataListener);
        dataListener = -1;
      } else {
        data = FtpScriptedConnectFrom(options_.activeDataFrom, activeTarget);
        active = false;
        if (data >= 0) ::setsockopt(data, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      }
      SSL* dataSsl = nullptr;
      bool refused = false;
      if (data >= 0 && protectData) {
        // Only protected transfers are refused, the first refusedData of them. With 1, the first
        // upload is refused and the second goes through.
        refused = dataRefused_ < options_.refusedData;
        if (refused) ++dataRefused_;
        // A refusal at the handshake closes the data socket without any TLS answer; otherwise the
        // handshake completes and the connection is dropped before any data is read.
        if (!refused || !options_.refuseAtHandshake) {
          dataSsl = SSL_new(context);
          SSL_set_fd(dataSsl, data);
          TzbSigPipeGuard guard;
          // A handshake that fails by itself is answered like a scripted refusal, but does not use
          // up one of the counted ones.
          if (SSL_accept(dataSsl) != 1) refused = true;
        }
      }
      int64_t total = 0;
      char buffer[65536];
      ssize_t n;
      while (data >= 0 && !refused &&
             (n = dataSsl ? SSL_read(dataSsl, buffer, int(sizeof buffer))
                          : ::recv(data, buffer, sizeof buffer, 0)) > 0)
        total += n;
      if (dataSsl) {
        TzbSigPipeGuard guard;
        // An accepted upload ends with a proper TLS close notice; a refused one is cut off without
        // it.
        if (!refused) SSL_shutdown(dataSsl);
        SSL_free(dataSsl);
      }
      if (data >= 0) ::close(data);
      // Set before the reply, so the count is in place when the client learns that the transfer is
      // over. A refused transfer counts as 0.
      received_ = total;
      // The control connection ends here with no reply to the STOR.
      if (refused && options_.refusalEndsSession) {
        endSession();
        return;
      }
      control.Send(refused ? options_.refusalReply : options_.storedReply);
    } else if (verb == "SIZE" || verb == "MLST") {
      // A negative size plays a server that knows neither command. Otherwise 12 gives "213 12" for
      // SIZE, and a facts line with size=12 for MLST.
      if (options_.reportedSize < 0)
        control.Send("502 not here");
      else if (verb == "SIZE")
        control.Send("213 " + std::to_string(options_.reportedSize));
      else
        control.Send("250-facts\r\n size=" + std::to_string(options_.reportedSize) +
                     ";type=file; x\r\n250 end");
    } else if (verb == "QUIT") {
      control.Send("221 bye");
      if (dataListener >= 0) ::close(dataListener);
      endSession();
      return;
    } else {
      control.Send("502 unknown");
    }
  }
}

}  // namespace qx::test
