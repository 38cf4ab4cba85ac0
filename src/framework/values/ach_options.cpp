/*
 * Writes and reads the ACH options as an untagged run of values, so each is known only by its
 * place. Any change to one method needs the same change in the other.
 */
#include "framework/values/ach_options.h"

#include "classlib/stream/dual_stream.h"

namespace qx {

void TqxACHOptions::WriteSelfToStream(zb::IQxDualStream& stream) {
  zb::TzbInterfacedObject::WriteSelfToStream(stream);
  stream.WriteBoolean(balanceBatches_);
  stream.WriteBoolean(blockDebits_);
  stream.WriteInteger(combineTrans_);
  // Runs in the order of the Flag enum, from kUseSBEIN to kEffectiveDate.
  for (bool flag : flags_) stream.WriteBoolean(flag);
  stream.WriteCurrency(combineTreshold_);
  stream.WriteString(coId_);
  stream.WriteString(sbeinOverride_);
  stream.WriteString(header_);
  stream.WriteString(footer_);
  stream.WriteBoolean(displayCoNbrAndName_);
}

void TqxACHOptions::ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) {
  zb::TzbInterfacedObject::ReadSelfFromStream(stream, revision);
  // Fields are assigned as they are read, so a read that throws partway leaves the earlier ones
  // replaced.
  balanceBatches_ = stream.ReadBoolean();
  blockDebits_ = stream.ReadBoolean();
  combineTrans_ = stream.ReadInteger();
  for (bool& flag : flags_) flag = stream.ReadBoolean();
  combineTreshold_ = stream.ReadCurrency();
  coId_ = stream.ReadString();
  sbeinOverride_ = stream.ReadString();
  header_ = stream.ReadString();
  footer_ = stream.ReadString();
  // Revision 0 ends after Footer.
  if (revision != 0) displayCoNbrAndName_ = stream.ReadBoolean();
}

}  // namespace qx
