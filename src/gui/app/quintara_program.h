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

// Runs the program; the application object must exist. `afterShow` (tests) runs once the
// main window is shown, from the event loop.
int RunQuintara(const std::vector<std::string>& args, std::function<void()> afterShow = {});

}  // namespace qx
