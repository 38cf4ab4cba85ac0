/*
 * Checks two settings stores that share one path style, "Key\Sub\Name": an INI file and a registry
 * kept in a file of its own. Most tests write through the typed calls and then look beneath them,
 * at the INI text or at the raw values in the registry store, so the stored form is fixed as well
 * as the round trip. Others prepare a file by hand and read it back through the settings object.
 * The two stores differ in how they treat empty text, defaults and files they cannot use, and the
 * tests pin those differences down.
 */
#include "classlib/runtime/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "classlib/test_files.h"
#include "classlib/util/date_utils.h"
#include "classlib/util/file_utils.h"
#include "platform/registry_store.h"

namespace zb {
namespace {

namespace fs = std::filesystem;

using testfiles::ReadFile;
using testfiles::WriteFile;

// Copies the names in list order, so comparisons check the order and repeated names too.
std::vector<std::string> Names(const Ref<IzbStringList>& list) {
  std::vector<std::string> r;
  for (int32_t i = 0; i < list->GetCount(); ++i) r.push_back(list->Get(i));
  return r;
}

class SettingsTest : public ::testing::Test {
 protected:
  // Opens a new store on the same file and keeps it in store_, shared with the settings object, so
  // a test can read or plant raw values behind the typed calls. store_ is null until this has been
  // called.
  Ref<TzbSettingsRegistry> Registry(const AnsiString& base = "SOFTWARE\\Quintara\\Test") {
    store_ = std::make_shared<platform::RegistryStore>(dir_ + "/registry.reg");
    return TzbSettingsRegistry::CreateOnStore(store_, HKEY_CURRENT_USER, base);
  }
  // Must stay the first member: the initialisers of dir_ and ini_ use it, and members are
  // initialised in order of declaration.
  testfiles::TempFolder temp_{"qx-settings"};
  const std::string dir_ = temp_.Dir(), ini_ = temp_.Path("Quintara.cfg");
  std::shared_ptr<platform::RegistryStore> store_;
};

TEST_F(SettingsTest, IniTypedReadsNeverFail) {
  WriteFile(ini_, "[A]\nB=9500\nC=abc\nE=\nT=true\nN=0\nF=2.5\n");
  Ref<TzbSettingsINI> s = TzbSettingsINI::Create(ini_, "");
  EXPECT_FALSE(s->InMemory());
  EXPECT_EQ(s->GetBasePath(), "");
  EXPECT_EQ(s->GetInteger("A\\B"), 9500);
  // Text that is no number, a missing entry and a missing section all read as 0 without an
  // exception.
  EXPECT_EQ(s->GetInteger("A\\C"), 0);
  EXPECT_EQ(s->GetInteger("A\\Missing"), 0);
  EXPECT_EQ(s->GetInteger("NoSection\\B"), 0);
  EXPECT_TRUE(s->GetBoolean("a\\t"));  // names compare without case
  EXPECT_FALSE(s->GetBoolean("A\\N"));
  EXPECT_FALSE(s->GetBoolean("A\\C"));
  EXPECT_EQ(s->GetFloat("A\\F"), 2.5);
  EXPECT_EQ(s->GetString("A\\C"), "abc");
  // An empty or missing entry takes the default's text.
  EXPECT_EQ(s->GetValue("A\\E", Variant("dflt")).AsString(), "dflt");
  EXPECT_EQ(s->GetValue("A\\Missing", Variant("dflt")).AsString(), "dflt");
  // The type of the default decides the type of the result: the text "9500" comes back as a 64-bit
  // integer here, and an empty Variant gives an empty result although the entry exists.
  EXPECT_EQ(s->GetValue("A\\B", Variant(int64_t(7))).VarType(), varInt64);
  EXPECT_TRUE(s->GetValue("A\\B", Variant()).IsEmpty());
}

TEST_F(SettingsTest, IniFileFormAndRoundTrips) {
  Ref<TzbSettingsINI> s = TzbSettingsINI::Create(ini_, "");
  s->SetBoolean("General\\Flag", true);
  // The lowest 32-bit integer, written as a subtraction because 2147483648 does not fit an int
  // literal.
  s->SetInteger("General\\Port", -2147483647 - 1);
  s->SetFloat("General\\Rate", 0.1);
  // The last backslash separates the name from the section, and the earlier ones become dots: this
  // is Server in [General.Mail].
  s->SetString("General\\Mail\\Server", "smtp.example.com");
  // Outer blanks are protected by a pair of quotes. Text that has quotes of its own gets a further
  // pair, so "q" is stored as ""q"" and reading takes off just one.
  s->SetString("General\\Mail\\Padded", "  two blanks  ");
  s->SetString("General\\Mail\\Quoted", "\"q\"");
  s->SetString("General\\Mail\\Empty", "");
  // A path without a backslash has no section name and goes under "[]".
  s->SetString("Top", "unnamed");
  s->SetValue("DB\\Key", Variant::ByteArray("\x01\x02\xff", 3));
  s->SetString("General\\Flag", "False");  // replaced in place
  // Sections and entries stand in the order of their first write; the second write of Flag changed
  // its line but not its place.
  EXPECT_EQ(ReadFile(ini_),
            "[General]\nFlag=False\nPort=-2147483648\nRate=0.1\n"
            "[General.Mail]\nServer=smtp.example.com\nPadded=\"  two blanks  "
            "\"\nQuoted=\"\"q\"\"\nEmpty=\n"
            "[]\nTop=unnamed\n"
            "[DB]\nKey=0102FF\n");
  Ref<TzbSettingsINI> r = TzbSettingsINI::Create(ini_, "General\\");
  EXPECT_FALSE(r->GetBoolean("Flag"));
  EXPECT_EQ(r->GetInteger("Port"), -2147483647 - 1);
  EXPECT_EQ(r->GetFloat("Rate"), 0.1);
  EXPECT_EQ(r->GetString("Mail\\Padded"), "  two blanks  ");
  EXPECT_EQ(r->GetString("Mail\\Quoted"), "\"q\"");
  // A byte-array default asks for bytes, so the hex text 0102FF is turned back into three of them.
  Variant bytes = s->GetValue("DB\\Key", Variant::ByteArray("", 0));
  ASSERT_TRUE(bytes.IsByteArray());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.ArrayData()), bytes.ArrayDataSize()),
            "\x01\x02\xff");
  // Unlike text, a missing byte array does not take the default's content: the result has no
  // bytes, not the "x".
  EXPECT_EQ(s->GetValue("DB\\Missing", Variant::ByteArray("x", 1)).ArrayDataSize(), 0u);
  EXPECT_EQ(s->GetString("Top"), "unnamed");
  EXPECT_EQ(Names(s->GetValueNames("General\\Mail")),
            (std::vector<std::string>{"Server", "Padded", "Quoted", "Empty"}));

  s->SetBoolean("General\\Flag", true);
  EXPECT_NE(ReadFile(ini_).find("Flag=True\n"), std::string::npos);
  EXPECT_TRUE(r->GetBoolean("Flag"));  // another store sees the change on the disk
}

TEST_F(SettingsTest, IniChildNamesAndRecursiveDelete) {
  WriteFile(
      ini_,
      "; kept comment\n[General]\na=1\n[general.Mail]\nb=2\n[DB]\nc=3\n[General.Mail.Deep]\nd=4\n"
      "[General.X]\ne=5\n");
  Ref<TzbSettingsINI> s = TzbSettingsINI::Create(ini_, "");
  // At the top level the full section names are listed, dots included, in the spelling and order
  // of the file.
  EXPECT_EQ(Names(s->GetChildNames("")),
            (std::vector<std::string>{"General", "general.Mail", "DB", "General.Mail.Deep",
                                      "General.X"}));
  // Sections are matched without case; a deeper section repeats its first part.
  EXPECT_EQ(Names(s->GetChildNames("GENERAL")), (std::vector<std::string>{"Mail", "Mail", "X"}));
  Ref<TzbSettingsINI> based = TzbSettingsINI::Create(ini_, "General");
  // The base has no trailing backslash here, yet it joins with "Mail" to General.Mail, whose only
  // child is Deep.
  EXPECT_EQ(Names(based->GetChildNames("Mail")), (std::vector<std::string>{"Deep"}));

  s->DeleteValue("DB\\c");
  EXPECT_EQ(s->GetValueNames("DB")->GetCount(), 0);
  // Removes general.Mail, despite its different case, and General.Mail.Deep below it, but not the
  // sibling General.X. [DB] also stays in the file although its only value is gone.
  s->DeleteKey("General\\Mail");
  EXPECT_EQ(ReadFile(ini_), "; kept comment\n[General]\na=1\n[DB]\n[General.X]\ne=5\n");
  s->DeleteKey("General");
  EXPECT_EQ(ReadFile(ini_), "; kept comment\n[DB]\n");
}

TEST_F(SettingsTest, IniRefusesLineBreaksAndLeavesForeignFilesAlone) {
  Ref<TzbSettingsINI> s = TzbSettingsINI::Create(ini_, "");
  s->SetString("A\\B", "safe");
  // Written as it is, this value would add a section and an entry of its own. The write is dropped
  // without an exception and the old value stays; a line break in the name is refused likewise.
  s->SetString("A\\B", "x\r\n[Evil]\nInjected=1");
  s->SetString("A\\C\nD", "y");
  EXPECT_EQ(ReadFile(ini_), "[A]\nB=safe\n");
  EXPECT_EQ(s->GetString("A\\B"), "safe");

  // The explicit length is needed because the text contains a zero byte, where a plain C string
  // would end: 8 characters of INI text plus 3 bytes make 11.
  const std::string binary("[A]\nB=1\n\0\x01\x02", 11);
  WriteFile(ini_, binary);
  // The file counts as foreign as a whole, so even its readable entry B=1 is not used.
  EXPECT_EQ(s->GetInteger("A\\B"), 0);
  s->SetString("A\\B", "2");
  EXPECT_EQ(ReadFile(ini_), binary);

  fs::remove(ini_);
  fs::create_directory(ini_);  // cannot be read as a file
  Ref<TzbSettingsINI> d = TzbSettingsINI::Create(ini_, "");
  // An existing path that cannot be read does not switch to memory: writes are lost and reads give
  // nothing, in contrast to a file that cannot be created.
  EXPECT_FALSE(d->InMemory());
  d->SetString("A\\B", "x");
  EXPECT_EQ(d->GetString("A\\B"), "");
  EXPECT_TRUE(fs::is_directory(ini_));
}

TEST_F(SettingsTest, IniThatCannotBeCreatedWorksInMemory) {
  Ref<TzbSettingsINI> s = TzbSettingsINI::Create(dir_ + "/missing/folder/x.ini", "");
  EXPECT_TRUE(s->InMemory());
  s->SetInteger("A\\B", 42);
  // The value lives in the settings object only; the missing folders are not created for it.
  EXPECT_EQ(s->GetInteger("A\\B"), 42);
  EXPECT_FALSE(fs::exists(dir_ + "/missing"));
}

TEST_F(SettingsTest, IniReadByPythonConfigparser) {
  Ref<TzbSettingsINI> s = TzbSettingsINI::Create(ini_, "");
  s->SetString("General\\API", "http://host:9502/x?a=b&c=100%");
  s->SetBoolean("General\\Mail\\UseTLS", true);
  s->SetInteger("DB\\Server\\Port", 3050);
  s->SetString("DB\\Server\\Path", "C:\\Data\\db.fdb ; not a comment");
  s->SetString("Misc\\General\\Text", "caf\xe9");
  const std::string script = dir_ + "/read.py", out = dir_ + "/out.txt";
  // Interpolation is off so that the % in the address stays plain text, and optionxform keeps the
  // case of names, which configparser would otherwise lower. Decoding as cp1252 turns the single
  // byte E9 into the letter that the UTF-8 output holds as C3 A9.
  WriteFile(script,
            "import configparser, sys\n"
            "p = configparser.ConfigParser(interpolation=None)\n"
            "p.optionxform = str\n"
            "p.read(sys.argv[1], encoding='cp1252')\n"
            "with open(sys.argv[2], 'w', encoding='utf-8') as f:\n"
            "    for s in p.sections():\n"
            "        for k, v in p.items(s):\n"
            "            f.write(s + '|' + k + '|' + v + '\\n')\n");
  RunProcess("python3", script + " " + ini_ + " " + out, kRunWait);
  EXPECT_EQ(ReadFile(out),
            "General|API|http://host:9502/x?a=b&c=100%\n"
            "General.Mail|UseTLS|True\n"
            "DB.Server|Port|3050\n"
            "DB.Server|Path|C:\\Data\\db.fdb ; not a comment\n"
            "Misc.General|Text|caf\xc3\xa9\n");
}

TEST_F(SettingsTest, RegistryStoredForms) {
  Ref<TzbSettingsRegistry> s = Registry();
  // The base path was given without a trailing backslash and gets one.
  EXPECT_EQ(s->GetBasePath(), "SOFTWARE\\Quintara\\Test\\");
  s->SetBoolean("Opt\\Flag", true);
  const char* key = "HKEY_CURRENT_USER\\SOFTWARE\\Quintara\\Test\\Opt";
  // Booleans are stored as "1" and "0" here, not as the words True and False of the INI file.
  EXPECT_EQ(store_->ReadValue(key, "Flag")->data, "1");
  EXPECT_TRUE(s->GetBoolean("Opt\\Flag"));
  s->SetBoolean("Opt\\Flag", false);
  EXPECT_EQ(store_->ReadValue(key, "Flag")->data, "0");
  EXPECT_FALSE(s->GetBoolean("Opt\\Flag"));
  s->SetInteger("Opt\\Min", -2147483647 - 1);
  EXPECT_EQ(s->GetInteger("Opt\\Min"), -2147483647 - 1);
  s->SetFloat("Opt\\Rate", 1.0 / 3);
  // Floats are stored as text with 15 significant digits, so 1.0 / 3 would not read back bit for
  // bit.
  EXPECT_EQ(store_->ReadValue(key, "Rate")->data, "0.333333333333333");
  s->SetString("Opt\\Multi", "line1\r\nline2");  // kept as it is
  EXPECT_EQ(s->GetString("Opt\\Multi"), "line1\r\nline2");
  // A quarter of a day, 06:00, which has an exact binary form and can be compared with ==.
  const TDateTime when = 45306 + 0.25;
  s->SetValue("Opt\\When", Variant::Date(when));
  EXPECT_EQ(s->GetValue("Opt\\When", Variant::Date(0)).AsDate(), when);
  s->SetString("Plain", "at the base key");
  EXPECT_EQ(store_->ReadValue("HKEY_CURRENT_USER\\SOFTWARE\\Quintara\\Test", "Plain")->data,
            "at the base key");
  EXPECT_EQ(s->GetString("Plain"), "at the base key");

  // Values written by others: a number reads as its decimal text, bytes as they are.
  ASSERT_EQ(store_->WriteValue(key, "Count", {platform::RegValueKind::DWord, "", 4000000000u}), 0);
  ASSERT_EQ(store_->WriteValue(key, "Raw", {platform::RegValueKind::Binary, "ab", 0}), 0);
  EXPECT_EQ(s->GetString("Opt\\Count"), "4000000000");
  EXPECT_EQ(s->GetValue("Opt\\Count", Variant(int64_t(0))).AsInt64(), 4000000000);
  EXPECT_EQ(s->GetString("Opt\\Raw"), "ab");
  EXPECT_EQ(s->GetInteger("Opt\\Raw"), 0);
}

TEST_F(SettingsTest, RegistryEmptyTextAndMissingKeys) {
  Ref<TzbSettingsRegistry> s = Registry();
  s->SetString("A\\B", "");
  // Writing empty text where nothing exists does not even create the key.
  EXPECT_FALSE(store_->KeyExists("HKEY_CURRENT_USER\\SOFTWARE\\Quintara\\Test\\A"));
  s->SetString("A\\B", "v");
  s->SetString("A\\B", "");  // deletes the value, keeps the key
  EXPECT_TRUE(store_->KeyExists("HKEY_CURRENT_USER\\SOFTWARE\\Quintara\\Test\\A"));
  EXPECT_FALSE(store_->ReadValue("HKEY_CURRENT_USER\\SOFTWARE\\Quintara\\Test\\A", "B"));
  // A missing key gives the default; a missing value in an existing key gives "".
  EXPECT_EQ(s->GetValue("X\\Y", Variant("dflt")).AsString(), "dflt");
  EXPECT_EQ(s->GetValue("A\\Y", Variant("dflt")).AsString(), "");
  // A typed default behaves differently from text: for the same kind of missing value the 5 is
  // returned.
  EXPECT_EQ(s->GetValue("A\\Y", Variant(int32_t(5))).AsInteger(), 5);
}

TEST_F(SettingsTest, RegistryNamesAndDeletes) {
  Ref<TzbSettingsRegistry> s = Registry();
  s->SetString("Grids\\Main\\Width", "10");
  s->SetString("Grids\\Main\\Order", "a,b");
  s->SetString("Grids\\Other\\Width", "5");
  s->SetString("Grids\\Other\\Deeper\\X", "1");
  // Only direct children are listed; Deeper, one level further down, is not.
  EXPECT_EQ(Names(s->GetChildNames("Grids")), (std::vector<std::string>{"Main", "Other"}));
  EXPECT_EQ(Names(s->GetValueNames("Grids\\Main")), (std::vector<std::string>{"Width", "Order"}));
  EXPECT_EQ(s->GetValueNames("Nothing")->GetCount(), 0);
  s->DeleteValue("Grids\\Main\\Width");
  EXPECT_EQ(Names(s->GetValueNames("Grids\\Main")), (std::vector<std::string>{"Order"}));
  s->DeleteKey("Grids\\Other");
  EXPECT_EQ(Names(s->GetChildNames("Grids")), (std::vector<std::string>{"Main"}));
  // The key was deleted with all that lay beneath it, so the value two levels down is gone as
  // well.
  EXPECT_EQ(s->GetString("Grids\\Other\\Deeper\\X"), "");
}

TEST_F(SettingsTest, RegistryNeverOverwritesAForeignFile) {
  const std::string foreign = "not a settings file\n";
  WriteFile(dir_ + "/registry.reg", foreign);
  Ref<TzbSettingsRegistry> s = Registry();
  EXPECT_EQ(s->GetString("A\\B"), "");
  // A refused write raises here, while the INI store drops it silently; reading from the foreign
  // file just finds nothing.
  EXPECT_THROW(s->SetString("A\\B", "x"), EOSError);
  EXPECT_EQ(ReadFile(dir_ + "/registry.reg"), foreign);
}

TEST_F(SettingsTest, RegistryOfTheCurrentUserLivesInTheConfigFolder) {
  const char* old = getenv("XDG_CONFIG_HOME");
  // The text is copied because setenv may invalidate the pointer from getenv; afterwards `old` is
  // used only to tell whether the variable was set.
  std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
  Ref<TzbSettingsRegistry> s =
      TzbSettingsRegistry::Create(HKEY_CURRENT_USER, "SOFTWARE\\Quintara\\Monitor");
  s->SetInteger("Settings\\Printers\\Count", 2);
  // The second object spells the base in lower case and with a trailing backslash, and must still
  // reach the same key.
  EXPECT_EQ(TzbSettingsRegistry::Create(HKEY_CURRENT_USER, "software\\quintara\\monitor\\")
                ->GetInteger("SETTINGS\\Printers\\Count"),
            2);
  struct stat st;
  // The test makes no folder itself, so the config folder and the one inside it must have been
  // created by the write.
  ASSERT_EQ(stat((dir_ + "/config/Quintara/registry.reg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The environment belongs to the whole process, so it is put back for later tests; a variable
  // that was not set is removed, not left empty.
  if (old)
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace zb
