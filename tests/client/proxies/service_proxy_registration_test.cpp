// The service proxies as modules of the register.
#include <gtest/gtest.h>

#include "client/proxies/global_flags_proxy.h"
#include "client/proxies/misc_routines_proxy.h"
#include "client/proxies/payroll_proxies.h"
#include "client/proxies/rw_remote_engine_proxy.h"
#include "client/proxies/time_source_proxy.h"
#include "client/proxies/version_update_proxy.h"
#include "client/proxies/vmr_remote_proxy.h"
#include "support/client/fake_client.h"

namespace qx::test {
namespace {

const bool kServiceProxyRegistrationEnv = InstallFrameworkEnvironment();

class ServiceProxyModules : public ProxyFixture {};

// Each is known by its name and interface, a look-up makes a new proxy, and the register
// tells it is one; a context hands it out as its service.
TEST_F(ServiceProxyModules, RegisteredUnderTheirNames) {
  struct Case {
    void (*registerModule)(IqxModuleRegister&);
    const char* name;
    zb::Guid iid;
  } cases[] = {
      {&RegisterTimeSourceModule, "Time Source", IqxTimeSource::IID},
      {&RegisterGlobalFlagsManagerModule, "Global Flags Manager", IqxGlobalFlagsManager::IID},
      {&RegisterPayrollProcessingModule, "Payroll Processing Module", IqxPayrollProcessing::IID},
      {&RegisterPayrollCheckPrintingModule, "Payroll Check Printing", IqxPayrollCheckPrint::IID},
      {&RegisterRemoteMiscRoutinesModule, "Remote Misc Routines Proxy", IqxRemoteMiscRoutines::IID},
      {&RegisterVmrRemoteModule, "VMR Remote", IqxVmrRemote::IID},
      {&RegisterVersionUpdateRemoteModule, "Version Update Remote", IqxVersionUpdateRemote::IID},
      {&RegisterRWRemoteEngineModule, "RW Remote Module", IqxRWRemoteEngine::IID},
  };
  Ref<IqxModuleRegister> reg = board->ModuleRegister();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.registerModule(*reg);
    ASSERT_NE(reg->FindModuleByName(c.name), nullptr);
    EXPECT_EQ(reg->FindModuleByName(c.name)->GetModuleIID(), c.iid);
    Ref<zb::IInterface> a = reg->GetModule(c.iid, false);
    EXPECT_TRUE(reg->CheckProxyModule(a));
    EXPECT_NE(a.get(), reg->GetModule(c.iid, false).get());
    EXPECT_NE(context->GetService(c.iid), nullptr);
  }
}

}  // namespace
}  // namespace qx::test
