#pragma once
// The base of the serialisable object model: TzbInterfacedObject / IzbInterfacedObject,
// and class references (ClassInfo) through which the object factory and Clone build
// objects of a class known only at run time.
//
// A class of the model declares itself with ZB_CLASS(Cls, Parent, TypeID) and lists the
// interfaces it adds with ZB_INTERFACES(Parent, I...). Serialisable classes override
// exactly WriteSelfToStream, ReadSelfFromStream (parent first) and give their type ID in
// ZB_CLASS; internals are built in DoOnConstruction, never in a constructor.

#include <atomic>
#include <cstdint>
#include <string_view>

#include "classlib/base/ansi_text.h"
#include "classlib/base/exception.h"
#include "classlib/base/interface.h"
#include "classlib/stream/dual_stream.h"

namespace zb {

class IzbCollection;
class IzbInterfacedObject;
class TzbInterfacedObject;
class TzbCollection;

// A class reference of the object model: what a class can do without an object.
// One static instance per class, made by ZB_CLASS; never copied, compared by address.
struct ClassInfo {
  const char* name;                      // "TzbCollection"
  const ClassInfo* parent;               // nullptr for TzbInterfacedObject
  AnsiString (*typeId)();                // the class-level type ID ("C")
  Ref<IzbInterfacedObject> (*create)();  // two-phase construction, no arguments
  bool (*supports)(const Guid& iid) noexcept;

  AnsiString TypeID() const { return typeId(); }
  Ref<IzbInterfacedObject> Create() const;
  bool Supports(const Guid& iid) const noexcept { return supports(iid); }
  // True for this class and every class derived from `base`.
  bool InheritsFrom(const ClassInfo& base) const noexcept;
};

namespace detail {
template <class T>
Ref<IzbInterfacedObject> CreateInstance() {
  return Construct<T>();
}
}  // namespace detail

// Inside a class of the model: its class reference, class-level type ID and the virtual
// accessor. TypeIdExpr is any expression giving the type ID (a literal, or Parent::TypeID()
// for a class that keeps its parent's).
#define ZB_CLASS(Cls, Parent, TypeIdExpr)                                                       \
 public:                                                                                        \
  static ::zb::AnsiString TypeID() { return TypeIdExpr; }                                       \
  static const ::zb::ClassInfo& ClassType() noexcept {                                          \
    static const ::zb::ClassInfo info{#Cls, &Parent::ClassType(), &Cls::TypeID,                 \
                                      &::zb::detail::CreateInstance<Cls>, &Cls::ClassSupports}; \
    return info;                                                                                \
  }                                                                                             \
  const ::zb::ClassInfo& GetClass() const noexcept override { return ClassType(); }

// The interface of every object of the model.
class IzbInterfacedObject : public virtual IInterface {
 public:
  ZB_IID("{0939F3AF-401F-4D9F-816C-344635985994}");
  virtual AnsiString GetTypeID() const = 0;
  virtual uint8_t GetRevision() const = 0;
  // The object behind the interface; borrowed, adds no reference.
  virtual TzbInterfacedObject* GetImplementation() noexcept = 0;
  virtual bool HasName() const = 0;
  // The plain form at the stream's position: revision byte, own data (children).
  virtual void WriteToStream(IQxDualStream& stream) = 0;
  virtual void ReadFromStream(IQxDualStream& stream) = 0;
  // A new object of the same class with the same data (through the self-describing form).
  virtual Ref<IzbInterfacedObject> Clone() = 0;
  // A new stream holding the self-describing form, positioned after the data.
  virtual Ref<IQxDualStream> GetAsStream() = 0;
  // Rewinds `stream` and replaces this object's data with the self-describing form in it.
  virtual void SetAsStream(IQxDualStream& stream) = 0;
  virtual void Hook1() = 0;
  virtual void Hook2() = 0;
  virtual void Hook3() = 0;
  virtual Ref<IzbCollection> GetOwner() = 0;
  virtual void SetOwner(const Ref<IzbCollection>& owner) = 0;
};

// Base of every serialisable object. Reference counted (atomic); optionally owned by one
// collection through a non-counting back pointer that is read with a try-add-ref, so it
// never resurrects a collection being destroyed. Nothing but the count and the owner is
// locked here: the owning collection's lock guards membership and names.
class TzbInterfacedObject : public TInterfacedObject, public virtual IzbInterfacedObject {
  ZB_INTERFACES(TInterfacedObject, IzbInterfacedObject)

 public:
  static AnsiString TypeID() { return "O"; }
  static const ClassInfo& ClassType() noexcept;
  virtual const ClassInfo& GetClass() const noexcept { return ClassType(); }
  const char* ClassName() const noexcept { return GetClass().name; }

  virtual uint8_t Revision() const { return 0; }

  AnsiString GetTypeID() const override { return GetClass().TypeID(); }
  uint8_t GetRevision() const override { return Revision(); }
  TzbInterfacedObject* GetImplementation() noexcept override { return this; }
  bool HasName() const override { return false; }
  void WriteToStream(IQxDualStream& stream) override;
  void ReadFromStream(IQxDualStream& stream) override;
  Ref<IzbInterfacedObject> Clone() override;
  Ref<IQxDualStream> GetAsStream() override;
  void SetAsStream(IQxDualStream& stream) override;
  void Hook1() override {}
  void Hook2() override {}
  void Hook3() override {}
  Ref<IzbCollection> GetOwner() override;
  void SetOwner(const Ref<IzbCollection>& owner) override;

  // The owning collection as a borrowed pointer (may be dying; use GetOwner to hold it).
  TzbCollection* OwnerPointer() const noexcept { return owner_.load(std::memory_order_acquire); }
  // GetOwner as the collection object itself (counted), or null.
  Ref<TzbCollection> OwnerCollection();

 public:
  TzbInterfacedObject() = default;  // for Construct only

 protected:
  ~TzbInterfacedObject() override = default;

  // The class's own data; overrides call the parent's first.
  virtual void WriteSelfToStream(IQxDualStream& stream);
  virtual void ReadSelfFromStream(IQxDualStream& stream, uint8_t revision);
  // Fails with "Stream data and object are not compatible..." when the stored type ID is
  // not this class's own (compared with regard to case); reads nothing else.
  void CheckStoredTypeID(IQxDualStream& stream);

 private:
  friend class TzbCollection;
  // Only the owning collection changes the back pointer, under its lock.
  void StoreOwner(TzbCollection* owner) noexcept;
  // The name a collection indexes the object by (named objects), else null.
  virtual AnsiString* NameStorage() noexcept { return nullptr; }

  std::atomic<TzbCollection*> owner_{nullptr};
};

// TzbInterfacedObject.CreateWithOwner: builds T, then moves it into `owner`.
template <class T>
Ref<T> CreateWithOwner(const Ref<IzbCollection>& owner) {
  Ref<T> obj = Construct<T>();
  obj->SetOwner(owner);
  return obj;
}

namespace detail {
// Bounds the nesting of objects read from a stream (children, object values, list items):
// past the limit a read raises "Stream read error" instead of exhausting the stack.
class ObjectNestingGuard {
 public:
  static constexpr int kMaxDepth = 256;
  ObjectNestingGuard();
  ~ObjectNestingGuard();
  ZB_DISALLOW_COPY(ObjectNestingGuard);
};

// Bytes left after the stream's position.
int64_t BytesLeft(IQxDualStream& stream);
// Reads an int32 count of items that take at least `minItemBytes` each; a negative count or
// one the remaining bytes cannot hold raises "Stream read error".
int32_t ReadCount(IQxDualStream& stream, int32_t minItemBytes);
}  // namespace detail

}  // namespace zb
