// The program's start-up with the task layer: its task queue proxy registers in its place
// of the module table, between "Security" and "Global Flags Manager", and the mainboard
// then holds the task queue.

#include "tasks/tasks_startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classlib/component/class_registry.h"
#include "classlib/object/object_factory.h"
#include "client/client_startup.h"
#include "data/data_access_startup.h"
#include "data/disabled_db_list.h"
#include "framework/core/framework_startup.h"
#include "framework/core/mainboard.h"
#include "support/framework/framework_fixture.h"

namespace qx {
namespace {

using zb::Ref;

const bool kTasksStartupEnv = test::InstallFrameworkEnvironment();

class TasksStartupTest : public test::FrameworkFixture {};

TEST_F(TasksStartupTest, TheTaskQueueRegistersInItsPlaceAndIsHeldByTheMainboard) {
  Ref<IqxDisabledDBList> savedList = SetDisabledDBList(nullptr);
  TqxProgramStartup startup;
  // Added out of the table's order on purpose: places register in table order.
  AddTasksStartup(startup);
  AddFrameworkStartup(startup);
  AddClientStartup(startup);
  AddDataAccessStartup(startup);
  startup.Start();

  EXPECT_EQ(test::RegisteredModuleNames(*board->ModuleRegister()),
            (std::vector<std::string>{
                "qxTCPClient", "Global Callbacks", "Global Settings", "Version Update Remote",
                "Remote Misc Routines Proxy", "Payroll Check Printing", "Payroll Processing Module",
                "VMR Remote", "DB Access", "Data Access", "RW Remote Module", "Security",
                "Task Queue", "Global Flags Manager", "Time Source"}));

  board->InitializeModules();
  EXPECT_TRUE(board->HeldService<IqxTaskQueue>());
  // The task types: proxies by type ID, components by class name.
  EXPECT_TRUE(zb::ObjectFactory()->CreateByTypeID("Task Rebuild VMR History"));
  EXPECT_NE(zb::GetClass("TReprintPayrollToVmrQueueTask"), nullptr);

  board = nullptr;
  startup.Finish();
  EXPECT_EQ(zb::GetClass("TReprintPayrollToVmrQueueTask"), nullptr);
  // The rest of this test program runs on the started framework.
  InitFramework();
  SetDisabledDBList(savedList);
}

}  // namespace
}  // namespace qx
