// The mainboard: what starting one creates, and the module switches.

#include "framework/core/mainboard.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "classlib/test_files.h"
#include "framework/services/common_interfaces.h"
#include "platform/registry_store.h"
#include "support/framework/framework_fixture.h"

namespace qx {
namespace {

using zb::Ref;
namespace fs = std::filesystem;

const bool kMainboardEnv = test::InstallFrameworkEnvironment();

class MainboardTest : public test::FrameworkFixture {};

TEST_F(MainboardTest, StartingCreatesTheLogAndConfigurationFiles) {
  EXPECT_TRUE(fs::exists(PathOf("Acme.log")));
  EXPECT_TRUE(fs::exists(PathOf("Acme.log.ind")));
  EXPECT_TRUE(fs::exists(PathOf("Quintara.cfg")));
  // The configuration file is created straight away but stays empty, unlike the per-user store,
  // which appears only with its first value.
  EXPECT_EQ(fs::file_size(PathOf("Quintara.cfg")), 0u);
  EXPECT_EQ(board->LogFile()->GetFileName(), PathOf("Acme.log"));
  // The global log and the board's log are one object, so events written through either reach the
  // same file.
  EXPECT_EQ(zb::Identity(zb::GlobalLogFile()), zb::Identity(board->LogFile()));
  // The per-user key is SOFTWARE\Quintara\Acme; nothing is written until a value is set.
  EXPECT_FALSE(fs::exists(StorePath()));
  board->AppSettings()->SetString("DebugMode", "Y");
  EXPECT_EQ(Store()->ReadValue("HKEY_CURRENT_USER\\SOFTWARE\\Quintara\\Acme", "DebugMode")->data,
            "Y");
  EXPECT_EQ(board->MachineInfo()->GetComputerName(), "WS-TEST");
  EXPECT_TRUE(board->ModuleRegister());
  EXPECT_TRUE(board->ContextManager());
  // A new board has not fetched any service. That happens in InitializeModules or ActivateModules,
  // as the switch tests show.
  for (int i = 0; i < kMainboardServiceCount; ++i)
    EXPECT_FALSE(board->Service(MainboardService(i)));
}

TEST_F(MainboardTest, ProcessMainboardIsCreatedOnceAndReleasedWithTheGlobalLog) {
  EXPECT_EQ(zb::Identity(Mainboard()), zb::Identity(board));
  EXPECT_EQ(zb::Identity(MainboardAppConfig()), zb::Identity(board->AppConfig()));
  // This reference has to go first; while it is held, ResetMainboard could not release the board
  // and its log, and the global log check below would fail.
  board = nullptr;
  ResetMainboard();
  EXPECT_FALSE(MainboardExists());
  EXPECT_FALSE(zb::GlobalLogFile());
  // Creation on a terminating application is refused and stores nothing.
  SetApplicationTerminating(true);
  EXPECT_THROW(Mainboard(), zb::EAssertionFailed);
  // The flag is process-wide and must be cleared before the creation further down, which would
  // otherwise be refused as well.
  SetApplicationTerminating(false);
  EXPECT_FALSE(MainboardExists());
  SetMainboardOptions(Options());
  // Mainboard() creates the board on demand from the options set just before.
  EXPECT_TRUE(Mainboard());
}

// Machine facts that fail while a test wants them to.
class FailingMachineFacts : public test::FakeMachineFacts {
 public:
  // Raises the error in the middle of creating a board, which asks for the machine's facts.
  AnsiString ComputerName() override { throw zb::EOSError("no host name"); }
};

TEST_F(MainboardTest, FailedCreationStoresNothingAndTheNextCallTriesAgain) {
  // Gives up the fixture's hold on the earlier board, so the checks below see only what the failed
  // installation leaves behind.
  board = nullptr;
  SetMachineFactsProvider(std::make_shared<FailingMachineFacts>());
  EXPECT_THROW(InstallMainboard(Options()), zb::EOSError);
  EXPECT_FALSE(MainboardExists());
  EXPECT_FALSE(zb::GlobalLogFile());
  SetMachineFactsProvider(std::make_shared<test::FakeMachineFacts>());
  // No new installation is needed: once the facts can be read, the accessor itself retries the
  // creation.
  EXPECT_EQ(Mainboard()->MachineInfo()->GetComputerName(), "WS-TEST");
}

TEST_F(MainboardTest, UnwritableConfigurationFolderFallsBackToMemoryAndLogsOnce) {
  MainboardOptions options = Options();
  options.configFolder = PathOf("missing/folder");
  Reinstall(options);
  // The value can be read back although there is no file to hold it, and the missing folder is not
  // created for it.
  board->AppConfig()->SetString("General\\API", "0");
  EXPECT_EQ(board->AppConfig()->GetString("General\\API"), "0");
  EXPECT_FALSE(fs::exists(PathOf("missing")));
  // Releasing the mainboard waits for the log's writer; the log is then read afresh.
  board = nullptr;
  ResetMainboard();
  // Empty criteria select every event, so the count of 1 proves that falling back and then setting
  // a value logs the problem once only.
  Ref<zb::IzbList> events = zb::CreateLogFile(PathOf("Acme.log"))->FindEvents({});
  ASSERT_EQ(events->GetCount(), 1);
  auto event = events->GetAs<zb::ILogEvent>(0);
  EXPECT_EQ(event->GetEventType(), 4);
  EXPECT_EQ(event->GetEventClass(), "Settings");
  // Searches for the path alone, leaving the rest of the details text open.
  EXPECT_NE(event->GetDetails().find(PathOf("missing/folder/Quintara.cfg")), std::string::npos);
}

// A service that records how it was switched.
class FakeSwitchable : public zb::TInterfacedObject {
 public:
  std::string log;
};
// The extra interface is what marks an object as a proxy; in all else it is a FakeSwitchable.
class FakeSwitchableProxy : public FakeSwitchable, public virtual IqxProxyModule {
  ZB_INTERFACES(FakeSwitchable, IqxProxyModule)
 public:
  void ProxyModule() override {}
};

class ModuleSwitchTest : public test::FrameworkFixture {
 protected:
  void SetUp() override {
    FrameworkFixture::SetUp();
    // Every service gets a recording switch, so activation never touches the fakes and leaves only
    // text such as "3+ " or "3- " in the order of the calls.
    for (int i = 0; i < kMainboardServiceCount; ++i)
      SetServiceSwitch(MainboardService(i), [this, i](const Ref<zb::IInterface>& service, bool on) {
        switched += std::to_string(i) + (on ? "+" : "-") + " ";
        (void)service;
      });
  }
  // The switches and the debug source live outside the fixture, and the lambdas point into it, so
  // they are removed before the fixture goes away.
  void TearDown() override {
    for (int i = 0; i < kMainboardServiceCount; ++i) SetServiceSwitch(MainboardService(i), nullptr);
    SetDebugModeSource(nullptr);
    FrameworkFixture::TearDown();
  }
  // Registers a factory under the ID the board uses for the service. The number in the name keeps
  // the names distinct, because the register refuses duplicates.
  void Provide(MainboardService service, bool proxy) {
    board->ModuleRegister()->RegisterModule(
        [proxy](Ref<zb::IInterface>& instance) {
          if (proxy)
            instance = zb::Construct<FakeSwitchableProxy>();
          else
            instance = zb::Construct<FakeSwitchable>();
        },
        MainboardServiceIID(service), "Service " + std::to_string(int(service)));
  }
  // Must build the same text as the recording switch in SetUp, including the trailing space, or
  // the comparisons fail.
  static std::string Code(MainboardService s, bool on) {
    return std::to_string(int(s)) + (on ? "+" : "-") + " ";
  }
  std::string switched;
};

TEST_F(ModuleSwitchTest, SwitchesFollowTheConfigurationAndSkipProxies) {
  using S = MainboardService;
  // Has to run again after each Reinstall, since every new board comes with a register of its own.
  auto provideAll = [this] {
    Provide(S::XmlRpcServer, false);
    Provide(S::TaskQueue, true);  // a proxy: never switched
    Provide(S::TaskScheduler, false);
    Provide(S::HRVexa, false);
    Provide(S::TCPServer, false);
    Provide(S::SVClient, false);
    // Also a proxy, and absent from every activated list. Deactivation nevertheless switches it
    // off, as the expected text at the end of the loop shows.
    Provide(S::TCPClient, true);
    Provide(S::GlobalFlagsManager, false);
  };
  struct Case {
    const char* name;
    std::string config;  // Quintara.cfg
    bool debugMode;
    // The expected switch calls in order. With no settings all five are on; API=0 drops
    // XmlRpcServer and TaskScheduler=False drops the scheduler, so both spellings mean off. In the
    // last case HRVexa=0 drops HRVexa and debug mode drops SVClient.
    std::string activated;
  } cases[] = {
      {"no General section", "", false,
       Code(S::XmlRpcServer, true) + Code(S::TaskScheduler, true) + Code(S::HRVexa, true) +
           Code(S::TCPServer, true) + Code(S::SVClient, true)},
      {"scheduler and API off", "[General]\nAPI=0\nTaskScheduler=False\n", false,
       Code(S::HRVexa, true) + Code(S::TCPServer, true) + Code(S::SVClient, true)},
      {"debug mode", "[General]\nHRVexa=0\n", true,
       Code(S::XmlRpcServer, true) + Code(S::TaskScheduler, true) + Code(S::TCPServer, true)},
  };
  for (const Case& c : cases) {
    // Written before the reinstall so that the new board finds it.
    zb::testfiles::WriteFile(PathOf("Quintara.cfg"), c.config);
    Reinstall(Options());
    provideAll();
    SetDebugModeSource([&c] { return c.debugMode; });
    EXPECT_FALSE(board->Service(S::TaskQueue));
    board->InitializeModules();
    EXPECT_TRUE(board->Service(S::TaskQueue)) << c.name;
    // This service is fetched by ActivateModules, not by InitializeModules, and it never shows up
    // among the switched ones.
    EXPECT_FALSE(board->Service(S::GlobalFlagsManager)) << c.name;
    switched.clear();
    board->ActivateModules();
    EXPECT_TRUE(board->Service(S::GlobalFlagsManager)) << c.name;
    EXPECT_EQ(switched, c.activated) << c.name;
    switched.clear();
    board->DeactivateModules();
    // The same text for all three cases: services are switched off even if the configuration kept
    // them from being switched on. The order also differs from activation, with SVClient first.
    EXPECT_EQ(switched, Code(S::SVClient, false) + Code(S::TCPClient, false) +
                            Code(S::TCPServer, false) + Code(S::XmlRpcServer, false) +
                            Code(S::TaskScheduler, false) + Code(S::HRVexa, false))
        << c.name;
    // Deactivating switches services off but does not release them.
    EXPECT_TRUE(board->Service(S::TCPServer)) << c.name;
  }
}

// A local task scheduler that records its activation.
class FakeScheduler : public zb::TInterfacedObject, public virtual IqxTaskScheduler {
  ZB_INTERFACES(zb::TInterfacedObject, IqxTaskScheduler)
 public:
  void SetActive(bool active) override { log += active ? "on " : "off "; }
  void Refresh() override {}
  std::string log;
};

TEST_F(ModuleSwitchTest, WithoutAnInstalledSwitchTheServiceSwitchesItself) {
  // Removes the recorder that SetUp installed for this one service, so the board falls back to
  // calling SetActive on the scheduler.
  SetServiceSwitch(MainboardService::TaskScheduler, nullptr);
  // The factory hands out this one object, so its log can be read here afterwards.
  Ref<FakeScheduler> scheduler = zb::Construct<FakeScheduler>();
  board->ModuleRegister()->RegisterModule(
      [scheduler](Ref<zb::IInterface>& instance) { instance = scheduler; }, IqxTaskScheduler::IID,
      "Scheduler");
  board->InitializeModules();
  board->ActivateModules();
  board->DeactivateModules();
  EXPECT_EQ(scheduler->log, "on off ");
}

TEST_F(ModuleSwitchTest, InitializeLoadsThePrinters) {
  Printers().Set({"Laser", "Label"});
  // The board was built before the printers were set and does not list them until its modules are
  // initialised.
  EXPECT_EQ(board->MachineInfo()->GetPrintersList()->Count(), 0);
  board->InitializeModules();
  EXPECT_EQ(board->MachineInfo()->GetPrintersList()->Count(), 2);
}

}  // namespace
}  // namespace qx
