#include "tasks/types/task_fields.h"

namespace qx {

void WriteNestedObject(zb::IQxDualStream& stream, const Ref<zb::IzbInterfacedObject>& object) {
  stream.WriteStream(object ? object->GetAsStream() : nullptr);
}

void ReadNestedObjectInto(zb::IQxDualStream& stream, zb::IzbInterfacedObject& object) {
  Ref<zb::IQxDualStream> nested = stream.ReadStream(nullptr, false);
  object.SetAsStream(*nested);
}

void ReadNestedStringList(zb::IQxDualStream& stream, zb::IzbStringList& list) {
  Ref<zb::IQxDualStream> nested = stream.ReadStream(nullptr, false);
  Ref<zb::TzbStringList> read = zb::Construct<zb::TzbStringList>();
  read->SetAsStream(*nested);
  list.Clear();
  const int32_t count = read->GetCount();
  list.SetCapacity(count);
  for (int32_t i = 0; i < count; ++i) list.Add(read->Get(i));
}

}  // namespace qx
