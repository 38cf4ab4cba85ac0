#pragma once
// The global settings module ("Global Settings", IqxSettings): the environment's domains,
// database servers and locations, working folders, system accounts, flags, brand pictures,
// e-mail settings, environment ID, connection-pool size and internal remote relays, read
// from and written to the application configuration ("Quintara.cfg").
//
// Layout of the configuration: "General" (EnvironmentID, DBConPoolSize, InternalRR),
// "Domain" (name = description), "DB\Server" (name = enciphered password), "DB\Path"
// (kind name, for Client with "[first-last]", = server:folder), "Misc\FileFolders",
// "Misc\SystemAccount" (enciphered), "Misc\General" (flags) and "eMail". The per-domain
// nodes carry "<domain>\" after the node for every domain but "default" (any case).
//
// Locks: Load and Save hold the object's collection lock throughout; Save takes inside it
// the domain list's lock, each location list's lock in turn, then the server list's lock;
// the configuration store locks itself below all of them.

#include <functional>
#include <memory>
#include <vector>

#include "classlib/object/collection.h"
#include "classlib/runtime/settings.h"
#include "framework/settings/config_secrets.h"
#include "framework/settings/settings_objects.h"

namespace qx {

// What the global settings read besides the configuration: where things are and the
// machine's facts. The framework builds it from the mainboard; tests build their own.
struct TqxSettingsEnvironment {
  Ref<zb::IzbSettings> Config;  // the application configuration
  AnsiString IPAddress;         // the default EnvironmentID
  bool DeveloperWorkstation = false;
  AnsiString AppDir;       // the program folder with its trailing "/": branding files
  AnsiString KeyFileName;  // the key of the enciphered values
  AnsiString BrandingKey;  // the key of the branding files' pictures
};

using TqxSettingsEnvironmentProvider = std::function<TqxSettingsEnvironment()>;
// The provider that new global settings objects ask; replaced by the framework's start-up
// and by tests. Without one, creating the module fails.
void SetSettingsEnvironmentProvider(TqxSettingsEnvironmentProvider provider);
TqxSettingsEnvironment CurrentSettingsEnvironment();

// The branding key: a text of 16 lower-case letters and digits; the setting's value when
// set, else the built-in default.
AnsiString BrandingKeySetting();
void SetBrandingKeySetting(const AnsiString& key);

// Reads a branding file's two pictures: per record an Int32 length N; when N > 0 a 3-byte
// tag and N bytes of enciphered picture data follow. A count beyond the file's size raises
// "Stream read error" before anything is allocated.
void ReadBrandingFile(const AnsiString& fileName, const AnsiString& brandingKey,
                      TGraphicData& picture1, TGraphicData& picture2);

// The module object. Its construction hook takes the current environment and loads.
class TqxGlobalSettings : public zb::TzbCollection, public virtual IqxSettings {
  ZB_INTERFACES(zb::TzbCollection, IqxSettings)
  ZB_CLASS(TqxGlobalSettings, zb::TzbCollection, "GlobalSettings")

 public:
  TqxGlobalSettings();
  ~TqxGlobalSettings() override;
  void DoOnConstruction() override;

  void Load() override;
  void Save() override;
  AnsiString GetEnvironmentID() override;
  void SetEnvironmentID(const AnsiString& id) override;
  int32_t GetDBConPoolSize() override;
  void SetDBConPoolSize(int32_t size) override;
  Ref<IqxDomainInfoList> GetDomainList() override;
  Ref<IqxEMailInfo> GetEMailInfo() override;
  Ref<zb::IzbStringList> GetInternalRRList() override;

 protected:
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;

 private:
  struct Loaded;
  using Guard = std::lock_guard<std::recursive_mutex>;

  void ReadDomains(Loaded& loaded);
  void ReadLocations(Loaded& loaded, const Ref<IqxDomainInfo>& domain, const AnsiString& key);
  void SaveDomainNodes(const std::vector<Ref<IqxDomainInfo>>& domains);
  void SaveDatabases(const std::vector<Ref<IqxDomainInfo>>& domains);
  // The domains that Save writes: no demo copies, and not the placeholder "default".
  std::vector<Ref<IqxDomainInfo>> DomainsToSave();
  // Whether the stored configuration of the domain `name` is left as it is.
  bool Kept(const AnsiString& name) const;
  // Empties a per-domain node but for the kept domains' parts of it.
  void ClearNode(const AnsiString& node);
  // The value name of a location under "DB\Path"; "" when it has none.
  AnsiString LocationValueName(const Ref<IqxDBLocation>& location);

  TqxSettingsEnvironment env_;
  std::unique_ptr<TqxConfigSecrets> secrets_;
  AnsiString environmentID_;
  int32_t dbConPoolSize_ = 100;
  Ref<IqxDomainInfoList> domainList_;
  Ref<IqxEMailInfo> emailInfo_;
  Ref<zb::IzbStringList> internalRRList_;
  // The empty "default" that Load put in place of the configured one when several domains
  // are configured; it is never saved.
  Ref<IqxDomainInfo> placeholderDefault_;
  // Domains whose stored configuration Save leaves alone: those Load did not take (not a
  // developer workstation) and the configured "default" behind the placeholder.
  std::vector<AnsiString> keptDomains_;
  // Locations read under a value name that names no kind, with that name.
  std::vector<std::pair<Ref<IqxDBLocation>, AnsiString>> unknownKindNames_;
};

// The module's factory: a new, loaded global settings object on every call.
Ref<IqxSettings> CreateGlobalSettings();

}  // namespace qx
