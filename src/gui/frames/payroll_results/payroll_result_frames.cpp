/*
 * Builds the result pages of the payroll preprocess, process and reprint tasks from their models.
 * Each Setup creates its model from the task, after checking that the task has the interface the
 * frame expects. The process and reprint frames share BuildResultsPage, and their button reaches
 * the model through the virtual ReprintModel, so model_ has to be set before a click can arrive.
 */
#include "gui/frames/payroll_results/payroll_result_frames.h"

#include <QtWidgets/QLayout>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTabWidget>

#include "classlib/component/published.h"
#include "data/utils/message_dialog.h"
#include "gui/controls/qx_controls.h"
#include "gui/frames/payroll_results/payroll_expert_dialog.h"
#include "gui/frames/rw_host/rw_container_widgets.h"
#include "widgets/qt_text.h"

namespace qx {

ZB_PUBLISHED(TrfPrPreprocessList, TTaskResultFrame)
ZB_PUBLISHED(TrfPayrollReprintFrame, TTaskResultFrame)
ZB_PUBLISHED(TrfProcessPR, TrfPayrollReprintFrame)
ZB_PUBLISHED(TrfReprintPR, TrfPayrollReprintFrame)

namespace {

// A null task fails the check just like one of another type, since the cast gives null for both.
template <class I>
Ref<I> PayrollFrameTask(const Ref<IqxTask>& task) {
  Ref<I> typed(dynamic_cast<I*>(task.get()));
  zb::CheckCondition(typed != nullptr, "The task is not of the frame's type");
  return typed;
}

// Runs an action started from the user interface and keeps its exceptions from passing into Qt's
// event loop, which doesn't support them. The EAbort handler must stay ahead of the general one,
// or a cancelled question could be shown as an error.
template <class Action>
void RunPayrollFrameAction(Action action) {
  try {
    action();
  } catch (const zb::EAbort&) {
    // A cancelled question ends the action silently.
  } catch (const std::exception& e) {
    QxShowError(e.what());
  }
}

}  // namespace

void TrfPrPreprocessList::Setup() {
  // The model is needed only during this call, as the memo receives its text here.
  TrfPrPreprocessListModel model(PayrollFrameTask<IqxPreprocessPayrollTask>(GetTask()));
  mResult_ = TqxMemo::Make<TqxMemo>(this, "mResult", ResultsPage());
  mResult_->SetReadOnly(true);
  mResult_->Editor()->setPlainText(zb::ToQString(model.ResultText()));
  ResultsPage()->layout()->addWidget(mResult_->Widget());
}

// The caller passes its model in and must keep it alive, because later clicks use it through
// ReprintModel. The button's enabled state is read once, here.
void TrfPayrollReprintFrame::BuildResultsPage(TPayrollReprintModel& model) {
  container_ = new TrwContainerWidget(ResultsPage());
  container_->setObjectName("PreviewContainer");
  ResultsPage()->layout()->addWidget(container_);
  auto* panel = new QWidget(ResultsPage());
  panel->setObjectName("BottomPanel");
  panel->setFixedHeight(33);
  ResultsPage()->layout()->addWidget(panel);
  reprintBtn_ = TqxButton::Make<TqxButton>(this, "ReprintChecksBtn", panel);
  reprintBtn_->SetCaption(kReprintChecksCaption);
  reprintBtn_->Widget()->setGeometry(4, 4, 110, 25);
  reprintBtn_->SetEnabled(model.ReprintEnabled());
  reprintBtn_->SetOnClick([this] { ReprintChecksBtnClick(); });
  container_->HostPreview(model.PreviewContainer());
}

void TrfPayrollReprintFrame::ReprintChecksBtnClick() {
  RunPayrollFrameAction([this] { ReprintModel().ReprintChecksBtnClick(); });
}

void TrfPayrollReprintFrame::ReprintChecks1Click() {
  RunPayrollFrameAction([this] { ReprintModel().ReprintChecks1Click(); });
}

void TrfProcessPR::Setup() {
  messagesPage_ = PC()->AddPage("Messages");
  messagesPage_->setObjectName("tsMessages");
  auto* layout = new QVBoxLayout(messagesPage_);
  layout->setContentsMargins(0, 0, 0, 0);
  memoMessages_ = TqxRichEdit::Make<TqxRichEdit>(this, "memoMessages", messagesPage_);
  memoMessages_->SetReadOnly(true);
  layout->addWidget(memoMessages_->Widget());

  model_ = std::make_unique<TrfProcessPRModel>(PayrollFrameTask<IqxProcessPayrollTask>(GetTask()));
  BuildResultsPage(*model_);
  memoMessages_->Editor()->setPlainText(zb::ToQString(model_->MessagesText()));
  LoadTaskTexts();  // the report errors added to the task show on the Exceptions page
  QTabWidget* tabs = PC()->Tabs();
  const bool exceptions =
      TrfProcessPRModel::ExceptionsFirst(Model().Texts().Text(TTaskResultPage::Exceptions));
  tabs->setCurrentWidget(exceptions ? Page(TTaskResultPage::Exceptions) : messagesPage_);
  // Connected after the first page is chosen, so that choice doesn't call PCChange; later page
  // changes do, and tell the model whether the results page is now in front.
  QObject::connect(tabs, &QTabWidget::currentChanged, tabs, [this, tabs](int) {
    RunPayrollFrameAction([&] { model_->PCChange(tabs->currentWidget() == ResultsPage()); });
  });
}

void TrfReprintPR::Setup() {
  model_ = std::make_unique<TrfReprintPRModel>(PayrollFrameTask<IqxReprintPayrollTask>(GetTask()));
  BuildResultsPage(*model_);
  LoadTaskTexts();
}

// TrfPayrollReprintFrame is left out because it is abstract: ReprintModel has no body there.
void RegisterPayrollResultFrames() {
  RegisterTaskFrameClasses({&TrfPrPreprocessList::StaticClass(), &TrfProcessPR::StaticClass(),
                            &TrfReprintPR::StaticClass()});
  InstallPayrollExpertWindow();
}

}  // namespace qx
