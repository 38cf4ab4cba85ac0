/*
 * Pins down the binary form of stored components by comparing written samples with bytes worked
 * out by hand and reading those bytes back. TKinds publishes a property of each kind and TNode
 * nests collections of its own class; MakeKinds fills a sample and kKindsForm is its expected
 * form. The fixture registers TKinds, since a new component is made from the class name in the
 * stream. Other tests use TWriter and TReader directly for single values, or feed damaged bytes
 * and check both the error and the state left behind.
 */
#include "classlib/component/property_stream.h"

#include <gtest/gtest.h>

#include "classlib/component/class_registry.h"
#include "classlib/component/published.h"
#include "classlib/stream/dual_stream.h"
#include "classlib/test_files.h"
#include "support/golden_bytes.h"

namespace zb {

enum class TShade : uint8_t { shRed, shGreen, shBlue };
ZB_DECLARE_ENUM_INFO(TShade);
// One text per enumerator, in the order of the declaration. The form stores the text and not the
// number, so shBlue travels as "shBlue", and renaming a text makes stored forms unreadable.
ZB_DEFINE_ENUM_INFO(TShade, "shRed", "shGreen", "shBlue")

namespace {

class TNodes;

// A collection item with a nested collection of its own class.
class TNode : public TCollectionItem {
  ZB_RTTI(TNode, TCollectionItem)
 public:
  TNode();
  AnsiString Caption;
  int32_t Width = 0;
  Ref<TNodes> Children;
};

class TNodes : public TCollection {
  ZB_RTTI(TNodes, TCollection)
 public:
  // The item class given here is what a reader creates for each item, because the form carries no
  // class name for items.
  TNodes() : TCollection(TNode::StaticClass()) {}
  AnsiString Descr;  // the collection's own property (not part of a collection value)
};

// Defined after TNodes because Construct needs the complete class, while TNodes in turn names
// TNode. This does not recurse: the new collection starts without items.
TNode::TNode() : Children(Construct<TNodes>()) {}

// Width is left out at 0 and Caption when empty, but Children is written even without items, as 0E
// 00.
ZB_PUBLISHED(TNode, TCollectionItem, Published("Caption", &TNode::Caption),
             Published("Width", &TNode::Width).Default(0), Published("Children", &TNode::Children))
ZB_PUBLISHED(TNodes, TCollection, Published("Descr", &TNodes::Descr))

class TNote : public TPersistent {
  ZB_RTTI(TNote, TPersistent)
 public:
  AnsiString Text;
};
ZB_PUBLISHED(TNote, TPersistent, Published("Text", &TNote::Text))

// One published property of each kind, in this order after Name and Tag.
class TKinds : public TComponent {
  ZB_RTTI(TKinds, TComponent)
 public:
  int32_t Count = 0;
  uint8_t Copies = 1;
  char Letter = 'U';
  TShade Shade = TShade::shRed;
  uint32_t Layers = 0;
  bool Flag = false;
  int64_t Big = 0;
  float Ratio = 0;
  double Amount = 0;
  long double Precise = 0;
  // A currency amount counted in ten-thousandths, so 123400 means 12.34.
  int64_t Price = 0;
  double When = 0;
  AnsiString Title;
  AnsiString Note;
  // Made together with the component because the form holds only paths such as "Sub.Text": a
  // reader sets the text on the object it finds here.
  Ref<TNote> Sub = Construct<TNote>();
  Ref<TNodes> Items = Construct<TNodes>();
  uint32_t Hidden = 0;  // never stored
  int32_t Loads = 0;    // how often Loaded ran (not published)

  void Loaded() override {
    TComponent::Loaded();
    ++Loads;
  }
};

// Each Default must equal the member's initial value. A property at its default is left out of the
// form, and the reader then keeps what the constructor set: Copies starts at 1, so a 1 is not
// written. Properties are written in the order of this list whatever their Index: Count with 3
// comes before Sub with 1.
ZB_PUBLISHED(TKinds, TComponent, Published("Count", &TKinds::Count).Default(0).Index(3),
             Published("Copies", &TKinds::Copies).Default(1),
             Published("Letter", &TKinds::Letter).Default('U'),
             Published("Shade", &TKinds::Shade).Default(0),
             Published("Layers", &TKinds::Layers).AsSetOfRange(0, 31).Default(0),
             Published("Flag", &TKinds::Flag).Default(0), Published("Big", &TKinds::Big),
             Published("Ratio", &TKinds::Ratio), Published("Amount", &TKinds::Amount),
             Published("Precise", &TKinds::Precise),
             Published("Price", &TKinds::Price).AsCurrency(),
             Published("When", &TKinds::When).AsDateTime(), Published("Title", &TKinds::Title),
             Published("Note", &TKinds::Note), Published("Sub", &TKinds::Sub).Index(1),
             Published("Items", &TKinds::Items).Index(2),
             Published("Hidden", &TKinds::Hidden).Stored(false))

// Filled as the golden form below says.
Ref<TKinds> MakeKinds() {
  Ref<TKinds> k = TComponent::Create<TKinds>(nullptr);
  k->SetName("K1");
  k->Count = 300;
  k->Copies = 1;  // the default: not written
  k->Letter = 'X';
  k->Shade = TShade::shBlue;
  // One bit per set member: 1 + 8 gives 9, the value that the reading test expects.
  k->Layers = (1u << 0) | (1u << 3);
  k->Flag = true;
  k->Big = int64_t(1) << 32;
  k->Ratio = 1.5f;
  k->Amount = 2.5;
  k->Precise = 1.0L / 3.0L;
  k->Price = 123400;  // 12.34
  k->When = 2.0;
  k->Title = "Caf\xE9";
  k->Sub->Text = "s";
  // Not zero, so that a stray write would show in the bytes; a component read from the form has 0
  // here.
  k->Hidden = 9;
  auto* a = k->Items->AddItem<TNode>();
  a->Caption = "a";
  a->Children->AddItem<TNode>()->Caption = "c";
  auto* b = k->Items->AddItem<TNode>();
  b->Caption = "b";
  b->Width = 7;
  return k;
}

// The component form of MakeKinds(), worked out by hand.
const std::string kKindsForm = qx::test::Bytes(
    "\"ZBC1\" 06 \"TKinds\""                            // signature, class name
    " 04 \"Name\" 06 02 \"K1\""                         // string, short form; Tag 0 = default
    " 05 \"Count\" 03 2C 01"                            // 300 as Int16
    " 06 \"Letter\" 06 01 \"X\""                        // char as a 1-character string
    " 05 \"Shade\" 07 06 \"shBlue\""                    // enumeration identifier
    " 06 \"Layers\" 0B 01 \"0\" 01 \"3\" 00"            // set members 0 and 3, then ""
    " 04 \"Flag\" 09"                                   // true
    " 03 \"Big\" 13 00 00 00 00 01 00 00 00"            // 2^32 as Int64
    " 05 \"Ratio\" 0F 00 00 C0 3F"                      // 1.5f = 0x3FC00000
    " 06 \"Amount\" 05 00 00 00 00 00 00 00 A0 00 40"   // 2.5 = 1.25 * 2^1: mantissa A0.., exp 4000
    " 07 \"Precise\" 05 AB AA AA AA AA AA AA AA FD 3F"  // 1/3: mantissa AAAA..AB, exp 3FFD
    " 05 \"Price\" 10 08 E2 01 00 00 00 00 00"          // 123400 = 0x1E208
    " 04 \"When\" 05 00 00 00 00 00 00 00 80 00 40"     // 2.0: mantissa 80.., exp 4000
    " 05 \"Title\" 14 05 00 00 00 \"Caf\" C3 A9"        // UTF-8 of e-acute; Note "" not written
    " 08 \"Sub.Text\" 06 01 \"s\""                      // persistent sub-object by path
    " 05 \"Items\" 0E"                                  // collection
    "   01 07 \"Caption\" 06 01 \"a\""                  // item a (Width 0 not written)
    "      08 \"Children\" 0E 01 07 \"Caption\" 06 01 \"c\" 08 \"Children\" 0E 00 00 00"
    "   00"  // end of item a
    "   01 07 \"Caption\" 06 01 \"b\" 05 \"Width\" 02 07 08 \"Children\" 0E 00 00"
    " 00"    // end of the collection
    " 00"    // end of the properties (Hidden never)
    " 00");  // no children

class ComponentStream : public ::testing::Test {
 protected:
  // ReadNewComponent looks the class up by name, so without this the reading tests would end in
  // EClassNotFound. TearDown takes it back so that the registration does not outlast the test.
  void SetUp() override { RegisterClasses({&TKinds::StaticClass()}); }
  void TearDown() override { UnRegisterClasses({&TKinds::StaticClass()}); }

  static std::string Written(TComponent& c) {
    Ref<TMemStream> s = TMemStream::Create();
    s->WriteComponent(&c);
    return s->GetAsString();
  }
  static Ref<TMemStream> StreamOf(const std::string& bytes) {
    Ref<TMemStream> s = TMemStream::Create();
    // Leaves the position at 0, which the callers rely on: they read without rewinding.
    s->SetAsString(bytes);
    return s;
  }
};

TEST_F(ComponentStream, WritesEachKindAsWorkedOutByHand) {
  Ref<TKinds> k = MakeKinds();
  EXPECT_EQ(Written(*k), kKindsForm);
}

TEST_F(ComponentStream, ReadsTheFormBackIntoANewComponentOfTheRegisteredClass) {
  Ref<TKinds> owner = TComponent::Create<TKinds>(nullptr);
  Ref<TMemStream> s = StreamOf(kKindsForm);
  EXPECT_EQ(s->PeekComponentClassName(), "TKinds");
  // Peeking has to put the position back, or the read that follows would start behind the
  // signature and fail.
  EXPECT_EQ(s->Position(), 0);
  Ref<TComponent> c = s->ReadNewComponent(owner.get());
  EXPECT_TRUE(s->EOS());
  auto* k = dynamic_cast<TKinds*>(c.get());
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->Owner(), owner.get());
  // Shows that the new component was entered in its owner, and that names are found without regard
  // to case: it is called "K1".
  EXPECT_EQ(owner->FindComponent("k1"), k);
  // Loaded must run once for the whole read, not once per property or item, and the loading state
  // must be over when the read returns.
  EXPECT_EQ(k->Loads, 1);
  EXPECT_EQ(k->ComponentState() & csLoading, 0u);
  EXPECT_EQ(k->Count, 300);
  EXPECT_EQ(k->Letter, 'X');
  EXPECT_EQ(k->Shade, TShade::shBlue);
  EXPECT_EQ(k->Layers, 9u);
  EXPECT_TRUE(k->Flag);
  EXPECT_EQ(k->Big, int64_t(1) << 32);
  EXPECT_EQ(k->Ratio, 1.5f);
  EXPECT_EQ(k->Amount, 2.5);
  EXPECT_EQ(k->Precise, 1.0L / 3.0L);  // all 64 mantissa bits
  EXPECT_EQ(k->Price, 123400);
  EXPECT_EQ(k->When, 2.0);
  EXPECT_EQ(k->Title, "Caf\xE9");
  EXPECT_EQ(k->Sub->Text, "s");
  EXPECT_EQ(k->Hidden, 0u);
  ASSERT_EQ(k->Items->Count(), 2);
  auto* a = k->Items->Item<TNode>(0);
  EXPECT_EQ(a->Caption, "a");
  ASSERT_EQ(a->Children->Count(), 1);
  EXPECT_EQ(a->Children->Item<TNode>(0)->Caption, "c");
  EXPECT_EQ(k->Items->Item<TNode>(1)->Width, 7);
  // Written again, the same bytes.
  EXPECT_EQ(Written(*k), kKindsForm);
}

TEST_F(ComponentStream, ReadsIntoAnExistingComponentAndKeepsItsItemsWhenTheFormHasNone) {
  Ref<TKinds> k = TComponent::Create<TKinds>(nullptr);
  k->Items->AddItem<TNode>()->Caption = "kept";
  Ref<TKinds> empty = TComponent::Create<TKinds>(nullptr);
  // Only the empty collection is written: "Items" 0E 00.
  EXPECT_EQ(Written(*empty), qx::test::Bytes("\"ZBC1\" 06 \"TKinds\" 05 \"Items\" 0E 00 00 00"));
  Ref<TMemStream> s = StreamOf(Written(*empty));
  EXPECT_EQ(s->ReadComponent(k.get()), k.get());
  // A collection value without items leaves the existing ones alone. One with items replaces them,
  // as in AFailedReadKeepsWhatWasReadBefore, where "old" is gone.
  ASSERT_EQ(k->Items->Count(), 1);
  EXPECT_EQ(k->Items->Item<TNode>(0)->Caption, "kept");
}

TEST_F(ComponentStream, CollectionFormWithOwnPropertiesAndAnEmptyList) {
  // The list form: 01, the collection's own properties, 00, then the collection value.
  Ref<TNodes> nodes = Construct<TNodes>();
  TQxBasicHeapMemoryStream bytes;
  TWriter w(bytes);
  w.WriteListBegin();
  w.WriteProperties(*nodes);
  w.WriteListEnd();
  w.WriteCollection(*nodes);
  // The writer is still alive here, so its bytes must reach the stream at once and not wait for
  // its destructor.
  std::string got(reinterpret_cast<char*>(bytes.Memory()), size_t(bytes.Size()));
  // 01 opens the list, the empty Descr writes nothing, 00 closes the list, and 0E 00 is a
  // collection without items.
  EXPECT_EQ(got, qx::test::Bytes("01 00 0E 00"));
}

TEST_F(ComponentStream, VariantValuesUseTheirTags) {
  struct Case {
    Variant value;
    std::string bytes;
    // The type after reading follows the stored tag, not the original type: 5 given as Int16 is
    // stored in one byte and comes back as varShortInt, and 70000 given as Int64 comes back as
    // varInteger.
    TVarType readBack;
  };
  // The integers sit near the limits of their forms. -129 is one below the signed byte and takes
  // two bytes, FF7F with the low byte first; 0x80000000 is one above the largest Int32 and takes
  // eight. Currency 15000 is 0x3A98, that is 1.5.
  const Case cases[] = {
      {Variant(), qx::test::Bytes("0D"), varEmpty},
      {Variant::Null(), qx::test::Bytes("00"), varNull},
      {Variant(int16_t(5)), qx::test::Bytes("02 05"), varShortInt},
      {Variant(int32_t(-129)), qx::test::Bytes("03 7F FF"), varSmallint},
      {Variant(uint32_t(0x80000000u)), qx::test::Bytes("13 00 00 00 80 00 00 00 00"), varInt64},
      {Variant(int64_t(70000)), qx::test::Bytes("04 70 11 01 00"), varInteger},
      {Variant(1.5f), qx::test::Bytes("0F 00 00 C0 3F"), varSingle},
      {Variant(-2.0), qx::test::Bytes("05 00 00 00 00 00 00 00 80 00 C0"), varDouble},
      {Variant::Currency(15000), qx::test::Bytes("10 98 3A 00 00 00 00 00 00"), varCurrency},
      {Variant::Date(1.0), qx::test::Bytes("11 00 00 00 00 00 00 F0 3F"), varDate},
      {Variant("ab"), qx::test::Bytes("06 02 \"ab\""), varString},
      {Variant(WideString(u"\u0416")), qx::test::Bytes("12 01 00 00 00 16 04"), varOleStr},
      {Variant(true), qx::test::Bytes("09"), varBoolean},
  };
  for (const Case& c : cases) {
    TQxBasicHeapMemoryStream s;
    TWriter w(s);
    w.WriteVariant(c.value);
    std::string got(reinterpret_cast<char*>(s.Memory()), size_t(s.Size()));
    EXPECT_EQ(got, c.bytes) << VarTypeAsText(c.value.VarType());
    s.SetPosition(0);
    TReader r(s);
    Variant back = r.ReadVariant();
    EXPECT_EQ(back.VarType(), c.readBack) << VarTypeAsText(c.value.VarType());
    // Empty and null hold no value to compare, so their type check is enough. The others are
    // compared as text because the integer types may have changed on the way.
    if (!c.value.IsEmpty() && !c.value.IsNull()) {
      EXPECT_EQ(back.AsString(), c.value.AsString()) << VarTypeAsText(c.value.VarType());
    }
  }
  TQxBasicHeapMemoryStream s;
  TWriter w(s);
  // The bounds 0 to 1 make an array of two variants, which the writer must refuse with
  // EWriteError.
  Variant array = VarArrayCreate({{0, 1}}, varVariant);
  try {
    w.WriteVariant(array);
    FAIL() << "an array was written";
  } catch (const EWriteError& e) {
    EXPECT_STREQ(e.what(), "Stream write error");
  }
}

TEST_F(ComponentStream, LongAndWideStringsPickTheirForms) {
  struct Case {
    std::string text;
    std::string head;  // tag and length
  };
  // 255 is the longest length that fits the single length byte of tag 06. One character more takes
  // tag 0C with a four-byte length, 00 01 00 00 for 256. A byte above 7F selects tag 14, whose
  // length counts UTF-8 bytes: E9 becomes two.
  const std::string s255(255, 'x'), s256(256, 'x');
  const Case cases[] = {
      {s255, qx::test::Bytes("06 FF")},
      {s256, qx::test::Bytes("0C 00 01 00 00")},
      {"\xE9", qx::test::Bytes("14 02 00 00 00")},
  };
  for (const Case& c : cases) {
    TQxBasicHeapMemoryStream s;
    TWriter w(s);
    w.WriteString(c.text);
    std::string got(reinterpret_cast<char*>(s.Memory()), size_t(s.Size()));
    // Only tag and length are compared here; the text itself is covered by reading it back below.
    EXPECT_EQ(got.substr(0, c.head.size()), c.head);
    s.SetPosition(0);
    TReader r(s);
    EXPECT_EQ(r.ReadString(), c.text);
  }
}

// Reading bad bytes: the error, and nothing of the failed component left in the owner.
TEST_F(ComponentStream, BadFormsRaiseThePlatformErrors) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  };
  // A valid beginning, so that the cases built on it fail in the properties and not earlier.
  const std::string head = qx::test::Bytes("\"ZBC1\" 06 \"TKinds\"");
  // Some of the numbers: Copies gets 03 00 01, which is 256 and one too many for its byte. Title
  // announces FFFF, or 65535 bytes, where two follow. In "ends early" the four-byte integer of tag
  // 04 has only one byte left.
  const Case cases[] = {
      {"wrong signature", qx::test::Bytes("\"ZBC9\" 06 \"TKinds\" 00 00"), "Invalid stream format"},
      {"unregistered class", qx::test::Bytes("\"ZBC1\" 04 \"TFoo\" 00 00"), "Class TFoo not found"},
      {"unknown property", head + qx::test::Bytes("04 \"Nope\" 02 01 00 00"),
       "Property Nope does not exist"},
      {"unknown sub-object", head + qx::test::Bytes("06 \"Nope.X\" 02 01 00 00"),
       "Property Nope.X does not exist"},
      {"unknown tag", head + qx::test::Bytes("05 \"Count\" 15 00 00"), "Invalid stream format"},
      {"wrong kind", head + qx::test::Bytes("05 \"Count\" 06 01 \"x\" 00 00"),
       "Invalid property value"},
      {"out of range", head + qx::test::Bytes("06 \"Copies\" 03 00 01 00 00"),
       "Invalid property value"},
      {"unknown identifier", head + qx::test::Bytes("05 \"Shade\" 07 02 \"no\" 00 00"),
       "Invalid property value"},
      {"length beyond the bytes", head + qx::test::Bytes("05 \"Title\" 0C FF FF 00 00 \"ab\""),
       "Stream read error"},
      {"ends early", head + qx::test::Bytes("05 \"Count\" 04 01"), "Stream read error"},
      {"no end", head, "Stream read error"},
  };
  // Memory is read in place, a file through the stream's own reads: the same errors.
  testfiles::TempFolder folder;
  for (bool onFile : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (onFile ? " (file)" : " (memory)"));
      Ref<TKinds> owner = TComponent::Create<TKinds>(nullptr);
      try {
        if (onFile) {
          TQxFileStream file(folder.Path("bad.bin"), TFileMode::Create());
          file.WriteBuffer(c.bytes.data(), c.bytes.size());
          // Writing leaves the position at the end; without the rewind the reader would find no
          // bytes and report a read error whatever the case.
          file.SetPosition(0);
          ReadComponentFromStream(file, nullptr, owner.get());
        } else {
          StreamOf(c.bytes)->ReadNewComponent(owner.get());
        }
        // Reached only when the read succeeds. ADD_FAILURE records this and goes on, where FAIL
        // would leave the test and skip the remaining cases.
        ADD_FAILURE() << "read";
      } catch (const EReadError& e) {
        EXPECT_EQ(AnsiString(e.what()), c.message);
      } catch (const EClassNotFound& e) {
        EXPECT_EQ(AnsiString(e.what()), c.message);
      } catch (const Exception& e) {
        ADD_FAILURE() << e.ClassName() << " " << e.what();
      }
      EXPECT_EQ(owner->ComponentCount(), 0);
    }
  }
}

TEST_F(ComponentStream, AFileStreamCarriesTheSameForm) {
  testfiles::TempFolder folder;
  TQxFileStream file(folder.Path("form.bin"), TFileMode::Create());
  // The temporary Ref lives until the end of this statement and so keeps the component alive
  // during the call.
  WriteComponentToStream(file, *MakeKinds());
  std::string bytes(size_t(file.Size()), '\0');
  file.SetPosition(0);
  file.ReadBuffer(bytes.data(), bytes.size());
  EXPECT_EQ(bytes, kKindsForm);
  file.SetPosition(0);
  EXPECT_EQ(PeekComponentClassNameInStream(file), "TKinds");
  // The first null asks for a new component of the class named in the form, the second leaves it
  // without an owner, so the Ref alone holds it.
  Ref<TComponent> c = ReadComponentFromStream(file, nullptr, nullptr);
  EXPECT_EQ(file.Remaining(), 0);
  EXPECT_EQ(Written(*c), kKindsForm);
}

TEST_F(ComponentStream, AFailedReadKeepsWhatWasReadBefore) {
  Ref<TKinds> k = TComponent::Create<TKinds>(nullptr);
  k->Items->AddItem<TNode>()->Caption = "old";
  // Count, then a collection whose second item fails on an unknown property.
  std::string bytes = qx::test::Bytes(
      "\"ZBC1\" 06 \"TKinds\" 05 \"Count\" 02 07 05 \"Items\" 0E"
      " 01 07 \"Caption\" 06 01 \"a\" 00"
      " 01 07 \"Caption\" 06 01 \"b\" 03 \"Bad\" 08 00 00 00 00 00");
  Ref<TMemStream> s = StreamOf(bytes);
  EXPECT_THROW(s->ReadComponent(k.get()), EReadError);
  EXPECT_EQ(k->Count, 7);
  // The second item counts although its reading failed: an item joins the collection before its
  // properties are read, and "b" was set before the unknown "Bad" stopped the read.
  ASSERT_EQ(k->Items->Count(), 2);
  EXPECT_EQ(k->Items->Item<TNode>(0)->Caption, "a");
  EXPECT_EQ(k->Items->Item<TNode>(1)->Caption, "b");
  // The reader's update bracket around the items must be closed on failure too, and likewise the
  // loading and reading states below.
  EXPECT_EQ(k->Items->UpdateCount(), 0);
  EXPECT_EQ(k->ComponentState() & (csLoading | csReading), 0u);
}

TEST_F(ComponentStream, NestingWithoutEndIsAReadError) {
  // "Children" 0E 01 repeated: each item opens the next nested collection.
  std::string bytes = qx::test::Bytes("\"ZBC1\" 06 \"TKinds\" 05 \"Items\" 0E 01");
  // Each round opens one more collection and item and closes none, so with the opening bytes the
  // form is 401 levels deep when it breaks off.
  for (int i = 0; i < 400; ++i) bytes += qx::test::Bytes("08 \"Children\" 0E 01");
  Ref<TKinds> k = TComponent::Create<TKinds>(nullptr);
  Ref<TMemStream> s = StreamOf(bytes);
  try {
    s->ReadComponent(k.get());
    FAIL() << "read";
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "Stream read error");
  }
}

}  // namespace
}  // namespace zb
