#pragma once
// Where and how the monitor's connecting commands connect. The ports, the certificate file
// and the millisecond timer are settings so that tests can point the commands at a
// stand-in broker; the program uses the defaults.

#include <cstdint>
#include <functional>

#include "classlib/base/ansi_text.h"
#include "monitor/command_dispatch.h"

namespace qx::monitor {

using zb::AnsiString;

// Defaults are the program's fixed values. Copied by the handlers that use it.
struct MonitorOptions {
  // -login and -runfile through "rb".
  AnsiString brokerPort = "9500";
  // The counting commands.
  AnsiString consolePort = "9504";
  // -login and -runfile through "rr" (encryption type 2).
  AnsiString relayPort = "9901";
  // Trusted certificates for "rr" besides the system's; empty uses the program folder's
  // "cert.pem" when it exists.
  AnsiString certificateFile;
  // How long answers are waited for (milliseconds), each counted in wall time from its
  // request's start, so that a silent or trickling peer cannot keep a command running:
  // the handshake's, the logout's, and that of every other request (the login, the
  // merge and direction requests of "rr", the status requests and the replayed
  // requests). On expiry the command prints "Server has not responded on client request
  // within timeout" (and still logs out an active session). 0 or less waits without limit.
  int32_t handshakeTimeout = 30000;
  int32_t logoutTimeout = 10000;
  int32_t requestTimeout = 30000;
  // The system's millisecond timer; the elapsed time is the 32-bit difference.
  std::function<uint32_t()> milliseconds;
};

// Fills the table with the connecting commands' handlers using these options (copied).
void RegisterMonitorCommandHandlers(MonitorCommandTable& table, const MonitorOptions& options);

}  // namespace qx::monitor
