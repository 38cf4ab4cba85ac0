/*
 * Checks how a list of EFTP lines is saved: up to 750 lines go into the chosen file, and more are
 * divided by the sequence number in columns 22 to 24, with that number added to each file name.
 * The fixture tests save into a temporary directory of their own and then compare its listing and
 * the bytes of its files. Dialogs are scripted, so answers have to be queued in the order in which
 * the questions will come, and what was shown is read back afterwards.
 */
#include "gui/models/tax_payments/eftp_file_split.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/classlib/scripted_dialogs.h"

namespace qx {
namespace {

namespace fs = std::filesystem;

class EftpSplit : public ::testing::Test {
 protected:
  void SetUp() override {
    char base[] = "/tmp/qx-eftp-XXXXXX";
    // mkdtemp replaces the X characters in place, which is why base is a writable array and holds
    // the real name afterwards.
    ASSERT_NE(::mkdtemp(base), nullptr);
    dir = base;
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string Read(const std::string& name) {
    // Binary mode keeps "\r\n" as it is on disk. A file that is not there reads as an empty
    // string.
    std::ifstream in(dir + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::string> Files() {
    std::vector<std::string> names;
    // The order of directory_iterator is unspecified, so the names are sorted before a test
    // compares them.
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string dir;
};

// A line whose columns 22-24 (from 1) hold the sequence number.
std::string EftpLine(const std::string& sequence, int n) {
  // 21 fixed characters come before the sequence. With "001" and 0 the line has 21 + 3 + 1 + 1 =
  // 26 characters, or 28 bytes once "\r\n" is added.
  return "123456789012345678901" + sequence + "X" + std::to_string(n);
}

// Characters that could change the path become underscores: "../" turns into "___", which with the
// joining "_" gives four. The dot in "/d.v/eftp" belongs to the directory and does not count as an
// extension.
TEST(EftpPartFileName, NumberBeforeTheExtensionOfTheLastComponent) {
  const struct {
    const char* chosen;
    const char* sequence;
    const char* expected;
  } cases[] = {
      {"/d/eftp.txt", "001", "/d/eftp_001.txt"}, {"/d/eftp", "002", "/d/eftp_002"},
      {"/d.v/eftp", "003", "/d.v/eftp_003"},     {"/d/a.b.txt", "0A9", "/d/a.b_0A9.txt"},
      {"/d/eftp.txt", "../", "/d/eftp____.txt"}, {"/d/eftp.txt", "/x", "/d/eftp__x.txt"},
      {"/d/eftp.txt", "", "/d/eftp_.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(EftpPartFileName(c.chosen, c.sequence), c.expected);
}

TEST_F(EftpSplit, SevenHundredFiftyLinesMakeOneFileWithoutAQuestion) {
  zb::test::ScopedScriptedDialogs dialogs;
  std::vector<std::string> lines;
  // Two sequence numbers at exactly 750 lines: the line count decides whether to split, not the
  // number of sequences.
  for (int i = 0; i < 750; ++i) lines.push_back(EftpLine(i < 400 ? "001" : "002", i));
  ASSERT_TRUE(SaveEftpLines(lines, dir + "/eftp.txt"));
  EXPECT_EQ(Files(), std::vector<std::string>{"eftp.txt"});
  const std::string text = Read("eftp.txt");
  EXPECT_EQ(text.substr(0, 28), "123456789012345678901001X0\r\n");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 750);
  EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(EftpSplit, SevenHundredFiftyOneLinesSplitByTheSequenceNumber) {
  zb::test::ScopedScriptedDialogs dialogs;
  std::vector<std::string> lines;
  // 500 lines of "001", 250 of "002" and a single one, number 750, whose sequence is "../".
  for (int i = 0; i < 751; ++i)
    lines.push_back(EftpLine(i < 500 ? "001" : i < 750 ? "002" : "../", i));
  ASSERT_TRUE(SaveEftpLines(lines, dir + "/eftp.txt"));
  EXPECT_EQ(Files(), (std::vector<std::string>{"eftp_001.txt", "eftp_002.txt", "eftp____.txt"}));
  const std::string first = Read("eftp_001.txt");
  EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 500);
  EXPECT_EQ(Read("eftp____.txt"), "123456789012345678901../X750\r\n");
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0],
            "message: Your EFTP file is greater than 750 lines.\rIt will be split into several "
            "files with Filer Sequence Number added to file names.");
}

TEST_F(EftpSplit, CancelOnOverwriteStopsAndKeepsWhatWasWritten) {
  { std::ofstream(dir + "/eftp_002.txt") << "old"; }
  zb::test::ScopedScriptedDialogs dialogs;
  dialogs->Answer(zb::mrOk);      // the notice
  dialogs->Answer(zb::mrCancel);  // overwrite eftp_002.txt?
  std::vector<std::string> lines;
  // 300 lines for each sequence. The file for 001 is written, the question about 002 is cancelled,
  // and 003 is therefore never reached.
  for (int i = 0; i < 900; ++i)
    lines.push_back(EftpLine(i < 300 ? "001" : i < 600 ? "002" : "003", i));
  EXPECT_FALSE(SaveEftpLines(lines, dir + "/eftp.txt"));
  EXPECT_EQ(Files(), (std::vector<std::string>{"eftp_001.txt", "eftp_002.txt"}));
  EXPECT_EQ(Read("eftp_002.txt"), "old");
  const std::string first = Read("eftp_001.txt");
  EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 300);
  ASSERT_EQ(dialogs->shown.size(), 2u);
  EXPECT_EQ(
      dialogs->shown[1],
      "message: File " + dir + "/eftp_002.txt already exists and will be overwritten. Continue?");
  ASSERT_EQ(dialogs->messages.size(), 2u);
  EXPECT_EQ(dialogs->messages[1].Buttons,
            zb::MsgButtons({zb::TMsgDlgBtn::mbOK, zb::TMsgDlgBtn::mbCancel}));
}

TEST_F(EftpSplit, OkOnOverwriteReplacesTheFile) {
  { std::ofstream(dir + "/eftp_001.txt") << "old"; }
  zb::test::ScopedScriptedDialogs dialogs;
  dialogs->Answer(zb::mrOk);
  dialogs->Answer(zb::mrOk);
  // One shared sequence number still takes the split path, because 751 lines exceed the limit; all
  // of them land in eftp_001.txt.
  std::vector<std::string> lines(751, EftpLine("001", 0));
  EXPECT_TRUE(SaveEftpLines(lines, dir + "/eftp.txt"));
  // The exact size shows that the old content was replaced and not appended to.
  EXPECT_EQ(Read("eftp_001.txt").size(), 751u * 28);
}

TEST_F(EftpSplit, AFileThatCannotBeWrittenRaisesNamingIt) {
  try {
    // A single line stays below the limit, so the chosen name itself is opened, in a directory
    // that does not exist.
    SaveEftpLines({"x"}, dir + "/missing/eftp.txt");
    FAIL() << "no error";
  } catch (const zb::EInOutError& e) {
    EXPECT_NE(std::string(e.Message()).find(dir + "/missing/eftp.txt"), std::string::npos);
  }
}

}  // namespace
}  // namespace qx
