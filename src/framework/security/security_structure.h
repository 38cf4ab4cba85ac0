#pragma once
// TqxSecurityStructure: one security structure with its current contexts as an object of
// the object model (type ID "SecStructureLegacy"), as the security service returns and
// accepts it.
//
// Own data after the revision byte (0): the structure form, then the rights form, both
// without groups (security_collections.h). Reading replaces the held collection with a new
// one that owns its atoms and applies the rights to it.
//
// The object owns its atom collection: an empty one from construction on, none after a
// read that failed in the structure form (written then as an empty structure). No lock: one
// thread at a time.

#include <memory>

#include "classlib/object/interfaced_object.h"
#include "framework/security/security_collections.h"

namespace qx {

class IqxSecurityStructure : public virtual zb::IInterface {
 public:
  ZB_IID("{D9F09889-71EA-46E9-B345-D162D4570AC8}");
  // The held collection (borrowed; the structure owns it), nullptr when it holds none.
  virtual TSecurityAtomCollection* GetAtoms() = 0;
  // The structure takes the given collection; the one it held goes back to the caller.
  virtual std::unique_ptr<TSecurityAtomCollection> SetAtoms(
      std::unique_ptr<TSecurityAtomCollection> atoms) = 0;
  // Always an empty interface.
  virtual zb::Ref<zb::IInterface> GetReserved() = 0;
};

class TqxSecurityStructure : public zb::TzbInterfacedObject, public virtual IqxSecurityStructure {
  ZB_INTERFACES(zb::TzbInterfacedObject, IqxSecurityStructure)
  ZB_CLASS(TqxSecurityStructure, zb::TzbInterfacedObject, "SecStructureLegacy")

 public:
  TqxSecurityStructure();
  ~TqxSecurityStructure() override;
  void DoOnConstruction() override;

  TSecurityAtomCollection* GetAtoms() override { return atoms_.get(); }
  std::unique_ptr<TSecurityAtomCollection> SetAtoms(
      std::unique_ptr<TSecurityAtomCollection> atoms) override;
  zb::Ref<zb::IInterface> GetReserved() override { return nullptr; }

 protected:
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;

 private:
  std::unique_ptr<TSecurityAtomCollection> atoms_;
};

// Start-up: registers the security structure with the object factory (so that a structure
// arriving in a reply is rebuilt as its class) and the security element component with the
// class registry. Shut-down undoes both. Idempotent.
void RegisterSecurityClasses();
void UnregisterSecurityClasses();

}  // namespace qx
