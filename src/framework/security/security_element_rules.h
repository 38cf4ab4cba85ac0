#pragma once
// The fixed rules of a security element by its element type: its type code, the states it
// can take and the relations that tie those states to the contexts of an atom of a given
// type code. Pure functions over the records of security_records.h.
//
// States (priority by tag: "N" 0, "R" 128, "Y" 250):
//   menu, function: N Y     screen, dataset: N R Y     data field: R Y     other: none
// Relations, atom context -> element state (AtomToElementKind, ElementToAtomKind):
//   menu, function + "S": N->N (3,4), Y->Y (4,4)
//   menu + "M", function + "F": N->N (0,0), Y->Y (0,0)
//   screen + "S": N->N, R->R, Y->Y (0,0)
//   screen + "M": N->N (0,3), Y->R (4,0), Y->Y (4,0)
//   data field + "F": N->R (0,0), Y->Y (0,0)
//   dataset + "S": N->N (3,0), R->R (1,2), Y->Y (0,4)
//   dataset + "D": N->N, R->R, Y->Y (0,0)
//   anything else: none
// A relation is produced only when the atom has a context with exactly its context tag.

#include <cstdint>
#include <string_view>

#include "framework/security/security_records.h"

namespace qx {

enum class TqxElementType : uint8_t {
  otMenu = 0,
  otFunction = 1,
  otScreen = 2,
  otDataField = 3,
  otDataset = 4,
  otOther = 5,
};

// "M", "F", "S", "F" (a data field reports the code of a function), "D", or typeString for
// otOther; any other value is an assertion failure.
AnsiString ElementTypeCode(TqxElementType type, std::string_view typeString);

// The priority of a state tag: "N" 0, "R" 128, "Y" 250; any other tag is an assertion
// failure.
int32_t StatePriority(std::string_view tag);

// Empties `states` and fills it with the states of the type.
void FillElementStates(TqxElementType type, TElementStatesArray& states);

// Empties `relations` and fills it with the relations of the element type to an atom of
// `atomTypeCode` whose contexts are `contexts` (only their tags are read).
void FillAtomRelations(TqxElementType type, std::string_view atomTypeCode,
                       const TAtomContextRecordArray& contexts,
                       TAtomElementRelationsArray& relations);

}  // namespace qx
