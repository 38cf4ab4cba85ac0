// To-date amounts of a person over the fake's stored checks and the client's unsaved checks
// of the payroll being calculated, and the to-date amount of an E/D group.
#include <gtest/gtest.h>

#include "classlib/base/exception.h"
#include "classlib/runtime/qx_exceptions.h"
#include "classlib/util/date_utils.h"
#include "data/access/thread_state.h"
#include "data/datasets/shadow_dataset.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "support/framework/framework_fixture.h"
#include "support/payroll/payroll_fixture.h"
#include "support/payroll/payroll_world.h"

namespace qx::test {
namespace {

// Checks how GetToDateAmounts and GetEDToDateAmounts add up a person's wages and taxes, or hours
// and amounts for an E/D. The stored part comes from a server template or a loaded cache; the
// unsaved part comes from walking the client's PR_CHECK rows up to the given check. The fixture
// stores both payrolls, opens the current one in the client datasets and leaves the cursors on the
// given check and its current line. Most tests build a request, pass it with those datasets and
// compare the sums, then look at the request log or at the cursor state left behind.
const bool kToDateEnv = InstallFrameworkEnvironment();

using zb::Variant;

// One person with two employee records (ee, ee2) in one company, a processed payroll of
// 1 March 2024 with a check of each, and the payroll being calculated (6 September 2024)
// with three unsaved checks: ee's, ee2's and ee's check being calculated (the given one).
//
//                    OASDI wages+tips / tax    E/D lines (hours / amount)
//   stored  ee       1000+100 / 68.20          40 / 800
//   stored  ee2       500     / 31.00          10 / 200
//   first   ee        300     / 18.60           5 / 100
//   second  ee2       200     / 12.40           2 /  50
//   given   ee        999     / 99.00           1 /  30  and the current line 3 / 20
class ToDateAmounts : public PayrollOnFakeDB {
 protected:
  // The order matters: all rows must be in the fake database before OpenPayroll reads them into
  // the client datasets, and rows inserted later stay unseen until it runs again.
  void SetUp() override {
    PayrollOnFakeDB::SetUp();
    PayrollWorld world(server);
    co = world.Company();
    const auto person = world.PersonWithEmployees({co, co}, "12");
    ee = person.employees[0];
    ee2 = person.employees[1];
    ed = world.ED("EB", "REG");
    const double march = zb::EncodeDate(2024, 3, 1);
    // The processed status makes this payroll part of the stored sums, which cover only 'P' and
    // 'V'.
    stored = world.Payroll(co, march, {{"STATUS", Variant("P")}});
    const int32_t storedBatch = world.Batch(stored);
    storedChecks = {Check(world, stored, storedBatch, ee, 1000, 100, 68.2),
                    Check(world, stored, storedBatch, ee2, 500, 0, 31)};
    world.Line(storedChecks[0], ed, "U", 800, {{"HOURS_OR_PIECES", Variant(40.0)}});
    world.Line(storedChecks[1], ed, "U", 200, {{"HOURS_OR_PIECES", Variant(10.0)}});
    pr = world.Payroll(co, kCheckDay);
    const int32_t batch = world.Batch(pr);
    first = Check(world, pr, batch, ee, 300, 0, 18.6);
    second = Check(world, pr, batch, ee2, 200, 0, 12.4);
    // The odd amounts make a wrong count easy to see: including this check would turn 2100 of
    // OASDI wages into 3099.
    given = Check(world, pr, batch, ee, 999, 0, 99);
    world.Line(first, ed, "U", 100, {{"HOURS_OR_PIECES", Variant(5.0)}});
    world.Line(second, ed, "U", 50, {{"HOURS_OR_PIECES", Variant(2.0)}});
    givenLine = world.Line(given, ed, "U", 30, {{"HOURS_OR_PIECES", Variant(1.0)}});
    currentLine = world.Line(given, ed, "U", 20, {{"HOURS_OR_PIECES", Variant(3.0)}});
    OpenPayroll();
  }

  // Fills only the employee's OASDI fields, so the other taxes have nothing stored; the Medicare
  // request that expects 0 relies on this.
  static int32_t Check(PayrollWorld& world, int32_t payroll, int32_t batch, int32_t employee,
                       double wages, double tips, double tax) {
    return world.Check(payroll, batch, employee,
                       {{"EE_OASDI_TAXABLE_WAGES", Variant(wages)},
                        {"EE_OASDI_TAXABLE_TIPS", Variant(tips)},
                        {"EE_OASDI_TAX", Variant(tax)}});
  }

  // The payroll's checks and lines as the calculation holds them: PR_CHECK on the given
  // check, PR_CHECK_LINES on its current line, the lines in the module's cache.
  void OpenPayroll() {
    // The casts give the list one element type, without which the loop could not deduce it from
    // the different table classes.
    for (TqxClientDataSet* table :
         {static_cast<TqxClientDataSet*>(DM_PAYROLL()->GetPR_CHECK()),
          static_cast<TqxClientDataSet*>(DM_PAYROLL()->GetPR_CHECK_LINES()),
          static_cast<TqxClientDataSet*>(DM_PAYROLL()->GetPR_CHECK_STATES()),
          static_cast<TqxClientDataSet*>(DM_PAYROLL()->GetPR_CHECK_SUI())}) {
      // The tables may be open from SetUp when a test calls this again, so each is closed first
      // and then reads the newly inserted rows.
      table->Close();
      RemoteServerDataModule::OpenDataSet(*table, "PR_NBR=" + std::to_string(pr));
    }
    EnsureDataSetOpen(*DM_PAYROLL()->GetPR());
    EnsureDataSetOpen(*DM_EMPLOYEE()->GetEE());
    // Has to follow the opening of PR_CHECK_LINES, since the cache is set from that dataset.
    Module().SetCheckLinesCache(*DM_PAYROLL()->GetPR_CHECK_LINES());
    // A failed ASSERT returns from this function alone, which is why it has to return void.
    ASSERT_TRUE(DM_PAYROLL()->GetPR_CHECK()->Locate("PR_CHECK_NBR", Variant(given), 0));
    ASSERT_TRUE(
        DM_PAYROLL()->GetPR_CHECK_LINES()->Locate("PR_CHECK_LINES_NBR", Variant(currentLine), 0));
  }

  // The datasets are passed by position, so their order must match TToDateDataSets: lines, SUI,
  // states, checks, payroll.
  TToDateDataSets DataSets() {
    return {*DM_PAYROLL()->GetPR_CHECK_LINES(), *DM_PAYROLL()->GetPR_CHECK_SUI(),
            *DM_PAYROLL()->GetPR_CHECK_STATES(), *DM_PAYROLL()->GetPR_CHECK(),
            *DM_PAYROLL()->GetPR()};
  }

  // Builds a request for ee and the given check that ends on the check day. RecordNbr is filled
  // only for an E/D; the tests of state and SUI amounts must set it themselves, and others change
  // single fields of the returned copy.
  TToDateRequest Request(TToDateKind kind, bool thisEmployeeOnly, bool excludeCurrentCheck,
                         zb::TDateTime begin) {
    return {.PayrollNbr = pr,
            .CheckNbr = given,
            .ThisEmployeeOnly = thisEmployeeOnly,
            .ExcludeCurrentCheck = excludeCurrentCheck,
            .EndDate = kCheckDay,
            .BeginDate = begin,
            .Kind = kind,
            .RecordNbr = kind == TToDateKind::ED ? ed : 0,
            .EENbr = ee};
  }

  static constexpr double kCheckDay = 45541;  // Friday 6 September 2024
  const double kJanuary = zb::EncodeDate(2024, 1, 1);
  // A begin date the loaded caches do not answer for, so requests that use it go to the server.
  const double kSecondOfJanuary = zb::EncodeDate(2024, 1, 2);
  int32_t co = 0, ee = 0, ee2 = 0, ed = 0, stored = 0, pr = 0, first = 0, second = 0, given = 0;
  int32_t givenLine = 0, currentLine = 0;
  std::vector<int32_t> storedChecks;  // ee's, ee2's
};

// Crosses the two flags for a tax and for an E/D. Excluding the current check means different
// things: for OASDI it drops every unsaved check, 2100 becoming 1600, while for an E/D it drops
// only the given check's other line, 58 becoming 57.
TEST_F(ToDateAmounts, StoredAndUnsavedChecksOfThePerson) {
  const TToDateKind oasdi = TToDateKind::EeOasdi, edKind = TToDateKind::ED;
  const struct Case {
    TToDateKind kind;
    bool thisEmployeeOnly, excludeCurrentCheck;
    double wages, tax;
  } cases[] = {
      // Both records: stored 1100 + 500, unsaved 300 + 200; the given check never counts.
      {oasdi, false, false, 2100, 130.2},
      {oasdi, true, false, 1400, 86.8},
      // Stored checks only.
      {oasdi, false, true, 1600, 99.2},
      {oasdi, true, true, 1100, 68.2},
      // Hours and amounts: stored 40 + 10, unsaved 5 + 2 and the given check's other line 1.
      {edKind, false, false, 58, 1180},
      {edKind, true, false, 46, 930},
      // The given check does not count.
      {edKind, false, true, 57, 1150},
      {edKind, true, true, 45, 900},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " this employee only "
                                    << c.thisEmployeeOnly << " exclude " << c.excludeCurrentCheck);
    // The log grows through the whole test, so each case compares it with its length before the
    // call. Exactly one new entry means the unsaved part came from the client datasets.
    const size_t before = server.NamedCalls().size();
    const TToDateAmounts amounts = Module().GetToDateAmounts(
        Request(c.kind, c.thisEmployeeOnly, c.excludeCurrentCheck, kSecondOfJanuary), DataSets());
    EXPECT_NEAR(amounts.Wages, c.wages, 1e-9);
    EXPECT_NEAR(amounts.Tax, c.tax, 1e-9);
    const std::vector<FakeNamedCall> calls = server.NamedCalls();
    ASSERT_EQ(calls.size(), before + 1);
    const FakeNamedCall& call = calls.back();
    EXPECT_EQ(call.name, c.kind == oasdi ? "FedTemplate" : "DeductionTemplate");
    // Act selects the scope of the stored part: 2 for the one employee record, 3 for all records
    // of the person.
    EXPECT_EQ(call.params->GetValue("Act").AsInteger(), c.thisEmployeeOnly ? 2 : 3);
    EXPECT_EQ(call.params->GetValue("EENbr").AsInteger(), ee);
    EXPECT_EQ(call.params->GetValue("CoNbr").AsInteger(), co);
    EXPECT_EQ(call.params->GetValue("PayrollNbr").AsInteger(), pr);
    EXPECT_DOUBLE_EQ(call.params->GetValue("BeginDate").AsDouble(), kSecondOfJanuary);
    EXPECT_DOUBLE_EQ(call.params->GetValue("EndDate").AsDouble(), kCheckDay);
    EXPECT_EQ(call.macros->GetValue("Status").AsString(), "'P', 'V'");
    EXPECT_EQ(call.macros->GetValue("F3").AsString(), "0");
  }
  // The first case is an OASDI request and the log starts with it; putting an E/D case first would
  // break these checks.
  const FakeNamedCall fed = server.NamedCalls().front();
  EXPECT_EQ(fed.macros->GetValue("F1").AsString(), "EE_OASDI_TAXABLE_WAGES+EE_OASDI_TAXABLE_TIPS");
  EXPECT_EQ(fed.macros->GetValue("F2").AsString(), "EE_OASDI_TAX");
  EXPECT_EQ(fed.macros->GetValue("COMBINETAX").AsString(), "OASDI");
}

TEST_F(ToDateAmounts, FirstOfJanuaryUsesTheLoadedCaches) {
  // Asks for both records without the current check, so OASDI returns the stored part alone and
  // 1600 is expected whether the server or the cache answers. Only the log can tell the two apart.
  const auto ask = [&](TToDateKind kind, zb::TDateTime begin, int32_t payroll) {
    TToDateRequest request = Request(kind, false, true, begin);
    request.PayrollNbr = payroll;
    return Module().GetToDateAmounts(request, DataSets());
  };
  // Nothing loaded: the server answers even for 1 January.
  EXPECT_NEAR(ask(TToDateKind::EeOasdi, kJanuary, pr).Wages, 1600, 1e-9);
  EXPECT_EQ(NamedCallCount("FedTemplate"), 1u);

  Module().LoadFederalTemplateCache(co, pr, kJanuary, kCheckDay);
  Module().LoadDeductionTemplateCache(co, pr, kJanuary, kCheckDay);
  // Counted after both loads, because loading sends requests too; from here on an unchanged length
  // proves that a cache answered.
  const size_t loaded = server.NamedCalls().size();
  TToDateAmounts amounts = ask(TToDateKind::EeOasdi, kJanuary, pr);
  EXPECT_NEAR(amounts.Wages, 1600, 1e-9);
  EXPECT_NEAR(amounts.Tax, 99.2, 1e-9);
  // The E/D cache holds the employee's own row.
  amounts = ask(TToDateKind::ED, kJanuary, pr);
  // Stored hours are ee's 40 without ee2's 10, but the unsaved 5 and 2 still come from both
  // records. The server would have given 57, as the last request of this test shows.
  EXPECT_NEAR(amounts.Wages, 40 + 5 + 2, 1e-9);
  EXPECT_NEAR(amounts.Tax, 800 + 100 + 50, 1e-9);
  EXPECT_EQ(server.NamedCalls().size(), loaded) << "answered from the caches";

  // Medicare has a cache too (nothing stored: 0).
  EXPECT_EQ(ask(TToDateKind::EeMedicare, kJanuary, pr).Wages, 0);
  EXPECT_EQ(server.NamedCalls().size(), loaded) << "answered from the caches";

  // Another begin date asks the server; so does an E/D cache loaded for another payroll.
  EXPECT_NEAR(ask(TToDateKind::EeOasdi, kSecondOfJanuary, pr).Wages, 1600, 1e-9);
  EXPECT_EQ(NamedCallCount("FedTemplate"), 2u);
  // The reload leaves the cache holding another payroll's data, so the request for pr has to pass
  // it by and ask the server, which adds ee2's 10 hours again.
  Module().LoadDeductionTemplateCache(co, stored, kJanuary, kCheckDay);
  EXPECT_NEAR(ask(TToDateKind::ED, kJanuary, pr).Wages, 40 + 10 + 5 + 2, 1e-9);
  EXPECT_EQ(NamedCallCount("DeductionTemplate"), 1u);
}

// Checks that state and SUI sums are matched by the company's record, not by the employee's. For
// the employee SDI of both records this gives 1000 + 100 stored and 300 + 30 unsaved, 1430 in all;
// ee alone gives 1300.
TEST_F(ToDateAmounts, StateAndSUIRecordsOfEachCheck) {
  // Both records of the person have an employee state in the company's state; ee's check
  // rows hold ten times the amounts of ee2's. A second state of ee never counts.
  PayrollWorld world(server);
  const int32_t eeState = world.HomeState(co, ee, "CA", 5);
  // Reusing the company state of ee's new row ties ee2's state to it; with a different one, ee2's
  // 100 and 30 would not belong to the same sum.
  const Variant coState = server.Value(1, "EE_STATES", eeState, "CO_STATES_NBR");
  const int32_t ee2State = world.Insert(1, "EE_STATES",
                                        {{"EE_NBR", Variant(ee2)},
                                         {"CO_STATES_NBR", coState},
                                         {"STATE_MARITAL_STATUS", Variant("S")}});
  const int32_t otherState = world.HomeState(co, ee, "NV", 6);
  const int32_t sui = world.Insert(1, "CO_SUI", {{"CO_NBR", Variant(co)}});
  const int32_t otherSui = world.Insert(1, "CO_SUI", {{"CO_NBR", Variant(co)}});
  // The 9000 of the given check and the 7000 of the other state must stay out, and both are large
  // enough to show in any total they reach.
  const struct Row {
    int32_t check, state;
    double amount;
  } rows[] = {{storedChecks[0], eeState, 1000},
              {storedChecks[1], ee2State, 100},
              {first, eeState, 300},
              {second, ee2State, 30},
              {given, eeState, 9000},
              {first, otherState, 7000}};
  for (const Row& r : rows) {
    const Variant payroll = server.Value(1, "PR_CHECK", r.check, "PR_NBR");
    // Employer amounts are twice the employee's, so reading the wrong pair of fields gives 2860
    // instead of 1430. Employee tax is 1 percent of the wages, and so is the employer's: 300 gives
    // 3 on 300 and 6 on 600.
    world.Insert(1, "PR_CHECK_STATES",
                 {{"PR_CHECK_NBR", Variant(r.check)},
                  {"PR_NBR", payroll},
                  {"EE_STATES_NBR", Variant(r.state)},
                  {"EE_SDI_TAXABLE_WAGES", Variant(r.amount)},
                  {"EE_SDI_TAX", Variant(r.amount / 100)},
                  {"ER_SDI_TAXABLE_WAGES", Variant(r.amount * 2)},
                  {"ER_SDI_TAX", Variant(r.amount / 50)}});
    // SUI tax is a thousandth of the amount, unlike the SDI tax, so the 1.43 expected for both
    // records cannot come from the state rows.
    world.Insert(1, "PR_CHECK_SUI",
                 {{"PR_CHECK_NBR", Variant(r.check)},
                  {"PR_NBR", payroll},
                  {"CO_SUI_NBR", Variant(r.state == otherState ? otherSui : sui)},
                  {"SUI_TAXABLE_WAGES", Variant(r.amount)},
                  {"SUI_TAX", Variant(r.amount / 1000)}});
  }
  // The state and SUI rows were inserted after SetUp had opened the tables, so they have to be
  // read again.
  OpenPayroll();

  const struct Case {
    TToDateKind kind;
    bool thisEmployeeOnly;
    double wages, tax;
  } cases[] = {
      {TToDateKind::EeSdi, false, 1430, 14.3}, {TToDateKind::EeSdi, true, 1300, 13},
      {TToDateKind::ErSdi, false, 2860, 28.6}, {TToDateKind::ErSdi, true, 2600, 26},
      {TToDateKind::Sui, false, 1430, 1.43},   {TToDateKind::Sui, true, 1300, 1.3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "kind " << int(c.kind) << " this employee only " << c.thisEmployeeOnly);
    TToDateRequest request = Request(c.kind, c.thisEmployeeOnly, false, kSecondOfJanuary);
    // SUI is asked for by the company's CO_SUI number, but SDI by the employee's own state number,
    // even when both records are to be counted.
    request.RecordNbr = c.kind == TToDateKind::Sui ? sui : eeState;
    const TToDateAmounts amounts = Module().GetToDateAmounts(request, DataSets());
    EXPECT_NEAR(amounts.Wages, c.wages, 1e-9);
    EXPECT_NEAR(amounts.Tax, c.tax, 1e-9);
    const FakeNamedCall call = server.NamedCalls().back();
    EXPECT_EQ(call.name, c.kind == TToDateKind::Sui ? "SuiTemplate" : "SdiTemplate");
    EXPECT_EQ(call.macros->GetValue("CONbrForPM").AsString(), std::to_string(co));
    EXPECT_EQ(call.macros->GetValue("Filter").AsString(), "");
    EXPECT_EQ(call.params->GetValue("RecordNbr").AsInteger(), request.RecordNbr);
  }
  // The state rows are read from a copy: the caller's PR_CHECK_STATES stays where it was.
  TqxClientDataSet& states = *DM_PAYROLL()->GetPR_CHECK_STATES();
  // Moves to the last row so that a walk which left the cursor on some other row would change the
  // bookmark.
  states.Last();
  const int64_t at = states.GetBookmark();
  TToDateRequest request = Request(TToDateKind::EeSdi, false, false, kSecondOfJanuary);
  request.RecordNbr = eeState;
  EXPECT_NEAR(Module().GetToDateAmounts(request, DataSets()).Wages, 1430, 1e-9);
  EXPECT_EQ(states.GetBookmark(), at);
}

// With the cursor on the line of 30, that line becomes the current one and is left out, while the
// line of 20 now counts. Hours are therefore 40 + 5 + 3 = 48, where the fixture's own position
// gives 46.
TEST_F(ToDateAmounts, TheCurrentLineIsNeverCountedTwice) {
  // On the other line of the given check, the line of 20 counts and that of 30 does not.
  TqxClientDataSet& lines = *DM_PAYROLL()->GetPR_CHECK_LINES();
  ASSERT_TRUE(lines.Locate("PR_CHECK_LINES_NBR", Variant(givenLine), 0));
  const TToDateAmounts amounts = Module().GetToDateAmounts(
      Request(TToDateKind::ED, true, false, kSecondOfJanuary), DataSets());
  EXPECT_NEAR(amounts.Wages, 40 + 5 + 3, 1e-9);
  EXPECT_NEAR(amounts.Tax, 800 + 100 + 20, 1e-9);
  EXPECT_EQ(lines.FieldByName("PR_CHECK_LINES_NBR")->Value().AsInteger(), givenLine);
}

// Sets up a state that a walk over checks and lines could easily disturb: a check in edit with a
// changed tax, and a lines cache standing on a different check. It then compares that state after
// a good call and after two failing ones.
TEST_F(ToDateAmounts, PositionsAndEditStateComeBack) {
  TqxClientDataSet& check = *DM_PAYROLL()->GetPR_CHECK();
  zb::TZBKbmMemDataSet& cache = Module().CheckLinesCache();
  // The cache is put on a check other than the given one, so a walk that simply ended on the given
  // check would be noticed.
  Module().PositionCheckLinesCache(first);
  ASSERT_TRUE(cache.Locate("AMOUNT", Variant(100.0), 0));
  check.Edit();
  check.FieldByName("EE_OASDI_TAX")->SetValue(Variant(77.0));

  Module().GetToDateAmounts(Request(TToDateKind::ED, false, false, kSecondOfJanuary), DataSets());
  EXPECT_EQ(check.State(), zb::TDataSetState::dsEdit) << "edited again";
  EXPECT_EQ(check.FieldByName("PR_CHECK_NBR")->Value().AsInteger(), given);
  EXPECT_DOUBLE_EQ(check.FieldByName("EE_OASDI_TAX")->Value().AsDouble(), 77);
  EXPECT_FALSE(check.ControlsDisabled());
  EXPECT_EQ(Module().CachedCheckNbr(), first);
  EXPECT_DOUBLE_EQ(cache.FieldByName("AMOUNT")->Value().AsDouble(), 100) << "its former line";
  EXPECT_EQ(
      DM_PAYROLL()->GetPR_CHECK_LINES()->FieldByName("PR_CHECK_LINES_NBR")->Value().AsInteger(),
      currentLine);
  TqxClientDataSet& ees = *DM_EMPLOYEE()->GetEE();
  // The employee lookup must not leave a range behind, since a range would hide other employees
  // from the next user of this shadow dataset.
  EXPECT_EQ(GetShadowDataSet(ees)->IndexFieldNames(), "EE_NBR");
  EXPECT_FALSE(GetShadowDataSet(ees)->RangeActive());

  // A failing request and a failure during the walk (a cache that is not indexed for
  // checks) leave the same state behind.
  server.SetNamedQueryHandler("FedTemplate", [](auto&, auto&, auto&) -> Ref<zb::TZBKbmMemDataSet> {
    // Only FedTemplate is made to fail. The E/D request below uses DeductionTemplate, so its
    // exception comes from the wrongly indexed cache instead.
    throw EFakeDatabaseError("template refused");
  });
  EXPECT_ANY_THROW(Module().GetToDateAmounts(
      Request(TToDateKind::EeOasdi, false, false, kSecondOfJanuary), DataSets()));
  cache.SetIndexFieldNames("AMOUNT");
  EXPECT_THROW(Module().GetToDateAmounts(Request(TToDateKind::ED, false, false, kSecondOfJanuary),
                                         DataSets()),
               zb::EAssertionFailed);
  // These checks run after both exceptions, so the restoring has to work when a call is left by a
  // throw as well as by a normal return.
  EXPECT_EQ(check.State(), zb::TDataSetState::dsEdit);
  EXPECT_EQ(check.FieldByName("PR_CHECK_NBR")->Value().AsInteger(), given);
  EXPECT_FALSE(check.ControlsDisabled());
  EXPECT_EQ(GetShadowDataSet(ees)->IndexFieldNames(), "EE_NBR");
  EXPECT_FALSE(GetShadowDataSet(ees)->RangeActive());
  check.Cancel();
}

// The unsaved checks are those PR_CHECK shows, in its order, up to the given check; its
// filter, index and position stay.
TEST_F(ToDateAmounts, TheWalkFollowsTheCursorsFilterAndOrder) {
  TqxClientDataSet& check = *DM_PAYROLL()->GetPR_CHECK();
  // The expected sums rely on rising check numbers: only then does the descending index put the
  // given check ahead of the other two.
  ASSERT_LT(first, second);
  ASSERT_LT(second, given);
  // With this index the walk meets the given check at once. OASDI then gets nothing unsaved and
  // stays at 1600, while an E/D still takes that check's other line, 50 + 1 = 51 hours.
  check.AddIndex("DOWN", "PR_CHECK_NBR", zb::ixDescending, "", "", 0);
  const TToDateKind oasdi = TToDateKind::EeOasdi, edKind = TToDateKind::ED;
  const struct Case {
    const char* name;
    AnsiString filter, index;
    TToDateKind kind;
    double wages, tax;
  } cases[] = {
      // Stored 1100 + 500 and 68.20 + 31.00; unsaved 300 + 200 and 18.60 + 12.40.
      {"every check, stored order", "", "", oasdi, 2100, 130.2},
      {"ee2's check filtered out", "EE_NBR <> " + std::to_string(ee2), "", oasdi, 1900, 117.8},
      {"the given check first", "", "DOWN", oasdi, 1600, 99.2},
      // Stored 40 + 10 hours and 800 + 200; the given check's other line 1 and 30, and the
      // walk ends after it.
      {"an E/D, the given check first", "", "DOWN", edKind, 51, 1030},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    check.SetFilter(c.filter);
    // Filter and index are set anew for every case, so none carries over. The filter hides ee2's
    // unsaved 200 but not her stored 500, giving 1900.
    check.SetFiltered(!c.filter.empty());
    check.SetIndexName(c.index);
    // Changing the filter or index can move the cursor, so it is put back on the given check
    // before the call.
    ASSERT_TRUE(check.Locate("PR_CHECK_NBR", Variant(given), 0));
    const TToDateAmounts amounts =
        Module().GetToDateAmounts(Request(c.kind, false, false, kSecondOfJanuary), DataSets());
    EXPECT_NEAR(amounts.Wages, c.wages, 1e-9);
    EXPECT_NEAR(amounts.Tax, c.tax, 1e-9);
    EXPECT_EQ(check.FieldByName("PR_CHECK_NBR")->AsInteger(), given);
    EXPECT_EQ(check.Filter(), c.filter);
    EXPECT_EQ(check.IndexName(), c.index);
    EXPECT_EQ(check.State(), zb::TDataSetState::dsBrowse);
  }
}

TEST_F(ToDateAmounts, TipsOfAnUnsavedCheckCountForOasdi) {
  // 50 of tips entered on ee's first check and not saved: stored 1100 + 500, unsaved
  // 300 + 50 + 200.
  TqxClientDataSet& check = *DM_PAYROLL()->GetPR_CHECK();
  ASSERT_TRUE(check.Locate("PR_CHECK_NBR", Variant(first), 0));
  check.Edit();
  check.FieldByName("EE_OASDI_TAXABLE_TIPS")->SetValue(Variant(50.0));
  // Posting keeps the tips in the client dataset without sending them to the server, so they can
  // reach the sum only through the walk over unsaved checks.
  check.Post();
  ASSERT_TRUE(check.Locate("PR_CHECK_NBR", Variant(given), 0));
  const TToDateAmounts amounts = Module().GetToDateAmounts(
      Request(TToDateKind::EeOasdi, false, false, kSecondOfJanuary), DataSets());
  EXPECT_NEAR(amounts.Wages, 2150, 1e-9);
  // Only tips were added, so the tax stays at the usual 130.20 while the wages rise from 2100 to
  // 2150.
  EXPECT_NEAR(amounts.Tax, 130.2, 1e-9);
}

TEST_F(ToDateAmounts, EDFormOfTheCurrentCheck) {
  // Only the check and the E/D are given; the defaults have to cover both records of the person
  // and include the given check's other line, as the full request with 58 hours does.
  const TToDateAmounts amounts =
      Module().GetEDToDateAmounts({.CheckNbr = given, .RecordNbr = ed}, DataSets());
  EXPECT_NEAR(amounts.Wages, 58, 1e-9);
  EXPECT_NEAR(amounts.Tax, 1180, 1e-9);
  const FakeNamedCall call = server.NamedCalls().back();
  EXPECT_EQ(call.name, "DeductionTemplate");
  EXPECT_EQ(call.params->GetValue("Act").AsInteger(), 3);
  EXPECT_DOUBLE_EQ(call.params->GetValue("BeginDate").AsDouble(), kJanuary) << "default";
  EXPECT_DOUBLE_EQ(call.params->GetValue("EndDate").AsDouble(), kCheckDay) << "the check date";

  // A payroll dated after the end date adds no unsaved checks.
  const double june = zb::EncodeDate(2024, 6, 30);
  const TToDateAmounts toJune = Module().GetEDToDateAmounts(
      {.CheckNbr = given, .RecordNbr = ed, .EndDate = june, .BeginDate = kJanuary}, DataSets());
  // The payroll of 6 September lies after 30 June, so its 5 + 2 + 1 unsaved hours drop out and the
  // stored 40 + 10 remain.
  EXPECT_NEAR(toJune.Wages, 50, 1e-9);
  EXPECT_DOUBLE_EQ(server.NamedCalls().back().params->GetValue("EndDate").AsDouble(), june);

  // While a payroll calculation is marked as running, this form returns zeros and sends no
  // request; a caller cannot tell that from a person who has no amounts.
  SetInPayrollCalculation(true);
  const size_t calls = server.NamedCalls().size();
  const TToDateAmounts zero =
      Module().GetEDToDateAmounts({.CheckNbr = given, .RecordNbr = ed}, DataSets());
  EXPECT_EQ(zero.Wages, 0);
  EXPECT_EQ(zero.Tax, 0);
  EXPECT_EQ(server.NamedCalls().size(), calls);
}

TEST_F(ToDateAmounts, UnknownEmployeeOrPayrollIsNamed) {
  // Neither is read from whatever row EE or PR stands on.
  TToDateRequest unknownEmployee = Request(TToDateKind::ED, false, false, kSecondOfJanuary);
  // Neither 999 nor 998 is a record of the fixture. Each request has just one wrong number, so the
  // message shows which lookup failed.
  unknownEmployee.EENbr = 999;
  TToDateRequest unknownPayroll = Request(TToDateKind::ED, false, false, kSecondOfJanuary);
  unknownPayroll.PayrollNbr = 998;
  const struct Case {
    TToDateRequest request;
    const char* message;
  } cases[] = {{unknownEmployee, "EE record #999 is not found"},
               {unknownPayroll, "PR record #998 is not found"}};
  for (const Case& c : cases) {
    // A try block is used because the message and help context are compared too, which
    // EXPECT_THROW alone would not allow.
    try {
      Module().GetToDateAmounts(c.request, DataSets());
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const EInconsistentData& e) {
      EXPECT_EQ(e.Message(), c.message);
      EXPECT_EQ(e.HelpContext(), 1000002);
    }
  }
}

}  // namespace
}  // namespace qx::test
