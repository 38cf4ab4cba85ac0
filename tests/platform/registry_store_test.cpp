/*
 * Exercises the registry store on real files in a temporary folder: the exact text written,
 * reading it back, deletion, refusal to replace foreign files, and two processes writing at once.
 * The fixture's tests open their stores on one shared path, so a second store object sees earlier
 * writes only through the file. The last test needs no folder, as it only checks how the default
 * path follows the environment.
 */
#include "platform/registry_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "classlib/test_files.h"
#include "platform/process.h"
#include "support/test_build.h"

namespace zb::platform {
namespace {

namespace fs = std::filesystem;

using testfiles::ReadFile;

class RegistryStoreTest : public ::testing::Test {
 protected:
  static RegValue Str(std::string s) { return RegValue{RegValueKind::String, std::move(s), 0}; }
  // Must stay ahead of dir_ and path_, which are initialised from it in declaration order.
  testfiles::TempFolder temp_{"qx-registry"};
  const std::string dir_ = temp_.Dir(), path_ = temp_.Path("cfg/Quintara/registry.reg");
};

TEST_F(RegistryStoreTest, FileFormatAndModes) {
  RegistryStore store(path_);
  EXPECT_FALSE(store.KeyExists("HKEY_CURRENT_USER\\Software"));
  // No parent key is created first; the expected text below shows that each level gets its own
  // section.
  EXPECT_EQ(store.WriteValue("HKEY_CURRENT_USER\\Software\\App", "Name", Str("a\"b\\c\r\nd\x01")),
            0);
  EXPECT_EQ(store.WriteValue("HKEY_CURRENT_USER\\Software\\App", "", Str("def")), 0);
  // The other spelling must land in the existing section, which keeps its first spelling: no
  // second section appears below.
  EXPECT_EQ(store.WriteValue("hkey_current_user\\SOFTWARE\\app", "Count",
                             RegValue{RegValueKind::DWord, "", 10}),
            0);
  EXPECT_EQ(store.WriteValue("HKEY_CURRENT_USER\\Software\\App", "Blob",
                             RegValue{RegValueKind::Binary, std::string("\x01\xab\xff", 3), 0}),
            0);
  // Written by hand from the documented form.
  EXPECT_EQ(ReadFile(path_),
            "REGEDIT4\n"
            "\n[HKEY_CURRENT_USER]\n"
            "\n[HKEY_CURRENT_USER\\Software]\n"
            "\n[HKEY_CURRENT_USER\\Software\\App]\n"
            "\"Name\"=\"a\\\"b\\\\c\\r\\nd\\x01\"\n"
            "@=\"def\"\n"
            "\"Count\"=dword:0000000a\n"
            "\"Blob\"=hex:01,ab,ff\n");
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  // Only the owner may read or write the file, and the folder made for it is equally private.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(fs::path(path_).parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A second object reads the file back; names compare without case.
  RegistryStore other(path_);
  EXPECT_EQ(other.ReadValue("HKEY_CURRENT_USER\\SOFTWARE\\APP", "name")->data, "a\"b\\c\r\nd\x01");
  EXPECT_EQ(other.ReadValue("HKEY_CURRENT_USER\\Software\\App", "COUNT")->dword, 10u);
  EXPECT_EQ(other.ReadValue("HKEY_CURRENT_USER\\Software\\App", "Blob")->data,
            std::string("\x01\xab\xff", 3));
  EXPECT_FALSE(other.ReadValue("HKEY_CURRENT_USER\\Software\\App", "Missing"));
  EXPECT_FALSE(other.ReadValue("HKEY_CURRENT_USER\\Software\\Nope", "Name"));
  EXPECT_EQ(other.ValueNames("HKEY_CURRENT_USER\\Software\\App"),
            (std::vector<std::string>{"Name", "", "Count", "Blob"}));
}

TEST_F(RegistryStoreTest, KeysAndDeletion) {
  RegistryStore store(path_);
  // "A" and "a" must merge into one key, while "A2" merely shares its first letter and must
  // survive the deletion of "A".
  for (const char* k : {"R\\A\\X", "R\\a\\Y\\Deep", "R\\B", "R\\A2"})
    ASSERT_EQ(store.CreateKey(k), 0);
  // Direct children only, each once and sorted by name: A2 was created after B but is listed
  // before it.
  EXPECT_EQ(store.SubKeyNames("R"), (std::vector<std::string>{"A", "A2", "B"}));
  EXPECT_EQ(store.SubKeyNames("r\\a"), (std::vector<std::string>{"X", "Y"}));
  // The empty name stands for the root above the top-level keys; it can be listed but not deleted.
  EXPECT_EQ(store.SubKeyNames(""), (std::vector<std::string>{"R"}));
  EXPECT_TRUE(store.KeyExists("R\\A\\Y"));
  ASSERT_EQ(store.WriteValue("R\\A\\Y", "v", Str("1")), 0);
  ASSERT_EQ(store.DeleteKey("R\\A"), 0);
  EXPECT_FALSE(store.KeyExists("R\\A\\Y\\Deep"));
  EXPECT_FALSE(store.KeyExists("R\\A"));
  EXPECT_TRUE(store.KeyExists("R\\A2"));
  EXPECT_EQ(store.DeleteKey("R\\A"), 0);  // already gone
  ASSERT_EQ(store.WriteValue("R\\B", "v", Str("1")), 0);
  ASSERT_EQ(store.DeleteValue("R\\B", "V"), 0);
  EXPECT_FALSE(store.ReadValue("R\\B", "v"));
  // The file is made of lines, so a key name with a line break is refused.
  EXPECT_EQ(store.CreateKey("R\\bad\nname"), EINVAL);
  EXPECT_EQ(store.DeleteKey(""), EINVAL);
}

TEST_F(RegistryStoreTest, ForeignOrUnreadableFilesAreNeverOverwritten) {
  fs::create_directories(fs::path(path_).parent_path());
  const std::string foreign = "[Section]\nkey=value\n";
  std::ofstream(path_) << foreign;
  RegistryStore store(path_);
  EXPECT_FALSE(store.KeyExists("Section"));
  // Reading a file without the REGEDIT4 form just finds nothing, but a write fails and leaves its
  // bytes as they were.
  EXPECT_EQ(store.WriteValue("R", "v", Str("x")), EBADMSG);
  EXPECT_EQ(ReadFile(path_), foreign);

  fs::remove(path_);
  fs::create_directory(path_);  // something that cannot be read as a file
  EXPECT_FALSE(store.ReadValue("R", "v"));
  // Only failure is required here, not a particular error number.
  EXPECT_NE(store.WriteValue("R", "v", Str("x")), 0);
  EXPECT_TRUE(fs::is_directory(path_));
}

// Each peer makes 150 separate changes to the same file; if one overwrote the other's change,
// fewer than 300 values would remain.
TEST_F(RegistryStoreTest, TwoProcessesWritingAtOnceLoseNothing) {
  const std::string peer = qx::test::TestBinDir() + "/registry_store_peer";
  constexpr int kEach = 150;
  ChildProcess a, b;
  SpawnRequest r;
  r.file = peer;
  r.captureStderr = true;
  r.args = {path_, "a", std::to_string(kEach)};
  ASSERT_EQ(a.Start(r), 0);
  r.args = {path_, "b", std::to_string(kEach)};
  ASSERT_EQ(b.Start(r), 0);
  ASSERT_TRUE(a.Wait(-1));
  ASSERT_TRUE(b.Wait(-1));
  EXPECT_EQ(a.ExitCode(), 0) << a.ErrorOutput();
  EXPECT_EQ(b.ExitCode(), 0) << b.ErrorOutput();
  RegistryStore store(path_);
  EXPECT_EQ(store.ValueNames("HKEY_CURRENT_USER\\Peers").size(), size_t(2 * kEach));
  for (int i = 0; i < kEach; ++i) {
    EXPECT_EQ(store.ReadValue("HKEY_CURRENT_USER\\Peers", "a" + std::to_string(i))->data,
              std::to_string(i));
    EXPECT_EQ(store.ReadValue("HKEY_CURRENT_USER\\Peers", "b" + std::to_string(i))->data,
              std::to_string(i));
  }
}

TEST(RegistryStorePath, FollowsXdgConfigHome) {
  const char* old = getenv("XDG_CONFIG_HOME");
  // Copied because the setenv calls below may invalidate the pointer getenv returned.
  std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", "/some/where", 1);
  EXPECT_EQ(RegistryStore::DefaultPath(), "/some/where/Quintara/registry.reg");
  setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored, as the convention says
  EXPECT_EQ(RegistryStore::DefaultPath(),
            std::string(getenv("HOME")) + "/.config/Quintara/registry.reg");
  if (old)
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace zb::platform
