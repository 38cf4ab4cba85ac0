/*
 * Serves SMTP clients one at a time on a thread of its own. The constructor binds and listens
 * before it starts that thread, so a client may connect as soon as the object exists. Run hands
 * each accepted connection to Session, which switches between collecting command lines and
 * scanning message data. Only the stop flag and the byte counter are shared with other threads
 * while it runs, and both are atomic.
 */
#include "support/integrations/smtp_sink_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace qx::test {

namespace {

void SendSinkReply(int peer, const char* text) {
  ::send(peer, text, std::strlen(text), MSG_NOSIGNAL);
}

}  // namespace

TSmtpSinkServer::TSmtpSinkServer() {
  listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_, 8) != 0 ||
      ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("cannot listen on 127.0.0.1");
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Run(); });
}

TSmtpSinkServer::~TSmtpSinkServer() {
  // An idle Run sees the flag within about 50 ms. A running Session does not look at it, so join
  // waits until that client quits or closes.
  stop_ = true;
  thread_.join();
  ::close(listen_);
}

void TSmtpSinkServer::Run() {
  while (!stop_) {
    pollfd wait{listen_, POLLIN, 0};
    if (::poll(&wait, 1, 50) != 1) continue;
    int peer = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) continue;
    Session(peer);
    ::close(peer);
  }
}

void TSmtpSinkServer::Session(int peer) {
  static constexpr char kEnd[] = "\r\n.\r\n";
  SendSinkReply(peer, "220 sink ready\r\n");
  std::vector<char> buffer(262144);
  std::string line;
  bool data = false;
  std::string carry;  // the last data bytes, to find the end-of-data line across reads
  for (;;) {
    ssize_t got = ::recv(peer, buffer.data(), buffer.size(), 0);
    if (got <= 0) return;
    const char* chunk = buffer.data();
    size_t n = size_t(got);
    for (size_t i = 0; i < n;) {
      if (data) {
        // An end mark split across reads starts in carry and needs at most four bytes of this
        // chunk. With CR LF in carry and "." CR LF in the chunk, hit is 0 and end is i + 0 + 5 - 2
        // = i + 3.
        std::string joint = carry + std::string(chunk + i, std::min<size_t>(4, n - i));
        size_t hit = joint.find(kEnd);
        size_t end = std::string::npos;
        if (hit != std::string::npos) {
          end = i + hit + 5 - carry.size();
        } else if (const void* p = ::memmem(chunk + i, n - i, kEnd, 5)) {
          end = size_t(static_cast<const char*>(p) - chunk) + 5;
        }
        if (end == std::string::npos) {
          dataBytes_ += n - i;
          carry = (carry + std::string(chunk + i, n - i));
          // Four bytes are one fewer than the mark, so carry alone can never match.
          carry.erase(0, carry.size() > 4 ? carry.size() - 4 : 0);
          break;
        }
        dataBytes_ += end - i;
        i = end;
        data = false;
        SendSinkReply(peer, "250 queued\r\n");
        continue;
      }
      char c = chunk[i++];
      line += c;
      if (c != '\n') continue;
      // The match is case-sensitive: "data" in small letters would get 250 and leave the session
      // in command mode.
      if (line.compare(0, 4, "EHLO") == 0) {
        SendSinkReply(peer, "250-sink\r\n250 8BITMIME\r\n");
      } else if (line.compare(0, 4, "DATA") == 0) {
        data = true;
        carry = "\r\n";  // the data may end at once with "." CR LF
        SendSinkReply(peer, "354 go ahead\r\n");
      } else if (line.compare(0, 4, "QUIT") == 0) {
        SendSinkReply(peer, "221 bye\r\n");
        return;
      } else {
        SendSinkReply(peer, "250 ok\r\n");
      }
      line.clear();
    }
  }
}

}  // namespace qx::test
