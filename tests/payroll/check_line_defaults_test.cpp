// Check-line defaults, the lines-to-add queue written into a check and the batch default
// lines of a new check.
#include "payroll/lines/check_line_defaults.h"

#include <gtest/gtest.h>

#include "classlib/dataset/mem_table.h"
#include "classlib/runtime/qx_exceptions.h"
#include "dictionary/databases.h"
#include "payroll/lines/lines_to_add.h"
#include "support/framework/framework_fixture.h"
#include "support/payroll/check_line_fixture.h"

namespace qx::test {
namespace {

// Checks three jobs of the payroll module on a fake database: filling the defaults of a new check
// line, writing queued lines into a check, and adding batch default lines to a new check. A test
// stores its rows through world or server, opens the tables, calls the module on the shared
// Lines() dataset and reads the fields back. The pr and check members are shared state, so
// assigning them moves later calls to another payroll or check. After Defaults the line stays
// current for reading until Done() ends the case.
const bool kCheckLineDefaultsEnv = InstallFrameworkEnvironment();

using zb::Variant;

class CheckLineDefaults : public CheckLineOnFakeDB {
 protected:
  // A new line of the E/D on the check (other values given), with its defaults set.
  void Defaults(int32_t ed, Values values = {}) {
    OpenTables();
    // The list is a by-value copy, so the E/D appended here does not reach the caller's values.
    values.emplace_back("CL_E_DS_NBR", Variant(ed));
    NewLine(values);
    // Whatever type NewLine gave the line is cleared, because the defaults treat an empty type and
    // a given one differently: Defaults(bonus) ends as "U" with a scheduled E/D, a passed "S"
    // leaves the scheduled E/D empty. The loop below puts back just a type the test passed itself.
    Lines().FieldByName("LINE_TYPE")->SetValue(Variant::Null());
    for (const auto& v : values)
      if (v.first == "LINE_TYPE") Lines().FieldByName("LINE_TYPE")->SetValue(v.second);
    Module().SetCheckLineDefaults(*DM_PAYROLL()->GetPR(), *DM_PAYROLL()->GetPR_CHECK(), Lines(),
                                  *DM_CLIENT()->GetCL_E_DS(),
                                  *DM_EMPLOYEE()->GetEE_SCHEDULED_E_DS());
  }
  // Turns the outcome of Defaults into text: the message of a caught E, or "no error". An
  // exception of another type is not caught here and fails the test. Both returning paths go
  // through Done(), which lets one test call this several times in a row.
  template <class E>
  std::string DefaultsError(int32_t ed, Values values = {}, int32_t help = 0) {
    try {
      Defaults(ed, std::move(values));
    } catch (const E& e) {
      Done();
      // Zero, the default, means the caller does not check the help context.
      if (help) {
        EXPECT_EQ(e.HelpContext(), help);
      }
      return e.Message();
    }
    Done();
    return "no error";
  }
};

TEST_F(CheckLineDefaults, ThirdPartyRules) {
  const int32_t regular = world->ED("EB", "REG");
  const int32_t sick = world->ED("EO", "SICK");
  EXPECT_EQ(DefaultsError<EInconsistentData>(sick, {}, 1000002),
            "Third party earning types are not allowed for check types other than third party.");
  EXPECT_EQ(DefaultsError<EInconsistentData>(regular), "no error");
  // From here the new lines go to a type "3" check, and the two outcomes swap: the sick E/D is
  // accepted and the regular one refused.
  check = world->Check(pr, batch, ee, {{"CHECK_TYPE", Variant("3")}});
  EXPECT_EQ(DefaultsError<EInconsistentData>(regular, {}, 1000002),
            "Earning types other than third party are not allowed for third party check.");
  EXPECT_EQ(DefaultsError<EInconsistentData>(sick), "no error");
}

TEST_F(CheckLineDefaults, ScheduledEDAgencyAndHours) {
  const int32_t bonus = world->ED("EB", "BONUS", {{"DEFAULT_HOURS", Variant(8.0)}});
  // Each of the first two schedules has its own agency, so picking the wrong one shows in
  // CL_AGENCY_NBR as well as in the schedule number.
  const int32_t oldAgency = world->Insert(1, "CL_AGENCY", {});
  const int32_t agency = world->Insert(1, "CL_AGENCY", {});
  world->ScheduledED(ee, bonus,
                     {{"EFFECTIVE_START_DATE", Variant(zb::EncodeDate(2024, 1, 1))},
                      {"EFFECTIVE_END_DATE", Variant(zb::EncodeDate(2024, 6, 30))},
                      {"CL_AGENCY_NBR", Variant(oldAgency)}});
  // The expected match: it starts the day after the first schedule ends and has no end date. The
  // third starts on 1 October, so a choice by latest start date alone would fail the test.
  const int32_t current =
      world->ScheduledED(ee, bonus,
                         {{"EFFECTIVE_START_DATE", Variant(zb::EncodeDate(2024, 7, 1))},
                          {"EFFECTIVE_END_DATE", Variant::Null()},
                          {"CL_AGENCY_NBR", Variant(agency)}});
  world->ScheduledED(ee, bonus, {{"EFFECTIVE_START_DATE", Variant(zb::EncodeDate(2024, 10, 1))}});
  Defaults(bonus);
  EXPECT_EQ(LineValue("LINE_TYPE").AsString(), "U");
  EXPECT_EQ(LineValue("PR_CHECK_NBR").AsInteger(), check);
  EXPECT_EQ(LineValue("EE_SCHEDULED_E_DS_NBR").AsInteger(), current);
  EXPECT_EQ(LineValue("CL_AGENCY_NBR").AsInteger(), agency);
  EXPECT_EQ(LineValue("AGENCY_STATUS").AsString(), "P");
  // The new line came without hours, so the 8.0 of the E/D's DEFAULT_HOURS is filled in.
  EXPECT_EQ(LineValue("HOURS_OR_PIECES").AsDouble(), 8.0);
  Done();
  // A line that has its type keeps its (empty) scheduled E/D; given hours stay.
  Defaults(bonus, {{"LINE_TYPE", Variant("S")}, {"HOURS_OR_PIECES", Variant(3.0)}});
  EXPECT_TRUE(LineValue("EE_SCHEDULED_E_DS_NBR").IsNull());
  EXPECT_EQ(LineValue("HOURS_OR_PIECES").AsDouble(), 3.0);
  Done();
  // Kept off agency checks.
  check = world->Check(pr, batch, ee, {{"EXCLUDE_SCH_E_D_FROM_AGCY_CHK", Variant("Y")}});
  // The same E/D and schedule as in the first case gave "P"; the flag on the check alone turns the
  // status into "I".
  Defaults(bonus);
  EXPECT_EQ(LineValue("AGENCY_STATUS").AsString(), "I");
  Done();
}

TEST_F(CheckLineDefaults, GarnishmentsAndDepositsNeedTheirScheduledED) {
  const int32_t deposit = world->ED("D1", "DD");
  const int32_t garnish = world->ED("DR", "GARN");
  for (int32_t ed : {deposit, garnish})
    EXPECT_EQ(DefaultsError<zb::EUpdateError>(ed, {}, 1000022),
              "Employee 8 scheduled E/D code " + std::string(ed == deposit ? "DD" : "GARN") +
                  " must be set up");
  // a missing code number reads "NULL"
  const int32_t unnamed = world->ED("DR", "X", {{"CUSTOM_E_D_CODE_NUMBER", Variant::Null()}});
  EXPECT_EQ(DefaultsError<zb::EUpdateError>(unnamed),
            "Employee 8 scheduled E/D code NULL must be set up");
  // accepted on import and setup payrolls
  for (const char* type : {"I", "E"}) {
    pr = world->Payroll(co, kCheckDate, {{"PAYROLL_TYPE", Variant(type)}});
    // The new payroll gets a batch of its own, passed straight to Check, because the batch member
    // still belongs to the fixture's first payroll.
    check = world->Check(pr, world->Batch(pr), ee);
    EXPECT_EQ(DefaultsError<zb::EUpdateError>(deposit), "no error") << type;
  }
}

TEST_F(CheckLineDefaults, DepositInPrenote) {
  const int32_t deposit = world->ED("D1", "DD");
  const int32_t account = world->DirectDeposit(ee, {{"IN_PRENOTE", Variant("Y")}});
  // With the schedule in place the "must be set up" error no longer applies, so the defaults get
  // as far as the linked account and its IN_PRENOTE flag.
  world->ScheduledED(ee, deposit,
                     {{"EFFECTIVE_START_DATE", Variant(zb::EncodeDate(2024, 1, 1))},
                      {"EE_DIRECT_DEPOSIT_NBR", Variant(account)}});
  EXPECT_EQ(DefaultsError<zb::EUpdateError>(deposit, {}, 1000022),
            "Employee 8 scheduled E/D code DD is in Prenote! You must change it to Prenote=No for "
            "this deposit to go through.");
  server.Update(1, "EE_DIRECT_DEPOSIT", account, {{"IN_PRENOTE", Variant("N")}});
  // The update changes the stored row, not rows the client dataset has already loaded. Closing it
  // makes the OpenTables() inside the next Defaults read the "N".
  DM_EMPLOYEE()->GetEE_DIRECT_DEPOSIT()->Close();
  EXPECT_EQ(DefaultsError<zb::EUpdateError>(deposit), "no error");
}

// Covers the four outcomes of a queue entry, decided by whether the check has a line of that E/D
// and whether the amount is zero: present with 15 is edited, present with 0 is deleted, absent
// with 0 is skipped, absent with 7.5 is inserted.
TEST_F(CheckLineDefaults, LinesToAddInsertEditDelete) {
  const int32_t kept = world->ED("EB", "KEPT");
  const int32_t edited = world->ED("EB", "EDIT");
  const int32_t deleted = world->ED("EB", "DEL");
  const int32_t absent = world->ED("EB", "ABSENT");
  const int32_t added = world->ED("ES", "ADD");
  const int32_t job = world->Insert(1, "CO_JOBS", {{"CO_NBR", Variant(co)}});
  // Of the seeded lines this one alone is given a job, so a job found later on the edited or added
  // line must have come from here.
  const int32_t keptLine = world->Line(check, kept, "U", 99, {{"CO_JOBS_NBR", Variant(job)}});
  world->Line(check, edited, "U", 10);
  world->Line(check, deleted, "U", 20);
  OpenTables();
  Module().ClearCheckLinesCache();
  // Held by reference, so the entries go into the module's own queue, the one ApplyLinesToAdd
  // works through. Entries already waiting there would be applied too, hence the emptying first.
  TLinesToAdd& queue = Module().LinesToAdd();
  while (queue.Count() > 0) queue.RemoveFirst();
  // Add takes its field values from the line the dataset stands on, so the cursor must be on the
  // kept line before the entries are queued.
  ASSERT_TRUE(Lines().Locate("PR_CHECK_LINES_NBR", Variant(keptLine), 0));
  queue.Add(edited, Lines(), 15);
  queue.Add(deleted, Lines(), 0);
  queue.Add(absent, Lines(), 0);
  queue.Add(added, Lines(), 7.5);
  Module().ApplyLinesToAdd(Lines());
  EXPECT_EQ(queue.Count(), 0);
  // Applying the queue moves through the lines but has to bring the cursor back to where it stood.
  EXPECT_EQ(LineValue("PR_CHECK_LINES_NBR").AsInteger(), keptLine);
  // Lookup gives Null when no row matches, which is how the deleted and absent E/Ds are recognised
  // below.
  const auto amountOf = [&](int32_t ed) -> Variant {
    const Variant v = Lines().Lookup("PR_CHECK_NBR;CL_E_DS_NBR",
                                     zb::VarArrayOf({Variant(check), Variant(ed)}), "AMOUNT");
    return v;
  };
  EXPECT_EQ(amountOf(edited).AsDouble(), 15.0);
  EXPECT_TRUE(amountOf(deleted).IsNull());
  EXPECT_TRUE(amountOf(absent).IsNull());
  EXPECT_EQ(amountOf(added).AsDouble(), 7.5);
  EXPECT_EQ(amountOf(kept).AsDouble(), 99.0);
  // the source line's fields come along
  EXPECT_EQ(Lines().Lookup("CL_E_DS_NBR", Variant(added), "CO_JOBS_NBR").AsInteger(), job);
  EXPECT_EQ(Lines().Lookup("CL_E_DS_NBR", Variant(edited), "CO_JOBS_NBR").AsInteger(), job);
  EXPECT_EQ(Lines().State(), zb::TDataSetState::dsBrowse);
}

TEST_F(CheckLineDefaults, BatchDefaultLines) {
  const int32_t team = 7, otherTeam = 8;
  // Batch default rows name a company code, not the client E/D, so every E/D used here needs its
  // CO_E_D_CODES row for the module to get from one to the other.
  const auto companyCode = [&](int32_t ed) {
    return world->Insert(1, "CO_E_D_CODES",
                         {{"CO_NBR", Variant(co)}, {"CL_E_DS_NBR", Variant(ed)}});
  };
  const int32_t hourly = world->ED("EB", "H1"), both = world->ED("EB", "B1"),
                salaried = world->ED("EB", "S1"), salary = world->ED("EA", "SAL");
  const int32_t hourlyCode = companyCode(hourly), bothCode = companyCode(both),
                salariedCode = companyCode(salaried), salaryCode = companyCode(salary);
  const auto teamRow = [&](int32_t forTeam, int32_t code, const char* kind, const char* filler,
                           Values more = {}) {
    more.emplace_back("CO_TEAM_NBR", Variant(forTeam));
    more.emplace_back("CO_E_D_CODES_NBR", Variant(code));
    more.emplace_back("SALARY_HOURLY_OR_BOTH", Variant(kind));
    more.emplace_back("FILLER", Variant(filler));
    world->Insert(1, "CO_TEAM_PR_BATCH_DEFLT_ED", more);
  };
  // Stored in the opposite order to FILLER: this row has "2", the next "1" and the salaried one
  // "0". The expected result of both, then hourly, therefore shows sorting by FILLER, and a
  // salaried row that slipped through would come first.
  teamRow(team, hourlyCode, "H", "2", {{"OVERRIDE_HOURS", Variant(8.0)}});
  teamRow(team, bothCode, "B", "1", {{"OVERRIDE_AMOUNT", Variant(5.0)}});
  teamRow(team, salariedCode, "S", "0");
  teamRow(otherTeam, salariedCode, "S", "0");
  world->Insert(1, "CO_PR_BATCH_DEFLT_ED",
                {{"CO_NBR", Variant(co)},
                 {"CO_E_D_CODES_NBR", Variant(salaryCode)},
                 {"SALARY_HOURLY_OR_BOTH", Variant("B")},
                 {"FILLER", Variant("0")}});
  // Puts the employee in a team and returns the E/Ds added to a fresh check, in dataset order. The
  // salary of 0 makes the employee count as hourly, so "S" rows do not apply. The update must
  // precede OpenTables() for the new team to be read.
  const auto run = [&](int32_t employeeTeam) {
    server.Update(1, "EE", ee,
                  {{"CO_TEAM_NBR", Variant(employeeTeam)}, {"SALARY_AMOUNT", Variant(0.0)}});
    check = world->Check(pr, batch, ee);
    OpenTables();
    Module().AddBatchDefaultLines(*DM_PAYROLL()->GetPR_CHECK(), Lines(), *DM_EMPLOYEE()->GetEE(),
                                  DM_COMPANY()->GetCO_E_D_CODES(), ClientBatchDefaultTables());
    std::vector<int32_t> eds;
    for (Lines().First(); !Lines().Eof(); Lines().Next())
      if (Lines().FieldByName("PR_CHECK_NBR")->Value().AsInteger() == check)
        eds.push_back(Lines().FieldByName("CL_E_DS_NBR")->Value().AsInteger());
    return eds;
  };
  // The hourly employee: its team's "B" then "H" rows by FILLER, nothing of the company.
  EXPECT_EQ(run(team), (std::vector<int32_t>{both, hourly}));
  // This lookup names no check; that works because each E/D is added in a single run of this test.
  EXPECT_EQ(Lines().Lookup("CL_E_DS_NBR", Variant(hourly), "HOURS_OR_PIECES").AsDouble(), 8.0);
  EXPECT_EQ(Lines().Lookup("CL_E_DS_NBR", Variant(both), "AMOUNT").AsDouble(), 5.0);
  // A team with rows, none applying, still ends the levels.
  EXPECT_EQ(run(otherTeam), std::vector<int32_t>{});
  // A team without rows: the company's row, the salary E/D with rate number 0.
  EXPECT_EQ(run(99), std::vector<int32_t>{salary});
  EXPECT_EQ(Lines().Lookup("CL_E_DS_NBR", Variant(salary), "RATE_NUMBER").AsInteger(), 0);
  // Without the company E/D table nothing is added.
  check = world->Check(pr, batch, ee);
  OpenTables();
  // Compared as a count before and after, since the dataset may already hold the lines added by
  // the earlier runs.
  const int before = Lines().RecordCount();
  Module().AddBatchDefaultLines(*DM_PAYROLL()->GetPR_CHECK(), Lines(), *DM_EMPLOYEE()->GetEE(),
                                nullptr, ClientBatchDefaultTables());
  EXPECT_EQ(Lines().RecordCount(), before);
}

}  // namespace
}  // namespace qx::test
