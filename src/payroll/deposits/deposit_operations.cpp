// The tax deposit periods of the payroll calculation module over the system tables of the
// context: the frequency rows, the paying agencies and the company's federal set-up.
#include "classlib/runtime/qx_exceptions.h"
#include "classlib/util/text_utils.h"
#include "data/utils/value_helpers.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "payroll/deposits/deposit_periods.h"
#include "payroll/module/payroll_calculation.h"

namespace qx {

namespace {

// A decimal number, or false for any other text.
bool DepositNumberFromText(const AnsiString& text, int32_t& number) {
  // StrToInt reports bad text by an exception, which becomes false here. The assignment is then
  // not reached, so `number` keeps the caller's value.
  try {
    number = zb::StrToInt(text);
    return true;
  } catch (const zb::EConvertError&) {
    return false;
  }
}

// The company's federal code, or empty when CO is closed or has none.
AnsiString CompanyFederalDepositCode() {
  // No company number is looked up: the code comes from the row on which the shared CO table
  // stands at the moment of the call.
  TCO& co = *DM_COMPANY()->GetCO();
  if (!co.Active() || co.IsEmpty()) return AnsiString();
  return zb::VarToStr(co.FieldByName("FEDERAL_TAX_DEPOSIT_FREQUENCY")->Value());
}

// Element 0 is the number field that DepositFrequencyLookupFields puts in front, so the four
// frequency fields start at 1. The positions follow the order of kDepositFrequencyFields, and a
// change to either needs the same change in the other.
TDepositFrequency DepositFrequencyOf(const zb::Variant& row) {
  return TDepositFrequency{zb::VarToStr(row.GetElement(1)), zb::VarToStr(row.GetElement(2)),
                           zb::VarToIntOrZero(row.GetElement(3)), zb::VarToStr(row.GetElement(4))};
}

// DepositFrequencyOf reads these fields by position, so their order is part of the contract.
constexpr char kDepositFrequencyFields[] =
    "FREQUENCY_TYPE;WHEN_DUE_TYPE;NUMBER_OF_DAYS_FOR_WHEN_DUE;THRD_MNTH_DUE_END_OF_NEXT_MNTH";

// The frequency's number field, then its fields: what a lookup of a frequency returns.
AnsiString DepositFrequencyLookupFields(const char* numberField) {
  AnsiString fields = numberField;
  fields += ';';
  fields += kDepositFrequencyFields;
  return fields;
}

// A state whose TAX_DEPOSIT_FOLLOW_FEDERAL is not "N" (empty or missing counts as not "N").
bool StateFollowsFederal(const zb::Variant& stateNbr) {
  TddTable& states = *DM_SYSTEM_STATE()->GetSY_STATES();
  EnsureDataSetOpen(states);
  return zb::VarToStr(states.Lookup("SY_STATES_NBR", stateNbr, "TAX_DEPOSIT_FOLLOW_FEDERAL")) !=
         "N";
}

// The deposit rules' view of the current company; `calendar` must outlive it.
TDepositContext CompanyDepositContext(TqxPayrollCalculation& module,
                                      const IAgencyCalendar& calendar) {
  // The context keeps a pointer to the calendar, and its callback holds a reference to the module,
  // so it must be used only while both exist. The callers keep all of them within one method call.
  TDepositContext context;
  context.calendar = &calendar;
  context.federalAgency = module.FederalPaymentAgency();
  context.companyFederalCode = CompanyFederalDepositCode();
  context.nextScheduledCheckDate = [&module](zb::TDateTime day) {
    return module.GetNextScheduledCheckDate(false, day);
  };
  return context;
}

void StoreDepositPeriod(const TDepositPeriod& p, zb::TDateTime& begin, zb::TDateTime& end,
                        zb::TDateTime& due) {
  begin = p.begin;
  end = p.end;
  due = p.due;
}

}  // namespace

void TqxPayrollCalculation::GetDepositPeriod(const AnsiString& federalCode, zb::TDateTime date,
                                             zb::TDateTime& begin, zb::TDateTime& end,
                                             zb::TDateTime& due) {
  // FederalDepositPeriod reads only the calendar and the federal agency, so the company's code and
  // the check date callback are left unset, and no company data is read for them.
  TSystemAgencyCalendar calendar;
  TDepositContext context;
  context.calendar = &calendar;
  context.federalAgency = FederalPaymentAgency();
  StoreDepositPeriod(FederalDepositPeriod(context, federalCode, date), begin, end, due);
}

void TqxPayrollCalculation::GetStateDepositPeriod(const AnsiString& state, int32_t frequencyNbr,
                                                  zb::TDateTime date, zb::TDateTime& begin,
                                                  zb::TDateTime& end, zb::TDateTime& due) {
  int32_t periodNumber = 0;
  GetStateDepositPeriodAndType(state, frequencyNbr, date, begin, end, due, periodNumber);
}

// Looks up the frequency row and the state's paying agency, lets CalculateDepositDates work out
// the three dates, and derives the period number separately. The output arguments are written only
// after both lookups have succeeded, so a missing frequency or state leaves them as they were.
void TqxPayrollCalculation::GetStateDepositPeriodAndType(const AnsiString& state,
                                                         int32_t frequencyNbr, zb::TDateTime date,
                                                         zb::TDateTime& begin, zb::TDateTime& end,
                                                         zb::TDateTime& due,
                                                         int32_t& periodNumber) {
  TddTable& frequencies = *DM_SYSTEM_STATE()->GetSY_STATE_DEPOSIT_FREQ();
  TddTable& states = *DM_SYSTEM_STATE()->GetSY_STATES();
  EnsureDataSetOpen(frequencies);
  EnsureDataSetOpen(states);
  const zb::Variant row =
      frequencies.Lookup("SY_STATE_DEPOSIT_FREQ_NBR", zb::Variant(frequencyNbr),
                         DepositFrequencyLookupFields("SY_STATE_DEPOSIT_FREQ_NBR"));
  if (zb::VarIsClear(row))
    throw EInconsistentData("Frequency is not set for state " + state, 1000002);
  const zb::Variant agency =
      states.Lookup("STATE", zb::Variant(state), "SY_STATES_NBR;SY_STATE_TAX_PMT_AGENCY_NBR");
  zb::ZbAssert(!zb::VarIsClear(agency), "State '" + state + "' is not found");
  // The agency is element 1 of its own lookup, behind the state number, and a missing agency is
  // passed on as 0.
  const TDepositFrequency frequency = DepositFrequencyOf(row);
  TSystemAgencyCalendar calendar;
  const TDepositContext context = CompanyDepositContext(*this, calendar);
  StoreDepositPeriod(CalculateDepositDates(context, frequency,
                                           zb::VarToIntOrZero(agency.GetElement(1)), state, date),
                     begin, end, due);
  // The number comes from the frequency's own letter, not from the federal code that may replace
  // it in the date calculation. A frequency of type "F" therefore gets 0, even where the company
  // deposits monthly or quarterly.
  periodNumber = PeriodNumberOfDate(frequency.frequencyType, date);
}

void TqxPayrollCalculation::GetLocalDepositPeriod(int32_t localsNbr, int32_t frequencyNbr,
                                                  zb::TDateTime date, zb::TDateTime& begin,
                                                  zb::TDateTime& end, zb::TDateTime& due) {
  int32_t periodNumber = 0;
  GetLocalDepositPeriodAndType(localsNbr, frequencyNbr, date, begin, end, due, periodNumber);
}

// A local takes one of two routes. If it follows its state, the company's deposit frequency for
// that state decides and `frequencyNbr` is ignored; otherwise the local's own frequency row and
// paying agency are used.
void TqxPayrollCalculation::GetLocalDepositPeriodAndType(int32_t localsNbr, int32_t frequencyNbr,
                                                         zb::TDateTime date, zb::TDateTime& begin,
                                                         zb::TDateTime& end, zb::TDateTime& due,
                                                         int32_t& periodNumber) {
  TddTable& locals = *DM_SYSTEM_LOCAL()->GetSY_LOCALS();
  TddTable& states = *DM_SYSTEM_STATE()->GetSY_STATES();
  EnsureDataSetOpen(locals);
  EnsureDataSetOpen(states);
  const zb::Variant local = locals.Lookup(
      "SY_LOCALS_NBR", zb::Variant(localsNbr),
      "SY_LOCALS_NBR;SY_STATES_NBR;NAME;TAX_DEPOSIT_FOLLOW_STATE;SY_LOCAL_TAX_PMT_AGENCY_NBR");
  zb::ZbAssert(!zb::VarIsClear(local), "Local #" + std::to_string(localsNbr) + " is not found");
  const AnsiString state =
      zb::VarToStr(states.Lookup("SY_STATES_NBR", local.GetElement(1), "STATE"));
  // Only "Y" takes the state route; an empty field or any other text goes on to the local's own
  // frequency.
  if (zb::VarToStr(local.GetElement(3)) == "Y") {
    TCO& co = *DM_COMPANY()->GetCO();
    const AnsiString company = zb::VarToStr(co.FieldByName("CO_NBR")->Value());
    TCO_STATES& coStates = *DM_COMPANY()->GetCO_STATES();
    const AnsiString condition = "CO_NBR=" + company;
    // CO_STATES is loaded again only if it is closed or was opened with another condition, so
    // repeated calls for one company share the loaded rows.
    if (!coStates.Active() || coStates.RetrieveCondition() != condition)
      RemoteServerDataModule::OpenDataSet(coStates, condition);
    // A company without a row for the state gives 0 here, and the state method looks that up like
    // any other frequency number.
    const int32_t stateFrequency = zb::VarToIntOrZero(coStates.Lookup(
        "CO_NBR;STATE", zb::VarArrayOf({co.FieldByName("CO_NBR")->Value(), zb::Variant(state)}),
        "SY_STATE_DEPOSIT_FREQ_NBR"));
    GetStateDepositPeriodAndType(state, stateFrequency, date, begin, end, due, periodNumber);
    return;
  }
  TddTable& frequencies = *DM_SYSTEM_LOCAL()->GetSY_LOCAL_DEPOSIT_FREQ();
  EnsureDataSetOpen(frequencies);
  const zb::Variant row =
      frequencies.Lookup("SY_LOCAL_DEPOSIT_FREQ_NBR", zb::Variant(frequencyNbr),
                         DepositFrequencyLookupFields("SY_LOCAL_DEPOSIT_FREQ_NBR"));
  if (zb::VarIsClear(row))
    throw EInconsistentData(
        "Frequency is not set for local " + state + "-" + zb::VarToStr(local.GetElement(2)),
        1000002);
  const TDepositFrequency frequency = DepositFrequencyOf(row);
  TSystemAgencyCalendar calendar;
  const TDepositContext context = CompanyDepositContext(*this, calendar);
  // The empty state text keeps the due dates and period ends that CalculateDepositDates reserves
  // for particular states from being applied to a local, even though the local lies in a state.
  StoreDepositPeriod(
      CalculateDepositDates(context, frequency, zb::VarToIntOrZero(local.GetElement(4)),
                            AnsiString(), date),
      begin, end, due);
  periodNumber = PeriodNumberOfDate(frequency.frequencyType, date);
}

// Tries the rows already loaded in CO first, and opens the table with "ALL" only when they give no
// value, which includes a company whose field is null. If the second lookup fails too, `code`
// stays unchanged, so callers pass in an empty string to recognise that case.
void TqxPayrollCalculation::GetFederalDepositFrequency(int32_t coNbr, AnsiString& code) {
  TCO& co = *DM_COMPANY()->GetCO();
  zb::Variant value;
  if (co.Active()) value = co.Lookup("CO_NBR", zb::Variant(coNbr), "FEDERAL_TAX_DEPOSIT_FREQUENCY");
  if (zb::VarIsClear(value)) {
    RemoteServerDataModule::OpenDataSet(co, "ALL");
    value = co.Lookup("CO_NBR", zb::Variant(coNbr), "FEDERAL_TAX_DEPOSIT_FREQUENCY");
  }
  if (!zb::VarIsClear(value)) code = value.AsString();
}

// The state is taken from the frequency row, not from the caller. If that state follows the
// federal rules, the frequency's own letter is ignored and the company's federal code is described
// from the federal list; otherwise the letter is described from the state list.
AnsiString TqxPayrollCalculation::GetStateDepositFrequencyName(int32_t frequencyNbr,
                                                               int32_t coNbr) {
  TddTable& frequencies = *DM_SYSTEM_STATE()->GetSY_STATE_DEPOSIT_FREQ();
  EnsureDataSetOpen(frequencies);
  const zb::Variant row =
      frequencies.Lookup("SY_STATE_DEPOSIT_FREQ_NBR", zb::Variant(frequencyNbr),
                         "SY_STATE_DEPOSIT_FREQ_NBR;SY_STATES_NBR;FREQUENCY_TYPE");
  // A missing frequency row is looked up as state 0. Unless such a state exists and says "N", this
  // counts as following the federal rules, so the result is the name of the company's federal
  // frequency.
  const zb::Variant stateNbr =
      zb::VarIsClear(row) ? zb::Variant(0) : zb::Variant(zb::VarToIntOrZero(row.GetElement(1)));
  if (StateFollowsFederal(stateNbr)) {
    AnsiString federal;
    GetFederalDepositFrequency(coNbr, federal);
    return GetCodeDescription(kFederalDepositFrequencies, federal);
  }
  return GetCodeDescription(kStateDepositFrequencies,
                            zb::VarIsClear(row) ? AnsiString() : zb::VarToStr(row.GetElement(2)));
}

// The name comes from one of three levels. A local that stands alone uses its own frequency
// letter; one that follows its state gets the federal name if the state follows the federal rules,
// and otherwise the name that GetStateDepositFrequencyName finds for a frequency of that state.
AnsiString TqxPayrollCalculation::GetLocalDepositFrequencyName(int32_t frequencyNbr,
                                                               int32_t coNbr) {
  TddTable& frequencies = *DM_SYSTEM_LOCAL()->GetSY_LOCAL_DEPOSIT_FREQ();
  TddTable& locals = *DM_SYSTEM_LOCAL()->GetSY_LOCALS();
  EnsureDataSetOpen(frequencies);
  EnsureDataSetOpen(locals);
  const zb::Variant row = frequencies.Lookup("SY_LOCAL_DEPOSIT_FREQ_NBR", zb::Variant(frequencyNbr),
                                             "SY_LOCALS_NBR;FREQUENCY_TYPE");
  // Without a frequency row the local is unknown, so a null number is looked up, and the last
  // return then describes an empty letter if no local is found.
  const zb::Variant localNbr = zb::VarIsClear(row) ? zb::Variant::Null() : row.GetElement(0);
  const zb::Variant local =
      locals.Lookup("SY_LOCALS_NBR", localNbr, "SY_STATES_NBR;TAX_DEPOSIT_FOLLOW_STATE");
  // Any value but "N" follows the state here, an empty one included.
  if (!zb::VarIsClear(local) && zb::VarToStr(local.GetElement(1)) != "N") {
    const zb::Variant stateNbr = local.GetElement(0);
    if (StateFollowsFederal(stateNbr)) {
      AnsiString federal;
      GetFederalDepositFrequency(coNbr, federal);
      return GetCodeDescription(kFederalDepositFrequencies, federal);
    }
    TddTable& stateFrequencies = *DM_SYSTEM_STATE()->GetSY_STATE_DEPOSIT_FREQ();
    EnsureDataSetOpen(stateFrequencies);
    const zb::Variant first =
        stateFrequencies.Lookup("SY_STATES_NBR", stateNbr, "SY_STATE_DEPOSIT_FREQ_NBR");
    return GetStateDepositFrequencyName(zb::VarToIntOrZero(first), coNbr);
  }
  // Local frequencies have no list of their own; their letters are described from the state list.
  return GetCodeDescription(kStateDepositFrequencies,
                            zb::VarIsClear(row) ? AnsiString() : zb::VarToStr(row.GetElement(1)));
}

int32_t TqxPayrollCalculation::GetPeriodNumberOfDate(const AnsiString& code, zb::TDateTime date) {
  return PeriodNumberOfDate(code, date);
}

// The SUI row supplies both the state and the paying agency. No frequency is involved, because
// SUIDepositPeriod works with calendar quarters and takes the due date rule from the state alone.
void TqxPayrollCalculation::GetSUIDepositPeriod(const AnsiString& suiNbr, zb::TDateTime date,
                                                zb::TDateTime& begin, zb::TDateTime& end,
                                                zb::TDateTime& due) {
  TddTable& suis = *DM_SYSTEM_STATE()->GetSY_SUI();
  TddTable& states = *DM_SYSTEM_STATE()->GetSY_STATES();
  EnsureDataSetOpen(suis);
  EnsureDataSetOpen(states);
  int32_t number = 0;
  const bool numeric = DepositNumberFromText(suiNbr, number);
  // Text that is not a number skips the lookup and ends in the same "not found" assertion as an
  // unknown number.
  const zb::Variant sui = numeric ? suis.Lookup("SY_SUI_NBR", zb::Variant(number),
                                                "SY_STATES_NBR;SY_SUI_TAX_PMT_AGENCY_NBR")
                                  : zb::Variant::Null();
  zb::ZbAssert(!zb::VarIsClear(sui), "SUI '" + suiNbr + "' is not found");
  const AnsiString state = zb::VarToStr(states.Lookup("SY_STATES_NBR", sui.GetElement(0), "STATE"));
  int32_t agency = 0;
  // The agency is read as text, so an empty or non-numeric value becomes agency 0 and does not
  // stop the calculation.
  if (!DepositNumberFromText(zb::VarToStr(sui.GetElement(1)), agency)) agency = 0;
  TSystemAgencyCalendar calendar;
  StoreDepositPeriod(SUIDepositPeriod(calendar, state, agency, date), begin, end, due);
}

}  // namespace qx
