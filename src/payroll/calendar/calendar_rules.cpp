/*
 * Works out payroll dates from plain values, without reading tables, the clock or shared state;
 * the caller passes in today and the history. The period functions pick a rule by the first letter
 * of the frequency, and their monthly and quarterly rules go through AddMonthsClamped. Codes and
 * frequencies are read by their first character, with '\0' standing for an empty text.
 */
#include "payroll/calendar/calendar_rules.h"

#include <cmath>
#include <cstdlib>

#include "classlib/base/exception.h"

namespace qx {

namespace {

char FirstLetterOf(const AnsiString& text) { return text.empty() ? '\0' : text[0]; }

int CalendarMonthOf(TDateTime date) {
  int y = 0, m = 0, d = 0;
  zb::DecodeDate(date, y, m, d);
  return m;
}

int CalendarDayOf(TDateTime date) {
  int y = 0, m = 0, d = 0;
  zb::DecodeDate(date, y, m, d);
  return d;
}

// Monday 1 .. Sunday 7 of a day number.
int PeriodIsoWeekday(TDateTime day) {
  int64_t r = (int64_t(std::floor(day)) + 5) % 7;
  if (r < 0) r += 7;
  return int(r) + 1;
}

}  // namespace

TDateTime AddMonthsClamped(int32_t months, TDateTime date) {
  zb::ZbAssert(months >= 0, "AddMonthsClamped takes no negative month count");
  int year = 0, month = 0, day = 0;
  zb::DecodeDate(date, year, month, day);
  // Counting months from 0 lets division carry the years. 30 November plus 3 gives 10 + 3 = 13:
  // one year on, month 13 % 12 + 1 = 2, and the day is lowered to 28.
  const int32_t m = month - 1 + months;
  year += m / 12;
  month = m % 12 + 1;
  // The limit applies to zero months too, so 29 February plus 0 becomes 28 February.
  if (month == 2 && day > 28) day = 28;
  if ((month == 4 || month == 6 || month == 9 || month == 11) && day > 30) day = 30;
  return zb::EncodeDate(year, month, day);
}

bool WhichCheckOfMonth(const AnsiString& code, TDateTime next, TDateTime previous,
                       TDateTime current) {
  switch (FirstLetterOf(code)) {
    case 'F':
      return previous == 0 || CalendarMonthOf(previous) != CalendarMonthOf(current);
    case 'L':
      return CalendarMonthOf(next) != CalendarMonthOf(current);
    case 'M': {
      const int dThis = std::abs(CalendarDayOf(current) - 15);
      const int dNext = std::abs(CalendarDayOf(next) - 15);
      const int dPrev = std::abs(CalendarDayOf(previous) - 15);
      // The test is strict towards the next date and not towards the previous one, so the later of
      // two equally close dates wins: of the 8th and the 22nd, both 7 days off, it is the 22nd.
      if (dThis < dNext && dThis <= dPrev) return true;
      // With 8 February, 22 February and 8 March all 7 days off, the strict test would leave
      // February without a middle check. This tie goes to 22 February.
      return dThis == dNext && CalendarMonthOf(current) == 2 && CalendarMonthOf(next) == 3 &&
             dThis <= dPrev;
    }
    default:
      return true;
  }
}

int32_t MonthOfPeriod(const AnsiString& code, int32_t kind) {
  const int32_t last = kind == 0 ? 3 : kind == 1 ? 6 : kind == 2 ? 12 : 0;
  // Other kinds return before the code is read, so a bad code raises no error for them.
  if (last == 0) return 1;
  const char c = FirstLetterOf(code);
  if (c == 'N') return last;
  int32_t value = 0;
  if (c >= '0' && c <= '9')
    value = c - '0';
  else if (c >= 'A' && c <= 'F')
    value = c - 'A' + 10;
  else if (c >= 'a' && c <= 'f')
    value = c - 'a' + 10;
  else
    throw zb::EConvertError("'" + code + "' is not a valid integer value");
  // 'A' is 10: a quarter caps it to 3, a half year to 6, and a year keeps it. '0' stays 0, as
  // there is no lower limit.
  return kind == 2 ? value : std::min(value, last);
}

TDateTime NextPeriodDateFromHistory(const AnsiString& frequency,
                                    const std::vector<TPeriodHistoryRow>& history,
                                    TDateTime today) {
  if (history.empty() || zb::VarIsClear(history.back().date)) return today;
  const TDateTime lastDate = history.back().date.AsDouble();
  const char letter = FirstLetterOf(frequency);
  switch (letter) {
    case 'B':
    case 'W':
    case 'D': {
      size_t row = history.size() - 1;
      int32_t count = 1;
      // Counts back to the latest "N" row, or to the first row whatever its status. If the first
      // of three weekly rows is the latest "N", count is 3 and the result is its date plus 21
      // days.
      while (history[row].status != "N" && row > 0) {
        --row;
        ++count;
      }
      if (zb::VarIsClear(history[row].date)) return today;
      const int32_t days = letter == 'B' ? 14 : letter == 'W' ? 7 : 1;
      TDateTime result = history[row].date.AsDouble() + count * days;
      if (letter == 'D') {
        // The weekday is taken once, before either shift, so at most one of them applies.
        const int weekday = PeriodIsoWeekday(result);
        if (weekday == 6) result += 2;
        if (weekday == 7) result += 1;
      }
      return result;
    }
    case 'M':
      return AddMonthsClamped(1, lastDate);
    case 'Q':
      return AddMonthsClamped(3, lastDate);
    case 'S': {
      // The row before the last; a history of one row has only that one.
      const TPeriodHistoryRow& previous = history[history.size() >= 2 ? history.size() - 2 : 0];
      // The check at the top covered the last row alone, so this one needs its own. With 15 and 31
      // January as history the result is 15 February; once that is added, 31 January leads to 28
      // February.
      if (zb::VarIsClear(previous.date)) return today;
      return AddMonthsClamped(1, previous.date.AsDouble());
    }
    default:
      return today;
  }
}

TDateTime DefaultPeriodEndDate(const AnsiString& frequency, TDateTime begin, TDateTime today) {
  switch (FirstLetterOf(frequency)) {
    case 'B':
      return begin + 14;
    case 'D':
      return begin + 1;
    case 'M':
      return AddMonthsClamped(1, begin);
    case 'Q':
      return AddMonthsClamped(3, begin);
    case 'S':
      return begin + 15;
    case 'W':
      return begin + 7;
    default:
      return today;
  }
}

}  // namespace qx
