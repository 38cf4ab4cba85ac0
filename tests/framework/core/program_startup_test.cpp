// The program's start-up sequence: layers start in the order they were added and stop in
// the reverse order; modules register in the fixed order of the program's module table,
// whatever the order in which they were placed.

#include "framework/core/program_startup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "classlib/object_stream_bytes.h"
#include "support/framework/framework_fixture.h"

namespace qx {
namespace {

using test::RegisteredModuleNames;

using zb::Ref;
using zb::testing::ErrorText;

const bool kProgramStartupEnv = test::InstallFrameworkEnvironment();

// The program's modules in start-up order, as its module table lists them.
const std::vector<std::string> kStartupModuleOrder = {"Quintara GUI",
                                                      "Context Callbacks",
                                                      "EMail Module",
                                                      "qxTCPClient",
                                                      "Payroll Calculations",
                                                      "RW Local Module",
                                                      "VMR Engine",
                                                      "HRVexa Interface Module",
                                                      "RAS Access",
                                                      "Global Callbacks",
                                                      "Global Settings",
                                                      "Version Update Local",
                                                      "Version Update Remote",
                                                      "Remote Misc Routines Proxy",
                                                      "Payroll Check Printing",
                                                      "Payroll Processing Module",
                                                      "VMR Remote",
                                                      "DB Access",
                                                      "Data Access",
                                                      "RW Remote Module",
                                                      "Security",
                                                      "Task Queue",
                                                      "Global Flags Manager",
                                                      "Time Source"};

// A registration of an empty module under `name` and an interface ID of its own.
TqxModuleRegistration StartupFakeModule(std::string name, int serial) {
  char iid[40];
  // The serial fills the last group as twelve hex digits, so different serials give different
  // interface IDs: 23 ends in 000000000017. The text is 38 characters long and fits the buffer
  // with its terminator.
  std::snprintf(iid, sizeof iid, "{5A17A0B1-0000-4000-8000-%012X}", serial);
  const zb::Guid guid = zb::Guid::Parse(iid);
  // Name and ID are captured by value because the registration runs later, inside Start, when the
  // arguments of this function no longer exist.
  return [name, guid](IqxModuleRegister& reg) {
    // The factory yields a null interface. That is enough here, as these tests look only at the
    // names that get registered and at the order of the steps.
    reg.RegisterModule([](Ref<zb::IInterface>& out) { out = nullptr; }, guid, name);
  };
}

TEST(ProgramStartupTest, ModulesRegisterInTheTablesOrderWhateverTheOrderOfPlacing) {
  const int count = int(TqxModulePlace::Count);
  // The enumeration and the expected list must have the same length, or the comparison below would
  // not cover each place. With 24 names, the loop fills places 23 down to 0.
  ASSERT_EQ(size_t(count), kStartupModuleOrder.size());
  TqxProgramStartup startup;
  // Placing backwards is the exact opposite of the expected order, so a register that merely kept
  // the order of placing would fail. Each module takes its name from ModulePlaceName, because
  // Start rejects a place whose module has another name.
  for (int i = count - 1; i >= 0; --i)
    startup.PlaceModule(TqxModulePlace(i),
                        StartupFakeModule(ModulePlaceName(TqxModulePlace(i)), i));
  Ref<TqxModuleRegister> reg = TqxModuleRegister::Create("");
  startup.Start(*reg);
  EXPECT_EQ(RegisteredModuleNames(*reg), kStartupModuleOrder);
}

TEST(ProgramStartupTest, LayersStartInOrderBeforeTheModulesAndStopInReverse) {
  std::vector<std::string> steps;
  TqxProgramStartup startup;
  Ref<TqxModuleRegister> reg = TqxModuleRegister::Create("");
  const TqxModuleRegistration security = StartupFakeModule("Security", 1);
  // The wrapper notes the step and then passes the call on to a real registration. Noting the step
  // alone would not do, since Start raises for a place that registers no module of its name. The
  // module is placed before the layers are added, yet its step is expected after both of theirs.
  startup.PlaceModule(TqxModulePlace::Security, [&](IqxModuleRegister& r) {
    steps.push_back("Security");
    security(r);
  });
  startup.AddLayer([&] { steps.push_back("start lower"); }, [&] { steps.push_back("stop lower"); });
  // Either half of a layer may be null and is then skipped. This one has nothing to stop and the
  // next has nothing to start, so stopping in reverse gives "stop top" and then "stop lower".
  startup.AddLayer([&] { steps.push_back("start upper"); }, nullptr);
  startup.AddLayer(nullptr, [&] { steps.push_back("stop top"); });
  startup.Start(*reg);
  startup.Finish();
  startup.Finish();  // nothing is stopped twice
  EXPECT_EQ(steps, (std::vector<std::string>{"start lower", "start upper", "Security", "stop top",
                                             "stop lower"}));
}

TEST(ProgramStartupTest, APlaceTakesOneModuleOfItsOwnName) {
  TqxProgramStartup startup;
  startup.PlaceModule(TqxModulePlace::TaskQueue, StartupFakeModule("Task Queue", 1));
  // A second module is refused at once by PlaceModule, although its name fits the place. It has a
  // serial of its own, so the refusal is not about a repeated interface ID.
  EXPECT_EQ(ErrorText([&] {
              startup.PlaceModule(TqxModulePlace::TaskQueue, StartupFakeModule("Task Queue", 2));
            }),
            "Start-up place \"Task Queue\" is already taken");

  TqxProgramStartup misplaced;
  // A wrong name cannot be noticed while placing, because the name appears only when the
  // registration runs. The error therefore comes from Start, and it names the place rather than
  // the module found there.
  misplaced.PlaceModule(TqxModulePlace::TimeSource, StartupFakeModule("Security", 3));
  Ref<TqxModuleRegister> reg = TqxModuleRegister::Create("");
  EXPECT_EQ(ErrorText([&] { misplaced.Start(*reg); }),
            "Start-up place \"Time Source\" registered no module of that name");
}

}  // namespace
}  // namespace qx
