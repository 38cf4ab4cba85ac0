/*
 * Turns the command line into connection settings and takes the client through module
 * registration, log-in, the event loop and shut-down. A command line that is not understood ends
 * the run before anything is installed. Later failures inside the guarded part show their message
 * and fall through to the same log-off and clean-up that a normal exit uses.
 */
#include "gui/app/quintara_program.h"

#include <QtCore/QTimer>

#include "classlib/runtime/dialog_service.h"
#include "client/client_startup.h"
#include "data/data_access_startup.h"
#include "data/utils/message_dialog.h"
#include "framework/core/framework_startup.h"
#include "framework/core/mainboard.h"
#include "framework/core/program_startup.h"
#include "gui/app/qt_quintara_gui.h"
#include "gui/models/module/quintara_gui.h"
#include "reportwriter/rw_startup.h"
#include "tasks/tasks_startup.h"
#include "widgets/qt_application_host.h"
#include "widgets/show_message.h"

namespace qx {

TQuintaraArguments ParseQuintaraArguments(const std::vector<std::string>& args) {
  TQuintaraArguments out;
  for (size_t i = 0; i < args.size(); ++i) {
    // An option takes the next argument whatever it looks like: "--host --port 9500" makes
    // "--port" the host and then fails at "9500". A repeated option keeps its last value.
    const std::string& a = args[i];
    zb::AnsiString* target = a == "--host"     ? &out.host
                             : a == "--port"   ? &out.port
                             : a == "--user"   ? &out.user
                             : a == "--domain" ? &out.domain
                                               : nullptr;
    // Covers both an unknown word and an option at the end with no value after it.
    if (!target || i + 1 >= args.size()) {
      out.error = "Usage: Quintara [--host HOST] [--port PORT] [--user USER] [--domain DOMAIN]";
      return out;
    }
    *target = args[++i];
  }
  return out;
}

int RunQuintara(const std::vector<std::string>& args, const TQuintaraRunHooks& hooks) {
  TQuintaraArguments a = ParseQuintaraArguments(args);
  if (!a.error.empty()) {
    QxShowError(a.error);
    return 2;
  }
  InstallQtQuintaraGUI();
  TqxProgramStartup startup;
  startup.PlaceModule(TqxModulePlace::QuintaraGUI, [](IqxModuleRegister& reg) {
    reg.RegisterModule(
        [](Ref<zb::IInterface>& out) { out = Ref<IqxQuintaraGUI>(QuintaraGUIInstance()); },
        IqxQuintaraGUI::IID, "Quintara GUI");
  });
  startup.PlaceModule(TqxModulePlace::ContextCallbacks, [](IqxModuleRegister& reg) {
    reg.RegisterModule(
        [](Ref<zb::IInterface>& out) { out = Ref<IqxContextCallbacks>(QuintaraGUIInstance()); },
        IqxContextCallbacks::IID, "Context Callbacks");
  });
  AddFrameworkStartup(startup);
  AddClientStartup(startup);
  AddDataAccessStartup(startup);
  AddTasksStartup(startup);
  AddReportWriterStartup(startup);
  int status = 0;
  Ref<IqxTCPClient> client;
  try {
    startup.Start();
    Ref<IqxMainboard> board = Mainboard();
    board->InitializeModules();
    Ref<zb::IzbSettings> config = board->AppConfig();
    // The configuration is read only for what the command line left empty.
    if (a.host.empty())
      a.host = config->GetValue("Misc\\Network\\Host", zb::Variant(zb::AnsiString("127.0.0.1")))
                   .AsString();
    if (a.port.empty())
      a.port =
          config->GetValue("Misc\\Network\\Port", zb::Variant(zb::AnsiString("9500"))).AsString();
    client = board->HeldService<IqxTCPClient>();
    if (!client) throw zb::Exception("No client connection");
    client->SetHost(a.host);
    client->SetPort(a.port);
    if (hooks.beforeLogin) hooks.beforeLogin(*client);
    Ref<zb::IzbDialogService> dialogs = zb::DialogService();
    zb::AnsiString password;
    // The name is asked for only when none was given, and cancelling it skips the password query.
    // Either cancellation ends in the handler below with status 1.
    if ((a.user.empty() && !dialogs->InputQuery("Quintara", "User name:", a.user, false)) ||
        !dialogs->InputQuery("Quintara", "Password for " + a.user + ":", password, true))
      throw zb::Exception("Log-in cancelled");
    zb::AnsiString who = a.domain.empty() ? a.user : a.user + "@" + a.domain;
    board->ContextManager()->CreateThreadContext(who, password, "", "Quintara");
    password.assign(password.size(), '\0');
    Ref<IqxQuintaraGUI> gui = QuintaraGUIInstance();
    gui->CreateMainForm();
    // The zero timer fires only once exec() below processes events, so the hook finds the loop
    // running.
    if (hooks.afterShow) QTimer::singleShot(0, hooks.afterShow);
    QApplication::exec();
    gui->DestroyMainForm();
  } catch (const std::exception& e) {
    QxShowError(e.what());
    status = 1;
  }
  // Also reached after a failed start or log-in, when the client may still be null. An error in
  // the log-off is dropped so that the remaining shut-down steps run.
  try {
    if (client) client->Logoff();
  } catch (...) {
  }
  ReleaseQuintaraGUI();
  Mainboard()->ContextManager()->ClearThreadContext();
  startup.Finish();
  return status;
}

}  // namespace qx
