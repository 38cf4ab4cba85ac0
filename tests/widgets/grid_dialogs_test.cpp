// The grid's dialogs offscreen: the filter dialog shows and collects what the filter text
// holds, upper-cases typing, takes Enter as Ok and Escape as Cancel wherever the focus is,
// and empties its cells with "Clear all"; the column chooser shows and returns its check
// marks; the locate form fills from its model and writes the choices back.

#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QRadioButton>

#include "classlib/dataset/basic_client_dataset.h"
#include "support/widgets/qt_test_app.h"
#include "widgets/grid/filter_dialog.h"
#include "widgets/grid/locate_dialog.h"
#include "widgets/grid/show_columns_dialog.h"

namespace {

using Texts = std::vector<std::string>;

// Has fields but no records: the filter tests need just the names and types, one text and one
// number.
zb::Ref<zb::TZBBasicClientDataSet> FilterDialogTestData() {
  auto ds = zb::Construct<zb::TZBBasicClientDataSet>();
  ds->FieldDefs().Add("NAME", zb::TFieldType::ftString, 20);
  ds->FieldDefs().Add("AMOUNT", zb::TFieldType::ftInteger);
  ds->CreateDataSet();
  return ds;
}

// Tab-separated parts: the field name first, the row's title last, and the middle one left empty.
const std::vector<zb::AnsiString> kFilterDialogFields = {"NAME\t\tName", "AMOUNT\t\tAmount"};

// Takes a filter text into the model, through the dialog's cells and back to text. The dialog is
// never run; LoadModel() and StoreModel() do the transfer.
TEST(GridFilterDialog, ShowsTheFilterInForceAndBuildsItAgain) {
  zb::test::TestApplication();
  auto ds = FilterDialogTestData();
  zb::TFilterDialogModel model;
  // AMOUNT comes first in the text, but the rows follow the field list, so NAME is row 0. Its
  // doubled quote is shown as one: O'NEIL.
  model.Setup("1=1 AND not AMOUNT = '5' AND not NAME like 'O''NEIL'", kFilterDialogFields,
              ds.get());
  zb::TFilterDialog dialog;
  dialog.LoadModel(model);
  EXPECT_EQ(dialog.windowTitle(), "Filter records to view");
  ASSERT_EQ(dialog.RowCount(), 2);
  EXPECT_EQ(dialog.Title(0), "Name");
  EXPECT_EQ(dialog.Value(0), "O'NEIL");
  EXPECT_EQ(dialog.Value(1), "5");
  EXPECT_TRUE(dialog.NotChecked());
  EXPECT_TRUE(dialog.ExactChecked());
  // The user clears Not and the amount, then adds to the name.
  dialog.SetNotChecked(false);
  dialog.ValueEdit(1)->clear();
  QTest::keyClicks(dialog.ValueEdit(0), "s");
  dialog.StoreModel(model);
  // The emptied amount adds no condition, the typed "s" became a capital, the quote is doubled
  // again, and "not" is gone.
  EXPECT_EQ(model.BuildFilter(), "1=1 AND NAME like 'O''NEILS'");
  dialog.ClearButton()->Click();
  EXPECT_EQ(dialog.Value(0), "");
  dialog.StoreModel(model);
  // With no cell filled the result is an empty text, without even the leading 1=1.
  EXPECT_EQ(model.BuildFilter(), "");
}

TEST(GridFilterDialog, TypingTurnsToUpperCase) {
  zb::test::TestApplication();
  zb::TFilterDialog dialog;
  dialog.SetRows({"Name"});
  QTest::keyClicks(dialog.ValueEdit(0), "o'neil smith");
  EXPECT_EQ(dialog.Value(0), "O'NEIL SMITH");
  // Position 2 is just after "O'", so the typed letter must go in there, as a capital, and not at
  // the end.
  dialog.ValueEdit(0)->setCursorPosition(2);
  QTest::keyClicks(dialog.ValueEdit(0), "x");
  EXPECT_EQ(dialog.Value(0), "O'XNEIL SMITH");
}

// Tries the keys from a value cell and from the Not check box, as each widget could otherwise keep
// the key to itself. Key_Enter is the keypad's key, Key_Return the main one.
TEST(GridFilterDialog, EnterIsOkAndEscapeCancelAnywhere) {
  zb::test::TestApplication();
  const struct {
    int key;
    bool inCheckBox;
    int result;
  } kCases[] = {{Qt::Key_Return, false, QDialog::Accepted},
                {Qt::Key_Enter, true, QDialog::Accepted},
                {Qt::Key_Escape, false, QDialog::Rejected},
                {Qt::Key_Escape, true, QDialog::Rejected}};
  for (const auto& c : kCases) {
    zb::TFilterDialog dialog;
    dialog.SetRows({"Name", "Amount"});
    // Neither Accepted (1) nor Rejected (0), so it can't pass for a result.
    int result = -1;
    // Set up before exec(), which blocks until the dialog closes; the key sent in here is what
    // ends it.
    zb::test::OnNextModal([&](QWidget*) {
      QWidget* target =
          c.inCheckBox ? dialog.NotBox()->Widget() : static_cast<QWidget*>(dialog.ValueEdit(1));
      target->setFocus();
      QTest::keyClick(target, Qt::Key(c.key));
    });
    result = dialog.exec();
    EXPECT_EQ(result, c.result) << c.key << " " << c.inCheckBox;
  }
}

// The chooser works by title. Two columns share the title "Code", which shows how marks and
// columns relate when titles repeat.
TEST(GridColumnChooser, ShowsTheTitlesAndReturnsTheMarks) {
  zb::test::TestApplication();
  zb::TGridColumns all = {{"A", 5, "Amount", false},
                          {"B", 5, "Code", false},
                          {"C", 5, "Code", false},
                          {"D", 5, "Date", false}};
  zb::TGridColumns shown = {{"C", 5, "Code", false}, {"A", 5, "Amount", false}};
  zb::TColumnChooserModel model;
  model.Setup(all, shown);
  zb::TShowColumnsInGrid dialog;
  dialog.LoadModel(model);
  EXPECT_EQ(dialog.windowTitle(), "Choose columns to show");
  ASSERT_EQ(dialog.Count(), 4);
  EXPECT_EQ(dialog.Columns()->item(2)->text(), "Code");
  // C is the column shown, yet the mark stands on B, the first with the title "Code". The marks
  // follow the order of all columns, not that of the shown ones.
  EXPECT_EQ(dialog.CheckedItems(), (std::vector<bool>{true, true, false, false}));
  dialog.SetChecked(0, false);
  dialog.SetChecked(3, true);
  dialog.StoreModel(model);
  zb::TGridColumns after = model.Apply();
  // The marks left are on B and D, but three columns come back: the "Code" mark counts for both
  // columns of that title.
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0].FieldName, "B");
  EXPECT_EQ(after[2].FieldName, "D");
}

// The form is given the model when it is made and StoreModel() takes no argument, so the choices
// go back into that same object, which must outlive the form.
TEST(GridLocateForm, FillsFromItsModelAndWritesTheChoicesBack) {
  zb::test::TestApplication();
  zb::TLocateFormModel model;
  model.Caption = "Locate Field Value";
  model.FieldLabels = {"Name", "Pay Rate"};
  // Counts from 0 into FieldLabels, so 1 selects "Pay Rate".
  model.FieldIndex = 1;
  model.SearchValue = "12";
  model.CaseSensitive = true;
  model.MatchType = zb::TLocateMatchType::ExactMatch;
  model.NextIsDefault = true;
  zb::TLocateValueForm form(model);
  EXPECT_EQ(form.windowTitle(), "Locate Field Value");
  EXPECT_EQ(form.FieldList()->currentText(), "Pay Rate");
  EXPECT_EQ(form.SearchValue()->text(), "12");
  EXPECT_TRUE(form.CaseSensitive()->isChecked());
  EXPECT_TRUE(form.MatchButton(zb::TLocateMatchType::ExactMatch)->isChecked());
  EXPECT_TRUE(form.NextIsDefault());
  form.FieldList()->setCurrentIndex(0);
  form.SearchValue()->setText("SMI");
  form.CaseSensitive()->setChecked(false);
  // Checking one match button unchecks the other, so a single match type is written back.
  form.MatchButton(zb::TLocateMatchType::PartialMatchAny)->setChecked(true);
  form.StoreModel();
  EXPECT_EQ(model.FieldIndex, 0);
  EXPECT_EQ(model.SearchValue, "SMI");
  EXPECT_FALSE(model.CaseSensitive);
  EXPECT_EQ(model.MatchType, zb::TLocateMatchType::PartialMatchAny);
}

}  // namespace
