// Against a real SMTP server (Debian's aiosmtpd on loopback): a message with attachments
// arrives authenticated, over STARTTLS when offered, byte for byte as composed, and
// Python's email package finds the parts, names and bytes that were sent; AUTH LOGIN
// without TLS; a server certificate from another CA or naming another host is refused
// with the TLS reason; the explicit schemes after EHLO; replies bounded at 64 KiB; a server
// that drops the connection at any step.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "classlib/base/exception.h"
#include "classlib/stream/dual_stream.h"
#include "classlib/test_files.h"
#include "classlib/util/text_utils.h"
#include "integrations/email/smtp_client.h"
#include "support/framework/log_event_recorder.h"
#include "support/integrations/email_module_fixture.h"
#include "support/integrations/smtp_aiosmtpd_peer.h"
#include "support/mailroom/https_stub.h"

namespace qx::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

const bool kAiosmtpdTestEnv = InstallFrameworkEnvironment();

std::chrono::system_clock::time_point PeerMailTime() {
  return std::chrono::system_clock::from_time_t(1709647629) + std::chrono::milliseconds(7);
}

std::string HexForPeer(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

class AiosmtpdTest : public EMailModuleFixture {
 protected:
  TqxEMailerObject& StartFor(const TAiosmtpdPeer& peer) {
    TqxEMailerObject& module =
        Start("[eMail]\nSMTPServer=127.0.0.1\nSMTPPort=" + std::to_string(peer.Port()) + "\n");
    mailer->SetUserName("mailer");
    mailer->SetPassword("s3cret pw");
    mailer->SetFrom("Ann Smith <ann@example.com>");
    module.SMTPClient().Timeout = 20000;
    return module;
  }
  zb::testfiles::TempFolder folder{"qx-aiosmtpd"};
};

TEST_F(AiosmtpdTest, AttachmentsArriveOverStartTlsAsComposed) {
  TSmtpTestCertificates certs = MakeSmtpTestCertificates(folder.Dir());
  TAiosmtpdPeer peer(folder.Dir(), {"mailer", "s3cret pw", false, certs.cert, certs.key});
  TqxEMailerObject& module = StartFor(peer);
  module.SMTPClient().CertificateFile = certs.ca;
  module.SMTPClient().Clock = PeerMailTime;
  module.Header().Clock = PeerMailTime;
  module.Header().MessageID = "<peer-1@example.com>";

  std::string binary;
  for (int i = 0; i < 1000; ++i) binary += char(i * 7 % 256);
  const std::string dotted = ".first line\r\nsecond\r\n.\r\nlast";
  Ref<zb::TQxDualStreamHolder> data = zb::TQxDualStreamHolder::CreateInMemory();
  data->WriteBuffer(binary.data(), int32_t(binary.size()));
  mailer->AddAttachmentFromStream("out/report.pdf", data);
  zb::testfiles::WriteFile(folder.Path("notes.txt"), dotted);
  mailer->AddAttachment(folder.Path("notes.txt"));
  const std::string body = "Hello Bob,\r\n.a line that starts with a dot\r\n";
  mailer->SetBody(body);
  mailer->SetSendTo("bob@example.com; carl@example.com");
  mailer->SetBcc("dora@example.com");
  mailer->SetSubject("Quarter files");
  mailer->Send();

  EXPECT_EQ(peer.Summary(1), (std::vector<std::string>{
                                 "mail_from\tann@example.com",
                                 "rcpt\tbob@example.com",
                                 "rcpt\tcarl@example.com",
                                 "rcpt\tdora@example.com",
                                 "auth\tmailer",
                                 "tls\t1",
                                 "part\ttext/plain\t\t" + HexForPeer(body),
                                 "part\tapplication/pdf\treport.pdf\t" + HexForPeer(binary),
                                 "part\ttext/plain\tnotes.txt\t" + HexForPeer(dotted),
                             }));
  // What arrived is what was composed: the header, one empty line and the multipart body
  // (the server keeps the line break before the end-of-data line).
  TZbMultipartMixedEncoder encoder(PeerMailTime());
  encoder.Encode(body, "text/plain", &module.Attachments());
  encoder.Stream().WriteEnd();
  const std::string composed =
      std::string(zb::Trim(module.Header().RawHeaderText())) + "\r\n\r\n" + encoder.Stream().Text();
  EXPECT_EQ(peer.Raw(1), composed + "\r\n");
  EXPECT_EQ(peer.Raw(1).find("dora@"), std::string::npos);  // Bcc stands in no header
}

TEST_F(AiosmtpdTest, LoginWithoutTlsWhenNoneIsOffered) {
  TAiosmtpdPeer peer(folder.Dir(), {"mailer", "s3cret pw", true, "", ""});
  StartFor(peer);
  mailer->SendMessage("bob@example.com", "ann@example.com", "Short", "Just this.");
  std::vector<std::string> summary = peer.Summary(1);
  EXPECT_EQ(summary, (std::vector<std::string>{
                         "mail_from\tann@example.com", "rcpt\tbob@example.com", "auth\tmailer",
                         "tls\t0", "part\ttext/plain\t\t" + HexForPeer("Just this.\r\n")}));
  // A wrong password is refused with the server's line, which does not carry it.
  mailer->SetPassword("wrong");
  std::string error;
  try {
    mailer->SendMessage("bob@example.com", "ann@example.com", "Short", "Again.");
  } catch (const zb::Exception& e) {
    error = e.Message();
  }
  EXPECT_EQ(error.compare(0, 4, "535 "), 0) << error;
  EXPECT_EQ(error.find("wrong"), std::string::npos);
}

// The server must prove it is the host asked for: a certificate of a CA nobody trusts, and
// one of the trusted CA that names another host, are refused with the host and the reason;
// nothing is mailed.
TEST_F(AiosmtpdTest, AServerThatIsNotTrustedOrNamesAnotherHostIsRefused) {
  const THttpsTestCertificates certs = MakeHttpsTestCertificates(folder.Dir());
  for (const TRefusedServerCertificate& c : RefusedServerCertificates(certs)) {
    SCOPED_TRACE(c.what);
    zb::testfiles::TempFolder out("qx-aiosmtpd-tls");
    TAiosmtpdPeer peer(out.Dir(), {"mailer", "s3cret pw", false, c.cert, c.key});
    TqxEMailerObject& module = StartFor(peer);
    module.SMTPClient().CertificateFile = certs.ca;
    mailer->SetSendTo("bob@example.com");
    std::string error;
    try {
      mailer->Send();
    } catch (const zb::Exception& e) {
      error = e.Message();
    }
    EXPECT_THAT(error, StartsWith("TLS handshake with 127.0.0.1 failed: "));
    EXPECT_THAT(error, HasSubstr("certificate verify failed"));
    EXPECT_THAT(error, HasSubstr(c.reason));
    EXPECT_TRUE(peer.Summary(1).empty());
    EXPECT_FALSE(module.SMTPClient().Connected());
  }
}

// AUTH is an extension of EHLO: both explicit schemes say EHLO and log in, which a HELO
// before them would never reach (aiosmtpd answers AUTH after HELO with 500).
TEST_F(AiosmtpdTest, ExplicitPlainAndLoginSayEhloAndDeliver) {
  TAiosmtpdPeer peer(folder.Dir(), {"mailer", "s3cret pw", false, "", ""});
  const TZbSMTPAuthType schemes[] = {satPlain, satLogin};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "PLAIN" : "LOGIN");
    TZbSMTPClient client;
    client.Timeout = 20000;
    client.Tls = kSmtpTlsOff;  // the plain dialogue: no EHLO for STARTTLS before it
    std::string error;
    try {
      client.SendMail("127.0.0.1", peer.Port(), "ann@example.com", {"bob@example.com"}, "mailer",
                      "s3cret pw", schemes[i], "Subject: scheme\r\n\r\nBody");
    } catch (const zb::Exception& e) {
      error = e.Message();
    }
    ASSERT_EQ(error, "");
    EXPECT_EQ(peer.Summary(int(i) + 1),
              (std::vector<std::string>{"mail_from\tann@example.com", "rcpt\tbob@example.com",
                                        "auth\tmailer", "tls\t0",
                                        "part\ttext/plain\t\t" + HexForPeer("Body\r\n")}));
  }
}

// A reply line and a whole reply are bounded at 64 KiB as received: at the bound the
// delivery goes through, one byte more drops the connection with an error naming the
// server, and no message is sent.
TEST_F(AiosmtpdTest, RepliesBeyond64KiBDropTheConnection) {
  struct Case {
    const char* what;
    size_t greetingBytes, ehloBytes;
    const char* error;  // empty: delivered
  } cases[] = {
      {"greeting line at the bound", 65536, 0, ""},
      {"greeting line one byte over", 65537, 0,
       "The SMTP server 127.0.0.1 sent a reply line of more than 65536 bytes"},
      {"EHLO reply at the bound", 0, 65536, ""},
      {"EHLO reply one byte over", 0, 65537,
       "The SMTP server 127.0.0.1 sent a reply of more than 65536 bytes"},
      {"EHLO reply of 200,000 bytes", 0, 200000,
       "The SMTP server 127.0.0.1 sent a reply of more than 65536 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zb::testfiles::TempFolder out("qx-aiosmtpd-long");
    TAiosmtpdOptions options;
    options.greetingBytes = c.greetingBytes;
    options.ehloBytes = c.ehloBytes;
    TAiosmtpdPeer peer(out.Dir(), options);
    TZbSMTPClient client;
    client.Timeout = 20000;
    client.Tls = kSmtpTlsIfOffered;  // EHLO first, then the plain dialogue
    std::string error;
    try {
      client.SendMail("127.0.0.1", peer.Port(), "ann@example.com", {"bob@example.com"}, "", "",
                      satNone, "Subject: long\r\n\r\nBody");
    } catch (const zb::Exception& e) {
      error = e.Message();
    }
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(peer.Summary(1).empty(), !std::string(c.error).empty());
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(client.Socket(), -1);
  }
}

// A server that drops the connection at one step: before its 250 to the message the send
// fails with a clear error, nothing is kept and the retry delivers once; after that 250 (at
// QUIT) the message counts as sent: a warning is logged and the send returns, so nobody
// sends it again.
TEST_F(AiosmtpdTest, ADropAtAnyStepFailsClearlyUntilTheServerTookTheMessage) {
  const char kClosed[] = "Connection close gracefully!";
  struct Case {
    const char* step;
    bool sent;  // the first send returns
  } cases[] = {{"greeting", false}, {"EHLO", false}, {"MAIL", false},
               {"RCPT", false},     {"DATA", false}, {"QUIT", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    zb::testfiles::TempFolder out("qx-aiosmtpd-drop");
    TAiosmtpdOptions options;
    options.dropAt = c.step;
    TAiosmtpdPeer peer(out.Dir(), options);
    TqxEMailerObject& module = StartFor(peer);
    mailer->SetUserName("");  // no AUTH: the peer wants none
    TGlobalLogRecording log;
    ASSERT_TRUE(log.Active());
    const auto send = [&] {
      std::string error;
      try {
        mailer->SendMessage("bob@example.com", "ann@example.com", "Once", "Only once.");
      } catch (const zb::Exception& e) {
        error = e.Message();
      }
      return error;
    };
    EXPECT_EQ(send(), c.sent ? "" : kClosed);
    EXPECT_FALSE(module.SMTPClient().Connected());
    if (c.sent) {
      EXPECT_EQ(log.Lines(),
                (std::vector<std::string>{
                    "3 SMTP Client: The SMTP server 127.0.0.1 took the message but failed "
                    "at QUIT: Connection close gracefully!"}));
    } else {
      EXPECT_TRUE(peer.Summary(1).empty()) << "nothing kept";
      EXPECT_TRUE(log.Lines().empty());
      EXPECT_EQ(send(), "") << "the retry";
    }
    EXPECT_EQ(peer.Summary(1),
              (std::vector<std::string>{"mail_from\tann@example.com", "rcpt\tbob@example.com",
                                        "auth\t", "tls\t0",
                                        "part\ttext/plain\t\t" + HexForPeer("Only once.\r\n")}));
    EXPECT_TRUE(peer.Summary(2).empty()) << "delivered once";
  }
}

}  // namespace
}  // namespace qx::test
