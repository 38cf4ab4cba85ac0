/*
 * Checks how collections and lists keep their items: unique names, ownership and reference counts,
 * order, sorting, hooks and the bytes they write and read. Most tests build objects with Named,
 * change a collection and compare the order that Names reads back. Expected bytes are written out
 * in full, so a change to the stream layout fails here even if reading and writing still agree
 * with each other. The stream tests at the end feed in malformed or very deep data and check what
 * remains in the list.
 */
#include "classlib/object/collection.h"

#include <gtest/gtest.h>

#include <vector>

#include "classlib/object/list_of_values.h"
#include "classlib/object_stream_bytes.h"

namespace zb {
namespace {

class Collections : public ObjectFactoryTest {
 protected:
  // Returns an object without an owner, so the name is set without a collection checking it. A
  // clash shows up later, when the object is added.
  Ref<TzbNamedObject> Named(const AnsiString& name) {
    Ref<TzbNamedObject> obj = Construct<TzbNamedObject>();
    obj->SetName(name);
    return obj;
  }
  static std::vector<AnsiString> Names(IzbCollection& c) {
    std::vector<AnsiString> names;
    for (int32_t i = 0; i < c.ChildCount(); ++i)
      names.push_back(As<IzbNamedObject>(c.GetChild(i))->GetName());
    return names;
  }
  // Same as the overload for collections, but a list holds plain interfaces, so the items are
  // fetched as named objects.
  static std::vector<AnsiString> Names(IzbList& list) {
    std::vector<AnsiString> names;
    for (int32_t i = 0; i < list.GetCount(); ++i)
      names.push_back(list.GetAs<IzbNamedObject>(i)->GetName());
    return names;
  }
};

TEST_F(Collections, NamesAreUniqueWithoutRegardToCase) {
  Ref<TzbCollection> c = Construct<TzbCollection>();
  Ref<TzbNamedObject> alpha = Named("Alpha");
  EXPECT_EQ(c->AddChild(alpha), 0);
  EXPECT_EQ(c->AddChild(alpha), 0);  // the same child again: same index, not added
  EXPECT_EQ(c->ChildCount(), 1);
  // The new object differs from alpha only in the case of its name. The refusal leaves the count
  // at 1, so the name is checked before the child is kept.
  EXPECT_EQ(ErrorText([&] { c->AddChild(Named("ALPHA")); }),
            "Object with name \"ALPHA\" is already registered");
  EXPECT_EQ(c->ChildCount(), 1);

  // Unnamed children are allowed any number of times and never found by name.
  c->AddChild(Named(""));
  c->AddChild(Named(""));
  EXPECT_EQ(c->ChildCount(), 3);
  EXPECT_FALSE(c->FindChildByName(""));

  EXPECT_EQ(c->FindChildByName("aLPHA"), Ref<IzbNamedObject>(alpha));
  EXPECT_EQ(c->IndexOfChildByName("alpha"), 0);
  EXPECT_EQ(c->IndexOfChildByName("beta"), -1);
}

TEST_F(Collections, RenamingGoesThroughTheOwner) {
  Ref<TzbCollection> c = Construct<TzbCollection>();
  Ref<TzbNamedObject> a = Named("abc");
  Ref<TzbNamedObject> b = Named("other");
  c->AddChild(a);
  c->AddChild(b);
  // An owned child's new name is compared without regard to case, so "ABC" counts as the name it
  // has already and the old spelling stays.
  a->SetName("ABC");  // only the case differs: nothing changes
  EXPECT_EQ(a->GetName(), "abc");
  EXPECT_EQ(ErrorText([&] { a->SetName("OTHER"); }),
            "Object with name \"OTHER\" is already registered");
  EXPECT_EQ(a->GetName(), "abc");
  // A rename must also move the entry in the owner's name index: the old name stops being found
  // and the new one works at once.
  a->SetName("new");
  EXPECT_FALSE(c->FindChildByName("abc"));
  EXPECT_EQ(c->FindChildByName("NEW"), Ref<IzbNamedObject>(a));
  // An empty name takes the child out of the name index but not out of the collection, hence the
  // count of 2 below.
  a->SetName("");
  EXPECT_FALSE(c->FindChildByName("new"));
  EXPECT_EQ(c->ChildCount(), 2);
}

// Refuses one fixed name, which lets the test tell from the outcome whether the check was asked.
class TPickyCollection : public TzbCollection {
  ZB_CLASS(TPickyCollection, TzbCollection, "Picky")
 public:
  bool CheckChildName(const AnsiString& name) override { return name != "bad"; }
};

TEST_F(Collections, CheckChildNameIsAskedOnRenameOnly) {
  Ref<TPickyCollection> c = Construct<TPickyCollection>();
  Ref<TzbNamedObject> x = Named("bad");
  c->AddChild(x);  // not consulted on add
  Ref<TzbNamedObject> y = Named("y");
  c->AddChild(y);
  // The same name that was accepted from x on adding is refused here, because y already has an
  // owner that is asked about the rename.
  EXPECT_EQ(ErrorText([&] { y->SetName("bad"); }), "Object name \"bad\" is invalid");
}

TEST_F(Collections, RemovingReleasesTheChild) {
  Ref<TzbCollection> c = Construct<TzbCollection>();
  Ref<TzbNamedObject> x = Named("x");
  c->AddChild(x);
  EXPECT_EQ(x->RefCount(), 3);  // ours, the children list's and the name index's
  c->RemoveChild(x);
  // Both references of the collection must go, the one in the children list and the one in the
  // name index; if either stayed, the count would be 2 or more.
  EXPECT_EQ(x->RefCount(), 1);
  EXPECT_FALSE(x->GetOwner());
  c->RemoveChild(x);  // not a child: nothing
  c->RemoveChild(nullptr);
  // Added again so that the destructor's way of letting go is tested as well as the explicit
  // removal.
  c->AddChild(x);
  c = nullptr;  // destroying the collection removes its children
  EXPECT_EQ(x->RefCount(), 1);
  EXPECT_FALSE(x->GetOwner());
}

TEST_F(Collections, RemovingAllChildrenReleasesThemAndTheirNames) {
  Ref<TzbCollection> c = Construct<TzbCollection>();
  Ref<TzbNamedObject> a = Named("a");
  Ref<TzbNamedObject> b = Named("b");
  Ref<TzbNamedObject> unnamed = Named("");
  for (const auto& x : {a, b, unnamed}) c->AddChild(x);
  c->RemoveAllChildren();
  EXPECT_EQ(c->ChildCount(), 0);
  // The braced list holds copies of the three references for as long as the loop runs, and x
  // refers to one of them. That copy is the second reference counted below.
  for (const auto& x : {a, b, unnamed}) {
    EXPECT_EQ(x->RefCount(), 2);  // ours and the loop's
    EXPECT_FALSE(x->GetOwner());
  }
  EXPECT_FALSE(c->FindChildByName("a"));
  c->AddChild(Named("A"));  // the names are free again
  a->SetName("b");          // a former child is renamed on its own
  EXPECT_EQ(a->GetName(), "b");
  EXPECT_EQ(Names(*c), std::vector<AnsiString>{"A"});
}

TEST_F(Collections, SnapshotsAndSorting) {
  Ref<TzbCollection> c = Construct<TzbCollection>();
  for (const char* n : {"A", "B", "C"}) c->AddChild(Named(n));
  // The children list comes back in reverse order of adding, so A, B, C is read as C, B, A.
  EXPECT_EQ(Names(*c->GetChildrenList()), (std::vector<AnsiString>{"C", "B", "A"}));

  Ref<TzbCollection> s = Construct<TzbCollection>();
  for (const char* n : {"b", "", "a"}) s->AddChild(Named(n));
  // The direction word is accepted in either case. Unnamed children come first both ways:
  // descending order turns a, b into b, a but leaves the empty name in front.
  s->SortChildrenByName("ASC");
  EXPECT_EQ(Names(*s), (std::vector<AnsiString>{"", "a", "b"}));
  s->SortChildrenByName("desc");
  EXPECT_EQ(Names(*s), (std::vector<AnsiString>{"", "b", "a"}));

  Ref<TzbCollection> mixed = Construct<TzbCollection>();
  mixed->AddChild(Named("n1"));
  mixed->AddChild(Construct<TzbListOfValues>());
  mixed->AddChild(Named("n2"));
  // The type ID is matched without regard to case, so "n" finds the objects of type "N". The list
  // of values between them is skipped and the order of adding is kept here.
  Ref<IzbList> ns = mixed->GetChildrenByType("n");
  EXPECT_EQ(Names(*ns), (std::vector<AnsiString>{"n1", "n2"}));
  mixed->AddChild(Named("n3"));
  EXPECT_EQ(ns->GetCount(), 2);  // a snapshot
}

TEST_F(Collections, ReplaceChildKeepsThePosition) {
  Ref<TzbCollection> c = Construct<TzbCollection>();
  Ref<TzbNamedObject> a = Named("a");
  Ref<TzbNamedObject> b = Named("b");
  Ref<TzbNamedObject> z = Named("z");
  c->AddChild(a);
  c->AddChild(b);
  c->ReplaceChild(a, z);
  EXPECT_EQ(Names(*c), (std::vector<AnsiString>{"z", "b"}));
  EXPECT_FALSE(a->GetOwner());

  // A replacement with the same name as the replaced child is accepted.
  Ref<TzbNamedObject> b2 = Named("B");
  // The name check has to leave out the child being replaced. Otherwise "B" would clash with "b",
  // the very object that is on its way out.
  c->ReplaceChild(b, b2);
  EXPECT_EQ(Names(*c), (std::vector<AnsiString>{"z", "B"}));
  EXPECT_EQ(c->FindChildByName("b"), Ref<IzbNamedObject>(b2));

  // A name that another child has is refused, and nothing changes.
  EXPECT_EQ(ErrorText([&] { c->ReplaceChild(b2, Named("Z")); }),
            "Object with name \"Z\" is already registered");
  EXPECT_EQ(Names(*c), (std::vector<AnsiString>{"z", "B"}));
  EXPECT_EQ(c->FindChildByName("b"), Ref<IzbNamedObject>(b2));

  // A child that is already a member moves into the replaced one's place.
  c->AddChild(a);
  // The order before the call is z, B, a. Child a leaves index 2 and takes index 0 from z, so two
  // children remain and a is not listed twice.
  c->ReplaceChild(z, a);
  EXPECT_EQ(Names(*c), (std::vector<AnsiString>{"a", "B"}));
}

// Counts its hook calls, so a test can see which calls on a collection are passed on to its
// children.
class TCountingObject : public TzbNamedObject {
  ZB_CLASS(TCountingObject, TzbNamedObject, "Counting")
 public:
  int hook1 = 0, hook2 = 0, hook3 = 0;
  void Hook1() override { ++hook1; }
  void Hook2() override { ++hook2; }
  void Hook3() override { ++hook3; }
};

TEST_F(Collections, HooksReachChildren) {
  Ref<TzbCollection> outer = Construct<TzbCollection>();
  Ref<TzbCollection> inner = Construct<TzbCollection>();
  Ref<TCountingObject> a = Construct<TCountingObject>();
  Ref<TCountingObject> b = Construct<TCountingObject>();
  outer->AddChild(a);
  outer->AddChild(inner);
  inner->AddChild(b);
  // Hook2 and Hook3 travel down both levels and reach b inside the inner collection. RunHook1
  // stays with the object it is called on, so the direct child a still counts 0.
  outer->PropagateHook2();
  outer->Hook3();
  outer->RunHook1();
  EXPECT_EQ(a->hook2, 1);
  EXPECT_EQ(b->hook2, 1);
  EXPECT_EQ(a->hook3, 1);
  EXPECT_EQ(b->hook3, 1);  // through the inner collection's own Hook3
  EXPECT_EQ(a->hook1, 0);
}

TEST_F(Collections, GoldenStreamForms) {
  // A collection with an unnamed child: its own name and the child's name are not written.
  Ref<TzbCollection> c = Construct<TzbCollection>();
  c->SetName("top");
  c->AddChild(Named("child"));
  // The bytes are the collection's revision 0, the child count 1 as four bytes with the lowest
  // first, the type ID "N" behind its length byte, and the child's revision 0.
  EXPECT_EQ(PlainForm(*c), Bytes({0x00, 0x01, 0, 0, 0, 0x01, 'N', 0x00}));

  Ref<TzbTaggedObject> t = Construct<TzbTaggedObject>();
  // A new tagged object already has a tag of 32 characters. It differs from the "ab" set next,
  // which is what the stream must carry.
  EXPECT_EQ(t->GetTag().size(), 32u);
  t->SetTag("ab");
  // After the revision comes the tag behind its length byte, then a child count of 0, since a
  // tagged object is also a collection.
  EXPECT_EQ(PlainForm(*t), Bytes({0x00, 0x02, 'a', 'b', 0, 0, 0, 0}));

  // A tagged object made by the factory and then read carries the stored tag.
  Ref<IzbInterfacedObject> read = ReadPlain("t", Bytes({0x00, 0x02, 'x', 'y', 0, 0, 0, 0}));
  EXPECT_EQ(As<IzbTaggedObject>(read)->GetTag(), "xy");
}

TEST_F(Collections, FindChildByTagRegardsCase) {
  Ref<TzbTaggedObject> parent = Construct<TzbTaggedObject>();
  Ref<TzbTaggedObject> child = Construct<TzbTaggedObject>();
  child->SetTag("Tag1");
  parent->AddChild(Named("plain"));
  parent->AddChild(child);
  EXPECT_EQ(parent->FindChildByTag("Tag1"), Ref<IzbTaggedObject>(child));
  // Unlike names, tags must match in case.
  EXPECT_FALSE(parent->FindChildByTag("TAG1"));
}

TEST_F(Collections, ChildCollectionLosesItsNameInARoundTrip) {
  Ref<TzbCollection> c = Construct<TzbCollection>();
  Ref<TzbCollection> inner = Construct<TzbCollection>();
  inner->SetName("inner");
  inner->AddChild(Named("leaf"));
  c->AddChild(inner);
  // Cloning writes the collection to a stream and reads it back, so whatever the stream form
  // leaves out is lost. The inner name goes, while the leaf and the ownership links are rebuilt.
  Ref<IzbInterfacedObject> copy = c->Clone();
  auto copied = As<IzbCollection>(copy);
  ASSERT_EQ(copied->ChildCount(), 1);
  auto innerCopy = As<IzbCollection>(copied->GetChild(0));
  EXPECT_EQ(innerCopy->GetName(), "");
  EXPECT_EQ(innerCopy->ChildCount(), 1);
  EXPECT_EQ(innerCopy->GetOwner(), copied);
}

// ---- TzbList

TEST_F(Collections, ListSortIsTheInPlaceQuicksort) {
  Ref<TzbList> list = Construct<TzbList>();
  int comparisons = 0;
  list->Sort();  // empty: no comparison, no error
  list->Add(Named("only"));
  list->Sort();  // one item: no comparison either
  list->Clear();
  EXPECT_EQ(ErrorText([&] {
              list->Add(Named("x"));
              list->Add(Named("y"));
              // Two items are the smallest list that needs a comparison, and with no compare
              // function set that is an error. The shorter lists above sort without one.
              list->Sort();
            }),
            "Cannot compare items");

  // All items equal: the unstable algorithm still exchanges items. With 3 items the pivot
  // is the middle one; the pass exchanges 0 and 2 and stops.
  list->Clear();
  for (const char* n : {"a", "b", "c"}) list->Add(Named(n));
  // Calling all items equal leaves only the algorithm's own exchanges visible: a, b, c becomes c,
  // b, a. A stable sort would fail the check below.
  list->SetCompareProc([&](IInterface*, IInterface*) {
    ++comparisons;
    return 0;
  });
  list->Sort();
  EXPECT_EQ(Names(*list), (std::vector<AnsiString>{"c", "b", "a"}));
  EXPECT_GT(comparisons, 0);

  list->Clear();
  for (const char* n : {"d", "a", "e", "c", "b", "a"}) list->Add(Named(n));
  list->SetCompareProc([](IInterface* x, IInterface* y) {
    return AnsiCompareText(Supports<IzbNamedObject>(x)->GetName(),
                           Supports<IzbNamedObject>(y)->GetName());
  });
  list->Sort();
  EXPECT_EQ(Names(*list), (std::vector<AnsiString>{"a", "a", "b", "c", "d", "e"}));
}

TEST_F(Collections, ListStreamFormAppends) {
  Ref<TzbList> list = Construct<TzbList>();
  Ref<TzbListOfValues> values = Construct<TzbListOfValues>();
  values->AddValue("k", int32_t(1));
  list->Add(Construct<TzbCollection>());
  list->Add(values);
  Ref<IQxDualStream> stream = TMemStream::Create();
  list->WriteToStream(*stream);
  // A list writes its item count with no revision byte in front: 2 as four bytes, then an empty
  // "C", then an "L" with the one value k = Integer 1.
  EXPECT_EQ(
      stream->GetAsString(),
      Bytes({0x02, 0, 0,    0,   0x01, 'C',  0x00, 0,    0,    0, 0, 0x01, 'L',  0x00, 0x01, 0,
             0,    0, 0x01, 'V', 0x00, 0x01, 'k',  0xFF, 0x03, 0, 0, 0,    0x01, 0,    0,    0}));

  Ref<TzbList> target = Construct<TzbList>();
  target->Add(Named("first"));
  // ReadFromStream starts at the current position, which is at the end after writing, so the
  // stream has to be rewound first.
  stream->SetPosition(0);
  target->ReadFromStream(*stream);
  // Reading adds to what is there: the one item from before plus two from the stream.
  ASSERT_EQ(target->GetCount(), 3);
  EXPECT_EQ(target->GetAs<IzbNamedObject>(0)->GetName(), "first");
  EXPECT_EQ(target->GetAs<IzbInterfacedObject>(1)->GetTypeID(), "C");
  EXPECT_EQ(target->GetAs<IzbListOfValues>(2)->GetValue("K").AsInteger(), 1);

  // An item that is not an object of the model cannot be written.
  Ref<TzbList> foreign = Construct<TzbList>();
  foreign->Add(Construct<TzbList>());
  EXPECT_THROW(foreign->WriteToStream(*TMemStream::Create()), EIntfCastError);
  EXPECT_THROW(foreign->Get(1), EListError);
  EXPECT_EQ(ErrorText([&] { foreign->Delete(-1); }), "List index out of bounds (-1)");
}

TEST_F(Collections, BadStreamsAreRefused) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string error;
  };
  // The order of the cases matters, as the check after the loop picks the duplicate-names entry by
  // its index 4. The counts are signed 32-bit numbers with the lowest byte first: FF FF FF 7F is
  // 2147483647 and FF FF FF FF is -1.
  const Case cases[] = {
      {"count beyond the data", Bytes({0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0x01, 'N', 0x00}),
       "Stream read error"},
      {"negative count", Bytes({0x00, 0xFF, 0xFF, 0xFF, 0xFF}), "Stream read error"},
      {"ends early", Bytes({0x00, 0x02, 0, 0, 0, 0x01, 'N', 0x00, 0x01}), "Stream read error"},
      {"unknown type", Bytes({0x00, 0x01, 0, 0, 0, 0x01, 'Q', 0x00}),
       "Object type \"Q\" is not registered"},
      {"duplicate names",
       Bytes({0x00, 0x02, 0,    0,   0,    0x01, 'V', 0x00, 0x01, 'a', 0xFF, 0x01, 0,
              0,    0,    0x01, 'V', 0x00, 0x01, 'A', 0xFF, 0x01, 0,   0,    0}),
       "Object with name \"A\" is already registered"},
  };
  for (const Case& c : cases) {
    Ref<TzbListOfValues> list = Construct<TzbListOfValues>();
    // A fresh list for each case keeps values read before one failure from affecting the next.
    EXPECT_EQ(ErrorText([&] { list->ReadFromStream(*StreamOf(c.bytes)); }), c.error) << c.what;
  }
  // The values read before a failure stay; the one that failed is not left half-built.
  Ref<TzbListOfValues> list = Construct<TzbListOfValues>();
  EXPECT_ANY_THROW(list->ReadFromStream(*StreamOf(cases[4].bytes)));
  // The first value, "a", was complete and stays. The second, "A", clashed with it and must leave
  // no child behind.
  EXPECT_EQ(list->GetCount(), 1);
  EXPECT_EQ(list->GetItem(0)->GetName(), "a");
}

TEST_F(Collections, NestingWithoutEndIsRefused) {
  // Each level: a list holding one object value that is again a list.
  std::string bytes;
  // Each level adds 13 bytes, about 1.3 million in total. The data is well formed, so depth is the
  // reason for refusing it; a reader that called itself once per level without a limit could run
  // out of stack.
  const int levels = 100000;
  for (int i = 0; i < levels; ++i)
    bytes += Bytes({0x00, 0x01, 0, 0, 0, 0x01, 'V', 0x00, 0x02, 0x01, 'x', 0x01, 'L'});
  // The innermost list: revision 0 and no values, which completes the form.
  bytes += Bytes({0x00, 0, 0, 0, 0});
  Ref<TzbListOfValues> list = Construct<TzbListOfValues>();
  EXPECT_EQ(ErrorText([&] { list->ReadFromStream(*StreamOf(bytes)); }), "Stream read error");
  // The outer value was still being read when the error came, so it is dropped and the list ends
  // up empty.
  EXPECT_EQ(list->GetCount(), 0);
}

}  // namespace
}  // namespace zb
