// Screenshots of the data grid and its dialogs: a grid sorted on two columns with a user
// filter in force, the filter dialog, the column chooser and the locate form.

#include <gtest/gtest.h>

#include "support/widgets/window_screenshot.h"
#include "widgets/grid/filter_dialog.h"
#include "widgets/grid/locate_dialog.h"
#include "widgets/grid/show_columns_dialog.h"
#include "widgets/grid_test_form.h"

namespace {

TEST(GridScreenshot, SortedOnTwoColumnsWithAFilter) {
  zb::test::GridTestForm form(40);
  form.window->setWindowTitle("Employees");
  // The pattern below has an upper-case O; ignoring case lets it also match a city such as Boston,
  // whose o is lower case.
  form.people->SetFilterOptions(zb::foCaseInsensitive);
  form.people->SetUserFilter("0=0 AND CITY like '%O%'");
  form.people->SetUserFiltered(true);
  form.window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.window.get()));
  // City sorts ascending; the first Ctrl click on Amount adds it ascending and the second turns it
  // descending, so the picture shows one arrow of each direction.
  form.ClickTitle(2);
  form.ClickTitle(4, true);
  form.ClickTitle(4, true);
  // A failed check ends the test here, so no picture is saved of a grid without its filter or
  // sort.
  ASSERT_TRUE(form.grid->FilterGlyphFiltered());
  ASSERT_EQ(form.people->IndexName(), "SORT");
  zb::test::SaveWindowScreenshot(*form.window, "grid_sorted_filtered");
}

TEST(GridScreenshot, FilterDialog) {
  zb::test::TestApplication();
  auto ds = zb::Construct<zb::TZBBasicClientDataSet>();
  ds->FieldDefs().Add("NAME", zb::TFieldType::ftString, 20);
  ds->FieldDefs().Add("CITY", zb::TFieldType::ftString, 20);
  ds->FieldDefs().Add("AMOUNT", zb::TFieldType::ftFloat);
  ds->CreateDataSet();
  zb::TFilterDialogModel model;
  // The doubled quote stands for one quote inside the literal, O'NEIL. CITY has no condition, so
  // the picture can show a row without a value beside filled ones.
  model.Setup("1=1 AND NAME like 'O''NEIL' AND AMOUNT = '5'",
              {"EE_NBR\t\tEe Nbr", "NAME\t\tName", "CITY\t\tCity", "AMOUNT\t\tAmount"}, ds.get());
  zb::TFilterDialog dialog;
  dialog.LoadModel(model);
  zb::test::SaveWindowScreenshot(dialog, "grid_filter_dialog");
}

TEST(GridScreenshot, ColumnChooser) {
  zb::test::TestApplication();
  zb::TGridColumns all = {{"EE_NBR", 6, "Ee Nbr", false},
                          {"NAME", 14, "Name", false},
                          {"CITY", 12, "City", false},
                          {"HIRED", 10, "Hired", false},
                          {"AMOUNT", 9, "Amount", false}};
  zb::TColumnChooserModel model;
  // The second list holds the columns in view: City and Hired are left out, so checked and
  // unchecked entries both appear.
  model.Setup(all, {all[0], all[1], all[4]});
  zb::TShowColumnsInGrid dialog;
  dialog.LoadModel(model);
  zb::test::SaveWindowScreenshot(dialog, "grid_column_chooser");
}

TEST(GridScreenshot, LocateForm) {
  zb::test::TestApplication();
  zb::TLocateFormModel model;
  model.Caption = zb::kLocateFormCaption;
  model.FieldLabels = {"Ee Nbr", "Name", "City", "Hired", "Amount"};
  // Counts from 0, so 1 picks "Name" from the labels above.
  model.FieldIndex = 1;
  model.SearchValue = "SMI";
  // The state the dialog is in after a successful find, when Enter goes on to the next match.
  model.NextIsDefault = true;
  zb::TLocateValueForm form(model);
  zb::test::SaveWindowScreenshot(form, "grid_locate_form");
}

}  // namespace
