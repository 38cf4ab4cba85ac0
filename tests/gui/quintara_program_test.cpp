// The Quintara program end to end under Xvfb (xvfb-run): log-in against the loopback test
// broker, the main window with the queue's counts, a finished printable task printed once,
// the window closed; a wrong password that ends the program without a window; and the
// broker stopped and started again under the open window.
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

size_t QuintaraMessages(const std::string& output, const std::string& text) {
  size_t n = 0;
  for (size_t at = output.find("dialog: message: " + text); at != std::string::npos;
       at = output.find("dialog: message: " + text, at + 1))
    ++n;
  return n;
}

TEST(QuintaraProgram, TheServerStartedAgainServesTheNextRefreshAndExitCloses) {
  // The new server knows no session: the restore is refused at once, the refresh logs in
  // anew and is served, and Exit closes without a message.
  ProgramOutput run = RunQuintaraEndToEnd("restart");
  ASSERT_EQ(run.error, 0);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  for (const char* line : {"restore ended: yes", "dialogs before exit: 1", "window: yes",
                           "logins in all after the restart: 1", "exit: 0"})
    EXPECT_TRUE(HasQuintaraLine(run.output, line)) << line << "\n" << run.output;
  EXPECT_EQ(QuintaraMessages(run.output, ""), 0u) << run.output;

  // It refuses the login as well: the refresh and Exit each say so once, each tries the
  // login once, and Exit still closes.
  run = RunQuintaraEndToEnd("restart-refused");
  ASSERT_EQ(run.error, 0);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  for (const char* line : {"restore ended: yes", "dialogs before exit: 2",
                           "logins in all after the restart: 2", "exit: 0"})
    EXPECT_TRUE(HasQuintaraLine(run.output, line)) << line << "\n" << run.output;
  EXPECT_EQ(QuintaraMessages(run.output, ""), 2u) << run.output;
  EXPECT_EQ(QuintaraMessages(run.output, "Invalid login"), 2u) << run.output;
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
