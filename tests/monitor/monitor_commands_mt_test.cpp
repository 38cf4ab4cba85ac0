// The monitor's connecting commands against the loopback test broker.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "classlib/util/app_table.h"
#include "monitor/monitoring.h"
#include "monitor_fixture.h"
#include "support/transport/in_memory_link.h"

namespace qx::monitor::test {
namespace {

// Initialised before main runs the tests, so the transport environment is in place for every
// fixture below.
const bool kMonitorCommandsEnv = qx::test::InstallTransportEnvironment();

using zb::Variant;
using Strings = std::vector<std::string>;

// The requests of one counting command in the order the broker receives them. The empty entry at
// index 3 is the place of the status call, which differs from command to command.
const Strings kCountMethods = {"Transport.Handshake", "Transport.Login",
                               "DeploymentManager.SetAppsInfo", "", "Transport.Logout"};

// Fills index 3 of a copy; for "RBController.GetRPPoolStatus" the list reads handshake, login,
// SetAppsInfo, GetRPPoolStatus, logout.
Strings CountMethods(const std::string& status) {
  Strings methods = kCountMethods;
  methods[3] = status;
  return methods;
}

// A loopback port with nothing listening on it: bound but not listening, so a connection is
// refused and no other program of the machine takes the port meanwhile.
class ClosedPort {
 public:
  // The port in the zeroed address is 0, which makes bind choose a free one; getsockname then
  // reads back which it was.
  ClosedPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = std::to_string(ntohs(sa.sin_port));
  }
  // Closing the socket gives the port up, so the object must outlive the commands that are meant
  // to be refused.
  ~ClosedPort() { ::close(fd_); }
  // A copy would close the same descriptor a second time.
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  const std::string& Port() const { return port_; }

 private:
  int fd_;
  std::string port_;
};

// The identifiers must match exactly: a change of case, a trailing blank or an empty string is
// refused, as are the identifiers of the other applications tried here.
TEST(Monitoring, TheClientsDispatcherAcceptsOnlyTheClientAndTheAdapter) {
  Ref<TqxTCPClient> client = zb::Construct<TqxTCPClient>();
  ASSERT_TRUE(zb::Supports<IqxMonitorTCPClient>(client));
  auto* dispatcher = dynamic_cast<TqxClientDispatcher*>(client->GetDispatcher().get());
  ASSERT_NE(dispatcher, nullptr);
  std::string adapter = zb::AppInfoTable[zb::kAppQuintaraRWAdapter].ID;
  std::string lower = zb::AppInfoTable[zb::kAppQuintara].ID;
  // The cast keeps a negative char away from tolower, whose behaviour is undefined for it.
  for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  struct Case {
    std::string appID;
    bool accepted;
  } cases[] = {
      {zb::AppInfoTable[zb::kAppQuintara].ID, true},
      {adapter, true},
      {lower, false},
      {zb::AppInfoTable[zb::kAppManagementConsole].ID, false},
      {zb::AppInfoTable[zb::kAppRequestBroker].ID, false},
      {adapter + " ", false},
      {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dispatcher->CheckApplicationType(c.appID), c.accepted) << c.appID;

  // Starts as true so that the false expected below can only come from the dispatcher, which
  // thereby leaves the datagram unhandled.
  bool handled = true;
  dispatcher->InterceptDatagram(nullptr, TqxDatagram::Create("Result")->GetHeader(), handled,
                                nullptr);
  EXPECT_FALSE(handled);
}

// The four commands reduce their answers differently. -users counts the entries, -users-executing
// those whose number is above zero, so 2, 0, "3" and -1 give 2. -rp counts entries that are
// exactly "Y", so "y" and "Y" give 1. -tasks-executing adds the numbers up, so 2, 0 and 5 give 7.
TEST(BrokerStatus, CountsFollowTheStatusAnswers) {
  struct Case {
    const char* what;
    std::vector<zb::AnsiString> args;
    const char* status;
    Ref<zb::IzbParamsCollection> result;
    std::string output;
  } cases[] = {
      {"three users",
       {"-users"},
       "RBController.GetUsersPoolStatus",
       UsersPool({Variant(1), Variant(0), Variant(4)}),
       "3\n"},
      {"two of them executing",
       {"-users-executing"},
       "RBController.GetUsersPoolStatus",
       UsersPool({Variant(1), Variant(0), Variant(4)}),
       "2\n"},
      {"numbers of any type",
       {"-users-executing"},
       "RBController.GetUsersPoolStatus",
       UsersPool(
           {Variant(uint8_t{2}), Variant(int64_t{0}), Variant(zb::AnsiString("3")), Variant(-1)}),
       "2\n"},
      {"empty user pool", {"-users"}, "RBController.GetUsersPoolStatus", UsersPool({}), "0\n"},
      {"empty user pool executing",
       {"-users-executing"},
       "RBController.GetUsersPoolStatus",
       UsersPool({}),
       "0\n"},
      {"Y N Y", {"-rp"}, "RBController.GetRPPoolStatus", RPPool({"Y", "N", "Y"}), "2\n"},
      {"lower-case y", {"-rp"}, "RBController.GetRPPoolStatus", RPPool({"y", "Y"}), "1\n"},
      {"empty RP pool", {"-rp"}, "RBController.GetRPPoolStatus", RPPool({}), "0\n"},
      {"2 0 5",
       {"-tasks-executing"},
       "RBController.GetSystemStatus",
       SystemStatus({2, 0, 5}),
       "7\n"},
      {"no processors",
       {"-tasks-executing"},
       "RBController.GetSystemStatus",
       SystemStatus({}),
       "0\n"},
  };
  for (Case& c : cases) {
    // A new fixture for each case, because Methods is compared with the requests of a single
    // command.
    MonitorFixture f;
    f.broker.SetReply(c.status, BrokerReply::Value("Result", Variant(c.result)));
    std::vector<zb::AnsiString> args = c.args;
    for (const char* a : {"-rb", "127.0.0.1", "-username", "admin", "-password", "secret"})
      args.push_back(a);
    EXPECT_EQ(f.Run(args), c.output) << c.what;
    EXPECT_EQ(f.Methods(), CountMethods(c.status)) << c.what;
  }
}

// The requests are checked by position: handshake, login, SetAppsInfo, status, logout. The command
// also names a relay under .invalid, a domain reserved for names that never resolve, so its
// success shows that -users goes to the -rb host.
TEST(BrokerStatus, SessionAndRequestsCarryWhatTheBrokerExpects) {
  MonitorFixture f;
  f.broker.SetReply("RBController.GetUsersPoolStatus",
                    BrokerReply::Value("Result", Variant(UsersPool({Variant(0)}))));
  // Without -username and -password the login goes with empty credentials.
  ASSERT_EQ(f.Run({"-users", "-rb", "127.0.0.1", "-rr", "relay.invalid"}), "1\n");

  std::vector<BrokerRequest> requests = f.broker.Requests();
  ASSERT_EQ(requests.size(), 5u);
  const BrokerRequest& handshake = requests[0];
  // The counting commands present themselves as the management console, whereas -login uses the
  // identifier of the main application.
  EXPECT_EQ(handshake.params->GetValue("AppID").AsString(),
            zb::AppInfoTable[zb::kAppManagementConsole].ID);
  EXPECT_EQ(handshake.params->GetValue("EncryptionType").AsInteger(), 0);
  EXPECT_FALSE(handshake.tls);
  const BrokerRequest& login = requests[1];
  EXPECT_EQ(login.user, "");
  EXPECT_EQ(login.password, "");
  ASSERT_EQ(login.contextID.size(), 32u);
  // Covers the two calls between login and logout. They are tied to the session by the handshake's
  // session ID and by the context ID that was sent with the login.
  for (size_t i = 2; i < 4; ++i) {
    EXPECT_EQ(requests[i].sessionID, handshake.sessionID);
    EXPECT_EQ(requests[i].contextID, login.contextID);
    EXPECT_EQ(requests[i].user, "");
    EXPECT_EQ(requests[i].password, "");
  }
  // Datagram IDs must grow within a session; only the order is fixed, not the step between them.
  EXPECT_GT(requests[3].datagramID, requests[2].datagramID);

  // The argument is a collection of settings keyed by application, here with the broker as its one
  // entry.
  Ref<zb::IzbParamsCollection> info =
      zb::As<zb::IzbParamsCollection>(requests[2].params->GetValue("AppsInfo").AsInterface());
  ASSERT_TRUE(info);
  ASSERT_EQ(info->GetCount(), 1);
  EXPECT_EQ(info->GetItemName(0), "QxRequestBroker");
  Ref<zb::IzbListOfValues> broker = info->GetItem(0);
  ASSERT_EQ(broker->GetCount(), 4);
  EXPECT_EQ(broker->GetValue("MethodPrefix").AsString(), "RBController");
  // The variant's type is checked apart from its value, since AsInteger alone would not show that
  // the port is sent as a 16-bit word.
  EXPECT_EQ(broker->GetValue("Port").VarType(), zb::varWord);
  EXPECT_EQ(broker->GetValue("Port").AsInteger(), 9502);
  EXPECT_EQ(broker->GetValue("User").AsString(), "");
  EXPECT_EQ(broker->GetValue("Password").AsString(), "");
}

// Once the login has succeeded, a refused call or an answer of the wrong shape must still be
// followed by a logout. A refused login leaves no session, so that case ends after
// Transport.Login. The wrong shapes are mostly made by giving a command the answer that belongs to
// another one.
TEST(BrokerStatus, ErrorsArePrintedAndTheSessionIsLoggedOut) {
  struct Case {
    const char* what;
    const char* command;
    // The one request whose answer is replaced; the broker's usual answers serve the rest of the
    // session.
    const char* method;
    BrokerReply reply;
    std::string output;
    Strings methods;
  } cases[] = {
      {"SetAppsInfo refused",
       "-users",
       "DeploymentManager.SetAppsInfo",
       BrokerReply::Error("Access denied"),
       "Access denied",
       {"Transport.Handshake", "Transport.Login", "DeploymentManager.SetAppsInfo",
        "Transport.Logout"}},
      {"no ExecutingRequests", "-users-executing", "RBController.GetUsersPoolStatus",
       BrokerReply::Value("Result", Variant(RPPool({"Y"}))),
       "Item \"ExecutingRequests\" does not exist",
       CountMethods("RBController.GetUsersPoolStatus")},
      {"no Connected", "-rp", "RBController.GetRPPoolStatus",
       BrokerReply::Value("Result", Variant(UsersPool({Variant(1)}))),
       "Item \"Connected\" does not exist", CountMethods("RBController.GetRPPoolStatus")},
      {"no RPPool", "-tasks-executing", "RBController.GetSystemStatus",
       BrokerReply::Value("Result", Variant(UsersPool({Variant(1)}))),
       "Item \"RPPool\" does not exist", CountMethods("RBController.GetSystemStatus")},
      {"no TaskRequests", "-tasks-executing", "RBController.GetSystemStatus",
       BrokerReply::Value("Result", Variant(SystemStatus({1}))),
       "Item \"TaskRequests\" does not exist", CountMethods("RBController.GetSystemStatus")},
      {"no Result", "-users", "RBController.GetUsersPoolStatus", BrokerReply::Result(),
       "Item \"Result\" does not exist", CountMethods("RBController.GetUsersPoolStatus")},
      {"Result not a collection", "-users", "RBController.GetUsersPoolStatus",
       BrokerReply::Value("Result", Variant(3)),
       "Could not convert variant of type (Integer) into type (Unknown)",
       CountMethods("RBController.GetUsersPoolStatus")},
      {"login refused",
       "-rp",
       "Transport.Login",
       BrokerReply::Error("Invalid login"),
       "Invalid login",
       {"Transport.Handshake", "Transport.Login"}},
  };
  for (Case& c : cases) {
    MonitorFixture f;
    // The reply in the table above is only a placeholder for this case, because the needed
    // collection takes several steps to build.
    if (std::string(c.what) == "no TaskRequests") {
      // A processor list without the value.
      Ref<zb::IzbParamsCollection> status = SystemStatus({});
      // The entry has a "Tasks" value but no "TaskRequests", so the command gets past the RPPool
      // lookup and fails on the value inside it.
      status->FindItem("RPPool")->AddValue("RP1",
                                           Variant(qx::test::MakeValues({{"Tasks", Variant(1)}})));
      c.reply = BrokerReply::Value("Result", Variant(status));
    }
    f.broker.SetReply(c.method, c.reply);
    EXPECT_EQ(MessageOf(f.Run({c.command, "-rb", "127.0.0.1"})), c.output) << c.what;
    EXPECT_EQ(f.Methods(), c.methods) << c.what;
  }
}

// Runs one counting command and -login, since they connect through different port options; both
// ports are closed here.
TEST(CommandFrame, NothingListeningPrintsTheConnectionError) {
  MonitorOptions options;
  ClosedPort closed;
  options.brokerPort = options.consolePort = closed.Port();
  for (const char* command : {"-users", "-login"}) {
    std::string text =
        RunCommand(options, {command, "-rb", "127.0.0.1", "-username", "u", "-password", "p"});
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the text and leaves the rest of the message open.
    EXPECT_EQ(text.rfind("Cannot connect to 127.0.0.1", 0), 0u) << text;
    // Must come before the next check: for an empty text both find and size() - 1 give npos, and
    // the comparison would pass.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line: " << text;
  }
}

// Each case opens one port and leaves the other two closed, so a command that took the wrong
// option would print a connection error instead of a number.
TEST(CommandFrame, EachCommandUsesItsOwnPort) {
  TempFile file(kRecord1);
  ClosedPort closed;
  struct Case {
    std::vector<zb::AnsiString> args;
    // A pointer to member, so that a case can name the option which receives the broker's port.
    AnsiString MonitorOptions::*port;
  } cases[] = {
      {{"-login", "-rb", "127.0.0.1", "-username", "u", "-password", "p"},
       &MonitorOptions::brokerPort},
      {{"-login", "-rr", "127.0.0.1", "-username", "u", "-password", "p"},
       &MonitorOptions::relayPort},
      {{"-runfile", file.Path(), "-rb", "127.0.0.1"}, &MonitorOptions::brokerPort},
      {{"-runfile", file.Path(), "-rr", "127.0.0.1"}, &MonitorOptions::relayPort},
      {{"-users", "-rb", "127.0.0.1"}, &MonitorOptions::consolePort},
  };
  for (const Case& c : cases) {
    MonitorFixture f;
    f.broker.SetReply("RBController.GetUsersPoolStatus",
                      BrokerReply::Value("Result", Variant(UsersPool({}))));
    MonitorOptions options = f.options;
    // All three are closed first and one is then reopened; the other way round the open port would
    // be overwritten.
    options.brokerPort = options.relayPort = options.consolePort = closed.Port();
    options.*c.port = f.port;
    std::string output = RunCommand(options, c.args);
    // The output must be digits and a final newline: in "42\n" the first character that is no
    // digit is at index 2, which is size 3 minus 1. The value itself is left open.
    EXPECT_EQ(output.find_first_not_of("0123456789"), output.size() - 1)
        << c.args[0] << " " << c.args[c.args.size() - 2] << ": " << output;
  }
}

// Silence matters differently at the two ends of a session: without a handshake there is no result
// to print, but an unanswered logout comes after the result is known.
TEST(CommandFrame, SilentBrokers) {
  {
    MonitorFixture f;
    f.broker.SetReply("Transport.Handshake", BrokerReply::Silence());
    MonitorOptions options = f.options;
    // Set on a copy of the fixture's options, and kept short because the command waits this long
    // before it gives up.
    options.handshakeTimeout = 50;
    std::string output = RunCommand(options, {"-rp", "-rb", "127.0.0.1"});
    EXPECT_EQ(MessageOf(output), "Server has not responded on client request within timeout");
  }
  {
    // An unanswered logout is given up; the result is printed all the same.
    MonitorFixture f;
    f.broker.SetReply("Transport.Logout", BrokerReply::Silence());
    f.broker.SetReply("RBController.GetRPPoolStatus",
                      BrokerReply::Value("Result", Variant(RPPool({"Y"}))));
    MonitorOptions options = f.options;
    options.logoutTimeout = 50;
    std::string output = RunCommand(options, {"-rp", "-rb", "127.0.0.1"});
    EXPECT_EQ(output, "1\n");
    // The command gave up waiting; the broker may read the logout only now.
    EXPECT_TRUE(f.broker.WaitFor("Transport.Logout"));
    // Read only after WaitFor has seen the logout; earlier, the last method could still be the
    // status call.
    EXPECT_EQ(f.Methods().back(), "Transport.Logout");
  }
}

// A login run sends neither SetAppsInfo nor a status call, so just three requests arrive and the
// output is the elapsed time by the fixture's clock.
TEST(LoginTiming, TimesConnectLoginAndLogout) {
  MonitorFixture f;
  EXPECT_EQ(f.Run({"-login", "-rb", "127.0.0.1", "-username", "alice", "-password", "pw"}), "42\n");
  EXPECT_EQ(f.Methods(), (Strings{"Transport.Handshake", "Transport.Login", "Transport.Logout"}));
  std::vector<BrokerRequest> requests = f.broker.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].params->GetValue("AppID").AsString(),
            zb::AppInfoTable[zb::kAppQuintara].ID);
  EXPECT_FALSE(requests[0].tls);
  EXPECT_EQ(requests[1].user, "alice");
  EXPECT_EQ(requests[1].password, "pw");
}

// The clock starts 16 below 2^32, so a reading 42 later has wrapped round to 26. Subtracted in
// unsigned 32-bit arithmetic, 26 - 0xFFFFFFF0 gives 42 again; in a wider type it would be a large
// negative number.
TEST(LoginTiming, TheElapsedTimeIsA32BitDifference) {
  MonitorFixture f;
  f.clock = 0xFFFFFFF0u;
  EXPECT_EQ(f.Run({"-login", "-rb", "127.0.0.1", "-username", "u", "-password", "p"}), "42\n");
}

// Each case stops at the first thing that is missing. Giving -user does not stand in for
// -username, and a counting command needs -rb even when a relay is named.
TEST(LoginTiming, MessagesBeforeConnecting) {
  struct Case {
    std::vector<zb::AnsiString> args;
    std::string output;
  } cases[] = {
      {{"-login", "-username", "u", "-password", "p"}, "Error: Host not defined.\n"},
      {{"-login", "-rb", "127.0.0.1", "-user", "u", "-password", "p"},
       "Error: User name not defined.\n"},
      {{"-login", "-rb", "127.0.0.1", "-username", "u"}, "Error: User password not defined.\n"},
      {{"-users", "-rr", "127.0.0.1"}, "Error: RB host not defined.\n"},
      {{"-runfile", "x.dat", "-username", "u"}, "Error: Host not defined.\n"},
      {{"-tasks-waiting", "-rb", "127.0.0.1"}, "Error: RB does not provide this information...\n"},
  };
  // One fixture can serve all the cases because none may connect, which the count after the loop
  // confirms for the whole run.
  MonitorFixture f;
  for (const Case& c : cases) EXPECT_EQ(f.Run(c.args), c.output) << c.args[0];
  EXPECT_EQ(f.broker.AcceptedConnections(), 0u);
}

// An option at the end of the line with no value is present but empty, unlike the missing
// -password above, which is an error. The empty text is then sent to the broker as it is.
TEST(LoginTiming, AnEmptyPasswordCountsAsGiven) {
  MonitorFixture f;
  EXPECT_EQ(f.Run({"-login", "-rb", "127.0.0.1", "-username", "u", "-password"}), "42\n");
  ASSERT_EQ(f.RequestsOf("Transport.Login").size(), 1u);
  EXPECT_EQ(f.RequestsOf("Transport.Login")[0].password, "");
}

// Through a relay the client opens two connections, each with its own handshake, and joins them
// into one session; that is why there are two handshakes but a single logout.
TEST(LoginTiming, RelayUsesTlsOverTwoMergedConnections) {
  MonitorFixture f;
  EXPECT_EQ(f.Run({"-login", "-rr", "127.0.0.1", "-username", "u", "-password", "p"}), "42\n");
  EXPECT_EQ(f.broker.AcceptedConnections(), 2u);
  std::vector<BrokerRequest> handshakes = f.RequestsOf("Transport.Handshake");
  ASSERT_EQ(handshakes.size(), 2u);
  for (const BrokerRequest& h : handshakes) {
    EXPECT_TRUE(h.tls);
    // The direct connection announces 0 here; the relay's two connections must announce 2 and also
    // really arrive over TLS.
    EXPECT_EQ(h.params->GetValue("EncryptionType").AsInteger(), 2);
  }
  // A single request sets the directions, yet the broker must have recorded one for each of the
  // two connections.
  EXPECT_EQ(f.RequestsOf("Transport.SetConDirection").size(), 1u);
  EXPECT_EQ(f.broker.Directions().size(), 2u);
  EXPECT_EQ(f.RequestsOf("Transport.Logout").size(), 1u);
}

// With both hosts given, -rb is used although -rr comes first on the line. The relay's name cannot
// resolve, so any attempt to use it would fail; the single connection without TLS confirms the
// direct path.
TEST(LoginTiming, BrokerWinsOverRelay) {
  MonitorFixture f;
  EXPECT_EQ(f.Run({"-login", "-rr", "relay.invalid", "-rb", "127.0.0.1", "-username", "u",
                   "-password", "p"}),
            "42\n");
  EXPECT_EQ(f.broker.AcceptedConnections(), 1u);
  ASSERT_EQ(f.RequestsOf("Transport.Handshake").size(), 1u);
  EXPECT_FALSE(f.RequestsOf("Transport.Handshake")[0].tls);
}

TEST(LoginTiming, RelayWithAnUntrustedCertificateCannotConnect) {
  MonitorFixture f;
  // A second certificate, which the broker does not present. It must live until the command has
  // run, since the options hold the path of its file.
  TestCertificate other;
  MonitorOptions options = f.options;
  options.certificateFile = other.CertificateFile();
  std::string output =
      RunCommand(options, {"-login", "-rr", "127.0.0.1", "-username", "u", "-password", "p"});
  EXPECT_EQ(output.rfind("Cannot connect to 127.0.0.1", 0), 0u) << output;
  // The connection has to fail before the login, so that the user name and password are never
  // sent.
  EXPECT_TRUE(f.RequestsOf("Transport.Login").empty());
}

}  // namespace
}  // namespace qx::monitor::test
