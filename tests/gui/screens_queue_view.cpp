// Screenshots of the queue view as a clerk meets it, on a real X server (Xvfb): the task grid
// filtered to the queued tasks and sorted by time while another control has the focus, its
// filter dialog over the grid's eight columns, the export's file dialog, and the main
// window's queue counts after a delete in the open view.

#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTableView>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QToolButton>

#include "client_window_fixture.h"
#include "gui/app/qt_quintara_gui.h"
#include "gui/controls/qx_db_grid.h"
#include "gui/forms/main_package_form.h"
#include "gui/forms/queue_view_form.h"
#include "support/classlib/scripted_dialogs.h"
#include "support/widgets/window_screenshot.h"
#include "tasks/task_model.h"
#include "widgets/grid/filter_dialog.h"
#include "widgets/grid/zb_db_grid.h"
#include "widgets/show_message.h"

namespace qx::test {
namespace {

class QueueViewScreens : public ClientWindowFixture {
 protected:
  void SetUp() override {
    ClientWindowFixture::SetUp();
    // Numbers 1-5; only 2 and 4 carry a time (45000.5: March 15, 2023, noon).
    AddTask("Payroll 2041", kTaskQueued, "");
    fake.SetTaskLastChange(AddTask("Tax deposit", kTaskQueued, ""), 45000.5);
    AddTask("Quarter end", kTaskExecuting, "Printing checks");
    fake.SetTaskLastChange(AddTask("Check reprint", kTaskFinished, "Finished successfully"),
                           45000.5);
    AddTask("W-2 run", kTaskFinished, "Finished with warnings");
  }
  // The grid filtered on one column's title through its dialog; `inDialog` runs on the
  // dialog before its Ok.
  static void FilterGrid(TTQueueViewForm& view, const char* title, const char* value,
                         std::function<void(zb::TFilterDialog&)> inDialog = {}) {
    zb::test::OnNextModal([=](QWidget* modal) {
      auto* dialog = dynamic_cast<zb::TFilterDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      if (inDialog) inDialog(*dialog);
      for (int row = 0; row < dialog->RowCount(); ++row)
        if (dialog->Title(row) == title) dialog->SetValue(row, value);
      dialog->OkButton()->Click();
    });
    view.TaskDBGrid()->FilterCommand();
    zb::test::ProcessPendingEvents();
  }
};

constexpr int kIdColumn = 3;
constexpr int kUpdatedColumn = 4;
constexpr int kStatusColumn = 5;

// The highlighted row of the task grid without the focus, as the screen shows it: the
// palette's inactive highlight, the Id drawn in its inactive highlighted-text colour.
void ExpectInactiveHighlight(TTQueueViewForm& view) {
  QTableView* grid = view.TaskGrid();
  ASSERT_FALSE(grid->hasFocus());
  const QModelIndex selected = grid->currentIndex();
  ASSERT_TRUE(selected.isValid());
  auto onScreen = [&](int column) {
    const QRect cell = grid->visualRect(grid->model()->index(selected.row(), column));
    const QPoint at = grid->viewport()->mapToGlobal(cell.topLeft());
    return view.screen()->grabWindow(0, at.x(), at.y(), cell.width(), cell.height()).toImage();
  };
  const QImage status = onScreen(kStatusColumn);
  EXPECT_EQ(status.pixelColor(status.width() - 3, status.height() / 2),
            grid->palette().color(QPalette::Inactive, QPalette::Highlight));
  const QImage id = onScreen(kIdColumn);
  bool textInItsColour = false;
  for (int x = 0; x < id.width(); ++x)
    for (int y = 0; y < id.height(); ++y)
      textInItsColour |= id.pixelColor(x, y) ==
                         grid->palette().color(QPalette::Inactive, QPalette::HighlightedText);
  EXPECT_TRUE(textInItsColour);
}

TEST_F(QueueViewScreens, FilteredSortedAndUnfocused) {
  TTQueueViewForm view;
  view.resize(1000, 640);
  view.show();
  view.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
  QTableView* grid = view.TaskGrid();
  QAbstractItemModel* rows = grid->model();
  // The clerk works in the grid, opens its filter dialog, then moves to the summary.
  grid->setFocus();
  QTest::qWait(50);
  ASSERT_TRUE(grid->hasFocus());
  FilterGrid(view, "Status", "QUEUED", [&](zb::TFilterDialog&) {
    zb::test::SaveWindowScreenshot(view, "queue_view_under_filter_dialog");
    SCOPED_TRACE("under the filter dialog");
    ExpectInactiveHighlight(view);
  });
  view.TaskDBGrid()->TitleClick(kUpdatedColumn, false);
  view.SummaryGrid()->setFocus();
  QTest::qWait(50);
  zb::test::SaveWindowScreenshot(view, "queue_view_filtered");
  zb::test::ExpectNoElidedHeaders(view);
  {
    SCOPED_TRACE("the summary focused");
    ExpectInactiveHighlight(view);
  }

  ASSERT_EQ(rows->rowCount(), 2);
  // Updated ascending (the blank time first): its title shows the arrow that points up.
  EXPECT_EQ(rows->index(0, kIdColumn).data().toInt(), 1);
  EXPECT_EQ(rows->index(1, kIdColumn).data().toInt(), 2);
  const QVariant arrow = rows->headerData(kUpdatedColumn, Qt::Horizontal, Qt::DecorationRole);
  ASSERT_TRUE(arrow.isValid());
  EXPECT_EQ(arrow.value<QPixmap>().toImage(), zb::GridGlyph(zb::TGridGlyph::Up).toImage());
  // Task 1 has no time: a blank cell; task 2 its time.
  EXPECT_EQ(rows->index(0, kUpdatedColumn).data().toString(), "");
  EXPECT_EQ(rows->index(1, kUpdatedColumn).data().toString(), "3/15/2023 12:00:00 PM");
}

TEST_F(QueueViewScreens, FilterDialogShowsWholeColumnNames) {
  TTQueueViewForm view;
  view.resize(1000, 640);
  view.show();
  zb::test::ProcessPendingEvents();
  int rowCount = 0;
  FilterGrid(view, "Status", "", [&](zb::TFilterDialog& dialog) {
    zb::test::SaveWindowScreenshot(dialog, "filter_dialog_queue_view");
    rowCount = dialog.RowCount();
    QTableWidget* table = dialog.Grid();
    EXPECT_EQ(table->horizontalScrollBar()->value(), 0);
    const QFontMetrics metrics = table->fontMetrics();
    const int margin =
        table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
    for (int row = 0; row < dialog.RowCount(); ++row) {
      const QString title = table->item(row, 0)->text();
      const QRect cell = table->visualItemRect(table->item(row, 0));
      EXPECT_GE(cell.left(), 0) << title.toStdString();
      EXPECT_LE(metrics.horizontalAdvance(title) + 2 * margin, cell.width()) << title.toStdString();
    }
    // A wider dialog gives the values the room.
    dialog.resize(dialog.width() + 100, dialog.height());
    QTest::qWait(50);
    EXPECT_EQ(table->columnWidth(0) + table->columnWidth(1), table->viewport()->width());
  });
  EXPECT_EQ(rowCount, 8);
}

TEST_F(QueueViewScreens, ExportDialogNamesItsTypeOnce) {
  TTQueueViewForm view;
  view.resize(1000, 640);
  view.show();
  zb::test::ProcessPendingEvents();
  zb::InstallQtDialogs(true);
  QStringList filters;
  QString typeShown;
  zb::test::OnNextModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    zb::test::SaveWindowScreenshot(*dialog, "export_dialog");
    filters = dialog->nameFilters();
    if (auto* type = dialog->findChild<QComboBox*>("fileTypeCombo"))
      typeShown = type->currentText();
    dialog->reject();
  });
  EXPECT_FALSE(view.TaskDBGrid()->Export());
  zb::InstallQtDialogs(false);
  EXPECT_EQ(filters, QStringList{"SYLK files (*.slk)"});
  EXPECT_EQ(typeShown, "SYLK files (*.slk)");
}

TEST_F(QueueViewScreens, MainWindowCountsAfterADeleteInTheOpenView) {
  InstallGui()->CreateMainForm();
  TMainPackageForm* form = QtMainPackageForm();
  ASSERT_NE(form, nullptr);
  form->setGeometry(40, 420, 900, 400);
  zb::test::ProcessPendingEvents();
  zb::test::ScopedScriptedDialogs dialogs;
  zb::test::OnNextModal([&](QWidget* modal) {
    auto* view = dynamic_cast<TTQueueViewForm*>(modal);
    ASSERT_NE(view, nullptr);
    // The view above the main window, its status bar in sight.
    view->setWindowState(Qt::WindowNoState);
    view->setGeometry(40, 20, 900, 360);
    ASSERT_EQ(view->Model().CurrentRecord()->Caption, "W-2 run");
    dialogs->Answer(zb::mrOk);
    view->DeleteButton()->click();
    zb::test::ProcessPendingEvents();
    zb::test::SaveWindowScreenshot(*form, "main_window_counts_after_delete");
    // Five tasks, two finished and unseen, before; the finished "W-2 run" went.
    EXPECT_EQ(form->QueuePanelText(), "* New Finished: 1  Total: 4  Finished: 1");
    view->close();
  });
  form->ShowQueueView();
}

}  // namespace
}  // namespace qx::test
