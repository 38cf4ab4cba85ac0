// Runs one monitor command in a process of its own and reports the process's peak resident
// size, so that the memory a command needs is measured apart from the test that starts it.
// Every port of the command leads to the given one; answers are waited for up to 10 minutes.
// Prints what the command printed, then
// one line "VmHWM <kB>".
//
//   monitor_memory_peer <port> <command line...>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "classlib/util/app_params.h"
#include "monitor/command_dispatch.h"
#include "monitor/monitor_options.h"
#include "transport/transport_startup.h"

namespace {

// The "VmHWM:" figure of /proc/self/status in kB; -1 when it is missing.
long PeakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = -1;
  while (status >> key) {
    if (key == "VmHWM:") {
      status >> value;
      break;
    }
    std::getline(status, key);
  }
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <port> <command line...>\n", argv[0]);
    return 2;
  }
  qx::InitTransport();
  {
    qx::monitor::MonitorOptions options;
    options.brokerPort = options.consolePort = options.relayPort = argv[1];
    // Large answers take their time on a loaded machine; what is measured here is memory.
    options.requestTimeout = 600000;
    qx::monitor::MonitorCommandTable table;
    qx::monitor::RegisterMonitorCommandHandlers(table, options);
    std::vector<zb::AnsiString> args(argv + 2, argv + argc);
    qx::monitor::DispatchMonitorCommand(
        qx::monitor::MonitorCommandContext{zb::CommandLineToValues(args), std::cout}, table);
  }
  std::cout << "VmHWM " << PeakResidentKiB() << std::endl;
  qx::FiniTransport();
  return 0;
}
