/*
 * Runs start-up, one command and shut-down in that order, turning an exception from the first two
 * into a printed line.
 */
#include "monitor/monitor_program.h"

#include <exception>

#include "classlib/runtime/startup.h"
#include "classlib/util/app_params.h"
#include "monitor/command_dispatch.h"
#include "transport/transport_startup.h"

namespace qx::monitor {

int RunMonitorProgram(int argc, const char* const* argv, std::ostream& out) {
  zb::SetCommandLine(argc, argv);
  try {
    zb::InitClassLibrary();
    qx::InitTransport();
    DispatchMonitorCommand(MonitorCommandContext{zb::AppParams(), out}, MonitorCommands());
  } catch (const std::exception& e) {
    WriteOneLine(out, e.what());
  } catch (...) {
    WriteOneLine(out, "Unexpected error");
  }
  out.flush();
  try {
    // Reached after a failed start-up or command too, since the catch clauses above swallow the
    // error.
    qx::FiniTransport();
  } catch (...) {
    // Shut-down errors change nothing for the caller: the exit code stays 0.
  }
  return 0;
}

}  // namespace qx::monitor
