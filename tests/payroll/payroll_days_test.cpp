// The module's agency days, bureau holidays, company calendar dates, small lookups and
// deposit periods over the shared tables of the fake database.
#include <gtest/gtest.h>

#include "classlib/runtime/qx_exceptions.h"
#include "data/utils/value_helpers.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "payroll/deposits/deposit_periods.h"
#include "payroll/module/payroll_calculation.h"
#include "support/framework/framework_fixture.h"
#include "support/payroll/payroll_fixture.h"
#include "support/payroll/payroll_world.h"

namespace qx::test {
namespace {

// Checks the payroll module's date rules by inserting rows into the fake database through
// PayrollWorld, calling Module() and comparing the returned dates, names or errors. Rows of the
// SY_ and SB_ tables are inserted with 0 as the first argument, PR_ and CO_ rows with 1.
// Company-dependent tests call OpenCompany first, which leaves the company table open on the new
// company and its number in co; the other tests insert rows and query directly. Several lookups
// work on shared tables, so the tests also look at the cursor, index or load count left behind.
// The constant below runs the framework setup during static initialization.
const bool kPayrollDaysEnv = InstallFrameworkEnvironment();

using zb::EncodeDate;
using zb::Variant;

// Fixture for tests that may need a current company. A test that skips OpenCompany has no company
// opened by this class and sees co as 0.
class PayrollDays : public PayrollOnFakeDB {
 protected:
  // Company 1 pays federal taxes through payment agency 3, global agency 1; its federal
  // deposit frequency is monthly.
  void OpenCompany(PayrollWorld::Values values = {}) {
    // The agency rows go in before the company that refers to them: the company points at payment
    // agency 3, which in turn points at global agency 1.
    PayrollWorld world(server);
    world.Insert(0, "SY_GLOBAL_AGENCY",
                 {{"SY_GLOBAL_AGENCY_NBR", Variant(1)},
                  {"AGENCY_NAME", Variant("IRS")},
                  {"IGNORE_WEEKENDS", Variant("Y")}});
    world.Insert(
        0, "SY_FED_TAX_PAYMENT_AGENCY",
        {{"SY_FED_TAX_PAYMENT_AGENCY_NBR", Variant(3)}, {"SY_GLOBAL_AGENCY_NBR", Variant(1)}});
    // The list is taken by value, so appending the federal fields does not touch the caller's own
    // list. They follow whatever the caller passed, such as the null PAY_FREQUENCIES of one test
    // below.
    values.push_back({"SY_FED_TAX_PAYMENT_AGENCY_NBR", Variant(3)});
    values.push_back({"FEDERAL_TAX_DEPOSIT_FREQUENCY", Variant("M")});
    co = world.Company(values);
    // Calls such as FederalPaymentAgency() take no company number, so the company table has to
    // stand on this one record before they run.
    RemoteServerDataModule::OpenDataSet(*DM_COMPANY()->GetCO(), "CO_NBR=" + std::to_string(co));
  }
  // Number of the company created by OpenCompany; tests use it to tie payrolls, events and states
  // to the current company.
  int32_t co = 0;
};

// Three agencies share Monday 2 September 2024 as the test date but differ in setup: 5 and 6 have
// it as a holiday row and differ in FILLER, while 7 has no holiday row. The same rows then serve
// the business-day arithmetic.
TEST_F(PayrollDays, AgencyHolidaysFromTheSystemTables) {
  PayrollWorld world(server);
  world.Insert(0, "SY_GLOBAL_AGENCY",
               {{"SY_GLOBAL_AGENCY_NBR", Variant(5)},
                {"AGENCY_NAME", Variant("Tax office")},
                {"IGNORE_WEEKENDS", Variant("Y")},
                {"FILLER", Variant("001")}});
  world.Insert(0, "SY_GLOBAL_AGENCY",
               {{"SY_GLOBAL_AGENCY_NBR", Variant(6)},
                {"AGENCY_NAME", Variant("Loop office")},
                {"IGNORE_WEEKENDS", Variant("Y")},
                {"FILLER", Variant::Null()}});
  world.Insert(0, "SY_GLOBAL_AGENCY",
               {{"SY_GLOBAL_AGENCY_NBR", Variant(7)},
                {"AGENCY_NAME", Variant("Open office")},
                {"IGNORE_WEEKENDS", Variant("Y")}});
  world.AgencyHoliday(5, EncodeDate(2024, 9, 2), "1");
  world.AgencyHoliday(6, EncodeDate(2024, 9, 2), "1");
  // Agency 7 gets a row in SY_GL_AGENCY_HOLIDAY_EXPS instead of a holiday date. The checks below
  // expect 2 September to stay a working day for it, so this row must not count as a holiday.
  world.Insert(0, "SY_GL_AGENCY_HOLIDAY_EXPS",
               {{"SY_GLOBAL_AGENCY_NBR", Variant(7)},
                {"FEDERAL_HOLIDAY_CODE", Variant("A")},
                {"HOLIDAY_RULE", Variant("3")}});
  TddTable& holidays = *DM_SYSTEM_MISC()->GetSY_GL_AGENCY_HOLIDAYS();
  EnsureDataSetOpen(holidays);
  // Parks the shared holiday table on its last row, so that a lookup that moves the cursor without
  // restoring it shows up in the checks on position further down.
  holidays.Last();
  const Variant current = holidays.FieldByName("SY_GLOBAL_AGENCY_NBR")->Value();

  // The holiday falls on a Monday, so agency 5 moves back across the weekend to Friday 30 August
  // rather than forward to Tuesday.
  EXPECT_EQ(Module().AdjustForAgencyHolidays(5, EncodeDate(2024, 9, 2)), EncodeDate(2024, 8, 30));
  EXPECT_EQ(Module().AdjustForAgencyHolidays(7, EncodeDate(2024, 9, 2)), EncodeDate(2024, 9, 2));
  // Saturday 31 August with weekends ignored moves forward to Monday, the opposite direction from
  // the holiday shift of agency 5.
  EXPECT_EQ(Module().AdjustForAgencyHolidays(7, EncodeDate(2024, 8, 31)), EncodeDate(2024, 9, 2));
  // No agency 98 was inserted by this test, and the Saturday comes back unchanged instead of
  // moving to Monday.
  EXPECT_EQ(Module().AdjustForAgencyHolidays(98, EncodeDate(2024, 8, 31)), EncodeDate(2024, 8, 31));
  try {
    // With a null FILLER the holiday has no stable answer: the expected message names Sunday 1
    // September, the day before the holiday, as the date on which the search gave up.
    Module().AdjustForAgencyHolidays(6, EncodeDate(2024, 9, 2));
    ADD_FAILURE() << "no loop error";
  } catch (const EInconsistentData& e) {
    // The text carries the agency name, a bare carriage return and the date without leading zeros,
    // so a change in any of these breaks the comparison.
    EXPECT_EQ(AnsiString(e.Message()),
              "Agency Loop office\rPermanent loop detected during checking 9/1/2024 for holidays.");
  }
  // Agency 8 was not inserted either, but unlike 98 it must raise an assertion. Keep the two cases
  // apart when changing how a missing agency is handled.
  EXPECT_THROW(Module().AdjustForAgencyHolidays(8, EncodeDate(2024, 8, 31)), zb::EAssertionFailed);
  // Neither the successful calls nor the two that threw may leave the holiday table on another
  // row.
  EXPECT_EQ(holidays.FieldByName("SY_GLOBAL_AGENCY_NBR")->Value().AsInteger(), current.AsInteger());
  EXPECT_TRUE(holidays.Eof() || holidays.RecNo() == holidays.RecordCount());

  // Business days of the same agencies.
  EXPECT_EQ(Module().AddBusinessDays(7, 1, EncodeDate(2024, 8, 30)), EncodeDate(2024, 9, 2));
  // Agency 5 skips the weekend and the Monday holiday, so one business day after Friday 30 August
  // is Tuesday 3 September; agency 7 stops at Monday. Subtracting one day from that Tuesday must
  // lead back to the same Friday.
  EXPECT_EQ(Module().AddBusinessDays(5, 1, EncodeDate(2024, 8, 30)), EncodeDate(2024, 9, 3));
  EXPECT_EQ(Module().SubtractBusinessDays(5, 1, EncodeDate(2024, 9, 3)), EncodeDate(2024, 8, 30));
  // The third argument is a lower bound on the result. One business day after 30 August gives 3
  // September, which meets a bound of 3 September exactly and is raised to 6 September by the
  // later bound.
  EXPECT_EQ(
      Module().AddBusinessDaysNotBefore(5, 1, EncodeDate(2024, 9, 3), EncodeDate(2024, 8, 30)),
      EncodeDate(2024, 9, 3));
  EXPECT_EQ(
      Module().AddBusinessDaysNotBefore(5, 1, EncodeDate(2024, 9, 6), EncodeDate(2024, 8, 30)),
      EncodeDate(2024, 9, 6));
}

TEST_F(PayrollDays, FederalAgencyAndDueDate) {
  OpenCompany();
  // The result is the global agency number reached through payment agency 3, not the number 3
  // stored on the company.
  EXPECT_EQ(Module().FederalPaymentAgency(), 1);
  // Third business day after Friday 30 August 2024 over Labor Day: Thursday 5 September.
  EXPECT_EQ(Module().FederalDueDate(EncodeDate(2024, 9, 4), EncodeDate(2024, 8, 30)),
            EncodeDate(2024, 9, 5));
  // The later of the two dates wins: the third business day is still 5 September, so the given 9
  // September stands.
  EXPECT_EQ(Module().FederalDueDate(EncodeDate(2024, 9, 9), EncodeDate(2024, 8, 30)),
            EncodeDate(2024, 9, 9));
  TDateTime begin = 0, end = 0, due = 0;
  // Code X groups Saturday to Tuesday. Monday 31 March 2025 belongs to the span that starts on
  // Saturday 29 March, but the period stops at the end of the month and quarter instead of running
  // on to Tuesday 1 April. It is due on Friday 4 April.
  Module().GetDepositPeriod("X", EncodeDate(2025, 3, 31), begin, end, due);
  EXPECT_EQ(begin, EncodeDate(2025, 3, 29));
  EXPECT_EQ(end, EncodeDate(2025, 3, 31));
  EXPECT_EQ(due, EncodeDate(2025, 4, 4));
  // An unknown frequency code raises an assertion rather than returning a default period.
  EXPECT_THROW(Module().GetDepositPeriod("Z", EncodeDate(2025, 3, 31), begin, end, due),
               zb::EAssertionFailed);
}

// Each state differs from Ohio in one respect, so the table shows which condition turns the
// threshold off. The second half looks up an E/D number by its code type.
TEST_F(PayrollDays, StateThresholdAndEDOfCodeType) {
  PayrollWorld world(server);
  world.Insert(0, "SY_STATES", {{"SY_STATES_NBR", Variant(36)}, {"STATE", Variant("OH")}});
  world.Insert(0, "SY_STATES", {{"SY_STATES_NBR", Variant(37)}, {"STATE", Variant("OK")}});
  world.Insert(0, "SY_STATES", {{"SY_STATES_NBR", Variant(38)}, {"STATE", Variant("OR")}});
  world.Insert(0, "SY_STATE_DEPOSIT_FREQ",
               {{"SY_STATES_NBR", Variant(36)},
                {"FREQUENCY_TYPE", Variant("O")},
                {"THRESHOLD_AMOUNT", Variant(500.0)}});
  world.Insert(0, "SY_STATE_DEPOSIT_FREQ",
               {{"SY_STATES_NBR", Variant(37)},
                {"FREQUENCY_TYPE", Variant("O")},
                {"THRESHOLD_AMOUNT", Variant(0.0)}});
  world.Insert(0, "SY_STATE_DEPOSIT_FREQ",
               {{"SY_STATES_NBR", Variant(38)},
                {"FREQUENCY_TYPE", Variant("M")},
                {"THRESHOLD_AMOUNT", Variant(10.0)}});
  // The comparison is strict: 500.00 does not exceed 500.00, while 500.01 does. A threshold of
  // zero means no limit, so OK stays false at any tested amount. OR has a threshold of 10 but
  // frequency type M instead of O, and XX has no state row; both give false without an error.
  struct Row {
    const char* state;
    double amount;
    bool expected;
  } rows[] = {{"OH", 500.0, false},
              {"OH", 500.01, true},
              {"OK", 1e9, false},
              {"OR", 1e9, false},
              {"XX", 1e9, false}};
  for (const Row& row : rows)
    EXPECT_EQ(Module().StateDepositThresholdExceeded(row.state, row.amount), row.expected)
        << row.state;

  world.Client();
  const int32_t salary = world.ED("EA", "SAL");
  world.ED("EB", "REG");
  TCL_E_DS& eds = *DM_CLIENT()->GetCL_E_DS();
  // The table is told which client to work for before it is handed to the lookup.
  eds.SetClientID(1);
  // Both types exist for the client, so the lookup has to pick the number by type; a type that no
  // E/D carries throws instead of returning zero.
  EXPECT_EQ(Module().GetEDOfCodeType("EA", eds), salary);
  EXPECT_THROW(Module().GetEDOfCodeType("EZ", eds), zb::Exception);
}

// One holiday is inserted for each USED_BY code: A answers to both callers, B to the bank, S to
// the bureau.
TEST_F(PayrollDays, BureauHolidays) {
  PayrollWorld world(server);
  const TDateTime both = EncodeDate(2024, 12, 24), bank = EncodeDate(2024, 11, 29),
                  bureau = EncodeDate(2024, 12, 31);
  world.Insert(0, "SB_HOLIDAYS",
               {{"HOLIDAY_DATE", Variant::Date(both)},
                {"USED_BY", Variant("A")},
                {"HOLIDAY_NAME", Variant("Christmas Eve")}});
  world.Insert(0, "SB_HOLIDAYS",
               {{"HOLIDAY_DATE", Variant::Date(bank)},
                {"USED_BY", Variant("B")},
                {"HOLIDAY_NAME", Variant("Bank day off")}});
  world.Insert(0, "SB_HOLIDAYS",
               {{"HOLIDAY_DATE", Variant::Date(bureau)},
                {"USED_BY", Variant("S")},
                {"HOLIDAY_NAME", Variant("Year end")}});
  struct Row {
    TDateTime date;
    bool forBank;
    const char* expected;
  } rows[] = {{both, true, "Christmas Eve"}, {both, false, "Christmas Eve"},
              {bank, true, "Bank day off"},  {bank, false, ""},
              {bureau, false, "Year end"},   {bureau, true, ""}};
  for (const Row& row : rows) {
    // Starting from a leftover name proves that a date without a matching holiday clears the
    // output to an empty string rather than leaving it alone.
    AnsiString name = "stale";
    Module().GetHolidayName(row.forBank, name, row.date);
    EXPECT_EQ(name, row.expected) << zb::DateToStr(row.date) << " " << row.forBank;
  }
  // WeekendOrHoliday follows the bank's view: the B holiday on Friday 29 November counts and the S
  // holiday on Tuesday 31 December does not. 28 December is a Saturday, and the Friday before it
  // is an ordinary day.
  EXPECT_TRUE(Module().WeekendOrHoliday(bank));
  EXPECT_FALSE(Module().WeekendOrHoliday(bureau));
  EXPECT_TRUE(Module().WeekendOrHoliday(EncodeDate(2024, 12, 28)));
  EXPECT_FALSE(Module().WeekendOrHoliday(EncodeDate(2024, 12, 27)));
}

TEST_F(PayrollDays, NextScheduledCheckDate) {
  OpenCompany();
  PayrollWorld world(server);
  const int32_t other = world.Company();
  // Events are inserted out of date order, so the earliest match has to come from sorting and not
  // from insertion order. A null payroll number marks an event as unprocessed.
  auto event = [&](int32_t company, TDateTime date, Variant payroll) {
    world.Insert(1, "PR_SCHEDULED_EVENT",
                 {{"CO_NBR", Variant(company)},
                  {"SCHEDULED_CHECK_DATE", Variant::Date(date)},
                  {"PR_NBR", payroll}});
  };
  event(co, EncodeDate(2024, 6, 21), Variant::Null());
  event(co, EncodeDate(2024, 6, 7), Variant(11));
  event(co, EncodeDate(2024, 6, 14), Variant::Null());
  // Without the company filter this event would win the unprocessed search from 1 June, which must
  // give 14 June and not 12 June.
  event(other, EncodeDate(2024, 6, 12), Variant::Null());
  // The two modes treat the start date differently. With the flag off the result must be strictly
  // later, so 14 June leads to 21 June; with it on the start date itself counts, so 14 June gives
  // 14 June. The flag also skips 7 June, which has payroll 11. A zero date means nothing was
  // found.
  struct Row {
    bool onlyUnprocessed;
    TDateTime date, expected;
  } rows[] = {
      {false, EncodeDate(2024, 6, 1), EncodeDate(2024, 6, 7)},
      {true, EncodeDate(2024, 6, 1), EncodeDate(2024, 6, 14)},
      {false, EncodeDate(2024, 6, 14), EncodeDate(2024, 6, 21)},
      {true, EncodeDate(2024, 6, 14), EncodeDate(2024, 6, 14)},
      {false, EncodeDate(2024, 6, 21), 0},
      {true, EncodeDate(2024, 6, 22), 0},
  };
  for (const Row& row : rows)
    EXPECT_EQ(Module().GetNextScheduledCheckDate(row.onlyUnprocessed, row.date), row.expected)
        << zb::DateToStr(row.date) << " " << row.onlyUnprocessed;
  // Nothing found: the index stays set.
  EXPECT_EQ(DM_PAYROLL()->GetPR_SCHEDULED_EVENT()->IndexFieldNames(),
            "SCHEDULED_CHECK_DATE;PR_SCHEDULED_EVENT_NBR");
  // A search that finds a date clears the index it set, in contrast to the failed search that
  // ended the loop above.
  Module().GetNextScheduledCheckDate(false, EncodeDate(2024, 6, 1));
  EXPECT_EQ(DM_PAYROLL()->GetPR_SCHEDULED_EVENT()->IndexFieldNames(), "");
}

// Call-in dates sit on batch rows below the scheduled events, so the module has to reach the
// company through the event. The date bounds follow the same strict and inclusive rules as the
// check dates.
TEST_F(PayrollDays, NextScheduledCallInDate) {
  OpenCompany();
  PayrollWorld world(server);
  const int32_t other = world.Company();
  // The batch rows have no payroll number: every call-in date counts as unprocessed.
  auto callIn = [&](int32_t company, TDateTime date) {
    // Insert returns the new event's number, which links the batch row to it. The check date is
    // set three days after the call-in date so that the two cannot be mistaken for each other.
    const int32_t entry = world.Insert(
        1, "PR_SCHEDULED_EVENT",
        {{"CO_NBR", Variant(company)}, {"SCHEDULED_CHECK_DATE", Variant::Date(date + 3)}});
    world.Insert(1, "PR_SCHEDULED_EVENT_BATCH",
                 {{"PR_SCHEDULED_EVENT_NBR", Variant(entry)},
                  {"SCHEDULED_CALL_IN_DATE", Variant::Date(date)}});
  };
  callIn(co, EncodeDate(2024, 6, 18));
  callIn(co, EncodeDate(2024, 6, 4));
  callIn(co, EncodeDate(2024, 6, 11));
  callIn(other, EncodeDate(2024, 6, 8));
  struct Row {
    bool onlyUnprocessed;
    TDateTime date, expected;
  } rows[] = {
      {false, EncodeDate(2024, 6, 1), EncodeDate(2024, 6, 4)},
      {true, EncodeDate(2024, 6, 1), EncodeDate(2024, 6, 4)},
      {false, EncodeDate(2024, 6, 11), EncodeDate(2024, 6, 18)},
      {true, EncodeDate(2024, 6, 11), EncodeDate(2024, 6, 11)},
      {false, EncodeDate(2024, 6, 18), 0},
  };
  // Counted before the first lookup, so that the five lookups together may add one load.
  const size_t loads = server.Loads().size();
  for (const Row& row : rows)
    EXPECT_EQ(Module().GetNextScheduledCallInDate(row.onlyUnprocessed, row.date), row.expected)
        << zb::DateToStr(row.date) << " " << row.onlyUnprocessed;
  EXPECT_EQ(server.Loads().size(), loads + 1);  // loaded once, then reused
  TPR_SCHEDULED_EVENT_BATCH& batches = *DM_PAYROLL()->GetPR_SCHEDULED_EVENT_BATCH();
  // The condition left on the table names the company, so the cached rows are tied to it and a
  // lookup for another company would need a different load.
  EXPECT_EQ(batches.RetrieveCondition(), "CO_NBR = " + std::to_string(co));
  // The last lookup found nothing, yet the index is cleared here, unlike after a failed
  // GetNextScheduledCheckDate.
  EXPECT_EQ(batches.IndexFieldNames(), "");
}

// Frequencies 4 and 5 follow the federal rules in different fields: 4 has its own monthly period
// and a federal due date, while 5 takes the period itself from the company's federal code.
TEST_F(PayrollDays, StateAndSUIDepositPeriods) {
  OpenCompany();
  PayrollWorld world(server);
  world.Insert(0, "SY_GLOBAL_AGENCY",
               {{"SY_GLOBAL_AGENCY_NBR", Variant(20)},
                {"AGENCY_NAME", Variant("State")},
                {"IGNORE_WEEKENDS", Variant("Y")}});
  world.Insert(0, "SY_STATES",
               {{"SY_STATES_NBR", Variant(26)},
                {"STATE", Variant("MI")},
                {"SY_STATE_TAX_PMT_AGENCY_NBR", Variant(20)}});
  world.Insert(0, "SY_STATE_DEPOSIT_FREQ",
               {{"SY_STATE_DEPOSIT_FREQ_NBR", Variant(4)},
                {"SY_STATES_NBR", Variant(26)},
                {"FREQUENCY_TYPE", Variant("M")},
                {"WHEN_DUE_TYPE", Variant("F")},
                {"NUMBER_OF_DAYS_FOR_WHEN_DUE", Variant::Null()}});
  world.Insert(0, "SY_STATE_DEPOSIT_FREQ",
               {{"SY_STATE_DEPOSIT_FREQ_NBR", Variant(5)},
                {"SY_STATES_NBR", Variant(26)},
                {"FREQUENCY_TYPE", Variant("F")},
                {"WHEN_DUE_TYPE", Variant("A")}});
  world.Insert(0, "SY_SUI",
               {{"SY_SUI_NBR", Variant(61)},
                {"SY_STATES_NBR", Variant(26)},
                {"SY_SUI_TAX_PMT_AGENCY_NBR", Variant(20)}});
  TDateTime begin = 0, end = 0, due = 0;
  // Zero is a real period number, as the local test below shows, so the variable starts at a value
  // that cannot pass for a result.
  int32_t period = -1;
  // Monthly May 2024, follow federal: 31 May + 15 = Saturday 15 June, paid Monday 17 June.
  Module().GetStateDepositPeriodAndType("MI", 4, EncodeDate(2024, 5, 10), begin, end, due, period);
  EXPECT_EQ(begin, EncodeDate(2024, 5, 1));
  EXPECT_EQ(end, EncodeDate(2024, 5, 31));
  EXPECT_EQ(due, EncodeDate(2024, 6, 17));
  // May is the second month of its quarter; numbering by months of the year would give 5.
  EXPECT_EQ(period, 2);
  // Follow federal: the company's monthly code.
  Module().GetStateDepositPeriod("MI", 5, EncodeDate(2024, 5, 10), begin, end, due);
  EXPECT_EQ(due, EncodeDate(2024, 6, 17));
  try {
    // A known state with a frequency number that has no row is a setup error reported to the user
    // with a help context, whereas the unknown state ZZ below raises an assertion.
    Module().GetStateDepositPeriod("MI", 9, EncodeDate(2024, 5, 10), begin, end, due);
    ADD_FAILURE() << "no frequency error";
  } catch (const EInconsistentData& e) {
    EXPECT_EQ(AnsiString(e.Message()), "Frequency is not set for state MI");
    EXPECT_EQ(e.HelpContext(), 1000002);
  }
  EXPECT_THROW(Module().GetStateDepositPeriod("ZZ", 4, EncodeDate(2024, 5, 10), begin, end, due),
               zb::EAssertionFailed);
  // SUI in Michigan, fourth quarter: 31 December + 25 = Saturday 25 January 2025 -> Monday 27th.
  Module().GetSUIDepositPeriod("61", EncodeDate(2024, 11, 10), begin, end, due);
  EXPECT_EQ(begin, EncodeDate(2024, 10, 1));
  EXPECT_EQ(end, EncodeDate(2024, 12, 31));
  EXPECT_EQ(due, EncodeDate(2025, 1, 27));
  EXPECT_EQ(Module().GetPeriodNumberOfDate("Q", EncodeDate(2024, 11, 10)), 4);
}

// Builds a chain of deposit rules: local 100 uses its own frequency, 101 defers to Pennsylvania,
// and 102 defers to New York, which itself defers to the federal code. Each local also has its own
// frequency, so a wrong step in the chain gives a visibly different result.
TEST_F(PayrollDays, LocalPeriodsAndFrequencyNames) {
  OpenCompany();
  PayrollWorld world(server);
  world.Insert(0, "SY_GLOBAL_AGENCY",
               {{"SY_GLOBAL_AGENCY_NBR", Variant(20)},
                {"AGENCY_NAME", Variant("State")},
                {"IGNORE_WEEKENDS", Variant("Y")}});
  world.Insert(0, "SY_STATES",
               {{"SY_STATES_NBR", Variant(42)},
                {"STATE", Variant("PA")},
                {"SY_STATE_TAX_PMT_AGENCY_NBR", Variant(20)},
                {"TAX_DEPOSIT_FOLLOW_FEDERAL", Variant("N")}});
  world.Insert(0, "SY_STATES",
               {{"SY_STATES_NBR", Variant(33)},
                {"STATE", Variant("NY")},
                {"SY_STATE_TAX_PMT_AGENCY_NBR", Variant(20)},
                {"TAX_DEPOSIT_FOLLOW_FEDERAL", Variant("Y")}});
  world.Insert(0, "SY_STATE_DEPOSIT_FREQ",
               {{"SY_STATE_DEPOSIT_FREQ_NBR", Variant(7)},
                {"SY_STATES_NBR", Variant(42)},
                {"FREQUENCY_TYPE", Variant("S")},
                {"WHEN_DUE_TYPE", Variant("A")},
                {"NUMBER_OF_DAYS_FOR_WHEN_DUE", Variant(3)}});
  world.Insert(0, "SY_STATE_DEPOSIT_FREQ",
               {{"SY_STATE_DEPOSIT_FREQ_NBR", Variant(8)},
                {"SY_STATES_NBR", Variant(33)},
                {"FREQUENCY_TYPE", Variant("Y")},
                {"WHEN_DUE_TYPE", Variant("A")}});
  auto local = [&](int32_t nbr, int32_t state, const char* name, const char* followsState) {
    world.Insert(0, "SY_LOCALS",
                 {{"SY_LOCALS_NBR", Variant(nbr)},
                  {"SY_STATES_NBR", Variant(state)},
                  {"NAME", Variant(name)},
                  {"TAX_DEPOSIT_FOLLOW_STATE", Variant(followsState)},
                  {"SY_LOCAL_TAX_PMT_AGENCY_NBR", Variant(20)}});
  };
  local(100, 42, "Pittsburgh", "N");
  local(101, 42, "Erie", "Y");
  local(102, 33, "Yonkers", "Y");
  auto localFrequency = [&](int32_t nbr, int32_t localNbr, const char* type) {
    world.Insert(0, "SY_LOCAL_DEPOSIT_FREQ",
                 {{"SY_LOCAL_DEPOSIT_FREQ_NBR", Variant(nbr)},
                  {"SY_LOCALS_NBR", Variant(localNbr)},
                  {"FREQUENCY_TYPE", Variant(type)},
                  {"WHEN_DUE_TYPE", Variant("N")}});
  };
  localFrequency(200, 100, "Q");
  localFrequency(201, 101, "M");
  localFrequency(202, 102, "W");
  // Links the company to Pennsylvania with frequency 7. This is where a local that follows the
  // state finds the semi-monthly rule; New York gets no such row from this test.
  world.Insert(1, "CO_STATES",
               {{"CO_NBR", Variant(co)},
                {"STATE", Variant("PA")},
                {"SY_STATES_NBR", Variant(42)},
                {"SY_STATE_DEPOSIT_FREQ_NBR", Variant(7)}});

  TDateTime begin = 0, end = 0, due = 0;
  int32_t period = -1;
  // The quarter of 10 May runs from April to June, and due type N puts the due date on the last
  // day of the following month, 31 July. The period number is the second quarter.
  Module().GetLocalDepositPeriodAndType(100, 200, EncodeDate(2024, 5, 10), begin, end, due, period);
  EXPECT_EQ(begin, EncodeDate(2024, 4, 1));
  EXPECT_EQ(end, EncodeDate(2024, 6, 30));
  EXPECT_EQ(due, EncodeDate(2024, 7, 31));
  EXPECT_EQ(period, 2);
  // Following the state: the company's semi-monthly Pennsylvania frequency, 3 days after.
  Module().GetLocalDepositPeriodAndType(101, 201, EncodeDate(2024, 6, 20), begin, end, due, period);
  EXPECT_EQ(begin, EncodeDate(2024, 6, 16));
  EXPECT_EQ(end, EncodeDate(2024, 6, 30));
  EXPECT_EQ(due, EncodeDate(2024, 7, 3));
  EXPECT_EQ(period, 0);
  try {
    // The message joins the state code and the local's name, so the state is still looked up when
    // the frequency is missing.
    Module().GetLocalDepositPeriod(100, 999, EncodeDate(2024, 5, 10), begin, end, due);
    ADD_FAILURE() << "no frequency error";
  } catch (const EInconsistentData& e) {
    EXPECT_EQ(AnsiString(e.Message()), "Frequency is not set for local PA-Pittsburgh");
  }
  EXPECT_THROW(Module().GetLocalDepositPeriod(999, 200, EncodeDate(2024, 5, 10), begin, end, due),
               zb::EAssertionFailed);

  AnsiString code = "X";
  Module().GetFederalDepositFrequency(co, code);
  EXPECT_EQ(code, "M");
  code = "X";
  // An unknown company leaves the caller's code untouched, so callers must set it to a sensible
  // value beforehand.
  Module().GetFederalDepositFrequency(999, code);
  EXPECT_EQ(code, "X");
  EXPECT_EQ(Module().GetStateDepositFrequencyName(7, co), "Semi-Monthly");
  EXPECT_EQ(Module().GetStateDepositFrequencyName(8, co), "Monthly");  // New York follows federal
  EXPECT_EQ(Module().GetLocalDepositFrequencyName(200, co), "Quarterly");
  // The names follow the same chain as the periods: 201 is monthly by its own row but reports the
  // state's semi-monthly rule, and 202 is stored as W but reports the federal monthly one.
  EXPECT_EQ(Module().GetLocalDepositFrequencyName(201, co), "Semi-Monthly");
  EXPECT_EQ(Module().GetLocalDepositFrequencyName(202, co), "Monthly");
}

// New period dates are projected from earlier batches of the same company and frequency. Begin
// dates with status N serve as the starting point, and later batches with status P count as
// periods passed since then.
TEST_F(PayrollDays, NextPeriodDatesFromTheHistory) {
  OpenCompany();
  // With no earlier monthly batch the begin date falls back to today, so the clock is fixed to
  // make that result repeatable.
  Module().SetClock([] { return EncodeDate(2024, 6, 10); });
  PayrollWorld world(server);
  auto batch = [&](int32_t company, const char* frequency, TDateTime begin, const char* beginStatus,
                   TDateTime end) {
    const int32_t pr = world.Payroll(company, end + 3);
    return world.Batch(pr, {{"FREQUENCY", Variant(frequency)},
                            {"PERIOD_BEGIN_DATE", Variant::Date(begin)},
                            {"PERIOD_BEGIN_DATE_STATUS", Variant(beginStatus)},
                            {"PERIOD_END_DATE", Variant::Date(end)},
                            {"PERIOD_END_DATE_STATUS", Variant("N")}});
  };
  const int32_t first = batch(co, "B", EncodeDate(2024, 1, 1), "N", EncodeDate(2024, 1, 14));
  batch(co, "B", EncodeDate(2024, 1, 15), "P", EncodeDate(2024, 1, 28));
  batch(co, "B", EncodeDate(2024, 1, 29), "P", EncodeDate(2024, 2, 11));
  batch(co, "D", EncodeDate(2024, 1, 5), "N", EncodeDate(2024, 1, 5));
  // This batch has status N and a later begin date than the others; if companies were mixed up it
  // would become the starting point and push the result past 12 February.
  batch(world.Company(), "B", EncodeDate(2024, 3, 1), "N",
        EncodeDate(2024, 3, 14));  // another company

  // Two periods after the last "N" begin date: 1 January + 3 x 14 days.
  EXPECT_EQ(Module().GetNextPeriodBeginDate('B'), EncodeDate(2024, 2, 12));
  // A biweekly period covers 14 days counting both ends, so 12 February plus 13 days is 25
  // February.
  EXPECT_EQ(Module().GetNextPeriodEndDate('B', EncodeDate(2024, 2, 12)), EncodeDate(2024, 2, 25));
  EXPECT_EQ(Module().GetNextPeriodBeginDate('D'), EncodeDate(2024, 1, 8));   // Saturday -> Monday
  EXPECT_EQ(Module().GetNextPeriodBeginDate('M'), EncodeDate(2024, 6, 10));  // no history: today
  // One month after 31 January is cut to 29 February 2024, and the period ends the day before, on
  // the 28th.
  EXPECT_EQ(Module().GetNextPeriodEndDate('M', EncodeDate(2024, 1, 31)), EncodeDate(2024, 2, 28));

  TPR_BATCH& batches = *DM_PAYROLL()->GetPR_BATCH();
  // Opens the oldest batch on purpose. The answers must still come from the whole history: one
  // period after this batch would be 15 January, not 12 February.
  RemoteServerDataModule::OpenDataSet(batches, "PR_BATCH_NBR=" + std::to_string(first));
  EXPECT_EQ(Module().GetBatchNextPeriodBeginDate(), EncodeDate(2024, 2, 12));
  EXPECT_EQ(Module().GetBatchNextPeriodEndDate(), EncodeDate(2024, 2, 25));
}

// The missing setup must be reported as an error; an empty schedule alone would otherwise look
// like an ordinary search that found nothing.
TEST_F(PayrollDays, ACompanyWithoutPayFrequencies) {
  OpenCompany({{"PAY_FREQUENCIES", Variant::Null()}});
  try {
    Module().GetNextScheduledCheckDate(false, EncodeDate(2024, 6, 10));
    ADD_FAILURE() << "no error";
  } catch (const EInconsistentData& e) {
    EXPECT_EQ(AnsiString(e.Message()), "The company does not have pay frequencies setup.");
    EXPECT_EQ(e.HelpContext(), 1000002);
  }
}

// A batch frequency counts as scheduled when a calendar entry for the check date carries it and
// belongs to a payroll marked as scheduled. The batch and the calendar use different codes, such
// as W and A for weekly, so the module has to translate between them.
TEST_F(PayrollDays, BatchFrequencyScheduledOnTheCheckDate) {
  OpenCompany();
  PayrollWorld world(server);
  const TDateTime checkDate = EncodeDate(2024, 6, 14);
  auto scheduledPayroll = [&](const char* scheduled, const char* calendarCode) {
    const int32_t pr = world.Payroll(co, checkDate, {{"SCHEDULED", Variant(scheduled)}});
    const int32_t entry = world.Insert(1, "PR_SCHEDULED_EVENT",
                                       {{"CO_NBR", Variant(co)},
                                        {"PR_NBR", Variant(pr)},
                                        {"SCHEDULED_CHECK_DATE", Variant::Date(checkDate)}});
    world.Insert(
        1, "PR_SCHEDULED_EVENT_BATCH",
        {{"PR_SCHEDULED_EVENT_NBR", Variant(entry)}, {"FREQUENCY", Variant(calendarCode)}});
    return pr;
  };
  const int32_t own = scheduledPayroll("Y", "A");  // weekly
  scheduledPayroll("Y", "D");                      // monthly, another scheduled payroll
  scheduledPayroll("N", "C");                      // semi-monthly, but not scheduled
  // A scheduled payroll on the same date without a calendar entry, kept for the error case at the
  // end.
  const int32_t unlinked = world.Payroll(co, checkDate, {{"SCHEDULED", Variant("Y")}});
  const int32_t batch = world.Batch(own);

  TPR& pr = *DM_PAYROLL()->GetPR();
  RemoteServerDataModule::OpenDataSet(pr, "PR_NBR=" + std::to_string(own));
  TPR_BATCH& batches = *DM_PAYROLL()->GetPR_BATCH();
  RemoteServerDataModule::OpenDataSet(batches, "PR_BATCH_NBR=" + std::to_string(batch));
  // W matches the payroll's own entry and M that of another scheduled payroll on the date. S
  // appears in an entry too, but its payroll is not scheduled, and B appears in none. A null
  // frequency gives true.
  struct Row {
    Variant frequency;
    bool expected;
  } rows[] = {{Variant("W"), true},
              {Variant("M"), true},
              {Variant("S"), false},
              {Variant("B"), false},
              {Variant::Null(), true}};
  for (const Row& row : rows) {
    // The frequency is changed in an open edit and then cancelled, so the check sees the unsaved
    // value and the stored batch is the same for the next row.
    batches.Edit();
    batches.FieldByName("FREQUENCY")->SetValue(row.frequency);
    EXPECT_EQ(Module().CurrentBatchFrequencyScheduled(), row.expected)
        << (row.frequency.IsNull() ? AnsiString("Null") : row.frequency.AsString());
    batches.Cancel();
  }
  RemoteServerDataModule::OpenDataSet(pr, "PR_NBR=" + std::to_string(unlinked));
  try {
    // The entries of other payrolls on the same date do not help: the payroll being checked must
    // have one of its own. The open batch still belongs to the first payroll, which does not
    // prevent the error.
    Module().BatchFrequencyScheduled(pr, batches);
    ADD_FAILURE() << "no error";
  } catch (const EInconsistentData& e) {
    EXPECT_EQ(AnsiString(e.Message()),
              "This is a scheduled payroll with no calendar entry attached! Can not proceed.");
  }
}

// Uses a plain TEST without the database fixture, since the descriptions are looked up in the code
// lists passed to the call. An empty description fails and prints the code; the last two checks
// compare exact texts.
TEST(DepositFrequencyNames, EveryCodeOfTheListsHasAName) {
  const char* federal[] = {"D", "X", "M", "Q"};
  for (const char* c : federal)
    EXPECT_FALSE(GetCodeDescription(kFederalDepositFrequencies, c).empty()) << c;
  const char* states[] = {"A", "N", "Q", "M", "1", "S", "U", "K", "I",
                          "W", "L", "X", "C", "O", "F", "Y", "R"};
  for (const char* c : states)
    EXPECT_FALSE(GetCodeDescription(kStateDepositFrequencies, c).empty()) << c;
  EXPECT_EQ(GetCodeDescription(kStateDepositFrequencies, "I"), "Quad-Monthly IL & MA");
  EXPECT_EQ(GetCodeDescription(kWhenDueTypes, "K"), "Follow Fed No 100K");
}

}  // namespace
}  // namespace qx::test
