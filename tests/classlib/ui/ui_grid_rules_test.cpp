// The data grid's commands without a window: the test-hook keys and reports, the filter
// command, the column chooser, the locate dialog, the export and the layout steps.

#include <gtest/gtest.h>

#include <filesystem>

#include "classlib/dataset/basic_client_dataset.h"
#include "classlib/test_files.h"
#include "classlib/ui/grid_rules.h"
#include "classlib/ui/sylk_writer.h"
#include "classlib/ui/testable_control.h"
#include "platform/registry_store.h"
#include "support/classlib/scripted_dialogs.h"
#include "support/classlib/test_line_capture.h"

namespace zb {
namespace {

// EE_NBR, NAME, AGE; provider EE_PROV.
Ref<TZBBasicClientDataSet> RulesPeople() {
  auto ds = Construct<TZBBasicClientDataSet>();
  ds->SetName("cdsEE");
  ds->SetProviderName("EE_PROV");
  ds->FieldDefs().Add("EE_NBR", TFieldType::ftInteger);
  ds->FieldDefs().Add("NAME", TFieldType::ftString, 20);
  ds->FieldDefs().Add("AGE", TFieldType::ftInteger);
  ds->CreateDataSet();
  // Adams and adams differ only in case, which lets the filter and locate tests show whether case
  // counts. EE_NBR follows the order of appending, so a test can name a record by its number.
  ds->AppendRecord({Variant(1), Variant("baker"), Variant(40)});
  ds->AppendRecord({Variant(2), Variant("Adams"), Variant(30)});
  ds->AppendRecord({Variant(3), Variant("Cole"), Variant(30)});
  ds->AppendRecord({Variant(4), Variant("adams"), Variant(50)});
  // Leaves the cursor on EE_NBR 1, the starting point that the tests count their moves from.
  ds->First();
  return ds;
}

// The name given here is the prefix of the captured lines, as in "Grid1.FindByNbr[2];".
Ref<TZBTestableControl> RulesGridControl() {
  Ref<TZBTestableControl> c = TComponent::Create<TZBTestableControl>(nullptr);
  c->SetName("Grid1");
  return c;
}

TEST(UiGridKeys, KeyFieldTable) {
  struct Case {
    const char* provider;
    const char* name;
    std::vector<const char*> fields;
    const char* expected;
  };
  // An empty expected text means that no key is found. With TMP_EE_PROV, TMP_EE_NBR is enough
  // alone, while EE_NBR counts only together with CL_NBR. In the last two rows neither
  // "EE_PROVIDER" nor the lower-case "ee_prov" is taken for EE_PROV, so the dataset name CO
  // decides and gives CO_NBR.
  const Case cases[] = {
      {"EE_PROV", "cds", {"EE_NBR", "NAME"}, "EE_NBR"},
      {"EE_PROV", "cds", {"CL_NBR", "NAME"}, ""},
      {"TMP_CL_PROV", "cds", {"CL_NBR", "NAME"}, "CL_NBR"},
      {"TMP_CL_PROV", "cds", {"NAME"}, ""},
      {"TMP_EE_PROV", "cds", {"CL_NBR", "EE_NBR"}, "CL_NBR;EE_NBR"},
      {"TMP_EE_PROV", "cds", {"EE_NBR"}, ""},
      {"TMP_EE_PROV", "cds", {"TMP_EE_NBR", "CL_NBR", "EE_NBR"}, "TMP_EE_NBR"},
      {"", "CO", {"CO_NBR"}, "CO_NBR"},
      {"EE_PROVIDER", "CO", {"CO_NBR", "EE_NBR"}, "CO_NBR"},
      {"ee_prov", "CO", {"ee_NBR", "CO_NBR"}, "CO_NBR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.provider) + " " + c.name);
    auto ds = Construct<TZBBasicClientDataSet>();
    ds->SetName(c.name);
    ds->SetProviderName(c.provider);
    for (const char* f : c.fields) ds->FieldDefs().Add(f, TFieldType::ftInteger);
    ds->CreateDataSet();
    EXPECT_EQ(GridTestKeyFields(ds.get()), c.expected);
  }
  // The provider name and field that give EE_NBR in the first row give nothing here, because the
  // dataset is of another type.
  auto plain = Construct<TZBKbmMemDataSet>();
  plain->SetProviderName("EE_PROV");
  plain->FieldDefs().Add("EE_NBR", TFieldType::ftInteger);
  EXPECT_EQ(GridTestKeyFields(plain.get()), "");
  EXPECT_EQ(GridTestKeyFields(nullptr), "");
}

// The selection holds bookmarks while the tests think in EE_NBR values; this turns one into the
// other.
int64_t RulesBookmark(TzbMemTable& ds, int nbr) {
  return GridBookmarkOfKey(ds, "EE_NBR", Variant(nbr));
}

// Also checks the shape on the way: the array must have one dimension and every element must be a
// varInteger, so keys that came back as text or as nested arrays fail here.
std::vector<int32_t> RulesInts(const Variant& array) {
  std::vector<int32_t> out;
  EXPECT_EQ(array.DimCount(), 1);
  for (size_t i = 0; i < array.ElementCount(); ++i) {
    EXPECT_EQ(array.ElementAt(i).VarType(), varInteger);
    out.push_back(array.ElementAt(i).AsInteger());
  }
  return out;
}

TEST(UiGridKeys, FindByNbrOnScrollAndSelectionReports) {
  Ref<TZBBasicClientDataSet> ds = RulesPeople();
  Ref<TZBTestableControl> control = RulesGridControl();
  TZBGridRules grid;
  grid.SetDataSet(ds.get());
  grid.SetTestControl(control.get());
  EXPECT_EQ(grid.TestKeyFields(), "EE_NBR");
  const int64_t b1 = RulesBookmark(*ds, 1), b3 = RulesBookmark(*ds, 3), b4 = RulesBookmark(*ds, 4);
  int repaints = 0;
  // Counts over the whole test until it is set back to 0 before the deletion.
  grid.OnSelectionDropped = [&] { ++repaints; };

  test::ScopedTestLineCapture capture;
  // From EE_NBR 1 the moves go to 2, 3, 4 and back to 3, which gives the four FindByNbr lines
  // expected below.
  ds->Next();
  ds->Next();
  ds->Next();
  ds->Prior();
  ds->Locate("EE_NBR", Variant(3), 0);  // the same record: not reported again
  // Sorting rearranges the records around the cursor, which stays on EE_NBR 3, so this adds no
  // FindByNbr line.
  EXPECT_EQ(grid.TitleClick("NAME", false), TGridTitleClick::Sorted);
  EXPECT_EQ(ds->FieldByName("EE_NBR")->AsInteger(), 3);

  // The reports come once, when the outermost operation ends, and tell the difference from the
  // selection before it. Keys 1 and 3 therefore share one Select line although the nested call
  // added 3.
  grid.RunSelectionOperation([&](TGridSelection& s) {
    s.Select(b1);
    // A nested operation is part of the outer one.
    grid.RunSelectionOperation([&](TGridSelection& inner) { inner.Select(b3); });
  });
  EXPECT_EQ(RulesInts(grid.SelectedKeys()), (std::vector<int32_t>{1, 3}));
  // The selection goes from {1, 3} to {3, 4}: 1 is reported as unselected and 4 as selected, while
  // 3 was there before and after and appears in neither line.
  grid.RunSelectionOperation([&](TGridSelection& s) {
    s.Unselect(b1);
    s.Select(b4);
  });
  // An operation that changes nothing still reports its pair of lines, both with empty lists.
  grid.RunSelectionOperation([](TGridSelection&) {});
  EXPECT_EQ(RulesInts(grid.SelectedKeys()), (std::vector<int32_t>{3, 4}));
  EXPECT_EQ(capture.lines, (std::vector<std::string>{"Grid1.FindByNbr[2];", "Grid1.FindByNbr[3];",
                                                     "Grid1.FindByNbr[4];", "Grid1.FindByNbr[3];",
                                                     "Grid1.Unselect[[]];", "Grid1.Select[[1,3]];",
                                                     "Grid1.Unselect[[1]];", "Grid1.Select[[4]];",
                                                     "Grid1.Unselect[[]];", "Grid1.Select[[]];"}));

  // A driver's Select and Unselect: the selection emptied, then each key in order; no
  // reports of their own.
  capture.lines.clear();
  // No record has the key 99, and it is passed over without failing the action. The keys come back
  // as 4, 2, in the order given and not in record order. The action takes this whole array as its
  // one parameter, hence the span of length 1.
  const Variant four_two = VarArrayOf({Variant(4), Variant(2), Variant(99)});
  EXPECT_TRUE(grid.ExecuteTestAction("Select", std::span<const Variant>(&four_two, 1)));
  EXPECT_EQ(RulesInts(grid.SelectedKeys()), (std::vector<int32_t>{4, 2}));
  const Variant two = VarArrayOf({Variant(2)});
  // The action name is accepted in lower case. Key 4 leaves the selection too, although only 2 is
  // passed, because the selection is emptied before the keys are handled.
  EXPECT_TRUE(grid.ExecuteTestAction("unselect", std::span<const Variant>(&two, 1)));
  EXPECT_EQ(RulesInts(grid.SelectedKeys()), std::vector<int32_t>{});
  EXPECT_TRUE(grid.ExecuteTestAction("Select", std::span<const Variant>(&four_two, 1)));
  // Selecting an empty list is the way for a driver to clear the selection.
  const Variant none = VarArrayOf({});
  EXPECT_TRUE(grid.ExecuteTestAction("Select", std::span<const Variant>(&none, 1)));
  EXPECT_TRUE(grid.Selection().Bookmarks().empty());
  EXPECT_TRUE(capture.lines.empty());
  // Four matches the driver's four Select and Unselect actions above; the operations run through
  // RunSelectionOperation add nothing to the count.
  EXPECT_EQ(repaints, 4);
  // A key of one field is passed as a plain value, not as an array with one element.
  const Variant one = Variant(1);
  EXPECT_TRUE(grid.ExecuteTestAction("FindByNbr", std::span<const Variant>(&one, 1)));
  EXPECT_EQ(ds->FieldByName("EE_NBR")->AsInteger(), 1);
  EXPECT_FALSE(grid.ExecuteTestAction("Click", {}));
  ASSERT_EQ(TZBGridRules::TestActions().size(), 3u);
  EXPECT_EQ(TZBGridRules::TestActionParams("Select")[0].Kind, tkTestDynArray);

  // A deleted record leaves the selection; the view repaints.
  grid.ExecuteTestAction("Select", std::span<const Variant>(&four_two, 1));
  // Reset so that only the repaint caused by the deletion is counted. Keys 4 and 2 are selected at
  // this point.
  repaints = 0;
  // Delete works on the current record, so the cursor has to be on the selected record 4 first.
  ds->Locate("EE_NBR", Variant(4), 0);
  ds->Delete();
  EXPECT_EQ(grid.Selection().Bookmarks(), std::vector<int64_t>{RulesBookmark(*ds, 2)});
  EXPECT_EQ(repaints, 1);
  grid.SetDataSet(nullptr);
}

TEST(UiGridKeys, TwoFieldKeysAndNoKey) {
  auto ds = Construct<TZBBasicClientDataSet>();
  ds->SetProviderName("TMP_EE_PROV");
  ds->FieldDefs().Add("CL_NBR", TFieldType::ftInteger);
  ds->FieldDefs().Add("EE_NBR", TFieldType::ftInteger);
  ds->CreateDataSet();
  ds->AppendRecord({Variant(7), Variant(1)});
  // The cursor starts on the pair 7, 1, so the single Next below arrives at 8, 2.
  ds->AppendRecord({Variant(8), Variant(2)});
  ds->First();
  Ref<TZBTestableControl> control = RulesGridControl();
  TZBGridRules grid;
  grid.SetDataSet(ds.get());
  grid.SetTestControl(control.get());
  test::ScopedTestLineCapture capture;
  ds->Next();
  // A key of two fields is one array with the values in the order of the key fields, CL_NBR and
  // then EE_NBR.
  const Variant key = VarArrayOf({Variant(7), Variant(1)});
  // A driver's FindByNbr moves the cursor like any scroll, so the arrival at 7, 1 is reported,
  // unlike a driver's Select.
  grid.ExecuteTestAction("FindByNbr", std::span<const Variant>(&key, 1));
  // Here the outer array is the list of keys and each inner array is one key. Passing the inner
  // array alone would look like two keys of one value each.
  const Variant keys = VarArrayOf({VarArrayOf({Variant(8), Variant(2)})});
  grid.ExecuteTestAction("Select", std::span<const Variant>(&keys, 1));
  // Only the EE_NBR part is returned: the selected key is 8, 2 and the result is 2, although the
  // scroll reports carry both values.
  EXPECT_EQ(RulesInts(grid.SelectedKeys()), std::vector<int32_t>{2});
  EXPECT_EQ(capture.lines,
            (std::vector<std::string>{"Grid1.FindByNbr[[8,2]];", "Grid1.FindByNbr[[7,1]];"}));

  // Without a key field nothing is reported and "Selected" is empty.
  ds->SetProviderName("OTHER_PROV");
  capture.lines.clear();
  // The provider name changed while the grid was attached, and the very next move already goes
  // unreported, so the key fields are not fixed at the moment the dataset is set.
  ds->Next();
  grid.RunSelectionOperation([&](TGridSelection& s) { s.Select(ds->GetBookmark()); });
  EXPECT_TRUE(capture.lines.empty());
  EXPECT_EQ(grid.SelectedKeys().ElementCount(), 0u);
  // Even with nothing in it the result is an array of one dimension, so a caller can ask for its
  // element count without a special case.
  EXPECT_EQ(grid.SelectedKeys().DimCount(), 1);
  grid.SetDataSet(nullptr);
}

TEST(UiGridCommands, FilterCommandOnAClientDataSet) {
  test::ScopedScriptedDialogs dialogs;
  Ref<TZBBasicClientDataSet> ds = RulesPeople();
  TZBGridRules grid;
  grid.SetDataSet(ds.get());
  grid.SetColumns({{"NAME", 20, "Name", false}, {"AGE", 5, "Age", false}});
  std::vector<AnsiString> shownValues;
  AnsiString typed;
  bool answer = true;
  // Plays the user: it notes what the first row shows on opening, types the text and returns OK or
  // Cancel. typed and answer are captured by reference, so each step below steers the next dialog
  // by setting them.
  grid.ShowFilterDialog = [&](TFilterDialogModel& dialog) {
    shownValues.push_back(dialog.Rows()[0].Title + "=" + dialog.Rows()[0].Value);
    dialog.Rows()[0].Value = typed;
    return answer;
  };
  std::vector<AnsiString> changes;
  grid.OnFilterChange = [&](TZBGridRules& g, TzbMemTable* d, const AnsiString& text) {
    EXPECT_EQ(&g, &grid);
    EXPECT_EQ(d, ds.get());
    changes.push_back(text);
  };
  int glyphs = 0;
  grid.OnFilterGlyphChanged = [&] { ++glyphs; };

  // Puts the cursor on a record that passes the coming filter, so that staying on it can be told
  // from jumping to the first record of the result.
  ds->Locate("EE_NBR", Variant(2), 0);
  typed = "AD";
  ASSERT_TRUE(grid.FilterCommand());
  EXPECT_EQ(ds->UserFilter(), "0=0 AND NAME like '%AD%'");
  EXPECT_TRUE(ds->UserFiltered());
  // This option is what lets the pattern '%AD%' match both "Adams" and "adams".
  EXPECT_TRUE(ds->FilterOptions() & foCaseInsensitive);
  EXPECT_EQ(ds->RecordCount(), 2);                       // Adams and adams
  EXPECT_EQ(ds->FieldByName("EE_NBR")->AsInteger(), 2);  // the remembered record
  EXPECT_TRUE(grid.FilterGlyphFiltered());
  // Only a lower bound, so the grid may announce the glyph more than once for one change.
  EXPECT_GE(glyphs, 1);

  // The dialog shows the filter in force; the remembered record is filtered out: first.
  typed = "COLE";
  ASSERT_TRUE(grid.FilterCommand());
  EXPECT_EQ(ds->FieldByName("EE_NBR")->AsInteger(), 3);

  // Cancel changes nothing.
  answer = false;
  typed = "X";
  EXPECT_FALSE(grid.FilterCommand());
  EXPECT_EQ(ds->UserFilter(), "0=0 AND NAME like '%COLE%'");

  // Nothing entered: the user filter is switched off.
  answer = true;
  typed = "";
  // OK with all rows empty builds an empty text, which counts as a carried-out command and returns
  // true, unlike Cancel.
  ASSERT_TRUE(grid.FilterCommand());
  EXPECT_EQ(ds->UserFilter(), "");
  EXPECT_FALSE(ds->UserFiltered());
  EXPECT_FALSE(grid.FilterGlyphFiltered());
  EXPECT_EQ(ds->RecordCount(), 4);
  // The last two entries are equal because the X typed before Cancel was thrown away, so the next
  // dialog opened with COLE again.
  EXPECT_EQ(shownValues, (std::vector<AnsiString>{"Name=", "Name=AD", "Name=COLE", "Name=COLE"}));
  // Three entries for four dialogs: the cancelled one raises no change, while switching the filter
  // off does, with an empty text.
  EXPECT_EQ(changes, (std::vector<AnsiString>{"0=0 AND NAME like '%AD%'",
                                              "0=0 AND NAME like '%COLE%'", ""}));
  EXPECT_TRUE(dialogs->shown.empty());

  // Edited: the error box, no dialog.
  ds->Edit();
  EXPECT_FALSE(grid.FilterCommand());
  EXPECT_EQ(shownValues.size(), 4u);
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0], "message: You have to Post or Cancel your changes first");
  ds->Cancel();

  // A text the table engine refuses: its message, and the filter in force stays.
  typed = "AD";
  // Puts a working filter in force first, so that the refusal below has something to leave
  // untouched.
  ASSERT_TRUE(grid.FilterCommand());
  // The dataset has no field NOPE, so the condition built from this column's row cannot be
  // applied.
  grid.SetColumns({{"NOPE", 5, "Nope", false}});
  typed = "1";
  EXPECT_FALSE(grid.FilterCommand());
  EXPECT_EQ(ds->UserFilter(), "0=0 AND NAME like '%AD%'");
  EXPECT_TRUE(ds->UserFiltered());
  EXPECT_EQ(ds->RecordCount(), 2);
  // The first entry is the message about posting, the second comes from the refused text. Its
  // wording is left open.
  EXPECT_EQ(dialogs->shown.size(), 2u);
  grid.SetDataSet(nullptr);
}

TEST(UiGridCommands, FilterCommandOnAnotherDataSet) {
  auto ds = Construct<TZBKbmMemDataSet>();
  ds->FieldDefs().Add("NAME", TFieldType::ftString, 20);
  ds->CreateDataSet();
  // Two of the three names contain SMI when case is ignored, "smith" and "SMITHERS", hence the
  // count of 2 below.
  for (const char* n : {"smith", "SMITHERS", "Jones"}) ds->AppendRecord({Variant(n)});
  TZBGridRules grid;
  grid.SetDataSet(ds.get());  // no columns: one row per field
  std::vector<AnsiString> seen;
  AnsiString typed = "SMI";
  grid.ShowFilterDialog = [&](TFilterDialogModel& dialog) {
    seen.push_back(dialog.Rows()[0].Entry + "=" + dialog.Rows()[0].Value);
    dialog.Rows()[0].Value = typed;
    return true;
  };
  ASSERT_TRUE(grid.FilterCommand());
  // On this dataset type the filter shows in Filtered(), and the grid's glyph stays unfiltered
  // even while records are hidden.
  EXPECT_TRUE(ds->Filtered());
  EXPECT_EQ(ds->RecordCount(), 2);
  EXPECT_FALSE(grid.FilterGlyphFiltered());
  typed = "";
  ASSERT_TRUE(grid.FilterCommand());
  EXPECT_FALSE(ds->Filtered());
  EXPECT_EQ(ds->RecordCount(), 3);
  // Without columns an entry consists of the field name, an empty width and the field name again
  // as title. The second dialog opens with the SMI of the first.
  EXPECT_EQ(seen, (std::vector<AnsiString>{"NAME\t\tNAME=", "NAME\t\tNAME=SMI"}));
  grid.SetDataSet(nullptr);
}

TEST(UiGridCommands, ColumnChooserAndLayoutSteps) {
  Ref<TZBBasicClientDataSet> ds = RulesPeople();
  testfiles::TempFolder temp{"qx-grid-rules"};
  TGridLayoutStore store(std::make_shared<platform::RegistryStore>(temp.Path("registry.reg")));
  TZBGridRules grid;
  // Both names have to be set before FormLoaded, which joins them into the section name
  // "TFormX\Grid1".
  grid.GridName = "Grid1";
  grid.OwnerClassName = "TFormX";
  grid.SetDataSet(ds.get());
  grid.SetColumns(
      {{"EE_NBR", 6, "EE_NBR", false}, {"NAME", 20, "Employee", false}, {"AGE", 5, "AGE", true}});
  int applied = 0;
  // Attached after SetColumns, so the count of 1 below belongs to FormLoaded alone.
  grid.OnColumnsChanged = [&] { ++applied; };
  grid.FormLoaded("/opt/quintara/bin/Quintara");
  EXPECT_EQ(grid.IniAttributes.FileName, "SOFTWARE\\Quintara\\Grids\\");
  EXPECT_EQ(grid.IniAttributes.SectionName, "TFormX\\Grid1");
  // A title that merely repeats the field name is turned into readable words, EE_NBR into "Ee
  // Nbr". NAME has a title of its own, "Employee", and keeps it.
  EXPECT_EQ(grid.Columns()[0].Title, "Ee Nbr");
  EXPECT_EQ(grid.Columns()[2].Title, "Age");
  EXPECT_EQ(applied, 1);
  ASSERT_TRUE(grid.WindowCreated(store));
  // The design is recorded with the readable titles. This matters for storage, since a stored
  // layout whose titles differ from the design's is dropped.
  EXPECT_EQ(grid.DesignColumns(), grid.Columns());

  // The user widened NAME; the chooser hides "Age" and puts NAME's design width back.
  TGridColumns widened = grid.Columns();
  widened[1].Width = 50;
  grid.SetColumns(widened);
  std::vector<AnsiString> items;
  grid.ShowColumnChooser = [&](TColumnChooserModel& chooser) {
    for (const TColumnChooserItem& i : chooser.Items())
      items.push_back(i.Title + (i.Checked ? "+" : "-"));
    chooser.Items()[2].Checked = false;
    return true;
  };
  ASSERT_TRUE(grid.ChooseColumns());
  EXPECT_EQ(items, (std::vector<AnsiString>{"Ee Nbr+", "Employee+", "Age+"}));
  EXPECT_EQ(grid.Columns(), (TGridColumns{grid.DesignColumns()[0], grid.DesignColumns()[1]}));
  // Stores the two columns left and marks AGE as removed, which is what the second grid below
  // picks up.
  ASSERT_TRUE(grid.SaveLayout(store));

  // The next start: AGE stays hidden.
  TZBGridRules again;
  // The same grid name, owner class and program path lead to the same registry key; with any of
  // them changed, this grid would not find the layout saved above.
  again.GridName = "Grid1";
  again.OwnerClassName = "TFormX";
  again.SetDataSet(ds.get());
  again.SetColumns(
      {{"EE_NBR", 6, "EE_NBR", false}, {"NAME", 20, "Employee", false}, {"AGE", 5, "AGE", true}});
  again.FormLoaded("/opt/quintara/bin/Quintara");
  ASSERT_TRUE(again.WindowCreated(store));
  EXPECT_EQ(again.Columns(), grid.Columns());

  // Without column entries the grid shows the dataset's fields: no storage.
  TZBGridRules fields;
  fields.SetDataSet(ds.get());
  fields.FormLoaded("/opt/quintara/bin/Quintara");
  // Returns true although there is nothing to load: having no storage is not a failure of this
  // step.
  ASSERT_TRUE(fields.WindowCreated(store));
  EXPECT_FALSE(fields.IniAttributes.Enabled);
  fields.ShowColumnChooser = [&](TColumnChooserModel& chooser) {
    EXPECT_EQ(chooser.Items().size(), 3u);
    if (chooser.Items().empty()) return false;  // nothing to uncheck: the check above failed
    chooser.Items()[0].Checked = false;
    return true;
  };
  ASSERT_TRUE(fields.ChooseColumns());
  // The choice turns the fields into column entries, with the field name as title and a width of 0
  // because no width was ever given.
  EXPECT_EQ(fields.Columns(), (TGridColumns{{"NAME", 0, "NAME", false}, {"AGE", 0, "AGE", false}}));
  grid.SetDataSet(nullptr);
  again.SetDataSet(nullptr);
  fields.SetDataSet(nullptr);
}

TEST(UiGridCommands, LocateDialog) {
  test::ScopedScriptedDialogs dialogs;
  Ref<TZBBasicClientDataSet> ds = RulesPeople();
  TZBGridRules grid;
  grid.SetDataSet(ds.get());
  // Covers both label rules: a tilde in a title becomes a space in the dialog, and an empty title
  // falls back to the field name.
  grid.SetColumns({{"NAME", 20, "Full~Name", false}, {"AGE", 5, "", false}});
  std::vector<AnsiString> labels;
  std::vector<int> found;
  // The searches run while the form is open and move the grid's dataset at once. Each result and
  // the record reached are pushed into found and compared after the form has closed.
  grid.ShowLocateForm = [&](TLocateFormModel& form) {
    labels = form.FieldLabels;
    EXPECT_EQ(form.FieldIndex, 0);
    EXPECT_EQ(form.Caption, "Locate Value");
    EXPECT_FALSE(form.OkAllowed());
    form.SearchValue = "ADA";
    found.push_back(form.Find(true));
    found.push_back(form.NextIsDefault);
    found.push_back(ds->FieldByName("EE_NBR")->AsInteger());
    found.push_back(form.Find(false));
    found.push_back(ds->FieldByName("EE_NBR")->AsInteger());
    found.push_back(form.Find(false));  // no third: the dataset stays
    found.push_back(form.NextIsDefault);
    found.push_back(ds->FieldByName("EE_NBR")->AsInteger());
    // "ol" stands inside "Cole", so the search needs a match at any place, and its lower-case
    // letters also match with case counting.
    form.MatchType = TLocateMatchType::PartialMatchAny;
    form.CaseSensitive = true;
    form.SearchValue = "ol";
    found.push_back(form.Find(true));
    found.push_back(ds->FieldByName("EE_NBR")->AsInteger());
    return true;  // OK is refused inside the grid
  };
  EXPECT_FALSE(grid.Locate("NAME"));
  EXPECT_EQ(labels, (std::vector<AnsiString>{"Full Name", "AGE"}));
  // In order: ADA finds record 2 and makes Next the default, Next finds 4, another Next finds
  // nothing, drops that default and stays on 4, and the new search for "ol" finds 3. The booleans
  // are stored as 1 and 0.
  EXPECT_EQ(found, (std::vector<int>{1, 1, 2, 1, 4, 0, 0, 4, 1, 3}));
  // Labels stay changed, visibility comes back; the search is kept for the next time.
  EXPECT_EQ(ds->FieldByName("NAME")->DisplayLabel, "Full~Name");
  // EE_NBR has no column and was not among the labels, yet the field is visible again once the
  // dialog has closed.
  EXPECT_TRUE(ds->FieldByName("EE_NBR")->Visible);
  EXPECT_EQ(grid.LocateDialog().SearchValue, "ol");
  EXPECT_EQ(grid.LocateDialog().MatchType, TLocateMatchType::PartialMatchAny);
  EXPECT_TRUE(grid.LocateDialog().CaseSensitive);
  // A search without a result raises no message box; the form learns of it only from the return
  // value.
  EXPECT_TRUE(dialogs->shown.empty());

  // Exact match; the field list without byte fields.
  TZBLocateDialog plain;
  auto other = Construct<TZBBasicClientDataSet>();
  other->FieldDefs().Add("CODE", TFieldType::ftString, 5);
  other->FieldDefs().Add("RAW", TFieldType::ftBytes, 4);
  other->FieldDefs().Add("VAR", TFieldType::ftVarBytes, 4);
  other->FieldDefs().Add("PIC", TFieldType::ftGraphic);
  other->FieldDefs().Add("NOTE", TFieldType::ftString, 5);
  other->CreateDataSet();
  other->AppendRecord({Variant("AB")});
  other->AppendRecord({Variant("ABC")});
  // A hidden field is still listed by default and drops out only once OnlyVisibleFields is set.
  other->FieldByName("NOTE")->Visible = false;
  plain.DataSet = other.get();
  EXPECT_EQ(plain.FieldLabels(), (std::vector<AnsiString>{"CODE", "NOTE"}));
  plain.OnlyVisibleFields = true;
  EXPECT_EQ(plain.FieldLabels(), (std::vector<AnsiString>{"CODE"}));
  // With case ignored "abc" matches "ABC" in record 2 but not the shorter "AB" in record 1, as an
  // exact match must cover the whole value. The next search differs only in its third argument,
  // which makes case count, and finds nothing.
  EXPECT_TRUE(plain.Find("CODE", "abc", false, TLocateMatchType::ExactMatch, true));
  EXPECT_EQ(other->RecNo(), 2);
  EXPECT_FALSE(plain.Find("CODE", "abc", true, TLocateMatchType::ExactMatch, true));
  // Outside the grid OK is allowed, so Execute can return true; in the form opened by the grid
  // OkAllowed() was false.
  plain.ShowForm = [](TLocateFormModel& form) { return form.OkAllowed(); };
  EXPECT_TRUE(plain.Execute());

  // Edited: the error box; no dataset open: the locate's own error and true.
  ds->Edit();
  EXPECT_FALSE(grid.Locate("NAME"));
  // Ends the edit, so that the next call is answered for the closed dataset and not for pending
  // changes.
  ds->Cancel();
  ds->Close();
  EXPECT_TRUE(grid.Locate("NAME"));
  EXPECT_EQ(dialogs->shown,
            (std::vector<std::string>{"message: You have to Post or Cancel your changes first",
                                      "message: DataSource does not reference an active DataSet"}));
  grid.SetDataSet(nullptr);
}

TEST(UiGridCommands, LookAndLifeCycle) {
  test::ScopedScriptedDialogs dialogs;
  Ref<TZBBasicClientDataSet> ds = RulesPeople();
  TZBGridRules grid;
  // A grid with no dataset at all draws its cells, whereas one attached to a closed dataset does
  // not, as the end of this test shows.
  EXPECT_TRUE(grid.DrawsCells());
  grid.SetDataSet(ds.get());
  grid.SetColumns({{"AGE", 5, "Age", false}, {"NAME", 20, "Name", false}});
  // The count goes in front of the hint, parted by a carriage return. Once the dataset is closed
  // the hint comes back unchanged.
  EXPECT_EQ(grid.Hint("Hello"), "Record Count: 4\rHello");
  grid.DataLinkActivated();  // the first column, ascending
  EXPECT_EQ(ds->IndexName(), "SORT");
  EXPECT_EQ(grid.SortImage("AGE"), kGridSortImageDown);
  // The sorted column's title ignores the colours passed in, here 1 and 2, and gets the yellow and
  // blue pair.
  EXPECT_EQ(grid.TitleColors("AGE", {1, 2}), (TGridTitleColors{kGridColorYellow, kGridColorBlue}));
  // The focus shade lowers each colour part by 0x20, from 0x60 to 0x40. With the second argument
  // false, or with FocusColorEnabled off, the colour is returned as it came.
  EXPECT_EQ(grid.CellBackground(0x00606060, true, true), 0x00404040);
  EXPECT_EQ(grid.CellBackground(0x00606060, false, true), 0x00606060);
  grid.FocusColorEnabled = false;
  EXPECT_EQ(grid.CellBackground(0x00606060, true, true), 0x00606060);
  // A click the engine cannot sort by: its error shown, the order kept.
  EXPECT_EQ(grid.TitleClick("NOPE", true), TGridTitleClick::Refused);
  EXPECT_EQ(dialogs->shown.size(), 1u);
  // The refused click leaves the earlier sort by AGE in force, so its image must not change.
  EXPECT_EQ(grid.SortImage("AGE"), kGridSortImageDown);
  grid.Sorting = false;
  // With sorting switched off a click on a real column is still answered, but with PackOnly in
  // place of Sorted.
  EXPECT_EQ(grid.TitleClick("NAME", false), TGridTitleClick::PackOnly);
  ds->Close();
  EXPECT_FALSE(grid.DrawsCells());
  EXPECT_EQ(grid.Hint("Hello"), "Hello");
  grid.SetDataSet(nullptr);
}

TEST(UiGridCommands, ExportWritesBesideAndRenames) {
  test::ScopedScriptedDialogs dialogs;
  testfiles::TempFolder temp{"qx-grid-export"};
  Ref<TZBBasicClientDataSet> ds = RulesPeople();
  TZBGridRules grid;
  grid.SetDataSet(ds.get());
  grid.SetColumns({{"NAME", 20, "Name", false}, {"AGE", 5, "Age", false}});
  // The export has to pass over all records, so the cursor is put on the last one to show that it
  // returns there and not to the first.
  ds->Last();
  // Queues the answer for the next dialog. The path has no extension, and the file is expected as
  // "people.slk", so the export adds it.
  dialogs->Answer(mrOk, temp.Path("people"));
  ASSERT_TRUE(grid.Export());
  ASSERT_EQ(dialogs->fileDialogs.size(), 1u);
  EXPECT_EQ(dialogs->fileDialogs[0].Filter, "SYLK files (*.slk)|*.slk");
  EXPECT_TRUE(dialogs->fileDialogs[0].OverwritePrompt);
  EXPECT_EQ(ds->FieldByName("EE_NBR")->AsInteger(), 4);  // back on its record
  // Row 1 holds the column titles and the records start at Y2, in dataset order. Text is quoted
  // and numbers are bare, and each line ends in a carriage return and line feed.
  EXPECT_EQ(testfiles::ReadFile(temp.Path("people.slk")),
            "ID;PQuintara\r\n"
            "C;Y1;X1;K\"Name\"\r\nC;Y1;X2;K\"Age\"\r\n"
            "C;Y2;X1;K\"baker\"\r\nC;Y2;X2;K40\r\n"
            "C;Y3;X1;K\"Adams\"\r\nC;Y3;X2;K30\r\n"
            "C;Y4;X1;K\"Cole\"\r\nC;Y4;X2;K30\r\n"
            "C;Y5;X1;K\"adams\"\r\nC;Y5;X2;K50\r\n"
            "E\r\n");

  // A failed export shows its error and leaves no file behind.
  dialogs->Answer(mrOk, temp.Path("missing/people.slk"));
  EXPECT_FALSE(grid.Export());
  ASSERT_EQ(dialogs->shown.size(), 3u);
  // rfind with position 0 tests for a beginning, so whatever follows the path in the message is
  // left open.
  EXPECT_EQ(dialogs->shown[2].rfind(
                "message: Cannot write the file " + temp.Path("missing/people.slk"), 0),
            0u)
      << dialogs->shown[2];
  // Cancelled: nothing.
  EXPECT_FALSE(grid.Export());
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(temp.Dir())) {
    (void)e;
    ++files;
  }
  // The one entry is people.slk from the first export. A leftover from writing beside the target
  // or from the failed attempt would raise the count.
  EXPECT_EQ(files, 1u);
  grid.SetDataSet(nullptr);
}

}  // namespace
}  // namespace zb
