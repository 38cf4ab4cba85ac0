/*
 * Checks the containers of named and keyed values: lists of values, parameter collections and
 * value maps. The first tests cover look-up by name and the rules for empty, repeated and missing
 * names. The others compare the written bytes with literal ones, mostly read them back, and check
 * that the result writes the same bytes again. Two kinds of value take different paths: objects of
 * the model are stored with their own type ID, everything else as a variant after a 0xFF byte.
 */
#include "classlib/object/list_of_values.h"

#include <gtest/gtest.h>

#include "classlib/object/params_collection.h"
#include "classlib/object/string_list.h"
#include "classlib/object/value_map.h"
#include "classlib/object_stream_bytes.h"

namespace zb {
namespace {

using NamedValues = ObjectFactoryTest;

TEST_F(NamedValues, AddGetSetByNameWithoutRegardToCase) {
  Ref<TzbListOfValues> list = Construct<TzbListOfValues>();
  EXPECT_EQ(list->AddValue("Port", uint16_t(9502)), 0);
  EXPECT_EQ(list->AddValue("Host", "localhost"), 1);
  EXPECT_EQ(list->AddValue("PORT", uint16_t(1)), -1);  // replaces, keeps the first spelling
  EXPECT_EQ(list->GetItem(0)->GetName(), "Port");
  // The type belongs to the value, so it stays a 16-bit word here and is not widened to Integer.
  EXPECT_EQ(list->GetValue("port").VarType(), varWord);
  EXPECT_EQ(list->GetValue("port").AsInteger(), 1);
  EXPECT_EQ(list->IndexOf("HOST"), 1);

  EXPECT_EQ(ErrorText([&] { list->GetValue("x"); }), "Item \"x\" does not exist");
  EXPECT_EQ(ErrorText([&] { list->SetValue("x", int32_t(1)); }), "Item \"x\" does not exist");
  EXPECT_EQ(list->GetCount(), 2);  // SetValue never adds
  EXPECT_EQ(list->GetValueDef("x", "def").AsString(), "def");
  EXPECT_FALSE(list->ValueExists("x"));
  list->SetValue("host", "remote");
  EXPECT_EQ(list->GetValue("Host").AsString(), "remote");

  // Empty names always append, and no look-up finds them.
  EXPECT_EQ(list->AddValue("", int32_t(1)), 2);
  EXPECT_EQ(list->AddValue("", int32_t(2)), 3);
  EXPECT_FALSE(list->ValueExists(""));

  // Holds a reference of its own, which keeps the value alive after the list lets go of it.
  Ref<IzbNamedValue> kept = list->FindValue("port");
  list->DeleteValue("PORT");
  list->DeleteValue("missing");
  // Four entries less one; deleting the missing name changes nothing and raises no error.
  EXPECT_EQ(list->GetCount(), 3);
  EXPECT_EQ(kept->GetValue().AsInteger(), 1);  // still valid outside the list

  list->SortByName("asc");
  // The two unnamed entries sort first and fill indexes 0 and 1, so "Host" is at 2.
  EXPECT_EQ(list->GetItem(2)->GetName(), "Host");
  list->Clear();
  EXPECT_EQ(list->GetCount(), 0);
}

TEST_F(NamedValues, OneIntegerValueGoldenBytes) {
  Ref<TzbListOfValues> list = Construct<TzbListOfValues>();
  list->AddValue("A", int32_t(5));
  // List revision 0 and count 1; then type ID "V", revision 0 and the name "A"; then 0xFF, the
  // variant type 3 for Integer and the value 5, both as four bytes with the lowest first.
  EXPECT_EQ(PlainForm(*list), Bytes({0x00, 0x01, 0, 0, 0, 0x01, 'V', 0x00, 0x01, 'A', 0xFF, 0x03, 0,
                                     0, 0, 0x05, 0, 0, 0}));
}

// A plain value, an object value (a string list) and a nested list of values.
const std::string kMixedList = Bytes({
    0x00, 0x03, 0,    0,    0,                                              // revision, 3 values
    0x01, 'V',  0x00, 0x01, 'A',  0xFF, 0x03, 0,    0, 0, 0x05, 0,   0, 0,  // A = Integer 5
    0x01, 'V',  0x00, 0x04, 0x01, 'S',  't',  'r',  // 0x01 + name in one short string
    0x01, 'S',  0x00, 0x01, 0,    0,    0,    0x01, 0, 0, 0,    'a',  // "S": revision, 1 string "a"
    0x01, 'V',  0x00, 0x04, 0x01, 'L',  's',  't',                    // nested list
    0x01, 'L',  0x00, 0x01, 0,    0,    0,                            // "L": revision, 1 value
    0x01, 'V',  0x00, 0x01, 'B',  0xFF, 0x00, 0x01, 0, 0, 0x01, 0,   0, 0, 'x',  // B = String "x"
});

TEST_F(NamedValues, EachKindOfValueGoldenBytes) {
  Ref<TzbListOfValues> list = Construct<TzbListOfValues>();
  list->AddValue("A", int32_t(5));
  // Objects of the model are written with their own type ID and no variant type. A 0x01 in front
  // of the name marks them, so "Str" is stored with length 4.
  Ref<TzbStringList> strings = Construct<TzbStringList>();
  strings->Add("a");
  list->AddValue("Str", strings);
  Ref<TzbListOfValues> nested = Construct<TzbListOfValues>();
  nested->AddValue("B", "x");
  list->AddValue("Lst", nested);
  EXPECT_EQ(PlainForm(*list), kMixedList);

  Ref<IzbListOfValues> read = As<IzbListOfValues>(ReadPlain("L", kMixedList));
  ASSERT_EQ(read->GetCount(), 3);
  EXPECT_EQ(read->GetValue("a").VarType(), varInteger);
  auto readStrings = As<IzbStringList>(read->GetValue("str").AsInterface());
  // The text form ends each string with CR LF, the last one too; the stream holds just the "a".
  EXPECT_EQ(readStrings->GetText(), "a\r\n");
  auto readNested = As<IzbListOfValues>(read->GetValue("LST").AsInterface());
  // The nested list is rebuilt from its bytes. If reading returned the original object, a change
  // to one list would show in the other.
  EXPECT_NE(Identity(readNested.get()), Identity(nested.get()));  // a new object
  EXPECT_EQ(readNested->GetValue("b").AsString(), "x");
  EXPECT_EQ(PlainForm(*As<IzbInterfacedObject>(read)), kMixedList);

  // Clone goes through the self-describing form.
  Ref<IzbListOfValues> clone = list->CloneList();
  EXPECT_EQ(PlainForm(*As<IzbInterfacedObject>(clone)), kMixedList);
  Ref<IQxDualStream> described = list->GetAsStream();
  // The self-describing form is the type ID with a four-byte length followed by the unchanged
  // plain form.
  EXPECT_EQ(described->GetAsString(), Bytes({0x01, 0, 0, 0, 'L'}) + kMixedList);
}

TEST_F(NamedValues, StreamValueTakesTheVariantPath) {
  Ref<TzbListOfValues> list = Construct<TzbListOfValues>();
  // A stream is an interface but not an object of the model, so it has no type ID to write. It
  // goes out as variant type 0x0D with its length, 1, and its content, 0x42.
  Ref<IQxDualStream> payload = TMemStream::Create();
  payload->WriteByte(0x42);
  list->AddValue("D", payload);
  EXPECT_EQ(PlainForm(*list), Bytes({0x00, 0x01, 0, 0, 0, 0x01, 'V', 0x00, 0x01, 'D',
                                     0xFF, 0x0D, 0, 0, 0, 0x01, 0,   0,    0,    0x42}));
}

TEST_F(NamedValues, NamesBeginningWithTheObjectMarkAreRefused) {
  Ref<TzbListOfValues> list = Construct<TzbListOfValues>();
  // Adding such a name works; writing it is refused. In the stream a leading 0x01 means an object
  // value, so the reader would take this plain value for one.
  list->AddValue(AnsiString("\x01name"), int32_t(1));
  EXPECT_EQ(ErrorText([&] { PlainForm(*list); }), "Object name \"\x01name\" is invalid");
  // Longest names: 255 bytes for a plain value, 254 for an object value.
  Ref<TzbListOfValues> longNames = Construct<TzbListOfValues>();
  longNames->AddValue(AnsiString(255, 'p'), int32_t(1));
  EXPECT_NO_THROW(PlainForm(*longNames));
  // Name lengths are stored in one byte. The mark makes 1 + 255 = 256, which no longer fits, while
  // the plain name of 255 above just does.
  longNames->AddValue(AnsiString(255, 'o'), Construct<TzbListOfValues>());
  EXPECT_EQ(ErrorText([&] { PlainForm(*longNames); }), "String is long");
}

TEST_F(NamedValues, ParamsCollectionGoldenBytes) {
  Ref<TzbParamsCollection> pc = Construct<TzbParamsCollection>();
  EXPECT_EQ(PlainForm(*pc), Bytes({0x00, 0, 0, 0, 0}));
  // The returned item is the one stored in the collection, so the value added through it below
  // shows up in the bytes of pc.
  Ref<IzbListOfValues> a = pc->AddItem("A");
  // An item is written as type ID "PI", revision 0, its name "A" and a value count of 0. Unlike a
  // plain collection, it stores its own name.
  EXPECT_EQ(PlainForm(*pc),
            Bytes({0x00, 0x01, 0, 0, 0, 0x02, 'P', 'I', 0x00, 0x01, 'A', 0, 0, 0, 0}));
  // A byte value has variant type 0x11 and takes one byte in the stream, not four.
  a->AddValue("X", uint8_t(7));
  const std::string plain =
      Bytes({0x00, 0x01, 0,    0,   0,    0x02, 'P', 'I',  0x00, 0x01, 'A', 0x01, 0,
             0,    0,    0x01, 'V', 0x00, 0x01, 'X', 0xFF, 0x11, 0,    0,   0,    0x07});
  EXPECT_EQ(PlainForm(*pc), plain);
  EXPECT_EQ(pc->GetAsStream()->GetAsString(), Bytes({0x02, 0, 0, 0, 'P', 'C'}) + plain);

  Ref<IzbParamsCollection> read = As<IzbParamsCollection>(ReadPlain("PC", plain));
  ASSERT_EQ(read->GetCount(), 1);
  EXPECT_EQ(read->GetItemName(0), "A");
  EXPECT_EQ(read->FindItem("a")->GetValue("x").VarType(), varByte);
  EXPECT_EQ(PlainForm(*As<IzbInterfacedObject>(read->CloneCollection())), plain);
}

// Their users reach the children as named values and lists of values: a child of another
// class read from a stream would reach them as a null item (an update pack whose "Files"
// held a "PI" crashed the name check), so it is refused before it is read.
TEST_F(NamedValues, ChildrenOfAnotherKindAreRefused) {
  struct Case {
    const char* what;
    const char* typeId;
    std::string bytes;
  };
  // The types used here are registered and would be readable elsewhere, so the refusal depends on
  // the container: "L" does not take an "L" as a direct child, "PI" does not take a "PI", and "PC"
  // does not take a "V".
  const Case cases[] = {
      {"a list of values holding a list", "L",
       Bytes({0x00, 0x01, 0, 0, 0, 0x01, 'L', 0x00, 0, 0, 0, 0})},
      {"a parameter item holding a parameter item", "PI",
       Bytes({0x00, 0x01, 'F', 0x01, 0, 0, 0, 0x02, 'P', 'I', 0x00, 0x01, 'G', 0, 0, 0, 0})},
      {"a parameter collection holding a named value", "PC",
       Bytes(
           {0x00, 0x01, 0, 0, 0, 0x01, 'V', 0x00, 0x01, 'A', 0xFF, 0x03, 0, 0, 0, 0x05, 0, 0, 0})},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ErrorText([&] { ReadPlain(c.typeId, c.bytes); }), "Stream read error") << c.what;
}

TEST_F(NamedValues, ParamsCollectionItemsByName) {
  Ref<TzbParamsCollection> pc = Construct<TzbParamsCollection>();
  pc->AddItem("One");
  // Unnamed items may repeat, as in a plain collection, so three items exist when "ONE" is
  // refused.
  pc->AddItem("");
  pc->AddItem("");
  EXPECT_EQ(ErrorText([&] { pc->AddItem("ONE"); }),
            "Object with name \"ONE\" is already registered");
  EXPECT_EQ(pc->GetCount(), 3);
  EXPECT_EQ(pc->IndexOfName("one"), 0);
  pc->DeleteByName("missing");
  // Index 1 is the first unnamed item. Deleting "ONE" after it leaves the other unnamed item,
  // which can still be removed by index.
  pc->DeleteItem(pc->GetItem(1));
  pc->DeleteByName("ONE");
  EXPECT_EQ(pc->GetCount(), 1);
  pc->DeleteByIndex(0);
  EXPECT_EQ(pc->GetCount(), 0);

  // Items repeating a name in a stream.
  const std::string twice =
      Bytes({0x00, 0x02, 0,    0,   0,   0x02, 'P',  'I', 0x00, 0x01, 'q', 0, 0,
             0,    0,    0x02, 'P', 'I', 0x00, 0x01, 'Q', 0,    0,    0,   0});
  // "q" is read and stays; "Q" is the same name and stops the reading, so one item is left.
  EXPECT_EQ(ErrorText([&] { pc->ReadFromStream(*StreamOf(twice)); }),
            "Object with name \"Q\" is already registered");
  EXPECT_EQ(pc->GetCount(), 1);
}

TEST_F(NamedValues, ValueMapComparesKeysByText) {
  Ref<TzbValueMap> map = Construct<TzbValueMap>();
  // Keys keep their type but are compared by their text: Integer 2 is found by the string "2", and
  // Integer 1 counts as already present beside the string "1".
  map->Add(int32_t(2), "two");
  // Null is a value like others, so the key exists and the later add for the text "1" does not
  // replace it.
  map->Add("1", Variant::Null());
  map->Add(int32_t(1), "ignored");  // the text "1" is there already
  EXPECT_EQ(map->GetCount(), 2);
  EXPECT_EQ(map->Decode("2").AsString(), "two");
  // Starts with a value on purpose: a failed TryDecode has to clear it, so a caller cannot mistake
  // the old content for a result.
  Variant value = int32_t(9);
  EXPECT_FALSE(map->TryDecode(int32_t(9), value));
  EXPECT_TRUE(value.IsEmpty());
  EXPECT_EQ(ErrorText([&] { map->Decode(int32_t(9)); }), "Cannot decode value 9");

  // Entries go out in key-text order ("1" before "2") with their own Variant types.
  const std::string plain =
      Bytes({0x00, 0x02, 0,    0, 0, 0xFF, 0x00, 0x01, 0, 0,   0x01, 0,  0, 0, '1',  // "1"
             0xFF, 0x01, 0,    0, 0,                                                 // Null
             0xFF, 0x03, 0,    0, 0, 0x02, 0,    0,    0,                            // Integer 2
             0xFF, 0x00, 0x01, 0, 0, 0x03, 0,    0,    0, 't', 'w',  'o'});
  EXPECT_EQ(PlainForm(*map), plain);

  // Read back sorted whatever order the stream had.
  const std::string reversed =
      Bytes({0x00, 0x02, 0, 0,   0,    0xFF, 0x00, 0x01, 0, 0,    0x01, 0,    0, 0, 'b',
             0xFF, 0x03, 0, 0,   0,    0x02, 0,    0,    0, 0xFF, 0x00, 0x01, 0, 0, 0x01,
             0,    0,    0, 'A', 0xFF, 0x03, 0,    0,    0, 0x01, 0,    0,    0});
  Ref<IzbInterfacedObject> read = ReadPlain("VM", reversed);
  // The stream has "b" before "A". Look-up has to work despite that order and ignores the case of
  // the key.
  EXPECT_EQ(As<IzbValueMap>(read)->Decode("a").AsInteger(), 1);
  EXPECT_EQ(PlainForm(*read).substr(5, 4), Bytes({0xFF, 0x00, 0x01, 0}));  // "A" comes first
  EXPECT_EQ(As<IzbValueMap>(read)->CloneMap()->GetCount(), 2);
}

}  // namespace
}  // namespace zb
