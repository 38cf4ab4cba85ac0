// CalculateCheckLine over the client datasets: the amount by E/D type, piecework, the
// minimum and maximum per pay period, overtime lines, the annual maximum and the check
// maximums with their question.
#include <gtest/gtest.h>

#include "classlib/runtime/qx_exceptions.h"
#include "data/access/thread_state.h"
#include "data/utils/payroll_rounding.h"
#include "dictionary/databases.h"
#include "payroll/lines/lines_to_add.h"
#include "support/classlib/scripted_dialogs.h"
#include "support/framework/framework_fixture.h"
#include "support/payroll/check_line_fixture.h"

namespace qx::test {
namespace {

// Checks the amount that CalculateCheckLine puts on a payroll check line, along with the errors
// and questions it raises. Rows are stored on the fake server, the client datasets are opened, one
// line is put in edit or insert, the calculation runs, and the amount is read from the line before
// Done ends the case. Server rows have to be in place before OpenTables. A new check per case
// keeps earlier lines out of the totals, so the regular line of 1000.00 for 40 hours is the known
// base for percentages and overtime averages.
const bool kCheckLineCalcEnv = InstallFrameworkEnvironment();

using zb::Variant;

// Every check gets a regular earning of 1000.00 for 40 hours (group "group").
class CheckLineCalc : public CheckLineOnFakeDB {
 protected:
  void SetUp() override {
    CheckLineOnFakeDB::SetUp();
    regular = world->ED("EB", "REG");
    group = world->Insert(1, "CL_E_D_GROUPS", {{"SUBTRACT_DEDUCTIONS", Variant("Y")}});
    // Membership in the group is what makes the regular line count in percentage limits and
    // overtime averages that refer to this group.
    world->Insert(1, "CL_E_D_GROUP_CODES",
                  {{"CL_E_D_GROUPS_NBR", Variant(group)}, {"CL_E_DS_NBR", Variant(regular)}});
    world->Line(check, regular, "U", 1000, {{"HOURS_OR_PIECES", Variant(40.0)}});
  }
  // A new check with the regular line.
  void NextCheck() {
    // Replaces the fixture's current check; the earlier ones stay stored in the same payroll and
    // batch.
    check = world->Check(pr, batch, ee);
    world->Line(check, regular, "U", 1000, {{"HOURS_OR_PIECES", Variant(40.0)}});
  }
  // Stores a line of a new E/D on a new check, opens the tables and calculates it (stored
  // lines in edit, else a new line). Returns the E/D.
  int32_t Calc(const char* codeType, Values ed, Values line, bool insert = false,
               Values scheduled = {}) {
    NextCheck();
    // The counter gives each E/D a code of its own, "C1", "C2" and so on, and error texts that
    // name the code are compared with it afterwards.
    const int32_t edNbr = world->ED(codeType, "C" + std::to_string(++edCount), ed);
    // A scheduled E/D is a separate row of the employee. The line takes its limits from there
    // through EE_SCHEDULED_E_DS_NBR, so the row has to exist before the line is stored.
    if (!scheduled.empty()) {
      scheduled.emplace_back("EE_NBR", Variant(ee));
      line.emplace_back("EE_SCHEDULED_E_DS_NBR", Variant(world->ScheduledED(ee, edNbr, scheduled)));
    }
    // Picks out the amount the case gives, or null when it gives none.
    const Variant amount = [&] {
      for (const auto& v : line)
        if (v.first == "AMOUNT") return v.second;
      return Variant::Null();
    }();
    int32_t stored = 0;
    if (!insert) stored = world->Line(check, edNbr, "U", 0, line);
    OpenTables();
    if (insert) {
      // A stored line receives its E/D from world->Line; an inserted one has to carry it among its
      // own values.
      line.emplace_back("CL_E_DS_NBR", Variant(edNbr));
      NewLine(line);
    } else {
      EditLine(stored);
      // The line is stored with 0 passed as its amount, so the case's amount is set again here. A
      // case that gives none starts from null, not from 0.
      Lines().FieldByName("AMOUNT")->SetValue(amount);
    }
    Module().CalculateCheckLine(DataSets());
    return edNbr;
  }
  std::string CalcError(const char* codeType, Values ed, Values line, Values scheduled = {}) {
    // Returns the message so that tests can compare it as text. "no error" makes a calculation
    // that succeeds fail the comparison with a readable result.
    try {
      Calc(codeType, std::move(ed), std::move(line), false, std::move(scheduled));
    } catch (const EInconsistentData& e) {
      // The exception leaves the line unfinished, so Done is needed here just as after a normal
      // run.
      Done();
      EXPECT_EQ(e.HelpContext(), 1000002);
      return e.Message();
    }
    Done();
    return "no error";
  }

  int32_t regular = 0, group = 0;
  int edCount = 0;
};

// Short forms for the value tables. Whole-number keys use Variant directly, because V(1) would
// turn them into a double.
Variant V(double d) { return Variant(d); }
Variant V(const char* s) { return Variant(s); }

// Each row is one E/D type with its limits. Plain earnings take rate x hours, 12.5 x 8 = 100.00,
// while a "DO" reimbursement takes the same product with a minus sign, 10 x 3 giving -30.00.
// Limits then raise or lower the result.
TEST_F(CheckLineCalc, AmountByTypeAndPayPeriodLimits) {
  const Variant g = Variant(0);  // replaced by the group below
  struct Row {
    const char* what;
    const char* type;
    Values ed, line;
    // True calculates a line still being inserted instead of a stored one; the reimbursement rows
    // run both ways and must agree.
    bool insert;
    // Fields of the scheduled E/D, empty for none. Its limit goes before the code's own: with
    // maximums of 20.00 scheduled and 10.00 on the code, 25.00 becomes 20.00. Its minimum applies
    // while the balance is below the target, so 25.00 rises to 40.00 at 90 of 100 but stays 25.00
    // at 100 of 100.
    Values scheduled;
    double amount;
  } rows[] = {
      {"rate x hours",
       "EB",
       {},
       {{"RATE_OF_PAY", V(12.5)}, {"HOURS_OR_PIECES", V(8.0)}},
       false,
       {},
       100.00},
      // no rate: the amount stays and only the limits apply (the code's minimum 40.00)
      {"null rate, code minimum",
       "D7",
       {{"PAY_PERIOD_MINIMUM_AMOUNT", V(40.0)}},
       {{"AMOUNT", V(30.0)}},
       false,
       {},
       40.00},
      {"hours 0 gives 0",
       "EB",
       {},
       {{"RATE_OF_PAY", V(10.0)}, {"HOURS_OR_PIECES", V(0.0)}, {"AMOUNT", V(55.0)}},
       false,
       {},
       0.00},
      {"null hours keep the amount",
       "EB",
       {},
       {{"RATE_OF_PAY", V(10.0)}, {"AMOUNT", V(55.0)}},
       false,
       {},
       55.00},
      {"changed reimbursement",
       "DO",
       {},
       {{"RATE_OF_PAY", V(10.0)}, {"HOURS_OR_PIECES", V(3.0)}},
       false,
       {},
       -30.00},
      {"new reimbursement",
       "DO",
       {},
       {{"RATE_OF_PAY", V(10.0)}, {"HOURS_OR_PIECES", V(3.0)}},
       true,
       {},
       -30.00},
      // the code's maximum percentage keeps its sign: -10 x 1000 x 0.01 = -100
      {"code maximum percentage with sign",
       "D7",
       {{"PAY_PERIOD_MAXIMUM_PERCENT_OF", V(-10.0)}, {"MAX_CL_E_D_GROUPS_NBR", g}},
       {{"AMOUNT", V(25.0)}},
       false,
       {},
       -100.00},
      // the scheduled E/D's minimum percentage by its absolute value: 1000 x 10 x 0.01
      {"scheduled minimum percentage",
       "D7",
       {},
       {{"AMOUNT", V(25.0)}},
       false,
       {{"MINIMUM_PAY_PERIOD_PERCENTAGE", V(-10.0)}, {"MIN_PPP_CL_E_D_GROUPS_NBR", g}},
       100.00},
      {"scheduled minimum",
       "D7",
       {},
       {{"AMOUNT", V(25.0)}},
       false,
       {{"MINIMUM_PAY_PERIOD_AMOUNT", V(40.0)}, {"TARGET_AMOUNT", V(100.0)}, {"BALANCE", V(90.0)}},
       40.00},
      {"target reached: no minimum",
       "D7",
       {},
       {{"AMOUNT", V(25.0)}},
       false,
       {{"MINIMUM_PAY_PERIOD_AMOUNT", V(40.0)}, {"TARGET_AMOUNT", V(100.0)}, {"BALANCE", V(100.0)}},
       25.00},
      {"scheduled maximum",
       "D7",
       {{"PAY_PERIOD_MAXIMUM_AMOUNT", V(10.0)}},
       {{"AMOUNT", V(25.0)}},
       false,
       {{"MAXIMUM_PAY_PERIOD_AMOUNT", V(20.0)}},
       20.00},
      {"code maximum",
       "D7",
       {{"PAY_PERIOD_MAXIMUM_AMOUNT", V(10.0)}},
       {{"AMOUNT", V(25.0)}},
       false,
       {},
       10.00},
      // a pension match computes nothing here
      {"match kept",
       "M3",
       {},
       {{"RATE_OF_PAY", V(10.0)}, {"HOURS_OR_PIECES", V(3.0)}, {"AMOUNT", V(7.0)}},
       false,
       {},
       7.00},
  };
  for (auto& r : rows) {
    // Puts the real group number in place of the 0 from above. The field name is tested as well,
    // so that a 0 meant as an amount is left alone.
    for (Values* values : {&r.ed, &r.scheduled})
      for (auto& v : *values)
        if (v.second.AsString() == "0" && v.first.find("GROUPS_NBR") != AnsiString::npos)
          v.second = Variant(group);
    Calc(r.type, r.ed, r.line, r.insert, r.scheduled);
    EXPECT_DOUBLE_EQ(Amount(), r.amount) << r.what;
    Done();
  }
}

TEST_F(CheckLineCalc, Piecework) {
  // Both pieces have the same default rate and quantity. Just the second gets a row for the
  // employee, so the rate on the line tells which source was used.
  const int32_t piece =
      world->Insert(1, "CL_PIECES", {{"DEFAULT_RATE", V(2.0)}, {"DEFAULT_QUANTITY", V(3.0)}});
  const int32_t ownPiece =
      world->Insert(1, "CL_PIECES", {{"DEFAULT_RATE", V(2.0)}, {"DEFAULT_QUANTITY", V(3.0)}});
  world->Insert(1, "EE_PIECE_WORK",
                {{"EE_NBR", Variant(ee)},
                 {"CL_PIECES_NBR", Variant(ownPiece)},
                 {"RATE_AMOUNT", V(10.0)},
                 {"RATE_QUANTITY", Variant::Null()}});
  // the employee's rate 10 per (Null) quantity 1: 10.0000 x 5
  Calc("EM", {}, {{"CL_PIECES_NBR", Variant(ownPiece)}, {"HOURS_OR_PIECES", V(5.0)}});
  // The rate worked out is written back to the line, not just used for the amount.
  EXPECT_DOUBLE_EQ(LineValue("RATE_OF_PAY").AsDouble(), 10.0);
  EXPECT_DOUBLE_EQ(Amount(), 50.0);
  Done();
  // the piece's default 2 / 3 to four decimals, x 30 pieces, not rounded
  Calc("EM", {}, {{"CL_PIECES_NBR", Variant(piece)}, {"HOURS_OR_PIECES", V(30.0)}});
  EXPECT_DOUBLE_EQ(LineValue("RATE_OF_PAY").AsDouble(), 0.6667);
  // 0.6667 x 30 = 20.001, so rounding the amount to cents would show here.
  EXPECT_DOUBLE_EQ(Amount(), 0.6667 * 30);
  Done();
  // a quantity of 0 (not Null) names the E/D instead of storing inf
  const int32_t zeroPiece = world->Insert(1, "CL_PIECES", {{"DEFAULT_RATE", V(2.0)}});
  world->Insert(1, "EE_PIECE_WORK",
                {{"EE_NBR", Variant(ee)},
                 {"CL_PIECES_NBR", Variant(zeroPiece)},
                 {"RATE_AMOUNT", V(10.0)},
                 {"RATE_QUANTITY", V(0.0)}});
  // The message is fetched in a statement of its own because Calc raises edCount. Inside one
  // EXPECT_EQ the order of evaluation is not fixed, and the expected text could be built with the
  // old count.
  const std::string divisor =
      CalcError("EM", {}, {{"CL_PIECES_NBR", Variant(zeroPiece)}, {"HOURS_OR_PIECES", V(5.0)}});
  EXPECT_EQ(divisor, "E/D Code #C" + std::to_string(edCount) +
                         " can not be calculated: its divisor is zero.");
}

TEST_F(CheckLineCalc, GroupTermLifeFromTheHoursAsMonths) {
  // Cover 150,000, born 1 January 1980: 44 in 2024, 0.10 a month per 1,000 above 50,000.
  server.Update(1, "EE", ee, {{"GROUP_TERM_POLICY_AMOUNT", V(150000.0)}});
  // The birth date belongs to the person, while the policy amount is on the employee row.
  server.Update(1, "CL_PERSON", person, {{"BIRTH_DATE", Variant(zb::EncodeDate(1980, 1, 1))}});
  // Half a month: 0.5 x (150,000 - 50,000) / 1,000 x 0.10
  Calc("E3", {}, {{"HOURS_OR_PIECES", V(0.5)}});
  EXPECT_DOUBLE_EQ(Amount(), 5.0);
  Done();
  // Without hours the amount stays as entered.
  Calc("E3", {}, {{"AMOUNT", V(7.0)}});
  EXPECT_DOUBLE_EQ(Amount(), 7.0);
  Done();
  // The birth date is needed above 50,000.
  server.Update(1, "CL_PERSON", person, {{"BIRTH_DATE", Variant::Null()}});
  // The case asks for a full month of the same 150,000 cover, which cannot be priced without an
  // age.
  EXPECT_THROW(Calc("E3", {}, {{"HOURS_OR_PIECES", V(1.0)}}), ENoBirthDate);
  Done();
}

// A percentage limit needs a group to take the percentage of. Without one, a limit from the E/D
// code is reported under the code, and a limit from the scheduled E/D under the employee.
TEST_F(CheckLineCalc, SetUpMessages) {
  EXPECT_EQ(CalcError("EG", {}, {{"RATE_OF_PAY", V(0.0)}, {"HOURS_OR_PIECES", V(2.0)}}),
            "Waitstaff Overtime check line can not have a zero rate of pay for employee #8");
  // Kept apart from the comparison, since the expected text depends on the count that this call
  // raises.
  const std::string minimum =
      CalcError("D7", {{"PAY_PERIOD_MINIMUM_PERCENT_OF", V(5.0)}}, {{"AMOUNT", V(1.0)}});
  EXPECT_EQ(minimum,
            "Earn Code Group is not setup for minimum pay period percentage calculation for C" +
                std::to_string(edCount));
  EXPECT_EQ(CalcError("D7", {}, {{"AMOUNT", V(1.0)}}, {{"MAXIMUM_PAY_PERIOD_PERCENTAGE", V(5.0)}}),
            "Earn Code Group is not setup for maximum pay period percentage calculation for "
            "employee #8");
}

TEST_F(CheckLineCalc, OvertimeLines) {
  // The primary rate is what "EI" falls back on when the line has no rate of its own.
  world->Insert(1, "EE_RATES",
                {{"EE_NBR", Variant(ee)},
                 {"RATE_NUMBER", Variant(1)},
                 {"RATE_AMOUNT", V(25.0)},
                 {"PRIMARY_RATE", V("Y")}});
  // Shared by the cases below. The multiplier 1.5 contains the straight hour, so formulas that add
  // only the premium use 1.5 - 1 = 0.5.
  const Values ot = {{"REGULAR_OT_RATE", V(1.5)},
                     {"OT_ALL_CL_E_D_GROUPS_NBR", Variant(group)},
                     {"OVERSTATE_HOURS_FOR_OVERTIME", V("N")}};
  // The minimum wage is the home state's 8.00 (above the federal 7.25).
  struct Row {
    const char* what;
    const char* type;
    Values line;
    // "EF" is simply rate x multiplier x hours: 10 x 1.5 x 5 = 75.00. The averaging types count
    // the overtime line itself: for "EI" the base is 1000 + 10 x 10 = 1100 over 40 + 10 = 50
    // hours, which gives 22.00 an hour and a premium of 11.00.
    double amount;
  } rows[] = {
      {"EF", "EF", {{"RATE_OF_PAY", V(10.0)}, {"HOURS_OR_PIECES", V(5.0)}}, 75.00},
      {"E% above the minimum",
       "E%",
       {{"RATE_OF_PAY", V(10.0)}, {"HOURS_OR_PIECES", V(2.0)}},
       30.00},
      // (0.5 x 8.00 + 2.13) x 10
      {"E% below the minimum",
       "E%",
       {{"RATE_OF_PAY", V(2.13)}, {"HOURS_OR_PIECES", V(10.0)}},
       61.30},
      // 0.5 x 1000 / 40 x 10
      {"EH", "EH", {{"HOURS_OR_PIECES", V(10.0)}}, 125.00},
      // (0.5 x (1000 + 100) / 50 + 10) x 10
      {"EI", "EI", {{"RATE_OF_PAY", V(10.0)}, {"HOURS_OR_PIECES", V(10.0)}}, 210.00},
      // the primary rate 25.00: (0.5 x (1000 + 250) / 50 + 25) x 10
      {"EI at the employee's rate", "EI", {{"HOURS_OR_PIECES", V(10.0)}}, 375.00},
      // average (1000 + 100) / 50 = 22.00, premium 11.00: (11 + 10) x 10
      {"EJ", "EJ", {{"RATE_OF_PAY", V(10.0)}, {"HOURS_OR_PIECES", V(10.0)}}, 210.00},
  };
  for (const auto& r : rows) {
    Calc(r.type, ot, r.line);
    EXPECT_DOUBLE_EQ(Amount(), r.amount) << r.what;
    Done();
  }
  // A salary line in the group: EI's rate becomes 0, 0.5 x 1500 / 50 x 10.
  const int32_t salary = world->ED("EA", "SAL");
  world->Insert(1, "CL_E_D_GROUP_CODES",
                {{"CL_E_D_GROUPS_NBR", Variant(group)}, {"CL_E_DS_NBR", Variant(salary)}});
  // Set up by hand because Calc starts a new check itself, and the salary line has to be on the
  // same check as the overtime line.
  NextCheck();
  // The salary line adds 500 to the dollars but has no hours, so the average is 1500 over 40 + 10
  // hours.
  world->Line(check, salary, "S", 500);
  const int32_t ei = world->ED("EI", "EI2", ot);
  const int32_t eiLine =
      world->Line(check, ei, "U", 0, {{"RATE_OF_PAY", V(10.0)}, {"HOURS_OR_PIECES", V(10.0)}});
  OpenTables();
  EditLine(eiLine);
  Module().CalculateCheckLine(DataSets());
  EXPECT_DOUBLE_EQ(Amount(), 150.00);
  Done();

  // An E/D without overtime settings: "EH" fails on the missing group, which is reported by
  // employee, while "EF" needs no group and fails on the missing multiplier, reported by E/D code.
  EXPECT_EQ(CalcError("EH", {}, {{"HOURS_OR_PIECES", V(10.0)}}),
            "E/D Group for Overtime Calculation is not setup for employee #8");
  const std::string multiplier =
      CalcError("EF", {}, {{"RATE_OF_PAY", V(10.0)}, {"HOURS_OR_PIECES", V(5.0)}});
  EXPECT_EQ(multiplier, "Overtime rate multiplier is missing for C" + std::to_string(edCount));

  // A line with only a typed amount keeps it.
  NextCheck();
  // Neither rate nor hours are stored, so there is nothing to calculate from and the 80.00 must
  // survive.
  const int32_t typed = world->Line(check, ei, "U", 80);
  OpenTables();
  EditLine(typed);
  // Calls the overtime step directly, with the type passed in, instead of going through
  // CalculateCheckLine.
  Module().CalculateOvertimeLine(Lines(), "EI");
  EXPECT_DOUBLE_EQ(Amount(), 80.00);
  Done();
}

TEST_F(CheckLineCalc, AnnualMaximum) {
  // An earlier processed payroll of the year holds the year to date.
  const int32_t earlier = world->Payroll(co, 45527, {{"STATUS", V("P")}});  // 23 August 2024
  // One earlier check holds the year-to-date lines of all cases. They do not mix, because each
  // case has an E/D of its own.
  const int32_t earlierCheck = world->Check(earlier, world->Batch(earlier), ee);
  struct Row {
    const char* what;
    const char* type;
    Values ed;
    // The result is what is left of the limit: 1000 - 950 = 50. A negative maximum works the same
    // way downwards, -500 + 300 = -200. Once the limit is passed the line takes the excess back,
    // 1000 - 1200 = -200. "DA" and "D%" have limits without ANNUAL_MAXIMUM being set: 22950 + 50 =
    // 23000 and 2450 + 50 = 2500.
    double toDate, line, amount;
  } rows[] = {
      {"1000 with 950 to date", "D7", {{"ANNUAL_MAXIMUM", V(1000.0)}}, 950, 100, 50},
      {"within the maximum", "D7", {{"ANNUAL_MAXIMUM", V(1000.0)}}, 900, 100, 100},
      {"negative maximum", "D7", {{"ANNUAL_MAXIMUM", V(-500.0)}}, -300, -250, -200},
      {"already exceeded", "D7", {{"ANNUAL_MAXIMUM", V(1000.0)}}, 1200, 100, -200},
      {"401k legal limit", "DA", {}, 22950, 100, 50},
      {"simple catch-up 2500.00", "D%", {}, 2450, 100, 50},
      {"no limit for other types", "D7", {}, 99999, 100, 100},
  };
  for (const auto& r : rows) {
    const int32_t ed = world->ED(r.type, "A" + std::to_string(++edCount), r.ed);
    // Stored on the earlier check, so this amount counts as year to date and not as part of the
    // line being calculated.
    world->Line(earlierCheck, ed, "U", r.toDate);
    NextCheck();
    const int32_t line = world->Line(check, ed, "U", r.line);
    OpenTables();
    EditLine(line);
    Module().CalculateCheckLine(DataSets());
    EXPECT_DOUBLE_EQ(Amount(), r.amount) << r.what;
    Done();
  }
}

TEST_F(CheckLineCalc, PensionMatchLimit) {
  // The match percentages are filled in, so the error expected below comes from the absent
  // compensation limit and not from the E/D.
  const int32_t match = world->ED("M3", "MATCH",
                                  {{"MATCH_FIRST_AMOUNT", V(3.0)},
                                   {"MATCH_FIRST_PERCENTAGE", V(100.0)},
                                   {"MATCH_SECOND_AMOUNT", V(2.0)},
                                   {"MATCH_SECOND_PERCENTAGE", V(50.0)}});
  OpenTables();
  // A limit that is given is returned as it is, without looking at the percentages.
  EXPECT_EQ(Module().GetPensionMatchLimit(V(1234.0), "M3", Variant(match)), 1234.0);
  // A type that is not a pension match gets 0 and no error, although the same E/D number is
  // passed.
  EXPECT_EQ(Module().GetPensionMatchLimit(Variant::Null(), "DA", Variant(match)), 0.0);
  try {
    Module().GetPensionMatchLimit(Variant::Null(), "M3", Variant(match));
    // Reached when nothing is thrown; without it a missing exception would let the test pass.
    ADD_FAILURE();
  } catch (const EInconsistentData& e) {
    EXPECT_EQ(e.Message(),
              "Please, fill 'Compensation Limit' field on screen 'Brantex -> Federal -> Tax "
              "Table' with proper value!");
  }
}

TEST_F(CheckLineCalc, PensionMatchLimitFromCompensationLimit) {
  // Stored before OpenTables, so that the tables opened next can supply the compensation limit.
  world->FedTaxTableVersion(zb::EncodeDate(2024, 6, 1), {{"COMPENSATION_LIMIT", V(290000.0)}});
  const int32_t match = world->ED("M5", "MATCH",
                                  {{"MATCH_FIRST_AMOUNT", V(3.0)},
                                   {"MATCH_FIRST_PERCENTAGE", V(100.0)},
                                   {"MATCH_SECOND_AMOUNT", V(2.0)},
                                   {"MATCH_SECOND_PERCENTAGE", V(50.0)}});
  OpenTables();
  // 290000 x (0.03 x 1 + 0.02 x 0.5)
  EXPECT_DOUBLE_EQ(Module().GetPensionMatchLimit(Variant::Null(), "M5", Variant(match)), 11600.0);
}

TEST_F(CheckLineCalc, CheckMaximumsAsk) {
  server.Update(1, "CO", co, {{"MAXIMUM_HOURS_ON_CHECK", V(79.0)}});
  NextCheck();
  // the check's lines: 1000.00 / 40 h (regular), 405.00 / 40.5 h and 404.00 / 40.4 h
  const int32_t hourly = world->ED("EB", "HRS");
  world->Line(check, hourly, "U", 405, {{"HOURS_OR_PIECES", V(40.5)}, {"RATE_OF_PAY", V(10.0)}});
  // This is the line being calculated. The limits are compared with the totals of the whole check,
  // not with this line alone.
  const int32_t line = world->Line(check, hourly, "U", 404,
                                   {{"HOURS_OR_PIECES", V(40.4)}, {"RATE_OF_PAY", V(10.0)}});
  // Reopens the tables in each run, so that the company limits changed between runs are seen.
  const auto run = [&](TCheckMaximumsQuestion question) {
    OpenTables();
    EditLine(line);
    Module().CalculateCheckLine(DataSets(std::move(question)));
  };
  std::vector<std::string> asked;
  const auto answer = [&](bool goOn) {
    return
        [&asked, goOn](const AnsiString& employee, const AnsiString& name, const AnsiString& kind) {
          asked.push_back(employee + "|" + name + "|" + kind);
          return goOn;
        };
  };
  // Without the thread flag nothing is asked.
  run(answer(false));
  EXPECT_TRUE(asked.empty());
  Done();

  SetMaxHoursCheckOn(true);
  // hours 40, then 80, then 120 (40.5 rounds to even 40, 80.4 to 80): above 79
  run(answer(true));
  EXPECT_EQ(asked, std::vector<std::string>{"8|Doe Jane|hours"});
  // A yes lets the calculation finish but does not post the line; that is left to the caller.
  EXPECT_EQ(Lines().State(), zb::TDataSetState::dsEdit);
  Done();
  // A no is turned into EAbort, the silent exception, so the calculation stops without an error
  // message.
  EXPECT_THROW(run(answer(false)), zb::EAbort);
  EXPECT_EQ(Lines().State(), zb::TDataSetState::dsEdit);  // not posted
  Done();

  // A limit is broken only when the total is above it: 120 hours against 120 asks nothing, while
  // 1000 + 405 + 404 = 1809 is over 1808.
  server.Update(1, "CO", co,
                {{"MAXIMUM_HOURS_ON_CHECK", V(120.0)}, {"MAXIMUM_DOLLARS_ON_CHECK", V(1808.0)}});
  asked.clear();
  run(answer(true));
  EXPECT_EQ(asked, std::vector<std::string>{"8|Doe Jane|amounts"});  // 1809 > 1808
  Done();
  // One hour less breaks both limits, which are then put into a single question.
  server.Update(1, "CO", co, {{"MAXIMUM_HOURS_ON_CHECK", V(119.0)}});
  asked.clear();
  run(answer(true));
  EXPECT_EQ(asked, std::vector<std::string>{"8|Doe Jane|amounts&hours"});
  Done();

  // Without a handler the Yes/No dialog asks.
  zb::test::ScopedScriptedDialogs dialogs;
  // The answer is queued before the run, because the dialog opens inside the calculation.
  dialogs->Answer(zb::mrYes);
  run({});
  Done();
  dialogs->Answer(zb::mrNo);
  EXPECT_THROW(run({}), zb::EAbort);
  Done();
  // Stops the test if the count is wrong, since the first message is read next.
  ASSERT_EQ(dialogs->messages.size(), 2u);
  EXPECT_EQ(dialogs->messages[0].Text,
            "8: Doe Jane\nTotal amount and hours exceeds the maximum. Would you like to continue?");
  EXPECT_EQ(dialogs->messages[0].Kind, zb::TMsgDlgType::mtConfirmation);
  // A null limit switches the dollar check off, and 120 hours still equal their maximum, so
  // nothing is left to ask.
  server.Update(
      1, "CO", co,
      {{"MAXIMUM_HOURS_ON_CHECK", V(120.0)}, {"MAXIMUM_DOLLARS_ON_CHECK", Variant::Null()}});
  asked.clear();
  // Answering no makes a stray question fail twice: by the exception and by the list.
  run(answer(false));
  EXPECT_TRUE(asked.empty());
  Done();
}

}  // namespace
}  // namespace qx::test
