/*
 * Saves a parameter collection to a memory stream and loads it back, leaving the item format to
 * the shared collection stream functions.
 */
#include "framework/values/param_collection.h"

#include "classlib/component/published.h"
#include "framework/values/report_params.h"

namespace qx {

ZB_PUBLISHED(TrwParamCollection, zb::TCollection)

Ref<zb::IQxDualStream> TrwParamCollection::SaveToStream() {
  int32_t hint = GetStreamSizeHint();
  Ref<zb::TQxDualStreamHolder> stream = zb::TQxDualStreamHolder::Create(hint, true);
  zb::TWriter writer(stream->RealStream());  // the stream holds the hint's room already
  WriteCollectionStreamForm(writer, *this);
  // Cuts off reserved room that was not used: with a hint of 1000 and 300 bytes written, the size
  // becomes 300.
  stream->SetSize(stream->Position());
  return stream;
}

void TrwParamCollection::LoadFromStream(const Ref<zb::IQxDualStream>& stream) {
  Clear();
  if (!stream || stream->Size() == 0) return;
  zb::TReader reader(stream->RealStream());
  ReadCollectionStreamForm(reader, *this);
}

}  // namespace qx
