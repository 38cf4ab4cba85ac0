// The e-mail module through the context: settings from the environment, recipients,
// header lines that carry over, Clear, attachments and the wait level, against a scripted
// loopback peer.

#include "integrations/email/emailer_module.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "classlib/base/exception.h"
#include "classlib/stream/dual_stream.h"
#include "classlib/test_files.h"
#include "support/integrations/email_module_fixture.h"
#include "support/integrations/smtp_scripted_server.h"

namespace qx::test {
namespace {

// The constant exists for its initializer, which runs during static initialization, ahead of the
// tests that need the environment.
const bool kEMailModuleEnv = InstallFrameworkEnvironment();

// A fixed time, given to the header as its clock, makes the Date line predictable, so whole
// transcripts can be compared.
std::chrono::system_clock::time_point ModuleMailTime() {
  return std::chrono::system_clock::from_time_t(1709647629);  // Tue, 05 Mar 2024 14:07:09 GMT
}

// The replies of one plain delivery with `recipients` RCPT commands.
std::vector<std::string> PlainDeliveryReplies(int recipients) {
  // In order: greeting, HELO, MAIL, the RCPT replies, then DATA, the end of the message and QUIT.
  // Four recipients make 3 + 4 + 3 = 10 replies.
  std::vector<std::string> replies = {"220 mx ready\r\n", "250 mx\r\n", "250 ok\r\n"};
  for (int i = 0; i < recipients; ++i) replies.push_back("250 ok\r\n");
  replies.insert(replies.end(), {"354 go\r\n", "250 ok\r\n", "221 bye\r\n"});
  return replies;
}

// Gives the message of the zb::Exception the action raises, or an empty string when it returns
// normally. Exceptions of other types pass through and fail the test.
std::string ModuleErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const zb::Exception& e) {
    return e.Message();
  }
  return {};
}

// The search goes on one character after each hit, so overlapping hits count. This matters for
// parts that begin and end with a line break: "\r\nX\r\nX\r\n" holds "\r\nX\r\n" twice, with the
// middle break shared.
size_t CountOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class EMailModuleTest : public EMailModuleFixture {};

TEST_F(EMailModuleTest, SettingsComeFromTheEnvironment) {
  // The rows cover the defaults as well: the port may be a service name ("smtp" gives 25), a
  // missing TLS line means TLS if offered, a missing server leaves the host empty, and "off" and
  // "Required" show that lower and mixed case are both understood.
  struct {
    const char* config;
    const char* host;
    int32_t port;
    TZbSMTPTls tls;
  } rows[] = {
      {"[eMail]\nSMTPServer=mail.example\nSMTPPort=2525\nTLS=off\n", "mail.example", 2525,
       kSmtpTlsOff},
      {"[eMail]\nSMTPServer=mx2.example\nSMTPPort=smtp\n", "mx2.example", 25, kSmtpTlsIfOffered},
      {"[eMail]\nSMTPPort=587\nTLS=Required\n", "", 587, kSmtpTlsRequired},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.config);
    TqxEMailerObject& module = Start(row.config);
    EXPECT_EQ(mailer->GetSmtpHost(), row.host);
    EXPECT_EQ(mailer->GetSmtpPort(), row.port);
    EXPECT_EQ(module.SMTPClient().Tls, row.tls);
    EXPECT_EQ(mailer->GetFrom(), "");  // the account has no e-mail address
    EXPECT_EQ(mailer->GetPriority(), "Normal");
    EXPECT_EQ(mailer->GetContentType(), "text/plain");
    EXPECT_FALSE(mailer->GetReadReceipt());
    // One instance per context.
    EXPECT_EQ(zb::Identity(ContextEMailer()), zb::Identity(mailer));
  }
  // The user name and password are the global settings' (held there enciphered).
  Ref<IqxEMailInfo> info = MainboardGlobalSettings()->GetEMailInfo();
  info->SetUserName("mailer");
  info->SetPassword("mail pw");
  // The new context becomes the thread's current one, so ContextEMailer now yields a different
  // module, which sees the credentials set above. The fixture's context is put back at the end.
  Ref<IqxContext> other = manager->CreateThreadContext("amy@acme", "", "", "");
  Ref<IqxEMailer> second = ContextEMailer();
  EXPECT_NE(zb::Identity(second), zb::Identity(mailer));
  EXPECT_EQ(second->GetUserName(), "mailer");
  EXPECT_EQ(second->GetPassword(), "mail pw");
  manager->SetThreadContext(context);
}

TEST_F(EMailModuleTest, SendReachesEveryRecipientAndCarriesItsHeaderOver) {
  TqxEMailerObject& module = Start("[eMail]\nSMTPServer=127.0.0.1\nTLS=off\n");
  module.Header().Clock = ModuleMailTime;
  module.Header().MessageID = "<m1@example.com>";
  mailer->SetSendTo("a@x.example;b@x.example");
  // The trailing comma adds no recipient, yet the cc line repeats the text as given. The Bcc
  // address appears in the envelope but in no header line.
  mailer->SetCc("c@x.example,");
  mailer->SetBcc("d@x.example");
  mailer->SetFrom("ann@example.com");
  mailer->SetSubject("Report");
  mailer->SetBody("Line 1\nLine 2");
  const std::string mailBody =
      "DATA\r\n"
      "From: ann@example.com\r\n"
      "To: a@x.example;b@x.example\r\n"
      "cc: c@x.example,\r\n"
      "Subject: Report\r\n"
      "Message-ID: <m1@example.com>\r\n"
      "Date: Tue, 05 Mar 2024 14:07:09 GMT\r\n"
      "Content-Type: text/plain\r\n"
      "MIME-Version: 1.0\r\n"
      "X-MSMail-Priority: Normal\r\n";
  // With TLS off and no user name the dialogue opens with HELO and has no AUTH. Recipients follow
  // in the order To, Cc, Bcc.
  const std::string envelope = "HELO " + LocalHostNameForTest() +
                               "\r\n"
                               "MAIL From:<ann@example.com>\r\n"
                               "RCPT To:<a@x.example>\r\n"
                               "RCPT To:<b@x.example>\r\n"
                               "RCPT To:<c@x.example>\r\n"
                               "RCPT To:<d@x.example>\r\n";
  {
    // The port is known once the server exists, so it is set anew for each delivery. The body's
    // bare "\n" arrives as "\r\n", with a line break added at its end.
    TSmtpScriptedServer server(PlainDeliveryReplies(4));
    mailer->SetSmtpPort(server.Port());
    mailer->Send();
    EXPECT_EQ(server.Transcript(), envelope + mailBody + "\r\nLine 1\r\nLine 2\r\n.\r\nQUIT\r\n");
  }
  EXPECT_EQ(waits->log, "start Sending email... 0;end;");
  {
    // Without Clear the header carries over and gains a second priority line.
    TSmtpScriptedServer server(PlainDeliveryReplies(4));
    mailer->SetSmtpPort(server.Port());
    mailer->SetPriority("High");
    mailer->Send();
    EXPECT_EQ(server.Transcript(), envelope + mailBody +
                                       "X-MSMail-Priority: High\r\n"
                                       "\r\nLine 1\r\nLine 2\r\n.\r\nQUIT\r\n");
  }
  mailer->Clear();
  EXPECT_EQ(mailer->GetSendTo(), "");
  EXPECT_EQ(mailer->GetPriority(), "Normal");
  EXPECT_EQ(mailer->GetFrom(), "ann@example.com");  // kept
  {
    // After Clear: a new date and message ID, no content type line, one priority line.
    TSmtpScriptedServer server(PlainDeliveryReplies(1));
    mailer->SetSmtpPort(server.Port());
    mailer->SetSendTo("a@x.example");
    mailer->Send();
    std::string sent = server.Transcript();
    EXPECT_EQ(CountOf(sent, "\r\nMessage-ID: <"), 1u) << sent;
    // The generated message ID ends in "@" and the local host name. After the priority line come
    // the empty line that closes the header, one empty line for the cleared body and the final
    // dot.
    EXPECT_NE(sent.find("@" + LocalHostNameForTest() +
                        ">\r\nDate: Tue, 05 Mar 2024 14:07:09 GMT\r\n"
                        "MIME-Version: 1.0\r\nX-MSMail-Priority: Normal\r\n\r\n\r\n.\r\n"),
              std::string::npos)
        << sent;
    EXPECT_EQ(sent.find("Content-Type"), std::string::npos);
    EXPECT_EQ(sent.find("Subject"), std::string::npos);
  }
}

TEST_F(EMailModuleTest, FailuresRaiseAfterTheWaitLevelIsClosed) {
  Start("[eMail]\nSMTPServer=127.0.0.1\nTLS=off\n");
  mailer->SetSendTo("keep@x.example");
  {
    // Three replies are enough: " ; " contains no address, but this is found after MAIL has been
    // answered, so the transcript stops there without RCPT or QUIT.
    TSmtpScriptedServer server({"220 mx\r\n", "250 mx\r\n", "250 ok\r\n"});
    mailer->SetSmtpPort(server.Port());
    EXPECT_EQ(ModuleErrorOf([&] { mailer->SendMessage(" ; ", "ann@example.com", "S", "B"); }),
              "RcptName list is empty");
    EXPECT_EQ(server.Transcript(),
              "HELO " + LocalHostNameForTest() + "\r\nMAIL From:<ann@example.com>\r\n");
  }
  EXPECT_EQ(waits->log, "start Sending email... 0;end;");
  EXPECT_EQ(mailer->GetSendTo(), "keep@x.example");  // SendMessage leaves the module's own
  // A read receipt without a sender writes no notification line.
  mailer->SetReadReceipt(true);
  {
    // No MAIL reply is scripted, because the empty sender is refused before that command is sent.
    TSmtpScriptedServer server({"220 mx\r\n", "250 mx\r\n"});
    mailer->SetSmtpPort(server.Port());
    EXPECT_EQ(ModuleErrorOf([&] { mailer->Send(); }), "From name is empty");
  }
  auto* module = dynamic_cast<TqxEMailerObject*>(mailer.get());
  EXPECT_EQ(module->Header().RawHeaderText().find("Disposition-Notification-To"),
            std::string::npos);
  EXPECT_EQ(waits->log, "start Sending email... 0;end;start Sending email... 0;end;");
  // A closed port.
  mailer->SetFrom("ann@example.com");
  // No server is scripted here: the connection itself fails, and the system's error text and code
  // become the message.
  mailer->SetSmtpPort(UnusedLoopbackPort());
  EXPECT_EQ(ModuleErrorOf([&] { mailer->Send(); }), "Connection refused (Error code:10061)");
}

TEST_F(EMailModuleTest, AttachmentsGoAsAMultipartMessage) {
  TqxEMailerObject& module = Start("[eMail]\nSMTPServer=127.0.0.1\nTLS=off\n");
  zb::testfiles::TempFolder folder("qx-mail-files");
  zb::testfiles::WriteFile(folder.Path("Sheet.TXT"), "abc");
  Ref<zb::TQxDualStreamHolder> pdf = zb::TQxDualStreamHolder::CreateInMemory();
  // The same holder is attached twice without being repositioned after this write, so the module
  // itself has to read it from the start both times.
  pdf->WriteBuffer("%PDF", 4);
  mailer->AddAttachmentFromStream("report.pdf", pdf);
  mailer->AddAttachmentFromStream("notes", pdf);
  mailer->AddAttachment(folder.Path("Sheet.TXT"));
  EXPECT_THROW(mailer->AddAttachment(folder.Path("absent.txt")), zb::EFOpenError);
  // An assertion that ends the test, since the items read below need all three entries. The types
  // follow the file extension regardless of case, and a name without one falls back to
  // application/octet-stream.
  ASSERT_EQ(module.Attachments().Count(), 3);  // the failed file added nothing
  EXPECT_EQ(module.Attachments().Item(0).ContentType, "application/pdf");
  EXPECT_EQ(module.Attachments().Item(1).ContentType, "application/octet-stream");
  EXPECT_EQ(module.Attachments().Item(2).ContentType, "text/plain");

  mailer->SetFrom("ann@example.com");
  mailer->SetSendTo("bob@x.example");
  mailer->SetReadReceipt(true);
  // In a multipart message this type moves to the body's own part, while the header's Content-Type
  // names the multipart; the list below expects both lines once.
  mailer->SetContentType("text/html");
  mailer->SetBody("<p>Hi</p>");
  TSmtpScriptedServer server(PlainDeliveryReplies(1));
  mailer->SetSmtpPort(server.Port());
  mailer->Send();
  std::string sent = server.Transcript();
  const std::string boundary = "boundary=\"---------------------------";
  // The file's content "abc" travels in base64 as "YWJj", and the stream's "%PDF" as "JVBERg==".
  // Expecting exactly one hit also catches a part that is written twice.
  for (const char* line :
       {"\r\nDisposition-Notification-To: ann@example.com\r\n",
        "\r\nContent-Type: multipart/mixed; ", "\r\nContent-Type: text/html\r\n\r\n<p>Hi</p>\r\n",
        "\r\nContent-Type: application/pdf; name=\"report.pdf\"\r\n",
        "\r\nContent-Type: application/octet-stream; name=\"notes\"\r\n",
        "\r\nContent-Type: text/plain; name=\"Sheet.TXT\"\r\n", "\r\nYWJj\r\n"})
    EXPECT_EQ(CountOf(sent, line), 1u) << line << "\n" << sent;
  // Both stream attachments hold the stream's whole content, from its start.
  EXPECT_EQ(CountOf(sent, "\r\nJVBERg==\r\n"), 2u);
  // Sending leaves the multipart type in the header object in place of "text/html". The 26 is the
  // length of the compared prefix; the boundary after it is left out of the comparison.
  EXPECT_EQ(module.Header().ContentType.compare(0, 26, "multipart/mixed; boundary="), 0);
}

}  // namespace
}  // namespace qx::test
