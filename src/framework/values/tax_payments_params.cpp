/*
 * Streams one client's tax-payment parameters as an integer and five strings, with no field names
 * in the data.
 */
#include "framework/values/tax_payments_params.h"

#include "classlib/stream/dual_stream.h"

namespace qx {

void TqxTaxPaymentsTaskParam::WriteSelfToStream(zb::IQxDualStream& stream) {
  zb::TzbInterfacedObject::WriteSelfToStream(stream);
  stream.WriteInteger(clNbr_);
  stream.WriteString(customClientNumber_);
  stream.WriteString(fed_);
  stream.WriteString(state_);
  stream.WriteString(sui_);
  stream.WriteString(local_);
}

// The four liability strings look alike in the stream, so a change of order here alone would swap
// them without any error.
void TqxTaxPaymentsTaskParam::ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) {
  zb::TzbInterfacedObject::ReadSelfFromStream(stream, revision);
  clNbr_ = stream.ReadInteger();
  customClientNumber_ = stream.ReadString();
  fed_ = stream.ReadString();
  state_ = stream.ReadString();
  sui_ = stream.ReadString();
  local_ = stream.ReadString();
}

}  // namespace qx
