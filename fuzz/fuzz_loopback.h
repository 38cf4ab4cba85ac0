#pragma once
// A listening TCP socket on a port of 127.0.0.1 the system chose, for fuzz targets whose
// reader talks to a peer of the target's own. Traps when the system refuses one: a target
// without its peer would test nothing.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

namespace qx::fuzz {

// The listener's descriptor; port gets its port. flags are added to the socket's type
// (SOCK_NONBLOCK, say); backlog is listen's.
inline int FuzzLoopbackListener(uint16_t& port, int flags, int backlog) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(s, backlog) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    __builtin_trap();
  port = ntohs(address.sin_port);
  return s;
}

}  // namespace qx::fuzz
