// The stand-in server started by hand for the client (test_broker_peer --client): the
// product's client connection logs in as each of its accounts, the task queue lists every
// task type in every state, the main window's bureau table and the frames' tables load with
// rows, a wrong password is refused, and SIGTERM ends the server.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "client/security_proxy.h"
#include "data/access/data_access.h"
#include "data/datasets/dataset_groups.h"
#include "data/db_access_proxy.h"
#include "data/tables/dd_database.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "framework/accounts/account_rights.h"
#include "support/client/loopback_client.h"
#include "support/framework/framework_fixture.h"
#include "support/run_program.h"
#include "support/test_build.h"
#include "tasks/task_model.h"
#include "tasks/task_queue_proxy.h"
#include "tasks/types/task_types.h"

namespace qx::test {
namespace {

const bool kClientTrialEnv = InstallFrameworkEnvironment();

// A port no one listens on now (the system's choice).
int UnusedLoopbackPort() {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(s);
  return ntohs(address.sin_port);
}

class ClientTrialServer : public FrameworkFixture {
 protected:
  void SetUp() override {
    port = UnusedLoopbackPort();
    StartServer();
    FrameworkFixture::SetUp();
    manager = board->ContextManager();
    client = NewLoopbackClient(port);
    Ref<IqxModuleRegister> reg = board->ModuleRegister();
    RegisterClientConnection(*reg, client);
    RegisterSecurityModule(*reg);
    RegisterDBAccessModule(*reg);
    RegisterDataAccessModule(*reg);
    RegisterTaskQueueModule(*reg);
    board->InitializeModules();
    InitDictionary();
    RegisterTaskTypes();
    saved = manager->SetThreadContext(nullptr);
  }
  void TearDown() override {
    if (manager) {
      ReleaseLoopbackClient(client, context, *manager);
      manager->SetThreadContext(saved);
      UnregisterTaskTypes();
      FiniDictionary();
      FrameworkFixture::TearDown();
    }
    server.Stop(SIGKILL);
  }
  // Starts the stand-in on the port and reads its banner.
  void StartServer() {
    ChildSpec spec;
    spec.program = TestBinDir() + "/test_broker_peer";
    spec.args = {"--client", "--port", std::to_string(port)};
    spec.output = ChildStream::kPipe;
    ASSERT_EQ(server.Start(spec), 0);
    banner = server.ReadUntil("press Ctrl+C to stop\n");
    ASSERT_NE(banner.find("press Ctrl+C to stop\n"), std::string::npos) << banner;
  }
  // Stops the stand-in as Ctrl+C does; its exit code.
  int StopServer() {
    ::kill(server.Pid(), SIGINT);
    int status = -1;
    for (int i = 0; i < 2000 && !server.Ended(status); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return TestChild::ExitCode(status);
  }
  // Logs in as the user; the thread's context, or the error's text.
  std::string LogIn(const AnsiString& user, const AnsiString& password) {
    try {
      context = manager->CreateThreadContext(user, password, "", "trial test");
      ContextService<IqxDBAccess>()->SetCurrentClient(1);
      return {};
    } catch (const std::exception& e) {
      return e.what();
    }
  }
  // The rows of a table loaded as the client loads it: one field's text per row.
  std::vector<std::string> Rows(const char* table, const char* condition, const char* field) {
    Ref<TddTable> t = GetTableClassByName(table).Create(nullptr);
    RemoteServerDataModule::OpenDataSet(static_cast<TqxClientDataSet&>(*t), condition);
    std::vector<std::string> rows;
    for (t->First(); !t->Eof(); t->Next()) rows.push_back(t->FieldByName(field)->AsString());
    t->Close();
    return rows;
  }

  TestChild server;
  int port = 0;
  std::string banner;
  Ref<IqxContextManager> manager;
  Ref<TqxTCPClient> client;
  Ref<IqxContext> context;
  Ref<IqxContext> saved;
};

TEST_F(ClientTrialServer, ServesEachAccountItsQueueAndTablesUntilStopped) {
  EXPECT_NE(banner.find("clerk (password clerk, Clerk)"), std::string::npos) << banner;
  EXPECT_NE(banner.find("admin (password admin, Queue administrator)"), std::string::npos)
      << banner;

  // The queue's states as the queue view tells them apart.
  const std::set<std::string> states = {"0 ",
                                        "1 ",
                                        "2 ",
                                        "3 Finished successfully",
                                        "3 Finished with warnings",
                                        "3 Finished with exceptions"};
  struct Account {
    const char* user;
    const char* password;
    char adminQueue;  // the Functions right ALLOW_ADMIN_QUEUE
  };
  for (const Account& account : {Account{"clerk", "clerk", 'N'}, Account{"admin", "admin", 'Y'}}) {
    SCOPED_TRACE(account.user);
    ASSERT_EQ(LogIn(account.user, account.password), "");
    EXPECT_EQ(context->GetUserAccount()->GetUserName(), account.user);
    EXPECT_EQ(context->GetSecurity()->GetAccountRights()->GetElementState('F', "ALLOW_ADMIN_QUEUE"),
              account.adminQueue);

    Ref<zb::IzbListOfValues> list = MainboardTaskQueue()->GetUserTaskInfoList();
    std::map<std::string, std::set<std::string>> seen;  // task type -> states
    for (int32_t i = 0; i < list->GetCount(); ++i) {
      Ref<IqxTaskInfo> info = zb::As<IqxTaskInfo>(list->GetItem(i)->GetValue().AsInterface());
      EXPECT_EQ(info->GetUser(), account.user);
      seen[info->GetTaskType()].insert(std::to_string(info->GetState()) + " " + info->GetStatus());
    }
    EXPECT_EQ(list->GetCount(), 14 * 6);
    EXPECT_EQ(seen.size(), kTaskTypes.size());
    for (const TqxTaskTypeInfo& type : kTaskTypes)
      EXPECT_EQ(seen[type.typeID], states) << type.typeID;

    // The main window's bureau (its logo) and the payroll frames' companies and payrolls.
    EXPECT_EQ(Rows("SB", "ALL", "SB_NAME"), std::vector<std::string>{"Trial Payroll Bureau"});
    EXPECT_EQ(Rows("TMP_CO", "ALL", "NAME"),
              (std::vector<std::string>{"Harbor Bakery", "Ridge Tools"}));
    EXPECT_EQ(Rows("TMP_PR", "STATUS='W'", "CO_NBR"), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(Rows("CO", "ALL", "CUSTOM_COMPANY_NUMBER"),
              (std::vector<std::string>{"T101", "T102"}));

    client->Logoff();
    context = nullptr;
    manager->SetThreadContext(nullptr);
  }

  EXPECT_EQ(LogIn("clerk", "wrong"), "Invalid login");

  // SIGTERM ends it by itself, with exit code 0; a server that stays is killed by the guard.
  ::kill(server.Pid(), SIGTERM);
  int status = -1;
  for (int i = 0; i < 2000 && !server.Ended(status); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(TestChild::ExitCode(status), 0);
}

// The clerk's next request after the stand-in was stopped and started again: the new one
// knows no session and refuses the restore, and the client logs in anew as the clerk, with
// the password of the account the server authorised.
TEST_F(ClientTrialServer, TheClerkIsServedAgainAfterTheServerIsStoppedAndStartedAgain) {
  client->SetRestoreTimings({10, 20, 60000});
  ASSERT_EQ(LogIn("clerk", "clerk"), "");
  EXPECT_EQ(MainboardTaskQueue()->GetUserTaskInfoList()->GetCount(), 14 * 6);
  const AnsiString lostID = client->GetSessionID();

  EXPECT_EQ(StopServer(), 0);
  StartServer();
  // The restore is refused at its first attempt that reaches a server: the new one, or the
  // old one while it stops (it accepts and drops the connection). StartServer waited for the
  // new one's own banner, so the next request finds it listening either way.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (client->GetSessionID() == lostID && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_NE(client->GetSessionID(), lostID);

  Ref<zb::IzbListOfValues> list;
  ASSERT_NO_THROW(list = MainboardTaskQueue()->GetUserTaskInfoList());
  EXPECT_EQ(list->GetCount(), 14 * 6);
  EXPECT_NE(client->GetSessionID(), lostID);
}

}  // namespace
}  // namespace qx::test
