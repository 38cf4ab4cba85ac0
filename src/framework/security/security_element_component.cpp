/*
 * Keeps an element's type, tag, state and atom component, and answers security queries from them.
 * The atom is set in code or taken from the owner in Loaded. GetAtomRelations asks it for its type
 * code and contexts, runs the fixed rules over them and lets the handler change the result. The
 * setters keep the type and the type text in step, and cut the texts they take to the short-string
 * length.
 */
#include "framework/security/security_element_component.h"

#include "framework/security/security_stream_io.h"

namespace qx {

ZB_DEFINE_ENUM_INFO(TqxElementType, "otMenu", "otFunction", "otScreen", "otDataField", "otDataset",
                    "otOther")

ZB_PUBLISHED(TqxSecElement, zb::TComponent,
             zb::Published("AtomComponent", &TqxSecElement::AtomComponent,
                           &TqxSecElement::SetAtomComponent),
             zb::Published("ElementType", &TqxSecElement::ElementType,
                           &TqxSecElement::SetElementType),
             zb::Published("TypeString", &TqxSecElement::TypeString, &TqxSecElement::SetTypeString),
             zb::Published("ElementTag", &TqxSecElement::ElementTag, &TqxSecElement::SetElementTag))

namespace {
// A text of 300 characters keeps its first 255; a shorter one is returned unchanged.
AnsiString ShortText(const AnsiString& text) {
  return text.size() > TShortStringField::kMaxLength ? text.substr(0, TShortStringField::kMaxLength)
                                                     : text;
}
}  // namespace

TqxSecElement::~TqxSecElement() = default;

// The walk starts at the owner, so a component is not in its own chain. Only addresses are
// compared and `component` is never dereferenced, which lets AtomComponent test an uncounted
// pointer that may have left the chain.
bool TqxSecElement::IsInOwnerChain(const zb::TComponent* component) const noexcept {
  for (const zb::TComponent* owner = Owner(); owner != nullptr; owner = owner->Owner())
    if (owner == component) return true;
  return false;
}

zb::TComponent* TqxSecElement::AtomComponent() const noexcept {
  if (atom_) return atom_.get();
  return ownerAtom_ != nullptr && IsInOwnerChain(ownerAtom_) ? ownerAtom_ : nullptr;
}

void TqxSecElement::SetAtomComponent(zb::TComponent* component) {
  // The refusal comes before the fields are cleared; the other way round, a refused component
  // would wipe the atom already set.
  if (component != nullptr && !zb::Supports<ISecurityAtom>(component)) return;
  atom_ = nullptr;
  ownerAtom_ = nullptr;
  if (component == nullptr) return;
  if (IsInOwnerChain(component))
    ownerAtom_ = component;
  else
    atom_ = zb::Ref<zb::TComponent>(component);
}

void TqxSecElement::SetElementType(TqxElementType type) {
  elementType_ = type;
  // Keeps the type text to otOther alone: after SetTypeString("X"), choosing otScreen drops "X",
  // while choosing otOther leaves it.
  if (type != TqxElementType::otOther) typeString_.clear();
}

void TqxSecElement::SetTypeString(const AnsiString& code) {
  typeString_ = ShortText(code);
  elementType_ = TqxElementType::otOther;
}

void TqxSecElement::SetElementTag(const AnsiString& tag) { elementTag_ = ShortText(tag); }

zb::Ref<ISecurityAtom> TqxSecElement::GetAtom() {
  return zb::Supports<ISecurityAtom>(AtomComponent());
}

AnsiString TqxSecElement::GetElementTypeCode() {
  return ElementTypeCode(elementType_, typeString_);
}

void TqxSecElement::GetElementStates(TElementStatesArray& states) {
  FillElementStates(elementType_, states);
  // The handler runs last, so it can add to or remove from the fixed states. For otOther the fixed
  // list is empty and the handler is the only source of states.
  if (onGetStates_) onGetStates_(*this, states);
}

void TqxSecElement::GetAtomRelations(TAtomElementRelationsArray& relations) {
  // Cleared before the early return, so a caller's old entries do not survive when there is no
  // active atom.
  relations.clear();
  zb::Ref<ISecurityAtom> atom = GetAtom();
  if (!atom || !atom->IsAtomActive()) return;
  TAtomContextRecordArray contexts;
  atom->GetAtomContexts(contexts);
  FillAtomRelations(elementType_, atom->GetAtomTypeCode(), contexts, relations);
  if (onGetRelations_) onGetRelations_(*this, *atom, relations);
}

void TqxSecElement::SetElementState(const AnsiString& state) {
  // The text is not checked against GetElementStates. It is stored before the handler runs, so
  // GetElementState already answers the new value there, and setting the same state again fires
  // the event again.
  state_ = ShortText(state);
  if (onSetState_) onSetState_(*this);
}

void TqxSecElement::Loaded() {
  zb::TComponent::Loaded();
  // No test of the owner is needed here: SetAtomComponent refuses one that is not an atom and the
  // element stays without.
  if (AtomComponent() == nullptr && Owner() != nullptr) SetAtomComponent(Owner());
}

zb::Ref<ISecurityElement> FindSecurityElement(zb::TComponent* component, std::string_view tag) {
  if (component == nullptr) return nullptr;
  const AnsiString wanted = detail::StripAmpersands(tag);
  auto matches = [&wanted](zb::TComponent* c) -> zb::Ref<ISecurityElement> {
    zb::Ref<ISecurityElement> element = zb::Supports<ISecurityElement>(c);
    if (element && detail::StripAmpersands(element->GetElementTag()) == wanted) return element;
    return nullptr;
  };
  if (zb::Ref<ISecurityElement> self = matches(component)) return self;
  // Only directly owned components are searched, not what they own in turn; with duplicate tags
  // the first one wins.
  for (int32_t i = 0; i < component->ComponentCount(); ++i)
    if (zb::Ref<ISecurityElement> owned = matches(component->Components(i))) return owned;
  return nullptr;
}

}  // namespace qx
