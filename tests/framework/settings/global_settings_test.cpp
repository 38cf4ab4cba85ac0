/*
 * Runs the global settings against a real configuration file, key file and branding file in a
 * temporary folder. The fixture installs an environment provider that tells the settings where
 * these files are, and each load builds a new settings object from what is on disk at that moment.
 * Most tests follow the same path: write a file, load, change or save, then check the text on disk
 * and load again. Domains, database locations and servers depend on one another, since a save
 * keeps only servers that a location names. Other tests cover secrets, damaged input, a store that
 * cannot be written and the stream form.
 */
#include "framework/settings/global_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "classlib/runtime/log_file.h"
#include "classlib/runtime/startup.h"
#include "support/framework/log_event_recorder.h"
#include "support/golden_bytes.h"
#include "transport/crypto_peer_util.h"
#include "transport/payload_codec.h"

namespace qx {
namespace {

using peer_util::FromHex;
using peer_util::ReadFile;
using peer_util::RunCommand;
using peer_util::TempFolder;
using peer_util::ToHex;
using peer_util::WriteFile;

// Tests steer the next load by changing cfg_ or env_; settings objects loaded earlier are not
// affected by env_, which the provider hands out as a copy.
class GlobalSettingsTest : public ::testing::Test {
 protected:
  // Runs once for all tests of the fixture, with the class library set up before the settings
  // objects that build on it.
  static void SetUpTestSuite() {
    zb::InitClassLibrary();
    InitSettingsObjects();
  }

  void SetUp() override {
    cfg_ = dir_ / "Quintara.cfg";
    env_.IPAddress = "10.1.2.3";
    env_.AppDir = dir_.path().string() + "/";
    env_.KeyFileName = dir_ / "Quintara.key";
    env_.BrandingKey = BrandingKeySetting();
    // Called when settings are created, not now. It therefore sees the current cfg_ and env_, and
    // opens the configuration anew each time, so a second load reads what was saved to disk.
    SetSettingsEnvironmentProvider([this] {
      TqxSettingsEnvironment env = env_;
      env.Config = zb::TzbSettingsINI::Create(cfg_, "");
      return env;
    });
  }
  // The provider holds a pointer to this fixture and must be gone before the fixture is destroyed.
  void TearDown() override { SetSettingsEnvironmentProvider(nullptr); }

  // Builds a new settings object on each call, so two results share nothing but the files.
  Ref<IqxSettings> Load() { return CreateGlobalSettings(); }
  // The configuration with CR LF turned into LF and the enciphered values left out.
  std::string Config() { return ReadFile(cfg_); }

  TempFolder dir_;
  std::string cfg_;
  TqxSettingsEnvironment env_;
};

TEST_F(GlobalSettingsTest, AnEmptyConfigurationGivesTheDefaults) {
  Ref<IqxSettings> s = Load();
  // With no stored ID the machine's address from the environment serves as the ID.
  EXPECT_EQ(s->GetEnvironmentID(), "10.1.2.3");
  EXPECT_EQ(s->GetDBConPoolSize(), 100);
  EXPECT_EQ(s->GetInternalRRList()->GetCount(), 0);
  ASSERT_EQ(s->GetDomainList()->Count(), 1);
  Ref<IqxDomainInfo> d = s->GetDomainList()->GetDomain(0);
  EXPECT_EQ(d->GetDomainName(), "default");
  EXPECT_EQ(d->GetDomainDescription(), "Default SB");
  EXPECT_TRUE(d->GetIntUserThrRR());
  EXPECT_FALSE(d->GetDemoActive());

  s->Save();
  const std::string text = Config();
  // A fallback that was written out would stay fixed in the file even if the machine's address
  // changed later.
  EXPECT_EQ(text.find("EnvironmentID"), std::string::npos) << "the machine's address is not stored";
  EXPECT_NE(text.find("[General]\nDBConPoolSize=100\nInternalRR=\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[Domain]\ndefault=Default SB\n"), std::string::npos) << text;
  EXPECT_NE(
      text.find("[Misc.General]\nDBChangeBroadcast=False\nDemoActive=False\nIntUserThrRR=True\n"),
      std::string::npos)
      << text;
  // The save creates the key file if there is none: 16 bytes, readable and writable by its owner
  // only.
  struct stat st;
  ASSERT_EQ(stat((dir_ / "Quintara.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 16);

  // An ID set explicitly is stored, unlike the fallback, and then wins over the address on the
  // next load.
  s->SetEnvironmentID("ENV7");
  s->SetDBConPoolSize(12);
  // The quotes keep the blank inside one entry, so this gives two entries, "rr1" and "rr 2".
  s->GetInternalRRList()->SetCommaText("rr1,\"rr 2\"");
  s->Save();
  Ref<IqxSettings> again = Load();
  EXPECT_EQ(again->GetEnvironmentID(), "ENV7");
  EXPECT_EQ(again->GetDBConPoolSize(), 12);
  ASSERT_EQ(again->GetInternalRRList()->GetCount(), 2);
  EXPECT_EQ(again->GetInternalRRList()->Get(1), "rr 2");
}

// A hand-edited file: odd case, CR LF line ends, comments and sections we do not know.
const char kHandEdited[] =
    "; site configuration\r\n"
    "[general]\r\n"
    "dbconpoolsize = 7\r\n"
    "[Custom]\r\n"
    "Keep=1\r\n"
    "; a note of the administrator\r\n"
    "[DOMAIN]\r\n"
    "default=Main\r\n"
    "acme=Acme Inc\r\n"
    "[db.path]\r\n"
    "system=SRV:/sys\r\n"
    "Client[ 5 - 10 ]=SRV:/cl\r\n"
    "Archive=SRV:/old\r\n"
    "[DB.Path.acme]\r\n"
    "Default=OTHER:/acme\r\n"
    "[DB.Server]\r\n"
    "SRV=\r\n"
    "UNUSED=\r\n"
    "OTHER=\r\n"
    "[Misc.FileFolders]\r\n"
    "TaskQueue=/tq\r\n";

TEST_F(GlobalSettingsTest, AHandEditedFileIsReadAndWrittenBackWithoutLoss) {
  // The file differs from what a save would produce in case, spacing, line ends and unknown
  // sections, so the test can tell which of these a save keeps.
  WriteFile(cfg_, kHandEdited);
  Ref<IqxSettings> s = Load();  // not a developer workstation: "default" only
  EXPECT_EQ(s->GetDBConPoolSize(), 7);
  ASSERT_EQ(s->GetDomainList()->Count(), 1);
  Ref<IqxDomainInfo> d = s->GetDomainList()->GetDomain(0);
  EXPECT_EQ(d->GetDomainDescription(), "Main");
  EXPECT_EQ(d->GetFileFolders()->GetTaskQueueFolder(), "/tq");
  // The default domain's own locations, although another domain has a node below "DB\Path".
  Ref<IqxDBLocationList> locations = d->GetDBLocationList();
  // System, the client range and Archive. The section "DB.Path.acme" lies below the same node but
  // adds nothing here.
  ASSERT_EQ(locations->Count(), 3);
  EXPECT_EQ(locations->GetLocation(0)->GetDBKind(), kDBKindSystem);
  EXPECT_EQ(locations->GetLocation(1)->GetDBKind(), kDBKindClient);
  // The blanks in "Client[ 5 - 10 ]" are accepted on reading; the save writes the range as
  // "Client[5-10]".
  EXPECT_EQ(locations->GetLocation(1)->GetFirstClientNbr(), 5u);
  EXPECT_EQ(locations->GetLocation(1)->GetLastClientNbr(), 10u);
  // "Archive" is not a known kind, yet the location is kept with its path so that a save does not
  // lose it.
  EXPECT_EQ(locations->GetLocation(2)->GetDBKind(), kDBKindNone);
  EXPECT_EQ(locations->GetLocation(2)->GetPath(), "SRV:/old");
  // Right after loading, the servers are those of the file: SRV, UNUSED and OTHER.
  EXPECT_EQ(s->GetDomainList()->GetDBServerList()->Count(), 3);

  s->Save();
  const std::string text = Config();
  EXPECT_EQ(text.rfind("; site configuration\r\n", 0), 0u) << text;
  EXPECT_NE(text.find("[Custom]\r\nKeep=1\r\n; a note of the administrator\r\n"), std::string::npos)
      << text;
  // An empty line with CR LF ends never has two LF side by side, so finding such a pair would mean
  // that bare LF were mixed in.
  EXPECT_EQ(text.find("\n\n"), std::string::npos) << "CR LF kept: " << text;
  EXPECT_NE(
      text.find("[db.path]\r\nSystem=SRV:/sys\r\nClient[5-10]=SRV:/cl\r\nArchive=SRV:/old\r\n"),
      std::string::npos)
      << text;
  EXPECT_EQ(text.find("UNUSED"), std::string::npos) << "servers no location names are dropped";
  // The save removes UNUSED from the list in memory as well as from the file, leaving SRV and
  // OTHER.
  ASSERT_EQ(s->GetDomainList()->GetDBServerList()->Count(), 2);
  EXPECT_EQ(s->GetDomainList()->GetDBServerList()->GetServer(0)->GetServerName(), "SRV");
  // The domain this workstation does not take keeps its stored configuration and server.
  EXPECT_NE(text.find("acme=Acme Inc\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[DB.Path.acme]\r\nDefault=OTHER:/acme\r\n"), std::string::npos) << text;
  // No loaded domain uses OTHER. It stays because the stored path of acme names it; without it
  // that domain would lose its server entry.
  EXPECT_EQ(s->GetDomainList()->GetDBServerList()->GetServer(1)->GetServerName(), "OTHER");

  Ref<IqxSettings> again = Load();
  Ref<IqxDBLocationList> reread = again->GetDomainList()->GetDomain(0)->GetDBLocationList();
  ASSERT_EQ(reread->Count(), 3);
  EXPECT_EQ(reread->GetLocation(2)->GetPath(), "SRV:/old");
}

TEST_F(GlobalSettingsTest, ADeveloperWorkstationTakesEveryDomainAndKeepsTheStoredDefault) {
  WriteFile(cfg_, kHandEdited);
  // Has to be set before the load, since the provider copies it at that time.
  env_.DeveloperWorkstation = true;
  Ref<IqxSettings> s = Load();
  Ref<IqxDomainInfoList> domains = s->GetDomainList();
  ASSERT_EQ(domains->Count(), 2);
  // The domain's own section "DB.Path.acme" supplies its path.
  EXPECT_EQ(domains->GetDomain(0)->GetDomainName(), "acme");
  EXPECT_EQ(domains->GetDomain(0)->GetDBLocationList()->GetLocation(0)->GetPath(), "OTHER:/acme");
  // The configured "default" is replaced by an empty one, placed last.
  Ref<IqxDomainInfo> placeholder = domains->GetDomain(1);
  EXPECT_EQ(placeholder->GetDomainName(), "default");
  EXPECT_EQ(placeholder->GetDomainDescription(), "Default SB");
  EXPECT_EQ(placeholder->GetDBLocationList()->Count(), 0);
  EXPECT_EQ(placeholder->GetFileFolders()->GetTaskQueueFolder(), "");

  // A change in a loaded domain, made so that the save has something to store next to the default
  // domain it must leave alone.
  domains->GetDomain(0)->GetFileFolders()->SetVMRFolder("/vmr");
  s->Save();
  // The stored default configuration survives the save; acme's change is stored.
  env_.DeveloperWorkstation = false;
  Ref<IqxSettings> reloaded = Load();
  Ref<IqxDomainInfo> stored = reloaded->GetDomainList()->GetDomain(0);
  EXPECT_EQ(stored->GetDomainDescription(), "Main");
  EXPECT_EQ(stored->GetFileFolders()->GetTaskQueueFolder(), "/tq");
  EXPECT_EQ(stored->GetDBLocationList()->Count(), 3);
  TqxUserInfo info;
  // Number 7 lies in the range 5 to 10, so the path "SRV:/cl" is used and the name and ".gdb" are
  // added: "SRV:/cl/CL_7.gdb".
  stored->GetDBLocation("CL_7", info);
  EXPECT_EQ(info.DBPath, "SRV:/cl/CL_7.gdb") << "its server is still listed";
  env_.DeveloperWorkstation = true;
  // The domain is found although its name is stored as "acme".
  EXPECT_EQ(Load()->GetDomainList()->FindDomain("ACME")->GetFileFolders()->GetVMRFolder(), "/vmr");
}

TEST_F(GlobalSettingsTest, ADefaultDomainNamedInAnotherCaseKeepsItsValues) {
  WriteFile(cfg_,
            "[Domain]\nDefault=Mine\n[Misc.FileFolders]\nTaskQueue=/tq\n"
            "[Misc.General]\nDemoActive=True\n[DB.Path]\nDefault=S:/d\n[DB.Server]\nS=\n");
  // "Default" must count as the default domain, whose values stand in sections without a domain
  // suffix. Taken for some other domain, it would look for suffixed sections and come up empty.
  Ref<IqxSettings> s = Load();
  ASSERT_EQ(s->GetDomainList()->Count(), 2) << "the domain and its demo copy";
  Ref<IqxDomainInfo> d = s->GetDomainList()->GetDomain(0);
  EXPECT_EQ(d->GetDomainName(), "Default");
  EXPECT_EQ(d->GetFileFolders()->GetTaskQueueFolder(), "/tq");
  EXPECT_EQ(s->GetDomainList()->GetDomain(1)->GetDomainName(), "Default/demo");
  s->Save();
  const std::string text = Config();
  EXPECT_EQ(text.find("demo"), std::string::npos) << "demo copies are never saved: " << text;
  Ref<IqxDomainInfo> again = Load()->GetDomainList()->GetDomain(0);
  EXPECT_EQ(again->GetFileFolders()->GetTaskQueueFolder(), "/tq");
  EXPECT_EQ(again->GetDBLocationList()->Count(), 1);
  // The demo copy is not in the file, but the flag that produces it is, so the next load can make
  // the copy again.
  EXPECT_TRUE(again->GetDemoActive());
}

TEST_F(GlobalSettingsTest, SecretsAreEncipheredUnderTheKeyFileAndReadBack) {
  Ref<IqxSettings> s = Load();
  Ref<IqxDomainInfo> d = s->GetDomainList()->GetDomain(0);
  d->GetSystemAccountInfo()->SetUserName("sysadm");
  d->GetSystemAccountInfo()->SetPassword("sys pw");
  // The location is needed for the password to survive: a save drops servers that no location
  // names.
  Ref<IqxDBLocation> l = d->GetDBLocationList()->AddLocation();
  l->SetDBKind(kDBKindDefault);
  l->SetPath("DBSRV:/data");
  Ref<IqxDBServerInfo> server = s->GetDomainList()->GetDBServerList()->AddServer();
  server->SetServerName("DBSRV");
  server->SetPassword("masterkey");
  s->GetEMailInfo()->SetUserName("mailer");
  s->GetEMailInfo()->SetPassword("mail pw");
  s->Save();

  const std::string text = Config();
  for (const char* plain : {"sysadm", "sys pw", "masterkey", "mailer", "mail pw"})
    EXPECT_EQ(text.find(plain), std::string::npos) << plain;
  // The path entry contains "DBSRV:", so searching with the equals sign finds the server line
  // alone. The value starts 6 characters on, after "DBSRV=", and runs to the line end.
  const size_t at = text.find("DBSRV=");
  ASSERT_NE(at, std::string::npos);
  const std::string hex = text.substr(at + 6, text.find('\n', at) - at - 6);
  EXPECT_EQ(hex.substr(0, 4), "0100") << "the Blowfish stream form";
  EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hex;

  // The openssl tool deciphers the stored body with the key file's key.
  const std::string key = ReadFile(dir_ / "Quintara.key");
  // Two header bytes, 01 00, stand before the enciphered body and are not part of what the tool
  // can decipher.
  WriteFile(dir_ / "body", FromHex(hex).substr(2));
  // OpenSSL 3 keeps Blowfish in its legacy provider, so that provider has to be named along with
  // the default one.
  ASSERT_EQ(RunCommand("openssl enc -d -bf-ecb -provider legacy -provider default -nosalt -K " +
                       ToHex(key) + " -in " + (dir_ / "body") + " -out " + (dir_ / "plain")),
            0);
  EXPECT_EQ(ReadFile(dir_ / "plain"), "masterkey");
  // Not the machine-derived key.
  EXPECT_NE(key, MachineBoundKey());

  Ref<IqxSettings> again = Load();
  Ref<IqxDomainInfo> d2 = again->GetDomainList()->GetDomain(0);
  EXPECT_EQ(d2->GetSystemAccountInfo()->GetUserName(), "sysadm");
  EXPECT_EQ(d2->GetSystemAccountInfo()->GetPassword(), "sys pw");
  EXPECT_EQ(again->GetDomainList()->GetDBServerList()->GetServer(0)->GetPassword(), "masterkey");
  EXPECT_EQ(again->GetEMailInfo()->GetUserName(), "mailer");
  EXPECT_EQ(again->GetEMailInfo()->GetPassword(), "mail pw");

  // Without the key file, or with a value that does not decipher, the secrets read as "".
  // The stream form carries no check value, so a well-formed body under another key may
  // decipher to noise; the damaged values below are damaged in their form (a body that is not
  // whole blocks, bad hexadecimal, a cut header), which every key rejects.
  std::filesystem::rename(dir_ / "Quintara.key", dir_ / "elsewhere.key");
  // A missing key does not make the load fail; the password is simply empty.
  EXPECT_EQ(Load()->GetDomainList()->GetDBServerList()->GetServer(0)->GetPassword(), "");
  std::filesystem::rename(dir_ / "elsewhere.key", dir_ / "Quintara.key");
  // A has a body of 6 bytes where a Blowfish block has 8, B contains characters that are not
  // hexadecimal, and C has only one of the two header bytes.
  WriteFile(cfg_,
            "[DB.Server]\nA=0100010203040506\nB=0100ZZ\nC=01\n[DB.Path]\nSystem=A:/\n"
            "Client[1-2]=B:/\nTemporary=C:/\n");
  Ref<IqxDBServerInfoList> servers = Load()->GetDomainList()->GetDBServerList();
  ASSERT_EQ(servers->Count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(servers->GetServer(i)->GetPassword(), "") << i;
}

TEST_F(GlobalSettingsTest, ADamagedKeyFileStopsSaveBeforeAnythingIsWritten) {
  WriteFile(cfg_, "[Custom]\nKeep=1\n");
  WriteFile(dir_ / "Quintara.key", "short");
  // Loading works with the damaged key file; only the save, which needs the key to encipher,
  // reports it.
  Ref<IqxSettings> s = Load();
  s->SetDBConPoolSize(5);
  try {
    s->Save();
    ADD_FAILURE();
  } catch (const zb::Exception& e) {
    EXPECT_NE(std::string(e.Message()).find("Quintara.key"), std::string::npos) << e.Message();
  }
  // The key is checked before the file is touched, so the changed pool size does not reach the
  // disk either.
  EXPECT_EQ(Config(), "[Custom]\nKeep=1\n");
}

TEST_F(GlobalSettingsTest, BrandingFilesGiveTheDomainsPictures) {
  // The picture enciphered by the openssl tool under the branding key.
  WriteFile(dir_ / "pic", "GIF89a-picture-bytes");
  ASSERT_EQ(RunCommand("openssl enc -bf-ecb -provider legacy -provider default -nosalt -K " +
                       ToHex(std::string(BrandingKeySetting())) + " -in " + (dir_ / "pic") +
                       " -out " + (dir_ / "pic.enc")),
            0);
  const std::string cipher = test::Bytes("01 00") + ReadFile(dir_ / "pic.enc");
  // The 20 bytes of the picture are padded to three blocks of 8, that is 24, and the two header
  // bytes make 26, or 0x1A, the size stored in the second record.
  ASSERT_EQ(cipher.size(), 26u);
  WriteFile(dir_ / "Quintara.brd", test::Bytes("00 00 00 00 "  // record 1: nothing
                                               "1A 00 00 00 "  // record 2: 26 bytes
                                               "\"PNG\"") +    // tag
                                       cipher);
  Ref<IqxSettings> s = Load();
  Ref<IqxBrandInfo> brand = s->GetDomainList()->GetDomain(0)->GetBrandInfo();
  // A record of size 0 ends after its size, with no tag and no data, so the second record starts
  // at once.
  EXPECT_EQ(brand->GetPicture1().Data, nullptr);
  EXPECT_EQ(brand->GetPicture1().Tag, "");
  EXPECT_EQ(brand->GetPicture2().Tag, "PNG");
  ASSERT_TRUE(brand->GetPicture2().Data);
  // The stream is handed out at its start, so a caller can read it without moving back first.
  EXPECT_EQ(brand->GetPicture2().Data->Position(), 0);
  EXPECT_EQ(brand->GetPicture2().Data->GetAsString(), "GIF89a-picture-bytes");

  // A domain's own file comes first.
  WriteFile(dir_ / "default.brd", test::Bytes("FF FF FF FF 00 00 00 00"));
  EXPECT_EQ(Load()->GetDomainList()->GetDomain(0)->GetBrandInfo()->GetPicture2().Data, nullptr);

  // Counts beyond the file are refused before anything is allocated.
  for (const char* bad : {"00 00 00 00 FF FF FF 7F \"PNG\" 01 00", "05 00 00 00 \"PN\"", "00 00"}) {
    // The three inputs fail at different places: a size of 0x7FFFFFFF with hardly any data behind
    // it, a tag cut after two of its three characters, and a size cut after two of its four bytes.
    WriteFile(dir_ / "default.brd", test::Bytes(bad));
    try {
      // The pictures are read while loading, so a damaged file stops the load itself and not a
      // later call to the getter.
      Load();
      ADD_FAILURE() << bad;
    } catch (const zb::Exception& e) {
      EXPECT_EQ(e.Message(), "Stream read error") << bad;
    }
  }
}

TEST_F(GlobalSettingsTest, AClientRangeThatIsNotANumberFailsLoad) {
  WriteFile(cfg_, "[DB.Path]\nClient[1-x]=S:/c\n");
  try {
    // One bad range fails the whole load; the location is not skipped. The text names only the
    // part that could not be converted, "x".
    Load();
    ADD_FAILURE();
  } catch (const zb::EConvertError& e) {
    EXPECT_EQ(e.Message(), "'x' is not a valid integer value");
  }
}

TEST_F(GlobalSettingsTest, AStoreThatCannotWriteLogsOneEvent) {
  Ref<zb::ILogFile> log = zb::CreateLogFile(dir_ / "test.log");
  Ref<test::TLogEventRecorder> recorder = zb::Construct<test::TLogEventRecorder>();
  log->RegisterCallback(recorder);
  // The store reports through the global log file, so the recorder must be registered with this
  // log before the first load.
  zb::SetGlobalLogFile(log);
  // A folder where the file should be: nothing can be written there.
  std::filesystem::create_directory(cfg_);
  // Two saves on the same object fail in the same way but are reported once.
  Ref<IqxSettings> s = Load();
  s->Save();
  s->Save();
  // A folder that does not exist: the store keeps its values in memory.
  cfg_ = dir_ / "missing/Quintara.cfg";
  Load()->Save();
  // The global log is withdrawn before its recorder is detached, so nothing logs to it from later
  // tests.
  zb::SetGlobalLogFile(nullptr);
  log->UnregisterCallback(recorder);
  auto events = recorder->Events();
  // One event comes from the store that could not write and one from the store that could not be
  // created. The check is fatal because the lines below index the list.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]->GetEventType(), 4);
  EXPECT_EQ(events[0]->GetText(), "Settings could not be written to the settings file");
  EXPECT_EQ(events[0]->GetDetails(), "Settings file: " + (dir_ / "Quintara.cfg"));
  EXPECT_EQ(events[1]->GetText(),
            "The settings file cannot be created; settings are kept in memory only");
}

TEST_F(GlobalSettingsTest, TheStreamFormCarriesTheWholeTree) {
  WriteFile(cfg_,
            "[General]\nEnvironmentID=E1\nInternalRR=a,b\n[DB.Path]\nSystem=S:/x\n"
            "[DB.Server]\nS=\n[eMail]\nNotificationDomain=n.org\n");
  Ref<zb::IzbInterfacedObject> s = zb::As<zb::IzbInterfacedObject>(Load());
  Ref<zb::IQxDualStream> stream = s->GetAsStream();
  // Constructed directly, without reading any configuration, so the values found in it later can
  // come only from the stream.
  Ref<TqxGlobalSettings> copy = zb::Construct<TqxGlobalSettings>();
  copy->SetAsStream(*stream);
  EXPECT_EQ(copy->GetEnvironmentID(), "E1");
  EXPECT_EQ(copy->GetInternalRRList()->GetCommaText(), "a,b");
  EXPECT_EQ(copy->GetEMailInfo()->GetNotificationDomain(), "n.org");
  TqxUserInfo info;
  // The name "SYSTEM" selects the System location, giving "S:/x" plus "/SYSTEM.gdb". This also
  // proves that the nested domain and its locations travelled along.
  copy->GetDomainList()->GetDomain(0)->GetDBLocation("SYSTEM", info);
  EXPECT_EQ(info.DBPath, "S:/x/SYSTEM.gdb");
}

}  // namespace
}  // namespace qx
