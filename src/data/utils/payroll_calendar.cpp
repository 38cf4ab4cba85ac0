/*
 * Computes holiday dates by rule and counts business days with them. GetFederalHolidayDate takes a
 * fixed date or searches a month for a weekday, then applies the weekend shift;
 * CheckFederalHoliday tries the codes in turn for the date's year. WalkBusinessDays puts each day
 * through the weekend test, the holiday lookup and the caller's rule.
 */
#include "data/utils/payroll_calendar.h"

#include <cmath>

namespace qx {

namespace {

// ISO weekday of a day number: 1 Monday .. 7 Sunday (day 0, 30 December 1899, is a
// Saturday).
int IsoWeekday(int64_t day) {
  // Day 0 gives 5 and so weekday 6, Saturday; day 2 gives 0 and so weekday 1, Monday.
  int64_t r = (day + 5) % 7;
  // The remainder keeps the sign of a negative day: day -6 gives -1, becomes 6 and ends as 7,
  // Sunday.
  if (r < 0) r += 7;
  return int(r) + 1;
}

int64_t DayNumber(TDateTime date) { return int64_t(std::trunc(date)); }

// The n-th day with `weekday` in the days from..to (n = -1: the last one); 0 when there is
// none.
TDateTime NthWeekday(int weekday, int n, int64_t from, int64_t to) {
  int64_t found = 0;
  int seen = 0;
  for (int64_t d = from; d <= to; ++d) {
    if (IsoWeekday(d) != weekday) continue;
    ++seen;
    found = d;
    if (seen == n) return TDateTime(d);
  }
  // With n = -1 the count never equals n, so the loop runs to the end and the last match is left
  // in `found`.
  return n == -1 ? TDateTime(found) : 0;
}

TDateTime InMonth(int year, int month, int weekday, int n) {
  const int64_t first = DayNumber(zb::EncodeDate(year, month, 1));
  // Both ends are included, hence the -1. In November 2024 the Thursdays are 7, 14, 21 and 28, so
  // n = 4 gives the 28th.
  return NthWeekday(weekday, n, first, first + zb::DaysInMonth(year, month) - 1);
}

TDateTime ShiftWeekend(TDateTime date) {
  switch (IsoWeekday(DayNumber(date))) {
    case 6:
      // 4 July 2026 is a Saturday and moves to Friday, 3 July.
      return date - 1;
    case 7:
      return date + 1;
    default:
      return date;
  }
}

constexpr char kMonday = 1, kThursday = 4;
constexpr char kCheckOrder[] = "123459678A";

}  // namespace

TDateTime GetFederalHolidayDate(int32_t year, const AnsiString& code) {
  if (code.empty()) return 0;
  TDateTime date;
  switch (code[0]) {
    case '1':
      date = zb::EncodeDate(year, 1, 1);
      break;
    case '2':
      date = InMonth(year, 2, kMonday, 3);
      break;
    case '3':
      date = InMonth(year, 1, kMonday, 3);
      break;
    case '4':
      date = zb::EncodeDate(year, 7, 4);
      break;
    case '5':
      date = InMonth(year, 5, kMonday, -1);
      break;
    case '6':
      date = InMonth(year, 10, kMonday, 2);
      break;
    case '7':
      date = InMonth(year, 11, kThursday, 4);
      break;
    case '8':
      date = zb::EncodeDate(year, 12, 25);
      break;
    case '9':
      date = zb::EncodeDate(year, 11, 11);
      break;
    case 'A':
      date = InMonth(year, 9, kMonday, 1);
      break;
    default:
      return 0;
  }
  return ShiftWeekend(date);
}

bool CheckFederalHoliday(TDateTime date, AnsiString& code) {
  const int year = zb::GetYear(date);
  for (const char* c = kCheckOrder; *c; ++c) {
    AnsiString candidate(1, *c);
    if (GetFederalHolidayDate(year, candidate) == date) {
      code = candidate;
      return true;
    }
  }
  // Without a match `code` keeps what the caller had in it.
  return false;
}

bool WeekendDay(TDateTime date) { return IsoWeekday(DayNumber(date)) >= 6; }

int32_t AgeInYears(bool calendarYears, TDateTime date, TDateTime birthDate) {
  if (calendarYears) return zb::GetYear(date) - zb::GetYear(birthDate);
  return zb::GetYear(date - birthDate) - 1900;
}

TDateTime WalkBusinessDays(int32_t count, TDateTime date, int32_t step,
                           const TBusinessDayRule& open) {
  // A positive count starts one step away, so the given day itself is not counted.
  TDateTime day = std::trunc(date) + (count > 0 ? step : 0);
  for (int32_t running = 1;; day += step) {
    if (WeekendDay(day)) continue;
    AnsiString code;
    if (!CheckFederalHoliday(day, code)) code.clear();
    if (!open(day, code)) continue;
    // From a Friday with count 1 and step 1 the walk starts on Saturday, skips the weekend and
    // returns Monday if `open` accepts it. The loop has no other exit, so `step` must not be 0 and
    // `open` must accept some day in its direction.
    if (running >= count) return day;
    ++running;
  }
}

}  // namespace qx
