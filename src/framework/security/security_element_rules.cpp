/*
 * Holds the fixed security rules as constant tables and turns them into records. A lookup goes
 * from the element type, for relations together with the atom's type code, to a span over one
 * table, and the fill functions build a fresh list from its rows. There is no state. A pair
 * without a table gives an empty span and so an empty list, while a value outside the enum is an
 * assertion failure.
 */
#include "framework/security/security_element_rules.h"

#include <span>

#include "classlib/base/exception.h"

namespace qx {

namespace {

// One row ties an atom context to an element state. `atomToElement` applies when the atom's
// context changes, `elementToAtom` when the element's state changes.
struct RelationRule {
  const char* context;
  const char* state;
  uint8_t atomToElement;
  uint8_t elementToAtom;
};

using Rules = std::span<const RelationRule>;

// The 4 in the last column of both rows means that the menu or function never moves the screen.
// Only a screen going to "N" has an effect, and through kind 3 the element's other atoms can still
// outweigh it.
constexpr RelationRule kMenuOrFunctionToScreen[] = {{"N", "N", 3, 4}, {"Y", "Y", 4, 4}};
constexpr RelationRule kSameNY[] = {{"N", "N", 0, 0}, {"Y", "Y", 0, 0}};
constexpr RelationRule kSameNRY[] = {{"N", "N", 0, 0}, {"R", "R", 0, 0}, {"Y", "Y", 0, 0}};
// A screen going to "R" or "Y" sets the menu to "Y", while a menu going to "Y" leaves the screen
// alone. At "N" the screen lowers the menu only if no other element implies a stronger context.
constexpr RelationRule kScreenToMenu[] = {{"N", "N", 0, 3}, {"Y", "R", 4, 0}, {"Y", "Y", 4, 0}};
// A data field has no "N" state, so a function at "N" leaves it at "R", and a field set to "R"
// puts the function at "N".
constexpr RelationRule kDataFieldToFunction[] = {{"N", "R", 0, 0}, {"Y", "Y", 0, 0}};
// A dataset set to "R" moves a screen from "Y" down to "R" but never from "N" up, because kind 2
// only lowers.
constexpr RelationRule kDatasetToScreen[] = {{"N", "N", 3, 0}, {"R", "R", 1, 2}, {"Y", "Y", 0, 4}};

// The rows of the relations table for an element type and an atom type code.
Rules RulesFor(TqxElementType type, std::string_view atom) {
  switch (type) {
    case TqxElementType::otMenu:
      if (atom == "S") return kMenuOrFunctionToScreen;
      if (atom == "M") return kSameNY;
      return {};
    case TqxElementType::otFunction:
      if (atom == "S") return kMenuOrFunctionToScreen;
      if (atom == "F") return kSameNY;
      return {};
    case TqxElementType::otScreen:
      if (atom == "S") return kSameNRY;
      if (atom == "M") return kScreenToMenu;
      return {};
    case TqxElementType::otDataField:
      if (atom == "F") return kDataFieldToFunction;
      return {};
    case TqxElementType::otDataset:
      if (atom == "S") return kDatasetToScreen;
      if (atom == "D") return kSameNRY;
      return {};
    case TqxElementType::otOther:
      return {};
  }
  // Reached only by a value cast from outside the enum, since each enumerator returns above. A new
  // enumerator needs its own case here, in StateTags and in ElementTypeCode.
  zb::ZbAssert(false);
  return {};
}

// Each tag listed in these tables must be known to StatePriority, or FillElementStates fails on
// its assertion.
constexpr const char* kStatesNY[] = {"N", "Y"};
constexpr const char* kStatesNRY[] = {"N", "R", "Y"};
constexpr const char* kStatesRY[] = {"R", "Y"};

// The state tags of an element type, in order.
std::span<const char* const> StateTags(TqxElementType type) {
  switch (type) {
    case TqxElementType::otMenu:
    case TqxElementType::otFunction:
      return kStatesNY;
    case TqxElementType::otScreen:
    case TqxElementType::otDataset:
      return kStatesNRY;
    case TqxElementType::otDataField:
      return kStatesRY;
    case TqxElementType::otOther:
      return {};
  }
  zb::ZbAssert(false);
  return {};
}

bool HasContext(const TAtomContextRecordArray& contexts, std::string_view tag) {
  for (const TAtomContextRecord& c : contexts)
    if (c.Tag == tag) return true;
  return false;
}

}  // namespace

AnsiString ElementTypeCode(TqxElementType type, std::string_view typeString) {
  switch (type) {
    case TqxElementType::otMenu:
      return "M";
    case TqxElementType::otFunction:
    case TqxElementType::otDataField:
      return "F";
    case TqxElementType::otScreen:
      return "S";
    case TqxElementType::otDataset:
      return "D";
    case TqxElementType::otOther:
      return AnsiString(typeString);
  }
  zb::ZbAssert(false);
  return {};
}

int32_t StatePriority(std::string_view tag) {
  if (tag == "N") return 0;
  if (tag == "R") return 128;
  if (tag == "Y") return 250;
  zb::ZbAssert(false);
  return 0;
}

void FillElementStates(TqxElementType type, TElementStatesArray& states) {
  states.clear();
  for (const char* tag : StateTags(type))
    states.push_back(MakeElementState(tag, StatePriority(tag)));
}

void FillAtomRelations(TqxElementType type, std::string_view atomTypeCode,
                       const TAtomContextRecordArray& contexts,
                       TAtomElementRelationsArray& relations) {
  relations.clear();
  // Table order is kept. A screen with an "M" atom whose only context is "Y" gets two relations, Y
  // to R and then Y to Y; the "N" row is dropped.
  for (const RelationRule& rule : RulesFor(type, atomTypeCode))
    if (HasContext(contexts, rule.context))
      relations.push_back(
          MakeRelation(rule.context, rule.state, rule.atomToElement, rule.elementToAtom));
}

}  // namespace qx
