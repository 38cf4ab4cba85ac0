#pragma once
// The set-up that the data benchmarks share: one mainboard, a test broker on loopback with
// the fake database server on it, and a client connection whose context, "bench@dom", is the
// main thread's, with the database-access, data-access and time-source modules registered.
// A benchmark derives its world from it, registers further modules through the hook and
// starts (and stops) the layers' components in its own constructor (and destructor), which
// run inside this one's.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "classlib/test_files.h"
#include "client/proxies/time_source_proxy.h"
#include "client/tcp_client.h"
#include "data/access/data_access.h"
#include "data/access/thread_state.h"
#include "data/access/time_source.h"
#include "data/db_access_proxy.h"
#include "framework/core/context.h"
#include "framework/core/framework_startup.h"
#include "framework/core/mainboard.h"
#include "support/client/loopback_client.h"
#include "support/data/fake_db_server.h"
#include "support/framework/framework_fixture.h"
#include "support/transport/test_broker.h"

namespace qx::bench {

struct LoopbackDataWorld {
  using RegisterMore = std::function<void(IqxModuleRegister&)>;

  // `folderPrefix` names the temporary folder of the mainboard, `appName` its program;
  // `clients` are the fake server's client databases.
  LoopbackDataWorld(const std::string& folderPrefix, const std::string& appName,
                    std::initializer_list<int32_t> clients, const RegisterMore& registerMore = {})
      : folder(folderPrefix), server(clients) {
    InitFramework();
    board = test::InstallMainboardIn(folder, appName);
    zb::Ref<IqxModuleRegister> reg = board->ModuleRegister();
    server.ServeOnBroker(broker);
    client = test::NewLoopbackClient(broker.Port(), certificate.CertificateFile());
    test::RegisterClientConnection(*reg, client);
    RegisterDBAccessModule(*reg);
    RegisterDataAccessModule(*reg);
    RegisterTimeSourceModule(*reg);
    if (registerMore) registerMore(*reg);
    board->InitializeModules();
    context = board->ContextManager()->CreateThreadContext("bench@dom", "pw", "", "bench");
  }
  ~LoopbackDataWorld() {
    test::ReleaseLoopbackClient(client, context, *board->ContextManager());
    board = nullptr;
    ResetMainboard();
    broker.Stop();
    ResetMainThreadState();
  }
  // The fake server's own work: from now on the broker times every answer the server
  // makes, summed in ServerSeconds() (the floor a benchmark of a server round trip adds to
  // its raw baseline).
  void TimeServerWork() {
    broker.SetHandler(&test::TFakeDBServer::Serves, [this](const zb::Ref<IqxDatagram>& request) {
      const auto start = std::chrono::steady_clock::now();
      zb::Ref<IqxDatagram> answer = server.Handle(request);
      serverNs += (std::chrono::steady_clock::now() - start).count();
      return answer;
    });
  }
  double ServerSeconds() const { return double(serverNs.load()) * 1e-9; }

  LoopbackDataWorld(const LoopbackDataWorld&) = delete;
  LoopbackDataWorld& operator=(const LoopbackDataWorld&) = delete;

  zb::testfiles::TempFolder folder;
  zb::Ref<IqxMainboard> board;
  test::TestCertificate certificate;
  test::TestBroker broker{&certificate};
  test::TFakeDBServer server;
  zb::Ref<TqxTCPClient> client;
  zb::Ref<IqxContext> context;
  std::atomic<int64_t> serverNs{0};

 private:
  // The main thread's dates and flags as a new thread has them, so that the next world of
  // the program starts as in a process of its own (a check refresh leaves its date set).
  static void ResetMainThreadState() {
    SetThreadEffectiveDate(0);
    SetThreadFallbackDate(0);
    SetCascadeDeleting(false);
    SetShortfallIdleFlag(false);
    SetInPayrollCalculation(false);
    SetCheckCalcNestingFlag(false);
    SetInCheckTypeChange(false);
    SetInCheckCalculation(false);
    SetReservedCheckLineCount(0);
    SetLastReservedCheckLineNbr(0);
    SetMaxHoursCheckOn(false);
    SetSkipPayrollLockCheck(false);
  }
};

}  // namespace qx::bench
