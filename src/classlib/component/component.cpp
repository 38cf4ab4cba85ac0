/*
 * Keeps the ownership tree of components: the owner's list holds counted references, while each
 * owned component points back without counting. InsertComponent and RemoveComponent change both
 * sides together, and the destructor clears the back pointers before it drops the references.
 * Names are checked on two paths: SetName tests the siblings of a component that has an owner, and
 * InsertComponent tests one that arrives with a name.
 */
#include "classlib/component/component.h"

#include <algorithm>

#include "classlib/component/published.h"

namespace zb {

ZB_PUBLISHED(TComponent, TPersistent, Published("Name", &TComponent::Name, &TComponent::SetName),
             Published("Tag", &TComponent::Tag, &TComponent::SetTag).Default(0))

bool IsValidIdent(std::string_view name) noexcept {
  auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  for (size_t i = 0; i < name.size(); ++i)
    if (!alpha(name[i]) && !(i > 0 && name[i] >= '0' && name[i] <= '9')) return false;
  return true;
}

TComponent::~TComponent() {
  // Owned components lose their owner before the references go.
  std::vector<Ref<TComponent>> owned = std::move(components_);
  // A component that is still referenced elsewhere survives this loop, so it must not keep a
  // pointer to the dying owner.
  for (const Ref<TComponent>& c : owned) {
    c->SetComponentState(csDestroying, true);
    c->owner_ = nullptr;
  }
}

bool TComponent::NameIsFree(const AnsiString& name) const noexcept {
  if (!owner_ || name.empty()) return true;
  for (const Ref<TComponent>& c : owner_->components_)
    if (c.get() != this && SameText(c->name_, name)) return false;
  return true;
}

void TComponent::SetName(const AnsiString& name) {
  if (name == name_) return;
  if (!IsValidIdent(name)) throw EComponentError("'" + name + "' is not a valid component name");
  if (!NameIsFree(name)) throw EComponentError("A component named " + name + " already exists");
  name_ = name;
}

TComponent* TComponent::Components(int32_t index) const {
  if (index < 0 || index >= ComponentCount())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return components_[size_t(index)].get();
}

TComponent* TComponent::FindComponent(std::string_view name) const noexcept {
  if (name.empty()) return nullptr;
  for (const Ref<TComponent>& c : components_)
    if (SameText(c->name_, name)) return c.get();
  return nullptr;
}

void TComponent::InsertComponent(TComponent& component) {
  if (component.owner_ == this) return;
  // The clash test comes before the former owner lets go, so a refused component stays where it
  // was.
  if (!component.name_.empty() && FindComponent(component.name_))
    throw EComponentError("A component named " + component.name_ + " already exists");
  // This reference keeps the component alive while its former owner drops what may be the last
  // one.
  Ref<TComponent> keep(&component);
  if (component.owner_) component.owner_->RemoveComponent(component);
  components_.push_back(keep);
  component.owner_ = this;
}

void TComponent::RemoveComponent(TComponent& component) {
  auto it = std::find_if(components_.begin(), components_.end(),
                         [&](const Ref<TComponent>& c) { return c.get() == &component; });
  if (it == components_.end()) return;
  // Moved out before the erase, because owner_ is still written after the slot is gone.
  Ref<TComponent> keep = std::move(*it);
  components_.erase(it);
  component.owner_ = nullptr;
}

void TComponent::Loaded() { SetComponentState(csLoading, false); }

void TComponent::GetChildren(const std::function<void(TComponent&)>&) {}

}  // namespace zb
