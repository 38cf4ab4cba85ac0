/*
 * Binds each connecting command to its function and to one shared copy of the options, so that the
 * dispatcher can call it with the context alone.
 */
#include <memory>

#include "monitor/broker_status.h"
#include "monitor/command_dispatch.h"
#include "monitor/command_frame.h"
#include "monitor/login_timing.h"
#include "monitor/request_replay.h"

namespace qx::monitor {

void RegisterMonitorCommandHandlers(MonitorCommandTable& table, const MonitorOptions& options) {
  auto shared = std::make_shared<const MonitorOptions>(options);
  using Handler = void (*)(const MonitorCommandContext&, const MonitorOptions&);
  // The outer lambda may hold shared by reference because it is used just within this function;
  // the returned one copies the pointer, which keeps the options alive as long as the table's
  // handlers.
  auto bind = [&shared](Handler handler) {
    return [shared, handler](const MonitorCommandContext& context) { handler(context, *shared); };
  };
  table.Set(MonitorCommand::Login, bind(RunLoginTiming));
  table.Set(MonitorCommand::Users, bind(CountLoggedInUsers));
  table.Set(MonitorCommand::UsersExecuting, bind(CountExecutingUsers));
  table.Set(MonitorCommand::RP, bind(CountConnectedRequestProcessors));
  table.Set(MonitorCommand::TasksExecuting, bind(CountExecutingTasks));
  table.Set(MonitorCommand::RunFile, bind(RunRecordedFile));
}

// The program's commands use the fixed ports 9500, 9504 and 9901.
void RegisterMonitorCommandHandlers(MonitorCommandTable& table) {
  RegisterMonitorCommandHandlers(table, MonitorOptions{});
}

}  // namespace qx::monitor
