#pragma once
// The mainboard: the one process-wide object through which the framework reaches the
// log, the configuration file, the per-user settings, the machine information, the module
// register, the context manager and the process-wide service modules.
//
// It is created by the first call of Mainboard() (or installed explicitly), never by a
// static constructor. Where its files go is a MainboardOptions value set before the first
// use (tests install a mainboard of their own per fixture and reset it afterwards).

#include <functional>
#include <memory>

#include "classlib/runtime/settings.h"
#include "framework/core/context.h"
#include "framework/core/module_register.h"
#include "framework/core/program_log.h"
#include "framework/machine/machine_info.h"

namespace zb::platform {
class RegistryStore;
}

namespace qx {

// Where the mainboard's files go. Empty values take the defaults.
struct MainboardOptions {
  // Folder of the log (ending in "/"); default: the program's folder.
  AnsiString programFolder;
  // The program file's name without folder and extension; default: the running program's.
  AnsiString programName;
  // Folder of "Quintara.cfg" (ending in "/"); default: the program folder.
  AnsiString configFolder;
  // The per-user store; default: the calling user's.
  std::shared_ptr<zb::platform::RegistryStore> userStore;
};

// Where the process's mainboard keeps its files (the options with the defaults applied).
struct MainboardFiles {
  AnsiString programFolder;   // ends in "/"
  AnsiString programName;     // without folder and extension
  AnsiString configFileName;  // "Quintara.cfg" in the configuration folder
};

// The process-wide services the mainboard holds, in the order InitializeModules fetches
// them (the global flags manager is fetched by ActivateModules).
enum class MainboardService : uint8_t {
  GlobalSettings,
  TimeSource,
  TaskQueue,
  TaskScheduler,
  AsyncFunctions,
  XmlRpcServer,
  RASAccess,
  HRVexa,
  VersionUpdateLocal,
  VersionUpdateRemote,
  TCPClient,
  TCPServer,
  GlobalCallbacks,
  SVClient,
  GlobalFlagsManager,
};
inline constexpr int kMainboardServiceCount = 15;
// The interface ID under which a held service is registered.
zb::Guid MainboardServiceIID(MainboardService service);

// How a held service is switched on and off. By default the activation operation of its
// interface (SetActive; Activate of the HR link; for the client connection, off is its
// Logoff); a switch installed here replaces it (tools, tests). Null restores the default.
using ServiceSwitch = std::function<void(const zb::Ref<zb::IInterface>& service, bool on)>;
void SetServiceSwitch(MainboardService service, ServiceSwitch serviceSwitch);

// Whether debug mode is on (the client data utilities compute it once at start-up; until
// they exist a source may be installed here). Default: off.
void SetDebugModeSource(std::function<bool()> source);
bool FrameworkDebugModeOn();

// Whether this is a developer workstation (the client data utilities hold the flag; until
// they exist it lives here). By default: the workstation's workgroup equals the developer
// workgroup, both settings compared case-sensitively; never while the developer workgroup
// is empty (the default). A source installed here replaces that (tools, tests).
void SetWorkgroupSettings(const AnsiString& workstationWorkgroup,
                          const AnsiString& developerWorkgroup);
void SetDeveloperWorkstationSource(std::function<bool()> source);
bool FrameworkDeveloperWorkstation();

class IqxMainboard : public virtual zb::IInterface {
 public:
  ZB_IID("{362F5ABC-F486-4F0B-AE1D-4D56D26EFE97}");
  // Reloads the printer list and fetches the optional services (missing ones stay nil).
  virtual void InitializeModules() = 0;
  // Fetches the global flags manager and switches local services on per "General\..."
  // (default true), the TCP server always, the sibling client unless in debug mode.
  virtual void ActivateModules() = 0;
  virtual void DeactivateModules() = 0;
  virtual zb::Ref<zb::IzbSettings> AppConfig() = 0;
  virtual zb::Ref<zb::IzbSettings> AppSettings() = 0;
  virtual zb::Ref<IqxLogFile> LogFile() = 0;
  virtual zb::Ref<IqxMachineInfo> MachineInfo() = 0;
  virtual zb::Ref<IqxModuleRegister> ModuleRegister() = 0;
  virtual zb::Ref<IqxContextManager> ContextManager() = 0;
  // The held service (nil until fetched or when no module provides it).
  virtual zb::Ref<zb::IInterface> Service(MainboardService service) = 0;

  // The held service of interface I (I::IID must be one of the held services' IDs).
  template <class I>
  zb::Ref<I> HeldService() {
    for (int i = 0; i < kMainboardServiceCount; ++i)
      if (MainboardServiceIID(MainboardService(i)) == I::IID)
        return zb::As<I>(Service(MainboardService(i)));
    return nullptr;
  }
};

// The mainboard. Construction builds, in this order: the log file (program folder +
// program name + ".log", made the global log), AppConfig ("Quintara.cfg" in the
// configuration folder; kept in memory, with one logged event, when it cannot be created),
// AppSettings (the per-user key "SOFTWARE\Quintara\" + program name), the machine
// information, the module register and the context manager; these never change. The held
// services are read and replaced under a small mutex, so getters may be called from any
// thread; Initialize/Activate/DeactivateModules are called by the host from one thread.
class TqxMainboard : public zb::TzbInterfacedObject, public virtual IqxMainboard {
  ZB_INTERFACES(zb::TzbInterfacedObject, IqxMainboard)
 public:
  static zb::Ref<TqxMainboard> Create(const MainboardOptions& options);
  ~TqxMainboard() override;

  void InitializeModules() override;
  void ActivateModules() override;
  void DeactivateModules() override;
  zb::Ref<zb::IzbSettings> AppConfig() override { return appConfig_; }
  zb::Ref<zb::IzbSettings> AppSettings() override { return appSettings_; }
  zb::Ref<IqxLogFile> LogFile() override { return logFile_; }
  zb::Ref<IqxMachineInfo> MachineInfo() override { return machineInfo_; }
  zb::Ref<IqxModuleRegister> ModuleRegister() override { return moduleRegister_; }
  zb::Ref<IqxContextManager> ContextManager() override { return contextManager_; }
  zb::Ref<zb::IInterface> Service(MainboardService service) override;
  const MainboardFiles& Files() const { return files_; }

 private:
  void Build(const MainboardOptions& options);
  void Fetch(MainboardService service);
  // Switches a held service; `localOnly` skips proxies.
  void Switch(MainboardService service, bool on, bool localOnly);
  // Switches a held local service on when the configuration value (default true) allows.
  void SwitchOnWhenConfigured(MainboardService service, const char* valuePath);

  MainboardFiles files_;
  zb::Ref<IqxLogFile> logFile_;
  zb::Ref<zb::IzbSettings> appConfig_;
  zb::Ref<zb::IzbSettings> appSettings_;
  zb::Ref<IqxMachineInfo> machineInfo_;
  zb::Ref<IqxModuleRegister> moduleRegister_;
  zb::Ref<IqxContextManager> contextManager_;
  std::mutex servicesMutex_;  // guards services_
  zb::Ref<zb::IInterface> services_[kMainboardServiceCount];
};

// The process's mainboard, created with the current options on first use (not on a
// terminating application: "Assertion failure"). A failed creation stores nothing; the
// next call tries again. Safe against concurrent first calls.
zb::Ref<IqxMainboard> Mainboard();
void CreateMainboard();
// The options the next created mainboard uses.
void SetMainboardOptions(const MainboardOptions& options);
// Replaces the process's mainboard with a new one built from `options` (tests, tools).
zb::Ref<IqxMainboard> InstallMainboard(const MainboardOptions& options);
// Releases the process's mainboard (shut-down, end of a test).
void ResetMainboard();
bool MainboardExists();
// The files of the process's mainboard (created on first use as Mainboard() is).
MainboardFiles MainboardFileNames();

// The application is terminating: no mainboard is created any more.
void SetApplicationTerminating(bool terminating);
bool ApplicationTerminating();

zb::Ref<zb::IzbSettings> MainboardAppSettings();
zb::Ref<zb::IzbSettings> MainboardAppConfig();
zb::Ref<IqxLogFile> MainboardLogFile();
// A held service of the process's mainboard: MainboardHeldService<IqxSettings>().
template <class I>
zb::Ref<I> MainboardHeldService() {
  return Mainboard()->HeldService<I>();
}
inline zb::Ref<IqxSettings> MainboardGlobalSettings() {
  return MainboardHeldService<IqxSettings>();
}
inline zb::Ref<IqxTaskQueue> MainboardTaskQueue() { return MainboardHeldService<IqxTaskQueue>(); }
inline zb::Ref<IqxTaskScheduler> MainboardTaskScheduler() {
  return MainboardHeldService<IqxTaskScheduler>();
}
inline zb::Ref<IqxAsyncFunctions> MainboardAsyncFunctions() {
  return MainboardHeldService<IqxAsyncFunctions>();
}
inline zb::Ref<IqxGlobalFlagsManager> MainboardGlobalFlagsManager() {
  return MainboardHeldService<IqxGlobalFlagsManager>();
}

}  // namespace qx
