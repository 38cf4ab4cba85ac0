#pragma once
// The payroll calendar: the ten federal holidays (with the weekend shift), weekends, ages,
// and the business-day walk of a tax agency.
//
// Dates are TDateTime values (days since 30 December 1899). Holiday codes are the one-
// character codes of FEDERAL_HOLIDAY_CODE: "1" New Years Day, "2" Washington's Birthday,
// "3" Birthday of M.L. King, Jr., "4" Independence Day, "5" Memorial Day, "6" Columbus Day,
// "7" Thanksgiving Day, "8" Christmas Day, "9" Veterans Day, "A" Labor Day. A computed date
// on a Saturday is observed on the Friday before, one on a Sunday on the Monday after.
// Nothing here keeps state.

#include <cstdint>
#include <functional>

#include "classlib/base/exception.h"
#include "classlib/util/date_utils.h"

namespace qx {

using zb::AnsiString;
using zb::TDateTime;

// The observed date of holiday `code` (its first character) in `year`; 0 for an unknown
// code.
TDateTime GetFederalHolidayDate(int32_t year, const AnsiString& code);
// True when `date` equals one of the observed holidays of its own calendar year (compared
// in the order 1, 2, 3, 4, 5, 9, 6, 7, 8, A); `code` receives the holiday's code. A date
// with a time of day matches none.
bool CheckFederalHoliday(TDateTime date, AnsiString& code);
// Saturday or Sunday.
bool WeekendDay(TDateTime date);
// Calendar years: year of `date` minus year of `birthDate`. Otherwise the days between
// them read as a date value, whose year minus 1900 is the answer.
int32_t AgeInYears(bool calendarYears, TDateTime date, TDateTime birthDate);

// The business-day walk behind AddBusinessDays/SubtractBusinessDays, on the day part of
// `date` (a time of day is dropped, as trunc does). `open` tells whether a day that is
// neither a weekend day nor closed by the caller's rules is a business day; it receives
// the day and the federal holiday code of that day (empty when none). Count <= 0 gives the
// first business day on (forwards) or before (backwards) the day itself, count n the n-th
// one after (before) it.
using TBusinessDayRule = std::function<bool(TDateTime day, const AnsiString& holidayCode)>;
TDateTime WalkBusinessDays(int32_t count, TDateTime date, int32_t step,
                           const TBusinessDayRule& open);

}  // namespace qx
