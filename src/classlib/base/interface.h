#pragma once
// The object model of the whole code base: reference-counted interfaces.
//
// - Every interface is an abstract class that derives *virtually* from IInterface (and
//   virtually from its parent interfaces), so an object has exactly one IInterface
//   subobject: its identity.
// - Objects are held by Ref<I>, an intrusive smart pointer, and freed with their last
//   reference. Raw pointers are used only for non-counting back pointers.
// - Objects are born only through Construct<T>() (two-phase construction: the C++
//   constructor sets member defaults, then the virtual DoOnConstruction hook runs on the
//   finished object with the count held at 1, so the hook may take and drop references
//   to `this`).
// - Supports<I>(x) queries an interface by GUID (null when unsupported); As<I>(x) raises
//   EIntfCastError "Interface not supported".

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>  // declares std::hash, specialised below
#include <type_traits>
#include <utility>

#include "classlib/base/guid.h"

namespace zb {

#define ZB_DISALLOW_COPY(Cls) \
  Cls(const Cls&) = delete;   \
  Cls& operator=(const Cls&) = delete

// Declares the interface ID inside an interface class.
#define ZB_IID(text) static constexpr ::zb::Guid IID = ::zb::Guid::Parse(text)

class IInterface {
 public:
  ZB_IID("{00000000-0000-0000-C000-000000000046}");
  virtual int32_t AddRef() noexcept = 0;
  virtual int32_t Release() noexcept = 0;
  // Returns the subobject that implements `iid` (cast to void*), or nullptr. Adds no reference.
  virtual void* QueryInterface(const Guid& iid) noexcept = 0;

 protected:
  virtual ~IInterface() = default;
};

template <class T>
class Ref {
 public:
  Ref() noexcept = default;
  Ref(std::nullptr_t) noexcept {}
  // Takes a new reference to p.
  explicit Ref(T* p) noexcept : p_(p) {
    if (p_) p_->AddRef();
  }
  Ref(const Ref& o) noexcept : Ref(o.p_) {}
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& o) noexcept : Ref(static_cast<T*>(o.get())) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(Ref<U>&& o) noexcept : p_(o.Detach()) {}
  ~Ref() { reset(); }

  Ref& operator=(const Ref& o) noexcept {
    Ref(o).swap(*this);
    return *this;
  }
  Ref& operator=(Ref&& o) noexcept {
    Ref(std::move(o)).swap(*this);
    return *this;
  }
  Ref& operator=(std::nullptr_t) noexcept {
    reset();
    return *this;
  }

  // Wraps p without adding a reference (p's count already includes this one).
  static Ref Adopt(T* p) noexcept {
    Ref r;
    r.p_ = p;
    return r;
  }
  // Gives up ownership without releasing.
  T* Detach() noexcept { return std::exchange(p_, nullptr); }

  void reset() noexcept {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  void swap(Ref& o) noexcept { std::swap(p_, o.p_); }
  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

  template <class U>
  bool operator==(const Ref<U>& o) const noexcept {
    return p_ == o.get();
  }
  bool operator==(std::nullptr_t) const noexcept { return p_ == nullptr; }

 private:
  T* p_ = nullptr;
};

// The object's identity: its one IInterface subobject (nullptr for null).
template <class T>
IInterface* Identity(const T* p) noexcept {
  return p ? static_cast<IInterface*>(const_cast<std::remove_cv_t<T>*>(p)) : nullptr;
}
template <class T>
IInterface* Identity(const Ref<T>& r) noexcept {
  return Identity(r.get());
}

template <class I, class T>
Ref<I> Supports(T* p) noexcept {
  if (!p) return nullptr;
  void* q = p->QueryInterface(I::IID);
  return q ? Ref<I>(static_cast<I*>(q)) : Ref<I>();
}
template <class I, class T>
Ref<I> Supports(const Ref<T>& r) noexcept {
  return Supports<I>(r.get());
}

[[noreturn]] void RaiseInterfaceNotSupported();

template <class I, class T>
Ref<I> As(T* p) {
  if (!p) return nullptr;
  Ref<I> r = Supports<I>(p);
  if (!r) RaiseInterfaceNotSupported();
  return r;
}
template <class I, class T>
Ref<I> As(const Ref<T>& r) {
  return As<I>(r.get());
}

namespace detail {
template <class Self, class... Is>
void* QueryList(Self* self, const Guid& iid) noexcept {
  void* result = nullptr;
  ((result == nullptr && iid == Is::IID ? (result = static_cast<Is*>(self), 0) : 0), ...);
  return result;
}
template <class... Is>
constexpr bool InList(const Guid& iid) noexcept {
  return ((iid == Is::IID) || ...);
}
}  // namespace detail

// Inside a class: lists the interfaces the class adds to its parent's. Generates
// QueryInterface and the class-level ClassSupports(iid) (asked of a class without an object).
#define ZB_INTERFACES(Parent, ...)                                                             \
 public:                                                                                       \
  static bool ClassSupports(const ::zb::Guid& iid) noexcept {                                  \
    return ::zb::detail::InList<__VA_ARGS__>(iid) || Parent::ClassSupports(iid);               \
  }                                                                                            \
  void* QueryInterface(const ::zb::Guid& iid) noexcept override {                              \
    if (void* p = ::zb::detail::QueryList<std::remove_pointer_t<decltype(this)>, __VA_ARGS__>( \
            this, iid))                                                                        \
      return p;                                                                                \
    return Parent::QueryInterface(iid);                                                        \
  }

// The reference-counted base of every object. The count is atomic; it starts at 1 and
// stays there while the construction hook runs (see Construct).
class TInterfacedObject : public virtual IInterface {
 public:
  ZB_DISALLOW_COPY(TInterfacedObject);

  int32_t AddRef() noexcept override {
    return refCount_.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  int32_t Release() noexcept override {
    int32_t r = refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (r == 0) {
      BeforeDestruction();
      delete this;
    }
    return r;
  }
  void* QueryInterface(const Guid& iid) noexcept override {
    return iid == IInterface::IID ? static_cast<IInterface*>(this) : nullptr;
  }
  static bool ClassSupports(const Guid& iid) noexcept { return iid == IInterface::IID; }

  // Adds a reference only while the object is alive (count above 0); for back pointers
  // that must never resurrect an object being destroyed.
  bool TryAddRef() noexcept {
    int32_t c = refCount_.load(std::memory_order_relaxed);
    while (c > 0)
      if (refCount_.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel)) return true;
    return false;
  }
  int32_t RefCount() const noexcept { return refCount_.load(std::memory_order_relaxed); }
  // Drops one reference unless it is the last (count 1); false then, and nothing changed.
  // For threads that must never run the object's destructor themselves.
  bool ReleaseUnlessLast() noexcept {
    int32_t c = refCount_.load(std::memory_order_relaxed);
    while (c > 1)
      if (refCount_.compare_exchange_weak(c, c - 1, std::memory_order_acq_rel)) return true;
    return false;
  }

  // The construction hook: runs once on the finished object, most derived first in
  // dispatch; each override calls its parent's hook first.
  virtual void DoOnConstruction() {}
  // The destruction hook: runs once when the last reference goes, on the whole object,
  // before any destructor. A class whose background task calls virtual hooks stops that
  // task here (see TaskOwner), so that no hook runs on a half-destroyed object; each
  // override calls its parent's hook last.
  virtual void BeforeDestruction() noexcept {}

 protected:
  TInterfacedObject() = default;
  ~TInterfacedObject() override = default;

 private:
  template <class T>
  friend Ref<T> Construct();
  std::atomic<int32_t> refCount_{1};
};

// Two-phase construction; the only way objects of the model are born.
template <class T>
Ref<T> Construct() {
  static_assert(std::is_base_of_v<TInterfacedObject, T>);
  T* p = new T();
  try {
    p->DoOnConstruction();
  } catch (...) {
    p->Release();  // count 1 -> 0: frees the half-built object
    throw;
  }
  return Ref<T>::Adopt(p);  // the construction guard's count becomes the caller's reference
}

}  // namespace zb

template <class T>
struct std::hash<zb::Ref<T>> {
  size_t operator()(const zb::Ref<T>& r) const noexcept { return std::hash<T*>()(r.get()); }
};
