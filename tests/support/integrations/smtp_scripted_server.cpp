/*
 * Plays one scripted mail dialogue with a single client on a loopback socket, in a thread of its
 * own, and records what the client sends. The first reply goes out unasked as the greeting; each
 * later one waits for the client's next line or, after a 354, for the end of the message.
 * Transcript joins the thread before it reads the text, so the text needs no lock.
 */
#include "support/integrations/smtp_scripted_server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace qx::test {

namespace {

int ListenOnLoopbackForSmtp(uint16_t& port) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) throw std::runtime_error("socket failed");
  // The zeroed port lets the system choose a free one, which getsockname then reports.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(s, 4) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(s);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port = ntohs(address.sin_port);
  return s;
}

// Only text after from counts: with from 10 and a two-character suffix, at least 12 characters are
// needed, so an earlier command's line end cannot match again.
bool EndsWithForSmtp(const std::string& text, size_t from, const char* suffix) {
  std::string s(suffix);
  return text.size() >= from + s.size() && text.compare(text.size() - s.size(), s.size(), s) == 0;
}

}  // namespace

TSmtpScriptedServer::TSmtpScriptedServer(std::vector<std::string> replies)
    : replies_(std::move(replies)) {
  // Listening starts before the thread does, so a client can connect as soon as the constructor
  // returns.
  listen_ = ListenOnLoopbackForSmtp(port_);
  thread_ = std::thread([this] { Run(); });
}

TSmtpScriptedServer::~TSmtpScriptedServer() {
  stop_ = true;
  // Transcript may have joined the thread already, and a second join would throw.
  if (thread_.joinable()) thread_.join();
  if (listen_ >= 0) ::close(listen_);
}

std::string TSmtpScriptedServer::Transcript() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  return transcript_;
}

void TSmtpScriptedServer::Run() {
  // Waits for the client while the test has not finished with the server.
  for (int waited = 0; waited < 300; ++waited) {
    // 300 waits of 100 ms make about 30 seconds. The stop flag is read only after a wait without a
    // client, so a connection already waiting is still served.
    pollfd wait{listen_, POLLIN, 0};
    if (::poll(&wait, 1, 100) == 1) {
      int peer = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) return;
      // A client that falls silent ends the session after 20 seconds, so joining the thread cannot
      // hang on it.
      timeval limit{20, 0};
      ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      Session(peer);
      ::close(peer);
      return;
    }
    if (stop_) return;
  }
}

void TSmtpScriptedServer::Session(int peer) {
  char buffer[4096];
  auto receive = [&]() {
    ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
    if (n > 0) transcript_.append(buffer, size_t(n));
    return n > 0;
  };
  bool data = false;
  for (size_t i = 0; i < replies_.size(); ++i) {
    if (i > 0) {
      size_t start = transcript_.size();
      const char* end = data ? "\r\n.\r\n" : "\r\n";
      while (!EndsWithForSmtp(transcript_, start, end))
        if (!receive()) return;
    }
    const std::string& reply = replies_[i];
    if (reply == kClose) return;
    // Leaving the loop keeps the connection open: the reads below go on without an answer until
    // the client closes or the time limit passes.
    if (reply == kSilent) break;
    data = reply.compare(0, 3, "354") == 0;
    ::send(peer, reply.data(), reply.size(), MSG_NOSIGNAL);
  }
  while (receive()) {
  }
}

int OpenDescriptorCount() {
  int count = 0;
  // With descriptors 0, 1 and 2 open the folder lists four entries, and the result is 3.
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return -1;
  while (dirent* entry = ::readdir(dir))
    if (entry->d_name[0] != '.') ++count;
  ::closedir(dir);
  return count - 1;  // the directory's own descriptor
}

uint16_t UnusedLoopbackPort() {
  uint16_t port = 0;
  int s = ListenOnLoopbackForSmtp(port);
  ::close(s);
  return port;
}

std::string LocalHostNameForTest() {
  // The last byte is never handed out, so a cut-off name still ends in a zero.
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  return name;
}

}  // namespace qx::test
