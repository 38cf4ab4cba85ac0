// The filter dialog's grammar (built and read back), its typing and "Clear all", and the
// column chooser's checks and result.

#include <gtest/gtest.h>

#include "classlib/dataset/basic_client_dataset.h"
#include "classlib/ui/column_chooser_rules.h"
#include "classlib/ui/filter_dialog_rules.h"

namespace zb {
namespace {

// NAME a plain string, AMOUNT an integer, CODE fixed characters, NOTES a memo.
Ref<TZBBasicClientDataSet> FilterFieldTable() {
  auto ds = Construct<TZBBasicClientDataSet>();
  ds->FieldDefs().Add("NAME", TFieldType::ftString, 30);
  ds->FieldDefs().Add("AMOUNT", TFieldType::ftInteger);
  ds->FieldDefs().Add("CODE", TFieldType::ftFixedChar, 4);
  ds->FieldDefs().Add("NOTES", TFieldType::ftMemo);
  ds->CreateDataSet();
  return ds;
}

const std::vector<AnsiString> kFilterFieldList = {"AMOUNT\t10\tAmount\tF", "NAME\t20\tName\tF",
                                                  "CODE\t4\tCode", "NOTES\t\tNotes"};

struct FilterBuildCase {
  const char* name;
  const char* amount;
  const char* nameValue;
  const char* code;
  const char* notes;
  bool notChecked;
  bool exact;
  const char* expected;
};

TEST(UiGridFilter, BuildFilterForms) {
  Ref<TZBBasicClientDataSet> ds = FilterFieldTable();
  const FilterBuildCase cases[] = {
      {"nothing entered", "", "", "", "", false, false, ""},
      {"nothing entered, boxes checked", "", "", "", "", true, true, ""},
      {"string field", "", "SMI", "", "", false, false, "0=0 AND NAME like '%SMI%'"},
      {"exact and not", "", "SMI", "", "", true, true, "1=1 AND not NAME like 'SMI'"},
      {"integer then string, row order", "5", "SMI", "", "", false, false,
       "0=0 AND AMOUNT = '5' AND NAME like '%SMI%'"},
      {"not on every condition", "5", "SMI", "", "", true, false,
       "0=0 AND not AMOUNT = '5' AND not NAME like '%SMI%'"},
      {"quote doubled", "", "O'NEIL", "", "", false, false, "0=0 AND NAME like '%O''NEIL%'"},
      {"fixed characters and memo use =", "", "", "AB", "X", false, true,
       "1=1 AND CODE = 'AB' AND NOTES = 'X'"},
  };
  for (const FilterBuildCase& c : cases) {
    SCOPED_TRACE(c.name);
    TFilterDialogModel dialog;
    dialog.Setup("", kFilterFieldList, ds.get());
    ASSERT_EQ(dialog.Rows().size(), 4u);
    dialog.Rows()[0].Value = c.amount;
    dialog.Rows()[1].Value = c.nameValue;
    dialog.Rows()[2].Value = c.code;
    dialog.Rows()[3].Value = c.notes;
    dialog.Not = c.notChecked;
    dialog.ExactMatch = c.exact;
    const AnsiString built = dialog.BuildFilter();
    EXPECT_EQ(built, c.expected);

    // Reading the text back restores every value and both check boxes.
    TFilterDialogModel reopened;
    reopened.Setup(built, kFilterFieldList, ds.get());
    EXPECT_EQ(reopened.Rows()[0].Value, c.amount);
    EXPECT_EQ(reopened.Rows()[1].Value, c.nameValue);
    EXPECT_EQ(reopened.Rows()[2].Value, c.code);
    EXPECT_EQ(reopened.Rows()[3].Value, c.notes);
    if (!built.empty()) {
      EXPECT_EQ(reopened.Not, c.notChecked);
      EXPECT_EQ(reopened.ExactMatch, c.exact);
      EXPECT_EQ(reopened.BuildFilter(), built);
    }
  }
}

struct FilterSetupCase {
  const char* name;
  const char* text;
  const char* amount;
  const char* nameValue;
  bool notChecked;
  bool exact;
};

TEST(UiGridFilter, SetupReadsTexts) {
  const FilterSetupCase cases[] = {
      {"no prefix", "NAME like '%SMI%'", "", "SMI", false, false},
      {"\"not \" without regard to case", "0=0 AND NOT NAME like 'X'", "", "X", true, false},
      {"LIKE in capitals is not the operator: = is", "0=0 AND AMOUNT LIKE = '7'", "", "", false,
       false},
      {"like before =", "0=0 AND NAME like 'A=B'", "", "A=B", false, false},
      {"Upper( name )", "1=1 AND Upper(NAME) like 'SMI'", "", "SMI", false, true},
      {"neither operator fills nothing", "0=0 AND NAME is SMI", "", "", false, false},
      {"a field not among the rows is ignored", "0=0 AND OTHER = '1' AND AMOUNT = '2'", "2", "",
       false, false},
      // The rest after the cut reads as a condition on "JONES%' AND AMOUNT": nothing.
      {"a value holding \" AND \" is read only up to it",
       "0=0 AND NAME like '%SMITH AND JONES%' AND AMOUNT = '3'", "", "SMITH", false, false},
      {"an empty value stays empty", "0=0 AND NAME like ''", "", "", false, false},
      {"the last condition of a name wins", "0=0 AND AMOUNT = '1' AND AMOUNT = '2'", "2", "", false,
       false},
  };
  Ref<TZBBasicClientDataSet> ds = FilterFieldTable();
  for (const FilterSetupCase& c : cases) {
    SCOPED_TRACE(c.name);
    TFilterDialogModel dialog;
    dialog.Not = dialog.ExactMatch = true;  // Setup unchecks both first
    dialog.Setup(c.text, kFilterFieldList, ds.get());
    EXPECT_EQ(dialog.Rows()[0].Value, c.amount);
    EXPECT_EQ(dialog.Rows()[1].Value, c.nameValue);
    EXPECT_EQ(dialog.Not, c.notChecked);
    EXPECT_EQ(dialog.ExactMatch, c.exact);
    EXPECT_EQ(dialog.FilterText(), c.text);
  }
}

TEST(UiGridFilter, RowsTitlesLimitsTypingAndClearAll) {
  TFilterDialogModel dialog;
  dialog.Setup("", kFilterFieldList, nullptr);
  EXPECT_EQ(dialog.Rows()[1].FieldName, "NAME");
  EXPECT_EQ(dialog.Rows()[1].Title, "Name");
  EXPECT_EQ(dialog.Rows()[1].Entry, "NAME\t20\tName\tF");
  EXPECT_EQ(dialog.Rows()[3].Title, "Notes");

  // Without a dataset no field counts as a string field.
  dialog.Rows()[1].Value = "SMI";
  EXPECT_EQ(dialog.BuildFilter(), "0=0 AND NAME = 'SMI'");

  // A value is read up to 998 characters.
  const AnsiString longValue(1200, 'A');
  dialog.Setup("0=0 AND NAME = '" + longValue + "'", kFilterFieldList, nullptr);
  EXPECT_EQ(dialog.Rows()[1].Value, AnsiString(997, 'A'));  // the opening quote counts

  EXPECT_EQ(FilterDialogTypedText("smith o'neil \xe9"), "SMITH O'NEIL \xc9");

  dialog.Rows()[0].Value = "1";
  dialog.ClearAll();
  for (const TFilterDialogRow& row : dialog.Rows()) EXPECT_EQ(row.Value, "");
  EXPECT_EQ(dialog.BuildFilter(), "");
}

TEST(UiGridColumnChooser, ChecksByTitleAndKeepsTheDesignOrder) {
  const TGridColumns design = {{"A", 5, "Alpha", false},
                               {"B", 6, "Beta", false},
                               {"B2", 7, "Beta", true},
                               {"C", 8, "Gamma", false}};
  // The user moved Gamma first and widened it; B2 (second "Beta") is not shown.
  const TGridColumns shown = {{"C", 20, "Gamma", false}, {"A", 5, "Alpha", false}};
  TColumnChooserModel chooser;
  chooser.Setup(design, shown);
  ASSERT_EQ(chooser.Items().size(), 4u);
  EXPECT_EQ(chooser.Items()[1].Title, "Beta");
  EXPECT_EQ(chooser.Items()[2].Title, "Beta");
  const bool checked[] = {true, false, false, true};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(chooser.Items()[i].Checked, checked[i]) << i;

  // Unchanged OK: design order and widths come back.
  EXPECT_EQ(chooser.Apply(), (TGridColumns{design[0], design[3]}));

  // Both "Beta" columns follow the first "Beta" item; the second item is not consulted.
  chooser.Items()[1].Checked = true;
  chooser.Items()[0].Checked = false;
  EXPECT_EQ(chooser.Apply(), (TGridColumns{design[1], design[2], design[3]}));
  chooser.Items()[1].Checked = false;
  chooser.Items()[2].Checked = true;
  EXPECT_EQ(chooser.Apply(), (TGridColumns{design[3]}));

  // A shown column with the second item's title checks the first item.
  chooser.Setup(design, {{"B2", 7, "Beta", true}});
  EXPECT_TRUE(chooser.Items()[1].Checked);
  EXPECT_FALSE(chooser.Items()[2].Checked);
}

}  // namespace
}  // namespace zb
