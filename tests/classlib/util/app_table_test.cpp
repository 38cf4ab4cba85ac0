/*
 * Guards the application table: each ID is "ZB_" plus 32 upper-case hexadecimal digits, with no
 * duplicates, and the entries reached by index keep their names. Inserting or moving an entry
 * ahead of a checked position breaks the second test.
 */
#include "classlib/util/app_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(AppTable, IdsHaveTheFixedFormAndDiffer) {
  std::set<std::string> seen;
  for (const zb::TzbAppInfo& app : zb::AppInfoTable) {
    std::string id = app.ID;
    ASSERT_EQ(id.size(), 35u) << id;
    EXPECT_EQ(id.substr(0, 3), "ZB_") << id;
    for (char c : id.substr(3)) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << id;
    // The set refuses an ID it already holds, which reveals the duplicate.
    EXPECT_TRUE(seen.insert(id).second) << "duplicate " << id;
  }
}

TEST(AppTable, EntriesUsedByPositionHaveTheirNames) {
  EXPECT_STREQ(zb::AppInfoTable[0].Name, "Quintara Standalone");
  EXPECT_STREQ(zb::AppInfoTable[zb::kAppQuintara].Name, "Quintara");
  EXPECT_STREQ(zb::AppInfoTable[zb::kAppQuintaraRWAdapter].Name, "Quintara RW Adapter");
  EXPECT_STREQ(zb::AppInfoTable[zb::kAppRequestBroker].Name, "Quintara Request Broker");
  EXPECT_STREQ(zb::AppInfoTable[zb::kAppManagementConsole].Name, "Quintara Management Console");
  EXPECT_STREQ(zb::AppInfoTable[19].Name, "Ostrevan");
}

}  // namespace
