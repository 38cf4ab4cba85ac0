#pragma once
// TCollection and TCollectionItem: an ordered list of items of one item class, owned by the
// collection. The collection holds a reference to each item and releases it when the item
// is deleted or the collection goes; an item's back pointer to its collection counts
// nothing. Items are created by the collection (Add) through their class's description,
// so a collection read from a stream makes items of its own item class.
//
// BeginUpdate / EndUpdate hold back Update calls (a reader brackets its items with them).
// Threads: one thread at a time, like every object of the model.

#include <cstdint>
#include <vector>

#include "classlib/component/persistent.h"

namespace zb {

class TCollection;

class TCollectionItem : public TPersistent {
  ZB_RTTI(TCollectionItem, TPersistent)

 public:
  TCollection* Collection() const noexcept { return collection_; }
  // Moves the item to another collection (nullptr: out of any; the caller must then hold
  // its own reference).
  void SetCollection(TCollection* collection);
  // Position in the collection (-1 when in none).
  int32_t Index() const noexcept;
  void SetIndex(int32_t index);
  // Unique within its collection, given when the item is added.
  int32_t ID() const noexcept { return id_; }

  TCollectionItem() = default;  // for Construct only

 protected:
  ~TCollectionItem() override = default;
  // Tells the collection that this item changed.
  void Changed();

 private:
  friend class TCollection;
  TCollection* collection_ = nullptr;
  int32_t id_ = 0;
};

// What Notify tells a collection: an item was added, or is being taken out (deleted,
// moved to another collection or cleared).
enum class TCollectionNotification : uint8_t { cnAdded, cnExtracting };

class TCollection : public TPersistent {
  ZB_RTTI(TCollection, TPersistent)

 public:
  // A collection of `itemClass` items (which must derive from TCollectionItem).
  static Ref<TCollection> Create(const RttiClass& itemClass);

  const RttiClass& ItemClass() const noexcept { return *itemClass_; }
  // A new item of the item class at the end; borrowed (the collection owns it).
  TCollectionItem* Add();
  // Add cast to the item class T (EInvalidCast "Invalid class typecast" when it is not).
  template <class T>
  T* AddItem() {
    return CheckItemClass<T>(Add());
  }
  int32_t Count() const noexcept { return int32_t(items_.size()); }
  // Borrowed; EListError "List index out of bounds (<i>)" outside 0 .. Count-1.
  TCollectionItem* Items(int32_t index) const;
  template <class T>
  T* Item(int32_t index) const {
    return CheckItemClass<T>(Items(index));
  }
  TCollectionItem* FindItemID(int32_t id) const noexcept;
  void Delete(int32_t index);
  void Clear();
  void BeginUpdate() noexcept { ++updateCount_; }
  void EndUpdate();
  int32_t UpdateCount() const noexcept { return updateCount_; }
  // Clears, then adds one item per source item and assigns it from that item.
  void Assign(const TPersistent* source) override;

  // Takes the item (from any other collection) at the end.
  void InsertItem(TCollectionItem& item);
  // Drops the collection's reference; the item is in no collection afterwards.
  void RemoveItem(TCollectionItem& item);

  TCollection() = default;  // for Construct only: items of TCollectionItem

 protected:
  explicit TCollection(const RttiClass& itemClass) : itemClass_(&itemClass) {}
  ~TCollection() override;
  // For subclasses made by Construct: the class of the items Add makes.
  void SetItemClass(const RttiClass& itemClass) noexcept { itemClass_ = &itemClass; }
  // Called after a change (item: the changed one; nullptr: the whole list), unless updates
  // are held back.
  virtual void Update(TCollectionItem* item);
  // Called when an item was added (an error takes it out again and is raised) and before
  // it is taken out (errors are not expected there). Nothing by default.
  virtual void Notify(TCollectionItem& item, TCollectionNotification action);
  void Changed();

 private:
  friend class TCollectionItem;
  template <class T>
  static T* CheckItemClass(TCollectionItem* item) {
    T* typed = dynamic_cast<T*>(item);
    if (item && !typed) throw EInvalidCast("Invalid class typecast");
    return typed;
  }
  size_t PositionOf(const TCollectionItem& item) const noexcept;

  const RttiClass* itemClass_ = &TCollectionItem::StaticClass();
  std::vector<Ref<TCollectionItem>> items_;
  int32_t nextId_ = 0;
  int32_t updateCount_ = 0;
};

// A collection that knows the object it belongs to (its owner, not counted).
class TOwnedCollection : public TCollection {
  ZB_RTTI(TOwnedCollection, TCollection)

 public:
  TPersistent* Owner() const noexcept { return owner_; }
  TOwnedCollection() = default;  // for Construct only

 protected:
  TOwnedCollection(TPersistent* owner, const RttiClass& itemClass)
      : TCollection(itemClass), owner_(owner) {}
  void SetOwner(TPersistent* owner) noexcept { owner_ = owner; }

 private:
  TPersistent* owner_ = nullptr;
};

}  // namespace zb
