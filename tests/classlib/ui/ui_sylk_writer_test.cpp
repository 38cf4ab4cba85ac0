// The SYLK writer: golden bytes worked out by hand, the escapes that keep a cell inside its
// record, and the file written beside its target and renamed into place.

#include <gtest/gtest.h>

#include <filesystem>

#include "classlib/base/exception.h"
#include "classlib/test_files.h"
#include "classlib/ui/sylk_writer.h"

namespace zb {
namespace {

TEST(UiSylkWriter, GoldenBytes) {
  const std::vector<TSylkRow> rows = {
      {{TSylkCellKind::Text, "Name"}, {TSylkCellKind::Text, "Amount"}},
      {{TSylkCellKind::Text, "O'NEIL;X"}, {TSylkCellKind::Number, "5"}},
      {{TSylkCellKind::Text, "a\r\nb\rc\nd"}, {}},
      {{}, {TSylkCellKind::Number, "-2.5"}},
      {{TSylkCellKind::Text, ";\"q\""}},
  };
  const std::string expected =
      "ID;PQuintara\r\n"       // header record: the producing program
      "C;Y1;X1;K\"Name\"\r\n"  // cell row 1, column 1, text value
      "C;Y1;X2;K\"Amount\"\r\n"
      "C;Y2;X1;K\"O'NEIL;;X\"\r\n"               // ";" doubled inside the value
      "C;Y2;X2;K5\r\n"                           // a number stands without quotes
      "C;Y3;X1;K\"a\x1B :b\x1B :c\x1B :d\"\r\n"  // CR LF, CR and LF each as ESC " :"
      "C;Y4;X2;K-2.5\r\n"                        // empty cells have no record
      "C;Y5;X1;K\";;\"q\"\"\r\n"                 // double quotes inside stay as they are
      "E\r\n";                                   // end record
  EXPECT_EQ(BuildSylk(rows), expected);
  EXPECT_EQ(BuildSylk({}), "ID;PQuintara\r\nE\r\n");
  EXPECT_EQ(SylkQuotedText(""), "\"\"");
}

TEST(UiSylkWriter, FileReplacedWholeOrNotAtAll) {
  testfiles::TempFolder temp{"qx-sylk"};
  const std::string target = temp.Path("out.slk");
  testfiles::WriteFile(target, "old");
  WriteSylkFile(target, "ID;PQuintara\r\nE\r\n");
  EXPECT_EQ(testfiles::ReadFile(target), "ID;PQuintara\r\nE\r\n");

  // A directory in the target's place: refused, the directory and folder as they were.
  const std::string dir = temp.Path("taken.slk");
  std::filesystem::create_directory(dir);
  std::filesystem::create_directory(dir + "/inner");
  EXPECT_THROW(WriteSylkFile(dir, "E\r\n"), EOSError);
  EXPECT_TRUE(std::filesystem::is_directory(dir + "/inner"));
  EXPECT_THROW(WriteSylkFile(temp.Path("no/such/folder.slk"), "E\r\n"), EOSError);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(temp.Dir()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"out.slk", "taken.slk"}));
}

}  // namespace
}  // namespace zb
