// The monitor's commands always end with one line: against a broker that stops answering,
// one that trickles bytes, answers that would inflate without end or are very large, error
// texts holding line feeds, and request files that are not regular files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <sstream>

#include "monitor_fixture.h"
#include "program_run.h"
#include "support/test_build.h"
#include "support/transport/in_memory_link.h"

namespace qx::monitor::test {
namespace {

const bool kMonitorLimitsEnv = qx::test::InstallTransportEnvironment();

using Strings = std::vector<std::string>;
using Args = std::vector<zb::AnsiString>;

const char kTimeoutText[] = "Server has not responded on client request within timeout";

// The sanitizer builds keep shadow memory beside every allocation: their resident sizes
// say nothing about the program's own.
const bool kPlainBuild = !qx::test::UnderSanitizer();

struct StallCase {
  const char* what;
  Args args;
  const char* stalledMethod;  // the request the broker never finishes answering
  bool trickle;               // bytes keep coming (else nothing comes)
  Strings methods;            // what the broker received
};

TEST(MonitorLimits, AStalledAnswerEndsTheCommandWithTheTimeOutText) {
  const Strings kLogin = {"Transport.Handshake", "Transport.Login"};
  const Strings kStatus = {"Transport.Handshake", "Transport.Login",
                           "DeploymentManager.SetAppsInfo", "RBController.GetUsersPoolStatus"};
  const Strings kReplay = {"Transport.Handshake", "Transport.Login", "TaskQueue.AddTask"};
  auto withLogout = [](Strings methods) {
    methods.push_back("Transport.Logout");
    return methods;
  };
  TempFile file(kRecord1 + kRecord2);
  const Args login = {"-login", "-username", "u", "-password", "p"};
  auto join = [](Args a, const Args& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  StallCase cases[] = {
      {"silent login", join(login, {"-rb", "127.0.0.1"}), "Transport.Login", false, kLogin},
      {"trickled login", join(login, {"-rb", "127.0.0.1"}), "Transport.Login", true, kLogin},
      {"silent directions through the relay",
       join(login, {"-rr", "127.0.0.1"}),
       "Transport.SetConDirection",
       false,
       {"Transport.Handshake", "Transport.Login", "Transport.Handshake", "Transport.Login",
        "Transport.BeginMergeSessions", "Transport.EndMergeSessions", "Transport.SetConDirection",
        "Transport.Logout"}},
      {"silent status",
       {"-users", "-rb", "127.0.0.1"},
       "RBController.GetUsersPoolStatus",
       false,
       withLogout(kStatus)},
      {"trickled status",
       {"-users", "-rb", "127.0.0.1"},
       "RBController.GetUsersPoolStatus",
       true,
       kStatus},
      {"silent replay",
       {"-runfile", file.Path(), "-rb", "127.0.0.1"},
       "TaskQueue.AddTask",
       false,
       withLogout(kReplay)},
      {"trickled replay",
       {"-runfile", file.Path(), "-rb", "127.0.0.1"},
       "TaskQueue.AddTask",
       true,
       kReplay},
      {"trickled replay through the relay",
       {"-runfile", file.Path(), "-rr", "127.0.0.1"},
       "TaskQueue.AddTask",
       true,
       {"Transport.Handshake", "Transport.Login", "Transport.Handshake", "Transport.Login",
        "Transport.BeginMergeSessions", "Transport.EndMergeSessions", "Transport.SetConDirection",
        "TaskQueue.AddTask"}},
  };
  for (const StallCase& c : cases) {
    MonitorFixture f;
    f.options.requestTimeout = 3000;
    f.options.logoutTimeout = 2000;
    f.broker.SetReply(c.stalledMethod,
                      c.trickle ? BrokerReply::Trickle(20) : BrokerReply::Silence());
    auto start = std::chrono::steady_clock::now();
    std::string output = f.Run(c.args);
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(output, std::string(kTimeoutText) + "\n") << c.what;
    // Bounded by the time-outs (request, then logout) and a wide margin for slow builds;
    // without the bound the command would never return.
    EXPECT_LT(elapsed, std::chrono::seconds(60)) << c.what;
    // The last request got no answer, so the command may have ended before the broker
    // read it.
    EXPECT_TRUE(f.broker.WaitFor(c.methods.back())) << c.what;
    EXPECT_EQ(f.Methods(), c.methods) << c.what;
  }
}

const char kSessionLostText[] = "Client request was not successfully executed";

// A damaged answer (a wrong signature, or cut short) breaks the session: the waiting request
// ends at once with the text of a broken connection, not the time-out's.
TEST(MonitorLimits, ADamagedAnswerEndsTheCommandWithTheSessionLostText) {
  TempFile file(kRecord1 + kRecord2);
  struct Command {
    const char* what;
    Args args;
    const char* damagedMethod;
  } commands[] = {
      {"-users", {"-users", "-rb", "127.0.0.1"}, "RBController.GetUsersPoolStatus"},
      {"-login",
       {"-login", "-username", "u", "-password", "p", "-rb", "127.0.0.1"},
       "Transport.Login"},
      {"-login through the relay",
       {"-login", "-username", "u", "-password", "p", "-rr", "127.0.0.1"},
       "Transport.EndMergeSessions"},
      {"-runfile", {"-runfile", file.Path(), "-rb", "127.0.0.1"}, "TaskQueue.AddTask"},
      {"-runfile through the relay",
       {"-runfile", file.Path(), "-rr", "127.0.0.1"},
       "TaskQueue.AddTask"},
  };
  const std::pair<const char*, BrokerReply> damages[] = {
      {"wrong signature", BrokerReply::WrongSignature()},
      {"cut short", BrokerReply::CutShort()},
  };
  for (const Command& c : commands) {
    for (const auto& [damage, reply] : damages) {
      MonitorFixture f;
      // Twice the bound on the elapsed time below: a command that waited for a time-out
      // fails it.
      f.options.requestTimeout = 120000;
      f.options.handshakeTimeout = 120000;
      f.broker.SetReply(c.damagedMethod, reply);
      auto start = std::chrono::steady_clock::now();
      std::string output = f.Run(c.args);
      auto elapsed = std::chrono::steady_clock::now() - start;
      EXPECT_EQ(MessageOf(output), kSessionLostText) << c.what << ", " << damage << ": " << output;
      EXPECT_EQ(output.find('\n'), output.size() - 1) << c.what << ", " << damage;
      EXPECT_LT(elapsed, std::chrono::seconds(60)) << c.what << ", " << damage;
      EXPECT_TRUE(f.broker.WaitFor(c.damagedMethod)) << c.what << ", " << damage;
      // Nothing after the damaged answer but, at most, the logout.
      Strings methods = f.Methods();
      while (!methods.empty() && methods.back() == "Transport.Logout") methods.pop_back();
      ASSERT_FALSE(methods.empty()) << c.what << ", " << damage;
      EXPECT_EQ(methods.back(), c.damagedMethod) << c.what << ", " << damage;
    }
  }
}

TEST(MonitorLimits, LineFeedsInAMessageArePrintedAsBlanks) {
  struct Case {
    const char* what;
    std::string text;
    std::string message;
  } cases[] = {
      {"one line feed", "Pool is stopped\nby the administrator",
       "Pool is stopped by the administrator"},
      {"line feeds at both ends", "\nstopped\n", " stopped "},
      {"carriage returns stay", "a\r\nb", "a\r b"},
  };
  for (const Case& c : cases) {
    MonitorFixture f;
    f.broker.SetReply("RBController.GetRPPoolStatus", BrokerReply::Error(c.text));
    std::string output = f.Run({"-rp", "-rb", "127.0.0.1"});
    EXPECT_EQ(output.find('\n'), output.size() - 1) << c.what << ": " << output;
    EXPECT_EQ(MessageOf(output), c.message) << c.what;
    EXPECT_EQ(f.Methods().back(), "Transport.Logout") << c.what;
  }

  std::ostringstream out;
  WriteOneLine(out, "x\n\ny");
  EXPECT_EQ(out.str(), "x  y\n");
}

TEST(MonitorLimits, ARequestFileThatIsNotARegularFileIsRefusedWithoutWaiting) {
  TempFile folder("");
  std::string fifo = folder.Path() + ".fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string directory = folder.Path() + ".d";
  ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
  for (const std::string& path : {fifo, directory, std::string("/dev/null")}) {
    MonitorFixture f;
    // A FIFO that nobody writes would block an opening that waits for a writer.
    EXPECT_EQ(f.Run({"-runfile", path, "-rb", "127.0.0.1"}),
              "Cannot open file \"" + path + "\". Not a regular file\n");
    EXPECT_EQ(f.broker.AcceptedConnections(), 0u) << path;
  }
}

// Runs the command in a process of its own against the broker; gives its line and its
// peak resident size in kB.
struct MeasuredRun {
  std::string output;
  long peakKiB = -1;
};

MeasuredRun RunMeasured(TestBroker& broker, const std::string& commandLine) {
  ProgramRun run =
      RunBuiltProgram("monitor_memory_peer", std::to_string(broker.Port()) + " " + commandLine);
  EXPECT_EQ(run.exitCode, 0) << commandLine;
  MeasuredRun measured;
  size_t at = run.output.rfind("VmHWM ");
  if (at == std::string::npos) {
    ADD_FAILURE() << "no peak size: " << run.output.substr(0, 200);
    return measured;
  }
  measured.output = run.output.substr(0, at);
  measured.peakKiB = std::stol(run.output.substr(at + 6));
  return measured;
}

TEST(MonitorLimits, ADeflateBombEndsWithOneLineAndStaysUnder256MB) {
  TestCertificate certificate;
  TestBroker broker(&certificate);
  broker.SetAnswerCompressionLevel(1);
  broker.SetReply("Transport.Login", BrokerReply::Bomb(uint64_t(512) << 20));
  MeasuredRun run = RunMeasured(broker, "-login -rb 127.0.0.1 -username u -password p");
  ASSERT_FALSE(run.output.empty());
  EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;
  if (kPlainBuild) {
    EXPECT_LT(run.peakKiB, 250000) << run.output;
  }
}

TEST(MonitorLimits, A64MiBErrorAnswerIsPrintedWholeWithoutExtraCopies) {
  // The sanitizer builds cannot judge the memory, and their allocator copies a growing
  // receive buffer on every step: there a 4 MiB text shows that the whole text is printed.
  const std::string text = std::string(kPlainBuild ? 64 << 20 : 4 << 20, 'e') + "!";
  TestCertificate certificate;
  TestBroker broker(&certificate);
  broker.SetReply("RBController.GetUsersPoolStatus",
                  BrokerReply::Value("Result", zb::Variant(UsersPool({}))));
  MeasuredRun small = RunMeasured(broker, "-users -rb 127.0.0.1");
  EXPECT_EQ(small.output, "0\n");

  broker.SetReply("RBController.GetUsersPoolStatus", BrokerReply::Error(text));
  MeasuredRun large = RunMeasured(broker, "-users -rb 127.0.0.1");
  EXPECT_EQ(large.output.size(), text.size() + 1);
  EXPECT_TRUE(MessageOf(large.output) == text) << large.output.substr(0, 100);
  // The answer carries the text twice (as "Error" and inside "Exception"), so the message
  // is twice the text. At the peak the process holds twice the message: the received
  // answer while its two values are copied out, then those two while the exception reads
  // its text and composes its message. The bound is that, plus 8 MiB for the receive
  // buffers and the allocator's slack: one more copy of the text (64 MiB) shows.
  const long answerKiB = long(2 * text.size() / 1024);
  if (kPlainBuild) {
    EXPECT_LT(large.peakKiB - small.peakKiB, 2 * answerKiB + 8 * 1024);
  }
  std::printf("peak resident size: %ld kB with a small answer, %ld kB with the error answer\n",
              small.peakKiB, large.peakKiB);
}

}  // namespace
}  // namespace qx::monitor::test
