#pragma once
// The Variant: the OLE-compatible value type of the whole code base.
//
// A Variant is a type code plus a value. Numbers, dates, currency and Booleans live inline;
// strings, interfaces and arrays live in a shared payload that is copied only when a
// holder changes it (copy-on-write), so copying a Variant that holds a 10 MiB byte array
// costs O(1). Constructors keep the width and signedness of C++ integers (int16_t gives
// SmallInt, uint16_t gives Word, ...); a bare `int` literal is a 32-bit Integer, so values
// that go on a wire state their width or use FromConstant.
//
// Arrays have one or more dimensions, each with a low bound and an element count; the
// first index varies fastest in storage. Elements of fixed size are kept contiguous in
// their binary form (Boolean elements as 16-bit 0/-1); strings, interfaces and Variant
// elements are kept as Variants of the element type.
//
// Threads: a Variant is a value; distinct Variants may be used from distinct threads even
// when they share a payload. One Variant object is not to be changed by two threads at once.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "classlib/base/ansi_text.h"
#include "classlib/base/exception.h"
#include "classlib/base/interface.h"

namespace zb {

using TVarType = uint16_t;

inline constexpr TVarType varEmpty = 0x0000;
inline constexpr TVarType varNull = 0x0001;
inline constexpr TVarType varSmallint = 0x0002;
inline constexpr TVarType varInteger = 0x0003;
inline constexpr TVarType varSingle = 0x0004;
inline constexpr TVarType varDouble = 0x0005;
inline constexpr TVarType varCurrency = 0x0006;
inline constexpr TVarType varDate = 0x0007;
inline constexpr TVarType varOleStr = 0x0008;
inline constexpr TVarType varDispatch = 0x0009;
inline constexpr TVarType varError = 0x000A;
inline constexpr TVarType varBoolean = 0x000B;
inline constexpr TVarType varVariant = 0x000C;
inline constexpr TVarType varUnknown = 0x000D;
inline constexpr TVarType varShortInt = 0x0010;
inline constexpr TVarType varByte = 0x0011;
inline constexpr TVarType varWord = 0x0012;
inline constexpr TVarType varLongWord = 0x0013;
inline constexpr TVarType varInt64 = 0x0014;
inline constexpr TVarType varString = 0x0100;
// An in-process pointer (objects, classes, raw addresses in task parameters). It never
// travels: the stream writer refuses it with "Unsupported type".
inline constexpr TVarType varPointer = 0x0F00;
inline constexpr TVarType varTypeMask = 0x0FFF;
inline constexpr TVarType varArray = 0x2000;

// The platform's name of a type: "Integer", "String", "Array Byte", ...
AnsiString VarTypeAsText(TVarType type);

// One dimension of an array: elements lowBound .. lowBound + count - 1.
struct VarArrayBound {
  int32_t lowBound = 0;
  int32_t count = 0;
  int32_t HighBound() const noexcept { return lowBound + count - 1; }
};

namespace detail {
struct VariantPayload;
}

class Variant {
 public:
  Variant() noexcept = default;  // Unassigned
  Variant(const Variant&) noexcept = default;
  Variant(Variant&& o) noexcept : type_(o.type_), u_(o.u_), payload_(std::move(o.payload_)) {
    o.type_ = varEmpty;
  }
  Variant& operator=(const Variant&) noexcept = default;
  Variant& operator=(Variant&& o) noexcept {
    if (this != &o) {
      type_ = o.type_;
      o.type_ = varEmpty;
      u_ = o.u_;
      payload_ = std::move(o.payload_);
    }
    return *this;
  }
  ~Variant() = default;

  Variant(int8_t v) noexcept : type_(varShortInt) { u_.i = v; }
  Variant(uint8_t v) noexcept : type_(varByte) { u_.i = v; }
  Variant(int16_t v) noexcept : type_(varSmallint) { u_.i = v; }
  Variant(uint16_t v) noexcept : type_(varWord) { u_.i = v; }
  Variant(int32_t v) noexcept : type_(varInteger) { u_.i = v; }
  Variant(uint32_t v) noexcept : type_(varLongWord) { u_.i = v; }
  Variant(int64_t v) noexcept : type_(varInt64) { u_.i = v; }
  Variant(long long v) noexcept : type_(varInt64) { u_.i = static_cast<int64_t>(v); }
  Variant(bool v) noexcept : type_(varBoolean) { u_.i = v ? -1 : 0; }
  Variant(float v) noexcept : type_(varSingle) { u_.f = v; }
  Variant(double v) noexcept : type_(varDouble) { u_.d = v; }
  Variant(const char* v);
  Variant(const AnsiString& v);
  Variant(AnsiString&& v);
  Variant(const WideString& v);
  Variant(WideString&& v);
  Variant(const char16_t* v);
  // An interface Variant (type Unknown) holding the object's identity; nil gives an
  // Unknown Variant holding nil.
  Variant(const Ref<IInterface>& v);
  template <class T, class = std::enable_if_t<std::is_base_of_v<IInterface, T> &&
                                              !std::is_same_v<T, IInterface>>>
  Variant(const Ref<T>& v) : Variant(Ref<IInterface>(Identity(v))) {}
  // No OLE type holds these without loss or guessing: state the width.
  Variant(char) = delete;
  Variant(unsigned long) = delete;
  Variant(unsigned long long) = delete;
  Variant(const void*) = delete;

  static Variant Null() noexcept;
  // Currency from its scaled value: 1.5 is Currency(15000).
  static Variant Currency(int64_t scaled) noexcept;
  // Currency from a decimal amount, rounded to four places (ties to even, as the FPU does).
  static Variant CurrencyFromDouble(double amount);
  // A date: days since 1899-12-30, the fraction the time of day (local time).
  static Variant Date(double days) noexcept;
  static Variant Error(int32_t code) noexcept;
  static Variant Dispatch(const Ref<IInterface>& v);
  static Variant Pointer(void* p) noexcept;
  // Explicit widths for values that travel.
  static Variant Smallint(int16_t v) noexcept { return Variant(v); }
  static Variant Integer(int32_t v) noexcept { return Variant(v); }
  static Variant Word(uint16_t v) noexcept { return Variant(v); }
  static Variant Byte(uint8_t v) noexcept { return Variant(v); }
  static Variant LongWord(uint32_t v) noexcept { return Variant(v); }
  static Variant ShortInt(int8_t v) noexcept { return Variant(v); }
  static Variant Int64(int64_t v) noexcept { return Variant(v); }
  // The narrowest integer type that holds v, unsigned preferred for positive values:
  // 0..255 Byte, -128..-1 ShortInt, 256..65535 Word, -32768..-129 Smallint, else Integer
  // (Int64 beyond the 32-bit range).
  static Variant FromConstant(int64_t v) noexcept;
  // A one-dimensional array of Byte, bounds 0..n-1, holding the given bytes.
  static Variant ByteArray(const void* data, size_t n);
  static Variant ByteArray(std::vector<uint8_t>&& bytes);

  TVarType VarType() const noexcept { return type_; }
  bool IsEmpty() const noexcept { return type_ == varEmpty; }
  bool IsNull() const noexcept { return type_ == varNull; }
  bool IsArray() const noexcept { return (type_ & varArray) != 0; }
  // Back to Unassigned.
  void Clear() noexcept;

  // Conversions as the run-time library does them; EVariantError when impossible.
  // Unassigned converts to 0, false and ""; Null converts to nothing (VarToStr gives "").
  // Floating values become integers rounded to nearest, ties to even.
  // Integer and Int64 read their own type inline (the stream readers' hot path).
  int32_t AsInteger() const {
    return type_ == varInteger ? static_cast<int32_t>(u_.i) : ConvertToInteger();
  }
  int64_t AsInt64() const {
    return type_ == varInt64 || type_ == varInteger ? u_.i : ConvertToInt64();
  }
  double AsDouble() const;
  bool AsBool() const;
  // Currency as its scaled value (amount x 10000).
  int64_t AsCurrency() const;
  double AsDate() const;
  AnsiString AsString() const;
  WideString AsWideString() const;
  // The interface of an Unknown or Dispatch Variant (nil for Unassigned/Null).
  Ref<IInterface> AsInterface() const;
  void* AsPointer() const;

  // Arrays. Dimensions are numbered from 1, as the platform does.
  int32_t DimCount() const noexcept;
  int32_t LowBound(int32_t dim) const;
  int32_t HighBound(int32_t dim) const;
  const std::vector<VarArrayBound>& Bounds() const;
  // Total number of elements.
  size_t ElementCount() const noexcept;
  // Indices in dimension order; raises EVariantError "Variant or safe array index out of
  // bounds" when outside.
  Variant GetElement(std::span<const int32_t> indices) const;
  Variant GetElement(int32_t index) const {
    return GetElement(std::span<const int32_t>(&index, 1));
  }
  void PutElement(std::span<const int32_t> indices, const Variant& value);
  void PutElement(int32_t index, const Variant& value) {
    PutElement(std::span<const int32_t>(&index, 1), value);
  }
  // Element by storage position (0 .. ElementCount()-1).
  Variant ElementAt(size_t flatIndex) const;
  void SetElementAt(size_t flatIndex, const Variant& value);
  // Raw storage of an array of fixed-size elements (element size x count bytes, the
  // elements' binary form); nullptr for arrays of strings, interfaces or Variants.
  const uint8_t* ArrayData() const noexcept;
  uint8_t* MutableArrayData();  // detaches a shared payload first
  size_t ArrayDataSize() const noexcept;
  // True for exactly a one-dimensional array of Byte.
  bool IsByteArray() const noexcept { return type_ == (varArray | varByte) && DimCount() == 1; }
  // Changes the element count of the last dimension, keeping the elements that stay.
  void Redim(int32_t newHighBound);

  // Strict identity of type and value (arrays element by element, interfaces by identity).
  friend bool operator==(const Variant& a, const Variant& b);

 private:
  friend struct detail::VariantPayload;
  friend Variant VarArrayCreate(std::span<const VarArrayBound>, TVarType);
  const detail::VariantPayload* payload() const noexcept { return payload_.get(); }
  int32_t ConvertToInteger() const;
  int64_t ConvertToInt64() const;
  detail::VariantPayload& MutablePayload();

  TVarType type_ = varEmpty;
  union {
    int64_t i;
    double d;
    float f;
    void* p;
  } u_{};
  std::shared_ptr<detail::VariantPayload> payload_;
};

inline constexpr size_t kMaxVarArrayDims = 64;

// Creates an array of the given element type with the given bounds (elements zero,
// Unassigned or empty). Element types: every scalar type except Empty, Null and Pointer,
// plus Variant. Raises EVariantError for an unusable type or more than 64 dimensions.
Variant VarArrayCreate(std::span<const VarArrayBound> bounds, TVarType elementType);
Variant VarArrayCreate(std::initializer_list<VarArrayBound> bounds, TVarType elementType);
// A one-dimensional array of Variants (bounds 0..n-1) holding the values.
Variant VarArrayOf(const std::vector<Variant>& values);
inline int32_t VarArrayDimCount(const Variant& v) noexcept { return v.DimCount(); }
inline int32_t VarArrayLowBound(const Variant& v, int32_t dim) { return v.LowBound(dim); }
inline int32_t VarArrayHighBound(const Variant& v, int32_t dim) { return v.HighBound(dim); }
// Size in bytes of one element of a fixed-size element type, 0 for the others.
size_t VarElementSize(TVarType elementType) noexcept;

inline TVarType VarType(const Variant& v) noexcept { return v.VarType(); }
inline bool VarIsNull(const Variant& v) noexcept { return v.IsNull(); }
inline bool VarIsEmpty(const Variant& v) noexcept { return v.IsEmpty(); }
inline bool VarIsArray(const Variant& v) noexcept { return v.IsArray(); }
// Null or Unassigned.
inline bool VarIsClear(const Variant& v) noexcept { return v.IsEmpty() || v.IsNull(); }
bool VarIsNumeric(const Variant& v) noexcept;
bool VarIsStr(const Variant& v) noexcept;

// Text of a value: Null and Unassigned give "", Booleans "True"/"False", numbers decimal
// text with '.', dates M/d/yyyy h:nn:ss AM/PM (time left out at midnight).
AnsiString VarToStr(const Variant& v);
WideString VarToWideStr(const Variant& v);
// Reads with the Null default, the numeric partners of VarToStr: Null and Unassigned give
// 0; any other value converts as AsDouble / AsInteger / AsInt64 do (a failed conversion
// raises EVariantError). The fields' own AsFloat / AsInteger read the same way.
inline double VarToFloatOrZero(const Variant& v) { return VarIsClear(v) ? 0.0 : v.AsDouble(); }
inline int32_t VarToIntOrZero(const Variant& v) { return VarIsClear(v) ? 0 : v.AsInteger(); }
inline int64_t VarToInt64OrZero(const Variant& v) { return VarIsClear(v) ? 0 : v.AsInt64(); }
// Converts to the given scalar type; EVariantError "Could not convert variant of type
// (From) into type (To)" when impossible (Null converts only to Null and Unassigned).
Variant VarAsType(const Variant& v, TVarType type);

enum class TVariantRelationship { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };
// Compares by value: numbers numerically whatever their types, strings byte-wise, a
// string against a number as numbers when the string is numeric. Null and Unassigned
// are equal to each other kind only (vrNotEqual against any value).
TVariantRelationship VarCompareValue(const Variant& a, const Variant& b);
inline bool VarSameValue(const Variant& a, const Variant& b) {
  return VarCompareValue(a, b) == TVariantRelationship::vrEqual;
}

}  // namespace zb
