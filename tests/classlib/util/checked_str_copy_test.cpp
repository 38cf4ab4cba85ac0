/*
 * Copies short texts into a four-byte buffer through CheckedStrPCopy: "abc" fits exactly with its
 * closing zero and the call returns the buffer, while "abcd" needs five bytes and raises
 * ERangeError with the first byte still untouched.
 */
#include "classlib/util/checked_str_copy.h"

#include <gtest/gtest.h>

#include "classlib/base/exception.h"

namespace zb {
namespace {

TEST(CheckedStrPCopy, CopiesWithItsZeroOrRaisesLeavingTheBufferAlone) {
  char buffer[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(CheckedStrPCopy(buffer, "abc", sizeof buffer), buffer);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(CheckedStrPCopy(buffer, "", 1), buffer);
  EXPECT_STREQ(buffer, "");
  buffer[0] = 'q';
  try {
    CheckedStrPCopy(buffer, "abcd", sizeof buffer);  // no room for the zero
    ADD_FAILURE() << "copied";
  } catch (const ERangeError& e) {
    EXPECT_STREQ(e.what(), "Cannot perform string copy operation. Allocated buffer is too small.");
  }
  EXPECT_EQ(buffer[0], 'q');
}

}  // namespace
}  // namespace zb
