// The SDI of a check over the run's datasets; see sdi_tax.h.
#include "payroll/taxes/sdi_tax.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "classlib/runtime/qx_exceptions.h"
#include "classlib/util/date_utils.h"
#include "data/exec_ds_wrapper.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "payroll/gross_to_net/calc_thread_flags.h"
#include "payroll/taxes/historical_taxes.h"
#include "payroll/taxes/sdi_sui_local_fields.h"
#include "payroll/taxes/view_records_walk.h"

namespace qx {

namespace {

// One stored SY_STATES version: its effective date and SDI set-up.
struct SdiVersion {
  // Compared with a moment late on the check date, not with the bare date.
  zb::TDateTime effective = 0;
  TSdiSetup setup;
};

// Reads the row the dataset stands on, so the caller positions it first. It serves both the
// current state row and the history rows, which carry the same field names.
TSdiSetup SdiSetupOfRow(TqxClientDataSet& row) {
  return {row.FieldByName("EE_SDI_RATE")->AsFloat(),
          row.FieldByName("WEEKLY_SDI_TAX_CAP")->AsFloat(),
          row.FieldByName("EE_SDI_MAXIMUM_WAGE")->AsFloat()};
}

// Every stored version of the state's row, by effective and then creation date.
std::vector<SdiVersion> LoadSdiVersions(int32_t syStatesNbr) {
  zb::Ref<TqxClientDataSet> history = GetHistoryView();
  history->Close();
  history->DataRequestByName("AUDIT=SY_STATES_PROV,NO=" + std::to_string(syStatesNbr));
  history->Open();
  // SdiVersionAt relies on this order: it takes the last match, so of two versions with the same
  // effective date the one created later wins.
  history->ForceIndexFieldNames("EFFECTIVE_DATE;CREATION_DATE");
  std::vector<SdiVersion> versions;
  for (history->First(); !history->Eof(); history->Next())
    versions.push_back(
        {history->FieldByName("EFFECTIVE_DATE")->AsFloat(), SdiSetupOfRow(*history)});
  return versions;
}

// The version in force at the moment: the last one effective by then; the as-of set-up
// when every stored version is younger.
const TSdiSetup& SdiVersionAt(const std::vector<SdiVersion>& versions, zb::TDateTime moment,
                              const TSdiSetup& asOf) {
  // The result points into the versions or at the as-of set-up, so both must outlive the
  // reference.
  const TSdiSetup* found = &asOf;
  // The loop runs on past a match to reach the latest one. With versions effective 1 January and 1
  // July, a check of 15 March gets the January set-up.
  for (const SdiVersion& v : versions)
    if (v.effective <= moment) found = &v.setup;
  return *found;
}

// The EE_STATES row of the employee that a company state leads to: the employee's row of
// the company state that SDI_APPLY_CO_STATES_NBR of `eeStatesNbr` names (0 when none).
int32_t SdiAppliedEmployeeState(TqxClientDataSet& eeStates, int32_t eeNbr, int32_t eeStatesNbr) {
  // Two steps: the employee state names a company state, and that company state leads back to the
  // employee's own row for it. If row 11 names company state 7, the result is the employee's row
  // whose CO_STATES_NBR is 7.
  const int32_t applyTo = zb::VarToIntOrZero(
      eeStates.Lookup("EE_STATES_NBR", zb::Variant(eeStatesNbr), "SDI_APPLY_CO_STATES_NBR"));
  if (applyTo == 0) return 0;
  return zb::VarToIntOrZero(
      eeStates.Lookup("EE_NBR;CO_STATES_NBR",
                      zb::VarArrayOf({zb::Variant(eeNbr), zb::Variant(applyTo)}), "EE_STATES_NBR"));
}

// SDI wages of the person at companies other than this one, for the calendar year of the moment.
// Only the wage total comes back, because tax withheld elsewhere plays no part in this company's
// true-up.
double SdiOtherCompaniesWages(const zb::Variant& person, int32_t coNbr, int32_t eeStatesNbr,
                              int32_t eeNbr, int32_t prNbr, zb::TDateTime moment) {
  zb::Ref<TExecDSWrapper> query = TExecDSWrapper::Create("SdiTemplate");
  query->SetMacro("F1", "EE_SDI_TAXABLE_WAGES");
  query->SetMacro("F2", "EE_SDI_TAX");
  // Keeps this company's checks out, as they are counted one by one in the year to date.
  query->SetMacro("Filter", "CO.CO_NBR<>:CONbr and");
  query->SetMacro("Status", "'P', 'V'");
  query->SetIntegerParam("CONbr", coNbr);
  query->SetIntegerParam("CONbrForPM", coNbr);
  query->SetParam("CLPersonNbr", person);
  query->SetIntegerParam("RecordNbr", eeStatesNbr);
  query->SetIntegerParam("EENbr", eeNbr);
  query->SetIntegerParam("Act", 2);
  query->SetIntegerParam("PayrollNbr", prNbr);
  query->SetDateParam("BeginDate", zb::GetBeginYear(moment));
  query->SetDateParam("EndDate", zb::DateOf(zb::GetEndYear(moment)));
  zb::Ref<TqxClientDataSet> view = GetCustomClientView();
  view->Close();
  RemoteServerDataModule::GetCustomClientData(*view, query->AsExecDSWrapper());
  view->First();
  // The total is read from the first row; no row means no wages elsewhere.
  return view->Eof() ? 0.0 : view->FieldByName("TAX_WAGE")->AsFloat();
}

// Adds the stored checks of the calendar year to the running year to date. Each check is
// recomputed with the set-up in force on its own date, so a rate change during the year does not
// reprice earlier checks. The pay periods are those of the current check's frequency for all of
// them.
void AddStoredSdiChecks(TSdiYearToDate& ytd, const std::vector<SdiVersion>& versions,
                        const TSdiSetup& asOf, int periods, int32_t eeStatesNbr, int32_t eeNbr,
                        int32_t prNbr, zb::TDateTime moment) {
  zb::Ref<TExecDSWrapper> query = TExecDSWrapper::Create("EESDITaxes");
  query->SetIntegerParam("EEStateNbr", eeStatesNbr);
  query->SetIntegerParam("EENbr", eeNbr);
  query->SetIntegerParam("PrNbr", prNbr);
  query->SetDateParam("StartDate", zb::GetBeginYear(moment));
  query->SetDateParam("EndDate", zb::DateOf(zb::GetEndYear(moment)));
  zb::Ref<TqxClientDataSet> view = GetCustomClientView();
  view->Close();
  RemoteServerDataModule::GetCustomClientData(*view, query->AsExecDSWrapper());
  for (view->First(); !view->Eof(); view->Next()) {
    // One minute before midnight at the end of the check date (1440 minutes make a day), so a
    // version that takes effect during that day already counts.
    const zb::TDateTime end = view->FieldByName("CHECK_DATE")->AsFloat() + 1 - 1.0 / 1440;
    const TSdiSetup& setup = SdiVersionAt(versions, end, asOf);
    // The cap is worked out anew per check because the weekly cap belongs to the version found.
    AddSdiEarlierCheck(ytd, view->FieldByName("EE_SDI_TAXABLE_WAGES")->AsFloat(),
                       view->FieldByName("EE_SDI_TAX")->AsFloat(), setup,
                       SdiCheckCap(setup.weeklyCap, periods), true);
  }
}

// The unsaved checks of the payroll before this one in the driver's check dataset, each with
// the first of its check-state rows (in the clone's order) of the employee state.
void AddPayrollSdiChecks(TSdiYearToDate& ytd, const TSdiSetup& setup, double cap,
                         const TGrossToNetDataSets& ds, int32_t checkNbr, int32_t prNbr,
                         int32_t eeStatesNbr) {
  struct StateRowAmounts {
    double wages, tax;
  };
  // One pass over the check-state rows: per check number, its first row of the employee
  // state, as a search on both keys finds it (a Null key matches no number).
  std::unordered_map<int64_t, StateRowAmounts> firstRows;
  zb::Ref<TqxClientDataSet> states =
      TqxClientDataSet::GetClonedDataSet(ds.prCheckStates, "SdiWalk");
  {
    const zb::TzbField* rowCheck = states->FieldByName("PR_CHECK_NBR");
    const zb::TzbField* rowState = states->FieldByName("EE_STATES_NBR");
    const zb::TzbField* rowWages = states->FieldByName("EE_SDI_TAXABLE_WAGES");
    const zb::TzbField* rowTax = states->FieldByName("EE_SDI_TAX");
    // The callback returns true to go on and false to stop; here the walk covers all rows.
    // try_emplace leaves an existing entry alone, which is what keeps the first row of each check.
    ForEachViewRecord(*states, [&] {
      if (!rowState->IsNull() && rowState->AsLargeInt() == eeStatesNbr && !rowCheck->IsNull())
        firstRows.try_emplace(rowCheck->AsLargeInt(),
                              StateRowAmounts{rowWages->AsFloat(), rowTax->AsFloat()});
      return true;
    });
  }
  // The check's own row never counts: the walk stops on the check.
  if (firstRows.empty() || (firstRows.size() == 1 && firstRows.contains(checkNbr))) return;

  // The checks in the clone's order: the running sum has a maximum wage, order matters.
  zb::Ref<TqxClientDataSet> checks = TqxClientDataSet::GetClonedDataSet(ds.prCheck, "SdiWalk");
  const zb::TzbField* checkField = checks->FieldByName("PR_CHECK_NBR");
  const zb::TzbField* payrollField = checks->FieldByName("PR_NBR");
  ForEachViewRecord(*checks, [&] {
    const int32_t number = checkField->AsInteger();
    // Tested before the payroll, so the walk ends at the current check wherever it stands; checks
    // after it in the clone's order add nothing.
    if (number == checkNbr) return false;
    if (payrollField->AsInteger() != prNbr) return true;
    // A check without a row for this employee state is passed over.
    const auto row = firstRows.find(number);
    if (row != firstRows.end())
      AddSdiEarlierCheck(ytd, row->second.wages, row->second.tax, setup, cap, false);
    return true;
  });
}

}  // namespace

// Gathers the input of SdiCheckTax. It finds the check, its payroll and the state set-up, returns
// early for exempt states and for the flat New Mexico amount, builds the year to date from stored
// checks, unsaved checks and other companies, and then sums the check's own lines. An early return
// leaves tax and wages at 0, so an exempt check reports no SDI wages at all.
TSdiCheckResult CalculateSDI(int32_t checkNbr, int32_t coStatesNbr, const TGrossToNetDataSets& ds,
                             const TNextScheduledCheckDate& nextScheduledCheckDate) {
  TSdiCheckResult result;
  zb::Ref<TDM_HISTORICAL_TAXES> hist = HistoricalTaxes();
  TqxClientDataSet& syStates = *hist->Table("SY_STATES");
  TqxClientDataSet& coStates = *hist->Table("CO_STATES");
  TqxClientDataSet& eeStates = *hist->Table("EE_STATES");
  TqxClientDataSet& ee = *hist->Table("EE");

  zb::Ref<TqxClientDataSet> check = TqxClientDataSet::GetClonedDataSet(ds.prCheck, "Sdi");
  if (!check->Locate("PR_CHECK_NBR", zb::Variant(checkNbr), 0))
    throw EInconsistentData("PR_CHECK record #" + std::to_string(checkNbr) + " is not found",
                            1000002);
  const int32_t eeNbr = check->FieldByName("EE_NBR")->AsInteger();
  const int32_t prNbr = check->FieldByName("PR_NBR")->AsInteger();
  const AnsiString frequency = check->FieldByName("TAX_FREQUENCY")->AsString();
  const zb::TDateTime checkDate =
      zb::VarToFloatOrZero(ds.pr.Lookup("PR_NBR", zb::Variant(prNbr), "CHECK_DATE"));
  const int32_t coNbr = zb::VarToIntOrZero(ds.pr.Lookup("PR_NBR", zb::Variant(prNbr), "CO_NBR"));
  // The same end-of-day moment that the stored checks use, so that versions are chosen alike for
  // all checks.
  const zb::TDateTime moment = checkDate + 1 - 1.0 / 1440;

  TCO_STATES& clientCoStates = *DM_COMPANY()->GetCO_STATES();
  EnsureDataSetOpen(clientCoStates);
  const AnsiString state =
      zb::VarToStr(clientCoStates.Lookup("CO_STATES_NBR", zb::Variant(coStatesNbr), "STATE"));
  const int32_t syStatesNbr =
      zb::VarToIntOrZero(syStates.Lookup("STATE", zb::Variant(state), "SY_STATES_NBR"));
  // The Locate also places the table on the row that SdiSetupOfRow reads next; a lookup alone
  // would give the number without the position. A state that is not found gives a zero result.
  if (!syStates.Locate("SY_STATES_NBR", zb::Variant(syStatesNbr), 0)) return result;
  const TSdiSetup asOf = SdiSetupOfRow(syStates);
  const int32_t eeStatesNbr = zb::VarToIntOrZero(eeStates.Lookup(
      "EE_NBR;CO_STATES_NBR", zb::VarArrayOf({zb::Variant(eeNbr), zb::Variant(coStatesNbr)}),
      "EE_STATES_NBR"));
  const AnsiString employeeLetter = zb::VarToStr(
      eeStates.Lookup("EE_STATES_NBR", zb::Variant(eeStatesNbr), "EE_SDI_EXEMPT_EXCLUDE"));

  // An exemption ends here with no wages, while an exclusion (letter X or EXCLUDE_SDI) goes on, so
  // that its wages are still reported with a tax of 0.
  if (state == "NY" || state == "HI" || asOf.rate == 0 ||
      zb::VarToStr(coStates.Lookup("CO_STATES_NBR", zb::Variant(coStatesNbr), "EE_SDI_EXEMPT")) ==
          "Y" ||
      employeeLetter == "E")
    return result;

  zb::Ref<TqxClientDataSet> checkStates =
      TqxClientDataSet::GetClonedDataSet(ds.prCheckStates, "Sdi");
  const bool hasCheckState =
      checkStates->Locate("PR_CHECK_NBR;EE_STATES_NBR",
                          zb::VarArrayOf({zb::Variant(checkNbr), zb::Variant(eeStatesNbr)}), 0);
  const bool excluded =
      (hasCheckState && checkStates->FieldByName("EXCLUDE_SDI")->AsString() == "Y") ||
      employeeLetter == "X";

  // Handled before the pay periods are asked for, so a frequency without periods raises nothing
  // here.
  if (state == "NM") {
    if (SkipNewMexicoFee() || excluded) return result;
    TCO& co = *DM_COMPANY()->GetCO();
    EnsureDataSetOpen(co);
    const AnsiString frequencies =
        zb::VarToStr(co.Lookup("CO_NBR", zb::Variant(coNbr), "PAY_FREQUENCIES"));
    // Only the first letter of the company's pay frequencies is used, a blank when it has none.
    const zb::TDateTime next =
        nextScheduledCheckDate(frequencies.empty() ? ' ' : frequencies[0], checkDate);
    // The rate field holds an amount here, not a fraction of wages. A check of 28 March followed
    // by one of 11 April owes it; a check of 14 March followed by one of 28 March does not.
    if (SdiQuarterlyFeeDue(checkDate, next)) result.tax = asOf.rate;
    return result;
  }

  // Must come before SdiCheckCap, which divides by the periods.
  const int periods = TaxPeriodsOrRaise(frequency, TaxEmployeeNumber(ee, eeNbr));
  const double cap = SdiCheckCap(asOf.weeklyCap, periods);

  TSdiCheckInput in;
  in.setup = asOf;
  in.cap = cap;
  in.excluded = excluded;
  in.disableShortfalls = DisableShortfalls();
  if (hasCheckState) {
    const zb::Variant override = checkStates->FieldByName("EE_SDI_OVERRIDE")->Value();
    // Null means no override, while a stored 0 is an override that sets the tax to 0.
    if (!zb::VarIsClear(override)) in.override = override.AsDouble();
  }

  // When to-date amounts are ignored, the year to date stays at 0: there is no true-up, and the
  // maximum wage is measured against this check alone.
  if (!IgnoreToDateAmounts()) {
    const std::vector<SdiVersion> versions = LoadSdiVersions(syStatesNbr);
    AddStoredSdiChecks(in.ytd, versions, asOf, periods, eeStatesNbr, eeNbr, prNbr, moment);
    // The unsaved checks belong to the same payroll and so share its check date; one version and
    // one cap serve them all.
    const TSdiSetup& current = SdiVersionAt(versions, moment, asOf);
    AddPayrollSdiChecks(in.ytd, current, SdiCheckCap(current.weeklyCap, periods), ds, checkNbr,
                        prNbr, eeStatesNbr);
    // Added last and to the wages alone. Counted earlier, these wages would bring
    // AddSdiEarlierCheck to the maximum too soon and lower the tax due here. With a maximum of
    // 10,000, 6,000 counted here and 3,500 elsewhere, a check of 1,000 is taxed on 500.
    in.ytd.wages += SdiOtherCompaniesWages(ee.Lookup("EE_NBR", zb::Variant(eeNbr), "CL_PERSON_NBR"),
                                           coNbr, eeStatesNbr, eeNbr, prNbr, moment);
  }

  // The check's lines that this employee state's SDI applies to.
  TqxClientDataSet& exemptions = *hist->Table("SY_STATE_EXEMPTIONS");
  TqxClientDataSet& clientExemptions = *hist->Table("CL_E_D_STATE_EXMPT_EXCLD");
  TqxClientDataSet& eds = *hist->Table("CL_E_DS");
  const int32_t homeState =
      zb::VarToIntOrZero(ee.Lookup("EE_NBR", zb::Variant(eeNbr), "HOME_TAX_EE_STATES_NBR"));
  zb::Ref<TqxClientDataSet> lines = TqxClientDataSet::GetClonedDataSet(ds.prCheckLines, "Sdi");
  // Every line of the payroll is read, the check's own are few: no scroll per line, the
  // check number's field found once.
  const zb::TzbField* lineCheck = lines->FieldByName("PR_CHECK_NBR");
  ForEachViewRecord(*lines, [&] {
    if (lineCheck->AsInteger() != checkNbr) return true;
    // A line without a state of its own reads as 0 and falls back to the employee's home state.
    const int32_t lineState = lines->FieldByName("EE_STATES_NBR")->AsInteger();
    // The line counts for the state its SDI is applied to, which may differ from the state it was
    // worked in.
    if (SdiAppliedEmployeeState(eeStates, eeNbr, lineState ? lineState : homeState) != eeStatesNbr)
      return true;
    const zb::Variant ed = lines->FieldByName("CL_E_DS_NBR")->Value();
    const AnsiString codeType = zb::VarToStr(eds.Lookup("CL_E_DS_NBR", ed, "E_D_CODE_TYPE"));
    if (!EarningOrShelteredType(codeType)) return true;
    // The state's rule goes by code type; the client's rule below goes by the single earning or
    // deduction. Either one is enough to leave the line out.
    if (zb::VarToStr(
            exemptions.Lookup("SY_STATES_NBR;E_D_CODE_TYPE",
                              zb::VarArrayOf({zb::Variant(syStatesNbr), zb::Variant(codeType)}),
                              "EXEMPT_EMPLOYEE_SDI")) == "Y")
      return true;
    if (zb::VarToStr(clientExemptions.Lookup("SY_STATES_NBR;CL_E_DS_NBR",
                                             zb::VarArrayOf({zb::Variant(syStatesNbr), ed}),
                                             "EMPLOYEE_EXEMPT_EXCLUDE_SDI")) == "X")
      return true;
    // The amount takes its sign from the code type, so a line can also lower the wages.
    in.taxableWages += SignedAmount(codeType, lines->FieldByName("AMOUNT")->Value());
    return true;
  });
  return SdiCheckTax(in);
}

}  // namespace qx
