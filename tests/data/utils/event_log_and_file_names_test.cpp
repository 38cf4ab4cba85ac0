// The event log entries and the file names made from texts.
#include <gtest/gtest.h>

#include <vector>

#include "data/utils/event_log.h"
#include "data/utils/file_names.h"

namespace qx {
namespace {

TEST(SanitizeFileName, OnlyTheNamePartLosesItsOtherCharacters) {
  struct Case {
    const char* name;
    const char* sanitized;
  } cases[] = {
      {"Payroll Register", "Payroll_Register"},
      {"W-2 (2024).rwa", "W_2__2024__rwa"},
      {"C:\\Reports\\Q1 a&b", "C:\\Reports\\Q1_a_b"},
      {"out/dir.1/Check #5", "out/dir.1/Check__5"},  // "/" separates folders too
      {"../../etc/passwd", "../../etc/passwd"},
      {"..", "__"},
      {"caf\xc3\xa9", "caf__"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(SanitizeFileName(c.name), c.sanitized) << c.name;
}

TEST(EventLog, TextsReachTheWriterWholeAndSyslogAsData) {
  std::vector<std::pair<bool, AnsiString>> written;
  SetEventLogWriter([&](bool error, const AnsiString& text) { written.emplace_back(error, text); });
  LogInfoEvent("Box 5 released: 100% %s %n");
  LogErrorEvent("Delivery failed");
  SetEventLogWriter(nullptr);
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0], std::make_pair(false, AnsiString("Box 5 released: 100% %s %n")));
  EXPECT_EQ(written[1], std::make_pair(true, AnsiString("Delivery failed")));
  // Through syslog: "%s" and "%n" in the text are not read as a format.
  LogInfoEvent("qx test entry: 100% %s %n %p");
  LogErrorEvent("qx test entry: %s%s%s%s");
}

}  // namespace
}  // namespace qx
