#pragma once
// TrwParamCollection: the base of the report list and the report results, which travel as
// a dual stream holding their collection stream form.

#include <cstdint>

#include "classlib/component/collection.h"
#include "classlib/stream/dual_stream.h"

namespace qx {

using zb::Ref;

// One thread at a time, like every collection of the component model.
class TrwParamCollection : public zb::TCollection {
  ZB_RTTI(TrwParamCollection, zb::TCollection)

 public:
  // The expected size of the stream form in bytes; -1 for no estimate.
  virtual int32_t GetStreamSizeHint() { return -1; }
  // A new memory-only dual stream, reserved for the size hint, holding the collection
  // stream form and positioned at its end.
  virtual Ref<zb::IQxDualStream> SaveToStream();
  // Removes every item; then, when the stream is given and not empty, reads the collection
  // stream form from its position. What was read before a failure stays.
  virtual void LoadFromStream(const Ref<zb::IQxDualStream>& stream);

 protected:
  explicit TrwParamCollection(const zb::RttiClass& itemClass) : zb::TCollection(itemClass) {}
};

}  // namespace qx
