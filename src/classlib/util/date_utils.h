#pragma once
// Dates and times as the whole system keeps them: TDateTime is a double counting days since
// 1899-12-30 in local time; the fraction is the time of day. Negative values follow the OLE
// rule: the integer part is the day (counted back from 1899-12-30) and the fraction's
// magnitude is the time of that day, so -1.25 is 1899-12-29 06:00.
//
// Texts use one fixed format: US short date "M/d/yyyy" and long time "h:nn:ss AM/PM".
// Pure functions, safe on any thread; Now() reads the system clock in local time.

#include <chrono>
#include <cstdint>
#include <string_view>

#include "classlib/base/ansi_text.h"

namespace zb {

using TDateTime = double;

constexpr double kMSecsPerDay = 86400000.0;

bool IsLeapYear(int year) noexcept;
int DaysInMonth(int year, int month) noexcept;

// Raise EConvertError "Invalid argument to date encode" / "... time encode" when a part is out
// of range (year 1-9999, month 1-12, day within the month; hour < 24, minute and second < 60,
// millisecond < 1000).
TDateTime EncodeDate(int year, int month, int day);
// Whether the value is a moment within the years 1 to 9999 (finite, its day from 0001-01-01
// to 9999-12-31). Values outside it still decode to a defined result: a day beyond about 27
// million years either side counts as that limit, NaN and infinities as 1899-12-30 00:00.
bool IsDateTimeInRange(TDateTime value) noexcept;
TDateTime EncodeTime(int hour, int minute, int second, int msec);
bool TryEncodeDate(int year, int month, int day, TDateTime& result) noexcept;
void DecodeDate(TDateTime value, int& year, int& month, int& day) noexcept;
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) noexcept;

// The date part only / the time part only (the time keeps the sign rule above).
TDateTime DateOf(TDateTime value) noexcept;
TDateTime TimeOf(TDateTime value) noexcept;

// The local date and time of a system clock reading, and back.
TDateTime DateTimeFromTimePoint(std::chrono::system_clock::time_point tp) noexcept;
std::chrono::system_clock::time_point DateTimeToTimePoint(TDateTime value) noexcept;
// The current local date and time / date.
TDateTime Now() noexcept;
TDateTime Date() noexcept;

// Whole milliseconds and whole minutes between two moments (never negative; partial minutes
// are cut off).
int64_t MilliSecondsBetween(TDateTime a, TDateTime b) noexcept;
int64_t MinutesBetween(TDateTime a, TDateTime b) noexcept;
// Adds whole days / milliseconds on the time line (crossing 1899-12-30 correctly).
TDateTime IncMilliSecond(TDateTime value, int64_t msecs) noexcept;
// The same day `months` months later (earlier when negative), cut to the month's last day;
// the time of day is kept. A result outside years 1-9999 raises EConvertError.
TDateTime IncMonth(TDateTime value, int months = 1);

// Formats with the tokens d dd ddd dddd m mm mmm mmmm yy yyyy h hh n nn s ss z zzz, "am/pm",
// "a/p" and "ampm" (12-hour clock), "/" and ":"; text in single or double quotes is copied. An
// "m" right after an hour token means minutes.
AnsiString FormatDateTime(std::string_view format, TDateTime value);
// "M/d/yyyy", then " h:nn:ss AM/PM" unless the time of day is 0.
AnsiString DateTimeToStr(TDateTime value);
AnsiString DateToStr(TDateTime value);
AnsiString TimeToStr(TDateTime value);

// Reads what DateTimeToStr writes: "M/d/yyyy", optionally followed by "h:nn", ":ss" and
// "AM"/"PM" (without them the hour counts 0-23). False for anything else.
bool TryStrToDateTime(std::string_view text, TDateTime& result) noexcept;

// Calendar parts and boundaries; results carry no time of day.
int GetYear(TDateTime value) noexcept;
int GetMonth(TDateTime value) noexcept;
int GetDay(TDateTime value) noexcept;
int GetQuarter(TDateTime value) noexcept;
int GetWeekOfMonth(TDateTime value) noexcept;
TDateTime GetBeginYear(TDateTime value) noexcept;
TDateTime GetBeginQuarter(TDateTime value) noexcept;
TDateTime GetBeginMonth(TDateTime value) noexcept;
TDateTime GetEndYear(TDateTime value) noexcept;
TDateTime GetEndQuarter(TDateTime value) noexcept;
TDateTime GetEndMonth(TDateTime value) noexcept;

}  // namespace zb
