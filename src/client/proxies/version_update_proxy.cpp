/*
 * Passes version queries to the server and returns the objects found in the answers. Each call
 * builds its request, waits for the reply and casts the named value to the declared interface, so
 * an absent object comes back as nil.
 */
#include "client/proxies/version_update_proxy.h"

namespace qx {

Ref<zb::IzbListOfValues> TqxVersionUpdateRemote::GetVersionInfo() {
  return Call("GetVersionInfo").Send().Object<zb::IzbListOfValues>("Result");
}

bool TqxVersionUpdateRemote::Check(const Ref<zb::IzbParamsCollection>& appFileInfo,
                                   Ref<zb::IzbParamsCollection>& updateInfo) {
  // Cleared before the request so that a call that throws leaves nil and not the caller's earlier
  // object.
  updateInfo = nullptr;
  TqxProxyReply reply = Call("Check").In("AppFileInfo", ObjectValue(appFileInfo)).Send();
  const bool result = reply.Boolean("Result");
  // Read after Result: if that value is missing or of another kind, updateInfo stays nil.
  updateInfo = reply.Object<zb::IzbParamsCollection>("UpdateInfo");
  return result;
}

Ref<zb::IzbParamsCollection> TqxVersionUpdateRemote::GetUpdatePack(
    const Ref<zb::IzbParamsCollection>& appFileInfo) {
  return Call("GetUpdatePack")
      .In("AppFileInfo", ObjectValue(appFileInfo))
      .Send()
      .Object<zb::IzbParamsCollection>("Result");
}

void RegisterVersionUpdateRemoteModule(IqxModuleRegister& reg) {
  reg.RegisterModule(
      [](Ref<zb::IInterface>& out) { out = zb::Construct<TqxVersionUpdateRemote>(); },
      IqxVersionUpdateRemote::IID, "Version Update Remote");
}

}  // namespace qx
