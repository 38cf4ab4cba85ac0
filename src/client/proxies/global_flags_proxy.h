#pragma once
// The client's global flags manager: the proxy of the server's "GlobalFlagsManager" module.

#include "client/proxies/service_proxy.h"
#include "framework/services/common_interfaces.h"

namespace qx {

// Each method is one request without "ClientID"; nothing is kept between calls. An out
// parameter is cleared before its request is built, so "AFlagInfo" always travels without
// an object. The two housekeeping methods of the server's own manager raise "Attempt to
// call local method as remote".
class TqxGlobalFlagsManagerProxy : public TqxServiceProxy, public virtual IqxGlobalFlagsManager {
  ZB_INTERFACES(TqxServiceProxy, IqxGlobalFlagsManager)
 public:
  TqxGlobalFlagsManagerProxy() : TqxServiceProxy("GlobalFlagsManager", false) {}

  void ReleaseSessionFlags(const AnsiString& sessionID) override;
  void ReleaseUserFlags(const AnsiString& userAtDomain) override;
  bool SetFlag(const AnsiString& flagName) override;
  bool ReleaseFlag(const AnsiString& flagName) override;
  bool TryLock(const AnsiString& type, const AnsiString& tag,
               Ref<IqxGlobalFlagInfo>& flagInfo) override;
  bool TryLock2(const AnsiString& flagName) override;
  bool TryUnLock(const AnsiString& type, const AnsiString& tag,
                 Ref<IqxGlobalFlagInfo>& flagInfo) override;
  bool TryUnLock2(const AnsiString& flagName) override;
  void ForcedUnlock(const AnsiString& type, const AnsiString& tag) override;
  void ForcedUnlock2(const AnsiString& flagName) override;
  void GetLockedFlag(const AnsiString& type, const AnsiString& tag,
                     Ref<IqxGlobalFlagInfo>& flagInfo) override;
  void GetLockedFlag2(const AnsiString& flagName, Ref<IqxGlobalFlagInfo>& flagInfo) override;
  // The flag descriptions in the answer's list stream; no stream or an empty one gives an
  // empty list.
  Ref<zb::IzbList> GetLockedFlagList(const AnsiString& type) override;
  Ref<zb::IzbList> GetSetFlagList(const AnsiString& type) override;

 private:
  bool ByName(const char* method, const AnsiString& flagName);
  bool ByTypeAndTag(const char* method, const AnsiString& type, const AnsiString& tag,
                    Ref<IqxGlobalFlagInfo>& flagInfo);
  Ref<zb::IzbList> FlagList(const char* method, const AnsiString& type);
};

// Registers the proxy (a new one per look-up) under IqxGlobalFlagsManager as "Global Flags
// Manager".
void RegisterGlobalFlagsManagerModule(IqxModuleRegister& reg);

}  // namespace qx
