/*
 * Turns a Variant into bytes and back, with one template body for all streams and a shorter path
 * for memory streams. Writing walks the whole value with CheckWritable, then Writer emits type
 * codes and values recursively, and the stream is cut behind them. Reading goes through Reader,
 * which tracks the bytes left and tests lengths and element counts against them before it
 * allocates. StreamToVariant looks at the first byte to choose the current or the older form. The
 * memory entry points try a fixed-size scalar in one copy and otherwise fall back to the
 * templates.
 */
#include "classlib/stream/variant_stream.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "classlib/runtime/zb_exceptions.h"
#include "classlib/stream/dual_stream.h"
#include "classlib/stream/variant_payload.h"

namespace zb {
namespace {

static_assert(std::endian::native == std::endian::little,
              "the binary forms are little-endian and copied as they are in memory");

[[noreturn]] void RaiseUnsupportedType(uint64_t code) {
  throw EzbException("Unsupported type: " + std::to_string(code));
}

constexpr uint8_t kLeadByte = kVariantLeadByte;

// Size of a fixed-size element in an array of the current form; 0 when not fixed.
size_t WireElementSize(TVarType t) {
  switch (t) {
    case varSmallint:
    case varWord:
    case varBoolean:
      return 2;
    case varInteger:
    case varLongWord:
    case varSingle:
      return 4;
    case varDouble:
    case varCurrency:
    case varDate:
      return 8;
    case varShortInt:
    case varByte:
      return 1;
    // varInt64 ends here although it has eight bytes: it has no form as an array element, and
    // IsWireElement refuses it through this 0. FixedScalarSize adds it back for scalars.
    default:
      return 0;
  }
}

// Size of the value of a fixed-size scalar; 0 for any other type.
size_t FixedScalarSize(TVarType t) { return t == varInt64 ? 8 : WireElementSize(t); }

template <class T>
size_t StoreBytes(uint8_t* out, T value) {
  std::memcpy(out, &value, sizeof value);
  return sizeof value;
}
template <class T>
T LoadBytes(const uint8_t* in) {
  T value;
  std::memcpy(&value, in, sizeof value);
  return value;
}

// The value bytes of a fixed-size scalar into out (room for 8); their count, 0 for any
// other type.
size_t PutFixedScalar(const Variant& v, uint8_t* out) {
  // An array's type code includes the varArray bit, so it matches no case and gives 0, which sends
  // the caller on to its general path.
  switch (v.VarType()) {
    case varSmallint:
      return StoreBytes<int16_t>(out, int16_t(v.AsInteger()));
    case varWord:
      return StoreBytes<uint16_t>(out, uint16_t(v.AsInteger()));
    case varBoolean:
      return StoreBytes<int16_t>(out, v.AsBool() ? -1 : 0);
    case varInteger:
      return StoreBytes<int32_t>(out, v.AsInteger());
    case varLongWord:
      return StoreBytes<uint32_t>(out, uint32_t(v.AsInt64()));
    case varSingle:
      return StoreBytes<float>(out, float(v.AsDouble()));
    case varDouble:
      return StoreBytes<double>(out, v.AsDouble());
    case varDate:
      return StoreBytes<double>(out, v.AsDate());
    case varCurrency:
      return StoreBytes<int64_t>(out, v.AsCurrency());
    case varInt64:
      return StoreBytes<int64_t>(out, v.AsInt64());
    case varShortInt:
      return StoreBytes<int8_t>(out, int8_t(v.AsInteger()));
    case varByte:
      return StoreBytes<uint8_t>(out, uint8_t(v.AsInteger()));
    default:
      return 0;
  }
}

// The fixed-size scalar of type t from its FixedScalarSize(t) value bytes.
Variant GetFixedScalar(TVarType t, const uint8_t* in) {
  switch (t) {
    case varSmallint:
      return Variant(LoadBytes<int16_t>(in));
    case varWord:
      return Variant(LoadBytes<uint16_t>(in));
    case varBoolean:
      return Variant(LoadBytes<int16_t>(in) != 0);
    case varInteger:
      return Variant(LoadBytes<int32_t>(in));
    case varLongWord:
      return Variant(LoadBytes<uint32_t>(in));
    case varSingle:
      return Variant(LoadBytes<float>(in));
    case varDouble:
      return Variant(LoadBytes<double>(in));
    case varDate:
      return Variant::Date(LoadBytes<double>(in));
    case varCurrency:
      return Variant::Currency(LoadBytes<int64_t>(in));
    case varInt64:
      return Variant(LoadBytes<int64_t>(in));
    case varShortInt:
      return Variant(LoadBytes<int8_t>(in));
    case varByte:
      return Variant(LoadBytes<uint8_t>(in));
    // A type added to WireElementSize needs a case here and in PutFixedScalar too, or reading it
    // ends in this assertion.
    default:
      ZbAssert(false, "fixed-size scalar type expected");
      return Variant();
  }
}

// varVariant gives false: it exists only as an array's element type. varInt64 is listed because
// WireElementSize gives 0 for it.
bool IsWireScalar(TVarType t) {
  switch (t) {
    case varEmpty:
    case varNull:
    case varInt64:
    case varOleStr:
    case varString:
    case varUnknown:
      return true;
    default:
      return WireElementSize(t) != 0;
  }
}

bool IsWireElement(TVarType t) {
  return WireElementSize(t) != 0 || t == varOleStr || t == varVariant;
}

// Refuses the whole value before anything is written.
void CheckWritable(const Variant& v, int depth) {
  // The top value has depth 0, so 256 nested levels pass and the 257th raises. Reader applies the
  // same limit, so nesting accepted here can be read back.
  if (depth > kMaxVariantDepth) throw Exception("Variant nesting too deep");
  TVarType t = v.VarType();
  if (!v.IsArray()) {
    if (!IsWireScalar(t)) RaiseUnsupportedType(t);
    return;
  }
  TVarType et = t & varTypeMask;
  // Any flag bit besides varArray refuses the value, as does an element type such as varString
  // that only scalars may have.
  if ((t & ~(varArray | varTypeMask)) != 0 || !IsWireElement(et)) RaiseUnsupportedType(t);
  if (et == varVariant)
    for (size_t i = 0, n = v.ElementCount(); i < n; ++i) CheckWritable(v.ElementAt(i), depth + 1);
}

// Byte movers: a heap memory stream takes the inline path (no virtual call per field),
// any other stream the virtual one.
inline void PutBytes(TStream& s, const void* p, size_t n) { s.WriteBuffer(p, n); }
inline void PutBytes(TQxBasicHeapMemoryStream& s, const void* p, size_t n) { s.WriteFast(p, n); }
inline void GetBytes(TStream& s, void* p, size_t n) { s.ReadBuffer(p, n); }
inline void GetBytes(TQxBasicHeapMemoryStream& s, void* p, size_t n) {
  if (!s.ReadFast(p, n)) RaiseStreamReadError();
}
// n bytes as a string; a memory stream's are taken where they lie, without zeroing a
// buffer first.
inline AnsiString GetString(TStream& s, size_t n) {
  AnsiString out(n, '\0');
  s.ReadBuffer(out.data(), n);
  return out;
}
inline AnsiString GetString(TQxBasicHeapMemoryStream& s, size_t n) {
  if (s.LeftFast() < n) RaiseStreamReadError();
  AnsiString out = detail::CopyToString(reinterpret_cast<const char*>(s.CurrentFast()), n);
  s.SkipFast(n);
  return out;
}
inline int64_t BytesLeft(TStream& s) { return s.Remaining(); }
inline int64_t BytesLeft(TQxBasicHeapMemoryStream& s) { return int64_t(s.LeftFast()); }
// Cuts what follows the position; at the end there is nothing to cut, and a memory
// stream would otherwise give back its spare capacity only to grow again next write.
inline void CutAfterPosition(TStream& s) {
  int64_t end = s.Position();
  if (end < s.Size()) s.SetSize(end);
}
inline void CutAfterPosition(TQxBasicHeapMemoryStream& s) { s.CutAfterPositionFast(); }

// Expects a value that CheckWritable accepts: the lead byte is already out when Value runs, so an
// unsupported type found here would leave a partial value behind.
template <class S>
class Writer {
 public:
  explicit Writer(S& s) : s_(s) {}

  void Value(const Variant& v) {
    TVarType t = v.VarType();
    Put<int32_t>(int32_t(t));
    if (v.IsArray())
      Array(v);
    else
      Scalar(v);
  }

 private:
  template <class T>
  void Put(T value) {
    PutBytes(s_, &value, sizeof value);
  }

  void Wide(const WideString& w) {
    Put<int32_t>(int32_t(w.size()));
    PutBytes(s_, w.data(), w.size() * 2);
  }

  void Array(const Variant& v) {
    const auto& bounds = v.Bounds();
    Put<int32_t>(int32_t(bounds.size()));
    // Only counts go out, so an array from 1 to 3 is read back as 0 to 2. A 2 by 3 Smallint array
    // takes 4 bytes for its type, 4 for the dimension count, 8 for the counts and 12 for the
    // elements, 28 in all.
    for (const VarArrayBound& b : bounds) Put<int32_t>(b.count);
    TVarType et = v.VarType() & varTypeMask;
    if (WireElementSize(et)) {
      PutBytes(s_, v.ArrayData(), v.ArrayDataSize());
      return;
    }
    for (size_t i = 0, n = v.ElementCount(); i < n; ++i) {
      Variant e = v.ElementAt(i);
      if (et == varOleStr)
        Wide(e.AsWideString());
      else
        Value(e);
    }
  }

  void Scalar(const Variant& v) {
    uint8_t bytes[8];
    if (size_t n = PutFixedScalar(v, bytes)) {
      PutBytes(s_, bytes, n);
      return;
    }
    switch (v.VarType()) {
      case varEmpty:
      case varNull:
        return;
      case varOleStr:
        Wide(v.AsWideString());
        return;
      case varString: {
        const AnsiString& s = detail::VariantPayload::StringOf(v);
        Put<int32_t>(int32_t(s.size()));
        PutBytes(s_, s.data(), s.size());
        return;
      }
      case varUnknown: {
        Ref<IQxDualStream> nested = Supports<IQxDualStream>(v.AsInterface());
        if (!nested) {
          Put<int32_t>(-1);
          return;
        }
        Put<int32_t>(nested->Size());
        // The rewind makes the copied bytes agree with the size just written, wherever the stream
        // stood. Its former position is not restored.
        nested->SetPosition(0);
        s_.CopyBytesFrom(nested->RealStream(), nested->Size());
        return;
      }
      default:
        RaiseUnsupportedType(v.VarType());
    }
  }

  S& s_;
};

// Reads with every count checked against the bytes left.
template <class S>
class Reader {
 public:
  // left_ is taken from the stream once and then kept by hand. Code that reads from s_ without
  // going through Bytes must lower it itself, or later counts are tested against bytes already
  // consumed.
  explicit Reader(S& s) : s_(s), left_(BytesLeft(s)) {}

  Variant Current(int depth) {
    if (depth > kMaxVariantDepth) RaiseStreamReadError();
    uint32_t t = Get<uint32_t>();
    if (t & varArray) {
      TVarType et = TVarType(t & varTypeMask);
      if ((t & ~uint32_t(varArray | varTypeMask)) != 0 || !IsWireElement(et))
        RaiseUnsupportedType(t);
      return CurrentArray(et, depth);
    }
    // The range is tested before the cast, since narrowing to 16 bits would turn 0x10003 into type
    // 3.
    if (t > 0xFFFF || !IsWireScalar(TVarType(t))) RaiseUnsupportedType(t);
    return Scalar(TVarType(t));
  }

  // One byte holds the array flag and the type number: 0x83 is an array of number 3, Integer. Only
  // elements of a Variant array may be scalars here, hence topLevel.
  Variant Older(int depth, bool topLevel) {
    if (depth > kMaxVariantDepth) RaiseStreamReadError();
    uint8_t b = Get<uint8_t>();
    if (!(b & 0x80)) {
      if (topLevel) throw Exception("Array type expected");
      if ((b & 0x7F) == 10) throw Exception("Variant type is not applicable");
      return Scalar(OlderType(b));
    }
    TVarType et = OlderType(b & 0x7F);
    int32_t low = Get<int32_t>();
    int32_t high = Get<int32_t>();
    // Computed in 64 bits so that extreme bounds cannot overflow: low 1 and high 3 give 3, and a
    // high one below low gives an empty array.
    int64_t count = int64_t(high) - low + 1;
    if (count < 0 || count > std::numeric_limits<int32_t>::max()) RaiseStreamReadError();
    // The least an element can take: one type byte for a Variant, four length bytes for a string.
    // Thus 1000 strings need 4000 bytes left before the array is created.
    size_t minSize = WireElementSize(et) ? WireElementSize(et) : et == varVariant ? 1 : 4;
    // Empty and Null elements would take no bytes at all, so the bytes left could not limit their
    // count.
    if (et == varEmpty || et == varNull || et == varInt64) RaiseStreamReadError();
    Need(count * int64_t(minSize));
    VarArrayBound bound{low, int32_t(count)};
    Variant r = VarArrayCreate(std::span<const VarArrayBound>(&bound, 1), et);
    if (WireElementSize(et)) {
      FixedElements(r, et);
    } else {
      for (size_t i = 0; i < size_t(count); ++i)
        r.SetElementAt(i, et == varVariant ? Older(depth + 1, false) : Scalar(et));
    }
    return r;
  }

  template <class T>
  T Get() {
    T v;
    Bytes(&v, sizeof v);
    return v;
  }

 private:
  void Need(int64_t n) {
    if (n < 0 || n > left_) RaiseStreamReadError();
  }
  void Bytes(void* p, size_t n) {
    Need(int64_t(n));
    GetBytes(s_, p, n);
    left_ -= int64_t(n);
  }

  static TVarType OlderType(uint8_t number) {
    // Indexed by the older type number, which differs from the current code: here 9 is Boolean and
    // 11 is Byte.
    static constexpr TVarType kTypes[] = {
        varEmpty, varNull,   varSmallint, varInteger, varSingle, varDouble, varCurrency,
        varDate,  varOleStr, varBoolean,  varVariant, varByte,   varString, varShortInt};
    if (number >= std::size(kTypes)) throw Exception("Variant type is not applicable");
    return kTypes[number];
  }

  WideString Wide() {
    int32_t c = Get<int32_t>();
    if (c < 0) RaiseStreamReadError();
    Need(int64_t(c) * 2);
    WideString w(size_t(c), u'\0');
    Bytes(w.data(), size_t(c) * 2);
    return w;
  }

  void FixedElements(Variant& r, TVarType et) {
    uint8_t* data = r.MutableArrayData();
    Bytes(data, r.ArrayDataSize());
    // Array bytes are later written out as they lie, so Booleans are brought to the 0 or -1 that
    // PutFixedScalar stores; a 1 in the stream becomes -1.
    if (et == varBoolean) {
      for (size_t i = 0; i < r.ArrayDataSize(); i += 2) {
        int16_t b;
        std::memcpy(&b, data + i, 2);
        b = b ? -1 : 0;
        std::memcpy(data + i, &b, 2);
      }
    }
  }

  Variant CurrentArray(TVarType et, int depth) {
    int32_t d = Get<int32_t>();
    if (d < 1 || size_t(d) > kMaxVarArrayDims) RaiseStreamReadError();
    VarArrayBound bounds[kMaxVarArrayDims];
    size_t minSize = WireElementSize(et) ? WireElementSize(et) : 4;
    int64_t total = 1;
    for (int32_t i = 0; i < d; ++i) {
      int32_t c = Get<int32_t>();
      if (c < 0) RaiseStreamReadError();
      bounds[i] = {0, c};
      int64_t bytes;
      // Tested after every dimension, before anything is allocated: for 100 by 200 Integers, first
      // 400 and then 80000 bytes must be left.
      if (__builtin_mul_overflow(total, int64_t(c), &total) ||
          __builtin_mul_overflow(total, int64_t(minSize), &bytes) || bytes > left_)
        RaiseStreamReadError();
    }
    Variant r = VarArrayCreate(std::span<const VarArrayBound>(bounds, size_t(d)), et);
    if (WireElementSize(et)) {
      FixedElements(r, et);
      return r;
    }
    for (size_t i = 0; i < size_t(total); ++i)
      r.SetElementAt(i, et == varOleStr ? Variant(Wide()) : Current(depth + 1));
    return r;
  }

  Variant Scalar(TVarType t) {
    if (size_t n = FixedScalarSize(t)) {
      uint8_t bytes[8];
      Bytes(bytes, n);
      return GetFixedScalar(t, bytes);
    }
    switch (t) {
      case varEmpty:
        return Variant();
      case varNull:
        return Variant::Null();
      case varOleStr:
        return Variant(Wide());
      case varString: {
        int32_t n = Get<int32_t>();
        if (n < 0) RaiseStreamReadError();
        Need(n);
        AnsiString s = GetString(s_, size_t(n));
        // GetString takes its bytes directly from the stream, past the count kept by Bytes.
        left_ -= n;
        return Variant(std::move(s));
      }
      case varUnknown: {
        int32_t n = Get<int32_t>();
        // An interface that was no dual stream comes back as an empty reference; its identity is
        // not kept.
        if (n == -1) return Variant(Ref<IInterface>());
        if (n < 0) RaiseStreamReadError();
        Need(n);
        Ref<TQxDualStreamHolder> nested = TQxDualStreamHolder::Create(n, false);
        nested->RealStream().CopyBytesFrom(s_, n);
        left_ -= n;
        nested->SetPosition(0);
        return Variant(Ref<IQxDualStream>(nested));
      }
      default:
        RaiseUnsupportedType(t);
    }
  }

  S& s_;
  int64_t left_;
};

template <class S>
void WriteVariantTo(const Variant& v, S& stream) {
  // A fixed-size scalar is always writable; anything else is checked whole first.
  if (v.IsArray() || !WireElementSize(v.VarType())) CheckWritable(v, 0);
  uint8_t lead = kLeadByte;
  PutBytes(stream, &lead, 1);
  Writer<S>(stream).Value(v);
  CutAfterPosition(stream);
}

template <class S>
void ReadVariantFrom(S& stream, Variant& v) {
  Reader<S> reader(stream);
  if (reader.template Get<uint8_t>() != kLeadByte) ZbAssert(false, "Variant lead byte expected");
  // v is assigned only once the whole value has been read, so a read error leaves its old value.
  v = reader.Current(0);
}

}  // namespace

TStream& WriteVariantToStream(const Variant& v, TStream& stream) {
  WriteVariantTo(v, stream);
  return stream;
}

void WriteVariantToMemory(const Variant& v, TQxBasicHeapMemoryStream& stream) {
  // A fixed-size scalar in one copy when the capacity holds it.
  uint8_t bytes[8];
  if (size_t n = PutFixedScalar(v, bytes)) {
    // The bytes must match what Writer produces: lead byte, four-byte type code, value, so an
    // Integer takes 1 + 4 + 4 = 9. Without room this gives null and the general path below writes
    // the value.
    if (uint8_t* at = stream.ReserveFast(5 + n, SIZE_MAX)) {
      const int32_t type = v.VarType();
      at[0] = kLeadByte;
      std::memcpy(at + 1, &type, 4);
      std::memcpy(at + 5, bytes, n);
      stream.CutAfterPositionFast();
      return;
    }
  }
  WriteVariantTo(v, stream);
}

std::unique_ptr<TStream> WriteVariantToStream(const Variant& v) {
  auto stream = std::make_unique<TQxHeapMemoryStream>();
  WriteVariantToStream(v, *stream);
  // The position stays behind the value, so a caller must go back to the start to read it.
  return stream;
}

void ReadVariantFromStream(TStream& stream, Variant& v) { ReadVariantFrom(stream, v); }

void ReadVariantFromMemory(TQxBasicHeapMemoryStream& stream, Variant& v) {
  // A fixed-size scalar in one step when all its bytes are there.
  size_t left = stream.LeftFast();
  const uint8_t* at = stream.CurrentFast();
  // Nothing is consumed until all bytes are known to be there; any other case starts again at the
  // same lead byte in the general reader, which raises the errors. Testing for 5 first also keeps
  // left - 5 from wrapping.
  if (left >= 5 && at[0] == kLeadByte) {
    const uint32_t t = LoadBytes<uint32_t>(at + 1);
    const size_t n = t <= 0xFFFF ? FixedScalarSize(TVarType(t)) : 0;
    if (n && left - 5 >= n) {
      v = GetFixedScalar(TVarType(t), at + 5);
      stream.SkipFast(5 + n);
      return;
    }
  }
  ReadVariantFrom(stream, v);
}

Variant ReadVariantFromStream(TStream& stream) {
  Variant v;
  ReadVariantFromStream(stream, v);
  return v;
}

void StreamToVariant(TStream& stream, Variant& v) {
  uint8_t first;
  // Peeks at the byte and steps back, since both readers expect to consume it themselves; the
  // stream must therefore be able to seek.
  stream.ReadBuffer(&first, 1);
  stream.Seek(-1, TSeekOrigin::soCurrent);
  if (first == kLeadByte) {
    ReadVariantFromStream(stream, v);
    return;
  }
  v = Reader(stream).Older(0, true);
}

}  // namespace zb
