// The fixed rules of security elements: type codes, states and relations per
// (element type, atom type).

#include "classlib/base/exception.h"
#include "framework/security/security_element_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace qx {
namespace {

using T = TqxElementType;

// Builds the list through AddAtomContextRecord in the order of the tags; an empty list gives an
// array without contexts.
TAtomContextRecordArray Contexts(std::initializer_list<const char*> tags) {
  TAtomContextRecordArray contexts;
  for (const char* tag : tags) {
    TAtomContextRecord record;
    record.Tag.Assign(tag);
    record.Caption.Assign("caption of " + std::string(tag));
    AddAtomContextRecord(record, contexts);
  }
  return contexts;
}

// "N>N 3 4, Y>Y 4 4": context -> state and the two kinds, in order.
std::string Describe(const TAtomElementRelationsArray& relations) {
  std::string out;
  for (const TAtomElementRelation& r : relations) {
    if (!out.empty()) out += ", ";
    out += r.AtomContextTag.Text() + ">" + r.ElementStateTag.Text() + " " +
           std::to_string(r.AtomToElementKind) + " " + std::to_string(r.ElementToAtomKind);
  }
  return out;
}

// Calls the rule function directly, without components; the component test runs the same rows
// through an element and its atom. For a dataset on an "S" atom with contexts "n", "R" and "Y "
// just the R row is left: "n" differs in letter case and "Y " in its trailing space.
TEST(SecurityElementRules, RelationsPerElementTypeAndAtomType) {
  const auto all = Contexts({"N", "R", "Y"});
  const struct {
    T type;
    const char* atomType;
    TAtomContextRecordArray contexts;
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
      {T::otMenu, "M", Contexts({"N", "R"}), "N>N 0 0"},
      {T::otScreen, "M", Contexts({"Y"}), "Y>R 4 0, Y>Y 4 0"},
      {T::otDataset, "S", Contexts({"n", "R", "Y "}), "R>R 1 2"},
      {T::otScreen, "S", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.type)) + " with atom " + c.atomType);
    // The marker record would show as "X>X 9 9" in front, also in rows that expect no relations at
    // all.
    TAtomElementRelationsArray relations{MakeRelation("X", "X", 9, 9)};  // emptied first
    FillAtomRelations(c.type, c.atomType, c.contexts, relations);
    EXPECT_EQ(Describe(relations), c.relations);
  }
}

// Atom type "M" and contexts N and Y give a screen the records N>N, Y>R and Y>Y. Index 1 is
// examined because its context and state tags differ, so swapped fields would show. The zero
// checks make sure that no old bytes remain behind the one-character texts.
TEST(SecurityElementRules, RelationRecordsAreFreshBytes) {
  TAtomElementRelationsArray relations;
  FillAtomRelations(T::otScreen, "M", Contexts({"N", "Y"}), relations);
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

TEST(SecurityElementRules, StatesAndTypeCodesPerElementType) {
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
    // "Custom" is passed for every type but is the answer for otOther alone; otMenu, for example,
    // still gives "M".
    EXPECT_EQ(ElementTypeCode(c.type, "Custom"), c.code);
    TElementStatesArray states{MakeElementState("X", 1)};  // emptied first
    FillElementStates(c.type, states);
    std::vector<std::pair<std::string, int32_t>> got;
    for (const TElementState& s : states) got.emplace_back(s.Tag.Text(), s.Priority);
    EXPECT_EQ(got, c.states);
  }
  // A value outside the enumerators must fail in each of the three functions rather than be taken
  // for otOther, whose empty state and relation lists are a valid result.
  EXPECT_THROW(ElementTypeCode(T(6), ""), zb::EAssertionFailed);
  EXPECT_THROW(FillElementStates(T(6), *std::make_unique<TElementStatesArray>()),
               zb::EAssertionFailed);
  TAtomElementRelationsArray relations;
  EXPECT_THROW(FillAtomRelations(T(6), "S", Contexts({"N"}), relations), zb::EAssertionFailed);
  // "Q" is none of the state tags N, R and Y, whose priorities 0, 128 and 250 appear in the table.
  EXPECT_THROW(StatePriority("Q"), zb::EAssertionFailed);
}

TEST(SecurityElementRules, AddAtomContextRecordCopiesTheWholeRecord) {
  TAtomContextRecord record;
  record.Tag.Assign("Y");
  record.Caption.Assign("Enabled");
  record.Text1.Assign("TREEMENUSENABLED");
  record.Text3.Assign("Menu");
  record.Priority = 255;
  record.Text2.chars[200] = 'z';  // bytes behind a text travel with the record too
  // The array already holds N, so the new record has to be appended at index 1 and not replace it.
  // memcmp then compares the full record, including Text2, which was given no text.
  TAtomContextRecordArray array = Contexts({"N"});
  AddAtomContextRecord(record, array);
  ASSERT_EQ(array.size(), 2u);
  EXPECT_EQ(std::memcmp(&array[1], &record, sizeof record), 0);
  record.Priority = 0;
  EXPECT_EQ(array[1].Priority, 255) << "a copy";
}

}  // namespace
}  // namespace qx
