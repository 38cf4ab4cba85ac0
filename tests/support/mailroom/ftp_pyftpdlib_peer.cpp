#include "support/mailroom/ftp_pyftpdlib_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qx::test {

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

void FtpScriptedSend(int s, const std::string& line) {
  const std::string bytes = line + "\r\n";
  ::send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

// The address and port of "PORT h1,h2,h3,h4,p1,p2"; false when the argument is not one.
bool FtpScriptedPortTarget(const std::string& argument, sockaddr_in& target) {
  unsigned v[6];
  if (std::sscanf(argument.c_str(), "%u,%u,%u,%u,%u,%u", &v[0], &v[1], &v[2], &v[3], &v[4],
                  &v[5]) != 6)
    return false;
  target = sockaddr_in{};
  target.sin_family = AF_INET;
  target.sin_addr.s_addr = htonl((v[0] << 24) | (v[1] << 16) | (v[2] << 8) | v[3]);
  target.sin_port = htons(uint16_t(v[4] * 256 + v[5]));
  return true;
}

// A connection to the target from the given local address; -1 when it cannot be made.
int FtpScriptedConnectFrom(const std::string& from, const sockaddr_in& target) {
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

TFtpScriptedServer::TFtpScriptedServer(int64_t reportedSize, std::string activeDataFrom)
    : reportedSize_(reportedSize), activeDataFrom_(std::move(activeDataFrom)) {
  listener_ = FtpScriptedListen(port_);
  thread_ = std::thread([this] { Serve(); });
}

TFtpScriptedServer::~TFtpScriptedServer() {
  stop_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  thread_.join();
  ::close(listener_);
}

void TFtpScriptedServer::Serve() {
  while (!stop_) {
    pollfd wait{listener_, POLLIN, 0};
    if (::poll(&wait, 1, 100) != 1) continue;
    int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    Session(client);
    ::close(client);
  }
}

void TFtpScriptedServer::Session(int client) {
  timeval limit{10, 0};
  ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  FtpScriptedSend(client, "220 scripted");
  std::string pending;
  int dataListener = -1;
  sockaddr_in activeTarget{};
  bool active = false;
  for (;;) {
    size_t end;
    while ((end = pending.find("\r\n")) == std::string::npos) {
      char buffer[512];
      ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) {
        if (dataListener >= 0) ::close(dataListener);
        return;
      }
      pending.append(buffer, size_t(n));
    }
    const std::string line = pending.substr(0, end);
    pending.erase(0, end + 2);
    const std::string verb = line.substr(0, line.find(' '));
    if (verb == "USER") {
      FtpScriptedSend(client, "331 password");
    } else if (verb == "PASS") {
      FtpScriptedSend(client, "230 in");
    } else if (verb == "TYPE") {
      FtpScriptedSend(client, "200 binary");
    } else if (verb == "AUTH") {
      FtpScriptedSend(client, "502 no TLS here");
    } else if (verb == "CWD") {
      FtpScriptedSend(client, "250 there");
    } else if (verb == "MKD") {
      FtpScriptedSend(client, "257 made");
    } else if (verb == "PASV") {
      uint16_t port = 0;
      dataListener = FtpScriptedListen(port);
      FtpScriptedSend(client, "227 Entering Passive Mode (127,0,0,1," + std::to_string(port >> 8) +
                                  "," + std::to_string(port & 255) + ")");
    } else if (verb == "PORT") {
      active = FtpScriptedPortTarget(line.substr(line.find(' ') + 1), activeTarget);
      FtpScriptedSend(client, active ? "200 port" : "501 bad port");
    } else if (verb == "STOR" && (dataListener >= 0 || active)) {
      FtpScriptedSend(client, "150 go");
      int data = -1;
      if (dataListener >= 0) {
        data = ::accept4(dataListener, nullptr, nullptr, SOCK_CLOEXEC);
        ::close(dataListener);
        dataListener = -1;
      } else {
        data = FtpScriptedConnectFrom(activeDataFrom_, activeTarget);
        active = false;
        if (data >= 0) ::setsockopt(data, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      }
      int64_t total = 0;
      char buffer[65536];
      ssize_t n;
      while (data >= 0 && (n = ::recv(data, buffer, sizeof buffer, 0)) > 0) total += n;
      if (data >= 0) ::close(data);
      received_ = total;
      FtpScriptedSend(client, "226 stored");
    } else if (verb == "SIZE" || verb == "MLST") {
      if (reportedSize_ < 0)
        FtpScriptedSend(client, "502 not here");
      else if (verb == "SIZE")
        FtpScriptedSend(client, "213 " + std::to_string(reportedSize_));
      else
        FtpScriptedSend(client, "250-facts\r\n size=" + std::to_string(reportedSize_) +
                                    ";type=file; x\r\n250 end");
    } else if (verb == "QUIT") {
      FtpScriptedSend(client, "221 bye");
      if (dataListener >= 0) ::close(dataListener);
      return;
    } else {
      FtpScriptedSend(client, "502 unknown");
    }
  }
}

}  // namespace qx::test
