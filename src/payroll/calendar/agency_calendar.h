#pragma once
// Days of a tax agency on plain values: its weekend days and the direction off them, its own
// holiday rows and its rows for the federal holidays. The rules read the agency through the
// small IAgencyCalendar interface, so that they can be checked without datasets; the
// adapter over the shared system tables is TSystemAgencyCalendar.
//
// HOLIDAY_RULE: '1' pay the day before (move back), '2' pay the day after (move forward),
// '3' pay on the date. Agencies 0 and 98 never move a date.

#include <cstdint>

#include "classlib/util/date_utils.h"

namespace qx {

using zb::AnsiString;
using zb::TDateTime;

// A SY_GLOBAL_AGENCY row as the rules read it.
struct TAgencyFacts {
  AnsiString name;            // AGENCY_NAME
  AnsiString ignoreWeekends;  // IGNORE_WEEKENDS: "N" none, "S" Sunday, else Sat and Sun
  AnsiString filler;          // FILLER: third character '1' moves back off a weekend day
};

class IAgencyCalendar {
 public:
  virtual ~IAgencyCalendar() = default;
  // False when the agency has no SY_GLOBAL_AGENCY row.
  virtual bool Agency(int32_t agency, TAgencyFacts& facts) const = 0;
  // The HOLIDAY_RULE of the agency's holiday row on the day; false when it has none.
  virtual bool HolidayRule(int32_t agency, TDateTime day, AnsiString& rule) const = 0;
  // The HOLIDAY_RULE of the agency's row for a federal holiday code; false when none.
  virtual bool ExceptionRule(int32_t agency, const AnsiString& code, AnsiString& rule) const = 0;
};

// True when the day is a weekend day of the agency (Monday 1 .. Sunday 7 numbering).
bool AgencyWeekendDay(const TAgencyFacts& facts, TDateTime day);

// Moves the date off the agency's holidays, weekend days and closed federal holidays.
// EInconsistentData (help context 1000002) when a move returns to a date already moved to;
// EAssertionFailed for a rule other than '1', '2', '3' or an agency without a row.
TDateTime AdjustForAgencyHolidaysOn(const IAgencyCalendar& calendar, int32_t agency,
                                    TDateTime date);

// Business days of an agency: no Saturday or Sunday, no federal holiday unless the agency's
// row for it has rule '3', no holiday row of the agency unless its rule is '3'.
// Count <= 0: the day itself when it is a business day, else the next one; n: the n-th after.
TDateTime AddBusinessDaysOn(const IAgencyCalendar& calendar, int32_t agency, int32_t count,
                            TDateTime date);
TDateTime SubtractBusinessDaysOn(const IAgencyCalendar& calendar, int32_t agency, int32_t count,
                                 TDateTime date);
// The later of AddBusinessDaysOn(agency, count, date) and notBefore.
TDateTime AddBusinessDaysNotBeforeOn(const IAgencyCalendar& calendar, int32_t agency, int32_t count,
                                     TDateTime notBefore, TDateTime date);

// The calendar of the calling context's system tables (SY_GLOBAL_AGENCY,
// SY_GL_AGENCY_HOLIDAYS, SY_GL_AGENCY_HOLIDAY_EXPS), opened in full when closed; lookups
// leave the tables' current records where they are.
class TSystemAgencyCalendar final : public IAgencyCalendar {
 public:
  TSystemAgencyCalendar();
  bool Agency(int32_t agency, TAgencyFacts& facts) const override;
  bool HolidayRule(int32_t agency, TDateTime day, AnsiString& rule) const override;
  bool ExceptionRule(int32_t agency, const AnsiString& code, AnsiString& rule) const override;
};

}  // namespace qx
