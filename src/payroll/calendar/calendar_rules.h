#pragma once
// Calendar rules of payroll on plain values: month steps, which scheduled check of a month
// a date is, the month of a period, and the next pay period date from a period history.

#include <cstdint>
#include <vector>

#include "classlib/stream/variant.h"
#include "classlib/util/date_utils.h"

namespace qx {

using zb::AnsiString;
using zb::TDateTime;

// Months (0 or more) after the date; the day is lowered to 30 in April, June, September and
// November and to 28 in February, leap years too. A negative count is refused
// (EAssertionFailed): the month arithmetic is only defined forwards.
TDateTime AddMonthsClamped(int32_t months, TDateTime date);

// For code "F" (first scheduled check of the month), "L" (last) and "M" (closest to the
// 15th): whether This is that check, with the next and previous scheduled dates (a
// previous 0 is day 0, 30 December 1899). True for any other code.
bool WhichCheckOfMonth(const AnsiString& code, TDateTime next, TDateTime previous,
                       TDateTime current);

// The month within a period of a one-character code: 'N' the last month, a hexadecimal
// digit its value; kind 0 quarter (cap 3), 1 half year (cap 6), 2 year (no cap), other
// kinds 1. A character that is no hexadecimal digit raises EConvertError.
int32_t MonthOfPeriod(const AnsiString& code, int32_t kind);

// One row of a company's period history: the period date (Null when unknown) and its status.
struct TPeriodHistoryRow {
  zb::Variant date;
  AnsiString status;
};
// The next period date of a frequency letter from the history (in date order); `today`
// when the history is empty, the last date is Null or the letter has no rule.
// "B", "W", "D": from the last row whose status is "N" (the first row when none is),
// Count periods on, Count being the rows from there to the end; a daily date on a
// Saturday or Sunday moves to the Monday. "M"/"Q": one/three clamped months after the last
// date; "S": one clamped month after the second-last date (the only one of a one-row history).
TDateTime NextPeriodDateFromHistory(const AnsiString& frequency,
                                    const std::vector<TPeriodHistoryRow>& history, TDateTime today);
// The default end of a period beginning on `begin`: "B" +14, "D" +1, "M" one clamped month,
// "Q" three, "S" +15, "W" +7; `today` for other letters.
TDateTime DefaultPeriodEndDate(const AnsiString& frequency, TDateTime begin, TDateTime today);

}  // namespace qx
