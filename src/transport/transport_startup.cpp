#include "transport/transport_startup.h"

#include "classlib/startup.h"
#include "transport/ssl_connection.h"
#include "transport/transport_exceptions.h"

namespace qx {

// After the class library: the TLS layer of the sockets, then the transport's exception
// classes. Shut-down runs in reverse.
void InitTransport() {
  zb::InitClassLibrary();
  InitSSLConnections();
  InitTransportExceptions();
}

void FiniTransport() {
  FiniSSLConnections();
  zb::FiniClassLibrary();
}

}  // namespace qx
