#pragma once
// The client program: start-up with the GUI module first, the server from the settings or
// the command line, log-in (the password only through the masked input query), the main
// window until it closes, then log-off and shut-down.
//
//   Quintara [--host HOST] [--port PORT] [--user USER] [--domain DOMAIN]
//
// Host and port default to the configuration's "Misc\Network\Host" and "Misc\Network\Port"
// (else 127.0.0.1 and 9500); a missing user is asked for. A failed log-in shows its error
// and the program ends (exit code 1) without a window.

#include <functional>
#include <string>
#include <vector>

#include "classlib/base/ansi_text.h"

namespace qx {

struct TQuintaraArguments {
  zb::AnsiString host, port, user, domain;
  zb::AnsiString error;  // not empty: the command line was not understood
};
// Reads the command line (without the program's own name).
TQuintaraArguments ParseQuintaraArguments(const std::vector<std::string>& args);

class IqxTCPClient;

// What a test adds to a run: `beforeLogin` gets the client connection once host and port
// are set; `afterShow` runs once the main window is shown, from the event loop.
struct TQuintaraRunHooks {
  std::function<void(IqxTCPClient&)> beforeLogin;
  std::function<void()> afterShow;
};

// Runs the program; the application object must exist.
int RunQuintara(const std::vector<std::string>& args, const TQuintaraRunHooks& hooks = {});

}  // namespace qx
