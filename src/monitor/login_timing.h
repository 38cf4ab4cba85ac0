#pragma once
// -login: the time in milliseconds that connecting, the handshake, the login and the
// logout take together.

#include "monitor/monitor_options.h"

namespace qx::monitor {

// Prints one line: the elapsed milliseconds, or a message.
void RunLoginTiming(const MonitorCommandContext& context, const MonitorOptions& options);

}  // namespace qx::monitor
