#pragma once
// TQxBasicParams: named, typed values kept as records in one memory stream, the form in
// which a server routine's output values travel inside a result stream.
//
//   record   name String; type Byte (field-type code); length Integer; `length` value bytes
//
//   Variant                      type  length        value
//   Empty, Null                   0     0            none
//   Integer, Byte                 3     4            int32 (a Byte widened)
//   Double                        6     8            IEEE 754 double
//   Currency                      7     8            the scaled int64 (amount x 10000)
//   Date                         11     8            day number as a double
//   String, OLE string            1     text length  the 8-bit text
//   array of bytes                1     count        the bytes
//
// Records follow each other without a count; the end of the stream ends the list.

#include <cstdint>
#include <vector>

#include "classlib/base/ansi_text.h"
#include "classlib/stream/dual_stream.h"
#include "classlib/stream/variant.h"

namespace qx {

using zb::AnsiString;
using zb::Ref;

// Type codes of the records (the dataset packet's field-type codes).
inline constexpr uint8_t kParamTypeNull = 0;
inline constexpr uint8_t kParamTypeString = 1;
inline constexpr uint8_t kParamTypeInteger = 3;
inline constexpr uint8_t kParamTypeFloat = 6;
inline constexpr uint8_t kParamTypeCurrency = 7;
inline constexpr uint8_t kParamTypeDateTime = 11;

// Owns its record stream. New records always go to the stream's end, whatever a reader
// did with its position; the value reader leaves the position alone. Readers check every length
// against the bytes left and raise "Stream read error" for a cut or nonsensical record. One thread
// at a time.
class TQxBasicParams {
 public:
  TQxBasicParams();
  ZB_DISALLOW_COPY(TQxBasicParams);

  // The record stream (owned); a result reader fills it and rewinds it.
  const Ref<zb::IQxDualStream>& Stream() const noexcept { return stream_; }

  // With replace, DeleteValue(name) first; then appends the record. A negative length is
  // an assertion failure.
  void WriteRecord(const AnsiString& name, uint8_t type, bool replace, int32_t length,
                   const void* bytes);
  // Encodes the value by the table above; any other kind is an assertion failure and
  // writes nothing.
  void WriteValue(const AnsiString& name, const zb::Variant& value, bool replace);
  // WriteValue without replace: a second record of the same name may follow the first.
  void AddValue(const AnsiString& name, const zb::Variant& value) {
    WriteValue(name, value, false);
  }
  // Removes every record whose name equals name without regard to case. A damaged stream
  // raises "Stream read error" before anything is removed.
  void DeleteValue(const AnsiString& name);

  // The value of the first record of that name (any case), decoded by its type: 0 Null,
  // 1 String, 3 Integer, 6 Double, 7 Currency, 11 Date. False when no record has the name.
  // A record of another type or of a length its type cannot have is "Stream read error".
  bool FindValue(const AnsiString& name, zb::Variant& value) const;
  // FindValue, failing with "Item \"<name>\" does not exist" when the name is absent.
  zb::Variant GetValue(const AnsiString& name) const;
  bool ValueExists(const AnsiString& name) const;
  // The names of the records in stream order.
  std::vector<AnsiString> Names() const;

 private:
  // One record as found by a scan.
  struct RecordSpan {
    int32_t start = 0;
    int32_t valueStart = 0;
    int32_t end = 0;
    AnsiString name;
    uint8_t type = 0;
    int32_t length = 0;
  };
  // Every record of the stream, checked; the stream's position stays where it was.
  std::vector<RecordSpan> Scan() const;
  zb::Variant Decode(const RecordSpan& record) const;

  Ref<zb::IQxDualStream> stream_;
};

}  // namespace qx
