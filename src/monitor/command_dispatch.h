#pragma once
// Choosing the monitor's one command from the command line, and the table of command
// handlers that the commands' units fill in.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string_view>

#include "classlib/util/app_params.h"

namespace qx::monitor {

// In the order the switches are tested (RunFile last: the count below depends on it).
enum class MonitorCommand {
  Login,
  Users,
  UsersExecuting,
  RP,
  TasksExecuting,
  TasksWaiting,
  RunFile
};
inline constexpr size_t kMonitorCommandCount = static_cast<size_t>(MonitorCommand::RunFile) + 1;

// The command switches in the order they are tested: the first one present wins. Row i is
// the command whose enum value is i (checked below).
struct MonitorCommandSwitch {
  MonitorCommand command;
  const char* option;
};
inline constexpr std::array<MonitorCommandSwitch, kMonitorCommandCount> kMonitorCommandSwitches = {{
    {MonitorCommand::Login, "login"},
    {MonitorCommand::Users, "users"},
    {MonitorCommand::UsersExecuting, "users-executing"},
    {MonitorCommand::RP, "rp"},
    {MonitorCommand::TasksExecuting, "tasks-executing"},
    {MonitorCommand::TasksWaiting, "tasks-waiting"},
    {MonitorCommand::RunFile, "runfile"},
}};

constexpr bool MonitorCommandSwitchesFollowTheEnum() {
  for (size_t i = 0; i < kMonitorCommandSwitches.size(); ++i)
    if (static_cast<size_t>(kMonitorCommandSwitches[i].command) != i ||
        kMonitorCommandSwitches[i].option == nullptr)
      return false;
  return true;
}
static_assert(MonitorCommandSwitchesFollowTheEnum(),
              "kMonitorCommandSwitches needs one row per command, in the enum's order");

// What a command handler works with: the command line's switches and the stream its lines
// go to (standard output in the program). Borrowed for the duration of one command.
struct MonitorCommandContext {
  zb::Ref<zb::IzbListOfValues> params;
  std::ostream& out;
};

using MonitorCommandHandler = std::function<void(const MonitorCommandContext&)>;

// One handler per command. A new table holds ReportTasksWaitingUnsupported for
// "tasks-waiting" and no handler for the others (RegisterMonitorCommandHandlers sets them).
// Filled at start-up on the main thread, read-only afterwards.
class MonitorCommandTable {
 public:
  MonitorCommandTable();
  void Set(MonitorCommand command, MonitorCommandHandler handler);
  const MonitorCommandHandler& Get(MonitorCommand command) const;

 private:
  std::array<MonitorCommandHandler, kMonitorCommandCount> handlers_;
};

// The program's table. RegisterMonitorCommandHandlers (command_handlers.cpp) fills it with
// the handlers of the commands' units.
MonitorCommandTable& MonitorCommands();
void RegisterMonitorCommandHandlers(MonitorCommandTable& table);

// Writes the text as one line: every line feed inside it becomes a blank (carriage
// returns stay), then '\n', then flushes. Every line the monitor prints goes through it.
void WriteOneLine(std::ostream& out, std::string_view text);

// The option's name of a command ("users-executing").
const char* MonitorCommandOption(MonitorCommand command);

// The command that the switches select: the first of the seven present, in the fixed order.
std::optional<MonitorCommand> SelectMonitorCommand(zb::IzbListOfValues& params);

// Runs the selected command's handler, or prints the usage text when none is selected.
// An error that escapes a handler is printed as its message on one line. Returns the
// command that ran.
std::optional<MonitorCommand> DispatchMonitorCommand(const MonitorCommandContext& context,
                                                     const MonitorCommandTable& table);
// The program's form: AppParams(), standard output and MonitorCommands().
void DispatchMonitorCommand();

// "tasks-waiting": the broker offers no such figure. Connects to nothing, reads no option.
void ReportTasksWaitingUnsupported(const MonitorCommandContext& context);

}  // namespace qx::monitor
