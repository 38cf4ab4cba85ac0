// The employee's federal, FICA, EIC and state tax routines over the run's datasets (see
// employee_taxes.h). They gather plain values and leave the arithmetic to
// employee_tax_math.cpp.
#include "payroll/taxes/employee_taxes.h"

#include <algorithm>
#include <vector>

#include "classlib/runtime/qx_exceptions.h"
#include "classlib/util/date_utils.h"
#include "classlib/util/text_utils.h"
#include "data/exec_ds_wrapper.h"
#include "data/utils/payroll_codes.h"
#include "data/utils/payroll_rounding.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "payroll/gross_to_net/calc_thread_flags.h"
#include "payroll/gross_to_net/gross_to_net.h"
#include "payroll/module/payroll_calculation.h"
#include "payroll/taxes/historical_taxes.h"

namespace qx {

namespace {

using zb::Variant;

// A field of the current row; Null when the dataset has no such column or no row.
Variant EmpTaxField(TqxClientDataSet& dataSet, const char* name) {
  zb::TzbField* field = dataSet.FindField(name);
  // A column that does not exist reads like an empty value, so callers fall back to 0, a default
  // letter or "no override". A misspelt column name therefore changes a result without raising an
  // error.
  if (!field || !dataSet.Active() || dataSet.IsEmpty()) return Variant::Null();
  return field->Value();
}

// Keeps Null apart from an entered 0, which VarToFloatOrZero would merge. CalculateFederalAndEIC
// needs the difference: in an import run a federal tax entered as 0 counts as entered, a Null one
// does not.
std::optional<double> EmpTaxOptional(const Variant& value) {
  if (zb::VarIsClear(value)) return std::nullopt;
  return value.AsDouble();
}

// The first letter of a flag; fallback when it is empty.
char EmpTaxLetter(const Variant& value, char fallback) {
  // The text is not trimmed, so a value with a leading blank gives ' ' and not the fallback.
  // EmpTaxEicInput trims its status itself for that reason.
  const std::string text = zb::VarToStr(value);
  return text.empty() ? fallback : text[0];
}

// Null, a missing column and a lower-case 'y' all count as no.
bool EmpTaxYes(const Variant& value) { return EmpTaxLetter(value, ' ') == 'Y'; }

// A value of the row with the key in a table (Null when the table is closed or the row
// missing); the table's current row does not move.
Variant EmpTaxLookup(TqxClientDataSet& table, const char* keyField, const Variant& key,
                     const char* field) {
  // The Null key test lets one lookup feed the next: when the employee is not found, CL_PERSON_NBR
  // is Null and the visa fields looked up with it are Null too, with no error on the way.
  if (!table.Active() || key.IsNull() || !table.FindField(field)) return Variant::Null();
  return table.Lookup(keyField, key, field);
}

// An unknown table name raises here, while a table that is present but closed does not: the
// lookups further on read it as Null and the row loops as having no rows.
TqxClientDataSet& EmpTaxHistorical(IqxPayrollCalculation& module, const char* name) {
  TqxClientDataSet* table = module.GetHistoricalTaxes()->Table(name);
  if (!table) throw zb::EAssertionFailed("Assertion failure", kEmployeeTaxHelpContext);
  return *table;
}

// Puts a walked dataset back on the row it stood on, also on failure.
class EmpTaxKeepRow {
 public:
  explicit EmpTaxKeepRow(TqxClientDataSet& dataSet) : dataSet_(dataSet) {
    // An empty or closed dataset has no row to return to, so no bookmark is taken and the
    // destructor then does nothing.
    if (dataSet_.Active() && !dataSet_.IsEmpty()) bookmark_ = dataSet_.GetBookmark();
  }
  ~EmpTaxKeepRow() {
    if (!bookmark_ || !dataSet_.Active()) return;
    // A destructor that lets an exception out ends the program, and this one may run while another
    // exception is already on its way up. A failed return to the row is therefore swallowed.
    try {
      dataSet_.GotoBookmark(*bookmark_);
    } catch (...) {
      // The row went away with the walk's caller; staying elsewhere is harmless.
    }
  }
  // A copy would move the dataset back a second time whenever it went out of scope, possibly in
  // the middle of a later walk.
  EmpTaxKeepRow(const EmpTaxKeepRow&) = delete;
  EmpTaxKeepRow& operator=(const EmpTaxKeepRow&) = delete;

 private:
  // Held by reference, so the dataset must outlive this object. Several callers put the object in
  // an inner block so that the row is restored before the code that follows reads on.
  TqxClientDataSet& dataSet_;
  std::optional<int64_t> bookmark_;
};

bool EmpTaxSetupOrThirdParty(TqxClientDataSet& check) {
  const char type = EmpTaxLetter(EmpTaxField(check, "CHECK_TYPE"), ' ');
  return type == '3' || type == 'Q' || type == 'Y';
}

// The trimmed custom number of the run's employee.
std::string EmpTaxEmployeeNumber(TGrossToNetRun& run) {
  // Reads the current employee table, not the one as of the check date. The number goes into error
  // messages and into the input of FederalAndEicOf.
  TqxClientDataSet& ee = *DM_EMPLOYEE()->GetEE();
  return std::string(zb::Trim(
      zb::VarToStr(EmpTaxLookup(ee, "EE_NBR", Variant(run.eeNbr), "CUSTOM_EMPLOYEE_NUMBER"))));
}

// Raises for a frequency without periods, so the callers reach it after their exempt or excluded
// cases have been sorted out. A check that needs no periods is then not stopped by its frequency.
int32_t EmpTaxPeriods(TGrossToNetRun& run) {
  return TaxPeriodsOrRaise(zb::VarToStr(EmpTaxField(run.dataSets.prCheck, "TAX_FREQUENCY")),
                           EmpTaxEmployeeNumber(run));
}

// The employee as of the check date.
Variant EmpTaxEmployee(IqxPayrollCalculation& module, TGrossToNetRun& run, const char* field) {
  return EmpTaxLookup(EmpTaxHistorical(module, "EE"), "EE_NBR", Variant(run.eeNbr), field);
}

// The E/D as of the check date.
Variant EmpTaxED(IqxPayrollCalculation& module, const Variant& ed, const char* field) {
  return EmpTaxLookup(EmpTaxHistorical(module, "CL_E_DS"), "CL_E_DS_NBR", ed, field);
}

Variant EmpTaxFedExemption(IqxPayrollCalculation& module, const std::string& codeType,
                           const char* field) {
  return EmpTaxLookup(EmpTaxHistorical(module, "SY_FED_EXEMPTIONS"), "E_D_CODE_TYPE",
                      Variant(codeType), field);
}

// A field of the federal tax table as of the check date (its one row).
Variant EmpTaxFedTable(IqxPayrollCalculation& module, const char* field) {
  TqxClientDataSet& table = EmpTaxHistorical(module, "SY_FED_TAX_TABLE");
  if (!table.Active() || table.IsEmpty()) return Variant::Null();
  // The return value is built before keep is destroyed, so the field is still read from the first
  // row, and the table goes back to its old row afterwards.
  EmpTaxKeepRow keep(table);
  table.First();
  return EmpTaxField(table, field);
}

double EmpTaxCheckDate(TGrossToNetRun& run) {
  return zb::VarToFloatOrZero(EmpTaxField(run.dataSets.pr, "CHECK_DATE"));
}

std::vector<TFederalBracket> EmpTaxBrackets(IqxPayrollCalculation& module,
                                            const std::string& maritalStatus) {
  std::vector<TFederalBracket> rows;
  // An empty status has no first letter to compare below. Without rows the bracket tax is left out
  // instead of an error being raised.
  if (maritalStatus.empty()) return rows;
  TqxClientDataSet& table = EmpTaxHistorical(module, "SY_FED_TAX_TABLE_BRACKETS");
  if (!table.Active()) return rows;
  EmpTaxKeepRow keep(table);
  for (table.First(); !table.Eof(); table.Next()) {
    const std::string status = zb::VarToStr(EmpTaxField(table, "MARITAL_STATUS"));
    // Only the first letter is compared, so a padded status such as "S " still finds the rows of
    // "S". The state statuses in EmpTaxFindStatus are matched on the whole text instead.
    if (status.empty() || status[0] != maritalStatus[0]) continue;
    rows.push_back({zb::VarToFloatOrZero(EmpTaxField(table, "GREATER_THAN_VALUE")),
                    zb::VarToFloatOrZero(EmpTaxField(table, "LESS_THAN_VALUE")),
                    zb::VarToFloatOrZero(EmpTaxField(table, "PERCENTAGE"))});
  }
  // FederalTableTaxOf walks the rows in ascending lessThan and does not sort them itself, so the
  // order must be set here. Rows with equal limits stay in table order.
  std::stable_sort(
      rows.begin(), rows.end(),
      [](const TFederalBracket& a, const TFederalBracket& b) { return a.lessThan < b.lessThan; });
  return rows;
}

// The first row's column of a shortfall query on the custom client view (first or last).
double EmpTaxShortfall(const char* query, const char* keyParam, int32_t key, int32_t checkNbr,
                       const char* column, bool lastRow) {
  // keyParam names the query's own key parameter: the employee for the federal shortfall, the
  // employee state for the state one. With several rows the choice matters: the federal and
  // reciprocal callers take the first row, CalculateStateTax takes the last for the state's own
  // shortfall.
  Ref<TExecDSWrapper> request = TExecDSWrapper::Create(query);
  request->SetIntegerParam(keyParam, key);
  request->SetIntegerParam("CheckNbr", checkNbr);
  // The value carries its own quotes and comma because it stands for a list of check types, unlike
  // the two integer parameters above.
  request->SetMacro("CheckType", "'R', 'V'");
  Ref<TqxClientDataSet> view = GetCustomClientView();
  // Closed first so that no earlier result is left in the view when the new one is loaded. The
  // answer leaves this function as a plain number, so callers do not depend on what the view holds
  // later.
  view->Close();
  RemoteServerDataModule::GetCustomClientData(*view, request->AsExecDSWrapper());
  // No row means that there is nothing to make up, and adding 0 leaves the caller's tax unchanged.
  if (view->IsEmpty()) return 0;
  if (lastRow)
    view->Last();
  else
    view->First();
  return zb::VarToFloatOrZero(EmpTaxField(*view, column));
}

// December 31 of the check's year.
double EmpTaxYearEnd(TGrossToNetRun& run) {
  int year, month, day;
  zb::DecodeDate(EmpTaxCheckDate(run), year, month, day);
  return zb::EncodeDate(year, 12, 31);
}

TToDateAmounts EmpTaxYearToDate(IqxPayrollCalculation& module, TGrossToNetRun& run,
                                TToDateKind kind) {
  // With to-date amounts ignored the result is empty, so OASDI and Medicare are worked out as if
  // nothing had been earned or taxed before in the year, and the FICA tax of the year is empty as
  // well.
  if (IgnoreToDateAmounts()) return {};
  TEDToDateRequest request;
  request.CheckNbr = run.checkNbr;
  request.RecordNbr = 0;
  request.ExcludeCurrentCheck = false;
  // The window ends on the last day of the check's year and not on the check date itself. For a
  // check of 15 March 2006 the end date is 31 December 2006.
  request.EndDate = EmpTaxYearEnd(run);
  request.BeginDate = 0;
  request.Kind = kind;
  const TGrossToNetDataSets& ds = run.dataSets;
  return module.GetEDToDateAmounts(request, TToDateDataSets{ds.prCheckLines, ds.prCheckSUI,
                                                            ds.prCheckStates, ds.prCheck, ds.pr});
}

// OASDI or Medicare: the check's counted lines and the set-up of the tax.
struct EmpTaxFicaFields {
  TToDateKind kind;
  // The names refer to different tables: companyExempt to the current company table,
  // employeeExempt to the employee as of the check date, systemExempt to SY_FED_EXEMPTIONS,
  // clientExempt to the E/D, limit and rate to the federal tax table, and the last two to the
  // check.
  const char* companyExempt;
  const char* employeeExempt;
  const char* systemExempt;
  const char* clientExempt;
  const char* limit;
  const char* rate;
  const char* excludeCheck;
  const char* checkOverride;
};
// The values are matched by position, so their order must follow the struct. The exempt name
// stands twice on purpose: once as a column of the employee and once as a column of
// SY_FED_EXEMPTIONS. The same holds for the Medicare set.
constexpr EmpTaxFicaFields kEmpTaxOasdiFields = {TToDateKind::EeOasdi,
                                                 "FED_TAX_EXEMPT_EE_OASDI",
                                                 "EXEMPT_EMPLOYEE_OASDI",
                                                 "EXEMPT_EMPLOYEE_OASDI",
                                                 "EE_EXEMPT_EXCLUDE_OASDI",
                                                 "OASDI_WAGE_LIMIT",
                                                 "OASDI_RATE",
                                                 "EXCLUDE_EMPLOYEE_OASDI",
                                                 "OR_CHECK_OASDI"};
constexpr EmpTaxFicaFields kEmpTaxMedicareFields = {TToDateKind::EeMedicare,
                                                    "FED_TAX_EXEMPT_EE_MEDICARE",
                                                    "EXEMPT_EMPLOYEE_MEDICARE",
                                                    "EXEMPT_EMPLOYEE_MEDICARE",
                                                    "EE_EXEMPT_EXCLUDE_MEDICARE",
                                                    "MEDICARE_WAGE_LIMIT",
                                                    "MEDICARE_RATE",
                                                    "EXCLUDE_EMPLOYEE_MEDICARE",
                                                    "OR_CHECK_MEDICARE"};

TFicaInput EmpTaxFicaInput(IqxPayrollCalculation& module, TGrossToNetRun& run,
                           const EmpTaxFicaFields& f, bool withTips) {
  TFicaInput in;
  const TToDateAmounts ytd = EmpTaxYearToDate(module, run, f.kind);
  // Filled before the exempt exit, although an exempt tax comes out as 0 whatever these amounts
  // are. The remaining fields keep their defaults in that case.
  in.ytdWages = ytd.Wages;
  in.ytdTax = ytd.Tax;
  in.exempt = EmpTaxYes(EmpTaxField(*DM_COMPANY()->GetCO(), f.companyExempt)) ||
              EmpTaxYes(EmpTaxEmployee(module, run, f.employeeExempt));
  if (in.exempt) return in;
  std::vector<TFicaLine> lines;
  TqxClientDataSet& checkLines = run.dataSets.prCheckLines;
  {
    EmpTaxKeepRow keep(checkLines);
    for (checkLines.First(); !checkLines.Eof(); checkLines.Next()) {
      const Variant ed = EmpTaxField(checkLines, "CL_E_DS_NBR");
      const std::string type = zb::VarToStr(EmpTaxED(module, ed, "E_D_CODE_TYPE"));
      TFicaLine line;
      line.earningOrSheltered = EarningOrShelteredType(type);
      // Deductions and other E/Ds that are neither earnings nor sheltered are dropped here, before
      // the exemption lookups are made for them.
      if (!line.earningOrSheltered) continue;
      line.tip = TipEarningType(type);
      line.signedAmount = SignedAmount(type, EmpTaxField(checkLines, "AMOUNT"));
      line.systemExempt = EmpTaxYes(EmpTaxFedExemption(module, type, f.systemExempt));
      // Only 'E' exempts the line. A blank stands in for a missing E/D or an empty flag, so such a
      // line stays taxable unless the system exemption applies.
      line.clientExempt = EmpTaxLetter(EmpTaxED(module, ed, f.clientExempt), ' ') == 'E';
      lines.push_back(line);
    }
  }
  // With withTips the tips are kept apart, otherwise they stay in the taxable wages. For 800 of
  // wages and 200 of tips OASDI gets taxable 800 and tips 200, while Medicare gets taxable 1000
  // and tips 0.
  AddFicaWages(lines, withTips, in);
  // A Null limit becomes 0, which the calculation takes as "no wage base" and not as a base that
  // is already used up.
  in.limit = zb::VarToFloatOrZero(EmpTaxFedTable(module, f.limit));
  in.rate = zb::VarToFloatOrZero(EmpTaxFedTable(module, f.rate));
  TqxClientDataSet& check = run.dataSets.prCheck;
  in.excludeCheck = EmpTaxYes(EmpTaxField(check, f.excludeCheck));
  in.checkOverride = EmpTaxOptional(EmpTaxField(check, f.checkOverride));
  in.disableShortfalls = DisableShortfalls();
  return in;
}

TEicInput EmpTaxEicInput(IqxPayrollCalculation& module, TGrossToNetRun& run) {
  TqxClientDataSet& check = run.dataSets.prCheck;
  TEicInput in;
  in.excluded = EmpTaxYes(EmpTaxField(check, "EXCLUDE_EMPLOYEE_EIC"));
  in.checkOverride = EmpTaxOptional(EmpTaxField(check, "OR_CHECK_EIC"));
  const std::string status(zb::Trim(zb::VarToStr(EmpTaxEmployee(module, run, "EIC"))));
  in.status = status.empty() ? ' ' : status[0];
  // Read from the check as it stands now. CalculateEIC therefore needs the federal step to have
  // stored its wages already, while FederalAndEicOf works with the wages of its own step instead
  // of this value.
  in.federalTaxableWages = zb::VarToFloatOrZero(EmpTaxField(check, "FEDERAL_TAXABLE_WAGES"));
  // The periods are needed only when the credit is worked out from the table.
  if (!in.excluded && !in.checkOverride && in.status != ' ' && in.status != 'N')
    in.periods = EmpTaxPeriods(run);
  in.firstLimit = zb::VarToFloatOrZero(EmpTaxFedTable(module, "FIRST_EIC_LIMIT"));
  in.firstPercentage = zb::VarToFloatOrZero(EmpTaxFedTable(module, "FIRST_EIC_PERCENTAGE"));
  in.secondLimit = zb::VarToFloatOrZero(EmpTaxFedTable(module, "SECOND_EIC_LIMIT"));
  in.secondAmount = zb::VarToFloatOrZero(EmpTaxFedTable(module, "SECOND_EIC_AMOUNT"));
  in.thirdPercentage = zb::VarToFloatOrZero(EmpTaxFedTable(module, "THIRD_EIC_ADDITIONAL_PERCENT"));
  in.checkDate = EmpTaxCheckDate(run);
  return in;
}

void EmpTaxStore(TqxClientDataSet& check, const char* field, const Variant& value) {
  // Edit is called only when the row is not yet being edited or inserted, so the five stores of
  // CalculateFederalAndEIC share one edit. Nothing is posted here, which leaves the row in edit
  // mode for the caller.
  if (check.State() != zb::TDataSetState::dsEdit && check.State() != zb::TDataSetState::dsInsert)
    check.Edit();
  check.FieldByName(field)->SetValue(value);
}

// --- state helpers ------------------------------------------------------------------------

// The row of a two-field key in a table (Null when missing).
Variant EmpTaxLookup2(TqxClientDataSet& table, const char* keyFields, const Variant& a,
                      const Variant& b, const char* field) {
  // Both key parts must be filled: a Null SY_STATES_NBR, for example, gives Null for each
  // exemption read with it, and the caller's fallback letter applies.
  if (!table.Active() || a.IsNull() || b.IsNull() || !table.FindField(field))
    return Variant::Null();
  // The two values must come in the order in which keyFields names its columns.
  return table.Lookup(keyFields, zb::VarArrayOf({a, b}), field);
}

// The employee's EE_STATES row of a company state, as of the check date (0: none).
int32_t EmpTaxEmployeeState(IqxPayrollCalculation& module, TGrossToNetRun& run,
                            int32_t coStatesNbr) {
  // The company state number is translated into the employee's own row number, the key under which
  // the check states and line states are stored. CalculateStateTax and ReciprocalStateTax raise an
  // error when it is 0.
  return zb::VarToIntOrZero(EmpTaxLookup2(EmpTaxHistorical(module, "EE_STATES"),
                                          "EE_NBR;CO_STATES_NBR", Variant(run.eeNbr),
                                          Variant(coStatesNbr), "EE_STATES_NBR"));
}

Variant EmpTaxEEState(IqxPayrollCalculation& module, int32_t eeStatesNbr, const char* field) {
  return EmpTaxLookup(EmpTaxHistorical(module, "EE_STATES"), "EE_STATES_NBR", Variant(eeStatesNbr),
                      field);
}

// The check's row of an employee state.
Variant EmpTaxCheckState(TGrossToNetRun& run, int32_t eeStatesNbr, const char* field) {
  // A check without a row for this state gives Null, which reads as "not excluded", "no override"
  // and "not supplemental".
  return EmpTaxLookup2(run.dataSets.prCheckStates, "PR_CHECK_NBR;EE_STATES_NBR",
                       Variant(run.checkNbr), Variant(eeStatesNbr), field);
}

// The two-letter code of a company state (current table).
std::string EmpTaxStateCode(int32_t coStatesNbr) {
  TqxClientDataSet& states = *DM_COMPANY()->GetCO_STATES();
  return zb::VarToStr(EmpTaxLookup(states, "CO_STATES_NBR", Variant(coStatesNbr), "STATE"));
}

Variant EmpTaxSystemState(IqxPayrollCalculation& module, const std::string& state,
                          const char* field) {
  return EmpTaxLookup(EmpTaxHistorical(module, "SY_STATES"), "STATE", Variant(state), field);
}

// ROUND_TO_NEAREST_DOLLAR of the current system state table.
bool EmpTaxRoundsToDollar(const std::string& state) {
  TqxClientDataSet& states = *DM_SYSTEM_STATE()->GetSY_STATES();
  // EmpTaxLookup reads a closed table as Null, and that would turn dollar rounding off without any
  // error, so the table must be open before the lookup.
  EnsureDataSetOpen(states);
  return EmpTaxYes(EmpTaxLookup(states, "STATE", Variant(state), "ROUND_TO_NEAREST_DOLLAR"));
}

bool EmpTaxSetupRun(TGrossToNetRun& run) {
  return EmpTaxLetter(EmpTaxField(run.dataSets.pr, "PAYROLL_TYPE"), ' ') == 'E';
}

TStateStatusRow EmpTaxStatusRow(TqxClientDataSet& t) {
  const auto n = [&](const char* f) { return zb::VarToFloatOrZero(EmpTaxField(t, f)); };
  TStateStatusRow m;
  // This number is what EmpTaxChart uses to pick the chart rows that belong to the status.
  m.nbr = zb::VarToIntOrZero(EmpTaxField(t, "SY_STATE_MARITAL_STATUS_NBR"));
  m.minimumTaxableIncome = n("MINIMUM_TAXABLE_INCOME");
  m.percentOfFederal = n("STATE_PERCENT_OF_FEDERAL");
  m.deductionFlat = n("STANDARD_DEDUCTION_FLAT_AMOUNT");
  m.deductionMinimum = n("STANDARD_DEDUCTION_MIN_AMOUNT");
  m.deductionMaximum = n("STANDARD_DEDUCTION_MAX_AMOUNT");
  m.deductionPercent = n("STANDARD_DEDUCTION_PCNT_GROSS");
  m.perExemptionAllowance = n("STANDARD_PER_EXEMPTION_ALLOW");
  m.personalExemptions = n("PERSONAL_EXEMPTIONS");
  m.perDependentAllowance = n("PER_DEPENDENT_ALLOWANCE");
  m.highIncomeAmount = n("DEFINED_HIGH_INCOME_AMOUNT");
  m.highIncomePerExemptAllowance = n("HIGH_INCOME_PER_EXEMPT_ALLOW");
  m.deductFederal = EmpTaxYes(EmpTaxField(t, "DEDUCT_FEDERAL"));
  m.deductFederalMaximum = n("DEDUCT_FEDERAL_MAXIMUM_AMOUNT");
  m.deductFica = EmpTaxYes(EmpTaxField(t, "DEDUCT_FICA"));
  // The column name is written with two underscores. EmpTaxField gives Null for a column it cannot
  // find, so another spelling would read as a maximum of 0 and not fail.
  m.deductFicaMaximum = n("DEDUCT_FICA__MAXIMUM_AMOUNT");
  m.personalTaxCredit = n("PERSONAL_TAX_CREDIT_AMOUNT");
  m.taxCreditPerDependent = n("TAX_CREDIT_PER_DEPENDENT");
  m.taxCreditPerAllowance = n("TAX_CREDIT_PER_ALLOWANCE");
  return m;
}

// The status row of (SY_STATES_NBR, status) as of the check date.
std::optional<TStateStatusRow> EmpTaxFindStatus(IqxPayrollCalculation& module, int32_t syStatesNbr,
                                                const std::string& status) {
  TqxClientDataSet& t = EmpTaxHistorical(module, "SY_STATE_MARITAL_STATUS");
  if (!t.Active()) return std::nullopt;
  EmpTaxKeepRow keep(t);
  // The first row that matches both the state and the whole status text wins, trailing blank
  // included. Its values are copied into the result before keep moves the table back. Without a
  // match the caller passes on a null status pointer.
  for (t.First(); !t.Eof(); t.Next())
    if (zb::VarToIntOrZero(EmpTaxField(t, "SY_STATES_NBR")) == syStatesNbr &&
        zb::VarToStr(EmpTaxField(t, "STATUS_TYPE")) == status)
      return EmpTaxStatusRow(t);
  return std::nullopt;
}

// The chart rows of a status, by entry type, each in ascending maximum.
struct EmpTaxChartRows {
  std::vector<TStateChartRow> brackets, exemptions, credits;
};

EmpTaxChartRows EmpTaxChart(IqxPayrollCalculation& module, int32_t statusNbr) {
  EmpTaxChartRows rows;
  TqxClientDataSet& t = EmpTaxHistorical(module, "SY_STATE_TAX_CHART");
  if (!t.Active()) return rows;
  {
    EmpTaxKeepRow keep(t);
    for (t.First(); !t.Eof(); t.Next()) {
      if (zb::VarToIntOrZero(EmpTaxField(t, "SY_STATE_MARITAL_STATUS_NBR")) != statusNbr) continue;
      const TStateChartRow row{zb::VarToFloatOrZero(EmpTaxField(t, "MINIMUM")),
                               zb::VarToFloatOrZero(EmpTaxField(t, "MAXIMUM")),
                               zb::VarToFloatOrZero(EmpTaxField(t, "PERCENTAGE"))};
      // The entry type decides which list a row joins. Rows with another letter or none are left
      // out of the chart.
      switch (EmpTaxLetter(EmpTaxField(t, "ENTRY_TYPE"), ' ')) {
        case 'S':
          rows.brackets.push_back(row);
          break;
        case 'E':
          rows.exemptions.push_back(row);
          break;
        case 'C':
          rows.credits.push_back(row);
          break;
        default:
          break;
      }
    }
  }
  // The state methods expect each kind in ascending maximum, so the three lists are sorted
  // separately. Rows with the same maximum keep their table order.
  for (auto* list : {&rows.brackets, &rows.exemptions, &rows.credits})
    std::stable_sort(
        list->begin(), list->end(),
        [](const TStateChartRow& a, const TStateChartRow& b) { return a.maximum < b.maximum; });
  return rows;
}

// HOME_STATE_TYPE 'O' of the lowest filled location level of a line: its HOME_CO_STATES_NBR.
int32_t EmpTaxHomeOverride(TqxClientDataSet& line) {
  struct Level {
    const char* key;
    TqxClientDataSet* table;
  };
  TDM_CLIENT& company = *DM_COMPANY();
  // The order is the rule: from the lowest level, the team, up to the division. Changing it
  // changes which level decides the home state of a line.
  const Level levels[] = {{"CO_TEAM_NBR", company.GetCO_TEAM()},
                          {"CO_DEPARTMENT_NBR", company.GetCO_DEPARTMENT()},
                          {"CO_BRANCH_NBR", company.GetCO_BRANCH()},
                          {"CO_DIVISION_NBR", company.GetCO_DIVISION()}};
  for (const Level& level : levels) {
    const Variant key = EmpTaxField(line, level.key);
    // An unfilled level is passed over and the next higher one is tried.
    if (zb::VarToIntOrZero(key) == 0) continue;
    EnsureDataSetOpen(*level.table);
    // The lowest filled level decides alone. If a line has a team whose type is not 'O' and a
    // department whose type is 'O', the result is 0 and the department is not looked at.
    if (EmpTaxLetter(EmpTaxLookup(*level.table, level.key, key, "HOME_STATE_TYPE"), ' ') != 'O')
      return 0;
    return zb::VarToIntOrZero(EmpTaxLookup(*level.table, level.key, key, "HOME_CO_STATES_NBR"));
  }
  return 0;
}

double EmpTaxYearFica(IqxPayrollCalculation& module, TGrossToNetRun& run) {
  return EmpTaxYearToDate(module, run, TToDateKind::EeOasdi).Tax +
         EmpTaxYearToDate(module, run, TToDateKind::EeMedicare).Tax;
}

}  // namespace

// --- federal ----------------------------------------------------------------------------

double FederalTableTax(IqxPayrollCalculation& module, int32_t exemptions,
                       const std::string& maritalStatus, double annualWages) {
  // The wages are taken as annual and no pay periods enter here, so a caller with wages of one
  // period must annualise them first and bring the tax back to the period itself.
  const std::vector<TFederalBracket> rows = EmpTaxBrackets(module, maritalStatus);
  return FederalTableTaxOf(rows, zb::VarToFloatOrZero(EmpTaxFedTable(module, "EXEMPTION_AMOUNT")),
                           exemptions, annualWages);
}

TFederalTaxResult CalculateFederalTax(IqxPayrollCalculation& module, TGrossToNetRun& run) {
  TqxClientDataSet& check = run.dataSets.prCheck;
  TqxClientDataSet& co = *DM_COMPANY()->GetCO();
  TFederalCheckInput in;
  in.companyExempt = EmpTaxYes(EmpTaxField(co, "FEDERAL_TAX_EXEMPT_STATUS"));
  in.employeeExempt = EmpTaxLetter(EmpTaxEmployee(module, run, "EXEMPT_EXCLUDE_EE_FED"), 'I');
  // Leaves before the periods are asked for, so an exempt employee is not stopped by a bad tax
  // frequency. The letter 'X' does not end here: the lines are still gathered and the letter is
  // handed on in employeeExempt.
  if (in.companyExempt || in.employeeExempt == 'E') return {};

  TFederalWithholdingInput& w = in.withholding;
  w.periods = EmpTaxPeriods(run);
  w.setupOrThirdPartyCheck = EmpTaxSetupOrThirdParty(check);
  std::vector<TFederalLine> lines;
  TqxClientDataSet& checkLines = run.dataSets.prCheckLines;
  {
    EmpTaxKeepRow keep(checkLines);
    for (checkLines.First(); !checkLines.Eof(); checkLines.Next()) {
      const Variant ed = EmpTaxField(checkLines, "CL_E_DS_NBR");
      const std::string type = zb::VarToStr(EmpTaxED(module, ed, "E_D_CODE_TYPE"));
      TFederalLine line;
      line.earningOrSheltered = EarningOrShelteredType(type);
      if (!line.earningOrSheltered) continue;
      line.signedAmount = SignedAmount(type, EmpTaxField(checkLines, "AMOUNT"));
      // A line without a system or client entry falls back to the neutral letters 'I' and 'N', the
      // same as the defaults of TFederalLine.
      line.systemExempt = EmpTaxLetter(EmpTaxFedExemption(module, type, "EXEMPT_FEDERAL"), 'I');
      line.clientExempt = EmpTaxLetter(EmpTaxED(module, ed, "EE_EXEMPT_EXCLUDE_FEDERAL"), 'I');
      line.overrideType = EmpTaxLetter(EmpTaxED(module, ed, "OVERRIDE_FED_TAX_TYPE"), 'N');
      line.overrideValue = zb::VarToFloatOrZero(EmpTaxED(module, ed, "OVERRIDE_FED_TAX_VALUE"));
      lines.push_back(line);
    }
  }
  // in.lines is a view into the vector and not a copy. It is set after the loop because push_back
  // may move the rows, and the vector must live until FederalTaxOf has returned.
  in.lines = lines;

  w.excludeFederal = EmpTaxYes(EmpTaxField(check, "EXCLUDE_FEDERAL"));
  w.checkOverride = EmpTaxOptional(EmpTaxField(check, "OR_CHECK_FEDERAL_VALUE"));
  w.checkOverrideType = EmpTaxLetter(EmpTaxField(check, "OR_CHECK_FEDERAL_TYPE"), 'N');
  w.employeeOverride = EmpTaxOptional(EmpTaxEmployee(module, run, "OVERRIDE_FED_TAX_VALUE"));
  w.employeeOverrideType = EmpTaxLetter(EmpTaxEmployee(module, run, "OVERRIDE_FED_TAX_TYPE"), 'N');
  w.excludeAdditional = EmpTaxLetter(EmpTaxField(check, "EXCLUDE_ADDITIONAL_FEDERAL"), 'N');

  // The visa of the person behind the current employee record.
  TqxClientDataSet& person = *DM_CLIENT()->GetCL_PERSON();
  // The person is found through the current employee table. If the employee has no person, the
  // number is Null, the visa number comes out empty and the visa rule does not apply.
  const Variant personNbr =
      EmpTaxLookup(*DM_EMPLOYEE()->GetEE(), "EE_NBR", Variant(run.eeNbr), "CL_PERSON_NBR");
  w.nonResidentVisa = NonResidentVisaApplies(
      zb::VarToStr(EmpTaxLookup(person, "CL_PERSON_NBR", personNbr, "VISA_NUMBER")),
      zb::VarToStr(EmpTaxLookup(person, "CL_PERSON_NBR", personNbr, "VISA_TYPE")),
      EmpTaxOptional(EmpTaxLookup(person, "CL_PERSON_NBR", personNbr, "VISA_EXPIRATION_DATE")),
      EmpTaxCheckDate(run));
  w.supplemental = EmpTaxYes(EmpTaxField(check, "TAX_AT_SUPPLEMENTAL_RATE"));
  w.supplementalPercentage =
      zb::VarToFloatOrZero(EmpTaxFedTable(module, "SUPPLEMENTAL_TAX_PERCENTAGE"));

  Variant status = EmpTaxEmployee(module, run, "FEDERAL_MARITAL_STATUS");
  Variant dependents = EmpTaxEmployee(module, run, "NUMBER_OF_DEPENDENTS");
  // Status and dependents switch to the check together, on the test of one column. A Null on the
  // check is not filled from the employee: an empty status leaves no brackets, and empty
  // dependents count as 0.
  if (WithholdingDataFromCheck() && check.FindField("FEDERAL_MARITAL_STATUS")) {
    status = EmpTaxField(check, "FEDERAL_MARITAL_STATUS");
    dependents = EmpTaxField(check, "NUMBER_OF_DEPENDENTS");
  }
  // Kept in a local variable because w.brackets only points at the rows. A temporary would be gone
  // before FederalTaxOf reads them.
  const std::vector<TFederalBracket> brackets = EmpTaxBrackets(module, zb::VarToStr(status));
  w.brackets = brackets;
  w.exemptionAmount = zb::VarToFloatOrZero(EmpTaxFedTable(module, "EXEMPTION_AMOUNT"));
  w.dependents = zb::VarToIntOrZero(dependents);

  // The query for the earlier shortfall is run only when it can count: federal tax not excluded on
  // the check, shortfalls not disabled and the company making them up. Otherwise the amount stays
  // 0.
  if (!w.excludeFederal && !DisableShortfalls() &&
      EmpTaxYes(EmpTaxField(co, "MAKE_UP_TAX_DEDUCT_SHORTFALLS")))
    in.shortfallMakeUp = EmpTaxShortfall("FederalShortFall", "EENbr", run.eeNbr, run.checkNbr,
                                         "FEDERAL_SHORTFALL", false);
  return FederalTaxOf(in);
}

TFicaResult CalculateOASDI(IqxPayrollCalculation& module, TGrossToNetRun& run) {
  return OASDIOf(EmpTaxFicaInput(module, run, kEmpTaxOasdiFields, true));
}

TFicaResult CalculateMedicare(IqxPayrollCalculation& module, TGrossToNetRun& run) {
  return MedicareOf(EmpTaxFicaInput(module, run, kEmpTaxMedicareFields, false));
}

double CalculateEIC(IqxPayrollCalculation& module, TGrossToNetRun& run) {
  return EarnedIncomeCreditOf(EmpTaxEicInput(module, run));
}

void CalculateFederalAndEIC(IqxPayrollCalculation& module, TGrossToNetRun& run) {
  TqxClientDataSet& check = run.dataSets.prCheck;
  TFederalAndEicInput in;
  in.keepEnteredTax = run.import;
  in.enteredTaxableWages = EmpTaxOptional(EmpTaxField(check, "FEDERAL_TAXABLE_WAGES"));
  in.enteredTax = EmpTaxOptional(EmpTaxField(check, "FEDERAL_TAX"));
  // The calculation is skipped only when an import run brings both amounts. If just one was
  // entered, the federal tax is calculated after all.
  if (!(run.import && in.enteredTaxableWages && in.enteredTax))
    in.calculated = CalculateFederalTax(module, run);
  in.calculateOverrideTaxes =
      EmpTaxLetter(EmpTaxField(check, "CALCULATE_OVERRIDE_TAXES"), ' ') != 'N';
  in.checkOverrideType = EmpTaxLetter(EmpTaxField(check, "OR_CHECK_FEDERAL_TYPE"), 'N');
  in.checkOverride = EmpTaxOptional(EmpTaxField(check, "OR_CHECK_FEDERAL_VALUE"));
  in.keepEnteredEic = run.import;
  in.enteredEic = EmpTaxOptional(EmpTaxField(check, "EE_EIC_TAX"));
  in.net = run.net;
  in.allowNegativeNet = AllowNegativeNet();
  in.employeeNumber = EmpTaxEmployeeNumber(run);
  // The credit uses the federal taxable wages this step stores; the rest is read now.
  if (!(run.import && in.enteredEic)) in.eic = EmpTaxEicInput(module, run);
  // The whole step is worked out before the first store, so an error raised up to this point, such
  // as the one for a negative check, leaves the check's amounts and run.net as they were.
  const TFederalAndEicResult r = FederalAndEicOf(in);
  EmpTaxStore(check, "FEDERAL_TAXABLE_WAGES", Variant(r.federalTaxableWages));
  EmpTaxStore(check, "FEDERAL_TAX", Variant(r.federalTax));
  EmpTaxStore(check, "FEDERAL_SHORTFALL", Variant(r.federalShortfall));
  EmpTaxStore(check, "FEDERAL_GROSS_WAGES", Variant(r.federalGrossWages));
  EmpTaxStore(check, "EE_EIC_TAX", Variant(r.eic));
  // The net after this step is what the next booking of the run starts from.
  run.net = r.net;
  // The flag is only ever set here and not cleared, so a shortfall recorded by an earlier step of
  // the run is kept.
  if (r.shortfallRecorded) run.shortfall = true;
}

// --- state ------------------------------------------------------------------------------

TStateWithholdingResult CalculateStateWithholding(IqxPayrollCalculation& module,
                                                  TGrossToNetRun& run, int32_t coStatesNbr,
                                                  double tax, bool skipOverrides, double wages,
                                                  double stateTaxableWages) {
  TqxClientDataSet& check = run.dataSets.prCheck;
  const std::string state = EmpTaxStateCode(coStatesNbr);
  const int32_t eeStatesNbr = EmpTaxEmployeeState(module, run, coStatesNbr);
  TStateWithholdingInput in;
  in.companyExempt = EmpTaxYes(EmpTaxLookup(EmpTaxHistorical(module, "CO_STATES"), "CO_STATES_NBR",
                                            Variant(coStatesNbr), "STATE_EXEMPT"));
  in.employeeExempt = EmpTaxLetter(EmpTaxEEState(module, eeStatesNbr, "STATE_EXEMPT_EXCLUDE"), 'I');
  in.excludeState = EmpTaxYes(EmpTaxCheckState(run, eeStatesNbr, "EXCLUDE_STATE"));
  // The 0 returned also drops the tax handed in, so E/D-level overrides do not survive an
  // exemption, a block or an excluded state. It comes before EmpTaxPeriods, which could raise an
  // error for a state that withholds nothing.
  if (in.companyExempt || in.employeeExempt == 'E' || in.employeeExempt == 'X' || in.excludeState)
    return {0, false};
  in.skipOverrides = skipOverrides;
  in.setupOrThirdPartyCheck = EmpTaxSetupOrThirdParty(check);
  in.checkOverride = EmpTaxOptional(EmpTaxCheckState(run, eeStatesNbr, "STATE_OVERRIDE_VALUE"));
  in.checkOverrideType =
      EmpTaxLetter(EmpTaxCheckState(run, eeStatesNbr, "STATE_OVERRIDE_TYPE"), 'N');
  in.employeeOverride =
      EmpTaxOptional(EmpTaxEEState(module, eeStatesNbr, "OVERRIDE_STATE_TAX_VALUE"));
  in.employeeOverrideType =
      EmpTaxLetter(EmpTaxEEState(module, eeStatesNbr, "OVERRIDE_STATE_TAX_TYPE"), 'N');
  in.excludeAdditional =
      EmpTaxLetter(EmpTaxCheckState(run, eeStatesNbr, "EXCLUDE_ADDITIONAL_STATE"), 'N');
  in.roundToDollar = EmpTaxRoundsToDollar(state);
  in.setupRun = EmpTaxSetupRun(run);
  in.supplemental = EmpTaxYes(EmpTaxCheckState(run, eeStatesNbr, "TAX_AT_SUPPLEMENTAL_RATE"));
  in.supplementalPercentage =
      zb::VarToFloatOrZero(EmpTaxSystemState(module, state, "SUPPLEMENTAL_WAGES_PERCENTAGE"));
  in.stateTaxableWages = stateTaxableWages;
  in.federalTaxableWages = zb::VarToFloatOrZero(EmpTaxField(check, "FEDERAL_TAXABLE_WAGES"));

  TStateMethodInput& m = in.method;
  m.state = state;
  m.checkDate = EmpTaxCheckDate(run);
  m.periods = EmpTaxPeriods(run);
  m.wages = wages;
  m.allowances = zb::VarToIntOrZero(
      WithholdingDataFromCheck() &&
              run.dataSets.prCheckStates.FindField("STATE_NUMBER_WITHHOLDING_ALLOW")
          ? EmpTaxCheckState(run, eeStatesNbr, "STATE_NUMBER_WITHHOLDING_ALLOW")
          : EmpTaxEEState(module, eeStatesNbr, "STATE_NUMBER_WITHHOLDING_ALLOW"));
  // A one-letter status from the check gets a blank appended to match STATUS_TYPE.
  std::string status;
  if (WithholdingDataFromCheck() && run.dataSets.prCheckStates.FindField("STATE_MARITAL_STATUS")) {
    status = zb::VarToStr(EmpTaxCheckState(run, eeStatesNbr, "STATE_MARITAL_STATUS"));
    if (status.size() == 1) status += ' ';
  } else {
    // Used without padding. EmpTaxFindStatus compares the whole text, so the employee's status
    // must already have the form of STATUS_TYPE.
    status = zb::VarToStr(EmpTaxEEState(module, eeStatesNbr, "STATE_MARITAL_STATUS"));
  }
  m.maritalStatus = status;
  const int32_t syStatesNbr = zb::VarToIntOrZero(EmpTaxSystemState(module, state, "SY_STATES_NBR"));
  const std::optional<TStateStatusRow> statusRow = EmpTaxFindStatus(module, syStatesNbr, status);
  // Points into statusRow, which must stay in scope and unchanged until StateWithholdingOf has
  // returned. The null pointer tells the state method that the status is not set up.
  m.status = statusRow ? &*statusRow : nullptr;
  const EmpTaxChartRows chart = statusRow ? EmpTaxChart(module, statusRow->nbr) : EmpTaxChartRows{};
  // These are views into the vectors of chart, so chart is a named local variable that lives until
  // the end of the function.
  m.chart = {chart.brackets, chart.exemptions, chart.credits};
  m.capStateTaxCredit = EmpTaxYes(EmpTaxSystemState(module, state, "CAP_STATE_TAX_CREDIT"));
  // The federal, OASDI and Medicare taxes are taken from the check as stored, so those steps must
  // have run and stored their amounts before the state tax is calculated. An amount still Null
  // counts as 0, which would change the result of a state that deducts it.
  m.federalTax = zb::VarToFloatOrZero(EmpTaxField(check, "FEDERAL_TAX"));
  m.oasdiTax = zb::VarToFloatOrZero(EmpTaxField(check, "EE_OASDI_TAX"));
  m.medicareTax = zb::VarToFloatOrZero(EmpTaxField(check, "EE_MEDICARE_TAX"));
  // The tax of the year takes two to-date requests, so it is read only where it is used. In the
  // other cases yearFicaTax stays 0.
  if (state == "MA" && statusRow && statusRow->deductFica)
    m.yearFicaTax = EmpTaxYearFica(module, run);
  return StateWithholdingOf(in, tax);
}

namespace {

// The check's lines of the state with what the state's wages are worked out from.
std::vector<TStateLine> StateLinesOfCheck(IqxPayrollCalculation& module, TGrossToNetRun& run,
                                          int32_t coStatesNbr, int32_t eeStatesNbr,
                                          const Variant& syStatesNbr, int32_t homeState) {
  std::vector<TStateLine> lines;
  TqxClientDataSet& checkLines = run.dataSets.prCheckLines;
  TqxClientDataSet& scheduled = *DM_EMPLOYEE()->GetEE_SCHEDULED_E_DS();
  TqxClientDataSet& stateExemptions = EmpTaxHistorical(module, "SY_STATE_EXEMPTIONS");
  TqxClientDataSet& clientExemptions = EmpTaxHistorical(module, "CL_E_D_STATE_EXMPT_EXCLD");
  {
    EmpTaxKeepRow keep(checkLines);
    for (checkLines.First(); !checkLines.Eof(); checkLines.Next()) {
      const int32_t lineState = zb::VarToIntOrZero(EmpTaxField(checkLines, "EE_STATES_NBR"));
      // The location levels matter only for a line without a state of its own, so they are not
      // searched for the others.
      const int32_t homeOverride = lineState == 0 ? EmpTaxHomeOverride(checkLines) : 0;
      if (!LineBelongsToState(lineState, homeOverride, coStatesNbr, eeStatesNbr, homeState))
        continue;
      const Variant ed = EmpTaxField(checkLines, "CL_E_DS_NBR");
      TStateLine line;
      line.codeType = zb::VarToStr(EmpTaxED(module, ed, "E_D_CODE_TYPE"));
      const Variant tiedState = EmpTaxED(module, ed, "SY_STATE_NBR");
      // Both numbers are tested for Null first, because VarToIntOrZero turns Null into 0 and two
      // missing states would otherwise compare as equal.
      line.tiedToState = !tiedState.IsNull() && !syStatesNbr.IsNull() &&
                         zb::VarToIntOrZero(tiedState) == zb::VarToIntOrZero(syStatesNbr);
      line.amount = zb::VarToFloatOrZero(EmpTaxField(checkLines, "AMOUNT"));
      line.signedAmount = SignedAmount(line.codeType, EmpTaxField(checkLines, "AMOUNT"));
      // The scheduled percentage is looked up only for the two code types that use it. Other lines
      // keep 0.
      if (line.tiedToState && (line.codeType == "DJ" || line.codeType == "D8"))
        line.scheduledPercentage = zb::VarToFloatOrZero(
            EmpTaxLookup(scheduled, "EE_SCHEDULED_E_DS_NBR",
                         EmpTaxField(checkLines, "EE_SCHEDULED_E_DS_NBR"), "PERCENTAGE"));
      // Unlike the federal and FICA loops, this one keeps lines that are neither earnings nor
      // sheltered, because StateWagesOf also needs the other amounts tied to the state and the DJ
      // and D8 lines.
      line.earningOrSheltered = EarningOrShelteredType(line.codeType);
      line.systemExempt =
          EmpTaxLetter(EmpTaxLookup2(stateExemptions, "SY_STATES_NBR;E_D_CODE_TYPE", syStatesNbr,
                                     Variant(line.codeType), "EXEMPT_STATE"),
                       ' ');
      // The letters are handed on unchanged and mean the opposite of the system ones: here 'X'
      // exempts and 'E' blocks. A blank, used when there is no entry, is neither.
      line.clientExempt =
          EmpTaxLetter(EmpTaxLookup2(clientExemptions, "SY_STATES_NBR;CL_E_DS_NBR", syStatesNbr, ed,
                                     "EMPLOYEE_EXEMPT_EXCLUDE_STATE"),
                       ' ');
      line.overrideType = EmpTaxLetter(EmpTaxLookup2(clientExemptions, "SY_STATES_NBR;CL_E_DS_NBR",
                                                     syStatesNbr, ed, "EMPLOYEE_STATE_OR_TYPE"),
                                       'N');
      line.overrideValue =
          zb::VarToFloatOrZero(EmpTaxLookup2(clientExemptions, "SY_STATES_NBR;CL_E_DS_NBR",
                                             syStatesNbr, ed, "EMPLOYEE_STATE_OR_VALUE"));
      lines.push_back(line);
    }
  }
  return lines;
}

// The tax of the reciprocal state (method "D" or "U": that state's withholding), unless the
// check entered it; rounded and with its earlier shortfall made up like the state's own.
void ReciprocalStateTax(IqxPayrollCalculation& module, TGrossToNetRun& run, int32_t eeStatesNbr,
                        char method, double tax, const TStateWithholdingResult& withheld,
                        const TStateWages& wages, bool setupRun, bool makeUp,
                        TStateTaxOfCheck& out) {
  TqxClientDataSet& check = run.dataSets.prCheck;
  const int32_t r =
      zb::VarToIntOrZero(EmpTaxEEState(module, eeStatesNbr, "RECIPROCAL_CO_STATES_NBR"));
  // The setting names a company state, so the employee's own row for it is looked up. Its number
  // goes into out at once and stays there even if the tax turns out to be 0 or was entered.
  out.reciprocalEeStatesNbr = EmpTaxEmployeeState(module, run, r);
  if (out.reciprocalEeStatesNbr == 0) {
    // Two different errors: a reciprocal state was chosen but the employee has no row for it, or
    // none was chosen at all.
    if (r != 0)
      throw EInconsistentData("Can not reciprocate because state " + EmpTaxStateCode(r) +
                                  " is not setup for the employee #" + EmpTaxEmployeeNumber(run),
                              kEmployeeTaxHelpContext);
    throw EInconsistentData(
        "Can not reciprocate because reciprocal state is not defined for employee #" +
            EmpTaxEmployeeNumber(run),
        kEmployeeTaxHelpContext);
  }
  const bool enteredReciprocal =
      EmpTaxLetter(EmpTaxField(check, "CALCULATE_OVERRIDE_TAXES"), ' ') == 'N' &&
      EmpTaxLetter(EmpTaxCheckState(run, out.reciprocalEeStatesNbr, "STATE_OVERRIDE_TYPE"), ' ') ==
          'A';
  if (!enteredReciprocal) {
    // The other state's withholding is needed for methods 'D' and 'U' alone, and other letters
    // pass 0. It is worked out on the same wages, starting from a tax of 0, so the E/D overrides
    // of the first state are not carried over.
    double other = 0;
    if (method == 'D' || method == 'U')
      other = CalculateStateWithholding(module, run, r, 0, true, wages.withholdingWages,
                                        wages.taxableWages)
                  .tax;
    out.reciprocalTax = ReciprocalTaxOf(
        method, other, tax, withheld.overridden, wages.withholdingWages,
        zb::VarToFloatOrZero(EmpTaxEEState(module, eeStatesNbr, "RECIPROCAL_AMOUNT_PERCENTAGE")));
    // When the reciprocal tax is 0, the earlier shortfall of that state is not made up either.
    if (out.reciprocalTax != 0) {
      // The rounding rule is that of the reciprocal state and not of the state being calculated.
      const bool roundOther = EmpTaxRoundsToDollar(EmpTaxStateCode(r)) && !setupRun;
      if (roundOther) out.reciprocalTax = RoundToDigits(0, out.reciprocalTax);
      if (makeUp) {
        const double earlier =
            EmpTaxShortfall("StateShortfall", "EEStateNbr", out.reciprocalEeStatesNbr, run.checkNbr,
                            "STATE_SHORTFALL", false);
        if (earlier != 0) {
          out.reciprocalTax += earlier;
          // Rounded a second time because the earlier shortfall can bring cents back in: 40.40
          // becomes 40, plus 3.30 is 43.30, which becomes 43.
          if (roundOther) out.reciprocalTax = RoundToDigits(0, out.reciprocalTax);
        }
      }
    }
  }
}

}  // namespace

TStateTaxOfCheck CalculateStateTax(IqxPayrollCalculation& module, TGrossToNetRun& run,
                                   int32_t coStatesNbr) {
  TStateTaxOfCheck out;
  if (EmpTaxYes(EmpTaxLookup(EmpTaxHistorical(module, "CO_STATES"), "CO_STATES_NBR",
                             Variant(coStatesNbr), "STATE_EXEMPT")))
    return out;
  const std::string state = EmpTaxStateCode(coStatesNbr);
  const int32_t eeStatesNbr = EmpTaxEmployeeState(module, run, coStatesNbr);
  // Tested after the company exemption, so an employee without a row for the state is not an error
  // when the company is exempt there.
  if (eeStatesNbr == 0)
    throw EInconsistentData(
        "State " + state + " is not setup for the employee #" + EmpTaxEmployeeNumber(run),
        kEmployeeTaxHelpContext);
  // 'E' ends here with no taxable wages at all. With 'X' the taxable wages are still worked out,
  // and CalculateStateWithholding then returns 0.
  if (EmpTaxLetter(EmpTaxEEState(module, eeStatesNbr, "STATE_EXEMPT_EXCLUDE"), 'I') == 'E')
    return out;
  const Variant syStatesNbr = EmpTaxSystemState(module, state, "SY_STATES_NBR");
  const int32_t homeState =
      zb::VarToIntOrZero(EmpTaxEmployee(module, run, "HOME_TAX_EE_STATES_NBR"));
  TqxClientDataSet& check = run.dataSets.prCheck;

  const std::vector<TStateLine> lines =
      StateLinesOfCheck(module, run, coStatesNbr, eeStatesNbr, syStatesNbr, homeState);
  const TStateWages wages = StateWagesOf(lines, EmpTaxSetupOrThirdParty(check));
  // Set before the withholding so that the exit for an excluded state below still reports the
  // taxable wages, with a tax of 0.
  out.taxableWages = wages.taxableWages;

  // The withholding.
  const TStateWithholdingResult withheld = CalculateStateWithholding(
      module, run, coStatesNbr, wages.tax, false, wages.withholdingWages, wages.taxableWages);
  double tax = withheld.tax;
  // Leaving here skips reciprocity, the make-up of an earlier shortfall and the final rounding,
  // and leaves the module's percent-of-tax limit as it was.
  if (EmpTaxYes(EmpTaxCheckState(run, eeStatesNbr, "EXCLUDE_STATE"))) return out;

  const bool setupRun = EmpTaxSetupRun(run);
  const char payrollType = EmpTaxLetter(EmpTaxField(run.dataSets.pr, "PAYROLL_TYPE"), ' ');
  const bool makeUp =
      !DisableShortfalls() &&
      EmpTaxYes(EmpTaxField(*DM_COMPANY()->GetCO(), "MAKE_UP_TAX_DEDUCT_SHORTFALLS"));
  // Reciprocity.
  const char method = EmpTaxLetter(EmpTaxEEState(module, eeStatesNbr, "RECIPROCAL_METHOD"), 'N');
  // Import ('I') and setup ('E') payrolls get no reciprocal tax. The tax passed on is the state's
  // bare withholding, before its own shortfall is added and before rounding.
  if (method != 'N' && payrollType != 'I' && payrollType != 'E')
    ReciprocalStateTax(module, run, eeStatesNbr, method, tax, withheld, wages, setupRun, makeUp,
                       out);
  // The state's own earlier shortfall.
  if (makeUp)
    tax += EmpTaxShortfall("StateShortfall", "EEStateNbr", eeStatesNbr, run.checkNbr,
                           "STATE_SHORTFALL", true);
  // Rounded, within the limits, and the percent-of-tax limit of the scheduled E/Ds.
  const TStateTaxFinish finished =
      FinishStateTaxOf(wages, tax, EmpTaxRoundsToDollar(state), setupRun, withheld.overridden);
  // Handed to the module for the deductions taken as a percent of tax. It is the tax before DJ and
  // D8 are applied, so it can differ from the tax returned below.
  module.SetPercentOfTaxLimit(finished.percentOfTaxLimit);
  out.tax = finished.tax;
  return out;
}

}  // namespace qx
