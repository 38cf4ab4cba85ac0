// Screenshots of the payroll, quarter and ACH frames, each shown through the task viewer in
// a window of its own on the X server that xvfb-run starts, saved as <frame class>.png.

#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QVBoxLayout>
#include <cstdlib>
#include <filesystem>

#include "classlib/test_files.h"
#include "classlib/ui/grid_layout_store.h"
#include "gui/frames/payroll_param_frames.h"
#include "gui/frames/quarter_ach_frames.h"
#include "gui/views/task_viewer.h"
#include "platform/registry_store.h"
#include "support/gui/models/fake_payroll_frames_data.h"
#include "support/gui/models/frame_test_tasks.h"
#include "support/widgets/qt_test_app.h"
#include "support/widgets/window_screenshot.h"
#include "tasks/types/create_payroll_task.h"
#include "tasks/types/process_payrolls_task.h"

namespace qx {
namespace {

using zb::Variant;

// Prepares a set of tasks, shows each one through a TTaskViewer in a fresh window, and saves a
// picture of the frame that the viewer picked. The frames take their tables, grid layouts and
// current date from process-wide hooks, which the test sets before the first show and clears after
// the last. The frame's class name serves as both window title and file name. The save helper
// needs a target directory and an X server, and reports a failure when either is absent.
void G4aSaveFrameScreenshot(QWidget& window, const std::string& name) {
  const char* dir = std::getenv("QX_SCREENSHOT_DIR");
  // A failed ASSERT returns from this helper only: the failure is recorded, but the calling test
  // goes on.
  ASSERT_NE(dir, nullptr) << "QX_SCREENSHOT_DIR is not set";
  ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "screenshots need an X server";
  std::filesystem::create_directories(dir);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // Exposed means the window is on screen, not that all painting is finished; the extra 100 ms
  // lets pending events run before the grab.
  QTest::qWait(100);
  QScreen* screen = window.screen();
  ASSERT_NE(screen, nullptr);
  const QRect g = window.frameGeometry();
  // Window id 0 grabs from the screen itself, so the picture includes the window's frame if one is
  // drawn, and also anything lying over that area.
  QPixmap shot = screen->grabWindow(0, g.x(), g.y(), g.width(), g.height());
  ASSERT_FALSE(shot.isNull());
  const std::filesystem::path file = std::filesystem::path(dir) / (name + ".png");
  // Removed first so that a picture from an earlier run cannot pass for this one.
  std::filesystem::remove(file);
  ASSERT_TRUE(shot.save(QString::fromStdString(file.string()), "PNG"));
  // A rough lower bound against an almost empty file; the pixels themselves are not checked.
  EXPECT_GT(std::filesystem::file_size(file), 1000u) << name;
}

// Values go in by position, so their order matters. The numbers tie in with the tasks of the test:
// client 12, payroll 3401, companies 1 and 2, and template 70 are all asked for there.
void G4aFillFrameTables(test::TFakePayrollFramesData& data) {
  const double date = zb::EncodeDate(2025, 7, 4);
  data.AddRow("TMP_PR", {Variant(3401), Variant(12), Variant(1), Variant("W"), Variant("Y"),
                         Variant("A1"), Variant(date), Variant(1)});
  // Dates count in days, so adding 7 to 4 July 2025 gives 11 July.
  data.AddRow("TMP_PR", {Variant(3402), Variant(12), Variant(2), Variant("W"), Variant("N"),
                         Variant("B2"), Variant(date + 7), Variant(2)});
  data.AddRow("TMP_PR", {Variant(3403), Variant(12), Variant(2), Variant("C"), Variant("N"),
                         Variant("B2"), Variant(date), Variant(3)});
  data.AddRow("TMP_CO",
              {Variant(12), Variant(1), Variant("N"), Variant("A1"), Variant("Alpha Tools")});
  data.AddRow("TMP_CO",
              {Variant(12), Variant(2), Variant("Y"), Variant("B2"), Variant("Beta Foods")});
  data.AddRow("CO", {Variant(1), Variant("E")});
  data.AddRow("CO_PR_CHECK_TEMPLATES", {Variant(70), Variant(1), Variant("Weekly template")});
  data.AddRow("CO_PR_FILTERS", {Variant(80), Variant(1), Variant("Hourly staff")});
}

TEST(G4aScreenshots, ParameterAndResultFrames) {
  zb::test::TestApplication();
  // Both sets are registered before the first ShowTask, because the viewer is handed only a task
  // and has to find the frame class itself.
  RegisterPayrollParamFrames();
  RegisterQuarterAndAchFrames();
  test::TFakePayrollFramesData data;
  G4aFillFrameTables(data);
  // The hook gets the address of a local object, so it must be cleared before this test returns.
  SetPayrollFramesDataSource(&data);
  zb::testfiles::TempFolder folder("qx-frames-shots");
  // Layouts go to a registry file in the temp folder, so column settings saved elsewhere cannot
  // change the pictures.
  SetPayrollFramesLayoutStore(std::make_shared<zb::TGridLayoutStore>(
      std::make_shared<zb::platform::RegistryStore>(folder.Path("user.reg"))));
  // A fixed today keeps anything the frames work out from the current date the same on every run.
  SetQuarterFramesToday([] { return zb::EncodeDate(2025, 8, 15); });

  // The second value is the mode handed to ShowTask: 1 for the tasks filled with parameters, 0 for
  // those filled with results.
  std::vector<std::pair<Ref<IqxTask>, int32_t>> shows;
  auto preprocess = zb::Construct<TQxPreprocessPayrollTaskProxy>();
  // The client number, a semicolon, the payroll number and a closing space; this names the first
  // TMP_PR row.
  preprocess->SetPrList("12;3401 ");
  shows.push_back({preprocess, 1});
  auto queue = zb::Construct<TQxProcessPayrollTaskProxy>();
  queue->SetAllPayrolls(true);
  // A time is a fraction of a day, so one and a half hours is 90 / 1440 = 0.0625.
  queue->SetPayrollAge(zb::EncodeTime(1, 30, 0, 0));
  queue->SetCoList("12;2 ");
  shows.push_back({queue, 1});
  auto create = zb::Construct<TQxCreatePayrollTaskProxy>();
  create->SetCLNbr(12);
  create->SetCONbr(1);
  create->SetPRTemplateNbr(70);
  shows.push_back({create, 1});
  auto quarter = zb::Construct<test::TFramePreprocessQuarterTask>();
  quarter->SetEndDate(zb::EncodeDate(2025, 6, 30));
  quarter->SetQecAdjustmentLimit(20000);
  shows.push_back({quarter, 1});
  auto returns = zb::Construct<test::TFrameTaxReturnsTask>();
  returns->SetEndDate(zb::EncodeDate(2024, 12, 31));
  shows.push_back({returns, 1});

  auto quarterResults = zb::Construct<test::TFramePreprocessQuarterTask>();
  auto items = zb::Construct<TqxPreprocessQuarterEndTaskResult>();
  for (int i = 0; i < 3; ++i) {
    Ref<IqxPreprocessQuarterEndTaskResultItem> item = items->AddItem();
    item->SetCoCustomNumber("A" + std::to_string(i + 1));
    item->SetCoName("Company " + std::to_string(i + 1));
    // Only the second item is a consolidation and only the third has an error message, so one
    // picture shows plain, consolidated and failed rows.
    item->SetConsolidation(i == 1);
    item->SetTimeStampStarted(zb::EncodeDate(2025, 10, 1) + 0.25);
    // A hundredth of a day is 14 minutes 24 seconds, so each item runs from 6:00:00 to 6:14:24.
    item->SetTimeStampFinished(zb::EncodeDate(2025, 10, 1) + 0.26);
    item->SetErrorMessage(i == 2 ? "Adjustment above the limit" : "");
  }
  quarterResults->results = items;
  shows.push_back({quarterResults, 0});
  auto returnResults = zb::Construct<test::TFrameTaxReturnsTask>();
  returnResults->results = zb::Construct<zb::TzbListOfValues>();
  for (const char* report : {"941", "940", "W2"}) {
    Ref<zb::IzbListOfValues> entry = zb::Construct<zb::TzbListOfValues>();
    entry->AddValue("CompanyDesc", Variant("A1 Alpha"));
    entry->AddValue("ReportDesc", Variant(report));
    entry->AddValue("Message", Variant("Processed"));
    // The outer entries have no name, so the three reports are told apart by position; each is
    // itself a list of named values.
    returnResults->results->AddValue("", Variant(entry));
  }
  shows.push_back({returnResults, 0});
  auto qec = zb::Construct<test::TFrameQECTask>();
  qec->AddWarning("Check the totals of company A1");
  shows.push_back({qec, 0});
  auto sb = zb::Construct<test::TFrameSbAchTask>();
  sb->streams = {test::FrameReportResultsStream(1), test::FrameReportResultsStream(1),
                 test::FrameReportResultsStream(1),
                 test::FrameBytesStream("101 ACH FILE\r\n5200 BATCH\r\n")};
  shows.push_back({sb, 0});
  auto prenote = zb::Construct<test::TFramePrenoteAchTask>();
  // The nulls hold the first three places, which keeps the ACH text at index 3, the same place as
  // in the task above.
  prenote->streams = {nullptr, nullptr, nullptr, test::FrameBytesStream("101 PRENOTE\r\n")};
  shows.push_back({prenote, 0});

  for (const auto& [task, mode] : shows) {
    QWidget window;
    window.resize(1000, 720);
    new QVBoxLayout(&window);
    Ref<zb::TComponent> owner = zb::Construct<zb::TComponent>();
    Ref<TTaskViewer> viewer =
        zb::TZBPlainControl::Make<TTaskViewer>(owner.get(), "viewer", &window);
    window.layout()->addWidget(viewer->Widget());
    viewer->ShowTask(task, mode);
    ASSERT_TRUE(viewer->ShownFrame());
    // Two tasks leading to the same frame class would share a file name, and the later picture
    // would replace the earlier one.
    const AnsiString name = viewer->ShownFrame()->ClassName();
    window.setWindowTitle(QString::fromStdString(name));
    G4aSaveFrameScreenshot(window, name);
    // Runs after the save, so a picture is there to look at when a header turns out to be cut off.
    zb::test::ExpectNoElidedHeaders(window);
    // Empties the viewer while its window and owner still exist; both go out of scope at the end
    // of this pass.
    viewer->ShowTask(nullptr, 0);
  }
  // Clears the hooks while the local data they refer to is still alive, so later tests in the
  // process do not see it.
  SetPayrollFramesDataSource(nullptr);
  SetPayrollFramesLayoutStore(nullptr);
  SetQuarterFramesToday({});
}

}  // namespace
}  // namespace qx
