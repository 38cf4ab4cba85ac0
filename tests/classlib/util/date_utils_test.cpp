/*
 * Checks conversions between TDateTime values, calendar parts and texts. A TDateTime is a double
 * that counts days from 1899-12-30, with the time of day as its fraction. Expected values are
 * mostly built with EncodeDate and EncodeTime, so the first test pins those day numbers to
 * literals and the others rest on it. Later tests cover formatting and parsing back, month
 * arithmetic, period boundaries, values far beyond the calendar and the system clock.
 */
#include "classlib/util/date_utils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "classlib/base/exception.h"

namespace zb {
namespace {

TEST(DateUtils, DayNumbers) {
  // Day numbers as the platform counts them (days since 1899-12-30).
  EXPECT_EQ(EncodeDate(2024, 1, 15), 45306);
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
  EXPECT_EQ(EncodeDate(1899, 12, 29), -1);
  EXPECT_EQ(EncodeDate(1, 1, 1), -693593);
  EXPECT_EQ(EncodeDate(9999, 12, 31), 2958465);
  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  EXPECT_THROW(EncodeDate(0, 1, 1), EConvertError);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  int y, m, d;
  DecodeDate(-693593, y, m, d);
  // Packs the three parts into one number, so a single comparison covers them all: 0001-01-01
  // becomes 10101.
  EXPECT_EQ(y * 10000 + m * 100 + d, 10101);
  DecodeDate(EncodeDate(2000, 2, 29) + 0.75, y, m, d);
  EXPECT_EQ(y * 10000 + m * 100 + d, 20000229);
}

TEST(DateUtils, NegativeValuesFollowTheDayAndTimeRule) {
  // -1.25 is 1899-12-29 06:00: the day counts back, the fraction's magnitude is the time.
  int y, m, d, h, n, s, ms;
  DecodeDate(-1.25, y, m, d);
  DecodeTime(-1.25, h, n, s, ms);
  EXPECT_EQ(y * 10000 + m * 100 + d, 18991229);
  EXPECT_EQ(h, 6);
  EXPECT_EQ(DateTimeToStr(-1.25), "12/29/1899 6:00:00 AM");
  // 18 hours after -1.25 is 1899-12-30 00:00.
  EXPECT_EQ(IncMilliSecond(-1.25, 18 * 3600000), 0);
  // The values are 06:00 on two successive days, 1440 minutes apart. Subtracting the doubles would
  // give 1.5 days, or 2160 minutes, because the fraction of a negative value does not count
  // backwards.
  EXPECT_EQ(MinutesBetween(-1.25, 0.25), 24 * 60);
}

TEST(DateUtils, Texts) {
  TDateTime t = EncodeDate(2024, 1, 15) + EncodeTime(15, 4, 5, 0);
  EXPECT_EQ(DateTimeToStr(t), "1/15/2024 3:04:05 PM");
  // A value at exactly midnight is written without a time; one second later the time appears, with
  // hour 0 shown as 12 AM.
  EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 1, 15)), "1/15/2024");
  EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 1, 15) + EncodeTime(0, 0, 1, 0)),
            "1/15/2024 12:00:01 AM");
  EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 12, 5) + EncodeTime(12, 30, 0, 0)),
            "12/5/2024 12:30:00 PM");
  EXPECT_EQ(DateTimeToStr(0), "12/30/1899");
  EXPECT_EQ(DateToStr(t), "1/15/2024");
  EXPECT_EQ(TimeToStr(t), "3:04:05 PM");
  // Minutes are "nn", because "mm" means the month. Directly after an hour "mm" is read as
  // minutes, as the next format shows: its first "mm" gives 01, its second 04.
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", t + EncodeTime(0, 0, 0, 7)),
            "2024-01-15 15:04:05.007");
  EXPECT_EQ(FormatDateTime("mm/dd/yy h:mm am/pm", t), "01/15/24 3:04 pm");
  EXPECT_EQ(FormatDateTime("dddd, mmmm d \"at\" hh", t), "Monday, January 15 at 15");
}

TEST(DateUtils, ParsesItsOwnTexts) {
  // The third value is -1 + 0.25 = -0.75, which reads as day 0 at 18:00. It covers a negative
  // value whose day part is zero.
  for (TDateTime t : {EncodeDate(2024, 1, 15) + EncodeTime(15, 4, 5, 0), EncodeDate(2024, 1, 15),
                      EncodeDate(1899, 12, 29) + EncodeTime(6, 0, 0, 0),
                      EncodeDate(2000, 2, 29) + EncodeTime(0, 0, 1, 0),
                      EncodeDate(2024, 12, 5) + EncodeTime(12, 30, 0, 0)}) {
    TDateTime back = -999;
    ASSERT_TRUE(TryStrToDateTime(DateTimeToStr(t), back)) << DateTimeToStr(t);
    EXPECT_EQ(DateTimeToStr(back), DateTimeToStr(t));
    // Compared in milliseconds, so that a difference in the last bits of the fraction does not
    // count.
    EXPECT_EQ(MilliSecondsBetween(back, t), 0);
  }
  TDateTime r;
  EXPECT_TRUE(TryStrToDateTime("1/2/2024 23:59", r));
  EXPECT_EQ(r, EncodeDate(2024, 1, 2) + EncodeTime(23, 59, 0, 0));
  // The whole text must make sense: a missing year, a day the month lacks, hour 13 with PM, minute
  // 61 and trailing characters all give false instead of an exception.
  for (const char* bad :
       {"", "2/30/2024", "1/2/2024 13:00 PM", "1/2/2024 x", "1/2", "abc", "1/2/2024 10:61"})
    EXPECT_FALSE(TryStrToDateTime(bad, r)) << bad;
}

TEST(DateUtils, MinutesAndMonths) {
  TDateTime a = EncodeDate(2024, 1, 15) + EncodeTime(10, 0, 0, 0);
  EXPECT_EQ(MinutesBetween(a, a + EncodeTime(0, 1, 0, 0)), 1);  // exactly one minute, no 0.999 cut
  // The order of the arguments does not matter, and 119.999 seconds hold only one whole minute.
  EXPECT_EQ(MinutesBetween(a + EncodeTime(0, 1, 59, 999), a), 1);
  // A day the target month lacks becomes that month's last day. Thirteen months back from March
  // 2024 is February 2023, so the 31st becomes the 28th; the time of day is kept.
  EXPECT_EQ(IncMonth(EncodeDate(2024, 1, 31), 1), EncodeDate(2024, 2, 29));
  EXPECT_EQ(IncMonth(EncodeDate(2024, 3, 31), -13), EncodeDate(2023, 2, 28));
  EXPECT_EQ(IncMonth(EncodeDate(2024, 3, 31) + 0.5, -13), EncodeDate(2023, 2, 28) + 0.5);
  EXPECT_EQ(IncMonth(EncodeDate(2023, 12, 10), 1), EncodeDate(2024, 1, 10));
}

TEST(DateUtils, CalendarBoundaries) {
  struct Case {
    TDateTime (*fn)(TDateTime);
    TDateTime in;
    TDateTime out;
  };
  // Results carry no time of day, even when the input does. The end of a period is therefore
  // midnight at the start of its last day, not its last moment.
  for (const Case& c : {
           Case{GetEndQuarter, EncodeDate(2023, 11, 5), EncodeDate(2023, 12, 31)},
           Case{GetEndQuarter, EncodeDate(2023, 3, 31), EncodeDate(2023, 3, 31)},
           Case{GetEndMonth, EncodeDate(2024, 2, 10), EncodeDate(2024, 2, 29)},
           Case{GetEndMonth, EncodeDate(2023, 12, 10) + 0.5, EncodeDate(2023, 12, 31)},
           Case{GetEndYear, EncodeDate(2023, 5, 1) + 0.3, EncodeDate(2023, 12, 31)},
           Case{GetBeginQuarter, EncodeDate(2023, 8, 17), EncodeDate(2023, 7, 1)},
           Case{GetBeginMonth, EncodeDate(2023, 8, 17) + 0.9, EncodeDate(2023, 8, 1)},
           Case{GetBeginYear, EncodeDate(2023, 8, 17), EncodeDate(2023, 1, 1)},
       }) {
    EXPECT_EQ(c.fn(c.in), c.out) << DateTimeToStr(c.in);
  }
  TDateTime d = EncodeDate(2023, 11, 29);
  EXPECT_EQ(GetYear(d), 2023);
  EXPECT_EQ(GetMonth(d), 11);
  EXPECT_EQ(GetDay(d), 29);
  EXPECT_EQ(GetQuarter(d), 4);
  // Weeks are counted in sevens from the 1st: (29 - 1) / 7 + 1 = 5. The 7th still gives 1,
  // although it is a Tuesday and the month began on a Wednesday.
  EXPECT_EQ(GetWeekOfMonth(d), 5);
  EXPECT_EQ(GetWeekOfMonth(EncodeDate(2023, 11, 7)), 1);
}

TEST(DateUtils, TheCalendarsRangeAndValuesBeyondIt) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // 0001-01-01 is day -693593 (a negative value's day is its integer part), 9999-12-31 is
  // day 2958465.
  const struct {
    double value;
    bool inRange;
  } range[] = {{-693593.0, true},   {-693593.999, true}, {-693594.0, false}, {0.0, true},
               {2958465.999, true}, {2958466.0, false},  {1e15, false},      {7.0e160, false},
               {-1e15, false},      {nan, false},        {inf, false},       {-inf, false}};
  for (const auto& c : range) EXPECT_EQ(IsDateTimeInRange(c.value), c.inRange) << c.value;

  // Far beyond the calendar every value still decodes, on its own side of it: 1e7 days is 68
  // cycles of 400 years (9,934,596 days, to 29099-12-30) and 65,404 days more, in 29279.
  EXPECT_EQ(GetYear(1e7), 29279);
  // 1e11 no longer fits a 32-bit integer and 7.0e160 no longer fits a 64-bit one. A conversion
  // that wrapped round could land on the wrong side of the calendar or shrink the distance.
  for (double far : {1e11, 1e15, 7.0e160, std::numeric_limits<double>::max()}) {
    EXPECT_GT(GetYear(far), 29279) << far;
    EXPECT_LT(GetYear(-far), 1) << far;
    EXPECT_GT(GetBeginYear(far), 1e7) << far;
    EXPECT_GT(MilliSecondsBetween(far, -far), MilliSecondsBetween(1e7, -1e7)) << far;
  }
  EXPECT_GT(IncMilliSecond(1e7, std::numeric_limits<int64_t>::max()), 1e7);
  EXPECT_LT(IncMilliSecond(-1e7, std::numeric_limits<int64_t>::min()), -1e7);
  EXPECT_EQ(GetYear(nan), 1899);
}

TEST(DateUtils, ClockRoundTrip) {
  auto tp = std::chrono::system_clock::time_point(std::chrono::milliseconds(1700000000123));
  // Most milliseconds have no exact double, so equality here needs the way back to round to the
  // whole millisecond.
  EXPECT_EQ(DateTimeToTimePoint(DateTimeFromTimePoint(tp)), tp);
  TDateTime now = Now();
  EXPECT_GT(now, EncodeDate(2020, 1, 1));
  EXPECT_EQ(Date(), DateOf(Date()));
}

}  // namespace
}  // namespace zb
