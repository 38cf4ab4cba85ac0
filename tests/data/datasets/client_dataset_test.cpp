// The client dataset on in-memory rows: the hook order it relies on, the condition
// comparison, the combined filter, the retrieve condition on an open dataset, what closes
// it, the status date, the required check, the key map, searching, the saved-state stack
// and clones.
#include "data/datasets/client_dataset.h"

#include <gtest/gtest.h>

#include "classlib/object/value_map.h"

namespace qx::test {
namespace {

using zb::TFieldType;
using zb::Variant;

// CO_NBR, NAME, STATUS, STATUS_DATE; rows (1, "a", "A"), (2, "b", "A"), (3, "c", "I");
// the changes are accepted.
Ref<TqxClientDataSet> Companies(const char* name = "CO") {
  auto ds = zb::Construct<TqxClientDataSet>();
  ds->SetName(name);
  ds->FieldDefs().Add("CO_NBR", TFieldType::ftInteger);
  ds->FieldDefs().Add("NAME", TFieldType::ftString, 10);
  ds->FieldDefs().Add("STATUS", TFieldType::ftString, 1);
  ds->FieldDefs().Add("STATUS_DATE", TFieldType::ftDateTime);
  ds->CreateDataSet();
  // STATUS_DATE is passed as null, but the insert fills it from the ServerTime hook if one is
  // installed, so in the fixture's tests these rows carry 45000.5.
  ds->AppendRecord({Variant(1), Variant("a"), Variant("A"), Variant::Null()});
  ds->AppendRecord({Variant(2), Variant("b"), Variant("A"), Variant::Null()});
  ds->AppendRecord({Variant(3), Variant("c"), Variant("I"), Variant::Null()});
  // Without this the three inserts would count as pending changes and blur the tests that look at
  // HasChanges.
  ds->CheckPointChanges();
  // Appending leaves the cursor on the last row; the tests expect to start on company 1.
  ds->First();
  return ds;
}

// Lists the keys of the rows that pass the current filter, in dataset order, as "1,2,3". It moves
// the cursor and leaves the dataset at its end, so a test that cares about the current record must
// check it before calling this or locate it again.
std::string Keys(TqxClientDataSet& ds) {
  std::string out;
  for (ds.First(); !ds.Eof(); ds.Next())
    out += (out.empty() ? "" : ",") + ds.FieldByName("CO_NBR")->AsString();
  return out;
}

// Supplies the server time through a hook. The hook reads the member at each call, so a test moves
// the clock just by assigning serverTime.
class ClientDataSet : public ::testing::Test {
 protected:
  void SetUp() override {
    SetClientDataSetHooks({.ServerTime = [this] { return serverTime; }});
  }
  // The hook captures this fixture, so it must be gone before the fixture is destroyed.
  void TearDown() override { SetClientDataSetHooks({}); }
  zb::TDateTime serverTime = 45000.5;
};

// Records the name of each event as it fires and compares the sequence per operation. The steps
// build on each other: Post needs the insert that Append began, and Cancel needs the Edit before
// it. Handlers are attached after Companies has opened the dataset, so that opening is not
// recorded.
TEST_F(ClientDataSet, TheEngineCallsTheHooksInThePlatformsOrder) {
  auto ds = Companies();
  std::vector<std::string> calls;
  auto rec = [&](const char* name) {
    // The name is captured by value because the handler outlives this call; the list is captured
    // by reference so that all handlers write to the same one.
    return [&calls, name](zb::TzbMemTable&) { calls.push_back(name); };
  };
  ds->BeforeInsert = rec("BeforeInsert");
  ds->AfterInsert = rec("AfterInsert");
  ds->BeforeEdit = rec("BeforeEdit");
  ds->AfterEdit = rec("AfterEdit");
  ds->BeforePost = rec("BeforePost");
  ds->AfterPost = rec("AfterPost");
  ds->BeforeCancel = rec("BeforeCancel");
  ds->AfterCancel = rec("AfterCancel");
  ds->BeforeDelete = rec("BeforeDelete");
  ds->AfterDelete = rec("AfterDelete");
  ds->BeforeScroll = rec("BeforeScroll");
  ds->AfterScroll = rec("AfterScroll");
  ds->OnNewRecord = rec("OnNewRecord");
  ds->BeforeOpen = rec("BeforeOpen");
  ds->AfterOpen = rec("AfterOpen");
  ds->BeforeClose = rec("BeforeClose");
  ds->AfterClose = rec("AfterClose");
  auto run = [&](const std::function<void()>& f) {
    // Clearing first keeps the events of one step out of the next step's result.
    calls.clear();
    f();
    std::string out;
    for (const auto& c : calls) out += (out.empty() ? "" : " ") + c;
    return out;
  };
  EXPECT_EQ(run([&] { ds->Append(); }),
            "BeforeInsert BeforeScroll OnNewRecord AfterInsert AfterScroll");
  EXPECT_EQ(run([&] {
              ds->FieldByName("CO_NBR")->SetAsInteger(9);
              ds->Post();
            }),
            "BeforePost AfterPost");
  EXPECT_EQ(run([&] { ds->Edit(); }), "BeforeEdit AfterEdit");
  EXPECT_EQ(run([&] { ds->Cancel(); }), "BeforeCancel AfterCancel");
  // The delete moves to another record, so the scroll events are interleaved with the delete
  // events instead of following them.
  EXPECT_EQ(run([&] { ds->Delete(); }), "BeforeDelete BeforeScroll AfterDelete AfterScroll");
  EXPECT_EQ(run([&] { ds->Next(); }), "BeforeScroll AfterScroll");
  EXPECT_EQ(run([&] { ds->Close(); }), "BeforeClose AfterClose");
  EXPECT_EQ(run([&] { ds->InternalOpen(); }), "BeforeOpen BeforeScroll AfterScroll AfterOpen");
}

TEST(ClientDataSetConditions, CompareWithoutBlanksAndCaseOnlyOutsideQuotedLiterals) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"CO_NBR = 5", "co_nbr=5", true},
      {"NAME = 'Acme'", "name='Acme'", true},
      {"NAME='a b'", "NAME='ab'", false},   // a blank inside a literal counts
      {"STATUS='a'", "STATUS='A'", false},  // so does letter case
      {"NAME='it''s'", "name = 'it''s'", true},
      {"NAME='it''s' and x=1", "NAME='it''S' and X=1", false},
      {"", "  ", true},
      {"A=1", "A=2", false},
  };
  // In the last "it''s" pair, x and X differ outside the literal and are ignored. The s and S
  // after the doubled quote are still inside it, and that alone makes the conditions unequal.
  for (const Case& c : cases) EXPECT_EQ(ConditionsEqual(c.a, c.b), c.equal) << c.a << " | " << c.b;
}

// Each part that counts is put in parentheses and the parts are joined with "and". The user's
// filter counts only if it is switched on and not blank; the retrieve condition counts whenever it
// is set, so the base dataset can be filtered while the user's Filtered is false.
TEST_F(ClientDataSet, TheFilterCombinesTheUsersFilterWithTheRetrieveCondition) {
  struct Case {
    const char* filter;
    bool filtered;
    const char* condition;
    const char* combined;
    bool baseFiltered;
  } cases[] = {
      {"NAME='a'", true, "", "(NAME='a')", true},
      {"NAME='a'", false, "", "", false},
      {"  ", true, "CO_NBR>1", "(CO_NBR>1)", true},
      {"NAME='b'", true, "CO_NBR>1", "(NAME='b') and (CO_NBR>1)", true},
      {"NAME='b'", false, "CO_NBR>1", "(CO_NBR>1)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.combined);
    auto ds = Companies();
    ds->SetConditionFilter(c.condition);
    ds->SetFilter(c.filter);
    ds->SetFiltered(c.filtered);
    // The qualified calls read the base class's values, which hold the combined text. The plain
    // Filter() below must still return the user's own text unchanged.
    EXPECT_EQ(ds->TZBBasicClientDataSet::Filter(), c.combined);
    EXPECT_EQ(ds->TZBBasicClientDataSet::Filtered(), c.baseFiltered);
    EXPECT_EQ(ds->Filter(), c.filter);
  }
  auto ds = Companies();
  ds->SetFilter("NAME<>'a'");
  ds->SetFiltered(true);
  ds->SetConditionFilter("STATUS='A'");
  // NAME<>'a' leaves 2 and 3, STATUS='A' leaves 1 and 2; only company 2 passes both.
  EXPECT_EQ(Keys(*ds), "2");
}

TEST_F(ClientDataSet, ANewRetrieveConditionFiltersTheLoadedRowsAndKeepsTheRecord) {
  auto ds = Companies();
  int scrolls = 0, opens = 0;
  ds->OnScrollNotify = [&](TqxClientDataSet&) { ++scrolls; };
  // This set holds only OpenDataSets. The hook counts and opens nothing, so any request for data
  // would show up as a count.
  SetClientDataSetHooks({.OpenDataSets = [&](const TArrayDS&) { ++opens; }});
  ds->Locate("CO_NBR", Variant(2), 0);
  // The Locate above scrolled, so the count restarts to cover the condition change alone.
  scrolls = 0;
  // Company 2 has status A and passes the new condition, so it can remain the current record.
  ds->SetRetrieveCondition("STATUS = 'A'");
  EXPECT_EQ(ds->FieldByName("CO_NBR")->AsInteger(), 2);
  EXPECT_EQ(ds->ConditionFilter(), "STATUS = 'A'");
  EXPECT_EQ(scrolls, 1);  // once, after the controls are enabled again
  EXPECT_EQ(opens, 0);    // no request
  EXPECT_EQ(Keys(*ds), "1,2");
  // Only blanks and case differ: the stored text stays.
  ds->SetRetrieveCondition("status='A'");
  EXPECT_EQ(ds->RetrieveCondition(), "STATUS = 'A'");
  // A literal that differs in case is another condition.
  ds->SetRetrieveCondition("STATUS = 'a'");
  EXPECT_EQ(ds->RetrieveCondition(), "STATUS = 'a'");
  // Every loaded status is an upper-case A or I, so the lower-case literal matches no row.
  EXPECT_EQ(Keys(*ds), "");
}

TEST_F(ClientDataSet, WhatClosesTheDataset) {
  auto co = Companies("CO");
  co->SetRetrieveCondition("CO_NBR=1");
  co->SetClientID(-1);
  EXPECT_TRUE(co->Active());  // 0 or below leaves it open
  // A positive client number closes the dataset and also drops its retrieve condition, so a caller
  // has to set the condition again after changing the client.
  co->SetClientID(5);
  EXPECT_FALSE(co->Active());
  EXPECT_EQ(co->RetrieveCondition(), "");
  EXPECT_EQ(co->OpenCount(), 2);

  // TMP_CO and CO hold the same rows and get the same date; only the name differs, and only CO is
  // closed by it.
  auto tmp = Companies("TMP_CO");
  tmp->SetAsOfDate(45000);
  EXPECT_TRUE(tmp->Active());
  auto co2 = Companies("CO");
  co2->SetAsOfDate(45000);
  EXPECT_FALSE(co2->Active());
  EXPECT_EQ(co2->LoadedCondition(), "");
}

TEST_F(ClientDataSet, OpeningGoesThroughTheGroupOpeningUnlessInternal) {
  auto ds = Companies();
  // Companies returns an open dataset, so it is closed first to make Open do real work.
  ds->Close();
  std::vector<TqxClientDataSet*> asked;
  SetClientDataSetHooks({.OpenDataSets = [&](const TArrayDS& group) {
    for (const auto& d : group) asked.push_back(d.get());
  }});
  ds->Open();
  EXPECT_EQ(asked, std::vector<TqxClientDataSet*>{ds.get()});
  // The hook only noted the dataset and opened nothing. Open leaves the opening to the hook, so
  // the dataset is still closed.
  EXPECT_FALSE(ds->Active());
  // With the hooks emptied, Activate falls back to its default behaviour.
  SetClientDataSetHooks({});
  ds->SetRetrieveCondition("CO_NBR=1");
  ds->Activate();  // the default: an internal open of the fields as they are
  EXPECT_TRUE(ds->Active());
  EXPECT_EQ(ds->LoadedCondition(), "CO_NBR=1");
  EXPECT_EQ(ds->ConditionFilter(), "");  // a load is filtered by the server
}

// A request name has the form "table;routine". With a table, the upper-cased table becomes the
// save table and the request just waits in PendingRequest. With nothing before the semicolon, the
// save table keeps its earlier value and the dataset is reopened.
TEST_F(ClientDataSet, ARequestForAServerRoutineReopensAndANamedTableIsSavedTo) {
  auto ds = Companies();
  int opens = 0;
  SetClientDataSetHooks({.OpenDataSets = [&](const TArrayDS&) { ++opens; }});
  ds->DataRequestByName("co_states;GenericSelect");
  EXPECT_EQ(ds->SaveTableName, "CO_STATES");
  EXPECT_EQ(ds->PendingRequest->GetName(), "co_states;GenericSelect");
  EXPECT_TRUE(ds->Active());
  EXPECT_EQ(opens, 0);
  ds->DataRequestByName(";LOCK_PR");
  // It stays closed here because the counting hook does not open it.
  EXPECT_FALSE(ds->Active());  // closed, then handed to the group opening
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(ds->SaveTableName, "CO_STATES");
}

TEST_F(ClientDataSet, FloatFieldsGetFormatsAndPictureMasksAfterOpen) {
  auto ds = zb::Construct<TqxClientDataSet>();
  ds->FieldDefs().Add("RATE", TFieldType::ftFloat);
  ds->FieldDefs().Add("AMOUNT", TFieldType::ftCurrency);
  ds->FieldDefs().Add("STATUS", TFieldType::ftString, 1);
  // A field's line is replaced, also by one of the same length; other lines stay.
  ds->PictureMasks = {
      "RATE\told", "AMOUNT\t[-]{{#[#][#]{{;,###*[;,###]},*#}[.*3[#]]},.#*2[#]}\tT\tF", "OTHER\tx"};
  // The AMOUNT line given above has the same length as its replacement and differs only in two
  // digits, 3 to 2 and 2 to 1, so comparing lengths would miss the change. OTHER names no field of
  // this dataset and is kept.
  ds->InternalOpen();
  EXPECT_EQ(ds->FieldByName("RATE")->DisplayFormat, "#,##0.00");
  EXPECT_EQ(ds->FieldByName("RATE")->EditFormat, "###0.00");
  EXPECT_EQ(ds->PictureMasks,
            (std::vector<AnsiString>{
                "RATE\t[-]{{#[#][#]{{;,###*[;,###]},*#}[.*2[#]]},.#*1[#]}\tT\tF",
                "AMOUNT\t[-]{{#[#][#]{{;,###*[;,###]},*#}[.*2[#]]},.#*1[#]}\tT\tF", "OTHER\tx"}));
  // The status columns are looked up on opening. This dataset has a STATUS but no STATUS_DATE, so
  // the date field's name stays empty.
  EXPECT_EQ(ds->StatusField, "STATUS");
  EXPECT_EQ(ds->StatusDateField, "");
  ds->Close();
  // With the field checks skipped, reopening ends with no masks at all; even the OTHER line is
  // gone.
  ds->SkipFieldChecks = true;
  ds->InternalOpen();
  EXPECT_TRUE(ds->PictureMasks.empty());
}

TEST_F(ClientDataSet, TheStatusDateChangesOnlyWithTheStatus) {
  auto ds = Companies();  // its rows were inserted at the first server time
  EXPECT_EQ(ds->FieldByName("STATUS_DATE")->AsDateTime(), 45000.5);
  // The clock moves before the edit, so a date written by mistake would read 45000.75 instead of
  // 45000.5.
  serverTime = 45000.75;
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("x");
  ds->Post();
  EXPECT_EQ(ds->FieldByName("STATUS_DATE")->AsDateTime(), 45000.5);
  ds->Edit();
  ds->FieldByName("STATUS")->SetAsString("I");
  ds->Post();
  EXPECT_EQ(ds->FieldByName("STATUS_DATE")->AsDateTime(), serverTime);
  serverTime = 45001;
  // STATUS is left unset on this record, yet the date is written: an insert does not depend on the
  // status.
  ds->Append();
  ds->FieldByName("CO_NBR")->SetAsInteger(4);
  ds->Post();
  EXPECT_EQ(ds->FieldByName("STATUS_DATE")->AsDateTime(), 45001);  // always on insert
}

// The message uses the display label, while the focus hook receives the field itself, whose name
// is still NAME.
TEST_F(ClientDataSet, AnEmptyRequiredColumnStopsThePostWithItsDisplayName) {
  auto ds = Companies();
  zb::TzbField* name = ds->FieldByName("NAME");
  name->SetRequired(true);
  name->DisplayLabel = "Company Name";
  std::vector<std::string> focused;
  SetClientDataSetHooks({.FocusFieldControl = [&](TqxClientDataSet&, zb::TzbField& f) {
    focused.push_back(f.FieldName());
  }});
  ds->Append();
  ds->FieldByName("CO_NBR")->SetAsInteger(4);
  // Caught by hand rather than with EXPECT_THROW because the message text is checked as well.
  try {
    ds->Post();
    FAIL() << "posted";
  } catch (const zb::EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'Company Name' must have a value");
  }
  // The failed post leaves the record in insert state, so the missing value can still be entered.
  // The Cancel below discards it before the next case.
  EXPECT_EQ(ds->State(), zb::TDataSetState::dsInsert);
  EXPECT_EQ(focused, std::vector<std::string>{"NAME"});
  ds->Cancel();
  // Read-only columns and bulk fills are not checked here.
  ds->SkipFieldChecks = true;
  ds->Append();
  ds->FieldByName("NAME")->SetAsString("");
  ds->Post();  // the empty string is a value for the engine
}

TEST_F(ClientDataSet, AKeyMapIsCheckedInFullBeforeAnyRecordChanges) {
  auto ds = Companies();
  // Negative keys are the temporary ones to be replaced. Keys 1 to 3 need no entry in the map, as
  // the full map below shows.
  ds->AppendRecord({Variant(-1), Variant("n1"), Variant("A"), Variant::Null()});
  ds->AppendRecord({Variant(-2), Variant("n2"), Variant("A"), Variant::Null()});
  int commits = 0;
  std::vector<std::string> mapped;
  ds->AfterCommit = [&](TqxClientDataSet&) { ++commits; };
  ds->OnKeyMapped = [&](zb::TzbField& f, int32_t from, int32_t to) {
    mapped.push_back(f.FieldName() + ":" + std::to_string(from) + ">" + std::to_string(to));
  };
  // Empty: nothing changes, the changes are still accepted.
  ds->ApplyKeyMap(zb::Construct<zb::TzbValueMap>());
  EXPECT_EQ(Keys(*ds), "1,2,3,-1,-2");
  EXPECT_EQ(commits, 1);
  EXPECT_FALSE(ds->HasChanges());
  // Partly missing: nothing is written.
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("e");
  ds->Post();
  auto partial = zb::Construct<zb::TzbValueMap>();
  // Key -2 has no entry yet. The call must therefore fail without writing 101 over -1 either,
  // although that entry is present.
  partial->Add(Variant(-1), Variant(101));
  EXPECT_THROW(ds->ApplyKeyMap(partial), zb::Exception);
  EXPECT_EQ(Keys(*ds), "1,2,3,-1,-2");
  EXPECT_TRUE(mapped.empty());
  EXPECT_EQ(commits, 1);
  EXPECT_TRUE(ds->HasChanges());
  partial->Add(Variant(-2), Variant(102));
  ds->ApplyKeyMap(partial);
  EXPECT_EQ(Keys(*ds), "1,2,3,101,102");
  EXPECT_EQ(mapped, (std::vector<std::string>{"CO_NBR:-1>101", "CO_NBR:-2>102"}));
  // One commit came from the empty map and one from the complete map; the refused call added none.
  EXPECT_EQ(commits, 2);
}

// A record deleted after its changes were accepted keeps its temporary key: the map's value
// for it goes to no other record.
TEST_F(ClientDataSet, AKeyMapLeavesADeletedRecordOut) {
  auto ds = Companies();
  ds->AppendRecord({Variant(-3), Variant("n3"), Variant("A"), Variant::Null()});
  ds->AppendRecord({Variant(-4), Variant("n4"), Variant("A"), Variant::Null()});
  ds->CheckPointChanges();  // accepted when queued, as a commit's datasets are
  ASSERT_TRUE(ds->Locate("CO_NBR", Variant(-3), 0));
  ds->Delete();  // stays stored as a deletion
  std::vector<std::string> mapped;
  ds->OnKeyMapped = [&](zb::TzbField& f, int32_t from, int32_t to) {
    mapped.push_back(f.FieldName() + ":" + std::to_string(from) + ">" + std::to_string(to));
  };
  auto map = zb::Construct<zb::TzbValueMap>();
  map->Add(Variant(-3), Variant(103));
  map->Add(Variant(-4), Variant(104));
  // The map covers both keys, but only the record with -4 is still there. It gets 104, 103 is used
  // nowhere, and no notification is sent for -3.
  ds->ApplyKeyMap(map);
  EXPECT_EQ(Keys(*ds), "1,2,3,104");
  EXPECT_EQ(mapped, (std::vector<std::string>{"CO_NBR:-4>104"}));
}

// LocateRecord first compares the current record and does not scroll if that already matches. Both
// calls demand as many key values as field names, for example two for "CO_NBR;STATUS", and raise a
// database error otherwise.
TEST_F(ClientDataSet, LocateRecordStaysOnAMatchingRecordAndLookupValueClearsItsResult) {
  auto ds = Companies();
  ds->Locate("CO_NBR", Variant(2), 0);
  int scrolls = 0;
  ds->OnScrollNotify = [&](TqxClientDataSet&) { ++scrolls; };
  EXPECT_TRUE(ds->LocateRecord("CO_NBR;STATUS", zb::VarArrayOf({Variant(2), Variant("A")}), 0));
  EXPECT_EQ(scrolls, 0);
  // A key of another count than the fields is refused, also where the current record
  // matches its first values.
  for (const Variant& keys :
       {zb::VarArrayOf({Variant(2), Variant("A"), Variant("b")}), zb::VarArrayOf({Variant(2)})}) {
    EXPECT_THROW(ds->LocateRecord("CO_NBR;STATUS", keys, 0), zb::EDatabaseError);
    Variant result;
    EXPECT_THROW(ds->LookupValue("CO_NBR;STATUS", keys, result, "NAME"), zb::EDatabaseError);
  }
  // The refused calls must not have moved the cursor either.
  EXPECT_EQ(ds->FieldByName("CO_NBR")->AsInteger(), 2);
  EXPECT_TRUE(ds->LocateRecord("CO_NBR", Variant(3), 0));
  EXPECT_EQ(scrolls, 1);
  Variant result(7);
  ds->LookupValue("CO_NBR", Variant(1), result, "NAME");
  EXPECT_EQ(result.AsString(), "a");
  // The result still holds "a" from the lookup before; a key that is not found must empty it, or
  // the caller would take the old value for a hit.
  ds->LookupValue("CO_NBR", Variant(99), result, "NAME");
  EXPECT_TRUE(result.IsEmpty());
}

// Each SaveState pushes a level and each RestoreState pops one. Controls remain disabled until the
// last level is popped, and a restore without a saved level throws.
TEST_F(ClientDataSet, SavedStatesNestAndRestoreDataConditionAndRecord) {
  auto ds = Companies();
  ds->SetRetrieveCondition("STATUS='A'");
  ds->SetLoadedCondition("STATUS='A'");
  ds->Locate("CO_NBR", Variant(2), 0);
  ds->SaveState(true);
  ds->SaveState(false);
  EXPECT_TRUE(ds->ControlsDisabled());
  ds->RestoreState();
  EXPECT_TRUE(ds->ControlsDisabled());  // one level still saved
  // Condition and open state are both changed now, so the outer restore has to bring back each of
  // them, with company 2 as the current record.
  ds->SetRetrieveCondition("");
  ds->Close();
  ds->RestoreState();
  EXPECT_FALSE(ds->ControlsDisabled());
  ASSERT_TRUE(ds->Active());
  EXPECT_EQ(ds->RetrieveCondition(), "STATUS='A'");
  EXPECT_EQ(ds->FieldByName("CO_NBR")->AsInteger(), 2);
  EXPECT_EQ(ds->OpenCount(), 1);
  EXPECT_THROW(ds->RestoreState(), zb::Exception);
}

// The clone belongs to its source as a component and is found again by its name, so asking twice
// for "x" gives the same object and the component count stays at 1.
TEST_F(ClientDataSet, ClonesShareTheRowsAndGoBeforeTheSourceCloses) {
  auto ds = Companies();
  // Set before cloning, so that it is among the settings the clone takes over.
  ds->SetConditionFilter("STATUS='A'");
  Ref<TqxClientDataSet> clone = TqxClientDataSet::GetClonedDataSet(*ds, "x");
  EXPECT_EQ(clone->Name(), "Cloned_x");
  EXPECT_EQ(TqxClientDataSet::GetClonedDataSet(*ds, "x"), clone);
  EXPECT_EQ(Keys(*clone), "1,2");  // settings copied
  EXPECT_EQ(ds->ComponentCount(), 1);
  ds->Close();
  // The source has let go of the clone even though this test still holds a reference to it.
  EXPECT_EQ(ds->ComponentCount(), 0);
}

// While controls are disabled, a cancel is reported at once, but the post and the delete are held
// back. Enabling the controls then sends a single change notification for both, and no separate
// delete notification follows.
TEST_F(ClientDataSet, NotificationsWaitForEnabledControlsWhereTheyShould) {
  auto ds = Companies();
  std::vector<std::string> seen;
  auto note = [&](const char* n) { return [&seen, n](TqxClientDataSet&) { seen.push_back(n); }; };
  ds->OnDataChangeNotify = note("change");
  ds->OnCancelNotify = note("cancel");
  ds->OnDeleteNotify = note("delete");
  ds->DisableControls();
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("z");
  ds->Post();
  ds->Edit();
  ds->Cancel();
  ds->Delete();
  EXPECT_EQ(seen, std::vector<std::string>{"cancel"});
  ds->EnableControlsAndNotify();
  EXPECT_EQ(seen, (std::vector<std::string>{"cancel", "change"}));
  ds->Delete();
  // Calling back() on an empty vector is undefined, so the test stops here if nothing was
  // recorded.
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), "delete");
  EXPECT_NE(ds->LastChangeTime(), 0);
}

}  // namespace
}  // namespace qx::test
