// Text and variant helpers and the Base64 decoding of "$MIME$" text.
#include "data/utils/value_helpers.h"

#include <gtest/gtest.h>

#include "classlib/base/exception.h"
#include "data/datasets/client_dataset.h"

namespace qx::test {
namespace {

// Padding never shortens: a text already longer than the width comes back whole. CopyTrimmed
// counts positions from 1 and copies before it trims, so 3, 8 takes "  name  " and leaves "name".
// A start past the end gives "", and a count past the end stops there.
TEST(ValueHelpers, PaddingAndTrimmedCopies) {
  EXPECT_EQ(PadLeft("42", '0', 5), "00042");
  EXPECT_EQ(PadRight("42", '*', 4), "42**");
  EXPECT_EQ(PadLeft("123456", '0', 5), "123456");
  EXPECT_EQ(PadRight("", ' ', 0), "");
  EXPECT_EQ(CopyTrimmed("  ab cd \t\r\n", 1, 100), "ab cd");
  EXPECT_EQ(CopyTrimmed("xx  name  yy", 3, 8), "name");
  EXPECT_EQ(CopyTrimmed("abc", 4, 2), "");
  EXPECT_EQ(CopyTrimmed("abc", 3, 5), "c");
}

// The arguments are text, insert, position from 1 and width. The insert is cut to the width, but
// padded with blanks only if the text goes on behind the field: eight characters give "12ab  78",
// while six, which end with the field, give "12ab". A text that stops before the position is
// filled up with blanks first.
TEST(ValueHelpers, Overlay) {
  EXPECT_EQ(OverlayText("12345678", "ab", 3, 4), "12ab  78");
  EXPECT_EQ(OverlayText("12", "ab", 5, 4), "12  ab");
  EXPECT_EQ(OverlayText("123456", "ab", 3, 4), "12ab");  // one short of pos + width
  EXPECT_EQ(OverlayText("1234567", "ab", 3, 4), "12ab  7");
  EXPECT_EQ(OverlayText("12345", "abc", 3, 4), "12abc");  // shorter than pos + width
  EXPECT_EQ(OverlayText("12345678", "abcdef", 3, 2), "12ab5678");
  EXPECT_EQ(OverlayText("", "x", 1, 1), "x");
}

// Each line is a description, a tab and a code, ended by CR LF or LF alone. The first match wins,
// so "D" gives "Direct" and not "Dup". The line without a tab must not answer for an empty code.
TEST(ValueHelpers, CodeDescriptions) {
  const AnsiString choices = "Full\tY\r\nno tab here\r\nDirect\tD\nDup\tD";
  EXPECT_EQ(GetCodeDescription(choices, "D"), "Direct");
  EXPECT_EQ(GetCodeDescription(choices, "Y"), "Full");
  EXPECT_EQ(GetCodeDescription(choices, "X"), "");
  EXPECT_EQ(GetCodeDescription(choices, ""), "");
  EXPECT_EQ(GetCodeDescription("A\tB\tC", "B\tC"), "A");  // the code is all after the first tab
}

TEST(ValueHelpers, Variants) {
  EXPECT_EQ(IfThenVariant(true, zb::Variant(1), zb::Variant(2)).AsInteger(), 1);
  EXPECT_TRUE(IfThenVariant(false, zb::Variant(1), zb::Variant::Null()).IsNull());
}

AnsiString Decode(const AnsiString& text) {
  zb::Ref<zb::TMemStream> stream = zb::TMemStream::Create();
  // The byte written beforehand shows that decoding appends at the stream's position and keeps
  // what is already there.
  stream->WriteBuffer("<", 1);
  DecodeBase64ToStream(text, *stream);
  return stream->GetAsString();
}

TEST(ValueHelpers, Base64) {
  // "Man" is TWFu, "Ma" TWE=, "M" TQ== (RFC 4648 examples).
  EXPECT_EQ(Decode("$MIME$TWFu"), "<Man");
  EXPECT_EQ(Decode("$MIME$TWE="), "<Ma");
  EXPECT_EQ(Decode("$MIME$TQ=="), "<M");
  EXPECT_EQ(Decode("$MIME$TWE"), "<Ma");  // a short last group without padding
  EXPECT_EQ(Decode("$MIME$TQ"), "<M");
  EXPECT_EQ(Decode("$MIME$"), "<");
  EXPECT_EQ(Decode(""), "<");
  // Covers "/" and "+" and zero bytes in the output. The length 7 is given because the literal
  // would otherwise end at its first zero byte.
  EXPECT_EQ(Decode("$MIME$AP8A/w+v"), AnsiString("<\x00\xff\x00\xff\x0f\xaf", 7));
  // MIME line breaks and blanks are skipped.
  EXPECT_EQ(Decode("$MIME$TWFu\r\nTWFu\n TW E="), "<ManManMa");
  // In turn: a foreign character, a lone fifth character that holds only 6 bits, data after
  // padding, padding after a full group, too much padding, the URL alphabet's "-", and a byte
  // above ASCII.
  for (const char* bad : {"$MIME$TW*u", "$MIME$TWFuT", "$MIME$TQ==TWFu",
                          "$MIME$TWFu=", "$MIME$T===", "$MIME$TWF-", "$MIME$TW\x80u"}) {
    zb::Ref<zb::TMemStream> stream = zb::TMemStream::Create();
    EXPECT_THROW(DecodeBase64ToStream(bad, *stream), zb::EConvertError) << bad;
    // Some of these texts begin with a valid group. Decoding straight into the stream would leave
    // "Man" behind for "TWFuT", so the whole text has to be checked before the first write.
    EXPECT_EQ(stream->Size(), 0) << "nothing written for " << bad;
  }
}

// The current row's columns as their fields read them; Null and a missing column give 0 or "".
TEST(ValueHelpers, ColumnReadsWithTheirDefaults) {
  auto rows = zb::Construct<TqxClientDataSet>();
  // The field definitions must be in place before CreateDataSet, and AppendRecord takes its values
  // in their order.
  rows->FieldDefs().Add("NBR", zb::TFieldType::ftInteger);
  rows->FieldDefs().Add("NAME", zb::TFieldType::ftString, 10);
  rows->FieldDefs().Add("RATE", zb::TFieldType::ftFloat);
  rows->CreateDataSet();
  rows->AppendRecord({zb::Variant(-7), zb::Variant("ab "), zb::Variant(2.5)});
  rows->AppendRecord({zb::Variant::Null(), zb::Variant::Null(), zb::Variant::Null()});
  // RATE expects 3 because 2.5 is rounded up; truncation or rounding ties to even would give 2.
  struct Case {
    bool first;
    const char* column;
    int32_t number;
    const char* text;
  } cases[] = {
      {true, "NBR", -7, "-7"},  {true, "NAME", 0, "ab "},  {true, "RATE", 3, "2.5"},
      {true, "MISSING", 0, ""}, {false, "NBR", 0, ""},     {false, "NAME", 0, ""},
      {false, "RATE", 0, ""},   {false, "MISSING", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.column) + (c.first ? " first row" : " Null row"));
    // The helpers read whichever row is current. With two rows, Last is the Null one.
    if (c.first)
      rows->First();
    else
      rows->Last();
    // NAME is not read as an integer, so the number in its cases is only a filler.
    if (std::string_view(c.column) != "NAME") {
      EXPECT_EQ(ColumnIntegerOrZero(*rows, c.column), c.number);
    }
    // Text comes back untrimmed: "ab " keeps its blank.
    EXPECT_EQ(ColumnTextOrEmpty(*rows, c.column), c.text);
  }
}

}  // namespace
}  // namespace qx::test
