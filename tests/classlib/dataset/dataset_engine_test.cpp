#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "classlib/dataset/filter_expr.h"
#include "classlib/dataset/kbm_mem_dataset.h"
#include "classlib/dataset/table_stream.h"
#include "classlib/lookup_tables.h"

using namespace zb;

namespace {

// NAME, N, AMT, D (date), FLAG: a small table used by most cases.
Ref<TZBKbmMemDataSet> People() {
  auto ds = Construct<TZBKbmMemDataSet>();
  auto& d = ds->FieldDefs();
  d.Add("NAME", TFieldType::ftString, 20);
  d.Add("N", TFieldType::ftInteger);
  d.Add("AMT", TFieldType::ftFloat);
  d.Add("D", TFieldType::ftDate);
  d.Add("FLAG", TFieldType::ftBoolean);
  ds->CreateDataSet();
  // 2020-01-01 is day 43831.
  ds->AppendRecord(
      {Variant("smith"), Variant(3), Variant(10.5), Variant::Date(43831), Variant(true)});
  ds->AppendRecord(
      {Variant("Adams"), Variant(1), Variant(-2.0), Variant::Date(43832), Variant(false)});
  ds->AppendRecord({Variant("SMYTHE"), Variant(2), Variant(7.0), Variant::Null(), Variant(true)});
  ds->AppendRecord(
      {Variant("baker"), Variant(3), Variant::Null(), Variant::Date(43830), Variant(false)});
  ds->AppendRecord(
      {Variant("O'Hara"), Variant(1), Variant(0.0), Variant::Date(43831), Variant(true)});
  return ds;
}

std::string Names(TzbMemTable& ds) {
  std::string out;
  int64_t bm = ds.GetBookmark();
  for (ds.First(); !ds.Eof(); ds.Next())
    out += (out.empty() ? "" : ",") + ds.FieldByName("NAME")->AsString();
  if (bm >= 0 && ds.BookmarkValid(bm)) ds.GotoBookmark(bm);
  return out;
}

// Sets the integer field of the row with this NAME, in one edit.
void SetByName(TZBKbmMemDataSet& ds, const char* name, const char* field, int value) {
  ASSERT_TRUE(ds.Locate("NAME", Variant(name), 0)) << name;
  ds.Edit();
  ds.FieldByName(field)->SetAsInteger(value);
  ds.Post();
}

void DeleteByName(TZBKbmMemDataSet& ds, const char* name) {
  ASSERT_TRUE(ds.Locate("NAME", Variant(name), 0)) << name;
  ds.Delete();
}

// A block-read visit of every stored record that runs write on each: its field writes
// change the stored record in place.
void WriteInVisit(TZBKbmMemDataSet& ds, const std::function<void()>& write) {
  ds.ForEachRecord(
      false, false, true, false, [&](void*, int32_t, int32_t, int32_t) { write(); }, nullptr);
}

TEST(DataSetEngine, IndexOrders) {
  struct Case {
    const char* fields;
    TIndexOptions options;
    const char* desc;
    const char* caseIns;
    const char* expected;
  } cases[] = {
      {"NAME", 0, "", "", "Adams,O'Hara,SMYTHE,baker,smith"},
      {"NAME", ixCaseInsensitive, "", "", "Adams,baker,O'Hara,smith,SMYTHE"},
      {"NAME", ixDescending | ixCaseInsensitive, "", "", "SMYTHE,smith,O'Hara,baker,Adams"},
      {"N;NAME", 0, "", "NAME", "Adams,O'Hara,SMYTHE,baker,smith"},
      {"N;NAME", 0, "N", "", "baker,smith,SMYTHE,Adams,O'Hara"},
      {"AMT", 0, "", "", "baker,Adams,O'Hara,SMYTHE,smith"},  // null first
      {"D;N", 0, "D", "", "Adams,O'Hara,smith,baker,SMYTHE"},
      {"FLAG", 0, "NAME", "", "baker,Adams,smith,SMYTHE,O'Hara"},  // descending field joins the key
      // Descending names in any case, once each, the key's own among them.
      {"FLAG", 0, "NAME;flag;name", "", "smith,SMYTHE,O'Hara,baker,Adams"},
  };
  auto ds = People();
  int i = 0;
  for (const auto& c : cases) {
    AnsiString name = "IX" + std::to_string(i++);
    ds->AddIndex(name, c.fields, c.options, c.desc, c.caseIns, 0);
    ds->SetIndexName(name);
    EXPECT_EQ(Names(*ds), c.expected) << c.fields << " / " << c.desc;
  }
}

TEST(DataSetEngine, Filters) {
  struct Case {
    const char* filter;
    const char* expected;
  } cases[] = {
      {"N = 3", "smith,baker"},
      {"N=1 or AMT > 8", "smith,Adams,O'Hara"},
      {"NAME = 'SM%'", "SMYTHE"},
      {"NAME = '%E'", "SMYTHE"},
      {"NAME = '*i*'", "smith"},
      {"UPPER(NAME) like 'SM%'", "smith,SMYTHE"},
      {"NAME like '_m%'", "smith"},
      {"NAME = 'O''Hara'", "O'Hara"},
      {"AMT is null", "baker"},
      {"not (AMT is null) and AMT <= 0", "Adams,O'Hara"},
      {"D >= '01/01/2020'", "smith,Adams,O'Hara"},
      {"D = '2020-01-02'", "Adams"},
      {"FLAG = True", "smith,SMYTHE,O'Hara"},
      {"FLAG=1", "smith,SMYTHE,O'Hara"},
      {"(N in (1, 2)) and NAME <> 'Adams'", "SMYTHE,O'Hara"},
      {"0=0", "smith,Adams,SMYTHE,baker,O'Hara"},
      {"1=0", ""},
      {"N * 2 + 1 = 7", "smith,baker"},
      {"[NAME] = \"baker\"", "baker"},
      {"N = '3'", "smith,baker"},
  };
  for (const auto& c : cases) {
    auto ds = People();
    ds->SetFilter(c.filter);
    ds->SetFiltered(true);
    EXPECT_EQ(Names(*ds), c.expected) << c.filter;
    EXPECT_EQ(
        ds->RecordCount(),
        static_cast<int32_t>(
            c.expected[0] ? std::count(c.expected, c.expected + strlen(c.expected), ',') + 1 : 0));
  }
  auto ds = People();
  ds->SetFilterOptions(foCaseInsensitive);
  ds->SetFilter("NAME = 'SMITH'");
  ds->SetFiltered(true);
  EXPECT_EQ(Names(*ds), "smith");
  EXPECT_EQ(ds->Filter(), "NAME = 'SMITH'");
  ds->SetFilter("NAME = 'SM%'");
  EXPECT_EQ(ds->Filter(), "NAME = 'SM*'");
  for (const char* bad : {"NAME = ", "NOPE = 1", "(N = 1", "N = 'x"}) {
    EXPECT_THROW(ds->SetFilter(bad), Exception) << bad;
    EXPECT_EQ(ds->Filter(), "NAME = 'SM*'");
  }
}

// A filter that does not read names the token where reading stopped, at its position
// (counted from 1).
TEST(DataSetEngine, FilterErrorsNameTheUnexpectedToken) {
  const struct {
    const char* filter;
    const char* message;
  } cases[] = {
      {"N = 1)", "Filter expression error at position 6: unexpected ')'"},
      {"N = 1 (2)", "Filter expression error at position 7: unexpected '('"},
      {"N = 1, 2", "Filter expression error at position 6: unexpected ','"},
      {"N = ,1", "Filter expression error at position 5: unexpected ','"},
  };
  for (const auto& c : cases) {
    auto ds = People();
    ds->SetFiltered(true);
    try {
      ds->SetFilter(c.filter);
      ADD_FAILURE() << c.filter;
    } catch (const EFilterError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.filter;
    }
  }
}

// Integer + - * and negation stay exact while the result fits 64 bits and go on in floating
// point beyond (as / does): an overflow never wraps into a wrong match. N is 3, 1, 2, 3, 1.
TEST(DataSetEngine, FilterIntegerArithmeticOverflowsIntoFloatingPoint) {
  const struct {
    const char* filter;
    const char* expected;
  } cases[] = {
      {"9223372036854775807+1 < 0", ""},  // would wrap to the lowest integer
      {"-9223372036854775807 - 2 < 0", "smith,Adams,SMYTHE,baker,O'Hara"},
      {"-(-9223372036854775807-1) > 0", "smith,Adams,SMYTHE,baker,O'Hara"},
      {"N*9223372036854775807 = -2", ""},  // 2 * (2^63 - 1) would wrap to -2
      {"N*9223372036854775807 > 10000000000000000000", "smith,SMYTHE,baker"},
      // Exact where the result fits, beyond the precision of a double.
      {"N + 9223372036854775804 = 9223372036854775807", "smith,baker"},
      {"N * 3074457345618258602 = 9223372036854775806", "smith,baker"},
      {"9007199254740993 - 1 = 9007199254740992", "smith,Adams,SMYTHE,baker,O'Hara"},
  };
  for (const auto& c : cases) {
    auto ds = People();
    ds->SetFilter(c.filter);
    ds->SetFiltered(true);
    EXPECT_EQ(Names(*ds), c.expected) << c.filter;
  }
}

TEST(DataSetEngine, ARangeOnTheLeadingIndexFields) {
  auto ds = People();
  EXPECT_THROW(ds->SetRange({Variant(1)}, {Variant(1)}), EDatabaseError);
  ds->SetIndexFieldNames("N;NAME");
  struct Case {
    std::vector<Variant> low, high;
    const char* names;
  } cases[] = {
      {{Variant(1)}, {Variant(1)}, "Adams,O'Hara"},
      {{Variant(2)}, {Variant(3)}, "SMYTHE,baker,smith"},
      {{Variant(3), Variant("baker")}, {Variant(3), Variant("baker")}, "baker"},
      {{Variant(4)}, {Variant(9)}, ""},
      {{Variant::Null()}, {Variant(1)}, "Adams,O'Hara"},
  };
  for (const Case& c : cases) {
    ds->SetRange(c.low, c.high);
    EXPECT_TRUE(ds->RangeActive());
    EXPECT_EQ(Names(*ds), c.names) << c.names;
  }
  // The range and a filter both apply; records posted into or out of the range follow it.
  ds->SetRange({Variant(3)}, {Variant(3)});
  ds->SetFilter("NAME <> 'smith'");
  ds->SetFiltered(true);
  EXPECT_EQ(Names(*ds), "baker");
  ds->SetFiltered(false);
  ds->AppendRecord({Variant("cole"), Variant(3), Variant(1.0), Variant::Null(), Variant(true)});
  EXPECT_EQ(Names(*ds), "baker,cole,smith");
  ASSERT_TRUE(ds->Locate("NAME", Variant("smith"), 0));
  ds->Edit();
  ds->FieldByName("N")->SetAsInteger(1);
  ds->Post();
  EXPECT_EQ(Names(*ds), "baker,cole");
  ds->CancelRange();
  EXPECT_FALSE(ds->RangeActive());
  EXPECT_EQ(Names(*ds), "Adams,O'Hara,smith,SMYTHE,baker,cole");
  ds->SetRange({Variant(2)}, {Variant(2)});
  ds->SetIndexFieldNames("NAME");
  EXPECT_FALSE(ds->RangeActive()) << "a new index drops the range";
  EXPECT_EQ(Names(*ds), "Adams,O'Hara,SMYTHE,baker,cole,smith");
}

TEST(DataSetEngine, TemporaryIndexesGoAtClosing) {
  auto ds = People();
  ds->SetIndexFieldNames("N;NAME");
  EXPECT_TRUE(ds->HasLiveIndex("xxxxxxxNNAME"));
  EXPECT_EQ(Names(*ds), "Adams,O'Hara,SMYTHE,baker,smith");
  ds->AddIndex("BYAMT", "AMT", 0, "", "", 0);
  EXPECT_THROW(ds->AddIndex("BYAMT", "N", 0, "", "", 0), EAssertionFailed);
  EXPECT_THROW(ds->AddIndex("OTHER", "N", 0, "", "", 1), EAssertionFailed);
  ds->Close();
  EXPECT_FALSE(ds->HasLiveIndex("xxxxxxxNNAME"));
  EXPECT_EQ(ds->IndexDefs().Find("BYAMT"), nullptr);
}

// An index serves a list of fields when it has exactly those fields in that order
// (names without regard to case and blanks) and sorts them ascending with their case.
TEST(DataSetEngine, ALiveIndexIsFoundByExactlyItsFields) {
  auto ds = People();
  ds->AddLiveIndex({"BYNNAME", "N;NAME", 0, "", ""});
  ds->AddLiveIndex({"BYAMT", "AMT", ixDescending, "", ""});
  ds->AddLiveIndex({"BYD", "D;FLAG", 0, "FLAG", ""});
  const struct {
    const char* fields;
    const char* found;
  } cases[] = {
      {"N;NAME", "BYNNAME"}, {" n ; Name", "BYNNAME"}, {"N;NAME;", "BYNNAME"},
      {"N", nullptr},        {"N;NAME;AMT", nullptr},  {"NAME;N", nullptr},
      {"AMT", nullptr},      {"D;FLAG", nullptr},      {"", nullptr},
  };
  for (const auto& c : cases) {
    const AnsiString* name = ds->FindLiveIndexByFields(c.fields);
    EXPECT_EQ(name ? *name : AnsiString("none"), c.found ? c.found : "none") << c.fields;
  }
}

TEST(DataSetEngine, EditsKeepIndexAndFilterOrder) {
  auto ds = People();
  ds->SetIndexFieldNames("NAME");
  ds->SetFilter("N <> 2");
  ds->SetFiltered(true);
  ASSERT_TRUE(ds->Locate("NAME", Variant("baker"), 0));
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("Zed");
  ds->Post();
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Zed");
  EXPECT_EQ(Names(*ds), "Adams,O'Hara,Zed,smith");
  ds->Append();
  ds->FieldByName("NAME")->SetAsString("Bee");
  ds->FieldByName("N")->SetAsInteger(2);  // filtered out
  ds->Post();
  EXPECT_EQ(Names(*ds), "Adams,O'Hara,Zed,smith");
  ds->Append();
  ds->FieldByName("NAME")->SetAsString("Abe");
  ds->FieldByName("N")->SetAsInteger(5);
  ds->Post();
  EXPECT_EQ(ds->RecNo(), 1);
  ds->Delete();
  EXPECT_EQ(Names(*ds), "Adams,O'Hara,Zed,smith");
}

TEST(DataSetEngine, ChangeLogCheckpointAndRollback) {
  auto ds = People();
  EXPECT_TRUE(ds->HasChanges());
  ds->CheckPointChanges();
  EXPECT_FALSE(ds->HasChanges());
  ds->Locate("NAME", Variant("Adams"), 0);
  ds->Edit();
  ds->FieldByName("N")->SetAsInteger(9);
  ds->Post();
  ds->Edit();
  ds->FieldByName("N")->SetAsInteger(10);
  ds->Post();
  ds->Locate("NAME", Variant("smith"), 0);
  ds->Delete();
  ds->AppendRecord({Variant("new")});
  ds->AppendRecord({Variant("gone")});
  ds->Delete();
  EXPECT_TRUE(ds->HasChanges());
  // Versions: Adams has two older versions; smith is kept as deleted.
  std::vector<std::string> seen;
  ds->ForEachRecord(
      false, false, false, true,
      [&](void*, int32_t version, int32_t, int32_t) {
        seen.push_back(ds->FieldByName("NAME")->AsString() + ":" + std::to_string(version) + ":" +
                       ds->FieldByName("N")->AsString());
      },
      nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"smith:0:3", "smith:1:3", "Adams:0:10", "Adams:1:9",
                                            "Adams:2:1", "SMYTHE:0:2", "baker:0:3", "O'Hara:0:1",
                                            "new:0:"}));
  CancelMemTableChanges(ds.get());
  EXPECT_FALSE(ds->HasChanges());
  EXPECT_EQ(Names(*ds), "smith,Adams,SMYTHE,baker,O'Hara");
  EXPECT_EQ(ds->Lookup("NAME", Variant("Adams"), "N").AsInteger(), 1);
}

TEST(DataSetEngine, CloneCursorSharesData) {
  auto a = People();
  a->SetIndexFieldNames("NAME");
  a->SetFilter("N = 3");
  a->SetFiltered(true);
  auto b = Construct<TZBKbmMemDataSet>();
  b->CloneCursor(a.get(), false, false);
  EXPECT_EQ(Names(*b), "baker,smith");
  EXPECT_EQ(b->Data(), a->Data());
  auto c = Construct<TZBKbmMemDataSet>();
  c->CloneCursor(b.get(), true, false);
  EXPECT_EQ(c->Data(), a->Data());  // the data that b itself shares
  EXPECT_EQ(Names(*c), "smith,Adams,SMYTHE,baker,O'Hara");
  auto d = Construct<TZBKbmMemDataSet>();
  d->SetFilter("N = 1");
  d->SetFiltered(true);
  d->CloneCursor(a.get(), false, true);
  EXPECT_EQ(Names(*d), "Adams,O'Hara");
  // A change through one cursor shows in the others.
  c->Locate("NAME", Variant("Adams"), 0);
  c->Edit();
  c->FieldByName("N")->SetAsInteger(3);
  c->Post();
  EXPECT_EQ(Names(*a), "Adams,baker,smith");
  EXPECT_EQ(Names(*d), "O'Hara");
  c->Close();
  EXPECT_EQ(c->FieldCount(), 0u);  // fields made at opening are dropped
  EXPECT_EQ(a->RecordCount(), 3);
}

TEST(DataSetEngine, LocateAndLookup) {
  auto ds = People();
  EXPECT_TRUE(ds->Locate("NAME", Variant("SMI"), loPartialKey | loCaseInsensitive));
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "smith");
  EXPECT_FALSE(ds->Locate("NAME", Variant("SMI"), loPartialKey));
  EXPECT_TRUE(ds->Locate("N;FLAG", VarArrayOf({Variant(1), Variant(true)}), 0));
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "O'Hara");
  EXPECT_TRUE(ds->Locate("AMT", Variant::Null(), 0));
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "baker");
  EXPECT_FALSE(ds->Locate("N", Variant("abc"), 0));
  Variant v = ds->Lookup("NAME", Variant("SMYTHE"), "N;AMT");
  EXPECT_EQ(v.GetElement(0).AsInteger(), 2);
  EXPECT_EQ(v.GetElement(1).AsDouble(), 7.0);
  EXPECT_TRUE(ds->Lookup("NAME", Variant("none"), "N").IsNull());
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "baker");  // Lookup does not move
}

// A key gives one value per key field: a single value stands for a one-element array, any
// other count is refused by Locate and by Lookup alike, naming both counts.
TEST(DataSetEngine, AKeyOfAnotherCountThanItsFieldsIsRefused) {
  const struct {
    const char* fields;
    Variant keys;
    const char* found;    // NAME of the row found when the key is taken
    const char* refusal;  // else the error's text
  } cases[] = {
      {"N", Variant(2), "SMYTHE", nullptr},
      {"N", VarArrayOf({Variant(2)}), "SMYTHE", nullptr},
      {"N;FLAG", VarArrayOf({Variant(3), Variant(false)}), "baker", nullptr},
      {"N;FLAG", Variant(3), nullptr,
       "Key values do not match the key fields: 1 value for 2 fields"},
      {"N;FLAG", VarArrayOf({Variant(3)}), nullptr,
       "Key values do not match the key fields: 1 value for 2 fields"},
      {"N;FLAG", VarArrayOf({Variant(3), Variant(false), Variant("baker")}), nullptr,
       "Key values do not match the key fields: 3 values for 2 fields"},
      {"N", VarArrayOf({Variant(3), Variant(false)}), nullptr,
       "Key values do not match the key fields: 2 values for 1 field"},
      {"N", VarArrayOf({}), nullptr,
       "Key values do not match the key fields: 0 values for 1 field"},
  };
  auto ds = People();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fields) + " " + (c.found ? c.found : c.refusal));
    ds->First();
    const auto refusal = [&](const std::function<void()>& search) -> std::string {
      try {
        search();
      } catch (const EDatabaseError& e) {
        return e.what();
      }
      return "";
    };
    Variant looked;
    EXPECT_EQ(refusal([&] { looked = ds->Lookup(c.fields, c.keys, "NAME"); }),
              c.refusal ? c.refusal : "");
    bool located = false;
    EXPECT_EQ(refusal([&] { located = ds->Locate(c.fields, c.keys, 0); }),
              c.refusal ? c.refusal : "");
    if (c.found) {
      EXPECT_EQ(VarToStr(looked), c.found);
      EXPECT_TRUE(located);
    }
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), c.found ? c.found : "smith");
  }
}

// Locate posts a pending edit or insertion before it searches, so that it finds the row by
// its new values; a move runs BeforeScroll on the row left, then AfterScroll on the row
// found. N of People: smith 3, Adams 1, SMYTHE 2, baker 3, O'Hara 1.
TEST(DataSetEngine, LocatePostsAPendingChangeFirstAndScrolls) {
  const struct {
    const char* name;
    std::function<void(TZBKbmMemDataSet&)> change;  // on Adams, the current row
    int n;                                          // the N searched
    const char* found;                              // "-": none
    const char* events;  // posts, then scrolls with the current NAME (none when not found)
  } cases[] = {
      {"no change", nullptr, 2, "SMYTHE", "before Adams, after SMYTHE"},
      {"an edit takes Adams out of N = 1",
       [](TZBKbmMemDataSet& ds) {
         ds.Edit();
         ds.FieldByName("N")->SetAsInteger(9);
       },
       1, "O'Hara", "post Adams, before Adams, after O'Hara"},
      {"an edit brings Adams to N = 2",
       [](TZBKbmMemDataSet& ds) {
         ds.Edit();
         ds.FieldByName("N")->SetAsInteger(2);
       },
       2, "Adams", "post Adams, before Adams, after Adams"},
      {"an insertion",
       [](TZBKbmMemDataSet& ds) {
         ds.Insert();
         ds.FieldByName("NAME")->SetAsString("new");
         ds.FieldByName("N")->SetAsInteger(7);
       },
       7, "new", "post new, before new, after new"},
      {"an edit, nothing found",
       [](TZBKbmMemDataSet& ds) {
         ds.Edit();
         ds.FieldByName("N")->SetAsInteger(8);
       },
       42, "-", "post Adams"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ds = People();
    ASSERT_TRUE(ds->Locate("NAME", Variant("Adams"), 0));
    if (c.change) c.change(*ds);
    std::string events;
    const auto note = [&](const char* what) {
      return [&events, what](TzbMemTable& t) {
        events += (events.empty() ? "" : ", ") + std::string(what) + " " +
                  t.FieldByName("NAME")->AsString();
      };
    };
    ds->BeforePost = note("post");
    ds->BeforeScroll = note("before");
    ds->AfterScroll = note("after");
    const bool located = ds->Locate("N", Variant(c.n), 0);
    EXPECT_EQ(located ? ds->FieldByName("NAME")->AsString() : "-", c.found);
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(ds->State(), TDataSetState::dsBrowse);
    ds->BeforePost = ds->BeforeScroll = ds->AfterScroll = nullptr;
    EXPECT_EQ(VarToStr(ds->Lookup("N", Variant(c.n), "NAME")), located ? c.found : "");
  }
}

TEST(DataSetEngine, MasterFields) {
  auto master = Construct<TZBKbmMemDataSet>();
  master->FieldDefs().Add("ID", TFieldType::ftInteger);
  master->CreateDataSet();
  master->AppendRecord({Variant(1)});
  master->AppendRecord({Variant(3)});
  auto detail = People();
  detail->SetMasterSource(master.get());
  detail->SetMasterFields("ID", "N");
  master->First();
  EXPECT_EQ(Names(*detail), "Adams,O'Hara");
  master->Next();
  EXPECT_EQ(Names(*detail), "smith,baker");
}

TEST(DataSetEngine, LookupFieldsAndNewBooleans) {
  auto names = zb::testing::KeyTextTable();
  auto ds = Construct<TZBKbmMemDataSet>();
  ds->AddField("N", TFieldType::ftInteger);
  ds->AddField("B", TFieldType::ftBoolean);
  zb::testing::AddTextLookup(*ds, *names);
  ds->CreateDataSet();
  ds->Append();
  EXPECT_FALSE(ds->FieldByName("B")->IsNull());
  EXPECT_FALSE(ds->FieldByName("B")->AsBoolean());
  ds->FieldByName("N")->SetAsInteger(1);
  ds->Post();
  EXPECT_EQ(ds->FieldByName("NTEXT")->AsString(), "one");
}

// A Lookup gives calculated fields as they are calculated for the record found; stored
// fields alone are read without calculating.
TEST(DataSetEngine, LookupCalculatesOnlyForCalculatedResults) {
  auto ds = Construct<TZBKbmMemDataSet>();
  ds->AddField("N", TFieldType::ftInteger);
  ds->AddField("TWICE", TFieldType::ftInteger, 0, TFieldKind::fkCalculated);
  int calculations = 0;
  ds->OnCalcFields = [&](TzbMemTable& t) {
    ++calculations;
    t.FieldByName("TWICE")->SetAsInteger(t.FieldByName("N")->AsInteger() * 2);
  };
  ds->CreateDataSet();
  for (int n : {3, 1, 2}) ds->AppendRecord({Variant(n)});
  calculations = 0;
  EXPECT_EQ(ds->Lookup("N", Variant(1), "N"), Variant(1));
  EXPECT_EQ(calculations, 0);
  EXPECT_EQ(ds->Lookup("N", Variant(2), "TWICE"), Variant(4));
  EXPECT_EQ(ds->Lookup("N", Variant(3), "N;TWICE"), VarArrayOf({Variant(3), Variant(6)}));
  EXPECT_EQ(calculations, 2);
}

TEST(DataSetEngine, OpeningGuards) {
  auto ds = Construct<TZBKbmMemDataSet>();
  ds->FieldDefs().Add("S", TFieldType::ftString, 8192);
  try {
    ds->CreateDataSet();
    ADD_FAILURE();
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.Message(), "Limit reached");
  }
  EXPECT_FALSE(ds->Active());
  auto w = Construct<TZBKbmMemDataSet>();
  w->FieldDefs().Add("W", TFieldType::ftWideString, 10);
  try {
    w->CreateDataSet();
    ADD_FAILURE();
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.Message(), "Wide string fields are not supported");
  }
  auto open = People();
  EXPECT_THROW(open->CreateDataSet(), EDatabaseError);
}

TEST(DataSetEngine, TableStreamRoundTrips) {
  auto ds = People();
  ds->AddIndex("BYN", "N", 0, "", "", 0);
  Ref<IQxDualStream> s = TMemStream::Create();
  SaveTableToStream(*ds, *s, kDefaultTableStreamOptions);
  auto copy = Construct<TZBKbmMemDataSet>();
  copy->LoadFromKbmStream(s);
  EXPECT_EQ(Names(*copy), "smith,Adams,SMYTHE,baker,O'Hara");
  EXPECT_NE(copy->IndexDefs().Find("BYN"), nullptr);
  EXPECT_FALSE(copy->HasChanges());
  EXPECT_TRUE(copy->FieldByName("AMT")->IsNull() == false);
  copy->Locate("NAME", Variant("baker"), 0);
  EXPECT_TRUE(copy->FieldByName("AMT")->IsNull());
  EXPECT_EQ(copy->FieldByName("D")->AsDateTime(), 43830);
}

TEST(DataSetEngine, TableStreamWithDeltasRollsBackAfterLoading) {
  auto ds = People();
  ds->CheckPointChanges();
  ds->Locate("NAME", Variant("Adams"), 0);
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("Adamson");
  ds->Post();
  ds->Locate("NAME", Variant("baker"), 0);
  ds->Delete();
  ds->AppendRecord({Variant("added")});
  ds->SetRecNo(2);
  Ref<IQxDualStream> s = SaveDataSetWithDeltas(ds.get());
  EXPECT_EQ(ds->RecNo(), 2);
  EXPECT_EQ(s->Position(), 0);
  auto copy = Construct<TZBKbmMemDataSet>();
  copy->LoadFromKbmStream(s);
  EXPECT_TRUE(copy->HasChanges());
  EXPECT_EQ(Names(*copy), "smith,Adamson,SMYTHE,O'Hara,added");
  EXPECT_EQ(copy->IndexDefs().Count(), 0u);
  copy->Rollback();
  EXPECT_EQ(Names(*copy), "smith,Adams,SMYTHE,baker,O'Hara");
  // Without deltas wanted, only the current records load, unmodified.
  auto plain = Construct<TZBKbmMemDataSet>();
  s->SetPosition(0);
  LoadTableFromStream(*plain, *s, kDefaultTableStreamOptions);
  EXPECT_EQ(Names(*plain), "smith,Adamson,SMYTHE,O'Hara,added");
  EXPECT_FALSE(plain->HasChanges());
}

// The changes alone: the modified, deleted and inserted records with their older versions,
// in the same form. Sizes by hand: the head is 116 bytes (signature 4, version 8, options 4,
// field count 4, the five fields 15 each plus their names' 13 letters, index count 4,
// record count 4); a record is 13 bytes of state, ID, number and version count, then one
// values block per version (a null byte per field, a string 4 + its length, other values
// 8). Adamson 13 + 48 + Adams 46 = 107; baker, deleted, 13 + 38 + 38 = 89; added
// 13 + 22 = 35 (its Boolean starts false, the other three null); the unmodified smith 59, SMYTHE 52
// and O'Hara 60 only in the whole table.
TEST(DataSetEngine, TableStreamOfTheChangesCarriesOnlyTheChangedRecords) {
  auto ds = People();
  ds->CheckPointChanges();
  ds->Locate("NAME", Variant("Adams"), 0);
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("Adamson");
  ds->Post();
  ds->Locate("NAME", Variant("baker"), 0);
  ds->Delete();
  ds->AppendRecord({Variant("added")});
  ds->SetRecNo(2);
  Ref<IQxDualStream> whole = SaveDataSetWithDeltas(ds.get());
  EXPECT_EQ(whole->Size(), 116 + 107 + 89 + 35 + 59 + 52 + 60);
  Ref<IQxDualStream> changes = SaveDataSetChanges(ds.get());
  EXPECT_EQ(ds->RecNo(), 2);
  EXPECT_EQ(changes->Position(), 0);
  EXPECT_EQ(changes->Size(), 116 + 107 + 89 + 35);
  changes->SetPosition(12);
  EXPECT_EQ(changes->ReadInteger(),
            tsoRecords | tsoFieldDefs | tsoBlobs | tsoNonVisible | tsoDeltas);
  changes->SetPosition(112);
  EXPECT_EQ(changes->ReadInteger(), 3);  // records
  changes->SetPosition(0);
  auto copy = Construct<TZBKbmMemDataSet>();
  copy->LoadFromKbmStream(changes);
  EXPECT_TRUE(copy->HasChanges());
  EXPECT_EQ(Names(*copy), "Adamson,added");
  copy->Rollback();
  EXPECT_EQ(Names(*copy), "Adams,baker");
}

TEST(DataSetEngine, BadTableStreamsAreRefused) {
  auto ds = People();
  Ref<IQxDualStream> s = TMemStream::Create();
  SaveTableToStream(*ds, *s, tsoAll);
  std::string good = s->GetAsString();
  auto load = [](const std::string& bytes) {
    Ref<IQxDualStream> in = TMemStream::Create();
    in->SetAsString(bytes);
    auto t = Construct<TZBKbmMemDataSet>();
    t->LoadFromKbmStream(in);
  };
  for (size_t n = 0; n < good.size(); n += 3) EXPECT_THROW(load(good.substr(0, n)), Exception) << n;
  std::string badVersion = good;
  badVersion[8] = '4';
  std::string hugeFields = good;
  hugeFields[16] = '\x7F';
  hugeFields[17] = hugeFields[18] = hugeFields[19] = '\x7F';
  for (const auto& bytes : {badVersion, hugeFields}) {
    try {
      load(bytes);
      ADD_FAILURE();
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Stream read error");
    }
  }
}

// A checkpoint accepts deletions for good: the deleted rows are gone from the records, the
// versions, a rollback to that checkpoint and the table stream with deltas, whether the
// row was stored, edited first, added since the last checkpoint, or deleted and
// checkpointed through a cursor that shares the data.
TEST(DataSetEngine, CheckPointDoesNotBringDeletedRowsBack) {
  struct Case {
    const char* name;
    std::function<void(TZBKbmMemDataSet&)> change;  // deletes rows and checkpoints
    const char* expected;
  } cases[] = {
      {"stored rows",
       [](TZBKbmMemDataSet& ds) {
         ds.Locate("NAME", Variant("smith"), 0);
         ds.Delete();
         ds.Locate("NAME", Variant("baker"), 0);
         ds.Delete();
         ds.CheckPointChanges();
       },
       "Adams,SMYTHE,O'Hara"},
      {"an edited row",
       [](TZBKbmMemDataSet& ds) {
         ds.Locate("NAME", Variant("Adams"), 0);
         ds.Edit();
         ds.FieldByName("N")->SetAsInteger(9);
         ds.Post();
         ds.Delete();
         ds.CheckPointChanges();
       },
       "smith,SMYTHE,baker,O'Hara"},
      {"a row added since the checkpoint",
       [](TZBKbmMemDataSet& ds) {
         ds.AppendRecord({Variant("new"), Variant(4)});
         ds.Delete();
         ds.Locate("NAME", Variant("SMYTHE"), 0);
         ds.Delete();
         ds.CheckPointChanges();
       },
       "smith,Adams,baker,O'Hara"},
      {"through a shared cursor",
       [](TZBKbmMemDataSet& ds) {
         auto clone = Construct<TZBKbmMemDataSet>();
         clone->CloneCursor(&ds, false, false);
         clone->Locate("NAME", Variant("O'Hara"), 0);
         clone->Delete();
         clone->CheckPointChanges();
       },
       "smith,Adams,SMYTHE,baker"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ds = People();
    ds->CheckPointChanges();
    c.change(*ds);
    const int32_t live = int32_t(std::count(c.expected, c.expected + strlen(c.expected), ',') + 1);
    EXPECT_FALSE(ds->HasChanges());
    EXPECT_EQ(Names(*ds), c.expected);
    EXPECT_EQ(ds->RecordCount(), live);
    // No older version and no deleted record is kept.
    std::string seen;
    ds->ForEachRecord(
        false, false, false, true,
        [&](void*, int32_t version, int32_t, int32_t) {
          seen += (seen.empty() ? "" : ",") + ds->FieldByName("NAME")->AsString();
          if (version != 0) seen += ":" + std::to_string(version);
        },
        nullptr);
    EXPECT_EQ(seen, c.expected);
    // The table stream with deltas holds no deletion to undo.
    auto copy = Construct<TZBKbmMemDataSet>();
    copy->LoadFromKbmStream(SaveDataSetWithDeltas(ds.get()));
    EXPECT_FALSE(copy->HasChanges());
    copy->Rollback();
    EXPECT_EQ(Names(*copy), c.expected);
    // Rolling back to the checkpoint keeps the rows deleted.
    CancelMemTableChanges(ds.get());
    EXPECT_EQ(Names(*ds), c.expected);
    EXPECT_EQ(ds->RecordCount(), live);
  }
}

}  // namespace

// Locate and Lookup on a view large enough for the lookup cache: each call is made three
// times, so that the cache is built and then answers, and must give the first matching row
// of the view after every kind of change. Rows i = 0..99: N = i (Null for rows 10 and 60),
// G = i % 10, NAME = "n<i>".
TEST(DataSetEngine, RepeatedLocatesFindTheFirstMatchThroughEveryChange) {
  auto ds = Construct<TZBKbmMemDataSet>();
  ds->FieldDefs().Add("NAME", TFieldType::ftString, 20);
  ds->FieldDefs().Add("N", TFieldType::ftInteger);
  ds->FieldDefs().Add("G", TFieldType::ftInteger);
  ds->CreateDataSet();
  for (int i = 0; i < 100; ++i)
    ds->AppendRecord({Variant("n" + std::to_string(i)),
                      i == 10 || i == 60 ? Variant::Null() : Variant(i), Variant(i % 10)});
  auto clone = Construct<TZBKbmMemDataSet>();
  clone->AttachTo(ds.get());
  clone->Open();
  // The NAME of the row found, "-" when none; three times, the same each time.
  const auto found = [&](const char* fields, const Variant& keys, TLocateOptions options = 0) {
    std::string first;
    for (int round = 0; round < 3; ++round) {
      const std::string name =
          ds->Locate(fields, keys, options) ? ds->FieldByName("NAME")->AsString() : "-";
      if (round == 0) first = name;
      EXPECT_EQ(name, first) << fields << " round " << round;
    }
    return first;
  };
  const auto lookedUp = [&](const char* fields, const Variant& keys) {
    std::string first;
    for (int round = 0; round < 3; ++round) {
      const std::string name = VarToStr(ds->Lookup(fields, keys, "NAME"));
      if (round == 0) first = name;
      EXPECT_EQ(name, first) << fields << " round " << round;
    }
    return first;
  };
  const auto g7 = [&] { return found("G", Variant(7)); };

  EXPECT_EQ(g7(), "n7");  // the first of ten rows with G = 7
  EXPECT_EQ(found("N", Variant(42)), "n42");
  EXPECT_EQ(found("N", Variant::Null()), "n10");
  EXPECT_EQ(found("N", Variant(100)), "-");
  EXPECT_EQ(found("N", Variant("x")), "-");
  EXPECT_EQ(found("G;N", VarArrayOf({Variant(3), Variant(53)})), "n53");
  EXPECT_EQ(found("G;N", VarArrayOf({Variant(0), Variant::Null()})), "n10");
  EXPECT_EQ(found("NAME", Variant("n5")), "n5");
  EXPECT_EQ(found("NAME", Variant("N5")), "-");
  EXPECT_EQ(found("NAME", Variant("N5"), loCaseInsensitive), "n5");
  EXPECT_EQ(found("NAME", Variant("n9"), loPartialKey), "n9");
  // A partial key that is no stored value: the first name that begins with it.
  EXPECT_EQ(found("NAME", Variant("n"), loPartialKey), "n0");
  EXPECT_EQ(found("NAME", Variant("N6"), loPartialKey | loCaseInsensitive), "n6");
  EXPECT_EQ(lookedUp("N", Variant(31)), "n31");

  // An edit on this cursor: row 7 leaves G = 7.
  ASSERT_TRUE(ds->Locate("NAME", Variant("n7"), 0));
  ds->Edit();
  ds->FieldByName("G")->SetAsInteger(3);
  ds->Post();
  EXPECT_EQ(g7(), "n17");
  EXPECT_EQ(found("G", Variant(3)), "n3");
  // A new row.
  ds->AppendRecord({Variant("n500"), Variant(500), Variant(7)});
  EXPECT_EQ(found("N", Variant(500)), "n500");
  // A deletion.
  ASSERT_TRUE(ds->Locate("NAME", Variant("n17"), 0));
  ds->Delete();
  EXPECT_EQ(g7(), "n27");
  // A filter, then an edit through another cursor over the same data.
  ds->SetFilter("N > 50");
  ds->SetFiltered(true);
  EXPECT_EQ(g7(), "n57");
  ASSERT_TRUE(clone->Locate("NAME", Variant("n57"), 0));
  clone->Edit();
  clone->FieldByName("G")->SetAsInteger(1);
  clone->Post();
  EXPECT_EQ(g7(), "n67");
  ds->SetFiltered(false);
  // An index: the first in descending N order.
  ds->AddIndex("BYN", "N", ixDescending, "", "", 0);
  ds->SetIndexName("BYN");
  EXPECT_EQ(g7(), "n500");
  EXPECT_EQ(lookedUp("G", Variant(8)), "n98");
  // A range on the index.
  ds->SetRange({Variant(95)}, {Variant(20)});
  EXPECT_EQ(g7(), "n87");
  EXPECT_EQ(found("N", Variant(42)), "n42");
  EXPECT_EQ(found("N", Variant(99)), "-");
}

// A change base taken with one change pending gives back, through RestoreBase and a
// rollback, the values every record had then, however each changed after it: an accepted
// edit, an accepted deletion, one made with the change log off, a second edit of the
// record that was already changed, a record added after it; for a second base, a write in
// place during a block-read visit; for a third, the table emptied. G is never touched.
TEST(DataSetEngine, AChangeBaseGivesBackTheValuesOfRecordsChangedAfterIt) {
  auto ds = Construct<TZBKbmMemDataSet>();
  ds->FieldDefs().Add("NAME", TFieldType::ftString, 20);
  ds->FieldDefs().Add("N", TFieldType::ftInteger);
  ds->CreateDataSet();
  for (const char* name : {"A", "B", "C", "D", "F", "G"})
    ds->AppendRecord({Variant(name), Variant(int(name[0] - 'A' + 1))});
  ds->CheckPointChanges();
  const auto setN = [&](const char* name, int n) { SetByName(*ds, name, "N", n); };
  const auto remove = [&](const char* name) { DeleteByName(*ds, name); };
  const auto rows = [&] {
    std::string out;
    for (ds->First(); !ds->Eof(); ds->Next())
      out += ds->FieldByName("NAME")->AsString() + ds->FieldByName("N")->AsString() + " ";
    return out;
  };
  setN("D", 40);  // pending when the base is taken: the base holds 4
  Ref<TzbChangeBase> base = ds->Data()->SaveBase();
  ds->CheckPointChanges();
  setN("A", 10);
  ds->CheckPointChanges();
  remove("B");
  ds->CheckPointChanges();
  ds->SetLogChanges(false);
  remove("F");
  ds->SetLogChanges(true);
  ds->AppendRecord({Variant("E"), Variant(5)});
  setN("D", 400);
  ds->CheckPointChanges();
  EXPECT_EQ(rows(), "A10 C3 D400 G7 E5 ");
  ASSERT_TRUE(ds->Data()->RestoreBase(*base));
  ds->Rollback();
  EXPECT_EQ(rows(), "A1 B2 C3 D4 F6 G7 ");

  base = ds->Data()->SaveBase();
  WriteInVisit(*ds, [&] {
    if (ds->FieldByName("NAME")->AsString() == "C") ds->FieldByName("N")->SetAsInteger(30);
  });
  ds->CheckPointChanges();
  EXPECT_EQ(rows(), "A1 B2 C30 D4 F6 G7 ");
  ASSERT_TRUE(ds->Data()->RestoreBase(*base));
  ds->Rollback();
  EXPECT_EQ(rows(), "A1 B2 C3 D4 F6 G7 ");

  // A third base, then the table emptied.
  base = ds->Data()->SaveBase();
  ds->EmptyTable();
  EXPECT_EQ(rows(), "");
  ASSERT_TRUE(ds->Data()->RestoreBase(*base));
  ds->Rollback();
  EXPECT_EQ(rows(), "A1 B2 C3 D4 F6 G7 ");
}

// Cursors sharing one table keep their indexes in order through the changes another cursor
// makes: one reads after every change, one after the first six (a few changes behind), one
// only at the end (more changes behind than are named one by one). People
// by N, ties in the order the rows were added: Adams 1, O'Hara 1, SMYTHE 2, smith 3, baker 3.
TEST(DataSetEngine, IndexesOfSharedCursorsFollowEveryKindOfChange) {
  auto ds = People();
  ds->CheckPointChanges();  // the rows stored: a delete keeps its row until a checkpoint
  auto eager = Construct<TZBKbmMemDataSet>();
  eager->CloneCursor(ds.get(), false, false);
  eager->SetIndexFieldNames("N");
  auto lazy = Construct<TZBKbmMemDataSet>();
  lazy->CloneCursor(ds.get(), false, false);
  lazy->SetIndexFieldNames("N");
  auto last = Construct<TZBKbmMemDataSet>();
  last->CloneCursor(ds.get(), false, false);
  last->SetIndexFieldNames("N");
  for (TZBKbmMemDataSet* reader : {eager.get(), lazy.get(), last.get()})
    ASSERT_EQ(Names(*reader), "Adams,O'Hara,SMYTHE,smith,baker");
  const auto setN = [&](const char* name, int n) { SetByName(*ds, name, "N", n); };
  const auto remove = [&](const char* name) { DeleteByName(*ds, name); };
  struct Step {
    const char* name;
    std::function<void()> change;
    const char* expected;
  } steps[] = {
      {"an edit moves a row", [&] { setN("smith", 0); }, "smith,Adams,O'Hara,SMYTHE,baker"},
      {"a row added",
       [&] {
         ds->AppendRecord({Variant("new"), Variant(2)});
       },
       "smith,Adams,O'Hara,SMYTHE,new,baker"},
      {"a logged delete", [&] { remove("Adams"); }, "smith,O'Hara,SMYTHE,new,baker"},
      {"a checkpoint frees the deleted row, a row added after it",
       [&] {
         ds->CheckPointChanges();
         ds->AppendRecord({Variant("later"), Variant(1)});
       },
       "smith,O'Hara,later,SMYTHE,new,baker"},
      {"a visit writes one row in place",
       [&] {
         WriteInVisit(*ds, [&] {
           if (ds->FieldByName("NAME")->AsString() == "baker")
             ds->FieldByName("N")->SetAsInteger(-1);
         });
       },
       "baker,smith,O'Hara,later,SMYTHE,new"},
      {"an unlogged delete frees the row, a row added after it",
       [&] {
         ds->CheckPointChanges();
         ds->SetLogChanges(false);
         remove("new");
         ds->AppendRecord({Variant("fresh"), Variant(2)});
         ds->SetLogChanges(true);
       },
       "baker,smith,O'Hara,later,SMYTHE,fresh"},
      {"more changes than are named one by one",
       [&] {
         for (int i = 0; i < 70; ++i) setN("SMYTHE", 10 + i % 3);
       },
       "baker,smith,O'Hara,later,fresh,SMYTHE"},
      {"a visit writes every row",
       [&] {
         WriteInVisit(*ds, [&] {
           ds->FieldByName("N")->SetAsInteger(100 - ds->FieldByName("N")->AsInteger());
         });
       },
       "SMYTHE,fresh,O'Hara,later,smith,baker"},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(steps[i].name);
    steps[i].change();
    EXPECT_EQ(Names(*eager), steps[i].expected);
    if (i == 5) {
      EXPECT_EQ(Names(*lazy), steps[i].expected);
    }
  }
  EXPECT_EQ(Names(*lazy), steps[std::size(steps) - 1].expected);
  EXPECT_EQ(Names(*last), steps[std::size(steps) - 1].expected);
  // The writer's own index, behind its changes as well, agrees.
  ds->SetIndexFieldNames("N");
  EXPECT_EQ(Names(*ds), steps[std::size(steps) - 1].expected);
}

// A lookup cache over the whole table follows the changes of every cursor over it: the
// first match in the view's order after each, three times (the cache built, then asked).
// Rows i = 0..39: NAME "r<i>", K = i / 2 (two rows of each key).
TEST(DataSetEngine, ALookupCacheOfTheWholeTableFollowsEveryChange) {
  auto ds = Construct<TZBKbmMemDataSet>();
  ds->FieldDefs().Add("NAME", TFieldType::ftString, 20);
  ds->FieldDefs().Add("K", TFieldType::ftInteger);
  ds->CreateDataSet();
  for (int i = 0; i < 40; ++i) ds->AppendRecord({Variant("r" + std::to_string(i)), Variant(i / 2)});
  ds->CheckPointChanges();
  auto other = Construct<TZBKbmMemDataSet>();
  other->CloneCursor(ds.get(), false, false);
  const auto foundBy = [&](const char* field, const Variant& key) {
    std::string first;
    for (int round = 0; round < 3; ++round) {
      const std::string name =
          ds->Locate(field, key, 0) ? ds->FieldByName("NAME")->AsString() : "-";
      if (round == 0) first = name;
      EXPECT_EQ(name, first) << field << " " << VarToStr(key) << " round " << round;
    }
    return first;
  };
  const auto found = [&](int k) { return foundBy("K", Variant(k)); };
  const auto setK = [&](TZBKbmMemDataSet& cursor, const char* name, int k) {
    SetByName(cursor, name, "K", k);
  };
  EXPECT_EQ(found(5), "r10");
  EXPECT_EQ(found(19), "r38");
  // Edits through the other cursor: a row leaves key 5, another comes to it.
  setK(*other, "r10", 100);
  EXPECT_EQ(found(5), "r11");
  EXPECT_EQ(found(100), "r10");
  setK(*other, "r3", 5);
  EXPECT_EQ(found(5), "r3");  // storage order: r3 before r11
  // A row added, a row deleted, a checkpoint that frees it and a row added after it.
  other->AppendRecord({Variant("r40"), Variant(7)});
  EXPECT_EQ(found(7), "r14");
  DeleteByName(*other, "r14");
  DeleteByName(*other, "r15");
  EXPECT_EQ(found(7), "r40");
  other->CheckPointChanges();
  other->AppendRecord({Variant("r41"), Variant(8)});
  EXPECT_EQ(found(8), "r16");
  EXPECT_EQ(found(7), "r40");
  // A visit of this cursor writes one row in place.
  WriteInVisit(*ds, [&] {
    if (ds->FieldByName("NAME")->AsString() == "r16") ds->FieldByName("K")->SetAsInteger(-8);
  });
  EXPECT_EQ(found(8), "r17");
  EXPECT_EQ(found(-8), "r16");
  // An index: the first by descending name, through the same cache.
  ds->AddIndex("BYNAME", "NAME", ixDescending, "", "", 0);
  ds->SetIndexName("BYNAME");
  EXPECT_EQ(found(8), "r41");
  setK(*other, "r39", 8);
  EXPECT_EQ(found(8), "r41");
  setK(*other, "r41", 9);
  EXPECT_EQ(found(8), "r39");
  // More changes than the journal names one by one: the cache is built again.
  for (int i = 0; i < 70; ++i) setK(*other, "r0", 200 + i % 2);
  EXPECT_EQ(found(0), "r1");
  EXPECT_EQ(found(201), "r0");
  // A cache built under a filter holds the filter's rows only; without the filter the
  // whole table is found again, the rows the filter left out included.
  ds->SetFilter("K < 100");
  ds->SetFiltered(true);
  EXPECT_EQ(found(201), "-");
  EXPECT_EQ(foundBy("NAME", Variant("r39")), "r39");
  EXPECT_EQ(foundBy("NAME", Variant("r0")), "-");
  setK(*other, "r4", 300);
  ds->SetFiltered(false);
  EXPECT_EQ(foundBy("NAME", Variant("r0")), "r0");
  EXPECT_EQ(found(201), "r0");
  EXPECT_EQ(found(300), "r4");
}

// A lookup cache built over one view is not asked once the view holds other records: after
// the dataset is closed and opened again with new rows, or its range is cancelled, set or
// moved. Each Locate by NAME is made three times (the cache built, then asked) and finds the
// same row each time. Rows i = 0.. of each batch: NAME "<prefix><i>", K = i.
TEST(DataSetEngine, ALookupCacheIsNotAskedOnceTheViewHoldsOtherRecords) {
  const auto append = [](TZBKbmMemDataSet& ds, const char* prefix, int rows) {
    for (int i = 0; i < rows; ++i)
      ds.AppendRecord({Variant(prefix + std::to_string(i)), Variant(i)});
  };
  const auto byK = [](TZBKbmMemDataSet& ds, int low, int high) {
    ds.SetIndexFieldNames("K");
    ds.SetRange({Variant(low)}, {Variant(high)});
  };
  const struct {
    const char* name;
    const char* prefix;
    int rows;
    std::function<void(TZBKbmMemDataSet&)> before;  // before the cache is built
    const char* cached;                             // searched until the cache answers
    std::function<void(TZBKbmMemDataSet&)> change;
    std::vector<std::pair<const char*, const char*>> after;  // searched, found ("-": none)
  } cases[] = {
      {"closed and opened again with new rows",
       "a",
       40,
       nullptr,
       "a5",
       [&](TZBKbmMemDataSet& ds) {
         ds.Close();
         ds.Open();
         append(ds, "b", 50);
       },
       {{"b5", "b5"}, {"b45", "b45"}, {"a5", "-"}}},
      {"a range cancelled",
       "r",
       80,
       [&](TZBKbmMemDataSet& ds) { byK(ds, 0, 39); },
       "r10",
       [](TZBKbmMemDataSet& ds) { ds.CancelRange(); },
       {{"r60", "r60"}, {"r10", "r10"}, {"r79", "r79"}}},
      {"a range moved",
       "r",
       80,
       [&](TZBKbmMemDataSet& ds) { byK(ds, 0, 39); },
       "r10",
       [&](TZBKbmMemDataSet& ds) { byK(ds, 40, 79); },
       {{"r60", "r60"}, {"r10", "-"}}},
      {"a range set",
       "r",
       80,
       nullptr,
       "r60",
       [&](TZBKbmMemDataSet& ds) { byK(ds, 0, 39); },
       {{"r60", "-"}, {"r10", "r10"}}},
  };
  // One case; a failed search ends it (a stale cache could name freed records after it).
  const auto run = [&](const auto& c) {
    auto ds = Construct<TZBKbmMemDataSet>();
    ds->FieldDefs().Add("NAME", TFieldType::ftString, 20);
    ds->FieldDefs().Add("K", TFieldType::ftInteger);
    ds->CreateDataSet();
    append(*ds, c.prefix, c.rows);
    if (c.before) c.before(*ds);
    const auto found = [&](const char* name) {
      std::string first;
      for (int round = 0; round < 3; ++round) {
        const std::string at =
            ds->Locate("NAME", Variant(name), 0) ? ds->FieldByName("NAME")->AsString() : "-";
        if (round == 0) first = at;
        EXPECT_EQ(at, first) << name << " round " << round;
      }
      return first;
    };
    ASSERT_EQ(found(c.cached), c.cached);
    c.change(*ds);
    for (const auto& [name, expected] : c.after) ASSERT_EQ(found(name), expected) << name;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run(c);
  }
}

// Keys of every kind on a view large enough for the lookup cache, each searched three times
// (the cache built, then asked) and found the same each time: floats and dates compare by
// value (0 and -0 alike), and two key fields never run together, whatever bytes a text holds
// or wherever a Null stands. Rows i = 0..39: NAME "n<i>", F = i / 4, D = day 43831 + i, I and
// J = i, A "a<i>" and B "b" but for the rows named below.
TEST(DataSetEngine, RepeatedLocatesTellKeysOfEveryKindApart) {
  auto ds = Construct<TZBKbmMemDataSet>();
  ds->FieldDefs().Add("NAME", TFieldType::ftString, 20);
  ds->FieldDefs().Add("F", TFieldType::ftFloat);
  ds->FieldDefs().Add("D", TFieldType::ftDate);
  ds->FieldDefs().Add("I", TFieldType::ftInteger);
  ds->FieldDefs().Add("J", TFieldType::ftInteger);
  ds->FieldDefs().Add("A", TFieldType::ftString, 20);
  ds->FieldDefs().Add("B", TFieldType::ftString, 20);
  ds->CreateDataSet();
  const std::vector<std::pair<Variant, Variant>> texts = {
      {Variant("x\x01"), Variant("y")}, {Variant("x"), Variant("\x01y")},  // rows 20, 21
      {Variant("xy"), Variant("z")},    {Variant("x"), Variant("yz")},     // rows 22, 23
      {Variant("e"), Variant::Null()},  {Variant("e"), Variant("")},       // rows 24, 25
  };
  const std::vector<std::pair<Variant, Variant>> numbers = {
      {Variant::Null(), Variant(5)}, {Variant(5), Variant::Null()},  // rows 30, 31
  };
  for (int i = 0; i < 40; ++i) {
    const bool named = i >= 20 && i < 20 + int(texts.size());
    const bool numbered = i >= 30 && i < 30 + int(numbers.size());
    ds->AppendRecord({Variant("n" + std::to_string(i)), Variant(i / 4.0), Variant::Date(43831 + i),
                      numbered ? numbers[i - 30].first : Variant(i),
                      numbered ? numbers[i - 30].second : Variant(i),
                      named ? texts[i - 20].first : Variant("a" + std::to_string(i)),
                      named ? texts[i - 20].second : Variant("b")});
  }
  const auto pair = [](const char* a, const Variant& b) { return VarArrayOf({Variant(a), b}); };
  const struct {
    const char* fields;
    Variant keys;
    const char* found;  // "-": none
  } cases[] = {
      {"F", Variant(2.5), "n10"},
      {"F", Variant(9.75), "n39"},
      {"F", Variant(3), "n12"},
      {"F", Variant(-0.0), "n0"},
      {"F", Variant(0.1), "-"},
      {"D", Variant::Date(43836), "n5"},
      {"F;D", VarArrayOf({Variant(1.25), Variant::Date(43836)}), "n5"},
      {"F;D", VarArrayOf({Variant(1.5), Variant::Date(43836)}), "-"},
      {"A;B", pair("x\x01", Variant("y")), "n20"},
      {"A;B", pair("x", Variant("\x01y")), "n21"},
      {"A;B", pair("xy", Variant("z")), "n22"},
      {"A;B", pair("x", Variant("yz")), "n23"},
      {"A;B", pair("x", Variant("\x01")), "-"},
      {"A;B", pair("e", Variant::Null()), "n24"},
      {"A;B", pair("e", Variant("")), "n25"},
      {"A;B", pair("a30", Variant("b")), "n30"},
      {"I;J", VarArrayOf({Variant::Null(), Variant(5)}), "n30"},
      {"I;J", VarArrayOf({Variant(5), Variant::Null()}), "n31"},
      {"I;J", VarArrayOf({Variant(5), Variant(5)}), "n5"},
      {"I;J", VarArrayOf({Variant::Null(), Variant::Null()}), "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fields) + " -> " + c.found);
    for (int round = 0; round < 3; ++round) {
      ds->First();
      const bool located = ds->Locate(c.fields, c.keys, 0);
      EXPECT_EQ(located ? ds->FieldByName("NAME")->AsString() : "-", c.found) << round;
      EXPECT_EQ(VarToStr(ds->Lookup(c.fields, c.keys, "NAME")), located ? c.found : "") << round;
    }
  }
}
