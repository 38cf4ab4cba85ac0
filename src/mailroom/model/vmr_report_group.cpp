/*
 * Runs one report group on the context's local engine and turns the stream that ending the group
 * returns into report results.
 */
#include "mailroom/model/vmr_report_group.h"

#include "classlib/base/defer.h"
#include "framework/core/context.h"
#include "framework/values/report_destination.h"

namespace qx {

Ref<TrwReportResults> RunVmrReportGroup(const std::function<void(IqxRWLocalEngine&)>& add) {
  Ref<IqxRWLocalEngine> engine = ContextRWLocalEngine();
  zb::CheckCondition(engine != nullptr, "The local report engine is not available");
  constexpr uint8_t kReturnResults = uint8_t(TrwReportDestination::rdtNone);
  bool nested = false;
  engine->BeginGroup(nested);
  Ref<zb::IQxDualStream> stream;
  {
    bool ended = false;
    zb::Defer endGroup([&] {
      if (!ended) engine->EndGroup(kReturnResults, "", 0, 0, 0);
    });
    add(*engine);
    // Set before the closing EndGroup, so the deferred one runs only when add throws; a throwing
    // EndGroup is not repeated.
    ended = true;
    stream = engine->EndGroup(kReturnResults, "", 0, 0, 0);
  }
  if (!stream) return nullptr;
  return TrwReportResults::CreateFromStream(stream);
}

}  // namespace qx
