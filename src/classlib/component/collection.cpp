/*
 * Implements an ordered list that holds counted references to its items, while each item keeps a
 * non-counting pointer back. Joining and leaving go through InsertItem and RemoveItem, which keep
 * list and back pointer in step, call Notify and then report through Changed; Clear detaches all
 * items in one step instead. While an update is open the Update hook is held back, and the
 * outermost EndUpdate calls it once for the whole list.
 */
#include "classlib/component/collection.h"

#include <algorithm>

#include "classlib/base/defer.h"
#include "classlib/component/published.h"

namespace zb {

ZB_PUBLISHED(TCollectionItem, TPersistent)
ZB_PUBLISHED(TCollection, TPersistent)
ZB_PUBLISHED(TOwnedCollection, TCollection)

// ---- TCollectionItem -------------------------------------------------------------------

void TCollectionItem::SetCollection(TCollection* collection) {
  if (collection == collection_) return;
  // RemoveItem drops the old list's reference, which may be the last; this one keeps the item
  // alive until the new list holds it.
  Ref<TCollectionItem> keep(this);
  if (collection_) collection_->RemoveItem(*this);
  if (collection) collection->InsertItem(*this);
}

int32_t TCollectionItem::Index() const noexcept {
  return collection_ ? int32_t(collection_->PositionOf(*this)) : -1;
}

void TCollectionItem::SetIndex(int32_t index) {
  if (!collection_) return;
  auto& items = collection_->items_;
  size_t from = collection_->PositionOf(*this);
  if (index < 0) index = 0;
  // The limit is the last index, which is also the end position once the item is erased: in A B C
  // D, moving 1 to 3 gives A C D, then A C D B.
  size_t to = std::min(size_t(index), items.size() - 1);
  if (from == to) return;
  Ref<TCollectionItem> keep = std::move(items[from]);
  items.erase(items.begin() + ptrdiff_t(from));
  items.insert(items.begin() + ptrdiff_t(to), std::move(keep));
  collection_->Changed();
}

void TCollectionItem::Changed() {
  if (collection_ && collection_->updateCount_ == 0) collection_->Update(this);
}

// ---- TCollection -----------------------------------------------------------------------

Ref<TCollection> TCollection::Create(const RttiClass& itemClass) {
  ZbAssert(itemClass.InheritsFrom(TCollectionItem::StaticClass()),
           "Item class must derive from TCollectionItem");
  Ref<TCollection> c = Construct<TCollection>();
  c->itemClass_ = &itemClass;
  return c;
}

TCollection::~TCollection() {
  // Items may outlive the collection through other references, so their back pointers must not
  // dangle.
  for (const Ref<TCollectionItem>& item : items_) item->collection_ = nullptr;
}

size_t TCollection::PositionOf(const TCollectionItem& item) const noexcept {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == &item) return i;
  return items_.size();
}

TCollectionItem* TCollection::Add() {
  Ref<TPersistent> made = itemClass_->Create();
  auto* item = dynamic_cast<TCollectionItem*>(made.get());
  if (!item) throw EInvalidCast("Invalid class typecast");
  InsertItem(*item);
  return item;
}

TCollectionItem* TCollection::Items(int32_t index) const {
  if (index < 0 || index >= Count())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return items_[size_t(index)].get();
}

TCollectionItem* TCollection::FindItemID(int32_t id) const noexcept {
  for (const Ref<TCollectionItem>& item : items_)
    if (item->id_ == id) return item.get();
  return nullptr;
}

void TCollection::Delete(int32_t index) { RemoveItem(*Items(index)); }

void TCollection::Clear() {
  if (items_.empty()) return;
  BeginUpdate();
  for (const Ref<TCollectionItem>& item : items_)
    Notify(*item, TCollectionNotification::cnExtracting);
  // Moved aside so that the list is already empty when the items are detached and, on return,
  // released.
  std::vector<Ref<TCollectionItem>> old = std::move(items_);
  items_.clear();
  for (const Ref<TCollectionItem>& item : old) item->collection_ = nullptr;
  EndUpdate();
}

void TCollection::EndUpdate() {
  if (updateCount_ > 0 && --updateCount_ == 0) Changed();
}

void TCollection::Assign(const TPersistent* source) {
  auto* other = dynamic_cast<const TCollection*>(source);
  if (!other) {
    TPersistent::Assign(source);
    return;
  }
  // Clear would otherwise empty the source before it is copied.
  if (other == this) return;
  BeginUpdate();
  // Runs even when copying an item throws, so the update count stays balanced.
  zb::Defer endUpdate([&] { EndUpdate(); });
  Clear();
  for (const Ref<TCollectionItem>& item : other->items_) Add()->Assign(item.get());
}

void TCollection::InsertItem(TCollectionItem& item) {
  if (item.collection_ == this) return;
  Ref<TCollectionItem> keep(&item);
  if (item.collection_) item.collection_->RemoveItem(item);
  // The ID is new on every entry, even for an item coming from another collection.
  item.id_ = nextId_++;
  item.collection_ = this;
  items_.push_back(keep);
  try {
    Notify(item, TCollectionNotification::cnAdded);
  } catch (...) {
    // A throwing hook undoes the insertion, but the ID stays used up.
    items_.pop_back();
    item.collection_ = nullptr;
    throw;
  }
  Changed();
}

void TCollection::RemoveItem(TCollectionItem& item) {
  size_t pos = PositionOf(item);
  if (pos == items_.size()) return;
  Notify(item, TCollectionNotification::cnExtracting);
  // The hook may have changed the list, so the position is looked up again; an item already gone
  // needs no second removal.
  pos = PositionOf(item);
  if (pos == items_.size()) return;
  Ref<TCollectionItem> keep = std::move(items_[pos]);
  items_.erase(items_.begin() + ptrdiff_t(pos));
  item.collection_ = nullptr;
  Changed();
}

void TCollection::Update(TCollectionItem*) {}

void TCollection::Notify(TCollectionItem&, TCollectionNotification) {}

void TCollection::Changed() {
  if (updateCount_ == 0) Update(nullptr);
}

}  // namespace zb
