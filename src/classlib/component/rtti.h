#pragma once
// The run-time type description of the component model: per class its name, parent,
// published properties in declaration order and how to create an instance, so that code
// can read and write properties by name, list them, stream them and create objects of a
// class known only by its name.
//
// A class declares itself with ZB_RTTI(Cls, Parent) inside its body and describes its
// published properties once, in its source file, with ZB_PUBLISHED (component/published.h):
//
//   ZB_PUBLISHED(TOSInfo, TPersistent,
//                Published("PlatformID", &TOSInfo::PlatformID),
//                Published("OSName", &TOSInfo::OSName));
//
// Each property has a name, a kind, a property index, a default value and a stored rule,
// and is read and written through Variant (GetPropValue / SetPropValue) or, exactly,
// through the typed accessors of its kind (ordinal, floating-point, string, object).
// Look-ups by name ignore the case of A to Z.
//
// Descriptions are immutable once built (function-local statics): any thread may read
// them. Reading and writing property values follows the object's own thread rules.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "classlib/base/ansi_text.h"
#include "classlib/base/exception.h"
#include "classlib/base/interface.h"
#include "classlib/stream/variant.h"

namespace zb {

class TPersistent;
class TComponent;
class RttiClass;

// Errors of property access by name ("Property X does not exist", "Invalid property
// value") and of the class registry ("Class X not found").
ZB_EXCEPTION(EPropertyError, Exception);
ZB_EXCEPTION(EPropertyConvertError, Exception);
ZB_EXCEPTION(EFilerError, EStreamError);
ZB_EXCEPTION(EClassNotFound, EFilerError);
ZB_EXCEPTION(EComponentError, Exception);

enum class TPropKind : uint8_t {
  Ordinal,      // 8-, 16- or 32-bit integer (TOrdType)
  Char,         // one 8-bit character
  Enumeration,  // a value of an enumeration (TEnumInfo)
  Set,          // a set of at most 32 members (bit n = member n)
  Boolean,
  Int64,
  Single,
  Double,
  Extended,  // 80-bit x87 long double
  Currency,  // int64 amount x 10000
  DateTime,  // double days since 30 December 1899
  String,
  Class,       // a persistent object (or another class's object, which is not streamed)
  Collection,  // a TCollection
};

// Storage of an ordinal property.
enum class TOrdType : uint8_t { SByte, UByte, SWord, UWord, SLong, ULong };

// The identifiers of an enumeration, by ordinal value from 0; also names the members of a
// set of that enumeration.
struct TEnumInfo {
  const char* name;
  std::vector<AnsiString> identifiers;
  // The ordinal of an identifier (case ignored), or -1.
  int32_t ValueOf(std::string_view identifier) const noexcept;
};

// What decides whether a property is written: always (subject to its default), never, or
// a function of the object.
enum class TStoredRule : uint8_t { Always, Never, Function };

inline constexpr int32_t kNoPropIndex = INT32_MIN;

// One published property. Built by the Published(...) builders below; never changed
// after its class's description is built.
class TPropInfo {
 public:
  AnsiString name;
  TPropKind kind = TPropKind::Ordinal;
  TOrdType ordType = TOrdType::SLong;
  // The property index (kNoPropIndex when none is declared).
  int32_t index = kNoPropIndex;
  // The value that is not written, for ordinal-like kinds (none: always written; Int64 and
  // Currency default to 0).
  std::optional<int64_t> defaultValue;
  TStoredRule stored = TStoredRule::Always;
  std::function<bool(const TPersistent&)> storedFunc;
  // Enumeration: its identifiers. Set: the members' names (nullptr: members are the
  // numbers setLow .. setHigh, named by their decimal text).
  const TEnumInfo* enumInfo = nullptr;
  int32_t setLow = 0;
  int32_t setHigh = 31;
  // Class and Collection: the declared class of the value (nullptr when the type is not
  // described on this model).
  const RttiClass* propClass = nullptr;

  // Accessors by kind: ordinal-like kinds (Ordinal, Char, Enumeration, Set, Boolean, Int64,
  // Currency) through int64, floating kinds (Single, Double, Extended, DateTime) through
  // long double, String through AnsiString, Class and Collection through a borrowed object.
  // A missing setter makes the property read-only.
  std::function<int64_t(const TPersistent&)> getOrd;
  std::function<void(TPersistent&, int64_t)> setOrd;
  std::function<long double(const TPersistent&)> getFloat;
  std::function<void(TPersistent&, long double)> setFloat;
  std::function<AnsiString(const TPersistent&)> getStr;
  std::function<void(TPersistent&, const AnsiString&)> setStr;
  std::function<TPersistent*(const TPersistent&)> getObj;
  std::function<void(TPersistent&, TPersistent*)> setObj;

  bool IsOrdinalKind() const noexcept;
  bool IsFloatKind() const noexcept;
  bool IsObjectKind() const noexcept {
    return kind == TPropKind::Class || kind == TPropKind::Collection;
  }
  bool IsReadOnly() const noexcept;
  // The stored rule for this object (not the default comparison).
  bool IsStored(const TPersistent& obj) const;
  // The smallest and largest ordinal value the property holds.
  int64_t OrdMin() const noexcept;
  int64_t OrdMax() const noexcept;
};

// A class of the component model: name, parent, own published properties, creation.
// One static instance per class (ZB_PUBLISHED); compared by address, never copied.
class RttiClass {
 public:
  ZB_DISALLOW_COPY(RttiClass);
  using CreateFn = Ref<TPersistent> (*)();
  using CreateComponentFn = Ref<TComponent> (*)(TComponent* owner);

  RttiClass(const char* name, const RttiClass* parent, std::vector<TPropInfo> ownProps,
            CreateFn create, CreateComponentFn createComponent);

  const AnsiString& Name() const noexcept { return name_; }
  const RttiClass* Parent() const noexcept { return parent_; }
  // True for this class and every class derived from `base`.
  bool InheritsFrom(const RttiClass& base) const noexcept;
  bool IsComponentClass() const noexcept { return createComponent_ != nullptr; }
  // Every published property, the parent's first, each class's in declaration order; a
  // property declared again in a derived class is listed once, at the inherited place.
  const std::vector<const TPropInfo*>& Properties() const noexcept { return all_; }
  // The property of that name (case of A-Z ignored), nearest class first; nullptr if none.
  const TPropInfo* FindProperty(std::string_view name) const noexcept;
  // A new instance. Abstract classes raise EComponentError "Cannot create an instance of
  // an abstract class".
  Ref<TPersistent> Create() const;
  // A new component owned by `owner` (may be null); EComponentError for other classes.
  Ref<TComponent> CreateComponent(TComponent* owner) const;

 private:
  AnsiString name_;
  const RttiClass* parent_;
  std::vector<TPropInfo> own_;
  std::vector<const TPropInfo*> all_;
  // Every property by its upper-case name (held in upperNames_, never resized), the nearest
  // class's where a name repeats.
  std::vector<AnsiString> upperNames_;
  std::unordered_map<std::string_view, const TPropInfo*> byName_;
  CreateFn create_;
  CreateComponentFn createComponent_;
};

// ---- look-ups and access by name -----------------------------------------------------

// Properties of the object's class whose kinds are in `kinds` (empty: all), in stream
// order, or sorted by name (case ignored) when sortByName.
std::vector<const TPropInfo*> GetPropList(const RttiClass& cls,
                                          std::initializer_list<TPropKind> kinds = {},
                                          bool sortByName = false);
// nullptr when the class has no such property.
const TPropInfo* GetPropInfo(const RttiClass& cls, std::string_view name) noexcept;
const TPropInfo* GetPropInfo(const TPersistent& obj, std::string_view name) noexcept;
bool IsPublishedProp(const TPersistent& obj, std::string_view name) noexcept;
// The property or EPropertyError "Property <name> does not exist".
const TPropInfo& FindPropInfo(const TPersistent& obj, std::string_view name);

// The value as a Variant: ordinals as Integer (32-bit unsigned as LongWord), Char as a
// one-character string, Enumeration as its identifier, Set as its members' names joined
// by ",", Boolean, Int64, Single, Double (Extended as Double), Currency, Date, String, and
// Class/Collection as the object's interface (empty interface for none).
Variant GetPropValue(const TPersistent& obj, const TPropInfo& prop);
Variant GetPropValue(const TPersistent& obj, std::string_view name);
// Converts the Variant to the property's kind; a value that does not fit raises
// EPropertyConvertError "Invalid property value"; a read-only property raises
// EPropReadOnly "Property is read-only".
void SetPropValue(TPersistent& obj, const TPropInfo& prop, const Variant& value);
void SetPropValue(TPersistent& obj, std::string_view name, const Variant& value);

// Exact typed access (no Variant conversion).
int64_t GetOrdProp(const TPersistent& obj, const TPropInfo& prop);
void SetOrdProp(TPersistent& obj, const TPropInfo& prop, int64_t value);
long double GetFloatProp(const TPersistent& obj, const TPropInfo& prop);
void SetFloatProp(TPersistent& obj, const TPropInfo& prop, long double value);
AnsiString GetStrProp(const TPersistent& obj, const TPropInfo& prop);
void SetStrProp(TPersistent& obj, const TPropInfo& prop, const AnsiString& value);
// Borrowed; nullptr when the property holds none.
TPersistent* GetObjectProp(const TPersistent& obj, const TPropInfo& prop);

// Set members as names joined by "," (no brackets) and back; unknown names raise
// EPropertyConvertError "Invalid property value".
AnsiString SetToString(const TPropInfo& prop, uint32_t members);
uint32_t StringToSet(const TPropInfo& prop, std::string_view text);

}  // namespace zb
