// The record rules of the table base on generated tables: new-record defaults, the code
// check, the parent check as of the effective date with its repair through the fake
// server's history request, and cascade delete.
#include <gtest/gtest.h>

#include "classlib/runtime/qx_exceptions.h"
#include "classlib/util/date_utils.h"
#include "data/access/thread_state.h"
#include "data/views/custom_views.h"
#include "dictionary/codes/field_code_values.h"
#include "dictionary/databases.h"
#include "support/dictionary/fake_dictionary_fixture.h"
#include "support/framework/framework_fixture.h"

namespace qx::test {
namespace {

const bool kRecordRulesEnv = InstallFrameworkEnvironment();

using zb::TFieldType;
using zb::Variant;

// Opens the table empty with the columns given (strings of 20 characters).
void Columns(TddTable& table, std::initializer_list<std::pair<const char*, TFieldType>> columns) {
  for (const auto& [name, type] : columns)
    table.FieldDefs().Add(name, type, type == TFieldType::ftString ? 20 : 0);
  table.CreateDataSet();
}

constexpr TFieldType I = TFieldType::ftInteger;
constexpr TFieldType S = TFieldType::ftString;

class RecordRules : public DictionaryOnFakeDB {
 protected:
  // The code values of one column of one table class; the rest has none.
  void Codes(const TddTableClass& cls, const char* column) {
    SetFieldCodeValuesHook([this, &cls, column](const TddTableClass& t) -> TddTableCodeValues {
      if (&t != &cls) return {};
      return [this, column](std::string_view c, TddColumnCodes& out) {
        if (!zb::SameText(c, column)) return false;
        out = codes;
        return true;
      };
    });
  }
  TddColumnCodes codes;
};

TEST_F(RecordRules, DefaultsComeBeforeTheNewRecordHandlerAndParentColumnsAfterIt) {
  codes = {"X\rY\r", "X"};
  Codes(TCO_DIVISION::ClassType(), "CUSTOM_DIVISION_NUMBER");
  TddAddPropsHooks props = GetAddPropsHooks();
  props.CopiedFromParent = [](const TddTableClass& cls, std::string_view column) {
    return &cls == &TCO_DIVISION::ClassType() && column == "CO_NBR";
  };
  SetAddPropsHooks(props);
  TCO* co = DM_COMPANY()->GetCO();
  Columns(*co, {{"CO_NBR", I}, {"NAME", S}});
  co->AppendRecord({Variant(7), Variant("Acme")});

  Ref<TddTable> division = TCO_DIVISION::ClassType().Create(nullptr);
  Columns(*division, {{"CO_DIVISION_NBR", I}, {"CO_NBR", I}, {"CUSTOM_DIVISION_NUMBER", S}});
  EXPECT_TRUE(bool(division->FieldValues()));
  AnsiString seen;
  division->OnNewRecord = [&](zb::TzbMemTable& t) {
    seen = t.FieldByName("CUSTOM_DIVISION_NUMBER")->AsString();
    t.FieldByName("CO_NBR")->SetAsInteger(99);
  };
  division->Append();
  EXPECT_EQ(seen, "X");
  EXPECT_EQ(division->FieldByName("CO_NBR")->AsInteger(), 7);
  EXPECT_LT(division->FieldByName("CO_DIVISION_NBR")->AsInteger(), 0);
  division->Cancel();
  division->Close();
  EXPECT_FALSE(bool(division->FieldValues()));
}

TEST_F(RecordRules, TheDictionarysCodeValuesApplyToOpenTables) {
  Ref<TddTable> eds = TCL_E_DS::ClassType().Create(nullptr);
  Columns(*eds, {{"CL_E_DS_NBR", I}, {"E_D_CODE_TYPE", S}, {"USE_PRIMARY_DESC", S}});
  eds->Append();
  EXPECT_EQ(eds->FieldByName("USE_PRIMARY_DESC")->AsString(), "N");  // its default code
  eds->FieldByName("E_D_CODE_TYPE")->SetAsString("A");               // the ending of "DA" and "EA"
  EXPECT_THROW(eds->Post(), zb::EAssertionFailed);
  eds->FieldByName("E_D_CODE_TYPE")->SetAsString("DA");
  eds->Post();
}

TEST_F(RecordRules, AnOpenTableReadsTheCodeValuesInPlaceAtEachNewRecord) {
  Ref<TddTable> eds = TCL_E_DS::ClassType().Create(nullptr);
  Columns(*eds, {{"CL_E_DS_NBR", I}, {"USE_PRIMARY_DESC", S}});
  auto defaultCode = [&] {
    eds->Append();
    const AnsiString code = eds->FieldByName("USE_PRIMARY_DESC")->AsString();
    eds->Cancel();
    return code;
  };
  FiniFieldCodeValues();
  EXPECT_EQ(defaultCode(), "");  // the lists are gone
  InitFieldCodeValues();
  EXPECT_EQ(defaultCode(), "N");  // built again
  FiniFieldCodeValues();
  InitFieldCodeValues();
  EXPECT_EQ(defaultCode(), "N");  // dropped and built again between two new records
}

TEST_F(RecordRules, ACodedColumnMustHoldOneOfItsCodesWhole) {
  codes.Codes = "BA\rC\r";
  Codes(TCO_DIVISION::ClassType(), "CUSTOM_DIVISION_NUMBER");
  struct Case {
    const char* value;  // nullptr: left Null
    const char* defaultCode;
    bool skipChecks;
    const char* stored;  // nullptr: the post fails
  } cases[] = {
      {"BA", "", false, "BA"},   {"C", "", false, "C"},
      {"A", "", false, nullptr},                          // the ending of the code BA is no code
      {"B", "", false, nullptr}, {"A", "C", false, "C"},  // an unlisted value takes the default
      {"   ", "", false, ""},                             // blanks alone are cleared
      {nullptr, "", false, ""},  {"A", "", true, "A"},
  };
  for (const Case& c : cases) {
    codes.DefaultCode = c.defaultCode;
    Ref<TddTable> division = TCO_DIVISION::ClassType().Create(nullptr);
    Columns(*division, {{"CO_DIVISION_NBR", I}, {"CUSTOM_DIVISION_NUMBER", S}});
    division->SkipFieldChecks = c.skipChecks;
    division->Append();
    zb::TzbField* field = division->FieldByName("CUSTOM_DIVISION_NUMBER");
    if (c.value)
      field->SetAsString(c.value);
    else
      field->Clear();
    const std::string which = std::string(c.value ? c.value : "null") + "/" + c.defaultCode;
    if (!c.stored) {
      try {
        division->Post();
        ADD_FAILURE() << which << " was accepted";
      } catch (const zb::EAssertionFailed& e) {
        EXPECT_EQ(e.Message(),
                  "Table CO_DIVISION (Nbr=" + division->FieldByName("CO_DIVISION_NBR")->AsString() +
                      ") Field CUSTOM_DIVISION_NUMBER has unacceptable value \"" + c.value + "\"");
        EXPECT_EQ(division->State(), zb::TDataSetState::dsInsert);
      }
      continue;
    }
    division->Post();
    EXPECT_EQ(field->AsString(), c.stored) << which;
  }
}

TEST_F(RecordRules, ATemporaryTableNamesItsRowByTheNumberOfTheTableItCopies) {
  codes.Codes = "Y\rN\r";
  Codes(TTMP_CO::ClassType(), "TAX_SERVICE");
  SetServerTime(46000);
  SetThreadEffectiveDate(45000);
  TTMP_CO* tmp = DM_TEMPORARY()->GetTMP_CO();
  Columns(*tmp, {{"CO_NBR", I}, {"CL_NBR", I}, {"TAX_SERVICE", S}});
  tmp->Append();
  tmp->FieldByName("CO_NBR")->SetAsInteger(5);
  tmp->FieldByName("CL_NBR")->SetAsInteger(1);
  tmp->FieldByName("TAX_SERVICE")->SetAsString("Q");
  try {
    tmp->Post();
    ADD_FAILURE() << "Q was accepted";
  } catch (const zb::EAssertionFailed& e) {
    EXPECT_EQ(e.Message(), "Table TMP_CO (Nbr=5) Field TAX_SERVICE has unacceptable value \"Q\"");
  }
  // Its parents are unversioned: a dated post checks none and asks the server nothing.
  tmp->FieldByName("TAX_SERVICE")->SetAsString("Y");
  tmp->Post();
  EXPECT_TRUE(server.Loads().empty());
}

TEST_F(RecordRules, DeletingARecordDeletesTheLoadedChildRowsOnlyWhenAsked) {
  // CO refers to itself through PREDECESSOR_CO_NBR: that reference deletes nothing (it
  // would move the table off the record being deleted).
  TCO* co = DM_COMPANY()->GetCO();
  Columns(*co, {{"CO_NBR", I}, {"PREDECESSOR_CO_NBR", I}});
  co->AppendRecord({Variant(7), Variant::Null()});
  co->AppendRecord({Variant(8), Variant(7)});
  co->AppendRecord({Variant(9), Variant(7)});
  TCO_DIVISION* division = DM_COMPANY()->GetCO_DIVISION();
  Columns(*division, {{"CO_DIVISION_NBR", I}, {"CO_NBR", I}});
  for (int i = 1; i <= 3; ++i) division->AppendRecord({Variant(i), Variant(i == 3 ? 8 : 7)});
  bool cascading = false;
  division->BeforeDelete = [&](zb::TzbMemTable&) { cascading = CascadeDeleteActive(); };
  TCO_STATES* states = DM_COMPANY()->GetCO_STATES();  // a child table that is closed

  ASSERT_TRUE(co->Locate("CO_NBR", Variant(9), 0));
  co->Delete();
  EXPECT_EQ(division->RecordCount(), 3);

  co->DeleteChildren = true;
  ASSERT_TRUE(co->Locate("CO_NBR", Variant(7), 0));
  co->Delete();
  ASSERT_EQ(division->RecordCount(), 1);
  division->First();
  EXPECT_EQ(division->FieldByName("CO_NBR")->AsInteger(), 8);
  ASSERT_EQ(co->RecordCount(), 1);
  co->First();
  EXPECT_EQ(co->FieldByName("CO_NBR")->AsInteger(), 8);
  EXPECT_TRUE(cascading);
  EXPECT_FALSE(CascadeDeleteActive());
  EXPECT_FALSE(states->Active());
  EXPECT_FALSE(division->ControlsDisabled());
}

// The history requests of the parent check sent so far: (provider, request name).
std::vector<TFakeDBServer::LoadEntry> HistoryLoads(TFakeDBServer& server) {
  std::vector<TFakeDBServer::LoadEntry> found;
  for (const auto& load : server.Loads())
    for (const auto& entry : load)
      if (entry.second.find(";SelectHistoryOfChangesNBR") != AnsiString::npos)
        found.push_back(entry);
  return found;
}

TEST_F(RecordRules, AParentInAnotherDatabaseYoungerThanTheDateFailsThePost) {
  TddAddPropsHooks props = GetAddPropsHooks();
  props.ParentReferences = [](const TddTableClass& cls) {
    TddReferencesDesc refs;
    if (&cls == &TCO_STATES::ClassType())
      refs.push_back({&TDM_SYSTEM_::ClassType(),
                      &TSY_STATES::ClassType(),
                      {"SY_STATES_NBR"},
                      {"SY_STATES_NBR"}});
    return refs;
  };
  SetAddPropsHooks(props);
  const int32_t state = server.Insert(
      1, "SY_STATES", {{"NAME", Variant("Illinois")}, {"EFFECTIVE_DATE", Variant::Date(46000)}});
  SetServerTime(46500);
  Ref<TddTable> states = TCO_STATES::ClassType().Create(nullptr);
  Columns(*states, {{"CO_STATES_NBR", I}, {"CO_NBR", I}, {"SY_STATES_NBR", I}});
  struct Case {
    double effective, fallback;
    size_t loads;  // history requests so far
    bool fails;
  } cases[] = {
      {0, 0, 0, false},      // no date: no check
      {46500, 0, 0, false},  // the server's time itself: no check
      {46600, 0, 0, false},  // later than the server's time: no check
      {46100, 0, 1, false},  // the parent existed then
      {45000, 0, 2, true},   // it did not
      {0, 45000, 3, true},   // the fallback date of a company table counts too
  };
  for (const Case& c : cases) {
    SetThreadEffectiveDate(c.effective);
    SetThreadFallbackDate(c.fallback);
    states->Append();
    states->FieldByName("SY_STATES_NBR")->SetAsInteger(state);
    const double date = c.effective != 0 ? c.effective : c.fallback;
    if (c.fails) {
      try {
        states->Post();
        ADD_FAILURE() << "posted as of " << date;
      } catch (const EInconsistentData& e) {
        EXPECT_EQ(e.Message(), "Parent in SY_STATES does not exist as of " +
                                   zb::DateTimeToStr(date) +
                                   ". SY_STATES_NBR=" + std::to_string(state) +
                                   ". Please, make sure that company Quintara Start Date is "
                                   "correct");
        EXPECT_EQ(states->State(), zb::TDataSetState::dsInsert);
      }
      states->Cancel();
    } else {
      states->Post();
    }
    std::vector<TFakeDBServer::LoadEntry> history = HistoryLoads(server);
    ASSERT_EQ(history.size(), c.loads) << date;
    if (!history.empty()) {
      EXPECT_EQ(history.back(), (TFakeDBServer::LoadEntry("SY_CUSTOM_PROV",
                                                          "SY_STATES;SelectHistoryOfChangesNBR")));
    }
  }
  EXPECT_EQ(server.Commits(), 0);
}

// Two companies, each the other's predecessor, both stored as of 46000; the table of
// companies opened on company 8.
Ref<TddTable> OpenTwoCompaniesEachTheOthersPredecessor(TFakeDBServer& server) {
  for (auto [number, predecessor] : {std::pair{7, 8}, {8, 7}})
    server.Insert(1, "CO",
                  {{"CO_NBR", Variant(number)},
                   {"CUSTOM_COMPANY_NUMBER", Variant(std::to_string(number))},
                   {"NAME", Variant("Co" + std::to_string(number))},
                   {"CITY", Variant("Springfield")},
                   {"STATE", Variant("IL")},
                   {"START_DATE", Variant::Date(44000)},
                   {"TERMINATION_CODE", Variant("A")},
                   {"FEIN", Variant("123456789")},
                   {"PREDECESSOR_CO_NBR", Variant(predecessor)},
                   {"EFFECTIVE_DATE", Variant::Date(46000)}});
  Ref<TddTable> co = TCO::ClassType().Create(nullptr);
  RemoteServerDataModule::OpenDataSet(*co, "CO_NBR = 8");
  return co;
}

TEST_F(RecordRules, AParentInTheSameDatabaseIsStoredAgainAsOfTheDateOncePerPost) {
  Ref<TddTable> co = OpenTwoCompaniesEachTheOthersPredecessor(server);
  ASSERT_EQ(co->RecordCount(), 1);
  SetServerTime(46500);
  auto rename = [&](const char* name) {
    co->Edit();
    co->FieldByName("NAME")->SetAsString(name);
    co->Post();
  };

  // Company 8 as of 45000: its predecessor 7 is too young and is stored again as of 45000;
  // checking 7 reaches 8, which is too young as well and is stored again, and whose own
  // check ends there: 8 was checked already in this post.
  SetThreadEffectiveDate(45000);
  rename("Renamed");
  EXPECT_EQ(HistoryLoads(server).size(), 2u);
  EXPECT_EQ(server.Commits(), 2);
  for (int number : {7, 8}) {
    EXPECT_EQ(server.Value(1, "CO", number, "EFFECTIVE_DATE").AsDouble(), 45000) << number;
    EXPECT_TRUE(server.Value(1, "CO", number, "CREATION_DATE").IsNull()) << number;
  }
  EXPECT_EQ(ThreadEffectiveDate(), 45000);  // put back after each repair

  // The next post checks again, finds 7 in place and stores nothing.
  rename("Again");
  EXPECT_EQ(HistoryLoads(server).size(), 3u);
  EXPECT_EQ(server.Commits(), 2);
}

TEST_F(RecordRules, AParentCheckCalledOutsideAPostChecksEachRecordOnce) {
  Ref<TddTable> co = OpenTwoCompaniesEachTheOthersPredecessor(server);
  ASSERT_EQ(co->RecordCount(), 1);
  SetServerTime(46500);

  // As in a post: 8 reaches 7, 7 reaches 8 again, and the check ends there.
  co->CheckParentsAsOf(45000);
  EXPECT_EQ(HistoryLoads(server).size(), 2u);
  EXPECT_EQ(server.Commits(), 2);
  for (int number : {7, 8})
    EXPECT_EQ(server.Value(1, "CO", number, "EFFECTIVE_DATE").AsDouble(), 45000) << number;
  EXPECT_EQ(ThreadEffectiveDate(), 0);
}

}  // namespace
}  // namespace qx::test
