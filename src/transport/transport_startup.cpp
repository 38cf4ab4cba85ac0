#include "transport/transport_startup.h"

#include "classlib/startup.h"
#include "transport/transport_exceptions.h"

namespace qx {

void InitTransport() {
  zb::InitClassLibrary();
  InitTransportExceptions();
}

void FiniTransport() { zb::FiniClassLibrary(); }

}  // namespace qx
