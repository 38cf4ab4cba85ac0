#pragma once
// The monitor program as a callable unit: start-up, one command, shut-down.

#include <ostream>

namespace qx::monitor {

// Records argv as the process's command line, runs the start-up sequence, dispatches one
// command (its lines go to `out`) and shuts down. Returns the exit code, always 0: callers
// tell a result from a message by the text. Call once per process.
int RunMonitorProgram(int argc, const char* const* argv, std::ostream& out);

}  // namespace qx::monitor
