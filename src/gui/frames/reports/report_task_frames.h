#pragma once
// The frames of "Task Run Report" (parameters: the report, its input form and where its
// result goes; results: the preview container) and of "Task Rebuild Temp Tables" (which
// clients' temporary tables are rebuilt, with how many parallel requests), over their
// models (gui/models/reports). Main thread only.

#include <memory>

#include "gui/frames/task_frames.h"
#include "gui/models/reports/report_task_models.h"

namespace qx {

class TqxCheckBox;
class TqxComboBox;
class TqxEdit;
class TqxMemo;
class TqxSpinEdit;
class TrwContainerWidget;

class TpfReportParams : public TTaskParamFrame {
  ZB_RTTI(TpfReportParams, TTaskParamFrame)
 public:
  TpfReportParams() = default;  // for Construct only
  void ApplyParams() override;
  TpfReportParamsModel& ReportModel() const { return *model_; }
  void BeforeDestruction() noexcept override;

  // btnInpFormClick: the engine's input form for the current report.
  void InputFormClick();

 protected:
  void Setup() override;

 private:
  void ShowReport();
  void UpdatePrintCheck();

  std::unique_ptr<TpfReportParamsModel> model_;
  std::vector<AnsiString> keys_;
  Ref<TqxComboBox> cbReports_;
  Ref<TqxMemo> memNote_;
  Ref<TqxCheckBox> chbPrint_;
  Ref<TqxEdit> edFileName_;
};

class TrfReportPreview : public TTaskResultFrame {
  ZB_RTTI(TrfReportPreview, TTaskResultFrame)
 public:
  TrfReportPreview() = default;  // for Construct only
  TrfReportPreviewModel& PreviewModel() const { return *model_; }
  TrwContainerWidget* PreviewContainer() const { return container_; }

 protected:
  void Setup() override;

 private:
  std::unique_ptr<TrfReportPreviewModel> model_;
  TrwContainerWidget* container_ = nullptr;
};

class TpfRebuildTempTables : public TTaskParamFrame {
  ZB_RTTI(TpfRebuildTempTables, TTaskParamFrame)
 public:
  TpfRebuildTempTables() = default;  // for Construct only
  void ApplyParams() override;
  TpfRebuildTempTablesModel& RebuildModel() const { return *model_; }
  // cbFullRebuildClick.
  void UpdateControls();

 protected:
  void Setup() override;

 private:
  std::unique_ptr<TpfRebuildTempTablesModel> model_;
  Ref<TqxCheckBox> cbFullRebuild_, cbUseRange_, cbUseNumbers_;
  Ref<TqxSpinEdit> seFromClient_, seToClient_, seThreadsNbr_;
  Ref<TqxEdit> edClientNumbers_;
  Ref<zb::TComponent> lbTo_, lbThreads_;
};

// Registers the three frames by name with the task frames' class registry.
void RegisterReportTaskFrames();

}  // namespace qx
