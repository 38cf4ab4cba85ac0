#include "transport/transport_startup.h"

#include <csignal>

#include "classlib/runtime/startup.h"
#include "transport/ssl_connection.h"
#include "transport/transport_exceptions.h"

namespace qx {

// After the class library: the TLS layer of the sockets, then the transport's exception
// classes. Shut-down runs in reverse.
void InitTransport() {
  zb::InitClassLibrary();
  // A peer that closes its end must give a write error, not end the process: the TLS
  // layer writes through OpenSSL, which cannot pass MSG_NOSIGNAL.
  std::signal(SIGPIPE, SIG_IGN);
  InitSSLConnections();
  InitTransportExceptions();
}

void FiniTransport() {
  FiniSSLConnections();
  zb::FiniClassLibrary();
}

}  // namespace qx
