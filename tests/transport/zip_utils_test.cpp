/*
 * Tests ZipFiles by packing a small folder tree and examining the archive with outside programs
 * instead of the project's own code. Each test gets a fresh tree from the fixture, calls ZipFiles
 * with a mask and a password, then compares Listing's text, which needs python3. The password test
 * also runs 7z to test, extract and describe the archive. A missing tool fails the test rather
 * than skipping it.
 */
#include "transport/zip/zip_utils.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "classlib/base/exception.h"
#include "transport/crypto_peer_util.h"

namespace qx {
namespace {

using peer_util::ReadFile;
using peer_util::RunCommand;
using peer_util::TempFolder;
using peer_util::WriteFile;

// A base folder with matching files at two depths, a non-matching file, and a link to a
// matching file outside the folder (never packed).
class ZipFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "base/sub");
    WriteFile(dir_ / "base/a.txt", "alpha");
    // The upper-case extension makes the "*.txt" test depend on masks ignoring case.
    WriteFile(dir_ / "base/sub/B.TXT", std::string(10000, 'b'));
    WriteFile(dir_ / "base/c.log", "gamma");
    WriteFile(dir_ / "outside.txt", "secret");
    std::filesystem::create_symlink(dir_ / "outside.txt", dir_ / "base/link.txt");
  }
  // Lists the archive with Python's zipfile: "name:encrypted" lines, sorted.
  std::string Listing(const std::string& archive) {
    // Bit 0 of a ZIP entry's flags marks encryption, so an encrypted a.txt gives "a.txt:1". The
    // script is passed inside double quotes and so uses only single quotes itself.
    std::string script =
        "import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
        "open(sys.argv[2],'w').write(' '.join(sorted('%s:%d' % (i.filename, i.flag_bits & 1) "
        "for i in z.infolist())))";
    EXPECT_EQ(RunCommand("python3 -c \"" + script + "\" " + archive + " " + (dir_ / "list")), 0);
    return ReadFile(dir_ / "list");
  }
  TempFolder dir_;
};

TEST_F(ZipFilesTest, PasswordEncryptsWithAesReadableBy7z) {
  if (!peer_util::HaveTool("7z") || !peer_util::HaveTool("python3"))
    FAIL() << "7z or python3 missing (scripts/install-deps.sh installs it)";
  std::string archive = dir_ / "out.zip";
  ZipFiles(archive, dir_ / "base", "*.txt", "pa ss");
  EXPECT_EQ(Listing(archive), "a.txt:1 sub/B.TXT:1");
  EXPECT_NE(RunCommand("7z t -p'wrong' " + archive), 0);
  // The password contains a space, so it must stay quoted to reach 7z as one argument.
  ASSERT_EQ(RunCommand("7z x -y -p'pa ss' -o" + (dir_ / "x") + " " + archive), 0);
  EXPECT_EQ(ReadFile(dir_ / "x/a.txt"), "alpha");
  EXPECT_EQ(ReadFile(dir_ / "x/sub/B.TXT"), std::string(10000, 'b'));
  ASSERT_EQ(RunCommand("sh -c '7z l -slt " + archive + " > " + (dir_ / "slt") + "'"), 0);
  EXPECT_NE(ReadFile(dir_ / "slt").find("AES-256"), std::string::npos);
}

TEST_F(ZipFilesTest, EmptyPasswordStoresPlainEntriesAndMasksMatchAll) {
  if (!peer_util::HaveTool("python3"))
    FAIL() << "python3 missing (scripts/install-deps.sh installs it)";
  std::string archive = dir_ / "out.zip";
  ZipFiles(archive, dir_ / "base", "*.*", "");
  EXPECT_EQ(Listing(archive), "a.txt:0 c.log:0 sub/B.TXT:0");
  // An archive that exists already is replaced.
  ZipFiles(archive, dir_ / "base", "*.LOG", "");
  // The three entries of the first call must be gone, leaving only the one "*.LOG" matches.
  EXPECT_EQ(Listing(archive), "c.log:0");
}

TEST_F(ZipFilesTest, NoMatchGivesAnEmptyArchiveAndAMissingFolderRaises) {
  if (!peer_util::HaveTool("python3"))
    FAIL() << "python3 missing (scripts/install-deps.sh installs it)";
  std::string archive = dir_ / "empty.zip";
  ZipFiles(archive, dir_ / "base", "*.doc", "pw");
  // An empty string still proves a readable archive: zipfile raises on an invalid one, and Listing
  // then reports the non-zero exit code.
  EXPECT_EQ(Listing(archive), "");
  EXPECT_THROW(ZipFiles(dir_ / "none.zip", dir_ / "missing", "*", ""), zb::EFCreateError);
  EXPECT_THROW(ZipFiles(dir_ / "no/such/folder/a.zip", dir_ / "base", "*", ""), zb::EFCreateError);
}

TEST_F(ZipFilesTest, ArchiveInsideTheBaseFolderIsNotPackedIntoItself) {
  if (!peer_util::HaveTool("python3"))
    FAIL() << "python3 missing (scripts/install-deps.sh installs it)";
  std::string archive = dir_ / "base/pack.zip";
  ZipFiles(archive, dir_ / "base", "*", "");
  // On this second call pack.zip already exists in the folder and matches "*", yet it must not be
  // listed.
  ZipFiles(archive, dir_ / "base", "*", "");
  EXPECT_EQ(Listing(archive), "a.txt:0 c.log:0 sub/B.TXT:0");
}

}  // namespace
}  // namespace qx
