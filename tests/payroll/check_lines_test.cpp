// The check support operations over the client's tables on the fake database server: the
// exclusions of scheduled lines, the check-lines cache and the direct-deposit prenote.
#include <gtest/gtest.h>

#include "classlib/base/exception.h"
#include "classlib/runtime/qx_exceptions.h"
#include "classlib/util/date_utils.h"
#include "data/access/thread_state.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "support/framework/framework_fixture.h"
#include "support/payroll/payroll_fixture.h"
#include "support/payroll/payroll_world.h"

namespace qx::test {
namespace {

// These tests store a small payroll on the fake server, open the program's datasets on it, call
// the calculation module and compare the outcome on the server, in the datasets or in the module's
// cache. The fixture makes a company, an employee and a payroll, then a check whose scheduled line
// keys go into a shared list, and the tests name lines by their position in it. The exclusion
// tests write a flag to the stored check before the datasets are opened, because the module reads
// the flag from the dataset. Commit counts show whether an operation saved something.
const bool kCheckLinesEnv = InstallFrameworkEnvironment();

using zb::Variant;

// One check of one employee with an entered line and four scheduled lines: a direct
// deposit, the net direct deposit (whole check), a plain deduction and a pension.
class CheckLines : public PayrollOnFakeDB {
 protected:
  void SetUp() override {
    PayrollOnFakeDB::SetUp();
    // The clock is set back before any row is made, so the rows made here are older than the
    // versions the last test stores from 100 days before the check day.
    server.SetNow(kCheckDay - 200);
    PayrollWorld world(server);
    const int32_t co = world.Company();
    ee = world.PersonWithEmployees({co}, "7").employees[0];
    pr = world.Payroll(co, kCheckDay);
    // Comes last because the new check needs both the employee and the payroll.
    BuildCheck();
  }

  // A new check of the employee with its lines.
  void BuildCheck() {
    PayrollWorld world(server);
    // A further call adds a check to the same payroll and replaces the key in the fixture; the
    // earlier check stays on the server.
    check = world.Check(pr, world.Batch(pr), ee);
    const int32_t dd = world.DirectDeposit(ee);
    struct Scheduled {
      const char* codeType;
      bool directDeposit;
      const char* wholeCheck;
    } scheduled[] = {{"D1", true, "N"}, {"D1", true, "Y"}, {"D7", false, "N"}, {"DB", false, "N"}};
    // The entered line is left out of the key list, so record counts in the tests are one higher
    // than the number of scheduled lines kept.
    world.Line(check, world.ED("EB", "REG"), "U", 800);
    lines.clear();
    for (const Scheduled& s : scheduled) {
      // The name joins the code type and the whole-check letter, for example CD1N and CD1Y, which
      // keeps the two D1 entries apart.
      const int32_t ed = world.ED(s.codeType, std::string("C") + s.codeType + s.wholeCheck);
      PayrollWorld::Values values = {{"DEDUCT_WHOLE_CHECK", Variant(s.wholeCheck)}};
      if (s.directDeposit) values.emplace_back("EE_DIRECT_DEPOSIT_NBR", Variant(dd));
      const int32_t sched = world.ScheduledED(ee, ed, values);
      // The line carries the key of its scheduled E/D, the link by which the exclusions can look
      // up the deposit account and the whole-check setting.
      lines.push_back(world.Line(check, ed, "S", 10, {{"EE_SCHEDULED_E_DS_NBR", Variant(sched)}}));
    }
  }

  // The check's lines still stored, by their key, in the order of insertion.
  std::vector<int32_t> StoredLines() {
    std::vector<int32_t> kept;
    // Asks the server and not the dataset, so a line counts as dropped only once its deletion has
    // been saved.
    for (int32_t line : lines)
      if (server.Count(1, "PR_CHECK_LINES", "\"PR_CHECK_LINES_NBR\" = " + std::to_string(line)))
        kept.push_back(line);
    return kept;
  }

  // Opens the check and the client's E/D codes, sets one flag of the check to "Y" (none for
  // an empty name) and applies the exclusions in their own transaction.
  void Apply(const char* flag) {
    if (*flag) server.Update(1, "PR_CHECK", check, {{flag, Variant("Y")}});
    TPR_CHECK* checks = DM_PAYROLL()->GetPR_CHECK();
    // Closed first so that the open below reads the flag just written and not the rows of an
    // earlier call.
    checks->Close();
    RemoteServerDataModule::OpenDataSet(*checks, "PR_CHECK_NBR=" + std::to_string(check));
    DM_EMPLOYEE()->GetEE_SCHEDULED_E_DS()->Close();
    // The lines are handed over closed. The operation opens them itself, which is why a test can
    // check the retrieve condition it leaves behind.
    DM_PAYROLL()->GetPR_CHECK_LINES()->Close();
    TCL_E_DS* eds = DM_CLIENT()->GetCL_E_DS();
    eds->Close();
    EnsureDataSetOpen(*eds);
    Module().ApplyCheckExclusions(*checks, *DM_PAYROLL()->GetPR_CHECK_LINES(), true,
                                  *DM_EMPLOYEE()->GetEE_SCHEDULED_E_DS(), *eds);
  }

  static constexpr double kCheckDay = 45541;  // Friday 6 September 2024
  int32_t ee = 0, pr = 0, check = 0;
  std::vector<int32_t> lines;  // dd, net dd, plain, pension
};

// Runs the exclusions once for each flag and compares the server's lines, the dataset's count and
// the dataset's settings afterwards.
TEST_F(CheckLines, ExclusionFlagsDropTheirScheduledLines) {
  struct Case {
    const char* flag;
    // Position 0 is the partial deposit, 1 the net deposit, 2 the plain deduction and 3 the
    // pension. So {1, 2, 3} means that only the partial deposit went.
    std::vector<int> kept;  // indexes into lines
  } cases[] = {
      {"", {0, 1, 2, 3}},
      {"EXCLUDE_DD", {2, 3}},
      {"EXCLUDE_DD_EXCEPT_NET", {1, 2, 3}},
      {"EXCLUDE_ALL_SCHED_E_D_CODES", {0, 1}},
      {"EXCLUDE_SCH_E_D_EXCEPT_PENSION", {0, 1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    // Each case needs a new check, since the flag and the deletions of the case before are already
    // stored.
    BuildCheck();
    TPR_CHECK_LINES* checkLines = DM_PAYROLL()->GetPR_CHECK_LINES();
    Apply(c.flag);
    std::vector<int32_t> expected;
    for (int i : c.kept) expected.push_back(lines[size_t(i)]);
    EXPECT_EQ(StoredLines(), expected);
    // With EXCLUDE_DD, for instance, two scheduled lines and the entered one remain, so the
    // dataset must hold 3 records.
    EXPECT_EQ(checkLines->RecordCount(), int32_t(c.kept.size()) + 1) << "the entered line stays";
    EXPECT_EQ(checkLines->IndexFieldNames(), "") << "index put back";
    EXPECT_EQ(checkLines->RetrieveCondition(), "PR_CHECK_NBR=" + std::to_string(check));
  }
}

// Any one of the four thread flags must be enough to keep the exclusions from running. Each is
// turned on alone and cleared again before the result is checked.
TEST_F(CheckLines, ExclusionsAreIdleWhileACalculationRuns) {
  void (*setters[])(bool) noexcept = {&SetInCheckCalculation, &SetInPayrollCalculation,
                                      &SetInCheckTypeChange, &SetSkipPayrollLockCheck};
  for (auto set : setters) {
    set(true);
    // One check serves all four rounds: its flag stays at "Y" and no line may be removed, so each
    // round starts with the same four lines.
    Apply("EXCLUDE_ALL_SCHED_E_D_CODES");
    set(false);
    EXPECT_EQ(StoredLines().size(), 4u);
  }
  // The test's own writes do not count as commits, so zero means that none of the four rounds
  // saved anything.
  EXPECT_EQ(server.Commits(), 0);
}

TEST_F(CheckLines, AMissingScheduledEDStopsTheExclusionsBeforeAnyChange) {
  // The bad line is added after the good ones and refers to a scheduled E/D that was not stored.
  // EXCLUDE_DD would drop two earlier lines, so the test shows that the references are checked
  // before the first deletion.
  const int32_t bad =
      PayrollWorld(server).Line(check, 0, "S", 1, {{"EE_SCHEDULED_E_DS_NBR", Variant(999)}});
  TPR_CHECK_LINES* checkLines = DM_PAYROLL()->GetPR_CHECK_LINES();
  try {
    Apply("EXCLUDE_DD");
    // FAIL returns from the test at once, so the checks below are reached only after the expected
    // exception.
    FAIL() << "the missing scheduled E/D went unnoticed";
  } catch (const EInconsistentData& e) {
    EXPECT_STREQ(e.what(), "EE_SCHEDULED_E_DS record #999 is not found");
  }
  EXPECT_EQ(StoredLines().size(), 4u);
  EXPECT_EQ(server.Commits(), 0);
  // One entered line, four scheduled lines and the bad one make 6.
  EXPECT_EQ(checkLines->RecordCount(), 6) << "no line deleted in the dataset either";
  EXPECT_FALSE(checkLines->HasChanges());
  // The index must be put back on the way out through an exception too.
  EXPECT_EQ(checkLines->IndexFieldNames(), "");
  EXPECT_TRUE(checkLines->Locate("PR_CHECK_LINES_NBR", Variant(bad), 0));
}

TEST_F(CheckLines, TheSortOrderOfTheCompanysChecks) {
  // The company key is local to SetUp, so it is read back from the payroll row.
  const int32_t co = server.Value(1, "PR", pr, "CO_NBR").AsInteger();
  server.Update(1, "CO", co, {{"CO_CHECK_SECONDARY_SORT", Variant("2")}});
  TCO* company = DM_COMPANY()->GetCO();
  // Opened after the update, so the sort choice "2" is in the dataset when the sort order is asked
  // for.
  RemoteServerDataModule::OpenDataSet(*company, "CO_NBR=" + std::to_string(co));
  EXPECT_EQ(Module().GetCheckSortOrder(),
            "CUSTOM_DIVISION_NUMBER;CUSTOM_BRANCH_NUMBER;CUSTOM_EMPLOYEE_NUMBER;CHECK_TYPE;"
            "PAYMENT_SERIAL_NUMBER");
}

// This flag deletes nothing: lines with an agency get the status "I" and the two deposits, which
// have none, keep a null status.
TEST_F(CheckLines, AgencyLinesOfAnAgencyCheckTurnInactive) {
  for (int32_t line : {lines[2], lines[3]})
    server.Update(1, "PR_CHECK_LINES", line, {{"CL_AGENCY_NBR", Variant(5)}});
  Apply("EXCLUDE_SCH_E_D_FROM_AGCY_CHK");
  EXPECT_EQ(StoredLines().size(), 4u);
  std::vector<AnsiString> status;
  for (int32_t line : lines) {
    Variant v = server.Value(1, "PR_CHECK_LINES", line, "AGENCY_STATUS");
    // Null becomes a dash, so the four statuses can be compared as one list.
    status.push_back(v.IsNull() ? AnsiString("-") : v.AsString());
  }
  EXPECT_EQ(status, (std::vector<AnsiString>{"-", "-", "I", "I"}));
}

TEST_F(CheckLines, TheCacheHoldsTheLinesOfOneCheckByRange) {
  PayrollWorld world(server);
  const int32_t other = world.Check(pr, world.Batch(pr), ee);
  const int32_t otherLine = world.Line(other, world.ED("EB", "REG2"), "U", 50);
  TPR_CHECK_LINES* stored = DM_PAYROLL()->GetPR_CHECK_LINES();
  // Opened by payroll, not by check, so the cache is filled with lines of both checks: five of the
  // first and one of the second.
  RemoteServerDataModule::OpenDataSet(*stored, "PR_NBR=" + std::to_string(pr));
  TqxPayrollCalculation& module = Module();
  EXPECT_THROW(module.PositionCheckLinesCache(check), zb::EAssertionFailed) << "no cache yet";
  module.SetCheckLinesCache(*stored);
  // The result tells whether the cache moved: true for a new check, false when it already stands
  // on the one asked for.
  EXPECT_TRUE(module.PositionCheckLinesCache(check));
  EXPECT_EQ(module.CheckLinesCache().RecordCount(), 5);
  // The five lines are picked out by a range, so the filter must stay off.
  EXPECT_FALSE(module.CheckLinesCache().Filtered());
  EXPECT_FALSE(module.PositionCheckLinesCache(check)) << "the same check";
  EXPECT_TRUE(module.PositionCheckLinesCache(other));
  ASSERT_EQ(module.CheckLinesCache().RecordCount(), 1);
  EXPECT_EQ(module.GetCheckLineValue("PR_CHECK_LINES_NBR").AsInteger(), otherLine);

  // An edited line is read from PR_CHECK_LINES while it stands on the cache's line.
  ASSERT_TRUE(stored->Locate("PR_CHECK_LINES_NBR", Variant(otherLine), 0));
  stored->Edit();
  stored->FieldByName("AMOUNT")->SetValue(Variant(75.0));
  // The 75 is not posted yet, so it can come only from the row being edited.
  EXPECT_EQ(module.GetCheckLineValue("AMOUNT").AsDouble(), 75.0);
  stored->Cancel();
  // Moves PR_CHECK_LINES away from the cached line. Lines of the first check have amounts of 800
  // or 10, so the 50 below must come from the cache.
  stored->First();
  EXPECT_EQ(module.GetCheckLineValue("AMOUNT").AsDouble(), 50.0) << "elsewhere: the cache";

  module.ClearCheckLinesCache();
  EXPECT_EQ(module.CachedCheckNbr(), -1);
  EXPECT_FALSE(module.CheckLinesCache().Active());
}

TEST_F(CheckLines, APrenoteEndsAfterItsDaysFromTheFirstCheck) {
  // Follows the keys from the check line to its scheduled E/D and from there to the deposit
  // account.
  const int32_t dd =
      server
          .Value(1, "EE_SCHEDULED_E_DS",
                 server.Value(1, "PR_CHECK_LINES", lines[0], "EE_SCHEDULED_E_DS_NBR").AsInteger(),
                 "EE_DIRECT_DEPOSIT_NBR")
          .AsInteger();
  const int32_t scheduled =
      server.Value(1, "PR_CHECK_LINES", lines[0], "EE_SCHEDULED_E_DS_NBR").AsInteger();
  struct Case {
    const char* name;
    // A negative value puts the payroll one day after the date asked about, so no check has been
    // paid by then.
    double daysSinceFirstCheck;  // -1: never paid
    Variant daysInPrenote;
    bool inPrenote;
  } cases[] = {
      {"10 of 14 days", 10, Variant(14), true},
      {"14 of 14 days", 14, Variant(14), false},
      {"null days count 14", 13, Variant::Null(), true},
      {"null days, 14 passed", 14, Variant::Null(), false},
      {"never paid", -1, Variant(14), true},
  };
  PayrollWorld world(server);
  const int32_t sb = world.ServiceBureau();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.Update(0, "SB", sb, {{"DAYS_IN_PRENOTE", c.daysInPrenote}});
    // A case that ends the prenote saves "N", so the flag is set again before the next one.
    server.Update(1, "EE_DIRECT_DEPOSIT", dd, {{"IN_PRENOTE", Variant("Y")}});
    const double checkDate = kCheckDay + 100;
    // Moving the one payroll moves the first check: with 10 days it lies 10 days before the date
    // asked about.
    server.Update(1, "PR", pr,
                  {{"CHECK_DATE",
                    Variant::Date(c.daysSinceFirstCheck < 0 ? checkDate + 1
                                                            : checkDate - c.daysSinceFirstCheck)}});
    // Closed so that the changed number of days and the restored flag are read again.
    DM_SERVICE_BUREAU()->GetSB()->Close();
    DM_EMPLOYEE()->GetEE_DIRECT_DEPOSIT()->Close();
    const int32_t commits = server.Commits();
    EXPECT_EQ(Module().DirectDepositInPrenote(scheduled, checkDate), c.inPrenote);
    EXPECT_EQ(server.Value(1, "EE_DIRECT_DEPOSIT", dd, "IN_PRENOTE").AsString(),
              c.inPrenote ? "Y" : "N");
    // The end of a prenote is saved in exactly one commit; a prenote that goes on writes nothing.
    EXPECT_EQ(server.Commits(), commits + (c.inPrenote ? 0 : 1));
  }
}

TEST_F(CheckLines, APrenoteCountsFromTheVersionAfterTheLastOneOutOfIt) {
  const int32_t scheduled =
      server.Value(1, "PR_CHECK_LINES", lines[0], "EE_SCHEDULED_E_DS_NBR").AsInteger();
  const int32_t dd =
      server.Value(1, "EE_SCHEDULED_E_DS", scheduled, "EE_DIRECT_DEPOSIT_NBR").AsInteger();
  PayrollWorld world(server);
  world.ServiceBureau({{"DAYS_IN_PRENOTE", Variant(14)}});
  // In prenote from day 0, out of it from day 20, back in prenote from day 50 (created at
  // noon of those days); the payroll's check on day 30 was paid outside the prenote.
  const double day0 = kCheckDay - 100;
  for (auto [day, flag] : {std::pair{0.0, "Y"}, {20.0, "N"}, {50.0, "Y"}}) {
    // The clock gives the version its creation time, half a day after the effective date passed
    // below.
    server.SetNow(day0 + day + 0.5);
    world.Version(1, "EE_DIRECT_DEPOSIT",
                  {{"EE_DIRECT_DEPOSIT_NBR", Variant(dd)},
                   {"EE_NBR", Variant(ee)},
                   {"EE_BANK_ACCOUNT_TYPE", Variant("C")},
                   {"IN_PRENOTE", Variant(flag)}},
                  day0 + day);
  }
  server.Update(1, "PR", pr, {{"CHECK_DATE", Variant::Date(day0 + 30)}});
  // A second payroll on day 60 pays the same scheduled E/D, the first check since the prenote
  // began again.
  PayrollWorld(server).Line(world.Check(world.Payroll(1, day0 + 60), 0, ee), 0, "S", 5,
                            {{"EE_SCHEDULED_E_DS_NBR", Variant(scheduled)}});
  // Day 70 is 10 days after day 60, less than 14. Counted from the check of day 30 it would be 40
  // days and the prenote would be over.
  EXPECT_TRUE(Module().DirectDepositInPrenote(scheduled, day0 + 70)) << "first check day 60";
  // 74 - 60 = 14, and the prenote ends once the full number of days has passed.
  EXPECT_FALSE(Module().DirectDepositInPrenote(scheduled, day0 + 74));
  const auto calls = server.NamedCalls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().name, "SelectLastDDCheckDate");
  // The search for the first check starts at the creation time of the version that went back into
  // prenote, 50.5, and not at its effective date, 50.
  EXPECT_EQ(calls.back().params->GetValue("CheckDate").AsDouble(), day0 + 50.5);
  // The saved end of the prenote is the newest version: the clock moving on keeps it.
  server.SetNow(day0 + 80);
  EXPECT_EQ(server.Value(1, "EE_DIRECT_DEPOSIT", dd, "IN_PRENOTE").AsString(), "N");
}

}  // namespace
}  // namespace qx::test
