#pragma once
// What the result frames' models share: the preview of report results in a named preview
// container (the Qt frame binds it to the local report-writer engine; unbound, nothing is
// previewed) and the loading of a report-results collection from a task's stream.

#include <functional>

#include "classlib/stream/dual_stream.h"
#include "framework/values/report_results.h"

namespace qx {

// What a preview container shows: no report-writer engine ships with this system.
inline constexpr char kNoPreviewEngineText[] =
    "Preview is not available: no report-writer engine is installed on this computer";

// Previews the results in the frame's container of that name.
using TResultsPreview = std::function<void(TrwReportResults& results, const AnsiString& container)>;

// A new collection read from the stream positioned at 0; an empty collection for nil.
Ref<TrwReportResults> LoadReportResults(const Ref<zb::IQxDualStream>& stream);

// One column of a frame's grid: field, display width, title.
struct TFrameGridColumn {
  const char* field;
  int32_t width;
  const char* title;
};

}  // namespace qx
