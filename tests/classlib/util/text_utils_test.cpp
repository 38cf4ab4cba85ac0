/*
 * Checks the text helpers, mostly through tables of input and expected result that a loop runs
 * through the function. The first tests cut and join texts at separators, where the cutting
 * functions shorten the variable they are given and hand back the piece. The others cover case and
 * name rules, hex, user@domain names, and the conversion of mixed values and numbers to text.
 * Failing inputs are checked by exception class and, in places, by exact message.
 */
#include "classlib/util/text_utils.h"

#include <gtest/gtest.h>

#include "classlib/base/exception.h"
#include "classlib/stream/variant.h"

namespace zb {
namespace {

TEST(TextUtils, CuttingAtSeparators) {
  struct Case {
    const char* text;
    const char* sep;
    const char* head;
    const char* rest;
  };
  // Cut at the first occurrence (character and text forms behave alike for one character).
  for (const Case& c : {Case{"a,b,c", ",", "a", "b,c"}, Case{"abc", ",", "abc", ""},
                        Case{",x", ",", "", "x"}, Case{"", ",", "", ""}}) {
    AnsiString t = c.text;
    EXPECT_EQ(CutStringAtChar(t, c.sep[0]), c.head) << c.text;
    EXPECT_EQ(t, c.rest) << c.text;
    t = c.text;
    EXPECT_EQ(CutStringAtSubstr(t, c.sep), c.head) << c.text;
    EXPECT_EQ(t, c.rest) << c.text;
    t = c.text;
    // Starts non-empty to show that the variable is overwritten even when the head is empty.
    AnsiString part = "stale";
    CutStringAtChar(t, c.sep[0], part);
    EXPECT_EQ(part, c.head);
    t = c.text;
    EXPECT_EQ(GetNextStrValue(t, c.sep[0]), c.head);
  }
  AnsiString t = "one::two::three";
  EXPECT_EQ(CutStringAtSubstr(t, "::"), "one");
  EXPECT_EQ(t, "two::three");

  struct Last {
    const char* text;
    const char* sep;
    const char* tail;
    const char* rest;
  };
  // CutLastPart works from the last separator and leaves what stands before it. Without a
  // separator the whole text is the tail, and a separator at the very end gives an empty tail:
  // "a." leaves "a".
  for (const Last& c :
       {Last{"a.b.c", ".", "c", "a.b"}, Last{"abc", ".", "abc", ""}, Last{"", ".", "", ""},
        Last{"a::b::c", "::", "c", "a::b"}, Last{"a.", ".", "", "a"}}) {
    AnsiString s = c.text;
    EXPECT_EQ(CutLastPart(s, c.sep), c.tail) << c.text;
    EXPECT_EQ(s, c.rest) << c.text;
    s = c.text;
    AnsiString tail;
    CutLastPart(s, c.sep, tail);
    EXPECT_EQ(tail, c.tail);
  }
}

TEST(TextUtils, AddWithSeparator) {
  AnsiString t;
  // The separator goes in only when the text already holds something, so a list can be built in a
  // loop without treating the first item specially.
  AddWithSeparator(t, "a", ", ");
  EXPECT_EQ(t, "a");
  AddWithSeparator(t, "b", ", ");
  EXPECT_EQ(t, "a, b");
}

TEST(TextUtils, PrefixSuffixContains) {
  using enum CaseSensitivity;
  struct Case {
    bool (*fn)(std::string_view, std::string_view, CaseSensitivity);
    const char* text;
    const char* part;
    CaseSensitivity cs;
    bool expected;
  };
  // An empty part matches, and a part longer than the text does not. The last case pairs bytes
  // above 127, which ASCII case rules alone would not match.
  for (const Case& c : {
           Case{StrStartsWith, "Hello", "He", Sensitive, true},
           Case{StrStartsWith, "Hello", "he", Sensitive, false},
           Case{StrStartsWith, "Hello", "he", Insensitive, true},
           Case{StrStartsWith, "He", "Hello", Insensitive, false},
           Case{StrStartsWith, "x", "", Sensitive, true},
           Case{StrEndsWith, "Hello", "LLO", Insensitive, true},
           Case{StrEndsWith, "Hello", "LLO", Sensitive, false},
           Case{StrEndsWith, "lo", "Hello", Insensitive, false},
           Case{StrContains, "Hello", "ELL", Insensitive, true},
           Case{StrContains, "Hello", "ELL", Sensitive, false},
           Case{StrContains, "\xC9t\xE9", "\xE9T\xC9", Insensitive, true},  // Windows-1252 letters
       }) {
    EXPECT_EQ(c.fn(c.text, c.part, c.cs), c.expected) << c.text << " / " << c.part;
  }
}

TEST(TextUtils, NamesAndCase) {
  // Leading blanks are dropped, the first letter is raised and all the others are lowered,
  // including the capital of the second word.
  EXPECT_EQ(Capitalize("  hELLO wORLD"), "Hello world");
  EXPECT_EQ(Capitalize("   "), "");
  // Parentheses, dot and backslash are kept, while blank, hyphen, slash and the non-ASCII byte
  // each become an underscore.
  EXPECT_EQ(ReplaceInvalidNameChars("a b-c(1).d\\e/\xE9"), "a_b_c(1).d\\e__");
  EXPECT_EQ(MakeValidIdentifier("x y"), "x_y");
  EXPECT_EQ(BoolToYN(true), "Y");
  EXPECT_EQ(BoolToYN(false), "N");
}

TEST(TextUtils, HexRoundTrip) {
  // The length is given because the first byte is zero and would otherwise end the text at once.
  EXPECT_EQ(BinToHexStr(std::string("\x00\x1f\xab\xff", 4)), "001FABFF");
  EXPECT_EQ(HexStrToBin("001fABff"), std::string("\x00\x1f\xab\xff", 4));
  // A last digit without a partner is dropped: "ABC" gives the single byte AB.
  EXPECT_EQ(HexStrToBin("ABC"), "\xAB");
  EXPECT_EQ(HexStrToBin(""), "");
  EXPECT_THROW(HexStrToBin("0G"), EConvertError);
}

TEST(TextUtils, UserAtDomain) {
  EXPECT_EQ(MakeUserAtDomain("bob", ""), "bob@default");
  EXPECT_EQ(MakeUserAtDomain("bob", "acme"), "bob@acme");
  struct Case {
    const char* text;
    const char* user;
    const char* domain;
  };
  // The split is at the first "@", so a domain may contain another one. A missing or empty domain
  // becomes "default", but an empty user stays empty.
  for (const Case& c : {Case{"bob", "bob", "default"}, Case{"bob@", "bob", "default"},
                        Case{"bob@acme@x", "bob", "acme@x"}, Case{"@acme", "", "acme"}}) {
    AnsiString user = "?", domain = "?";
    SplitUserAtDomain(c.text, user, domain);
    EXPECT_EQ(user, c.user) << c.text;
    EXPECT_EQ(domain, c.domain) << c.text;
  }
}

TEST(TextUtils, ArrayOfConstToStr) {
  EXPECT_EQ(ArrayOfConstToStr({1, true, "abc"}, ';'), "1;Y;abc");
  // A currency item is an integer count of ten-thousandths: 125000 / 10000 = 12.5.
  EXPECT_EQ(
      ArrayOfConstToStr({int64_t(-5000000000), false, 'c', 2.5, OpenArrayItem::Currency(125000),
                         AnsiString("s"), OpenArrayItem::VariantText("v")},
                        ' '),
      "-5000000000 N c 2.5 12.5 s v");
  EXPECT_EQ(ArrayOfConstToStr({}, ';'), "");
  // A plain bool gives "Y" or "N", but a bool inside a Variant gives "True".
  EXPECT_EQ(ArrayOfConstToStr({Variant(true), Variant(int16_t(7))}, ','), "True,7");
  int x = 0;
  try {
    ArrayOfConstToStr({1, static_cast<const void*>(&x)}, ';');
    FAIL();
  } catch (const EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "Unexpected type: 5");
  }
}

TEST(TextUtils, IntegerTexts) {
  EXPECT_EQ(IntToStr(int64_t(INT64_MIN)), "-9223372036854775808");
  EXPECT_EQ(IntToStr(uint64_t(UINT64_MAX)), "18446744073709551615");
  EXPECT_EQ(IntToStr(int32_t(-7)), "-7");
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  // The second argument is a minimum number of digits: it pads short values with zeros and never
  // cuts long ones.
  EXPECT_EQ(IntToHex(0xABCDEF, 2), "ABCDEF");
  for (auto [text, value] : {std::pair{"0", 0},
                             {"+17", 17},
                             {"-2147483648", INT32_MIN},
                             {"2147483647", INT32_MAX},
                             {"007", 7}})
    EXPECT_EQ(StrToInt(text), value) << text;
  // An optional single sign and decimal digits are all that is accepted. The two long numbers lie
  // one beyond each end of the 32-bit range and are refused, not wrapped.
  for (const char* bad : {"", "+", "-", " 1", "1 ", "1.0", "0x1F", "$1F", "--1", "+-1",
                          "2147483648", "-2147483649", "1;DROP"}) {
    try {
      StrToInt(bad);
      ADD_FAILURE() << bad;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), AnsiString("'") + bad + "' is not a valid integer value");
    }
  }
  // The view has length 3, so the zero byte belongs to the text and makes it invalid.
  EXPECT_THROW(StrToInt(std::string_view("12\0", 3)), EConvertError);
}

// Expected texts as the platform's run-time library formats them.
TEST(TextUtils, FloatToStr) {
  struct Case {
    double value;
    const char* text;
  };
  // Values are rounded to 15 significant digits and trailing zeros dropped. Exponent form starts
  // at 1E15 and again below 0.00001, so 1.5e-5 is still written as 0.000015 but 0.000001 as 1E-6.
  // Negative zero loses its sign.
  for (const Case& c :
       {Case{1e20, "1E20"}, Case{0.00001, "0.00001"}, Case{0.000001, "1E-6"}, Case{1e15, "1E15"},
        Case{999999999999999.0, "999999999999999"},
        Case{123456789012345678.0, "1.23456789012346E17"}, Case{0.1, "0.1"},
        Case{1.0 / 3, "0.333333333333333"}, Case{-1.5e-10, "-1.5E-10"}, Case{2.5, "2.5"},
        Case{100, "100"}, Case{0, "0"}, Case{-0.0, "0"},
        Case{1.23456789012345678e-7, "1.23456789012346E-7"}, Case{12345.678, "12345.678"},
        Case{1.5e-5, "0.000015"}, Case{-45306.25, "-45306.25"}}) {
    EXPECT_EQ(FloatToStr(c.value), c.text) << c.text;
  }
  EXPECT_EQ(FloatToStr(std::numeric_limits<double>::quiet_NaN()), "NAN");
  EXPECT_EQ(FloatToStr(-std::numeric_limits<double>::infinity()), "-INF");
}

TEST(TextUtils, FormatFloat) {
  struct Case {
    const char* format;
    double value;
    const char* text;
  };
  // Halves are rounded away from zero by the decimal digits, not the stored binary value: 1.005 is
  // held as slightly less, yet gives 1.01. Rounding can carry into a new thousands group (999.999
  // becomes 1,000), and a result of zero has no minus sign.
  for (const Case& c : {Case{"#,##0.##", 1023.5, "1,023.5"}, Case{"#,##0.##", 1.15, "1.15"},
                        Case{"#,##0.##", 1234567.891, "1,234,567.89"}, Case{"#,##0.##", 0, "0"},
                        Case{"#,##0.##", -1234.5, "-1,234.5"}, Case{"#,##0.##", 0.005, "0.01"},
                        Case{"#,##0.##", 999.999, "1,000"}, Case{"#,##0.##", 1.5, "1.5"},
                        Case{"0.00", 2.675, "2.68"}, Case{"0.00", 1.005, "1.01"},
                        Case{"0.00", 1e10, "10000000000.00"}, Case{"0.00", 0.125, "0.13"},
                        Case{"0.00", -0.001, "0.00"}, Case{"0.00", 9.999, "10.00"},
                        Case{"0", 0.5, "1"}, Case{"0.00 Kb", 3, "3.00 Kb"}}) {
    EXPECT_EQ(FormatFloat(c.format, c.value), c.text) << c.format << " " << c.value;
  }
}

TEST(TextUtils, CurrToStr) {
  EXPECT_EQ(CurrToStr(125000), "12.5");
  EXPECT_EQ(CurrToStr(1000000), "100");
  EXPECT_EQ(CurrToStr(-1), "-0.0001");
  EXPECT_EQ(CurrToStr(INT64_MAX), "922337203685477.5807");
  // The magnitude of INT64_MIN does not fit int64_t, so simply negating the value before
  // formatting would overflow.
  EXPECT_EQ(CurrToStr(INT64_MIN), "-922337203685477.5808");
}

}  // namespace
}  // namespace zb
