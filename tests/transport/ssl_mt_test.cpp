#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "support/run_program.h"
#include "support/transport/in_memory_link.h"
#include "support/transport/loopback_listener.h"
#include "support/transport/test_broker.h"
#include "transport/frame_codec.h"
#include "transport/framed_stream.h"
#include "transport/ssl_connection.h"

namespace qx {
namespace {

using test::TestCertificate;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const bool kSslEnv = test::InstallTransportEnvironment();

// `openssl s_server` on 127.0.0.1 with a port of the system's choice: what a client sends
// appears on its standard output, what is written to its standard input goes to the client.
class SServer {
 public:
  explicit SServer(const TestCertificate& certificate) {
    test::ChildSpec spec;
    spec.program = "openssl";
    spec.searchPath = true;
    spec.args = {"s_server",
                 "-accept",
                 "127.0.0.1:0",
                 "-cert",
                 certificate.CertificateFile(),
                 "-key",
                 certificate.KeyFile(),
                 "-naccept",
                 "1"};
    spec.input = test::ChildStream::kPipe;
    spec.output = test::ChildStream::kPipe;
    spec.error = test::ChildStream::kOutput;
    EXPECT_EQ(server_.Start(spec), 0);
    std::string line = ReadUntil("ACCEPT 127.0.0.1:");
    size_t at = line.find("ACCEPT 127.0.0.1:");
    if (at != std::string::npos) port_ = std::atoi(ReadUntil("\n").c_str() + at + 17);
  }
  int Port() const { return port_; }
  void Write(const std::string& bytes) { EXPECT_TRUE(server_.Write(bytes)); }
  // Reads the server's output until it holds `text` (a guard ends a hang); gives all of it.
  std::string ReadUntil(const std::string& text) { return server_.ReadUntil(text, 20000); }

 private:
  test::TestChild server_;
  int port_ = 0;
};

// Framed messages a stream client received.
struct Received {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> bodies;

  void Install(TzbAsyncTCPStreamClient& client) {
    client.SetOnDataReceived(
        [this](const ConnectionRef&, const AnsiString&, const Ref<zb::IQxDualStream>& body) {
          std::lock_guard<std::mutex> guard(lock);
          bodies.push_back(body->GetAsString());
          changed.notify_all();
        });
  }
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(20),
                            [&] { return bodies.size() >= count; });
  }
};

class SslPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kSslEnv);
    InitSSLConnections();
    client = TzbAsyncTCPStreamClient::Create();
  }
  // The connection's failure message, or "" when it connected.
  std::string ConnectError(const AnsiString& host, int port, const AnsiString& trusted) {
    client->EnableSSL(host, port, trusted);
    try {
      client->Connect(host, port);
    } catch (const zb::Exception& e) {
      EXPECT_EQ(client->GetConnectionCount(), 0);
      return e.Message();
    }
    return {};
  }

  Ref<TzbAsyncTCPStreamClient> client;
};

TEST_F(SslPeerTest, HandshakeVerifiesAndFramesTravelBothWays) {
  TestCertificate certificate;
  SServer server(certificate);
  ASSERT_NE(server.Port(), 0);
  Received received;
  received.Install(*client);
  client->EnableSSL("127.0.0.1", server.Port(), certificate.CertificateFile());
  auto connection =
      zb::As<IzbTCPStreamAsyncConnection>(client->Connect("127.0.0.1", server.Port()));
  ASSERT_TRUE(connection);
  ASSERT_TRUE(connection->GetConnected());

  Ref<zb::IQxDualStream> body = zb::TQxDualStreamHolder::CreateInMemory();
  body->SetAsString("hello over tls");
  ASSERT_TRUE(connection->StartSend(body, "ZBM"));
  EXPECT_THAT(server.ReadUntil("hello over tls"),
              HasSubstr(EncodeFramePrefix("ZBM", 14) + "hello over tls"));

  server.Write(EncodeFramePrefix("ZBR", 11) + "hello back!");
  ASSERT_TRUE(received.WaitFor(1));
  EXPECT_EQ(received.bodies[0], "hello back!");
  client->RemoveConnection(connection);
}

TEST_F(SslPeerTest, CertificateThatDoesNotVerifyIsRefused) {
  TestCertificate certificate, stranger;
  SServer server(certificate);
  EXPECT_THAT(ConnectError("127.0.0.1", server.Port(), stranger.CertificateFile()),
              AllOf(StartsWith("SSL_connect error: "), HasSubstr("certificate verify failed")));
}

TEST_F(SslPeerTest, HostNameThatDoesNotMatchIsRefused) {
  TestCertificate certificate("IP:127.0.0.1");
  SServer server(certificate);
  EXPECT_THAT(ConnectError("localhost", server.Port(), certificate.CertificateFile()),
              HasSubstr("hostname mismatch"));
}

TEST_F(SslPeerTest, AddressThatDoesNotMatchIsRefused) {
  TestCertificate certificate("DNS:elsewhere.invalid");
  SServer server(certificate);
  EXPECT_THAT(ConnectError("127.0.0.1", server.Port(), certificate.CertificateFile()),
              HasSubstr("IP address mismatch"));
}

// A plain socket handed to the TLS layer by hand, so the test decides when events come.
class HandSocket : public TzbAsyncSocket {
 public:
  template <class T>
  friend Ref<T> zb::Construct();
  void Adopt(int handle) { SetHandle(handle); }

 protected:
  HandSocket() = default;
};

int ConnectBlocking(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

// The handshake fails on the certificate; the peer then closes. Neither that later event
// nor the waiting caller may see any reason but the first.
TEST(SslConnectionTest, AFailedHandshakeKeepsItsFirstReason) {
  ASSERT_TRUE(kSslEnv);
  TestCertificate certificate, stranger;
  SServer server(certificate);
  ASSERT_NE(server.Port(), 0);
  auto socket = zb::Construct<HandSocket>();
  socket->Adopt(ConnectBlocking(server.Port()));
  TzbSSLConnection connection(SSLLibrary()->ClientContext(stranger.CertificateFile()), "127.0.0.1");
  std::string first;
  try {
    connection.ContinueEvent(*socket, kEventRead);
    FAIL() << "the handshake succeeded";
  } catch (const zb::Exception& e) {
    first = e.Message();
  }
  EXPECT_THAT(first,
              AllOf(StartsWith("SSL_connect error: "), HasSubstr("certificate verify failed")));
  server.ReadUntil("ERROR");  // the peer has seen our alert and drops the connection
  for (int i = 0; i < 2; ++i) {
    try {
      connection.ContinueEvent(*socket, kEventRead);
      ADD_FAILURE() << "a failed handshake went on";
    } catch (const zb::Exception& e) {
      EXPECT_EQ(e.Message(), first);
    }
  }
  try {
    connection.HandshakePending();
    ADD_FAILURE() << "the failure was not reported";
  } catch (const zb::Exception& e) {
    EXPECT_EQ(e.Message(), first);
  }
  connection.Close(*socket);
}

// A peer that takes the connection and never answers the handshake: the connect waits its
// 300 steps of 100 ms, then gives up with the fixed text (which callers match) and leaves
// no connection behind.
TEST_F(SslPeerTest, SilentPeerEndsTheHandshakeWithTheFixedText) {
  TestCertificate certificate;
  test::LoopbackListener silent;
  client->EnableSSL("127.0.0.1", silent.Port(), certificate.CertificateFile());
  auto started = std::chrono::steady_clock::now();
  try {
    client->Connect("127.0.0.1", silent.Port());
    FAIL() << "connected";
  } catch (const zb::Exception& e) {
    EXPECT_STREQ(e.ClassName(), "Exception");
    EXPECT_EQ(e.Message(), "Cannot establish SSL connection");
  }
  // About 30 s; a loop cut short shows as far less. The last step may end early when the
  // system drops the connection first.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(29));
  EXPECT_EQ(client->GetConnectionCount(), 0);
}

TEST(SslLibraryTest, ClientContextModesAndErrors) {
  ASSERT_TRUE(kSslEnv);
  Ref<TzbSSLLibrary> library = SSLLibrary();
  SSLContext context = library->CreateClientContext("");
  library->SetContextMode(context, kSSLClientMode);
  EXPECT_EQ(SSL_CTX_get_verify_mode(context), SSL_VERIFY_PEER);
  EXPECT_EQ(SSL_CTX_get_min_proto_version(context), TLS1_2_VERSION);
  // The context now has other mode bits too.
  try {
    library->SetContextMode(context, SSL_MODE_AUTO_RETRY);
    ADD_FAILURE() << "mode accepted";
  } catch (const zb::Exception& e) {
    EXPECT_EQ(e.Message(), "SSL_CTX_ctrl error");
  }
  library->FreeContext(context);

  try {
    library->CreateClientContext("/nonexistent/cert.pem");
    ADD_FAILURE() << "context made";
  } catch (const zb::Exception& e) {
    EXPECT_THAT(e.Message(), StartsWith("OpenSSL error: error:"));
  }
  EXPECT_EQ(library->ClientContext("").get(), library->ClientContext("").get());
}

}  // namespace
}  // namespace qx
