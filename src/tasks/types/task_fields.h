#pragma once
// A task proxy's own scalar fields as a table read by one loop: each entry names the field
// and the member that holds it; the member's type gives the encoding (Boolean, Integer,
// Double, String, Currency as the 64-bit amount x 10000, Byte; a nested stream as its
// length and bytes, length 0 for none, which reads back as none). An entry marked
// kOrdinalAsInteger holds an enumeration's ordinal in a byte member that travels as a
// zero-extended Integer; reading keeps the Integer's low byte. An entry marked kDateTime is
// a date in a Double member, read as ReadTaskDateTime reads it (years 1 to 9999).

#include <cstdint>
#include <span>
#include <variant>

#include "classlib/object/string_list.h"
#include "classlib/stream/dual_stream.h"
#include "framework/values/task_info.h"

namespace qx {

using zb::AnsiString;
using zb::Ref;

enum class TaskFieldForm : uint8_t { kPlain, kOrdinalAsInteger, kDateTime };
inline constexpr TaskFieldForm kOrdinalAsInteger = TaskFieldForm::kOrdinalAsInteger;
inline constexpr TaskFieldForm kDateTime = TaskFieldForm::kDateTime;

template <class P>
struct TaskField {
  using Member = std::variant<bool P::*, int32_t P::*, double P::*, AnsiString P::*, int64_t P::*,
                              uint8_t P::*, zb::Ref<zb::IQxDualStream> P::*>;
  const char* name;
  Member member;
  TaskFieldForm form = TaskFieldForm::kPlain;
};

// A nested stream (Integer length, bytes) read into a new stream made for its size (in
// memory when there is room; never a temporary file for a small block); nil for the
// length 0 when nilWhenEmpty. "Stream read error" for a length beyond the bytes left.
Ref<zb::IQxDualStream> ReadNestedTaskStream(zb::IQxDualStream& stream, bool nilWhenEmpty);

template <class P>
void WriteTaskFields(P& proxy, std::span<const TaskField<P>> fields, zb::IQxDualStream& stream) {
  for (const TaskField<P>& field : fields) {
    std::visit(
        [&](auto member) {
          using V = std::remove_cvref_t<decltype(proxy.*member)>;
          const V& value = proxy.*member;
          if constexpr (std::is_same_v<V, bool>)
            stream.WriteBoolean(value);
          else if constexpr (std::is_same_v<V, int32_t>)
            stream.WriteInteger(value);
          else if constexpr (std::is_same_v<V, double>)
            stream.WriteDouble(value);
          else if constexpr (std::is_same_v<V, AnsiString>)
            stream.WriteString(value);
          else if constexpr (std::is_same_v<V, int64_t>)
            stream.WriteCurrency(value);
          else if constexpr (std::is_same_v<V, uint8_t>) {
            if (field.form == kOrdinalAsInteger)
              stream.WriteInteger(int32_t(value));
            else
              stream.WriteByte(value);
          } else
            stream.WriteStream(value);
        },
        field.member);
  }
}

template <class P>
void ReadTaskFields(P& proxy, std::span<const TaskField<P>> fields, zb::IQxDualStream& stream) {
  for (const TaskField<P>& field : fields) {
    std::visit(
        [&](auto member) {
          using V = std::remove_cvref_t<decltype(proxy.*member)>;
          V& value = proxy.*member;
          if constexpr (std::is_same_v<V, bool>)
            value = stream.ReadBoolean();
          else if constexpr (std::is_same_v<V, int32_t>)
            value = stream.ReadInteger();
          else if constexpr (std::is_same_v<V, double>)
            value = field.form == kDateTime ? ReadTaskDateTime(stream) : stream.ReadDouble();
          else if constexpr (std::is_same_v<V, AnsiString>)
            value = stream.ReadString();
          else if constexpr (std::is_same_v<V, int64_t>)
            value = stream.ReadCurrency();
          else if constexpr (std::is_same_v<V, uint8_t>)
            value = field.form == kOrdinalAsInteger ? uint8_t(stream.ReadInteger() & 0xFF)
                                                    : stream.ReadByte();
          else
            value = ReadNestedTaskStream(stream, true);
        },
        field.member);
  }
}

// Writes the object's self-describing form as a nested stream; nil writes the length 0.
void WriteNestedObject(zb::IQxDualStream& stream, const Ref<zb::IzbInterfacedObject>& object);
// Reads a nested stream into the existing object with its SetAsStream (the stored type ID
// must be the object's: the object model's type-mismatch error otherwise).
void ReadNestedObjectInto(zb::IQxDualStream& stream, zb::IzbInterfacedObject& object);
// Reads a nested stream: a new T filled from it when it holds data, nil for the length 0.
template <class T>
Ref<T> ReadNestedObject(zb::IQxDualStream& stream) {
  Ref<zb::IQxDualStream> nested = ReadNestedTaskStream(stream, true);
  if (!nested) return nullptr;
  Ref<T> object = zb::Construct<T>();
  object->SetAsStream(*nested);
  return object;
}
// Reads a string list's nested self-describing form into `list`, replacing its lines
// (added through the list's own rules: a sorted list stays sorted). The lines change only
// when the whole form reads; a foreign type ID or a short stream leaves them as they were.
void ReadNestedStringList(zb::IQxDualStream& stream, zb::IzbStringList& list);

}  // namespace qx
