#pragma once
// One report group run by the calling context's local report engine for the mail room.

#include <functional>

#include "framework/services/common_interfaces.h"
#include "framework/values/report_results.h"

namespace qx {

// Begins a group, lets add put its reports in, ends the group (also when add fails) and
// reads the results; nullptr when the engine gives no results stream. Without a local
// engine in the context raises "The local report engine is not available".
Ref<TrwReportResults> RunVmrReportGroup(const std::function<void(IqxRWLocalEngine&)>& add);

}  // namespace qx
