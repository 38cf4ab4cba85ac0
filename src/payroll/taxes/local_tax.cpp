// One local tax of a check over the run's datasets; see local_tax.h.
#include "payroll/taxes/local_tax.h"

#include <algorithm>
#include <string>
#include <vector>

#include "classlib/base/defer.h"
#include "classlib/runtime/qx_exceptions.h"
#include "classlib/util/date_utils.h"
#include "data/datasets/shadow_dataset.h"
#include "data/exec_ds_wrapper.h"
#include "data/views/custom_views.h"
#include "data/views/named_requests.h"
#include "dictionary/databases.h"
#include "payroll/taxes/historical_taxes.h"
#include "payroll/taxes/local_kernel.h"
#include "payroll/taxes/sdi_sui_local_fields.h"

namespace qx {

namespace {

constexpr int32_t kLocalHelpContext = 1000002;

zb::Variant LocalKeys(int32_t a, int32_t b) { return zb::VarArrayOf({zb::Variant(a), zb::Variant(b)}); }

double LocalTaxWagesOf(int32_t eeNbr, int32_t eeLocalsNbr, int32_t prNbr, zb::TDateTime begin,
                       zb::TDateTime end, double* tax = nullptr) {
  double wages = 0, taxAmount = 0;
  GetLocalTaxWages(eeNbr, eeLocalsNbr, prNbr, begin, end, wages, taxAmount);
  if (tax) *tax = taxAmount;
  return wages;
}

// Whether a line counts for the local by where the work was done (ALWAYS_TAKE "N").
bool LocalLineWorkedThere(TqxClientDataSet& line, TqxShadowClientDataSet& employee,
                          int32_t coLocalTaxNbr) {
  TDM_CLIENT& client = *DM_CLIENT();
  const int32_t job = TaxKey(line, "CO_JOBS_NBR");
  const auto listed = [&](TqxClientDataSet& table, const char* keyFields, int32_t number) {
    EnsureDataSetOpen(table);
    return table.Locate(keyFields, LocalKeys(number, coLocalTaxNbr), 0);
  };
  if (job) return listed(*client.GetCO_JOBS_LOCALS(), "CO_JOBS_NBR;CO_LOCAL_TAX_NBR", job);
  const struct {
    const char* field;
    const char* keyFields;
    TqxClientDataSet* table;
  } levels[] = {
      {"CO_TEAM_NBR", "CO_TEAM_NBR;CO_LOCAL_TAX_NBR", client.GetCO_TEAM_LOCALS()},
      {"CO_DEPARTMENT_NBR", "CO_DEPARTMENT_NBR;CO_LOCAL_TAX_NBR", client.GetCO_DEPARTMENT_LOCALS()},
      {"CO_BRANCH_NBR", "CO_BRANCH_NBR;CO_LOCAL_TAX_NBR", client.GetCO_BRANCH_LOCALS()},
      {"CO_DIVISION_NBR", "CO_DIVISION_NBR;CO_LOCAL_TAX_NBR", client.GetCO_DIVISION_LOCALS()}};
  for (const auto& level : levels) {
    int32_t number = TaxKey(line, level.field);
    if (!number) number = TaxKey(employee, level.field);
    if (number) return listed(*level.table, level.keyFields, number);
  }
  return false;
}

}  // namespace

int32_t EmployeeStatesNbrForState(int32_t syStatesNbr, int32_t eeNbr, int32_t coNbr) {
  zb::Ref<TDM_HISTORICAL_TAXES> hist = HistoricalTaxes();
  const zb::Variant state =
      hist->Table("SY_STATES")->Lookup("SY_STATES_NBR", zb::Variant(syStatesNbr), "STATE");
  TCO_STATES& coStates = *DM_COMPANY()->GetCO_STATES();
  EnsureDataSetOpen(coStates);
  const zb::Variant coState =
      zb::VarIsClear(state) ? state
                            : coStates.Lookup("CO_NBR;STATE",
                                              zb::VarArrayOf({zb::Variant(coNbr), state}),
                                              "CO_STATES_NBR");
  const zb::Variant eeState =
      zb::VarIsClear(coState)
          ? coState
          : hist->Table("EE_STATES")->Lookup("EE_NBR;CO_STATES_NBR",
                                              zb::VarArrayOf({zb::Variant(eeNbr), coState}),
                                              "EE_STATES_NBR");
  if (zb::VarIsClear(eeState))
    throw EInconsistentData("No employee state of system state " + std::to_string(syStatesNbr),
                            kLocalHelpContext);
  return eeState.AsInteger();
}

TLocalCheckResult CalculateLocalTax(int32_t checkNbr, int32_t coLocalTaxNbr,
                                    const TGrossToNetDataSets& ds, const TLocalTaxFlags& flags) {
  TLocalCheckResult r;
  zb::Ref<TDM_HISTORICAL_TAXES> hist = HistoricalTaxes();
  TqxClientDataSet& coLocal = *hist->Table("CO_LOCAL_TAX");
  TqxClientDataSet& syLocals = *hist->Table("SY_LOCALS");
  TqxClientDataSet& eeLocals = *hist->Table("EE_LOCALS");

  // 1-2: the side, the check and its dates.
  if (!coLocal.Locate("CO_LOCAL_TAX_NBR", zb::Variant(coLocalTaxNbr), 0)) return r;
  const int32_t syLocalsNbr = TaxKey(coLocal, "SY_LOCALS_NBR");
  if (!syLocals.Locate("SY_LOCALS_NBR", zb::Variant(syLocalsNbr), 0)) return r;
  if ((TaxText(syLocals, "TAX_TYPE") == "R") != flags.forEmployer) return r;
  zb::Ref<TqxClientDataSet> check = TqxClientDataSet::GetClonedDataSet(ds.prCheck, "Local");
  if (!check->Locate("PR_CHECK_NBR", zb::Variant(checkNbr), 0))
    throw EInconsistentData("PR_CHECK record #" + std::to_string(checkNbr) + " is not found",
                            kLocalHelpContext);
  const int32_t eeNbr = TaxKey(*check, "EE_NBR");
  const int32_t prNbr = TaxKey(*check, "PR_NBR");
  const AnsiString frequency = TaxText(*check, "TAX_FREQUENCY");
  const double medicareWages = TaxNumber(*check, "EE_MEDICARE_TAXABLE_WAGES");
  const zb::TDateTime checkDate = TaxNumber(ds.pr.Lookup("PR_NBR", zb::Variant(prNbr), "CHECK_DATE"));
  const int32_t coNbr = TaxKey(ds.pr.Lookup("PR_NBR", zb::Variant(prNbr), "CO_NBR"));
  const zb::TDateTime d = checkDate + 1 - 1.0 / 1440;
  AnsiString letter = TaxText(syLocals, "MINIMUM_HOURS_WORKED_PER");
  if (letter.empty()) letter = " ";

  // The local's set-up, read once (the look-ups below move other tables only).
  const AnsiString localType = TaxText(syLocals, "LOCAL_TYPE");
  const AnsiString method = TaxText(syLocals, "CALCULATION_METHOD");
  const int32_t localSyState = TaxKey(syLocals, "SY_STATES_NBR");
  const double minimumHours = TaxNumber(syLocals, "MINIMUM_HOURS_WORKED");
  const double wageMinimum = TaxNumber(syLocals, "WAGE_MINIMUM");
  const double wageMaximum = TaxNumber(syLocals, "WAGE_MAXIMUM");
  const double taxMaximum = TaxNumber(syLocals, "TAX_MAXIMUM");
  const double systemRate = TaxNumber(syLocals, "TAX_RATE");
  const double systemMisc = TaxNumber(syLocals, "MISCELLANEOUS_AMOUNT");
  const double localMinimumWage = TaxNumber(syLocals, "LOCAL_MINIMUM_WAGE");
  const double weeklyCap = TaxNumber(syLocals, "WEEKLY_TAX_CAP");
  const bool payWithState = TaxText(syLocals, "PAY_WITH_STATE") == "Y";
  const bool stateExemptions = TaxText(syLocals, "PRINT_RETURN_IF_ZERO") == "Y";
  const std::optional<zb::TDateTime> periodStart = LocalPeriodStart(letter, d);

  TqxClientDataSet& clientEE = *DM_EMPLOYEE()->GetEE();
  EnsureDataSetOpen(clientEE);
  const auto employeeNumber = [&] { return TaxEmployeeNumber(clientEE, eeNbr); };
  const auto needPeriods = [&] { return TaxPeriodsOrRaise(frequency, employeeNumber()); };

  // 3: minimum hours.
  if (!flags.ignoreToDateAmounts && minimumHours > 0 && periodStart) {
    const double hours = GetEmployeeYTD(eeNbr, u"H", 0, *periodStart, d);
    if (hours <= minimumHours) return r;
  }
  // 4: exemptions.
  if (TaxText(coLocal, "EXEMPT") == "Y") return r;
  if (!eeLocals.Locate("EE_NBR;CO_LOCAL_TAX_NBR", LocalKeys(eeNbr, coLocalTaxNbr), 0)) return r;
  const int32_t eeLocalsNbr = TaxKey(eeLocals, "EE_LOCALS_NBR");
  if (TaxText(eeLocals, "EXEMPT_EXCLUDE") == "E") return r;
  const AnsiString eeExempt = TaxText(eeLocals, "EXEMPT_EXCLUDE");
  const bool pretax = TaxText(eeLocals, "INCLUDE_IN_PRETAX") != "N";
  const AnsiString alwaysTake = TaxText(eeLocals, "ALWAYS_TAKE");
  const double percentage = TaxNumber(eeLocals, "PERCENTAGE_OF_TAX_WAGES");
  const AnsiString overrideType = TaxText(eeLocals, "OVERRIDE_LOCAL_TAX_TYPE");
  const zb::Variant overrideValue = eeLocals.FieldByName("OVERRIDE_LOCAL_TAX_VALUE")->Value();
  const double employeeMisc = TaxNumber(eeLocals, "MISCELLANEOUS_AMOUNT");
  AnsiString taxCode = TaxText(eeLocals, "EE_TAX_CODE");
  std::transform(taxCode.begin(), taxCode.end(), taxCode.begin(),
                 [](unsigned char c) { return char(std::toupper(c)); });

  // 5-6: the same-person list and the employee's state of the local.
  const std::vector<int32_t> samePerson = TaxSamePersonList(eeNbr);
  int32_t eeStatesNbr = 0;
  try {
    eeStatesNbr = EmployeeStatesNbrForState(localSyState, eeNbr, coNbr);
  } catch (const EInconsistentData&) {
    throw EInconsistentData("Employee #" + employeeNumber() +
                                " has a local tax, but does not have a corresponding state setup!",
                            kLocalHelpContext);
  }
  TqxClientDataSet& eeStates = *hist->Table("EE_STATES");
  const zb::Variant eeCoState = eeStates.Lookup("EE_STATES_NBR", zb::Variant(eeStatesNbr), "CO_STATES_NBR");
  TCO_STATES& clientCoStates = *DM_COMPANY()->GetCO_STATES();
  EnsureDataSetOpen(clientCoStates);
  const int32_t localStateNbr = TaxKey(clientCoStates.Lookup("CO_STATES_NBR", eeCoState, "SY_STATES_NBR"));
  const AnsiString eeStateName = TaxText(clientCoStates.Lookup("CO_STATES_NBR", eeCoState, "STATE"));

  // 7: the lines.
  TqxClientDataSet& eds = *hist->Table("CL_E_DS");
  TqxClientDataSet& localExemptions = *hist->Table("SY_LOCAL_EXEMPTIONS");
  TqxClientDataSet& clientLocalExemptions = *hist->Table("CL_E_D_LOCAL_EXMPT_EXCLD");
  TqxClientDataSet& stateExemptionRows = *hist->Table("SY_STATE_EXEMPTIONS");
  zb::Ref<TqxClientDataSet> lineLocals =
      TqxClientDataSet::GetClonedDataSet(ds.prCheckLineLocals, "Local");
  zb::Ref<TqxShadowClientDataSet> employee = GetShadowDataSet(clientEE);
  ShadowFindKey(*employee, eeNbr);
  double taxWages = 0;
  double stateLineTotal = 0;
  zb::Ref<TqxClientDataSet> lines = TqxClientDataSet::GetClonedDataSet(ds.prCheckLines, "Local");
  for (lines->First(); !lines->Eof(); lines->Next()) {
    if (TaxKey(*lines, "PR_CHECK_NBR") != checkNbr) continue;
    const zb::Variant ed = lines->FieldByName("CL_E_DS_NBR")->Value();
    const zb::Variant amount = lines->FieldByName("AMOUNT")->Value();
    if (TaxKey(eds.Lookup("CL_E_DS_NBR", ed, "SY_STATE_NBR")) == localSyState && localSyState)
      stateLineTotal += TaxNumber(amount);
    const AnsiString codeType = TaxText(eds.Lookup("CL_E_DS_NBR", ed, "E_D_CODE_TYPE"));
    if (!EarningOrShelteredType(codeType)) continue;
    if (ShelteredDeductionType(codeType) && !pretax) continue;
    const AnsiString localExempt =
        TaxText(localExemptions.Lookup("SY_LOCALS_NBR;E_D_CODE_TYPE",
                                       zb::VarArrayOf({zb::Variant(syLocalsNbr), zb::Variant(codeType)}),
                                       "EXEMPT"));
    const bool exempt =
        stateExemptions
            ? TaxText(stateExemptionRows.Lookup(
                  "SY_STATES_NBR;E_D_CODE_TYPE",
                  zb::VarArrayOf({zb::Variant(localSyState), zb::Variant(codeType)}),
                  "EXEMPT_STATE")) == "E"
            : localExempt == "E";
    const AnsiString clientLetter =
        TaxText(clientLocalExemptions.Lookup("SY_LOCALS_NBR;CL_E_DS_NBR",
                                             zb::VarArrayOf({zb::Variant(syLocalsNbr), ed}),
                                             "EXEMPT_EXCLUDE"));
    if (exempt || clientLetter == "E") continue;
    const int32_t lineNbr = TaxKey(*lines, "PR_CHECK_LINES_NBR");
    const bool ownRow = lineLocals->Locate("PR_CHECK_LINES_NBR;EE_LOCALS_NBR",
                                           LocalKeys(lineNbr, eeLocalsNbr), 0);
    const AnsiString ownLetter = ownRow ? TaxText(*lineLocals, "EXEMPT_EXCLUDE") : AnsiString();
    if (alwaysTake == "N") {
      if (!ownRow && !LocalLineWorkedThere(*lines, *employee, coLocalTaxNbr)) continue;
    } else if (alwaysTake == "D") {
      if (lineLocals->Locate("PR_CHECK_LINES_NBR", zb::Variant(lineNbr), 0)) continue;
    }
    const double signedAmount = SignedAmount(codeType, amount);
    r.taxableWages += signedAmount;
    if (localExempt == "X" || clientLetter == "X") continue;
    if (!ownRow || ownLetter == "I")
      taxWages += signedAmount;
    else if (ownLetter == "E")
      r.taxableWages -= signedAmount;
  }
  // 8-9: percentage, gross.
  if (percentage != 0) {
    r.taxableWages = r.taxableWages * percentage / 100;
    taxWages = taxWages * percentage / 100;
  }
  r.grossWages = r.taxableWages;

  // 10: the check's row and the employee's block letter.
  zb::Ref<TqxClientDataSet> checkLocals =
      TqxClientDataSet::GetClonedDataSet(ds.prCheckLocals, "Local");
  const bool hasRow =
      checkLocals->Locate("PR_CHECK_NBR;EE_LOCALS_NBR", LocalKeys(checkNbr, eeLocalsNbr), 0);
  const zb::Variant checkOverride =
      hasRow ? checkLocals->FieldByName("OVERRIDE_AMOUNT")->Value() : zb::Variant();
  if (hasRow && TaxText(*checkLocals, "EXCLUDE_LOCAL") == "Y") return r;
  if (eeExempt == "X") {
    if (!zb::VarIsClear(checkOverride)) r.tax = checkOverride.AsDouble();
    return r;
  }

  // 11: the minimum wage. "W": the local wages from the week's Sunday to the day before.
  if (!flags.ignoreToDateAmounts && wageMinimum > 0) {
    const double prior =
        periodStart ? GetEmployeeYTD(eeNbr, u"LW", eeLocalsNbr, *periodStart, d - 1) : 0;
    const TLocalMinimumWage m = ApplyLocalWageMinimum(prior, r.taxableWages, wageMinimum);
    if (m.noTax) return r;
    if (m.taxableWages != r.taxableWages) {
      r.taxableWages = m.taxableWages;
      taxWages = m.taxableWages;
    }
  }

  // 12: the year to date.
  double ytdWages = 0, ytdTax = 0, payrollLocalTax = 0;
  if (!flags.ignoreToDateAmounts) {
    const zb::TDateTime start = payWithState ? zb::GetBeginMonth(d) : zb::GetBeginYear(d);
    for (int32_t person : samePerson) {
      const int32_t local = TaxKey(eeLocals.Lookup("EE_NBR;CO_LOCAL_TAX_NBR",
                                                   LocalKeys(person, coLocalTaxNbr), "EE_LOCALS_NBR"));
      if (!local) continue;
      double tax = 0;
      ytdWages += LocalTaxWagesOf(person, local, prNbr, start, d, &tax);
      ytdTax += tax;
    }
  }
  {
    zb::Ref<TqxClientDataSet> checks = TqxClientDataSet::GetClonedDataSet(ds.prCheck, "LocalWalk");
    zb::Ref<TqxClientDataSet> rows = TqxClientDataSet::GetClonedDataSet(ds.prCheckLocals, "LocalWalk");
    for (checks->First(); !checks->Eof(); checks->Next()) {
      const int32_t number = TaxKey(*checks, "PR_CHECK_NBR");
      if (number == checkNbr) break;
      if (TaxKey(*checks, "PR_NBR") != prNbr ||
          !std::binary_search(samePerson.begin(), samePerson.end(), TaxKey(*checks, "EE_NBR")))
        continue;
      for (rows->First(); !rows->Eof(); rows->Next()) {
        if (TaxKey(*rows, "PR_CHECK_NBR") != number) continue;
        if (TaxKey(eeLocals.Lookup("EE_LOCALS_NBR", rows->FieldByName("EE_LOCALS_NBR")->Value(),
                                   "CO_LOCAL_TAX_NBR")) != coLocalTaxNbr)
          continue;
        ytdWages += TaxNumber(*rows, "LOCAL_TAXABLE_WAGE");
        ytdTax += TaxNumber(*rows, "LOCAL_TAX");
        payrollLocalTax += TaxNumber(*rows, "LOCAL_TAX");
      }
    }
  }

  // 13-16: the amount.
  TqxClientDataSet& coTable = *DM_COMPANY()->GetCO();
  EnsureDataSetOpen(coTable);
  const bool paOccupational = localType == "C" && eeStateName == "PA";
  const double overrideNumber = TaxNumber(overrideValue);
  double rate = 0;
  bool amountDone = false;
  if (!zb::VarIsClear(checkOverride)) {
    r.tax = checkOverride.AsDouble();
    amountDone = true;
  } else if (!zb::VarIsClear(overrideValue) && overrideType == "A") {
    r.tax = overrideNumber;
    amountDone = true;
  } else if (TaxNumber(coLocal, "TAX_AMOUNT") != 0) {
    r.tax = TaxNumber(coLocal, "TAX_AMOUNT");
    amountDone = true;
  } else {
    rate = overrideNumber != 0 && overrideType == "P" ? overrideNumber
           : TaxNumber(coLocal, "TAX_RATE") > 0       ? TaxNumber(coLocal, "TAX_RATE")
                                                      : systemRate;
    if (taxWages < 0) return r;
  }
  if (!amountDone && paOccupational) {
    TPaOccupationalInput pa;
    pa.rate = rate;
    pa.payrollLocalTax = payrollLocalTax;
    pa.exemptCode = taxCode == "X";
    pa.ytdWages = ytdWages;
    pa.taxableWages = r.taxableWages;
    pa.wageMaximum = wageMaximum;
    pa.ytdTax = ytdTax;
    pa.taxMaximum = taxMaximum;
    const bool installments = payrollLocalTax == 0 && !(pa.exemptCode && ytdWages + r.taxableWages < wageMaximum) && rate > 10;
    if (installments) pa.periods = needPeriods();
    // The year's tax of every Pennsylvania occupational local of the employee.
    struct PaRow {
      int32_t eeLocal, coLocalTax;
    };
    std::vector<PaRow> rows;
    for (eeLocals.First(); !eeLocals.Eof(); eeLocals.Next())
      if (TaxKey(eeLocals, "EE_NBR") == eeNbr)
        rows.push_back({TaxKey(eeLocals, "EE_LOCALS_NBR"), TaxKey(eeLocals, "CO_LOCAL_TAX_NBR")});
    TCO_LOCAL_TAX& clientLocals = *DM_COMPANY()->GetCO_LOCAL_TAX();
    EnsureDataSetOpen(clientLocals);
    for (const PaRow& row : rows) {
      const zb::Variant sy = clientLocals.Lookup("CO_LOCAL_TAX_NBR", zb::Variant(row.coLocalTax), "SY_LOCALS_NBR");
      if (TaxText(syLocals.Lookup("SY_LOCALS_NBR", sy, "LOCAL_TYPE")) != "C") continue;
      const zb::Variant state = syLocals.Lookup("SY_LOCALS_NBR", sy, "SY_STATES_NBR");
      if (TaxText(hist->Table("SY_STATES")->Lookup("SY_STATES_NBR", state, "STATE")) != "PA") continue;
      double tax = 0;
      LocalTaxWagesOf(eeNbr, row.eeLocal, prNbr, zb::GetBeginYear(d), d, &tax);
      pa.otherTax += tax;
      if (row.eeLocal == eeLocalsNbr) pa.ownTax = tax;
    }
    r.tax = PaOccupationalTax(pa, [&] {
      zb::Ref<TExecDSWrapper> query = TExecDSWrapper::Create("CountMissedOPTPayrolls");
      query->SetIntegerParam("EELocalNbr", eeLocalsNbr);
      query->SetDateParam("BeginDate", zb::GetBeginYear(d));
      query->SetDateParam("EndDate", d);
      zb::Ref<TqxClientDataSet> view = GetCustomClientView();
      view->Close();
      RemoteServerDataModule::GetCustomClientData(*view, query->AsExecDSWrapper());
      view->First();
      return view->Eof() ? 0 : TaxKey(*view, "PAYROLL_COUNT");
    });
  } else if (!amountDone) {
    TLocalMethodInput in;
    in.method = method;
    in.rate = rate;
    in.taxWages = taxWages;
    in.taxableWages = r.taxableWages;
    in.calculateLocalsFirst =
        TaxText(coTable.Lookup("CO_NBR", zb::Variant(coNbr), "CALCULATE_LOCALS_FIRST")) == "Y";
    zb::Ref<TqxClientDataSet> states = TqxClientDataSet::GetClonedDataSet(ds.prCheckStates, "Local");
    const bool hasState =
        states->Locate("PR_CHECK_NBR;EE_STATES_NBR", LocalKeys(checkNbr, eeStatesNbr), 0);
    in.stateTax = hasState ? TaxNumber(*states, "STATE_TAX") : 0;
    in.medicareWages = medicareWages;
    // The check's withholding data where its state rows carry them, else the employee's
    // state row (as the federal and state taxes do).
    const bool allowancesFromCheck =
        flags.withholdingDataFromCheck && states->FindField("STATE_NUMBER_WITHHOLDING_ALLOW");
    const bool statusFromCheck =
        flags.withholdingDataFromCheck && states->FindField("STATE_MARITAL_STATUS");
    in.allowances = allowancesFromCheck
                        ? (hasState ? TaxNumber(*states, "STATE_NUMBER_WITHHOLDING_ALLOW") : 0)
                        : TaxNumber(eeStates.Lookup("EE_STATES_NBR", zb::Variant(eeStatesNbr),
                                                    "STATE_NUMBER_WITHHOLDING_ALLOW"));
    const double companyMisc = TaxNumber(coLocal, "MISCELLANEOUS_AMOUNT");
    in.miscellaneous = employeeMisc != 0 ? employeeMisc : companyMisc != 0 ? companyMisc : systemMisc;
    in.percentOverride = overrideNumber != 0 && overrideType == "P";
    in.selfAdjust = TaxText(coLocal, "SELF_ADJUST_TAX") == "Y";
    in.disableShortfalls = flags.disableShortfalls;
    in.ytdWages = ytdWages;
    in.ytdTax = ytdTax;
    in.localMinimumWage = localMinimumWage;
    const bool usesPeriods = method == "M" || method == "E" || method == "X";
    if (usesPeriods) {
      in.periods = needPeriods();
      // The annual net wages of the marital status (a status without a row raises the
      // conversion error of the failed look-up).
      AnsiString status;
      if (statusFromCheck) {
        status = hasState ? TaxText(*states, "STATE_MARITAL_STATUS") : AnsiString();
        if (status.size() == 1) status += ' ';
      } else {
        status = TaxText(eeStates.Lookup("EE_STATES_NBR", zb::Variant(eeStatesNbr), "STATE_MARITAL_STATUS"));
      }
      TqxClientDataSet& stateStatus = *hist->Table("SY_STATE_MARITAL_STATUS");
      const zb::Variant keys = zb::VarArrayOf({zb::Variant(localStateNbr), zb::Variant(status)});
      const int32_t stateStatusNbr =
          stateStatus.Lookup("SY_STATES_NBR;STATUS_TYPE", keys, "SY_STATE_MARITAL_STATUS_NBR").AsInteger();
      const double personal = TaxNumber(stateStatus.Lookup("SY_STATES_NBR;STATUS_TYPE", keys, "PERSONAL_EXEMPTIONS"));
      TqxClientDataSet& localStatus = *hist->Table("SY_LOCAL_MARITAL_STATUS");
      const zb::Variant localKeys = LocalKeys(syLocalsNbr, stateStatusNbr);
      const int32_t localStatusNbr =
          localStatus.Lookup("SY_LOCALS_NBR;SY_STATE_MARITAL_STATUS_NBR", localKeys,
                             "SY_LOCAL_MARITAL_STATUS_NBR").AsInteger();
      in.annualNetWages = LocalAnnualNetWages(
          in.periods, taxWages,
          TaxNumber(localStatus.Lookup("SY_LOCALS_NBR;SY_STATE_MARITAL_STATUS_NBR", localKeys,
                                       "STANDARD_DEDUCTION_AMOUNT")),
          in.allowances, personal,
          TaxNumber(localStatus.Lookup("SY_LOCALS_NBR;SY_STATE_MARITAL_STATUS_NBR", localKeys,
                                       "STANDARD_EXEMPTION_ALLOW")));
      TqxClientDataSet& chart = *hist->Table("SY_LOCAL_TAX_CHART");
      for (chart.First(); !chart.Eof(); chart.Next())
        if (TaxKey(chart, "SY_LOCAL_MARITAL_STATUS_NBR") == localStatusNbr)
          in.chart.push_back({TaxNumber(chart, "MINIMUM"), TaxNumber(chart, "MAXIMUM"),
                              TaxNumber(chart, "PERCENTAGE")});
      std::stable_sort(in.chart.begin(), in.chart.end(),
                       [](const TLocalChartRow& a, const TLocalChartRow& b) { return a.maximum < b.maximum; });
    }
    const TLocalMethodResult m = LocalMethodTax(in);
    r.tax = m.tax;
    r.taxableWages = m.taxableWages;
  }

  // 17: the local minimum wage (the wage threshold only).
  if (!flags.ignoreToDateAmounts && localMinimumWage > 0 &&
      (letter == "A" || letter == "M" || letter == "Q") && periodStart) {
    const double earlier = LocalTaxWagesOf(eeNbr, eeLocalsNbr, prNbr, *periodStart, d);
    if (earlier + r.taxableWages <= localMinimumWage) {
      r.tax = zb::VarIsClear(checkOverride) ? 0 : checkOverride.AsDouble();
      return r;
    }
  }
  // 18: additional overrides.
  r.tax = AddLocalAdditionalOverride(r.tax, overrideType, overrideNumber, taxWages);
  // 19: limits (not for the Pennsylvania occupational local).
  if (!paOccupational) {
    TLocalLimitsInput limits{r.tax, r.taxableWages, ytdWages, ytdTax, wageMaximum, taxMaximum,
                             weeklyCap, 0};
    if (weeklyCap != 0) limits.periods = needPeriods();
    const TLocalLimitsResult l = ApplyLocalLimits(limits);
    r.tax = l.tax;
    r.taxableWages = l.taxableWages;
    if (l.done) return r;
  }
  // 20: earlier shortfalls made up.
  if (!flags.disableShortfalls &&
      TaxText(coTable.Lookup("CO_NBR", zb::Variant(coNbr), "MAKE_UP_TAX_DEDUCT_SHORTFALLS")) == "Y") {
    zb::Ref<TExecDSWrapper> query = TExecDSWrapper::Create("LocalShortfall");
    query->SetIntegerParam("EELocalNbr", eeLocalsNbr);
    query->SetIntegerParam("CheckNbr", checkNbr);
    query->SetParam("CheckType", zb::Variant("R"));
    zb::Ref<TqxClientDataSet> view = GetCustomClientView();
    view->Close();
    RemoteServerDataModule::GetCustomClientData(*view, query->AsExecDSWrapper());
    view->Last();
    if (!view->IsEmpty()) r.tax += TaxNumber(*view, "LOCAL_SHORTFALL");
    view->Close();
  }
  r.tax = ApplyLocalStateLineTotal(r.tax, stateLineTotal);
  return r;
}

}  // namespace qx
