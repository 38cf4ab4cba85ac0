#pragma once
// The security atom of one top-level menu of the main window: type "M", tag and caption
// the menu's name, two contexts ("N" disabled, "Y" enabled). The window owns one atom per
// menu, each owning the menu's security element.
//
// Threads: main (user-interface) thread only.

#include "classlib/component/component.h"
#include "framework/security/security_interfaces.h"

namespace qx {

class TMenuSecAtom : public zb::TComponent, public virtual ISecurityAtom {
  ZB_RTTI(TMenuSecAtom, zb::TComponent)
  ZB_INTERFACES(zb::TComponent, ISecurityAtom)

 public:
  const AnsiString& MenuName() const noexcept { return menuName_; }
  void SetMenuName(const AnsiString& name) { menuName_ = name; }

  // ISecurityAtom
  void Reserved() override {}
  bool IsAtomActive() override { return true; }
  AnsiString GetAtomTypeCode() override { return "M"; }
  // Both cut at 255 characters.
  AnsiString GetAtomTag() override;
  AnsiString GetAtomCaption() override;
  void GetAtomContexts(TAtomContextRecordArray& contexts) override;

  TMenuSecAtom() = default;  // for Construct only

 private:
  AnsiString menuName_;
};

// The atom of `menuName` owned by `mainWindow` (found by its component name); made with
// its security element (atom component the atom, tag the menu name, type otMenu) when
// there is none.
zb::TComponent* FindOrCreateMenuAtom(const AnsiString& menuName, zb::TComponent& mainWindow);

}  // namespace qx
