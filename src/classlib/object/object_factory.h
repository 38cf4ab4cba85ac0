#pragma once
// The process-wide object factory: turns a type ID found in a stream, or an interface ID,
// into a new object of the registered class.

#include <memory>
#include <vector>

#include "classlib/object/interfaced_object.h"

namespace zb {

class IzbObjectFactory : public virtual IInterface {
 public:
  ZB_IID("{DD665F27-47FF-408D-B0CC-349B25EDBFAA}");
  // Class arguments may be nullptr (then the call does nothing).
  virtual void RegisterInterface(const Guid& iid, const ClassInfo* cls) = 0;
  virtual void RegisterObjectType(const ClassInfo* cls) = 0;
  virtual void RegisterObjectTypes(const std::vector<const ClassInfo*>& classes) = 0;
  virtual void UnregisterInterface(const Guid& iid) = 0;
  virtual void UnregisterObjectType(const ClassInfo* cls) = 0;
  virtual void UnregisterObjectTypes(const std::vector<const ClassInfo*>& classes) = 0;
  virtual void UnregisterObjectTypeByName(const AnsiString& typeId) = 0;
  // A new object of the class registered for `iid`, as its identity (it supports `iid`).
  virtual Ref<IInterface> CreateByInterface(const Guid& iid) = 0;
  // A new object of the class registered for `typeId` (found without regard to case).
  virtual Ref<IzbInterfacedObject> CreateByTypeID(const AnsiString& typeId) = 0;

  template <class I>
  Ref<I> CreateByInterface() {
    return As<I>(CreateByInterface(I::IID));
  }
};

// Two tables (interfaces in order of first registration; type IDs sorted without regard to
// case) under one reentrant lock, which is never held while an object is built, so a
// construction hook may use the factory itself. Any thread may register, unregister and
// create.
class TzbObjectFactory : public TzbInterfacedObject, public virtual IzbObjectFactory {
  ZB_INTERFACES(TzbInterfacedObject, IzbObjectFactory)
  ZB_CLASS(TzbObjectFactory, TzbInterfacedObject, "ObjectFactory")

 public:
  TzbObjectFactory();
  ~TzbObjectFactory() override;

  void RegisterInterface(const Guid& iid, const ClassInfo* cls) override;
  void RegisterObjectType(const ClassInfo* cls) override;
  void RegisterObjectTypes(const std::vector<const ClassInfo*>& classes) override;
  void UnregisterInterface(const Guid& iid) override;
  void UnregisterObjectType(const ClassInfo* cls) override;
  void UnregisterObjectTypes(const std::vector<const ClassInfo*>& classes) override;
  void UnregisterObjectTypeByName(const AnsiString& typeId) override;
  Ref<IInterface> CreateByInterface(const Guid& iid) override;
  Ref<IzbInterfacedObject> CreateByTypeID(const AnsiString& typeId) override;
  using IzbObjectFactory::CreateByInterface;

  void DoOnConstruction() override;

 private:
  struct Tables;
  std::unique_ptr<Tables> tables_;  // built by the construction hook
};

// The process-wide factory (another counted reference on every call). Made on first use if
// start-up has not made it yet.
Ref<IzbObjectFactory> ObjectFactory();

// Start-up: makes the process-wide factory and registers the class library's eleven base
// classes in their fixed order. Shut-down: drops the global reference. Both idempotent.
void InitObjectFactory();
void FiniObjectFactory();

}  // namespace zb
