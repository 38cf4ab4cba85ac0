#include "monitor/command_dispatch.h"

#include <exception>
#include <iostream>

#include "monitor/usage_text.h"

namespace qx::monitor {
namespace {

size_t IndexOf(MonitorCommand command) { return static_cast<size_t>(command); }

void WriteLine(std::ostream& out, const std::string& line) {
  out << line << '\n';
  out.flush();
}

}  // namespace

MonitorCommandTable::MonitorCommandTable() {
  for (const MonitorCommandSwitch& s : kMonitorCommandSwitches) {
    std::string option = s.option;
    handlers_[IndexOf(s.command)] = [option](const MonitorCommandContext& context) {
      WriteLine(context.out, "Error: the -" + option + " command is not available yet.");
    };
  }
  Set(MonitorCommand::TasksWaiting, ReportTasksWaitingUnsupported);
}

void MonitorCommandTable::Set(MonitorCommand command, MonitorCommandHandler handler) {
  handlers_.at(IndexOf(command)) = std::move(handler);
}

const MonitorCommandHandler& MonitorCommandTable::Get(MonitorCommand command) const {
  return handlers_.at(IndexOf(command));
}

MonitorCommandTable& MonitorCommands() {
  static MonitorCommandTable* table = [] {
    auto* t = new MonitorCommandTable;  // lives until exit
    RegisterMonitorCommandHandlers(*t);
    return t;
  }();
  return *table;
}

const char* MonitorCommandOption(MonitorCommand command) {
  return kMonitorCommandSwitches.at(IndexOf(command)).option;
}

std::optional<MonitorCommand> SelectMonitorCommand(zb::IzbListOfValues& params) {
  for (const MonitorCommandSwitch& s : kMonitorCommandSwitches)
    if (params.ValueExists(s.option)) return s.command;
  return std::nullopt;
}

std::optional<MonitorCommand> DispatchMonitorCommand(const MonitorCommandContext& context,
                                                     const MonitorCommandTable& table) {
  std::optional<MonitorCommand> command = SelectMonitorCommand(*context.params);
  if (!command) {
    PrintUsage(context.out);
    return command;
  }
  try {
    table.Get(*command)(context);
  } catch (const std::exception& e) {
    WriteLine(context.out, e.what());
  }
  return command;
}

void DispatchMonitorCommand() {
  DispatchMonitorCommand(MonitorCommandContext{zb::AppParams(), std::cout}, MonitorCommands());
}

void ReportTasksWaitingUnsupported(const MonitorCommandContext& context) {
  WriteLine(context.out, "Error: RB does not provide this information...");
}

}  // namespace qx::monitor
