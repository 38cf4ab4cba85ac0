#pragma once
// LoopbackListener: a plain blocking TCP listener on 127.0.0.1 with a port of the system's
// choice. Connections wait in its backlog until Accept takes them, so a client connects to
// it even when nobody accepts (a peer that never answers). A receive buffer size, when
// given, is set before listening and holds for the accepted connections (a small window).
// The backlog is 4 unless given.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qx::test {

class LoopbackListener {
 public:
  explicit LoopbackListener(int receiveBuffer = 0, int backlog = 4) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0) {
      EXPECT_EQ(setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer), 0);
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    EXPECT_EQ(::listen(fd_, backlog), 0);
    socklen_t len = sizeof sa;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  ~LoopbackListener() { ::close(fd_); }

  int Port() const { return port_; }
  // The next connection's descriptor (blocks until one arrives); the caller closes it.
  int Accept() { return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }
  // Whether a connection waits in the backlog, within the milliseconds.
  bool ConnectionWaiting(int milliseconds) {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, milliseconds) == 1;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace qx::test
