/*
 * Streams a security structure as the base object's data, then its atoms, then their current
 * contexts, and registers the classes involved. Writing and reading must keep this same order,
 * because the contexts are applied to the atoms just read.
 */
#include "framework/security/security_structure.h"

#include "classlib/component/class_registry.h"
#include "classlib/object/object_factory.h"
#include "framework/security/security_element_component.h"

namespace qx {

TqxSecurityStructure::TqxSecurityStructure() = default;

void TqxSecurityStructure::DoOnConstruction() {
  zb::TzbInterfacedObject::DoOnConstruction();
  atoms_ = std::make_unique<TSecurityAtomCollection>(true);
}

TqxSecurityStructure::~TqxSecurityStructure() = default;

std::unique_ptr<TSecurityAtomCollection> TqxSecurityStructure::SetAtoms(
    std::unique_ptr<TSecurityAtomCollection> atoms) {
  // After the swap the parameter holds the former collection, which the return hands to the
  // caller. Passing null leaves the structure without one.
  std::swap(atoms, atoms_);
  return atoms;
}

void TqxSecurityStructure::WriteSelfToStream(zb::IQxDualStream& stream) {
  zb::TzbInterfacedObject::WriteSelfToStream(stream);
  zb::TStream& raw = stream.RealStream();
  // The collection can be null after SetAtoms(nullptr) or a failed read. The empty one made here
  // is kept, so writing can change what GetAtoms returns.
  if (atoms_ == nullptr) atoms_ = std::make_unique<TSecurityAtomCollection>(true);
  atoms_->WriteToStream(raw, nullptr);
  atoms_->WriteCurrentContexts(raw, nullptr);
}

void TqxSecurityStructure::ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) {
  zb::TzbInterfacedObject::ReadSelfFromStream(stream, revision);
  zb::TStream& raw = stream.RealStream();
  // The held collection goes first; after a failed read the structure holds none, or the
  // new one with the levels set so far.
  atoms_.reset();
  atoms_ = TSecurityAtomCollection::CreateFromStream(raw, true);
  atoms_->ReadCurrentContexts(raw, nullptr);
}

void RegisterSecurityClasses() {
  zb::ObjectFactory()->RegisterObjectType(&TqxSecurityStructure::ClassType());
  zb::RegisterClasses({&TqxSecElement::StaticClass()});
}

void UnregisterSecurityClasses() {
  // Keep these two classes matched with RegisterSecurityClasses.
  zb::ObjectFactory()->UnregisterObjectType(&TqxSecurityStructure::ClassType());
  zb::UnRegisterClasses({&TqxSecElement::StaticClass()});
}

}  // namespace qx
