// A stand-in Request Broker to try the monitor or the client on one machine. Runs until
// interrupted (Ctrl+C or SIGTERM).
//
// For the monitor (default): listens on 127.0.0.1 on the monitor's ports (9500, 9504 and
// 9901, or the ports given with --port) and answers with fixed figures: 3 users of which 2
// have executing requests, request processors connected Y, N, Y, and task requests 2, 0 and
// 5; every other request is answered with an empty result. With --flood N the broker sends
// N requests of its own on the session after it answers each login (a hostile broker).
//
// For the client (--client): listens on the client's port (9500, or the ports given with
// --port) as the stand-in server of support/tasks/client_trial_server.h: the accounts
// clerk/clerk and admin/admin (a queue administrator), a task queue with tasks of every type
// in every state, and the database tables the main window and the frames load.
//
//   test_broker_peer [--port N]... [--flood N]
//   test_broker_peer --client [--port N]...
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dictionary/databases.h"
#include "monitor_fixture.h"
#include "support/tasks/client_trial_server.h"
#include "support/transport/port_forwarder.h"
#include "tasks/engine/ach_engine_tasks.h"
#include "tasks/types/task_types.h"
#include "transport/transport_startup.h"

using namespace qx::monitor::test;

namespace {

// The monitor's figures on the broker.
void AnswerForTheMonitor(qx::test::TestBroker& broker, int flood) {
  using zb::Variant;
  broker.SetReply(
      "RBController.GetUsersPoolStatus",
      BrokerReply::Value("Result", Variant(UsersPool({Variant(1), Variant(0), Variant(4)}))));
  broker.SetReply("RBController.GetRPPoolStatus",
                  BrokerReply::Value("Result", Variant(RPPool({"Y", "N", "Y"}))));
  broker.SetReply("RBController.GetSystemStatus",
                  BrokerReply::Value("Result", Variant(SystemStatus({2, 0, 5}))));
  if (flood > 0) broker.SetReply("Transport.Login", BrokerReply::Flood(flood));
}

// Forwards each port to the broker and waits for Ctrl+C or SIGTERM; 1 when a port cannot
// be used.
int ServeUntilStopped(qx::test::TestBroker& broker, const std::vector<int>& ports,
                      const sigset_t& stop, const std::string& notes) {
  int status = 0;
  std::vector<std::unique_ptr<qx::test::PortForwarder>> forwarders;
  for (int port : ports) {
    forwarders.push_back(std::make_unique<qx::test::PortForwarder>());
    if (!forwarders.back()->Start(port, broker.Port())) {
      std::fprintf(stderr, "port %d cannot be used\n", port);
      status = 1;
    }
  }
  if (status == 0) {
    std::printf("test broker listening on 127.0.0.1:");
    for (size_t i = 0; i < ports.size(); ++i) std::printf(i ? ", %d" : "%d", ports[i]);
    std::printf("\n%spress Ctrl+C to stop\n", notes.c_str());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
  }
  for (auto& f : forwarders) f->Stop();
  broker.Stop();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> ports;
  int flood = 0;
  bool client = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      ports.push_back(std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--flood") == 0 && i + 1 < argc) {
      flood = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--client") == 0) {
      client = true;
    } else {
      std::fprintf(stderr,
                   "usage: %s [--port N]... [--flood N]\n       %s --client [--port N]...\n",
                   argv[0], argv[0]);
      return 2;
    }
  }
  if (ports.empty()) ports = client ? std::vector<int>{9500} : std::vector<int>{9500, 9504, 9901};

  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // before any thread starts

  qx::InitTransport();
  int status = 0;
  {
    TestCertificate certificate;
    if (client) {
      qx::InitDictionary();
      qx::RegisterTaskTypes();
      qx::RegisterEngineTaskTypes();
      qx::test::TClientTrialServer server(&certificate);
      server.Broker().SetRecordParams(false);
      std::string accounts = "accounts:";
      for (const qx::test::ClientTrialAccount& a : qx::test::kClientTrialAccounts)
        accounts +=
            std::string(" ") + a.user + " (password " + a.password + ", " + a.rightsName + ")";
      status = ServeUntilStopped(server.Broker(), ports, stop,
                                 accounts +
                                     "\nTLS certificate (copy it as cert.pem beside Quintara for a "
                                     "port other than 9500): " +
                                     certificate.CertificateFile() + "\n");
      qx::UnregisterEngineTaskTypes();
      qx::UnregisterTaskTypes();
      qx::FiniDictionary();
    } else {
      TestBroker broker(&certificate);
      AnswerForTheMonitor(broker, flood);
      status = ServeUntilStopped(
          broker, ports, stop,
          "TLS certificate (copy it as cert.pem beside QuintaraMonitor for -rr): " +
              certificate.CertificateFile() + "\n");
    }
  }
  qx::FiniTransport();
  return status;
}
