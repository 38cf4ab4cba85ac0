// The data grid's layout kept per user and its part in UI tests, through the widget:
// widths and removed columns come back after a restart; selecting rows with the mouse
// reports the keys that left and joined the selection, a scroll reports the current key,
// and a driver's "Select" selects the rows of its keys.

#include <gtest/gtest.h>

#include <QtWidgets/QListWidget>

#include "support/classlib/test_line_capture.h"
#include "widgets/grid/show_columns_dialog.h"
#include "widgets/grid_test_form.h"

namespace {

using zb::test::GridTestForm;
using Texts = std::vector<std::string>;

TEST(GridLayout, WidthsAndRemovedColumnsComeBackAfterARestart) {
  zb::testfiles::TempFolder folder("qx-grid-layout");
  const std::string registry = folder.Path("user.reg");
  int nameWidth = 0;
  {
    GridTestForm form(6, "-", registry);
    form.Titles()->resizeSection(1, 260);
    nameWidth = form.Titles()->sectionSize(1);
    zb::test::OnNextModal([](QWidget* modal) {
      auto* dialog = static_cast<zb::TShowColumnsInGrid*>(modal);
      dialog->SetChecked(2, false);  // City
      dialog->OkButton()->Click();
    });
    QTest::keyClick(form.grid->View(), Qt::Key_Y, Qt::ControlModifier);
    // The chooser gives the design widths back; the user widens Name again.
    form.Titles()->resizeSection(1, 260);
    ASSERT_EQ(form.Model().columnCount(), 4);
  }  // the form closes: the layout is saved
  GridTestForm again(6, "-", registry);
  ASSERT_EQ(again.Model().columnCount(), 4);
  EXPECT_EQ(again.Model().headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), "Hired");
  int charWidth = again.grid->View()->fontMetrics().averageCharWidth();
  EXPECT_NEAR(again.Titles()->sectionSize(1), nameWidth, charWidth);
}

TEST(GridHooks, SelectionAndScrollReportTheKeys) {
  GridTestForm form;
  form.grid->SetMultiSelect(true);
  zb::test::ScopedTestLineCapture capture;
  QWidget* cells = form.grid->View()->viewport();
  auto rowCentre = [&](int row) {
    return form.grid->View()->visualRect(form.Model().index(row, 1)).center();
  };
  QTest::mouseClick(cells, Qt::LeftButton, Qt::NoModifier, rowCentre(0));
  QTest::mouseClick(cells, Qt::LeftButton, Qt::ControlModifier, rowCentre(2));
  EXPECT_EQ(form.grid->SelectedBookmarks().size(), 2u);
  EXPECT_EQ(zb::TestValueToScript(form.grid->GetTestPropertyValue("Selected")), "[1,3]");
  form.people->SetRecNo(5);
  zb::FlushTestPropertyChange();
  EXPECT_EQ(capture.lines,
            (Texts{"Grid1.Unselect[[]];", "Grid1.Select[[1]];", "Grid1.FindByNbr[3];",
                   "Grid1.Unselect[[]];", "Grid1.Select[[3]];", "Grid1.FindByNbr[5];"}));

  // A driver's Select: the selection emptied, then each key's record selected; the view follows.
  zb::Variant keys = zb::GridKeyArray({zb::Variant(4), zb::Variant(6)});
  form.grid->ExecuteTestAction("Select", std::span<const zb::Variant>(&keys, 1));
  EXPECT_EQ(zb::TestValueToScript(form.grid->GetTestPropertyValue("Selected")), "[4,6]");
  QModelIndexList rows = form.grid->View()->selectionModel()->selectedRows();
  std::vector<int> selected;
  for (const QModelIndex& i : rows) selected.push_back(i.row());
  std::sort(selected.begin(), selected.end());
  EXPECT_EQ(selected, (std::vector<int>{3, 5}));

  // A deleted record leaves the selection.
  form.people->SetRecNo(4);
  form.people->Delete();
  EXPECT_EQ(zb::TestValueToScript(form.grid->GetTestPropertyValue("Selected")), "[6]");
}

}  // namespace
