// The built QuintaraMonitor program against the test broker on the program's own fixed
// ports: 9504 for the counting commands, 9500 for -runfile through "rb", 9901 (TLS) for
// -login through "rr". The test runs itself again inside a network namespace of its own
// (`unshare -n`, or a user namespace for a user without the right), where those ports are free
// whatever else runs on the machine. Only where the system makes no namespace does it use
// the machine's ports, and it fails (never skips) when they are taken.
#include <gtest/gtest.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "monitor_fixture.h"
#include "program_run.h"
#include "support/test_build.h"
#include "support/transport/in_memory_link.h"
#include "support/transport/port_forwarder.h"

namespace qx::monitor::test {
namespace {

namespace fs = std::filesystem;

const bool kMonitorE2eEnv = qx::test::InstallTransportEnvironment();

// Set in the environment of the run inside the namespace.
constexpr char kInNamespace[] = "QX_MONITOR_E2E_NETNS";

// Runs a shell command line with both output streams collected.
ProgramRun RunShell(const std::string& command) { return RunCommandLine(command + " 2>&1"); }

// The `unshare` options that make a network namespace here ("-n" as root; for a user, a
// user namespace of one's own that keeps the user's ID, so that files and folders keep
// their owner, and the rights to bring the loopback up), or empty with what the system
// answered.
std::string NamespaceOptions(std::string& refusal) {
  for (const char* options : {"-n", "--user --map-current-user --keep-caps -n"}) {
    ProgramRun probe = RunShell(std::string("unshare ") + options + " true");
    if (probe.exitCode == 0) return options;
    refusal += std::string("unshare ") + options + ": " + probe.output;
  }
  return {};
}

// A new network namespace has its loopback interface down.
void BringLoopbackUp() {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  int got = ::ioctl(fd, SIOCGIFFLAGS, &request);
  request.ifr_flags |= IFF_UP;
  int set = got == 0 ? ::ioctl(fd, SIOCSIFFLAGS, &request) : got;
  int error = errno;
  ::close(fd);
  ASSERT_EQ(set, 0) << "loopback cannot be brought up: " << std::strerror(error);
}

// The program with "cert.pem" (the broker's certificate, which "rr" trusts) beside it.
class ProgramCopy {
 public:
  explicit ProgramCopy(const std::string& certificateFile) {
    std::string pattern = (fs::temp_directory_path() / "qxmonitor-e2e-XXXXXX").string();
    if (::mkdtemp(pattern.data())) folder_ = pattern;
    fs::copy_file(qx::test::TestBinDir() + "/QuintaraMonitor", folder_ / "QuintaraMonitor");
    fs::copy_file(certificateFile, folder_ / "cert.pem");
  }
  ~ProgramCopy() {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  ProgramRun Run(const std::string& arguments) const {
    return RunShell("'" + (folder_ / "QuintaraMonitor").string() + "' " + arguments);
  }

 private:
  fs::path folder_;
};

// The scenario on the fixed ports of the network the process is in.
void RunOnTheFixedPorts(const std::string& whyHere) {
  TestCertificate certificate;
  TestBroker broker(&certificate);
  broker.SetReply(
      "RBController.GetUsersPoolStatus",
      BrokerReply::Value("Result",
                         zb::Variant(UsersPool({zb::Variant(1), zb::Variant(0), zb::Variant(4)}))));
  qx::test::PortForwarder console, client, relay;
  ASSERT_TRUE(console.Start(9504, broker.Port()) && client.Start(9500, broker.Port()) &&
              relay.Start(9901, broker.Port()))
      << "port 9504, 9500 or 9901 is taken; " << whyHere;
  TempFile file(kRecord1 + kRecord2);
  ProgramCopy program(certificate.CertificateFile());

  ProgramRun users = program.Run("-users-executing -rb 127.0.0.1 -username admin -password pw");
  EXPECT_EQ(users.output, "2\n");
  EXPECT_EQ(users.exitCode, 0);

  // Replay and login print the elapsed milliseconds.
  for (const char* arguments :
       {"-runfile '%s' -rb 127.0.0.1", "-login -rr 127.0.0.1 -username u -password p"}) {
    std::string line = arguments;
    if (size_t at = line.find("%s"); at != std::string::npos) line.replace(at, 2, file.Path());
    ProgramRun run = program.Run(line);
    EXPECT_EQ(run.exitCode, 0) << line;
    ASSERT_FALSE(run.output.empty()) << line;
    EXPECT_EQ(run.output.find_first_not_of("0123456789"), run.output.size() - 1)
        << line << ": " << run.output;
  }

  EXPECT_EQ(broker.Methods(),
            (std::vector<std::string>{
                "Transport.Handshake", "Transport.Login", "DeploymentManager.SetAppsInfo",
                "RBController.GetUsersPoolStatus", "Transport.Logout",  // -users-executing
                "Transport.Handshake", "Transport.Login", "TaskQueue.AddTask", "TaskQueue.GetTasks",
                "Transport.Logout",  // -runfile
                "Transport.Handshake", "Transport.Login", "Transport.Handshake", "Transport.Login",
                "Transport.BeginMergeSessions", "Transport.EndMergeSessions",
                "Transport.SetConDirection", "Transport.Logout"}));  // -login
  std::vector<BrokerRequest> tls;
  for (const BrokerRequest& r : broker.Requests())
    if (r.tls) tls.push_back(r);
  EXPECT_EQ(tls.size(), 8u);  // all of -login went through 9901 with TLS
}

TEST(MonitorProgramE2E, CountsReplaysAndLogsInOnTheFixedPorts) {
  if (std::getenv(kInNamespace)) {
    BringLoopbackUp();
    RunOnTheFixedPorts("inside a network namespace of the test's own");
    return;
  }
  std::string refusal;
  std::string options = NamespaceOptions(refusal);
  if (options.empty()) {
    RunOnTheFixedPorts("the system makes no network namespace (" + refusal + ")");
    return;
  }
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  char self[4096] = {};
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
  // The run inside is this one test alone: ctest's sharding of this program is left out.
  ProgramRun inside = RunShell(
      "unshare " + options + " env -u GTEST_SHARD_INDEX -u GTEST_TOTAL_SHARDS " + kInNamespace +
      "=1 '" + self + "' --gtest_filter=" + test->test_suite_name() + "." + test->name());
  EXPECT_EQ(inside.exitCode, 0) << inside.output;
  EXPECT_NE(inside.output.find("[  PASSED  ] 1 test."), std::string::npos) << inside.output;
}

}  // namespace
}  // namespace qx::monitor::test
