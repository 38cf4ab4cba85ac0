// A hostile broker that floods the session with requests of its own right after it has
// answered the login: every command still prints its one line and its process ends
// cleanly, while the flood is still being dispatched when the command closes its client
// and the program shuts down (in the sanitizer builds a queue read after it was freed
// ends the process with an error).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "monitor_fixture.h"
#include "program_run.h"
#include "support/transport/in_memory_link.h"

namespace qx::monitor::test {
namespace {

const bool kMonitorFloodEnv = qx::test::InstallTransportEnvironment();

constexpr int kFloodRequests = 10000;
// Each command runs this many times in a process of its own: the fault showed in about
// one run in seven.
constexpr int kRunsPerCommand = 4;

bool IsDecimalLine(const std::string& output) {
  if (output.size() < 2 || output.back() != '\n') return false;
  for (size_t i = 0; i + 1 < output.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(output[i]))) return false;
  return true;
}

TEST(MonitorFlood, EveryCommandEndsCleanlyUnderAFloodOfTheBrokersRequests) {
  ASSERT_TRUE(kMonitorFloodEnv);
  TempFile file(kRecord1 + kRecord2);
  struct Case {
    const char* what;
    std::string commandLine;
  } cases[] = {
      {"-login", "-login -username u -password p -rb 127.0.0.1"},
      {"-users", "-users -rb 127.0.0.1"},
      {"-runfile", "-runfile '" + file.Path() + "' -rb 127.0.0.1"},
  };
  TestCertificate certificate;
  TestBroker broker(&certificate);
  broker.SetRecordParams(false);
  broker.SetReply("Transport.Login", BrokerReply::Flood(kFloodRequests));
  broker.SetReply("RBController.GetUsersPoolStatus",
                  BrokerReply::Value("Result", zb::Variant(UsersPool({}))));
  for (const Case& c : cases) {
    for (int run = 0; run < kRunsPerCommand; ++run) {
      ProgramRun result = RunBuiltProgram("monitor_memory_peer",
                                          std::to_string(broker.Port()) + " " + c.commandLine);
      EXPECT_EQ(result.exitCode, 0) << c.what << ", run " << run << ": " << result.output;
      // What the command printed, before the peer's own line.
      std::string line = result.output.substr(0, result.output.rfind("VmHWM "));
      if (std::string(c.what) == "-users")
        EXPECT_EQ(line, "0\n") << c.what << ", run " << run;
      else
        EXPECT_TRUE(IsDecimalLine(line)) << c.what << ", run " << run << ": " << line;
    }
  }
  // Every run logged in, met the flood and logged out.
  const int runs = int(std::size(cases)) * kRunsPerCommand;
  EXPECT_TRUE(broker.WaitFor("Transport.Logout", size_t(runs)));
  std::vector<std::string> methods = broker.Methods();
  EXPECT_EQ(std::count(methods.begin(), methods.end(), "Transport.Login"), runs);
}

}  // namespace
}  // namespace qx::monitor::test
