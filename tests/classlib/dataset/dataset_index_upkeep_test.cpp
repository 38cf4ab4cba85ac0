// An index of one cursor after the shared data changed through another cursor: it must hold
// the order a full sort gives (records of equal keys by their unique number), whether it is
// brought up to date from its old order or sorted afresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "classlib/dataset/kbm_mem_dataset.h"

using namespace zb;

// A named namespace: the unity build puts this file beside other dataset tests.
namespace index_upkeep {

// NAME and N, stored in this order (unique numbers 1 to 12).
Ref<TZBKbmMemDataSet> Letters() {
  auto ds = Construct<TZBKbmMemDataSet>();
  ds->FieldDefs().Add("NAME", TFieldType::ftString, 20);
  ds->FieldDefs().Add("N", TFieldType::ftInteger);
  ds->CreateDataSet();
  const std::pair<const char*, int> rows[] = {
      {"kilo", 5},  {"Alpha", 3}, {"delta", 8},  {"Echo", 3},    {"bravo", 1},   {"golf", 8},
      {"Hotel", 2}, {"india", 5}, {"Juliet", 7}, {"charlie", 4}, {"Foxtrot", 6}, {"lima", 9},
  };
  for (const auto& [name, n] : rows) ds->AppendRecord({Variant(name), Variant(n)});
  return ds;
}

std::string Names(TzbMemTable& ds) {
  std::string out;
  for (ds.First(); !ds.Eof(); ds.Next())
    out += (out.empty() ? "" : ",") + ds.FieldByName("NAME")->AsString();
  return out;
}

void SetN(TzbMemTable& ds, const char* name, int n) {
  ASSERT_TRUE(ds.Locate("NAME", Variant(name), 0)) << name;
  ds.Edit();
  ds.FieldByName("N")->SetAsInteger(n);
  ds.Post();
}

void Rename(TzbMemTable& ds, const char* name, const char* to) {
  ASSERT_TRUE(ds.Locate("NAME", Variant(name), 0)) << name;
  ds.Edit();
  ds.FieldByName("NAME")->SetAsString(to);
  ds.Post();
}

void Remove(TzbMemTable& ds, const char* name) {
  ASSERT_TRUE(ds.Locate("NAME", Variant(name), 0)) << name;
  ds.Delete();
}

void Add(TzbMemTable& ds, const char* name, int n) { ds.AppendRecord({Variant(name), Variant(n)}); }

struct IndexShape {
  const char* fields;
  TIndexOptions options;
  const char* desc;
  const char* caseIns;
  const char* before;  // the order of Letters()
};
// N ascending, ties by unique number.
constexpr IndexShape kByN = {
    "N", 0, "", "", "bravo,Hotel,Alpha,Echo,charlie,kilo,india,Foxtrot,Juliet,delta,golf,lima"};
// NAME descending without regard to case.
constexpr IndexShape kByNameDown = {
    "NAME", ixDescending | ixCaseInsensitive, "", "",
    "lima,kilo,Juliet,india,Hotel,golf,Foxtrot,Echo,delta,charlie,bravo,Alpha"};
// N descending, then NAME ascending without regard to case.
constexpr IndexShape kByNDownThenName = {
    "N;NAME", 0, "N", "NAME",
    "lima,delta,golf,Juliet,Foxtrot,india,kilo,charlie,Alpha,Echo,Hotel,bravo"};

TEST(DataSetIndexUpkeep, AnIndexFollowsChangesMadeThroughAnotherCursor) {
  struct Case {
    const char* name;
    const IndexShape& index;
    bool logChanges;
    std::function<void(TzbMemTable&)> change;
    const char* expected;
  } cases[] = {
      {"an edit moves a record to the front", kByN, true,
       [](TzbMemTable& b) { SetN(b, "lima", 0); },
       "lima,bravo,Hotel,Alpha,Echo,charlie,kilo,india,Foxtrot,Juliet,delta,golf"},
      {"an edit moves a record to the end", kByN, true,
       [](TzbMemTable& b) { SetN(b, "bravo", 10); },
       "Hotel,Alpha,Echo,charlie,kilo,india,Foxtrot,Juliet,delta,golf,lima,bravo"},
      // Hotel (7) joins bravo (5) and stays after it.
      {"an edit that keeps its place", kByN, true, [](TzbMemTable& b) { SetN(b, "Hotel", 1); },
       "bravo,Hotel,Alpha,Echo,charlie,kilo,india,Foxtrot,Juliet,delta,golf,lima"},
      {"an edit moves a record past equal keys", kByN, true,
       [](TzbMemTable& b) { SetN(b, "charlie", 5); },
       "bravo,Hotel,Alpha,Echo,kilo,india,charlie,Foxtrot,Juliet,delta,golf,lima"},
      // Juliet (9) takes the key of Foxtrot (11), just before it: the smaller number first.
      {"equal keys after an edit, a record moving back", kByN, true,
       [](TzbMemTable& b) { SetN(b, "Juliet", 6); },
       "bravo,Hotel,Alpha,Echo,charlie,kilo,india,Juliet,Foxtrot,delta,golf,lima"},
      {"equal keys after an edit, a record moving on", kByN, true,
       [](TzbMemTable& b) { SetN(b, "Foxtrot", 7); },
       "bravo,Hotel,Alpha,Echo,charlie,kilo,india,Juliet,Foxtrot,delta,golf,lima"},
      {"equal keys after an edit, into a group", kByN, true,
       [](TzbMemTable& b) { SetN(b, "india", 3); },
       "bravo,Hotel,Alpha,Echo,india,charlie,kilo,Foxtrot,Juliet,delta,golf,lima"},
      // New records get the numbers 13, 14, 15: after the stored ones of equal key.
      {"inserts, stored against their order", kByN, true,
       [](TzbMemTable& b) {
         Add(b, "Zulu", 4);
         Add(b, "Able", 0);
         Add(b, "Mike", 9);
       },
       "Able,bravo,Hotel,Alpha,Echo,charlie,Zulu,kilo,india,Foxtrot,Juliet,delta,golf,lima,Mike"},
      {"deletes kept in the change log", kByN, true,
       [](TzbMemTable& b) {
         Remove(b, "Echo");
         Remove(b, "golf");
       },
       "bravo,Hotel,Alpha,charlie,kilo,india,Foxtrot,Juliet,delta,lima"},
      // Without the change log a deleted record is freed; the new one may take its memory.
      {"a delete without the change log, then an insert", kByN, false,
       [](TzbMemTable& b) {
         Remove(b, "kilo");
         Add(b, "Oscar", 1);
       },
       "bravo,Oscar,Hotel,Alpha,Echo,charlie,india,Foxtrot,Juliet,delta,golf,lima"},
      {"an edit, an insert and a delete at once", kByN, true,
       [](TzbMemTable& b) {
         SetN(b, "Alpha", 8);
         Add(b, "Papa", 2);
         Remove(b, "lima");
       },
       "bravo,Hotel,Papa,Echo,charlie,kilo,india,Foxtrot,Juliet,Alpha,delta,golf"},
      {"descending without case: a rename to the front", kByNameDown, true,
       [](TzbMemTable& b) { Rename(b, "bravo", "MIKE"); },
       "MIKE,lima,kilo,Juliet,india,Hotel,golf,Foxtrot,Echo,delta,charlie,Alpha"},
      // KILO (3) equals kilo (1) without case; equal keys go by number in a descending index too.
      {"descending without case: a rename to an equal key", kByNameDown, true,
       [](TzbMemTable& b) { Rename(b, "delta", "KILO"); },
       "lima,kilo,KILO,Juliet,india,Hotel,golf,Foxtrot,Echo,charlie,bravo,Alpha"},
      {"a descending field: an edit into the first group", kByNDownThenName, true,
       [](TzbMemTable& b) { SetN(b, "kilo", 9); },
       "kilo,lima,delta,golf,Juliet,Foxtrot,india,charlie,Alpha,Echo,Hotel,bravo"},
      // "able" comes before "Alpha" only without regard to case.
      {"a field without case: a rename within its group", kByNDownThenName, true,
       [](TzbMemTable& b) { Rename(b, "Echo", "able"); },
       "lima,delta,golf,Juliet,Foxtrot,india,kilo,charlie,able,Alpha,Hotel,bravo"},
      // Every N becomes 10 - N: too many changes to merge, the index is sorted afresh.
      {"many changes", kByN, true,
       [](TzbMemTable& b) {
         for (b.First(); !b.Eof(); b.Next()) {
           b.Edit();
           b.FieldByName("N")->SetAsInteger(10 - b.FieldByName("N")->AsInteger());
           b.Post();
         }
       },
       "lima,delta,golf,Juliet,Foxtrot,kilo,india,charlie,Alpha,Echo,Hotel,bravo"},
      {"many changes with inserts and deletes", kByN, true,
       [](TzbMemTable& b) {
         for (const char* name : {"bravo", "Hotel", "Alpha", "Echo", "charlie"}) SetN(b, name, 10);
         Remove(b, "golf");
         Add(b, "Able", 5);
       },
       "kilo,india,Able,Foxtrot,Juliet,delta,lima,Alpha,Echo,bravo,Hotel,charlie"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = Letters();
    // Stored records (not insertions) stay as deletions in the change log.
    if (c.logChanges)
      a->CheckPointChanges();
    else
      a->SetLogChanges(false);
    a->AddIndex("IX", c.index.fields, c.index.options, c.index.desc, c.index.caseIns, 0);
    a->SetIndexName("IX");
    ASSERT_EQ(Names(*a), c.index.before);
    auto b = Construct<TZBKbmMemDataSet>();
    b->CloneCursor(a.get(), true, false);
    c.change(*b);
    EXPECT_EQ(Names(*a), c.expected);
  }
}

// Many rounds of a few random changes each (now and then many), against the order worked
// out here from the values: N, then the unique number (the bookmark).
TEST(DataSetIndexUpkeep, RoundsOfRandomChangesKeepTheSortedOrder) {
  auto a = Construct<TZBKbmMemDataSet>();
  a->FieldDefs().Add("NAME", TFieldType::ftString, 20);
  a->FieldDefs().Add("N", TFieldType::ftInteger);
  a->CreateDataSet();
  a->SetIndexFieldNames("N");
  auto b = Construct<TZBKbmMemDataSet>();
  b->CloneCursor(a.get(), true, false);
  std::mt19937 random(95);
  auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  int named = 0;
  auto add = [&] { Add(*b, ("r" + std::to_string(named++)).c_str(), below(20)); };
  for (int i = 0; i < 40; ++i) add();
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    if (round % 50 == 0) b->SetLogChanges(!b->LogChanges());
    if (round % 17 == 0) b->CheckPointChanges();
    const int changes = round % 23 == 0 ? 30 : 1 + below(3);
    for (int i = 0; i < changes; ++i) {
      const int what = below(4);
      if (what == 0 || b->RecordCount() < 20) {
        add();
        continue;
      }
      b->SetRecNo(1 + below(b->RecordCount()));
      if (what == 1) {
        b->Delete();
      } else {
        b->Edit();
        b->FieldByName("N")->SetAsInteger(below(20));
        b->Post();
      }
    }
    struct Row {
      int n;
      int64_t bookmark;
      std::string name;
    };
    std::vector<Row> rows;
    for (b->First(); !b->Eof(); b->Next())
      rows.push_back(
          {b->FieldByName("N")->AsInteger(), b->GetBookmark(), b->FieldByName("NAME")->AsString()});
    std::sort(rows.begin(), rows.end(), [](const Row& x, const Row& y) {
      return x.n != y.n ? x.n < y.n : x.bookmark < y.bookmark;
    });
    std::string expected;
    for (const Row& r : rows) expected += (expected.empty() ? "" : ",") + r.name;
    ASSERT_EQ(Names(*a), expected);
  }
}

// A block-read visit that writes K = 1000 - K in every row reverses an index on K, however
// many rows it writes and whatever the data's journal held before it: rows 0..n-1 of K = i,
// appended one by one, leave 0 to 64 entries in the journal (none at n = 130), and a visit
// writes more rows than it names one by one from n = 65 on. The visit goes over the rows
// alone, or over every version of them, r1 then having two older versions (which are no
// rows of an index). Afterwards the index holds r<n-1> .. r0.
TEST(DataSetIndexUpkeep, AVisitThatWritesEveryRowReordersTheIndex) {
  std::vector<int> counts = {10};
  for (int n = 126; n <= 134; ++n) counts.push_back(n);
  for (bool allVersions : {false, true}) {
    for (int n : counts) {
      SCOPED_TRACE(std::to_string(n) + (allVersions ? " rows, every version" : " rows"));
      auto ds = Construct<TZBKbmMemDataSet>();
      ds->FieldDefs().Add("NAME", TFieldType::ftString, 20);
      ds->FieldDefs().Add("K", TFieldType::ftInteger);
      ds->CreateDataSet();
      for (int i = 0; i < n; ++i) Add(*ds, ("r" + std::to_string(i)).c_str(), i);
      if (allVersions) {
        ds->CheckPointChanges();
        ASSERT_TRUE(ds->Locate("NAME", Variant("r1"), 0));
        for (int edit = 0; edit < 2; ++edit) {
          ds->Edit();
          ds->FieldByName("K")->SetAsInteger(1);
          ds->Post();
        }
      }
      ds->AddIndex("BYK", "K", 0, "", "", 0);
      ds->SetIndexName("BYK");
      ds->First();
      ASSERT_EQ(ds->FieldByName("NAME")->AsString(), "r0");
      int visits = 0;
      ds->ForEachRecord(
          false, false, true, allVersions,
          [&](void*, int32_t, int32_t, int32_t) {
            TzbField* k = ds->FieldByName("K");
            k->SetAsInteger(1000 - k->AsInteger());
            ++visits;
          },
          nullptr);
      EXPECT_EQ(visits, allVersions ? n + 2 : n);
      int rows = 0;
      std::string wrong;
      for (ds->First(); !ds->Eof(); ds->Next(), ++rows) {
        const std::string want = "r" + std::to_string(n - 1 - rows);
        const std::string name = ds->FieldByName("NAME")->AsString();
        if (wrong.empty() && name != want) wrong = "row " + std::to_string(rows) + ": " + name;
      }
      EXPECT_EQ(rows, n);
      EXPECT_EQ(wrong, "");
    }
  }
}

}  // namespace index_upkeep
