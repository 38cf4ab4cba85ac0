#include "framework/core/mainboard.h"

#include <atomic>
#include <mutex>

#include "classlib/util/basic_utils.h"
#include "framework/core/context_manager.h"
#include "platform/registry_store.h"

namespace qx {

using zb::Ref;

namespace {

struct ServiceEntry {
  zb::Guid iid;
  const char* configValue;  // the "General\..." switch of a local service, or nullptr
};

// In MainboardService order.
constexpr ServiceEntry kServices[kMainboardServiceCount] = {
    {zb::Guid::Parse("{B80EE91F-A4C4-48D4-BCAB-0483F75C1A37}"), nullptr},  // GlobalSettings
    {zb::Guid::Parse("{C3093F4C-2920-4921-8752-F671E53893BD}"), nullptr},  // TimeSource
    {zb::Guid::Parse("{5B01D782-89DC-47AB-94C2-E0BC8014A5E1}"), "General\\TaskQueue"},
    {zb::Guid::Parse("{84FA307B-207F-4D94-B960-E1337B266138}"), "General\\TaskScheduler"},
    {zb::Guid::Parse("{CA99B408-385F-41C5-BF5F-60E4FCB62453}"), nullptr},  // AsyncFunctions
    {zb::Guid::Parse("{30A78B5C-77F4-427B-A3FD-087183F55C39}"), "General\\API"},
    {zb::Guid::Parse("{D6E4D327-A602-4861-917D-6F776B71F2E8}"), nullptr},  // RASAccess
    {zb::Guid::Parse("{29644E10-FB14-4283-B7F4-D27D1B3690D1}"), "General\\HRVexa"},
    {zb::Guid::Parse("{936CC0AD-6707-47DD-A1C5-710EE835CE39}"), nullptr},  // VersionUpdateLocal
    {zb::Guid::Parse("{9740CFAA-7C53-42E8-9EA6-08D58BC6EA33}"), nullptr},  // VersionUpdateRemote
    {zb::Guid::Parse("{422BE415-0EE9-44C6-899D-255ED9BE16A8}"), nullptr},  // TCPClient
    {zb::Guid::Parse("{67664DB0-C95C-4801-A352-4C080FEFBD57}"), nullptr},  // TCPServer
    {zb::Guid::Parse("{A05D29E8-70A7-4759-AF6A-D9927714A3F0}"), nullptr},  // GlobalCallbacks
    {zb::Guid::Parse("{FBCE5C40-2670-4885-94A2-4C3B1271A63D}"), nullptr},  // SVClient
    {zb::Guid::Parse("{B305F9E8-74C0-4CF9-AAE8-CB316A34FAD0}"), nullptr},  // GlobalFlagsManager
};

// Process-wide state; built on first use and never destroyed.
struct ProcessState {
  std::recursive_mutex mutex;  // guards the members below; held while a mainboard is built
  Ref<IqxMainboard> mainboard;
  MainboardOptions options;
  ServiceSwitch switches[kMainboardServiceCount];
  std::function<bool()> debugModeSource;
};

ProcessState& Process() {
  static ProcessState* state = new ProcessState;
  return *state;
}

std::atomic<bool> g_terminating{false};

ServiceSwitch SwitchOf(MainboardService service) {
  std::lock_guard<std::recursive_mutex> guard(Process().mutex);
  return Process().switches[int(service)];
}

AnsiString WithSlash(AnsiString folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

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
  std::lock_guard<std::recursive_mutex> guard(Process().mutex);
  Process().switches[int(service)] = std::move(serviceSwitch);
}

void SetDebugModeSource(std::function<bool()> source) {
  std::lock_guard<std::recursive_mutex> guard(Process().mutex);
  Process().debugModeSource = std::move(source);
}

bool FrameworkDebugModeOn() {
  std::function<bool()> source;
  {
    std::lock_guard<std::recursive_mutex> guard(Process().mutex);
    source = Process().debugModeSource;
  }
  return source && source();
}

// ---- TqxMainboard

Ref<TqxMainboard> TqxMainboard::Create(const MainboardOptions& options) {
  Ref<TqxMainboard> board = zb::Construct<TqxMainboard>();
  board->Build(options);
  return board;
}

void TqxMainboard::Build(const MainboardOptions& options) {
  const AnsiString programFolder =
      options.programFolder.empty() ? zb::AppDir() : WithSlash(options.programFolder);
  const AnsiString programName =
      options.programName.empty() ? ProgramBaseName() : options.programName;
  const AnsiString configFolder =
      options.configFolder.empty() ? programFolder : WithSlash(options.configFolder);

  Ref<TqxLogFile> log = TqxLogFile::Create(programFolder + programName + ".log");
  logFile_ = log;
  zb::SetGlobalLogFile(log);

  Ref<zb::TzbSettingsINI> config = zb::TzbSettingsINI::Create(configFolder + "Quintara.cfg", "");
  appConfig_ = config;
  if (config->InMemory())
    log->AddEvent(4, "Mainboard", "Cannot create configuration file " + config->FileName(),
                  "Configuration values are kept in memory and are lost when the program ends.");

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
  if (!ApplicationTerminating() && logFile_ &&
      zb::Identity(zb::GlobalLogFile()) == zb::Identity(logFile_))
    zb::SetGlobalLogFile(nullptr);
}

Ref<zb::IInterface> TqxMainboard::Service(MainboardService service) {
  std::lock_guard<std::mutex> guard(servicesMutex_);
  return services_[int(service)];
}

void TqxMainboard::Fetch(MainboardService service) {
  Ref<zb::IInterface> instance = moduleRegister_->GetModule(MainboardServiceIID(service), true);
  std::lock_guard<std::mutex> guard(servicesMutex_);
  services_[int(service)].swap(instance);
}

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
  if (!instance || (localOnly && moduleRegister_->CheckProxyModule(instance))) return;
  if (ServiceSwitch serviceSwitch = SwitchOf(service)) serviceSwitch(instance, on);
}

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
  Switch(MainboardService::TCPServer, true, false);
  if (!FrameworkDebugModeOn()) Switch(MainboardService::SVClient, true, false);
}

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
  std::lock_guard<std::recursive_mutex> guard(Process().mutex);
  if (!Process().mainboard) CreateMainboard();
  return Process().mainboard;
}

void CreateMainboard() {
  std::lock_guard<std::recursive_mutex> guard(Process().mutex);
  if (Process().mainboard) return;
  zb::ZbAssert(!ApplicationTerminating());
  Process().mainboard = TqxMainboard::Create(Process().options);
}

void SetMainboardOptions(const MainboardOptions& options) {
  std::lock_guard<std::recursive_mutex> guard(Process().mutex);
  Process().options = options;
}

Ref<IqxMainboard> InstallMainboard(const MainboardOptions& options) {
  ResetMainboard();
  std::lock_guard<std::recursive_mutex> guard(Process().mutex);
  Process().options = options;
  CreateMainboard();
  return Process().mainboard;
}

void ResetMainboard() {
  Ref<IqxMainboard> old;
  {
    std::lock_guard<std::recursive_mutex> guard(Process().mutex);
    old = std::move(Process().mainboard);
  }
  // Released outside the lock: the log's destruction waits for its writer task.
}

bool MainboardExists() {
  std::lock_guard<std::recursive_mutex> guard(Process().mutex);
  return bool(Process().mainboard);
}

void SetApplicationTerminating(bool terminating) { g_terminating.store(terminating); }

bool ApplicationTerminating() { return g_terminating.load(); }

Ref<zb::IzbSettings> MainboardAppSettings() { return Mainboard()->AppSettings(); }

Ref<zb::IzbSettings> MainboardAppConfig() { return Mainboard()->AppConfig(); }

Ref<IqxLogFile> MainboardLogFile() { return Mainboard()->LogFile(); }

}  // namespace qx
