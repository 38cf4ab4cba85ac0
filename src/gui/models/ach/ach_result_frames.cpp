/*
 * Maps the result streams of an ACH task to the tab states of its result frame. The task is probed
 * for three interfaces in turn and the first match supplies all four streams. The model's
 * constructor then loads and previews the report streams, keeps the save stream as it is, and
 * reads the task texts last.
 */
#include "gui/models/ach/ach_result_frames.h"

#include "tasks/engine/ach_engine_tasks.h"
#include "tasks/types/sb_ach_task.h"

namespace qx {

namespace {

// On false the streams keep their former value, so a caller can try one interface after another on
// the same variable.
template <class T>
bool AchStreamsFrom(IqxTask& task, TAchResultStreams& streams) {
  Ref<T> typed = zb::Supports<T>(&task);
  if (!typed) return false;
  streams = {typed->GetAchFile(), typed->GetAchRegularReport(), typed->GetAchDetailedReport(),
             typed->GetAchSave()};
  return true;
}

bool AchStreamPresent(const Ref<zb::IQxDualStream>& stream) { return stream && stream->Size() > 0; }

}  // namespace

TAchResultStreams AchResultStreamsOf(IqxTask& task) {
  TAchResultStreams streams;
  if (!AchStreamsFrom<IqxProcessSbACHTask>(task, streams) &&
      !AchStreamsFrom<IqxProcessPrenoteACHTask>(task, streams))
    AchStreamsFrom<IqxProcessManualACHTask>(task, streams);
  return streams;
}

AnsiString AchDesignActiveTab(const AnsiString& taskType) {
  return taskType == kProcessSbACHTaskType ? "Detailed Report" : "Ach File";
}

// The base is initialised first and gets a copy of `task`, which is why the member after it may
// move from the parameter.
TAchResultModel::TAchResultModel(Ref<IqxTask> task, const TResultsPreview& preview)
    : TTaskResultFrameModel(task),
      task_(std::move(task)),
      tabs_{{{"tsAchFile", "Ach File", "ACHFilePreviewContainer", false, nullptr},
             {"tsAchReport", "Ach Report", "ACHRegularReportPreviewContainer", false, nullptr},
             {"tsAchDetailedReport", "Detailed Report", "ACHDetailedReportPreviewContainer", false,
              nullptr},
             {"tsSave", "Save File", nullptr, false, nullptr}}} {
  const TAchResultStreams streams = AchResultStreamsOf(*task_);
  const Ref<zb::IQxDualStream>* reports[] = {&streams.achFile, &streams.achRegularReport,
                                             &streams.achDetailedReport};
  // Tab i takes reports[i], so both arrays must keep the same order; index 3, the save tab, has no
  // report to load.
  for (size_t i = 0; i < 3; ++i) {
    if (!AchStreamPresent(*reports[i])) continue;
    Ref<TrwReportResults> results = LoadReportResults(*reports[i]);
    if (results->Count() == 0) continue;  // an empty collection is dropped with its tab
    tabs_[i].visible = true;
    tabs_[i].results = results;
    if (preview) preview(*results, tabs_[i].container);
  }
  if (AchStreamPresent(streams.achSave)) {
    saveFile_ = streams.achSave;
    tabs_[3].visible = true;
  }
  // The base constructor has read the texts already; this second read picks up exceptions added to
  // the task since then.
  LoadTaskTexts();
}

}  // namespace qx
