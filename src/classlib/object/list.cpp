/*
 * Keeps an ordered vector of counted interface references behind one reentrant mutex. The editing
 * methods lock, check the index or count, then touch the vector, and may call each other while
 * locked, as Remove does with IndexOf. Methods that drop items move them into a local declared
 * before the guard, so the references are released after unlocking. Sorting partitions the vector
 * in place through Compare. Streaming writes a count and then each item's type ID and data;
 * reading rebuilds each item through the object factory and appends it.
 */
#include "classlib/object/list.h"

#include <string>

#include "classlib/object/object_factory.h"

namespace zb {

void RaiseListIndexError(int32_t index) {
  throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

namespace {
using Guard = std::lock_guard<std::recursive_mutex>;
}  // namespace

// Takes no lock, so the caller must hold mutex_ or the size could change before the access. With 3
// items, 0 to 2 pass, while -1 and 3 raise.
void TzbList::CheckIndex(int32_t index) const {
  if (index < 0 || index >= static_cast<int32_t>(items_.size())) RaiseListIndexError(index);
}

Ref<IInterface> TzbList::Get(int32_t index) {
  Guard guard(mutex_);
  CheckIndex(index);
  return items_[index];
}

int32_t TzbList::GetCapacity() {
  Guard guard(mutex_);
  return static_cast<int32_t>(items_.capacity());
}

int32_t TzbList::GetCount() {
  Guard guard(mutex_);
  return static_cast<int32_t>(items_.size());
}

void TzbList::Put(int32_t index, const Ref<IInterface>& item) {
  Ref<IInterface> old;  // released after the lock
  Guard guard(mutex_);
  CheckIndex(index);
  old = std::exchange(items_[index], item);
}

void TzbList::SetCapacity(int32_t capacity) {
  Guard guard(mutex_);
  // Also refuses negative values, as the size is at least 0. A value between the size and the
  // present capacity changes nothing, because reserve does not shrink.
  if (capacity < static_cast<int32_t>(items_.size()))
    throw EListError("List capacity out of bounds (" + std::to_string(capacity) + ")");
  items_.reserve(capacity);
}

void TzbList::SetCount(int32_t count) {
  // Locals die in reverse order, so the guard unlocks before these references go. Releasing a last
  // reference can run a destructor, which must not happen under the list's lock.
  std::vector<Ref<IInterface>> dropped;
  Guard guard(mutex_);
  if (count < 0) throw EListError("List count out of bounds (" + std::to_string(count) + ")");
  if (count < static_cast<int32_t>(items_.size())) {
    // With 5 items and a count of 2, items 2, 3 and 4 move out here before resize cuts the tail.
    dropped.assign(std::make_move_iterator(items_.begin() + count),
                   std::make_move_iterator(items_.end()));
  }
  items_.resize(count);
}

void TzbList::Clear() {
  std::vector<Ref<IInterface>> dropped;
  Guard guard(mutex_);
  dropped.swap(items_);
}

void TzbList::Delete(int32_t index) {
  Ref<IInterface> old;
  Guard guard(mutex_);
  CheckIndex(index);
  old = std::move(items_[index]);
  items_.erase(items_.begin() + index);
}

void TzbList::Exchange(int32_t index1, int32_t index2) {
  Guard guard(mutex_);
  CheckIndex(index1);
  CheckIndex(index2);
  items_[index1].swap(items_[index2]);
}

Ref<IInterface> TzbList::First() { return Get(0); }

Ref<IInterface> TzbList::Last() {
  // Held across both the size and Get, so the index cannot go stale in between. An empty list
  // passes -1 and raises.
  Guard guard(mutex_);
  return Get(static_cast<int32_t>(items_.size()) - 1);
}

int32_t TzbList::IndexOf(const Ref<IInterface>& item) {
  IInterface* id = item.get();
  Guard guard(mutex_);
  // Compares pointers, not contents, and the lowest matching index wins when an item was added
  // twice.
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == id) return static_cast<int32_t>(i);
  return -1;
}

int32_t TzbList::Add(const Ref<IInterface>& item) {
  Ref<IInterface> id = item;
  Guard guard(mutex_);
  items_.push_back(std::move(id));
  return static_cast<int32_t>(items_.size()) - 1;
}

void TzbList::Insert(int32_t index, const Ref<IInterface>& item) {
  Ref<IInterface> id = item;
  Guard guard(mutex_);
  // Unlike CheckIndex, accepts the size itself as an index, which appends.
  if (index < 0 || index > static_cast<int32_t>(items_.size())) RaiseListIndexError(index);
  items_.insert(items_.begin() + index, std::move(id));
}

int32_t TzbList::Remove(const Ref<IInterface>& item) {
  Ref<IInterface> old;
  Guard guard(mutex_);
  int32_t index = IndexOf(item);
  if (index >= 0) {
    old = std::move(items_[index]);
    items_.erase(items_.begin() + index);
  }
  return index;
}

void TzbList::SetCompareProc(TzbCompareProc proc) {
  Guard guard(mutex_);
  compareProc_ = std::move(proc);
}

int32_t TzbList::Compare(IInterface* item1, IInterface* item2) {
  CheckCondition(static_cast<bool>(compareProc_), "Cannot compare items");
  return compareProc_(item1, item2);
}

// The pivot is an index that follows its item when that item is exchanged, so every
// comparison of one partition pass is against the same item.
void TzbList::QuickSort(int32_t l, int32_t r) {
  int32_t i;
  do {
    i = l;
    int32_t j = r;
    int32_t p = (l + r) / 2;
    do {
      while (Compare(items_[i].get(), items_[p].get()) < 0) ++i;
      while (Compare(items_[j].get(), items_[p].get()) > 0) --j;
      // Swaps even when i equals j, so that both indexes move past the item and the loop ends. For
      // values 3, 1, 2 the pivot is index 1: i stays at 0, j falls to 1, the swap gives 1, 3, 2
      // and p follows its item to 0.
      if (i <= j) {
        items_[i].swap(items_[j]);
        if (p == i)
          p = j;
        else if (p == j)
          p = i;
        ++i;
        --j;
      }
    } while (i <= j);
    // Recurses into the left part only; the outer loop carries on with the right part from i.
    if (l < j) QuickSort(l, j);
    l = i;
  } while (i < r);
}

void TzbList::Sort() {
  Guard guard(mutex_);
  // One item needs no comparison (and so sorts without a comparison procedure).
  if (items_.size() > 1) QuickSort(0, static_cast<int32_t>(items_.size()) - 1);
}

void TzbList::WriteToStream(IQxDualStream& stream) {
  int32_t count = GetCount();
  stream.WriteInteger(count);
  for (int32_t i = 0; i < count; ++i) {
    Ref<IzbInterfacedObject> obj = As<IzbInterfacedObject>(Get(i));
    // The reader needs a type ID for each item, so one without the object interface stops the
    // write, after the count and earlier items have gone out.
    if (!obj) RaiseInterfaceNotSupported();
    stream.WriteShortString(obj->GetTypeID());
    obj->WriteToStream(stream);
  }
}

void TzbList::ReadFromStream(IQxDualStream& stream) {
  // Each item takes at least its type ID's length byte and its revision byte.
  int32_t count = detail::ReadCount(stream, 2);
  Ref<IzbObjectFactory> factory = ObjectFactory();
  for (int32_t i = 0; i < count; ++i) {
    AnsiString typeId = stream.ReadShortString();
    Ref<IzbInterfacedObject> obj = factory->CreateByTypeID(typeId);
    {
      detail::ObjectNestingGuard nesting;
      obj->ReadFromStream(stream);
    }
    // Stores the identity pointer, the form that IndexOf compares. Items added before a failed
    // read stay in the list.
    Add(Ref<IInterface>(Identity(obj.get())));
  }
}

}  // namespace zb
