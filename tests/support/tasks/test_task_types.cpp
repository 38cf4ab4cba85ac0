/*
 * The test task's Integer follows the base fields in the stream and is read back whatever the
 * revision, so the write and read methods must change together.
 */
#include "support/tasks/test_task_types.h"

#include "classlib/object/object_factory.h"

namespace qx::test {

void TqxTestTaskProxy::WriteSelfToStream(zb::IQxDualStream& stream) {
  TqxCustomTaskProxy::WriteSelfToStream(stream);
  stream.WriteInteger(amount_);
}

void TqxTestTaskProxy::ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) {
  TqxCustomTaskProxy::ReadSelfFromStream(stream, revision);
  amount_ = stream.ReadInteger();
}

void RegisterTestTaskTypes() {
  zb::ObjectFactory()->RegisterObjectTypes(
      {&TqxTestTaskProxy::ClassType(), &TqxTestPrintableTaskProxy::ClassType()});
}

}  // namespace qx::test
