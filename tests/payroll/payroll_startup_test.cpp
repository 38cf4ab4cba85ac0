// The program's start-up with the payroll layer: the calculation module registers in its
// place of the module table, before the framework's own modules.
#include "payroll/module/payroll_startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/framework_startup.h"
#include "framework/core/mainboard.h"
#include "support/framework/framework_fixture.h"

namespace qx::test {
namespace {

const bool kPayrollStartupEnv = InstallFrameworkEnvironment();

class PayrollStartupTest : public FrameworkFixture {};

TEST_F(PayrollStartupTest, TheModuleRegistersInItsPlace) {
  TqxProgramStartup startup;
  AddFrameworkStartup(startup);
  AddPayrollStartup(startup);
  startup.Start();
  std::vector<std::string> names = RegisteredModuleNames(*board->ModuleRegister());
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[0], "Payroll Calculations");
  EXPECT_EQ(names[1], "Global Callbacks");
  board = nullptr;
  startup.Finish();
  // The rest of this test program runs on the started framework.
  InitFramework();
}

}  // namespace
}  // namespace qx::test
