#pragma once
// Dual streams as raw values inside a component's defined property: an Integer length
// (0 for none), then the stream's whole content.

#include "classlib/component/property_stream.h"
#include "classlib/stream/dual_stream.h"

namespace zb {

void WriteStreamToWriter(TWriter& writer, const Ref<IQxDualStream>& stream);
// Reads the length and the content into `stream`, or, when it is nil and `create` is set,
// into a new memory stream; a length below 1 leaves the stream empty. Returns the stream
// read into (nil when none was given or made). "Stream read error" when the content runs
// past the end.
Ref<IQxDualStream> ReadStreamFromReader(TReader& reader, const Ref<IQxDualStream>& stream,
                                        bool create);

}  // namespace zb
