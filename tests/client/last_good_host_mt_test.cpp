// The client connection when the host that worked last stops answering: it is tried first
// and only once, even when the host list names it again (in other case, or twice), so one
// connect time-out is waited for and the error names it once.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "classlib/runtime/error_text.h"
#include "support/client/client_broker_fixture.h"
#include "support/transport/loopback_listener.h"
#include "transport/transport_exceptions.h"

namespace qx::test {
namespace {

const bool kLastGoodHostEnv = InstallFrameworkEnvironment();

using Strings = std::vector<std::string>;

// A listener on 127.0.0.1 whose backlog is full: its one place is taken by a connection
// nobody accepts, so the SYNs of later connections are dropped and their connects time out.
class FullBacklogListener {
 public:
  FullBacklogListener() {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(uint16_t(listener_.Port()));
    filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(::connect(filler_, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    EXPECT_TRUE(listener_.ConnectionWaiting(10000));  // full once the filler is queued
  }
  ~FullBacklogListener() { ::close(filler_); }
  FullBacklogListener(const FullBacklogListener&) = delete;
  FullBacklogListener& operator=(const FullBacklogListener&) = delete;
  int Port() const { return listener_.Port(); }

 private:
  LoopbackListener listener_{0, 0};
  int filler_ = -1;
};

class LastGoodHost : public ClientBrokerFixture {};

TEST_F(LastGoodHost, AFailingLastGoodHostIsTriedOnceAndNamedOnce) {
  client->SetHost("localhost");
  client->SendRequest(Request("Test.One"));
  ASSERT_EQ(client->LastGoodHost(), "localhost");
  client->Logoff();

  // The same client now points at a port where localhost lets connects time out, soon.
  FullBacklogListener silent;
  client->SetPort(std::to_string(silent.Port()));
  client->SetEncryptionType(1);
  client->SocketClient()->SetConnectTimeout(1);
  for (const char* hosts : {"127.0.0.2,LOCALHOST", "Localhost 127.0.0.2 localhost"}) {
    SCOPED_TRACE(hosts);
    client->SetHost(hosts);
    Ref<TRecordingCallbacks> fresh = zb::Construct<TRecordingCallbacks>();
    context->SetCallbacks(fresh);
    try {
      client->SendRequest(Request("Test.Two"));
      ADD_FAILURE() << "no error";
    } catch (const EqxConnection& e) {
      // Each host's error: its "Cannot connect to" line, then the socket error's lines.
      zb::TExtendedErrorMessageRecord parsed = zb::ParseExtendedErrorMessage(e.Message());
      Strings hostLines;
      int timeOuts = 0;
      for (size_t at = 0; at < parsed.Details.size();) {
        size_t end = std::min(parsed.Details.find_first_of("\r\n", at), parsed.Details.size());
        std::string line = parsed.Details.substr(at, end - at);
        if (line.rfind("Cannot connect to", 0) == 0) hostLines.push_back(line);
        timeOuts += line.find("Connection timed out") != std::string::npos;
        at = end + 1;
      }
      EXPECT_EQ(hostLines, (Strings{"Cannot connect to localhost", "Cannot connect to 127.0.0.2"}))
          << parsed.Details;
      EXPECT_EQ(timeOuts, 1) << parsed.Details;
    }
    EXPECT_EQ(fresh->HostsTried(), (Strings{"localhost", "127.0.0.2"}));
    EXPECT_EQ(client->LastGoodHost(), "localhost");
    EXPECT_EQ(client->GetSession(), nullptr);
  }
  std::vector<std::string> methods = broker.Methods();
  EXPECT_EQ(std::count(methods.begin(), methods.end(), "Test.Two"), 0);
}

}  // namespace
}  // namespace qx::test
