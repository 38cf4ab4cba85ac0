// Propagation between atoms and elements: every relation kind in both directions, the tie
// rules, the implied-level look-ups and the recursion guards.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/security/security_collections.h"
#include "support/framework/security_stream_builder.h"

namespace qx {
namespace {

using test::AtomSpec;
using test::ElementSpec;
using test::LinkSpec;
using test::MemoryStreamOf;
using test::SecurityStreamBuilder;

// Atoms are all of type "M", elements of type "F"; a level is a context or state tag.
struct Level {
  char side;  // 'A' atom, 'E' element
  std::string tag;
  std::string level;
};

// One row of the table: a structure, the changes made to it and what must hold at the end. Levels
// not listed in expected are not checked. An empty error means that no step may fail; otherwise
// the last step must fail with exactly that text, and the levels are compared even so.
struct Scenario {
  const char* name;
  std::vector<AtomSpec> atoms;
  std::vector<ElementSpec> elements;
  std::vector<Level> steps;     // set in order
  std::vector<Level> expected;  // afterwards
  std::string error = {};       // the text the last step fails with
};

// Higher and lower in the rows refer to the priorities: N 0, R 128, Y 250. Atoms and elements
// built from this set start at N, the lowest.
AtomSpec AtomNRY(const std::string& tag) {
  return {"M", tag, "", {{"N", "", 0}, {"R", "", 128}, {"Y", "", 250}}};
}
// Contexts N, R1 and R2 (equal priorities), Y.
AtomSpec AtomTie(const std::string& tag) {
  // R1 and R2 let two different contexts be implied with equal priority, so a row can tell which
  // one a tie picks.
  return {"M", tag, "", {{"N", "", 0}, {"R1", "", 128}, {"R2", "", 128}, {"Y", "", 250}}};
}
const std::vector<test::StateSpec> kNRY{{"N", 0}, {"R", 128}, {"Y", 250}};
const std::vector<test::StateSpec> kNY{{"N", 0}, {"Y", 250}};
const std::vector<test::StateSpec> kNR{{"N", 0}, {"R", 128}};

// Relations N->N, R->R, Y->Y with the given kinds.
LinkSpec Same(const std::string& atom, uint8_t toElement, uint8_t toAtom) {
  // toElement acts when the atom changes, toAtom when the element changes. Rows that test one
  // direction pass 4 for the other, which does nothing, so the change cannot travel back.
  return {atom,
          "M",
          {{"N", "N", toElement, toAtom},
           {"R", "R", toElement, toAtom},
           {"Y", "Y", toElement, toAtom}}};
}

// Kinds as the rows show them: 0 follows, 2 only lowers, 4 does nothing, and 1 and 3 weigh the
// relation's own level against what the other linked atoms or elements imply. Kind 2 traced: E is
// set to Y; A to Y leaves it; A to R lowers it from 250 to 128; A back to Y does not raise it, so
// A ends at Y and E at R.
std::vector<Scenario> Scenarios() {
  // Ties differ by direction. To an element, A implies R1 and B implies R2, both 128, and A's own
  // R1 stays. To an atom, E1's own context is N, E2 implies R1 and E3 implies R2, and the later R2
  // wins. In the first guard row E goes to Y and sets A to Y, whose first relation for Y wants E
  // at R; E is still changing, so this fails, but A and E keep the Y stored before the
  // propagation.
  return {
      // ---- atom to element (AtomToElementKind) ----
      {"to element, kind 0 follows up and down",
       {AtomNRY("A")},
       {{"F", "E", kNRY, {Same("A", 0, 4)}}},
       {{'A', "A", "Y"}, {'A', "A", "R"}},
       {{'E', "E", "R"}}},
      {"to element, kind 2 only lowers",
       {AtomNRY("A")},
       {{"F", "E", kNRY, {Same("A", 2, 4)}}},
       {{'E', "E", "Y"}, {'A', "A", "Y"}, {'A', "A", "R"}, {'A', "A", "Y"}},
       {{'A', "A", "Y"}, {'E', "E", "R"}}},
      {"to element, kind 1 takes a higher state another atom implies",
       {AtomNRY("A"), AtomNRY("B")},
       {{"F", "E", kNRY, {Same("A", 1, 4), Same("B", 0, 4)}}},
       {{'A', "B", "Y"}, {'A', "A", "R"}},
       {{'E', "E", "Y"}}},
      {"to element, kind 3 as kind 1",
       {AtomNRY("A"), AtomNRY("B")},
       {{"F", "E", kNRY, {Same("A", 3, 4), Same("B", 0, 4)}}},
       {{'A', "B", "Y"}, {'A', "A", "R"}},
       {{'E', "E", "Y"}}},
      {"to element, kind 1 keeps its own state on a tie",
       {AtomNRY("A"), AtomNRY("B")},
       {{"F",
         "E",
         {{"N", 0}, {"R1", 128}, {"R2", 128}},
         {{"A", "M", {{"N", "N", 1, 4}, {"R", "R1", 1, 4}}},
          {"B", "M", {{"N", "N", 0, 4}, {"R", "R2", 0, 4}}}}}},
       {{'A', "B", "R"}, {'A', "A", "R"}},
       {{'E', "E", "R1"}}},
      {"to element, kind 1 lowers to its own state when the others imply less",
       {AtomNRY("A"), AtomNRY("B")},
       {{"F", "E", kNRY, {Same("A", 1, 4), Same("B", 0, 4)}}},
       {{'E', "E", "Y"}, {'A', "A", "R"}},
       {{'E', "E", "R"}}},
      {"to element, kind 4 does nothing",
       {AtomNRY("A")},
       {{"F", "E", kNRY, {Same("A", 4, 4)}}},
       {{'A', "A", "Y"}},
       {{'E', "E", "N"}}},
      {"to element, the first relation for the context fires",
       {AtomNRY("A")},
       {{"F", "E", kNRY, {{"A", "M", {{"Y", "R", 0, 4}, {"Y", "Y", 0, 4}}}}}},
       {{'A', "A", "Y"}},
       {{'E', "E", "R"}}},

      // ---- element to atom (ElementToAtomKind) ----
      {"to atom, kind 0",
       {AtomNRY("A")},
       {{"F", "E", kNRY, {Same("A", 4, 0)}}},
       {{'E', "E", "Y"}},
       {{'A', "A", "Y"}}},
      {"to atom, kind 0 to every linked atom",
       {AtomNRY("A"), AtomNRY("B")},
       {{"F", "E", kNRY, {Same("A", 4, 0), Same("B", 4, 0)}}},
       {{'E', "E", "R"}},
       {{'A', "A", "R"}, {'A', "B", "R"}}},
      {"to atom, kind 2 only lowers",
       {AtomNRY("A")},
       {{"F", "E", kNRY, {Same("A", 4, 2)}}},
       {{'A', "A", "Y"}, {'E', "E", "R"}, {'E', "E", "Y"}},
       {{'A', "A", "R"}, {'E', "E", "Y"}}},
      {"to atom, kind 1: a later element wins a tie",
       {AtomTie("A")},
       {{"F", "E1", kNY, {{"A", "M", {{"N", "Y", 4, 1}}}}},
        {"F", "E2", kNR, {{"A", "M", {{"R1", "R", 4, 2}}}}},
        {"F", "E3", kNR, {{"A", "M", {{"R2", "R", 4, 2}}}}}},
       {{'E', "E2", "R"}, {'E', "E3", "R"}, {'E', "E1", "Y"}},
       {{'A', "A", "R2"}}},
      {"to atom, kind 3: a higher implied context wins",
       {AtomTie("A")},
       {{"F", "E1", kNY, {{"A", "M", {{"R1", "Y", 4, 3}}}}},
        {"F", "E2", kNR, {{"A", "M", {{"Y", "R", 4, 2}}}}}},
       {{'E', "E2", "R"}, {'E', "E1", "Y"}},
       {{'A', "A", "Y"}}},
      {"to atom, kind 1: the relation's own context wins over lower ones",
       {AtomTie("A")},
       {{"F", "E1", kNY, {{"A", "M", {{"R1", "Y", 4, 1}}}}},
        {"F", "E2", kNR, {{"A", "M", {{"N", "R", 4, 2}}}}}},
       {{'E', "E2", "R"}, {'E', "E1", "Y"}},
       {{'A', "A", "R1"}}},
      {"to atom, kind 1: a kind-4 relation implies nothing",
       {AtomTie("A")},
       {{"F", "E1", kNY, {{"A", "M", {{"N", "Y", 4, 1}}}}},
        {"F", "E2", kNR, {{"A", "M", {{"R1", "R", 4, 2}}}}},
        {"F", "E3", kNR, {{"A", "M", {{"R2", "R", 4, 4}}}}}},
       {{'E', "E2", "R"}, {'E', "E3", "R"}, {'E', "E1", "Y"}},
       {{'A', "A", "R1"}}},
      {"to atom, kind 1: the last link to the atom decides the implied context",
       {AtomTie("A")},
       {{"F", "E1", kNY, {{"A", "M", {{"R2", "Y", 4, 1}}}}},
        {"F", "E2", kNR, {{"A", "M", {{"Y", "R", 4, 2}}}, {"A", "M", {{"N", "R", 4, 2}}}}}},
       {{'E', "E2", "R"}, {'E', "E1", "Y"}},
       {{'A', "A", "R2"}}},
      {"to atom, kind 4 does nothing",
       {AtomNRY("A")},
       {{"F", "E", kNRY, {Same("A", 4, 4)}}},
       {{'E', "E", "Y"}},
       {{'A', "A", "N"}}},
      {"a chain: element to atom to the atom's other elements",
       {AtomNRY("A")},
       {{"F", "E1", kNRY, {Same("A", 0, 0)}}, {"F", "E2", kNRY, {Same("A", 0, 4)}}},
       {{'E', "E1", "Y"}},
       {{'A', "A", "Y"}, {'E', "E2", "Y"}}},

      // ---- guards and failures ----
      {"an element already changing fails",
       {AtomNRY("A")},
       {{"F", "E", kNRY, {{"A", "M", {{"Y", "R", 0, 4}, {"Y", "Y", 4, 0}}}}}},
       {{'E', "E", "Y"}},
       {{'A', "A", "Y"}, {'E', "E", "Y"}},
       "Recurrent try to set element's state"},
      {"an atom already changing is left alone",
       {AtomNRY("A")},
       {{"F", "E", kNRY, {{"A", "M", {{"R", "Y", 4, 0}, {"Y", "Y", 0, 4}}}}}},
       {{'A', "A", "Y"}},
       {{'A', "A", "Y"}, {'E', "E", "Y"}}},
      {"an element coming back to its own state is no recursion",
       {AtomNRY("A")},
       {{"F", "E", kNRY, {Same("A", 0, 0)}}},
       {{'E', "E", "R"}},
       {{'A', "A", "R"}, {'E', "E", "R"}}},
      {"kind 1 without a state implied by another atom fails",
       {AtomNRY("A"), AtomNRY("B")},
       {{"F", "E", kNRY, {Same("A", 1, 4), {"B", "M", {{"Y", "Y", 0, 4}}}}}},
       {{'A', "A", "Y"}},
       {{'A', "A", "Y"}, {'E', "E", "N"}},
       "Assertion failure"},
      {"a kind above 4 fails",
       {AtomNRY("A")},
       {{"F", "E", kNRY, {{"A", "M", {{"Y", "Y", 5, 4}}}}}},
       {{'A', "A", "Y"}},
       {{'A', "A", "Y"}},
       "Assertion failure"},
      {"kind 0 to a context the atom lacks fails",
       {AtomNRY("A")},
       {{"F", "E", kNRY, {{"A", "M", {{"Q", "Y", 4, 0}}}}}},
       {{'E', "E", "Y"}},
       {{'A', "A", "N"}, {'E', "E", "Y"}},
       "Attempt to set unavailable context."},
      {"kind 0 to a state the element lacks fails",
       {AtomNRY("A")},
       {{"F", "E", kNRY, {{"A", "M", {{"Y", "Q", 0, 4}}}}}},
       {{'A', "A", "Y"}},
       {{'E', "E", "N"}},
       "Bad state index: -1"},
      {"kind 2 to a state the element lacks fails",
       {AtomNRY("A")},
       {{"F", "E", kNRY, {{"A", "M", {{"Y", "Q", 2, 4}}}}}},
       {{'A', "A", "Y"}},
       {{'E', "E", "N"}},
       "Bad state index"},
  };
}

// The ASSERT_ macros return from the function they stand in, which has to be void; a failed one
// ends this step only. A missing context stops here, while a missing state gives index -1 and
// fails in SetCurrentState with its own text.
void SetLevel(TSecurityAtomCollection& atoms, const Level& step) {
  if (step.side == 'A') {
    TSecurityAtom* atom = atoms.Find(step.tag, "M");
    ASSERT_NE(atom, nullptr) << step.tag;
    TSecurityContext* context = atom->FindContext(step.level);
    ASSERT_NE(context, nullptr) << step.level;
    atom->SetCurrentContext(context);
  } else {
    TSecurityElement* element = atoms.Elements()->Find(step.tag, "F");
    ASSERT_NE(element, nullptr) << step.tag;
    element->SetCurrentState(element->IndexOfState(step.level));
  }
}

std::string LevelOf(const TSecurityAtomCollection& atoms, const Level& want) {
  if (want.side == 'A') return atoms.Find(want.tag, "M")->CurrentContext()->Tag();
  const TSecurityElement* element = atoms.Elements()->Find(want.tag, "F");
  return element->GetState(element->CurrentState()).Tag.Text();
}

TEST(SecurityPropagation, ScenarioTable) {
  for (const Scenario& s : Scenarios()) {
    SCOPED_TRACE(s.name);
    auto stream = MemoryStreamOf(SecurityStreamBuilder().Structure(s.atoms, s.elements).Bytes());
    auto atoms = TSecurityAtomCollection::CreateFromStream(*stream, true);
    std::string error;
    for (size_t i = 0; i < s.steps.size(); ++i) {
      try {
        SetLevel(*atoms, s.steps[i]);
      } catch (const zb::EAssertionFailed& e) {
        // i + 1 equals the number of steps just at the last one, so a failure in a preparing step
        // is reported here even if its text happens to match.
        EXPECT_EQ(i + 1, s.steps.size()) << "only the last step may fail";
        error = e.Message();
      }
    }
    EXPECT_EQ(error, s.error);
    for (const Level& want : s.expected)
      EXPECT_EQ(LevelOf(*atoms, want), want.level) << want.side << " " << want.tag;
    // A failure clears the guards on the way out.
    for (int32_t i = 0; i < atoms->Count(); ++i) EXPECT_FALSE(atoms->Item(i)->Changing());
    // A guard left set would spoil later changes: an element would report a recursion that is not
    // there, and an atom would ignore the change.
    for (int32_t i = 0; i < atoms->Elements()->Count(); ++i)
      EXPECT_FALSE(atoms->Elements()->Item(i)->Changing());
  }
}

// The stream is gone when this returns, so the collection must have read what it needs by then.
// The caller has to keep the result while it uses atoms or elements found in it.
std::unique_ptr<TSecurityAtomCollection> LoadOne(const ElementSpec& element, const AtomSpec& atom) {
  auto stream = MemoryStreamOf(SecurityStreamBuilder().Structure({atom}, {element}).Bytes());
  return TSecurityAtomCollection::CreateFromStream(*stream, true);
}

// Kind 0 both ways makes the atom and the element push each other, and still one change gives one
// event. Setting A to Y moves E to Y, E's push back changes nothing, and the handler then sees
// "Y/Y"; had it run before the elements, it would see "Y/N". Setting E to R gives "R/R" in the
// same way.
TEST(SecurityPropagation, OnChangeFiresOnceAfterTheElementsAndNotForTheCurrentContext) {
  auto atoms = LoadOne({"F", "E", kNRY, {Same("A", 0, 0)}}, AtomNRY("A"));
  TSecurityAtom* atom = atoms->Find("A", "M");
  TSecurityElement* element = atoms->Elements()->Find("E", "F");
  std::vector<std::string> seen;
  atom->SetOnChange([&](TSecurityAtom& sender) {
    EXPECT_EQ(&sender, atom);
    seen.push_back(sender.CurrentContext()->Tag() + "/" +
                   element->GetState(element->CurrentState()).Tag.Text());
  });
  atom->SetCurrentContext(atom->FindContext("N"));  // already current
  EXPECT_TRUE(seen.empty());
  atom->SetCurrentContext(atom->FindContext("Y"));
  element->SetCurrentState(element->IndexOfState("R"));
  EXPECT_EQ(seen, (std::vector<std::string>{"Y/Y", "R/R"}));
}

TEST(SecurityPropagation, LookUpsAndIndexChecks) {
  // The states are listed as Y, N, R with one priority, so a start at index 0 means Y and shows
  // that neither the tag nor the last entry decides.
  auto atoms = LoadOne({"F", "E", {{"Y", 5}, {"N", 5}, {"R", 5}}, {Same("A", 0, 0)}}, AtomNRY("A"));
  TSecurityAtom* atom = atoms->Find("A", "M");
  TSecurityElement* element = atoms->Elements()->Find("E", "F");
  EXPECT_EQ(element->CurrentState(), 0) << "equal priorities start at the first state";

  EXPECT_EQ(atom->FindContext("R"), atom->GetContext(1));
  EXPECT_EQ(atom->FindContext("r"), nullptr) << "letter case counts";
  EXPECT_EQ(atom->FindContext("R "), nullptr);
  EXPECT_EQ(element->IndexOfState("n"), -1);
  EXPECT_THROW(atom->GetContext(3), zb::EListError);

  // SetCurrentState names the bad index in its text and GetState does not; the scenario rows for
  // kinds 0 and 2 with an unknown state expect the same two texts.
  const struct {
    std::function<void()> call;
    const char* message;
  } failures[] = {
      {[&] { element->SetCurrentState(3); }, "Bad state index: 3"},
      {[&] { element->SetCurrentState(-1); }, "Bad state index: -1"},
      {[&] { element->GetState(3); }, "Bad state index"},
      {[&] { atom->SetCurrentContext(nullptr); }, "Attempt to set unavailable context."},
      {[&] {
         // The other collection has a context with the same tag Y. It is refused because it
         // belongs to another atom: the object counts, not the tag. The collection lives until the
         // end of the lambda, so the pointer is valid while it is tested.
         auto other = LoadOne({"F", "E", kNRY, {}}, AtomNRY("A"));
         atom->SetCurrentContext(other->Find("A", "M")->FindContext("Y"));
       },
       "Attempt to set unavailable context."},
  };
  for (const auto& f : failures) {
    try {
      f.call();
      ADD_FAILURE() << f.message;
    } catch (const zb::EAssertionFailed& e) {
      EXPECT_EQ(e.Message(), f.message);
    }
  }
  EXPECT_EQ(atom->CurrentContext()->Tag(), "N");
}

// The flag is kept in the caption itself as a leading G or g with a space. "GRead" and a lone "G"
// lack the space and do not count, so setting the flag on "GRead" gives "G GRead". Setting it
// where it is present adds no second prefix, and clearing removes the two characters.
TEST(SecurityPropagation, GroupFlagOfACaption) {
  const struct {
    const char* caption;
    bool flag;
    bool set;
    const char* after;
  } cases[] = {
      {"G Read only", true, false, "Read only"},
      {"g Read only", true, false, "Read only"},
      {"Read only", false, true, "G Read only"},
      {"GRead", false, true, "G GRead"},
      {"G", false, false, "G"},
      {"G Read only", true, true, "G Read only"},
      {"", false, true, "G "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    TSecurityContext context("R", c.caption, 1);
    EXPECT_EQ(context.GroupFlag(), c.flag);
    context.SetGroup(c.set);
    EXPECT_EQ(context.Caption(), c.after);
    EXPECT_EQ(context.GroupFlag(), c.set);
  }
  TSecurityContext longest("R", std::string(255, 'c'), 1);
  longest.SetGroup(true);
  EXPECT_EQ(longest.Caption(), "G " + std::string(253, 'c')) << "cut at 255 characters";
}

TEST(SecurityPropagation, AnElementIsListedOnceWithItsAtom) {
  std::vector<ElementSpec> elements;
  // An element has two links to A and one to B, and kind 4 in both directions keeps the links from
  // changing anything. With 40 elements A has 80 links but must list 40 elements.
  for (int i = 0; i < 40; ++i)
    elements.push_back(
        {"F", "E" + std::to_string(i), kNY, {Same("A", 4, 4), Same("A", 4, 4), Same("B", 4, 4)}});
  auto stream = MemoryStreamOf(
      SecurityStreamBuilder().Structure({AtomNRY("A"), AtomNRY("B")}, elements).Bytes());
  auto atoms = TSecurityAtomCollection::CreateFromStream(*stream, true);
  TSecurityAtom* a = atoms->Find("A", "M");
  ASSERT_EQ(a->ElementCount(), 40);
  // Adding an element that is listed already changes nothing. The bound is the fixed 40 and not
  // ElementCount, so even with a list that grew the loop would end and the next check would fail.
  for (int i = 0; i < 40; ++i) a->AddElement(a->GetElement(i));
  EXPECT_EQ(a->ElementCount(), 40);
  EXPECT_EQ(a->GetElement(39)->Tag(), "E39") << "in reading order";
  EXPECT_EQ(atoms->Find("B", "M")->ElementCount(), 40);
}

}  // namespace
}  // namespace qx
