/*
 * Keeps an ordered list of counted children and a map from name to child in step under one
 * recursive lock. A child's name is stored in the child but changed through its owner, which moves
 * the map entry along with it. Adding, removing and replacing pass through two helpers that expect
 * the lock to be held and update list, map and the child's back pointer together. Removed
 * references are gathered and released only after the lock, because the last release may run a
 * child's destructor. Streaming and hooks work on snapshots, so child code runs without the lock.
 */
#include "classlib/object/collection.h"

#include <algorithm>

#include "classlib/base/exception.h"
#include "classlib/object/list_of_values.h"
#include "classlib/object/object_factory.h"
#include "classlib/object/params_collection.h"
#include "classlib/util/basic_utils.h"

namespace zb {

namespace {
using Guard = std::lock_guard<std::recursive_mutex>;

// The result is borrowed: it stays valid only while the caller holds `owner`.
TzbCollection* CollectionOf(const Ref<IzbCollection>& owner) {
  return dynamic_cast<TzbCollection*>(owner->GetImplementation());
}

AnsiString AlreadyRegistered(const AnsiString& name) {
  return "Object with name \"" + name + "\" is already registered";
}

// Whether a child read from a stream is of the kind the collection holds: a list of
// values holds named values, a parameter collection lists of values. Their users reach
// the children through those interfaces, so a child of another class would reach them as
// a null item.
bool HoldsChildOfThisKind(TzbCollection& collection, IzbInterfacedObject& child) {
  if (Supports<IzbParamsCollection>(&collection))
    return Supports<IzbListOfValues>(&child) != nullptr;
  if (Supports<IzbListOfValues>(&collection)) return Supports<IzbNamedValue>(&child) != nullptr;
  return true;
}
}  // namespace

// ---- TzbNamedObject

AnsiString TzbNamedObject::GetName() {
  // The owner can change between GetOwner and taking its lock. The loop checks the owner again
  // under the lock and starts over when the object has moved meanwhile.
  for (;;) {
    Ref<IzbCollection> owner = GetOwner();
    if (!owner) return name_;
    TzbCollection* collection = CollectionOf(owner);
    // Declared after `owner`, so the lock is released before the reference that keeps the
    // collection, and with it the mutex, alive.
    Guard guard(collection->Mutex());
    if (OwnerPointer() == collection) return name_;
  }
}

void TzbNamedObject::SetName(const AnsiString& name) {
  for (;;) {
    Ref<IzbCollection> owner = GetOwner();
    if (!owner) {
      name_ = name;
      return;
    }
    // False means the child left this collection before its lock was taken, so the owner is looked
    // up again.
    if (CollectionOf(owner)->RenameChild(*this, name)) return;
  }
}

// ---- TzbCollection

bool TzbCollection::NameLess::operator()(const AnsiString& a, const AnsiString& b) const noexcept {
  // This one comparison settles both uniqueness and sort order: "Total" and "TOTAL" are the same
  // key.
  return AnsiCompareText(a, b) < 0;
}

void TzbCollection::DoOnConstruction() {
  TzbNamedObject::DoOnConstruction();
  // The collection's lock is the mutex of this list, so nothing may lock or touch children before
  // this line has run.
  children_ = Construct<TzbList>();
}

TzbCollection::~TzbCollection() {
  // Children held elsewhere outlive the collection, so their back pointers must be cleared here.
  // The list is null when construction did not get as far as creating it.
  if (children_) RemoveAllChildren();
}

// Points into the child itself, so use it only while the child is alive and, for an owned child,
// under the lock. A child without a slot is treated as unnamed.
AnsiString* TzbCollection::NameSlot(IzbInterfacedObject& child) {
  if (!child.HasName()) return nullptr;
  auto* named = dynamic_cast<TzbNamedObject*>(child.GetImplementation());
  return named ? &named->name_ : nullptr;
}

bool TzbCollection::CheckChildName(const AnsiString&) { return true; }

bool TzbCollection::RenameChild(TzbNamedObject& child, const AnsiString& name) {
  Guard guard(Mutex());
  if (child.OwnerPointer() != this) return false;
  if (AnsiSameText(name, child.name_)) return true;
  // The messages are built only when they are raised: a rename is on the path of every
  // value read from a stream.
  if (!CheckChildName(name)) CheckCondition(false, "Object name \"" + name + "\" is invalid");
  // All checks come before the first change, so a refused name leaves child and index as they
  // were. Empty names are not indexed, and several children may have one.
  if (!name.empty() && names_.find(name) != names_.end())
    CheckCondition(false, AlreadyRegistered(name));
  Ref<IzbInterfacedObject> ref;
  // The old entry must go while `name_` still holds its key. Its reference is reused for the new
  // entry; a child that was unnamed has none, so a new one is made below.
  if (auto it = names_.find(child.name_); !child.name_.empty() && it != names_.end()) {
    ref = std::move(it->second);
    names_.erase(it);
  }
  child.name_ = name;
  if (!name.empty()) names_.emplace(name, ref ? ref : Ref<IzbInterfacedObject>(&child));
  return true;
}

int32_t TzbCollection::AddChildLocked(const Ref<IzbInterfacedObject>& child, int32_t position) {
  AnsiString* name = NameSlot(*child);
  bool named = name != nullptr && !name->empty();
  if (named && names_.find(*name) != names_.end()) CheckCondition(false, AlreadyRegistered(*name));
  auto& items = children_->ItemsLocked();
  // A position outside the list means append: with 3 children, both -1 and 7 become 3, while 1
  // inserts before the second child.
  if (position < 0 || position > static_cast<int32_t>(items.size()))
    position = static_cast<int32_t>(items.size());
  items.insert(items.begin() + position, Ref<IInterface>(Identity(child.get())));
  child->GetImplementation()->StoreOwner(this);
  if (named) names_.emplace(*name, child);
  return position;
}

int32_t TzbCollection::AddChild(const Ref<IzbInterfacedObject>& child) {
  if (!child) return -1;
  // A child of another collection moves here, so that it never belongs to two.
  TzbCollection* current = child->GetImplementation()->OwnerPointer();
  if (current != nullptr && current != this) {
    child->SetOwner(Ref<IzbCollection>(this));
    // SetOwner removes the child from its old collection and calls AddChild again, now with no
    // owner set. This lock is not held in between, so the index is looked up afresh.
    return IndexOfChild(child);
  }
  Guard guard(Mutex());
  // The owner pointer is set exactly while the object is a child, so new children need no
  // search of the children list.
  if (child->GetImplementation()->OwnerPointer() == this) return IndexOfChild(child);
  return AddChildLocked(child, -1);
}

void TzbCollection::RemoveChildLocked(IInterface* child, std::vector<Ref<IInterface>>& dropped) {
  auto& items = children_->ItemsLocked();
  auto pos = std::find_if(items.begin(), items.end(),
                          [child](const Ref<IInterface>& item) { return item.get() == child; });
  if (pos == items.end()) return;
  auto obj = Supports<IzbInterfacedObject>(child);
  if (AnsiString* name = NameSlot(*obj); name != nullptr && !name->empty()) {
    auto it = names_.find(*name);
    // During ReplaceChild the new child may already be indexed under the same name. The identity
    // check keeps that entry when the old child is removed.
    if (it != names_.end() && Identity(it->second.get()) == child) {
      dropped.push_back(std::move(it->second));
      names_.erase(it);
    }
  }
  // The reference is moved, not released, so `child` stays valid for the caller and no destructor
  // runs under the lock.
  dropped.push_back(std::move(*pos));
  items.erase(pos);
  obj->GetImplementation()->StoreOwner(nullptr);
}

void TzbCollection::RemoveChild(const Ref<IzbInterfacedObject>& child) {
  if (!child) return;
  std::vector<Ref<IInterface>> dropped;
  dropped.reserve(2);  // the child and its name-index entry, allocated before the lock
  Guard guard(Mutex());
  RemoveChildLocked(Identity(child.get()), dropped);
}

void TzbCollection::RemoveAllChildren() {
  std::vector<Ref<IInterface>> dropped;  // released after the lock (declared first)
  Guard guard(Mutex());
  auto& items = children_->ItemsLocked();
  dropped.reserve(2 * items.size());  // each child and its name-index entry
  while (!items.empty()) RemoveChildLocked(items.back().get(), dropped);
}

int32_t TzbCollection::IndexOfChild(const Ref<IzbInterfacedObject>& child) {
  if (!child) return -1;
  // One object can be reached through interface pointers with different addresses, so children are
  // stored and compared by identity.
  IInterface* id = Identity(child.get());
  Guard guard(Mutex());
  const auto& items = children_->ItemsLocked();
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].get() == id) return static_cast<int32_t>(i);
  return -1;
}

Ref<IzbNamedObject> TzbCollection::FindChildByName(const AnsiString& name) {
  if (name.empty()) return nullptr;
  Guard guard(Mutex());
  auto it = names_.find(name);
  return it == names_.end() ? nullptr : Supports<IzbNamedObject>(it->second);
}

int32_t TzbCollection::IndexOfChildByName(const AnsiString& name) {
  // Held across both lookups, so the child found by name cannot be removed before its index is
  // determined.
  Guard guard(Mutex());
  Ref<IzbNamedObject> child = FindChildByName(name);
  return child ? IndexOfChild(child) : -1;
}

void TzbCollection::ReplaceChild(const Ref<IzbInterfacedObject>& oldChild,
                                 const Ref<IzbInterfacedObject>& newChild) {
  if (!oldChild || !newChild || Identity(oldChild.get()) == Identity(newChild.get())) return;
  // Taken out of another collection first, outside this lock (no lock-order inversion).
  TzbCollection* current = newChild->GetImplementation()->OwnerPointer();
  // New is detached only when Old really is a child here; otherwise the call must leave New with
  // its present owner.
  if (current != nullptr && current != this && IndexOfChild(oldChild) >= 0)
    newChild->SetOwner(nullptr);
  std::vector<Ref<IInterface>> dropped;
  Guard guard(Mutex());
  int32_t index = IndexOfChild(oldChild);
  if (index < 0) return;
  auto& items = children_->ItemsLocked();
  // Old's name leaves the index during the check, so New may carry the same name.
  Ref<IzbInterfacedObject> oldIndexed;
  AnsiString* oldName = NameSlot(*oldChild);
  if (oldName != nullptr && !oldName->empty()) {
    if (auto it = names_.find(*oldName); it != names_.end()) {
      oldIndexed = std::move(it->second);
      names_.erase(it);
    }
  }
  try {
    int32_t present = IndexOfChild(newChild);
    if (present >= 0) {
      Ref<IInterface> moved = std::move(items[present]);
      items.erase(items.begin() + present);
      // New goes directly before Old, which is removed afterwards. With A, B, C, replacing C by A:
      // index 2 drops to 1 once A is taken out, giving B, A, C and finally B, A.
      if (present < index) --index;
      items.insert(items.begin() + index, std::move(moved));
    } else {
      AddChildLocked(newChild, index);
    }
  } catch (...) {
    // AddChildLocked refuses a name held by a third child. Old is still in the list then, so
    // putting its entry back restores the index.
    if (oldIndexed) names_.emplace(*oldName, std::move(oldIndexed));
    throw;
  }
  if (oldIndexed) dropped.push_back(std::move(oldIndexed));
  RemoveChildLocked(Identity(oldChild.get()), dropped);
}

// The copy holds its own references, so callers can loop without the lock even if children are
// removed meanwhile.
std::vector<Ref<IInterface>> TzbCollection::Snapshot() {
  Guard guard(Mutex());
  return children_->ItemsLocked();
}

Ref<IzbList> TzbCollection::GetChildrenByType(const AnsiString& typeId) {
  Ref<TzbList> list = Construct<TzbList>();
  for (const auto& item : Snapshot()) {
    auto obj = Supports<IzbInterfacedObject>(item);
    if (obj && SameText(obj->GetTypeID(), typeId)) list->Add(item);
  }
  return list;
}

Ref<IzbInterfacedObject> TzbCollection::GetChild(int32_t index) {
  return Supports<IzbInterfacedObject>(children_->Get(index));
}

int32_t TzbCollection::ChildCount() { return children_->GetCount(); }

void TzbCollection::PropagateHook2() {
  Hook2();
  for (const auto& item : Snapshot()) {
    // A nested collection runs its own Hook2 inside PropagateHook2, so calling Hook2 on it here as
    // well would run it twice.
    if (auto collection = Supports<IzbCollection>(item))
      collection->PropagateHook2();
    else if (auto obj = Supports<IzbInterfacedObject>(item))
      obj->Hook2();
  }
}

void TzbCollection::RunHook1() {
  Hook1();
  CollectionHook();
}

void TzbCollection::Hook3() {
  for (const auto& item : Snapshot())
    if (auto obj = Supports<IzbInterfacedObject>(item)) obj->Hook3();
}

Ref<IzbList> TzbCollection::GetChildrenList() {
  Ref<TzbList> list = Construct<TzbList>();
  auto items = Snapshot();
  for (auto it = items.rbegin(); it != items.rend(); ++it) list->Add(*it);
  return list;
}

void TzbCollection::SortChildrenByName(const AnsiString& order) {
  Guard guard(Mutex());
  auto& items = children_->ItemsLocked();
  std::vector<Ref<IInterface>> sorted;
  // The map is already in name order, so no sort is needed. Indexed children are taken out of the
  // list and appended in map order: b, unnamed, A becomes unnamed, A, b for "asc".
  for (const auto& [name, child] : names_) sorted.emplace_back(Identity(child.get()));
  std::erase_if(items, [this](const Ref<IInterface>& item) {
    auto obj = Supports<IzbInterfacedObject>(item);
    AnsiString* name = NameSlot(*obj);
    if (name == nullptr || name->empty()) return false;
    auto it = names_.find(*name);
    return it != names_.end() && Identity(it->second.get()) == item.get();
  });
  if (SameText(order, "asc"))
    items.insert(items.end(), sorted.begin(), sorted.end());
  else
    items.insert(items.end(), sorted.rbegin(), sorted.rend());
}

void TzbCollection::WriteToStream(IQxDualStream& stream) {
  TzbNamedObject::WriteToStream(stream);
  WriteChildrenToStream(stream);
}

void TzbCollection::WriteChildrenToStream(IQxDualStream& stream) {
  // Count and loop use the same snapshot, so the written count matches the children that follow
  // even if another thread changes the collection.
  auto items = Snapshot();
  stream.WriteInteger(static_cast<int32_t>(items.size()));
  for (const auto& item : items) {
    auto obj = As<IzbInterfacedObject>(item);
    stream.WriteShortString(obj->GetTypeID());
    obj->WriteToStream(stream);
  }
}

void TzbCollection::ReadFromStream(IQxDualStream& stream) {
  TzbNamedObject::ReadFromStream(stream);
  // Own data is read first, so if that fails the present children are still there.
  RemoveAllChildren();
  ReadChildrenFromStream(stream);
}

void TzbCollection::ReadChildrenFromStream(IQxDualStream& stream) {
  // Each child takes at least its type ID's length byte and its revision byte.
  int32_t count = detail::ReadCount(stream, 2);
  Ref<IzbObjectFactory> factory = ObjectFactory();
  for (int32_t i = 0; i < count; ++i) {
    Ref<IzbInterfacedObject> child = factory->CreateByTypeID(stream.ReadShortString());
    if (!HoldsChildOfThisKind(*this, *child)) RaiseStreamReadError();
    // Added before it is read, so a name set during reading goes through RenameChild and is
    // checked against its siblings.
    AddChild(child);
    try {
      detail::ObjectNestingGuard nesting;
      child->ReadFromStream(stream);
    } catch (...) {
      RemoveChild(child);  // only children read in full stay
      throw;
    }
  }
}

void TzbCollection::SetAsStream(IQxDualStream& stream) {
  RemoveAllChildren();
  TzbNamedObject::SetAsStream(stream);
}

// ---- TzbTaggedObject

void TzbTaggedObject::DoOnConstruction() {
  TzbCollection::DoOnConstruction();
  tag_ = GetUniqueID();
}

void TzbTaggedObject::SetTag(const AnsiString& tag) {
  // The tag has its own mutex. FindChildByTag takes it while holding a collection lock, so code
  // holding this mutex must not go on to take a collection lock.
  std::lock_guard<std::mutex> guard(tagMutex_);
  tag_ = tag;
}

AnsiString TzbTaggedObject::GetTag() {
  std::lock_guard<std::mutex> guard(tagMutex_);
  return tag_;
}

Ref<IzbTaggedObject> TzbTaggedObject::FindChildByTag(const AnsiString& tag) {
  // Snapshot locks again, which the recursive mutex allows. Only direct children are searched, not
  // their descendants.
  Guard guard(Mutex());
  for (const auto& item : Snapshot()) {
    auto tagged = Supports<IzbTaggedObject>(item);
    if (tagged && tagged->GetTag() == tag) return tagged;
  }
  return nullptr;
}

void TzbTaggedObject::WriteSelfToStream(IQxDualStream& stream) {
  TzbCollection::WriteSelfToStream(stream);
  // The tag follows the parent's data and precedes the children; ReadSelfFromStream must keep that
  // order.
  stream.WriteShortString(GetTag());
}

void TzbTaggedObject::ReadSelfFromStream(IQxDualStream& stream, uint8_t revision) {
  TzbCollection::ReadSelfFromStream(stream, revision);
  // Replaces the ID made at construction, so a clone carries the same tag as its source.
  SetTag(stream.ReadShortString());
}

}  // namespace zb
