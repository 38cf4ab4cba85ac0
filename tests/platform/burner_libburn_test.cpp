// The libburn burner writes a folder into an ISO file through the "stdio:" pseudo-drive;
// the image is read back with libarchive.

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include "platform/burner/disc_burner.h"

namespace zb::platform {
namespace {

namespace fs = std::filesystem;

// Burns a small folder tree to an ISO file and checks that libarchive reads the same bytes back,
// and that bad requests leave no file. The fixture gives each test its own temporary root, with
// the source under "in" and the image beside it, so the image never becomes part of its own input.
// A burn goes through Initialize, SelectDevice, NewImage, InsertFolder, BuildFileSystem and
// StartWrite in that order, and its outcome arrives through a callback.
class BurnerLibburnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the pattern is a mutable string that afterwards holds
    // the real folder name.
    std::string pattern = (fs::temp_directory_path() / "qx-burner-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // An ofstream creates no folders, so those WriteFile writes into must exist first.
    fs::create_directories(root_ / "in" / "Q1 Payroll" / "deep");
  }
  void TearDown() override { fs::remove_all(root_); }

  void WriteFile(const fs::path& relative, const std::string& bytes) {
    std::ofstream(root_ / "in" / relative, std::ios::binary) << bytes;
  }

  // The regular files of an ISO image: path in the image -> bytes.
  static std::map<std::string, std::string> ReadIsoFiles(const fs::path& iso) {
    std::map<std::string, std::string> files;
    archive* a = archive_read_new();
    archive_read_support_format_iso9660(a);
    EXPECT_EQ(archive_read_open_filename(a, iso.c_str(), 65536), ARCHIVE_OK)
        << archive_error_string(a);
    archive_entry* entry = nullptr;
    // End of archive and a read error both end the loop; a damaged image shows up as missing files
    // in the caller's comparison.
    while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
      if (archive_entry_filetype(entry) != AE_IFREG) continue;
      std::string bytes(size_t(archive_entry_size(entry)), '\0');
      if (!bytes.empty()) {
        EXPECT_EQ(archive_read_data(a, bytes.data(), bytes.size()), la_ssize_t(bytes.size()));
      }
      std::string name = archive_entry_pathname(entry);
      if (name.rfind("./", 0) == 0) name.erase(0, 2);
      files[name] = bytes;
    }
    archive_read_free(a);
    return files;
  }

  fs::path root_;
};

TEST(BurnerDiscTypes, ProfilesMapToTheBurnerCodes) {
  const struct {
    int32_t profile, type;
  } cases[] = {{0x09, 2},   {0x0A, 3}, {0x11, 5}, {0x13, 7},
               {0x14, 7},                                     // CD-R, CD-RW, DVD-R, DVD-RW x2
               {0x08, 0},   {0x10, 0}, {0x12, 0}, {0x15, 0},  // CD-ROM, DVD-ROM, DVD-RAM, DL
               {0x1A, 0},   {0x1B, 0}, {0x2B, 0}, {0x41, 0},  // DVD+RW, DVD+R, DVD+R DL, BD-R
               {0xFFFF, 0}, {0, 0}};                          // stdio file, none
  // A failing profile is printed in decimal: 0x2B appears as 43.
  for (const auto& c : cases) EXPECT_EQ(DiscTypeOfProfile(c.profile), c.type) << c.profile;
}

TEST_F(BurnerLibburnTest, WritesAFolderIntoAnIsoFileThatReadsBackEqual) {
  std::string binary(70000, '\0');
  // i * 7 alone repeats every 256 bytes, which would make all 2048-byte sectors alike. The i / 251
  // term shifts them: byte 0 is 0, byte 2048 is 8, so swapped sectors are noticed.
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = char(i * 7 + i / 251);
  WriteFile("Q1_Payroll_Checks.rwa", binary);
  WriteFile("Q1 Payroll/Register (2).rwa", "register");
  WriteFile("Q1 Payroll/deep/empty.rwa", "");

  const fs::path iso = root_ / "disc.iso";
  const std::string drive = "stdio:" + iso.string();
  auto burner = CreateLibburnDiscBurner(false, {drive});
  ASSERT_TRUE(burner->Initialize()) << burner->LastError();
  ASSERT_EQ(burner->DeviceNames(), std::vector<std::string>{drive});
  ASSERT_TRUE(burner->SelectDevice(drive)) << burner->LastError();
  EXPECT_TRUE(burner->TestUnitReady(5000));
  EXPECT_EQ(burner->SessionCount(), 0);
  EXPECT_EQ(burner->DiscType(), 0);  // a file is no CD or DVD

  burner->NewImage(65535, 8191);
  ASSERT_TRUE(burner->InsertFolder((root_ / "in").string(), "*.*")) << burner->LastError();
  ASSERT_TRUE(burner->BuildFileSystem()) << burner->LastError();
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  // The callback must overwrite this; an empty string means success.
  std::string error = "not called";
  ASSERT_TRUE(burner->StartWrite([&](const std::string& e) {
    std::lock_guard lock(m);
    error = e;
    done = true;
    cv.notify_all();
  })) << burner->LastError();
  {
    std::unique_lock lock(m);
    // The predicate also covers a callback that ran before the wait began.
    cv.wait(lock, [&] { return done; });
  }
  EXPECT_EQ(error, "");
  // The callback refers to m, cv, done and error, which are declared after burner and so would be
  // destroyed before it.
  burner.reset();  // joins the writing thread and gives the drive up

  const std::map<std::string, std::string> expected = {{"Q1_Payroll_Checks.rwa", binary},
                                                       {"Q1 Payroll/Register (2).rwa", "register"},
                                                       {"Q1 Payroll/deep/empty.rwa", ""}};
  const std::map<std::string, std::string> read = ReadIsoFiles(iso);
  ASSERT_EQ(read.size(), expected.size());
  for (const auto& [name, bytes] : expected) {
    ASSERT_EQ(read.count(name), 1u) << name;
    // Compared through EXPECT_TRUE so that a mismatch prints a size, not 70,000 binary bytes.
    EXPECT_TRUE(read.at(name) == bytes) << name << ": " << read.at(name).size() << " bytes";
  }
}

TEST_F(BurnerLibburnTest, ImageErrorsAreReportedNotWritten) {
  WriteFile("a.rwa", "a");
  // With a.rwa this makes two files, and SetUp made two nested folders, so a limit of 1 on either
  // count is exceeded.
  WriteFile("Q1 Payroll/b.rwa", "b");
  auto burner = CreateLibburnDiscBurner(false, {"stdio:" + (root_ / "x.iso").string()});
  ASSERT_TRUE(burner->Initialize());
  const std::string in = (root_ / "in").string();
  struct Case {
    int32_t maxFiles, maxDirectories;
    std::string folder, mask, error;
  } cases[] = {
      {10, 10, (root_ / "missing").string(), "*.*",
       "No folder \"" + (root_ / "missing").string() + "\""},
      {10, 10, in, "*.txt", "Unsupported file mask \"*.txt\""},
      {1, 10, in, "*.*", "The image has no room for the content of \"" + in + "\""},
      {10, 1, in, "*", "The image has no room for the content of \"" + in + "\""},
  };
  for (const Case& c : cases) {
    burner->NewImage(c.maxFiles, c.maxDirectories);
    EXPECT_FALSE(burner->InsertFolder(c.folder, c.mask));
    EXPECT_EQ(burner->LastError(), c.error);
  }
  // A fresh image without BuildFileSystem: StartWrite refuses it at once through its return value.
  burner->NewImage(10, 10);
  EXPECT_FALSE(burner->StartWrite([](const std::string&) {}));
  EXPECT_EQ(burner->LastError(), "The image has no file system");
  EXPECT_FALSE(fs::exists(root_ / "x.iso"));
}

}  // namespace
}  // namespace zb::platform
