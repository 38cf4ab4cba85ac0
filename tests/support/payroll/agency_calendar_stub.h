/*
 * Answers agency calendar questions from three in-memory maps that a test fills through chained
 * Add calls. Each lookup reports by its return value whether a row exists and copies the row out
 * only then. Holidays and exceptions are keyed by agency plus day or code and do not require the
 * agency itself to have been added.
 */
#pragma once
// An agency calendar held in plain rows, for the date rules without datasets.

#include <map>
#include <utility>

#include "payroll/calendar/agency_calendar.h"

namespace qx::test {

class TAgencyCalendarStub final : public IAgencyCalendar {
 public:
  TAgencyCalendarStub& AddAgency(int32_t agency, AnsiString name, AnsiString ignoreWeekends = "Y",
                                 AnsiString filler = "") {
    // Adding the same agency again replaces its facts; the other two Add methods replace in the
    // same way.
    agencies_[agency] = TAgencyFacts{std::move(name), std::move(ignoreWeekends), std::move(filler)};
    return *this;
  }
  TAgencyCalendarStub& AddHoliday(int32_t agency, TDateTime day, AnsiString rule) {
    // The day is part of the key as given, so a lookup must pass an equal value, including any
    // time of day.
    holidays_[{agency, day}] = std::move(rule);
    return *this;
  }
  TAgencyCalendarStub& AddException(int32_t agency, AnsiString code, AnsiString rule) {
    exceptions_[{agency, std::move(code)}] = std::move(rule);
    return *this;
  }

  bool Agency(int32_t agency, TAgencyFacts& facts) const override {
    auto it = agencies_.find(agency);
    // On a miss the caller's output keeps its previous content.
    if (it == agencies_.end()) return false;
    facts = it->second;
    return true;
  }
  bool HolidayRule(int32_t agency, TDateTime day, AnsiString& rule) const override {
    auto it = holidays_.find({agency, day});
    if (it == holidays_.end()) return false;
    rule = it->second;
    return true;
  }
  bool ExceptionRule(int32_t agency, const AnsiString& code, AnsiString& rule) const override {
    auto it = exceptions_.find({agency, code});
    if (it == exceptions_.end()) return false;
    rule = it->second;
    return true;
  }

 private:
  std::map<int32_t, TAgencyFacts> agencies_;
  std::map<std::pair<int32_t, TDateTime>, AnsiString> holidays_;
  std::map<std::pair<int32_t, AnsiString>, AnsiString> exceptions_;
};

}  // namespace qx::test
