/*
 * Rewinds a stream before parsing report results, so one already read elsewhere loads in full.
 */
#include "gui/models/frames/result_preview.h"

namespace qx {

Ref<TrwReportResults> LoadReportResults(const Ref<zb::IQxDualStream>& stream) {
  if (!stream) return zb::Construct<TrwReportResults>();
  stream->SetPosition(0);
  return TrwReportResults::CreateFromStream(stream);
}

}  // namespace qx
