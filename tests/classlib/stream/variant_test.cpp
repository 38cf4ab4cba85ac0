/*
 * Pins down the observable rules of Variant and its helper functions: the type code a value
 * carries, its text, its conversions, its comparisons, and how arrays and interfaces are held.
 * Several tests loop over a table of rows, so a new case there is a new row. A conversion that
 * cannot be done is expected to throw EVariantError instead of yielding a default. Where type and
 * value both matter, the checks compare with ==, which tells an Integer 5 from a Byte 5. Each test
 * builds its own values, so they can run in any order.
 */
#include "classlib/stream/variant.h"

#include <gtest/gtest.h>

#include <limits>

#include "classlib/base/interface.h"

namespace zb {
namespace {

// The C++ type of the argument alone picks the type code; the value plays no part, so 1 can become
// a Byte, a Word or an Int64. An empty interface reference still gives varUnknown, and a null
// pointer still gives varPointer; neither collapses into varNull or varEmpty.
TEST(VariantTest, ConstructorsKeepWidthAndSignedness) {
  struct Case {
    Variant v;
    TVarType type;
  } cases[] = {
      {Variant(int8_t(-1)), varShortInt},
      {Variant(uint8_t(1)), varByte},
      {Variant(int16_t(1)), varSmallint},
      {Variant(uint16_t(1)), varWord},
      {Variant(int32_t(1)), varInteger},
      {Variant(1), varInteger},
      {Variant(uint32_t(1)), varLongWord},
      {Variant(int64_t(1)), varInt64},
      {Variant(true), varBoolean},
      {Variant(1.5f), varSingle},
      {Variant(1.5), varDouble},
      {Variant("abc"), varString},
      {Variant(AnsiString("x")), varString},
      {Variant(u"x"), varOleStr},
      {Variant::Currency(15000), varCurrency},
      {Variant::Date(1.0), varDate},
      {Variant::Null(), varNull},
      {Variant(), varEmpty},
      {Variant(Ref<IInterface>()), varUnknown},
      {Variant::Pointer(nullptr), varPointer},
  };
  for (const Case& c : cases) EXPECT_EQ(c.v.VarType(), c.type) << VarTypeAsText(c.type);
}

// The names of types in messages; a type without a name shows its number.
TEST(VariantTest, TypeNames) {
  // The array flag turns into a prefix and the rest of the code is named separately. For an
  // unnamed code the digits after the dollar sign are decimal: 0x000E shows as $14 and 0x0015 as
  // $21.
  const struct {
    TVarType type;
    const char* text;
  } cases[] = {
      {varInteger, "Integer"},
      {varString, "String"},
      {TVarType(varArray | varByte), "Array Byte"},
      {TVarType(0x000E), "$14"},
      {TVarType(varArray | 0x0015), "Array $21"},
  };
  for (const auto& c : cases) EXPECT_EQ(VarTypeAsText(c.type), c.text) << c.type;
}

TEST(VariantTest, FromConstantPicksTheNarrowestType) {
  // The rows sit on both sides of each boundary. Values from zero up try Byte, then Word; negative
  // ones try ShortInt, then Smallint; after that both go to Integer and then Int64. LongWord is
  // not chosen: 2147483648 would fit it but becomes an Int64.
  struct Case {
    int64_t value;
    TVarType type;
  } cases[] = {{0, varByte},
               {255, varByte},
               {-1, varShortInt},
               {-128, varShortInt},
               {256, varWord},
               {9502, varWord},
               {65535, varWord},
               {-129, varSmallint},
               {-32768, varSmallint},
               {65536, varInteger},
               {-32769, varInteger},
               {2147483647, varInteger},
               {2147483648LL, varInt64}};
  for (const Case& c : cases) {
    Variant v = Variant::FromConstant(c.value);
    EXPECT_EQ(v.VarType(), c.type) << c.value;
    EXPECT_EQ(v.AsInt64(), c.value);
  }
}

TEST(VariantTest, TextOfValues) {
  // Doubles show up to 15 significant digits: 123456789012345 stays plain while 1e15 switches to
  // an exponent, as does 0.000001 but not 0.00001. Currency holds ten-thousandths, so 15000 is
  // 1.5. Dates count days from 12/30/1899, and the fraction is the time of day even below zero:
  // -1.25 is one day earlier plus a quarter day, 6:00 AM on 12/29. At midnight the time is left
  // out.
  struct Case {
    Variant v;
    const char* text;
  } cases[] = {
      {Variant::Null(), ""},
      {Variant(), ""},
      {Variant(true), "True"},
      {Variant(false), "False"},
      {Variant(-42), "-42"},
      {Variant(uint32_t(4000000000u)), "4000000000"},
      {Variant(0.1), "0.1"},
      {Variant(1e20), "1E20"},
      {Variant(1.0 / 3), "0.333333333333333"},
      {Variant(0.00001), "0.00001"},
      {Variant(0.000001), "1E-6"},
      {Variant(-1.5e-7), "-1.5E-7"},
      {Variant(123456789012345.0), "123456789012345"},
      {Variant(1e15), "1E15"},
      {Variant(2.5), "2.5"},
      {Variant(0.5f), "0.5"},
      {Variant::Currency(15000), "1.5"},
      {Variant::Currency(-5), "-0.0005"},
      {Variant::Currency(10000), "1"},
      {Variant::Date(0), "12/30/1899"},
      {Variant::Date(45000.25), "3/15/2023 6:00:00 AM"},
      {Variant::Date(1.5), "12/31/1899 12:00:00 PM"},
      {Variant::Date(-1.25), "12/29/1899 6:00:00 AM"},
      {Variant(u"h\u00e9"), "h\xe9"},
  };
  for (const Case& c : cases) EXPECT_EQ(VarToStr(c.v), c.text) << VarTypeAsText(c.v.VarType());
}

TEST(VariantTest, ConversionsFollowTheRunTimeRules) {
  // Text becomes a Boolean either as the word, in any letter case, or as a number where nonzero is
  // true.
  EXPECT_TRUE(Variant("true").AsBool());
  EXPECT_FALSE(Variant("FALSE").AsBool());
  EXPECT_FALSE(Variant("0").AsBool());
  EXPECT_TRUE(Variant("2").AsBool());
  EXPECT_EQ(Variant("9500").AsInteger(), 9500);
  EXPECT_EQ(Variant(" -7 ").AsInteger(), -7);
  EXPECT_EQ(Variant(2.5).AsInteger(), 2);  // ties to even
  EXPECT_EQ(Variant(3.5).AsInteger(), 4);
  EXPECT_EQ(Variant::Currency(25000).AsInteger(), 2);
  // True reads as -1, not 1, so code that tests the integer against 1 would miss it.
  EXPECT_EQ(Variant(true).AsInteger(), -1);
  EXPECT_EQ(Variant().AsInteger(), 0);
  EXPECT_DOUBLE_EQ(Variant("1.25").AsDouble(), 1.25);
  EXPECT_EQ(Variant(1.5).AsCurrency(), 15000);
  EXPECT_EQ(Variant(7).AsCurrency(), 70000);
  EXPECT_EQ(Variant("abc").AsString(), "abc");
  EXPECT_EQ(Variant("abc").AsWideString(), u"abc");

  EXPECT_THROW(Variant("abc").AsInteger(), EVariantError);
  // Common C parsers accept "inf" as a number; here it must be refused like other text that is no
  // number.
  EXPECT_THROW(Variant("inf").AsDouble(), EVariantError);
  EXPECT_THROW(Variant::Null().AsInteger(), EVariantError);
  // AsString is stricter than VarToStr, which turns Null into an empty text. An Unassigned value,
  // unlike Null, still reads as 0 through AsInteger.
  EXPECT_THROW(Variant::Null().AsString(), EVariantError);
  // Values outside the target's range throw; they are not cut down to the low 32 bits, which would
  // give 0 here.
  EXPECT_THROW(Variant(int64_t(1) << 40).AsInteger(), EVariantError);
  EXPECT_THROW(Variant(1e300).AsInt64(), EVariantError);
  EXPECT_THROW(Variant("maybe").AsBool(), EVariantError);
  // The throw itself is asserted above; this block pins only the wording, which names the source
  // type first and the target second.
  try {
    Variant("abc").AsInteger();
  } catch (const EVariantError& e) {
    EXPECT_STREQ(e.what(), "Could not convert variant of type (String) into type (Integer)");
  }
}

// Null and Unassigned read as 0; everything else converts as the As... readers do.
TEST(VariantTest, ReadsWithTheNullDefault) {
  EXPECT_EQ(VarToIntOrZero(Variant()), 0);
  EXPECT_EQ(VarToIntOrZero(Variant::Null()), 0);
  EXPECT_EQ(VarToIntOrZero(Variant("17")), 17);
  EXPECT_EQ(VarToIntOrZero(Variant(2.5)), 2);  // ties to even, as AsInteger
  EXPECT_EQ(VarToInt64OrZero(Variant::Null()), 0);
  EXPECT_EQ(VarToInt64OrZero(Variant(int64_t(1) << 40)), int64_t(1) << 40);
  EXPECT_EQ(VarToFloatOrZero(Variant::Null()), 0.0);
  EXPECT_EQ(VarToFloatOrZero(Variant()), 0.0);
  EXPECT_DOUBLE_EQ(VarToFloatOrZero(Variant("1.25")), 1.25);
  EXPECT_DOUBLE_EQ(VarToFloatOrZero(Variant(-3)), -3.0);
  // The zero default covers missing values only. Text that is not a number still throws, so bad
  // data does not pass as 0.
  EXPECT_THROW(VarToIntOrZero(Variant("x")), EVariantError);
  EXPECT_THROW(VarToFloatOrZero(Variant("x")), EVariantError);
}

TEST(VariantTest, VarAsTypeChecksRanges) {
  // The source is an Integer, and 200 fits the unsigned range 0 to 255; 300 below does not.
  EXPECT_EQ(VarAsType(Variant(200), varByte).VarType(), varByte);
  EXPECT_EQ(VarAsType(Variant("12"), varWord), Variant(uint16_t(12)));
  EXPECT_EQ(VarAsType(Variant(12), varString), Variant("12"));
  EXPECT_EQ(VarAsType(Variant(1), varBoolean), Variant(true));
  EXPECT_EQ(VarAsType(Variant::Null(), varNull).VarType(), varNull);
  EXPECT_THROW(VarAsType(Variant(300), varByte), EVariantError);
  // A negative value is refused for an unsigned type instead of wrapping round to 4294967295.
  EXPECT_THROW(VarAsType(Variant(-1), varLongWord), EVariantError);
  // Null converts to varNull and to neither a number nor a text, even though VarToStr would give
  // an empty text for it.
  EXPECT_THROW(VarAsType(Variant::Null(), varInteger), EVariantError);
  EXPECT_THROW(VarAsType(Variant::Null(), varString), EVariantError);
}

TEST(VariantTest, CompareValue) {
  using R = TVariantRelationship;
  EXPECT_EQ(VarCompareValue(Variant(uint8_t(5)), Variant(int64_t(5))), R::vrEqual);
  EXPECT_EQ(VarCompareValue(Variant(1), Variant(2.5)), R::vrLessThan);
  EXPECT_EQ(VarCompareValue(Variant::Currency(15000), Variant(1.5)), R::vrEqual);
  EXPECT_EQ(VarCompareValue(Variant("b"), Variant("a")), R::vrGreaterThan);
  EXPECT_EQ(VarCompareValue(Variant("a"), Variant(u"a")), R::vrEqual);
  // A text against a number compares as numbers. As texts, "10" would sort before "9" and the
  // result would be the opposite.
  EXPECT_EQ(VarCompareValue(Variant("10"), Variant(9)), R::vrGreaterThan);
  EXPECT_EQ(VarCompareValue(Variant::Null(), Variant::Null()), R::vrEqual);
  EXPECT_EQ(VarCompareValue(Variant(), Variant()), R::vrEqual);
  // Null and Unassigned each equal themselves but have no order against each other, so the result
  // is vrNotEqual and not less or greater.
  EXPECT_EQ(VarCompareValue(Variant::Null(), Variant()), R::vrNotEqual);
  EXPECT_EQ(VarCompareValue(Variant::Null(), Variant(0)), R::vrNotEqual);
  // Both sides must be widened first: in 32 unsigned bits -1 would be 4294967295 and would win.
  EXPECT_EQ(VarCompareValue(Variant(uint32_t(4000000000u)), Variant(-1)), R::vrGreaterThan);
  // Strict equality includes the type.
  EXPECT_FALSE(Variant(uint8_t(5)) == Variant(5));
  EXPECT_TRUE(Variant("x") == Variant("x"));
}

TEST(VariantTest, ArraysStoreTheFirstIndexFastest) {
  // Each pair is a low bound and a count, not a low and a high bound, so {5, 3} covers 5 to 7.
  Variant a = VarArrayCreate({{1, 2}, {5, 3}}, varInteger);
  EXPECT_TRUE(VarIsArray(a));
  EXPECT_EQ(a.VarType(), varArray | varInteger);
  EXPECT_EQ(VarArrayDimCount(a), 2);
  EXPECT_EQ(VarArrayLowBound(a, 1), 1);
  EXPECT_EQ(VarArrayHighBound(a, 1), 2);
  EXPECT_EQ(VarArrayLowBound(a, 2), 5);
  EXPECT_EQ(VarArrayHighBound(a, 2), 7);
  // The stored value spells out its indexes, 25 being (2,5), so the check below can tell which
  // element sits at each storage position.
  for (int32_t j = 5; j <= 7; ++j)
    for (int32_t i = 1; i <= 2; ++i) {
      int32_t idx[] = {i, j};
      a.PutElement(idx, Variant(i * 10 + j));
    }
  // Storage order: (1,5) (2,5) (1,6) (2,6) (1,7) (2,7)
  int32_t expected[] = {15, 25, 16, 26, 17, 27};
  for (size_t k = 0; k < 6; ++k) EXPECT_EQ(a.ElementAt(k).AsInteger(), expected[k]);
  // Only the first index is out of range (its bounds are 1 to 2), so each dimension has to be
  // checked by itself.
  int32_t bad[] = {3, 5};
  EXPECT_THROW(a.GetElement(bad), EVariantError);
  EXPECT_THROW(a.PutElement(bad, Variant(1)), EVariantError);
  // Dimensions are numbered from 1, and this array has two.
  EXPECT_THROW(VarArrayHighBound(a, 3), EVariantError);
  EXPECT_THROW(VarArrayCreate({{0, 1}}, varNull), EVariantError);
}

TEST(VariantTest, ArrayElementsConvertToTheElementType) {
  Variant a = VarArrayCreate({{0, 2}}, varByte);
  // The Integer 7 is stored as a Byte, which the typed == on the next line confirms; 256 has no
  // Byte form and throws.
  a.PutElement(0, Variant(7));
  EXPECT_EQ(a.GetElement(0), Variant(uint8_t(7)));
  EXPECT_THROW(a.PutElement(1, Variant(256)), EVariantError);
  Variant b = VarArrayCreate({{0, 1}}, varBoolean);
  b.PutElement(0, Variant(5));
  EXPECT_EQ(b.GetElement(0), Variant(true));
  Variant v = VarArrayOf({Variant(1), Variant("x"), Variant::Null()});
  EXPECT_EQ(v.VarType(), varArray | varVariant);
  EXPECT_EQ(v.GetElement(1), Variant("x"));
  EXPECT_TRUE(VarIsNull(v.GetElement(2)));
  // Redim takes the new high bound, not a count: 3 makes the elements 0 to 3. Existing elements
  // stay, and the added one is Unassigned.
  v.Redim(3);
  EXPECT_EQ(v.HighBound(1), 3);
  EXPECT_TRUE(VarIsEmpty(v.GetElement(3)));
  EXPECT_EQ(v.GetElement(0), Variant(1));
}

TEST(VariantTest, CopiesShareUntilChanged) {
  std::vector<uint8_t> big(10 << 20, 0xAB);
  Variant a = Variant::ByteArray(std::move(big));
  ASSERT_TRUE(a.IsByteArray());
  Variant b = a;  // O(1): the same storage
  // Equal data pointers prove the sharing. The first write through b must give it storage of its
  // own, or a would change with it.
  EXPECT_EQ(a.ArrayData(), b.ArrayData());
  b.PutElement(0, Variant(uint8_t(1)));
  EXPECT_NE(a.ArrayData(), b.ArrayData());
  EXPECT_EQ(a.GetElement(0), Variant(uint8_t(0xAB)));
  EXPECT_EQ(b.GetElement(0), Variant(uint8_t(1)));
  EXPECT_EQ(b.ArrayDataSize(), size_t(10 << 20));

  Variant s = VarArrayOf({Variant("one")});
  Variant t = s;
  t.PutElement(0, Variant("two"));
  EXPECT_EQ(s.GetElement(0), Variant("one"));

  Variant moved = std::move(t);
  EXPECT_TRUE(
      VarIsEmpty(t));  // NOLINT(bugprone-use-after-move): a moved-from Variant is Unassigned
  EXPECT_EQ(moved.GetElement(0), Variant("two"));
}

class TProbe : public TInterfacedObject {};

TEST(VariantTest, InterfacesAndPointers) {
  Ref<TProbe> probe = Construct<TProbe>();
  Variant v(probe);
  EXPECT_EQ(v.VarType(), varUnknown);
  // The variant hands back the object's identity pointer, so the comparison goes through Identity
  // and not the probe's own address.
  EXPECT_EQ(v.AsInterface().get(), Identity(probe));
  // One reference is held by probe and one by v; the temporary from AsInterface is already gone.
  // Clear must drop the variant's share, or the object would leak.
  EXPECT_EQ(probe->RefCount(), 2);
  v.Clear();
  EXPECT_EQ(probe->RefCount(), 1);
  int x = 0;
  Variant p = Variant::Pointer(&x);
  EXPECT_EQ(p.AsPointer(), &x);
  EXPECT_THROW(p.AsInteger(), EVariantError);
  EXPECT_THROW(Variant(1).AsInterface(), EVariantError);
}

}  // namespace
}  // namespace zb
