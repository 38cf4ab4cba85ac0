// Sorting the data grid: the sort cycle as a table, the "SORT" index over a client
// dataset (three clicks, Ctrl, master fields, blob and edit refusals), the initial sort,
// and the title's images, colours, completion and hint.

#include <gtest/gtest.h>

#include "classlib/dataset/basic_client_dataset.h"
#include "classlib/ui/grid_columns.h"
#include "classlib/ui/grid_sort.h"
#include "support/classlib/scripted_dialogs.h"

namespace zb {
namespace {

// Exercises grid sorting from plain list arithmetic up to live datasets. The table test feeds
// semicolon-separated name lists to GridSortCycle, while the later tests send clicks through a
// TGridSortState, which turns the lists into a "SORT" index on the dataset and remembers the index
// fields in force before sorting. Results are read back from the dataset itself: its index
// definitions, its current index and the record order that SortOrder collects. One state object
// has to live through a run of clicks, because the saved order belongs to it. The closing tests
// cover title colours, hints and the tab-separated column entries.
struct SortCycleCase {
  // a and d are the ascending and descending lists before the click, m the master fields and f the
  // clicked column; a2 and d2 are the two lists expected afterwards.
  const char* a;
  const char* d;
  const char* m;
  const char* f;
  bool ctrl;
  const char* a2;
  const char* d2;
};

TEST(UiGridSort, CycleTable) {
  // A name that changes direction goes to the end of the other list: with "Y" ascending and "X"
  // descending, Ctrl on Y gives descending "X;Y", not "Y;X". With master fields, the third click
  // returns to "M1;M2" rather than to an empty list.
  const SortCycleCase cases[] = {
      // Plain clicks: ascending, descending, the master order.
      {"", "", "", "X", false, "X", ""},
      {"X", "", "", "X", false, "", "X"},
      {"", "X", "", "X", false, "", ""},
      // A plain click on another column drops the rest.
      {"X;Y", "Z", "", "W", false, "W", ""},
      // Ctrl adds in click order, turns an ascending column descending, then drops it.
      {"X", "", "", "Y", true, "X;Y", ""},
      {"X;Y", "", "", "X", true, "Y", "X"},
      {"Y", "X", "", "X", true, "Y", ""},
      {"Y", "X", "", "Y", true, "", "X;Y"},
      // Master fields come first.
      {"", "", "M1;M2", "X", false, "M1;M2;X", ""},
      {"M1;M2;X", "", "M1;M2", "X", false, "M1;M2", "X"},
      {"M1;M2", "X", "M1;M2", "X", false, "M1;M2", ""},
      // Whole names: XY is not X.
      {"XY", "", "", "X", false, "X", ""},
      {"XY;X", "", "", "X", true, "XY", "X"},
      {"X", "XY", "", "X", true, "", "XY;X"},
  };
  for (const SortCycleCase& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " | " + c.d + " | " + c.m + " | " + c.f +
                 (c.ctrl ? " ctrl" : ""));
    const TGridSortLists next = GridSortCycle({c.a, c.d}, c.m, c.f, c.ctrl);
    EXPECT_EQ(next.Ascending, c.a2);
    EXPECT_EQ(next.Descending, c.d2);
  }
}

// Removal has to take one separator along with the name, whether the name stands first, in the
// middle or last, so that no empty entry is left behind. Removing an absent name changes nothing.
TEST(UiGridSort, ListRemovalCutsAt255) {
  EXPECT_EQ(SortListRemove("A;B;C", "B"), "A;C");
  EXPECT_EQ(SortListRemove("A;B;C", "A"), "B;C");
  EXPECT_EQ(SortListRemove("A;B;C", "C"), "A;B");
  // Only the whole name B matches; the B inside AB stays.
  EXPECT_EQ(SortListRemove("AB;B", "B"), "AB");
  EXPECT_EQ(SortListRemove("A", "B"), "A");
  // The tail is 250 + 1 + 20 = 271 characters, so it is still too long once "X;" is gone. The cut
  // at 255 keeps the 250 L, the semicolon and only 4 of the 20 M: the limit counts characters and
  // can split a name.
  const AnsiString tail = AnsiString(250, 'L') + ";" + AnsiString(20, 'M');
  EXPECT_EQ(SortListRemove("X;" + tail, "X"), tail.substr(0, 255));
  // Appending a name already in the list leaves it as it was, so a column cannot enter the index
  // twice.
  EXPECT_EQ(SortListAppend("A;B", "B"), "A;B");
  EXPECT_EQ(SortListAppend("", "B"), "B");
}

// EE_NBR, NAME (mixed case), AGE, HIRED (date), PHOTO (blob); named EE.
Ref<TZBBasicClientDataSet> SortPeople() {
  auto ds = Construct<TZBBasicClientDataSet>();
  ds->SetName("EE");
  ds->FieldDefs().Add("EE_NBR", TFieldType::ftInteger);
  ds->FieldDefs().Add("NAME", TFieldType::ftString, 20);
  ds->FieldDefs().Add("AGE", TFieldType::ftInteger);
  ds->FieldDefs().Add("HIRED", TFieldType::ftDate);
  ds->FieldDefs().Add("PHOTO", TFieldType::ftBlob);
  ds->CreateDataSet();
  // The rows hold deliberate ties: Adams and adams differ only in case, and records 2 and 3 share
  // the age 30. The expected orders below depend on them, so changing a value here means working
  // those strings out again.
  ds->AppendRecord(
      {Variant(1), Variant("baker"), Variant(40), Variant::Date(40000), Variant::Null()});
  ds->AppendRecord(
      {Variant(2), Variant("Adams"), Variant(30), Variant::Date(42000), Variant::Null()});
  ds->AppendRecord(
      {Variant(3), Variant("Cole"), Variant(30), Variant::Date(41000), Variant::Null()});
  ds->AppendRecord(
      {Variant(4), Variant("adams"), Variant(50), Variant::Date(39000), Variant::Null()});
  // This is the order that a third click must bring back, and the value the sort state is expected
  // to save.
  ds->SetIndexFieldNames("EE_NBR");
  ds->First();
  return ds;
}

// Walks the dataset in its current order and joins the record numbers, "2413" meaning 2, 4, 1, 3;
// this is unambiguous only while the numbers have one digit. The walk leaves the cursor at the
// end, so checks on the current record must come before the call.
std::string SortOrder(TzbMemTable& ds) {
  std::string out;
  for (ds.First(); !ds.Eof(); ds.Next()) out += ds.FieldByName("EE_NBR")->AsString();
  return out;
}

TEST(UiGridSort, ThreePlainClicksCycleAndRestore) {
  Ref<TZBBasicClientDataSet> ds = SortPeople();
  TGridSortState state;
  EXPECT_EQ(state.TitleClick(ds.get(), "NAME", false), TGridTitleClick::Sorted);
  EXPECT_EQ(ds->IndexName(), "SORT");
  EXPECT_EQ(state.SavedIndexFieldNames(), "EE_NBR");
  // Case ignored; equal names keep their storage order.
  EXPECT_EQ(SortOrder(*ds), "2413");
  EXPECT_EQ(GridSortImage(ds.get(), "NAME"), kGridSortImageDown);

  EXPECT_EQ(state.TitleClick(ds.get(), "NAME", false), TGridTitleClick::Sorted);
  const TzbIndexDef* def = ds->IndexDefs().Find("SORT");
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->Fields, "NAME");
  // A single descending column is expressed by the option for the whole index, not through
  // DescFields.
  EXPECT_EQ(def->Options, ixDescending | ixCaseInsensitive);
  // Cole, baker, then the two Adams. The tie still reads 2 before 4, so descending order does not
  // reverse equal keys.
  EXPECT_EQ(SortOrder(*ds), "3124");
  EXPECT_EQ(GridSortImage(ds.get(), "NAME"), kGridSortImageUp);

  EXPECT_EQ(state.TitleClick(ds.get(), "NAME", false), TGridTitleClick::Sorted);
  EXPECT_EQ(ds->IndexDefs().Find("SORT"), nullptr);
  // Both the definition and the built index must be gone; checking the definition alone would miss
  // an index still held by the engine.
  EXPECT_FALSE(ds->HasLiveIndex("SORT"));
  EXPECT_EQ(ds->IndexName(), "");
  EXPECT_EQ(ds->IndexFieldNames(), "EE_NBR");
  EXPECT_FALSE(state.HasSaved());
  EXPECT_EQ(SortOrder(*ds), "1234");
  EXPECT_EQ(GridSortImage(ds.get(), "NAME"), -1);
}

TEST(UiGridSort, CtrlClicksBuildOneIndex) {
  Ref<TZBBasicClientDataSet> ds = SortPeople();
  TGridSortState state;
  state.TitleClick(ds.get(), "AGE", false);
  state.TitleClick(ds.get(), "NAME", true);
  const TzbIndexDef* def = ds->IndexDefs().Find("SORT");
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->Fields, "AGE;NAME");
  EXPECT_EQ(def->DescFields, "");
  // Age 30 comes first, where NAME puts Adams (2) before Cole (3); then baker at 40 and adams at
  // 50.
  EXPECT_EQ(SortOrder(*ds), "2314");

  // Ctrl on the first again: descending, after the ascending ones.
  state.TitleClick(ds.get(), "AGE", true);
  // Fetched again because the click changes the index, and the earlier pointer may no longer be
  // valid.
  def = ds->IndexDefs().Find("SORT");
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->Fields, "NAME;AGE");
  // With mixed directions the descending column is named in DescFields and ixDescending stays out
  // of the options, since that would turn NAME round as well.
  EXPECT_EQ(def->DescFields, "AGE");
  EXPECT_EQ(def->Options, ixCaseInsensitive);
  // The two Adams tie on NAME, so the descending AGE decides: 50 (record 4) before 30 (record 2).
  EXPECT_EQ(SortOrder(*ds), "4213");
  EXPECT_EQ(GridSortImage(ds.get(), "AGE"), kGridSortImageUp);
  EXPECT_EQ(GridSortImage(ds.get(), "NAME"), kGridSortImageDown);
  EXPECT_EQ(GridSortImage(ds.get(), "HIRED"), -1);
}

TEST(UiGridSort, MasterFieldsFirst) {
  auto master = Construct<TZBBasicClientDataSet>();
  master->FieldDefs().Add("AGE", TFieldType::ftInteger);
  master->CreateDataSet();
  // The only master record has age 30, so the linked detail shows just records 2 and 3.
  master->AppendRecord({Variant(30)});
  Ref<TZBBasicClientDataSet> ds = SortPeople();
  ds->SetMasterSource(master.get());
  ds->SetMasterFields("AGE", "AGE");
  TGridSortState state;
  state.TitleClick(ds.get(), "NAME", false);
  const TzbIndexDef* def = ds->IndexDefs().Find("SORT");
  ASSERT_NE(def, nullptr);
  // AGE leads the index although only NAME was clicked. The second click turns NAME alone and
  // leaves the master field ascending.
  EXPECT_EQ(def->Fields, "AGE;NAME");
  EXPECT_EQ(SortOrder(*ds), "23");
  state.TitleClick(ds.get(), "NAME", false);
  def = ds->IndexDefs().Find("SORT");
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->Fields, "AGE;NAME");
  EXPECT_EQ(def->DescFields, "NAME");
  EXPECT_EQ(SortOrder(*ds), "32");
  ds->SetMasterSource(nullptr);
}

TEST(UiGridSort, RefusalsAndOtherDataSets) {
  // Captures the messages, so the refusal can be checked without a dialog on screen.
  test::ScopedScriptedDialogs dialogs;
  Ref<TZBBasicClientDataSet> ds = SortPeople();
  TGridSortState state;
  // A blob column is passed over silently: no index, no saved order and no message, as the count
  // of one after the next click confirms.
  EXPECT_EQ(state.TitleClick(ds.get(), "PHOTO", false), TGridTitleClick::Ignored);
  EXPECT_EQ(ds->IndexDefs().Find("SORT"), nullptr);
  EXPECT_FALSE(state.HasSaved());

  ds->Edit();
  EXPECT_EQ(state.TitleClick(ds.get(), "NAME", false), TGridTitleClick::Refused);
  // The refusal must leave the pending edit open, neither posted nor cancelled.
  EXPECT_EQ(ds->State(), TDataSetState::dsEdit);
  EXPECT_EQ(ds->IndexDefs().Find("SORT"), nullptr);
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0], "message: You have to Post or Cancel your changes first");
  ds->Cancel();

  // An index the engine cannot build: the order before the click comes back.
  state.TitleClick(ds.get(), "NAME", false);
  // Ctrl adds NOPE to the existing NAME sort, and no such field exists. The exception reaches the
  // caller, but only after the previous index has been put back.
  EXPECT_THROW(state.TitleClick(ds.get(), "NOPE", true), EDatabaseError);
  ASSERT_NE(ds->IndexDefs().Find("SORT"), nullptr);
  EXPECT_EQ(ds->IndexDefs().Find("SORT")->Fields, "NAME");
  EXPECT_EQ(ds->IndexName(), "SORT");
  EXPECT_EQ(SortOrder(*ds), "2413");
  // The failed click must not replace the saved order, or a later third click could not return to
  // EE_NBR.
  EXPECT_EQ(state.SavedIndexFieldNames(), "EE_NBR");
  // The controls must be enabled again on the exception path too, otherwise the grid would stay
  // frozen.
  EXPECT_FALSE(ds->ControlsDisabled());

  // A dataset of another class gets no index; the click reports PackOnly, and so does a null
  // dataset.
  auto plain = Construct<TZBKbmMemDataSet>();
  plain->FieldDefs().Add("NAME", TFieldType::ftString, 10);
  plain->CreateDataSet();
  EXPECT_EQ(state.TitleClick(plain.get(), "NAME", false), TGridTitleClick::PackOnly);
  EXPECT_EQ(state.TitleClick(nullptr, "NAME", false), TGridTitleClick::PackOnly);
  EXPECT_EQ(plain->IndexDefs().Find("SORT"), nullptr);
}

TEST(UiGridSort, InitialSort) {
  {
    SCOPED_TRACE("\"-\": none");
    Ref<TZBBasicClientDataSet> ds = SortPeople();
    TGridSortState state;
    EXPECT_FALSE(GridInitialSort(state, ds.get(), "-", "NAME"));
    EXPECT_EQ(ds->IndexFieldNames(), "EE_NBR");
  }
  {
    SCOPED_TRACE("empty DefaultSort, a date first column: descending");
    Ref<TZBBasicClientDataSet> ds = SortPeople();
    // Starts on the last record, so RecNo 1 below proves that the initial sort moved the cursor.
    ds->Last();
    TGridSortState state;
    EXPECT_TRUE(GridInitialSort(state, ds.get(), "", "HIRED"));
    EXPECT_EQ(ds->IndexName(), "SORT");
    EXPECT_EQ(ds->IndexDefs().Find("SORT")->Options, ixDescending | ixCaseInsensitive);
    EXPECT_EQ(ds->RecNo(), 1);
    EXPECT_EQ(ds->FieldByName("EE_NBR")->AsInteger(), 2);
    // Latest date first: 42000, 41000, 40000, 39000.
    EXPECT_EQ(SortOrder(*ds), "2314");
    // Sorted already: nothing more.
    EXPECT_FALSE(GridInitialSort(state, ds.get(), "", "HIRED"));
  }
  {
    SCOPED_TRACE("empty DefaultSort, no columns: the first visible field, ascending");
    Ref<TZBBasicClientDataSet> ds = SortPeople();
    // Hiding EE_NBR makes NAME the first visible field.
    ds->FieldByName("EE_NBR")->Visible = false;
    TGridSortState state;
    EXPECT_TRUE(GridInitialSort(state, ds.get(), "", ""));
    EXPECT_EQ(ds->IndexDefs().Find("SORT")->Fields, "NAME");
    EXPECT_EQ(SortOrder(*ds), "2413");
  }
  {
    SCOPED_TRACE("DefaultSort given");
    Ref<TZBBasicClientDataSet> ds = SortPeople();
    TGridSortState state;
    // A given DefaultSort wins over the first column: HIRED is ignored and AGE;NAME is ascending.
    EXPECT_TRUE(GridInitialSort(state, ds.get(), "AGE;NAME", "HIRED"));
    EXPECT_EQ(ds->IndexName(), "SORT");
    EXPECT_EQ(ds->IndexDefs().Find("SORT")->Fields, "AGE;NAME");
    EXPECT_EQ(SortOrder(*ds), "2314");
  }
  {
    SCOPED_TRACE("an existing SORT not current: made current, back on the same EE_NBR");
    Ref<TZBBasicClientDataSet> ds = SortPeople();
    ds->AddIndex("SORT", "NAME", ixCaseInsensitive, "", "", 0);
    // Cole is third by number but fourth by name (2, 4, 1, 3), so RecNo 4 with EE_NBR 3 shows that
    // the record was found again, not just the position kept. The existing index also wins over
    // the DefaultSort "AGE".
    ds->Locate("EE_NBR", Variant(3), 0);
    TGridSortState state;
    EXPECT_TRUE(GridInitialSort(state, ds.get(), "AGE", "HIRED"));
    EXPECT_EQ(ds->IndexName(), "SORT");
    EXPECT_EQ(ds->IndexDefs().Find("SORT")->Fields, "NAME");
    EXPECT_EQ(ds->FieldByName("EE_NBR")->AsInteger(), 3);
    EXPECT_EQ(ds->RecNo(), 4);
  }
  {
    SCOPED_TRACE("an existing SORT, no NAME_NBR field: the first record");
    Ref<TZBBasicClientDataSet> ds = SortPeople();
    // The key field is looked up as the dataset name plus _NBR. OTHER_NBR does not exist, so the
    // record cannot be found again and the cursor goes to the first one.
    ds->SetName("OTHER");
    ds->AddIndex("SORT", "NAME", ixCaseInsensitive, "", "", 0);
    ds->Last();
    TGridSortState state;
    EXPECT_TRUE(GridInitialSort(state, ds.get(), "", "HIRED"));
    EXPECT_EQ(ds->RecNo(), 1);
    EXPECT_EQ(ds->FieldByName("EE_NBR")->AsInteger(), 2);
  }
}

// Answers only index 13 with a colour and gives black otherwise, so the expected 0x00804020 can
// come only from a lookup of that index.
TColor SortTestHighlight(int32_t index) { return index == 13 ? 0x00402010 : 0; }

TEST(UiGridSort, TitleColoursFocusColourAndHint) {
  auto ds = Construct<TZBBasicClientDataSet>();
  ds->AddField("NAME", TFieldType::ftString, 10);
  ds->AddField("AGE", TFieldType::ftInteger);
  // A calculated field, which gets the darkened title once the dataset is open.
  ds->AddField("DOUBLED", TFieldType::ftInteger, 0, TFieldKind::fkCalculated);
  const TGridTitleColors normal{0x00C0C0C0, 0x00000000};
  EXPECT_EQ(GridTitleColors(ds.get(), true, "DOUBLED", normal), normal);  // closed
  ds->CreateDataSet();
  ds->AppendRecord({Variant("A"), Variant(1)});
  ds->AppendRecord({Variant("B"), Variant(2)});
  ds->AppendRecord({Variant("C"), Variant(3)});
  TGridSortState state;
  state.TitleClick(ds.get(), "AGE", false);

  // 0xC0 * 5 / 6 = 0xA0 in each channel.
  EXPECT_EQ(GridTitleColors(ds.get(), true, "DOUBLED", normal),
            (TGridTitleColors{0x00A0A0A0, 0x00000000}));
  EXPECT_EQ(GridTitleColors(ds.get(), true, "AGE", normal),
            (TGridTitleColors{0x0000FFFF, 0x00FF0000}));  // blue on yellow
  EXPECT_EQ(GridTitleColors(ds.get(), true, "NAME", normal), normal);
  // With the flag false even the sorted column keeps its normal colours.
  EXPECT_EQ(GridTitleColors(ds.get(), false, "AGE", normal), normal);

  // 0x80 * 4 / 6 = 0x55; the highlight colour doubled channel by channel.
  EXPECT_EQ(GridFocusColor(0x00808080), 0x00555555);
  SetSystemColorResolver(&SortTestHighlight);
  EXPECT_EQ(GridFocusColor(kGridColorHighlight), 0x00804020);
  // The resolver is global, so it is reset here to keep it from reaching later tests.
  SetSystemColorResolver(nullptr);

  EXPECT_EQ(GridHint(ds.get(), true, ""), "Record Count: 3");
  // A hint of blanks counts as empty: no separator and no second line.
  EXPECT_EQ(GridHint(ds.get(), true, "  "), "Record Count: 3");
  EXPECT_EQ(GridHint(ds.get(), true, "Double-click to open"),
            "Record Count: 3\rDouble-click to open");
  EXPECT_EQ(GridHint(ds.get(), false, "Own"), "Own");
  ds->Close();
  // A closed dataset has no count to show, so the grid's own hint stands alone.
  EXPECT_EQ(GridHint(ds.get(), true, "Own"), "Own");
}

TEST(UiGridColumns, TitlesEntriesAndFieldList) {
  // An underscore becomes a space and starts a new capital, while other letters go to lower case.
  // Two underscores give two spaces, but an underscore followed by a space gives just one. The
  // last pair shows that bytes above 0x7F change case as well.
  const std::pair<const char*, const char*> titles[] = {
      {"CUSTOMER_NUMBER", "Customer Number"},
      {"TYPE", "Type"},
      {"EE_ FIRST_name", "Ee First Name"},
      {"A__B", "A  B"},
      {"_X", " X"},
      {"\xe9T\xc9", "\xc9t\xe9"},
  };
  for (const auto& [in, out] : titles) EXPECT_EQ(MakeColumnTitle(in), out) << in;
  EXPECT_EQ(MakeColumnTitle(AnsiString(300, 'W')).size(), 255u);

  // TYPE is rewritten although it matches only the end of EE_TYPE, while "name" is kept although
  // it differs from its field only in case.
  TGridColumns columns = {{"CUSTOMER_NUMBER", 10, "CUSTOMER_NUMBER", false},
                          {"EE_TYPE", 4, "TYPE", false},
                          {"NAME", 20, "name", false},
                          {"CITY", 20, "Town", true}};
  CompleteColumnTitles(columns);
  EXPECT_EQ(columns[0].Title, "Customer Number");
  EXPECT_EQ(columns[1].Title, "Type");
  EXPECT_EQ(columns[2].Title, "name");
  EXPECT_EQ(columns[3].Title, "Town");

  EXPECT_EQ(FormatGridColumnEntry(columns[3]), "CITY\t20\tTown\tT");
  // A width of 0 is written as an empty item, so the tabs keep their places.
  EXPECT_EQ(FormatGridColumnEntry({"X", 0, "Ex", false}), "X\t\tEx\tF");
  EXPECT_EQ(ParseGridColumnEntry("CITY\t20\tTown\tT"), columns[3]);
  // A width that is not a number reads as 0, and a missing last item reads as false.
  EXPECT_EQ(ParseGridColumnEntry("CITY\tabc\tTown"), (TGridColumn{"CITY", 0, "Town", false}));
  // Items count from 0, so index 2 lies past the end of two items and yields an empty string
  // instead of failing.
  EXPECT_EQ(GridEntryItem("A\tB", 2), "");

  auto ds = Construct<TZBBasicClientDataSet>();
  ds->AddField("NAME", TFieldType::ftString, 10)->DisplayLabel = "Full name";
  ds->AddField("AGE", TFieldType::ftInteger);
  // The entries come from the field objects, without the dataset being opened. The string size 10
  // is not taken as a width, and AGE, which was given no label, uses its field name as the title.
  EXPECT_EQ(DataSetFieldEntries(*ds), (std::vector<AnsiString>{"NAME\t\tFull name", "AGE\t\tAGE"}));
  EXPECT_EQ(DataSetFieldColumns(*ds)[0], (TGridColumn{"NAME", 0, "Full name", false}));
}

}  // namespace
}  // namespace zb
