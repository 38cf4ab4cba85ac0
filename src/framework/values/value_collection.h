#pragma once
// The base of the task types' value collections: a collection of unnamed children of one
// item class, in the collection form of the object model (children with their type IDs).

#include <cstdint>

#include "classlib/object/collection.h"

namespace qx {

// Item: the item class; ItemIntf: the interface that hands it out. The collection's lock
// guards membership (TzbCollection); the items themselves have none.
template <class Item, class ItemIntf>
class TqxValueCollection : public zb::TzbCollection {
 protected:
  // "List index out of bounds" outside 0..Count-1.
  zb::Ref<ItemIntf> ItemAt(int32_t index) { return zb::As<ItemIntf>(GetChild(index)); }
  // A new item, appended and owned by the collection.
  zb::Ref<ItemIntf> NewItem() {
    zb::Ref<Item> item = zb::Construct<Item>();
    AddChild(item);
    return item;
  }
};

// A value collection whose interface offers GetItem(index), AddItem and Count.
template <class Item, class ItemIntf, class CollectionIntf>
class TqxItemCollection : public TqxValueCollection<Item, ItemIntf>, public virtual CollectionIntf {
 public:
  zb::Ref<ItemIntf> GetItem(int32_t index) override { return this->ItemAt(index); }
  zb::Ref<ItemIntf> AddItem() override { return this->NewItem(); }
  int32_t Count() override { return this->ChildCount(); }
};

}  // namespace qx
