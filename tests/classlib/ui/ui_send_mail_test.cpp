// Mail through the mail program and the error report: the exact argument vector the mail
// program gets, its failures as the mail interface's texts, and the report files.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "../test_files.h"
#include "classlib/ui/send_mail.h"
#include "classlib/util/basic_utils.h"
#include "platform/program_info.h"
#include "support/classlib/fake_xdg_email.h"

namespace zb {
namespace {

using SendMailArgVector = std::vector<std::string>;

std::string SendMailFailure(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(no error)";
}

TEST(UiSendMail, ArgumentVectorReachesTheMailProgramUnchanged) {
  testfiles::TempFolder tmp;
  std::string attachment = tmp.Path("report; rm -rf ~.txt");
  testfiles::WriteFile(attachment, "x");
  test::ScopedFakeXdgEmail mail;
  // Shell characters stay text; the 1252 byte 0xE9 goes out as UTF-8.
  AnsiString subject = "It's \"$(id)\" `x` caf\xE9";
  SendMailByMAPI({"to@example.org"}, {"cc@example.org"}, {"bcc@example.org"}, {attachment}, subject,
                 "line 1\r\nline 2", true);
  EXPECT_EQ(mail.Arguments(),
            (SendMailArgVector{"--utf8", "--cc", "cc@example.org", "--bcc", "bcc@example.org",
                               "--subject", "It's \"$(id)\" `x` caf\xC3\xA9", "--body",
                               "line 1\r\nline 2", "--attach", attachment, "to@example.org"}));
}

TEST(UiSendMail, FailuresRaiseTheMailTexts) {
  testfiles::TempFolder tmp;
  const std::string notFound = "The specified attachment was not found. No message was sent.";
  const std::string cannotOpen = "The specified attachment could not be open; no message was sent.";
  const std::string unspecified = "One or more unspecified errors occurred; no message was sent.";
  const std::string noMailer =
      "No e-mail program is set up for \"xdg-email\" to open the message; no message was sent.";
  test::ScopedFakeXdgEmail mail;
  auto send = [](const std::vector<AnsiString>& files) {
    return SendMailFailure([&] { SendMailByMAPI({}, {}, {}, files, "s", "b", true); });
  };
  // Checked before the mail program runs: a missing file, a dangling link, a socket
  // (which cannot be opened even by root).
  ::symlink(tmp.Path("gone").c_str(), tmp.Path("dangling").c_str());
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sockPath = tmp.Path("sock");
  ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
  std::copy(sockPath.begin(), sockPath.end(), addr.sun_path);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(send({tmp.Path("missing.txt")}), notFound);
  EXPECT_EQ(send({tmp.Path("dangling")}), notFound);
  EXPECT_EQ(send({sockPath}), cannotOpen);
  ::close(sock);
  EXPECT_FALSE(mail.Ran());
  // The mail program's own failures.
  struct {
    int exitCode;
    std::string text;
  } cases[] = {{2, notFound}, {5, cannotOpen},  {1, unspecified},
               {3, noMailer}, {4, unspecified}, {0, "(no error)"}};
  for (const auto& c : cases) {
    mail.SetExitCode(c.exitCode);
    EXPECT_EQ(send({}), c.text) << c.exitCode;
  }
}

// A mail program that cannot start is named, and a missing one is said to be not installed
// (the bare system text told the user nothing).
TEST(UiSendMail, MailProgramThatCannotStartIsNamed) {
  auto send = [] { SendMailByMAPI({}, {}, {}, {}, "s", "b", true); };
  test::ScopedNoMailProgram noMail;
  EXPECT_EQ(SendMailFailure(send), test::kMailProgramNotInstalled);
  // Not executable, for root too: the start fails with "Permission denied".
  const std::string program = noMail.Folder() + "/xdg-email";
  testfiles::WriteFile(program, "#!/bin/sh\n");
  ::chmod(program.c_str(), 0600);
  EXPECT_EQ(SendMailFailure(send), "The mail program \"xdg-email\" cannot be started: " +
                                       platform::SystemErrorText(EACCES));
}

TEST(UiSendMail, ErrorReportFilesArePrivateAndReplaceLinks) {
  testfiles::TempFolder tmp;
  AnsiString oldTemp = AppTempFolder();
  SetAppTempFolder(tmp.Dir());
  std::string victim = tmp.Path("victim");
  testfiles::WriteFile(victim, "keep");
  ::symlink(victim.c_str(), tmp.Path("_ErrorDetails.txt").c_str());
  testfiles::WriteFile(tmp.Path("_ErrorMessage.jpg"), "an earlier, longer screenshot");

  test::ScopedFakeXdgEmail mail;
  SendErrorReport("Msg\rTwo", "\rDetail one\rDetail two\r", "12/17/2026 10:00:00", "JPEG");
  SetAppTempFolder(oldTemp);

  EXPECT_EQ(testfiles::ReadFile(victim), "keep");
  struct stat st;
  ASSERT_EQ(::lstat(tmp.Path("_ErrorDetails.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(testfiles::ReadFile(tmp.Path("_ErrorDetails.txt")),
            "Msg\r\nTwo\r\n\r\nDetail one\r\nDetail two\r\n");
  ASSERT_EQ(::lstat(tmp.Path("_ErrorMessage.jpg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(testfiles::ReadFile(tmp.Path("_ErrorMessage.jpg")), "JPEG");
  EXPECT_EQ(mail.Arguments(),
            (SendMailArgVector{"--utf8", "--subject", "test_classlib error - 12/17/2026 10:00:00",
                               "--body", "Msg\r\nTwo", "--attach", tmp.Path("_ErrorMessage.jpg"),
                               "--attach", tmp.Path("_ErrorDetails.txt")}));

  // Without details and screenshot: no files, no attachments.
  TErrorReportFiles none = WriteErrorReportFiles("Msg", "", "");
  EXPECT_TRUE(none.Attachments().empty());
}

}  // namespace
}  // namespace zb
