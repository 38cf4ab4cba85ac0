// The data grid offscreen: the model reads the records without moving the dataset, title
// clicks sort and show their images, the filter button and Ctrl+R filter with what the
// user types (upper-cased), Ctrl+Y hides a column, Ctrl+F locates, Ctrl+E exports a SYLK
// file that gnumeric reads back as the grid's own table, and the refusals.

#include <gtest/gtest.h>

#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateTimeEdit>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QToolButton>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "classlib/test_files.h"
#include "classlib/ui/control_rules.h"
#include "support/classlib/scripted_dialogs.h"
#include "support/run_program.h"
#include "widgets/grid/filter_dialog.h"
#include "widgets/grid/locate_dialog.h"
#include "widgets/grid/show_columns_dialog.h"
#include "widgets/grid_test_form.h"

namespace {

using zb::test::GridTestForm;
using Texts = std::vector<std::string>;

QImage GridTitleImage(GridTestForm& form, int column) {
  QVariant v = form.Model().headerData(column, Qt::Horizontal, Qt::DecorationRole);
  return v.isValid() ? v.value<QPixmap>().toImage() : QImage();
}

// An arrow's opaque pixels: more in its lower half than in its upper half when it points up.
bool GridArrowPointsUp(const QImage& arrow) {
  int upper = 0, lower = 0;
  for (int y = 0; y < arrow.height(); ++y)
    for (int x = 0; x < arrow.width(); ++x)
      if (arrow.pixelColor(x, y).alpha() > 0) (2 * y < arrow.height() ? upper : lower) += 1;
  return lower > upper;
}

QImage GridButtonImage(GridTestForm& form) {
  return form.grid->FilterButton()->icon().pixmap(QSize(16, 16)).toImage();
}

TEST(GridModel, ReadsTheRecordsInViewOrderWithoutMovingTheDataSet) {
  GridTestForm form;
  form.people->SetRecNo(3);
  EXPECT_EQ(form.Model().rowCount(), 6);
  EXPECT_EQ(form.Model().columnCount(), 5);
  EXPECT_EQ(form.ColumnTexts(1),
            (Texts{"SMITH", "O'NEIL, J", "ADAMS", "SMILEY", "BAKER", "CLARK"}));
  EXPECT_EQ(form.Model().CellText(0, 4), "1250.5");
  EXPECT_EQ(form.Model().CellText(3, 4), "75.25");
  EXPECT_EQ(form.Model().CellText(0, 3), zb::VarToStr(zb::Variant::Date(43831)));
  EXPECT_EQ(form.people->RecNo(), 3);
  EXPECT_EQ(form.Model().CurrentRow(), 2);
  EXPECT_EQ(form.grid->View()->currentIndex().row(), 2);
  // Numbers stand at the right, titles as the column entries give them.
  EXPECT_EQ(
      form.Model().data(form.Model().index(0, 4), Qt::TextAlignmentRole).value<Qt::Alignment>() &
          Qt::AlignRight,
      Qt::AlignRight);
  EXPECT_EQ(form.Model().headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Name");
  // The row being edited shows the edit buffer.
  form.people->Edit();
  form.people->FieldByName("NAME")->SetAsString("CHANGED");
  EXPECT_EQ(form.Model().CellText(2, 1), "CHANGED");
  EXPECT_EQ(form.Model().CellText(1, 1), "O'NEIL, J");
  form.people->Cancel();
  // Scrolling the dataset moves the grid's current row; clicking a row moves the dataset.
  form.people->Last();
  EXPECT_EQ(form.grid->View()->currentIndex().row(), 5);
  form.grid->View()->setCurrentIndex(form.Model().index(1, 2));
  EXPECT_EQ(form.people->RecNo(), 2);
  // Alternate rows have the grid's own colour.
  EXPECT_TRUE(form.grid->View()->alternatingRowColors());
  EXPECT_EQ(form.grid->View()->palette().color(QPalette::AlternateBase), QColor(255, 251, 240));
}

TEST(GridModel, CalculatedFieldsOfADataSetThatCalculatesOnRead) {
  zb::test::TestApplication();
  auto ds = zb::Construct<zb::TZBKbmMemDataSet>();
  ds->AddField("N", zb::TFieldType::ftInteger);
  ds->AddField("TWICE", zb::TFieldType::ftInteger, 0, zb::TFieldKind::fkCalculated);
  ds->OnCalcFields = [](zb::TzbMemTable& t) {
    t.FieldByName("TWICE")->SetAsInteger(t.FieldByName("N")->AsInteger() * 2);
  };
  ds->CreateDataSet();
  for (int n : {3, 1, 2}) ds->AppendRecord({zb::Variant(n)});
  ds->SetIndexFieldNames("N");
  zb::TDataSetTableModel model;
  model.SetDataSet(ds.get());
  ASSERT_EQ(model.columnCount(), 2);  // no columns given: the visible fields
  EXPECT_EQ(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "TWICE");
  Texts twice;
  for (int r = 0; r < model.rowCount(); ++r) twice.push_back(model.CellText(r, 1));
  EXPECT_EQ(twice, (Texts{"2", "4", "6"}));
  ds->Close();
  model.Reload();
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(model.CellText(0, 1), "");
}

TEST(GridCells, EditorsWriteTheRecordAndTheHintCountsRecords) {
  GridTestForm form;
  form.window->show();
  QApplication::setActiveWindow(form.window.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.window.get()));
  EXPECT_EQ(form.grid->ShownHint(), "Record Count: 6");
  form.grid->SetHint("Double-click to open");
  EXPECT_EQ(form.grid->ShownHint(), "Record Count: 6\rDouble-click to open");

  // A date cell's editor is a date-time picker; Enter gives the focus back to the grid and
  // the date reaches the record.
  QModelIndex hired = form.Model().index(1, 3);
  form.grid->View()->setCurrentIndex(hired);
  form.grid->View()->edit(hired);
  auto* picker = form.grid->View()->findChild<QDateTimeEdit*>();
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->date(), QDate(2019, 1, 1));
  picker->setDate(QDate(2020, 1, 2));
  QTest::keyClick(picker, Qt::Key_Return);
  EXPECT_TRUE(form.grid->View()->hasFocus());
  EXPECT_EQ(form.people->State(), zb::TDataSetState::dsEdit);
  form.people->Post();
  EXPECT_EQ(form.people->RecNo(), 2);
  EXPECT_DOUBLE_EQ(form.people->FieldByName("HIRED")->AsDateTime(), 43832);

  // A text cell: what is typed reaches the field; a read-only column takes nothing.
  EXPECT_TRUE(form.Model().setData(form.Model().index(0, 1), QString("JONES"), Qt::EditRole));
  EXPECT_EQ(form.people->FieldByName("NAME")->AsString(), "JONES");
  form.people->Cancel();
  form.grid->SetColumns({{"NAME", 10, "Name", true}});
  EXPECT_FALSE(form.Model().flags(form.Model().index(0, 0)) & Qt::ItemIsEditable);
}

TEST(GridCells, SelectedCellsTakeTheFocusColourWhileTheGridHasTheFocus) {
  GridTestForm form;
  form.window->show();
  QApplication::setActiveWindow(form.window.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.window.get()));
  QTableView* view = form.grid->View();
  view->setFocus();
  form.people->SetRecNo(2);
  // A point of the selected row without text: the right end of the Hired cell.
  QRect cell = view->visualRect(form.Model().index(1, 3));
  QPoint at(cell.right() - 2, cell.center().y());
  // The highlight doubled, then darkened again as far as the highlighted text needs to
  // read at 7:1.
  QColor highlight = view->palette().color(QPalette::Active, QPalette::Highlight);
  auto doubled = [](int c) { return std::min(255, c * 12 / 6); };
  auto rgb = [](const QColor& c) { return zb::TColor(c.red() | c.green() << 8 | c.blue() << 16); };
  const zb::TColor focused = zb::ReadableBackground(
      rgb(QColor(doubled(highlight.red()), doubled(highlight.green()), doubled(highlight.blue()))),
      rgb(view->palette().color(QPalette::Active, QPalette::HighlightedText)), 7.0);
  EXPECT_EQ(rgb(view->viewport()->grab().toImage().pixelColor(at)), focused);
  form.grid->SetFocusColorEnabled(false);
  EXPECT_EQ(view->viewport()->grab().toImage().pixelColor(at), highlight);
}

TEST(GridSorting, TitleClicksCycleAndShowTheirImage) {
  GridTestForm form;
  const QImage up = zb::GridGlyph(zb::TGridGlyph::Up).toImage();
  const QImage down = zb::GridGlyph(zb::TGridGlyph::Down).toImage();
  ASSERT_TRUE(GridArrowPointsUp(up));
  ASSERT_FALSE(GridArrowPointsUp(down));
  form.ClickTitle(1);  // ascending: the arrow points up
  EXPECT_EQ(form.people->IndexName(), "SORT");
  EXPECT_EQ(form.ColumnTexts(1),
            (Texts{"ADAMS", "BAKER", "CLARK", "O'NEIL, J", "SMILEY", "SMITH"}));
  EXPECT_EQ(GridTitleImage(form, 1), up);
  EXPECT_TRUE(GridTitleImage(form, 2).isNull());
  form.ClickTitle(1);  // descending: down
  EXPECT_EQ(form.ColumnTexts(1),
            (Texts{"SMITH", "SMILEY", "O'NEIL, J", "CLARK", "BAKER", "ADAMS"}));
  EXPECT_EQ(GridTitleImage(form, 1), down);
  form.ClickTitle(1);  // back to the order before
  EXPECT_EQ(form.ColumnTexts(1),
            (Texts{"SMITH", "O'NEIL, J", "ADAMS", "SMILEY", "BAKER", "CLARK"}));
  EXPECT_TRUE(GridTitleImage(form, 1).isNull());

  // Two columns: City ascending, then Ctrl on Amount adds it ascending; Ctrl on City again
  // makes City descending and keeps Amount.
  form.ClickTitle(2);
  form.ClickTitle(4, true);
  EXPECT_EQ(form.ColumnTexts(0), (Texts{"2", "5", "1", "3", "6", "4"}));
  EXPECT_EQ(GridTitleImage(form, 2), up);
  EXPECT_EQ(GridTitleImage(form, 4), up);
  form.ClickTitle(2, true);
  EXPECT_EQ(GridTitleImage(form, 2), down);
  EXPECT_EQ(GridTitleImage(form, 4), up);
  // The index holds the ascending fields first, then the descending ones.
  EXPECT_EQ(form.ColumnTexts(0), (Texts{"5", "4", "2", "1", "3", "6"}));
}

TEST(GridSorting, InitialSortWhenTheDataBecomesActive) {
  const QImage ascending = zb::GridGlyph(zb::TGridGlyph::Up).toImage();
  const struct {
    const char* defaultSort;
    const char* index;
    std::vector<int> imageColumns;
    Texts firstColumn;
  } kCases[] = {
      {"-", "", {}, {"1", "2", "3", "4", "5", "6"}},
      {"", "SORT", {0}, {"1", "2", "3", "4", "5", "6"}},  // the first column, ascending
      {"CITY;NAME", "SORT", {1, 2}, {"2", "5", "3", "6", "1", "4"}},
  };
  for (const auto& c : kCases) {
    GridTestForm form(6, c.defaultSort);
    EXPECT_EQ(form.people->IndexName(), c.index) << c.defaultSort;
    EXPECT_EQ(form.ColumnTexts(0), c.firstColumn) << c.defaultSort;
    for (int col = 0; col < 5; ++col)
      EXPECT_EQ(
          GridTitleImage(form, col) == ascending,
          std::find(c.imageColumns.begin(), c.imageColumns.end(), col) != c.imageColumns.end())
          << c.defaultSort << " " << col;
  }
}

TEST(GridSorting, RefusedWhileTheRecordIsEdited) {
  GridTestForm form;
  zb::test::ScopedScriptedDialogs dialogs;
  form.people->Edit();
  form.ClickTitle(1);
  EXPECT_EQ(dialogs->shown, (Texts{"message: You have to Post or Cancel your changes first"}));
  EXPECT_EQ(form.people->IndexName(), "");
  EXPECT_EQ(form.people->State(), zb::TDataSetState::dsEdit);
  EXPECT_TRUE(GridTitleImage(form, 1).isNull());
}

TEST(GridFilter, GlyphFollowsTheUserFilter) {
  GridTestForm form;
  const QImage filter = zb::GridGlyph(zb::TGridGlyph::Filter).toImage();
  const QImage filtered = zb::GridGlyph(zb::TGridGlyph::Filtered).toImage();
  ASSERT_NE(form.grid->FilterButton(), nullptr);
  EXPECT_EQ(GridButtonImage(form), filter);
  form.people->SetUserFilter("CITY = 'Boston'");
  form.people->SetUserFiltered(true);
  EXPECT_EQ(GridButtonImage(form), filtered);
  EXPECT_EQ(form.Model().rowCount(), 3);
  form.people->SetUserFiltered(false);
  EXPECT_EQ(GridButtonImage(form), filter);
  EXPECT_EQ(form.Model().rowCount(), 6);
  // The button sits in the title row's indicator cell.
  QRect cell(form.grid->View()->frameWidth(), form.grid->View()->frameWidth(),
             form.grid->View()->verticalHeader()->width(), form.Titles()->height());
  EXPECT_TRUE(form.grid->FilterButton()->geometry().contains(cell));
  form.grid->SetFilterDlg(false);
  EXPECT_EQ(form.grid->FilterButton(), nullptr);
}

TEST(GridFilter, CtrlRFiltersWithTheUpperCasedTyping) {
  GridTestForm form;
  std::string title;
  zb::test::OnNextModal([&title](QWidget* modal) {
    auto* dialog = dynamic_cast<zb::TFilterDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    title = dialog->windowTitle().toStdString();
    ASSERT_EQ(dialog->RowCount(), 5);
    ASSERT_EQ(dialog->Title(1), "Name");
    QTest::keyClicks(dialog->ValueEdit(1), "smi");
    EXPECT_EQ(dialog->ValueEdit(1)->text(), "SMI");
    QTest::keyClick(dialog->ValueEdit(1), Qt::Key_Return);
  });
  QTest::keyClick(form.grid->View(), Qt::Key_R, Qt::ControlModifier);
  EXPECT_EQ(title, "Filter records to view");
  EXPECT_EQ(form.people->UserFilter(), "0=0 AND NAME like '%SMI%'");
  EXPECT_TRUE(form.people->UserFiltered());
  EXPECT_EQ(form.ColumnTexts(1), (Texts{"SMITH", "SMILEY"}));
  EXPECT_EQ(GridButtonImage(form), zb::GridGlyph(zb::TGridGlyph::Filtered).toImage());

  // Reopened, the dialog shows the value; Escape leaves everything as it is.
  std::string shown;
  zb::test::OnNextModal([&shown](QWidget* modal) {
    auto* dialog = static_cast<zb::TFilterDialog*>(modal);
    shown = dialog->Value(1);
    QTest::keyClick(dialog->ValueEdit(1), Qt::Key_Escape);
  });
  form.grid->FilterButton()->click();
  EXPECT_EQ(shown, "SMI");
  EXPECT_EQ(form.people->UserFilter(), "0=0 AND NAME like '%SMI%'");

  // Editing: the filter is refused with the error box and stays.
  zb::test::ScopedScriptedDialogs dialogs;
  form.people->Edit();
  QTest::keyClick(form.grid->View(), Qt::Key_R, Qt::ControlModifier);
  EXPECT_EQ(dialogs->shown, (Texts{"message: You have to Post or Cancel your changes first"}));
  EXPECT_EQ(form.people->UserFilter(), "0=0 AND NAME like '%SMI%'");
  form.people->Cancel();
}

TEST(GridColumns, CtrlYHidesAColumn) {
  GridTestForm form;
  std::vector<std::string> items;
  zb::test::OnNextModal([&items](QWidget* modal) {
    auto* dialog = dynamic_cast<zb::TShowColumnsInGrid*>(modal);
    ASSERT_NE(dialog, nullptr);
    for (int i = 0; i < dialog->Count(); ++i) {
      items.push_back(dialog->Columns()->item(i)->text().toStdString());
      EXPECT_TRUE(dialog->Checked(i));
    }
    dialog->SetChecked(2, false);  // City
    dialog->OkButton()->Click();
  });
  QTest::keyClick(form.grid->View(), Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(items, (Texts{"Ee Nbr", "Name", "City", "Hired", "Amount"}));
  ASSERT_EQ(form.Model().columnCount(), 4);
  EXPECT_EQ(form.Model().headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), "Hired");
  EXPECT_EQ(form.grid->Columns().size(), 4u);
}

TEST(GridLocate, CtrlFFindsAndCtrlShiftFDoesNothing) {
  GridTestForm form;
  int modals = 0;
  bool nextDefaultAfterHit = false, firstDefaultAfterMiss = false;
  zb::test::OnNextModal([&](QWidget* modal) {
    ++modals;
    auto* dialog = dynamic_cast<zb::TLocateValueForm*>(modal);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Locate Value");
    // The grid's current column (Name) is the field; Next finds O'NEIL after SMITH.
    EXPECT_EQ(dialog->FieldList()->currentText(), "Name");
    dialog->SearchValue()->setText("o'n");
    dialog->FirstButton()->Click();
    nextDefaultAfterHit = dialog->NextIsDefault();
    EXPECT_TRUE(dialog->isVisible());  // a find keeps the dialog open
    dialog->SearchValue()->setText("nobody");
    dialog->NextButton()->Click();
    firstDefaultAfterMiss = !dialog->NextIsDefault();
    dialog->CancelButton()->Click();
  });
  form.grid->View()->setCurrentIndex(form.Model().index(0, 1));
  QTest::keyClick(form.grid->View(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
  QTest::keyClick(form.grid->View(), Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(modals, 1);
  EXPECT_TRUE(nextDefaultAfterHit);
  EXPECT_TRUE(firstDefaultAfterMiss);
  EXPECT_EQ(form.people->FieldByName("NAME")->AsString(), "O'NEIL, J");
  EXPECT_EQ(form.grid->View()->currentIndex().row(), 1);
}

TEST(GridLocate, InactiveDataSetShowsTheMessage) {
  GridTestForm form;
  zb::test::ScopedScriptedDialogs dialogs;
  form.people->Close();
  EXPECT_EQ(form.Model().rowCount(), 0);
  QTest::keyClick(form.grid->View(), Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(dialogs->shown, (Texts{"message: DataSource does not reference an active DataSet"}));
}

// The CSV gnumeric writes for a table: fields with a comma, quote, blank or line break
// quoted, LF endings.
std::string GridCsvOf(const std::vector<Texts>& rows) {
  std::string csv;
  for (const Texts& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      if (i) csv += ',';
      const std::string& f = row[i];
      if (f.find_first_of(",\" \n") == std::string::npos) {
        csv += f;
        continue;
      }
      csv += '"';
      for (char c : f) csv += c == '"' ? std::string("\"\"") : std::string(1, c);
      csv += '"';
    }
    csv += '\n';
  }
  return csv;
}

TEST(GridExport, CtrlEWritesWhatGnumericReadsAsTheGrid) {
  GridTestForm form;
  zb::testfiles::TempFolder folder("qx-grid-export");
  zb::test::ScopedScriptedDialogs dialogs;
  std::string target = folder.Path("grid.slk");
  dialogs->Answer(zb::mrOk, target);
  form.ClickTitle(1);  // the export follows the grid's order
  QTest::keyClick(form.grid->View(), Qt::Key_E, Qt::ControlModifier);
  ASSERT_EQ(dialogs->fileDialogs.size(), 1u);
  EXPECT_EQ(dialogs->fileDialogs[0].Filter, "SYLK files (*.slk)|*.slk");
  EXPECT_TRUE(dialogs->fileDialogs[0].OverwritePrompt);
  ASSERT_TRUE(std::filesystem::exists(target));

  std::string csv = folder.Path("grid.csv");
  qx::test::ProgramOutput run = qx::test::RunForOutput(
      "/usr/bin/ssconvert", {"--export-type=Gnumeric_stf:stf_csv", target, csv});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::ifstream in(csv, std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  std::vector<Texts> table{{"Ee Nbr", "Name", "City", "Hired", "Amount"}};
  for (int r = 0; r < form.Model().rowCount(); ++r) {
    Texts row;
    for (int c = 0; c < form.Model().columnCount(); ++c) row.push_back(form.Model().CellText(r, c));
    table.push_back(row);
  }
  EXPECT_EQ(got.str(), GridCsvOf(table));
  // Only the file itself is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Dir()), {}), 2);
}

TEST(GridExport, AFailedExportShowsTheErrorAndLeavesNoFile) {
  GridTestForm form;
  zb::testfiles::TempFolder folder("qx-grid-export");
  zb::test::ScopedScriptedDialogs dialogs;
  std::string target = folder.Path("missing/grid.slk");
  dialogs->Answer(zb::mrOk, target);
  QTest::keyClick(form.grid->View(), Qt::Key_E, Qt::ControlModifier);
  ASSERT_EQ(dialogs->shown.size(), 2u);  // the save dialog, then the error
  EXPECT_EQ(dialogs->shown[1].rfind("message: ", 0), 0u);
  EXPECT_NE(dialogs->shown[1].find("grid.slk"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_TRUE(std::filesystem::is_empty(folder.Dir()));
}

}  // namespace
