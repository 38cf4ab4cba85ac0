/*
 * Walks the calendar day by day and asks, for each day offered, whether a given tax agency is
 * open. WalkBusinessDays does the counting and supplies the day with its federal holiday code;
 * TAgencyDays answers from two system tables. Both public functions differ only in the direction
 * of the step.
 */
#include "dictionary/utils/business_days.h"

#include "data/utils/payroll_calendar.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"

namespace qx {

namespace {

// Only the first character counts, so "3" and "31" both pass, while Null and empty text do not.
bool PaysOnTheDate(const zb::Variant& rule) {
  if (rule.IsNull()) return false;
  const AnsiString text = rule.AsString();
  return !text.empty() && text[0] == '3';
}

// The agency's rule for a day: looked up without moving either table's current record.
class TAgencyDays {
 public:
  explicit TAgencyDays(int32_t agency) : agency_(agency) {
    TDM_SYSTEM* system = DM_SYSTEM_MISC();
    zb::CheckCondition(system != nullptr, "The dictionary is not started");
    holidays_ = system->GetSY_GL_AGENCY_HOLIDAYS();
    exceptions_ = system->GetSY_GL_AGENCY_HOLIDAY_EXPS();
    EnsureDataSetOpen(*holidays_);
    EnsureDataSetOpen(*exceptions_);
  }

  // An empty holiday code skips the first test. On a federal holiday the agency's exception must
  // allow the day, and even then its own closing list can still refuse it. Weekends are not tested
  // here.
  bool Open(zb::TDateTime day, const AnsiString& federalHoliday) {
    if (!federalHoliday.empty() &&
        !PaysOnTheDate(Rule(*exceptions_, "FEDERAL_HOLIDAY_CODE", zb::Variant(federalHoliday))))
      return false;
    // Two result columns are requested so that a found record gives an array even when its rule is
    // Null. A plain Null thus means that the agency does not list the day, which leaves it open;
    // element 1 is HOLIDAY_RULE.
    zb::Variant closing =
        holidays_->Lookup("SY_GLOBAL_AGENCY_NBR;HOLIDAY_DATE",
                          zb::VarArrayOf({zb::Variant(agency_), zb::Variant::Date(day)}),
                          "SY_GL_AGENCY_HOLIDAYS_NBR;HOLIDAY_RULE");
    return closing.IsNull() || PaysOnTheDate(closing.GetElement(1));
  }

 private:
  // The HOLIDAY_RULE of the agency's record with `field` = `value`; Null when none.
  zb::Variant Rule(TddTable& table, const char* field, const zb::Variant& value) {
    return table.Lookup(AnsiString("SY_GLOBAL_AGENCY_NBR;") + field,
                        zb::VarArrayOf({zb::Variant(agency_), value}), "HOLIDAY_RULE");
  }

  int32_t agency_;
  TddTable* holidays_ = nullptr;
  TddTable* exceptions_ = nullptr;
};

zb::TDateTime Walk(int32_t agency, int32_t count, zb::TDateTime date, int32_t step) {
  // One object serves the whole walk, so the tables are fetched and opened once, not for each day.
  TAgencyDays days(agency);
  return WalkBusinessDays(count, date, step, [&](zb::TDateTime day, const AnsiString& holiday) {
    return days.Open(day, holiday);
  });
}

}  // namespace

zb::TDateTime AddBusinessDays(int32_t agency, int32_t count, zb::TDateTime date) {
  return Walk(agency, count, date, 1);
}

zb::TDateTime SubtractBusinessDays(int32_t agency, int32_t count, zb::TDateTime date) {
  return Walk(agency, count, date, -1);
}

}  // namespace qx
