/*
 * Fixes the binary form of Variants by a table of values and their exact bytes, and drives the
 * stream functions and the direct memory functions with it. The same table serves for writing, for
 * reading back and, cut short at each length from one byte up, as broken input. Further cases
 * cover the older array form that is still read, the types that have no binary form, and input
 * with impossible sizes or very deep nesting. The helpers move between bytes, streams and Variants
 * and always start reading at position 0.
 */
#include "classlib/stream/variant_stream.h"

#include <gtest/gtest.h>

#include <vector>

#include "classlib/stream/dual_stream.h"

namespace zb {
namespace {

using ByteVector = std::vector<uint8_t>;

std::unique_ptr<TQxHeapMemoryStream> HeapStreamOf(const ByteVector& b) {
  auto s = std::make_unique<TQxHeapMemoryStream>();
  s->WriteBuffer(b.data(), b.size());
  s->SetPosition(0);
  return s;
}

ByteVector Encode(const Variant& v) {
  std::unique_ptr<TStream> s = WriteVariantToStream(v);
  // The cast is valid only as long as WriteVariantToStream without a target returns a heap memory
  // stream.
  auto& mem = static_cast<TQxHeapMemoryStream&>(*s);
  return ByteVector(mem.Memory(), mem.Memory() + mem.Size());
}

Variant Decode(const ByteVector& b) {
  auto s = HeapStreamOf(b);
  Variant v;
  StreamToVariant(*s, v);
  // The reader must stop exactly at the end of the value; a byte left over would mean a wrong
  // length somewhere.
  EXPECT_EQ(s->Position(), s->Size());
  return v;
}

Variant IntegerGrid() {
  // Each pair is a low bound and a count, so the indices run 1 to 2 and 5 to 7. With i * 10 + j
  // each value tells its own place, and the golden bytes 15, 25, 16, 26, 17, 27 show that the
  // first index runs fastest.
  Variant a = VarArrayCreate({{1, 2}, {5, 3}}, varInteger);
  for (int32_t j = 5; j <= 7; ++j)
    for (int32_t i = 1; i <= 2; ++i) {
      int32_t idx[] = {i, j};
      a.PutElement(idx, Variant(i * 10 + j));
    }
  return a;
}

Variant BooleanPair() {
  // Element 0 is left as created and is stored as false; only element 1 is set.
  Variant b = VarArrayCreate({{0, 2}}, varBoolean);
  b.PutElement(1, Variant(true));
  return b;
}

struct Golden {
  const char* name;
  Variant value;
  ByteVector bytes;
};

// A value is the lead byte 0xFF, a four-byte type and the data. An array has 0x2000 added to its
// type, followed by the number of dimensions, the count of each, and the elements. The elements of
// a Variant array carry their own type but no further lead byte. Strings store a length first:
// bytes for String, characters for OleStr, so two characters take four bytes. A true is stored as
// two bytes 0xFF. A nil interface is stored as size -1, which keeps it apart from an empty stream.
std::vector<Golden> Goldens() {
  Ref<TQxDualStreamHolder> nested = TMemStream::Create();
  // These writes leave the position at the end, and still both bytes are expected in the result: a
  // nested stream is stored from its start.
  nested->WriteByte(1);
  nested->WriteByte(2);
  return {
      {"Unassigned", Variant(), {0xFF, 0, 0, 0, 0}},
      {"Null", Variant::Null(), {0xFF, 1, 0, 0, 0}},
      {"Integer 5", Variant(5), {0xFF, 3, 0, 0, 0, 5, 0, 0, 0}},
      {"String abc", Variant("abc"), {0xFF, 0, 1, 0, 0, 3, 0, 0, 0, 0x61, 0x62, 0x63}},
      {"Smallint -2", Variant(int16_t(-2)), {0xFF, 2, 0, 0, 0, 0xFE, 0xFF}},
      {"Word 9502", Variant(uint16_t(9502)), {0xFF, 0x12, 0, 0, 0, 0x1E, 0x25}},
      {"LongWord", Variant(uint32_t(0x80000000u)), {0xFF, 0x13, 0, 0, 0, 0, 0, 0, 0x80}},
      {"Single 1.5", Variant(1.5f), {0xFF, 4, 0, 0, 0, 0, 0, 0xC0, 0x3F}},
      {"Double 2", Variant(2.0), {0xFF, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40}},
      {"Currency 1.5", Variant::Currency(15000), {0xFF, 6, 0, 0, 0, 0x98, 0x3A, 0, 0, 0, 0, 0, 0}},
      {"Date 2", Variant::Date(2.0), {0xFF, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40}},
      {"OleStr", Variant(u"h\u00e9"), {0xFF, 8, 0, 0, 0, 2, 0, 0, 0, 0x68, 0, 0xE9, 0}},
      {"True", Variant(true), {0xFF, 0x0B, 0, 0, 0, 0xFF, 0xFF}},
      {"False", Variant(false), {0xFF, 0x0B, 0, 0, 0, 0, 0}},
      {"ShortInt -1", Variant(int8_t(-1)), {0xFF, 0x10, 0, 0, 0, 0xFF}},
      {"Byte 200", Variant(uint8_t(200)), {0xFF, 0x11, 0, 0, 0, 0xC8}},
      {"Int64 -2",
       Variant(int64_t(-2)),
       {0xFF, 0x14, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"Nil interface", Variant(Ref<IInterface>()), {0xFF, 0x0D, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"Dual stream", Variant(Ref<IQxDualStream>(nested)), {0xFF, 0x0D, 0, 0, 0, 2, 0, 0, 0, 1, 2}},
      {"Integer grid",
       IntegerGrid(),
       {0xFF, 0x03, 0x20, 0, 0,  2, 0, 0, 0,  2, 0, 0, 0,  3, 0, 0, 0,  //
        15,   0,    0,    0, 25, 0, 0, 0, 16, 0, 0, 0, 26, 0, 0, 0, 17, 0, 0, 0, 27, 0, 0, 0}},
      {"Variant array",
       VarArrayOf({Variant(1), Variant(u"x")}),
       {0xFF, 0x0C, 0x20, 0, 0, 1, 0, 0, 0,    2, 0, 0, 0,  //
        3,    0,    0,    0, 1, 0, 0, 0,                    //
        8,    0,    0,    0, 1, 0, 0, 0, 0x78, 0}},
      {"Byte array",
       Variant::ByteArray("\x01\x02\x03", 3),
       {0xFF, 0x11, 0x20, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 1, 2, 3}},
      {"OleStr array",
       VarArrayCreate({{0, 1}}, varOleStr),
       {0xFF, 0x08, 0x20, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"Boolean array",
       BooleanPair(),
       {0xFF, 0x0B, 0x20, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0xFF, 0xFF}},
  };
}

TEST(VariantStreamTest, WritesTheGoldenBytes) {
  for (const Golden& g : Goldens()) EXPECT_EQ(Encode(g.value), g.bytes) << g.name;
}

// The dual stream's memory mode writes and reads through the inline memory path: the
// same bytes, and every cut-short form refused.
TEST(VariantStreamTest, TheMemoryPathWritesAndReadsTheSameBytes) {
  for (const Golden& g : Goldens()) {
    TQxHeapMemoryStream mem;
    WriteVariantToMemory(g.value, mem);
    EXPECT_EQ(ByteVector(mem.Memory(), mem.Memory() + mem.Size()), g.bytes) << g.name;

    Ref<TMemStream> dual = TMemStream::Create();
    dual->WriteVariant(g.value);
    dual->SetPosition(0);
    Variant back = dual->ReadVariant();
    EXPECT_EQ(back.VarType(), g.value.VarType()) << g.name;
    // Comparing the encoded bytes also covers the nested stream, which comes back as a new object.
    EXPECT_EQ(Encode(back), g.bytes) << g.name;
    EXPECT_TRUE(dual->EOS()) << g.name;
    Variant direct;
    ReadVariantFromMemory(*HeapStreamOf(g.bytes), direct);
    EXPECT_EQ(Encode(direct), g.bytes) << g.name;

    // Cuts start at one byte, so the lead byte is present and the read fails later: in the type, a
    // length or the data.
    for (size_t n = 1; n < g.bytes.size(); ++n) {
      auto cut = HeapStreamOf(ByteVector(g.bytes.begin(), g.bytes.begin() + long(n)));
      Variant v;
      EXPECT_THROW(ReadVariantFromMemory(*cut, v), EReadError) << g.name << " cut at " << n;
    }
  }
}

// Strings around the size from which the memory path asks for huge pages, behind a
// field so that they start at an odd place: read back whole, and nothing after them.
TEST(VariantStreamTest, LargeStringsRoundTripThroughTheMemoryPath) {
  for (size_t size : {size_t(4 << 20) - 1, size_t(4 << 20), size_t(6 << 20) + 3}) {
    AnsiString text(size, 'x');
    // A marker every 4093 bytes puts at least one into each stretch of 4096, so a block that is
    // missing or in the wrong place changes the comparison.
    for (size_t i = 0; i < size; i += 4093) text[i] = char('a' + i % 26);
    Ref<TMemStream> dual = TMemStream::Create();
    // The extra byte moves the value to an odd offset; reading then starts at 1 to skip it.
    dual->WriteByte(7);
    dual->WriteVariant(Variant(text));
    dual->SetPosition(1);
    Variant back = dual->ReadVariant();
    EXPECT_EQ(back.VarType(), varString) << size;
    EXPECT_TRUE(back.AsString() == text) << size;
    EXPECT_TRUE(dual->EOS()) << size;
  }
}

TEST(VariantStreamTest, ReadsTheGoldenBytesBack) {
  for (const Golden& g : Goldens()) {
    Variant v = Decode(g.bytes);
    if (g.value.VarType() == varUnknown) continue;  // checked below
    if (g.value.IsArray()) {
      // Low bounds are not stored: every dimension reads back from 0.
      ASSERT_EQ(v.VarType(), g.value.VarType()) << g.name;
      ASSERT_EQ(v.DimCount(), g.value.DimCount());
      for (int32_t d = 1; d <= v.DimCount(); ++d) {
        EXPECT_EQ(v.LowBound(d), 0);
        // Only the number of elements can be compared. A dimension written with the indices 5 to 7
        // comes back as 0 to 2.
        EXPECT_EQ(v.HighBound(d) - v.LowBound(d), g.value.HighBound(d) - g.value.LowBound(d));
      }
      for (size_t i = 0; i < v.ElementCount(); ++i)
        EXPECT_EQ(v.ElementAt(i), g.value.ElementAt(i)) << g.name << " element " << i;
    } else {
      EXPECT_EQ(v, g.value) << g.name;
    }
  }
}

// Size -1 gives an interface Variant that holds nil, not Null. Any stored stream comes back as a
// new dual stream, placed at its start.
TEST(VariantStreamTest, InterfacesReadBackAsStreamOrNil) {
  Variant nil = Decode({0xFF, 0x0D, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
  EXPECT_EQ(nil.VarType(), varUnknown);
  EXPECT_FALSE(nil.AsInterface());
  Variant s = Decode({0xFF, 0x0D, 0, 0, 0, 2, 0, 0, 0, 7, 8});
  Ref<IQxDualStream> ds = Supports<IQxDualStream>(s.AsInterface());
  ASSERT_TRUE(ds);
  EXPECT_EQ(ds->Position(), 0);
  EXPECT_EQ(ds->GetAsString(), "\x07\x08");
}

// A shorter value written over longer content must not leave old bytes behind it: 10 + 9 = 19 of
// the 100 remain.
TEST(VariantStreamTest, WritingCutsTheStreamAfterTheValue) {
  TQxHeapMemoryStream s;
  ByteVector junk(100, 0xEE);
  s.WriteBuffer(junk.data(), junk.size());
  s.SetPosition(10);
  WriteVariantToStream(Variant(5), s);
  EXPECT_EQ(s.Size(), 19);
  EXPECT_EQ(s.Position(), 19);

  TQxHeapMemoryStream empty;
  WriteVariantToStream(IntegerGrid(), empty);
  // One lead byte, 4 of type, 4 for the number of dimensions, 8 for two counts and 24 for six
  // integers make 41.
  EXPECT_EQ(empty.Size(), 41);
}

// The message gives the type as a decimal number: 8212 is 0x2000 + 20, an array of Int64, although
// a single Int64 can be written. In the last case a writable element stands before the refused
// one, and still nothing may reach the stream.
TEST(VariantStreamTest, RefusesTypesWithoutBinaryFormAndWritesNothing) {
  struct Case {
    Variant v;
    const char* text;
  } cases[] = {
      {VarArrayCreate({{0, 1}}, varInt64), "Unsupported type: 8212"},
      {VarArrayCreate({{0, 1}}, varString), "Unsupported type: 8448"},
      {Variant::Dispatch(nullptr), "Unsupported type: 9"},
      {Variant::Error(1), "Unsupported type: 10"},
      {Variant::Pointer(nullptr), "Unsupported type: 3840"},
      {VarArrayOf({Variant(1), Variant::Pointer(nullptr)}), "Unsupported type: 3840"},
  };
  for (const Case& c : cases) {
    TQxHeapMemoryStream s;
    try {
      WriteVariantToStream(c.v, s);
      ADD_FAILURE() << c.text;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.text);
    }
    EXPECT_EQ(s.Size(), 0) << c.text;
  }
}

// The older form has no 0xFF lead. One byte holds the element type with 0x80 added, then come the
// low and high bounds, four bytes each, and the elements. 0x8B with the bounds 0 and 2 is a byte
// array of three elements.
TEST(VariantStreamTest, ReadsTheOlderForm) {
  Variant bytes = Decode({0x8B, 0, 0, 0, 0, 2, 0, 0, 0, 0x0A, 0x0B, 0x0C});
  ASSERT_TRUE(bytes.IsByteArray());
  EXPECT_EQ(bytes.HighBound(1), 2);
  EXPECT_EQ(bytes.GetElement(2), Variant(uint8_t(0x0C)));

  // Each element of a Variant array has its own type byte: 0x03 for the integer 5, 0x0C for a
  // string with a four-byte length. Unlike the newer form, the low bound 1 is stored and kept.
  Variant mixed = Decode({0x8A, 1, 0, 0, 0, 2,  0, 0, 0,  //
                          0x03, 5, 0, 0, 0,               //
                          0x0C, 1, 0, 0, 0, 'z'});
  EXPECT_EQ(mixed.VarType(), varArray | varVariant);
  EXPECT_EQ(mixed.LowBound(1), 1);
  EXPECT_EQ(mixed.GetElement(1), Variant(5));
  EXPECT_EQ(mixed.GetElement(2), Variant("z"));

  // An element may itself be an array: the only element here is a byte array with bounds 0 and 0
  // that holds 0x41, "A".
  Variant nested = Decode({0x8A, 0, 0, 0, 0, 0, 0, 0, 0,  //
                           0x8B, 0, 0, 0, 0, 0, 0, 0, 0, 0x41});
  EXPECT_EQ(nested.GetElement(0), Variant::ByteArray("A", 1));

  Variant words = Decode({0x82, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 2, 0});
  EXPECT_EQ(words.VarType(), varArray | varSmallint);
  EXPECT_EQ(words.GetElement(1), Variant(int16_t(2)));
}

void ExpectReadFailure(const ByteVector& b, const char* text, const char* why) {
  auto s = HeapStreamOf(b);
  Variant v;
  try {
    // An error is expected; returning normally counts as a failure under the given label.
    StreamToVariant(*s, v);
    ADD_FAILURE() << why;
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), text) << why;
  }
}

TEST(VariantStreamTest, BadInputFailsCleanly) {
  // Every proper prefix of every golden vector is a truncated value.
  for (const Golden& g : Goldens())
    for (size_t n = 1; n < g.bytes.size(); ++n)
      ExpectReadFailure(ByteVector(g.bytes.begin(), g.bytes.begin() + long(n)), "Stream read error",
                        g.name);

  // Lengths and counts are read from the data, so they must be checked against what remains before
  // they are used. Here ten characters are announced and one follows.
  ExpectReadFailure({0xFF, 0, 1, 0, 0, 10, 0, 0, 0, 'a'}, "Stream read error", "string too long");
  ExpectReadFailure({0xFF, 8, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}, "Stream read error",
                    "huge OLE string");
  ExpectReadFailure({0xFF, 0, 1, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}, "Stream read error",
                    "negative length");
  ExpectReadFailure({0xFF, 0x11, 0x20, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F},
                    "Stream read error", "huge array count");
  // Each count of 65535 looks harmless alone, but the product is 4294836225 elements with no data
  // behind them. It also does not fit in 32 bits, so it must not be formed there.
  ExpectReadFailure({0xFF, 0x11, 0x20, 0, 0, 2, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0},
                    "Stream read error", "count product beyond the data");
  ExpectReadFailure({0xFF, 0x03, 0x20, 0, 0, 65, 0, 0, 0}, "Stream read error", "65 dimensions");
  ExpectReadFailure({0xFF, 0x03, 0x20, 0, 0, 0, 0, 0, 0}, "Stream read error", "0 dimensions");
  // Only -1 means nil; any other negative size is broken input.
  ExpectReadFailure({0xFF, 0x0D, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}, "Stream read error",
                    "interface size -2");
  ExpectReadFailure({0xFF, 99, 0, 0, 0}, "Unsupported type: 99", "unknown type");
  ExpectReadFailure({0xFF, 0x14, 0x20, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, "Unsupported type: 8212",
                    "Int64 array");
  ExpectReadFailure({0xFF, 0x00, 0x0F, 0, 0}, "Unsupported type: 3840", "pointer");
  // A type byte without 0x80 is accepted for an element inside an older array, but not as the
  // outermost value.
  ExpectReadFailure({0x03, 5, 0, 0, 0}, "Array type expected", "older scalar");
  ExpectReadFailure({0x8E, 0, 0, 0, 0, 0, 0, 0, 0}, "Variant type is not applicable",
                    "older type 14");
  ExpectReadFailure({0x8A, 0, 0, 0, 0, 0, 0, 0, 0, 0x0A}, "Variant type is not applicable",
                    "older Variant element of type Variant");
  // The low bound is 5 and the high bound 0, which would give a negative number of elements.
  ExpectReadFailure({0x8B, 5, 0, 0, 0, 0, 0, 0, 0}, "Stream read error", "older high < low");
  ExpectReadFailure({0x8B, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}, "Stream read error",
                    "older huge count");

  // Each of the 300 layers is an array of one Variant, and the last four zeros are an unassigned
  // element. The data is complete, so the error has to come from a limit on the nesting depth,
  // which keeps the recursion from using up the stack.
  ByteVector deep = {0xFF};
  for (int i = 0; i < 300; ++i) deep.insert(deep.end(), {0x0C, 0x20, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
  deep.insert(deep.end(), {0, 0, 0, 0});
  ExpectReadFailure(deep, "Stream read error", "nesting without end");

  // Each nine-byte layer has the bounds 0 and 0, so its single element is the next layer.
  ByteVector oldDeep;
  for (int i = 0; i < 300; ++i) oldDeep.insert(oldDeep.end(), {0x8A, 0, 0, 0, 0, 0, 0, 0, 0});
  ExpectReadFailure(oldDeep, "Stream read error", "older nesting without end");

  // These bytes are an Integer 5 as it would stand inside a Variant array, without the lead.
  // ReadVariantFromStream insists on 0xFF, while StreamToVariant also takes the older form.
  auto noLead = HeapStreamOf({0x03, 0, 0, 0, 5, 0, 0, 0});
  EXPECT_THROW(ReadVariantFromStream(*noLead), EAssertionFailed);
}

TEST(VariantStreamTest, NestedVariantArraysRoundTrip) {
  Variant inner = VarArrayCreate({{0, 2}, {0, 2}}, varDouble);
  // The flat index 3 is the last of the four elements; the others keep the value they were created
  // with and must come back too.
  inner.SetElementAt(3, Variant(4.5));
  Variant outer = VarArrayOf({inner, Variant("s"), VarArrayOf({Variant::Null(), Variant(true)})});
  Variant back = Decode(Encode(outer));
  EXPECT_EQ(back, outer);
}

}  // namespace
}  // namespace zb
