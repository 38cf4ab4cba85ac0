// Captions made from column names and Nulls replaced by defaults.
#include "data/utils/null_default_and_caption.h"

#include <gtest/gtest.h>

namespace qx::test {
namespace {

TEST(MakeDisplayName, CapitalisesOnlyTheFirstLetterAndLettersAfterBlanks) {
  struct Case {
    const char* name;
    const char* caption;
  } cases[] = {
      {"FIRST_NAME", "First name"},  // underscores become blanks after the capitals are set
      {"FIRST NAME", "First Name"},
      {"first  name", "First  Name"},  // the second blank capitalises the letter after it
      {"FIRST_ NAME", "First  Name"},  // an underscore before a blank changes nothing
      {"FIRST _NAME", "First  name"},  // the letter after a blank's underscore stays small
      {"  _A_B", "   a b"},            // leading blanks: the first letter follows an underscore
      {"NAME ", "Name "},              // a blank at the end capitalises nothing
      {" NAME", " Name"},
      {"x", "X"},
      {"", ""},
      {"\xC9T\xC9", "\xC9t\xC9"},  // only ASCII letters change case
  };
  for (const Case& c : cases) EXPECT_EQ(MakeDisplayName(c.name), c.caption) << c.name;
}

TEST(NullToDefault, ReplacesNullButNotAnUnassignedValue) {
  EXPECT_EQ(NullToDefault(zb::Variant::Null(), zb::Variant(0.0)).AsDouble(), 0.0);
  EXPECT_EQ(NullToDefault(zb::Variant(2.5), zb::Variant(0.0)).AsDouble(), 2.5);
  EXPECT_TRUE(NullToDefault(zb::Variant(), zb::Variant(0.0)).IsEmpty());
}

}  // namespace
}  // namespace qx::test
