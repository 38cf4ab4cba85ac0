#pragma once
// The view model of the three ACH result frames (TrfProcessSBACH, TrfProcessPrenoteACH,
// TrfProcessManualACH): four tabs on the Results page from the task's four result
// streams. A stream counts as present when it is assigned and holds at least one byte.
// Tabs 1-3 preview report results; a report stream without results hides its tab like an
// absent one. Tab 4 shows the ACH file as text (the Qt frame puts a file viewer on it,
// loaded from SaveFile()). The model owns the report-results collections it loaded. Main
// thread only.

#include <array>

#include "framework/values/task_interfaces.h"
#include "gui/models/frames/result_preview.h"
#include "gui/models/frames/task_frame_models.h"

namespace qx {

// The four result streams of an ACH task, in tab order.
struct TAchResultStreams {
  Ref<zb::IQxDualStream> achFile, achRegularReport, achDetailedReport, achSave;
};
// The streams of an SB, prenote or manual ACH task; all nil for any other task.
TAchResultStreams AchResultStreamsOf(IqxTask& task);

// The tab active in the design: "Detailed Report" for the SB ACH frame, "Ach File" for the
// prenote and manual ones (by task type name).
AnsiString AchDesignActiveTab(const AnsiString& taskType);

class TAchResultModel : public TTaskResultFrameModel {
 public:
  struct Tab {
    const char* name;  // tsAchFile, tsAchReport, tsAchDetailedReport, tsSave
    const char* caption;
    const char* container;  // the preview container of a report tab; nullptr for tsSave
    bool visible = false;
    Ref<TrwReportResults> results;  // report tabs with results only
  };

  // Builds the tabs and previews each report tab's results in its container.
  TAchResultModel(Ref<IqxTask> task, const TResultsPreview& preview);

  const std::array<Tab, 4>& Tabs() const { return tabs_; }
  // The ACH file for the "Save File" viewer; nil when the tab is hidden.
  const Ref<zb::IQxDualStream>& SaveFile() const { return saveFile_; }
  // True when the task texts, read again after the tabs, show exceptions: the frame then
  // opens on the Exceptions page.
  bool ExceptionsActive() const { return Texts().active == TTaskResultPage::Exceptions; }

 private:
  Ref<IqxTask> task_;
  std::array<Tab, 4> tabs_;
  Ref<zb::IQxDualStream> saveFile_;
};

}  // namespace qx
