// The built QuintaraMonitor program against the test broker on the program's own fixed
// ports (9504 for the counting commands, 9500 for -runfile). Skipped when another program
// holds those ports.
#include <gtest/gtest.h>

#include "monitor_fixture.h"
#include "program_run.h"
#include "support/transport/in_memory_link.h"
#include "support/transport/port_forwarder.h"

namespace qx::monitor::test {
namespace {

const bool kTransport = qx::test::InstallTransportEnvironment();

TEST(MonitorProgramE2E, CountsAndReplaysAgainstTheBrokerOnTheFixedPorts) {
  TestCertificate certificate;
  TestBroker broker(&certificate);
  broker.SetReply(
      "RBController.GetUsersPoolStatus",
      BrokerReply::Value("Result",
                         zb::Variant(UsersPool({zb::Variant(1), zb::Variant(0), zb::Variant(4)}))));
  qx::test::PortForwarder console, client;
  if (!console.Start(9504, broker.Port()) || !client.Start(9500, broker.Port()))
    GTEST_SKIP() << "port 9504 or 9500 is taken";
  TempFile file(kRecord1 + kRecord2);

  ProgramRun users = RunProgram("-users-executing -rb 127.0.0.1 -username admin -password pw");
  EXPECT_EQ(users.output, "2\n");
  EXPECT_EQ(users.exitCode, 0);

  ProgramRun replay = RunProgram("-runfile '" + file.Path() + "' -rb 127.0.0.1");
  EXPECT_EQ(replay.exitCode, 0);
  ASSERT_FALSE(replay.output.empty());
  EXPECT_EQ(replay.output.find_first_not_of("0123456789"), replay.output.size() - 1)
      << replay.output;

  EXPECT_EQ(broker.Methods(),
            (std::vector<std::string>{
                "Transport.Handshake", "Transport.Login", "DeploymentManager.SetAppsInfo",
                "RBController.GetUsersPoolStatus", "Transport.Logout", "Transport.Handshake",
                "Transport.Login", "TaskQueue.AddTask", "TaskQueue.GetTasks", "Transport.Logout"}));
}

}  // namespace
}  // namespace qx::monitor::test
