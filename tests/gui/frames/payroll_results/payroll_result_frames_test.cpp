// The payroll result frames offscreen, made by class name: captions and pages, the report
// errors on the Exceptions page, the preview on the first visit of Results only, the
// reprint button following the right, and the preprocess message.
#include "gui/frames/payroll_results/payroll_result_frames.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTabWidget>

#include "gui/controls/qx_controls.h"
#include "gui/frames/payroll_results/payroll_expert_dialog.h"
#include "gui/frames/rw_host/rw_container_widgets.h"
#include "support/classlib/scripted_dialogs.h"
#include "support/gui/models/payroll_result_fakes.h"
#include "support/widgets/qt_test_app.h"

namespace qx::test {
namespace {

// Makes the payroll result frames through TTaskResultFrame::Create and checks what each shows for
// the task it is given. The environment installed in SetUp replaces the rights check, the preview
// and the printing with lambdas over the fixture's own fields: "granted" answers every right,
// while "previews" and "prints" count calls. A task is filled with its results and message before
// the frame is created. The frames live under the fixture's owner and parent widget, and each test
// frees its own.
class PayrollResultFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    zb::test::TestApplication();
    parentWidget = std::make_unique<QWidget>();
    RegisterPayrollResultFrames();
    TPayrollResultEnvironment env;
    env.hasFunctionRight = [this](const AnsiString&) { return granted; };
    env.previewResults = [this](TrwReportResults&, TrwPreviewContainer*) { ++previews; };
    env.printResults = [this](TrwReportResults&) { ++prints; };
    SetDefaultPayrollResultEnvironment(env);
    owner = zb::TComponent::Create<zb::TComponent>(nullptr);
  }
  void TearDown() override {
    // The installed lambdas hold the fixture's address, so the default environment is emptied
    // before the fixture goes away. Otherwise a later frame could call into a destroyed object.
    SetDefaultPayrollResultEnvironment({});
    UninstallPayrollExpertWindow();
  }
  bool granted = true;
  int previews = 0, prints = 0;
  Ref<zb::TComponent> owner;
  std::unique_ptr<QWidget> parentWidget;
};

TEST_F(PayrollResultFrames, ProcessFrameShowsErrorsAndPreviewsOnce) {
  Ref<TProcessPayrollTaskWithResults> task = zb::Construct<TProcessPayrollTaskWithResults>();
  // Only the first entry carries an error text. It becomes the Exceptions line "Register:  no
  // data", made of the report name, a colon, two spaces and the text.
  task->results = ReportResultsStreamOf(
      {{"Register", TReportType::rtReport, "no data"}, {"Checks", TReportType::rtCheck}});
  task->SetPRMessage("Processed");
  Ref<TTaskResultFrame> base =
      TTaskResultFrame::Create("TrfProcessPR", owner.get(), task, parentWidget.get());
  auto* frame = dynamic_cast<TrfProcessPR*>(base.get());
  ASSERT_NE(frame, nullptr);
  QTabWidget* tabs = frame->PC()->Tabs();
  EXPECT_EQ(tabs->tabText(tabs->indexOf(frame->MessagesPage())).toStdString(), "Messages");
  EXPECT_EQ(frame->MessagesMemo()->Editor()->toPlainText().toStdString(), "Processed");
  // The error makes the frame open on Exceptions instead of Messages. Results has therefore not
  // been visited yet, which is why the preview count further down starts at zero.
  EXPECT_EQ(frame->ActivePage(), TTaskResultPage::Exceptions);
  EXPECT_EQ(frame->MemoLines(TTaskResultPage::Exceptions).back(), "Register:  no data");
  EXPECT_EQ(frame->ReprintChecksBtn()->Caption(), "Reprint checks");
  EXPECT_TRUE(frame->ReprintChecksBtn()->Enabled());
  EXPECT_EQ(frame->PreviewContainer()->objectName().toStdString(), "PreviewContainer");
  // No report-writer engine: the pane says so instead of staying blank.
  auto* notice = frame->PreviewContainer()->findChild<QLabel*>("lNoPreview");
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->text().toStdString(),
            "Preview is not available: no report-writer engine is installed on this computer");

  EXPECT_EQ(previews, 0);
  // The count goes from 0 to 1 on the first visit to Results and stays at 1 on the second. The
  // step to Messages in between is needed, because selecting the current tab again would change
  // nothing.
  tabs->setCurrentWidget(frame->ResultsPage());
  tabs->setCurrentWidget(frame->MessagesPage());
  tabs->setCurrentWidget(frame->ResultsPage());
  EXPECT_EQ(previews, 1);

  // The list is empty: a confirmed reprint prints nothing.
  zb::test::ScopedScriptedDialogs dialogs;
  // The answer has to be ready before the click, since the question is asked inside Click. The
  // single entry in "shown" proves that the question came up, so zero prints cannot come from a
  // click that was ignored.
  dialogs->Answer(zb::mrYes);
  frame->ReprintChecksBtn()->Click();
  EXPECT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(prints, 0);
  frame->Free();
}

TEST_F(PayrollResultFrames, ReprintFrameFollowsTheRightAndMessagesOpenWithoutErrors) {
  // Set before the frame is created, so that whenever the frame asks for the right the lambda
  // already answers false.
  granted = false;
  Ref<TReprintPayrollTaskWithResults> task = zb::Construct<TReprintPayrollTaskWithResults>();
  task->results = ReportResultsStreamOf({{"Checks", TReportType::rtCheck}});
  // The class name is given in lower case on purpose: the lookup must still find TrfReprintPR,
  // which the cast below confirms.
  Ref<TTaskResultFrame> reprint =
      TTaskResultFrame::Create("trfreprintpr", owner.get(), task, parentWidget.get());
  auto* frame = dynamic_cast<TrfReprintPR*>(reprint.get());
  ASSERT_NE(frame, nullptr);
  EXPECT_FALSE(frame->ReprintChecksBtn()->Enabled());
  EXPECT_EQ(previews, 1);  // previewed when it opens
  frame->Free();

  // This task gets no results and so has no errors to report, which leaves Messages as the opening
  // page.
  Ref<TProcessPayrollTaskWithResults> process = zb::Construct<TProcessPayrollTaskWithResults>();
  Ref<TTaskResultFrame> p =
      TTaskResultFrame::Create("TrfProcessPR", owner.get(), process, parentWidget.get());
  auto* processFrame = dynamic_cast<TrfProcessPR*>(p.get());
  EXPECT_EQ(processFrame->PC()->Tabs()->currentWidget(), processFrame->MessagesPage());
  processFrame->Free();

  Ref<TQxPreprocessPayrollTaskProxy> pre = zb::Construct<TQxPreprocessPayrollTaskProxy>();
  pre->SetPRMessage("Preprocessed 2 payrolls");
  Ref<TTaskResultFrame> q =
      TTaskResultFrame::Create("TrfPrPreprocessList", owner.get(), pre, parentWidget.get());
  auto* preFrame = dynamic_cast<TrfPrPreprocessList*>(q.get());
  ASSERT_NE(preFrame, nullptr);
  EXPECT_EQ(preFrame->ResultMemo()->Editor()->toPlainText().toStdString(),
            "Preprocessed 2 payrolls");
  EXPECT_TRUE(preFrame->ResultMemo()->ReadOnly());
  preFrame->Free();
}

}  // namespace
}  // namespace qx::test
