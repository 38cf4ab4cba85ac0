// The payroll, quarter and ACH frames through the task viewer, offscreen: each frame is
// made by its class name, shows its captions and writes its controls back.

#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTableView>
#include <set>

#include "classlib/runtime/qx_exceptions.h"
#include "classlib/test_files.h"
#include "classlib/ui/grid_layout_store.h"
#include "gui/frames/asc_file_viewer.h"
#include "gui/frames/dataset_grid.h"
#include "gui/frames/payroll_param_frames.h"
#include "gui/frames/quarter_ach_frames.h"
#include "gui/views/task_viewer.h"
#include "platform/registry_store.h"
#include "support/gui/models/fake_payroll_frames_data.h"
#include "support/gui/models/frame_test_tasks.h"
#include "support/widgets/qt_test_app.h"
#include "tasks/types/create_payroll_task.h"
#include "tasks/types/process_payrolls_task.h"
#include "widgets/qt_text.h"

namespace qx {
namespace {

using zb::Variant;

// Every caption a user can read on the widget: labels, buttons, group titles, form labels,
// grid titles and tab texts.
std::set<std::string> FrameCaptions(QWidget* root) {
  std::set<std::string> out;
  // Descendants at every depth are visited, hidden ones included, but not the root itself.
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (auto* l = qobject_cast<QLabel*>(w)) out.insert(zb::FromQString(l->text()));
    if (auto* b = qobject_cast<QAbstractButton*>(w)) out.insert(zb::FromQString(b->text()));
    if (auto* g = qobject_cast<QGroupBox*>(w)) out.insert(zb::FromQString(g->title()));
    // Column titles are painted by the header and are no widgets of their own, so they are read
    // from the model. QTableWidget derives from QTableView and is covered as well.
    if (auto* grid = qobject_cast<QTableView*>(w); grid && grid->model())
      for (int i = 0; i < grid->model()->columnCount(); ++i)
        out.insert(zb::FromQString(grid->model()->headerData(i, Qt::Horizontal).toString()));
    // The texts of all tabs are taken, including tabs that are not current or are hidden.
    if (auto* t = qobject_cast<QTabWidget*>(w))
      for (int i = 0; i < t->count(); ++i) out.insert(zb::FromQString(t->tabText(i)));
  }
  return out;
}

// Checks one direction only: each listed caption must exist, while further ones are ignored.
// Because hidden widgets count, a test that cares about visibility has to check it separately.
void ExpectCaptions(QWidget* root, std::initializer_list<const char*> captions) {
  const std::set<std::string> shown = FrameCaptions(root);
  for (const char* caption : captions) EXPECT_TRUE(shown.count(caption)) << caption;
}

// Fixture that shows tasks in a real task viewer over fake data. The data source, the layout store
// and the date are set globally for the frames, so SetUp puts them in place before a task is shown
// and TearDown takes them back.
class G4FramesOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs its application object before the first widget is made.
    zb::test::TestApplication();
    // The viewer makes frames by class name, so the classes have to be registered before the first
    // ShowTask.
    RegisterPayrollParamFrames();
    RegisterQuarterAndAchFrames();
    SetPayrollFramesDataSource(&data);
    // Grid layouts go to a registry file in the temporary folder, so no run sees what another one
    // saved.
    SetPayrollFramesLayoutStore(std::make_shared<zb::TGridLayoutStore>(
        std::make_shared<zb::platform::RegistryStore>(folder.Path("user.reg"))));
    // A fixed today, 15 August 2025, keeps the quarter frames independent of the day the tests
    // run.
    SetQuarterFramesToday([] { return zb::EncodeDate(2025, 8, 15); });
    host = std::make_unique<QWidget>();
    owner = zb::Construct<zb::TComponent>();
    viewer = zb::TZBPlainControl::Make<TTaskViewer>(owner.get(), "viewer", host.get());
    // Payroll 3401 of client 12, company 1: the tests find its "A1", 7/4/2025 and run 2 again in
    // the captions of the tasks.
    data.AddRow("TMP_PR", {Variant(3401), Variant(12), Variant(1), Variant("W"), Variant("N"),
                           Variant("A1"), Variant(zb::EncodeDate(2025, 7, 4)), Variant(2)});
    // The company row for client 12, company 1. Its "A1" and "Alpha" make up the caption of the
    // create payroll task.
    data.AddRow("TMP_CO", {Variant(12), Variant(1), Variant("N"), Variant("A1"), Variant("Alpha")});
    data.AddRow("CO", {Variant(1), Variant("E")});
  }
  void TearDown() override {
    // Showing no task comes first, while the data source and the layout store are still set.
    viewer->ShowTask(nullptr, 0);
    // The source points to a member of this fixture and would dangle once the test object is gone.
    SetPayrollFramesDataSource(nullptr);
    SetPayrollFramesLayoutStore(nullptr);
    SetQuarterFramesToday({});
    // The handles to the viewer and its owner are released before the host widget in which the
    // viewer was made.
    viewer = nullptr;
    owner = nullptr;
    host.reset();
  }
  // Ask again after each ShowTask: it returns the widget of the frame shown now, and another task
  // brings another frame.
  QWidget* Shown() const { return viewer->ShownFrame()->Frame(); }

  // Declared first and so destroyed last, after everything that may still use a file in it.
  zb::testfiles::TempFolder folder{"qx-payroll-frames"};
  test::TFakePayrollFramesData data;
  std::unique_ptr<QWidget> host;
  Ref<zb::TComponent> owner;
  Ref<TTaskViewer> viewer;
};

TEST_F(G4FramesOnScreen, PayrollListFramesCheckRowsAndApply) {
  auto task = zb::Construct<TQxPreprocessPayrollTaskProxy>();
  // The entry is client;payroll, so it names the row 12 / 3401 from SetUp and that row comes up
  // ticked.
  task->SetPrList("12;3401 ");
  // The second argument picks the kind of frame: 1 shows the parameters, 0 the results.
  viewer->ShowTask(task, 1);
  auto* frame = dynamic_cast<TpfPrPreprocessList*>(viewer->ShownFrame());
  ASSERT_TRUE(frame);
  ExpectCaptions(Shown(), {"Selected", "Client Number", "Company Number", "Company Name",
                           "Check Date", "Type", "Run #", "Prty"});
  // The product's grid over TMP_PR: read-only but for the check box of SELECTED.
  TqxDBGrid* grid = frame->Grid();
  ASSERT_NE(grid, nullptr);
  EXPECT_TRUE(grid->ReadOnly());
  QAbstractItemModel* rows = grid->View()->model();
  ASSERT_EQ(rows->rowCount(), 1);
  // Columns count from 0, so 6 is the seventh title. This pins the column's position, which the
  // caption check above leaves open.
  EXPECT_EQ(zb::FromQString(rows->headerData(6, Qt::Horizontal).toString()), "Run #");
  const QModelIndex mark = rows->index(0, 0);
  EXPECT_EQ(mark.data(Qt::CheckStateRole), QVariant(Qt::Checked));
  EXPECT_TRUE(rows->flags(mark) & Qt::ItemIsUserCheckable);
  EXPECT_FALSE(rows->flags(rows->index(0, 1)) & Qt::ItemIsEditable);
  // The user unticks the payroll: the click writes "N" into the row.
  const QRect cell = grid->View()->visualRect(mark);
  const QPoint at(cell.left() + 10, cell.center().y());  // on the check box
  // The rectangle is in viewport coordinates, so the click has to go to the viewport and not to
  // the view.
  QTest::mouseClick(grid->View()->viewport(), Qt::LeftButton, {}, at);
  EXPECT_EQ(mark.data(Qt::CheckStateRole), QVariant(Qt::Unchecked));
  // The tick is checked in the data set as well as in the model, because a change in the model
  // alone would not reach the row.
  EXPECT_EQ(frame->List().Payrolls().FieldByName("SELECTED")->AsString(), "N");
  // The only payroll is unticked now, and applying an empty selection is refused with an
  // exception.
  EXPECT_THROW(frame->ApplyParams(), EInvalidParameters);
  // Ticked again through the model this time, so that ApplyParams has a payroll to take.
  ASSERT_TRUE(rows->setData(mark, Qt::Checked, Qt::CheckStateRole));
  frame->ApplyParams();
  // Company number, check date and run number of the ticked row; the two trailing spaces belong to
  // the caption.
  EXPECT_EQ(task->GetCaption(), "Co:A1 Pr:7/4/2025-2  ");

  auto queue = zb::Construct<TQxProcessPayrollTaskProxy>();
  queue->SetAllPayrolls(true);
  // One hour thirty minutes, which comes back in the caption as separate hours and minutes.
  queue->SetPayrollAge(zb::EncodeTime(1, 30, 0, 0));
  viewer->ShowTask(queue, 1);
  ExpectCaptions(Shown(), {"All Completed Payrolls", "Payrolls From List",
                           "Payrolls, being completed more than", "hour(s)", "minute(s)", "for",
                           "all companies", "selected companies"});
  auto* list = dynamic_cast<TpfPrQueueList*>(viewer->ShownFrame());
  ASSERT_TRUE(list);
  // The host is never shown, so isVisible() would be false for every child. isVisibleTo tells
  // whether the grid itself is hidden, as it must be when all payrolls are taken.
  EXPECT_FALSE(Shown()->findChild<QWidget*>("pGrid")->isVisibleTo(Shown()));
  list->ApplyParams();
  EXPECT_EQ(queue->GetCaption(),
            "All payrolls, being completed more than 1 hour(s) and 30 minute(s) for all companies");
}

TEST_F(G4FramesOnScreen, CreatePayrollFrameShowsTheCompanyAndWritesBack) {
  auto task = zb::Construct<TQxCreatePayrollTaskProxy>();
  // Client 12 and company 1 select the "Alpha" row of TMP_CO.
  task->SetCLNbr(12);
  task->SetCONbr(1);
  task->SetCheckFreq("Weekly, Bi-Weekly");
  viewer->ShowTask(task, 1);
  auto* frame = dynamic_cast<TpfPrCreateParams*>(viewer->ShownFrame());
  ASSERT_TRUE(frame);
  ExpectCaptions(Shown(), {"Block Agencies",
                           "Block 401K Agencies Only",
                           "Block ACH",
                           "Block Billing",
                           "Block Tax Deposits",
                           "Block Checks/Reports",
                           "Block Time Off Accrual",
                           "Pay Salary",
                           "Pay Standard Hours",
                           "Load Payroll Defaults",
                           "Automatically Commit Payroll",
                           "Auto locate in common directory",
                           "Use specified file",
                           "Look EE up by",
                           "DBDT match",
                           "File format",
                           "Use four digits for year",
                           "Auto import job codes",
                           "Use Employee Pay Rates",
                           "Company",
                           "Check Comments",
                           "Pay Frequencies",
                           "Payroll Check Template",
                           "Payroll Filter",
                           "..."});
  EXPECT_FALSE(frame->NoParamsLabel()->Visible());
  // Applied without touching a control, so what the task holds afterwards is what the frame
  // loaded: the frequencies survive and no agencies are blocked.
  frame->ApplyParams();
  EXPECT_EQ(task->GetCaption(), "Create payroll for CO #A1 - Alpha");
  EXPECT_EQ(task->GetCheckFreq(), "Weekly, Bi-Weekly");
  EXPECT_EQ(task->GetBlockAgencies(), 0);
}

TEST_F(G4FramesOnScreen, QuarterParamFrames) {
  auto task = zb::Construct<test::TFramePreprocessQuarterTask>();
  viewer->ShowTask(task, 1);
  ExpectCaptions(Shown(),
                 {"Pick quarter to preprocess for:", "QEC adjustment limit:", "Tax Service Filter",
                  "Tax Companies Only", "Print reports", "Tax Adjustment Threshold"});
  auto* edit = Shown()->findChild<QLineEdit*>("edTaxAdjLimit");
  ASSERT_TRUE(edit);
  EXPECT_FALSE(edit->isEnabled());
  // Applied just as it was opened, the frame must throw and not accept the parameters.
  EXPECT_THROW(static_cast<TTaskParamFrame*>(viewer->ShownFrame())->ApplyParams(), zb::Exception);

  auto returns = zb::Construct<test::TFrameTaxReturnsTask>();
  // The last day of 2024 stands for the fourth quarter, a different year and quarter from the
  // fixture's today.
  returns->SetEndDate(zb::EncodeDate(2024, 12, 31));
  viewer->ShowTask(returns, 1);
  ExpectCaptions(Shown(), {"Year:", "Quarter", "First", "Fourth/Annual", "Process Filter Options",
                           "If you have tax credit", "Apply to next qtr.", "Ask for refund",
                           "Sort EE by", "Last name", "SSN", "Hide SSN"});
  auto* frame = static_cast<TTaskParamFrame*>(viewer->ShownFrame());
  // Loading a task into the controls must not count as a change by the user.
  EXPECT_FALSE(frame->GetModified());
  Shown()->findChild<QAbstractButton*>("cbHideSSN")->click();
  // The expected flag stays false even after the click, so GetModified can't be used to tell
  // whether this box was changed; ApplyParams writes it regardless.
  EXPECT_FALSE(frame->GetModified());
  frame->ApplyParams();
  EXPECT_TRUE(returns->GetSecureReport());
  // The date survives the way through the year and quarter controls and isn't replaced by the
  // quarter of the fixture's today.
  EXPECT_EQ(returns->GetEndDate(), zb::EncodeDate(2024, 12, 31));
}

TEST_F(G4FramesOnScreen, QuarterResultFrames) {
  auto task = zb::Construct<test::TFramePreprocessQuarterTask>();
  auto results = zb::Construct<TqxPreprocessQuarterEndTaskResult>();
  Ref<IqxPreprocessQuarterEndTaskResultItem> item = results->AddItem();
  item->SetCoCustomNumber("A1");
  item->SetConsolidation(true);
  item->SetErrorMessage("limit");
  // The results are attached before ShowTask, so they are there when the frame is filled.
  task->results = results;
  viewer->ShowTask(task, 0);
  ExpectCaptions(Shown(), {"Results", "Reports", "Custom#", "Con", "Started", "Finished"});
  auto* grid = Shown()->findChild<QTableWidget*>("qxDBGrid1");
  ASSERT_TRUE(grid);
  // The consolidation flag set on the item appears as a tick in column 2 of its row.
  EXPECT_EQ(grid->item(0, 2)->checkState(), Qt::Checked);
  QWidget* preview = Shown()->findChild<QWidget*>("PreviewContainer");
  ASSERT_TRUE(preview);
  // Only the preview container is searched, so the message has to stand in the preview's place and
  // not just somewhere on the frame.
  ExpectCaptions(
      preview, {"Preview is not available: no report-writer engine is installed on this computer"});

  auto qec = zb::Construct<test::TFrameQECTask>();
  qec->AddWarning("check totals");
  viewer->ShowTask(qec, 0);
  auto* frame = static_cast<TTaskResultFrame*>(viewer->ShownFrame());
  // One warning on the task is enough for the Warnings page to be visible.
  EXPECT_TRUE(frame->PageVisible(TTaskResultPage::Warnings));
}

TEST_F(G4FramesOnScreen, AchFramesTabs) {
  auto sb = zb::Construct<test::TFrameSbAchTask>();
  // The position in the list matters: the first entry fills tab 0, the empty second one hides tab
  // 1, and the last holds the text of the ACH file.
  sb->streams = {test::FrameReportResultsStream(1), nullptr, test::FrameReportResultsStream(1),
                 test::FrameBytesStream("101 ACH\r\n")};
  viewer->ShowTask(sb, 0);
  auto* frame = dynamic_cast<TrfACHResults*>(viewer->ShownFrame());
  ASSERT_TRUE(frame);
  QTabWidget* tabs = frame->AchPages()->Tabs();
  EXPECT_TRUE(tabs->isTabVisible(0));
  EXPECT_FALSE(tabs->isTabVisible(1));
  EXPECT_EQ(zb::FromQString(tabs->tabText(tabs->currentIndex())), "Detailed Report");
  ExpectCaptions(
      tabs->currentWidget(),
      {"Preview is not available: no report-writer engine is installed on this computer"});
  ASSERT_TRUE(frame->SaveViewer());
  // The closing line break neither stays in the text nor adds an empty second line.
  EXPECT_EQ(frame->SaveViewer()->Lines(), std::vector<AnsiString>{"101 ACH"});

  auto prenote = zb::Construct<test::TFramePrenoteAchTask>();
  // The other way round: only the second report exists, so its tab must be the chosen one.
  prenote->streams = {nullptr, test::FrameReportResultsStream(1), nullptr, nullptr};
  prenote->AddException("no bank");
  viewer->ShowTask(prenote, 0);
  auto* second = dynamic_cast<TrfACHResults*>(viewer->ShownFrame());
  ASSERT_TRUE(second);
  // The exception brings its own page to the front, while the inner ACH tabs still select the one
  // report there is.
  EXPECT_EQ(second->ActivePage(), TTaskResultPage::Exceptions);
  EXPECT_EQ(zb::FromQString(second->AchPages()->Tabs()->tabText(second->AchPages()->ActivePage())),
            "Ach Report");
}

}  // namespace
}  // namespace qx
