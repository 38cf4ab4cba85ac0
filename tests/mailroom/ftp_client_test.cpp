// TZbFTP against Debian's pyftpdlib on loopback (plain and TLS, active and passive, servers
// that are not trusted or name another host), against Debian's vsftpd for TLS data
// connections that must resume the control connection's session, and against a scripted
// server for sizes pyftpdlib never misreports, a transfer ended with 250, data connections
// from another address or refused, and replies sent in the clear with the 234 of AUTH TLS;
// replies bounded at 64 KiB.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "classlib/base/exception.h"
#include "classlib/stream/dual_stream.h"
#include "classlib/test_files.h"
#include "mailroom/ftp/zb_ftp.h"
#include "support/mailroom/ftp_pyftpdlib_peer.h"
#include "support/mailroom/ftp_vsftpd_peer.h"
#include "support/mailroom/https_stub.h"
#include "support/transport/test_broker.h"

namespace qx {
namespace {

using test::TFtpPeerOptions;
using test::TFtpPyftpdlibPeer;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

std::string FtpTestFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

Ref<zb::IQxDualStream> FtpTestStream(const std::string& bytes) {
  Ref<zb::IQxDualStream> stream(zb::TMemStream::Create());
  if (!bytes.empty()) stream->WriteBuffer(bytes.data(), int32_t(bytes.size()));
  return stream;
}

// Bytes that are not text: every value, and CR LF pairs a text-mode transfer would change.
std::string FtpTestPayload(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 131 + i / 7) & 255);
  for (size_t i = 0; i + 1 < size; i += 997) bytes.replace(i, 2, "\r\n");
  return bytes;
}

std::string FtpTestMessage(const std::function<void()>& action) {
  try {
    action();
  } catch (const zb::Exception& e) {
    return e.Message();
  } catch (...) {
    return "<an error of another type>";
  }
  return "<no error>";
}

class FtpClientTest : public ::testing::Test {
 protected:
  void StartPeer(TFtpPeerOptions options = {}) {
    peer = std::make_unique<TFtpPyftpdlibPeer>(root.Dir(), options);
  }
  void Login(TZbFTP& ftp, TZbFtpTls tls = TZbFtpTls::Off) {
    ftp.Server = "127.0.0.1";
    ftp.Port = peer->Port();
    ftp.UserName = "payroll";
    ftp.Password = "s3cret-word";
    ftp.Tls = tls;
    ftp.Timeout = 10000;
  }

  zb::testfiles::TempFolder root{"qx-ftp-root"};
  std::unique_ptr<TFtpPyftpdlibPeer> peer;
};

TEST_F(FtpClientTest, UploadsIntoNewFoldersActiveAndPassive) {
  StartPeer();
  struct Case {
    bool passive;
    size_t size;  // 200,000 crosses several pieces; 0 is an empty file
  };
  const Case cases[] = {{false, 200000}, {true, 200000}, {false, 0}, {true, 1}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("passive " + std::to_string(c.passive) + ", size " + std::to_string(c.size));
    TZbFTP ftp;
    Login(ftp);
    ftp.Passive = c.passive;
    ftp.Connect();
    const std::string folder = "run" + std::to_string(++n);
    ftp.CreateDirectory(folder);
    ftp.SetCurrentDirectory(folder);
    const std::string bytes = FtpTestPayload(c.size);
    Ref<zb::IQxDualStream> stream = FtpTestStream(bytes);
    EXPECT_EQ(ftp.PutStream(*stream, "Q1_Payroll_Checks.rwa"), int64_t(c.size));
    EXPECT_EQ(FtpTestFileBytes(root.Path(folder + "/Q1_Payroll_Checks.rwa")), bytes);
    ftp.Disconnect();
    EXPECT_FALSE(ftp.Connected());
  }
}

TEST_F(FtpClientTest, RefusalsGiveTheirMessages) {
  StartPeer();
  TZbFTP ftp;
  Login(ftp);
  ftp.Connect();
  ftp.CreateDirectory("06_30_2026__10_15_00__123");
  // The same folder again, as two deliveries in one millisecond would make it.
  EXPECT_EQ(FtpTestMessage([&] { ftp.CreateDirectory("06_30_2026__10_15_00__123"); }),
            "Cannot create directory 06_30_2026__10_15_00__123");
  EXPECT_EQ(FtpTestMessage([&] { ftp.SetCurrentDirectory("missing"); }),
            "Cannot set current directory missing");
  Ref<zb::IQxDualStream> stream = FtpTestStream("x");
  EXPECT_EQ(FtpTestMessage([&] { ftp.PutStream(*stream, "missing/a.rwa"); }),
            "Cannot create file missing/a.rwa");
  // A name that would smuggle a second command is never sent.
  EXPECT_EQ(FtpTestMessage([&] { ftp.CreateDirectory("a\r\nDELE x"); }),
            "Cannot create directory a\r\nDELE x");
  // The connection still serves after the refusals.
  EXPECT_EQ(ftp.PutStream(*stream, "a.rwa"), 1);
}

// A server that stores the whole file but ends the transfer with a refusal in place of
// 226: the upload fails with the server's reply although the size check would pass, and
// the retry on the same connection stores it once.
TEST_F(FtpClientTest, ARefusalAtTheEndOfTheTransferFailsTheUpload) {
  struct Case {
    bool passive;
    const char* reply;
  } cases[] = {{false, "451 Local error in processing"}, {true, "552 Exceeded storage allocation"}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    TFtpPeerOptions options;
    options.refuseStored = c.reply;
    StartPeer(options);
    TZbFTP ftp;
    Login(ftp);
    ftp.Passive = c.passive;
    ftp.Connect();
    const std::string name = "refused" + std::to_string(++n) + ".rwa";
    const std::string bytes = FtpTestPayload(100000);
    Ref<zb::IQxDualStream> stream = FtpTestStream(bytes);
    EXPECT_EQ(FtpTestMessage([&] { ftp.PutStream(*stream, name); }),
              "Cannot write file " + name + ": " + c.reply);
    EXPECT_EQ(FtpTestFileBytes(root.Path(name)), bytes) << "stored whole, listed at full size";
    EXPECT_EQ(ftp.PutStream(*stream, name), int64_t(bytes.size()));
    EXPECT_EQ(FtpTestFileBytes(root.Path(name)), bytes);
    ftp.Disconnect();
  }
}

TEST_F(FtpClientTest, OperationsBeforeConnectAndFailedConnects) {
  StartPeer();
  TZbFTP idle;
  Ref<zb::IQxDualStream> stream = FtpTestStream("x");
  EXPECT_EQ(FtpTestMessage([&] { idle.CreateDirectory("a"); }), "No connection to the FTP server");
  EXPECT_EQ(FtpTestMessage([&] { idle.SetCurrentDirectory("a"); }),
            "No connection to the FTP server");
  EXPECT_EQ(FtpTestMessage([&] { idle.PutStream(*stream, "a.rwa"); }), "Cannot create file a.rwa");

  // A wrong password: the host's message, and the password nowhere in it.
  TZbFTP wrong;
  Login(wrong);
  wrong.Password = "not-the-word";
  const std::string refused = FtpTestMessage([&] { wrong.Connect(); });
  EXPECT_EQ(refused, "Host \"127.0.0.1\" is not available");
  EXPECT_FALSE(wrong.Connected());

  // Nobody listening on the port.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ::close(s);
  TZbFTP closed;
  Login(closed);
  closed.Port = ntohs(address.sin_port);
  EXPECT_EQ(FtpTestMessage([&] { closed.Connect(); }), "Host \"127.0.0.1\" is not available");
  closed.Server = "no-such-host.invalid";
  EXPECT_EQ(FtpTestMessage([&] { closed.Connect(); }),
            "Host \"no-such-host.invalid\" is not available");
}

TEST_F(FtpClientTest, TlsProtectsControlAndDataAndChecksTheServer) {
  test::TestCertificate certificate;
  TFtpPeerOptions options;
  options.cert = certificate.CertificateFile();
  options.key = certificate.KeyFile();
  options.tlsRequired = true;
  StartPeer(options);
  for (bool passive : {false, true}) {
    SCOPED_TRACE(passive ? "passive" : "active");
    TZbFTP ftp;
    Login(ftp, TZbFtpTls::IfOffered);
    ftp.CertificateFile = certificate.CertificateFile();
    ftp.Passive = passive;
    ftp.Connect();
    const std::string bytes = FtpTestPayload(150000);
    Ref<zb::IQxDualStream> stream = FtpTestStream(bytes);
    const std::string name = passive ? "p.rwa" : "a.rwa";
    EXPECT_EQ(ftp.PutStream(*stream, name), int64_t(bytes.size()));
    EXPECT_EQ(FtpTestFileBytes(root.Path(name)), bytes);
  }
  // A server certificate nobody trusts, and a client that will not speak TLS to a server
  // that requires it: both are a host that is not available, the first with the reason.
  TZbFTP untrusted;
  Login(untrusted, TZbFtpTls::Required);
  const std::string refused = FtpTestMessage([&] { untrusted.Connect(); });
  EXPECT_THAT(refused, StartsWith("Host \"127.0.0.1\" is not available: TLS handshake failed: "));
  EXPECT_THAT(refused, HasSubstr("(self-signed certificate)"));
  TZbFTP plain;
  Login(plain, TZbFtpTls::Off);
  EXPECT_EQ(FtpTestMessage([&] { plain.Connect(); }), "Host \"127.0.0.1\" is not available");
}

// The server must prove it is the host asked for: a certificate of a CA nobody trusts, and
// one of the trusted CA that names another host, are refused with the host and the reason
// before the login goes out.
TEST_F(FtpClientTest, TlsRefusesAServerThatIsNotTrustedOrNamesAnotherHost) {
  zb::testfiles::TempFolder certFolder{"qx-ftp-certs"};
  const test::THttpsTestCertificates certs = test::MakeHttpsTestCertificates(certFolder.Dir());
  for (const test::TRefusedServerCertificate& c : test::RefusedServerCertificates(certs)) {
    SCOPED_TRACE(c.what);
    TFtpPeerOptions options;
    options.cert = c.cert;
    options.key = c.key;
    options.tlsRequired = true;
    StartPeer(options);
    TZbFTP ftp;
    Login(ftp, TZbFtpTls::Required);
    ftp.CertificateFile = certs.ca;
    const std::string error = FtpTestMessage([&] { ftp.Connect(); });
    EXPECT_THAT(error, StartsWith("Host \"127.0.0.1\" is not available: TLS handshake failed: "));
    EXPECT_THAT(error, HasSubstr(c.reason));
    EXPECT_FALSE(ftp.Connected());
  }
}

// vsftpd refuses a data connection that does not resume the control connection's TLS
// session. Each upload opens a data connection of its own: two on one login, active and
// passive, both stored whole.
TEST(FtpClientVsftpdTest, TlsUploadsResumeTheControlSession) {
  test::TestCertificate certificate;
  zb::testfiles::TempFolder root{"qx-ftp-root"};
  test::TFtpVsftpdPeer server(root.Dir(), certificate.CertificateFile(), certificate.KeyFile());
  for (bool passive : {false, true}) {
    const std::string mode = passive ? "passive" : "active";
    SCOPED_TRACE(mode);
    TZbFTP ftp;
    ftp.Server = "127.0.0.1";
    ftp.Port = server.Port();
    ftp.UserName = "anonymous";
    ftp.Password = "s3cret-word";
    ftp.Tls = TZbFtpTls::Required;
    ftp.CertificateFile = certificate.CertificateFile();
    ftp.Passive = passive;
    ftp.Timeout = 10000;
    ftp.Connect();
    ftp.CreateDirectory(mode);
    ftp.SetCurrentDirectory(mode);
    const std::string first = FtpTestPayload(200000), second = FtpTestPayload(5000);
    Ref<zb::IQxDualStream> firstStream = FtpTestStream(first), secondStream = FtpTestStream(second);
    EXPECT_EQ(FtpTestMessage([&] { ftp.PutStream(*firstStream, "first.rwa"); }), "<no error>");
    EXPECT_EQ(FtpTestMessage([&] { ftp.PutStream(*secondStream, "second.rwa"); }), "<no error>");
    ftp.Disconnect();
    EXPECT_TRUE(FtpTestFileBytes(root.Path(mode + "/first.rwa")) == first) << "first.rwa";
    EXPECT_TRUE(FtpTestFileBytes(root.Path(mode + "/second.rwa")) == second) << "second.rwa";
  }
  EXPECT_THAT(server.Log(), Not(HasSubstr("session reuse required")));
}

// A data connection the server refuses, closed at its TLS handshake or right after it,
// fails that upload at once with the server's reply; the reply is not left for the next
// command, so the next upload on the same login goes through. A server that ends the
// control connection instead of replying fails the upload with the same errors, without
// a reply, and every later upload on that login with "Cannot create file".
TEST(FtpClientDataRefusalTest, ARefusedDataConnectionFailsWithTheServersReply) {
  test::TestCertificate certificate;
  const char* reuse = "522 SSL connection failed: session reuse required";
  const char* aborted = "426 Connection closed; transfer aborted";
  struct Case {
    bool atHandshake, passive;
    const char* reply;  // nullptr: the server ends the control connection instead
    std::string error, next;
  } cases[] = {
      {true, false, reuse, "Cannot create file r.rwa: " + std::string(reuse), "<no error>"},
      {true, true, aborted, "Cannot create file r.rwa: " + std::string(aborted), "<no error>"},
      {false, false, aborted, "Cannot write file r.rwa: " + std::string(aborted), "<no error>"},
      {false, true, reuse, "Cannot write file r.rwa: " + std::string(reuse), "<no error>"},
      {true, false, nullptr, "Cannot create file r.rwa", "Cannot create file r.rwa"},
      {true, true, nullptr, "Cannot create file r.rwa", "Cannot create file r.rwa"},
      {false, true, nullptr, "Cannot write file r.rwa", "Cannot create file r.rwa"},
  };
  // Far more than the socket buffers take: the writes after the refusal fail.
  const std::string bytes = FtpTestPayload(4 << 20);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.atHandshake ? "at" : "after") + " the handshake, " +
                 (c.passive ? "passive" : "active") + (c.reply ? "" : ", control ended"));
    test::TFtpScriptOptions script;
    script.authReply = "234 go\r\n";
    script.cert = certificate.CertificateFile();
    script.key = certificate.KeyFile();
    script.reportedSize = int64_t(bytes.size());
    script.refusedData = 1;
    script.refuseAtHandshake = c.atHandshake;
    if (c.reply) script.refusalReply = c.reply;
    script.refusalEndsSession = !c.reply;
    test::TFtpScriptedServer server(script);
    TZbFTP ftp;
    ftp.Server = "127.0.0.1";
    ftp.Port = server.Port();
    ftp.Tls = TZbFtpTls::Required;
    ftp.CertificateFile = certificate.CertificateFile();
    ftp.Passive = c.passive;
    ftp.Timeout = 20000;
    ftp.Connect();
    Ref<zb::IQxDualStream> stream = FtpTestStream(bytes);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(FtpTestMessage([&] { ftp.PutStream(*stream, "r.rwa"); }), c.error);
    // Well within the time-out: the client did not sit waiting for it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(server.Received(), 0);
    EXPECT_EQ(FtpTestMessage([&] { ftp.PutStream(*stream, "r.rwa"); }), c.next);
    EXPECT_EQ(server.Received(), c.reply ? int64_t(bytes.size()) : 0);
  }
}

// Replies that come with the 234 came in the clear: a server (or anyone on the path) could
// answer PBSZ, PROT, USER and TYPE there and never be asked for the password over TLS. Any
// byte past the 234 drops the connection before the handshake, and nothing more is sent.
TEST(FtpClientTlsStartTest, NothingSentWithThe234IsTaken) {
  test::TestCertificate certificate;
  const std::vector<std::string> loggedIn = {"AUTH TLS",         "PBSZ 0", "PROT P", "USER payroll",
                                             "PASS s3cret-word", "TYPE I", "QUIT"};
  const char* refused = "The FTP server 127.0.0.1 sent data before the TLS handshake";
  struct Case {
    const char* what;
    const char* authReply;
    const char* error;
    std::vector<std::string> commands;
  } cases[] = {
      {"the 234 alone", "234 go\r\n", "<no error>", loggedIn},
      {"four replies with it",
       "234 go\r\n200 a\r\n200 b\r\n230 in\r\n200 binary\r\n",
       refused,
       {"AUTH TLS"}},
      {"a piece of a line with it", "234 go\r\n2", refused, {"AUTH TLS"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TFtpScriptOptions script;
    script.authReply = c.authReply;
    script.cert = certificate.CertificateFile();
    script.key = certificate.KeyFile();
    test::TFtpScriptedServer server(script);
    TZbFTP ftp;
    ftp.Server = "127.0.0.1";
    ftp.Port = server.Port();
    ftp.UserName = "payroll";
    ftp.Password = "s3cret-word";
    ftp.Tls = TZbFtpTls::Required;
    ftp.CertificateFile = certificate.CertificateFile();
    ftp.Timeout = 10000;
    EXPECT_EQ(FtpTestMessage([&] { ftp.Connect(); }), c.error);
    EXPECT_EQ(ftp.Connected(), c.commands.size() > 1);
    ftp.Disconnect();
    ASSERT_TRUE(server.WaitForSessionsEnded(1));
    EXPECT_EQ(server.Commands(), c.commands);
  }
}

TEST_F(FtpClientTest, TlsRequiredRefusesAServerWithoutIt) {
  StartPeer();
  TZbFTP ftp;
  Login(ftp, TZbFtpTls::Required);
  EXPECT_EQ(FtpTestMessage([&] { ftp.Connect(); }), "Host \"127.0.0.1\" is not available");
  // "If offered" falls back to plain FTP.
  Login(ftp, TZbFtpTls::IfOffered);
  ftp.Connect();
  Ref<zb::IQxDualStream> stream = FtpTestStream("abc");
  EXPECT_EQ(ftp.PutStream(*stream, "plain.rwa"), 3);
}

// Plain FTP to the scripted server, passive, with a 10 s time-out.
void ConnectPassive(TZbFTP& ftp, const test::TFtpScriptedServer& server) {
  ftp.Server = "127.0.0.1";
  ftp.Port = server.Port();
  ftp.Tls = TZbFtpTls::Off;
  ftp.Passive = true;
  ftp.Timeout = 10000;
  ftp.Connect();
}

TEST(FtpClientSizeCheckTest, TheWholeReportedSizeMustMatch) {
  struct Case {
    int64_t reported;
    const char* expected;
  };
  // 5 bytes sent; the server's answer decides.
  const Case cases[] = {
      {5, ""},
      {6, "Cannot find file r.rwa"},                       // stored with another size
      {5 + (int64_t(1) << 32), "Cannot find file r.rwa"},  // equal in the low 32 bits only
      {-1, "Cannot find file r.rwa"},                      // no size to be had
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reported);
    test::TFtpScriptedServer server(c.reported);
    TZbFTP ftp;
    ConnectPassive(ftp, server);
    Ref<zb::IQxDualStream> stream = FtpTestStream("12345");
    const std::string message = FtpTestMessage([&] { ftp.PutStream(*stream, "r.rwa"); });
    EXPECT_EQ(message, *c.expected ? c.expected : "<no error>");
    EXPECT_EQ(server.Received(), 5);
  }
}

// A transfer ends with 226 or with 250 (both mean the file action is done); either
// gives the upload's size once the server lists it.
TEST(FtpClientEndReplyTest, BothEndRepliesOfATransferAreTaken) {
  for (const char* reply : {"226 Transfer complete", "250 File stored"}) {
    SCOPED_TRACE(reply);
    test::TFtpScriptOptions script;
    script.reportedSize = 7;
    script.storedReply = reply;
    test::TFtpScriptedServer server(script);
    TZbFTP ftp;
    ConnectPassive(ftp, server);
    Ref<zb::IQxDualStream> stream = FtpTestStream("payroll");
    EXPECT_EQ(ftp.PutStream(*stream, "r.rwa"), 7);
    EXPECT_EQ(server.Received(), 7);
  }
}

// Active mode: the data connection must come from the server's own address; one from
// another address (the scripted server connecting from 127.0.0.2) is refused unread.
TEST(FtpClientActiveModeTest, OnlyTheServersAddressMayConnectForData) {
  struct Case {
    const char* from;
    const char* expected;
    int64_t received;
  } cases[] = {
      {"127.0.0.1", "<no error>", 5},
      {"127.0.0.2", "Cannot create file r.rwa", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    test::TFtpScriptedServer server(5, c.from);
    TZbFTP ftp;
    ftp.Server = "127.0.0.1";
    ftp.Port = server.Port();
    ftp.Tls = TZbFtpTls::Off;
    ftp.Timeout = 10000;
    ftp.Connect();
    Ref<zb::IQxDualStream> stream = FtpTestStream("12345");
    EXPECT_EQ(FtpTestMessage([&] { ftp.PutStream(*stream, "r.rwa"); }), c.expected);
    ftp.Disconnect();
    EXPECT_EQ(server.Received(), c.received);
  }
}

// A reply line and a whole reply (here the greeting) are bounded at 64 KiB as received:
// at the bound the session goes on, one byte more drops the connection with an error
// naming the server.
TEST_F(FtpClientTest, RepliesBeyond64KiBDropTheConnection) {
  struct Case {
    const char* what;
    size_t greetingBytes, greetingLineBytes;
    const char* error;  // empty: the upload goes through
  } cases[] = {
      {"greeting at the bound", 65536, 0, ""},
      {"greeting one byte over", 65537, 0,
       "The FTP server 127.0.0.1 sent a reply of more than 65536 bytes"},
      {"greeting of 300,000 bytes", 300000, 0,
       "The FTP server 127.0.0.1 sent a reply of more than 65536 bytes"},
      {"first line one byte over", 0, 65537,
       "The FTP server 127.0.0.1 sent a reply line of more than 65536 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TFtpPeerOptions options;
    options.greetingBytes = c.greetingBytes;
    options.greetingLineBytes = c.greetingLineBytes;
    StartPeer(options);
    TZbFTP ftp;
    Login(ftp);
    const std::string error = FtpTestMessage([&] {
      ftp.Connect();
      Ref<zb::IQxDualStream> stream = FtpTestStream("abc");
      ftp.PutStream(*stream, "long.rwa");
    });
    EXPECT_EQ(error, *c.error ? c.error : "<no error>");
    EXPECT_EQ(ftp.Connected(), !*c.error);
    EXPECT_EQ(FtpTestFileBytes(root.Path("long.rwa")), *c.error ? "<missing>" : "abc");
    std::filesystem::remove(root.Path("long.rwa"));
  }
}

TEST(FtpClientSettingsTest, TlsModeOfText) {
  EXPECT_EQ(FtpTlsModeOf("off"), TZbFtpTls::Off);
  EXPECT_EQ(FtpTlsModeOf(" Required "), TZbFtpTls::Required);
  EXPECT_EQ(FtpTlsModeOf(""), TZbFtpTls::IfOffered);
  EXPECT_EQ(FtpTlsModeOf("if offered"), TZbFtpTls::IfOffered);
}

}  // namespace
}  // namespace qx
