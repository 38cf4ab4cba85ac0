// Composition of what follows DATA: the header (order, defaults, placeholders, parsing),
// base64 lines, the mail date and boundary under a fixed clock and time zone, a whole
// multipart message worked out by hand (in memory and on the wire), and content types.

#include "integrations/email/smtp_message.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

#include "classlib/base/exception.h"
#include "classlib/test_files.h"
#include "integrations/email/smtp_client.h"
#include "support/integrations/smtp_scripted_server.h"

namespace qx::test {
namespace {

using std::chrono::system_clock;

// 2024-03-05 14:07:09.045 UTC (09:07:09 in New York, standard time).
system_clock::time_point MarchMailTime() {
  return system_clock::from_time_t(1709647629) + std::chrono::milliseconds(45);
}

// Runs the test under a fixed time zone and puts the old one back.
class MailTimeZone {
 public:
  explicit MailTimeZone(const char* zone) {
    const char* old = std::getenv("TZ");
    hadOld_ = old != nullptr;
    if (old) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~MailTimeZone() {
    if (hadOld_)
      ::setenv("TZ", old_.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  bool hadOld_ = false;
  std::string old_;
};

constexpr char kNewYorkZone[] = "EST5EDT,M3.2.0,M11.1.0";

TEST(SmtpMessageTest, NewHeaderComposesItsDefaultsInOrder) {
  TZbSMTPClientHeader header;
  header.Clock = MarchMailTime;
  std::string text = header.RawHeaderText();
  // "Message-ID: <" + 32 upper-case hex digits + "@" + host + ">" CR LF, then the rest.
  const std::string idPrefix = "Message-ID: <";
  const std::string idSuffix = "@" + LocalHostNameForTest() + ">\r\n";
  ASSERT_EQ(text.compare(0, idPrefix.size(), idPrefix), 0) << text;
  std::string id = text.substr(idPrefix.size(), 32);
  EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos) << id;
  EXPECT_EQ(text.substr(idPrefix.size() + 32), idSuffix +
                                                   "Date: Tue, 05 Mar 2024 14:07:09 GMT\r\n"
                                                   "Content-Type: text/plain\r\n"
                                                   "MIME-Version: 1.0\r\n");
  // The placeholders are filled anew at each composition.
  EXPECT_NE(header.RawHeaderText(), text);
  EXPECT_EQ(header.MessageID, "AUTO");
}

TEST(SmtpMessageTest, EveryFieldInItsPlaceThenTheCustomHeaders) {
  TZbSMTPClientHeader header;
  header.From = " ann@example.com ";
  header.Sender = "office@example.com";
  header.SendTo = "bob@example.com";
  header.cc = "carl@example.com";
  header.bcc = "dora@example.com";
  header.ReplyTo = "desk@example.com";
  header.Subject = "Hello\r\nBcc: eve@example.com";  // a line break becomes a blank
  header.MessageID = "<1@example.com>";
  header.References = "<0@example.com>";
  header.Comments = "   ";  // blanks only: no line
  header.Date = "Mon, 01 Jan 2024 00:00:00 GMT";
  header.ContentType = "text/html";
  header.ContentTransferEncoding = "8bit";
  header.Priority = "urgent";
  header.DispositionNotificationTo = "ann@example.com";
  header.CustomHeaders = {"X-MSMail-Priority: Normal", "X-Empty:   ", "NoSeparator", "X-Two:2"};
  EXPECT_EQ(header.RawHeaderText(),
            "From: ann@example.com\r\n"
            "Sender: office@example.com\r\n"
            "To: bob@example.com\r\n"
            "cc: carl@example.com\r\n"
            "bcc: dora@example.com\r\n"
            "Reply-To: desk@example.com\r\n"
            "Subject: Hello  Bcc: eve@example.com\r\n"
            "Message-ID: <1@example.com>\r\n"
            "References: <0@example.com>\r\n"
            "Date: Mon, 01 Jan 2024 00:00:00 GMT\r\n"
            "Content-Type: text/html\r\n"
            "Content-Transfer-Encoding: 8bit\r\n"
            "MIME-Version: 1.0\r\n"
            "Priority: urgent\r\n"
            "Disposition-Notification-To: ann@example.com\r\n"
            "X-MSMail-Priority: Normal\r\n"
            "X-Two: 2\r\n");

  TZbSMTPClientHeader copy;
  copy.Assign(header);
  EXPECT_EQ(copy.RawHeaderText(), header.RawHeaderText());
  // Clear keeps only the MIME version; the placeholders are not restored.
  header.Clear();
  EXPECT_EQ(header.RawHeaderText(), "MIME-Version: 1.0\r\n");
}

TEST(SmtpMessageTest, ParsingAHeaderText) {
  struct {
    const char* text;
    const char* composed;
    std::vector<std::string> custom;
  } rows[] = {
      // A folded subject; no Message-ID, Date or MIME-Version: none is composed.
      {"From: ann@example.com\r\nSubject: Quarterly\r\n\treport   \r\nTo: bob@example.com\r\n",
       "From: ann@example.com\r\nTo: bob@example.com\r\nSubject: Quarterly report\r\n",
       {}},
      // Names without regard to case; a second line of a known name, a folded unknown one
      // and a line without a name.
      {"subject: one\nSUBJECT: two\r\nmessage-id: <7@example.com>\rX-Mailer: qx\r\n  v2\r\n: "
       "nameless\r\n",
       "Subject: one\r\nMessage-ID: <7@example.com>\r\n",
       {"SUBJECT: two", "X-Mailer: qx v2"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    TZbSMTPClientHeader header;
    header.CustomHeaders = {"X-Old: gone"};
    header.SetRawHeaderText(row.text);
    EXPECT_EQ(header.CustomHeaders, row.custom);
    header.CustomHeaders.clear();
    EXPECT_EQ(header.RawHeaderText(), row.composed);
  }
}

TEST(SmtpMessageTest, Base64) {
  // RFC 4648's vectors.
  EXPECT_EQ(EncodeBase64(""), "");
  EXPECT_EQ(EncodeBase64("f"), "Zg==");
  EXPECT_EQ(EncodeBase64("fo"), "Zm8=");
  EXPECT_EQ(EncodeBase64("foo"), "Zm9v");
  EXPECT_EQ(EncodeBase64("foobar"), "Zm9vYmFy");
  // Long enough for the six-byte steps (checked with coreutils' base64).
  EXPECT_EQ(EncodeBase64("Many hands make light work."), "TWFueSBoYW5kcyBtYWtlIGxpZ2h0IHdvcmsu");
  // "AAA" is "QUFB": 57 bytes fill one line of 76 characters, the 58th starts a second.
  std::string line(19 * 4, ' ');
  for (size_t i = 0; i < line.size(); i += 4) line.replace(i, 4, "QUFB");
  EXPECT_EQ(EncodeBase64Lines(std::string(57, 'A')), line);
  EXPECT_EQ(EncodeBase64Lines(std::string(58, 'A')), line + "\r\nQQ==");

  for (size_t size : {57u, 58u}) {
    TZbMultiPartMixedStream stream(MarchMailTime());
    stream.WriteBodyPart("text/plain", "");
    size_t before = stream.Text().size();
    zb::TQxHeapMemoryStream data;
    std::string bytes(size, 'A');
    data.WriteBuffer(bytes.data(), bytes.size());
    stream.WriteAttachment("a.bin", "application/octet-stream", data);
    std::string part = stream.Text().substr(before);
    std::string expected = "\r\n--" + stream.Boundary() +
                           "\r\n"
                           "Content-Type: application/octet-stream; name=\"a.bin\"\r\n"
                           "Content-Transfer-Encoding: base64\r\n"
                           "Content-Disposition: attachment; filename=\"a.bin\"\r\n"
                           "\r\n" +
                           line + (size == 58 ? "\r\nQQ==" : "") + "\r\n";
    EXPECT_EQ(part, expected) << size;
  }
}

TEST(SmtpMessageTest, DateAndBoundaryUnderAFixedClockAndZone) {
  MailTimeZone zone(kNewYorkZone);
  EXPECT_EQ(FormatMailDate(MarchMailTime()), "Tue, 05 Mar 2024 14:07:09 GMT");
  // 23:30 daylight time on the 4th of July is the 5th in GMT.
  EXPECT_EQ(FormatMailDate(system_clock::from_time_t(1720150200)), "Fri, 05 Jul 2024 03:30:00 GMT");
  TZbMultiPartMixedStream stream(MarchMailTime());
  // 27 hyphens, then local month, day, year, hour, minute, second and milliseconds.
  EXPECT_EQ(stream.Boundary(), "---------------------------030524090709045");
  EXPECT_EQ(stream.ContentType(),
            "multipart/mixed; boundary=\"---------------------------030524090709045\"");
}

// The body and two attachments of the worked example; B is the boundary.
constexpr char kWorkedBoundary[] = "---------------------------030524090709045";

void AddWorkedAttachments(TZbMultiPartMixedAttachments& list) {
  TZbMultiPartMixedAttachment& text = list.AddNew();
  text.FileName = "C:\\reports\\a.txt";  // announced without its folder
  text.ContentType = "text/plain";
  text.Data.WriteBuffer("abc", 3);
  TZbMultiPartMixedAttachment& binary = list.AddNew();
  binary.FileName = "/tmp/out/data.bin";
  binary.ContentType = "application/octet-stream";
  binary.Data.WriteBuffer("\x00\xff\x10", 3);
}

std::string WorkedMultipart(const std::string& bodySecondLine) {
  const std::string b = kWorkedBoundary;
  return "\r\nThis is a multi-part message in MIME format.\r\n\r\n"  // preamble
         "--" +
         b +
         "\r\n"
         "Content-Type: text/plain\r\n"
         "\r\n"
         "Hello,\r\n" +
         bodySecondLine +
         "\r\n"  // the body, unchanged
         "\r\n--" +
         b +
         "\r\n"
         "Content-Type: text/plain; name=\"a.txt\"\r\n"
         "Content-Transfer-Encoding: base64\r\n"
         "Content-Disposition: attachment; filename=\"a.txt\"\r\n"
         "\r\n"
         "YWJj\r\n"  // "abc"
         "\r\n--" +
         b +
         "\r\n"
         "Content-Type: application/octet-stream; name=\"data.bin\"\r\n"
         "Content-Transfer-Encoding: base64\r\n"
         "Content-Disposition: attachment; filename=\"data.bin\"\r\n"
         "\r\n"
         "AP8Q\r\n"  // 00 FF 10: 000000 001111 111100 010000
         "\r\n--" +
         b + "--\r\n";  // the end
}

TEST(SmtpMessageTest, AWholeMultipartMessage) {
  MailTimeZone zone(kNewYorkZone);
  TZbMultiPartMixedAttachments attachments;
  AddWorkedAttachments(attachments);
  TZbMultipartMixedEncoder encoder(MarchMailTime());
  encoder.Encode("Hello,\r\n.see the files.\r\n", "text/plain", &attachments);
  encoder.Stream().WriteEnd();
  EXPECT_EQ(encoder.Stream().Text(), WorkedMultipart(".see the files."));

  // On the wire: the header with the multipart type, one empty line, the parts with the
  // body's "." line stuffed, the end-of-data line.
  TSmtpScriptedServer server({"220 mx\r\n", "250 mx\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n",
                              "250 ok\r\n", "221 bye\r\n"});
  TZbSMTPClient client;
  client.Tls = kSmtpTlsOff;
  client.Clock = MarchMailTime;
  TZbSMTPClientHeader header;
  header.Clock = MarchMailTime;
  header.From = "ann@example.com";
  header.SendTo = "bob@example.com";
  header.Subject = "Files";
  header.MessageID = "";
  client.SendMailMultipart("127.0.0.1", server.Port(), "ann@example.com", {"bob@example.com"}, "",
                           "", satAuto, header, "Hello,\r\n.see the files.\r\n", "text/plain",
                           &attachments);
  const std::string b = kWorkedBoundary;
  EXPECT_EQ(server.Transcript(), "HELO " + LocalHostNameForTest() +
                                     "\r\n"
                                     "MAIL From:<ann@example.com>\r\n"
                                     "RCPT To:<bob@example.com>\r\n"
                                     "DATA\r\n"
                                     "From: ann@example.com\r\n"
                                     "To: bob@example.com\r\n"
                                     "Subject: Files\r\n"
                                     "Date: Tue, 05 Mar 2024 14:07:09 GMT\r\n"
                                     "Content-Type: multipart/mixed; boundary=\"" +
                                     b +
                                     "\"\r\n"
                                     "MIME-Version: 1.0\r\n"
                                     "\r\n" +
                                     WorkedMultipart("..see the files.") +
                                     "\r\n.\r\n"
                                     "QUIT\r\n");
  // The header keeps the multipart content type.
  EXPECT_EQ(header.ContentType, "multipart/mixed; boundary=\"" + b + "\"");
}

TEST(SmtpMessageTest, ContentTypesOfExtensions) {
  zb::testfiles::TempFolder folder("qx-mime");
  const std::string table = folder.Path("mime.types");
  std::ofstream(table) << "# a comment line\n"
                          "application/pdf\t\t\tpdf\n"
                          "image/jpeg\t\tjpeg jpg jpe  # trailing comment\n"
                          "text/plain txt\n"
                          "text/x-second txt\n"
                          "\n"
                          "APPLICATION/X-Upper   UPX\n";
  LoadContentTypes(table);
  struct {
    const char* extension;
    const char* type;
  } rows[] = {
      {"pdf", "application/pdf"},       {".PDF", "application/pdf"},
      {" Jpg ", "image/jpeg"},          {"txt", "text/plain"},  // the first type named wins
      {".upx", "application/x-upper"},  {"rwa", "application/octet-stream"},
      {"", "application/octet-stream"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(ContentTypeOfExtension(row.extension), row.type) << row.extension;

  LoadContentTypes(folder.Path("missing.types"));
  EXPECT_EQ(ContentTypeOfExtension("pdf"), "application/octet-stream");

  // The system's table (media-types), as the program loads it.
  LoadContentTypes(kSystemMimeTypesFile);
  std::ofstream(folder.Path("Report.PDF")) << "%PDF-1.4";
  TZbMultiPartMixedAttachment attachment;
  attachment.LoadFromFile(folder.Path("Report.PDF"));
  EXPECT_EQ(attachment.ContentType, "application/pdf");
  EXPECT_EQ(attachment.FileName, folder.Path("Report.PDF"));
  EXPECT_EQ(attachment.Data.Size(), 8);
  EXPECT_THROW(attachment.LoadFromFile(folder.Path("absent.pdf")), zb::EFOpenError);
}

}  // namespace
}  // namespace qx::test
