#include "monitor/command_dispatch.h"

namespace qx::monitor {

// The units of the connecting commands (-login, the counting commands, -runfile) register
// their handlers here; until they exist the table's defaults answer for them.
void RegisterMonitorCommandHandlers(MonitorCommandTable& table) { (void)table; }

}  // namespace qx::monitor
