// A stand-in Request Broker to try the monitor on one machine. Listens on 127.0.0.1 on the
// monitor's ports (9500, 9504 and 9901, or the ports given with --port) and answers with
// fixed figures: 3 users of which 2 have executing requests, request processors connected
// Y, N, Y, and task requests 2, 0 and 5; every other request is answered with an empty
// result. With --flood N the broker sends N requests of its own on the session after it
// answers each login (a hostile broker). Runs until interrupted.
//
//   test_broker_peer [--port N]... [--flood N]
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "monitor_fixture.h"
#include "support/transport/port_forwarder.h"
#include "transport/transport_startup.h"

using namespace qx::monitor::test;

int main(int argc, char** argv) {
  std::vector<int> ports;
  int flood = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      ports.push_back(std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--flood") == 0 && i + 1 < argc) {
      flood = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--port N]... [--flood N]\n", argv[0]);
      return 2;
    }
  }
  if (ports.empty()) ports = {9500, 9504, 9901};

  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // before any thread starts

  qx::InitTransport();
  int status = 0;
  {
    TestCertificate certificate;
    TestBroker broker(&certificate);
    using zb::Variant;
    broker.SetReply(
        "RBController.GetUsersPoolStatus",
        BrokerReply::Value("Result", Variant(UsersPool({Variant(1), Variant(0), Variant(4)}))));
    broker.SetReply("RBController.GetRPPoolStatus",
                    BrokerReply::Value("Result", Variant(RPPool({"Y", "N", "Y"}))));
    broker.SetReply("RBController.GetSystemStatus",
                    BrokerReply::Value("Result", Variant(SystemStatus({2, 0, 5}))));
    if (flood > 0) broker.SetReply("Transport.Login", BrokerReply::Flood(flood));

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
      std::printf("\nTLS certificate (copy it as cert.pem beside QuintaraMonitor for -rr): %s\n",
                  certificate.CertificateFile().c_str());
      std::printf("press Ctrl+C to stop\n");
      std::fflush(stdout);
      int signal = 0;
      sigwait(&stop, &signal);
    }
    for (auto& f : forwarders) f->Stop();
    broker.Stop();
  }
  qx::FiniTransport();
  return status;
}
