// A process that crashes on purpose, for the crash-reporting tests:
//   crash_peer <log file> segv|bus|fpe|ill|abort|throw
// It starts the class library, opens the event log as the global log, names its main thread
// "Crash Main" and then dies of the given signal, or lets an exception escape main.
#include <signal.h>

#include <cstdlib>
#include <cstring>

#include "classlib/base/exception.h"
#include "classlib/runtime/error_text.h"
#include "classlib/runtime/log_file.h"
#include "classlib/runtime/startup.h"
#include "platform/thread_name.h"

namespace {
[[noreturn]] void RaiseDeepInside() { throw zb::EReadError("broken in the peer"); }
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  zb::InitClassLibrary();
  zb::SetGlobalLogFile(zb::CreateLogFile(argv[1]));
  zb::SetThreadName(zb::platform::CurrentThreadId(), "Crash Main");
  const char* mode = argv[2];
  struct Mode {
    const char* name;
    int signo;
  };
  for (Mode m : {Mode{"segv", SIGSEGV}, Mode{"bus", SIGBUS}, Mode{"fpe", SIGFPE},
                 Mode{"ill", SIGILL}, Mode{"abort", SIGABRT}})
    if (std::strcmp(mode, m.name) == 0) ::raise(m.signo);
  if (std::strcmp(mode, "throw") == 0) RaiseDeepInside();
  return 3;
}
