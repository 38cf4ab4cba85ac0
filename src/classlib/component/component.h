#pragma once
// TComponent: a persistent object with a name and an owner. The owner holds a reference to
// each component it owns (in order of insertion) and releases them when it goes, so an
// owned component lives at least as long as its owner keeps it; the component's back
// pointer to its owner counts nothing. Names are unique among the components of one owner
// (case ignored) and are identifiers or empty.
//
// Published: Name (written when not empty), Tag (default 0).
// Threads: one thread at a time, like every object of the model.

#include <cstdint>
#include <functional>
#include <vector>

#include "classlib/component/persistent.h"

namespace zb {

enum TComponentStateFlag : uint32_t {
  csLoading = 1,     // between the start of a read and Loaded
  csReading = 2,     // while its properties are being read
  csWriting = 4,     // while it is being written
  csDestroying = 8,  // while its owner releases it
  csDesigning = 16,  // at design time (never set by this library)
};

class TComponent : public TPersistent {
  ZB_RTTI(TComponent, TPersistent)

 public:
  // A new T owned by `owner` (may be null): constructed, then inserted into the owner.
  template <class T>
  static Ref<T> Create(TComponent* owner) {
    Ref<T> c = Construct<T>();
    if (owner) owner->InsertComponent(*c);
    return c;
  }

  TComponent* Owner() const noexcept { return owner_; }
  const AnsiString& Name() const noexcept { return name_; }
  // EComponentError "'<name>' is not a valid component name" for a non-identifier,
  // "A component named <name> already exists" for a name another component of the owner
  // has.
  // Virtual: some components keep a fixed name.
  virtual void SetName(const AnsiString& name);
  int32_t Tag() const noexcept { return tag_; }
  void SetTag(int32_t tag) noexcept { tag_ = tag; }

  int32_t ComponentCount() const noexcept { return int32_t(components_.size()); }
  // Borrowed; the owner keeps it alive.
  TComponent* Components(int32_t index) const;
  // The owned component of that name (case ignored), or nullptr.
  TComponent* FindComponent(std::string_view name) const noexcept;
  // Takes a reference to `component` and becomes its owner (leaving any former owner).
  void InsertComponent(TComponent& component);
  // Drops the reference this owner holds; the component has no owner afterwards.
  void RemoveComponent(TComponent& component);

  uint32_t ComponentState() const noexcept { return state_; }
  void SetComponentState(uint32_t flags, bool on) noexcept {
    state_ = on ? (state_ | flags) : (state_ & ~flags);
  }
  // Called once the component and its children have been read; clears csLoading.
  // Overrides call the parent's.
  virtual void Loaded();
  // The children written after this component's properties in the component form (none by
  // default; containers such as forms override it).
  virtual void GetChildren(const std::function<void(TComponent&)>& proc);

  TComponent() = default;  // for Construct only

 protected:
  ~TComponent() override;

 private:
  // True when `name` is free among the owner's components (other than this one).
  bool NameIsFree(const AnsiString& name) const noexcept;

  TComponent* owner_ = nullptr;
  AnsiString name_;
  int32_t tag_ = 0;
  uint32_t state_ = 0;
  std::vector<Ref<TComponent>> components_;
};

// True for "" and for identifiers (a letter or "_", then letters, digits and "_").
bool IsValidIdent(std::string_view name) noexcept;

}  // namespace zb
