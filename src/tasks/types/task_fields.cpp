/*
 * Moves objects nested in a task's stream as an Integer length followed by that many bytes; the
 * readers here take their block through ReadNestedTaskStream and fill the object from the copy.
 */
#include "tasks/types/task_fields.h"

namespace qx {

Ref<zb::IQxDualStream> ReadNestedTaskStream(zb::IQxDualStream& stream, bool nilWhenEmpty) {
  const int32_t size = stream.ReadInteger();
  // Checked before Create, so that a damaged length such as -1, or 500 with 20 bytes left, does
  // not size a new stream.
  if (size < 0 || size > zb::detail::BytesLeft(stream)) zb::RaiseStreamReadError();
  if (size == 0 && nilWhenEmpty) return nullptr;
  Ref<zb::IQxDualStream> nested = zb::TQxDualStreamHolder::Create(size, false);
  nested->RealStream().CopyBytesFrom(stream.RealStream(), size);
  // The copy is handed out at its start, because callers pass it straight to SetAsStream.
  nested->SetPosition(0);
  return nested;
}

void WriteNestedObject(zb::IQxDualStream& stream, const Ref<zb::IzbInterfacedObject>& object) {
  stream.WriteStream(object ? object->GetAsStream() : nullptr);
}

void ReadNestedObjectInto(zb::IQxDualStream& stream, zb::IzbInterfacedObject& object) {
  Ref<zb::IQxDualStream> nested = ReadNestedTaskStream(stream, false);
  object.SetAsStream(*nested);
}

void ReadNestedStringList(zb::IQxDualStream& stream, zb::IzbStringList& list) {
  Ref<zb::IQxDualStream> nested = ReadNestedTaskStream(stream, false);
  Ref<zb::TzbStringList> read = zb::Construct<zb::TzbStringList>();
  read->SetAsStream(*nested);
  list.Clear();
  const int32_t count = read->GetCount();
  list.SetCapacity(count);
  for (int32_t i = 0; i < count; ++i) list.Add(read->Get(i));
}

}  // namespace qx
