/*
 * Implements a value type that carries its type code at run time, with simple values in a small
 * union and strings, interfaces and arrays in a shared payload. Changes to an array detach it
 * first, so other Variants holding the same payload keep their content. Arrays store fixed-size
 * elements as packed bytes and the remaining kinds as a list of Variants. Indexes for several
 * dimensions become one flat index before an element is read or written. Comparison comes in two
 * forms: an equality bound to the type, and a relation that also converts between numbers and
 * text.
 */
#include "classlib/stream/variant.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <variant>

#include "classlib/stream/variant_payload.h"
#include "platform/memory_info.h"

namespace zb {

namespace {

using detail::IsIntegral;
using detail::ParseDouble;
using detail::RaiseConvert;
using detail::VarArrayData;
using detail::VariantPayload;

[[noreturn]] void RaiseBadIndex() {
  throw EVariantError("Variant or safe array index out of bounds");
}

[[noreturn]] void RaiseNotArray() { throw EVariantError("Variant is not an array"); }

// Selects the storage of an array: these element types live in items as whole Variants, the others
// in raw as packed bytes. Code that reads, writes, creates or resizes an array must agree on this
// test.
bool IsItemType(TVarType t) {
  return t == varOleStr || t == varDispatch || t == varVariant || t == varUnknown || t == varString;
}

// Copies with memcpy because the packed bytes carry no promise of alignment for the wider types.
// WriteRaw is the inverse; a type missing from the switch raises a conversion error.
Variant ReadRaw(const uint8_t* p, TVarType t) {
  switch (t) {
    case varSmallint: {
      int16_t v;
      std::memcpy(&v, p, 2);
      return Variant(v);
    }
    case varInteger: {
      int32_t v;
      std::memcpy(&v, p, 4);
      return Variant(v);
    }
    case varSingle: {
      float v;
      std::memcpy(&v, p, 4);
      return Variant(v);
    }
    case varDouble: {
      double v;
      std::memcpy(&v, p, 8);
      return Variant(v);
    }
    case varCurrency: {
      int64_t v;
      std::memcpy(&v, p, 8);
      return Variant::Currency(v);
    }
    case varDate: {
      double v;
      std::memcpy(&v, p, 8);
      return Variant::Date(v);
    }
    case varError: {
      int32_t v;
      std::memcpy(&v, p, 4);
      return Variant::Error(v);
    }
    case varBoolean: {
      int16_t v;
      std::memcpy(&v, p, 2);
      return Variant(v != 0);
    }
    case varShortInt:
      return Variant(static_cast<int8_t>(p[0]));
    case varByte:
      return Variant(p[0]);
    case varWord: {
      uint16_t v;
      std::memcpy(&v, p, 2);
      return Variant(v);
    }
    case varLongWord: {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return Variant(v);
    }
    case varInt64: {
      int64_t v;
      std::memcpy(&v, p, 8);
      return Variant(v);
    }
    default:
      RaiseConvert(t, t);
  }
}

// The lambda copies as many bytes as its argument's type has, so the casts decide the stored
// width, and p needs room for up to 8 bytes. Smallint, ShortInt, Byte, Word and LongWord pass
// through VarAsType first, so the conversion to t comes before the cast cuts off bits.
void WriteRaw(uint8_t* p, TVarType t, const Variant& value) {
  auto put = [p](auto v) { std::memcpy(p, &v, sizeof v); };
  switch (t) {
    case varSmallint:
      put(static_cast<int16_t>(VarAsType(value, t).AsInteger()));
      break;
    case varInteger:
      put(value.AsInteger());
      break;
    case varSingle:
      put(static_cast<float>(value.AsDouble()));
      break;
    case varDouble:
      put(value.AsDouble());
      break;
    case varCurrency:
      put(value.AsCurrency());
      break;
    case varDate:
      put(value.AsDate());
      break;
    case varError:
      put(value.AsInteger());
      break;
    case varBoolean:
      put(static_cast<int16_t>(value.AsBool() ? -1 : 0));
      break;
    case varShortInt:
      put(static_cast<int8_t>(VarAsType(value, t).AsInteger()));
      break;
    case varByte:
      put(static_cast<uint8_t>(VarAsType(value, t).AsInteger()));
      break;
    case varWord:
      put(static_cast<uint16_t>(VarAsType(value, t).AsInteger()));
      break;
    case varLongWord:
      // Read as 64 bits, because values from 2147483648 up do not fit a signed 32-bit integer.
      put(static_cast<uint32_t>(VarAsType(value, t).AsInt64()));
      break;
    case varInt64:
      put(value.AsInt64());
      break;
    default:
      RaiseConvert(value.VarType(), t);
  }
}

}  // namespace
AnsiString VarTypeAsText(TVarType type) {
  if (type & varArray) return "Array " + VarTypeAsText(type & varTypeMask);
  switch (type) {
    case varEmpty:
      return "Empty";
    case varNull:
      return "Null";
    case varSmallint:
      return "Smallint";
    case varInteger:
      return "Integer";
    case varSingle:
      return "Single";
    case varDouble:
      return "Double";
    case varCurrency:
      return "Currency";
    case varDate:
      return "Date";
    case varOleStr:
      return "OleStr";
    case varDispatch:
      return "Dispatch";
    case varError:
      return "Error";
    case varBoolean:
      return "Boolean";
    case varVariant:
      return "Variant";
    case varUnknown:
      return "Unknown";
    case varShortInt:
      return "ShortInt";
    case varByte:
      return "Byte";
    case varWord:
      return "Word";
    case varLongWord:
      return "LongWord";
    case varInt64:
      return "Int64";
    case varString:
      return "String";
    case varPointer:
      return "Pointer";
    default:
      // '$' as a char: g++ 12 at -O3 reports a false -Wstringop-overflow for "$" + std::string.
      return '$' + std::to_string(type);
  }
}

// A result of 0 marks a type without a packed form; VarArrayCreate refuses it unless it is stored
// as items. The sizes must match what ReadRaw and WriteRaw copy, because offsets into raw are
// computed from them.
size_t VarElementSize(TVarType t) noexcept {
  switch (t) {
    case varShortInt:
    case varByte:
      return 1;
    case varSmallint:
    case varWord:
    case varBoolean:
      return 2;
    case varInteger:
    case varSingle:
    case varError:
    case varLongWord:
      return 4;
    case varDouble:
    case varCurrency:
    case varDate:
    case varInt64:
      return 8;
    default:
      return 0;
  }
}

// From the minimum size on, memory is reserved and the advice given before append first touches
// the pages. Shorter strings are copied directly and skip the extra call.
AnsiString detail::CopyToString(const char* bytes, size_t n) {
  if (n < platform::kHugePageAdviceMinimum) return AnsiString(bytes, n);
  AnsiString out;
  out.reserve(n);
  platform::AdviseHugePages(out.data(), n);
  out.append(bytes, n);
  return out;
}

// A null pointer becomes an empty string. The text constructors end in the two that move a string
// into a new payload.
Variant::Variant(const char* v) : Variant(AnsiString(v ? v : "")) {}
Variant::Variant(const AnsiString& v) : Variant(detail::CopyToString(v.data(), v.size())) {}
Variant::Variant(AnsiString&& v)
    : type_(varString), payload_(std::make_shared<VariantPayload>(VariantPayload{std::move(v)})) {}
Variant::Variant(const WideString& v) : Variant(WideString(v)) {}
Variant::Variant(WideString&& v)
    : type_(varOleStr), payload_(std::make_shared<VariantPayload>(VariantPayload{std::move(v)})) {}
Variant::Variant(const char16_t* v) : Variant(WideString(v ? v : u"")) {}
Variant::Variant(const Ref<IInterface>& v)
    : type_(varUnknown),
      payload_(std::make_shared<VariantPayload>(VariantPayload{Ref<IInterface>(Identity(v))})) {}

Variant Variant::Null() noexcept {
  Variant r;
  r.type_ = varNull;
  return r;
}

// The scaled value is the amount times 10000, which NumericValue divides out again: 12.5 is stored
// as 125000.
Variant Variant::Currency(int64_t scaled) noexcept {
  Variant r;
  r.type_ = varCurrency;
  r.u_.i = scaled;
  return r;
}

Variant Variant::CurrencyFromDouble(double amount) {
  return Currency(detail::DoubleToCurrency(amount, varDouble));
}

Variant Variant::Date(double days) noexcept {
  Variant r;
  r.type_ = varDate;
  r.u_.d = days;
  return r;
}

Variant Variant::Error(int32_t code) noexcept {
  Variant r;
  r.type_ = varError;
  r.u_.i = code;
  return r;
}

// Uses the same payload as varUnknown and changes just the type code, so VarCompareValue can
// compare the two kinds with each other.
Variant Variant::Dispatch(const Ref<IInterface>& v) {
  Variant r(v);
  r.type_ = varDispatch;
  return r;
}

Variant Variant::Pointer(void* p) noexcept {
  Variant r;
  r.type_ = varPointer;
  r.u_.p = p;
  return r;
}

// Picks the type by range, unsigned for values from 0 to 65535: 200 becomes Byte, -5 ShortInt, 300
// and 40000 Word, -200 Smallint, 70000 Integer and 3000000000 Int64. LongWord is not chosen.
Variant Variant::FromConstant(int64_t v) noexcept {
  if (v >= 0 && v <= 255) return Variant(static_cast<uint8_t>(v));
  if (v >= -128 && v < 0) return Variant(static_cast<int8_t>(v));
  if (v >= 256 && v <= 65535) return Variant(static_cast<uint16_t>(v));
  if (v >= -32768 && v < -128) return Variant(static_cast<int16_t>(v));
  if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
    return Variant(static_cast<int32_t>(v));
  return Variant(v);
}

Variant Variant::ByteArray(const void* data, size_t n) {
  std::vector<uint8_t> bytes(n);
  if (n) std::memcpy(bytes.data(), data, n);
  return ByteArray(std::move(bytes));
}

Variant Variant::ByteArray(std::vector<uint8_t>&& bytes) {
  if (bytes.size() > size_t(std::numeric_limits<int32_t>::max()))
    throw EVariantError("Variant array too large");
  Variant r;
  r.type_ = varArray | varByte;
  VarArrayData a;
  a.elemType = varByte;
  // The count and the bounds are taken before the vector is moved into raw, since its size is no
  // longer dependable afterwards.
  a.count = bytes.size();
  a.bounds = {{0, int32_t(bytes.size())}};
  a.raw = std::move(bytes);
  r.payload_ = std::make_shared<VariantPayload>(VariantPayload{std::move(a)});
  return r;
}

void Variant::Clear() noexcept {
  type_ = varEmpty;
  u_.i = 0;
  payload_.reset();
}

// Copy on write: a payload shared with other Variants is cloned first, and this Variant then
// changes its own. Code that alters array content has to go through here, and references into the
// payload taken earlier must be fetched again afterwards.
detail::VariantPayload& Variant::MutablePayload() {
  if (payload_.use_count() > 1) payload_ = std::make_shared<VariantPayload>(*payload_);
  return *payload_;
}

namespace {
const VarArrayData& ArrayOf(const Variant& v, const VariantPayload* p) {
  if (!v.IsArray() || !p) RaiseNotArray();
  return std::get<VarArrayData>(p->value);
}
}  // namespace

int32_t Variant::DimCount() const noexcept {
  if (!IsArray() || !payload_) return 0;
  return int32_t(std::get<VarArrayData>(payload_->value).bounds.size());
}

const std::vector<VarArrayBound>& Variant::Bounds() const {
  return ArrayOf(*this, payload_.get()).bounds;
}

int32_t Variant::LowBound(int32_t dim) const {
  const auto& b = Bounds();
  // Dimensions are counted from 1, so dimension 1 is b[0] and 0 raises.
  if (dim < 1 || size_t(dim) > b.size()) RaiseBadIndex();
  return b[size_t(dim - 1)].lowBound;
}

int32_t Variant::HighBound(int32_t dim) const {
  const auto& b = Bounds();
  if (dim < 1 || size_t(dim) > b.size()) RaiseBadIndex();
  return b[size_t(dim - 1)].HighBound();
}

size_t Variant::ElementCount() const noexcept {
  if (!IsArray() || !payload_) return 0;
  return std::get<VarArrayData>(payload_->value).count;
}

namespace {
// The first index runs fastest. With 3 elements from bound 0 and 4 from bound 1, the index (2, 3)
// gives the offsets 2 and 2 and the flat index 2 + 2 * 3 = 8. A wrong number of indexes raises the
// same error as an index outside its bounds.
size_t FlatIndex(const VarArrayData& a, std::span<const int32_t> idx) {
  if (idx.size() != a.bounds.size()) RaiseBadIndex();
  size_t flat = 0, stride = 1;
  for (size_t i = 0; i < idx.size(); ++i) {
    int64_t off = int64_t(idx[i]) - a.bounds[i].lowBound;
    if (off < 0 || off >= a.bounds[i].count) RaiseBadIndex();
    flat += size_t(off) * stride;
    stride *= size_t(a.bounds[i].count);
  }
  return flat;
}
}  // namespace

Variant Variant::ElementAt(size_t flat) const {
  const VarArrayData& a = ArrayOf(*this, payload_.get());
  if (flat >= a.count) RaiseBadIndex();
  if (IsItemType(a.elemType)) return a.items[flat];
  return ReadRaw(a.raw.data() + flat * VarElementSize(a.elemType), a.elemType);
}

void Variant::SetElementAt(size_t flat, const Variant& value) {
  TVarType et = ArrayOf(*this, payload_.get()).elemType;
  if (flat >= ElementCount()) RaiseBadIndex();
  if (IsItemType(et)) {
    // Converted before MutablePayload, so a failed conversion neither clones nor changes the
    // array. Elements of a varVariant array take the value with its own type.
    Variant v = et == varVariant ? value : VarAsType(value, et);
    std::get<VarArrayData>(MutablePayload().value).items[flat] = std::move(v);
  } else {
    uint8_t tmp[8];
    WriteRaw(tmp, et, value);  // convert before detaching: a failure leaves the array as is
    auto& a = std::get<VarArrayData>(MutablePayload().value);
    std::memcpy(a.raw.data() + flat * VarElementSize(et), tmp, VarElementSize(et));
  }
}

Variant Variant::GetElement(std::span<const int32_t> indices) const {
  return ElementAt(FlatIndex(ArrayOf(*this, payload_.get()), indices));
}

void Variant::PutElement(std::span<const int32_t> indices, const Variant& value) {
  SetElementAt(FlatIndex(ArrayOf(*this, payload_.get()), indices), value);
}

const uint8_t* Variant::ArrayData() const noexcept {
  if (!IsArray() || !payload_) return nullptr;
  const auto& a = std::get<VarArrayData>(payload_->value);
  return IsItemType(a.elemType) ? nullptr : a.raw.data();
}

// Detaches before handing out the pointer, so writes through it do not reach Variants that shared
// the payload until now. Redim or a later detach can make the pointer invalid.
uint8_t* Variant::MutableArrayData() {
  if (!ArrayData()) return nullptr;
  return std::get<VarArrayData>(MutablePayload().value).raw.data();
}

size_t Variant::ArrayDataSize() const noexcept {
  if (!IsArray() || !payload_) return 0;
  const auto& a = std::get<VarArrayData>(payload_->value);
  return IsItemType(a.elemType) ? 0 : a.raw.size();
}

void Variant::Redim(int32_t newHighBound) {
  // Called for its check alone: a Variant that is no array raises here, before MutablePayload
  // dereferences a payload that may not exist.
  ArrayOf(*this, payload_.get());
  auto& a = std::get<VarArrayData>(MutablePayload().value);
  VarArrayBound& last = a.bounds.back();
  int64_t newCount = int64_t(newHighBound) - last.lowBound + 1;
  if (newCount < 0 || newCount > std::numeric_limits<int32_t>::max()) RaiseBadIndex();
  // The number of elements in one step of the last dimension: a 3 by 4 array has 12 / 4 = 3, and a
  // new count of 5 makes 15 elements. The last dimension runs slowest, so elements that remain
  // keep their flat index.
  size_t inner = last.count ? a.count / size_t(last.count) : 1;
  // An empty last dimension makes a.count 0 as well, so the quotient is of no use and the step is
  // multiplied up from the other dimensions.
  if (!last.count) {
    inner = 1;
    for (size_t i = 0; i + 1 < a.bounds.size(); ++i) inner *= size_t(a.bounds[i].count);
  }
  last.count = int32_t(newCount);
  a.count = inner * size_t(newCount);
  if (IsItemType(a.elemType))
    a.items.resize(a.count);
  else
    a.raw.resize(a.count * VarElementSize(a.elemType));
}

Variant VarArrayCreate(std::span<const VarArrayBound> bounds, TVarType elementType) {
  if (bounds.empty() || bounds.size() > kMaxVarArrayDims)
    throw EVariantError("Invalid number of array dimensions");
  if (!IsItemType(elementType) && VarElementSize(elementType) == 0)
    throw EVariantError("Invalid variant type for an array: " + VarTypeAsText(elementType));
  VarArrayData a;
  a.elemType = elementType;
  a.count = 1;
  for (const VarArrayBound& b : bounds) {
    if (b.count < 0 || int64_t(b.lowBound) + b.count - 1 > std::numeric_limits<int32_t>::max())
      throw EVariantError("Invalid array bounds");
    // Dividing the limit tests the product without computing it: for 65536 by 65536, 65536 exceeds
    // 2147483647 / 65536 = 32767 and the call raises. A count of 0 is left out of the test to
    // avoid dividing by zero.
    if (b.count && a.count > size_t(std::numeric_limits<int32_t>::max()) / size_t(b.count))
      throw EVariantError("Variant array too large");
    a.count *= size_t(b.count);
  }
  a.bounds.assign(bounds.begin(), bounds.end());
  if (IsItemType(elementType)) {
    // Items start with the array's element type, as an empty string or an empty interface
    // reference; in a varVariant array they start as Empty.
    Variant init;
    if (elementType == varString) init = Variant(AnsiString());
    if (elementType == varOleStr) init = Variant(WideString());
    if (elementType == varUnknown) init = Variant(Ref<IInterface>());
    if (elementType == varDispatch) init = Variant::Dispatch(nullptr);
    a.items.assign(a.count, init);
  } else {
    a.raw.assign(a.count * VarElementSize(elementType), 0);
  }
  Variant r;
  r.type_ = varArray | elementType;
  r.payload_ = std::make_shared<VariantPayload>(VariantPayload{std::move(a)});
  return r;
}

Variant VarArrayCreate(std::initializer_list<VarArrayBound> bounds, TVarType elementType) {
  return VarArrayCreate(std::span<const VarArrayBound>(bounds.begin(), bounds.size()), elementType);
}

Variant VarArrayOf(const std::vector<Variant>& values) {
  Variant r = VarArrayCreate({{0, int32_t(values.size())}}, varVariant);
  for (size_t i = 0; i < values.size(); ++i) r.SetElementAt(i, values[i]);
  return r;
}

bool VarIsNumeric(const Variant& v) noexcept {
  TVarType t = v.VarType();
  // varError is carved out of the integral types here. IsNumberLike, used for comparison, has no
  // such exception and adds varDate.
  return (IsIntegral(t) && t != varError) || t == varSingle || t == varDouble || t == varCurrency;
}

bool VarIsStr(const Variant& v) noexcept {
  return v.VarType() == varString || v.VarType() == varOleStr;
}

namespace {
// Needs just < and == from T. A NaN fails the three tests, so the result is vrNotEqual and not an
// order.
template <class T>
TVariantRelationship Order(const T& a, const T& b) {
  if (a < b) return TVariantRelationship::vrLessThan;
  if (b < a) return TVariantRelationship::vrGreaterThan;
  if (a == b) return TVariantRelationship::vrEqual;
  return TVariantRelationship::vrNotEqual;  // NaN
}

// Brings currency to plain units: 125000 becomes 12.5. On x86-64 Linux long double has a 64-bit
// mantissa, so an Int64 keeps its full value when compared with a floating-point number.
long double NumericValue(const Variant& v) {
  switch (v.VarType()) {
    case varCurrency:
      return static_cast<long double>(v.AsCurrency()) / 10000.0L;
    case varSingle:
    case varDouble:
    case varDate:
      return v.AsDouble();
    default:
      return static_cast<long double>(v.AsInt64());
  }
}

bool IsNumberLike(TVarType t) {
  return IsIntegral(t) || t == varSingle || t == varDouble || t == varCurrency || t == varDate;
}
}  // namespace

// The order of the cases matters: arrays and clear values are settled first, because they have no
// order and give just equal or not equal. A pair that fits no case is vrNotEqual, so a result that
// is neither less nor greater does not mean equality.
TVariantRelationship VarCompareValue(const Variant& a, const Variant& b) {
  using R = TVariantRelationship;
  TVarType ta = a.VarType(), tb = b.VarType();
  if (a.IsArray() || b.IsArray()) return a == b ? R::vrEqual : R::vrNotEqual;
  if (VarIsClear(a) || VarIsClear(b)) return ta == tb ? R::vrEqual : R::vrNotEqual;
  if (VarIsStr(a) && VarIsStr(b)) {
    if (ta == varOleStr && tb == varOleStr) return Order(a.AsWideString(), b.AsWideString());
    int c = AnsiCompareStr(a.AsString(), b.AsString());
    return c < 0 ? R::vrLessThan : c > 0 ? R::vrGreaterThan : R::vrEqual;
  }
  if (IsNumberLike(ta) && IsNumberLike(tb)) {
    bool exact = IsIntegral(ta) && IsIntegral(tb);
    if (exact) return Order(a.AsInt64(), b.AsInt64());
    return Order(NumericValue(a), NumericValue(b));
  }
  // A string that parses is compared as a number: "10" against 9 is greater, although as text it
  // would sort before. If it does not parse, as with "abc", both sides are compared as text. The
  // parsed value is read just after a successful parse.
  if ((VarIsStr(a) && IsNumberLike(tb)) || (IsNumberLike(ta) && VarIsStr(b))) {
    double d;
    const Variant& s = VarIsStr(a) ? a : b;
    if (ParseDouble(s.AsString(), d)) {
      long double x = VarIsStr(a) ? d : NumericValue(a);
      long double y = VarIsStr(b) ? d : NumericValue(b);
      return Order(x, y);
    }
    int c = AnsiCompareStr(a.AsString(), b.AsString());
    return c < 0 ? R::vrLessThan : c > 0 ? R::vrGreaterThan : R::vrEqual;
  }
  if ((ta == varUnknown || ta == varDispatch) && (tb == varUnknown || tb == varDispatch))
    return a.AsInterface() == b.AsInterface() ? R::vrEqual : R::vrNotEqual;
  if (ta == varPointer && tb == varPointer)
    return a.AsPointer() == b.AsPointer() ? R::vrEqual : R::vrNotEqual;
  return R::vrNotEqual;
}

bool operator==(const Variant& a, const Variant& b) {
  // The types must match exactly, so Byte 1 and Integer 1 differ here although VarCompareValue
  // calls them equal.
  if (a.type_ != b.type_) return false;
  if (a.payload_ == b.payload_ && a.payload_) return true;
  switch (a.type_ & varTypeMask) {
    case varEmpty:
    case varNull:
      return true;
    case varSingle:
      return a.u_.f == b.u_.f;
    case varDouble:
    case varDate:
      return a.u_.d == b.u_.d;
    case varPointer:
      return a.u_.p == b.u_.p;
    default:
      break;
  }
  if (!a.IsArray()) {
    // Values without a payload compare by the integer member of the union; a payload on one side
    // alone means they differ.
    if (!a.payload_ || !b.payload_) return !a.payload_ && !b.payload_ && a.u_.i == b.u_.i;
    const auto& x = a.payload_->value;
    const auto& y = b.payload_->value;
    if (x.index() != y.index()) return false;
    if (auto* s = std::get_if<AnsiString>(&x)) return *s == std::get<AnsiString>(y);
    if (auto* w = std::get_if<WideString>(&x)) return *w == std::get<WideString>(y);
    return std::get<Ref<IInterface>>(x) == std::get<Ref<IInterface>>(y);
  }
  const auto& x = std::get<VarArrayData>(a.payload_->value);
  const auto& y = std::get<VarArrayData>(b.payload_->value);
  if (x.bounds.size() != y.bounds.size()) return false;
  for (size_t i = 0; i < x.bounds.size(); ++i)
    if (x.bounds[i].lowBound != y.bounds[i].lowBound || x.bounds[i].count != y.bounds[i].count)
      return false;
  return x.raw == y.raw && x.items == y.items;
}

}  // namespace zb
