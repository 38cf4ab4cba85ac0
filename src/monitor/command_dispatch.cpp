/*
 * Turns the command line into one handler call. A scan of the switch list gives the command, the
 * same enum value indexes the handler table, and the handler prints through the stream in its
 * context. An error derived from std::exception that leaves a handler ends as a printed line;
 * other exceptions pass through to the caller.
 */
#include "monitor/command_dispatch.h"

#include <exception>
#include <iostream>

#include "monitor/usage_text.h"

namespace qx::monitor {
namespace {

size_t IndexOf(MonitorCommand command) { return static_cast<size_t>(command); }

}  // namespace

// For ab, a line feed and cd, the loop writes ab, a blank and cd. A trailing line feed leaves a
// trailing blank, and empty text gives just the ending newline.
void WriteOneLine(std::ostream& out, std::string_view text) {
  // Written piece by piece: a large message is not copied on its way out.
  for (size_t at = 0;;) {
    size_t lineFeed = text.find('\n', at);
    size_t end = lineFeed == std::string_view::npos ? text.size() : lineFeed;
    out.write(text.data() + at, std::streamsize(end - at));
    if (lineFeed == std::string_view::npos) break;
    out.put(' ');
    at = lineFeed + 1;
  }
  out.put('\n');
  out.flush();
}

MonitorCommandTable::MonitorCommandTable() {
  Set(MonitorCommand::TasksWaiting, ReportTasksWaitingUnsupported);
}

void MonitorCommandTable::Set(MonitorCommand command, MonitorCommandHandler handler) {
  handlers_.at(IndexOf(command)) = std::move(handler);
}

const MonitorCommandHandler& MonitorCommandTable::Get(MonitorCommand command) const {
  // An enum value outside the table raises std::out_of_range here. A slot without a handler is
  // returned as an empty function, and calling that raises std::bad_function_call.
  return handlers_.at(IndexOf(command));
}

MonitorCommandTable& MonitorCommands() {
  // The static is initialised once, on the first call, so the table is filled before a caller can
  // see it.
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
    table.Get (*command)(context);
  } catch (const std::exception& e) {
    WriteOneLine(context.out, e.what());
  }
  return command;
}

void DispatchMonitorCommand() {
  DispatchMonitorCommand(MonitorCommandContext{zb::AppParams(), std::cout}, MonitorCommands());
}

void ReportTasksWaitingUnsupported(const MonitorCommandContext& context) {
  WriteOneLine(context.out, "Error: RB does not provide this information...");
}

}  // namespace qx::monitor
