#pragma once
// The monitor's usage text, printed when the command line names no command.

#include <ostream>

namespace qx::monitor {

// Writes the 37 lines of the usage text, each ended by '\n'.
void PrintUsage(std::ostream& out);

}  // namespace qx::monitor
