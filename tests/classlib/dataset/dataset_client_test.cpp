/*
 * Exercises the client dataset: two filters joined into one, lists of distinct values, cloned
 * cursors, data packets and the events sent to listeners. Most tests start from the four records
 * of Client() and check how many are visible or what was reported. The packet test instead builds
 * its own dataset with a lookup and a calculated field, to show that their values travel with the
 * data.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "classlib/dataset/basic_client_dataset.h"
#include "classlib/lookup_tables.h"

using namespace zb;

namespace {

// The expected counts depend on these rows. A is different in each; B is 1 except in the third; T
// has one letter in both cases, another letter and a null.
Ref<TZBBasicClientDataSet> Client() {
  auto ds = Construct<TZBBasicClientDataSet>();
  ds->FieldDefs().Add("A", TFieldType::ftInteger);
  ds->FieldDefs().Add("B", TFieldType::ftInteger);
  ds->FieldDefs().Add("T", TFieldType::ftString, 5);
  ds->CreateDataSet();
  ds->AppendRecord({Variant(1), Variant(1), Variant("x")});
  ds->AppendRecord({Variant(2), Variant(1), Variant("X")});
  ds->AppendRecord({Variant(3), Variant(3), Variant("y")});
  ds->AppendRecord({Variant(4), Variant(1), Variant::Null()});
  return ds;
}

TEST(BasicClientDataSet, CombinedFilter) {
  // A part that is blank or switched off is dropped. The main filter is always put in brackets,
  // the user filter only when it follows the main one. B < 2 keeps records 1, 2 and 4, and adding
  // A > 1 leaves 2 and 4.
  struct Case {
    const char* filter;
    bool filtered;
    const char* user;
    bool userFiltered;
    const char* combined;
    int count;
  } cases[] = {
      {"A > 1", true, "B < 2", true, "(A > 1) and (B < 2)", 2},
      {"A > 1", false, "B < 2", true, "B < 2", 3},
      {"A > 1", true, "B < 2", false, "(A > 1)", 3},
      {"  ", true, "B < 2", true, "B < 2", 3},
      {"A > 1", false, "", true, "", 4},
  };
  for (const auto& c : cases) {
    // A new dataset for each case, so no filter setting carries over.
    auto ds = Client();
    ds->SetFilter(c.filter);
    ds->SetFiltered(c.filtered);
    ds->SetUserFilter(c.user);
    ds->SetUserFiltered(c.userFiltered);
    EXPECT_EQ(ds->CombinedFilter(), c.combined);
    // The qualified call reads the base class's filter, which holds the combined text, while
    // Filter() still returns just the part that was set.
    EXPECT_EQ(ds->TzbMemTable::Filter(), c.combined);
    EXPECT_EQ(ds->Filter(), c.filter);
    EXPECT_EQ(ds->RecordCount(), c.count) << c.combined;
  }
}

TEST(BasicClientDataSet, DistinctFieldValues) {
  auto ds = Client();
  // "x" and "X" count as one value and the first spelling is kept. Passing true leaves the null
  // out; with false it is listed as an empty string.
  auto skip = ds->GetDistinctFieldValues("T", true);
  EXPECT_EQ(skip->Strings(), (std::vector<AnsiString>{"x", "y"}));
  auto all = ds->GetDistinctFieldValues("t", false);
  EXPECT_EQ(all->Strings(), (std::vector<AnsiString>{"x", "y", ""}));
  // Only visible records count: the third and fourth remain, with "y" and null.
  ds->SetUserFilter("A >= 3");
  ds->SetUserFiltered(true);
  EXPECT_EQ(ds->GetDistinctFieldValues("T", false)->Strings(), (std::vector<AnsiString>{"y", ""}));
  EXPECT_THROW(ds->GetDistinctFieldValues("NOPE", false), EDatabaseError);
}

TEST(BasicClientDataSet, CloneCursorCopiesOrClearsTheFilters) {
  auto src = Client();
  src->SetUserFilter("B = 1");
  src->SetUserFiltered(true);
  auto copy = Construct<TZBBasicClientDataSet>();
  copy->CloneCursor(src.get(), false, false);
  EXPECT_EQ(copy->UserFilter(), "B = 1");
  // Records 1, 2 and 4 have B = 1. The second clone, made with true, starts without the filter and
  // sees all four.
  EXPECT_EQ(copy->RecordCount(), 3);
  auto reset = Construct<TZBBasicClientDataSet>();
  reset->CloneCursor(src.get(), true, false);
  EXPECT_FALSE(reset->UserFiltered());
  EXPECT_EQ(reset->RecordCount(), 4);
}

TEST(BasicClientDataSet, LookupAndCalculatedFieldsTravelWhileOpen) {
  auto names = zb::testing::KeyTextTable();
  auto ds = Construct<TZBBasicClientDataSet>();
  ds->AddField("N", TFieldType::ftInteger);
  TzbField* lk = zb::testing::AddTextLookup(*ds, *names);
  TzbField* calc = ds->AddField("N2", TFieldType::ftInteger, 0, TFieldKind::fkCalculated);
  // Works out N2 for each record from N, so the record with 1 below gets 2.
  ds->OnCalcFields = [](TzbMemTable& t) {
    t.FieldByName("N2")->SetAsInteger(t.FieldByName("N")->AsInteger() * 2);
  };
  ds->CreateDataSet();
  // Opening turns the lookup field into one whose value is held with the record; closing turns it
  // back.
  EXPECT_EQ(lk->FieldKind(), TFieldKind::fkInternalCalc);
  EXPECT_EQ(ds->LookupFieldNames(), (std::vector<AnsiString>{"NTEXT"}));
  ds->AppendRecord({Variant(1)});
  Variant packet;
  ds->SaveDataToVariant(packet);
  // This dataset has neither the lookup table nor the calculation handler, so both values can only
  // come from the packet.
  auto back = Construct<TZBKbmMemDataSet>();
  back->LoadFromVariant(packet);
  EXPECT_EQ(back->FieldByName("NTEXT")->AsString(), "one");
  EXPECT_EQ(back->FieldByName("N2")->AsInteger(), 2);
  ds->Close();
  EXPECT_EQ(lk->FieldKind(), TFieldKind::fkLookup);
  EXPECT_EQ(calc->FieldKind(), TFieldKind::fkCalculated);
  EXPECT_TRUE(ds->LookupFieldNames().empty());
}

TEST(BasicClientDataSet, CancelWithControlsDisabledHidesStateChange) {
  auto ds = Client();
  std::vector<TDataEvent> events;
  ds->AddDataListener([&](TDataEvent e, TzbField*) { events.push_back(e); });
  ds->Edit();
  ds->DisableControls();
  ds->Cancel();
  EXPECT_FALSE(ds->Cancelling());
  // Drops what was sent up to and including Cancel, so that only the events of EnableControls are
  // compared: a single data set change, with no state change.
  events.clear();
  ds->EnableControls();
  EXPECT_EQ(events, (std::vector<TDataEvent>{TDataEvent::deDataSetChange}));
}

// A value set in edit or insert state tells the field once, however the setter is reached;
// Edit tells a record change; loading and iterating tell no field.
TEST(BasicClientDataSet, FieldWritesTellTheFieldOnce) {
  auto ds = Client();
  std::vector<std::pair<TDataEvent, TzbField*>> events;
  ds->AddDataListener([&](TDataEvent e, TzbField* f) {
    // Other events are ignored, as the test is about field and record changes only. A record
    // change comes with a null field.
    if (e == TDataEvent::deFieldChange || e == TDataEvent::deRecordChange)
      events.emplace_back(e, f);
  });
  TzbField* a = ds->FieldByName("A");
  TzbField* t = ds->FieldByName("T");
  ds->Edit();
  a->SetValue(Variant(7));  // reaches SetAsLargeInt
  t->SetAsBoolean(true);    // reaches SetAsString
  a->SetAsString("");       // null
  // A text that cannot be converted throws and reports nothing, so four writes give three field
  // events.
  EXPECT_THROW(a->SetAsString("no number"), EConvertError);
  ds->Post();
  using Seen = std::vector<std::pair<TDataEvent, TzbField*>>;
  EXPECT_EQ(events, (Seen{{TDataEvent::deRecordChange, nullptr},
                          {TDataEvent::deFieldChange, a},
                          {TDataEvent::deFieldChange, t},
                          {TDataEvent::deFieldChange, a}}));
  events.clear();
  // Field values are written here without Edit, inside the iteration, and the listener must hear
  // of none of them. The same holds for loading the packet below.
  ds->ForEachRecord(
      false, false, true, false, [&](void*, int32_t, int32_t, int32_t) { a->SetAsInteger(1); },
      nullptr);
  Variant packet;
  ds->SaveDataToVariant(packet);
  ds->LoadFromVariant(packet);
  EXPECT_TRUE(events.empty());
}

}  // namespace
