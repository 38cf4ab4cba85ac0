#pragma once
// Named objects and collections: TzbNamedObject, TzbCollection (children with unique
// case-insensitive names, a name index, one reentrant lock, children in the stream form)
// and TzbTaggedObject (a collection with a unique tag).

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "classlib/object/list.h"

namespace zb {

class IzbNamedObject : public virtual IzbInterfacedObject {
 public:
  ZB_IID("{7A071AD7-80F0-4013-866C-53A1C3022EC0}");
  virtual AnsiString GetName() = 0;
  virtual void SetName(const AnsiString& name) = 0;
};

class IzbCollection : public virtual IzbNamedObject {
 public:
  ZB_IID("{75D35FB4-E13E-490A-85B1-9F2B0F7D4D2B}");
  // Index of the child (its present index when it is already a child).
  virtual int32_t AddChild(const Ref<IzbInterfacedObject>& child) = 0;
  virtual void RemoveChild(const Ref<IzbInterfacedObject>& child) = 0;
  virtual void RemoveAllChildren() = 0;
  virtual int32_t IndexOfChild(const Ref<IzbInterfacedObject>& child) = 0;
  virtual int32_t IndexOfChildByName(const AnsiString& name) = 0;
  virtual void ReplaceChild(const Ref<IzbInterfacedObject>& oldChild,
                            const Ref<IzbInterfacedObject>& newChild) = 0;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  // Without regard to case; nil for an empty name or none.
  virtual Ref<IzbNamedObject> FindChildByName(const AnsiString& name) = 0;
  // A snapshot of the children of that type ID (without regard to case), in child order.
  virtual Ref<IzbList> GetChildrenByType(const AnsiString& typeId) = 0;
  virtual Ref<IzbInterfacedObject> GetChild(int32_t index) = 0;
  virtual int32_t ChildCount() = 0;
  virtual void PropagateHook2() = 0;
  virtual void RunHook1() = 0;
  virtual void CollectionHook() = 0;
  // A snapshot of all children, last child first.
  virtual Ref<IzbList> GetChildrenList() = 0;
  // "asc" (any case) ascending by name, anything else descending; unnamed children first.
  virtual void SortChildrenByName(const AnsiString& order) = 0;
};

class IzbTaggedObject : public virtual IzbCollection {
 public:
  ZB_IID("{BFD2C4E1-F2A0-4ED7-8524-9998A4264CDD}");
  virtual void SetTag(const AnsiString& tag) = 0;
  virtual AnsiString GetTag() = 0;
  // The first child (child order) that is a tagged object with exactly this tag.
  virtual Ref<IzbTaggedObject> FindChildByTag(const AnsiString& tag) = 0;
};

// An object with a name. While owned, its name is read and changed under the owning
// collection's lock so that the collection's name index stays right. The name is not
// part of the stream form.
class TzbNamedObject : public TzbInterfacedObject, public virtual IzbNamedObject {
  ZB_INTERFACES(TzbInterfacedObject, IzbNamedObject)
  ZB_CLASS(TzbNamedObject, TzbInterfacedObject, "N")

 public:
  bool HasName() const override { return true; }
  AnsiString GetName() override;
  // Unowned: stores the name. Owned: the collection's rename rules (uniqueness,
  // CheckChildName; a change of case only does nothing).
  void SetName(const AnsiString& name) override;

 private:
  friend class TzbCollection;
  AnsiString* NameStorage() noexcept override { return &name_; }
  AnsiString name_;
};

// Holds counted references to its children (and one more per named child in the name
// index); each child's owner points back without counting. One reentrant lock per
// collection guards the children, the name index and the children's names; every
// operation takes it itself, Lock/Unlock make several calls atomic. Removing a child
// releases the collection's references (the child dies when nothing else holds it).
class TzbCollection : public TzbNamedObject, public virtual IzbCollection {
  ZB_INTERFACES(TzbNamedObject, IzbCollection)
  ZB_CLASS(TzbCollection, TzbNamedObject, "C")

 public:
  ~TzbCollection() override;
  void DoOnConstruction() override;

  int32_t AddChild(const Ref<IzbInterfacedObject>& child) override;
  void RemoveChild(const Ref<IzbInterfacedObject>& child) override;
  void RemoveAllChildren() override;
  int32_t IndexOfChild(const Ref<IzbInterfacedObject>& child) override;
  int32_t IndexOfChildByName(const AnsiString& name) override;
  void ReplaceChild(const Ref<IzbInterfacedObject>& oldChild,
                    const Ref<IzbInterfacedObject>& newChild) override;
  void Lock() override { children_->Lock(); }
  void Unlock() override { children_->Unlock(); }
  Ref<IzbNamedObject> FindChildByName(const AnsiString& name) override;
  Ref<IzbList> GetChildrenByType(const AnsiString& typeId) override;
  Ref<IzbInterfacedObject> GetChild(int32_t index) override;
  int32_t ChildCount() override;
  void PropagateHook2() override;
  void RunHook1() override;
  void CollectionHook() override {}
  Ref<IzbList> GetChildrenList() override;
  void SortChildrenByName(const AnsiString& order) override;

  void WriteToStream(IQxDualStream& stream) override;
  void ReadFromStream(IQxDualStream& stream) override;
  // Removes all children first (also when the type check then fails).
  void SetAsStream(IQxDualStream& stream) override;
  void Hook3() override;

  // Whether a name is acceptable when a child is renamed; true here.
  virtual bool CheckChildName(const AnsiString& name);

 protected:
  virtual void WriteChildrenToStream(IQxDualStream& stream);
  virtual void ReadChildrenFromStream(IQxDualStream& stream);

  std::recursive_mutex& Mutex() noexcept { return children_->Mutex(); }
  // A snapshot of the children in child order.
  std::vector<Ref<IInterface>> Snapshot();

 private:
  friend class TzbNamedObject;
  struct NameLess {
    bool operator()(const AnsiString& a, const AnsiString& b) const noexcept;
  };
  using NameIndex = std::map<AnsiString, Ref<IzbInterfacedObject>, NameLess>;

  // The stored name of a child that has one (HasName), else nullptr.
  static AnsiString* NameSlot(IzbInterfacedObject& child);
  // Renames an owned child under the lock; false when the child is no longer ours.
  bool RenameChild(TzbNamedObject& child, const AnsiString& name);
  // Checks the name, appends (or inserts at `position`) and indexes; the lock is held.
  int32_t AddChildLocked(const Ref<IzbInterfacedObject>& child, int32_t position);
  // Removes the child (when it is one); the collection's references go to `dropped`, to be
  // released after the lock.
  void RemoveChildLocked(IInterface* child, std::vector<Ref<IInterface>>& dropped);

  Ref<TzbList> children_;
  NameIndex names_;
};

// A collection with a tag: a new unique ID (32 hex digits) from the construction hook;
// the stream form keeps the stored tag.
class TzbTaggedObject : public TzbCollection, public virtual IzbTaggedObject {
  ZB_INTERFACES(TzbCollection, IzbTaggedObject)
  ZB_CLASS(TzbTaggedObject, TzbCollection, "T")

 public:
  void DoOnConstruction() override;
  void SetTag(const AnsiString& tag) override;
  AnsiString GetTag() override;
  Ref<IzbTaggedObject> FindChildByTag(const AnsiString& tag) override;

 protected:
  void WriteSelfToStream(IQxDualStream& stream) override;
  void ReadSelfFromStream(IQxDualStream& stream, uint8_t revision) override;

 private:
  std::mutex tagMutex_;
  AnsiString tag_;
};

}  // namespace zb
