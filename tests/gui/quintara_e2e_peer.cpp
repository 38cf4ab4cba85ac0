// The Quintara program end to end in one process: the loopback test broker (TLS, one
// account) with the fake task queue as the server's queue, and the program's own start-up,
// log-in and main window, the password typed into the masked query by a scripted dialog
// service. Prints what it saw, one "key: value" line each, for the test to read.
//
//   quintara_e2e_peer login|wrong-password
#include <QtCore/QCoreApplication>
#include <QtWidgets/QLabel>
#include <cstdio>
#include <cstring>
#include <string>

#include "client/tcp_client.h"
#include "framework/accounts/account_rights.h"
#include "framework/accounts/user_account.h"
#include "framework/core/mainboard.h"
#include "gui/app/qt_quintara_gui.h"
#include "gui/app/quintara_program.h"
#include "gui/forms/main_package_form.h"
#include "support/classlib/scripted_dialogs.h"
#include "support/tasks/fake_task_queue.h"
#include "support/tasks/test_task_types.h"
#include "support/transport/test_broker.h"
#include "tasks/task_model.h"
#include "transport/transport_startup.h"

namespace {

size_t QuintaraE2ECount(qx::test::TestBroker& broker, const char* method) {
  size_t n = 0;
  for (const std::string& m : broker.Methods()) n += m == method;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s login|wrong-password\n", argv[0]);
    return 2;
  }
  const bool wrongPassword = std::strcmp(argv[1], "wrong-password") == 0;
  qx::TQuintaraApplication app(argc, argv);
  qx::InitTransport();
  int status = 0;
  {
    qx::test::TestCertificate certificate;
    qx::test::TestBroker broker(&certificate);
    broker.SetLogin("alice@dom", "pw1");
    qx::test::TFakeTaskQueue fake;
    fake.ServeOnBroker(broker);
    zb::Ref<zb::IzbListOfValues> authorisation = zb::Construct<zb::TzbListOfValues>();
    authorisation->AddValue("Result", zb::Variant(qx::TqxUserAccount::Create("dom", "alice", "")));
    authorisation->AddValue("AccountRights", zb::Variant(qx::TqxSecAccountRights::Create("Clerk")));
    broker.SetReply("Security.GetAuthorization", qx::test::BrokerReply::Result(authorisation));

    zb::Ref<zb::test::TScriptedDialogs> dialogs = zb::Construct<zb::test::TScriptedDialogs>();
    dialogs->Answer(zb::mrOk, wrongPassword ? "nope" : "pw1");
    zb::SetDialogService(dialogs);

    bool windowSeen = false;
    qx::TQuintaraRunHooks hooks;
    hooks.beforeLogin = [&certificate](qx::IqxTCPClient& client) {
      qx::MainboardAppSettings()->SetString("HideTipOfTheDay", "Y");
      if (auto* c = dynamic_cast<qx::TqxTCPClient*>(&client)) {
        c->SetEncryptionType(1);
        c->SetCertificateFile(certificate.CertificateFile());
      }
    };
    hooks.afterShow = [&] {
      windowSeen = true;
      qx::test::RegisterTestTaskTypes();
      zb::Ref<qx::IqxTaskQueue> queue = qx::MainboardTaskQueue();
      zb::Ref<qx::TqxQuintaraGUI> gui = qx::QuintaraGUIInstance();
      zb::Ref<qx::IqxTask> plain = queue->CreateTask(qx::test::kTestTaskType, false);
      queue->AddTask(plain);
      zb::Ref<qx::IqxTask> printable = queue->CreateTask(qx::test::kTestPrintableTaskType, false);
      gui->AddTaskToQueue(printable, false);
      fake.SetTaskState(printable->GetID(), qx::kTaskFinished, "Finished successfully");
      gui->RefreshStatus();
      QCoreApplication::sendPostedEvents();
      qx::TMainPackageForm* form = qx::QtMainPackageForm();
      std::printf("queue panel: %s\n", form ? form->QueuePanelText().c_str() : "(no window)");
      std::printf("status bar: %s\n",
                  form ? form->QueuePanel()->text().toStdString().c_str() : "(no window)");
      size_t before = QuintaraE2ECount(broker, "TaskQueue.GetTask");
      for (int i = 0; i < 2; ++i) {
        try {
          gui->OnTaskFinished(printable->GetID());
        } catch (const std::exception& e) {
          std::printf("print error: %s\n", e.what());
        }
      }
      std::printf("printed: %zu\n", QuintaraE2ECount(broker, "TaskQueue.GetTask") - before);
      if (form) form->close();
    };
    status = qx::RunQuintara({"--host", "127.0.0.1", "--port", std::to_string(broker.Port()),
                              "--user", "alice", "--domain", "dom"},
                             hooks);
    std::printf("window: %s\n", windowSeen ? "yes" : "no");
    for (const std::string& shown : dialogs->shown) std::printf("dialog: %s\n", shown.c_str());
    std::printf("logged in: %zu\n", QuintaraE2ECount(broker, "Security.GetAuthorization"));
    zb::SetDialogService(nullptr);
    broker.Stop();
  }
  std::printf("exit: %d\n", status);
  std::fflush(stdout);
  return status;
}
