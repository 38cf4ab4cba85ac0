// The security element component: its states and relations per (element type, atom type),
// its events, its atom component, loading and FindSecurityElement.

#include "framework/security/security_element_component.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "classlib/base/exception.h"
#include "classlib/component/class_registry.h"
#include "classlib/stream/dual_stream.h"
#include "framework/security/security_structure.h"

namespace qx {
namespace {

using T = TqxElementType;
using zb::Ref;
using zb::TComponent;

// An atom component with a type code, context tags and an on/off answer.
class FakeAtom : public TComponent, public virtual ISecurityAtom {
  ZB_INTERFACES(TComponent, ISecurityAtom)
 public:
  void Reserved() override {}
  bool IsAtomActive() override { return active; }
  AnsiString GetAtomTypeCode() override { return typeCode; }
  AnsiString GetAtomTag() override { return "Atom"; }
  AnsiString GetAtomCaption() override { return "Atom"; }
  // Clears first, so a caller's leftovers do not mix with the new records. The order of tags
  // becomes the order of contexts, and an empty tags vector gives an atom without contexts.
  void GetAtomContexts(TAtomContextRecordArray& contexts) override {
    contexts.clear();
    for (const std::string& tag : tags) {
      TAtomContextRecord record;
      record.Tag.Assign(tag);
      record.Caption.Assign("caption of " + tag);
      AddAtomContextRecord(record, contexts);
    }
  }

  bool active = true;
  AnsiString typeCode;
  std::vector<std::string> tags{"N", "R", "Y"};
};

// A plain component standing for a form.
class Form : public TComponent {};

// With a null owner the returned Ref is what the caller has to hold on to; the test that lets an
// atom go relies on that. The given tags replace the default list, so a row can leave out a
// context.
Ref<FakeAtom> MakeAtom(TComponent* owner, const char* typeCode,
                       std::vector<std::string> tags = {"N", "R", "Y"}) {
  Ref<FakeAtom> atom = TComponent::Create<FakeAtom>(owner);
  atom->typeCode = typeCode;
  atom->tags = std::move(tags);
  return atom;
}

Ref<TqxSecElement> MakeElement(TComponent* owner, T type, const char* tag = "Tag") {
  Ref<TqxSecElement> element = TComponent::Create<TqxSecElement>(owner);
  element->SetElementType(type);
  element->SetElementTag(tag);
  return element;
}

// "N>N 3 4, Y>Y 4 4": context -> state and the two kinds, in order.
std::string Describe(const TAtomElementRelationsArray& relations) {
  // An empty array gives an empty text, which is what the table rows without relations compare
  // with. std::to_string writes the one-byte kinds as numbers; appended directly they could come
  // out as characters.
  std::string out;
  for (const TAtomElementRelation& r : relations) {
    if (!out.empty()) out += ", ";
    out += r.AtomContextTag.Text() + ">" + r.ElementStateTag.Text() + " " +
           std::to_string(r.AtomToElementKind) + " " + std::to_string(r.ElementToAtomKind);
  }
  return out;
}

// The array starts with a marker record. Were it not removed by GetAtomRelations, the text would
// begin with "X>X 9 9", so rows that expect an empty text also show that the array is emptied when
// no rule applies.
std::string Relations(TqxSecElement& element) {
  TAtomElementRelationsArray relations{MakeRelation("X", "X", 9, 9)};  // emptied first
  element.GetAtomRelations(relations);
  return Describe(relations);
}

// Rows read as context>state, then the atom-to-element kind and the element-to-atom kind. For a
// screen on an "M" atom, "N>N 0 3, Y>R 4 0, Y>Y 4 0" says that context R has no relation and Y has
// two. The order counts too, since Describe keeps it.
TEST(SecurityElementComponent, RelationsPerElementTypeAndAtomType) {
  const std::vector<std::string> all{"N", "R", "Y"};
  const struct {
    T type;
    const char* atomType;
    std::vector<std::string> contexts;
    const char* relations;
  } cases[] = {
      {T::otMenu, "S", all, "N>N 3 4, Y>Y 4 4"},
      {T::otFunction, "S", all, "N>N 3 4, Y>Y 4 4"},
      {T::otMenu, "M", all, "N>N 0 0, Y>Y 0 0"},
      {T::otFunction, "F", all, "N>N 0 0, Y>Y 0 0"},
      {T::otMenu, "F", all, ""},
      {T::otFunction, "M", all, ""},
      {T::otScreen, "S", all, "N>N 0 0, R>R 0 0, Y>Y 0 0"},
      {T::otScreen, "M", all, "N>N 0 3, Y>R 4 0, Y>Y 4 0"},
      {T::otScreen, "D", all, ""},
      {T::otDataField, "F", all, "N>R 0 0, Y>Y 0 0"},
      {T::otDataField, "S", all, ""},
      {T::otDataset, "S", all, "N>N 3 0, R>R 1 2, Y>Y 0 4"},
      {T::otDataset, "D", all, "N>N 0 0, R>R 0 0, Y>Y 0 0"},
      {T::otDataset, "M", all, ""},
      {T::otOther, "S", all, ""},
      {T::otOther, "M", all, ""},
      {T::otScreen, "s", all, ""},  // type codes count letter case
      {T::otScreen, "SS", all, ""},
      // Rows whose context the atom lacks are skipped; tags match exactly.
      {T::otMenu, "M", {"N", "R"}, "N>N 0 0"},
      {T::otScreen, "M", {"Y"}, "Y>R 4 0, Y>Y 4 0"},
      {T::otDataset, "S", {"n", "R", "Y "}, "R>R 1 2"},
      {T::otScreen, "S", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.type)) + " with atom " + c.atomType);
    Ref<FakeAtom> atom = MakeAtom(nullptr, c.atomType, c.contexts);
    Ref<TqxSecElement> element = MakeElement(nullptr, c.type);
    element->SetAtomComponent(atom.get());
    EXPECT_EQ(Relations(*element), c.relations);
  }
}

// Pins the memory layout of a relation record: two 256-byte texts, a length byte followed by up to
// 255 characters, then the two kind bytes at 512 and 513. Contexts N and Y on a screen with an "M"
// atom give N>N, Y>R and Y>Y, so index 1 is Y>R with kinds 4 and 0.
TEST(SecurityElementComponent, RelationRecordsAreFreshBytes) {
  Ref<FakeAtom> atom = MakeAtom(nullptr, "M", {"N", "Y"});
  Ref<TqxSecElement> element = MakeElement(nullptr, T::otScreen);
  element->SetAtomComponent(atom.get());
  TAtomElementRelationsArray relations;
  element->GetAtomRelations(relations);
  ASSERT_EQ(relations.size(), 3u);
  const auto* bytes = reinterpret_cast<const unsigned char*>(&relations[1]);
  EXPECT_EQ(bytes[0], 1);  // context tag "Y"
  EXPECT_EQ(bytes[1], 'Y');
  for (int i = 2; i < 256; ++i) ASSERT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(bytes[256], 1);  // state tag "R"
  EXPECT_EQ(bytes[257], 'R');
  for (int i = 258; i < 512; ++i) ASSERT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(bytes[512], 4);  // AtomToElementKind
  EXPECT_EQ(bytes[513], 0);  // ElementToAtomKind
}

TEST(SecurityElementComponent, RelationsNeedAnActiveAtomAndThenPassTheEvent) {
  Ref<FakeAtom> atom = MakeAtom(nullptr, "M");
  Ref<TqxSecElement> element = MakeElement(nullptr, T::otMenu);
  int events = 0;
  // The handler gets the array after the rules have filled it with N>N 0 0 and Y>Y 0 0. It drops
  // the last record and adds Y>N 2 2, and GetAtomRelations hands back the changed array. pop_back
  // needs a non-empty array, so the handler must not run while there is no active atom.
  element->SetOnGetRelations(
      [&](ISecurityElement& sender, ISecurityAtom& seenAtom, TAtomElementRelationsArray& r) {
        ++events;
        // Sender and element are pointers of different types to one object and may differ in
        // address, so identities are compared.
        EXPECT_EQ(zb::Identity(&sender), zb::Identity(element.get()));
        EXPECT_EQ(zb::Identity(&seenAtom), zb::Identity(atom.get()));
        r.pop_back();
        r.push_back(MakeRelation("Y", "N", 2, 2));
      });
  EXPECT_EQ(Relations(*element), "") << "no atom";
  element->SetAtomComponent(atom.get());
  atom->active = false;
  EXPECT_EQ(Relations(*element), "") << "atom not active";
  EXPECT_EQ(events, 0);
  atom->active = true;
  EXPECT_EQ(Relations(*element), "N>N 0 0, Y>N 2 2");
  EXPECT_EQ(events, 1);
}

// For otOther the code is the type string itself and the state list is empty; the other types have
// fixed codes and states. A data field has no N state, just R and Y.
TEST(SecurityElementComponent, StatesAndTypeCodesPerElementType) {
  const struct {
    T type;
    const char* code;
    std::vector<std::pair<std::string, int32_t>> states;
  } cases[] = {
      {T::otMenu, "M", {{"N", 0}, {"Y", 250}}},
      {T::otFunction, "F", {{"N", 0}, {"Y", 250}}},
      {T::otScreen, "S", {{"N", 0}, {"R", 128}, {"Y", 250}}},
      {T::otDataField, "F", {{"R", 128}, {"Y", 250}}},
      {T::otDataset, "D", {{"N", 0}, {"R", 128}, {"Y", 250}}},
      {T::otOther, "Custom", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    Ref<TqxSecElement> element = TComponent::Create<TqxSecElement>(nullptr);
    if (c.type == T::otOther)
      element->SetTypeString("Custom");
    else
      element->SetElementType(c.type);
    EXPECT_EQ(element->GetElementTypeCode(), c.code);
    TElementStatesArray states{MakeElementState("X", 1)};  // emptied first
    element->GetElementStates(states);
    std::vector<std::pair<std::string, int32_t>> got;
    for (const TElementState& s : states) got.emplace_back(s.Tag.Text(), s.Priority);
    EXPECT_EQ(got, c.states);
  }

  Ref<TqxSecElement> element = MakeElement(nullptr, T::otScreen);
  element->SetOnGetStates([&](ISecurityElement& sender, TElementStatesArray& states) {
    EXPECT_EQ(zb::Identity(&sender), zb::Identity(element.get()));
    states.erase(states.begin());
  });
  TElementStatesArray states;
  element->GetElementStates(states);
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0].Tag.Text(), "R");

  // The setter takes a value outside the enumerators without complaint; the failure comes when a
  // code, a state list or relations are asked for.
  element->SetElementType(T(6));
  EXPECT_THROW(element->GetElementTypeCode(), zb::EAssertionFailed);
  EXPECT_THROW(element->GetElementStates(states), zb::EAssertionFailed);
  element->SetAtomComponent(MakeAtom(nullptr, "S").get());
  EXPECT_THROW(element->GetAtomRelations(*std::make_unique<TAtomElementRelationsArray>()),
               zb::EAssertionFailed);
}

// Type and type string are kept in step. Setting "Q" turns a screen into otOther with code "Q";
// going back to otScreen empties the string and the code is "S" again; setting otOther after "Z"
// leaves "Z" in place.
TEST(SecurityElementComponent, TypeStringAndElementTypeReplaceEachOther) {
  Ref<TqxSecElement> element = MakeElement(nullptr, T::otScreen);
  element->SetTypeString("Q");
  EXPECT_EQ(element->ElementType(), T::otOther);
  EXPECT_EQ(element->GetElementTypeCode(), "Q");
  element->SetElementType(T::otScreen);
  EXPECT_EQ(element->TypeString(), "");
  EXPECT_EQ(element->GetElementTypeCode(), "S");
  element->SetTypeString("Z");
  element->SetElementType(T::otOther);
  EXPECT_EQ(element->TypeString(), "Z") << "otOther keeps the code";
  element->SetElementTag(std::string(300, 't'));
  EXPECT_EQ(element->GetElementTag().size(), 255u);
}

TEST(SecurityElementComponent, StateIsStoredAndAnnounced) {
  Ref<TqxSecElement> element = MakeElement(nullptr, T::otMenu);
  EXPECT_EQ(element->GetElementState(), "");
  std::vector<std::string> seen;
  // The handler reads the state back from the element, so the new value must be stored before the
  // event is raised; raised earlier, the list would be "" and "Y". The lambda captures the Ref by
  // reference, since a counted copy inside the element's own handler would keep the element alive.
  element->SetOnSetState([&](TComponent& sender) {
    EXPECT_EQ(&sender, element.get());
    seen.push_back(element->GetElementState());
  });
  element->SetElementState("Y");
  element->SetElementState("N");
  EXPECT_EQ(seen, (std::vector<std::string>{"Y", "N"}));
}

TEST(SecurityElementComponent, AtomComponentAcceptsOnlyAtoms) {
  Ref<Form> form = zb::Construct<Form>();
  Ref<FakeAtom> atom = MakeAtom(form.get(), "M");
  Ref<TqxSecElement> element = MakeElement(form.get(), T::otMenu);
  element->SetAtomComponent(atom.get());
  EXPECT_EQ(element->AtomComponent(), atom.get());
  element->SetAtomComponent(form.get());  // not an atom: refused, the atom stays
  EXPECT_EQ(element->AtomComponent(), atom.get());
  EXPECT_EQ(zb::Identity(element->GetAtom()), zb::Identity(atom.get()));
  element->SetAtomComponent(nullptr);
  EXPECT_EQ(element->AtomComponent(), nullptr);
  EXPECT_EQ(element->GetAtom(), nullptr);
  // Through the published property as well.
  zb::SetPropValue(*element, "AtomComponent", zb::Variant(Ref<zb::IInterface>(atom.get())));
  EXPECT_EQ(element->AtomComponent(), atom.get());
}

TEST(SecurityElementComponent, LoadedTakesTheOwnerOnlyWhenItIsAnAtom) {
  Ref<FakeAtom> atom = MakeAtom(nullptr, "M");
  Ref<TqxSecElement> owned = MakeElement(atom.get(), T::otMenu);
  // Loaded looks at the owner: it is an atom and none is set yet, so the element adopts it and the
  // relations of a menu on an "M" atom appear.
  owned->Loaded();
  EXPECT_EQ(owned->AtomComponent(), atom.get());
  EXPECT_EQ(Relations(*owned), "N>N 0 0, Y>Y 0 0");

  Ref<Form> form = zb::Construct<Form>();
  Ref<TqxSecElement> onForm = MakeElement(form.get(), T::otMenu);
  onForm->Loaded();
  EXPECT_EQ(onForm->AtomComponent(), nullptr);

  Ref<FakeAtom> other = MakeAtom(form.get(), "S");
  onForm->SetAtomComponent(other.get());
  Ref<FakeAtom> formAtom = MakeAtom(nullptr, "M");
  formAtom->InsertComponent(*onForm);
  onForm->Loaded();
  EXPECT_EQ(onForm->AtomComponent(), other.get()) << "an atom already set stays";

  // An owning atom that goes away is no longer answered.
  Ref<TqxSecElement> survivor = owned;
  // Drops the reference that kept the unowned atom alive, while the element is still held. Both
  // the owner and the atom component must then be null, or the element would point to a destroyed
  // object.
  atom = nullptr;
  EXPECT_EQ(survivor->Owner(), nullptr);
  EXPECT_EQ(survivor->AtomComponent(), nullptr);
  EXPECT_EQ(Relations(*survivor), "");
}

TEST(SecurityElementComponent, FindSecurityElementIgnoresAmpersands) {
  Ref<Form> form = zb::Construct<Form>();
  MakeAtom(form.get(), "M");
  Ref<TqxSecElement> first = MakeElement(form.get(), T::otMenu, "&File");
  Ref<TqxSecElement> second = MakeElement(form.get(), T::otMenu, "E&dit");
  MakeElement(form.get(), T::otMenu, "E&dit");  // a later one with the same tag
  // Ampersands are dropped from both the wanted tag and the element's tag: "&&File&" and "&File"
  // both become "File". What is left must match in full and in letter case, so "Fil" and "file"
  // find nothing, and an empty tag finds nothing either. Of the two elements tagged "E&dit" the
  // one added first is answered.
  const struct {
    const char* tag;
    TqxSecElement* found;
  } cases[] = {
      {"File", first.get()},  {"Fi&le", first.get()},  {"&&File&", first.get()},
      {"Edit", second.get()}, {"&Edit", second.get()}, {"file", nullptr},
      {"", nullptr},          {"Fil", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    EXPECT_EQ(zb::Identity(FindSecurityElement(form.get(), c.tag)), zb::Identity(c.found));
  }
  // The component itself comes first; its owned components are not searched deeper.
  EXPECT_EQ(zb::Identity(FindSecurityElement(second.get(), "Edit")), zb::Identity(second.get()));
  Ref<Form> outer = zb::Construct<Form>();
  // "File" is now two levels below outer, and the look-up covers the given component and those it
  // owns directly.
  outer->InsertComponent(*form);
  EXPECT_EQ(FindSecurityElement(outer.get(), "File"), nullptr);
  EXPECT_EQ(FindSecurityElement(nullptr, "File"), nullptr);
}

TEST(SecurityElementComponent, PublishedPropertiesTravelInTheComponentForm) {
  // The reader creates the component from the class name in the stream, so the classes have to be
  // registered before ReadNewComponent.
  RegisterSecurityClasses();
  Ref<TqxSecElement> element = MakeElement(nullptr, T::otDataset, "Employees");
  element->SetName("SecEmployees");
  zb::Ref<zb::IQxDualStream> stream = zb::TMemStream::Create();
  stream->WriteComponent(element.get());
  stream->SetPosition(0);
  EXPECT_EQ(stream->PeekComponentClassName(), "TqxSecElement");
  Ref<TComponent> copy(stream->ReadNewComponent(nullptr));
  auto* read = dynamic_cast<TqxSecElement*>(copy.get());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->ElementType(), T::otDataset);
  EXPECT_EQ(read->ElementTag(), "Employees");
  EXPECT_EQ(read->GetElementTypeCode(), "D");
  EXPECT_EQ(zb::GetPropValue(*read, "ElementType").AsString(), "otDataset");

  zb::SetPropValue(*read, "TypeString", zb::Variant(AnsiString("Custom")));
  EXPECT_EQ(read->ElementType(), T::otOther);
  UnregisterSecurityClasses();
}

TEST(SecurityElementComponent, AddAtomContextRecordCopiesTheWholeRecord) {
  TAtomContextRecord record;
  record.Tag.Assign("Y");
  record.Caption.Assign("Enabled");
  record.Text1.Assign("TREEMENUSENABLED");
  record.Text3.Assign("Menu");
  record.Priority = 255;
  // The mark lies in Text2, which gets no text here, so a copy made text by text could lose it and
  // memcmp over the whole record would differ.
  record.Text2.chars[200] = 'z';  // bytes behind a text travel with the record too
  TAtomContextRecordArray array(1);
  AddAtomContextRecord(record, array);
  ASSERT_EQ(array.size(), 2u);
  EXPECT_EQ(std::memcmp(&array[1], &record, sizeof record), 0);
  record.Priority = 0;
  EXPECT_EQ(array[1].Priority, 255) << "a copy";
}

}  // namespace
}  // namespace qx
