/*
 * Provides the root class description and the fallback for assignment, in which the target's
 * Assign hands the work to the source's AssignTo.
 */
#include "classlib/component/persistent.h"

#include "classlib/component/published.h"

namespace zb {

const RttiClass& TPersistent::StaticClass() noexcept {
  static const RttiClass info("TPersistent", nullptr, {}, detail::CreateFnOf<TPersistent>(),
                              nullptr);
  return info;
}

void TPersistent::Assign(const TPersistent* source) {
  if (source) {
    // A source class can support further targets by overriding AssignTo; the base version raises.
    source->AssignTo(*this);
    return;
  }
  throw EConvertError("Cannot assign a nil to a " + ClassName());
}

void TPersistent::AssignTo(TPersistent& dest) const {
  throw EConvertError("Cannot assign a " + ClassName() + " to a " + dest.ClassName());
}

void TPersistent::DefineProperties(TFiler&) {}

}  // namespace zb
