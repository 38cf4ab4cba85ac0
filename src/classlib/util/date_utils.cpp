/*
 * Converts between TDateTime, a count of days from 1899-12-30 with the time as a fraction, and
 * calendar fields, clock times and text. Nearly all work passes through a linear millisecond
 * count: ToLinearMs turns a value into it, DecodeLinear splits it into date and time of day, and
 * FromLinearMs turns it back. That detour matters for negative values, whose fraction counts
 * forward from the day, so plain addition or subtraction of doubles would go wrong there. The
 * formatter and the parser rest on the same helpers, so rounding to milliseconds is the same
 * everywhere.
 */
#include "classlib/util/date_utils.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>

#include "classlib/base/exception.h"
#include "classlib/util/text_utils.h"

namespace zb {

namespace {

constexpr int64_t kMsPerDay = 86400000;
// Days from 1970-01-01 back to 1899-12-30, the day count's origin.
constexpr int64_t kUnixDayOffset = 25569;

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) noexcept {
  // Years are counted from March, which puts the leap day at the end; January and February belong
  // to the year before.
  y -= m <= 2;
  // An era is 400 years or 146097 days, after which the calendar repeats. The adjustment makes the
  // division round down for negative years.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  // Day of the March-based year: March 1 gives 0 and January 1 gives (153 * 10 + 2) / 5 = 306.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the number of days from 0000-03-01 to 1970-01-01, so the latter gives 0.
  return era * 146097 + int64_t(doe) - 719468;
}

// The inverse of DaysFromCivil, with the same eras and March-based years.
void CivilFromDays(int64_t z, int& y, int& m, int& d) noexcept {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  // Takes out the leap days gathered so far so that a division by 365 gives the year. The last
  // term keeps the era's final day, 146096, in year 399 instead of 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // mp is 0 for March to 11 for February. January and February (10 and 11) fall in the next
  // calendar year, which the last line adds.
  const unsigned mp = (5 * doy + 2) / 153;
  d = int(doy - (153 * mp + 2) / 5 + 1);
  m = int(mp < 10 ? mp + 3 : mp - 9);
  y = int(int64_t(yoe) + era * 400 + (m <= 2));
}

// Rounds toward minus infinity where "/" rounds toward zero: -1 ms divided by a day gives -1, the
// day before, and not 0. b must not be 0.
int64_t FloorDiv(int64_t a, int64_t b) noexcept {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Day numbers beyond this many days from 1899-12-30 (about 27 million years) count as this
// one: milliseconds then fit an int64 with room for the sums and differences taken of them,
// and every year fits an int.
constexpr double kLinearDayLimit = 1e10;

// Milliseconds on a linear time line with 0 at 1899-12-30 00:00. Defined for every double:
// NaN and infinities give 0, values beyond the day limit saturate at it.
int64_t ToLinearMs(TDateTime v) noexcept {
  if (!std::isfinite(v)) return 0;
  v = std::clamp(v, -kLinearDayLimit, kLinearDayLimit);
  // The integer part names the day and the fraction always counts forward from its midnight. So
  // -1.25 is day -1 plus 0.25, or -64800000 ms: 06:00 on 1899-12-29.
  double day = std::trunc(v);
  double frac = std::fabs(v - day);
  // A fraction that rounds up to a full day carries into the next day by itself, since it is
  // simply added.
  return int64_t(day) * kMsPerDay + std::llround(frac * kMSecsPerDay);
}

TDateTime FromLinearMs(int64_t ms) noexcept {
  int64_t day = FloorDiv(ms, kMsPerDay);
  double frac = double(ms - day * kMsPerDay) / kMSecsPerDay;
  // For negative days the fraction is subtracted to restore the sign form ToLinearMs reads:
  // -64800000 ms is day -1 and 0.25, giving -1.25. Adding would give -0.75, which means 18:00 on
  // day 0.
  return day >= 0 ? double(day) + frac : double(day) - frac;
}

// msOfDay is always within 0 to 86399999, also before 1899-12-30, because the day is rounded down.
void DecodeLinear(int64_t ms, int& year, int& month, int& day, int64_t& msOfDay) noexcept {
  int64_t serial = FloorDiv(ms, kMsPerDay);
  msOfDay = ms - serial * kMsPerDay;
  CivilFromDays(serial - kUnixDayOffset, year, month, day);
}

// Does no checking; callers pass a valid date. 1970-01-01 gives 25569.
TDateTime SerialOf(int year, int month, int day) noexcept {
  return double(DaysFromCivil(year, unsigned(month), unsigned(day)) + kUnixDayOffset);
}

const char* const kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonths[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};
const char* const kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};

// These three also serve the formatter's own "ddddd", "c" and "t" codes. They must contain none of
// those codes themselves, or the recursion in AppendFormatted would not end.
constexpr std::string_view kShortDateFormat = "m/d/yyyy";
constexpr std::string_view kLongTimeFormat = "h:nn:ss AM/PM";
constexpr std::string_view kShortTimeFormat = "h:nn AM/PM";

// pos must not exceed the length of s, or the unsigned subtraction wraps.
bool StartsNoCase(std::string_view s, size_t pos, std::string_view what) {
  return s.size() - pos >= what.size() && SameText(s.substr(pos, what.size()), what);
}

// Widens but never cuts: 7 at width 2 gives "07", 123 stays "123".
AnsiString Padded(int v, int width) {
  AnsiString s = IntToStr(int32_t(v));
  if (int(s.size()) < width) s.insert(0, size_t(width) - s.size(), '0');
  return s;
}

// Walks the format once, taking quoted text, AM/PM markers and runs of one repeated letter in
// turn. It takes milliseconds instead of a TDateTime, so nested calls for the composite codes work
// on the very same rounded moment.
void AppendFormatted(AnsiString& out, std::string_view fmt, int64_t linear) {
  int year, month, day;
  int64_t msOfDay;
  DecodeLinear(linear, year, month, day, msOfDay);
  int hour = int(msOfDay / 3600000), minute = int(msOfDay / 60000 % 60),
      second = int(msOfDay / 1000 % 60), msec = int(msOfDay % 1000);
  // 1970-01-01 was a Thursday, index 4 with Sunday as 0. The extra + 7 and % 7 bring negative
  // remainders into 0 to 6: 1899-12-30 gives -1, then 6, a Saturday.
  int weekday = int(((FloorDiv(linear, kMsPerDay) - kUnixDayOffset + 4) % 7 + 7) % 7);
  const AnsiString lowerFmt = LowerCase(fmt);
  // The marker usually follows the hour, as in "h:nn AM/PM", so the whole format is searched
  // before any hour is written.
  const bool twelveHour = lowerFmt.find("am/pm") != AnsiString::npos ||
                          lowerFmt.find("a/p") != AnsiString::npos ||
                          lowerFmt.find("ampm") != AnsiString::npos;
  // Midnight and noon both show as 12; 13 becomes 1.
  const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
  // Decides whether "m" means minutes. It is set by "h", survives separators and quoted text, and
  // is cleared by d, m, y, n, s and z: in "h:m" the m is minutes, in "d/m" the month.
  bool afterHour = false;
  size_t i = 0;
  while (i < fmt.size()) {
    char c = fmt[i];
    char lc = char(std::tolower(static_cast<unsigned char>(c)));
    if (c == '"' || c == '\'') {
      size_t close = fmt.find(c, i + 1);
      // An unclosed quote makes the rest of the format literal; i then passes the end and the loop
      // stops.
      if (close == std::string_view::npos) close = fmt.size();
      out += fmt.substr(i + 1, close - i - 1);
      i = close + 1;
      continue;
    }
    // Handled before runs are counted, because a marker is a fixed word and not a repeated letter.
    // For "am/pm" and "a/p" the case of the first letter sets the case of the output; an "a" that
    // starts no marker is copied.
    if (lc == 'a') {
      if (StartsNoCase(fmt, i, "am/pm")) {
        AnsiString t = hour < 12 ? "am" : "pm";
        out += std::isupper(static_cast<unsigned char>(c)) ? UpperCase(t) : t;
        i += 5;
      } else if (StartsNoCase(fmt, i, "a/p")) {
        AnsiString t = hour < 12 ? "a" : "p";
        out += std::isupper(static_cast<unsigned char>(c)) ? UpperCase(t) : t;
        i += 3;
      } else if (StartsNoCase(fmt, i, "ampm")) {
        out += hour < 12 ? "AM" : "PM";
        i += 4;
      } else {
        out += c;
        ++i;
      }
      continue;
    }
    size_t run = 1;
    while (i + run < fmt.size() && std::tolower(static_cast<unsigned char>(fmt[i + run])) == lc)
      ++run;
    switch (lc) {
      case 'd':
        if (run == 1)
          out += IntToStr(int32_t(day));
        else if (run == 2)
          out += Padded(day, 2);
        else if (run == 3)
          out += kShortDays[weekday];
        else if (run == 4)
          out += kLongDays[weekday];
        else
          AppendFormatted(out, kShortDateFormat, linear);
        afterHour = false;
        break;
      case 'm':
        if (afterHour)
          out += run == 1 ? IntToStr(int32_t(minute)) : Padded(minute, 2);
        else if (run == 1)
          out += IntToStr(int32_t(month));
        else if (run == 2)
          out += Padded(month, 2);
        else if (run == 3)
          out += kShortMonths[month - 1];
        else
          out += kLongMonths[month - 1];
        afterHour = false;
        break;
      case 'y':
        // For 2024 one or two letters give "24", three or more give "2024".
        out += run <= 2 ? Padded(year % 100, 2) : Padded(year, 4);
        afterHour = false;
        break;
      case 'h': {
        int h = twelveHour ? hour12 : hour;
        out += run == 1 ? IntToStr(int32_t(h)) : Padded(h, 2);
        afterHour = true;
        break;
      }
      case 'n':
        out += run == 1 ? IntToStr(int32_t(minute)) : Padded(minute, 2);
        afterHour = false;
        break;
      case 's':
        out += run == 1 ? IntToStr(int32_t(second)) : Padded(second, 2);
        afterHour = false;
        break;
      case 'z':
        out += run >= 3 ? Padded(msec, 3) : IntToStr(int32_t(msec));
        afterHour = false;
        break;
      case 'c':
        AppendFormatted(out, kShortDateFormat, linear);
        // At exactly midnight the time is left out, so a value that is only a date prints as a
        // date.
        if (msOfDay != 0) {
          out += ' ';
          AppendFormatted(out, kLongTimeFormat, linear);
        }
        break;
      case 't':
        AppendFormatted(out, run == 1 ? kShortTimeFormat : kLongTimeFormat, linear);
        break;
      default:
        out.append(run, c);
        break;
    }
    i += run;
  }
}

}  // namespace

// Century years are leap years only when divisible by 400: 2000 is one, 1900 is not.
bool IsLeapYear(int year) noexcept { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) noexcept {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A month outside 1 to 12 gives 0, and the table is not touched.
  if (month < 1 || month > 12) return 0;
  return kDays[month - 1] + (month == 2 && IsLeapYear(year));
}

// Both bounds are exclusive. 0001-01-01 is day -693593 and its later hours run down toward
// -693594, while 2958466 is the midnight that ends 9999-12-31.
bool IsDateTimeInRange(TDateTime value) noexcept {
  // The day numbers of 0001-01-01 and 9999-12-31; a negative value's day is its integer part.
  return std::isfinite(value) && value > -693594.0 && value < 2958466.0;
}

// result is written only on success. The month is checked before DaysInMonth is asked about it.
bool TryEncodeDate(int year, int month, int day, TDateTime& result) noexcept {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month))
    return false;
  result = SerialOf(year, month, day);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime r;
  if (!TryEncodeDate(year, month, day, r)) throw EConvertError("Invalid argument to date encode");
  return r;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 ||
      msec > 999)
    throw EConvertError("Invalid argument to time encode");
  // The result is a fraction below 1 that can be added to a day number of 0 or more; 18:00 gives
  // 0.75.
  return double(((hour * 60 + minute) * 60 + second) * 1000 + msec) / kMSecsPerDay;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) noexcept {
  int64_t ms;
  DecodeLinear(ToLinearMs(value), year, month, day, ms);
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) noexcept {
  int y, m, d;
  int64_t ms;
  DecodeLinear(ToLinearMs(value), y, m, d, ms);
  hour = int(ms / 3600000);
  minute = int(ms / 60000 % 60);
  second = int(ms / 1000 % 60);
  msec = int(ms % 1000);
}

// Rounds to milliseconds before taking the day, so it names the same day as DecodeDate even for a
// value a hair before midnight.
TDateTime DateOf(TDateTime value) noexcept {
  return double(FloorDiv(ToLinearMs(value), kMsPerDay));
}

// Never negative, also for negative values: -1.25 gives 0.25.
TDateTime TimeOf(TDateTime value) noexcept {
  int64_t ms = ToLinearMs(value);
  return double(ms - FloorDiv(ms, kMsPerDay) * kMsPerDay) / kMSecsPerDay;
}

TDateTime DateTimeFromTimePoint(std::chrono::system_clock::time_point tp) noexcept {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(tp.time_since_epoch()).count();
  // Rounded down so that the milliseconds left over are never negative: 1 ms before 1970 is second
  // -1 plus 999 ms.
  time_t secs = time_t(FloorDiv(ms, 1000));
  // The local calendar fields of the last second asked for on this thread: the time-zone
  // conversion (a lock and a table search in the C library) runs once a second at most.
  thread_local time_t cachedSecs = 0;
  thread_local tm cached{};
  thread_local bool valid = false;
  // The flag is needed because second 0 is a real moment and equals the initial cachedSecs.
  if (!valid || cachedSecs != secs) {
    localtime_r(&secs, &cached);
    cachedSecs = secs;
    valid = true;
  }
  const tm& local = cached;
  // The cached fields hold whole seconds, so the milliseconds of this call are added here.
  int64_t msOfDay = ((int64_t(local.tm_hour) * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 +
                    (ms - int64_t(secs) * 1000);
  int64_t serial =
      DaysFromCivil(local.tm_year + 1900, unsigned(local.tm_mon + 1), unsigned(local.tm_mday)) +
      kUnixDayOffset;
  return FromLinearMs(serial * kMsPerDay + msOfDay);
}

std::chrono::system_clock::time_point DateTimeToTimePoint(TDateTime value) noexcept {
  int year, month, day;
  int64_t ms;
  DecodeLinear(ToLinearMs(value), year, month, day, ms);
  tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = int(ms / 3600000);
  local.tm_min = int(ms / 60000 % 60);
  local.tm_sec = int(ms / 1000 % 60);
  // A negative value has mktime work out for itself whether daylight saving time applies.
  local.tm_isdst = -1;
  time_t secs = mktime(&local);
  // struct tm has no field for milliseconds, so they are added after the conversion.
  return std::chrono::system_clock::from_time_t(secs) + std::chrono::milliseconds(ms % 1000);
}

TDateTime Now() noexcept { return DateTimeFromTimePoint(std::chrono::system_clock::now()); }

TDateTime Date() noexcept { return DateOf(Now()); }

int64_t MilliSecondsBetween(TDateTime a, TDateTime b) noexcept {
  // ToLinearMs limits both operands to about 8.6e17, so their difference fits an int64.
  int64_t d = ToLinearMs(a) - ToLinearMs(b);
  return d < 0 ? -d : d;
}

int64_t MinutesBetween(TDateTime a, TDateTime b) noexcept {
  // Counts completed minutes only: 119999 ms gives 1.
  return MilliSecondsBetween(a, b) / 60000;
}

TDateTime IncMilliSecond(TDateTime value, int64_t msecs) noexcept {
  // Twice the limit is enough for a step to reach from one end of the range to the other.
  const int64_t limit = int64_t(kLinearDayLimit) * kMsPerDay;
  msecs = std::clamp(msecs, -2 * limit, 2 * limit);  // the sum stays within int64
  return FromLinearMs(ToLinearMs(value) + msecs);
}

TDateTime IncMonth(TDateTime value, int months) {
  int year, month, day;
  int64_t ms;
  DecodeLinear(ToLinearMs(value), year, month, day, ms);
  // Counts months from year 0, so steps over a year's end need no special case. January 2024 plus
  // 1 is 24289, giving year 2024 and month 2; minus 1 is 24287, giving December 2023.
  int64_t index = int64_t(year) * 12 + (month - 1) + months;
  int newYear = int(FloorDiv(index, 12));
  int newMonth = int(index - int64_t(newYear) * 12) + 1;
  if (newYear < 1 || newYear > 9999) throw EConvertError("Invalid argument to date encode");
  // A day the new month lacks becomes its last one: January 31, 2024 plus one month gives February
  // 29. The time of day is kept.
  int newDay = std::min(day, DaysInMonth(newYear, newMonth));
  return FromLinearMs(int64_t(SerialOf(newYear, newMonth, newDay)) * kMsPerDay + ms);
}

AnsiString FormatDateTime(std::string_view format, TDateTime value) {
  AnsiString out;
  AppendFormatted(out, format, ToLinearMs(value));
  return out;
}

AnsiString DateTimeToStr(TDateTime value) { return FormatDateTime("c", value); }

AnsiString DateToStr(TDateTime value) { return FormatDateTime(kShortDateFormat, value); }

AnsiString TimeToStr(TDateTime value) { return FormatDateTime(kLongTimeFormat, value); }

// Accepts month/day/year, optionally followed by hour:minute, seconds and AM or PM, with blanks
// around the parts. result is written only at the very end, so a refused text leaves it unchanged.
bool TryStrToDateTime(std::string_view text, TDateTime& result) noexcept {
  size_t pos = 0;
  auto skipBlanks = [&] {
    while (pos < text.size() && text[pos] == ' ') ++pos;
  };
  // Reads at most maxDigits digits, which also keeps value from overflowing, and fails if there is
  // none. Further digits stay in the text and make the next step fail where a separator is due.
  auto number = [&](int maxDigits, int& value) {
    size_t start = pos;
    value = 0;
    while (pos < text.size() && pos - start < size_t(maxDigits) && text[pos] >= '0' &&
           text[pos] <= '9')
      value = value * 10 + (text[pos++] - '0');
    return pos > start;
  };
  auto expect = [&](char c) {
    if (pos < text.size() && text[pos] == c) return ++pos, true;
    return false;
  };
  int month, day, year, hour = 0, minute = 0, second = 0;
  skipBlanks();
  // Years are taken as written, without adding a century: "1/2/24" means the year 24.
  if (!number(2, month) || !expect('/') || !number(2, day) || !expect('/') || !number(4, year))
    return false;
  TDateTime date;
  if (!TryEncodeDate(year, month, day, date)) return false;
  skipBlanks();
  if (pos < text.size()) {
    if (!number(2, hour) || !expect(':') || !number(2, minute)) return false;
    // Seconds may be missing, but a second colon must be followed by digits.
    if (expect(':') && !number(2, second)) return false;
    skipBlanks();
    if (pos < text.size()) {
      std::string_view ampm = text.substr(pos, 2);
      bool pm = SameText(ampm, "PM");
      if (!pm && !SameText(ampm, "AM")) return false;
      if (hour < 1 || hour > 12) return false;
      // hour % 12 turns 12 into 0 first, so 12 AM gives 0, 12 PM gives 12 and 1 PM gives 13.
      hour = hour % 12 + (pm ? 12 : 0);
      pos += 2;
      skipBlanks();
    }
    // Text left over after the last part refuses the whole input. The hour limit matters for times
    // without AM or PM.
    if (pos != text.size() || hour > 23 || minute > 59 || second > 59) return false;
  }
  // Date and time are joined in milliseconds because adding a fraction to a negative date would be
  // wrong: 12/29/1899 6:00 must give -1.25.
  result = FromLinearMs(int64_t(date) * kMsPerDay +
                        ((hour * 60 + minute) * 60 + second) * int64_t(1000));
  return true;
}

int GetYear(TDateTime value) noexcept {
  int y, m, d;
  DecodeDate(value, y, m, d);
  return y;
}

int GetMonth(TDateTime value) noexcept {
  int y, m, d;
  DecodeDate(value, y, m, d);
  return m;
}

int GetDay(TDateTime value) noexcept {
  int y, m, d;
  DecodeDate(value, y, m, d);
  return d;
}

// May gives (5 - 1) / 3 + 1 = 2.
int GetQuarter(TDateTime value) noexcept { return (GetMonth(value) - 1) / 3 + 1; }

// Weeks are counted from the 1st whatever its weekday: days 1 to 7 are week 1, and day 29 starts
// week 5.
int GetWeekOfMonth(TDateTime value) noexcept { return (GetDay(value) - 1) / 7 + 1; }

TDateTime GetBeginYear(TDateTime value) noexcept { return SerialOf(GetYear(value), 1, 1); }

TDateTime GetBeginQuarter(TDateTime value) noexcept {
  // Quarter 2 starts in month (2 - 1) * 3 + 1 = 4.
  return SerialOf(GetYear(value), (GetQuarter(value) - 1) * 3 + 1, 1);
}

TDateTime GetBeginMonth(TDateTime value) noexcept {
  return SerialOf(GetYear(value), GetMonth(value), 1);
}

// This and the two functions below return midnight at the start of the last day, so later times on
// that day compare greater than the result.
TDateTime GetEndYear(TDateTime value) noexcept { return SerialOf(GetYear(value), 12, 31); }

TDateTime GetEndQuarter(TDateTime value) noexcept {
  int y = GetYear(value), lastMonth = GetQuarter(value) * 3;
  return SerialOf(y, lastMonth, DaysInMonth(y, lastMonth));
}

// The year is passed along so that February ends on the 29th in leap years.
TDateTime GetEndMonth(TDateTime value) noexcept {
  int y = GetYear(value), m = GetMonth(value);
  return SerialOf(y, m, DaysInMonth(y, m));
}

}  // namespace zb
