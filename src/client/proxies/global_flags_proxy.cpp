/*
 * Turns each call on the flags manager into one request to the server and unpacks the reply. Most
 * methods go through three helpers, by the shape of their parameters and result: ByName,
 * ByTypeAndTag and FlagList. The forced unlocks and the single-flag queries build their requests
 * directly.
 */
#include "client/proxies/global_flags_proxy.h"

#include "framework/values/global_flag_info.h"

namespace qx {

void TqxGlobalFlagsManagerProxy::ReleaseSessionFlags(const AnsiString&) {
  RaiseLocalMethodAsRemote();
}

void TqxGlobalFlagsManagerProxy::ReleaseUserFlags(const AnsiString&) { RaiseLocalMethodAsRemote(); }

// The method text goes to the server as the name of the call, so it must match the server's
// spelling, including the "2" of the variants that take a flag name.
bool TqxGlobalFlagsManagerProxy::ByName(const char* method, const AnsiString& flagName) {
  return Call(method).In("AFlagName", flagName).Send().Boolean("Result");
}

bool TqxGlobalFlagsManagerProxy::ByTypeAndTag(const char* method, const AnsiString& type,
                                              const AnsiString& tag,
                                              Ref<IqxGlobalFlagInfo>& flagInfo) {
  // If the request throws, the caller is left with nil, not with an object from an earlier call.
  flagInfo = nullptr;
  TqxProxyReply reply =
      Call(method).In("AType", type).In("ATag", tag).In("AFlagInfo", ObjectValue(flagInfo)).Send();
  const bool result = reply.Boolean("Result");
  // Taken whatever the result is, so a refusal can still hand the caller the flag information the
  // server sent.
  flagInfo = reply.Object<IqxGlobalFlagInfo>("AFlagInfo");
  return result;
}

bool TqxGlobalFlagsManagerProxy::SetFlag(const AnsiString& flagName) {
  return ByName("SetFlag", flagName);
}

bool TqxGlobalFlagsManagerProxy::ReleaseFlag(const AnsiString& flagName) {
  return ByName("ReleaseFlag", flagName);
}

bool TqxGlobalFlagsManagerProxy::TryLock(const AnsiString& type, const AnsiString& tag,
                                         Ref<IqxGlobalFlagInfo>& flagInfo) {
  return ByTypeAndTag("TryLock", type, tag, flagInfo);
}

bool TqxGlobalFlagsManagerProxy::TryLock2(const AnsiString& flagName) {
  return ByName("TryLock2", flagName);
}

bool TqxGlobalFlagsManagerProxy::TryUnLock(const AnsiString& type, const AnsiString& tag,
                                           Ref<IqxGlobalFlagInfo>& flagInfo) {
  return ByTypeAndTag("TryUnLock", type, tag, flagInfo);
}

bool TqxGlobalFlagsManagerProxy::TryUnLock2(const AnsiString& flagName) {
  return ByName("TryUnLock2", flagName);
}

void TqxGlobalFlagsManagerProxy::ForcedUnlock(const AnsiString& type, const AnsiString& tag) {
  // No value is read from the reply, so the caller learns nothing about whether a lock existed.
  Call("ForcedUnlock").In("AType", type).In("ATag", tag).Send();
}

void TqxGlobalFlagsManagerProxy::ForcedUnlock2(const AnsiString& flagName) {
  Call("ForcedUnlock2").In("AFlagName", flagName).Send();
}

void TqxGlobalFlagsManagerProxy::GetLockedFlag(const AnsiString& type, const AnsiString& tag,
                                               Ref<IqxGlobalFlagInfo>& flagInfo) {
  flagInfo = nullptr;
  // Here the object comes back as "Result", unlike the try methods, which use "AFlagInfo" for it
  // and "Result" for the Boolean.
  flagInfo = Call("GetLockedFlag")
                 .In("AType", type)
                 .In("ATag", tag)
                 .Send()
                 .Object<IqxGlobalFlagInfo>("Result");
}

void TqxGlobalFlagsManagerProxy::GetLockedFlag2(const AnsiString& flagName,
                                                Ref<IqxGlobalFlagInfo>& flagInfo) {
  flagInfo = nullptr;
  flagInfo =
      Call("GetLockedFlag2").In("AFlagName", flagName).Send().Object<IqxGlobalFlagInfo>("Result");
}

Ref<zb::IzbList> TqxGlobalFlagsManagerProxy::FlagList(const char* method, const AnsiString& type) {
  Ref<zb::IQxDualStream> stream = Call(method).In("AType", type).Send().Stream("Result");
  // Created before the stream is looked at, so callers get a list to walk, never nil.
  Ref<zb::IzbList> list = zb::Construct<zb::TzbList>();
  if (stream && stream->Size() > 0) {
    // Reading starts at the stream's current position, so it is rewound first to take in the list
    // from its beginning.
    stream->SetPosition(0);
    list->ReadFromStream(*stream);
  }
  return list;
}

Ref<zb::IzbList> TqxGlobalFlagsManagerProxy::GetLockedFlagList(const AnsiString& type) {
  return FlagList("GetLockedFlagList", type);
}

Ref<zb::IzbList> TqxGlobalFlagsManagerProxy::GetSetFlagList(const AnsiString& type) {
  return FlagList("GetSetFlagList", type);
}

void RegisterGlobalFlagsManagerModule(IqxModuleRegister& reg) {
  // A new proxy for each look-up costs no state, since the class keeps nothing between calls.
  reg.RegisterModule(
      [](Ref<zb::IInterface>& out) { out = zb::Construct<TqxGlobalFlagsManagerProxy>(); },
      IqxGlobalFlagsManager::IID, "Global Flags Manager");
}

}  // namespace qx
