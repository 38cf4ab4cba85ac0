/*
 * Finds published properties by name and reads or writes them through typed accessors or Variants.
 * An RttiClass merges its parent's property list with its own when it is built and indexes the
 * result by upper-case name; the look-up functions hand out pointers into those descriptions. A
 * write by name goes from FindPropInfo to SetPropValue, which converts the Variant to the
 * property's kind and, except for objects, hands it to SetOrdProp, SetFloatProp or SetStrProp.
 * Those check kind and setter, and for ordinals the range, before they call the accessor held in
 * the TPropInfo.
 */
#include "classlib/component/rtti.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "classlib/component/component.h"

namespace zb {
namespace {

[[noreturn]] void RaiseConvertError() { throw EPropertyConvertError("Invalid property value"); }
[[noreturn]] void RaiseReadOnly() { throw EPropReadOnly("Property is read-only"); }

AnsiString TrimBlanks(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return AnsiString(s.substr(b, e - b + 1));
}

// The ordinal of an enumeration identifier or a set member name; -1 when unknown.
int32_t MemberOf(const TPropInfo& prop, std::string_view name) {
  // With enumInfo the result is the identifier's place in the list and setLow plays no part;
  // without it the name must be decimal text, with an optional leading minus.
  if (prop.enumInfo) return prop.enumInfo->ValueOf(name);
  int32_t n = 0;
  if (name.empty() || name.size() > 11) return -1;
  bool negative = name[0] == '-';
  for (size_t i = negative ? 1 : 0; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
    n = n * 10 + (name[i] - '0');
  }
  n = negative ? -n : n;
  // Turns the number into a bit position counted from setLow: with setLow 3 and setHigh 10, "5"
  // gives 2 and "11" gives -1.
  return n >= prop.setLow && n <= prop.setHigh ? n - prop.setLow : -1;
}

}  // namespace

int32_t TEnumInfo::ValueOf(std::string_view identifier) const noexcept {
  for (size_t i = 0; i < identifiers.size(); ++i)
    if (SameText(identifiers[i], identifier)) return int32_t(i);
  return -1;
}

// Decides which accessor pair applies: the kinds listed here use getOrd and setOrd, which is why
// Currency counts as ordinal, as its scaled int64.
bool TPropInfo::IsOrdinalKind() const noexcept {
  switch (kind) {
    case TPropKind::Ordinal:
    case TPropKind::Char:
    case TPropKind::Enumeration:
    case TPropKind::Set:
    case TPropKind::Boolean:
    case TPropKind::Int64:
    case TPropKind::Currency:
      return true;
    default:
      return false;
  }
}

bool TPropInfo::IsFloatKind() const noexcept {
  return kind == TPropKind::Single || kind == TPropKind::Double || kind == TPropKind::Extended ||
         kind == TPropKind::DateTime;
}

// Looks only at the setter that belongs to the property's kind; the last line covers Class and
// Collection, the kinds left over after the earlier tests.
bool TPropInfo::IsReadOnly() const noexcept {
  if (IsOrdinalKind()) return !setOrd;
  if (IsFloatKind()) return !setFloat;
  if (kind == TPropKind::String) return !setStr;
  return !setObj;
}

bool TPropInfo::IsStored(const TPersistent& obj) const {
  switch (stored) {
    case TStoredRule::Always:
      return true;
    case TStoredRule::Never:
      return false;
    case TStoredRule::Function:
      // The Function rule needs storedFunc to be set: calling an empty std::function throws
      // std::bad_function_call.
      return storedFunc(obj);
  }
  return true;
}

int64_t TPropInfo::OrdMin() const noexcept {
  switch (kind) {
    case TPropKind::Ordinal:
      switch (ordType) {
        case TOrdType::SByte:
          return INT8_MIN;
        case TOrdType::SWord:
          return INT16_MIN;
        case TOrdType::SLong:
          return INT32_MIN;
        default:
          return 0;
      }
    case TPropKind::Int64:
    case TPropKind::Currency:
      return INT64_MIN;
    default:
      return 0;
  }
}

int64_t TPropInfo::OrdMax() const noexcept {
  switch (kind) {
    case TPropKind::Ordinal:
      switch (ordType) {
        case TOrdType::SByte:
          return INT8_MAX;
        case TOrdType::UByte:
          return UINT8_MAX;
        case TOrdType::SWord:
          return INT16_MAX;
        case TOrdType::UWord:
          return UINT16_MAX;
        case TOrdType::SLong:
          return INT32_MAX;
        case TOrdType::ULong:
          return UINT32_MAX;
      }
      return INT32_MAX;
    case TPropKind::Char:
      return 255;
    case TPropKind::Boolean:
      return 1;
    case TPropKind::Enumeration:
      return enumInfo ? int64_t(enumInfo->identifiers.size()) - 1 : 255;
    case TPropKind::Set: {
      int32_t width = setHigh - setLow + 1;
      // The largest bit mask: setLow 0 and setHigh 4 give width 5 and 31. Widths from 32 up are
      // held to 32 bits, since members travel as uint32_t.
      return width >= 32 ? int64_t(UINT32_MAX) : (int64_t(1) << width) - 1;
    }
    default:
      return INT64_MAX;
  }
}

// ---- RttiClass -------------------------------------------------------------------------

RttiClass::RttiClass(const char* name, const RttiClass* parent, std::vector<TPropInfo> ownProps,
                     CreateFn create, CreateComponentFn createComponent)
    : name_(name),
      parent_(parent),
      own_(std::move(ownProps)),
      create_(create),
      createComponent_(createComponent) {
  // Copies pointers into the ancestors' property vectors, so the parent must be fully built first
  // and outlive this class.
  if (parent_) all_ = parent_->all_;
  // A property declared again (same name, any case) takes the inherited one's place.
  for (const TPropInfo& p : own_) {
    auto same = std::find_if(all_.begin(), all_.end(),
                             [&](const TPropInfo* q) { return SameText(q->name, p.name); });
    if (same != all_.end())
      *same = &p;
    else
      all_.push_back(&p);
  }
  // The keys of byName_ are views into upperNames_. Without this reserve a growing vector could
  // move its strings and leave earlier keys dangling.
  upperNames_.reserve(all_.size());
  byName_.reserve(all_.size());
  for (const TPropInfo* p : all_) {
    upperNames_.push_back(UpperCase(p->name));
    byName_.insert_or_assign(upperNames_.back(), p);
  }
}

bool RttiClass::InheritsFrom(const RttiClass& base) const noexcept {
  for (const RttiClass* c = this; c; c = c->parent_)
    if (c == &base) return true;
  return false;
}

// Upper-cases the name into a stack buffer and searches byName_ without allocating. Names over 64
// characters do not fit and fall back to a scan of all_.
const TPropInfo* RttiClass::FindProperty(std::string_view name) const noexcept {
  char upper[64];
  if (name.size() > sizeof(upper)) {
    for (auto it = all_.rbegin(); it != all_.rend(); ++it)
      if (SameText((*it)->name, name)) return *it;
    return nullptr;
  }
  for (size_t i = 0; i < name.size(); ++i)
    upper[i] = name[i] >= 'a' && name[i] <= 'z' ? char(name[i] - 32) : name[i];
  auto it = byName_.find(std::string_view(upper, name.size()));
  return it == byName_.end() ? nullptr : it->second;
}

Ref<TPersistent> RttiClass::Create() const {
  if (!create_) throw EComponentError("Cannot create an instance of an abstract class");
  return create_();
}

Ref<TComponent> RttiClass::CreateComponent(TComponent* owner) const {
  if (!createComponent_) throw EComponentError("Cannot create an instance of an abstract class");
  return createComponent_(owner);
}

// ---- look-ups --------------------------------------------------------------------------

std::vector<const TPropInfo*> GetPropList(const RttiClass& cls,
                                          std::initializer_list<TPropKind> kinds, bool sortByName) {
  std::vector<const TPropInfo*> list;
  for (const TPropInfo* p : cls.Properties())
    if (kinds.size() == 0 || std::find(kinds.begin(), kinds.end(), p->kind) != kinds.end())
      list.push_back(p);
  if (sortByName)
    std::stable_sort(list.begin(), list.end(), [](const TPropInfo* a, const TPropInfo* b) {
      return CompareText(a->name, b->name) < 0;
    });
  return list;
}

const TPropInfo* GetPropInfo(const RttiClass& cls, std::string_view name) noexcept {
  return cls.FindProperty(name);
}

const TPropInfo* GetPropInfo(const TPersistent& obj, std::string_view name) noexcept {
  return obj.GetRttiClass().FindProperty(name);
}

bool IsPublishedProp(const TPersistent& obj, std::string_view name) noexcept {
  return GetPropInfo(obj, name) != nullptr;
}

const TPropInfo& FindPropInfo(const TPersistent& obj, std::string_view name) {
  const TPropInfo* p = GetPropInfo(obj, name);
  if (!p) throw EPropertyError("Property " + AnsiString(name) + " does not exist");
  return *p;
}

// ---- typed access ----------------------------------------------------------------------

int64_t GetOrdProp(const TPersistent& obj, const TPropInfo& prop) {
  ZbAssert(prop.IsOrdinalKind(), "Invalid property type");
  return prop.getOrd(obj);
}

// Checks kind, setter and range in that order before the object is touched. A value out of range
// is rejected, not truncated: 256 for a UByte property raises EPropertyConvertError.
void SetOrdProp(TPersistent& obj, const TPropInfo& prop, int64_t value) {
  ZbAssert(prop.IsOrdinalKind(), "Invalid property type");
  if (!prop.setOrd) RaiseReadOnly();
  if (value < prop.OrdMin() || value > prop.OrdMax()) RaiseConvertError();
  prop.setOrd(obj, value);
}

long double GetFloatProp(const TPersistent& obj, const TPropInfo& prop) {
  ZbAssert(prop.IsFloatKind(), "Invalid property type");
  return prop.getFloat(obj);
}

// Has no range check: the setter receives the full long double, and any narrowing to the
// property's type is left to it.
void SetFloatProp(TPersistent& obj, const TPropInfo& prop, long double value) {
  ZbAssert(prop.IsFloatKind(), "Invalid property type");
  if (!prop.setFloat) RaiseReadOnly();
  prop.setFloat(obj, value);
}

AnsiString GetStrProp(const TPersistent& obj, const TPropInfo& prop) {
  ZbAssert(prop.kind == TPropKind::String, "Invalid property type");
  return prop.getStr(obj);
}

void SetStrProp(TPersistent& obj, const TPropInfo& prop, const AnsiString& value) {
  ZbAssert(prop.kind == TPropKind::String, "Invalid property type");
  if (!prop.setStr) RaiseReadOnly();
  prop.setStr(obj, value);
}

TPersistent* GetObjectProp(const TPersistent& obj, const TPropInfo& prop) {
  ZbAssert(prop.IsObjectKind(), "Invalid property type");
  return prop.getObj(obj);
}

// Walks the bits from low to high, so names come out in ordinal order; an empty set gives empty
// text. With setLow 3 and no enumInfo, members 5 (bits 0 and 2) gives "3,5".
AnsiString SetToString(const TPropInfo& prop, uint32_t members) {
  AnsiString text;
  for (int32_t bit = 0; bit <= prop.setHigh - prop.setLow && bit < 32; ++bit) {
    if (!(members & (uint32_t(1) << bit))) continue;
    if (!text.empty()) text += ',';
    // The bit number indexes identifiers directly, matching MemberOf, so the list must reach the
    // highest set bit.
    text +=
        prop.enumInfo ? prop.enumInfo->identifiers[size_t(bit)] : std::to_string(prop.setLow + bit);
  }
  return text;
}

// Accepts names with or without surrounding brackets and with blanks around each; empty text or
// "[]" gives 0, and a repeated name sets the same bit again.
uint32_t StringToSet(const TPropInfo& prop, std::string_view text) {
  AnsiString body = TrimBlanks(text);
  if (!body.empty() && body.front() == '[') {
    if (body.back() != ']') RaiseConvertError();
    body = TrimBlanks(std::string_view(body).substr(1, body.size() - 2));
  }
  uint32_t members = 0;
  size_t start = 0;
  // The <= lets a trailing comma be seen: in "1," the second pass starts at 2, equal to the size,
  // and reads an empty name, which a numbered set rejects. Without a trailing comma start ends at
  // size + 1 and the loop stops.
  while (!body.empty() && start <= body.size()) {
    size_t comma = body.find(',', start);
    size_t end = comma == AnsiString::npos ? body.size() : comma;
    int32_t bit = MemberOf(prop, TrimBlanks(std::string_view(body).substr(start, end - start)));
    // An enumeration may have more than 32 identifiers, and shifting a uint32_t by 32 or more is
    // undefined.
    if (bit < 0 || bit >= 32) RaiseConvertError();
    members |= uint32_t(1) << bit;
    start = end + 1;
  }
  return members;
}

// ---- Variant access --------------------------------------------------------------------

Variant GetPropValue(const TPersistent& obj, const TPropInfo& prop) {
  switch (prop.kind) {
    case TPropKind::Ordinal: {
      int64_t v = prop.getOrd(obj);
      return prop.ordType == TOrdType::ULong ? Variant(uint32_t(v)) : Variant(int32_t(v));
    }
    case TPropKind::Char:
      return Variant(AnsiString(1, char(prop.getOrd(obj))));
    case TPropKind::Enumeration: {
      int64_t v = prop.getOrd(obj);
      // An ordinal outside the identifiers is returned as a number, so reading does not fail on
      // it.
      if (prop.enumInfo && v >= 0 && v < int64_t(prop.enumInfo->identifiers.size()))
        return Variant(prop.enumInfo->identifiers[size_t(v)]);
      return Variant(int32_t(v));
    }
    case TPropKind::Set:
      return Variant(SetToString(prop, uint32_t(prop.getOrd(obj))));
    case TPropKind::Boolean:
      return Variant(prop.getOrd(obj) != 0);
    case TPropKind::Int64:
      return Variant(prop.getOrd(obj));
    case TPropKind::Currency:
      // Passes the raw scaled integer on, so 12.5 travels as 125000 with no floating-point
      // rounding.
      return Variant::Currency(prop.getOrd(obj));
    case TPropKind::Single:
      return Variant(float(prop.getFloat(obj)));
    case TPropKind::Double:
    case TPropKind::Extended:
      return Variant(double(prop.getFloat(obj)));
    case TPropKind::DateTime:
      return Variant::Date(double(prop.getFloat(obj)));
    case TPropKind::String:
      return Variant(prop.getStr(obj));
    case TPropKind::Class:
    case TPropKind::Collection: {
      TPersistent* o = prop.getObj(obj);
      return Variant(Ref<IInterface>(static_cast<IInterface*>(o)));
    }
  }
  return Variant();
}

Variant GetPropValue(const TPersistent& obj, std::string_view name) {
  return GetPropValue(obj, FindPropInfo(obj, name));
}

void SetPropValue(TPersistent& obj, const TPropInfo& prop, const Variant& value) {
  // Tested before any conversion, so a read-only property reports that even for an unsuitable
  // value. For objects this is the only setter check, since setObj is called directly below.
  if (prop.IsReadOnly()) RaiseReadOnly();
  switch (prop.kind) {
    case TPropKind::Ordinal:
    case TPropKind::Int64:
      SetOrdProp(obj, prop, value.AsInt64());
      return;
    case TPropKind::Currency:
      SetOrdProp(obj, prop, value.AsCurrency());
      return;
    case TPropKind::Boolean:
      SetOrdProp(obj, prop, value.AsBool() ? 1 : 0);
      return;
    case TPropKind::Char: {
      if (value.VarType() == varString || value.VarType() == varOleStr) {
        AnsiString s = value.AsString();
        if (s.size() != 1) RaiseConvertError();
        // Goes through unsigned char so that codes above 127 stay positive: with a signed char
        // 0xE9 would be -23 and fall below OrdMin.
        SetOrdProp(obj, prop, static_cast<unsigned char>(s[0]));
      } else {
        SetOrdProp(obj, prop, value.AsInt64());
      }
      return;
    }
    case TPropKind::Enumeration: {
      if (value.VarType() == varString || value.VarType() == varOleStr) {
        int32_t v = prop.enumInfo ? prop.enumInfo->ValueOf(TrimBlanks(value.AsString())) : -1;
        if (v < 0) RaiseConvertError();
        SetOrdProp(obj, prop, v);
      } else {
        SetOrdProp(obj, prop, value.AsInt64());
      }
      return;
    }
    case TPropKind::Set:
      // Text is parsed as member names; any other Variant is taken as the bit mask itself, so 5
      // means members 0 and 2.
      if (value.VarType() == varString || value.VarType() == varOleStr)
        SetOrdProp(obj, prop, StringToSet(prop, value.AsString()));
      else
        SetOrdProp(obj, prop, value.AsInt64());
      return;
    case TPropKind::Single:
    case TPropKind::Double:
    case TPropKind::Extended:
    case TPropKind::DateTime:
      SetFloatProp(obj, prop, value.AsDouble());
      return;
    case TPropKind::String:
      SetStrProp(obj, prop, value.AsString());
      return;
    case TPropKind::Class:
    case TPropKind::Collection: {
      // An empty or null Variant reaches setObj as nullptr. Otherwise intf holds a reference until
      // setObj returns, as source is only a borrowed pointer.
      Ref<IInterface> intf = value.IsEmpty() || value.IsNull() ? nullptr : value.AsInterface();
      auto* source = dynamic_cast<TPersistent*>(intf.get());
      // Tells an object that is not a TPersistent, which is an error, from no object at all, which
      // is allowed.
      if (intf && !source) RaiseConvertError();
      prop.setObj(obj, source);
      return;
    }
  }
}

void SetPropValue(TPersistent& obj, std::string_view name, const Variant& value) {
  SetPropValue(obj, FindPropInfo(obj, name), value);
}

}  // namespace zb
