// The shift differential of a check line, the tipped and piecework minimum-wage make-ups
// queued in the lines to add, and the minimum wage of an employee state.
#include <gtest/gtest.h>

#include <cmath>

#include "classlib/runtime/qx_exceptions.h"
#include "dictionary/databases.h"
#include "payroll/lines/lines_to_add.h"
#include "support/framework/framework_fixture.h"
#include "support/payroll/check_line_fixture.h"

namespace qx::test {
namespace {

// Calculates stored check lines on a fake database and compares either the fields of the line
// itself or the extra lines the calculation asks for. A shift differential lands on the line,
// while minimum-wage make-ups go to the module's LinesToAdd queue and leave the check alone. Calc
// empties that queue before it starts and Queued drains it afterwards, so each comparison sees the
// entries of one calculation. Line fields have to be read between Calc and Done(). The last test
// asks GetMinimumWage directly, without a line.
const bool kCheckLineMakeUpsEnv = InstallFrameworkEnvironment();

using zb::Variant;

class CheckLineMakeUps : public CheckLineOnFakeDB {
 protected:
  // The base runs first because the insert needs the world it provides. Every test gets a fresh
  // fixture, and with it a group without members.
  void SetUp() override {
    CheckLineOnFakeDB::SetUp();
    group = world->Insert(1, "CL_E_D_GROUPS", {{"SUBTRACT_DEDUCTIONS", Variant("Y")}});
  }
  void Member(int32_t ed, int32_t ofGroup) {
    world->Insert(1, "CL_E_D_GROUP_CODES",
                  {{"CL_E_D_GROUPS_NBR", Variant(ofGroup)}, {"CL_E_DS_NBR", Variant(ed)}});
  }
  // Calculates the stored line (in edit) with the queue emptied first.
  void Calc(int32_t line) {
    // Reopened on each call, so that rows a test changed through server since the last calculation
    // are taken into account.
    OpenTables();
    while (Module().LinesToAdd().Count() > 0) Module().LinesToAdd().RemoveFirst();
    EditLine(line);
    Module().CalculateCheckLine(DataSets());
  }
  // Catches EInconsistentData alone; any other exception fails the test. Done() runs on both
  // returning paths, so the next line can be calculated afterwards.
  std::string CalcError(int32_t line) {
    try {
      Calc(line);
    } catch (const EInconsistentData& e) {
      Done();
      return e.Message();
    }
    Done();
    return "no error";
  }
  // The queue as "E/D:amount" in cents, emptied.
  std::vector<std::string> Queued() {
    std::vector<std::string> out;
    TLinesToAdd& queue = Module().LinesToAdd();
    while (queue.Count() > 0) {
      // Rounding to whole cents keeps binary fractions out of the comparison: 234.80 becomes 23480
      // even if the product falls a hair below it.
      out.push_back(std::to_string(queue.FirstEDNbr()) + ":" +
                    std::to_string(std::llround(queue.FirstAmount() * 100)));
      queue.RemoveFirst();
    }
    return out;
  }
  std::string Q(int32_t ed, long long cents) {
    return std::to_string(ed) + ":" + std::to_string(cents);
  }
  Values Hourly(double rate, double hours) {
    return {{"RATE_OF_PAY", Variant(rate)}, {"HOURS_OR_PIECES", Variant(hours)}};
  }

  int32_t group = 0;
};

TEST_F(CheckLineMakeUps, ShiftDifferential) {
  const int32_t inGroup = world->ED("EB", "REG");
  const int32_t outside = world->ED("EB", "OTHER");
  const int32_t overtime = world->ED("EF", "OT", {{"REGULAR_OT_RATE", Variant(1.5)}});
  Member(inGroup, group);
  const int32_t percentShift = world->Insert(
      1, "CO_SHIFTS", {{"CO_NBR", Variant(co)}, {"CL_E_D_GROUPS_NBR", Variant(group)}});
  const int32_t rateShift = world->Insert(1, "CO_SHIFTS", {{"CO_NBR", Variant(co)}});
  // Has no EE_WORK_SHIFTS row for the employee, unlike unsetShift, whose row exists but holds
  // neither rate nor percentage. The two lead to different error messages at the end of the test.
  const int32_t bareShift = world->Insert(1, "CO_SHIFTS", {{"CO_NBR", Variant(co)}});
  const int32_t unsetShift = world->Insert(1, "CO_SHIFTS", {{"CO_NBR", Variant(co)}});
  world->Insert(1, "EE_WORK_SHIFTS",
                {{"EE_NBR", Variant(ee)},
                 {"CO_SHIFTS_NBR", Variant(percentShift)},
                 {"SHIFT_PERCENTAGE", Variant(10.0)}});
  world->Insert(1, "EE_WORK_SHIFTS",
                {{"EE_NBR", Variant(ee)},
                 {"CO_SHIFTS_NBR", Variant(rateShift)},
                 {"SHIFT_RATE", Variant(1.5)}});
  world->Insert(1, "EE_WORK_SHIFTS",
                {{"EE_NBR", Variant(ee)}, {"CO_SHIFTS_NBR", Variant(unsetShift)}});
  // Lines without a shift of their own fall back on this one, and then the shift's E/D group
  // decides. A shift on the line wins: the 40.00 line with rateShift gets 4 x 1.50 = 6.00, not 10
  // % = 4.00.
  server.Update(1, "EE", ee, {{"AUTOPAY_CO_SHIFTS_NBR", Variant(percentShift)}});
  const auto with = [&](Values v, int32_t shift) {
    v.emplace_back("CO_SHIFTS_NBR", Variant(shift));
    return v;
  };
  struct Row {
    const char* what;
    int32_t ed;
    Values line;
    double amount;
    Variant differential;
  } rows[] = {
      // 10 % of 200.00; an explicit shift applies outside its group
      {"explicit shift", outside, with(Hourly(10, 20), percentShift), 220.00, Variant(20.0)},
      {"auto-pay shift outside its group", outside, Hourly(10, 20), 200.00, Variant::Null()},
      {"auto-pay shift in its group", inGroup, Hourly(10, 20), 220.00, Variant(20.0)},
      // 4 h x 1.50 x the multiplier 1.5 on 60.00
      {"shift rate on overtime", overtime, with(Hourly(10, 4), rateShift), 69.00, Variant(9.0)},
      {"shift rate", outside, with(Hourly(10, 4), rateShift), 46.00, Variant(6.0)},
  };
  for (const auto& r : rows) {
    // Stored with amount 0, so the expected amount can come just from rate x hours plus the
    // differential, for example 10 x 20 + 20.00 = 220.00.
    Calc(world->Line(check, r.ed, "U", 0, r.line));
    EXPECT_DOUBLE_EQ(Amount(), r.amount) << r.what;
    const Variant d = LineValue("E_D_DIFFERENTIAL_AMOUNT");
    // Null and 0 are kept apart: a line to which no shift applies must have no differential at
    // all.
    EXPECT_EQ(d.IsNull(), r.differential.IsNull()) << r.what;
    if (!d.IsNull() && !r.differential.IsNull()) {
      EXPECT_DOUBLE_EQ(d.AsDouble(), r.differential.AsDouble()) << r.what;
    }
    Done();
  }
  EXPECT_EQ(CalcError(world->Line(check, outside, "U", 0, with(Hourly(10, 1), bareShift))),
            "Shift is not setup for EE #8");
  EXPECT_EQ(CalcError(world->Line(check, outside, "U", 0, with(Hourly(10, 1), unsetShift))),
            "Shift rate or % is not setup for EE #8");
}

TEST_F(CheckLineMakeUps, TippedMinimumWage) {
  // The E/D names the group and is also made a member of it below, so that its own hours and
  // amount count towards the make-up.
  const int32_t tipped = world->ED(
      "EB", "TIPPED",
      {{"TIP_MINIMUM_WAGE_MAKE_UP_TYPE", Variant("M")}, {"CL_E_D_GROUPS_NBR", Variant(group)}});
  Member(tipped, group);
  const int32_t line = world->Line(check, tipped, "U", 85.20, Hourly(2.13, 40));
  // Calculated before any "ES" E/D exists, so there is nothing to book the make-up on. The E/Ds
  // needed are created afterwards for the same line.
  EXPECT_EQ(CalcError(line), "Minimum Wage Makeup E/D code is missing. Please, set it up.");
  const int32_t makeUp = world->ED("ES", "MAKEUP");
  const int32_t credit = world->ED("ER", "CREDIT");
  // the state's 8.00 (above the federal 7.25): 40 x 8.00 - 85.20
  Calc(line);
  Done();
  EXPECT_EQ(Queued(), std::vector<std::string>{Q(makeUp, 23480)});
  // The type on the tipped E/D picks the target: "M" books on the "ES" E/D, "F" on the "ER" one,
  // with the same 234.80.
  server.Update(1, "CL_E_DS", tipped, {{"TIP_MINIMUM_WAGE_MAKE_UP_TYPE", Variant("F")}});
  Calc(line);
  Done();
  EXPECT_EQ(Queued(), std::vector<std::string>{Q(credit, 23480)});
  // A make-up line itself never starts the make-ups.
  for (int32_t ed : {makeUp, credit}) {
    Calc(world->Line(check, ed, "U", 10));
    Done();
    EXPECT_TRUE(Queued().empty());
  }
  // Enough earned: a make-up of 0 is still queued.
  server.Update(1, "PR_CHECK_LINES", line, {{"AMOUNT", Variant(400.0)}});
  server.Update(1, "CL_E_DS", tipped, {{"TIP_MINIMUM_WAGE_MAKE_UP_TYPE", Variant("M")}});
  // The make-up covers the whole check, so calculating an unrelated deduction starts it too. The
  // tipped line is then read as stored: 400.00 earned against 40 x 8.00 = 320.00 required.
  const int32_t other = world->Line(check, world->ED("D7", "UNION"), "U", 5);
  Calc(other);
  Done();
  EXPECT_EQ(Queued(), std::vector<std::string>{Q(makeUp, 0)});
}

TEST_F(CheckLineMakeUps, PieceworkMinimumWage) {
  const int32_t hours = world->ED("EB", "HRS");
  const int32_t piece = world->ED("EM", "PIECE",
                                  {{"PW_MIN_WAGE_MAKE_UP_METHOD", Variant("J")},
                                   {"PIECE_CL_E_D_GROUPS_NBR", Variant(group)},
                                   {"PIECEWORK_MINIMUM_WAGE", Variant(10.0)}});
  Member(hours, group);
  Member(piece, group);
  const int32_t makeUp = world->ED("ES", "MAKEUP");
  int32_t jobs[2];
  for (int32_t& job : jobs) {
    // The job's rate equals the PIECEWORK_MINIMUM_WAGE of the piece E/D, so the required 100.00
    // per job is the same with either figure.
    job = world->Insert(1, "CO_JOBS", {{"CO_NBR", Variant(co)}, {"RATE_PER_HOUR", Variant(10.0)}});
    // 10 hours at the job's 10.00 against 70.00 of piecework: 30.00 short
    world->Line(check, hours, "U", 0,
                {{"HOURS_OR_PIECES", Variant(10.0)}, {"CO_JOBS_NBR", Variant(job)}});
    world->Line(check, piece, "U", 70, {{"CO_JOBS_NBR", Variant(job)}});
  }
  const int32_t other = world->Line(check, world->ED("D7", "UNION"), "U", 5);
  Calc(other);
  Done();
  // With 'J' the shortfalls add up from entry to entry: 30.00 for the first job, then 30.00 +
  // 30.00 = 60.00 for the second. The second amount is a running total, not that job's own
  // shortage.
  EXPECT_EQ(Queued(), (std::vector<std::string>{Q(makeUp, 3000), Q(makeUp, 6000)}));
  // 'P': every job counts, 200.00 against 140.00, each entry its own shortfall
  server.Update(1, "CL_E_DS", piece, {{"PW_MIN_WAGE_MAKE_UP_METHOD", Variant("P")}});
  Calc(other);
  Done();
  // With 'P' nothing is carried over, so the second entry is again 60.00 and not 120.00.
  EXPECT_EQ(Queued(), (std::vector<std::string>{Q(makeUp, 6000), Q(makeUp, 6000)}));
}

TEST_F(CheckLineMakeUps, MinimumWageOfAState) {
  OpenTables();
  TqxClientDataSet& eeStates = *DM_EMPLOYEE()->GetEE_STATES();
  // The test sets its own index and range so that it can check afterwards that GetMinimumWage
  // leaves the index as it found it.
  eeStates.ForceIndexFieldNames("EE_NBR");
  eeStates.SetRange({Variant(ee)}, {Variant(ee)});
  // Without a state the result is the same as for the home state below.
  EXPECT_EQ(Module().GetMinimumWage(Variant::Null()), 8.00);
  EXPECT_EQ(Module().GetMinimumWage(Variant(homeState)), 8.00);
  EXPECT_EQ(eeStates.IndexFieldNames(), "EE_NBR");
  // the next-state wage replaces the current one whatever its date
  server.Update(0, "SY_STATES", syState, {{"NEXT_STATE_MINIMUM_WAGE", Variant(9.0)}});
  OpenTables();
  EXPECT_EQ(Module().GetMinimumWage(Variant::Null()), 9.00);
  // the federal wage when it is greater
  server.Update(
      0, "SY_STATES", syState,
      {{"NEXT_STATE_MINIMUM_WAGE", Variant::Null()}, {"STATE_MINIMUM_WAGE", Variant(5.0)}});
  OpenTables();
  EXPECT_EQ(Module().GetMinimumWage(Variant::Null()), 7.25);
}

}  // namespace
}  // namespace qx::test
