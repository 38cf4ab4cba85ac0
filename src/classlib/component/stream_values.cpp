/*
 * Moves length-prefixed stream content directly through the writer's or reader's underlying
 * stream, so both sides must agree on every byte.
 */
#include "classlib/component/stream_values.h"

namespace zb {

void WriteStreamToWriter(TWriter& writer, const Ref<IQxDualStream>& stream) {
  if (!stream) {
    StreamWriteInteger(writer.Stream(), 0);
    return;
  }
  SaveDualStreamToStream(stream, writer.Stream());
}

Ref<IQxDualStream> ReadStreamFromReader(TReader& reader, const Ref<IQxDualStream>& stream,
                                        bool create) {
  TStream& source = reader.Stream();
  const int32_t size = StreamReadInteger(source);
  // Checked before the target is touched, so a failure here leaves the caller's stream unchanged.
  if (size > source.Remaining()) RaiseStreamReadError();
  Ref<IQxDualStream> target = stream;
  if (!target && create) target = TMemStream::Create();
  if (!target) {
    // Skips the unwanted content so that the next value is read from its own start.
    if (size > 0) source.Seek(size, TSeekOrigin::soCurrent);
    return nullptr;
  }
  target->SetPosition(0);
  target->SetSize(0);
  if (size > 0) target->RealStream().CopyBytesFrom(source, size);
  target->SetPosition(0);
  return target;
}

}  // namespace zb
