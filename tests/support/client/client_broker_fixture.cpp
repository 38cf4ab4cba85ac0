/*
 * Runs a client connection against a loopback broker and lets a test wait for its session states.
 * The client's dispatcher writes each state change to a log it shares with the client and wakes
 * the waiters; the wait checks that log as well as the live session. SetUp registers the modules,
 * initializes them and then creates the context whose progress texts are recorded.
 */
#include "support/client/client_broker_fixture.h"

#include "client/client_dispatcher.h"
#include "support/client/loopback_client.h"

namespace qx::test {

void TRecordingCallbacks::Add(const std::string& text) {
  std::lock_guard<std::mutex> guard(lock_);
  texts_.push_back(text);
}

std::vector<std::string> TRecordingCallbacks::Texts() {
  std::lock_guard<std::mutex> guard(lock_);
  return texts_;
}

std::vector<std::string> TRecordingCallbacks::HostsTried() {
  const std::string marker = "Establishing connection to ";
  std::vector<std::string> hosts;
  for (const std::string& t : Texts())
    if (size_t at = t.find(marker); at != std::string::npos)
      hosts.push_back(t.substr(at + marker.size()));
  return hosts;
}

// Notes the state a session leaves and the one it enters, then reacts as the client does.
class TWatchedTCPClient::TDispatcher : public TqxClientDatagramDispatcher {
 public:
  // Shared ownership keeps the log alive for a dispatcher that outlives its client. It must be set
  // before the first state change, as it is used unchecked.
  std::shared_ptr<StateLog> log;
  void SessionStateChanged(const Ref<IqxSession>& session, TqxSessionState oldState) override {
    // Read before the log's lock: the session's own locks come first.
    const std::string id = session->GetSessionID();
    const TqxSessionState state = session->GetState();
    {
      std::lock_guard<std::mutex> guard(log->lock);
      // The old state goes in too: a wait that began in that state but read the session only after
      // the change still finds it here.
      log->states.emplace_back(id, oldState);
      log->states.emplace_back(id, state);
    }
    log->changed.notify_all();
    TqxClientDatagramDispatcher::SessionStateChanged(session, oldState);
  }
};

Ref<IqxDatagramDispatcher> TWatchedTCPClient::CreateDispatcher() {
  Ref<TDispatcher> dispatcher = zb::Construct<TDispatcher>();
  dispatcher->log = log_;
  dispatcher->SetSessionTimeout(-1);  // as the client's own
  return dispatcher;
}

bool TWatchedTCPClient::WaitForSessionState(TqxSessionState state,
                                            std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  std::unique_lock<std::mutex> guard(log_->lock);
  // Entries before this index are older than the call and must not satisfy the wait.
  const size_t start = log_->states.size();
  for (;;) {
    // The session is read without the log's lock: a change meanwhile is in the log.
    guard.unlock();
    Ref<IqxSession> session = GetSession();
    const bool now = session && session->GetState() == state;
    const std::string id = GetSessionID();
    guard.lock();
    if (now) return true;
    const size_t seen = log_->states.size();
    // With start 4 and seen 6, entries 4 and 5 are checked. A seventh entry makes the size differ
    // from `seen` and starts another round, which scans from 4 again because the session ID may be
    // a different one by then. Scan and wait share one hold of the lock, so no entry slips in
    // between unnoticed.
    for (size_t i = start; i < seen; ++i)
      if (log_->states[i] == std::make_pair(id, state)) return true;
    if (!log_->changed.wait_until(guard, deadline, [&] { return log_->states.size() != seen; }))
      return false;
  }
}

Ref<TWatchedTCPClient> ClientBrokerFixture::NewClient() {
  Ref<TWatchedTCPClient> c = zb::Construct<TWatchedTCPClient>();
  ConfigureLoopbackClient(*c, broker.Port(), certificate.CertificateFile());
  c->SetRestoreTimings({10, 20, 2000});
  return c;
}

void ClientBrokerFixture::SetUp() {
  ContextFixture::SetUp();
  client = NewClient();
  Ref<IqxModuleRegister> reg = board->ModuleRegister();
  RegisterClientConnection(*reg, client);
  RegisterDBAccess(*reg);
  board->InitializeModules();
  context = manager->CreateThreadContext("alice@dom", "pw1", "", "client test");
  progress = zb::Construct<TRecordingCallbacks>();
  context->SetCallbacks(progress);
}

void ClientBrokerFixture::TearDown() {
  // The broker is stopped last, so it is still there while the client and context are released.
  ReleaseLoopbackClient(client, context, *manager);
  ContextFixture::TearDown();  // the mainboard lets go of the client connection
  broker.Stop();
}

bool ClientBrokerFixture::WaitForSessionState(TqxSessionState state) {
  // `client` has the base type, so a fixture that put another kind of client there gets false at
  // once instead of a wait of up to 20 seconds.
  auto* watched = dynamic_cast<TWatchedTCPClient*>(client.get());
  return watched && watched->WaitForSessionState(state, std::chrono::seconds(20));
}

void ClientBrokerFixture::RegisterDBAccess(IqxModuleRegister& reg) {
  reg.RegisterModule([](Ref<zb::IInterface>& out) { out = zb::Construct<TFakeDBAccess>(); },
                     IqxDBAccess::IID, "DB Access");
}

Ref<IqxDatagram> ClientBrokerFixture::Request(const AnsiString& method) {
  Ref<TqxDatagram> request = TqxDatagram::Create(method);
  request->GetParams()->AddValue("N", zb::Variant(int32_t{1}));
  return request;
}

}  // namespace qx::test
