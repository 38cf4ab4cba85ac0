// The client's windows keep their shape, on a real X server (Xvfb): the queue view shrunk to
// its minimum size still shows the summary's six rows and a few task rows, "List View" gives
// the task list the whole area below the toolbar, the main window at its minimum size keeps
// the status bar's texts apart, and the task grid's selected row reads with and without the
// focus.

#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTableView>
#include <QtWidgets/QTableWidget>
#include <algorithm>
#include <string>
#include <vector>

#include "classlib/ui/control_rules.h"
#include "client_window_fixture.h"
#include "gui/forms/main_package_form.h"
#include "gui/forms/queue_view_form.h"
#include "support/widgets/window_screenshot.h"
#include "tasks/task_model.h"

namespace qx::test {
namespace {

class WindowShapes : public ClientWindowFixture {
 protected:
  void SetUp() override {
    ClientWindowFixture::SetUp();
    for (int i = 0; i < 12; ++i) AddTask("Payroll " + std::to_string(i), kTaskQueued, "");
  }
};

// Rows of a table wholly inside its viewport.
int WholeRowsShown(QTableView& table) {
  int rows = 0;
  for (int row = 0; row < table.model()->rowCount(); ++row)
    rows += table.rowViewportPosition(row) >= 0 &&
            table.rowViewportPosition(row) + table.rowHeight(row) <= table.viewport()->height();
  return rows;
}

// The window made 200 x 200 as a bare X server does when any client asks (no window
// manager holds it to its minimum size): it grows back to its minimum size.
void ShrinkByTheWindowSystem(QWidget& window) {
  window.windowHandle()->resize(200, 200);
  QTest::qWait(100);
}

TEST_F(WindowShapes, QueueViewAtItsMinimumSize) {
  TTQueueViewForm view;
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  QTest::qWait(50);
  ShrinkByTheWindowSystem(view);
  zb::test::SaveWindowScreenshot(view, "queue_view_minimum_size");
  ASSERT_EQ(view.size(), view.minimumSize());
  EXPECT_EQ(WholeRowsShown(*view.SummaryGrid()), 6);
  EXPECT_GE(WholeRowsShown(*view.TaskGrid()), 5);
  // The four views' tabs all in sight, none behind scroll buttons.
  QTabBar* tabs = view.ViewTabs();
  ASSERT_EQ(tabs->count(), 4);
  EXPECT_GE(tabs->tabRect(0).left(), 0);
  EXPECT_LE(tabs->tabRect(3).right(), tabs->width() - 1);
}

TEST_F(WindowShapes, ListViewGivesTheListTheWholeArea) {
  TTQueueViewForm view;
  view.resize(900, 640);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  QWidget* topList = view.findChild<QWidget*>("TopListPanel");
  ASSERT_NE(topList, nullptr);
  const int splitHeight = topList->height();
  QTabBar* tabs = view.ViewTabs();
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());  // "List View"
  ASSERT_EQ(tabs->currentIndex(), 0);
  zb::test::SaveWindowScreenshot(view, "queue_view_list_view");
  // From below the toolbar to the window's bottom margin.
  const QRect area = view.layout()->contentsRect();
  const QRect list(topList->mapTo(&view, QPoint(0, 0)), topList->size());
  const QRect toolbar = view.layout()->itemAt(0)->geometry();
  EXPECT_EQ(list.bottom(), area.bottom());
  EXPECT_EQ(list.top(), toolbar.bottom() + 1 + view.layout()->spacing());
  EXPECT_GT(view.TaskGrid()->height(), splitHeight);
  // Back in "Split View" the list has its height of before.
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
  QTest::qWait(50);
  EXPECT_EQ(topList->height(), splitHeight);
}

// Counts of three digits widen the task-queue panel beyond its design width.
TEST_F(WindowShapes, MainWindowAtItsMinimumSizeKeepsTheStatusTextsApart) {
  for (int i = 0; i < 120; ++i) AddTask("t", kTaskFinished, "Finished successfully");
  InstallGui()->CreateMainForm();
  TMainPackageForm* form = QtMainPackageForm();
  ASSERT_NE(form, nullptr);
  zb::test::ProcessPendingEvents();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
  ShrinkByTheWindowSystem(*form);
  zb::test::SaveWindowScreenshot(*form, "main_window_minimum_size");
  ASSERT_EQ(form->size(), form->minimumSize());
  EXPECT_EQ(form->height(), 600);
  ASSERT_GT(form->QueuePanel()->width(), 350);
  QStatusBar* bar = form->statusBar();
  std::vector<QWidget*> panels;
  for (QWidget* w : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (w->isVisible()) panels.push_back(w);
  ASSERT_EQ(panels.size(), 6u);  // the five panels and the size grip
  for (size_t i = 0; i < panels.size(); ++i) {
    SCOPED_TRACE(panels[i]->metaObject()->className() + std::string(" ") +
                 panels[i]->objectName().toStdString());
    EXPECT_TRUE(bar->rect().contains(panels[i]->geometry()));
    for (size_t j = i + 1; j < panels.size(); ++j)
      EXPECT_FALSE(panels[i]->geometry().intersects(panels[j]->geometry()))
          << "overlaps " << panels[j]->metaObject()->className();
  }
}

// How well the selected row's text reads, as the screen shows its User cell: the contrast of
// the pixel that stands out most against the cell's background (taken at its right end).
double SelectedRowContrast(TTQueueViewForm& view) {
  QTableView* grid = view.TaskGrid();
  const QModelIndex user = grid->model()->index(grid->currentIndex().row(), 0);
  EXPECT_EQ(user.data().toString(), "alice");
  const QRect cell = grid->visualRect(user);
  const QPoint at = grid->viewport()->mapToGlobal(cell.topLeft());
  const QImage shot =
      view.screen()->grabWindow(0, at.x(), at.y(), cell.width(), cell.height()).toImage();
  auto color = [](const QColor& c) {
    return zb::TColor(c.red() | (c.green() << 8) | (c.blue() << 16));
  };
  const QColor background = shot.pixelColor(shot.width() - 3, shot.height() / 2);
  EXPECT_NE(background, grid->palette().color(QPalette::Base)) << "not the selected row";
  EXPECT_NE(background, grid->palette().color(QPalette::AlternateBase)) << "not the selected row";
  double most = 1;
  for (int x = 0; x < shot.width(); ++x)
    for (int y = 0; y < shot.height(); ++y)
      most = std::max(most, zb::ContrastRatio(color(shot.pixelColor(x, y)), color(background)));
  return most;
}

TEST_F(WindowShapes, TheSelectedRowReadsWithAndWithoutTheFocus) {
  TTQueueViewForm view;
  view.resize(900, 640);
  view.show();
  view.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
  QTableView* grid = view.TaskGrid();
  grid->setFocus();
  QTest::qWait(50);
  ASSERT_TRUE(grid->hasFocus());
  zb::test::SaveWindowScreenshot(view, "queue_view_selection_focused");
  EXPECT_GE(SelectedRowContrast(view), zb::kReadableContrast) << "focused";
  view.SummaryGrid()->setFocus();
  QTest::qWait(50);
  ASSERT_FALSE(grid->hasFocus());
  zb::test::SaveWindowScreenshot(view, "queue_view_selection_unfocused");
  EXPECT_GE(SelectedRowContrast(view), zb::kReadableContrast) << "not focused";
}

}  // namespace
}  // namespace qx::test
