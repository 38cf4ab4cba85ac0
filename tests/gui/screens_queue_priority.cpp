// A screenshot of the queue view after an administrator typed a task's priority into the
// grid and pressed Refresh, on a real X server (Xvfb, started by xvfb-run), written as a PNG
// file into QX_SCREENSHOT_DIR.

#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTableView>
#include <QtWidgets/QToolButton>

#include "client_window_fixture.h"
#include "gui/forms/queue_view_form.h"
#include "support/classlib/scripted_dialogs.h"
#include "support/widgets/qt_test_app.h"
#include "support/widgets/window_screenshot.h"
#include "tasks/task_model.h"

namespace qx::test {
namespace {

class QueuePriorityScreens : public ClientWindowFixture {};

TEST_F(QueuePriorityScreens, PriorityTypedIntoTheGridAfterRefresh) {
  AddTask("Payroll 2041", kTaskQueued, "");
  AddTask("Check reprint", kTaskFinished, "Finished successfully");
  AddTask("Quarter end", kTaskQueued, "");
  FakeSecurity::SetGrantedFunctions({"ALLOW_ADMIN_QUEUE"});
  zb::test::ScopedScriptedDialogs dialogs;
  InstallGui();
  TTQueueViewForm view;
  view.resize(1000, 640);
  view.show();
  view.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
  zb::test::ProcessPendingEvents();
  // Task 1's Priority cell (the last row: the list is in descending Nbr order).
  constexpr int kPriorityColumn = 2;
  QTableView* grid = view.TaskGrid();
  const QPoint at = grid->visualRect(grid->model()->index(2, kPriorityColumn)).center();
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
  zb::test::ProcessPendingEvents();
  QWidget* editor = QApplication::focusWidget();
  ASSERT_TRUE(editor && grid->isAncestorOf(editor));
  QTest::keyClicks(editor, "500");
  QTest::keyClick(editor, Qt::Key_Return);
  for (int i = 0; i < 3; ++i) zb::test::ProcessPendingEvents();
  view.findChild<QToolButton*>("qxSpeedButton1")->click();
  zb::test::ProcessPendingEvents();
  view.TimerTimer();
  EXPECT_EQ(grid->model()->index(2, kPriorityColumn).data().toString(), "500");
  EXPECT_EQ(dialogs->shown, std::vector<std::string>{});
  zb::test::SaveWindowScreenshot(view, "queue_view_priority_after_refresh");
  FakeSecurity::SetGrantedFunctions({});
}

}  // namespace
}  // namespace qx::test
