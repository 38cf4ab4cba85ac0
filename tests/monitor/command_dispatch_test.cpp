/*
 * Checks how the monitor's command line leads to one command, from the usage text through the
 * dispatcher to the built program. The arguments become a value list, the dispatcher picks a
 * command from it and calls that command's handler in a table, and the handler writes to the
 * stream carried in the context. Recorder swaps the handlers for ones that note their own name, so
 * the choice can be seen without a broker; the later tests use the default handlers or put in
 * failing ones. kUsage is the expected output wherever no command is found.
 */
#include "monitor/command_dispatch.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "classlib/base/exception.h"
#include "monitor/usage_text.h"
#include "program_run.h"

namespace qx::monitor {
namespace {

using test::ProgramRun;
using test::RunProgram;

// Written out from the published usage text; every blank counts.
const char kUsage[] =
    "Dunmore Monitoring Utility\n"
    "Created 11/2008 by Brantex Development\n"
    "\n"
    "This is an command line only executable named QuintaraMonitor.exe.\n"
    "With it you should be able to run the command from the command prompt\n"
    "and gather statistics from an quintara environment.\n"
    "\n"
    "Parameters:\n"
    "  -rb              Request Broker Server name\n"
    "  -rr              Remote Relay Host name\n"
    "  -user            Username or ID used to perform the test\n"
    "  -password        Password of user performing the test.\n"
    "  -users           Display Number of users logged into an Enviroment\n"
    "  -login           Display time (ms) it takes to login\n"
    "  -rp              Count number or RPs connected to RB\n"
    "  -users-executing Count User Tasks which are executing\n"
    "  -tasks-executing Count Queued tasks executing\n"
    "  -runfile         Run a recorded Quintara script. Only brantex can record these scripts.\n"
    "\n"
    "Examples:\n"
    "Count users logged in:\n"
    "QuintaraMonitor.exe -users -username <username> -password <password> -rb <servername>\n"
    "\n"
    "Display time (ms) it takes to login\n"
    "QuintaraMonitor.exe -login -username <username> -password <password> -rb <servername>\n"
    "\n"
    "Count number or RPs connected to RB\n"
    "QuintaraMonitor.exe -rp -username <username> -password <password> -rb <servername>\n"
    "\n"
    "Count User Tasks which are executing\n"
    "QuintaraMonitor.exe -users-executing -username <username> -password <password> -rb "
    "<servername>\n"
    "\n"
    "Count Queued tasks executing\n"
    "QuintaraMonitor.exe -tasks-executing -username <username> -password <password> -rb "
    "<servername>\n"
    "\n"
    "Run a recorded Quintara script. Only brantex can record these scripts.\n"
    "QuintaraMonitor.exe -runfile c:\\task2.dat -username <username> -password <password> -rb "
    "<servername>\n";

// Compares the whole text first, then its layout, so that an edit made to both copies of the text
// still has to keep the columns aligned.
TEST(UsageText, IsExactAndHasItsColumns) {
  std::ostringstream out;
  PrintUsage(out);
  EXPECT_EQ(out.str(), kUsage);
  std::istringstream lines(out.str());
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    if (line.rfind("  -", 0) == 0) {
      // The longest option, "  -users-executing", fills indexes 0 to 17, which leaves index 18 as
      // the one blank before the description at index 19.
      EXPECT_NE(line[19], ' ') << line;  // the description starts in column 20
      EXPECT_EQ(line[18], ' ') << line;
    }
  }
  // The blank lines count too; a line added to the usage text needs this number changed as well as
  // kUsage.
  EXPECT_EQ(count, 37);
  // The command is dispatched like the others but is left out of the help on purpose of this
  // check: listing it would fail here.
  EXPECT_EQ(out.str().find("tasks-waiting"), std::string::npos);
}

// A table that records which handler ran instead of connecting anywhere.
struct Recorder {
  // The handlers in the table hold a pointer to this Recorder, so it must stay where it was built
  // and must not be copied or moved.
  MonitorCommandTable table;
  std::vector<std::string> ran;
  Recorder() {
    for (const auto& s : kMonitorCommandSwitches) {
      std::string option = s.option;
      // The option name is captured by value because the local string ends with each turn of the
      // loop, long before the handler is called.
      table.Set(s.command, [this, option](const MonitorCommandContext& c) {
        ran.push_back(option);
        c.out << option << '\n';
      });
    }
  }
  // Returns the option of the command the dispatcher reports, or "" when it found none. The
  // handlers fill ran separately, so a test can compare what was reported with what really ran.
  std::string Run(const std::vector<zb::AnsiString>& args, std::ostringstream& out) {
    ran.clear();
    auto command =
        DispatchMonitorCommand(MonitorCommandContext{zb::CommandLineToValues(args), out}, table);
    return command ? MonitorCommandOption(*command) : "";
  }
};

// The cases pair neighbours in the order login, users, users-executing, rp, tasks-executing,
// tasks-waiting, runfile, so each link of the chain is fixed whatever the order of the arguments.
// They also show that case is ignored and "/" works as "-", while "--users" and the shorter
// "-user" select nothing.
TEST(Dispatch, TheFirstCommandInTheFixedOrderRuns) {
  struct Case {
    std::vector<zb::AnsiString> args;
    std::string expected;  // "" prints the usage text
  } cases[] = {
      {{}, ""},
      {{"-rb", "host", "-username", "u", "-password", "p"}, ""},
      {{"-user", "x"}, ""},
      {{"-login"}, "login"},
      {{"-users", "-login"}, "login"},
      {{"-login", "-users"}, "login"},
      {{"/USERS"}, "users"},
      {{"-runfile", "x", "-users"}, "users"},
      {{"-runfile", "/data/task2.dat", "-tasks-waiting"}, "tasks-waiting"},
      {{"-runfile", "/data/task2.dat"}, "runfile"},
      {{"-tasks-waiting", "-tasks-executing"}, "tasks-executing"},
      {{"-tasks-executing", "-rp"}, "rp"},
      {{"-rp", "-users-executing"}, "users-executing"},
      {{"-users-executing", "-users"}, "users"},
      {{"-Users-Executing"}, "users-executing"},
      {{"--users"}, ""},
  };
  Recorder recorder;
  for (const Case& c : cases) {
    std::ostringstream out;
    std::string ran = recorder.Run(c.args, out);
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    EXPECT_EQ(ran, c.expected) << line;
    if (c.expected.empty()) {
      EXPECT_EQ(out.str(), kUsage) << line;
      EXPECT_TRUE(recorder.ran.empty()) << line;
    } else {
      // Comparing the whole vector also proves that one handler ran, once: "-users -login" must
      // give just {"login"}.
      EXPECT_EQ(recorder.ran, std::vector<std::string>{c.expected}) << line;
      EXPECT_EQ(out.str(), c.expected + "\n") << line;
    }
  }
}

// A table with nothing set already answers -tasks-waiting with a fixed message, even though a
// broker is named.
TEST(Dispatch, DefaultHandlers) {
  MonitorCommandTable table;
  struct Case {
    std::vector<zb::AnsiString> args;
    std::string output;
  } cases[] = {
      {{"-tasks-waiting", "-rb", "broker"}, "Error: RB does not provide this information...\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    DispatchMonitorCommand(MonitorCommandContext{zb::CommandLineToValues(c.args), out}, table);
    EXPECT_EQ(out.str(), c.output);
  }
}

// One handler fails with the value list's own exception and the other with a standard one; the
// dispatcher must catch both and end the message with a single newline.
TEST(Dispatch, AnErrorThatEscapesAHandlerIsPrintedAsOneLine) {
  MonitorCommandTable table;
  table.Set(MonitorCommand::Users, [](const MonitorCommandContext& c) {
    c.params->GetValue("rb");  // missing: the list's own error
  });
  table.Set(MonitorCommand::RP, [](const MonitorCommandContext&) {
    throw std::runtime_error("Cannot connect to broker");
  });
  std::ostringstream users, rp;
  DispatchMonitorCommand(MonitorCommandContext{zb::CommandLineToValues({"-users"}), users}, table);
  DispatchMonitorCommand(MonitorCommandContext{zb::CommandLineToValues({"-rp"}), rp}, table);
  EXPECT_EQ(users.str(), "Item \"rb\" does not exist\n");
  EXPECT_EQ(rp.str(), "Cannot connect to broker\n");
}

// The built program, end to end: its output and its exit code (always 0).
TEST(MonitorProgram, EndToEnd) {
  struct Case {
    std::string arguments, output;
  } cases[] = {
      {"", kUsage},
      {"-rb broker -username u", kUsage},
      {"-tasks-waiting -rb broker", "Error: RB does not provide this information...\n"},
      {"-runfile /data/task2.dat -tasks-waiting",
       "Error: RB does not provide this information...\n"},
  };
  // These cases end without a connection, so the host name "broker" need not exist. The last one
  // shows the command order holding in the real program too: -tasks-waiting runs, not -runfile.
  for (const Case& c : cases) {
    ProgramRun run = RunProgram(c.arguments);
    EXPECT_EQ(run.output, c.output) << c.arguments;
    EXPECT_EQ(run.exitCode, 0) << c.arguments;
  }
}

}  // namespace
}  // namespace qx::monitor
