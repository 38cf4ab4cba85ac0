// The client connection as a module of the register.
#include "client/tcp_client.h"

#include <gtest/gtest.h>

#include "support/framework/framework_fixture.h"

namespace qx::test {
namespace {

// Checks the client connection through the module register: a registration yields a fresh, idle
// connection per request, and the mainboard holds one between initializing and deactivating its
// modules. The constant exists for its initializer, which runs at program start, before the tests.
const bool kTcpClientEnv = InstallFrameworkEnvironment();

class ClientConnectionModule : public FrameworkFixture {};

TEST_F(ClientConnectionModule, RegisteredAsQxTCPClientWithANewConnectionPerCall) {
  Ref<IqxModuleRegister> reg = board->ModuleRegister();
  RegisterClientConnectionModule(*reg);
  EXPECT_EQ(reg->FindModule(IqxTCPClient::IID)->GetModuleName(), "qxTCPClient");
  // Both references stay alive until the comparison. If the first object were released early, the
  // second could get the same address and the test would prove nothing.
  Ref<zb::IInterface> a = reg->GetModule(IqxTCPClient::IID, false);
  Ref<zb::IInterface> b = reg->GetModule(IqxTCPClient::IID, false);
  EXPECT_NE(a.get(), b.get());
  EXPECT_FALSE(reg->CheckProxyModule(a));
  Ref<IqxTrafficRecorder> recorder = zb::Supports<IqxTrafficRecorder>(a);
  // The queries below dereference the recorder, so a null has to end the test here.
  ASSERT_NE(recorder, nullptr);
  EXPECT_FALSE(recorder->GetRecording());
  EXPECT_EQ(recorder->GetRecordFile(), "");

  // The mainboard holds one and logs it off when the modules are switched off.
  board->InitializeModules();
  Ref<IqxTCPClient> held = board->HeldService<IqxTCPClient>();
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->GetSession(), nullptr);
  EXPECT_EQ(held->LastGoodHost(), "");
  board->DeactivateModules();
}

TEST_F(ClientConnectionModule, ALostSessionIsRestoredAfterASecondThenEveryFiveSecondsForAMinute) {
  TqxRestoreTimings timings = zb::Construct<TqxTCPClient>()->GetRestoreTimings();
  EXPECT_EQ(timings.firstDelayMs, 1000u);
  EXPECT_EQ(timings.retryDelayMs, 5000u);
  EXPECT_EQ(timings.giveUpMs, 60000u);
}

}  // namespace
}  // namespace qx::test
