// Agency days, bureau holidays, the company calendar's next dates and small lookups of the
// payroll calculation module, over the shared tables of the context.
#include <algorithm>
#include <cmath>
#include <vector>

#include "classlib/runtime/qx_exceptions.h"
#include "data/access/thread_state.h"
#include "data/exec_ds_wrapper.h"
#include "data/utils/payroll_calendar.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "dictionary/utils/business_days.h"
#include "payroll/calendar/agency_calendar.h"
#include "payroll/calendar/calendar_rules.h"
#include "payroll/module/payroll_calculation.h"

namespace qx {

namespace {

// Gives an empty name when there is no row for the day and the USED_BY mark, which the callers
// read as no holiday.
AnsiString HolidayNameOf(TddTable& holidays, TDateTime day, const char* usedBy) {
  const zb::Variant name = holidays.Lookup(
      "HOLIDAY_DATE;USED_BY", zb::VarArrayOf({zb::Variant::Date(day), zb::Variant(usedBy)}),
      "HOLIDAY_NAME");
  return zb::VarToStr(name);
}

// The company's period history of a frequency letter by one edge ("BEGIN" or "END").
std::vector<TPeriodHistoryRow> PeriodHistoryOf(char frequency, const char* edge) {
  zb::Ref<TExecDSWrapper> wrapper = TExecDSWrapper::Create("GetNextPeriodDate");
  // The edge goes into the query as a macro and also forms the column names read below: "BEGIN"
  // gives PERIOD_BEGIN_DATE and PERIOD_BEGIN_DATE_STATUS. The company is the current record of CO,
  // so that must be the right one before the call.
  wrapper->SetMacro("Edge", edge);
  wrapper->SetParam("Co_Nbr", DM_COMPANY()->GetCO()->FieldByName("CO_NBR")->Value());
  wrapper->SetParam("BatchFrequency", zb::Variant(AnsiString(1, frequency)));
  zb::Ref<TqxClientDataSet> rows = zb::Construct<TqxClientDataSet>();
  RemoteServerDataModule::GetCustomClientData(*rows, zb::Ref<IExecDSWrapper>(wrapper));
  const AnsiString dateField = AnsiString("PERIOD_") + edge + "_DATE";
  const AnsiString statusField = dateField + "_STATUS";
  std::vector<TPeriodHistoryRow> history;
  for (rows->First(); !rows->Eof(); rows->Next()) {
    const zb::Variant status = rows->FieldByName(statusField)->Value();
    // Rows are kept in the order the query returns them. NextPeriodDateFromHistory takes the last
    // element as the latest period, so that order must be by date. A Null date is stored as it is,
    // because the rules test for it.
    history.push_back({rows->FieldByName(dateField)->Value(), zb::VarToStr(status)});
  }
  return history;
}

// The first date of the indexed calendar rows after `date` (on or after it with PR_NBR
// empty when onlyUnprocessed; rows without a PR_NBR column count as unprocessed); 0 when
// none.
zb::TDateTime NextCalendarDate(TqxClientDataSet& rows, const char* field, bool onlyUnprocessed,
                               zb::TDateTime date) {
  zb::TzbField* payroll = rows.FindField("PR_NBR");
  // Returns at the first match, which is the earliest date only because the callers set an index
  // on this field beforehand. The cursor stays on the matching row.
  for (rows.First(); !rows.Eof(); rows.Next()) {
    const zb::Variant value = rows.FieldByName(field)->Value();
    if (zb::VarIsClear(value)) continue;
    const zb::TDateTime day = value.AsDouble();
    const bool free = payroll == nullptr || zb::VarIsClear(payroll->Value());
    // With date on the 10th and free rows on the 10th and the 12th, onlyUnprocessed returns the
    // 10th and the other mode the 12th. The other mode ignores whether a payroll is linked.
    if (onlyUnprocessed ? day >= date && free : day > date) return day;
  }
  return 0;
}

// Reads the current batch record. An empty frequency gives '\0', a letter without a rule, for
// which the period functions fall back to today.
char BatchFrequencyLetter() {
  const zb::Variant frequency = DM_PAYROLL()->GetPR_BATCH()->FieldByName("FREQUENCY")->Value();
  const AnsiString text = zb::VarToStr(frequency);
  return text.empty() ? '\0' : text[0];
}

}  // namespace

zb::TDateTime TqxPayrollCalculation::AdjustForAgencyHolidays(int32_t agency, zb::TDateTime date) {
  // The same two numbers are let through in AdjustForAgencyHolidaysOn, but testing here avoids
  // building the calendar, whose constructor opens the system tables.
  if (agency == 0 || agency == 98) return date;
  return AdjustForAgencyHolidaysOn(TSystemAgencyCalendar(), agency, date);
}

int32_t TqxPayrollCalculation::MonthOfPeriod(const AnsiString& code, int32_t kind) {
  // The qualified name is needed: inside the class the plain name finds this method first, and the
  // call would recurse without end.
  return ::qx::MonthOfPeriod(code, kind);
}

zb::TDateTime TqxPayrollCalculation::AddBusinessDays(int32_t agency, int32_t count,
                                                     zb::TDateTime date) {
  // Qualified to reach the function of the namespace and not this method itself, as in the two
  // methods below.
  return ::qx::AddBusinessDays(agency, count, date);
}

zb::TDateTime TqxPayrollCalculation::SubtractBusinessDays(int32_t agency, int32_t count,
                                                          zb::TDateTime date) {
  return ::qx::SubtractBusinessDays(agency, count, date);
}

zb::TDateTime TqxPayrollCalculation::AddBusinessDaysNotBefore(int32_t agency, int32_t count,
                                                              zb::TDateTime notBefore,
                                                              zb::TDateTime date) {
  // notBefore is a plain lower bound: when it is the later date it is returned without a check for
  // weekends or holidays.
  return std::max(::qx::AddBusinessDays(agency, count, date), notBefore);
}

bool TqxPayrollCalculation::WeekendOrHoliday(zb::TDateTime date) {
  if (WeekendDay(date)) return true;
  AnsiString name;
  // Asks as for the bank, so holidays marked "A" or "B" count here and those marked "S" do not. A
  // weekend day has already returned, without a lookup.
  GetHolidayName(true, name, date);
  return !name.empty();
}

// Overwrites name in each case, leaving it empty when no holiday is found. The bureau's holiday
// table is opened on first need.
void TqxPayrollCalculation::GetHolidayName(bool forBank, AnsiString& name, zb::TDateTime date) {
  TddTable& holidays = *DM_SERVICE_BUREAU()->GetSB_HOLIDAYS();
  EnsureDataSetOpen(holidays);
  name = HolidayNameOf(holidays, date, "A");
  // A row marked "A" takes precedence; the mark for the bank or the other use is tried when that
  // gave no name.
  if (name.empty()) name = HolidayNameOf(holidays, date, forBank ? "B" : "S");
}

int32_t TqxPayrollCalculation::GetEDOfCodeType(const AnsiString& codeType,
                                               TqxClientDataSet& clEDs) {
  EnsureDataSetOpen(clEDs);
  // Gives the number of the first row with this code type, in case several rows share it.
  return clEDs.Lookup("E_D_CODE_TYPE", zb::Variant(codeType), "CL_E_DS_NBR").AsInteger();
}

int32_t TqxPayrollCalculation::FederalPaymentAgency() {
  TddTable& agencies = *DM_SYSTEM_FEDERAL()->GetSY_FED_TAX_PAYMENT_AGENCY();
  EnsureDataSetOpen(agencies);
  TCO& co = *DM_COMPANY()->GetCO();
  const zb::Variant number = co.FieldByName("SY_FED_TAX_PAYMENT_AGENCY_NBR")->Value();
  // 0 means that no agency is known, either because the company names none or because the lookup
  // below finds nothing.
  if (zb::VarIsClear(number)) return 0;
  return zb::VarToIntOrZero(
      agencies.Lookup("SY_FED_TAX_PAYMENT_AGENCY_NBR", number, "SY_GLOBAL_AGENCY_NBR"));
}

zb::TDateTime TqxPayrollCalculation::FederalDueDate(zb::TDateTime notBefore, zb::TDateTime date) {
  // Counts 3 business days on from date by the calendar of the federal payment agency, and never
  // returns a date before notBefore.
  return AddBusinessDaysNotBefore(FederalPaymentAgency(), 3, notBefore, date);
}

bool TqxPayrollCalculation::StateDepositThresholdExceeded(const AnsiString& state, double amount) {
  TddTable& states = *DM_SYSTEM_STATE()->GetSY_STATES();
  TddTable& frequencies = *DM_SYSTEM_STATE()->GetSY_STATE_DEPOSIT_FREQ();
  EnsureDataSetOpen(states);
  EnsureDataSetOpen(frequencies);
  const zb::Variant stateNbr = states.Lookup("STATE", zb::Variant(state), "SY_STATES_NBR");
  // An unknown state has no threshold and so cannot exceed one.
  if (zb::VarIsClear(stateNbr)) return false;
  const zb::Variant threshold =
      frequencies.Lookup("SY_STATES_NBR;FREQUENCY_TYPE",
                         zb::VarArrayOf({stateNbr, zb::Variant("O")}), "THRESHOLD_AMOUNT");
  const double limit = zb::VarToFloatOrZero(threshold);
  // A missing or empty threshold reads as 0 and means no limit. The comparison is strict: with a
  // limit of 1000, an amount of 1000 gives false and 1000.01 gives true.
  return amount > limit && limit != 0;
}

zb::TDateTime TqxPayrollCalculation::GetNextScheduledCheckDate(bool onlyUnprocessed,
                                                               zb::TDateTime date) {
  // The frequency letter has no effect on the date found, but fetching it makes this call fail for
  // a company without pay frequencies, while the method called here does not check that.
  return GetNextScheduledCheckDateForFrequency(GetCompanyPayFrequency(*DM_COMPANY()->GetCO()),
                                               onlyUnprocessed, date);
}

char TqxPayrollCalculation::GetCompanyPayFrequency(TqxClientDataSet& co) {
  // A closed company table is treated like an empty field, so both end in the exception. Of
  // several frequencies the first letter is returned.
  const zb::Variant value =
      co.Active() ? co.FieldByName("PAY_FREQUENCIES")->Value() : zb::Variant::Null();
  const AnsiString text = zb::VarToStr(value);
  if (text.empty())
    throw EInconsistentData("The company does not have pay frequencies setup.", 1000002);
  return text[0];
}

zb::TDateTime TqxPayrollCalculation::GetNextPeriodBeginDate(char frequency) {
  const std::vector<TPeriodHistoryRow> history = PeriodHistoryOf(frequency, "BEGIN");
  // Without a usable history the result is today. The frequency is passed on as a text of one
  // character, the form the rules expect.
  return NextPeriodDateFromHistory(AnsiString(1, frequency), history, Today());
}

zb::TDateTime TqxPayrollCalculation::GetNextPeriodEndDate(char frequency,
                                                          zb::TDateTime periodBeginDate) {
  const AnsiString letter(1, frequency);
  const zb::TDateTime fallback = DefaultPeriodEndDate(letter, periodBeginDate, Today());
  const std::vector<TPeriodHistoryRow> history = PeriodHistoryOf(frequency, "END");
  // The rules would return today for a history that is empty or ends in a Null date. Testing the
  // same conditions first lets the default based on the begin date win: a weekly period beginning
  // on day 100 ends on day 107.
  if (history.empty() || zb::VarIsClear(history.back().date)) return fallback;
  return NextPeriodDateFromHistory(letter, history, Today());
}

zb::TDateTime TqxPayrollCalculation::GetBatchNextPeriodBeginDate() {
  return GetNextPeriodBeginDate(BatchFrequencyLetter());
}

zb::TDateTime TqxPayrollCalculation::GetBatchNextPeriodEndDate() {
  const zb::Variant begin = DM_PAYROLL()->GetPR_BATCH()->FieldByName("PERIOD_BEGIN_DATE")->Value();
  // A Null begin date counts as day 0. This matters when the history is of no use: a weekly batch
  // would then end on day 7, 6 January 1900.
  return GetNextPeriodEndDate(BatchFrequencyLetter(), zb::VarToFloatOrZero(begin));
}

// Searches the calendar of the current company for the next check date and returns 0 when there is
// none. The frequency is not used, so it does not narrow the search.
zb::TDateTime TqxPayrollCalculation::GetNextScheduledCheckDateForFrequency(char /*frequency*/,
                                                                           bool onlyUnprocessed,
                                                                           zb::TDateTime date) {
  TCO& co = *DM_COMPANY()->GetCO();
  TPR_SCHEDULED_EVENT& events = *DM_PAYROLL()->GetPR_SCHEDULED_EVENT();
  RemoteServerDataModule::OpenDataSet(events,
                                      "CO_NBR=" + co.FieldByName("CO_NBR")->Value().AsString());
  // NextCalendarDate stops at the first match, so the rows must be in date order before it runs.
  events.ForceIndexFieldNames("SCHEDULED_CHECK_DATE;PR_SCHEDULED_EVENT_NBR");
  const zb::TDateTime found =
      NextCalendarDate(events, "SCHEDULED_CHECK_DATE", onlyUnprocessed, date);
  // The date index is dropped after a hit and stays in place when nothing was found.
  if (found != 0) events.ForceIndexFieldNames("");
  return found;
}

zb::TDateTime TqxPayrollCalculation::GetNextScheduledCallInDate(bool onlyUnprocessed,
                                                                zb::TDateTime date) {
  const zb::Variant company = DM_COMPANY()->GetCO()->FieldByName("CO_NBR")->Value();
  const AnsiString condition = "CO_NBR = " + company.AsString();
  TPR_SCHEDULED_EVENT_BATCH& batches = *DM_PAYROLL()->GetPR_SCHEDULED_EVENT_BATCH();
  // The loaded rows are reused when the table is open for the same client and with the same
  // condition. Otherwise they are fetched again, so that one company's rows do not serve another.
  if (!batches.Active() || batches.ClientID() != CurrentClientID() ||
      !ConditionsEqual(batches.RetrieveCondition(), condition)) {
    // The rows carry no company number: they come through their calendar entries, and the
    // condition text only names what was loaded.
    zb::Ref<TExecDSWrapper> query = TExecDSWrapper::Create("GenericSelect2CurrentNbr");
    query->SetMacro("Columns", "T1.*");
    query->SetMacro("TABLE1", "PR_SCHEDULED_EVENT_BATCH");
    query->SetMacro("TABLE2", "PR_SCHEDULED_EVENT");
    query->SetMacro("NBRFIELD", "CO");
    query->SetMacro("JOINFIELD", "PR_SCHEDULED_EVENT");
    query->SetParam("RecordNbr", company);
    batches.Close();
    // The load below runs its own query, so client and condition are recorded by hand. Without
    // them the test above would not recognise the rows on the next call and would load them again.
    batches.SetClientID(CurrentClientID());
    batches.SetRetrieveCondition(condition);
    RemoteServerDataModule::GetCustomClientData(batches, zb::Ref<IExecDSWrapper>(query));
  }
  batches.ForceIndexFieldNames("SCHEDULED_CALL_IN_DATE;PR_SCHEDULED_EVENT_BATCH_NBR");
  const zb::TDateTime found =
      NextCalendarDate(batches, "SCHEDULED_CALL_IN_DATE", onlyUnprocessed, date);
  // The index served the search alone and is dropped whether or not a date was found.
  batches.ForceIndexFieldNames("");
  return found;
}

}  // namespace qx
