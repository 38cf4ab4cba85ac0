// The program's start-up as a program of the data-access layer runs it: the framework, the
// client connection and the data-access layer add their steps, the layers start bottom up
// and every module registers in its place of the program's module table.

#include "data/data_access_startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classlib/object/object_factory.h"
#include "client/client_startup.h"
#include "data/disabled_db_list.h"
#include "framework/core/framework_startup.h"
#include "framework/core/mainboard.h"
#include "support/framework/framework_fixture.h"

namespace qx {
namespace {

using zb::Ref;

const bool kDataAccessStartupEnv = test::InstallFrameworkEnvironment();

class DataAccessStartupTest : public test::FrameworkFixture {};

TEST_F(DataAccessStartupTest, TheProgramsStartUpRegistersEveryModuleInItsPlace) {
  Ref<IqxDisabledDBList> savedList = SetDisabledDBList(nullptr);
  TqxProgramStartup startup;
  AddFrameworkStartup(startup);
  AddClientStartup(startup);
  AddDataAccessStartup(startup);
  startup.Start();

  EXPECT_EQ(test::RegisteredModuleNames(*board->ModuleRegister()),
            (std::vector<std::string>{"qxTCPClient", "Global Callbacks", "Global Settings",
                                      "Version Update Remote", "Remote Misc Routines Proxy",
                                      "Payroll Check Printing", "Payroll Processing Module",
                                      "VMR Remote", "DB Access", "Data Access", "RW Remote Module",
                                      "Security", "Global Flags Manager", "Time Source"}));
  // The data-access layer started: its query objects travel, its database list exists.
  EXPECT_TRUE(zb::ObjectFactory()->CreateByTypeID("qxQuery"));
  EXPECT_TRUE(DisabledDBList());

  // The host then fetches the services the mainboard holds.
  board->InitializeModules();
  EXPECT_TRUE(MainboardGlobalSettings());
  EXPECT_TRUE(board->HeldService<IqxTCPClient>());
  EXPECT_TRUE(board->HeldService<IqxGlobalCallbacks>());
  EXPECT_TRUE(board->HeldService<IqxTimeSource>());

  board = nullptr;
  startup.Finish();
  EXPECT_FALSE(DisabledDBList());
  // The rest of this test program runs on the started framework.
  InitFramework();
  SetDisabledDBList(savedList);
}

}  // namespace
}  // namespace qx
