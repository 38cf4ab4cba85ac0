// PrepareCheck over the client datasets: salary and standard-hours lines, the scheduled
// E/Ds a check takes, group-term life, the batch context and the void dispatch.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>

#include "classlib/runtime/qx_exceptions.h"
#include "data/access/thread_state.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "support/framework/framework_fixture.h"
#include "support/payroll/check_preparation_queries.h"
#include "support/payroll/payroll_fixture.h"
#include "support/payroll/payroll_world.h"
#include "support/payroll/scheduled_ed_queries.h"

namespace qx::test {
namespace {

// These tests store payroll rows on the fake server, run PrepareCheck through the fixture and look
// at the lines it leaves in the PR_CHECK_LINES dataset. The fixture's Prepare reopens the main
// tables, puts the cursors on the payroll, batch, check and company and then calls the module, so
// a test must make its changes on the server before calling it. Results are read from the dataset
// because new lines still have temporary negative keys. Most cases make a new check, so that lines
// of one case do not count in another.
const bool kPreparationEnv = InstallFrameworkEnvironment();

using zb::Variant;
using Values = PayrollWorld::Values;

// Days 29 to 31 fall in week 5, so an E/D that excludes week 5 is left out on this date.
constexpr double kPrepCheckDate = 45380;  // Friday 29 March 2024: week 5

// Company "K" with salary (EA), regular (EB), union (D7), 401(k) (DA), pension match (M3),
// direct deposit (D1) and group-term life (E3) E/Ds; a weekly scheduled payroll of 29 March
// 2024 and an earlier one of 22 March.
class PrepareCheckTest : public PayrollOnFakeDB {
 protected:
  void SetUp() override {
    PayrollOnFakeDB::SetUp();
    // The named queries are registered before a test can call PrepareCheck, which runs them by
    // name.
    AddCheckPreparationQueries(server);
    AddScheduledEDQueries(server);
    // The world writes through the server, so it is made only after the base fixture has set that
    // up.
    world.emplace(server);
    co = world->Company();
    ee = world->PersonWithEmployees({co}, "7").employees[0];
    // A salary of zero makes the employee hourly. Tests that need a salaried one write an amount
    // first.
    server.Update(1, "EE", ee,
                  {{"SALARY_AMOUNT", Variant(0.0)},
                   {"STANDARD_HOURS", Variant(40.0)},
                   {"PAY_FREQUENCY", Variant("W")}});
    salary = world->ED("EA", "SAL");
    regular = world->ED("EB", "REG");
    // The trailing underscore is needed because union is a C++ keyword.
    union_ = world->ED("D7", "UNION");
    k401 = world->ED("DA", "401K");
    match = world->ED("M3", "MATCH");
    dd = world->ED("D1", "DD");
    gtl = world->ED("E3", "GTL");
    // Dated one week before the payroll under test, so it is the one found as the previous
    // payroll.
    earlier = world->Payroll(co, 45373, {{"STATUS", Variant("P")}});
    earlierBatch = world->Batch(earlier);
    pr = world->Payroll(co, kPrepCheckDate, {{"SCHEDULED", Variant("Y")}});
    batch = world->Batch(pr);
  }

  // Loads the tables and prepares the check; the lines of the check afterwards.
  void Prepare(int32_t check, bool paySalary = false, bool payHours = false,
               bool refreshMode = false, bool reuse = false, int32_t useBatch = 0) {
    auto& p = *DM_PAYROLL();
    // These tables are loaded for the whole payroll, so they can hold rows of several checks at
    // once.
    for (TqxClientDataSet* t : {static_cast<TqxClientDataSet*>(p.GetPR()),
                                static_cast<TqxClientDataSet*>(p.GetPR_BATCH()),
                                static_cast<TqxClientDataSet*>(p.GetPR_CHECK()),
                                static_cast<TqxClientDataSet*>(p.GetPR_CHECK_LINES()),
                                static_cast<TqxClientDataSet*>(p.GetPR_SCHEDULED_E_DS())}) {
      // Closing first makes the reopened table show what the test has changed on the server since
      // the last call.
      t->Close();
      RemoteServerDataModule::OpenDataSet(*t, "PR_NBR=" + std::to_string(pr));
    }
    for (TqxClientDataSet* t : {static_cast<TqxClientDataSet*>(DM_CLIENT()->GetCL_E_DS()),
                                static_cast<TqxClientDataSet*>(DM_EMPLOYEE()->GetEE()),
                                static_cast<TqxClientDataSet*>(DM_COMPANY()->GetCO()),
                                static_cast<TqxClientDataSet*>(DM_CLIENT()->GetCL_PERSON()),
                                static_cast<TqxClientDataSet*>(DM_EMPLOYEE()->GetEE_RATES())}) {
      t->Close();
      RemoteServerDataModule::OpenDataSet(*t, "ALL");
    }
    // Left closed here and handed over that way, so rows added between two calls are not hidden by
    // an older load.
    DM_EMPLOYEE()->GetEE_SCHEDULED_E_DS()->Close();
    DM_COMPANY()->GetCO_E_D_CODES()->Close();
    // PrepareCheck gets no keys, so the current rows say what to prepare. A failed ASSERT here
    // ends only this helper, and the calling test goes on.
    ASSERT_TRUE(p.GetPR()->Locate("PR_NBR", Variant(pr), 0));
    // Zero stands for the fixture's batch. A check made in another batch must pass that batch's
    // key, or the cursor stands on the wrong one.
    ASSERT_TRUE(p.GetPR_BATCH()->Locate("PR_BATCH_NBR", Variant(useBatch ? useBatch : batch), 0));
    ASSERT_TRUE(p.GetPR_CHECK()->Locate("PR_CHECK_NBR", Variant(check), 0));
    ASSERT_TRUE(DM_COMPANY()->GetCO()->Locate("CO_NBR", Variant(co), 0));
    Module().PrepareCheck(
        *p.GetPR(), *p.GetPR_BATCH(), *p.GetPR_CHECK(), *p.GetPR_CHECK_LINES(),
        *p.GetPR_CHECK_STATES(), *p.GetPR_CHECK_SUI(), *p.GetPR_CHECK_LOCALS(),
        *p.GetPR_CHECK_LINE_LOCALS(), *p.GetPR_SCHEDULED_E_DS(), *DM_CLIENT()->GetCL_E_DS(),
        *DM_CLIENT()->GetCL_PERSON(), *DM_CLIENT()->GetCL_PENSION(), *DM_COMPANY()->GetCO(),
        *DM_COMPANY()->GetCO_E_D_CODES(), *DM_COMPANY()->GetCO_STATES(), *DM_EMPLOYEE()->GetEE(),
        *DM_EMPLOYEE()->GetEE_SCHEDULED_E_DS(), *DM_EMPLOYEE()->GetEE_STATES(),
        *DM_SYSTEM_FEDERAL()->GetSY_FED_TAX_TABLE(), *DM_SYSTEM_STATE()->GetSY_STATES(),
        completeLines, paySalary, payHours, refreshMode, reuse, false);
  }

  // Amounts, hours and links stay variants because the tests tell null, meaning not filled in,
  // from zero.
  struct LineSeen {
    int32_t key;
    int32_t ed;
    Variant scheduled, amount, hours, agencyStatus;
    AnsiString lineType;
  };
  // Walks the dataset from first to last, so its cursor stands at the end afterwards and no longer
  // on a line of the check.
  std::vector<LineSeen> Lines(int32_t check) {
    std::vector<LineSeen> seen;
    TqxClientDataSet& lines = *DM_PAYROLL()->GetPR_CHECK_LINES();
    for (lines.First(); !lines.Eof(); lines.Next()) {
      // The dataset covers the payroll, so lines of other checks are passed over.
      if (lines.FieldByName("PR_CHECK_NBR")->Value() != Variant(check)) continue;
      const Variant type = lines.FieldByName("LINE_TYPE")->Value();
      seen.push_back({lines.FieldByName("PR_CHECK_LINES_NBR")->Value().AsInteger(),
                      lines.FieldByName("CL_E_DS_NBR")->Value().AsInteger(),
                      lines.FieldByName("EE_SCHEDULED_E_DS_NBR")->Value(),
                      lines.FieldByName("AMOUNT")->Value(),
                      lines.FieldByName("HOURS_OR_PIECES")->Value(),
                      lines.FieldByName("AGENCY_STATUS")->Value(),
                      type.IsNull() ? AnsiString() : type.AsString()});
    }
    // In the order they were made: new lines have the temporary keys -1, -2, ...
    std::sort(seen.begin(), seen.end(), [](const LineSeen& a, const LineSeen& b) {
      // Stored lines come first by rising key, then new ones by falling key: 12, 15, -1, -2. The
      // positions used in the tests rely on this order.
      return (a.key < 0) != (b.key < 0) ? a.key > 0 : a.key < 0 ? a.key > b.key : a.key < b.key;
    });
    return seen;
  }
  // Gives the scheduled E/Ds without order, leaving out lines that have none, such as salary
  // lines. Order is tested through Lines instead.
  std::set<int32_t> ScheduledOn(int32_t check) {
    std::set<int32_t> s;
    for (const LineSeen& l : Lines(check))
      if (!l.scheduled.IsNull()) s.insert(l.scheduled.AsInteger());
    return s;
  }

  // Optional so that it can be built in SetUp, once the server is ready.
  std::optional<PayrollWorld> world;
  // Handed on by Prepare. While it is off, lines keep the values they were made with; a test turns
  // it on to have rates and amounts filled in.
  bool completeLines = false;
  int32_t co = 0, ee = 0, pr = 0, batch = 0, earlier = 0, earlierBatch = 0;
  int32_t salary = 0, regular = 0, union_ = 0, k401 = 0, match = 0, dd = 0, gtl = 0;
};

// Covers who gets a salary or an hours line, where the salary comes from and which messages appear
// when the needed E/D is absent.
TEST_F(PrepareCheckTest, SalaryAndStandardHoursLines) {
  // A salaried employee paid salary: the salary line from the check's SALARY when set,
  // else from the employee's.
  server.Update(1, "EE", ee, {{"SALARY_AMOUNT", Variant(1000.0)}});
  const struct {
    Variant checkSalary;
    double amount;
  } salaries[] = {{Variant(900.0), 900}, {Variant(0.0), 1000}, {Variant::Null(), 1000}};
  for (const auto& c : salaries) {
    // A salary of 900 on the check wins over the employee's 1000; zero and null both fall back to
    // 1000.
    const int32_t check = world->Check(pr, batch, ee, {{"SALARY", c.checkSalary}});
    Prepare(check, true, false);
    const auto lines = Lines(check);
    // ASSERT and not EXPECT, because reading the first line of an empty list below would be
    // undefined.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].ed, salary);
    EXPECT_EQ(lines[0].amount, Variant(c.amount));
    EXPECT_EQ(lines[0].lineType, "S");
  }
  // Without PaySalary a salaried employee gets no hours line either.
  const int32_t second = world->Check(pr, batch, ee);
  // Hours are asked for and 40 standard hours are set, yet the salary of 1000 alone rules the
  // hours line out.
  Prepare(second, false, true);
  EXPECT_TRUE(Lines(second).empty());

  // Without a salary E/D, or (for an hourly employee) a regular one: the set-up messages.
  const auto failure = [&](bool paySalary) -> std::string {
    try {
      // Asks for exactly one of the two kinds of line, so the message can come only from the E/D
      // that kind needs.
      Prepare(world->Check(pr, batch, ee), paySalary, !paySalary);
    } catch (const EInconsistentData& e) {
      EXPECT_EQ(e.HelpContext(), 1000002);
      return e.Message();
    }
    // An empty text means that the check was prepared without an error.
    return "";
  };
  // Changing the type of the one EA code leaves the company without a salary E/D.
  server.Update(1, "CL_E_DS", salary, {{"E_D_CODE_TYPE", Variant("EC")}});
  EXPECT_EQ(failure(true),
            "Salary earning is not setup properly for the company! Can not create check.");
  // With a null salary the employee is hourly, so the missing salary E/D is no longer looked for
  // and no message comes.
  server.Update(1, "EE", ee, {{"SALARY_AMOUNT", Variant::Null()}});
  EXPECT_EQ(failure(true), "");  // an hourly employee gets no salary line
  server.Update(1, "CL_E_DS", regular, {{"E_D_CODE_TYPE", Variant("EC")}});
  EXPECT_EQ(failure(false),
            "Regular earning is not setup properly for the company! Can not create check.");
}

// Nine scheduled E/Ds are set up, of which six suit the check date. The flags of the check, then
// the payroll's own exclusion, reduce those six.
TEST_F(PrepareCheckTest, ScheduledEDsByCheckFlagsWeekDatesAndPayroll) {
  const Variant null = Variant::Null();
  const int32_t ddAccount = world->DirectDeposit(ee);
  // Stored first but with priority 3, so the order checked later cannot come from the order of
  // insertion.
  const int32_t plain = world->ScheduledED(
      ee, union_, {{"PRIORITY_NUMBER", Variant(3)}, {"CL_AGENCY_NBR", Variant(5)}});
  const int32_t partDD = world->ScheduledED(
      ee, dd, {{"PRIORITY_NUMBER", Variant(1)}, {"EE_DIRECT_DEPOSIT_NBR", Variant(ddAccount)}});
  // Deducting the whole check is what marks this as the net deposit, the one EXCLUDE_DD_EXCEPT_NET
  // keeps.
  const int32_t netDD = world->ScheduledED(ee, dd,
                                           {{"PRIORITY_NUMBER", Variant(2)},
                                            {"EE_DIRECT_DEPOSIT_NBR", Variant(ddAccount)},
                                            {"DEDUCT_WHOLE_CHECK", Variant("Y")}});
  const int32_t pension = world->ScheduledED(ee, k401, {{"PRIORITY_NUMBER", Variant(4)}});
  const int32_t matchED = world->ScheduledED(ee, match, {{"PRIORITY_NUMBER", Variant(5)}});
  // Has no date limits; the week of the check date alone keeps it out.
  const int32_t week5 = world->ScheduledED(ee, union_, {{"EXCLUDE_WEEK_5", Variant("Y")}});
  world->ScheduledED(
      ee, union_,
      {{"EXCLUDE_WEEK_4", Variant("N")}, {"EFFECTIVE_START_DATE", Variant(kPrepCheckDate + 1)}});
  // Ended the day before the check. The next one ends on the check date itself and is still taken,
  // so the end date is inclusive.
  world->ScheduledED(ee, union_, {{"EFFECTIVE_END_DATE", Variant(kPrepCheckDate - 1)}});
  const int32_t endsToday = world->ScheduledED(
      ee, union_,
      {{"EFFECTIVE_END_DATE", Variant(kPrepCheckDate)}, {"PRIORITY_NUMBER", Variant(6)}});
  // The E/Ds for week 5, for a start tomorrow and for an end yesterday are missing here, so a line
  // from any of them fails the comparison.
  const std::set<int32_t> all = {plain, partDD, netDD, pension, matchED, endsToday};
  const struct {
    const char* flag;
    std::set<int32_t> taken;
  } cases[] = {
      {"", all},
      {"EXCLUDE_DD", {plain, pension, matchED, endsToday}},
      {"EXCLUDE_DD_EXCEPT_NET", {plain, netDD, pension, matchED, endsToday}},
      {"EXCLUDE_ALL_SCHED_E_D_CODES", {partDD, netDD}},
      {"EXCLUDE_SCH_E_D_EXCEPT_PENSION", {partDD, netDD, pension, matchED}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flag);
    Values flags;
    // The empty name stands for a check without flags, and no column may be written for it.
    if (*c.flag) flags.emplace_back(c.flag, Variant("Y"));
    const int32_t check = world->Check(pr, batch, ee, flags);
    Prepare(check);
    // The exception for pensions keeps the 401(k) and its match, while the deposits stay under
    // both scheduled E/D flags.
    EXPECT_EQ(ScheduledOn(check), c.taken);
  }
  EXPECT_FALSE(all.count(week5));
  // Lines come in priority order, with the agency status of their scheduled E/D.
  const int32_t check =
      world->Check(pr, batch, ee, {{"EXCLUDE_SCH_E_D_FROM_AGCY_CHK", Variant("Y")}});
  Prepare(check);
  const auto lines = Lines(check);
  ASSERT_GE(lines.size(), 3u);
  // Priorities 1, 2 and 3 give the partial deposit, the net deposit and the plain deduction.
  EXPECT_EQ(lines[0].scheduled, Variant(partDD));
  EXPECT_EQ(lines[1].scheduled, Variant(netDD));
  EXPECT_EQ(lines[2].scheduled, Variant(plain));
  EXPECT_EQ(lines[2].agencyStatus, Variant("I"));  // agency line on an excluded check
  EXPECT_TRUE(lines[0].agencyStatus.IsNull());     // direct deposit: only its number
  for (const auto& l : lines) EXPECT_EQ(l.lineType, "S");

  // The payroll excludes the union E/D.
  const int32_t coED =
      world->Insert(1, "CO_E_D_CODES", {{"CO_NBR", Variant(co)}, {"CL_E_DS_NBR", Variant(union_)}});
  // The payroll names the E/D through the company's code row, so that row has to exist first.
  world->Insert(
      1, "PR_SCHEDULED_E_DS",
      {{"PR_NBR", Variant(pr)}, {"CO_E_D_CODES_NBR", Variant(coED)}, {"EXCLUDE", Variant("Y")}});
  const int32_t excluded = world->Check(pr, batch, ee);
  Prepare(excluded);
  // Both remaining union E/Ds go, the plain one and the one ending today, because the exclusion is
  // by E/D code and not by scheduled E/D.
  EXPECT_EQ(ScheduledOn(excluded), (std::set<int32_t>{partDD, netDD, pension, matchED}));
}

TEST_F(PrepareCheckTest, ManualChecksOnlyInRefreshModeAndTypeChangeCleared) {
  const int32_t sched = world->ScheduledED(ee, union_);
  const int32_t manual = world->Check(pr, batch, ee, {{"CHECK_TYPE", Variant("M")}});
  // Set beforehand to show that preparing clears it, even for a manual check that gets no lines.
  SetInCheckTypeChange(true);
  Prepare(manual);
  EXPECT_TRUE(Lines(manual).empty());
  EXPECT_FALSE(InCheckTypeChange());
  // The same check is prepared again, now in refresh mode, and takes its scheduled E/D.
  Prepare(manual, false, false, true);
  EXPECT_EQ(ScheduledOn(manual), (std::set<int32_t>{sched}));
}

// Counts a query that runs once per loaded batch context, which shows when the context is reused
// and when it is loaded again.
TEST_F(PrepareCheckTest, BatchContextReusedOnlyForTheSameBatch) {
  // Paid on the payroll before: an every-other-pay E/D waits.
  const int32_t other = world->ScheduledED(ee, union_, {{"FREQUENCY", Variant("O")}});
  const int32_t every = world->ScheduledED(ee, k401, {{"FREQUENCY", Variant("D")}});
  const int32_t earlierCheck = world->Check(earlier, earlierBatch, ee);
  // This line on the earlier payroll is what makes the every-other-pay E/D count as paid last
  // time.
  world->Line(earlierCheck, union_, "S", 10, {{"EE_SCHEDULED_E_DS_NBR", Variant(other)}});
  const int32_t check = world->Check(pr, batch, ee);
  // Reuse is asked for, but no context exists yet, so it is loaded and the query runs for the
  // first time.
  Prepare(check, false, false, false, true);
  EXPECT_EQ(ScheduledOn(check), (std::set<int32_t>{every}));
  EXPECT_EQ(Module().PreviousCheckDate(), 45373);
  EXPECT_EQ(NamedCallCount("MaxCheckDateForCo"), 1u);
  const int32_t second = world->Check(pr, batch, ee);
  // Same batch and reuse asked for: the count stays at 1.
  Prepare(second, false, false, false, true);  // the same batch, reused
  EXPECT_EQ(NamedCallCount("MaxCheckDateForCo"), 1u);
  // Without the request the context is loaded again, even though the batch has not changed.
  Prepare(second, false, false, false, false);  // not asked to reuse
  EXPECT_EQ(NamedCallCount("MaxCheckDateForCo"), 2u);
  const int32_t batch2 = world->Batch(pr);
  const int32_t third = world->Check(pr, batch2, ee);
  // Reuse is asked for, but the batch differs, and keeping the old context would give this check
  // the dates of another batch.
  Prepare(third, false, false, false, true, batch2);  // another batch
  EXPECT_EQ(NamedCallCount("MaxCheckDateForCo"), 3u);
  const auto calls = server.NamedCalls();
  for (const auto& call : calls) {
    if (call.name == "SelectDistinctEDForPR") {
      // The paid E/Ds must be looked up for the previous payroll, not for the one being prepared.
      EXPECT_EQ(call.params->GetValue("Pr_Nbr").AsInteger(), earlier);
    }
  }
}

// The same two scheduled E/Ds are prepared with the thread flag off and on, which shows that both
// amounts and target actions depend on it.
TEST_F(PrepareCheckTest, ScheduledCalculationOnlyWhileShortfallsIdle) {
  const int32_t sched = world->ScheduledED(ee, union_,
                                           {{"CALCULATION_TYPE", Variant("F")},
                                            {"AMOUNT", Variant(25.0)},
                                            {"PRIORITY_NUMBER", Variant(1)}});
  // Its target is reached: the target step removes the line ("M").
  const int32_t reached = world->ScheduledED(ee, k401,
                                             {{"CALCULATION_TYPE", Variant("F")},
                                              {"AMOUNT", Variant(25.0)},
                                              {"TARGET_ACTION", Variant("M")},
                                              {"TARGET_AMOUNT", Variant(1000.0)},
                                              {"BALANCE", Variant(1000.0)},
                                              {"PRIORITY_NUMBER", Variant(2)}});
  // A fresh thread has the flag off: the lines are made without an amount.
  const int32_t off = world->Check(pr, batch, ee);
  Prepare(off);
  // The E/D with its target reached still has a line here, since the target step has not run.
  EXPECT_EQ(ScheduledOn(off), (std::set<int32_t>{sched, reached}));
  for (const auto& l : Lines(off)) EXPECT_TRUE(l.amount.IsNull());
  SetShortfallIdleFlag(true);
  // A new check, because the first one already has lines made without amounts.
  const int32_t on = world->Check(pr, batch, ee);
  Prepare(on);
  const auto lines = Lines(on);
  // The target of 1000 equals the balance of 1000, so that line is removed and only the one of 25
  // remains.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].amount, Variant(25.0));
  EXPECT_EQ(lines[0].scheduled, Variant(sched));
  // Removing a line must not leave the dataset in the middle of an edit or insert.
  EXPECT_EQ(DM_PAYROLL()->GetPR_CHECK_LINES()->State(), zb::TDataSetState::dsBrowse);
}

TEST_F(PrepareCheckTest, GroupTermLife) {
  // A cover above 50,000 is needed to get as far as the employee's age.
  server.Update(1, "EE", ee, {{"GROUP_TERM_POLICY_AMOUNT", Variant(100000.0)}});
  world->ScheduledED(ee, gtl);
  const Variant person = server.Value(1, "EE", ee, "CL_PERSON_NBR");
  // No birth date: the message names the employee.
  try {
    Prepare(world->Check(pr, batch, ee));
    // Reached only if no exception came. Unlike FAIL it does not return, so the rest of the test
    // still runs.
    ADD_FAILURE() << "no error";
  } catch (const ENoBirthDate& e) {
    EXPECT_EQ(e.Message(), "Birth date is not defined for EE #7. GTL can not be calculated.");
  }
  // Born 1 January 1980: 44 by calendar years in 2024, 0.10 a month per 1,000 over 50,000,
  // for 12 / 52 months.
  server.Update(1, "CL_PERSON", person.AsInteger(), {{"BIRTH_DATE", Variant(29221.0)}});
  const int32_t check = world->Check(pr, batch, ee);
  Prepare(check);
  const auto lines = Lines(check);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].ed, gtl);
  // (100,000 - 50,000) / 1,000 = 50 units at 0.10 make 5.00 a month, and times 12 / 52 about
  // 1.1538. The amount is not rounded here because completing is off.
  EXPECT_DOUBLE_EQ(lines[0].amount.AsDouble(), 12.0 / 52 * 50 * 0.10);
  // Cover of exactly 50,000: no line.
  server.Update(1, "EE", ee, {{"GROUP_TERM_POLICY_AMOUNT", Variant(50000.0)}});
  const int32_t none = world->Check(pr, batch, ee);
  Prepare(none);
  EXPECT_TRUE(Lines(none).empty());
  // A batch frequency without pay periods is refused, not divided by.
  server.Update(1, "EE", ee, {{"GROUP_TERM_POLICY_AMOUNT", Variant(60000.0)}});
  // The cover of 60,000 is above the limit, so the calculation goes on to need the number of pay
  // periods, which this frequency does not have.
  const int32_t annual = world->Batch(pr, {{"FREQUENCY", Variant("A")}});
  try {
    // The batch is passed twice: once to store the check in it and once to put the batch cursor on
    // it.
    Prepare(world->Check(pr, annual, ee), false, false, false, false, annual);
    ADD_FAILURE() << "no error";
  } catch (const EInconsistentData& e) {
    EXPECT_EQ(e.Message(), "Tax frequency \"A\" has no pay periods. EE #7");
  }
}

// Without a policy amount the cover is worked out from the salary or, for an hourly employee, from
// the primary rate.
TEST_F(PrepareCheckTest, GroupTermLifeCoverFromSalaryOrRate) {
  world->ScheduledED(ee, gtl);
  const Variant person = server.Value(1, "EE", ee, "CL_PERSON_NBR");
  server.Update(1, "CL_PERSON", person.AsInteger(), {{"BIRTH_DATE", Variant(29221.0)}});  // 44
  // The rate of 50 counts only in the second case: 50 x 20 x 100 = 100,000. The first has a
  // salary, so 1,000 x 2 x 52 = 104,000.
  world->Insert(1, "EE_RATES",
                {{"EE_NBR", Variant(ee)},
                 {"PRIMARY_RATE", Variant("Y")},
                 {"RATE_NUMBER", Variant(1)},
                 {"RATE_AMOUNT", Variant(50.0)}});
  const Variant null = Variant::Null();
  const struct {
    const char* what;
    // Null and zero both mean that no policy amount is set; each case uses one of them.
    Variant policy, salary, gtlRate, hours;
    double cover;
  } cases[] = {
      {"salary x rate x 52 weeks", null, Variant(1000.0), Variant(2.0), null, 104000},
      {"primary rate x rate x hours", Variant(0.0), Variant(0.0), Variant(20.0), Variant(100.0),
       100000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // All four fields are written for each case, so no value of the case before is left to steer
    // the choice.
    server.Update(1, "EE", ee,
                  {{"GROUP_TERM_POLICY_AMOUNT", c.policy},
                   {"SALARY_AMOUNT", c.salary},
                   {"GTL_RATE", c.gtlRate},
                   {"GTL_NUMBER_OF_HOURS", c.hours}});
    const int32_t check = world->Check(pr, batch, ee);
    Prepare(check);
    const auto lines = Lines(check);
    ASSERT_EQ(lines.size(), 1u);
    // The first case gives 54 units over the limit, 5.40 a month and about 1.246 for the week.
    EXPECT_DOUBLE_EQ(lines[0].amount.AsDouble(), 12.0 / 52 * ((c.cover - 50000) / 1000) * 0.10);
  }
}

// Prepares the same kinds of line twice, with completing on and off, to show which values come
// from completing and which from making the line.
TEST_F(PrepareCheckTest, CompletedLinesAndBatchDefaults) {
  completeLines = true;
  // The primary rate of four decimals: 40 standard hours x 12.3456 = 493.824, to the cent.
  world->Insert(1, "EE_RATES",
                {{"EE_NBR", Variant(ee)},
                 {"PRIMARY_RATE", Variant("Y")},
                 {"RATE_NUMBER", Variant(1)},
                 {"RATE_AMOUNT", Variant(12.3456)}});
  // Group-term life of 12 / 52 months on a cover of 100,000 at 44: 1.153846..., to the cent.
  server.Update(1, "EE", ee, {{"GROUP_TERM_POLICY_AMOUNT", Variant(100000.0)}});
  server.Update(1, "CL_PERSON", server.Value(1, "EE", ee, "CL_PERSON_NBR").AsInteger(),
                {{"BIRTH_DATE", Variant(zb::EncodeDate(1980, 1, 1))}});
  // Priorities 1 and 2 fix the places of the two scheduled lines, after the hours line and before
  // the batch default.
  const int32_t gtlSched = world->ScheduledED(ee, gtl, {{"PRIORITY_NUMBER", Variant(1)}});
  // A scheduled union due without an amount of its own takes the E/D's minimum.
  server.Update(1, "CL_E_DS", union_, {{"PAY_PERIOD_MINIMUM_AMOUNT", Variant(15.0)}});
  const int32_t unionSched = world->ScheduledED(ee, union_, {{"PRIORITY_NUMBER", Variant(2)}});
  // The company's batch default: a bonus of 25.00 for every employee.
  const int32_t bonus = world->ED("EK", "BONUS");
  // The batch default refers to the company's code row and not to the E/D itself, so this row is
  // stored first.
  const int32_t bonusCode =
      world->Insert(1, "CO_E_D_CODES", {{"CO_NBR", Variant(co)}, {"CL_E_DS_NBR", Variant(bonus)}});
  world->Insert(1, "CO_PR_BATCH_DEFLT_ED",
                {{"CO_NBR", Variant(co)},
                 {"CO_E_D_CODES_NBR", Variant(bonusCode)},
                 {"SALARY_HOURLY_OR_BOTH", Variant("B")},
                 {"OVERRIDE_AMOUNT", Variant(25.0)},
                 {"FILLER", Variant("0")}});
  server.Update(1, "PR_BATCH", batch, {{"LOAD_DBDT_DEFAULTS", Variant("Y")}});

  const int32_t check = world->Check(pr, batch, ee);
  // Asks for hours and not salary, which suits the fixture's hourly employee.
  Prepare(check, false, true);
  EXPECT_EQ(DM_PAYROLL()->GetPR_CHECK_LINES()->State(), zb::TDataSetState::dsBrowse);
  const auto lines = Lines(check);
  // The four lines are standard hours, group-term life, union and bonus, in the order they were
  // made.
  ASSERT_EQ(lines.size(), 4u);
  // The standard-hours line: the defaults' line type, the defaulted rate, the amount.
  EXPECT_EQ(lines[0].ed, regular);
  EXPECT_EQ(lines[0].lineType, "U");
  EXPECT_EQ(lines[0].hours, Variant(40.0));
  // No other check of this payroll has a regular line yet, so the E/D alone is enough to find it.
  EXPECT_EQ(
      DM_PAYROLL()->GetPR_CHECK_LINES()->Lookup("CL_E_DS_NBR", Variant(regular), "RATE_OF_PAY"),
      Variant(12.3456));
  // The rate keeps its four decimals and only the product is rounded. A rate cut to 12.35 first
  // would give 494.00.
  EXPECT_EQ(lines[0].amount, Variant(493.82));
  EXPECT_EQ(lines[1].ed, gtl);
  EXPECT_EQ(lines[1].scheduled, Variant(gtlSched));
  EXPECT_EQ(lines[1].amount, Variant(1.15));
  EXPECT_EQ(lines[2].ed, union_);
  EXPECT_EQ(lines[2].scheduled, Variant(unionSched));
  EXPECT_EQ(lines[2].amount, Variant(15.0));
  // The batch default line as the level gives it.
  EXPECT_EQ(lines[3].ed, bonus);
  EXPECT_EQ(lines[3].lineType, "U");
  EXPECT_EQ(lines[3].amount, Variant(25.0));

  // Lines left as made when completing is off: no amounts; the hours line still gets the
  // type a line needs to be posted.
  completeLines = false;
  // The rates, minimum and batch default stay as they are, so any difference comes from the switch
  // alone.
  const int32_t plain = world->Check(pr, batch, ee);
  Prepare(plain, false, true);
  const auto made = Lines(plain);
  ASSERT_EQ(made.size(), 4u);
  EXPECT_EQ(made[0].lineType, "U");
  EXPECT_EQ(made[0].hours, Variant(40.0));
  EXPECT_TRUE(made[0].amount.IsNull());
  // The minimum of 15 is filled in by completing, so the union line has no amount here.
  EXPECT_TRUE(made[2].amount.IsNull());
  // Group-term life is worked out when the line is made, so it has an amount even now, about
  // 1.1538 and not yet rounded to 1.15.
  EXPECT_DOUBLE_EQ(made[1].amount.AsDouble(), 12.0 / 52 * 50 * 0.10);
}

TEST_F(PrepareCheckTest, VoidCheckNumberFromFiller) {
  // A check of type "V" takes its own path, which reads a check number out of FILLER. The x among
  // the digits keeps the text from being a number.
  const int32_t check = world->Check(
      pr, batch, ee, {{"CHECK_TYPE", Variant("V")}, {"FILLER", Variant("12x45678rest")}});
  // The conversion error must come out of PrepareCheck unchanged and not be turned into a made-up
  // number.
  EXPECT_THROW(Prepare(check), zb::EConvertError);
}

}  // namespace
}  // namespace qx::test
