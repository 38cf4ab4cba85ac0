/*
 * Exercises the string list and the variant list through their public methods, comparing results
 * with literal strings, bytes and error messages. String lists come either from the Create
 * functions, which give sorted lists that refuse or ignore duplicates, or from Construct, whose
 * lists keep the order of adding. The stream tests build input with StreamOf and read output with
 * PlainForm, so the byte layout itself is pinned down. Tests that save to disk write to a name
 * holding the process ID, load it into a second list, compare, and unlink the file.
 */
#include "classlib/object/string_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "classlib/object/variant_list.h"
#include "classlib/object_stream_bytes.h"
#include "classlib/util/basic_utils.h"

namespace zb {
namespace {

class StringLists : public ObjectFactoryTest {
 protected:
  // Reads through Get and copies each string, so a comparison covers both order and count and does
  // not change when the list does.
  static std::vector<AnsiString> Strings(IzbStringList& list) {
    std::vector<AnsiString> out;
    for (int32_t i = 0; i < list.GetCount(); ++i) out.push_back(list.Get(i));
    return out;
  }
  static AnsiString TempName(const char* tail) {
    // The process ID keeps test processes running at the same time off each other's files. The
    // caller has to unlink the file.
    return "/tmp/objects_test_" + std::to_string(getpid()) + tail;
  }
};

TEST_F(StringLists, CreateGivesASortedCaseInsensitiveListRefusingDuplicates) {
  Ref<TzbStringList> list = TzbStringList::Create(false);
  list->Add("b");
  list->Add("a");
  EXPECT_EQ(Strings(*list), (std::vector<AnsiString>{"a", "b"}));
  // "A" equals "a" when case is ignored. The refused Add and Insert leave the list as it was,
  // which is why "B" is still found at index 1 below.
  EXPECT_EQ(ErrorText([&] { list->Add("A"); }), "String list does not allow duplicates");
  // A sorted list picks the position of a string itself, so an insert at a chosen index is refused
  // even for a string that is not a duplicate.
  EXPECT_EQ(ErrorText([&] { list->Insert(0, "c"); }), "Operation not allowed on sorted list");
  EXPECT_EQ(ErrorText([&] { list->Lock(); }), "Locking feature is not initialized");
  EXPECT_EQ(list->IndexOf("B"), 1);
  int32_t at = -1;
  // On a miss, Find still reports where the string would go: "aa" sorts after "a" and before "b",
  // which gives 1. The start value of -1 shows that Find wrote it.
  EXPECT_FALSE(list->Find("aa", at));
  EXPECT_EQ(at, 1);

  // A clone gets only the construction hook's defaults: unsorted, no lock.
  Ref<IzbStringList> clone = As<IzbStringList>(list->Clone());
  EXPECT_FALSE(clone->GetSorted());
  EXPECT_EQ(Strings(*clone), (std::vector<AnsiString>{"a", "b"}));
  EXPECT_EQ(ErrorText([&] { clone->Unlock(); }), "Locking feature is not initialized");
  clone->Add("A");  // accepted now
  EXPECT_EQ(clone->GetCount(), 3);

  // The argument decides whether the list has a lock: with true, Lock and Unlock work, while the
  // list made with false raises an error.
  Ref<TzbStringList> ignoring = TzbStringList::CreateIgnoreDuplicates(true);
  EXPECT_EQ(ignoring->Add("x"), 0);
  // An ignored duplicate is no error: Add returns the index of the entry already there, so the
  // result is 0 and the count stays 1.
  EXPECT_EQ(ignoring->Add("X"), 0);
  EXPECT_EQ(ignoring->GetCount(), 1);
  ignoring->Lock();
  ignoring->Unlock();

  Ref<TzbStringList> sensitive = TzbStringList::Create(false);
  // Set before the strings are added, so that "a" and "A" count as different and the duplicate
  // check lets both in.
  sensitive->SetCaseSensitive(true);
  sensitive->Add("a");
  sensitive->Add("A");
  EXPECT_EQ(sensitive->GetCount(), 2);
  // Two strings here against three in the clone, so the lists differ whatever the case rule.
  EXPECT_FALSE(sensitive->Equals(clone));
}

TEST_F(StringLists, GoldenStreamFormAndReadingThroughTheListsRules) {
  Ref<TzbStringList> list = Construct<TzbStringList>();
  list->Add("a");
  list->Add("b");
  // After the leading 0x00 byte comes the count as four bytes, low byte first, then each string as
  // a four-byte length and its characters, with no terminator.
  const std::string plain = Bytes({0x00, 0x02, 0, 0, 0, 0x01, 0, 0, 0, 'a', 0x01, 0, 0, 0, 'b'});
  EXPECT_EQ(PlainForm(*list), plain);
  Ref<TzbStringList> sorted = TzbStringList::Create(false);
  sorted->Add("a");
  // Reading adds to what the list holds and obeys its duplicate rule: "a" is already there, so the
  // first string of the stream is refused.
  EXPECT_EQ(ErrorText([&] { sorted->ReadFromStream(*StreamOf(plain)); }),
            "String list does not allow duplicates");
  EXPECT_EQ(ErrorText([&] {
              // The count promises five strings but the bytes end after one, so the read fails
              // instead of returning a short list.
              ReadPlain("S", Bytes({0x00, 0x05, 0, 0, 0, 0x01, 0, 0, 0, 'a'}));
            }),
            "Stream read error");
}

TEST_F(StringLists, ObjectsAreCountedAndReleased) {
  Ref<TzbStringList> list = Construct<TzbStringList>();
  Ref<TzbStringList> other = Construct<TzbStringList>();
  Ref<TzbInterfacedObject> obj = Construct<TzbInterfacedObject>();
  list->AddObject("x", obj);
  // One reference is held by the local variable and one by the list entry.
  EXPECT_EQ(obj->RefCount(), 2);
  // AddStrings takes the objects along with the strings, and the second list holds its own
  // reference to each.
  other->AddStrings(list);
  EXPECT_EQ(obj->RefCount(), 3);
  EXPECT_EQ(other->IndexOfObject(obj), 0);
  EXPECT_EQ(other->GetObject(0), Ref<IInterface>(obj));
  other->Clear();
  list->Delete(0);
  // Clear and Delete each gave back one reference, 3 to 1, leaving the local one.
  EXPECT_EQ(obj->RefCount(), 1);
  list->AddObject("y", obj);
  list->PutObject(0, nullptr);
  EXPECT_EQ(obj->RefCount(), 1);
  list->AddObject("z", obj);
  // Replacing the text drops the old entries together with their objects, here the one stored with
  // "z".
  list->SetText("replaced");
  EXPECT_EQ(obj->RefCount(), 1);
}

TEST_F(StringLists, CommaAndDelimitedText) {
  Ref<TzbStringList> list = Construct<TzbStringList>();
  struct Case {
    std::vector<AnsiString> strings;
    AnsiString text;
  };
  // A string is quoted when it holds a space, the delimiter, a quote or a tab, and inner quotes
  // are doubled. An empty string among others stays bare, but alone it is written as two quotes,
  // since empty text stands for a list with no strings.
  const Case cases[] = {
      {{"a b", "c", "d\"e"}, "\"a b\",c,\"d\"\"e\""},
      {{"x", "", "y"}, "x,,y"},
      {{""}, "\"\""},
      {{"a,b", "tab\there"}, "\"a,b\",\"tab\there\""},
      {{}, ""},
  };
  for (const Case& c : cases) {
    list->Clear();
    for (const AnsiString& s : c.strings) list->Add(s);
    EXPECT_EQ(list->GetCommaText(), c.text);
    list->SetCommaText(c.text);
    EXPECT_EQ(Strings(*list), c.strings) << c.text;
  }
  // Outside quotes a space separates strings just as a comma does, and spaces around a comma add
  // nothing. The doubled quote reads as one, and the comma at the end adds a last empty string,
  // making five.
  list->SetCommaText("  one , two  three,\"q,uo\"\"ted\" ,");
  EXPECT_EQ(Strings(*list), (std::vector<AnsiString>{"one", "two", "three", "q,uo\"ted", ""}));
  // A missing closing quote is accepted, and the string runs to the end of the text.
  list->SetCommaText("\"unterminated");
  EXPECT_EQ(Strings(*list), (std::vector<AnsiString>{"unterminated"}));

  list->SetDelimiter(';');
  list->SetQuoteChar('\'');
  // Spaces still separate with another delimiter set, so "d e" becomes two strings and is written
  // back as d;e. The text does not come back unchanged here, though the strings would.
  list->SetDelimitedText("a;'b;c';d e");
  EXPECT_EQ(Strings(*list), (std::vector<AnsiString>{"a", "b;c", "d", "e"}));
  EXPECT_EQ(list->GetDelimitedText(), "a;'b;c';d;e");
}

TEST_F(StringLists, NamesValuesAndText) {
  Ref<TzbStringList> list = Construct<TzbStringList>();
  // CR LF, a lone LF and a lone CR each end a line. GetText below writes CR LF after each string,
  // including the last.
  list->SetText("Host=alpha\r\nPort=1\nplain\rlast=");
  EXPECT_EQ(Strings(*list), (std::vector<AnsiString>{"Host=alpha", "Port=1", "plain", "last="}));
  EXPECT_EQ(list->GetName(0), "Host");
  // A string without "=" has an empty name.
  EXPECT_EQ(list->GetName(2), "");
  EXPECT_EQ(list->GetValue("host"), "alpha");
  EXPECT_EQ(list->GetValueFromIndex(1), "1");
  EXPECT_EQ(list->IndexOfName("PORT"), 1);
  // Names match without regard to case, but the whole string is rewritten with the name as passed,
  // so "Port=1" becomes "port=2".
  list->SetValue("port", "2");
  EXPECT_EQ(list->Get(1), "port=2");
  // An unknown name is appended as a new string.
  list->SetValue("new", "v");
  EXPECT_EQ(list->Get(4), "new=v");
  list->SetValue("HOST", "");  // an empty value deletes
  EXPECT_EQ(list->IndexOfName("host"), -1);
  // Deleting the host entry moved the others down by one, so the port entry is now at index 0.
  list->SetValueFromIndex(0, "3");
  EXPECT_EQ(list->Get(0), "port=3");
  EXPECT_EQ(list->GetText(), "port=3\r\nplain\r\nlast=\r\nnew=v\r\n");
  // Move gives new=v, port=3, plain, last=, and Exchange then swaps the middle two.
  list->Move(3, 0);
  list->Exchange(1, 2);
  EXPECT_EQ(Strings(*list), (std::vector<AnsiString>{"new=v", "plain", "port=3", "last="}));
  EXPECT_EQ(ErrorText([&] { list->Get(4); }), "List index out of bounds (4)");
  // The capacity may not go below the number of strings, which is four here.
  EXPECT_THROW(list->SetCapacity(1), EStringListError);

  const AnsiString file = TempName(".txt");
  list->SaveToFile(file);
  Ref<TzbStringList> loaded = Construct<TzbStringList>();
  loaded->LoadFromFile(file);
  EXPECT_TRUE(loaded->Equals(list));
  unlink(file.c_str());
}

TEST_F(StringLists, VariantListStreamAndFileForms) {
  Ref<TzbVariantList> list = Construct<TzbVariantList>();
  list->Add(int32_t(5));
  list->Add(Variant::Null());
  // Each item starts with 0xFF and a four-byte number. For the integer 5 that number is 3 and four
  // bytes of value follow. For null it is 1 and nothing follows.
  EXPECT_EQ(PlainForm(*list),
            Bytes({0x00, 0x02, 0, 0, 0, 0xFF, 0x03, 0, 0, 0, 0x05, 0, 0, 0, 0xFF, 0x01, 0, 0, 0}));
  EXPECT_EQ(list->IndexOf(int64_t(5)), 0);  // compared by value
  EXPECT_EQ(list->IndexOf("missing"), -1);

  const AnsiString file = TempName(".vl");
  // Pushes the null to index 2, so the file holds an integer, a string and a null, in that order.
  list->Insert(1, "mid");
  list->SaveToFile(file);
  Ref<TzbVariantList> loaded = Construct<TzbVariantList>();
  loaded->Add(int32_t(99));  // emptied by the load
  loaded->LoadFromFile(file);
  ASSERT_EQ(loaded->GetCount(), 3);
  EXPECT_EQ(loaded->GetItem(1).AsString(), "mid");
  EXPECT_TRUE(loaded->GetItem(2).IsNull());
  EXPECT_FALSE(loaded->GetAttachment());
  Ref<IQxDualStream> bytes = TQxDualStreamHolder::CreateFromFile(file, false, true, false);
  // The file form lacks the 0x00 byte that opens the stream form. With it, the first four bytes
  // would read as 0x300 instead of 3.
  EXPECT_EQ(bytes->ReadInteger(), 3);  // the file starts with the item count
  unlink(file.c_str());

  loaded->AddList(list);
  EXPECT_EQ(loaded->GetCount(), 6);
  EXPECT_EQ(ErrorText([&] { loaded->GetItem(6); }), "List index out of bounds (6)");
  EXPECT_EQ(ErrorText([&] {
              // The count says 16 items and no item follows.
              loaded->LoadFromStream(*StreamOf(Bytes({0x10, 0, 0, 0})));
            }),
            "Stream read error");
}

}  // namespace
}  // namespace zb
