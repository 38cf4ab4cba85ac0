/*
 * Fills the fixed-size text fields and the records built from them. Both record makers start from
 * a default record and pass their texts through Assign, so an over-long tag is cut silently, not
 * refused.
 */
#include "framework/security/security_records.h"

#include <algorithm>
#include <cstring>

namespace qx {

TShortStringField TShortStringField::Make(std::string_view text) noexcept {
  TShortStringField field;
  field.Assign(text);
  return field;
}

void TShortStringField::Assign(std::string_view text) noexcept {
  size_t n = std::min(text.size(), kMaxLength);
  // Clearing first wipes the tail of a longer old text: "XY" over "ABCDE" leaves length 2 and 253
  // zeros. For the same reason text must not point into this field.
  std::memset(chars, 0, kMaxLength);
  std::memcpy(chars, text.data(), n);
  length = uint8_t(n);
}

TElementState MakeElementState(std::string_view tag, int32_t priority) noexcept {
  TElementState state;
  state.Tag.Assign(tag);
  state.Priority = priority;
  return state;
}

TAtomElementRelation MakeRelation(std::string_view atomContextTag, std::string_view elementStateTag,
                                  uint8_t atomToElementKind, uint8_t elementToAtomKind) noexcept {
  TAtomElementRelation relation;
  relation.AtomContextTag.Assign(atomContextTag);
  relation.ElementStateTag.Assign(elementStateTag);
  relation.AtomToElementKind = atomToElementKind;
  relation.ElementToAtomKind = elementToAtomKind;
  return relation;
}

void AddAtomContextRecord(const TAtomContextRecord& record, TAtomContextRecordArray& array) {
  array.push_back(record);
}

}  // namespace qx
