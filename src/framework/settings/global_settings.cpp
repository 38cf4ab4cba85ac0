/*
 * Loads the program-wide settings from the configuration store, keeps them as shared objects and
 * writes them back. DoOnConstruction takes the environment, prepares the secrets and calls Load,
 * which builds a complete new set before it replaces the held one. Load also notes what it found
 * but does not represent, namely domains it skipped and locations of unknown kind, and Save uses
 * these notes to leave or restore those entries. Names and passwords of accounts pass through the
 * secrets object in both directions. The settings can also travel through a stream, which replaces
 * the held objects and drops the notes.
 */
#include "framework/settings/global_settings.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "classlib/base/defer.h"
#include "classlib/object/string_list.h"
#include "classlib/util/text_utils.h"
#include "platform/registry_store.h"
#include "transport/payload_codec.h"

namespace qx {

namespace {

using zb::Variant;

const char* const kDefaultDomain = "default";
const char* const kDefaultDescription = "Default SB";
const char* const kBuiltInBrandingKey = "qw7zmpx2vb6hcyse";

std::mutex g_settingsEnvLock;
TqxSettingsEnvironmentProvider g_settingsEnvProvider;
AnsiString g_brandingKey;

bool IsDefaultName(const AnsiString& name) { return zb::AnsiSameText(name, kDefaultDomain); }

// "<name>\" for every domain but "default" (any case, on reading and writing alike).
AnsiString Segment(const AnsiString& name) { return IsDefaultName(name) ? "" : name + "\\"; }

// The names are copied into a vector, so loops that delete entries while they run, as in
// ClearNode, work on a fixed set of names.
std::vector<AnsiString> Names(const Ref<zb::IzbStringList>& list) {
  std::vector<AnsiString> names;
  for (int32_t i = 0, n = list->GetCount(); i < n; ++i) names.push_back(list->Get(i));
  return names;
}

AnsiString Trim(const AnsiString& text) {
  size_t b = text.find_first_not_of(" \t");
  if (b == AnsiString::npos) return "";
  // The first search has already found a character that is not blank, so the second one finds one
  // too. For " 12 " b is 1 and the last position is 2, giving a length of 2 and the text "12".
  return text.substr(b, text.find_last_not_of(" \t") - b + 1);
}

bool FileExists(const AnsiString& fileName) {
  struct stat st;
  // A folder or device of that name does not count as a file.
  return ::stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A domain name that may become part of a file name: no folder parts.
bool SafeFileNamePart(const AnsiString& name) {
  // The name comes from the configuration and is put into a path. "ACME" passes, while "../x" is
  // refused because of its slash.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == AnsiString::npos;
}

// Walks a locked list: Lock, the body for every index, Unlock also on failure.
template <class List, class Body>
void WalkLocked(const Ref<List>& list, Body body) {
  // The count is read once, so the body must not add or remove entries of the list it walks.
  list->Lock();
  zb::Defer unlock([&] { list->Unlock(); });
  for (int32_t i = 0, n = list->Count(); i < n; ++i) body(i);
}

}  // namespace

void SetSettingsEnvironmentProvider(TqxSettingsEnvironmentProvider provider) {
  std::lock_guard<std::mutex> guard(g_settingsEnvLock);
  g_settingsEnvProvider = std::move(provider);
}

TqxSettingsEnvironment CurrentSettingsEnvironment() {
  TqxSettingsEnvironmentProvider provider;
  {
    std::lock_guard<std::mutex> guard(g_settingsEnvLock);
    // The provider is copied under the lock and called after its release. It may then call
    // BrandingKeySetting, which takes the same non-recursive mutex and would otherwise block
    // forever.
    provider = g_settingsEnvProvider;
  }
  zb::CheckCondition(bool(provider), "The global settings have no environment to read");
  return provider();
}

AnsiString BrandingKeySetting() {
  std::lock_guard<std::mutex> guard(g_settingsEnvLock);
  return g_brandingKey.empty() ? AnsiString(kBuiltInBrandingKey) : g_brandingKey;
}

// An empty key brings the built-in one back, because BrandingKeySetting tests for an empty value.
void SetBrandingKeySetting(const AnsiString& key) {
  std::lock_guard<std::mutex> guard(g_settingsEnvLock);
  g_brandingKey = key;
}

// The file holds two picture records in a row. A record is a 4-byte little-endian length and, when
// that is positive, a 3-byte tag and that many encrypted bytes. Length bytes 10 00 00 00 mean 16,
// so such a record takes 4 + 3 + 16 = 23 bytes. Data after the second record is ignored.
void ReadBrandingFile(const AnsiString& fileName, const AnsiString& brandingKey,
                      TGraphicData& picture1, TGraphicData& picture2) {
  std::string bytes;
  if (int rc = zb::platform::ReadWholeFile(fileName, bytes); rc != 0)
    throw zb::EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(rc));
  size_t at = 0;
  auto take = [&](size_t count) {
    // The test subtracts from the size instead of adding to the position, so a huge count cannot
    // overflow. The position never passes the end, which keeps the difference from wrapping.
    if (count > bytes.size() - at) zb::RaiseStreamReadError();
    std::string_view part(bytes.data() + at, count);
    at += count;
    return part;
  };
  for (TGraphicData* picture : {&picture1, &picture2}) {
    *picture = TGraphicData{};
    std::string_view lengthBytes = take(4);
    int32_t length =
        int32_t(uint32_t(uint8_t(lengthBytes[0])) | uint32_t(uint8_t(lengthBytes[1])) << 8 |
                uint32_t(uint8_t(lengthBytes[2])) << 16 | uint32_t(uint8_t(lengthBytes[3])) << 24);
    // A record with no picture consists of its length alone, so the next record starts right after
    // these four bytes.
    if (length <= 0) continue;
    AnsiString tag(take(3));
    std::string plain = BlowfishDecryptString(take(size_t(length)), brandingKey);
    // The record's bytes are already consumed here, so an empty picture does not disturb the
    // reading of the second one.
    if (plain.empty()) continue;
    Ref<zb::TMemStream> data = zb::TMemStream::Create();
    data->SetAsString(plain);
    // Whoever reads the picture has to start at its first byte.
    data->SetPosition(0);
    *picture = TGraphicData{tag, data};
  }
}

// What Load builds before it replaces the held objects.
struct TqxGlobalSettings::Loaded {
  AnsiString environmentID;
  int32_t dbConPoolSize = 100;
  Ref<TqxDomainInfoList> domains;
  Ref<TqxEMailInfo> email;
  Ref<zb::TzbStringList> relays;
  // The empty "default" domain that Load puts in when there are several domains; null when the
  // real one is in use.
  Ref<IqxDomainInfo> placeholder;
  // Domains whose stored entries are not represented by the loaded objects, so that Save must not
  // delete them.
  std::vector<AnsiString> kept;
  // Locations whose kind text was not recognized, each with its full value name, so that Save can
  // write the same name again.
  std::vector<std::pair<Ref<IqxDBLocation>, AnsiString>> unknownKinds;
};

TqxGlobalSettings::TqxGlobalSettings() = default;

TqxGlobalSettings::~TqxGlobalSettings() = default;

void TqxGlobalSettings::DoOnConstruction() {
  zb::TzbCollection::DoOnConstruction();
  domainList_ = zb::Construct<TqxDomainInfoList>();
  emailInfo_ = zb::Construct<TqxEMailInfo>();
  internalRRList_ = zb::Construct<zb::TzbStringList>();
  // The environment is taken once and kept, so a provider set later does not affect this object.
  // The secrets need its key file name, and Load needs both.
  env_ = CurrentSettingsEnvironment();
  zb::CheckCondition(bool(env_.Config), "The global settings have no configuration to read");
  secrets_ = std::make_unique<TqxConfigSecrets>(env_.KeyFileName);
  Load();
}

// Reading goes into a separate Loaded object and the members are assigned at the end. An exception
// on the way, for example from a damaged branding file, leaves the held settings as they were.
void TqxGlobalSettings::Load() {
  Guard guard(Mutex());
  zb::IzbSettings& config = *env_.Config;
  Loaded loaded;
  loaded.domains = zb::Construct<TqxDomainInfoList>();
  loaded.email = zb::Construct<TqxEMailInfo>();
  loaded.relays = zb::Construct<zb::TzbStringList>();

  loaded.environmentID =
      config.GetValue("General\\EnvironmentID", Variant(env_.IPAddress)).AsString();
  loaded.dbConPoolSize =
      config.GetValue("General\\DBConPoolSize", Variant(int32_t(100))).AsInteger();
  loaded.relays->SetCommaText(config.GetString("General\\InternalRR"));

  // The domains must exist before the servers and locations are read, because the server list
  // belongs to the domain list and locations are attached to domains found by name.
  ReadDomains(loaded);

  Ref<IqxDBServerInfoList> servers = loaded.domains->GetDBServerList();
  for (const AnsiString& name : Names(config.GetValueNames("DB\\Server"))) {
    Ref<IqxDBServerInfo> server = servers->AddServer();
    server->SetServerName(name);
    server->SetPassword(secrets_->DecryptValue(config.GetString("DB\\Server\\" + name)));
  }
  // Every configured domain's locations; the default domain's are the values of "DB\Path"
  // itself, read whether or not other domains have their own nodes below it.
  std::vector<IqxDomainInfo*> done;
  std::vector<AnsiString> nodes = Names(config.GetChildNames("DB\\Path"));
  nodes.insert(nodes.begin(), kDefaultDomain);
  for (const AnsiString& name : nodes) {
    Ref<IqxDomainInfo> domain = loaded.domains->FindDomain(name);
    // Nodes without a loaded domain are skipped, such as those of domains that ReadDomains set
    // aside. The done list stops a child node that is itself called "default" from adding that
    // domain's locations a second time.
    if (!domain || std::find(done.begin(), done.end(), domain.get()) != done.end()) continue;
    done.push_back(domain.get());
    ReadLocations(loaded, domain, "DB\\Path\\" + Segment(domain->GetDomainName()));
  }

  loaded.email->SetSMTPServer(config.GetString("eMail\\SMTPServer"));
  loaded.email->SetSMTPPort(config.GetString("eMail\\SMTPPort"));
  loaded.email->SetUserName(secrets_->DecryptValue(config.GetString("eMail\\UserName")));
  loaded.email->SetPassword(secrets_->DecryptValue(config.GetString("eMail\\Password")));
  loaded.email->SetNotificationDomain(config.GetString("eMail\\NotificationDomain"));

  // The list always holds "default", so a count above 1 means that other domains are configured.
  // The loaded default domain is then replaced by an empty one, which DomainsToSave skips, and its
  // name joins the kept ones so that its stored entries survive a Save. With "default" and "ACME"
  // stored on a developer workstation the count is 2 and this happens; with "default" alone it
  // does not.
  if (loaded.domains->Count() > 1) {
    loaded.domains->RemoveDomain(loaded.domains->FindDomain(kDefaultDomain));
    loaded.placeholder = loaded.domains->AddDomain();
    loaded.placeholder->SetDomainName(kDefaultDomain);
    loaded.placeholder->SetDomainDescription(kDefaultDescription);
    loaded.kept.push_back(kDefaultDomain);
  }
  // The domains are collected first, so the refresh runs over exactly this set even if it changes
  // the list.
  std::vector<Ref<IqxDomainInfo>> configured;
  for (int32_t i = 0, n = loaded.domains->Count(); i < n; ++i)
    configured.push_back(loaded.domains->GetDomain(i));
  for (const Ref<IqxDomainInfo>& domain : configured) domain->RefreshDemoDomain();

  environmentID_ = loaded.environmentID;
  dbConPoolSize_ = loaded.dbConPoolSize;
  domainList_ = loaded.domains;
  emailInfo_ = loaded.email;
  internalRRList_ = loaded.relays;
  placeholderDefault_ = loaded.placeholder;
  keptDomains_ = std::move(loaded.kept);
  unknownKindNames_ = std::move(loaded.unknownKinds);
}

void TqxGlobalSettings::ReadDomains(Loaded& loaded) {
  zb::IzbSettings& config = *env_.Config;
  for (const AnsiString& name : Names(config.GetValueNames("Domain"))) {
    // Outside a developer workstation only the default domain is loaded. The other names are
    // remembered so that saving leaves their entries alone.
    if (!env_.DeveloperWorkstation && !IsDefaultName(name)) {
      loaded.kept.push_back(name);
      continue;
    }
    // A name that is already in the list is skipped, so the first description wins.
    if (loaded.domains->FindDomain(name)) continue;
    Ref<IqxDomainInfo> domain = loaded.domains->AddDomain();
    domain->SetDomainName(name);
    domain->SetDomainDescription(config.GetString("Domain\\" + name));
  }
  // This guarantees at least one domain, even with an empty configuration; Load relies on it when
  // it looks up and removes the default.
  if (!loaded.domains->FindDomain(kDefaultDomain)) {
    Ref<IqxDomainInfo> domain = loaded.domains->AddDomain();
    domain->SetDomainName(kDefaultDomain);
    domain->SetDomainDescription(kDefaultDescription);
  }

  for (int32_t i = 0, n = loaded.domains->Count(); i < n; ++i) {
    Ref<IqxDomainInfo> domain = loaded.domains->GetDomain(i);
    const AnsiString name = domain->GetDomainName();
    AnsiString file = env_.AppDir + name + ".brd";
    // A domain without its own branding file, or with a name unfit for a file name, gets the
    // common one. If that is missing too, its pictures are left unset.
    if (!SafeFileNamePart(name) || !FileExists(file)) file = env_.AppDir + "Quintara.brd";
    if (!FileExists(file)) continue;
    TGraphicData picture1, picture2;
    ReadBrandingFile(file, env_.BrandingKey, picture1, picture2);
    domain->GetBrandInfo()->SetPicture1(picture1);
    domain->GetBrandInfo()->SetPicture2(picture2);
  }

  for (int32_t i = 0, n = loaded.domains->Count(); i < n; ++i) {
    Ref<IqxDomainInfo> domain = loaded.domains->GetDomain(i);
    // The segment is empty for the default domain, so its values lie directly in the node:
    // "Misc\FileFolders\VMR" for "default", "Misc\FileFolders\ACME\VMR" for "ACME". The save
    // methods build the same paths.
    const AnsiString seg = Segment(domain->GetDomainName());
    Ref<IqxFileFolders> folders = domain->GetFileFolders();
    folders->SetTaskQueueFolder(config.GetString("Misc\\FileFolders\\" + seg + "TaskQueue"));
    folders->SetVMRFolder(config.GetString("Misc\\FileFolders\\" + seg + "VMR"));
    folders->SetACHFolder(config.GetString("Misc\\FileFolders\\" + seg + "ACH"));
  }
  for (int32_t i = 0, n = loaded.domains->Count(); i < n; ++i) {
    Ref<IqxDomainInfo> domain = loaded.domains->GetDomain(i);
    const AnsiString seg = Segment(domain->GetDomainName());
    Ref<IqxSystemAccountInfo> account = domain->GetSystemAccountInfo();
    account->SetUserName(
        secrets_->DecryptValue(config.GetString("Misc\\SystemAccount\\" + seg + "UserName")));
    account->SetPassword(
        secrets_->DecryptValue(config.GetString("Misc\\SystemAccount\\" + seg + "Password")));
  }
  for (int32_t i = 0, n = loaded.domains->Count(); i < n; ++i) {
    Ref<IqxDomainInfo> domain = loaded.domains->GetDomain(i);
    const AnsiString node = "Misc\\General\\" + Segment(domain->GetDomainName());
    domain->SetDBChangeBroadcast(
        config.GetValue(node + "DBChangeBroadcast", Variant(false)).AsBool());
    domain->SetDemoActive(config.GetValue(node + "DemoActive", Variant(false)).AsBool());
    // Unlike the two flags above, this one is on when the configuration has no value for it.
    domain->SetIntUserThrRR(config.GetValue(node + "IntUserThrRR", Variant(true)).AsBool());
  }
}

// The value name carries the kind and, for client databases, a number range; the value is the
// path. "Client[1-500]" has its brackets at 6 and 12, so the kind is "Client" and the range is the
// 12 - 6 - 1 = 5 characters "1-500", split at the dash into 1 and 500. The key must end with a
// backslash, since value names are appended to it directly.
void TqxGlobalSettings::ReadLocations(Loaded& loaded, const Ref<IqxDomainInfo>& domain,
                                      const AnsiString& key) {
  zb::IzbSettings& config = *env_.Config;
  Ref<IqxDBLocationList> locations = domain->GetDBLocationList();
  for (const AnsiString& valueName : Names(config.GetValueNames(key))) {
    Ref<IqxDBLocation> location = locations->AddLocation();
    size_t open = valueName.find('[');
    // Without a bracket, open is npos and the whole name is the kind.
    AnsiString kindText = valueName.substr(0, open);
    AnsiString rangeText;
    if (open != AnsiString::npos) {
      size_t close = valueName.find(']', open + 1);
      // If the closing bracket is missing, the range runs to the end of the name.
      rangeText = valueName.substr(open + 1,
                                   close == AnsiString::npos ? AnsiString::npos : close - open - 1);
    }
    location->SetPath(config.GetString(key + valueName));
    location->SetDBKind(DBKindFromName(kindText));
    // The original name is remembered here because the kind alone could not reproduce it;
    // LocationValueName looks it up again.
    if (location->GetDBKind() == kDBKindNone) loaded.unknownKinds.emplace_back(location, valueName);
    if (location->GetDBKind() == kDBKindClient) {
      size_t dash = rangeText.find('-');
      AnsiString first = rangeText.substr(0, dash);
      AnsiString last = dash == AnsiString::npos ? AnsiString() : rangeText.substr(dash + 1);
      location->SetFirstClientNbr(uint32_t(zb::StrToInt(Trim(first))));
      location->SetLastClientNbr(uint32_t(zb::StrToInt(Trim(last))));
    }
  }
}

std::vector<Ref<IqxDomainInfo>> TqxGlobalSettings::DomainsToSave() {
  std::vector<Ref<IqxDomainInfo>> domains;
  WalkLocked(domainList_, [&](int32_t i) {
    Ref<IqxDomainInfo> domain = domainList_->GetDomain(i);
    if (domain->CheckDemoDomain() || domain == placeholderDefault_) return;
    domains.push_back(domain);
  });
  return domains;
}

// Compared without regard to case, so "acme" in the store is protected by a kept "ACME".
bool TqxGlobalSettings::Kept(const AnsiString& name) const {
  return std::any_of(keptDomains_.begin(), keptDomains_.end(),
                     [&](const AnsiString& kept) { return zb::AnsiSameText(kept, name); });
}

// Empties a node before it is rewritten but spares the kept domains. Values directly in the node
// belong to the default domain and child nodes to the others. If only "ACME" is kept,
// "Misc\General\ACME" stays, while other child nodes and the direct values go.
void TqxGlobalSettings::ClearNode(const AnsiString& node) {
  zb::IzbSettings& config = *env_.Config;
  if (keptDomains_.empty()) return config.DeleteKey(node);
  for (const AnsiString& child : Names(config.GetChildNames(node)))
    if (!Kept(child)) config.DeleteKey(node + "\\" + child);
  if (!Kept(kDefaultDomain))
    for (const AnsiString& name : Names(config.GetValueNames(node)))
      config.DeleteValue(node + "\\" + name);
}

void TqxGlobalSettings::Save() {
  Guard guard(Mutex());
  zb::IzbSettings& config = *env_.Config;
  // Asking for the key first makes a missing or unusable key file fail before any stored entry has
  // been deleted or changed.
  secrets_->Key(true);  // no key, nothing written

  // An ID equal to the address is not written, because Load falls back to that address. An
  // installation without an ID of its own so keeps following its current address.
  if (environmentID_ != env_.IPAddress) config.SetString("General\\EnvironmentID", environmentID_);
  config.SetInteger("General\\DBConPoolSize", dbConPoolSize_);
  config.SetString("General\\InternalRR", internalRRList_->GetCommaText());

  std::vector<Ref<IqxDomainInfo>> domains = DomainsToSave();
  SaveDomainNodes(domains);
  SaveDatabases(domains);

  config.SetString("eMail\\SMTPServer", emailInfo_->GetSMTPServer());
  config.SetString("eMail\\SMTPPort", emailInfo_->GetSMTPPort());
  config.SetString("eMail\\UserName", secrets_->EncryptValue(emailInfo_->GetUserName()));
  config.SetString("eMail\\Password", secrets_->EncryptValue(emailInfo_->GetPassword()));
  config.SetString("eMail\\NotificationDomain", emailInfo_->GetNotificationDomain());
}

void TqxGlobalSettings::SaveDomainNodes(const std::vector<Ref<IqxDomainInfo>>& domains) {
  zb::IzbSettings& config = *env_.Config;
  // The names are values of this node rather than child nodes, so ClearNode would not tell the
  // kept ones apart and they are filtered here.
  if (keptDomains_.empty()) {
    config.DeleteKey("Domain");
  } else {
    for (const AnsiString& name : Names(config.GetValueNames("Domain")))
      if (!Kept(name)) config.DeleteValue("Domain\\" + name);
  }
  for (const Ref<IqxDomainInfo>& d : domains)
    config.SetString("Domain\\" + d->GetDomainName(), d->GetDomainDescription());

  // Clearing comes before the writing loop, so that domains removed or renamed since the last save
  // leave nothing behind. The same order holds for the two nodes below.
  ClearNode("Misc\\FileFolders");
  for (const Ref<IqxDomainInfo>& d : domains) {
    const AnsiString node = "Misc\\FileFolders\\" + Segment(d->GetDomainName());
    Ref<IqxFileFolders> folders = d->GetFileFolders();
    config.SetString(node + "TaskQueue", folders->GetTaskQueueFolder());
    config.SetString(node + "VMR", folders->GetVMRFolder());
    config.SetString(node + "ACH", folders->GetACHFolder());
  }

  ClearNode("Misc\\SystemAccount");
  for (const Ref<IqxDomainInfo>& d : domains) {
    const AnsiString node = "Misc\\SystemAccount\\" + Segment(d->GetDomainName());
    Ref<IqxSystemAccountInfo> account = d->GetSystemAccountInfo();
    config.SetString(node + "UserName", secrets_->EncryptValue(account->GetUserName()));
    config.SetString(node + "Password", secrets_->EncryptValue(account->GetPassword()));
  }

  ClearNode("Misc\\General");
  for (const Ref<IqxDomainInfo>& d : domains) {
    const AnsiString node = "Misc\\General\\" + Segment(d->GetDomainName());
    config.SetBoolean(node + "DBChangeBroadcast", d->GetDBChangeBroadcast());
    config.SetBoolean(node + "DemoActive", d->GetDemoActive());
    config.SetBoolean(node + "IntUserThrRR", d->GetIntUserThrRR());
  }
}

// Builds the name that ReadLocations takes apart: a client location with the numbers 1 and 500
// becomes "Client[1-500]". A known kind gives its plain name, even if the location was first
// loaded with an unknown one.
AnsiString TqxGlobalSettings::LocationValueName(const Ref<IqxDBLocation>& location) {
  TqxDBKind kind = location->GetDBKind();
  if (kind == kDBKindClient)
    return "Client[" + zb::IntToStr(location->GetFirstClientNbr()) + "-" +
           zb::IntToStr(location->GetLastClientNbr()) + "]";
  if (AnsiString name = DBKindName(kind); !name.empty()) return name;
  // The entry is found by the identity of the location object, so this works only for locations
  // that came from Load.
  for (const auto& [known, name] : unknownKindNames_)
    if (known == location) return name;
  return "";
}

void TqxGlobalSettings::SaveDatabases(const std::vector<Ref<IqxDomainInfo>>& domains) {
  zb::IzbSettings& config = *env_.Config;
  std::vector<AnsiString> inUse;
  // The server is the part before the first colon: "srv1:/data/a.gdb" gives "srv1". A path without
  // a colon is taken whole.
  auto serverOf = [](const AnsiString& path) { return path.substr(0, path.find(':')); };
  if (keptDomains_.empty()) {
    config.DeleteKey("DB");
  } else {
    // The kept domains' stored locations stay, and so do the servers they name.
    ClearNode("DB\\Path");
    for (const AnsiString& kept : keptDomains_) {
      // For a kept "default" the segment is empty, so this reads the values directly in "DB\Path",
      // which ClearNode has left there.
      const AnsiString key = "DB\\Path\\" + Segment(kept);
      for (const AnsiString& name : Names(config.GetValueNames(key)))
        inUse.push_back(serverOf(config.GetString(key + name)));
    }
    // The whole server node can go, because it is rewritten below from the server list. Load puts
    // the stored servers in that list, including those that only kept domains use.
    config.DeleteKey("DB\\Server");
  }

  domainList_->Lock();
  {
    zb::Defer unlock([&] { domainList_->Unlock(); });
    for (const Ref<IqxDomainInfo>& d : domains) {
      const AnsiString node = "DB\\Path\\" + Segment(d->GetDomainName());
      Ref<IqxDBLocationList> locations = d->GetDBLocationList();
      WalkLocked(locations, [&](int32_t i) {
        Ref<IqxDBLocation> location = locations->GetLocation(i);
        AnsiString valueName = LocationValueName(location);
        if (valueName.empty()) return;  // a location added without a kind has no name
        const AnsiString path = location->GetPath();
        config.SetString(node + valueName, path);
        // Written locations and kept ones feed the same list, which then decides which servers
        // remain.
        inUse.push_back(serverOf(path));
      });
    }
  }

  Ref<IqxDBServerInfoList> servers = domainList_->GetDBServerList();
  servers->Lock();
  zb::Defer unlock([&] { servers->Unlock(); });
  // Running backwards keeps the indexes still to be visited valid when an entry is removed. Unused
  // servers leave the held list too, not just the configuration.
  for (int32_t i = servers->Count() - 1; i >= 0; --i) {
    Ref<IqxDBServerInfo> server = servers->GetServer(i);
    const AnsiString name = server->GetServerName();
    if (std::none_of(inUse.begin(), inUse.end(),
                     [&](const AnsiString& used) { return zb::AnsiSameText(used, name); }))
      servers->RemoveServer(server);
  }
  for (int32_t i = 0, n = servers->Count(); i < n; ++i) {
    Ref<IqxDBServerInfo> server = servers->GetServer(i);
    config.SetString("DB\\Server\\" + server->GetServerName(),
                     secrets_->EncryptValue(server->GetPassword()));
  }
}

AnsiString TqxGlobalSettings::GetEnvironmentID() {
  Guard guard(Mutex());
  return environmentID_;
}

void TqxGlobalSettings::SetEnvironmentID(const AnsiString& id) {
  Guard guard(Mutex());
  environmentID_ = id;
}

int32_t TqxGlobalSettings::GetDBConPoolSize() {
  Guard guard(Mutex());
  return dbConPoolSize_;
}

void TqxGlobalSettings::SetDBConPoolSize(int32_t size) {
  Guard guard(Mutex());
  dbConPoolSize_ = size;
}

// The caller gets the held object, not a copy, so changes made to it are what the next Save
// writes. After a Load or a read from a stream the settings hold a new list, and a reference
// fetched earlier points to the old one.
Ref<IqxDomainInfoList> TqxGlobalSettings::GetDomainList() {
  Guard guard(Mutex());
  return domainList_;
}

Ref<IqxEMailInfo> TqxGlobalSettings::GetEMailInfo() {
  Guard guard(Mutex());
  return emailInfo_;
}

Ref<zb::IzbStringList> TqxGlobalSettings::GetInternalRRList() {
  Guard guard(Mutex());
  return internalRRList_;
}

// The order of the fields is the format: ReadSelfFromStream has to read them in exactly this
// sequence. The notes on kept domains and unknown kinds are not sent.
void TqxGlobalSettings::WriteSelfToStream(zb::IQxDualStream& stream) {
  zb::TzbCollection::WriteSelfToStream(stream);
  Guard guard(Mutex());
  stream.WriteShortString(environmentID_);
  stream.WriteInteger(dbConPoolSize_);
  stream.WriteString(internalRRList_->GetCommaText());
  WriteSelfDescribing(stream, *zb::As<zb::IzbInterfacedObject>(domainList_));
  WriteSelfDescribing(stream, *zb::As<zb::IzbInterfacedObject>(emailInfo_));
}

void TqxGlobalSettings::ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) {
  zb::TzbCollection::ReadSelfFromStream(stream, revision);
  Guard guard(Mutex());
  environmentID_ = stream.ReadShortString();
  dbConPoolSize_ = stream.ReadInteger();
  // The relays, domains and e-mail data are read into new objects and put in place together, so a
  // failure while reading them leaves the former three objects held.
  Ref<zb::TzbStringList> relays = zb::Construct<zb::TzbStringList>();
  relays->SetCommaText(stream.ReadString());
  Ref<TqxDomainInfoList> domains = zb::Construct<TqxDomainInfoList>();
  ReadSelfDescribing(stream, *domains);
  Ref<TqxEMailInfo> email = zb::Construct<TqxEMailInfo>();
  ReadSelfDescribing(stream, *email);
  internalRRList_ = relays;
  domainList_ = domains;
  emailInfo_ = email;
  // These notes describe what Load found in the local configuration and do not fit the received
  // objects. With no kept domains, a later Save clears whole nodes and writes "default" like any
  // other domain.
  placeholderDefault_ = nullptr;
  keptDomains_.clear();
  unknownKindNames_.clear();
}

Ref<IqxSettings> CreateGlobalSettings() { return zb::Construct<TqxGlobalSettings>(); }

}  // namespace qx
