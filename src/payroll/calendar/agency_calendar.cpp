/*
 * Moves dates off the days on which an agency is closed and counts business days for it. The two
 * jobs use different rules: the adjustment repeats single steps chosen by AgencyStepOff, which
 * honours the agency's own weekend setting, while the counting hands a day filter to
 * WalkBusinessDays and does not read that setting. Both see the agency through IAgencyCalendar.
 * The adapter at the end answers those questions with lookups in three system tables, which its
 * constructor opens first.
 */
#include "payroll/calendar/agency_calendar.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "classlib/runtime/qx_exceptions.h"
#include "data/utils/payroll_calendar.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"

namespace qx {

namespace {

// Monday 1 .. Sunday 7 (day 0, 30 December 1899, was a Saturday).
int AgencyIsoWeekday(TDateTime day) {
  // The floor drops the time of day. Day 2, 1 January 1900, gives (2 + 5) % 7 = 0 and so Monday 1.
  // For days before -5 the remainder is negative and is lifted by 7: day -6 gives -1, then 6, so
  // Sunday 7.
  int64_t r = (int64_t(std::floor(day)) + 5) % 7;
  if (r < 0) r += 7;
  return int(r) + 1;
}

// The move a holiday rule asks for: -1, +1, or 0 for "pay on the date".
int HolidayRuleStep(const AnsiString& rule) {
  // Only the first character counts. An empty rule becomes '\0' and fails the assertion like an
  // unknown one.
  const char c = rule.empty() ? '\0' : rule[0];
  zb::ZbAssert(c == '1' || c == '2' || c == '3', "Unknown agency holiday rule '" + rule + "'");
  return c == '1' ? -1 : c == '2' ? 1 : 0;
}

// Unlike HolidayRuleStep this accepts an empty or unknown rule and treats the day as closed.
bool RuleKeepsOpen(const AnsiString& rule) { return !rule.empty() && rule[0] == '3'; }

TAgencyFacts RequireAgency(const IAgencyCalendar& calendar, int32_t agency) {
  TAgencyFacts facts;
  zb::ZbAssert(calendar.Agency(agency, facts),
               "Global agency #" + std::to_string(agency) + " is not found");
  return facts;
}

// The step off `date` for the agency, 0 when the date stays.
int AgencyStepOff(const IAgencyCalendar& calendar, int32_t agency, TDateTime date) {
  AnsiString rule;
  // The agency's own holiday row decides before weekends and federal holidays, so a row with rule
  // '3' keeps the date even on a Saturday.
  if (calendar.HolidayRule(agency, date, rule)) return HolidayRuleStep(rule);
  const TAgencyFacts facts = RequireAgency(calendar, agency);
  if (AgencyWeekendDay(facts, date))
    return facts.filler.size() >= 3 && facts.filler[2] == '1' ? -1 : 1;
  AnsiString code;
  if (!CheckFederalHoliday(date, code)) return 0;
  // A federal holiday without a row for this agency moves the date one day forward.
  if (calendar.ExceptionRule(agency, code, rule)) return HolidayRuleStep(rule);
  return 1;
}

TDateTime WalkAgencyDays(const IAgencyCalendar& calendar, int32_t agency, int32_t count,
                         TDateTime date, int32_t step) {
  // The filter returns false for a closed day. A federal holiday needs a rule '3' row to pass, and
  // the day must then also pass the agency's own holiday row, so a '3' in one table does not
  // override a '1' in the other.
  return WalkBusinessDays(count, date, step, [&](TDateTime day, const AnsiString& holiday) {
    AnsiString rule;
    if (!holiday.empty() && !(calendar.ExceptionRule(agency, holiday, rule) && RuleKeepsOpen(rule)))
      return false;
    return !calendar.HolidayRule(agency, day, rule) || RuleKeepsOpen(rule);
  });
}

}  // namespace

bool AgencyWeekendDay(const TAgencyFacts& facts, TDateTime day) {
  const int weekday = AgencyIsoWeekday(day);
  // An empty setting falls through to the last return, so Saturday and Sunday are both weekend
  // days.
  const char kind = facts.ignoreWeekends.empty() ? '\0' : facts.ignoreWeekends[0];
  if (kind == 'N') return false;
  if (kind == 'S') return weekday == 7;
  return weekday >= 6;
}

TDateTime AdjustForAgencyHolidaysOn(const IAgencyCalendar& calendar, int32_t agency,
                                    TDateTime date) {
  // Leaving here spares these two numbers the agency lookup, which fails when there is no row.
  if (agency == 0 || agency == 98) return date;
  // Holds the dates reached, not the starting date. If Saturday moves back and Friday's rule moves
  // forward, a start on Saturday goes to Friday, Saturday and Friday again, and the second Friday
  // ends the loop with the exception.
  std::vector<TDateTime> movedTo;
  for (;;) {
    const int step = AgencyStepOff(calendar, agency, date);
    if (step == 0) return date;
    date += step;
    if (std::find(movedTo.begin(), movedTo.end(), date) != movedTo.end()) {
      const TAgencyFacts facts = RequireAgency(calendar, agency);
      throw EInconsistentData("Agency " + facts.name +
                                  "\rPermanent loop detected during checking " +
                                  zb::DateToStr(date) + " for holidays.",
                              1000002);
    }
    movedTo.push_back(date);
  }
}

TDateTime AddBusinessDaysOn(const IAgencyCalendar& calendar, int32_t agency, int32_t count,
                            TDateTime date) {
  return WalkAgencyDays(calendar, agency, count, date, 1);
}

TDateTime SubtractBusinessDaysOn(const IAgencyCalendar& calendar, int32_t agency, int32_t count,
                                 TDateTime date) {
  return WalkAgencyDays(calendar, agency, count, date, -1);
}

TDateTime AddBusinessDaysNotBeforeOn(const IAgencyCalendar& calendar, int32_t agency, int32_t count,
                                     TDateTime notBefore, TDateTime date) {
  // notBefore is returned as given when it is later, even if it is a closed day for the agency.
  return std::max(AddBusinessDaysOn(calendar, agency, count, date), notBefore);
}

TSystemAgencyCalendar::TSystemAgencyCalendar() {
  TDM_SYSTEM* system = DM_SYSTEM_MISC();
  // The check must come before the tables are fetched through the pointer. The lookup methods rely
  // on the tables opened here.
  zb::CheckCondition(system != nullptr, "The dictionary is not started");
  EnsureDataSetOpen(*system->GetSY_GLOBAL_AGENCY());
  EnsureDataSetOpen(*system->GetSY_GL_AGENCY_HOLIDAYS());
  EnsureDataSetOpen(*system->GetSY_GL_AGENCY_HOLIDAY_EXPS());
}

bool TSystemAgencyCalendar::Agency(int32_t agency, TAgencyFacts& facts) const {
  // A lookup of several fields gives an array in the order of the field list: element 0 is the
  // key, the facts start at 1. Without a row the result is Null and facts stays untouched.
  const zb::Variant row = DM_SYSTEM_MISC()->GetSY_GLOBAL_AGENCY()->Lookup(
      "SY_GLOBAL_AGENCY_NBR", zb::Variant(agency),
      "SY_GLOBAL_AGENCY_NBR;AGENCY_NAME;IGNORE_WEEKENDS;FILLER");
  if (row.IsNull()) return false;
  facts.name = zb::VarToStr(row.GetElement(1));
  facts.ignoreWeekends = zb::VarToStr(row.GetElement(2));
  facts.filler = zb::VarToStr(row.GetElement(3));
  return true;
}

bool TSystemAgencyCalendar::HolidayRule(int32_t agency, TDateTime day, AnsiString& rule) const {
  // The holiday is matched by whole day, so the time of day is cut off the key.
  const zb::Variant row = DM_SYSTEM_MISC()->GetSY_GL_AGENCY_HOLIDAYS()->Lookup(
      "SY_GLOBAL_AGENCY_NBR;HOLIDAY_DATE",
      zb::VarArrayOf({zb::Variant(agency), zb::Variant::Date(std::floor(day))}),
      "SY_GL_AGENCY_HOLIDAYS_NBR;HOLIDAY_RULE");
  if (row.IsNull()) return false;
  rule = zb::VarToStr(row.GetElement(1));
  return true;
}

bool TSystemAgencyCalendar::ExceptionRule(int32_t agency, const AnsiString& code,
                                          AnsiString& rule) const {
  const zb::Variant row = DM_SYSTEM_MISC()->GetSY_GL_AGENCY_HOLIDAY_EXPS()->Lookup(
      "SY_GLOBAL_AGENCY_NBR;FEDERAL_HOLIDAY_CODE",
      zb::VarArrayOf({zb::Variant(agency), zb::Variant(code)}),
      "SY_GL_AGENCY_HOLIDAY_EXPS_NBR;HOLIDAY_RULE");
  if (row.IsNull()) return false;
  rule = zb::VarToStr(row.GetElement(1));
  return true;
}

}  // namespace qx
