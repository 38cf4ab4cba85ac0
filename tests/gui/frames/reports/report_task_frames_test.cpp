// The report task frames offscreen over the fake database: the report list in the combo,
// the file name switching "Print on Request Broker" off, ApplyParams, the preview frame,
// and the rebuild frame's controls and caption.
#include "gui/frames/reports/report_task_frames.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSpinBox>
#include <functional>
#include <map>
#include <string>

#include "classlib/test_files.h"
#include "classlib/ui/grid_layout_store.h"
#include "gui/controls/qx_controls.h"
#include "gui/frames/payroll_param_frames.h"
#include "gui/frames/quarter_ach_frames.h"
#include "gui/frames/rw_host/rw_container_widgets.h"
#include "gui/models/views/task_viewer_tables.h"
#include "gui/views/task_viewer.h"
#include "platform/registry_store.h"
#include "support/classlib/scripted_dialogs.h"
#include "support/gui/models/fake_payroll_frames_data.h"
#include "support/gui/models/frame_test_tasks.h"
#include "support/gui/models/payroll_result_fakes.h"
#include "support/widgets/qt_test_app.h"
#include "tasks/types/create_payroll_task.h"
#include "tasks/types/rebuild_temp_tables_task.h"

namespace qx::test {
namespace {

using zb::Variant;

// Exercises the report and rebuild task frames, plus the viewer that hosts them, against a fake
// server and a fake report engine. SetUp adds two report rows to the server and installs an engine
// whose lambdas count sessions and note how many results were previewed. The parameter tests
// follow one path: prepare a task, create the frame by class name, change its child controls, call
// ApplyParams and read the task back. The preview tests go the other way, from a task's stored
// results to what the frame displays. Server rows and task properties must be in place before the
// frame is created.
class ReportTaskFrames : public ReportFramesOnFakeDB {
 protected:
  void SetUp() override {
    ReportFramesOnFakeDB::SetUp();
    zb::test::TestApplication();
    parentWidget = std::make_unique<QWidget>();
    RegisterReportTaskFrames();
    // The register goes in first, yet the combo is expected to start with "Audit Trail". The test
    // would therefore notice a list that merely kept the order of insertion.
    for (auto [nbr, name] : {std::pair{125, "Payroll Register"}, std::pair{7, "Audit Trail"}})
      server.Insert(0, "SY_REPORT_WRITER_REPORTS",
                    {{"SY_REPORT_WRITER_REPORTS_NBR", Variant(nbr)},
                     {"REPORT_DESCRIPTION", Variant(name)},
                     {"REPORT_TYPE", Variant("M")},
                     {"MEDIA_TYPE", Variant("0")},
                     {"REPORT_STATUS", Variant("A")}});
    TReportFrameEngine engine;
    // Start adds one and end takes one away, so zero after a frame is gone means that every
    // session opened was also closed.
    engine.startSession = [this] { ++sessions; };
    engine.endSession = [this] { --sessions; };
    // Answers at once without opening a form, so no test stops at a modal window here.
    engine.showInputForm = [](int32_t, const AnsiString&, TrwReportParams&) { return 2; };
    engine.previewResults = [this](TrwReportResults& r, TrwPreviewContainer*) {
      previewed = r.Count();
    };
    SetDefaultReportFrameEngine(engine);
    owner = zb::TComponent::Create<zb::TComponent>(nullptr);
  }
  void TearDown() override {
    // The engine's lambdas point into this fixture, so they are dropped before the base class
    // tears down the rest.
    SetDefaultReportFrameEngine({});
    ReportFramesOnFakeDB::TearDown();
  }
  int sessions = 0;
  // Starts at -1 so that a preview of an empty result list, which would give 0, can be told from
  // no preview at all.
  int32_t previewed = -1;
  Ref<zb::TComponent> owner;
  std::unique_ptr<QWidget> parentWidget;
};

TEST_F(ReportTaskFrames, ReportParamsPickTheReportAndTheDestination) {
  Ref<IqxRunReportTask> task = zb::Construct<TQxRunReportTaskProxy>();
  Ref<TTaskParamFrame> base =
      TTaskParamFrame::Create("TpfReportParams", owner.get(), task, parentWidget.get());
  auto* frame = dynamic_cast<TpfReportParams*>(base.get());
  ASSERT_NE(frame, nullptr);
  // Creating the frame opens the session, and it stays open for as long as the report list is
  // held. The check at the end of the test is the other half of this one.
  EXPECT_EQ(sessions, 1);
  EXPECT_FALSE(frame->NoParamsLabel()->Visible());
  auto* combo = frame->Frame()->findChild<QComboBox*>("cbReports");
  ASSERT_NE(combo, nullptr);
  ASSERT_EQ(combo->count(), 2);
  EXPECT_EQ(combo->itemText(0).toStdString(), "Audit Trail");
  EXPECT_EQ(combo->currentIndex(), 0);
  auto* print = frame->Frame()->findChild<QCheckBox*>("chbPrint");
  EXPECT_EQ(print->text().toStdString(), "Print on Request Broker");
  EXPECT_TRUE(print->isEnabled());
  EXPECT_FALSE(print->isChecked());

  // Setting the text is enough to switch the check box off; neither a key press nor a change of
  // focus is needed.
  frame->Frame()->findChild<QLineEdit*>("edFileName")->setText("/tmp/report.txt");
  EXPECT_FALSE(print->isEnabled());
  frame->ApplyParams();
  EXPECT_EQ(task->GetDestination(), 7);
  // The caption comes from the description of the report selected in the combo. Index 0 was never
  // changed, so it is "Audit Trail".
  EXPECT_EQ(task->GetCaption(), "Audit Trail");
  EXPECT_FALSE(frame->GetModified());
  frame->Free();
  base = nullptr;  // the last reference: the report list goes and the session ends
  EXPECT_EQ(sessions, 0);
}

TEST_F(ReportTaskFrames, PreviewFrameHostsItsContainer) {
  Ref<TRunReportTaskWithResults> task = zb::Construct<TRunReportTaskWithResults>();
  task->results = ReportResultsStreamOf(
      {{"Register", TReportType::rtReport}, {"Totals", TReportType::rtReport}});
  // Added before the frame is created, because the Warnings page is expected to be visible as soon
  // as the frame opens.
  task->AddWarning("Short");
  Ref<TTaskResultFrame> base =
      TTaskResultFrame::Create("TrfReportPreview", owner.get(), task, parentWidget.get());
  auto* frame = dynamic_cast<TrfReportPreview*>(base.get());
  ASSERT_NE(frame, nullptr);
  // Both reports in the stream reach the engine in one result list, and creating the frame is
  // enough to trigger the preview.
  EXPECT_EQ(previewed, 2);
  EXPECT_EQ(frame->PreviewContainer()->WindowHandle(), 0);
  EXPECT_TRUE(frame->PageVisible(TTaskResultPage::Warnings));
  frame->Free();
}

// No report-writer engine in the program folder: selecting a finished Run Report task shows
// its results page saying so in plain words, once, and raises nothing (an error naming the
// missing program came again on every row change of the queue view, over a blank pane).
TEST_F(ReportTaskFrames, PreviewFrameWithoutAnEngineShowsTheNoticeOnly) {
  // Takes the place of the engine from SetUp, whose preview lambda would otherwise accept the
  // results and leave nothing for the notice to report.
  SetDefaultReportFrameEngine(ReportFrameEngineWithoutPrograms());
  Ref<TRunReportTaskWithResults> task = zb::Construct<TRunReportTaskWithResults>();
  task->results = ReportResultsStreamOf({{"Register", TReportType::rtReport}});
  Ref<TTaskViewer> viewer =
      zb::TZBPlainControl::Make<TTaskViewer>(owner.get(), "viewer", parentWidget.get());
  zb::test::ScopedScriptedDialogs dialogs;
  // The second pass matters: exactly one label must be found each time, so showing the task again
  // may not stack a second notice on the first.
  for (int row = 0; row < 2; ++row) {  // the queue view shows the task anew on each row
    SCOPED_TRACE(row);
    ASSERT_NO_THROW(viewer->ShowTask(task, int32_t(TTaskViewMode::Result)));
    auto* frame = dynamic_cast<TrfReportPreview*>(viewer->ShownFrame());
    ASSERT_NE(frame, nullptr);
    const QList<QLabel*> notices = frame->PreviewContainer()->findChildren<QLabel*>("lNoPreview");
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0]->text().toStdString(),
              "Preview is not available: no report-writer engine is installed on this computer");
  }
  // Clears the viewer while the scripted dialogs are still in place, so a message raised by the
  // clearing would also be caught by the check below.
  viewer->ShowTask(nullptr, 0);
  EXPECT_TRUE(dialogs->shown.empty());
}

// Every parameter frame the viewer names has controls of its own, so none shows "No
// parameters required"; the plain base frame alone does.
TEST_F(ReportTaskFrames, NoParameterFrameWithControlsShowsTheNoParametersLabel) {
  server.Insert(0, "SB", {{"SB_NAME", Variant("Main")}});
  RegisterPayrollParamFrames();
  RegisterQuarterAndAchFrames();
  // Local to this test and handed over by address, so it must be unregistered before the function
  // returns.
  TFakePayrollFramesData data;
  data.AddRow("TMP_PR", {Variant(3401), Variant(12), Variant(1), Variant("W"), Variant("N"),
                         Variant("A1"), Variant(zb::EncodeDate(2025, 7, 4)), Variant(2)});
  SetPayrollFramesDataSource(&data);
  // The layout store writes to a registry file in a temporary folder, which keeps the test away
  // from the user's own settings.
  zb::testfiles::TempFolder folder("qx-param-frames");
  SetPayrollFramesLayoutStore(std::make_shared<zb::TGridLayoutStore>(
      std::make_shared<zb::platform::RegistryStore>(folder.Path("user.reg"))));
  // Pairs each frame class with a factory for a task of the type that frame works on. Factories
  // are used so that every frame gets a fresh task.
  const std::map<std::string, std::function<Ref<IqxTask>()>> tasks = {
      {"TpfReportParams", [] { return Ref<IqxTask>(zb::Construct<TQxRunReportTaskProxy>()); }},
      {"TpfPrQueueList", [] { return Ref<IqxTask>(zb::Construct<TQxProcessPayrollTaskProxy>()); }},
      {"TpfPrPreprocessList",
       [] { return Ref<IqxTask>(zb::Construct<TQxPreprocessPayrollTaskProxy>()); }},
      {"TpfPrCreateParams",
       [] { return Ref<IqxTask>(zb::Construct<TQxCreatePayrollTaskProxy>()); }},
      {"TpfRebuildTempTables",
       [] { return Ref<IqxTask>(zb::Construct<TQxRebuildTempTablesTaskProxy>()); }},
      {"TpfPreProcessForQuarterParams",
       [] { return Ref<IqxTask>(zb::Construct<TFramePreprocessQuarterTask>()); }},
      {"TProcessQuarterReturnsParamFrame",
       [] { return Ref<IqxTask>(zb::Construct<TFrameTaxReturnsTask>()); }},
  };
  // Together with the lookup in the loop, this ties the map to the viewer's rows. A parameter
  // frame added to ParamFrameRows needs an entry in the map, or the test stops here.
  ASSERT_EQ(tasks.size(), ParamFrameRows().size());
  for (const TTaskFrameRow& row : ParamFrameRows()) {
    SCOPED_TRACE(row.frameClass);
    auto task = tasks.find(row.frameClass);
    ASSERT_NE(task, tasks.end());
    Ref<TTaskParamFrame> frame =
        TTaskParamFrame::Create(row.frameClass, owner.get(), task->second(), parentWidget.get());
    EXPECT_FALSE(frame->NoParamsLabel()->Visible());
    frame->Free();
  }
  // The base frame is given whichever task sorts first in the map. Capital letters come before
  // small ones, so that is the one for "TProcessQuarterReturnsParamFrame", ahead of all the "Tpf"
  // names.
  Ref<TTaskParamFrame> plain = TTaskParamFrame::Create(kTaskParamFrameClass, owner.get(),
                                                       tasks.begin()->second(), parentWidget.get());
  EXPECT_TRUE(plain->NoParamsLabel()->Visible());
  plain->Free();
  // The source is a pointer to the local "data". Left registered, it would dangle for the next
  // test that creates a payroll frame.
  SetPayrollFramesDataSource(nullptr);
  SetPayrollFramesLayoutStore(nullptr);
}

TEST_F(ReportTaskFrames, RebuildFrameDisablesTheChoicesForAFullRebuild) {
  // The rebuild caption ends with this name, hence "for Main" in the expected text.
  server.Insert(0, "SB", {{"SB_NAME", Variant("Main")}});
  Ref<IqxRebuildTempTablesTask> task = zb::Construct<TQxRebuildTempTablesTaskProxy>();
  // The range is stored in the task before the frame exists, so the caption checked at the end
  // also shows that the frame loaded 5 and 9 and wrote them back unchanged.
  task->SetUseRange(true);
  task->SetFromClient(5);
  task->SetToClient(9);
  Ref<TTaskParamFrame> base =
      TTaskParamFrame::Create("TpfRebuildTempTables", owner.get(), task, parentWidget.get());
  auto* frame = dynamic_cast<TpfRebuildTempTables*>(base.get());
  ASSERT_NE(frame, nullptr);
  auto* full = frame->Frame()->findChild<QCheckBox*>("cbFullRebuild");
  auto* numbers = frame->Frame()->findChild<QLineEdit*>("edClientNumbers");
  auto* threads = frame->Frame()->findChild<QSpinBox*>("seThreadsNbr");
  ASSERT_TRUE(full && numbers && threads);
  EXPECT_EQ(full->text().toStdString(), "Full Rebuild");
  EXPECT_EQ(threads->minimum(), 1);
  EXPECT_EQ(threads->maximum(), 999999999);
  EXPECT_TRUE(numbers->isEnabled());
  // The first click ticks Full Rebuild, which disables the client numbers but leaves the thread
  // count usable.
  full->click();
  EXPECT_FALSE(numbers->isEnabled());
  EXPECT_TRUE(threads->isEnabled());
  // The second click clears the box again. The partial rebuild set up next depends on this,
  // because a full rebuild leaves no clients to choose.
  full->click();
  frame->Frame()->findChild<QCheckBox*>("cbUseNumbers")->click();
  numbers->setText("12,15");
  frame->ApplyParams();
  // The range and the number list are combined, not alternatives: 5 to 9 comes from the task and
  // "12,15" from the edit, joined by "and".
  EXPECT_EQ(task->GetCaption(), "Rebuild clients from 5 to 9 and 12,15 for Main");
  EXPECT_EQ(task->GetClientNumbers(), "12,15");
  frame->Free();
}

// What the spin edits hold reaches the task, each range end as its own property.
TEST_F(ReportTaskFrames, RebuildFrameWritesBothEndsOfTheRange) {
  server.Insert(0, "SB", {{"SB_NAME", Variant("Main")}});
  Ref<IqxRebuildTempTablesTask> task = zb::Construct<TQxRebuildTempTablesTaskProxy>();
  task->SetUseRange(true);
  task->SetFromClient(5);
  task->SetToClient(9);
  Ref<TTaskParamFrame> frame =
      TTaskParamFrame::Create("TpfRebuildTempTables", owner.get(), task, parentWidget.get());
  // The new values differ from the stored 5 and 9 and from one another. An end that was not
  // written, or was written to the other property, would therefore fail a check.
  const struct {
    const char* spin;
    int value;
  } edits[] = {{"seFromClient", 3}, {"seToClient", 12}, {"seThreadsNbr", 4}};
  for (const auto& e : edits) {
    auto* spin = frame->Frame()->findChild<QSpinBox*>(e.spin);
    // The control's name is added to the failure text, since the loop would otherwise not show
    // which spin edit was not found.
    ASSERT_NE(spin, nullptr) << e.spin;
    spin->setValue(e.value);
  }
  frame->ApplyParams();
  EXPECT_EQ(task->GetFromClient(), 3);
  EXPECT_EQ(task->GetToClient(), 12);
  EXPECT_EQ(task->GetThreadsNbr(), 4);
  // The caption is built from the edited values, 3 and 12, and has no "and" part because no client
  // numbers were entered.
  EXPECT_EQ(task->GetCaption(), "Rebuild clients from 3 to 12 for Main");
  frame->Free();
}

}  // namespace
}  // namespace qx::test
