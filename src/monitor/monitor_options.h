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
  // How long the handshake's and the logout's answers are waited for (milliseconds);
  // other answers are waited for while the session lives.
  int32_t handshakeTimeout = 30000;
  int32_t logoutTimeout = 10000;
  // The system's millisecond timer; the elapsed time is the 32-bit difference.
  std::function<uint32_t()> milliseconds;
};

// Fills the table with the connecting commands' handlers using these options (copied).
void RegisterMonitorCommandHandlers(MonitorCommandTable& table, const MonitorOptions& options);

}  // namespace qx::monitor
