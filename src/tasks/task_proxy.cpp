/*
 * Streams a client-side task in layers: the module base, then the common task values through
 * TqxTaskStreamForm, then a printable task's destination and results. Reading has to follow the
 * sequence of writing, because these values are told apart by position.
 */
#include "tasks/task_proxy.h"

#include "tasks/task_stream_form.h"
#include "tasks/types/task_fields.h"

namespace qx {

// ---- TqxCustomTaskProxy

void TqxCustomTaskProxy::SetCredentials(const AnsiString& domain, const AnsiString& user,
                                        const AnsiString& password) {
  domain_ = domain;
  user_ = user;
  password_ = password;
}

void TqxCustomTaskProxy::WriteSelfToStream(zb::IQxDualStream& stream) {
  TqxProxyModule::WriteSelfToStream(stream);
  TqxTaskStreamForm::Write(*this, stream);
}

void TqxCustomTaskProxy::ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) {
  TqxProxyModule::ReadSelfFromStream(stream, revision);
  // The shared reader leaves storing the ID to its caller. A type mismatch raises before the
  // lambda runs, so id_ then keeps its old value.
  TqxTaskStreamForm::Read(*this, stream, [this](const AnsiString& id) { id_ = id; });
}

// ---- TQxPrintableTaskProxy

void TQxPrintableTaskProxy::WriteSelfToStream(zb::IQxDualStream& stream) {
  TqxCustomTaskProxy::WriteSelfToStream(stream);
  stream.WriteByte(destination_);
  stream.WriteStream(reportResults_);
}

void TQxPrintableTaskProxy::ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) {
  TqxCustomTaskProxy::ReadSelfFromStream(stream, revision);
  destination_ = stream.ReadByte();
  reportResults_ = ReadNestedTaskStream(stream, true);
}

}  // namespace qx
