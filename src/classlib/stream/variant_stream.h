#pragma once
// The binary form of a Variant (named values, datagram parameters, report parameters and
// remote-call arguments carry Variants in it).
//
// Current form: lead byte 0xFF, Integer type code, then the value:
//   scalars: 2/18 and 11 two bytes, 3/19/4 four, 5/6/7/20 eight, 16/17 one; 8 Integer
//   character count + UTF-16; 256 Integer length + bytes; 13 Integer size + the bytes of a
//   dual stream, or -1 for any other interface; 0 and 1 nothing.
//   arrays (0x2000 | element type): Integer dimension count, the element count of each
//   dimension, then the elements first index fastest, without per-element type (elements
//   of type 12 carry their own type code and value). Low bounds are not stored.
// Older form (read only): type byte (0x80 = array) with its own type numbers, one
// dimension with low and high bound.
//
// Readers take outside bytes: anything truncated, a count beyond the bytes left, more than
// 64 dimensions or nesting deeper than 256 gives "Stream read error"; an unknown type code
// gives "Unsupported type: <code>".

#include <cstdint>
#include <memory>

#include "classlib/stream/file_streams.h"
#include "classlib/stream/variant.h"

namespace zb {

inline constexpr int kMaxVariantDepth = 256;
// The first byte of the current form.
inline constexpr uint8_t kVariantLeadByte = 0xFF;

// Writes the lead byte and the encoding of v at stream's position, then cuts the stream's
// size to the position after the value. Raises "Unsupported type: N" (nothing written)
// for a type without a binary form (dispatch, error, pointer, arrays of Int64 or String).
TStream& WriteVariantToStream(const Variant& v, TStream& stream);
// The same into a new heap memory stream.
std::unique_ptr<TStream> WriteVariantToStream(const Variant& v);
// The same on a heap memory stream without a virtual call per field (the dual stream's
// memory mode).
void WriteVariantToMemory(const Variant& v, TQxBasicHeapMemoryStream& stream);
// Reads the lead byte (anything but 0xFF fails an assertion) and the encoding.
void ReadVariantFromStream(TStream& stream, Variant& v);
Variant ReadVariantFromStream(TStream& stream);
void ReadVariantFromMemory(TQxBasicHeapMemoryStream& stream, Variant& v);
// 0xFF selects the current form, anything else the older form (whose top level must be
// an array: "Array type expected"; unknown type numbers: "Variant type is not applicable").
void StreamToVariant(TStream& stream, Variant& v);

}  // namespace zb
