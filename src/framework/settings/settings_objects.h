#pragma once
// The objects of the environment settings (interfaces in settings_interfaces.h), with their
// stream forms and type IDs, the resolution of a database name to its server path
// (GetDBLocation) and the demo copy of a domain (RefreshDemoDomain).
//
// Ownership: a domain list owns its domains (children) and its server list (held, not a
// child); a domain owns its four children. Collections lock their own list operations;
// callers that walk a list hold Lock/Unlock around the walk. The fields of the leaf objects
// are guarded per object, so shared settings can be read from any thread.

#include <mutex>

#include "classlib/object/collection.h"
#include "framework/settings/settings_interfaces.h"

namespace qx {

namespace detail {
// A field read and written under its own small lock.
template <class T>
class LockedField {
 public:
  LockedField() = default;
  explicit LockedField(T value) : value_(std::move(value)) {}
  T Get() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return value_;
  }
  void Set(T value) {
    std::lock_guard<std::mutex> guard(mutex_);
    value_ = std::move(value);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};
}  // namespace detail

// One database location of a domain. Only a Client location keeps a client range.
class TqxDBLocation : public zb::TzbInterfacedObject, public virtual IqxDBLocation {
  ZB_INTERFACES(zb::TzbInterfacedObject, IqxDBLocation)
  ZB_CLASS(TqxDBLocation, zb::TzbInterfacedObject, "DBLocation")

 public:
  TqxDBKind GetDBKind() override;
  void SetDBKind(TqxDBKind kind) override;
  AnsiString GetPath() override;
  void SetPath(const AnsiString& path) override;
  uint32_t GetFirstClientNbr() override;
  void SetFirstClientNbr(uint32_t number) override;
  uint32_t GetLastClientNbr() override;
  void SetLastClientNbr(uint32_t number) override;

 protected:
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;

 private:
  std::mutex mutex_;
  TqxDBKind kind_ = kDBKindNone;
  AnsiString path_;
  uint32_t first_ = 0;
  uint32_t last_ = 0;
};

// The locations of one domain, as children in order.
class TqxDBLocationList : public zb::TzbCollection, public virtual IqxDBLocationList {
  ZB_INTERFACES(zb::TzbCollection, IqxDBLocationList)
  ZB_CLASS(TqxDBLocationList, zb::TzbCollection, "DBLocationList")

 public:
  void Lock() override { zb::TzbCollection::Lock(); }
  void Unlock() override { zb::TzbCollection::Unlock(); }
  // Removes every location, the last first.
  void Clear() override;
  int32_t Count() override { return ChildCount(); }
  Ref<IqxDBLocation> AddLocation() override;
  void RemoveLocation(const Ref<IqxDBLocation>& location) override;
  Ref<IqxDBLocation> GetLocation(int32_t index) override;
};

// The working folders of a domain.
class TqxFileFolders : public zb::TzbInterfacedObject, public virtual IqxFileFolders {
  ZB_INTERFACES(zb::TzbInterfacedObject, IqxFileFolders)
  ZB_CLASS(TqxFileFolders, zb::TzbInterfacedObject, "FileFolders")

 public:
  AnsiString GetTaskQueueFolder() override { return taskQueue_.Get(); }
  void SetTaskQueueFolder(const AnsiString& folder) override { taskQueue_.Set(folder); }
  AnsiString GetVMRFolder() override { return vmr_.Get(); }
  void SetVMRFolder(const AnsiString& folder) override { vmr_.Set(folder); }
  AnsiString GetACHFolder() override { return ach_.Get(); }
  void SetACHFolder(const AnsiString& folder) override { ach_.Set(folder); }

 protected:
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;

 private:
  detail::LockedField<AnsiString> taskQueue_, vmr_, ach_;
};

// The user name and password of a domain's system account.
class TqxSystemAccountInfo : public zb::TzbInterfacedObject, public virtual IqxSystemAccountInfo {
  ZB_INTERFACES(zb::TzbInterfacedObject, IqxSystemAccountInfo)
  ZB_CLASS(TqxSystemAccountInfo, zb::TzbInterfacedObject, "SystemAccountInfo")

 public:
  AnsiString GetUserName() override { return userName_.Get(); }
  void SetUserName(const AnsiString& name) override { userName_.Set(name); }
  AnsiString GetPassword() override { return password_.Get(); }
  void SetPassword(const AnsiString& password) override { password_.Set(password); }

 protected:
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;

 private:
  detail::LockedField<AnsiString> userName_, password_;
};

// The two brand pictures of a domain.
class TqxBrandInfo : public zb::TzbInterfacedObject, public virtual IqxBrandInfo {
  ZB_INTERFACES(zb::TzbInterfacedObject, IqxBrandInfo)
  ZB_CLASS(TqxBrandInfo, zb::TzbInterfacedObject, "BrandInfo")

 public:
  void SetPicture1(const TGraphicData& picture) override { picture1_.Set(picture); }
  void SetPicture2(const TGraphicData& picture) override { picture2_.Set(picture); }
  TGraphicData GetPicture1() override { return picture1_.Get(); }
  TGraphicData GetPicture2() override { return picture2_.Get(); }

 protected:
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;

 private:
  detail::LockedField<TGraphicData> picture1_, picture2_;
};

// One domain. Its name is the collection's own name; its children are, in this order and
// always, the location list, the folders, the system account and the brand pictures.
// DemoActive is not part of the stream form.
class TqxDomainInfo : public zb::TzbCollection, public virtual IqxDomainInfo {
  ZB_INTERFACES(zb::TzbCollection, IqxDomainInfo)
  ZB_CLASS(TqxDomainInfo, zb::TzbCollection, "DomainInfo")

 public:
  void DoOnConstruction() override;

  AnsiString GetDomainName() override { return GetName(); }
  AnsiString GetDomainDescription() override { return description_.Get(); }
  void SetDomainName(const AnsiString& name) override { SetName(name); }
  void SetDomainDescription(const AnsiString& description) override {
    description_.Set(description);
  }
  bool GetDBChangeBroadcast() override { return dbChangeBroadcast_.Get(); }
  void SetDBChangeBroadcast(bool value) override { dbChangeBroadcast_.Set(value); }
  bool GetDemoActive() override { return demoActive_.Get(); }
  void SetDemoActive(bool value) override { demoActive_.Set(value); }
  Ref<IqxDBLocationList> GetDBLocationList() override;
  void GetDBLocation(const AnsiString& dbName, TqxUserInfo& info) override;
  Ref<IqxFileFolders> GetFileFolders() override;
  Ref<IqxBrandInfo> GetBrandInfo() override;
  Ref<IqxSystemAccountInfo> GetSystemAccountInfo() override;
  void RefreshDemoDomain() override;
  bool CheckDemoDomain() override;
  bool GetIntUserThrRR() override { return intUserThrRR_.Get(); }
  void SetIntUserThrRR(bool value) override { intUserThrRR_.Set(value); }

  // Also checks that the four children came back, each of its class.
  void ReadFromStream(zb::IQxDualStream& stream) override;

 protected:
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;

 private:
  template <class I>
  Ref<I> ChildAt(int32_t index);

  detail::LockedField<AnsiString> description_;
  detail::LockedField<bool> dbChangeBroadcast_{false};
  detail::LockedField<bool> demoActive_{false};
  detail::LockedField<bool> intUserThrRR_{true};
};

// One database server.
class TqxDBServerInfo : public zb::TzbInterfacedObject, public virtual IqxDBServerInfo {
  ZB_INTERFACES(zb::TzbInterfacedObject, IqxDBServerInfo)
  ZB_CLASS(TqxDBServerInfo, zb::TzbInterfacedObject, "DBServerInfo")

 public:
  AnsiString GetServerName() override { return serverName_.Get(); }
  AnsiString GetPassword() override { return password_.Get(); }
  void SetServerName(const AnsiString& name) override { serverName_.Set(name); }
  void SetPassword(const AnsiString& password) override { password_.Set(password); }

 protected:
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;

 private:
  detail::LockedField<AnsiString> serverName_, password_;
};

// The database servers, as children in order.
class TqxDBServerInfoList : public zb::TzbCollection, public virtual IqxDBServerInfoList {
  ZB_INTERFACES(zb::TzbCollection, IqxDBServerInfoList)
  ZB_CLASS(TqxDBServerInfoList, zb::TzbCollection, "DBServerInfoList")

 public:
  void Lock() override { zb::TzbCollection::Lock(); }
  void Unlock() override { zb::TzbCollection::Unlock(); }
  int32_t Count() override { return ChildCount(); }
  Ref<IqxDBServerInfo> AddServer() override;
  void RemoveServer(const Ref<IqxDBServerInfo>& server) override;
  // Removes every server, the last first.
  void Clear() override;
  Ref<IqxDBServerInfo> FindServer(const AnsiString& name) override;
  Ref<IqxDBServerInfo> GetServer(int32_t index) override;
};

// The domains, as children, and the server list that they share (held for the list's
// lifetime, not a child). Stream form: the collection form, then the server list's
// self-describing form.
class TqxDomainInfoList : public zb::TzbCollection, public virtual IqxDomainInfoList {
  ZB_INTERFACES(zb::TzbCollection, IqxDomainInfoList)
  ZB_CLASS(TqxDomainInfoList, zb::TzbCollection, "DomainInfoList")

 public:
  void DoOnConstruction() override;

  void Lock() override { zb::TzbCollection::Lock(); }
  void Unlock() override { zb::TzbCollection::Unlock(); }
  Ref<IqxDBServerInfoList> GetDBServerList() override { return servers_; }
  int32_t Count() override { return ChildCount(); }
  Ref<IqxDomainInfo> AddDomain() override;
  void RemoveDomain(const Ref<IqxDomainInfo>& domain) override;
  Ref<IqxDomainInfo> FindDomain(const AnsiString& name) override;
  Ref<IqxDomainInfo> GetDomain(int32_t index) override;

  void WriteToStream(zb::IQxDualStream& stream) override;
  void ReadFromStream(zb::IQxDualStream& stream) override;

 private:
  Ref<TqxDBServerInfoList> servers_;
};

// The outgoing mail settings. The password is not part of the stream form.
class TqxEMailInfo : public zb::TzbInterfacedObject, public virtual IqxEMailInfo {
  ZB_INTERFACES(zb::TzbInterfacedObject, IqxEMailInfo)
  ZB_CLASS(TqxEMailInfo, zb::TzbInterfacedObject, "EMailInfo")

 public:
  AnsiString GetSMTPServer() override { return smtpServer_.Get(); }
  void SetSMTPServer(const AnsiString& server) override { smtpServer_.Set(server); }
  AnsiString GetSMTPPort() override { return smtpPort_.Get(); }
  void SetSMTPPort(const AnsiString& port) override { smtpPort_.Set(port); }
  AnsiString GetUserName() override { return userName_.Get(); }
  void SetUserName(const AnsiString& name) override { userName_.Set(name); }
  AnsiString GetPassword() override { return password_.Get(); }
  void SetPassword(const AnsiString& password) override { password_.Set(password); }
  AnsiString GetNotificationDomain() override { return notificationDomain_.Get(); }
  void SetNotificationDomain(const AnsiString& domain) override { notificationDomain_.Set(domain); }

 protected:
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;

 private:
  detail::LockedField<AnsiString> smtpServer_, smtpPort_, userName_, password_, notificationDomain_;
};

// An object's self-describing form inside another stream: its type ID as a String, then its
// plain form. Reading compares the stored type ID with the object's own, with regard to case.
void WriteSelfDescribing(zb::IQxDualStream& stream, zb::IzbInterfacedObject& object);
void ReadSelfDescribing(zb::IQxDualStream& stream, zb::IzbInterfacedObject& object);

// Start-up: registers the settings classes with the object factory under their type IDs.
// Shut-down: unregisters them. Both may run more than once.
void InitSettingsObjects();
void FiniSettingsObjects();

}  // namespace qx
