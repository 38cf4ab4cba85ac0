/*
 * Implements the objects that hold the environment settings in memory and their stream forms. A
 * domain list owns domains as children and keeps the database servers beside them; each domain is
 * itself a collection of four parts at fixed positions. Looking up a database goes from the
 * domain's locations to a path, from the path to a server name, and from there through the owning
 * list to the server's password, so it only works for a domain that is in a list. Demo copies are
 * built as clones and put into the same list. Each pair of stream methods must handle the same
 * fields in the same order, after the base class's part.
 */
#include "framework/settings/settings_objects.h"

#include <array>

#include "classlib/base/defer.h"
#include "classlib/object/object_factory.h"
#include "classlib/util/basic_utils.h"
#include "classlib/util/text_utils.h"

namespace qx {

namespace {

using zb::IQxDualStream;
using Guard = std::lock_guard<std::mutex>;

// The position gives the kind: index i names kind i + 1, so "Client" at index 3 is kind 4. The
// order must follow the kDBKind constants.
constexpr std::array<const char*, 5> kKindNames{"Default", "System", "ServiceBureau", "Client",
                                                "Temporary"};

// Used both to build a demo copy's name and to recognise one, so the two always agree.
const char* const kDemoSuffix = "/demo";

// The server name of a location's path: the text before the first ":".
AnsiString ServerOf(const AnsiString& path) { return path.substr(0, path.find(':')); }

}  // namespace

// Kind 0 and kinds above 5 give "", which keeps kind - 1 inside the table even for odd values read
// from a stream.
AnsiString DBKindName(TqxDBKind kind) {
  return kind >= 1 && kind <= kKindNames.size() ? kKindNames[kind - 1] : "";
}

// "client" matches index 3 and gives 4.
TqxDBKind DBKindFromName(const AnsiString& name) {
  for (size_t i = 0; i < kKindNames.size(); ++i)
    if (zb::AnsiSameText(name, kKindNames[i])) return TqxDBKind(i + 1);
  return kDBKindNone;
}

// ---- TqxDBLocation

TqxDBKind TqxDBLocation::GetDBKind() {
  Guard guard(mutex_);
  // The range is dropped here and not in SetDBKind. A Client location with 100 to 199 that is set
  // to System and back to Client keeps its range if nobody asked for the kind in between, and
  // loses it otherwise.
  if (kind_ != kDBKindClient) first_ = last_ = 0;
  return kind_;
}

void TqxDBLocation::SetDBKind(TqxDBKind kind) {
  Guard guard(mutex_);
  kind_ = kind;
}

AnsiString TqxDBLocation::GetPath() {
  Guard guard(mutex_);
  return path_;
}

void TqxDBLocation::SetPath(const AnsiString& path) {
  Guard guard(mutex_);
  path_ = path;
}

uint32_t TqxDBLocation::GetFirstClientNbr() {
  Guard guard(mutex_);
  return first_;
}

void TqxDBLocation::SetFirstClientNbr(uint32_t number) {
  Guard guard(mutex_);
  // A number given while the kind is not Client is silently ignored, so the kind has to be set
  // before the range.
  if (kind_ == kDBKindClient) first_ = number;
}

uint32_t TqxDBLocation::GetLastClientNbr() {
  Guard guard(mutex_);
  return last_;
}

void TqxDBLocation::SetLastClientNbr(uint32_t number) {
  Guard guard(mutex_);
  if (kind_ == kDBKindClient) last_ = number;
}

void TqxDBLocation::WriteSelfToStream(IQxDualStream& stream) {
  zb::TzbInterfacedObject::WriteSelfToStream(stream);
  Guard guard(mutex_);
  // Writes the fields as they stand, without the clearing that GetDBKind does. The client numbers
  // pass through a signed integer and are cast back on reading, so 4294967295 travels as -1 and
  // returns unchanged.
  stream.WriteByte(kind_);
  stream.WriteString(path_);
  stream.WriteInteger(int32_t(first_));
  stream.WriteInteger(int32_t(last_));
}

void TqxDBLocation::ReadSelfFromStream(IQxDualStream& stream, uint8_t revision) {
  zb::TzbInterfacedObject::ReadSelfFromStream(stream, revision);
  // Everything is read into locals first: a read error leaves the location as it was, and the
  // mutex is not held while the stream is read. The fields are then assigned directly because the
  // setters would drop the range of a location that is not Client.
  TqxDBKind kind = stream.ReadByte();
  AnsiString path = stream.ReadString();
  uint32_t first = uint32_t(stream.ReadInteger());
  uint32_t last = uint32_t(stream.ReadInteger());
  Guard guard(mutex_);
  kind_ = kind;
  path_ = std::move(path);
  first_ = first;
  last_ = last;
}

// ---- TqxDBLocationList

void TqxDBLocationList::Clear() {
  Lock();
  zb::Defer unlock([&] { Unlock(); });
  // Goes from the last child to the first, so that removing one does not shift the indexes still
  // to be visited. The lock is held throughout to keep the count valid.
  for (int32_t i = ChildCount() - 1; i >= 0; --i) RemoveChild(GetChild(i));
}

Ref<IqxDBLocation> TqxDBLocationList::AddLocation() {
  Ref<TqxDBLocation> location = zb::Construct<TqxDBLocation>();
  AddChild(location);
  return location;
}

void TqxDBLocationList::RemoveLocation(const Ref<IqxDBLocation>& location) {
  if (location) RemoveChild(zb::As<zb::IzbInterfacedObject>(location));
}

Ref<IqxDBLocation> TqxDBLocationList::GetLocation(int32_t index) {
  return zb::As<IqxDBLocation>(GetChild(index));
}

// ---- TqxFileFolders

void TqxFileFolders::WriteSelfToStream(IQxDualStream& stream) {
  zb::TzbInterfacedObject::WriteSelfToStream(stream);
  stream.WriteString(taskQueue_.Get());
  stream.WriteString(vmr_.Get());
  stream.WriteString(ach_.Get());
}

void TqxFileFolders::ReadSelfFromStream(IQxDualStream& stream, uint8_t revision) {
  zb::TzbInterfacedObject::ReadSelfFromStream(stream, revision);
  // Each folder is stored as soon as it is read, so an error midway leaves new and old values
  // mixed.
  taskQueue_.Set(stream.ReadString());
  vmr_.Set(stream.ReadString());
  ach_.Set(stream.ReadString());
}

// ---- TqxSystemAccountInfo

void TqxSystemAccountInfo::WriteSelfToStream(IQxDualStream& stream) {
  zb::TzbInterfacedObject::WriteSelfToStream(stream);
  stream.WriteShortString(userName_.Get());
  stream.WriteShortString(password_.Get());
}

void TqxSystemAccountInfo::ReadSelfFromStream(IQxDualStream& stream, uint8_t revision) {
  zb::TzbInterfacedObject::ReadSelfFromStream(stream, revision);
  userName_.Set(stream.ReadShortString());
  password_.Set(stream.ReadShortString());
}

// ---- TqxBrandInfo

void TqxBrandInfo::WriteSelfToStream(IQxDualStream& stream) {
  zb::TzbInterfacedObject::WriteSelfToStream(stream);
  // Both pictures are fetched before the first is written. The copies share the picture streams
  // with the object.
  for (const TGraphicData& picture : {picture1_.Get(), picture2_.Get()}) {
    stream.WriteShortString(picture.Tag);
    stream.WriteStream(picture.Data);
  }
}

void TqxBrandInfo::ReadSelfFromStream(IQxDualStream& stream, uint8_t revision) {
  zb::TzbInterfacedObject::ReadSelfFromStream(stream, revision);
  for (auto* field : {&picture1_, &picture2_}) {
    TGraphicData picture;
    picture.Tag = stream.ReadShortString();
    picture.Data = stream.ReadStream(nullptr, true);
    // A picture is replaced only once its tag and data have both been read; an error in the second
    // picture leaves the first already replaced.
    field->Set(std::move(picture));
  }
}

// ---- TqxDomainInfo

void TqxDomainInfo::DoOnConstruction() {
  zb::TzbCollection::DoOnConstruction();
  // The order of these four is fixed: the getters below fetch them by index 0 to 3, and
  // ReadFromStream checks the same positions.
  AddChild(zb::Construct<TqxDBLocationList>());
  AddChild(zb::Construct<TqxFileFolders>());
  AddChild(zb::Construct<TqxSystemAccountInfo>());
  AddChild(zb::Construct<TqxBrandInfo>());
  intUserThrRR_.Set(true);
}

template <class I>
Ref<I> TqxDomainInfo::ChildAt(int32_t index) {
  return zb::As<I>(GetChild(index));
}

Ref<IqxDBLocationList> TqxDomainInfo::GetDBLocationList() { return ChildAt<IqxDBLocationList>(0); }

Ref<IqxFileFolders> TqxDomainInfo::GetFileFolders() { return ChildAt<IqxFileFolders>(1); }

Ref<IqxSystemAccountInfo> TqxDomainInfo::GetSystemAccountInfo() {
  return ChildAt<IqxSystemAccountInfo>(2);
}

Ref<IqxBrandInfo> TqxDomainInfo::GetBrandInfo() { return ChildAt<IqxBrandInfo>(3); }

// Only the name decides: "Main/DEMO" is a demo copy whatever its demo flag says.
bool TqxDomainInfo::CheckDemoDomain() {
  return zb::StrEndsWith(GetName(), kDemoSuffix, zb::CaseSensitivity::Insensitive);
}

// Turns the database name into a kind, a file name and, for client databases, a number, then picks
// the location by kind and number. The info is emptied first, so no values of an earlier call
// survive a failure.
void TqxDomainInfo::GetDBLocation(const AnsiString& dbName, TqxUserInfo& info) {
  info = TqxUserInfo{};
  auto startsWith = [&](const char* prefix) {
    return zb::StrStartsWith(dbName, prefix, zb::CaseSensitivity::Insensitive);
  };
  TqxDBKind kind;
  AnsiString fileName;
  uint32_t clientNbr = 0;
  if (startsWith("SY")) {
    kind = kDBKindSystem;
    fileName = "SYSTEM.gdb";
  } else if (startsWith("S_")) {
    kind = kDBKindServiceBureau;
    fileName = "S_BUREAU.gdb";
  } else if (startsWith("T")) {
    kind = kDBKindTemporary;
    fileName = "TMP_TBLS.gdb";
  } else if (startsWith("C")) {
    kind = kDBKindClient;
    size_t underscore = dbName.find('_');
    // For "CL_123.gdb" the text after the first underscore is "123.gdb", and cutting at the dot
    // leaves "123". Without an underscore the whole name is used.
    AnsiString number = underscore == AnsiString::npos ? dbName : dbName.substr(underscore + 1);
    number = number.substr(0, number.find('.'));
    // The base database keeps client number 0, so a Client location serves it only if its range
    // starts at 0; otherwise the Default location is used.
    if (zb::AnsiSameText(number, "BASE")) {
      fileName = "CL_BASE.gdb";
    } else {
      clientNbr = uint32_t(zb::StrToInt(number));
      // The file name takes the number as text, so leading zeros are kept, while the range check
      // uses the converted value.
      fileName = "CL_" + number + ".gdb";
    }
  } else {
    zb::ZbAssert(false);
    return;
  }

  // The first location that fits the kind ends the search; the first Default location is only
  // remembered, wherever it stands in the list. With a Default and Clients 1 to 99 and 100 to 199,
  // client 123 gets the last one and client 500 the Default. The lock keeps count and indexes
  // valid during the loop.
  Ref<IqxDBLocation> found, fallback;
  Ref<IqxDBLocationList> locations = GetDBLocationList();
  locations->Lock();
  {
    zb::Defer unlock([&] { locations->Unlock(); });
    for (int32_t i = 0, n = locations->Count(); i < n && !found; ++i) {
      Ref<IqxDBLocation> location = locations->GetLocation(i);
      TqxDBKind locationKind = location->GetDBKind();
      if (locationKind == kind &&
          (kind != kDBKindClient || (location->GetFirstClientNbr() <= clientNbr &&
                                     clientNbr <= location->GetLastClientNbr())))
        found = location;
      else if (locationKind == kDBKindDefault && !fallback)
        fallback = location;
    }
  }
  if (!found) found = fallback;

  if (found) {
    AnsiString path = found->GetPath();
    Ref<IqxDomainInfoList> owner = zb::Supports<IqxDomainInfoList>(GetOwner());
    // The servers belong to the owning domain list, hence the way through the owner. For the path
    // "db1:/data" the server looked up is "db1"; a path without a colon is taken as the server
    // name as a whole.
    if (Ref<IqxDBServerInfo> server =
            owner ? owner->GetDBServerList()->FindServer(ServerOf(path)) : nullptr) {
      info.DBPath = zb::NormalizePath(path) + fileName;
      info.UserName = "QUSER";
      info.Password = server->GetPassword();
    }
  }
  // One error covers three cases: no fitting location, a domain outside a domain list, and a
  // server that the list does not know. In the last case the Default location is not tried
  // instead.
  zb::CheckCondition(!info.DBPath.empty(),
                     "DB location is unknown. DB: " + fileName + "  Domain: " + GetName());
}

// Does nothing on a demo copy, so copies of copies never arise. The old copy is removed first,
// which avoids a duplicate and, when the demo flag is off, is all that happens.
void TqxDomainInfo::RefreshDemoDomain() {
  if (CheckDemoDomain()) return;
  Ref<IqxDomainInfoList> owner = zb::Supports<IqxDomainInfoList>(GetOwner());
  const AnsiString demoName = GetName() + kDemoSuffix;
  if (owner) owner->RemoveDomain(owner->FindDomain(demoName));
  if (!GetDemoActive()) return;

  // The copy is adjusted completely before it joins the list at the end, so users of the list do
  // not meet a half-changed demo domain.
  Ref<IqxDomainInfo> copy = zb::As<IqxDomainInfo>(Clone());
  copy->SetDomainName(demoName);
  copy->SetDomainDescription(GetDomainDescription() + " (Demo)");
  copy->SetIntUserThrRR(true);

  Ref<IqxDBLocationList> locations = copy->GetDBLocationList();
  bool hasSystem = false;
  for (int32_t i = 0, n = locations->Count(); i < n; ++i) {
    Ref<IqxDBLocation> location = locations->GetLocation(i);
    // A System location keeps its path, so the demo copy shares the system database with its
    // source; the other locations move to a "demo" folder below theirs.
    if (location->GetDBKind() == kDBKindSystem)
      hasSystem = true;
    else
      location->SetPath(zb::NormalizePath(location->GetPath()) + "demo");
  }
  // Without a System location the source finds its system database through its Default. The copy's
  // Default has just been moved, so a System location with the source's own Default path is added
  // to keep the system database shared. The path must come from the source, as the copy's is
  // already changed; the first Default is taken, as in GetDBLocation.
  if (!hasSystem) {
    Ref<IqxDBLocationList> own = GetDBLocationList();
    for (int32_t i = 0, n = own->Count(); i < n; ++i) {
      Ref<IqxDBLocation> location = own->GetLocation(i);
      if (location->GetDBKind() != kDBKindDefault) continue;
      Ref<IqxDBLocation> system = locations->AddLocation();
      system->SetDBKind(kDBKindSystem);
      system->SetPath(location->GetPath());
      break;
    }
  }

  Ref<IqxFileFolders> folders = copy->GetFileFolders();
  auto demoFolder = [](const AnsiString& folder) {
    // An unset folder stays unset instead of becoming a relative "demo".
    return folder.empty() ? folder : zb::NormalizePath(folder) + "demo";
  };
  folders->SetTaskQueueFolder(demoFolder(folders->GetTaskQueueFolder()));
  folders->SetVMRFolder(demoFolder(folders->GetVMRFolder()));
  folders->SetACHFolder(demoFolder(folders->GetACHFolder()));

  // AddDomain would only append a new empty domain, so the finished copy goes in through the
  // collection interface. Without an owner the copy is simply dropped.
  if (owner) zb::As<zb::IzbCollection>(owner)->AddChild(zb::As<zb::IzbInterfacedObject>(copy));
}

void TqxDomainInfo::WriteSelfToStream(IQxDualStream& stream) {
  zb::TzbCollection::WriteSelfToStream(stream);
  // The demo flag is not written, so a domain read from a stream does not get it from there.
  stream.WriteShortString(GetName());
  stream.WriteShortString(description_.Get());
  stream.WriteBoolean(dbChangeBroadcast_.Get());
  stream.WriteBoolean(intUserThrRR_.Get());
}

void TqxDomainInfo::ReadSelfFromStream(IQxDualStream& stream, uint8_t revision) {
  zb::TzbCollection::ReadSelfFromStream(stream, revision);
  SetName(stream.ReadShortString());
  description_.Set(stream.ReadShortString());
  dbChangeBroadcast_.Set(stream.ReadBoolean());
  intUserThrRR_.Set(stream.ReadBoolean());
}

void TqxDomainInfo::ReadFromStream(IQxDualStream& stream) {
  zb::TzbCollection::ReadFromStream(stream);
  // The children now come from the stream, not from DoOnConstruction. The getters rely on the four
  // parts being at their positions, so other contents are refused as a read error, although the
  // domain has already taken them over by then.
  const bool complete = ChildCount() == 4 && zb::Supports<IqxDBLocationList>(GetChild(0)) &&
                        zb::Supports<IqxFileFolders>(GetChild(1)) &&
                        zb::Supports<IqxSystemAccountInfo>(GetChild(2)) &&
                        zb::Supports<IqxBrandInfo>(GetChild(3));
  if (!complete) zb::RaiseStreamReadError();
}

// ---- TqxDBServerInfo

void TqxDBServerInfo::WriteSelfToStream(IQxDualStream& stream) {
  zb::TzbInterfacedObject::WriteSelfToStream(stream);
  stream.WriteShortString(serverName_.Get());
  stream.WriteShortString(password_.Get());
}

void TqxDBServerInfo::ReadSelfFromStream(IQxDualStream& stream, uint8_t revision) {
  zb::TzbInterfacedObject::ReadSelfFromStream(stream, revision);
  serverName_.Set(stream.ReadShortString());
  password_.Set(stream.ReadShortString());
}

// ---- TqxDBServerInfoList

Ref<IqxDBServerInfo> TqxDBServerInfoList::AddServer() {
  Ref<TqxDBServerInfo> server = zb::Construct<TqxDBServerInfo>();
  AddChild(server);
  return server;
}

void TqxDBServerInfoList::RemoveServer(const Ref<IqxDBServerInfo>& server) {
  if (server) RemoveChild(zb::As<zb::IzbInterfacedObject>(server));
}

void TqxDBServerInfoList::Clear() {
  Lock();
  zb::Defer unlock([&] { Unlock(); });
  for (int32_t i = ChildCount() - 1; i >= 0; --i) RemoveChild(GetChild(i));
}

// Walks a snapshot, so servers added or removed meanwhile do not disturb the loop. Of several
// servers with the same name the first wins.
Ref<IqxDBServerInfo> TqxDBServerInfoList::FindServer(const AnsiString& name) {
  for (const Ref<zb::IInterface>& item : Snapshot()) {
    Ref<IqxDBServerInfo> server = zb::As<IqxDBServerInfo>(item);
    if (zb::AnsiSameText(server->GetServerName(), name)) return server;
  }
  return nullptr;
}

Ref<IqxDBServerInfo> TqxDBServerInfoList::GetServer(int32_t index) {
  return zb::As<IqxDBServerInfo>(GetChild(index));
}

// ---- TqxDomainInfoList

void TqxDomainInfoList::DoOnConstruction() {
  zb::TzbCollection::DoOnConstruction();
  // The server list is a member and not a child, so counting and indexing the children covers
  // domains only.
  servers_ = zb::Construct<TqxDBServerInfoList>();
}

Ref<IqxDomainInfo> TqxDomainInfoList::AddDomain() {
  Ref<TqxDomainInfo> domain = zb::Construct<TqxDomainInfo>();
  AddChild(domain);
  return domain;
}

// Ignoring nil lets RefreshDemoDomain pass on the result of FindDomain unchecked.
void TqxDomainInfoList::RemoveDomain(const Ref<IqxDomainInfo>& domain) {
  if (domain) RemoveChild(zb::As<zb::IzbInterfacedObject>(domain));
}

Ref<IqxDomainInfo> TqxDomainInfoList::FindDomain(const AnsiString& name) {
  return zb::Supports<IqxDomainInfo>(FindChildByName(name));
}

Ref<IqxDomainInfo> TqxDomainInfoList::GetDomain(int32_t index) {
  return zb::As<IqxDomainInfo>(GetChild(index));
}

void TqxDomainInfoList::WriteToStream(IQxDualStream& stream) {
  zb::TzbCollection::WriteToStream(stream);
  // Since the servers are no child, they have to be written separately, after all that the
  // collection writes itself.
  WriteSelfDescribing(stream, *servers_);
}

void TqxDomainInfoList::ReadFromStream(IQxDualStream& stream) {
  zb::TzbCollection::ReadFromStream(stream);
  // Reads into the existing server list, so references handed out by GetDBServerList stay valid.
  ReadSelfDescribing(stream, *servers_);
}

// ---- TqxEMailInfo

void TqxEMailInfo::WriteSelfToStream(IQxDualStream& stream) {
  zb::TzbInterfacedObject::WriteSelfToStream(stream);
  // The password is not part of the stream; an object that is read keeps the one it had.
  stream.WriteShortString(smtpServer_.Get());
  stream.WriteShortString(smtpPort_.Get());
  stream.WriteShortString(userName_.Get());
  stream.WriteShortString(notificationDomain_.Get());
}

void TqxEMailInfo::ReadSelfFromStream(IQxDualStream& stream, uint8_t revision) {
  zb::TzbInterfacedObject::ReadSelfFromStream(stream, revision);
  smtpServer_.Set(stream.ReadShortString());
  smtpPort_.Set(stream.ReadShortString());
  userName_.Set(stream.ReadShortString());
  notificationDomain_.Set(stream.ReadShortString());
}

// ---- embedded self-describing forms

void WriteSelfDescribing(IQxDualStream& stream, zb::IzbInterfacedObject& object) {
  // The type ID goes first so that ReadSelfDescribing can compare it before it touches the object.
  stream.WriteString(object.GetTypeID());
  object.WriteToStream(stream);
}

void ReadSelfDescribing(IQxDualStream& stream, zb::IzbInterfacedObject& object) {
  const AnsiString stored = stream.ReadString();
  const AnsiString own = object.GetTypeID();
  // Checked before any of the object's own data is read, so a mismatch leaves the object
  // unchanged.
  zb::CheckCondition(stored == own, "Stream data and object are not compatible. Expected \"" + own +
                                        "\" but \"" + stored + "\" met");
  // Stays in scope until the read below has ended, so objects nested in this one are read within
  // it.
  zb::detail::ObjectNestingGuard nesting;
  object.ReadFromStream(stream);
}

// ---- start-up

namespace {
// The one list for both registering and unregistering, which keeps the two in step; a new settings
// class needs an entry here.
std::vector<const zb::ClassInfo*> SettingsClasses() {
  return {&TqxDBLocation::ClassType(),       &TqxDBLocationList::ClassType(),
          &TqxFileFolders::ClassType(),      &TqxSystemAccountInfo::ClassType(),
          &TqxBrandInfo::ClassType(),        &TqxDomainInfo::ClassType(),
          &TqxDomainInfoList::ClassType(),   &TqxDBServerInfo::ClassType(),
          &TqxDBServerInfoList::ClassType(), &TqxEMailInfo::ClassType()};
}
}  // namespace

void InitSettingsObjects() { zb::ObjectFactory()->RegisterObjectTypes(SettingsClasses()); }

void FiniSettingsObjects() { zb::ObjectFactory()->UnregisterObjectTypes(SettingsClasses()); }

}  // namespace qx
