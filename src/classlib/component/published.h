#pragma once
// Declaring published properties: the Published(...) builders and ZB_PUBLISHED.
//
// In the class's source file, once per class:
//
//   ZB_PUBLISHED(TrwResPageInfo, TCollectionItem,
//                zb::Published("WidthMM", &TrwResPageInfo::WidthMM_),
//                zb::Published("SimplexPageCount", &TrwResPageInfo::SimplexPageCount_)
//                    .Default(0),
//                zb::Published("FileName", &T::GetFileName, &T::SetFileName)
//                    .Stored(&T::FileNameStored));
//
// A property is a data member or a getter (and optional setter) of the class. Its kind
// comes from its C++ type: bool Boolean, char Char, 8/16/32-bit integers Ordinal, int64_t
// Int64, float Single, double Double, long double Extended, AnsiString String, an enum
// with ZB_ENUM_INFO Enumeration, a pointer or Ref to a TCollection Collection and to any
// other TPersistent Class. Modifiers: .Default(v), .NoDefault(), .Index(n),
// .Stored(bool or member predicate), .AsDateTime() and .AsCurrency() (double / int64),
// .AsSet(enum info) or .AsSetOfRange(low, high) (uint32_t bit sets).
//
// ZB_PUBLISHED expands to the class's StaticClass(), so private members may be named.

#include <concepts>
#include <type_traits>
#include <utility>

#include "classlib/component/collection.h"
#include "classlib/component/component.h"
#include "classlib/component/persistent.h"
#include "classlib/component/rtti.h"

// The enumeration description of E, found by argument-dependent look-up. Declare it in E's
// namespace with ZB_DECLARE_ENUM_INFO(E) and define it with ZB_DEFINE_ENUM_INFO(E, "id0", ...).
#define ZB_DECLARE_ENUM_INFO(E) const ::zb::TEnumInfo& ZbEnumInfo(E) noexcept
#define ZB_DEFINE_ENUM_INFO(E, ...)                       \
  const ::zb::TEnumInfo& ZbEnumInfo(E) noexcept {         \
    static const ::zb::TEnumInfo info{#E, {__VA_ARGS__}}; \
    return info;                                          \
  }

namespace zb {

// A property description under construction (chained modifiers).
class PropBuilder {
 public:
  explicit PropBuilder(TPropInfo info) : info_(std::move(info)) {}
  PropBuilder& Default(int64_t value) & {
    info_.defaultValue = value;
    return *this;
  }
  PropBuilder&& Default(int64_t value) && { return std::move(Default(value)); }
  PropBuilder&& NoDefault() && {
    info_.defaultValue.reset();
    return std::move(*this);
  }
  PropBuilder&& Index(int32_t index) && {
    info_.index = index;
    return std::move(*this);
  }
  PropBuilder&& Stored(bool stored) && {
    info_.stored = stored ? TStoredRule::Always : TStoredRule::Never;
    return std::move(*this);
  }
  template <class C>
  PropBuilder&& Stored(bool (C::*pred)() const) && {
    info_.stored = TStoredRule::Function;
    info_.storedFunc = [pred](const TPersistent& o) { return (static_cast<const C&>(o).*pred)(); };
    return std::move(*this);
  }
  PropBuilder&& AsDateTime() && { return std::move(*this).Kind(TPropKind::DateTime); }
  PropBuilder&& AsCurrency() && { return std::move(*this).Kind(TPropKind::Currency); }
  PropBuilder&& AsSet(const TEnumInfo& members) && {
    info_.enumInfo = &members;
    info_.setLow = 0;
    info_.setHigh = int32_t(members.identifiers.size()) - 1;
    return std::move(*this).Kind(TPropKind::Set);
  }
  PropBuilder&& AsSetOfRange(int32_t low, int32_t high) && {
    info_.enumInfo = nullptr;
    info_.setLow = low;
    info_.setHigh = high;
    return std::move(*this).Kind(TPropKind::Set);
  }
  TPropInfo&& Take() && { return std::move(info_); }

 private:
  PropBuilder&& Kind(TPropKind kind) && {
    info_.kind = kind;
    return std::move(*this);
  }
  TPropInfo info_;
};

namespace detail {

template <class T>
struct PointeeOf {
  using type = void;
};
template <class T>
struct PointeeOf<T*> {
  using type = T;
};
template <class T>
struct PointeeOf<Ref<T>> {
  using type = T;
};

template <class V>
constexpr bool kIsObjectValue =
    std::is_base_of_v<TPersistent, typename PointeeOf<std::remove_cvref_t<V>>::type>;

template <class V>
TPersistent* ObjectOf(const V& v) {
  if constexpr (std::is_pointer_v<V>)
    return v;
  else
    return v.get();
}

// Fills kind, storage and accessors for a value type V, given how to read (get: const C&
// -> V-like) and write (set: C&, V -> void; may be nullptr_t for read-only).
template <class C, class V, class Get, class Set>
TPropInfo MakeProp(const char* name, Get get, Set set) {
  TPropInfo p;
  p.name = name;
  constexpr bool kWritable = !std::is_same_v<Set, std::nullptr_t>;
  auto self = [](const TPersistent& o) -> const C& { return static_cast<const C&>(o); };
  auto mut = [](TPersistent& o) -> C& { return static_cast<C&>(o); };
  if constexpr (std::is_same_v<V, AnsiString>) {
    p.kind = TPropKind::String;
    p.getStr = [get, self](const TPersistent& o) { return AnsiString(get(self(o))); };
    if constexpr (kWritable)
      p.setStr = [set, mut](TPersistent& o, const AnsiString& v) { set(mut(o), v); };
  } else if constexpr (std::is_floating_point_v<V>) {
    p.kind = std::is_same_v<V, float>    ? TPropKind::Single
             : std::is_same_v<V, double> ? TPropKind::Double
                                         : TPropKind::Extended;
    p.getFloat = [get, self](const TPersistent& o) { return (long double)get(self(o)); };
    if constexpr (kWritable)
      p.setFloat = [set, mut](TPersistent& o, long double v) { set(mut(o), V(v)); };
  } else if constexpr (kIsObjectValue<V>) {
    using Obj = typename PointeeOf<V>::type;
    p.kind = std::is_base_of_v<TCollection, Obj> ? TPropKind::Collection : TPropKind::Class;
    p.propClass = &Obj::StaticClass();
    p.getObj = [get, self](const TPersistent& o) -> TPersistent* { return ObjectOf(get(self(o))); };
    if constexpr (kWritable) {
      p.setObj = [set, mut](TPersistent& o, TPersistent* v) {
        Obj* typed = dynamic_cast<Obj*>(v);
        if (v && !typed) throw EInvalidCast("Invalid class typecast");
        if constexpr (std::is_pointer_v<V>)
          set(mut(o), typed);
        else
          set(mut(o), Ref<Obj>(typed));
      };
    } else {
      // Read-only object properties take a value by assignment to the object they hold.
      p.setObj = [get, self](TPersistent& o, TPersistent* v) {
        TPersistent* target = ObjectOf(get(self(o)));
        if (!target) throw EPropReadOnly("Property is read-only");
        target->Assign(v);
      };
    }
  } else if constexpr (std::is_enum_v<V>) {
    p.kind = TPropKind::Enumeration;
    p.enumInfo = &ZbEnumInfo(V{});
    p.getOrd = [get, self](const TPersistent& o) { return int64_t(get(self(o))); };
    if constexpr (kWritable)
      p.setOrd = [set, mut](TPersistent& o, int64_t v) { set(mut(o), static_cast<V>(v)); };
  } else if constexpr (std::is_integral_v<V>) {
    if constexpr (std::is_same_v<V, bool>) {
      p.kind = TPropKind::Boolean;
    } else if constexpr (std::is_same_v<V, char>) {
      p.kind = TPropKind::Char;
      p.ordType = TOrdType::UByte;
    } else if constexpr (sizeof(V) == 8) {
      p.kind = TPropKind::Int64;
      p.defaultValue = 0;
    } else {
      p.kind = TPropKind::Ordinal;
      constexpr bool s = std::is_signed_v<V>;
      p.ordType = sizeof(V) == 1   ? (s ? TOrdType::SByte : TOrdType::UByte)
                  : sizeof(V) == 2 ? (s ? TOrdType::SWord : TOrdType::UWord)
                                   : (s ? TOrdType::SLong : TOrdType::ULong);
    }
    p.getOrd = [get, self](const TPersistent& o) -> int64_t {
      if constexpr (std::is_same_v<V, char>)
        return int64_t(static_cast<unsigned char>(get(self(o))));
      else
        return int64_t(get(self(o)));
    };
    if constexpr (kWritable)
      p.setOrd = [set, mut](TPersistent& o, int64_t v) { set(mut(o), static_cast<V>(v)); };
  } else {
    static_assert(sizeof(V) == 0, "type cannot be published");
  }
  return p;
}

}  // namespace detail

// A data member. An object-valued member is held by the class: setting the property
// assigns to that object, it never replaces it.
template <class C, class V>
PropBuilder Published(const char* name, V C::*field) {
  auto get = [field](const C& o) -> const V& { return o.*field; };
  if constexpr (detail::kIsObjectValue<V>)
    return PropBuilder(detail::MakeProp<C, V>(name, get, nullptr));
  else
    return PropBuilder(
        detail::MakeProp<C, V>(name, get, [field](C& o, const V& v) { o.*field = v; }));
}

// A read-only data member (object properties still take a value by Assign).
template <class C, class V>
PropBuilder PublishedReadOnly(const char* name, V C::*field) {
  return PropBuilder(detail::MakeProp<C, V>(
      name, [field](const C& o) -> const V& { return o.*field; }, nullptr));
}

// A getter and an optional setter.
template <class C, class G, class S>
PropBuilder Published(const char* name, G (C::*getter)() const, S setter) {
  using V = std::remove_cvref_t<G>;
  auto get = [getter](const C& o) -> G { return (o.*getter)(); };
  if constexpr (std::is_same_v<S, std::nullptr_t>) {
    return PropBuilder(detail::MakeProp<C, V>(name, get, nullptr));
  } else {
    return PropBuilder(
        detail::MakeProp<C, V>(name, get, [setter](C& o, const auto& v) { (o.*setter)(v); }));
  }
}
template <class C, class G>
PropBuilder Published(const char* name, G (C::*getter)() const) {
  return Published(name, getter, nullptr);
}
template <class C, class G, class S>
PropBuilder Published(const char* name, G (C::*getter)() const noexcept, S setter) {
  return Published(name, static_cast<G (C::*)() const>(getter), setter);
}
template <class C, class G>
PropBuilder Published(const char* name, G (C::*getter)() const noexcept) {
  return Published(name, static_cast<G (C::*)() const>(getter), nullptr);
}

namespace detail {

template <class... B>
std::vector<TPropInfo> PropVector(B&&... builders) {
  std::vector<TPropInfo> props;
  props.reserve(sizeof...(builders));
  (props.push_back(std::move(builders).Take()), ...);
  return props;
}

// Constructible through Construct<C>() (a public default constructor; the destructor may be
// protected).
template <class C>
concept Creatable = !std::is_abstract_v<C> && requires {
  new C();
};

template <class C>
RttiClass::CreateFn CreateFnOf() {
  if constexpr (!Creatable<C>)
    return nullptr;
  else
    return []() -> Ref<TPersistent> { return Construct<C>(); };
}

template <class C>
RttiClass::CreateComponentFn CreateComponentFnOf() {
  if constexpr (!std::is_base_of_v<TComponent, C> || !Creatable<C>)
    return nullptr;
  else
    return [](TComponent* owner) -> Ref<TComponent> { return TComponent::Create<C>(owner); };
}

}  // namespace detail
}  // namespace zb

// Defines Cls::StaticClass(): the class's description with its published properties in
// declaration order (its parent's come first in every listing).
#define ZB_PUBLISHED(Cls, Parent, ...)                                              \
  const ::zb::RttiClass& Cls::StaticClass() noexcept {                              \
    static const ::zb::RttiClass info(                                              \
        #Cls, &Parent::StaticClass(), ::zb::detail::PropVector(__VA_ARGS__),        \
        ::zb::detail::CreateFnOf<Cls>(), ::zb::detail::CreateComponentFnOf<Cls>()); \
    return info;                                                                    \
  }
