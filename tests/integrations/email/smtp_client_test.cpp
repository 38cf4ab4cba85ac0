// The SMTP client against a scripted peer on loopback: the exact bytes of each dialogue,
// replies split over receives, time-outs and refused connections with their error texts,
// and no descriptor left behind after a failure.

#include "integrations/email/smtp_client.h"

#include <gtest/gtest.h>
#include <netdb.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "classlib/base/exception.h"
#include "integrations/email/smtp_errors.h"
#include "support/integrations/smtp_scripted_server.h"

namespace qx::test {
namespace {

// Runs `action`; the message of what it raised, empty when nothing.
std::string SmtpErrorOf(const std::function<void()>& action) {
  // Only zb::Exception is turned into text; anything else leaves the helper and fails the test. An
  // exception with an empty message looks the same as no exception.
  try {
    action();
  } catch (const zb::Exception& e) {
    return e.Message();
  }
  return {};
}

// Every "%H" becomes the local host name.
std::string WithHostName(std::string text) {
  // The search starts again from the beginning after each replacement, so a text may hold several
  // marks, as the case with EHLO followed by HELO does. It ends only because the host name itself
  // does not contain "%H".
  const std::string host = LocalHostNameForTest();
  for (size_t at; (at = text.find("%H")) != std::string::npos;) text.replace(at, 2, host);
  return text;
}

// The defaults form a complete mail without a login, so a case written as `{}` is deliverable and
// the other cases change just the fields they are about.
struct SmtpDelivery {
  std::string from = "Ann Smith <ann@example.com>";
  std::vector<std::string> recipients = {"bob@example.com"};
  std::string user, password;
  TZbSMTPAuthType auth = satAuto;
  std::string text = "Hi";
  std::string headerText;  // not empty: SendMailText with this header and `text` as body
};

// The cases are initialised by position, so the order of these members must match the table. A new
// member belongs at the end, or every row has to change.
struct SmtpDialogueCase {
  const char* name;
  TZbSMTPTls tls;
  SmtpDelivery delivery;
  // One entry answers one step of the client: connecting, each command line, and the mail text up
  // to its lone dot. A plain delivery to one recipient therefore takes seven: greeting, HELO,
  // MAIL, RCPT, DATA, text, QUIT. A failing case stops at the last reply the client gets to read.
  std::vector<std::string> replies;
  std::string sent;   // what the server receives; "%H" is the host name
  std::string error;  // empty: the delivery succeeds
};

// This must stay an array and not become a pointer: the split-receive test takes its length with
// sizeof.
const char kGreeting[] = "220 mx.example ready\r\n";
const char kOk[] = "250 ok\r\n";
const char kGoAhead[] = "354 go ahead\r\n";
const char kBye[] = "221 bye\r\n";

// The delivery is taken by value, so the argument stays as it was and `WithLogin({})` starts from
// the defaults. The expected transcripts hold these two values in base64, so changing either means
// recomputing "Ym9i", "c2VjcmV0" and the PLAIN string.
SmtpDelivery WithLogin(SmtpDelivery d, TZbSMTPAuthType auth = satAuto) {
  d.user = "bob";
  d.password = "secret";
  d.auth = auth;
  return d;
}

// The table is built at the first call and then shared. The lambdas are called on the spot, each
// giving one delivery that differs from the defaults. Rows do not depend on each other, since the
// test makes a new server and client for each.
const std::vector<SmtpDialogueCase>& SmtpDialogueCases() {
  // AUTH PLAIN of "bob" NUL "bob" NUL "secret", LOGIN of "bob" and "secret" (standard
  // base64, checked with coreutils' base64).
  static const std::vector<SmtpDialogueCase> cases = {
      {"HELO path: display name dropped, dot-stuffing after CR LF normalising",
       kSmtpTlsOff,
       [] {
         SmtpDelivery d;
         // A lone LF, a lone CR and a CR LF each have to come out as CR LF. ".third" follows a
         // lone CR, so its dot is at a line start only once that CR has been normalised; stuffing
         // first would miss it.
         d.text = ".first\nsecond\r.third\r\nfourth";
         return d;
       }(),
       {kGreeting, "250 mx.example\r\n", kOk, kOk, kGoAhead, kOk, kBye},
       "HELO %H\r\n"
       "MAIL From:<ann@example.com>\r\n"
       "RCPT To:<bob@example.com>\r\n"
       "DATA\r\n"
       "..first\r\nsecond\r\n..third\r\nfourth\r\n.\r\n"
       "QUIT\r\n",
       ""},
      {"EHLO, AUTH PLAIN, two recipients (251 accepted), text already in CR LF",
       kSmtpTlsOff,
       [] {
         SmtpDelivery d = WithLogin({});
         d.from = "ann@example.com";
         // The second entry has outer blanks and a display name; both must be gone from its RCPT
         // line. Each recipient gets a command and a reply of its own.
         d.recipients = {"bob@example.com", " Carl <carl@example.com> "};
         // The closing CR LF is added even when the text already ends in one, hence the empty line
         // before the final dot in the expected bytes.
         d.text = "Hi\r\n";
         return d;
       }(),
       {kGreeting, "250-mx.example\r\n250-AUTH=LOGIN PLAIN\r\n250 OK\r\n", "235 2.7.0 ok\r\n", kOk,
        kOk, "251 forwarded\r\n", kGoAhead, kOk, kBye},
       "EHLO %H\r\n"
       "AUTH PLAIN Ym9iAGJvYgBzZWNyZXQ=\r\n"
       "MAIL From:<ann@example.com>\r\n"
       "RCPT To:<bob@example.com>\r\n"
       "RCPT To:<carl@example.com>\r\n"
       "DATA\r\n"
       "Hi\r\n\r\n.\r\n"
       "QUIT\r\n",
       ""},
      {"AUTH LOGIN when only LOGIN is announced",
       kSmtpTlsOff,
       WithLogin({}),
       {kGreeting, "250-mx.example\r\n250 AUTH LOGIN\r\n", "334 VXNlcm5hbWU6\r\n",
        "334 UGFzc3dvcmQ6\r\n", "235 ok\r\n", kOk, kOk, kGoAhead, kOk, kBye},
       "EHLO %H\r\n"
       "AUTH LOGIN\r\nYm9i\r\nc2VjcmV0\r\n"
       "MAIL From:<ann@example.com>\r\n"
       "RCPT To:<bob@example.com>\r\n"
       "DATA\r\nHi\r\n.\r\n"
       "QUIT\r\n",
       ""},
      {"an explicit PLAIN says EHLO: AUTH is an extension of EHLO",
       kSmtpTlsOff,
       WithLogin({}, satPlain),
       {kGreeting, kOk, "235 ok\r\n", kOk, kOk, kGoAhead, kOk, kBye},
       "EHLO %H\r\n"
       "AUTH PLAIN Ym9iAGJvYgBzZWNyZXQ=\r\n"
       "MAIL From:<ann@example.com>\r\n"
       "RCPT To:<bob@example.com>\r\n"
       "DATA\r\nHi\r\n.\r\n"
       "QUIT\r\n",
       ""},
      {"an explicit LOGIN says EHLO, even when the server announces no scheme",
       kSmtpTlsOff,
       WithLogin({}, satLogin),
       {kGreeting, kOk, "334 VXNlcm5hbWU6\r\n", "334 UGFzc3dvcmQ6\r\n", "235 ok\r\n", kOk, kOk,
        kGoAhead, kOk, kBye},
       "EHLO %H\r\n"
       "AUTH LOGIN\r\nYm9i\r\nc2VjcmV0\r\n"
       "MAIL From:<ann@example.com>\r\n"
       "RCPT To:<bob@example.com>\r\n"
       "DATA\r\nHi\r\n.\r\n"
       "QUIT\r\n",
       ""},
      {"an explicit PLAIN without a user name says HELO and does not authenticate",
       kSmtpTlsOff,
       [] {
         SmtpDelivery d = WithLogin({}, satPlain);
         // The password stays set, so it is the missing user name alone that switches the login
         // off, even with an explicit scheme.
         d.user.clear();
         return d;
       }(),
       {kGreeting, kOk, kOk, kOk, kGoAhead, kOk, kBye},
       "HELO %H\r\n"
       "MAIL From:<ann@example.com>\r\n"
       "RCPT To:<bob@example.com>\r\n"
       "DATA\r\nHi\r\n.\r\n"
       "QUIT\r\n",
       ""},
      {"a header text and a body",
       kSmtpTlsOff,
       [] {
         SmtpDelivery d;
         // The header text brings its own empty line. Nothing is inserted between it and the body,
         // so without that line "Body" would run on as part of the header.
         d.headerText = "From: ann@example.com\r\nSubject: Hello\r\n\r\n";
         d.text = "Body";
         return d;
       }(),
       {kGreeting, kOk, kOk, kOk, kGoAhead, kOk, kBye},
       "HELO %H\r\n"
       "MAIL From:<ann@example.com>\r\n"
       "RCPT To:<bob@example.com>\r\n"
       "DATA\r\n"
       "From: ann@example.com\r\nSubject: Hello\r\n\r\nBody\r\n.\r\n"
       "QUIT\r\n",
       ""},
      {"only CRAM-MD5 announced",
       kSmtpTlsOff,
       WithLogin({}),
       {kGreeting, "250-mx.example\r\n250 AUTH CRAM-MD5\r\n"},
       "EHLO %H\r\n",
       "CRAM-MD5 Authentication is not supported yet!"},
      {"no scheme announced",
       kSmtpTlsOff,
       WithLogin({}),
       {kGreeting, "250 mx.example\r\n"},
       "EHLO %H\r\n",
       "No Authentication scheme found"},
      {"a refused login raises the server's line",
       kSmtpTlsOff,
       WithLogin({}),
       {kGreeting, "250-mx.example\r\n250 AUTH PLAIN\r\n",
        "535 5.7.8 Authentication credentials invalid\r\n"},
       "EHLO %H\r\nAUTH PLAIN Ym9iAGJvYgBzZWNyZXQ=\r\n",
       "535 5.7.8 Authentication credentials invalid"},
      {"550 on RCPT: that line, no RSET and no QUIT",
       kSmtpTlsOff,
       {},
       {kGreeting, kOk, kOk, "550 5.1.1 <bob@example.com>: no such user\r\n"},
       "HELO %H\r\nMAIL From:<ann@example.com>\r\nRCPT To:<bob@example.com>\r\n",
       "550 5.1.1 <bob@example.com>: no such user"},
      {"a final line followed by more lines",
       kSmtpTlsOff,
       {},
       {"220 mx.example ready\r\n220 and more\r\n"},
       "",
       "220 mx.example ready"},
      {"a greeting of 1 MiB without a line end: the line bound",
       kSmtpTlsOff,
       {},
       {"220-" + std::string(1 << 20, 'x')},
       "",
       "The SMTP server 127.0.0.1 sent a reply line of more than 65536 bytes"},
      {"continuation lines without end: the reply bound",
       kSmtpTlsOff,
       {},
       {[] {
         std::string lines;
         // Each line is 4 + 94 + 2 = 100 bytes, far below the line bound, so only the total can
         // trip. 3000 lines make 300000 bytes; the 65536 are passed within the 656th line.
         for (int i = 0; i < 3000; ++i) lines += "220-" + std::string(94, 'x') + "\r\n";
         return lines;
       }()},
       "",
       "The SMTP server 127.0.0.1 sent a reply of more than 65536 bytes"},
      {"an unexpected greeting",
       kSmtpTlsOff,
       {},
       {"554 no service here\r\n"},
       "",
       "554 no service here"},
      {"a sender of blanks only",
       kSmtpTlsOff,
       [] {
         SmtpDelivery d;
         // The sender is checked after the HELO exchange and before MAIL is written, so the
         // transcript ends with HELO.
         d.from = "   ";
         return d;
       }(),
       {kGreeting, kOk},
       "HELO %H\r\n",
       "From name is empty"},
      {"a line break in the sender",
       kSmtpTlsOff,
       [] {
         SmtpDelivery d;
         // Sent unchanged, this value would put a second command on the wire. The expected
         // transcript shows that no part of it is written.
         d.from = "ann@example.com\r\nRCPT To:<eve@example.com>";
         return d;
       }(),
       {kGreeting, kOk},
       "HELO %H\r\n",
       "Bad entry in From name"},
      {"a recipient entry of blanks only",
       kSmtpTlsOff,
       [] {
         SmtpDelivery d;
         // Entries are checked one by one as their turn comes: the first recipient has already
         // been sent and accepted when the blank one raises the error.
         d.recipients = {"bob@example.com", "  "};
         return d;
       }(),
       {kGreeting, kOk, kOk, kOk},
       "HELO %H\r\nMAIL From:<ann@example.com>\r\nRCPT To:<bob@example.com>\r\n",
       "Bad entry in RcptName list"},
      {"a recipient entry with a line break",
       kSmtpTlsOff,
       [] {
         SmtpDelivery d;
         // A bare LF is enough for a refusal; it need not be a full CR LF. MAIL has already gone
         // out by then, but no RCPT has.
         d.recipients = {"bob@example.com\nDATA"};
         return d;
       }(),
       {kGreeting, kOk, kOk},
       "HELO %H\r\nMAIL From:<ann@example.com>\r\n",
       "Bad entry in RcptName list"},
      {"no recipients",
       kSmtpTlsOff,
       [] {
         SmtpDelivery d;
         // The empty list is noticed only after MAIL has been answered, which is why the script
         // still needs a third reply.
         d.recipients.clear();
         return d;
       }(),
       {kGreeting, kOk, kOk},
       "HELO %H\r\nMAIL From:<ann@example.com>\r\n",
       "RcptName list is empty"},
      {"the server closes the connection",
       kSmtpTlsOff,
       {},
       {kGreeting, TSmtpScriptedServer::kClose},
       "HELO %H\r\n",
       "Connection close gracefully!"},
      {"TLS if offered, not offered: EHLO, then the plain dialogue",
       kSmtpTlsIfOffered,
       {},
       {kGreeting, "250-mx.example\r\n250 8BITMIME\r\n", kOk, kOk, kGoAhead, kOk, kBye},
       "EHLO %H\r\n"
       "MAIL From:<ann@example.com>\r\n"
       "RCPT To:<bob@example.com>\r\n"
       "DATA\r\nHi\r\n.\r\n"
       "QUIT\r\n",
       ""},
      {"TLS if offered, EHLO unknown: HELO",
       kSmtpTlsIfOffered,
       {},
       {kGreeting, "502 5.5.1 command not recognized\r\n", kOk, kOk, kOk, kGoAhead, kOk, kBye},
       "EHLO %H\r\nHELO %H\r\n"
       "MAIL From:<ann@example.com>\r\n"
       "RCPT To:<bob@example.com>\r\n"
       "DATA\r\nHi\r\n.\r\n"
       "QUIT\r\n",
       ""},
      {"TLS required, not offered",
       kSmtpTlsRequired,
       {},
       {kGreeting, "250-mx.example\r\n250 AUTH PLAIN\r\n"},
       "EHLO %H\r\n",
       "The SMTP server does not offer STARTTLS"},
      // A reply that came in the clear with the 220 must not pass for one over TLS.
      {"TLS if offered, a reply sent with the STARTTLS reply",
       kSmtpTlsIfOffered,
       {},
       {kGreeting, "250-mx.example\r\n250 STARTTLS\r\n", "220 go ahead\r\n250 ok\r\n"},
       "EHLO %H\r\nSTARTTLS\r\n",
       "220 go ahead"},
  };
  return cases;
}

void RunSmtpDelivery(TZbSMTPClient& client, uint16_t port, const SmtpDelivery& d) {
  if (d.headerText.empty())
    client.SendMail("127.0.0.1", port, d.from, d.recipients, d.user, d.password, d.auth, d.text);
  else
    client.SendMailText("127.0.0.1", port, d.from, d.recipients, d.user, d.password, d.auth,
                        d.headerText, d.text);
}

TEST(SmtpClientTest, DialoguesSendTheExactBytes) {
  for (const SmtpDialogueCase& c : SmtpDialogueCases()) {
    SCOPED_TRACE(c.name);
    // The count is taken before server and client exist and compared after the inner block has
    // destroyed both, so their own descriptors do not disturb it.
    const int descriptors = OpenDescriptorCount();
    {
      TSmtpScriptedServer server(c.replies);
      TZbSMTPClient client;
      client.Tls = c.tls;
      client.Timeout = 10000;
      // The error is caught as text, so the checks below also run for failed deliveries.
      std::string error = SmtpErrorOf([&] { RunSmtpDelivery(client, server.Port(), c.delivery); });
      EXPECT_EQ(error, c.error);
      // For the failing cases this also proves what was not sent, such as a QUIT after a refused
      // recipient.
      EXPECT_EQ(server.Transcript(), WithHostName(c.sent));
      // This holds for both outcomes: a delivery leaves the client disconnected whether it
      // succeeded or raised an error.
      EXPECT_FALSE(client.Connected());
      EXPECT_EQ(client.Socket(), -1);
    }
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
  }
}

// Receives at most the next limit's bytes per call, so replies arrive in chosen pieces.
class SplitReceiveSmtpClient : public TZbSMTPClient {
 public:
  // One entry is used up per receive call, whether or not that many bytes arrive. Once the queue
  // is empty, receives are no longer limited.
  std::deque<int32_t> limits;
  int32_t ReceiveBuffer(void* buffer, int32_t size) override {
    if (!limits.empty()) {
      // The limit can only shrink the request, so the base class is never told that the buffer is
      // larger than it is.
      size = std::min(size, limits.front());
      limits.pop_front();
    }
    return TZbSMTPClient::ReceiveBuffer(buffer, size);
  }
};

TEST(SmtpClientTest, RepliesSplitOverReceivesAreReadToTheirFinalLine) {
  const std::string ehlo = "250-mx.example\r\n250-AUTH PLAIN\r\n250 OK\r\n";
  TSmtpScriptedServer server({kGreeting, ehlo, kBye});
  SplitReceiveSmtpClient client;
  // Greeting: CR and LF in different receives. EHLO: both continuation lines first, then
  // the final line in two pieces.
  client.limits = {int32_t(sizeof kGreeting - 2), 1, 32, 3, 5};
  std::string reply;
  client.Connect("127.0.0.1", server.Port(), reply);
  EXPECT_EQ(reply, kGreeting);
  client.Ehlo(reply);
  // The reply holds the whole text, continuation lines and line ends included, not just the final
  // line.
  EXPECT_EQ(reply, ehlo);
  EXPECT_EQ(client.AuthSchemes, sasPlain);
  client.Quit(reply);
  EXPECT_EQ(reply, kBye);
  EXPECT_EQ(server.Transcript(), WithHostName("EHLO %H\r\nQUIT\r\n"));
}

TEST(SmtpClientTest, ConnectionFailuresGiveTheSocketErrorTexts) {
  const int descriptors = OpenDescriptorCount();
  {
    TSmtpScriptedServer silent({TSmtpScriptedServer::kSilent});
    TZbSMTPClient client;
    // The short limit keeps this block quick: the wait for a greeting has to end through the
    // client's own time-out.
    client.Timeout = 300;
    EXPECT_EQ(SmtpErrorOf([&] { RunSmtpDelivery(client, silent.Port(), {}); }),
              "Connection timed out (Error code:10060)");
    EXPECT_FALSE(client.Connected());
  }
  // The same client makes both failing attempts. The second reports the failed lookup and not
  // "already connected", so a refused connection leaves the client fit for another try.
  TZbSMTPClient client;
  EXPECT_EQ(SmtpErrorOf([&] { RunSmtpDelivery(client, UnusedLoopbackPort(), {}); }),
            "Connection refused (Error code:10061)");
  // The top-level domain .invalid is reserved and never resolves, so the lookup fails before any
  // address or text is used.
  std::string unknown = SmtpErrorOf(
      [&] { client.SendMail("no-such-host.invalid", 25, "a@b", {"c@d"}, "", "", satNone, "x"); });
  // Which text appears depends on the machine: a resolver that cannot reach its name server may
  // report a temporary failure, which maps to 11002 instead of 11001.
  EXPECT_TRUE(unknown == "Host not found (Error code:11001)" ||
              unknown == "Nonauthoritative host not found (Error code:11002)")
      << unknown;
  // The outer client is still alive here, so the descriptors must have been closed by the failed
  // attempts themselves and not by its destructor.
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

TEST(SmtpClientTest, ConnectTwiceIsRefused) {
  TSmtpScriptedServer server({kGreeting, kBye});
  TZbSMTPClient client;
  std::string reply;
  client.Connect("127.0.0.1", server.Port(), reply);
  // The script has no second greeting. The call has to fail on the client's state alone and leave
  // the open connection usable, as the Quit below needs it.
  EXPECT_EQ(SmtpErrorOf([&] { client.Connect("127.0.0.1", server.Port(), reply); }),
            "SMTP component already connected");
  EXPECT_TRUE(client.Connected());
  client.Quit(reply);
}

// The codes are the Winsock numbers, for instance 10061 for a refused connection, whatever errno
// values the platform uses.
TEST(SmtpClientTest, SystemErrorsMapOntoSocketCodes) {
  struct {
    int errnoValue;
    int32_t code;
  } errnoRows[] = {{ECONNREFUSED, 10061}, {ETIMEDOUT, 10060},  {EHOSTUNREACH, 10065},
                   {ENETUNREACH, 10051},  {ECONNRESET, 10054}, {EADDRNOTAVAIL, 10049}};
  for (const auto& row : errnoRows) EXPECT_EQ(SmtpSocketErrorOfErrno(row.errnoValue), row.code);
  struct {
    int gai;
    int32_t code;
  } resolverRows[] = {
      {EAI_NONAME, 11001}, {EAI_AGAIN, 11002}, {EAI_FAIL, 11003}, {EAI_NODATA, 11004}};
  // The second argument is an errno value; 0 will do here because these resolver codes name the
  // reason themselves.
  for (const auto& row : resolverRows) EXPECT_EQ(SmtpSocketErrorOfResolver(row.gai, 0), row.code);
  // EAI_SYSTEM means that the reason is in errno, so the second argument decides and goes to the
  // same code as in the first table.
  EXPECT_EQ(SmtpSocketErrorOfResolver(EAI_SYSTEM, ECONNREFUSED), 10061);

  EXPECT_EQ(SmtpErrorOf([] { RaiseSmtpSocketError(10054); }),
            "Connection reset by peer (Error code:10054)");
  EXPECT_EQ(SmtpErrorOf([] { RaiseSmtpSocketError(11004); }),
            "Valid name, no data record of requested type (Error code:11004)");
  // Code 0 stands for no error and must yield no message.
  EXPECT_EQ(SmtpErrorOf([] { RaiseSmtpSocketError(0); }), "");
  // A code outside the table takes the system's text.
  EXPECT_EQ(SmtpErrorOf([] { RaiseSmtpSocketError(ENOENT); }),
            "No such file or directory (Error code:2)");
}

// AUTH counts when a blank or "=" follows it, in either case of letters; "AUTHLOGIN" is another
// keyword and gives 0. DIGEST-MD5 adds no flag to its row.
TEST(SmtpClientTest, AnnouncedSchemes) {
  struct {
    const char* reply;
    TZbSMTPAuthSchemes schemes;
  } rows[] = {
      {"250-mx\r\n250-AUTH=LOGIN PLAIN\r\n250 OK\r\n", sasLogin | sasPlain},
      {"250-mx\r\n250 AUTH LOGIN\r\n", sasLogin},
      {"250-mx\r\n250-AUTHLOGIN PLAIN\r\n250 OK\r\n", 0},
      {"250-mx\r\n250-auth cram-md5 CRAM-SHA1 DIGEST-MD5\r\n250 OK\r\n", sasCramMD5 | sasCramSHA1},
      {"250-mx\r\n250-SIZE 1000\r\n250 OK\r\n", 0},
  };
  TZbSMTPClient client;
  // One client parses all rows, so a row expecting 0 after one with schemes also shows that
  // results do not pile up.
  for (const auto& row : rows)
    EXPECT_EQ(client.ParseAuthSchemes(row.reply), row.schemes) << row.reply;
  EXPECT_TRUE(SmtpOffersStartTls("250-mx\r\n250-STARTTLS\r\n250 OK\r\n"));
  // The keyword must match as a whole; a longer word that merely starts with it is no offer.
  EXPECT_FALSE(SmtpOffersStartTls("250-mx\r\n250-STARTTLSX\r\n250 OK\r\n"));
}

}  // namespace
}  // namespace qx::test
