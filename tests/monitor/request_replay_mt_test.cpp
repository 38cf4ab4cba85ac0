// -runfile against the loopback test broker.
#include <gtest/gtest.h>

#include "classlib/util/app_table.h"
#include "monitor_fixture.h"
#include "support/transport/in_memory_link.h"

namespace qx::monitor::test {
namespace {

const bool kRequestReplayEnv = qx::test::InstallTransportEnvironment();

using Strings = std::vector<std::string>;

// The session is opened with the user and password of the first record, so alice logs in although
// the second record belongs to bob. Both records then travel between that login and one logout,
// and the run prints a single 42 for the two of them.
TEST(RequestReplay, RecordsAreSentInOrderOnTheRunsSession) {
  TempFile file(kRecord1 + kRecord2);
  MonitorFixture f;
  EXPECT_EQ(f.Run({"-runfile", file.Path(), "-rb", "127.0.0.1"}), "42\n");
  EXPECT_EQ(f.Methods(), (Strings{"Transport.Handshake", "Transport.Login", "TaskQueue.AddTask",
                                  "TaskQueue.GetTasks", "Transport.Logout"}));
  std::vector<BrokerRequest> requests = f.broker.Requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].params->GetValue("AppID").AsString(),
            zb::AppInfoTable[zb::kAppQuintara].ID);
  const BrokerRequest& login = requests[1];
  EXPECT_EQ(login.user, "alice");
  EXPECT_EQ(login.password, "pw1");

  const BrokerRequest& first = requests[2];
  const BrokerRequest& second = requests[3];
  // Each record goes out with the session ID of the handshake and the context ID of the login. Its
  // datagram ID, user, password and parameters stay as recorded, so bob's request runs in alice's
  // session under his own name.
  for (const BrokerRequest* r : {&first, &second}) {
    EXPECT_EQ(r->sessionID, requests[0].sessionID);
    EXPECT_EQ(r->contextID, login.contextID);
    EXPECT_EQ(r->datagramID, 42);
  }
  EXPECT_EQ(first.user, "alice");
  EXPECT_EQ(first.password, "pw1");
  EXPECT_EQ(first.params->GetValue("Client").AsInteger(), 7);
  EXPECT_EQ(second.user, "bob");
  EXPECT_EQ(second.password, "x");
  EXPECT_EQ(second.params->GetCount(), 0);
}

TEST(RequestReplay, OverTheRelay) {
  TempFile file(kRecord1);
  MonitorFixture f;
  EXPECT_EQ(f.Run({"-runfile", file.Path(), "-rr", "127.0.0.1"}), "42\n");
  EXPECT_EQ(f.broker.AcceptedConnections(), 2u);
  ASSERT_EQ(f.RequestsOf("TaskQueue.AddTask").size(), 1u);
  EXPECT_TRUE(f.RequestsOf("TaskQueue.AddTask")[0].tls);
}

// Records are read as they are needed, not all up front. A file cut in its second record has
// already logged in and sent the first task, so it still logs out; a file that is bad from its
// first record causes no request at all.
TEST(RequestReplay, Failures) {
  struct Case {
    const char* what;
    std::string content;
    std::string output;
    Strings methods;
  } cases[] = {
      {"cut last record",
       kRecord1 + kRecord2.substr(0, 20),
       "Stream read error\n",
       {"Transport.Handshake", "Transport.Login", "TaskQueue.AddTask", "Transport.Logout"}},
      {"empty file", "", "Stream read error\n", {}},
      {"first record cut", kRecord1.substr(0, 3), "Stream read error\n", {}},
      {"not a datagram", Bytes("09 00 00 00 00 \"QQ02\" 09 00 00 00"), "Unknown data format\n", {}},
  };
  for (const Case& c : cases) {
    TempFile file(c.content);
    // A new fixture for each case, so that Methods() holds the requests of this file alone.
    MonitorFixture f;
    EXPECT_EQ(f.Run({"-runfile", file.Path(), "-rb", "127.0.0.1"}), c.output) << c.what;
    EXPECT_EQ(f.Methods(), c.methods) << c.what;
  }
}

TEST(RequestReplay, AnErrorAnswerStopsTheReplayAndLogsOut) {
  TempFile file(kRecord1 + kRecord2);
  MonitorFixture f;
  f.broker.SetReply("TaskQueue.AddTask", BrokerReply::Error("Task queue is stopped"));
  EXPECT_EQ(MessageOf(f.Run({"-runfile", file.Path(), "-rb", "127.0.0.1"})),
            "Task queue is stopped");
  // GetTasks is missing here: the second record is not sent after the error, but the session is
  // still closed.
  EXPECT_EQ(f.Methods(), (Strings{"Transport.Handshake", "Transport.Login", "TaskQueue.AddTask",
                                  "Transport.Logout"}));
}

TEST(RequestReplay, AMissingFileIsNamed) {
  TempFile folder("");
  std::string missing = folder.Path() + ".missing";
  MonitorFixture f;
  std::string output = f.Run({"-runfile", missing, "-rb", "127.0.0.1"});
  // rfind with position 0 matches at the start only, which leaves the text after the file name
  // open.
  EXPECT_EQ(output.rfind("Cannot open file \"" + missing + "\". ", 0), 0u) << output;
  EXPECT_EQ(output.find('\n'), output.size() - 1) << output;
  // The file is opened before the broker is contacted, so a wrong name costs no connection.
  EXPECT_EQ(f.broker.AcceptedConnections(), 0u);

  std::string noName = f.Run({"-runfile", "-rb", "127.0.0.1"});
  EXPECT_EQ(noName.rfind("Cannot open file", 0), 0u) << noName;
}

}  // namespace
}  // namespace qx::monitor::test
