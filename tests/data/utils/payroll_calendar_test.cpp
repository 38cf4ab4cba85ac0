// Federal holidays, weekends, ages and the business-day walk. Holiday dates were worked
// out independently from the calendar (third Monday, last Monday, ... then the weekend
// shift).
#include "data/utils/payroll_calendar.h"

#include <gtest/gtest.h>

#include <set>

namespace qx::test {
namespace {

TDateTime D(int y, int m, int d) { return zb::EncodeDate(y, m, d); }

struct YearHolidays {
  int year;
  // Observed dates of codes 1 2 3 4 5 6 7 8 9 A, as {year, month, day}.
  int dates[10][3];
};

// clang-format off
const YearHolidays kHolidays[] = {
  {2021, {{2021,1,1}, {2021,2,15}, {2021,1,18}, {2021,7,5}, {2021,5,31}, {2021,10,11},
          {2021,11,25}, {2021,12,24}, {2021,11,11}, {2021,9,6}}},   // 4 Jul Sun, 25 Dec Sat
  {2022, {{2021,12,31}, {2022,2,21}, {2022,1,17}, {2022,7,4}, {2022,5,30}, {2022,10,10},
          {2022,11,24}, {2022,12,26}, {2022,11,11}, {2022,9,5}}},   // 1 Jan Sat: year before
  {2023, {{2023,1,2}, {2023,2,20}, {2023,1,16}, {2023,7,4}, {2023,5,29}, {2023,10,9},
          {2023,11,23}, {2023,12,25}, {2023,11,10}, {2023,9,4}}},   // 11 Nov Sat
  {2026, {{2026,1,1}, {2026,2,16}, {2026,1,19}, {2026,7,3}, {2026,5,25}, {2026,10,12},
          {2026,11,26}, {2026,12,25}, {2026,11,11}, {2026,9,7}}},   // 4 Jul Sat
  {2027, {{2027,1,1}, {2027,2,15}, {2027,1,18}, {2027,7,5}, {2027,5,31}, {2027,10,11},
          {2027,11,25}, {2027,12,24}, {2027,11,11}, {2027,9,6}}},
};
// clang-format on
const char kCodes[] = "123456789A";

TEST(FederalHolidays, ObservedDatesOfSeveralYears) {
  for (const YearHolidays& y : kHolidays) {
    for (int i = 0; i < 10; ++i) {
      const AnsiString code(1, kCodes[i]);
      const TDateTime want = D(y.dates[i][0], y.dates[i][1], y.dates[i][2]);
      EXPECT_EQ(GetFederalHolidayDate(y.year, code), want) << y.year << " code " << code;
      AnsiString found;
      // The observed New Year's Day of the next year is no holiday of its own year.
      const bool inOwnYear = y.dates[i][0] == y.year;
      EXPECT_EQ(CheckFederalHoliday(want, found), inOwnYear) << y.year << " code " << code;
      if (inOwnYear) {
        EXPECT_EQ(found, code);
      }
    }
  }
  EXPECT_EQ(GetFederalHolidayDate(2026, "Z"), 0);
  EXPECT_EQ(GetFederalHolidayDate(2026, ""), 0);
}

TEST(FederalHolidays, CheckAnswersOnlyExactObservedDays) {
  AnsiString code = "unchanged";
  EXPECT_FALSE(CheckFederalHoliday(D(2023, 11, 11), code));  // observed on 10 November
  EXPECT_FALSE(CheckFederalHoliday(D(2023, 11, 12), code));
  EXPECT_FALSE(CheckFederalHoliday(D(2021, 12, 31), code));      // next year's New Year
  EXPECT_FALSE(CheckFederalHoliday(D(2023, 7, 4) + 0.5, code));  // a time of day
  EXPECT_EQ(code, "unchanged");
  EXPECT_TRUE(CheckFederalHoliday(D(2024, 11, 28), code));  // fourth Thursday
  EXPECT_EQ(code, "7");
}

TEST(Calendar, WeekendsAndAges) {
  EXPECT_TRUE(WeekendDay(0));  // 30 December 1899 was a Saturday
  EXPECT_TRUE(WeekendDay(D(2026, 12, 20)));
  EXPECT_TRUE(WeekendDay(D(2026, 12, 19) + 0.75));
  EXPECT_FALSE(WeekendDay(D(2026, 12, 21)));
  EXPECT_TRUE(WeekendDay(1));     // 31 December 1899, a Sunday
  EXPECT_FALSE(WeekendDay(-1));   // 29 December 1899, a Friday
  EXPECT_TRUE(WeekendDay(-6.5));  // 24 December 1899, a Sunday (the day part is trunc)
  EXPECT_EQ(AgeInYears(true, D(2026, 1, 1), D(1990, 12, 31)), 36);
  EXPECT_EQ(AgeInYears(false, D(2026, 1, 1), D(1990, 12, 31)), 35);
  EXPECT_EQ(AgeInYears(false, D(2026, 1, 1), D(2026, 1, 1)), -1);  // fewer than two days
  EXPECT_EQ(AgeInYears(false, D(2026, 1, 3), D(2026, 1, 1)), 0);
}

// A walk whose rule closes the days of a set (agency closures) and, unless paid on, the
// federal holidays.
struct WalkCase {
  int32_t count, step;
  TDateTime from, expected;
};

TEST(BusinessDays, WalkAcrossWeekendsHolidaysAndClosures) {
  const std::set<TDateTime> closed = {D(2026, 12, 28)};
  auto rule = [&](TDateTime day, const AnsiString& holiday) {
    return holiday.empty() && !closed.count(day);
  };
  const WalkCase cases[] = {
      {0, 1, D(2026, 12, 19), D(2026, 12, 21)},        // Saturday -> Monday
      {0, 1, D(2026, 12, 21) + 0.9, D(2026, 12, 21)},  // a business day itself, time dropped
      {1, 1, D(2026, 12, 24), D(2026, 12, 29)},        // over Christmas, weekend, closure
      {3, 1, D(2026, 12, 23), D(2026, 12, 30)},
      {0, -1, D(2026, 12, 27), D(2026, 12, 24)},  // backwards from a Sunday
      {1, -1, D(2026, 12, 29) + 0.3, D(2026, 12, 24)},
      {-5, 1, D(2026, 12, 25), D(2026, 12, 29)},  // a negative count is as 0
      {1, 1, D(2026, 7, 2), D(2026, 7, 6)},       // 3 July observed
  };
  for (const WalkCase& c : cases)
    EXPECT_EQ(WalkBusinessDays(c.count, c.from, c.step, rule), c.expected)
        << c.count << " from " << zb::DateToStr(c.from);
}

}  // namespace
}  // namespace qx::test
