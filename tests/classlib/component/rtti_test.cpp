/*
 * Exercises run-time class information: finding properties by name, reading and setting them
 * through Variant, streaming them out and back, and creating components from a registry of class
 * names. A class gets its information in two steps, ZB_RTTI in its body and ZB_PUBLISHED after it,
 * and the tests reach that through StaticClass() or through an instance. TTable supplies the
 * published properties, and TWiderTable derives from it to redeclare one of them. The registry is
 * shared by the whole process, so the tests that register classes take them out again before they
 * end. The last tests cover how owners and collections keep track of what they hold.
 */
#include <gtest/gtest.h>

#include "classlib/component/class_registry.h"
#include "classlib/component/property_stream.h"
#include "classlib/component/published.h"
#include "classlib/stream/dual_stream.h"
#include "support/golden_bytes.h"

namespace zb {
namespace {

class TField : public TPersistent {
  ZB_RTTI(TField, TPersistent)
};
ZB_PUBLISHED(TField, TPersistent)

// A table-like class: read-only columns of class type with property indexes, a getter /
// setter pair with a stored rule, and data defined beside the published properties.
class TTable : public TComponent {
  ZB_RTTI(TTable, TComponent)
 public:
  // Counts from 1, so 1 gives columns_[0] and 3 gives columns_[2]. There is no range check: i must
  // be 1 to 3. The table keeps ownership of the returned field.
  TField* Column(int32_t i) const { return columns_[size_t(i - 1)].get(); }
  TField* GetB() const { return Column(1); }
  TField* GetA() const { return Column(2); }
  TField* GetC() const { return Column(3); }
  const AnsiString& FileName() const { return fileName_; }
  // The added mark shows that a value came in through the setter and how often: "f" is kept as
  // "f!", and a second pass through the setter makes it "f!!".
  void SetFileName(const AnsiString& v) { fileName_ = v + "!"; }
  // Compares with the text as the setter leaves it, so SetFileName("skip") is what turns storing
  // off.
  bool FileNameStored() const { return fileName_ != "skip!"; }
  uint16_t Port() const noexcept { return port_; }

  AnsiString Extra;    // written as the defined property "Extra"
  AnsiString Payload;  // written as the binary property "Blob"

  // The last argument of each call tells whether there is anything to write, so an empty string
  // leaves no entry in the stream at all. The lambdas capture this and work directly on the
  // members.
  void DefineProperties(TFiler& filer) override {
    filer.DefineProperty(
        "Extra", [this](TReader& r) { Extra = r.ReadString(); },
        [this](TWriter& w) { w.WriteString(Extra); }, !Extra.empty());
    filer.DefineBinaryProperty(
        "Blob",
        [this](TStream& s) {
          // The string must have its full length before the read, because ReadBuffer fills memory
          // that is already there. The stream passed in holds just this blob, so its size is the
          // payload's size.
          Payload.resize(size_t(s.Size()));
          s.ReadBuffer(Payload.data(), Payload.size());
        },
        [this](TStream& s) { s.WriteBuffer(Payload.data(), Payload.size()); }, !Payload.empty());
  }

 private:
  Ref<TField> columns_[3] = {Construct<TField>(), Construct<TField>(), Construct<TField>()};
  AnsiString fileName_;
  uint16_t port_ = 7;
};

// B_COL stands before A_COL, so declaration order and name order differ and a test can tell them
// apart. Each Index number is the position that the getter passes to Column. Port has no setter,
// which makes it read-only.
ZB_PUBLISHED(
    TTable, TComponent, Published("B_COL", &TTable::GetB).Index(1),
    Published("A_COL", &TTable::GetA).Index(2), Published("C_COL", &TTable::GetC).Index(3),
    Published("FileName", &TTable::FileName, &TTable::SetFileName).Stored(&TTable::FileNameStored),
    Published("Port", &TTable::Port))

TEST(ComponentRtti, PropertiesAreFoundByNameInAnyCaseAndListedInDeclarationOrder) {
  Ref<TTable> t = TComponent::Create<TTable>(nullptr);
  for (const char* name : {"a_col", "A_COL", "A_cOl"}) {
    const TPropInfo* p = GetPropInfo(*t, name);
    ASSERT_NE(p, nullptr) << name;
    EXPECT_EQ(p->name, "A_COL");
    EXPECT_EQ(p->index, 2);
    EXPECT_EQ(p->kind, TPropKind::Class);
    EXPECT_EQ(p->propClass, &TField::StaticClass());
  }
  EXPECT_EQ(GetPropInfo(*t, "A_COLX"), nullptr);
  EXPECT_TRUE(IsPublishedProp(*t, "name"));  // inherited from TComponent

  std::vector<AnsiString> order;
  // Inherited properties come first, then the class's own in the order of its ZB_PUBLISHED list.
  for (const TPropInfo* p : TTable::StaticClass().Properties()) order.push_back(p->name);
  EXPECT_EQ(order, (std::vector<AnsiString>{"Name", "Tag", "B_COL", "A_COL", "C_COL", "FileName",
                                            "Port"}));
  // Class-typed properties sorted by name, and the one with a given index.
  std::vector<const TPropInfo*> cols = GetPropList(TTable::StaticClass(), {TPropKind::Class}, true);
  ASSERT_EQ(cols.size(), 3u);
  EXPECT_EQ(cols[0]->name, "A_COL");
  EXPECT_EQ(cols[1]->name, "B_COL");
  EXPECT_EQ(cols[2]->name, "C_COL");
  // Position in the sorted list says nothing about the index: A_COL is at position 0 but has index
  // 2. Each column is therefore searched for by its index.
  for (int32_t index = 1; index <= 3; ++index) {
    auto it = std::find_if(cols.begin(), cols.end(),
                           [&](const TPropInfo* p) { return p->index == index; });
    ASSERT_NE(it, cols.end());
    EXPECT_EQ(GetObjectProp(*t, **it), t->Column(index));
  }
  // FindPropInfo gives a reference and throws for an unknown name, where GetPropInfo gives a null
  // pointer.
  EXPECT_EQ(&FindPropInfo(*t, "port"), GetPropInfo(*t, "Port"));
  try {
    FindPropInfo(*t, "Missing");
    FAIL();
  } catch (const EPropertyError& e) {
    EXPECT_STREQ(e.what(), "Property Missing does not exist");
  }
}

// A derived table that declares Port again, writable, and has a name too long for the
// short look-up path.
class TWiderTable : public TTable {
  ZB_RTTI(TWiderTable, TTable)
 public:
  int32_t NewPort = 0;
  int32_t Long = 0;
};
// This name has 71 characters; the test below checks that it stays above 64, so shortening it
// would lose the long-name case.
constexpr const char* kLongName =
    "A_COLUMN_NAME_OF_SEVENTY_CHARACTERS_WHICH_IS_LONGER_THAN_THE_LOOKUP_KEY";
ZB_PUBLISHED(TWiderTable, TTable, Published("PORT", &TWiderTable::NewPort).Default(0),
             Published(kLongName, &TWiderTable::Long))

TEST(ComponentRtti, ADerivedClassReplacesARedeclaredPropertyAndFindsLongNames) {
  Ref<TWiderTable> t = TComponent::Create<TWiderTable>(nullptr);
  std::vector<AnsiString> order;
  for (const TPropInfo* p : TWiderTable::StaticClass().Properties()) order.push_back(p->name);
  // PORT takes over the slot of the inherited Port, position 6, instead of being added at the end.
  // The long name follows at position 7.
  EXPECT_EQ(order, (std::vector<AnsiString>{"Name", "Tag", "B_COL", "A_COL", "C_COL", "FileName",
                                            "PORT", kLongName}));
  EXPECT_EQ(GetPropInfo(*t, "port"), TWiderTable::StaticClass().Properties()[6]);
  EXPECT_EQ(GetPropInfo(TTable::StaticClass(), "port")->name, "Port");  // the parent keeps its own
  ASSERT_GT(AnsiString(kLongName).size(), 64u);
  EXPECT_EQ(GetPropInfo(*t, LowerCase(kLongName)), TWiderTable::StaticClass().Properties()[7]);
  // One more character finds nothing, so long names are compared to their end and not just by
  // their first part.
  EXPECT_EQ(GetPropInfo(*t, AnsiString(kLongName) + "X"), nullptr);

  // The name now leads to NewPort, which can be written, although the same name is read-only in
  // TTable.
  SetPropValue(*t, "Port", Variant(int32_t(9)));
  EXPECT_EQ(t->NewPort, 9);
  auto s = TMemStream::Create();
  s->WriteComponent(t.get());
  const AnsiString form = s->GetAsString();
  // 04 is the length of the name and 09 the value set above.
  EXPECT_NE(form.find(qx::test::Bytes("04 \"PORT\" 02 09")), std::string::npos);
  EXPECT_EQ(form.find("Port"), std::string::npos);  // written once, under the new declaration
}

TEST(ComponentRtti, ValuesGoThroughVariant) {
  Ref<TTable> t = TComponent::Create<TTable>(nullptr);
  // The setter runs here too, hence the added mark in the value read back.
  SetPropValue(*t, "filename", Variant("x"));
  EXPECT_EQ(t->FileName(), "x!");
  EXPECT_EQ(GetPropValue(*t, "FileName").AsString(), "x!");
  // Text is converted to the property's own type, so reading it back gives an integer and not the
  // string "42".
  SetPropValue(*t, "Tag", Variant("42"));
  EXPECT_EQ(t->Tag(), 42);
  EXPECT_EQ(GetPropValue(*t, "Tag").VarType(), varInteger);
  EXPECT_EQ(GetPropValue(*t, "Port").AsInteger(), 7);
  EXPECT_TRUE(GetPropInfo(*t, "Port")->IsReadOnly());
  EXPECT_THROW(SetPropValue(*t, "Port", Variant(int32_t(1))), EPropReadOnly);
  // A class-typed property travels as an interface reference. The cast on the next lines makes
  // both sides of the comparison IInterface pointers to the same object.
  Variant column = GetPropValue(*t, "C_COL");
  EXPECT_EQ(column.VarType(), varUnknown);
  EXPECT_EQ(column.AsInterface().get(), static_cast<IInterface*>(t->Column(3)));
  try {
    // The value needs more than 32 bits. It must be refused, since cutting it to its low 32 bits
    // would quietly store 0. The cast comes before the shift so that the shift is done in 64 bits.
    SetPropValue(*t, "Tag", Variant(int64_t(1) << 40));
    FAIL();
  } catch (const EPropertyConvertError& e) {
    EXPECT_STREQ(e.what(), "Invalid property value");
  }
}

TEST(ComponentRtti, StoredRulesAndDefinedPropertiesTravel) {
  Ref<TTable> t = TComponent::Create<TTable>(nullptr);
  t->SetFileName("f");
  t->Extra = "e";
  // The length is given because the data starts with a zero byte, which would otherwise end the
  // string at once.
  t->Payload = AnsiString("\x00\x01", 2);
  TQxBasicHeapMemoryStream bytes;
  TWriter w(bytes);
  w.WriteProperties(*t);
  // WriteProperties does not close the list itself; this call adds the final 00 of the expected
  // bytes.
  w.WriteListEnd();
  // Built with a length so that zero bytes are kept. In the expected text 08 counts the letters of
  // FileName and 02 those of "f!". The blob's size is the four bytes 02 00 00 00, low byte first,
  // followed by its two data bytes.
  std::string got(reinterpret_cast<char*>(bytes.Memory()), size_t(bytes.Size()));
  // Class columns hold no persistent properties; Port is read-only: neither is written.
  EXPECT_EQ(got, qx::test::Bytes("08 \"FileName\" 06 02 \"f!\""
                                 " 05 \"Extra\" 06 01 \"e\""
                                 " 04 \"Blob\" 0A 02 00 00 00 00 01"
                                 " 00"));
  // Writing left the position at the end, so reading has to start over from 0.
  bytes.SetPosition(0);
  Ref<TTable> back = TComponent::Create<TTable>(nullptr);
  TReader r(bytes);
  r.ReadProperties(*back);
  EXPECT_EQ(back->FileName(), "f!!");  // the setter runs again
  EXPECT_EQ(back->Extra, "e");
  EXPECT_EQ(back->Payload, t->Payload);

  // The setter makes this "skip!", for which FileNameStored returns false. With the other two
  // members emptied nothing is left to write, and as no list end is written either, the stream
  // stays at size 0.
  t->SetFileName("skip");
  t->Extra.clear();
  t->Payload.clear();
  TQxBasicHeapMemoryStream none;
  TWriter w2(none);
  w2.WriteProperties(*t);
  EXPECT_EQ(none.Size(), 0);
}

TEST(ComponentRegistry, FindsByNameInAnyCaseUntilUnregistered) {
  RegisterClasses({&TTable::StaticClass(), &TField::StaticClass()});
  RegisterClass(TTable::StaticClass());  // twice is harmless
  EXPECT_EQ(GetClass("ttable"), &TTable::StaticClass());
  EXPECT_EQ(&FindClass("TFIELD"), &TField::StaticClass());
  EXPECT_TRUE(FindClass("TTable").IsComponentClass());
  EXPECT_FALSE(FindClass("TField").IsComponentClass());

  Ref<TTable> owner = TComponent::Create<TTable>(nullptr);
  // The class is known only by its name here, so the result comes back as the base type;
  // ClassName() shows which class was really made.
  Ref<TComponent> made = FindClass("ttable").CreateComponent(owner.get());
  EXPECT_EQ(made->ClassName(), "TTable");
  EXPECT_EQ(made->Owner(), owner.get());

  // Undoes the registration, as later tests in the same process would otherwise find these
  // classes.
  UnRegisterClasses({&TTable::StaticClass(), &TField::StaticClass()});
  EXPECT_EQ(GetClass("TTable"), nullptr);
  try {
    FindClass("TTable");
    FAIL();
  } catch (const EClassNotFound& e) {
    EXPECT_STREQ(e.what(), "Class TTable not found");
  }
}

TEST(ComponentRegistry, AnotherClassUnderARegisteredNameIsRefused) {
  // Has the name of TField but is a different class object. The registry tells the two apart by
  // identity, which is why registering TTable twice passes above and this one is refused.
  static const RttiClass impostor("TField", &TPersistent::StaticClass(), {}, nullptr, nullptr);
  RegisterClass(TField::StaticClass());
  try {
    RegisterClass(impostor);
    ADD_FAILURE();
  } catch (const EFilerError& e) {
    EXPECT_STREQ(e.what(), "A class named TField already exists");
  }
  UnRegisterClass(impostor);  // not the registered one: ignored
  EXPECT_EQ(GetClass("TField"), &TField::StaticClass());
  UnRegisterClass(TField::StaticClass());
}

TEST(ComponentOwnership, OwnerKeepsItsComponentsAndTheirNamesUnique) {
  Ref<TTable> owner = TComponent::Create<TTable>(nullptr);
  // A plain pointer does not keep the child alive. Once the block ends and its Ref is gone, only
  // the owner still holds the component.
  TComponent* raw;
  {
    Ref<TTable> child = TComponent::Create<TTable>(owner.get());
    child->SetName("Child1");
    raw = child.get();
  }
  ASSERT_EQ(owner->ComponentCount(), 1);
  EXPECT_EQ(owner->FindComponent("CHILD1"), raw);  // alive through its owner
  Ref<TTable> other = TComponent::Create<TTable>(owner.get());
  struct Case {
    const char* name;
    const char* message;
  };
  // Names are compared without regard to case, so "child1" clashes with "Child1", and the message
  // quotes the name that was asked for. The other two fail on their form: a leading digit and a
  // blank.
  for (const Case& c : {Case{"child1", "A component named child1 already exists"},
                        Case{"1abc", "'1abc' is not a valid component name"},
                        Case{"a b", "'a b' is not a valid component name"}}) {
    try {
      other->SetName(c.name);
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << c.name;
    } catch (const EComponentError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // Must be taken before the removal: the owner's reference may be the last one, and raw is used
  // again afterwards.
  Ref<TComponent> keep(raw);
  owner->RemoveComponent(*raw);
  EXPECT_EQ(raw->Owner(), nullptr);
  // The unnamed second component is still owned.
  EXPECT_EQ(owner->ComponentCount(), 1);
}

TEST(ComponentCollection, ItemsKnowTheirCollectionAndIndex) {
  Ref<TCollection> c = TCollection::Create(TCollectionItem::StaticClass());
  TCollectionItem* a = c->Add();
  TCollectionItem* b = c->Add();
  EXPECT_EQ(a->Collection(), c.get());
  EXPECT_EQ(b->Index(), 1);
  EXPECT_NE(a->ID(), b->ID());
  EXPECT_EQ(c->FindItemID(b->ID()), b);
  // Moving b to the front pushes a back to index 1.
  b->SetIndex(0);
  EXPECT_EQ(c->Items(0), b);
  // With two items, 2 is the first index out of range.
  EXPECT_THROW(c->Items(2), EListError);
  Ref<TCollection> d = TCollection::Create(TCollectionItem::StaticClass());
  // An item belongs to one collection at a time, so this takes it out of c as well as adding it to
  // d.
  a->SetCollection(d.get());
  EXPECT_EQ(c->Count(), 1);
  EXPECT_EQ(d->Items(0), a);
  c->Clear();
  EXPECT_EQ(c->Count(), 0);
}

}  // namespace
}  // namespace zb
