/*
 * Writes the program's command line help to a stream, line by line, from a constant table of
 * texts.
 */
#include "monitor/usage_text.h"

namespace qx::monitor {
namespace {

// The texts (typos included) are the program's published interface: keep them as they are.
// Descriptions begin in the 20th column.
constexpr const char* kUsageLines[] = {
    "Dunmore Monitoring Utility",
    "Created 11/2008 by Brantex Development",
    "",
    "This is an command line only executable named QuintaraMonitor.exe.",
    "With it you should be able to run the command from the command prompt",
    "and gather statistics from an quintara environment.",
    "",
    "Parameters:",
    "  -rb              Request Broker Server name",
    "  -rr              Remote Relay Host name",
    "  -user            Username or ID used to perform the test",
    "  -password        Password of user performing the test.",
    "  -users           Display Number of users logged into an Enviroment",
    "  -login           Display time (ms) it takes to login",
    "  -rp              Count number or RPs connected to RB",
    "  -users-executing Count User Tasks which are executing",
    "  -tasks-executing Count Queued tasks executing",
    "  -runfile         Run a recorded Quintara script. Only brantex can record these scripts.",
    "",
    "Examples:",
    "Count users logged in:",
    "QuintaraMonitor.exe -users -username <username> -password <password> -rb <servername>",
    "",
    "Display time (ms) it takes to login",
    "QuintaraMonitor.exe -login -username <username> -password <password> -rb <servername>",
    "",
    "Count number or RPs connected to RB",
    "QuintaraMonitor.exe -rp -username <username> -password <password> -rb <servername>",
    "",
    "Count User Tasks which are executing",
    "QuintaraMonitor.exe -users-executing -username <username> -password <password> -rb "
    "<servername>",
    "",
    "Count Queued tasks executing",
    "QuintaraMonitor.exe -tasks-executing -username <username> -password <password> -rb "
    "<servername>",
    "",
    "Run a recorded Quintara script. Only brantex can record these scripts.",
    "QuintaraMonitor.exe -runfile c:\\task2.dat -username <username> -password <password> -rb "
    "<servername>",
};

}  // namespace

// Writes the entries in table order, so their order in the array is the order on screen. The
// stream's state is not checked here.
void PrintUsage(std::ostream& out) {
  // The loop takes its bounds from the array, so an added text needs no count adjusted here. An
  // entry ends at its comma, not at the end of a source line: "-rb " and the "<servername>" below
  // it join into one output line. An empty entry gives a blank line.
  for (const char* line : kUsageLines) out << line << '\n';
  // '\n' does not flush by itself, so this one flush pushes the whole text out before the caller
  // goes on.
  out.flush();
}

}  // namespace qx::monitor
