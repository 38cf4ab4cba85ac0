// The table-name predicates of the thread state.
#include "data/access/thread_state.h"

#include <gtest/gtest.h>

namespace qx::test {
namespace {

// Runs both table-name predicates over one list of names, so that each name is checked against the
// two groups at once, and then reads two switches that this test never sets.
TEST(ThreadState, TableNamePredicatesCompareExactly) {
  struct Case {
    const char* name;
    bool fallbackDated;
    bool yearStartDated;
  } cases[] = {
      {"CO", true, false},
      {"CO_STATES", true, false},
      {"EE_RATES", true, false},
      {"EE", true, false},
      {"CO_PR_ACH", false, false},
      {"CO_SUI_LIABILITIES", false, false},
      {"CL_BANK_ACCOUNT", false, false},
      {"PR_CHECK", false, false},
      {"co_states", false, false},
      {"C", false, false},
      {"", false, false},
      {"SB", false, true},
      {"SB_USER", false, true},
      {"SB_REPORTS", false, true},
      {"sb_user", false, false},
      {"SB_MAIL_BOX", false, false},
  };
  // The near misses matter most: CO is in the first group while C and co_states are not, so
  // neither a prefix nor another letter case matches. SB_MAIL_BOX shows that the SB_ prefix alone
  // is not enough.
  for (const Case& c : cases) {
    EXPECT_EQ(FallbackDatedTable(c.name), c.fallbackDated) << c.name;
    EXPECT_EQ(YearStartDatedTable(c.name), c.yearStartDated) << c.name;
  }
  EXPECT_FALSE(MaxHoursCheckOn());
  EXPECT_FALSE(SkipPayrollLockCheck());
}

}  // namespace
}  // namespace qx::test
