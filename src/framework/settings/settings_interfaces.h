#pragma once
// The interfaces of the environment settings: domains with their database locations,
// working folders, system account and brand pictures; the database servers shared by all
// domains; the outgoing mail settings; and IqxSettings, the global settings module that
// holds them (module "Global Settings").

#include <cstdint>

#include "classlib/object/collection.h"
#include "classlib/object/string_list.h"
#include "classlib/stream/dual_stream.h"

namespace qx {

using zb::AnsiString;
using zb::Ref;

// The kind of a database location; 0 means not set. Other values may come from a stream
// and are kept as they are (they match no kind name).
using TqxDBKind = uint8_t;
inline constexpr TqxDBKind kDBKindNone = 0;
inline constexpr TqxDBKind kDBKindDefault = 1;
inline constexpr TqxDBKind kDBKindSystem = 2;
inline constexpr TqxDBKind kDBKindServiceBureau = 3;
inline constexpr TqxDBKind kDBKindClient = 4;
inline constexpr TqxDBKind kDBKindTemporary = 5;

// The names by which the configuration file names the kinds 1 to 5 ("" for any other).
AnsiString DBKindName(TqxDBKind kind);
// The kind whose name equals `name` without regard to case; 0 when none does.
TqxDBKind DBKindFromName(const AnsiString& name);

// A brand picture: a text tag (three characters when read from a branding file) and the
// picture's bytes (nil for none). Copies share the stream.
struct TGraphicData {
  AnsiString Tag;
  Ref<zb::IQxDualStream> Data;
};

// Where a database lives and how to log in to it: the result of GetDBLocation.
struct TqxUserInfo {
  AnsiString DBPath;
  AnsiString UserName;
  AnsiString Password;
};

class IqxDBLocation : public virtual zb::IInterface {
 public:
  ZB_IID("{7017E01C-ADA3-4DAE-ACE9-0159B5534FF0}");
  // Clears the client range first when the kind is not Client.
  virtual TqxDBKind GetDBKind() = 0;
  virtual void SetDBKind(TqxDBKind kind) = 0;
  virtual AnsiString GetPath() = 0;
  virtual void SetPath(const AnsiString& path) = 0;
  virtual uint32_t GetFirstClientNbr() = 0;
  // Stored only on a Client location.
  virtual void SetFirstClientNbr(uint32_t number) = 0;
  virtual uint32_t GetLastClientNbr() = 0;
  // Stored only on a Client location.
  virtual void SetLastClientNbr(uint32_t number) = 0;
};

class IqxDBLocationList : public virtual zb::IInterface {
 public:
  ZB_IID("{BC745D97-DCAD-49CF-BF31-201F74DBEE7D}");
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  virtual void Clear() = 0;
  virtual int32_t Count() = 0;
  // A new location, appended as the last child.
  virtual Ref<IqxDBLocation> AddLocation() = 0;
  virtual void RemoveLocation(const Ref<IqxDBLocation>& location) = 0;
  virtual Ref<IqxDBLocation> GetLocation(int32_t index) = 0;
};

class IqxFileFolders : public virtual zb::IInterface {
 public:
  ZB_IID("{0E93D089-94A0-4333-8A88-51AB81A39BD0}");
  virtual AnsiString GetTaskQueueFolder() = 0;
  virtual void SetTaskQueueFolder(const AnsiString& folder) = 0;
  virtual AnsiString GetVMRFolder() = 0;
  virtual void SetVMRFolder(const AnsiString& folder) = 0;
  virtual AnsiString GetACHFolder() = 0;
  virtual void SetACHFolder(const AnsiString& folder) = 0;
};

class IqxSystemAccountInfo : public virtual zb::IInterface {
 public:
  ZB_IID("{83851EEC-D39C-40B8-9710-58C1A0F11CAF}");
  virtual AnsiString GetUserName() = 0;
  virtual void SetUserName(const AnsiString& name) = 0;
  virtual AnsiString GetPassword() = 0;
  virtual void SetPassword(const AnsiString& password) = 0;
};

class IqxBrandInfo : public virtual zb::IInterface {
 public:
  ZB_IID("{44BD7518-1859-490F-BE65-C2C8BC4F6A7C}");
  virtual void SetPicture1(const TGraphicData& picture) = 0;
  virtual void SetPicture2(const TGraphicData& picture) = 0;
  virtual TGraphicData GetPicture1() = 0;
  virtual TGraphicData GetPicture2() = 0;
};

class IqxDomainInfo : public virtual zb::IInterface {
 public:
  ZB_IID("{6107544E-CC6B-4952-A477-FBBAC6CFAD7A}");
  virtual AnsiString GetDomainName() = 0;
  virtual AnsiString GetDomainDescription() = 0;
  virtual void SetDomainName(const AnsiString& name) = 0;
  virtual void SetDomainDescription(const AnsiString& description) = 0;
  virtual bool GetDBChangeBroadcast() = 0;
  virtual void SetDBChangeBroadcast(bool value) = 0;
  virtual bool GetDemoActive() = 0;
  virtual void SetDemoActive(bool value) = 0;
  virtual Ref<IqxDBLocationList> GetDBLocationList() = 0;
  // The server path, user name and password of the database `dbName` of this domain.
  virtual void GetDBLocation(const AnsiString& dbName, TqxUserInfo& info) = 0;
  virtual Ref<IqxFileFolders> GetFileFolders() = 0;
  virtual Ref<IqxBrandInfo> GetBrandInfo() = 0;
  virtual Ref<IqxSystemAccountInfo> GetSystemAccountInfo() = 0;
  // Rebuilds (or removes) this domain's demo copy in the owning domain list.
  virtual void RefreshDemoDomain() = 0;
  // True for a demo copy: the name ends with "/demo" (any case).
  virtual bool CheckDemoDomain() = 0;
  virtual bool GetIntUserThrRR() = 0;
  virtual void SetIntUserThrRR(bool value) = 0;
};

class IqxDBServerInfo : public virtual zb::IInterface {
 public:
  ZB_IID("{B4677386-A7BA-4233-87C5-0D46E0998C11}");
  virtual AnsiString GetServerName() = 0;
  virtual AnsiString GetPassword() = 0;
  virtual void SetServerName(const AnsiString& name) = 0;
  virtual void SetPassword(const AnsiString& password) = 0;
};

class IqxDBServerInfoList : public virtual zb::IInterface {
 public:
  ZB_IID("{1A149225-2B9A-4872-9F28-2E090789451A}");
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  virtual int32_t Count() = 0;
  virtual Ref<IqxDBServerInfo> AddServer() = 0;
  virtual void RemoveServer(const Ref<IqxDBServerInfo>& server) = 0;
  virtual void Clear() = 0;
  // The first server whose name equals `name` without regard to case, or nil.
  virtual Ref<IqxDBServerInfo> FindServer(const AnsiString& name) = 0;
  virtual Ref<IqxDBServerInfo> GetServer(int32_t index) = 0;
};

class IqxDomainInfoList : public virtual zb::IInterface {
 public:
  ZB_IID("{18E909E3-15F2-4A43-A5E9-0A0D316F88E7}");
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  virtual Ref<IqxDBServerInfoList> GetDBServerList() = 0;
  virtual int32_t Count() = 0;
  // A new, empty domain appended as the last child.
  virtual Ref<IqxDomainInfo> AddDomain() = 0;
  // Nil is ignored.
  virtual void RemoveDomain(const Ref<IqxDomainInfo>& domain) = 0;
  // Without regard to case; nil when none.
  virtual Ref<IqxDomainInfo> FindDomain(const AnsiString& name) = 0;
  virtual Ref<IqxDomainInfo> GetDomain(int32_t index) = 0;
};

class IqxEMailInfo : public virtual zb::IInterface {
 public:
  ZB_IID("{FEA631A0-3DD1-4A57-810C-1D4AF164595D}");
  virtual AnsiString GetSMTPServer() = 0;
  virtual void SetSMTPServer(const AnsiString& server) = 0;
  virtual AnsiString GetSMTPPort() = 0;
  virtual void SetSMTPPort(const AnsiString& port) = 0;
  virtual AnsiString GetUserName() = 0;
  virtual void SetUserName(const AnsiString& name) = 0;
  virtual AnsiString GetPassword() = 0;
  virtual void SetPassword(const AnsiString& password) = 0;
  virtual AnsiString GetNotificationDomain() = 0;
  virtual void SetNotificationDomain(const AnsiString& domain) = 0;
};

// The environment's settings as the mainboard holds them (module "Global Settings").
class IqxSettings : public virtual zb::IInterface {
 public:
  ZB_IID("{B80EE91F-A4C4-48D4-BCAB-0483F75C1A37}");
  // Reads everything from the application configuration, replacing the objects held.
  virtual void Load() = 0;
  // Writes everything back to the application configuration.
  virtual void Save() = 0;
  virtual AnsiString GetEnvironmentID() = 0;
  virtual void SetEnvironmentID(const AnsiString& id) = 0;
  virtual int32_t GetDBConPoolSize() = 0;
  virtual void SetDBConPoolSize(int32_t size) = 0;
  // The held objects themselves, not copies.
  virtual Ref<IqxDomainInfoList> GetDomainList() = 0;
  virtual Ref<IqxEMailInfo> GetEMailInfo() = 0;
  virtual Ref<zb::IzbStringList> GetInternalRRList() = 0;
};

}  // namespace qx
