/*
 * Checks that a typed password is matched, after upper-casing, against a stored text of four parts
 * separated by "$": scheme, iteration count, salt and hash, the last two in hex. One table varies
 * the answer against a fixed stored value, another varies the stored value against a fixed answer.
 * A malformed stored value has to give a plain false, since an exception would fail the test as
 * well.
 */
#include "gui/models/tax_payments/mark_paid_password.h"

#include <gtest/gtest.h>

namespace qx {
namespace {

// Made with: openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt pass:SECRET
//   -kdfopt hexsalt:00112233445566778899aabbccddeeff -kdfopt iter:1000 PBKDF2
const char kMarkPaidStored[] =
    "pbkdf2-sha256$1000$00112233445566778899aabbccddeeff$"
    "4a0c397e439eb0e6fb0277504631d60e5c6f4de8e21db2803be69b71032c3478";

// Letter case does not matter, but the answer is not trimmed: a trailing space makes it wrong.
TEST(MarkPaidPassword, AnswersUpperCasedAgainstTheStoredHash) {
  const struct {
    const char* answer;
    bool matches;
  } cases[] = {
      {"SECRET", true}, {"secret", true}, {"SeCrEt", true},  {"SECRET ", false},
      {"SECRE", false}, {"", false},      {"S3CRET", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MarkPaidPasswordMatches(c.answer, kMarkPaidStored), c.matches) << c.answer;
}

// The length of the stored hash sets how many bytes are compared: 64 hex digits mean 32 bytes, 32
// digits mean 16.
TEST(MarkPaidPassword, UpperCaseHashDigitsAndOtherLengthsWork) {
  EXPECT_TRUE(
      MarkPaidPasswordMatches("secret",
                              "pbkdf2-sha256$1000$00112233445566778899AABBCCDDEEFF$"
                              "4A0C397E439EB0E6FB0277504631D60E5C6F4DE8E21DB2803BE69B71032C3478"));
  // The first 16 bytes of the same derivation (PBKDF2 output is a prefix of the longer).
  EXPECT_TRUE(MarkPaidPasswordMatches(
      "secret",
      "pbkdf2-sha256$1000$00112233445566778899aabbccddeeff$4a0c397e439eb0e6fb0277504631d60e"));
}

// The answer is the right one for the well-formed value, so lenient parsing would show up here:
// reading "1e3" as 1000, for example, or ignoring the trailing "$".
TEST(MarkPaidPassword, AnyOtherStoredValueAcceptsNothing) {
  const char* stored[] = {
      "",
      "SECRET",
      "pbkdf2-sha1$1000$00112233445566778899aabbccddeeff$4a0c397e439eb0e6fb0277504631d60e",
      "pbkdf2-sha256$0$00112233445566778899aabbccddeeff$4a0c397e439eb0e6fb0277504631d60e",
      "pbkdf2-sha256$-5$00112233445566778899aabbccddeeff$4a0c397e439eb0e6fb0277504631d60e",
      "pbkdf2-sha256$1e3$00112233445566778899aabbccddeeff$4a0c397e439eb0e6fb0277504631d60e",
      "pbkdf2-sha256$1000$$4a0c397e439eb0e6fb0277504631d60e",
      "pbkdf2-sha256$1000$0011zz$4a0c397e439eb0e6fb0277504631d60e",
      "pbkdf2-sha256$1000$00112233445566778899aabbccddeeff$",
      "pbkdf2-sha256$1000$00112233445566778899aabbccddeeff$4a0c3",
      "pbkdf2-sha256$1000$00112233445566778899aabbccddeeff$4a0c397e439eb0e6fb0277504631d60e$",
  };
  for (const char* s : stored) EXPECT_FALSE(MarkPaidPasswordMatches("SECRET", s)) << s;
}

}  // namespace
}  // namespace qx
