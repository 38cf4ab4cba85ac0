#pragma once
// The client's view of the server's version updates: the proxy of the server's
// "VersionUpdateRemote" module.

#include "client/proxies/service_proxy.h"
#include "framework/services/common_interfaces.h"

namespace qx {

// Each method is one request without "ClientID"; stateless.
class TqxVersionUpdateRemote : public TqxServiceProxy, public virtual IqxVersionUpdateRemote {
  ZB_INTERFACES(TqxServiceProxy, IqxVersionUpdateRemote)
 public:
  TqxVersionUpdateRemote() : TqxServiceProxy("VersionUpdateRemote", false) {}

  Ref<zb::IzbListOfValues> GetVersionInfo() override;
  // updateInfo is cleared first and set from the answer.
  bool Check(const Ref<zb::IzbParamsCollection>& appFileInfo,
             Ref<zb::IzbParamsCollection>& updateInfo) override;
  Ref<zb::IzbParamsCollection> GetUpdatePack(
      const Ref<zb::IzbParamsCollection>& appFileInfo) override;
};

// Registers the proxy (a new one per look-up) as "Version Update Remote".
void RegisterVersionUpdateRemoteModule(IqxModuleRegister& reg);

}  // namespace qx
