// Helper process: writes the stream form of an exception to a file, and the ID of its
// first pool task to "<file>.out".
//   exception_peer product|wrapped|peeronly <file>

#include <cstdio>
#include <fstream>
#include <string>

#include "classlib/runtime/qx_exceptions.h"
#include "classlib/runtime/startup.h"
#include "classlib/runtime/thread_manager.h"

namespace {
using zb::EzbException;
ZB_EXCEPTION(EPeerOnly, EzbException);
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  zb::InitClassLibrary();
  zb::RegisterExceptionClasses<EPeerOnly>();
  std::string mode = argv[1], path = argv[2];
  int32_t firstTask = zb::GlobalThreadManager()->RunTask([] {}, "First");
  zb::GlobalThreadManager()->WaitForTaskEnd(firstTask);

  zb::Ref<zb::IQxDualStream> stream;
  if (mode == "product") {
    stream = qx::ENoRights("Access denied", "peer details", false, 42, 0).GetAsStream();
  } else if (mode == "wrapped") {
    stream =
        zb::EzbVCLException(zb::EAccessViolation("Access violation at address 0")).GetAsStream();
  } else if (mode == "peeronly") {
    stream = EPeerOnly("from a class of the peer").GetAsStream();
  } else {
    return 2;
  }
  stream->SaveToFile(path);
  std::ofstream(path + ".out") << "first task " << firstTask;
  zb::FiniClassLibrary();
  return 0;
}
