/*
 * Keeps the process's single mainboard with the options and switches that shape it, and implements
 * the board itself. The process-level functions share one state under a recursive mutex, and the
 * board is built on demand from the stored options. On the board, InitializeModules has to run
 * before ActivateModules, which can only switch services that are already held. DeactivateModules
 * switches services off but keeps the references. Switching goes through an installed override
 * when there is one, otherwise through the service's own interface.
 */
#include "framework/core/mainboard.h"

#include <atomic>
#include <mutex>

#include "classlib/util/basic_utils.h"
#include "framework/core/context_manager.h"
#include "framework/services/common_interfaces.h"
#include "framework/settings/settings_interfaces.h"
#include "platform/registry_store.h"

namespace qx {

using zb::Ref;

namespace {

// Rows are found by the enum's number: TaskQueue is 2, so kServices[2] supplies its interface ID
// and its configuration path. A new service needs the same position in the enum and the table, and
// a larger kMainboardServiceCount.
struct ServiceEntry {
  zb::Guid iid;
  const char* configValue;  // the "General\..." switch of a local service, or nullptr
};

// In MainboardService order.
constexpr ServiceEntry kServices[kMainboardServiceCount] = {
    {IqxSettings::IID, nullptr},
    {IqxTimeSource::IID, nullptr},
    {IqxTaskQueue::IID, "General\\TaskQueue"},
    {IqxTaskScheduler::IID, "General\\TaskScheduler"},
    {IqxAsyncFunctions::IID, nullptr},
    {IqxXmlRpcServer::IID, "General\\API"},
    {IqxRASAccess::IID, nullptr},
    {IqxHRVexa::IID, "General\\HRVexa"},
    {IqxVersionUpdateLocal::IID, nullptr},
    {IqxVersionUpdateRemote::IID, nullptr},
    {IqxTCPClient::IID, nullptr},
    {IqxTCPServer::IID, nullptr},
    {IqxGlobalCallbacks::IID, nullptr},
    {IqxSVClient::IID, nullptr},
    {IqxGlobalFlagsManager::IID, nullptr},
};

// The service's own activation operation (off for the client connection is its log-off).
void SwitchByInterface(MainboardService service, const Ref<zb::IInterface>& instance, bool on) {
  switch (service) {
    case MainboardService::TaskQueue:
      zb::As<IqxTaskQueue>(instance)->SetActive(on);
      break;
    case MainboardService::TaskScheduler:
      zb::As<IqxTaskScheduler>(instance)->SetActive(on);
      break;
    case MainboardService::XmlRpcServer:
      zb::As<IqxXmlRpcServer>(instance)->SetActive(on);
      break;
    case MainboardService::HRVexa:
      zb::As<IqxHRVexa>(instance)->Activate(on);
      break;
    case MainboardService::TCPServer:
      zb::As<IqxTCPServer>(instance)->SetActive(on);
      break;
    case MainboardService::SVClient:
      zb::As<IqxSVClient>(instance)->SetActive(on);
      break;
    case MainboardService::TCPClient:
      // The client has no switching on here; a request for it is passed over.
      if (!on) zb::As<IqxTCPClient>(instance)->Logoff();
      break;
    // Services without an activation operation, such as GlobalSettings, ignore the request.
    default:
      break;
  }
}

// Process-wide state; built on first use and never destroyed.
struct MainboardState {
  // Recursive because CreateMainboard locks it again beneath Mainboard, MainboardFileNames and
  // InstallMainboard.
  std::recursive_mutex mutex;  // guards the members below; held while a mainboard is built
  Ref<IqxMainboard> mainboard;
  MainboardFiles files;  // the mainboard's
  MainboardOptions options;
  // An empty entry means the default switching by interface.
  ServiceSwitch switches[kMainboardServiceCount];
  std::function<bool()> debugModeSource;
  std::function<bool()> developerSource;
  AnsiString workstationWorkgroup;
  AnsiString developerWorkgroup;
};

// The state is deliberately left allocated, so code that runs during static destruction can still
// lock the mutex.
MainboardState& MainboardProcess() {
  static MainboardState* state = new MainboardState;
  return *state;
}

// Atomic and outside the locked state, so a board's destructor can read it without taking the
// process mutex.
std::atomic<bool> g_terminating{false};

// Returns a copy, so the switch itself runs with the mutex released.
ServiceSwitch SwitchOf(MainboardService service) {
  std::lock_guard<std::recursive_mutex> guard(MainboardProcess().mutex);
  return MainboardProcess().switches[int(service)];
}

// "data" becomes "data/", while an empty folder stays empty instead of turning into the root "/".
AnsiString WithSlash(AnsiString folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// "/opt/app/tool.v2.exe" loses its folder, then only its last extension, and gives "tool.v2". A
// name whose only dot comes first, such as ".tool", is kept whole.
AnsiString ProgramBaseName() {
  AnsiString name = zb::AppFileName();
  size_t slash = name.rfind('/');
  if (slash != AnsiString::npos) name.erase(0, slash + 1);
  size_t dot = name.rfind('.');
  if (dot != AnsiString::npos && dot > 0) name.erase(dot);
  return name;
}

}  // namespace

zb::Guid MainboardServiceIID(MainboardService service) { return kServices[int(service)].iid; }

void SetServiceSwitch(MainboardService service, ServiceSwitch serviceSwitch) {
  std::lock_guard<std::recursive_mutex> guard(MainboardProcess().mutex);
  MainboardProcess().switches[int(service)] = std::move(serviceSwitch);
}

void SetDebugModeSource(std::function<bool()> source) {
  std::lock_guard<std::recursive_mutex> guard(MainboardProcess().mutex);
  MainboardProcess().debugModeSource = std::move(source);
}

// The source is copied under the lock and called after it, so it may take its time or call back
// into these functions. Without a source the answer is false.
bool FrameworkDebugModeOn() {
  std::function<bool()> source;
  {
    std::lock_guard<std::recursive_mutex> guard(MainboardProcess().mutex);
    source = MainboardProcess().debugModeSource;
  }
  return source && source();
}

void SetWorkgroupSettings(const AnsiString& workstationWorkgroup,
                          const AnsiString& developerWorkgroup) {
  std::lock_guard<std::recursive_mutex> guard(MainboardProcess().mutex);
  MainboardProcess().workstationWorkgroup = workstationWorkgroup;
  MainboardProcess().developerWorkgroup = developerWorkgroup;
}

void SetDeveloperWorkstationSource(std::function<bool()> source) {
  std::lock_guard<std::recursive_mutex> guard(MainboardProcess().mutex);
  MainboardProcess().developerSource = std::move(source);
}

bool FrameworkDeveloperWorkstation() {
  std::function<bool()> source;
  {
    std::lock_guard<std::recursive_mutex> guard(MainboardProcess().mutex);
    // The default comparison stays under the lock because it reads both workgroup strings; an
    // installed source is called outside it.
    if (!MainboardProcess().developerSource)
      return !MainboardProcess().developerWorkgroup.empty() &&
             MainboardProcess().workstationWorkgroup == MainboardProcess().developerWorkgroup;
    source = MainboardProcess().developerSource;
  }
  return source();
}

// ---- TqxMainboard

Ref<TqxMainboard> TqxMainboard::Create(const MainboardOptions& options) {
  Ref<TqxMainboard> board = zb::Construct<TqxMainboard>();
  board->Build(options);
  return board;
}

void TqxMainboard::Build(const MainboardOptions& options) {
  // With the folder "/srv/qx", the name "tool" and no configuration folder, the log is
  // "/srv/qx/tool.log" and the configuration "/srv/qx/Quintara.cfg". Names are appended directly,
  // so each folder must already end in a slash.
  const AnsiString programFolder =
      options.programFolder.empty() ? zb::AppDir() : WithSlash(options.programFolder);
  const AnsiString programName =
      options.programName.empty() ? ProgramBaseName() : options.programName;
  const AnsiString configFolder =
      options.configFolder.empty() ? programFolder : WithSlash(options.configFolder);
  files_ = MainboardFiles{programFolder, programName, configFolder + "Quintara.cfg"};

  Ref<TqxLogFile> log = TqxLogFile::Create(programFolder + programName + ".log");
  logFile_ = log;
  // Made global before the configuration is opened, so that events logged while opening it reach
  // this log.
  zb::SetGlobalLogFile(log);

  // A file that cannot be created leaves the values in memory; the store logs that once.
  appConfig_ = zb::TzbSettingsINI::Create(files_.configFileName, "");

  const AnsiString userKey = "SOFTWARE\\Quintara\\" + programName;
  appSettings_ = options.userStore
                     ? zb::TzbSettingsRegistry::CreateOnStore(options.userStore,
                                                              zb::HKEY_CURRENT_USER, userKey)
                     : zb::TzbSettingsRegistry::Create(zb::HKEY_CURRENT_USER, userKey);

  machineInfo_ = zb::Construct<TqxMachineInfo>();
  moduleRegister_ = TqxModuleRegister::Create(programFolder);
  contextManager_ = zb::Construct<TqxContextManager>();
}

TqxMainboard::~TqxMainboard() {
  // The global log is cleared only while it is still this board's. A board kept alive by a caller
  // may die after a newer one has installed its own log, which must stay. The identities of the
  // objects are compared, since the references have different interface types.
  if (!ApplicationTerminating() && logFile_ &&
      zb::Identity(zb::GlobalLogFile()) == zb::Identity(logFile_))
    zb::SetGlobalLogFile(nullptr);
}

Ref<zb::IInterface> TqxMainboard::Service(MainboardService service) {
  std::lock_guard<std::mutex> guard(servicesMutex_);
  return services_[int(service)];
}

// The module is obtained before the lock is taken, so other threads can read services meanwhile.
// After the swap, instance holds the previous service, and it is released after the guard because
// it was declared first; no service is destroyed under servicesMutex_.
void TqxMainboard::Fetch(MainboardService service) {
  Ref<zb::IInterface> instance = moduleRegister_->GetModule(MainboardServiceIID(service), true);
  std::lock_guard<std::mutex> guard(servicesMutex_);
  services_[int(service)].swap(instance);
}

// A repeated call fetches everything again and replaces the held references.
void TqxMainboard::InitializeModules() {
  machineInfo_->GetPrintersList()->Load();
  for (MainboardService service :
       {MainboardService::GlobalSettings, MainboardService::TimeSource, MainboardService::TaskQueue,
        MainboardService::TaskScheduler, MainboardService::AsyncFunctions,
        MainboardService::XmlRpcServer, MainboardService::RASAccess, MainboardService::HRVexa,
        MainboardService::VersionUpdateLocal, MainboardService::VersionUpdateRemote,
        MainboardService::TCPClient, MainboardService::TCPServer, MainboardService::GlobalCallbacks,
        MainboardService::SVClient})
    Fetch(service);
}

void TqxMainboard::Switch(MainboardService service, bool on, bool localOnly) {
  Ref<zb::IInterface> instance = Service(service);
  // A service that is not held is skipped without an error, since modules are optional.
  if (!instance || (localOnly && moduleRegister_->CheckProxyModule(instance))) return;
  if (ServiceSwitch serviceSwitch = SwitchOf(service))
    serviceSwitch(instance, on);
  else
    SwitchByInterface(service, instance, on);
}

// The configuration is consulted only for a held, local service. With "General\TaskQueue" set to
// false, the queue stays held but is not switched on.
void TqxMainboard::SwitchOnWhenConfigured(MainboardService service, const char* valuePath) {
  Ref<zb::IInterface> instance = Service(service);
  if (!instance || moduleRegister_->CheckProxyModule(instance)) return;
  if (!appConfig_->GetValue(valuePath, zb::Variant(true)).AsBool()) return;
  Switch(service, true, true);
}

void TqxMainboard::ActivateModules() {
  Fetch(MainboardService::GlobalFlagsManager);
  for (MainboardService service : {MainboardService::XmlRpcServer, MainboardService::TaskQueue,
                                   MainboardService::TaskScheduler, MainboardService::HRVexa})
    SwitchOnWhenConfigured(service, kServices[int(service)].configValue);
  // With localOnly false, a proxy is switched as well, unlike the four services above.
  Switch(MainboardService::TCPServer, true, false);
  if (!FrameworkDebugModeOn()) Switch(MainboardService::SVClient, true, false);
}

// The connections go down before the local services. The configuration is not asked, so a service
// that was switched on by other means is switched off too. TCPClient appears only here because it
// has just a log-off.
void TqxMainboard::DeactivateModules() {
  Switch(MainboardService::SVClient, false, false);
  Switch(MainboardService::TCPClient, false, false);
  Switch(MainboardService::TCPServer, false, false);
  for (MainboardService service : {MainboardService::XmlRpcServer, MainboardService::TaskQueue,
                                   MainboardService::TaskScheduler, MainboardService::HRVexa})
    Switch(service, false, true);
}

// ---- process-wide mainboard

Ref<IqxMainboard> Mainboard() {
  std::lock_guard<std::recursive_mutex> guard(MainboardProcess().mutex);
  if (!MainboardProcess().mainboard) CreateMainboard();
  return MainboardProcess().mainboard;
}

// Nothing reached from TqxMainboard::Create may call Mainboard() on this thread: the recursive
// mutex would let it in, it would find no board yet and start building another.
void CreateMainboard() {
  std::lock_guard<std::recursive_mutex> guard(MainboardProcess().mutex);
  if (MainboardProcess().mainboard) return;
  // Comes after the check for an existing board, so a board already built stays reachable while
  // the application terminates.
  zb::ZbAssert(!ApplicationTerminating());
  Ref<TqxMainboard> board = TqxMainboard::Create(MainboardProcess().options);
  MainboardProcess().files = board->Files();
  MainboardProcess().mainboard = board;
}

void SetMainboardOptions(const MainboardOptions& options) {
  std::lock_guard<std::recursive_mutex> guard(MainboardProcess().mutex);
  MainboardProcess().options = options;
}

Ref<IqxMainboard> InstallMainboard(const MainboardOptions& options) {
  // Called before this function locks the mutex; with the outer lock held, the old board would be
  // released under it after all.
  ResetMainboard();
  std::lock_guard<std::recursive_mutex> guard(MainboardProcess().mutex);
  MainboardProcess().options = options;
  CreateMainboard();
  return MainboardProcess().mainboard;
}

void ResetMainboard() {
  Ref<IqxMainboard> old;
  {
    std::lock_guard<std::recursive_mutex> guard(MainboardProcess().mutex);
    // Leaves the slot empty, so the next Mainboard() builds a new board from the stored options.
    old = std::move(MainboardProcess().mainboard);
  }
  // Released outside the lock: the log's destruction waits for its writer task.
}

bool MainboardExists() {
  std::lock_guard<std::recursive_mutex> guard(MainboardProcess().mutex);
  return bool(MainboardProcess().mainboard);
}

// Creation and reading happen under one lock, so the names returned belong to the board that is
// current at that moment.
MainboardFiles MainboardFileNames() {
  std::lock_guard<std::recursive_mutex> guard(MainboardProcess().mutex);
  if (!MainboardProcess().mainboard) CreateMainboard();
  return MainboardProcess().files;
}

// An existing board is not released by this; the flag blocks new ones and keeps a dying board from
// touching the global log.
void SetApplicationTerminating(bool terminating) { g_terminating.store(terminating); }

bool ApplicationTerminating() { return g_terminating.load(); }

// This and the two shortcuts below build the board when there is none, so code that may run after
// shut-down has to ask MainboardExists() first.
Ref<zb::IzbSettings> MainboardAppSettings() { return Mainboard()->AppSettings(); }

Ref<zb::IzbSettings> MainboardAppConfig() { return Mainboard()->AppConfig(); }

Ref<IqxLogFile> MainboardLogFile() { return Mainboard()->LogFile(); }

}  // namespace qx
