/*
 * Starts and stops the framework under one mutex and a started flag, and supplies the callbacks
 * through which the settings and the notifier reach the mainboard. Start-up only hands over
 * function pointers, so the board's data is read when a provider is called and not when it is
 * installed. Shut-down releases the mainboard first and then takes back the hooks, providers,
 * contexts and classes. The environment builders are plain functions without state of their own;
 * each call reads the current mainboard afresh.
 */
#include "framework/core/framework_startup.h"

#include <mutex>
#include <vector>

#include "classlib/base/defer.h"
#include "classlib/object/object_factory.h"
#include "framework/accounts/account_rights.h"
#include "framework/accounts/user_account.h"
#include "framework/callbacks/global_callbacks.h"
#include "framework/core/context_manager.h"
#include "framework/core/mainboard.h"
#include "framework/core/program_startup.h"
#include "framework/machine/machine_info.h"
#include "framework/notifier/event_notifier.h"
#include "framework/security/security_structure.h"
#include "framework/settings/config_secrets.h"
#include "framework/settings/global_settings.h"
#include "framework/settings/settings_objects.h"
#include "framework/values/value_objects.h"
#include "transport/transport_startup.h"

namespace qx {

namespace {

// Held for the whole of a start-up or shut-down, so a second caller waits until the first has
// finished. It is not recursive: no step run under it may call InitFramework or FiniFramework.
std::mutex g_startupMutex;
bool g_started = false;

// Registering and unregistering both use this list, so a class added here is covered in both
// directions.
std::vector<const zb::ClassInfo*> ValueClasses() {
  return {&TqxUserAccount::ClassType(), &TqxSecAccountRights::ClassType(),
          &TqxSecElements::ClassType(), &TqxSecClients::ClassType(),
          &TqxSecFields::ClassType(),   &TqxSecRecords::ClassType(),
          &TqxMachineInfo::ClassType(), &TqxPrintersList::ClassType(),
          &TqxPrinterInfo::ClassType()};
}

TqxSettingsEnvironment MainboardSettingsEnvironment() {
  Ref<IqxMainboard> board = Mainboard();
  const MainboardFiles files = MainboardFileNames();
  TqxSettingsEnvironment env;
  env.Config = board->AppConfig();
  env.IPAddress = board->MachineInfo()->GetIPAddress();
  env.DeveloperWorkstation = FrameworkDeveloperWorkstation();
  env.AppDir = files.programFolder;
  const AnsiString keyFile = ConfigKeyFileSetting();
  // A configured key file wins; an empty setting falls back to a name derived from the
  // configuration file's path.
  env.KeyFileName = keyFile.empty() ? KeyFileBeside(files.configFileName) : keyFile;
  env.BrandingKey = BrandingKeySetting();
  return env;
}

// Sends as the guest: a guest context of its own on this thread, the caller's back after.
void SendAlertAsGuest(const TqxAlertMessage& message) {
  // Checked before Mainboard() is called, because that call would otherwise build a new board just
  // to send an alert.
  zb::CheckCondition(MainboardExists(), "The framework is shut down");
  Ref<IqxContextManager> manager = Mainboard()->ContextManager();
  manager->PushThreadContext();
  // Runs on exceptions too, so a failed context creation or send still gives the thread its former
  // context back.
  zb::Defer pop([&] { manager->PopThreadContext(); });
  manager->CreateThreadContext("Guest@default", "", "", "");
  ContextEMailer()->SendMessage(message.To, message.From, message.Subject, message.Body);
}

TqxNotifierEnvironment MainboardNotifierEnvironment() {
  Ref<IqxMainboard> board = Mainboard();
  TqxNotifierEnvironment env;
  env.Config = board->AppConfig();
  // Evaluated at each call, so settings fetched after this environment was built are still found.
  // A missing board, settings service or e-mail information gives an empty domain.
  env.NotificationDomain = [] {
    Ref<IqxSettings> settings = MainboardExists() ? MainboardGlobalSettings() : nullptr;
    Ref<IqxEMailInfo> email = settings ? settings->GetEMailInfo() : nullptr;
    return email ? email->GetNotificationDomain() : AnsiString();
  };
  env.ProgramName = MainboardFileNames().programName;
  env.ComputerName = board->MachineInfo()->GetComputerName();
  env.SendAsGuest = &SendAlertAsGuest;
  // Asked when a send fails; a mainboard that is gone is not built again for that.
  env.Log = []() -> Ref<zb::ILogFile> {
    return MainboardExists() ? Ref<zb::ILogFile>(MainboardLogFile()) : nullptr;
  };
  return env;
}

}  // namespace

void InstallFrameworkProviders() {
  SetSettingsEnvironmentProvider(&MainboardSettingsEnvironment);
  SetNotifierEnvironmentProvider(&MainboardNotifierEnvironment);
  SetEventNotifierHooks({[]() -> Ref<zb::ILogFileCallback> { return TQxEventNotifier::Create(); },
                         [](const Ref<zb::ILogFileCallback>& notifier, bool active) {
                           zb::As<IQxEventNotifier>(notifier)->SetActive(active);
                         }});
}

void RegisterFrameworkModules(IqxModuleRegister& moduleRegister) {
  moduleRegister.RegisterModule(
      [](Ref<zb::IInterface>& instance) { instance = CreateGlobalSettings(); }, IqxSettings::IID,
      "Global Settings");
}

void AddFrameworkStartup(TqxProgramStartup& startup) {
  startup.AddLayer(&InitFramework, &FiniFramework);
  startup.PlaceModule(TqxModulePlace::GlobalCallbacks, &RegisterGlobalCallbacksModule);
  startup.PlaceModule(TqxModulePlace::GlobalSettings, &RegisterFrameworkModules);
}

void InitFramework() {
  std::lock_guard<std::mutex> guard(g_startupMutex);
  if (g_started) return;
  InitTransport();
  zb::ObjectFactory()->RegisterObjectTypes(ValueClasses());
  InitValueObjects();
  InitSettingsObjects();
  RegisterSecurityClasses();
  InitContexts();
  InstallFrameworkProviders();
  // Set last: if a step above throws, the flag stays false and the next call runs all the steps
  // again.
  g_started = true;
}

void FiniFramework() {
  std::lock_guard<std::mutex> guard(g_startupMutex);
  if (!g_started) return;
  // Goes first, while the contexts and classes that the board's members rely on are still
  // registered. This drops only the process's reference; a caller still holding one keeps the
  // board alive.
  ResetMainboard();
  SetEventNotifierHooks({});
  SetNotifierEnvironmentProvider(nullptr);
  SetSettingsEnvironmentProvider(nullptr);
  FiniContexts();
  UnregisterSecurityClasses();
  FiniSettingsObjects();
  FiniValueObjects();
  zb::ObjectFactory()->UnregisterObjectTypes(ValueClasses());
  g_started = false;
}

}  // namespace qx
