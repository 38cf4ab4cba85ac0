// Agency days: moving a date off an agency's holidays and weekend days, and counting its
// business days. Golden dates read off a printed calendar (2 September 2024 is Labor Day,
// a Monday; 4 July 2024 a Thursday; 11 November 2023 a Saturday, observed Friday 10th).
#include <gtest/gtest.h>

#include "classlib/runtime/qx_exceptions.h"
#include "payroll/calendar/agency_calendar.h"
#include "support/payroll/agency_calendar_stub.h"

namespace qx::test {
namespace {

using zb::EncodeDate;

constexpr int32_t kAgency = 5;

// One calendar setup with a date to move and the day it should land on. Holiday rules are "1" for
// back, "2" for forward and "3" for staying on the day; exception rules use the same digits for
// federal holidays.
struct AgencyDayRow {
  const char* what;
  // "Y" treats Saturday and Sunday as days to leave, "S" only Sunday, and "N" neither.
  const char* ignoreWeekends;
  const char* filler;     // third character '1': back off a weekend day
  TDateTime holiday = 0;  // an agency holiday row on this day (0: none)
  const char* holidayRule = "";
  TDateTime holiday2 = 0;
  const char* holiday2Rule = "";
  const char* exceptionCode = "";  // a federal holiday row
  const char* exceptionRule = "";
  TDateTime date;
  TDateTime expected;
};

// Builds a calendar with just the rows that the table entry asks for: a date of 0 or an empty
// exception code adds nothing.
TAgencyCalendarStub CalendarOf(const AgencyDayRow& row) {
  TAgencyCalendarStub calendar;
  calendar.AddAgency(kAgency, "Agency five", row.ignoreWeekends, row.filler);
  if (row.holiday != 0) calendar.AddHoliday(kAgency, row.holiday, row.holidayRule);
  if (row.holiday2 != 0) calendar.AddHoliday(kAgency, row.holiday2, row.holiday2Rule);
  if (*row.exceptionCode) calendar.AddException(kAgency, row.exceptionCode, row.exceptionRule);
  return calendar;
}

TEST(AgencyHolidays, MovesOffHolidaysAndWeekends) {
  const TDateTime wed10Jul = EncodeDate(2024, 7, 10), sat13Jul = EncodeDate(2024, 7, 13),
                  sun14Jul = EncodeDate(2024, 7, 14), laborDay = EncodeDate(2024, 9, 2),
                  sat31Aug = EncodeDate(2024, 8, 31), sun1Sep = EncodeDate(2024, 9, 1),
                  fri30Aug = EncodeDate(2024, 8, 30), july4 = EncodeDate(2024, 7, 4);
  // A move is repeated until the day is open. Saturday 31 August goes to Sunday, then to Labor
  // Day, then to Tuesday 3 September. With rule 1 and weekends backward, Labor Day goes to Sunday,
  // Saturday and at last Friday 30 August. Rule 3 ends the search at once, even on a Saturday. New
  // Year 2022 falls on a Saturday but, unlike Veterans Day 2023, does not close the Friday before
  // it.
  const AgencyDayRow rows[] = {
      {"rule 1 moves back", "Y", "", wed10Jul, "1", 0, "", "", "", wed10Jul,
       EncodeDate(2024, 7, 9)},
      {"rule 2 moves forward", "Y", "", wed10Jul, "2", 0, "", "", "", wed10Jul,
       EncodeDate(2024, 7, 11)},
      {"rule 3 keeps even a Saturday", "Y", "", sat13Jul, "3", 0, "", "", "", sat13Jul, sat13Jul},
      {"weekend forward over Labor Day", "Y", "", 0, "", 0, "", "", "", sat31Aug,
       EncodeDate(2024, 9, 3)},
      {"weekend back", "Y", "xx1", 0, "", 0, "", "", "", sun1Sep, fri30Aug},
      {"S agency keeps Saturday", "S", "", 0, "", 0, "", "", "", sat13Jul, sat13Jul},
      {"S agency leaves Sunday", "S", "", 0, "", 0, "", "", "", sun14Jul, EncodeDate(2024, 7, 15)},
      {"N agency keeps Sunday", "N", "", 0, "", 0, "", "", "", sun14Jul, sun14Jul},
      {"federal holiday, no exception", "Y", "", 0, "", 0, "", "", "", july4,
       EncodeDate(2024, 7, 5)},
      {"federal holiday, exception 3", "Y", "", 0, "", 0, "", "4", "3", july4, july4},
      {"federal holiday, exception 1", "Y", "", 0, "", 0, "", "4", "1", july4,
       EncodeDate(2024, 7, 3)},
      {"Monday holiday rule 1, weekend back", "Y", "001", laborDay, "1", 0, "", "", "", laborDay,
       fri30Aug},
      {"observed Veterans Day", "Y", "", 0, "", 0, "", "", "", EncodeDate(2023, 11, 10),
       EncodeDate(2023, 11, 13)},
      {"New Year on a Saturday", "Y", "", 0, "", 0, "", "", "", EncodeDate(2022, 1, 1),
       EncodeDate(2022, 1, 3)},
      {"its Friday before is open", "Y", "", 0, "", 0, "", "", "", EncodeDate(2021, 12, 31),
       EncodeDate(2021, 12, 31)},
  };
  for (const AgencyDayRow& row : rows) {
    TAgencyCalendarStub calendar = CalendarOf(row);
    EXPECT_EQ(AdjustForAgencyHolidaysOn(calendar, kAgency, row.date), row.expected) << row.what;
  }
}

// These two numbers return before the calendar is consulted. Any other agency without a row raises
// an assertion, as the test for unknown agencies shows with 7, so an empty calendar proves the
// shortcut.
TEST(AgencyHolidays, AgenciesZeroAnd98NeverMove) {
  TAgencyCalendarStub none;  // not even an agency row is needed
  for (int32_t agency : {0, 98})
    for (TDateTime day : {EncodeDate(2024, 8, 31), EncodeDate(2024, 9, 2)})
      EXPECT_EQ(AdjustForAgencyHolidaysOn(none, agency, day), day) << agency;
}

// Rules that send a date back and forth must end in an error, not in an endless loop. The message
// names the day reached by the first step, not the starting day: 9/1 when starting from 9/2, and
// 7/11 when starting from 7/10. The expected date in these rows is 0 because it is not read.
TEST(AgencyHolidays, PermanentLoopsAreReported) {
  struct Loop {
    AgencyDayRow row;
    const char* message;
  } loops[] = {
      // 2 Sep -> Sun 1 Sep -> (weekend forward) 2 Sep -> 1 Sep again.
      {{"Monday rule 1, weekend forward", "Y", "", EncodeDate(2024, 9, 2), "1", 0, "", "", "",
        EncodeDate(2024, 9, 2), 0},
       "Agency Agency five\rPermanent loop detected during checking 9/1/2024 for holidays."},
      // 10 Jul -> 11 Jul -> 10 Jul -> 11 Jul again.
      {{"rule 2 into rule 1", "Y", "", EncodeDate(2024, 7, 10), "2", EncodeDate(2024, 7, 11), "1",
        "", "", EncodeDate(2024, 7, 10), 0},
       "Agency Agency five\rPermanent loop detected during checking 7/11/2024 for holidays."},
  };
  for (const Loop& loop : loops) {
    TAgencyCalendarStub calendar = CalendarOf(loop.row);
    try {
      AdjustForAgencyHolidaysOn(calendar, kAgency, loop.row.date);
      ADD_FAILURE() << loop.row.what;
    } catch (const EInconsistentData& e) {
      EXPECT_EQ(AnsiString(e.Message()), loop.message);
      EXPECT_EQ(e.HelpContext(), 1000002);
    }
  }
}

TEST(AgencyHolidays, UnknownRuleOrAgencyIsAProgrammingError) {
  TAgencyCalendarStub calendar;
  // "X" is none of the three rules, and the date asked for is the holiday itself, so the rule has
  // to be looked at.
  calendar.AddAgency(kAgency, "Agency five").AddHoliday(kAgency, EncodeDate(2024, 7, 10), "X");
  EXPECT_THROW(AdjustForAgencyHolidaysOn(calendar, kAgency, EncodeDate(2024, 7, 10)),
               zb::EAssertionFailed);
  // An exception row with an empty rule is also rejected; it does not count as having no
  // exception, which would move 4 July forward.
  calendar.AddException(kAgency, "4", "");
  EXPECT_THROW(AdjustForAgencyHolidaysOn(calendar, kAgency, EncodeDate(2024, 7, 4)),
               zb::EAssertionFailed);
  // Agency 7 was not added to the calendar.
  EXPECT_THROW(AdjustForAgencyHolidaysOn(calendar, 7, EncodeDate(2024, 7, 13)),
               zb::EAssertionFailed);
}

// Counting differs from moving a date: an agency holiday with rule 1 is just a day that does not
// count, so one day after 9 July is 11 July, not a step back. Rule 3 keeps the day open and it
// counts.
TEST(AgencyBusinessDays, CountsOverWeekendsHolidaysAndClosures) {
  TAgencyCalendarStub plain, keepsLaborDay, closes, paysOnClosure;
  plain.AddAgency(kAgency, "a");
  keepsLaborDay.AddAgency(kAgency, "a").AddException(kAgency, "A", "3");
  closes.AddAgency(kAgency, "a").AddHoliday(kAgency, EncodeDate(2024, 7, 10), "1");
  paysOnClosure.AddAgency(kAgency, "a").AddHoliday(kAgency, EncodeDate(2024, 7, 10), "3");
  struct Row {
    const char* what;
    // A reference to one of the calendars above, so several rows can share one without copying it.
    const TAgencyCalendarStub& calendar;
    int32_t count;
    TDateTime date, expected;
  } rows[] = {
      {"Friday before Labor Day", plain, 1, EncodeDate(2024, 8, 30), EncodeDate(2024, 9, 3)},
      {"agency keeps Labor Day open", keepsLaborDay, 1, EncodeDate(2024, 8, 30),
       EncodeDate(2024, 9, 2)},
      {"count 0 on a Saturday", plain, 0, EncodeDate(2024, 8, 31), EncodeDate(2024, 9, 3)},
      {"count 0 on a business day", plain, 0, EncodeDate(2024, 9, 3), EncodeDate(2024, 9, 3)},
      {"agency closure", closes, 1, EncodeDate(2024, 7, 9), EncodeDate(2024, 7, 11)},
      {"closure with rule 3", paysOnClosure, 1, EncodeDate(2024, 7, 9), EncodeDate(2024, 7, 10)},
      {"observed Veterans Day", plain, 1, EncodeDate(2023, 11, 9), EncodeDate(2023, 11, 13)},
      {"Friday before a Saturday New Year", plain, 1, EncodeDate(2021, 12, 30),
       EncodeDate(2021, 12, 31)},
      {"over that New Year", plain, 2, EncodeDate(2021, 12, 30), EncodeDate(2022, 1, 3)},
      {"over Christmas 2024", plain, 3, EncodeDate(2024, 12, 24), EncodeDate(2024, 12, 30)},
      {"a time of day is dropped", plain, 1, EncodeDate(2024, 8, 30) + 0.75,
       EncodeDate(2024, 9, 3)},
  };
  // Count 0 still leaves a closed day: Saturday 31 August becomes Tuesday 3 September. Three days
  // from 24 December 2024 skip the 25th, count the 26th and 27th, pass the weekend and end on
  // Monday the 30th.
  for (const Row& row : rows)
    EXPECT_EQ(AddBusinessDaysOn(row.calendar, kAgency, row.count, row.date), row.expected)
        << row.what;
  // Going back from Tuesday passes Labor Day and the weekend before Friday counts as the one day.
  EXPECT_EQ(SubtractBusinessDaysOn(plain, kAgency, 1, EncodeDate(2024, 9, 3)),
            EncodeDate(2024, 8, 30));
  // Count 0 on a closed day moves backward here, while the adding function moves forward.
  EXPECT_EQ(SubtractBusinessDaysOn(plain, kAgency, 0, EncodeDate(2024, 9, 2)),
            EncodeDate(2024, 8, 30));
}

// The fourth argument is the earliest date allowed and the last one is where counting starts. One
// business day after Friday 30 August is 3 September, so a limit of 1 September changes nothing
// and a limit of 5 September wins.
TEST(AgencyBusinessDays, NotBeforeTakesTheLaterDate) {
  TAgencyCalendarStub plain;
  plain.AddAgency(kAgency, "a");
  const TDateTime fri = EncodeDate(2024, 8, 30), counted = EncodeDate(2024, 9, 3);
  EXPECT_EQ(AddBusinessDaysNotBeforeOn(plain, kAgency, 1, counted, fri), counted);  // equal
  EXPECT_EQ(AddBusinessDaysNotBeforeOn(plain, kAgency, 1, EncodeDate(2024, 9, 5), fri),
            EncodeDate(2024, 9, 5));
  EXPECT_EQ(AddBusinessDaysNotBeforeOn(plain, kAgency, 1, EncodeDate(2024, 9, 1), fri), counted);
}

}  // namespace
}  // namespace qx::test
