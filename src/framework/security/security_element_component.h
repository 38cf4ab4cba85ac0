#pragma once
// TqxSecElement: a non-visual component that a form places next to a control, menu item or
// dataset to put it under security. It answers, for the element it stands for, its type
// code, tag, states and the relations of those states to the contexts of its atom component,
// by the fixed rules of security_element_rules.h; the form may change states and relations
// through the events. The current state is only stored (and announced by OnSetState); the
// component does not propagate it.
//
// Published: AtomComponent (a component implementing ISecurityAtom; others are refused
// silently), ElementType, TypeString, ElementTag. The events are plain callables set in
// code: the component model has no method properties.
//
// The atom component is held with a counted reference, except when it is one of the
// element's owners (the usual case: the atom owns its element), where a counted reference
// would be a cycle; such an atom is answered only while it is still in the owner chain.
// One thread at a time, like every component.

#include <functional>
#include <string_view>

#include "classlib/component/component.h"
#include "classlib/component/published.h"
#include "framework/security/security_element_rules.h"
#include "framework/security/security_interfaces.h"

namespace qx {

ZB_DECLARE_ENUM_INFO(TqxElementType);

class TqxSecElement : public zb::TComponent, public virtual ISecurityElement {
  ZB_RTTI(TqxSecElement, zb::TComponent)
  ZB_INTERFACES(zb::TComponent, ISecurityElement)

 public:
  using TSetSecurityStateEvent = std::function<void(zb::TComponent& sender)>;
  using TGetElementStatesArrayEvent =
      std::function<void(ISecurityElement& sender, TElementStatesArray& states)>;
  using TGetAtomElementRelationsArrayEvent = std::function<void(
      ISecurityElement& sender, ISecurityAtom& atom, TAtomElementRelationsArray& relations)>;

  // The atom component, or nullptr.
  zb::TComponent* AtomComponent() const noexcept;
  // Takes a component that implements ISecurityAtom; nullptr clears; any other component is
  // refused and the previous value stays.
  void SetAtomComponent(zb::TComponent* component);
  TqxElementType ElementType() const noexcept { return elementType_; }
  // One of the five fixed types empties TypeString.
  void SetElementType(TqxElementType type);
  const AnsiString& TypeString() const noexcept { return typeString_; }
  // Makes the element otOther with this code.
  void SetTypeString(const AnsiString& code);
  const AnsiString& ElementTag() const noexcept { return elementTag_; }
  void SetElementTag(const AnsiString& tag);

  void SetOnSetState(TSetSecurityStateEvent handler) { onSetState_ = std::move(handler); }
  void SetOnGetStates(TGetElementStatesArrayEvent handler) { onGetStates_ = std::move(handler); }
  void SetOnGetRelations(TGetAtomElementRelationsArrayEvent handler) {
    onGetRelations_ = std::move(handler);
  }

  // ISecurityElement
  void Reserved() override {}
  zb::Ref<ISecurityAtom> GetAtom() override;
  // "M", "F", "S", "F" (a data field), "D", or TypeString for otOther.
  AnsiString GetElementTypeCode() override;
  AnsiString GetElementTag() override { return elementTag_; }
  // The states of the element type, then OnGetStates.
  void GetElementStates(TElementStatesArray& states) override;
  // Empty without an active atom (and then no event); else the relations of the element
  // type to the atom's type and contexts, then OnGetRelations.
  void GetAtomRelations(TAtomElementRelationsArray& relations) override;
  // Stores the state, then fires OnSetState.
  void SetElementState(const AnsiString& state) override;
  AnsiString GetElementState() override { return state_; }

  // After the inherited loading, an element without an atom takes its owner when the owner
  // implements ISecurityAtom.
  void Loaded() override;

  TqxSecElement() = default;  // for Construct only

 protected:
  ~TqxSecElement() override;

 private:
  // True when `component` is this element's owner, or its owner's, and so on.
  bool IsInOwnerChain(const zb::TComponent* component) const noexcept;

  // The atom when it is not one of the owners (counted), else nullptr.
  zb::Ref<zb::TComponent> atom_;
  // The atom when it is one of the owners (not counted; checked against the chain).
  zb::TComponent* ownerAtom_ = nullptr;
  TqxElementType elementType_ = TqxElementType::otMenu;
  AnsiString typeString_;
  AnsiString elementTag_;
  AnsiString state_;
  TSetSecurityStateEvent onSetState_;
  TGetElementStatesArrayEvent onGetStates_;
  TGetAtomElementRelationsArrayEvent onGetRelations_;
};

// The security element of `tag` among `component` itself and the components it owns (in
// order), or null. Tags are compared with every '&' removed and letter case counting.
zb::Ref<ISecurityElement> FindSecurityElement(zb::TComponent* component, std::string_view tag);

}  // namespace qx
