/*
 * Relays loopback TCP connections by pairing each accepted client socket with a new socket to the
 * target port and running one thread per direction between them. Start opens the listener and a
 * wake pipe, then launches the accept thread, which records sockets and relay threads under the
 * lock. Stop raises the stopping flag and shuts the recorded sockets down under that same lock, so
 * a new pair is either recorded in time to be shut down or dropped by the accept thread. Recorded
 * sockets are closed after the joins, so no relay thread can touch a reused descriptor number.
 */
#include "support/transport/port_forwarder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qx::test {
namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(static_cast<uint16_t>(port));
  return sa;
}

}  // namespace

PortForwarder::~PortForwarder() { Stop(); }

bool PortForwarder::Start(int port, int targetPort) {
  targetPort_ = targetPort;
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in sa = Loopback(port);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      ::listen(listenFd_, 16) != 0 || ::pipe2(wakePipe_, O_CLOEXEC) != 0) {
    ::close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  acceptThread_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void PortForwarder::AcceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // Checked before the listener, so a stop wins over a connection that arrives with it.
    if (fds[1].revents) return;
    int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa = Loopback(targetPort_);
    if (::connect(server, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
      ::close(server);
      ::close(client);
      continue;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (stopping_) {
      ::close(server);
      ::close(client);
      return;
    }
    // Relayed bytes leave at once, as the ends wrote them: no Nagle delay added.
    int on = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    fds_.push_back(client);
    fds_.push_back(server);
    relays_.emplace_back([this, client, server] { Relay(client, server); });
    relays_.emplace_back([this, client, server] { Relay(server, client); });
  }
}

void PortForwarder::Relay(int from, int to) {
  char buffer[16384];
  for (;;) {
    ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
    // End of stream and errors both leave the loop; the half-close is then passed on while the
    // other direction keeps running.
    if (n <= 0) break;
    for (ssize_t sent = 0; sent < n;) {
      ssize_t m = ::send(to, buffer + sent, size_t(n - sent), MSG_NOSIGNAL);
      if (m <= 0) {
        ::shutdown(from, SHUT_RD);
        return;
      }
      sent += m;
    }
  }
  ::shutdown(to, SHUT_WR);
}

void PortForwarder::Stop() {
  // Makes a second call, or one after a failed Start, do nothing.
  if (listenFd_ < 0) return;
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
    for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
  }
  // The accept thread polls without a timeout, so it needs this byte to wake.
  char wake = 1;
  (void)!::write(wakePipe_[1], &wake, 1);
  acceptThread_.join();
  // Read without the lock: the accept thread, which appends here, has ended.
  for (std::thread& t : relays_) t.join();
  for (int fd : fds_) ::close(fd);
  ::close(listenFd_);
  ::close(wakePipe_[0]);
  ::close(wakePipe_[1]);
  listenFd_ = -1;
  fds_.clear();
  relays_.clear();
}

}  // namespace qx::test
