/*
 * Checks that a failed ZbAssert raises EAssertionFailed with the bare text as its message while
 * file, line and function go to Details(), and that a clone raised again keeps both.
 */
#include <gtest/gtest.h>

#include <string>

#include "classlib/base/exception.h"

namespace zb {
namespace {

TEST(ZbAssert, LocationGoesToTheDetailsNeverTheMessage) {
  struct Case {
    const char* name;
    bool useDefaultText;
    const char* message;
  } cases[] = {{"default text", true, "Assertion failure"},
               {"own text", false, "Aggregate needs to be active"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int line = 0;
    try {
      // Holds the number of the next line, so the ZbAssert call must stay directly below and on
      // one line, or the expected location no longer matches.
      line = __LINE__ + 1;
      c.useDefaultText ? ZbAssert(false) : ZbAssert(false, c.message);
      FAIL() << "no exception";
    } catch (const EAssertionFailed& e) {
      EXPECT_EQ(e.Message(), c.message);
      EXPECT_STREQ(e.ClassName(), "EAssertionFailed");
      const std::string where = "assert_test.cpp:" + std::to_string(line) + " in ";
      EXPECT_NE(e.Details().find(where), std::string::npos) << e.Details();
      EXPECT_NE(e.Details().find("TestBody"), std::string::npos) << e.Details();
      // A copy raised again as its own class keeps both.
      try {
        e.Clone()->Raise();
      } catch (const EAssertionFailed& again) {
        EXPECT_EQ(again.Message(), c.message);
        EXPECT_EQ(again.Details(), e.Details());
      }
    }
  }
  EXPECT_NO_THROW(ZbAssert(true));
}

}  // namespace
}  // namespace zb
