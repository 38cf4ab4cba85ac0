// The Quintara program end to end in one process: the loopback test broker (TLS, one
// account) with the fake task queue as the server's queue, and the program's own start-up,
// log-in and main window, the password typed into the masked query by a scripted dialog
// service. Prints what it saw, one "key: value" line each, for the test to read.
//
// restart: once the window shows, the broker stops and a new one starts on its port (it
// knows no session); the status is refreshed and the window closed, as a clerk would.
// restart-refused: the same, but the new broker refuses every login.
//
//   quintara_e2e_peer login|wrong-password|restart|restart-refused
#include <QtCore/QCoreApplication>
#include <QtWidgets/QLabel>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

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

// Runs the application's events for the milliseconds, or until done() holds; whether it
// held in time (an event that blocks the window past the time makes it late).
bool QuintaraE2EPump(int milliseconds, const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 2 ? argv[1] : "";
  if (mode != "login" && mode != "wrong-password" && mode != "restart" &&
      mode != "restart-refused") {
    std::fprintf(stderr, "usage: %s login|wrong-password|restart|restart-refused\n", argv[0]);
    return 2;
  }
  const bool wrongPassword = mode == "wrong-password";
  const bool restart = mode == "restart" || mode == "restart-refused";
  qx::TQuintaraApplication app(argc, argv);
  qx::InitTransport();
  int status = 0;
  {
    qx::test::TestCertificate certificate;
    qx::test::TFakeTaskQueue fake;
    // The server's answers: its one account, the task queue and the authorisation (the
    // account as authorised, with its password, as a server gives it).
    auto serve = [&fake](qx::test::TestBroker& b, const char* password) {
      b.SetLogin("alice@dom", password);
      fake.ServeOnBroker(b);
      zb::Ref<zb::IzbListOfValues> authorisation = zb::Construct<zb::TzbListOfValues>();
      authorisation->AddValue("Result",
                              zb::Variant(qx::TqxUserAccount::Create("dom", "alice", "pw1")));
      authorisation->AddValue("AccountRights",
                              zb::Variant(qx::TqxSecAccountRights::Create("Clerk")));
      b.SetReply("Security.GetAuthorization", qx::test::BrokerReply::Result(authorisation));
    };
    qx::test::TestBroker broker(&certificate);
    serve(broker, "pw1");
    std::unique_ptr<qx::test::TestBroker> restarted;
    qx::TqxTCPClient* connection = nullptr;

    zb::Ref<zb::test::TScriptedDialogs> dialogs = zb::Construct<zb::test::TScriptedDialogs>();
    dialogs->Answer(zb::mrOk, wrongPassword ? "nope" : "pw1");
    zb::SetDialogService(dialogs);

    bool windowSeen = false;
    qx::TQuintaraRunHooks hooks;
    hooks.beforeLogin = [&certificate, &connection](qx::IqxTCPClient& client) {
      qx::MainboardAppSettings()->SetString("HideTipOfTheDay", "Y");
      if (auto* c = dynamic_cast<qx::TqxTCPClient*>(&client)) {
        c->SetEncryptionType(1);
        c->SetCertificateFile(certificate.CertificateFile());
        c->SetRestoreTimings({10, 200, 60000});
        connection = c;
      }
    };
    hooks.afterShow = [&] {
      windowSeen = true;
      if (restart) {
        qx::TMainPackageForm* form = qx::QtMainPackageForm();
        const zb::AnsiString lost = connection->GetSessionID();
        const int port = broker.Port();
        broker.Stop();
        QuintaraE2EPump(300, [] { return false; });  // connection errors meanwhile
        restarted = std::make_unique<qx::test::TestBroker>(&certificate, port);
        serve(*restarted, mode == "restart" ? "pw1" : "other");
        // Ended by the refusal, while the window went on with its events.
        const bool ended =
            QuintaraE2EPump(15000, [&] { return connection->GetSessionID() != lost; });
        std::printf("restore ended: %s\n", ended ? "yes" : "no");
        qx::QuintaraGUIInstance()->RefreshStatus();
        QuintaraE2EPump(2000, [] { return false; });
        std::printf("dialogs before exit: %zu\n", dialogs->shown.size());
        if (form) form->close();
        return;
      }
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
    if (restarted) restarted->Stop();
    if (restarted)
      std::printf("logins in all after the restart: %zu\n",
                  QuintaraE2ECount(*restarted, "Transport.Login"));
  }
  std::printf("exit: %d\n", status);
  std::fflush(stdout);
  return status;
}
