#pragma once
// The client connection against the loopback test broker: a broker (with TLS), a client
// connection pointed at it with short restore waits, held by the test's mainboard as its
// client connection, and a context of "alice@dom" (password "pw1") whose progress texts
// are recorded.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "client/tcp_client.h"
#include "framework/core/context.h"
#include "support/client/fake_client.h"
#include "support/transport/test_broker.h"

namespace qx::test {

// Context callbacks that keep every progress text.
class TRecordingCallbacks : public zb::TInterfacedObject, public virtual IqxContextCallbacks {
  ZB_INTERFACES(zb::TInterfacedObject, IqxContextCallbacks)
 public:
  void StartWait(const AnsiString& text, int32_t) override { Add("start:" + text); }
  void UpdateWait(const AnsiString& text, int32_t, int32_t) override { Add(text); }
  void EndWait() override {}
  void AsyncCallReturn(const AnsiString&, const Ref<zb::IzbListOfValues>&) override {}
  std::vector<std::string> Texts();
  // The hosts whose connection was begun, in order.
  std::vector<std::string> HostsTried();

 private:
  void Add(const std::string& text);
  std::mutex lock_;
  std::vector<std::string> texts_;
};

// A client connection that notes every state its sessions pass through, so that a wait for
// a state wakes on the change itself and sees a state that lasted only a moment (a lost
// session that its restore brings back at once).
class TWatchedTCPClient : public TqxTCPClient {
 public:
  // Waits (bounded) until the current session is in the state, or has been in it since
  // the call; false when it never was.
  bool WaitForSessionState(TqxSessionState state, std::chrono::milliseconds bound);

 protected:
  Ref<IqxDatagramDispatcher> CreateDispatcher() override;

 private:
  struct StateLog {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::pair<std::string, TqxSessionState>> states;  // session ID, state
  };
  class TDispatcher;
  std::shared_ptr<StateLog> log_ = std::make_shared<StateLog>();
};

class ClientBrokerFixture : public ContextFixture {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A new client connection for the broker (type 1, the broker's port, host 127.0.0.1).
  Ref<TWatchedTCPClient> NewClient();
  // Waits (bounded) until the client's session is in the state or has been in it since
  // the call; false when it never was.
  bool WaitForSessionState(TqxSessionState state);
  // A request of the made-up method with one parameter.
  static Ref<IqxDatagram> Request(const AnsiString& method);
  // Registers the "DB Access" module: TFakeDBAccess unless a fixture brings its own.
  virtual void RegisterDBAccess(IqxModuleRegister& reg);

  TestCertificate certificate;
  TestBroker broker{&certificate};
  Ref<TqxTCPClient> client;
  Ref<IqxContext> context;
  Ref<TRecordingCallbacks> progress;
};

}  // namespace qx::test
