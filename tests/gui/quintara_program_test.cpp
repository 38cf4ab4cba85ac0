// The Quintara program end to end under Xvfb (xvfb-run): log-in against the loopback test
// broker, the main window with the queue's counts, a finished printable task printed once,
// the window closed; and a wrong password that ends the program without a window.
#include "gui/app/quintara_program.h"

#include <gtest/gtest.h>

#include "support/run_program.h"
#include "support/test_build.h"

namespace qx::test {
namespace {

ProgramOutput RunQuintaraEndToEnd(const char* mode) {
  return RunForOutput("/usr/bin/xvfb-run",
                      {"-a", "-s", "-screen 0 1280x1024x24", "env", "QT_QPA_PLATFORM=xcb",
                       qx::test::TestBinDir() + "/quintara_e2e_peer", mode});
}

bool HasQuintaraLine(const std::string& output, const std::string& line) {
  return output.find(line + "\n") != std::string::npos;
}

TEST(QuintaraProgram, LogsInShowsTheQueueAndPrintsAFinishedTaskOnce) {
  ProgramOutput run = RunQuintaraEndToEnd("login");
  ASSERT_EQ(run.error, 0);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  for (const char* line :
       {"queue panel: * New Finished: 1  Total: 2  Finished: 1",
        "status bar: Task Queue: New Finished: 1  Total: 2  Finished: 1", "printed: 1",
        "window: yes", "dialog: query: Quintara", "logged in: 1", "exit: 0"})
    EXPECT_TRUE(HasQuintaraLine(run.output, line)) << line << "\n" << run.output;
}

TEST(QuintaraProgram, AWrongPasswordEndsWithoutAWindow) {
  ProgramOutput run = RunQuintaraEndToEnd("wrong-password");
  ASSERT_EQ(run.error, 0);
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_TRUE(HasQuintaraLine(run.output, "window: no")) << run.output;
  EXPECT_TRUE(HasQuintaraLine(run.output, "dialog: query: Quintara")) << run.output;
  EXPECT_NE(run.output.find("dialog: message: "), std::string::npos) << run.output;
}

TEST(QuintaraProgram, CommandLine) {
  TQuintaraArguments a =
      ParseQuintaraArguments({"--host", "h", "--port", "9", "--user", "u", "--domain", "d"});
  EXPECT_EQ(a.host + a.port + a.user + a.domain, "h9ud");
  EXPECT_TRUE(a.error.empty());
  for (std::vector<std::string> bad :
       {std::vector<std::string>{"--password", "x"}, std::vector<std::string>{"--host"}})
    EXPECT_FALSE(ParseQuintaraArguments(bad).error.empty());
}

}  // namespace
}  // namespace qx::test
