/*
 * Writes and reads the items of the two quarter-end tasks as a flat run of fields placed after the
 * base class's own part. No field is named in the stream, so each ReadSelfFromStream must take the
 * same fields, of the same types and in the same order, as its WriteSelfToStream put there. The
 * text fields held to a short string and those written as a full string must match in this way
 * too.
 */
#include "framework/values/quarter_end_objects.h"

namespace qx {

void TqxPreprocessQuarterEndTaskFilterItem::WriteSelfToStream(zb::IQxDualStream& stream) {
  zb::TzbInterfacedObject::WriteSelfToStream(stream);
  stream.WriteInteger(clNbr_);
  stream.WriteInteger(coNbr_);
  stream.WriteBoolean(consolidation_);
  stream.WriteShortString(caption_);
}

void TqxPreprocessQuarterEndTaskFilterItem::ReadSelfFromStream(zb::IQxDualStream& stream,
                                                               uint8_t revision) {
  // Only the base class is given revision. The fields below are read alike whatever its value, so
  // a field added to this pair makes streams written earlier misread unless revision is tested
  // here.
  zb::TzbInterfacedObject::ReadSelfFromStream(stream, revision);
  clNbr_ = stream.ReadInteger();
  coNbr_ = stream.ReadInteger();
  consolidation_ = stream.ReadBoolean();
  caption_ = stream.ReadShortString();
}

void TqxPreprocessQuarterEndTaskResultItem::WriteSelfToStream(zb::IQxDualStream& stream) {
  zb::TzbInterfacedObject::WriteSelfToStream(stream);
  stream.WriteShortString(coCustomNumber_);
  stream.WriteShortString(coName_);
  stream.WriteBoolean(consolidation_);
  stream.WriteDouble(started_);
  stream.WriteDouble(finished_);
  stream.WriteString(errorMessage_);
  stream.WriteStream(data_);
}

void TqxPreprocessQuarterEndTaskResultItem::ReadSelfFromStream(zb::IQxDualStream& stream,
                                                               uint8_t revision) {
  zb::TzbInterfacedObject::ReadSelfFromStream(stream, revision);
  coCustomNumber_ = stream.ReadShortString();
  coName_ = stream.ReadShortString();
  consolidation_ = stream.ReadBoolean();
  started_ = stream.ReadDouble();
  finished_ = stream.ReadDouble();
  errorMessage_ = stream.ReadString();
  // An empty stream that was set before writing comes back as nil, so a round trip does not keep
  // the two apart and callers must test GetData() before using it.
  data_ = stream.ReadStream(nullptr, /*nilWhenEmpty=*/true);
}

void TqxQECTaskFilterItem::WriteSelfToStream(zb::IQxDualStream& stream) {
  zb::TzbInterfacedObject::WriteSelfToStream(stream);
  stream.WriteInteger(number1_);
  stream.WriteInteger(number2_);
  stream.WriteShortString(text_);
}

void TqxQECTaskFilterItem::ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) {
  zb::TzbInterfacedObject::ReadSelfFromStream(stream, revision);
  number1_ = stream.ReadInteger();
  number2_ = stream.ReadInteger();
  text_ = stream.ReadShortString();
}

void TqxQECTaskResultItem::WriteSelfToStream(zb::IQxDualStream& stream) {
  zb::TzbInterfacedObject::WriteSelfToStream(stream);
  stream.WriteStream(data_);
}

void TqxQECTaskResultItem::ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) {
  zb::TzbInterfacedObject::ReadSelfFromStream(stream, revision);
  data_ = stream.ReadStream(nullptr, /*nilWhenEmpty=*/true);
}

}  // namespace qx
