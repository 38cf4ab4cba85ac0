// The tax deposit periods of the payroll calculation module over the system tables of the
// context: the frequency rows, the paying agencies and the company's federal set-up.
#include "classlib/runtime/qx_exceptions.h"
#include "classlib/util/text_utils.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "payroll/deposits/deposit_periods.h"
#include "payroll/module/payroll_calculation.h"

namespace qx {

namespace {

AnsiString DepositTextOf(const zb::Variant& value) { return zb::VarIsClear(value) ? AnsiString() : value.AsString(); }
int32_t DepositNumberOf(const zb::Variant& value) { return zb::VarIsClear(value) ? 0 : value.AsInteger(); }

// A decimal number, or false for any other text.
bool DepositNumberFromText(const AnsiString& text, int32_t& number) {
  try {
    number = zb::StrToInt(text);
    return true;
  } catch (const zb::EConvertError&) {
    return false;
  }
}

// The company's federal code, or empty when CO is closed or has none.
AnsiString CompanyFederalDepositCode() {
  TCO& co = *DM_COMPANY()->GetCO();
  if (!co.Active() || co.IsEmpty()) return AnsiString();
  return DepositTextOf(co.FieldByName("FEDERAL_TAX_DEPOSIT_FREQUENCY")->Value());
}

void StoreDepositPeriod(const TDepositPeriod& p, zb::TDateTime& begin, zb::TDateTime& end, zb::TDateTime& due) {
  begin = p.begin;
  end = p.end;
  due = p.due;
}

}  // namespace

void TqxPayrollCalculation::GetDepositPeriod(const AnsiString& federalCode, zb::TDateTime date,
                                             zb::TDateTime& begin, zb::TDateTime& end, zb::TDateTime& due) {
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

void TqxPayrollCalculation::GetStateDepositPeriodAndType(const AnsiString& state, int32_t frequencyNbr,
                                                         zb::TDateTime date, zb::TDateTime& begin,
                                                         zb::TDateTime& end, zb::TDateTime& due,
                                                         int32_t& periodNumber) {
  TddTable& frequencies = *DM_SYSTEM_STATE()->GetSY_STATE_DEPOSIT_FREQ();
  TddTable& states = *DM_SYSTEM_STATE()->GetSY_STATES();
  EnsureDataSetOpen(frequencies);
  EnsureDataSetOpen(states);
  const zb::Variant row = frequencies.Lookup(
      "SY_STATE_DEPOSIT_FREQ_NBR", zb::Variant(frequencyNbr),
      "SY_STATE_DEPOSIT_FREQ_NBR;FREQUENCY_TYPE;WHEN_DUE_TYPE;NUMBER_OF_DAYS_FOR_WHEN_DUE;"
      "THRD_MNTH_DUE_END_OF_NEXT_MNTH");
  if (zb::VarIsClear(row)) throw EInconsistentData("Frequency is not set for state " + state, 1000002);
  const zb::Variant agency = states.Lookup("STATE", zb::Variant(state), "SY_STATES_NBR;SY_STATE_TAX_PMT_AGENCY_NBR");
  zb::ZbAssert(!zb::VarIsClear(agency), "State '" + state + "' is not found");
  const TDepositFrequency frequency{DepositTextOf(row.GetElement(1)), DepositTextOf(row.GetElement(2)),
                                    DepositNumberOf(row.GetElement(3)), DepositTextOf(row.GetElement(4))};
  TSystemAgencyCalendar calendar;
  TDepositContext context;
  context.calendar = &calendar;
  context.federalAgency = FederalPaymentAgency();
  context.companyFederalCode = CompanyFederalDepositCode();
  context.nextScheduledCheckDate = [this](zb::TDateTime day) { return GetNextScheduledCheckDate(false, day); };
  StoreDepositPeriod(
      CalculateDepositDates(context, frequency, DepositNumberOf(agency.GetElement(1)), state, date), begin,
      end, due);
  periodNumber = PeriodNumberOfDate(frequency.frequencyType, date);
}

int32_t TqxPayrollCalculation::GetPeriodNumberOfDate(const AnsiString& code, zb::TDateTime date) {
  return PeriodNumberOfDate(code, date);
}

void TqxPayrollCalculation::GetSUIDepositPeriod(const AnsiString& suiNbr, zb::TDateTime date,
                                                zb::TDateTime& begin, zb::TDateTime& end,
                                                zb::TDateTime& due) {
  TddTable& suis = *DM_SYSTEM_STATE()->GetSY_SUI();
  TddTable& states = *DM_SYSTEM_STATE()->GetSY_STATES();
  EnsureDataSetOpen(suis);
  EnsureDataSetOpen(states);
  int32_t number = 0;
  const bool numeric = DepositNumberFromText(suiNbr, number);
  const zb::Variant sui = numeric ? suis.Lookup("SY_SUI_NBR", zb::Variant(number),
                                                "SY_STATES_NBR;SY_SUI_TAX_PMT_AGENCY_NBR")
                                  : zb::Variant::Null();
  zb::ZbAssert(!zb::VarIsClear(sui), "SUI '" + suiNbr + "' is not found");
  const AnsiString state = DepositTextOf(states.Lookup("SY_STATES_NBR", sui.GetElement(0), "STATE"));
  int32_t agency = 0;
  if (!DepositNumberFromText(DepositTextOf(sui.GetElement(1)), agency)) agency = 0;
  TSystemAgencyCalendar calendar;
  StoreDepositPeriod(SUIDepositPeriod(calendar, state, agency, date), begin, end, due);
}

}  // namespace qx
