// Reads arbitrary bytes as a datagram, in full and header only; any failure must be an
// exception of the class library, never a crash or an oversized allocation.
#include <cstddef>
#include <cstdint>

#include "classlib/runtime/startup.h"
#include "transport/datagram.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = (zb::InitClassLibrary(), true);
  (void)started;
  zb::Ref<zb::TMemStream> s = zb::TMemStream::Create();
  s->SetAsString(std::string(reinterpret_cast<const char*>(data), size));
  try {
    auto d = qx::TqxDatagram::CreateFromStream(*s);
    d->HasError();
    d->GetErrorText();
  } catch (const zb::Exception&) {
  }
  try {
    qx::TqxDatagram::ReadHeader(*s);
  } catch (const zb::Exception&) {
  }
  return 0;
}
