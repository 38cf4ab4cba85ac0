/*
 * Stands in for the client connection so that proxies can be tested without a network. SendRequest
 * keeps each datagram and then asks the script for an answer; tests read the kept requests back
 * through Requests and LastParams. Shared members are copied in or out under one mutex. The
 * fixture registers one such client as a module and creates the test's context once the modules
 * are initialized.
 */
#include "support/client/fake_client.h"

#include "framework/core/context.h"
#include "transport/datagram_dispatcher.h"

namespace qx::test {

Ref<IqxDatagram> TFakeTCPClient::SendRequest(const Ref<IqxDatagram>& datagram) {
  Script script;
  {
    std::lock_guard<std::mutex> guard(lock_);
    requests_.push_back(datagram);
    // The copy lets the script run after the lock is dropped. It may call back into this client,
    // for instance Requests or SetScript, which would lock the same non-recursive mutex again.
    script = script_;
  }
  Ref<IqxDatagram> answer = script ? script(datagram) : nullptr;
  // Covers both a missing script and one that returned null.
  if (!answer) answer = TqxDatagram::CreateResponse(datagram->GetHeader());
  // The request is already recorded when this raises, so a test can inspect a failed call too.
  if (answer->HasError()) RaiseResponseError(answer);
  return answer;
}

Ref<IqxSession> TFakeTCPClient::GetSession() {
  std::lock_guard<std::mutex> guard(lock_);
  return session_;
}

AnsiString TFakeTCPClient::LastGoodHost() {
  std::lock_guard<std::mutex> guard(lock_);
  return lastGoodHost_;
}

void TFakeTCPClient::SetSession(const Ref<IqxSession>& session, const AnsiString& lastGoodHost) {
  std::lock_guard<std::mutex> guard(lock_);
  session_ = session;
  lastGoodHost_ = lastGoodHost;
}

AnsiString TFakeTCPClient::GetHost() {
  std::lock_guard<std::mutex> guard(lock_);
  return host_;
}

void TFakeTCPClient::SetHost(const AnsiString& host) {
  std::lock_guard<std::mutex> guard(lock_);
  host_ = host;
}

Ref<IqxDatagramDispatcher> TFakeTCPClient::GetDispatcher() {
  std::lock_guard<std::mutex> guard(lock_);
  return dispatcher_;
}

void TFakeTCPClient::SetDispatcher(const Ref<IqxDatagramDispatcher>& dispatcher) {
  std::lock_guard<std::mutex> guard(lock_);
  dispatcher_ = dispatcher;
}

void TFakeTCPClient::SetScript(Script script) {
  std::lock_guard<std::mutex> guard(lock_);
  script_ = std::move(script);
}

void TFakeTCPClient::AnswerWith(std::initializer_list<std::pair<AnsiString, zb::Variant>> values) {
  // An initializer list does not own its elements, and the script runs after the caller's list is
  // gone, so it captures a vector.
  std::vector<std::pair<AnsiString, zb::Variant>> copy(values);
  SetScript([copy](const Ref<IqxDatagram>& request) -> Ref<IqxDatagram> {
    Ref<TqxDatagram> answer = TqxDatagram::CreateResponse(request->GetHeader());
    for (const auto& [name, value] : copy) answer->GetParams()->AddValue(name, value);
    return answer;
  });
}

std::vector<Ref<IqxDatagram>> TFakeTCPClient::Requests() {
  std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}

std::vector<WireParam> TFakeTCPClient::LastParams() {
  std::vector<WireParam> out;
  std::vector<Ref<IqxDatagram>> requests = Requests();
  // An empty result means either no request yet or a last request without parameters.
  if (requests.empty()) return out;
  Ref<zb::IzbListOfValues> params = requests.back()->GetParams();
  for (int32_t i = 0; i < params->GetCount(); ++i) {
    Ref<zb::IzbNamedValue> v = params->GetItem(i);
    out.push_back({v->GetName(), uint16_t(v->GetValue().VarType())});
  }
  return out;
}

void ProxyFixture::SetUp() {
  ContextFixture::SetUp();
  client = zb::Construct<TFakeTCPClient>();
  // The lambda below hands out this one object on every call, so the client a proxy reaches is the
  // one the test scripts. It holds its own reference, which outlasts the reset of `client` in
  // TearDown.
  Ref<TFakeTCPClient> instance = client;
  Ref<IqxModuleRegister> reg = board->ModuleRegister();
  reg->RegisterModule([instance](Ref<zb::IInterface>& out) { out = instance; }, IqxTCPClient::IID,
                      "qxTCPClient");
  RegisterDBAccess(*reg);
  board->InitializeModules();
  context = manager->CreateThreadContext("alice@dom", "pw1", "", "proxy test");
}

void ProxyFixture::TearDown() {
  // The context is held here and set for the thread in the manager; both are cleared before the
  // base class tears down.
  context = nullptr;
  manager->SetThreadContext(nullptr);
  client = nullptr;
  ContextFixture::TearDown();
}

Ref<IqxDBAccess> ProxyFixture::DBAccess() { return ContextService<IqxDBAccess>(); }

void ProxyFixture::RegisterDBAccess(IqxModuleRegister& reg) {
  // Builds a new service on every call, each with its own current client number starting at 0.
  reg.RegisterModule([](Ref<zb::IInterface>& out) { out = zb::Construct<TFakeDBAccess>(); },
                     IqxDBAccess::IID, "DB Access");
}

}  // namespace qx::test
