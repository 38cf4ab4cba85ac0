#include "platform/picture_mask.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using zb::platform::TPictureMask;

struct PictureMaskCase {
  const char* mask;
  const char* text;
  bool matches;
  const char* result;  // the text in the mask's form (when it matches)
};

// The masks the controls use: the capitalize option, the ZIP code and the float columns'
// edit mask with one decimal, plus one case per kind of item.
constexpr const char* kCapitalize = "*{&*?[{ ,*'*~}],@}";
constexpr const char* kZip = "*5{#}[-*4#]";
constexpr const char* kOneDecimal = "[-]{{#[#][#]{{;,###*[;,###]},*#}[.*1[#]]},.#}";

const PictureMaskCase kPictureMaskCases[] = {
    {kCapitalize, "", true, ""},
    {kCapitalize, "hello world", true, "Hello World"},
    {kCapitalize, "Hello World", true, "Hello World"},
    {kCapitalize, "HELLO", true, "HELLO"},              // the rest of a word keeps its case
    {kCapitalize, "o'neil", true, "O'neil"},            // after an apostrophe: lower case
    {kCapitalize, "123 main st", true, "123 Main St"},  // digits pass through '@'
    {kCapitalize, "smith-jones  jr", true, "Smith-Jones  Jr"},
    {kZip, "12345", true, "12345"},
    {kZip, "12345-6789", true, "12345-6789"},
    {kZip, "1234", false, ""},
    {kZip, "123456", false, ""},
    {kZip, "12345-678", false, ""},
    {kZip, "1234a", false, ""},
    {kOneDecimal, "1,234.5", true, "1,234.5"},
    {kOneDecimal, "1234", true, "1234"},
    {kOneDecimal, "-0.5", true, "-0.5"},
    {kOneDecimal, ".5", true, ".5"},
    {kOneDecimal, "12.34", false, ""},  // one decimal at most
    {kOneDecimal, "1,23", false, ""},   // a group has three digits
    {"!~~", "abC", true, "Abc"},
    {"&&", "a1", false, ""},
    {";*#", "*5", true, "*5"},
    {";*#", "x5", false, ""},
    {"*[#]", "", true, ""},  // a repeated option that may take nothing ends
    {"*[#]", "12a", false, ""},
    {"{a,b}c", "bc", true, "bc"},
    {"*2{?}", "ab", true, "ab"},
    {"*2{?}", "abc", false, ""},
};

TEST(PictureMask, MasksOfTheControls) {
  for (const PictureMaskCase& c : kPictureMaskCases) {
    SCOPED_TRACE(std::string(c.mask) + " / " + c.text);
    TPictureMask mask(c.mask);
    std::string out = "untouched";
    ASSERT_EQ(mask.Apply(c.text, out), c.matches);
    if (c.matches) {
      EXPECT_EQ(out, c.result);
      EXPECT_EQ(mask.Satisfies(c.text), out == c.text);
    } else {
      EXPECT_EQ(out, "untouched");
      EXPECT_FALSE(mask.Satisfies(c.text));
    }
  }
}

TEST(PictureMask, MalformedMasksAreRefused) {
  for (const char* bad : {"[#", "#]", "{#", "#}", "*", ";", "*[#]}", "{a,*}"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(TPictureMask{bad}, std::invalid_argument);
  }
}

TEST(PictureMask, VeryLongTextsDoNotMatchInsteadOfExhaustingTheStack) {
  TPictureMask mask(kCapitalize);
  std::string out;
  EXPECT_TRUE(mask.Apply(std::string(1000, 'a'), out));
  EXPECT_EQ(out.front(), 'A');
  EXPECT_FALSE(mask.Apply(std::string(1025, 'a'), out));
}

TEST(PictureMask, RecursionStopsBeforeTheStackEnds) {
  // Counted repetitions of what takes nothing nest 9999 x 9999 deep: matching stops without
  // a match instead of overflowing the stack.
  const TPictureMask nested("*9999{*9999[a]}");
  for (const char* text : {"", "a", "aaaa"}) {
    std::string out = "untouched";
    EXPECT_FALSE(nested.Apply(text, out)) << text;
    EXPECT_EQ(out, "untouched");
  }
  // Text of the longest length through the capitalize mask, a word every two characters
  // (the deepest way through it): where the stack allows it matches with every word
  // capitalized, and it never overflows the stack.
  std::string words, capitalized;
  for (int i = 0; i < 512; ++i) words += "a ", capitalized += "A ";
  std::string out;
  if (TPictureMask(kCapitalize).Apply(words, out)) {
    EXPECT_EQ(out, capitalized);
  }
}

}  // namespace
