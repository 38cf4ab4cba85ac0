#include "support/client/client_broker_fixture.h"

#include <chrono>
#include <thread>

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

Ref<TqxTCPClient> ClientBrokerFixture::NewClient() {
  Ref<TqxTCPClient> c = NewLoopbackClient(broker.Port(), certificate.CertificateFile());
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
  ReleaseLoopbackClient(client, context, *manager);
  ContextFixture::TearDown();  // the mainboard lets go of the client connection
  broker.Stop();
}

bool ClientBrokerFixture::WaitForSessionState(TqxSessionState state) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    Ref<IqxSession> session = client->GetSession();
    if (session && session->GetState() == state) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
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
