#pragma once
// The result frames of "Task Preprocess Payrolls" (the task's message), "Task Process
// Payrolls" (messages, results previewed on the first visit of their page, "Reprint
// checks") and "Task Reprint for Payroll" (results previewed, "Reprint checks"), over their
// models (gui/models/payroll_results). Main thread only.

#include <memory>

#include "gui/frames/task_frames.h"
#include "gui/models/payroll_results/payroll_result_models.h"

namespace qx {

class TqxButton;
class TqxMemo;
class TqxRichEdit;
class TrwContainerWidget;

class TrfPrPreprocessList : public TTaskResultFrame {
  ZB_RTTI(TrfPrPreprocessList, TTaskResultFrame)
 public:
  TrfPrPreprocessList() = default;  // for Construct only
  TqxMemo* ResultMemo() const { return mResult_.get(); }

 protected:
  void Setup() override;

 private:
  Ref<TqxMemo> mResult_;
};

// What the two reprinting frames share: the preview container above the button panel.
class TrfPayrollReprintFrame : public TTaskResultFrame {
  ZB_RTTI(TrfPayrollReprintFrame, TTaskResultFrame)
 public:
  TqxButton* ReprintChecksBtn() const { return reprintBtn_.get(); }
  TrwContainerWidget* PreviewContainer() const { return container_; }
  // ReprintChecksBtnClick; a silent abort ends it, another failure is shown.
  void ReprintChecksBtnClick();
  // The same action without the separate printing context (no control invokes it).
  void ReprintChecks1Click();

 protected:
  void BuildResultsPage(TPayrollReprintModel& model);
  virtual TPayrollReprintModel& ReprintModel() const = 0;

 private:
  Ref<TqxButton> reprintBtn_;
  TrwContainerWidget* container_ = nullptr;
};

class TrfProcessPR : public TrfPayrollReprintFrame {
  ZB_RTTI(TrfProcessPR, TrfPayrollReprintFrame)
 public:
  TrfProcessPR() = default;  // for Construct only
  TrfProcessPRModel& ProcessModel() const { return *model_; }
  QWidget* MessagesPage() const { return messagesPage_; }
  TqxRichEdit* MessagesMemo() const { return memoMessages_.get(); }

 protected:
  void Setup() override;
  TPayrollReprintModel& ReprintModel() const override { return *model_; }

 private:
  std::unique_ptr<TrfProcessPRModel> model_;
  QWidget* messagesPage_ = nullptr;
  Ref<TqxRichEdit> memoMessages_;
};

class TrfReprintPR : public TrfPayrollReprintFrame {
  ZB_RTTI(TrfReprintPR, TrfPayrollReprintFrame)
 public:
  TrfReprintPR() = default;  // for Construct only
  TrfReprintPRModel& ReprintPRModel() const { return *model_; }

 protected:
  void Setup() override;
  TPayrollReprintModel& ReprintModel() const override { return *model_; }

 private:
  std::unique_ptr<TrfReprintPRModel> model_;
};

// Registers the three frames by name with the task frames' class registry, and the
// Payroll Expert window.
void RegisterPayrollResultFrames();

}  // namespace qx
