#pragma once
// The quarter task frames (TpfPreProcessForQuarterParams, TProcessQuarterReturnsParamFrame,
// TrfPreProcessForQuarter, TrfProcessTaxReturns, TrfQEC) and the ACH result frames
// (TrfProcessSBACH, TrfProcessPrenoteACH, TrfProcessManualACH), each over its view model
// (gui/models/quarter/, gui/models/ach/). Report results are previewed through
// TaskFramesPreview(): no report-writer engine ships, so unless a host sets one the
// preview containers stay empty.
//
// Threads: main (user-interface) thread only.

#include "gui/frames/task_frames.h"
#include "gui/models/ach/ach_result_frames.h"
#include "gui/models/quarter/quarter_frames.h"

namespace qx {

class TAscFileViewer;
class TDataSetGrid;

// The preview of the result frames; empty: none.
void SetTaskFramesPreview(TResultsPreview preview);
const TResultsPreview& TaskFramesPreview();
// The date the quarter list is built around; empty: today.
void SetQuarterFramesToday(std::function<zb::TDateTime()> today);

class TpfPreProcessForQuarterParams : public TTaskParamFrame {
  ZB_RTTI(TpfPreProcessForQuarterParams, TTaskParamFrame)
 public:
  TPreProcessForQuarterModel& Params() const {
    return static_cast<TPreProcessForQuarterModel&>(Model());
  }
  void ApplyParams() override;
  TpfPreProcessForQuarterParams() = default;  // for Construct only

 protected:
  std::unique_ptr<TTaskParamFrameModel> CreateModel(Ref<IqxTask> task) override;
  void Setup() override;

 private:
  Ref<zb::TZBComboBox> qxComboBox1_;
  Ref<zb::TZBEdit> edQecLimit_, edTaxAdjLimit_;
  Ref<zb::TZBRadioGroup> rgTaxServiceFilter_;
  Ref<zb::TZBCheckBox> chbPrintReports_;
  Ref<zb::TZBLabel> lblTaxAdjLimit_;
};

class TProcessQuarterReturnsParamFrame : public TTaskParamFrame {
  ZB_RTTI(TProcessQuarterReturnsParamFrame, TTaskParamFrame)
 public:
  TProcessQuarterReturnsModel& Params() const {
    return static_cast<TProcessQuarterReturnsModel&>(Model());
  }
  TProcessQuarterReturnsParamFrame() = default;  // for Construct only

 protected:
  std::unique_ptr<TTaskParamFrameModel> CreateModel(Ref<IqxTask> task) override;
  void Setup() override;
};

class TrfPreProcessForQuarter : public TTaskResultFrame {
  ZB_RTTI(TrfPreProcessForQuarter, TTaskResultFrame)
 public:
  TPreProcessForQuarterResultModel& Results() const {
    return static_cast<TPreProcessForQuarterResultModel&>(Model());
  }
  TrfPreProcessForQuarter() = default;  // for Construct only

 protected:
  std::unique_ptr<TTaskResultFrameModel> CreateModel(Ref<IqxTask> task) override;
  void Setup() override;

 private:
  Ref<zb::TZBMemo> memo_;
};

class TrfProcessTaxReturns : public TTaskResultFrame {
  ZB_RTTI(TrfProcessTaxReturns, TTaskResultFrame)
 public:
  TrfProcessTaxReturns() = default;  // for Construct only

 protected:
  std::unique_ptr<TTaskResultFrameModel> CreateModel(Ref<IqxTask> task) override;
  void Setup() override;
};

class TrfQEC : public TTaskResultFrame {
  ZB_RTTI(TrfQEC, TTaskResultFrame)
 public:
  TrfQEC() = default;  // for Construct only

 protected:
  std::unique_ptr<TTaskResultFrameModel> CreateModel(Ref<IqxTask> task) override;
  void Setup() override;
};

// The three ACH frames differ only in the tab active in the design.
class TrfACHResults : public TTaskResultFrame {
  ZB_RTTI(TrfACHResults, TTaskResultFrame)
 public:
  TAchResultModel& Ach() const { return static_cast<TAchResultModel&>(Model()); }
  zb::TZBPageControl* AchPages() const { return pages_.get(); }
  TAscFileViewer* SaveViewer() const { return viewer_.get(); }

 protected:
  std::unique_ptr<TTaskResultFrameModel> CreateModel(Ref<IqxTask> task) override;
  void Setup() override;

 private:
  Ref<zb::TZBPageControl> pages_;
  Ref<TAscFileViewer> viewer_;
};
class TrfProcessSBACH : public TrfACHResults {
  ZB_RTTI(TrfProcessSBACH, TrfACHResults)
 public:
  TrfProcessSBACH() = default;  // for Construct only
};
class TrfProcessPrenoteACH : public TrfACHResults {
  ZB_RTTI(TrfProcessPrenoteACH, TrfACHResults)
 public:
  TrfProcessPrenoteACH() = default;  // for Construct only
};
class TrfProcessManualACH : public TrfACHResults {
  ZB_RTTI(TrfProcessManualACH, TrfACHResults)
 public:
  TrfProcessManualACH() = default;  // for Construct only
};

// Registers the eight frame classes with the task frames' registry.
void RegisterQuarterAndAchFrames();

}  // namespace qx
