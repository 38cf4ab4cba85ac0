// The per-domain list of databases closed for maintenance and its file "Maintenance.tmp".
#include "data/disabled_db_list.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "classlib/base/exception.h"
#include "support/framework/framework_fixture.h"
#include "support/golden_bytes.h"

namespace qx::test {
namespace {

const bool kDisabledDbListEnv = InstallFrameworkEnvironment();

class DisabledDBList : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = std::filesystem::temp_directory_path().string() + "/qx-maint-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    file = dir + "/Maintenance.tmp";
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::string FileBytes() {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void WriteFile(const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }
  static Ref<zb::IzbStringList> Lines(const char* text) {
    Ref<zb::IzbStringList> list = zb::TzbStringList::Create(false);
    list->SetSorted(false);
    list->SetText(text);
    return list;
  }

  std::string dir, file;
};

// Domain "A" holding the lines "x" and "Y" (sorted without regard to case).
const std::string kOneDomain = Bytes(
    "00"            // revision of the list (no own data)
    " 01 00 00 00"  // one named value:
    " 01 \"V\""     //   type ID of a named value
    " 00"           //   its revision
    " 02 01 \"A\""  //   name "A" marked (01) as holding an object
    " 01 \"S\""     //   the object's type ID: string list
    " 00"           //   its revision
    " 02 00 00 00"  //   two lines
    " 01 00 00 00 \"x\" 01 00 00 00 \"Y\"");

TEST_F(DisabledDBList, AFileIsWrittenWholeAndReadByTheNextProcessInAnyDomain) {
  Ref<TqxDisabledDBList> first = TqxDisabledDBList::Create(file);
  EXPECT_EQ(first->GetDisabledDBs("A")->GetCount(), 0);  // no file: empty
  EXPECT_FALSE(std::filesystem::exists(file));
  first->SetDisabledDBs("A", Lines("Y\nx"));
  EXPECT_EQ(FileBytes(), kOneDomain);
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);  // no leftovers

  Ref<TqxDisabledDBList> next = TqxDisabledDBList::Create(file);  // as a new process
  Ref<zb::IzbStringList> a = next->GetDisabledDBs("a");
  EXPECT_EQ(a->GetText(), "x\r\nY\r\n");
  EXPECT_GE(a->IndexOf("X"), 0);  // compares without regard to case
  a->Add("z");                    // a copy: the stored list is not changed
  EXPECT_EQ(next->GetDisabledDBs("A")->GetCount(), 2);
  EXPECT_EQ(next->GetDisabledDBs("B")->GetCount(), 0);
  next->SetDisabledDBs("B", Lines("*"));
  Ref<TqxDisabledDBList> third = TqxDisabledDBList::Create(file);
  EXPECT_EQ(third->GetDisabledDBs("A")->GetText(), "x\r\nY\r\n");
  EXPECT_EQ(third->GetDisabledDBs("B")->GetText(), "*\r\n");
}

TEST_F(DisabledDBList, OnlyNamedStringListsAreReadFromTheFile) {
  const std::string cases[] = {
      Bytes("00 01 00 00 00 02 \"PI\" 00 00 00 00 00"),                         // not a named value
      Bytes("00 01 00 00 00 01 \"V\" 00 01 \"A\" FF 03 00 00 00 01 00 00 00"),  // no object
      Bytes("00 01 00 00 00 01 \"V\" 00 02 01 \"A\" 01 \"L\" 00 00 00 00 00"),  // not a list
      Bytes("00 FF FF FF FF"),                                                  // negative count
      Bytes("00 05 00 00 00"),                      // count past the end
      kOneDomain.substr(0, kOneDomain.size() - 1),  // cut
      kOneDomain + "!",                             // trailing bytes
  };
  for (const std::string& bytes : cases) {
    WriteFile(bytes);
    Ref<TqxDisabledDBList> list = TqxDisabledDBList::Create(file);
    EXPECT_THROW(list->GetDisabledDBs("A"), zb::EReadError);
    // Not loaded: the next call reads the file again.
    WriteFile(kOneDomain);
    EXPECT_EQ(list->GetDisabledDBs("A")->GetCount(), 2);
  }
}

}  // namespace
}  // namespace qx::test
