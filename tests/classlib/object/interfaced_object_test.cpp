/*
 * Checks what objects of the model share: their stream forms, class information, cloning,
 * ownership, and creation through the factory. TTestRecord supplies a revision and a field of its
 * own, so the tests can follow both through writing, reading and cloning. Tests that register
 * extra classes or interfaces remove them again, because the factory's tables outlast a single
 * call.
 */
#include <gtest/gtest.h>

#include "classlib/object/collection.h"
#include "classlib/object/list_of_values.h"
#include "classlib/object/object_factory.h"
#include "classlib/object/params_collection.h"
#include "classlib/object_stream_bytes.h"

namespace zb {
namespace {

using ObjectModel = ObjectFactoryTest;

// A class with a revision of its own and one field, to see parents' data come first and the
// stored revision reach the reader.
class TTestRecord : public TzbNamedObject {
  ZB_CLASS(TTestRecord, TzbNamedObject, "TestRecord")
 public:
  // Differs from the 0 that the built-in classes here write, so a revision that got lost on the
  // way would be noticed.
  uint8_t Revision() const override { return 3; }
  int32_t value = 0;
  uint8_t revisionRead = 0;
  int hooks = 0;
  void DoOnConstruction() override {
    TzbNamedObject::DoOnConstruction();
    ++hooks;
    // Dropping this reference must not bring the count to zero, or the object would be destroyed
    // while Construct is still building it.
    Ref<IzbInterfacedObject> self(this);  // a reference taken and dropped in the hook
  }

 protected:
  // Parent data goes first and ReadSelfFromStream must follow the same order. A field added to one
  // method needs its counterpart in the other.
  void WriteSelfToStream(IQxDualStream& stream) override {
    TzbNamedObject::WriteSelfToStream(stream);
    stream.WriteInteger(value);
  }
  void ReadSelfFromStream(IQxDualStream& stream, uint8_t revision) override {
    TzbNamedObject::ReadSelfFromStream(stream, revision);
    revisionRead = revision;
    value = stream.ReadInteger();
  }
};

TEST_F(ObjectModel, BaseObjectGoldenForms) {
  Ref<TzbInterfacedObject> obj = Construct<TzbInterfacedObject>();
  Ref<IQxDualStream> stream = obj->GetAsStream();
  // The self-describing form puts the type ID in front, with a four-byte length: 1, then 0x4F for
  // "O", then revision 0. The plain form below is the revision alone.
  EXPECT_EQ(stream->GetAsString(), Bytes({0x01, 0x00, 0x00, 0x00, 0x4F, 0x00}));
  EXPECT_EQ(stream->Position(), 6);  // left after the data
  EXPECT_EQ(PlainForm(*obj), Bytes({0x00}));
  EXPECT_EQ(obj->GetTypeID(), "O");
  EXPECT_EQ(obj->RefCount(), 1);
}

TEST_F(ObjectModel, ClassReferencesWorkWithoutObjects) {
  EXPECT_EQ(TzbParamsCollection::TypeID(), "PC");
  const ClassInfo& pc = TzbParamsCollection::ClassType();
  EXPECT_STREQ(pc.name, "TzbParamsCollection");
  EXPECT_TRUE(pc.InheritsFrom(TzbCollection::ClassType()));
  EXPECT_TRUE(pc.InheritsFrom(TzbInterfacedObject::ClassType()));
  EXPECT_FALSE(TzbCollection::ClassType().InheritsFrom(pc));
  EXPECT_TRUE(pc.Supports(IzbParamsCollection::IID));
  EXPECT_TRUE(pc.Supports(IzbCollection::IID));
  EXPECT_FALSE(pc.Supports(IzbListOfValues::IID));
  Ref<IzbInterfacedObject> made = pc.Create();
  // The addresses are compared, so an object must refer to the same ClassInfo that created it and
  // not to an equal copy.
  EXPECT_EQ(&made->GetImplementation()->GetClass(), &pc);
  EXPECT_STREQ(made->GetImplementation()->ClassName(), "TzbParamsCollection");
}

TEST_F(ObjectModel, SelfDescribingFormRoundTripAndRevision) {
  Ref<TTestRecord> rec = Construct<TTestRecord>();
  EXPECT_EQ(rec->hooks, 1);
  // Four different bytes make the byte order visible: the stream ends with 04 03 02 01, lowest
  // byte first.
  rec->value = 0x01020304;
  Ref<IQxDualStream> stream = rec->GetAsStream();
  EXPECT_EQ(stream->GetAsString(), Bytes({0x0A, 0, 0, 0, 'T', 'e', 's', 't', 'R', 'e', 'c', 'o',
                                          'r', 'd', 0x03, 0x04, 0x03, 0x02, 0x01}));
  Ref<TTestRecord> copy = Construct<TTestRecord>();
  copy->SetAsStream(*stream);  // rewinds first: the stream is positioned at its end
  EXPECT_EQ(copy->value, 0x01020304);
  EXPECT_EQ(copy->revisionRead, 3);

  // A revision other than the class's own reaches the reader and is not rejected.
  copy->ReadFromStream(*StreamOf(Bytes({0x07, 0x05, 0, 0, 0})));
  EXPECT_EQ(copy->revisionRead, 7);
  EXPECT_EQ(copy->value, 5);
}

TEST_F(ObjectModel, SetAsStreamComparesTypeIDWithRegardToCase) {
  Ref<TzbListOfValues> list = Construct<TzbListOfValues>();
  list->AddValue("keep", int32_t(1));
  // The body would be a valid empty list, so the lower-case type ID is the one thing that can be
  // refused. The factory ignores case in type IDs, but this check does not.
  Ref<IQxDualStream> lower = StreamOf(Bytes({0x01, 0, 0, 0, 'l', 0x00, 0, 0, 0, 0}));
  EXPECT_EQ(ErrorText([&] { list->SetAsStream(*lower); }),
            "Stream data and object are not compatible. Expected \"L\" but \"l\" met");
  EXPECT_EQ(list->GetCount(), 0);  // a collection drops its children first

  Ref<TzbNamedObject> named = Construct<TzbNamedObject>();
  EXPECT_EQ(ErrorText([&] { named->SetAsStream(*lower); }),
            "Stream data and object are not compatible. Expected \"N\" but \"l\" met");
}

TEST_F(ObjectModel, CloneHasNoOwnerAndOnlyTheHooksSetUp) {
  Ref<TzbCollection> owner = Construct<TzbCollection>();
  Ref<TTestRecord> rec = CreateWithOwner<TTestRecord>(owner);
  rec->SetName("r");
  rec->value = 42;
  EXPECT_EQ(rec->GetOwner(), Ref<IzbCollection>(owner));
  Ref<IzbInterfacedObject> clone = rec->Clone();
  auto* copy = dynamic_cast<TTestRecord*>(clone->GetImplementation());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->value, 42);
  // The count is not part of the stream, so 1 means that the clone ran its own construction hook
  // once.
  EXPECT_EQ(copy->hooks, 1);
  EXPECT_FALSE(clone->GetOwner());
  EXPECT_EQ(copy->GetName(), "");  // names are not part of the stream form
}

TEST_F(ObjectModel, SetOwnerMovesBetweenCollections) {
  Ref<TzbCollection> a = Construct<TzbCollection>();
  Ref<TzbCollection> b = Construct<TzbCollection>();
  Ref<TzbNamedObject> x = Construct<TzbNamedObject>();
  Ref<TzbNamedObject> y = Construct<TzbNamedObject>();
  a->AddChild(x);
  a->AddChild(y);
  // Removing and adding again would move x behind y to index 1, so index 0 shows that nothing was
  // done.
  x->SetOwner(a);  // the owner it has: stays where it is
  EXPECT_EQ(a->IndexOfChild(x), 0);
  // One call does both halves of the move: x leaves a, which keeps y, and becomes the first child
  // of b.
  x->SetOwner(b);
  EXPECT_EQ(a->ChildCount(), 1);
  EXPECT_EQ(b->IndexOfChild(x), 0);
  EXPECT_EQ(x->GetOwner(), Ref<IzbCollection>(b));
  x->SetOwner(nullptr);
  EXPECT_EQ(b->ChildCount(), 0);
  EXPECT_FALSE(x->GetOwner());
  x->SetOwner(nullptr);  // nothing to do

  // A child outliving its collection has no owner.
  b->AddChild(x);
  // Only x is still referenced from here. The dying collection must clear the child's owner, or x
  // would point at freed memory.
  b = nullptr;
  EXPECT_FALSE(x->GetOwner());
}

TEST_F(ObjectModel, FactoryFindsTypeIDsWithoutRegardToCase) {
  Ref<IzbObjectFactory> factory = ObjectFactory();
  Ref<IzbInterfacedObject> pc = factory->CreateByTypeID("pc");
  EXPECT_EQ(pc->GetTypeID(), "PC");
  EXPECT_TRUE(Supports<IzbParamsCollection>(pc));
  EXPECT_FALSE(pc->GetOwner());
  // The IDs are compared with the objects' own spelling, which also shows that each one leads to
  // its own class.
  for (const char* id : {"O", "N", "C", "T", "S", "V", "L", "PC", "PI", "VL", "VM"})
    EXPECT_EQ(factory->CreateByTypeID(id)->GetTypeID(), id);
  EXPECT_EQ(ErrorText([&] { factory->CreateByTypeID("ObjectFactory"); }),
            "Object type \"ObjectFactory\" is not registered");
}

// Its type ID differs from that of TzbParamsCollection only in case, so the factory must see the
// two as the same ID.
class TFakeParams : public TzbCollection {
  ZB_CLASS(TFakeParams, TzbCollection, "pc")
};

TEST_F(ObjectModel, FactoryRegistrationRulesAndTexts) {
  Ref<IzbObjectFactory> factory = ObjectFactory();
  factory->RegisterObjectType(&TzbParamsCollection::ClassType());  // again: accepted silently
  factory->RegisterObjectType(nullptr);
  EXPECT_EQ(ErrorText([&] { factory->RegisterObjectType(&TFakeParams::ClassType()); }),
            "Object type \"pc\" (TFakeParams) is already registered as TzbParamsCollection");
  // The refused registration must leave the first class in place.
  EXPECT_EQ(factory->CreateByTypeID("PC")->GetImplementation()->ClassName(),
            std::string("TzbParamsCollection"));

  factory->RegisterObjectType(&TTestRecord::ClassType());
  EXPECT_EQ(factory->CreateByTypeID("testrecord")->GetTypeID(), "TestRecord");
  // Needed for the check below, which expects the class to be unknown again. Unregistering a name
  // that was never there is accepted silently.
  factory->UnregisterObjectType(&TTestRecord::ClassType());
  factory->UnregisterObjectTypeByName("NotThere");
  // A collection with one child whose type ID is 10 characters long. Reading a child goes through
  // the factory, so the error for an unknown type comes up from inside the collection's reader.
  EXPECT_EQ(ErrorText([&] {
              testing::ReadPlain("C", Bytes({0,   1,   0,   0,   0,   10, 'T', 'e', 's', 't', 'R',
                                             'e', 'c', 'o', 'r', 'd', 3,  0,   0,   0,   0}));
            }),
            "Object type \"TestRecord\" is not registered");
}

TEST_F(ObjectModel, FactoryInterfaceTable) {
  Ref<IzbObjectFactory> factory = ObjectFactory();
  // The class is checked when it is registered, not when it is first created. The refused entry is
  // not kept, so creating by the same interface fails next.
  EXPECT_EQ(ErrorText([&] {
              factory->RegisterInterface(IzbListOfValues::IID, &TzbNamedValue::ClassType());
            }),
            "Class \"TzbNamedValue\" does not support interface "
            "\"{D8E908A6-B3AB-4748-B519-931778C4D629}\"");
  EXPECT_EQ(ErrorText([&] { factory->CreateByInterface(IzbListOfValues::IID); }),
            "Interface \"{D8E908A6-B3AB-4748-B519-931778C4D629}\" is not registered");
  factory->RegisterInterface(IzbCollection::IID, &TzbCollection::ClassType());
  EXPECT_EQ(factory->CreateByInterface<IzbCollection>()->GetTypeID(), "C");
  // Accepted because a list of values is also a collection. Unlike a type ID, an interface can be
  // registered again for another class, and the last one counts.
  factory->RegisterInterface(IzbCollection::IID, &TzbListOfValues::ClassType());  // replaces
  EXPECT_EQ(factory->CreateByInterface<IzbCollection>()->GetTypeID(), "L");
  factory->UnregisterInterface(IzbCollection::IID);
  EXPECT_EQ(ErrorText([&] { factory->CreateByInterface(IzbCollection::IID); }),
            "Interface \"{75D35FB4-E13E-490A-85B1-9F2B0F7D4D2B}\" is not registered");
}

// A construction hook that itself builds objects through the factory.
class TSelfBuilding : public TzbInterfacedObject {
  ZB_CLASS(TSelfBuilding, TzbInterfacedObject, "SelfBuilding")
 public:
  Ref<IzbInterfacedObject> inner;
  // Runs inside CreateByTypeID and calls the factory again. If the factory held a non-recursive
  // lock while constructing, this would hang.
  void DoOnConstruction() override {
    TzbInterfacedObject::DoOnConstruction();
    inner = ObjectFactory()->CreateByTypeID("L");
  }
};

TEST_F(ObjectModel, ConstructionHookMayUseTheFactory) {
  Ref<IzbObjectFactory> factory = ObjectFactory();
  factory->RegisterObjectType(&TSelfBuilding::ClassType());
  Ref<IzbInterfacedObject> obj = factory->CreateByTypeID("SelfBuilding");
  EXPECT_TRUE(dynamic_cast<TSelfBuilding*>(obj->GetImplementation())->inner);
  // Takes the class out again so that it does not stay known to the factory after the test.
  factory->UnregisterObjectTypes({&TSelfBuilding::ClassType()});
}

}  // namespace
}  // namespace zb
