/*
 * Holds Variants in a vector in the order the caller gives them, with no sorting and no check for
 * duplicates. One encoding, a count followed by the items, serves both files and object streaming:
 * the file methods and the stream hooks all go through SaveToStream and LoadFromStream. Loading
 * replaces the contents, while AddList appends.
 */
#include "classlib/object/variant_list.h"

#include <utility>

#include "classlib/object/list.h"

namespace zb {

void TzbVariantList::CheckIndex(int32_t index) const {
  if (index < 0 || index >= static_cast<int32_t>(items_.size())) RaiseListIndexError(index);
}

Variant TzbVariantList::GetItem(int32_t index) {
  CheckIndex(index);
  return items_[index];
}

void TzbVariantList::SetItem(int32_t index, const Variant& value) {
  CheckIndex(index);
  items_[index] = value;
}

int32_t TzbVariantList::Add(const Variant& value) {
  items_.push_back(value);
  return static_cast<int32_t>(items_.size()) - 1;
}

void TzbVariantList::AddList(const Ref<IzbVariantList>& other) {
  if (!other) return;
  int32_t count = other->GetCount();
  // Grows once for the whole batch. The count is fixed before the loop, so a list added to itself
  // doubles and stops.
  if (GetCapacity() < GetCount() + count) SetCapacity(GetCount() + count);
  for (int32_t i = 0; i < count; ++i) items_.push_back(other->GetItem(i));
}

void TzbVariantList::Delete(int32_t index) {
  CheckIndex(index);
  items_.erase(items_.begin() + index);
}

void TzbVariantList::Exchange(int32_t index1, int32_t index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  std::swap(items_[index1], items_[index2]);
}

// Scans from the front; equality is whatever VarCompareValue reports as vrEqual, not identity.
int32_t TzbVariantList::IndexOf(const Variant& value) {
  for (size_t i = 0; i < items_.size(); ++i)
    if (VarCompareValue(items_[i], value) == TVariantRelationship::vrEqual)
      return static_cast<int32_t>(i);
  return -1;
}

void TzbVariantList::Insert(int32_t index, const Variant& value) {
  // An index equal to the count is allowed and appends, so CheckIndex is not used.
  if (index < 0 || index > static_cast<int32_t>(items_.size())) RaiseListIndexError(index);
  items_.insert(items_.begin() + index, value);
}

void TzbVariantList::Move(int32_t curIndex, int32_t newIndex) {
  if (curIndex == newIndex) return;
  CheckIndex(curIndex);
  CheckIndex(newIndex);
  // newIndex counts after the removal: Move(2, 0) on a, b, c gives c, a, b.
  Variant item = std::move(items_[curIndex]);
  items_.erase(items_.begin() + curIndex);
  items_.insert(items_.begin() + newIndex, std::move(item));
}

void TzbVariantList::SetCapacity(int32_t capacity) {
  if (capacity < static_cast<int32_t>(items_.size()))
    throw EListError("List capacity out of bounds (" + std::to_string(capacity) + ")");
  // Only ever raises the capacity; a smaller value that still covers the count has no effect.
  items_.reserve(capacity);
}

void TzbVariantList::LoadFromFile(const AnsiString& fileName) {
  Ref<IQxDualStream> stream = TQxDualStreamHolder::CreateFromFile(fileName, false, true, false);
  LoadFromStream(*stream);
}

void TzbVariantList::LoadFromStream(IQxDualStream& stream) {
  // A Variant takes at least its lead byte and its 4-byte type.
  int32_t count = detail::ReadCount(stream, 5);
  // Comes after the count is read, so if that read raises, the old items are still there.
  items_.clear();
  std::vector<Variant> read;  // a failed read leaves the list empty, not half-filled
  read.reserve(count);
  for (int32_t i = 0; i < count; ++i) read.push_back(stream.ReadVariant());
  items_ = std::move(read);
}

void TzbVariantList::SaveToFile(const AnsiString& fileName) {
  Ref<IQxDualStream> stream = TQxDualStreamHolder::CreateNewFile(fileName, false, false);
  SaveToStream(*stream);
  stream->Flush();
}

void TzbVariantList::SaveToStream(IQxDualStream& stream) {
  stream.WriteInteger(static_cast<int32_t>(items_.size()));
  for (const Variant& item : items_) stream.WriteVariant(item);
}

void TzbVariantList::WriteSelfToStream(IQxDualStream& stream) {
  // The base part goes first, and ReadSelfFromStream must read in the same order.
  TzbInterfacedObject::WriteSelfToStream(stream);
  SaveToStream(stream);
}

void TzbVariantList::ReadSelfFromStream(IQxDualStream& stream, uint8_t revision) {
  TzbInterfacedObject::ReadSelfFromStream(stream, revision);
  LoadFromStream(stream);
}

}  // namespace zb
