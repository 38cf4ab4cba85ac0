// One local tax of a check over the run's datasets; see local_tax.h.
#include "payroll/taxes/local_tax.h"

#include <algorithm>
#include <string>
#include <unordered_map>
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
#include "payroll/taxes/view_records_walk.h"

namespace qx {

namespace {

constexpr int32_t kLocalHelpContext = 1000002;

zb::Variant LocalKeys(int32_t a, int32_t b) {
  return zb::VarArrayOf({zb::Variant(a), zb::Variant(b)});
}

// Turns the two output parameters of GetLocalTaxWages into a plain result: the wages are returned,
// and the tax is handed out only to callers that pass a pointer for it.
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
  const int32_t job = line.FieldByName("CO_JOBS_NBR")->AsInteger();
  const auto listed = [&](TqxClientDataSet& table, const char* keyFields, int32_t number) {
    // Opened on demand, so that a line decided by its job or its team does not load the tables of
    // the other levels.
    EnsureDataSetOpen(table);
    return table.Locate(keyFields, LocalKeys(number, coLocalTaxNbr), 0);
  };
  // A job on the line decides alone. When the job is not listed for the local, the answer is no
  // and the team, department, branch and division are not asked.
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
  // Goes from the narrowest level to the widest and stops at the first one with a number, the
  // line's own before the employee's. That level's table gives the final answer, even when it is
  // no: with no team on either and department 12 on the line, only CO_DEPARTMENT_LOCALS is
  // searched.
  for (const auto& level : levels) {
    int32_t number = line.FieldByName(level.field)->AsInteger();
    if (!number) number = employee.FieldByName(level.field)->AsInteger();
    if (number) return listed(*level.table, level.keyFields, number);
  }
  return false;
}

}  // namespace

// Gets from a system state to the employee's state row in three look-ups: the state's code in
// SY_STATES, the company's row for that code in CO_STATES, and the employee's row for that company
// state in EE_STATES. A look-up that finds nothing passes its clear value down the chain, so one
// test at the end covers a break at any of the three links. SY_STATES and EE_STATES are read as of
// the refresh moment, CO_STATES from the client database.
int32_t EmployeeStatesNbrForState(int32_t syStatesNbr, int32_t eeNbr, int32_t coNbr) {
  zb::Ref<TDM_HISTORICAL_TAXES> hist = HistoricalTaxes();
  const zb::Variant state =
      hist->Table("SY_STATES")->Lookup("SY_STATES_NBR", zb::Variant(syStatesNbr), "STATE");
  TCO_STATES& coStates = *DM_COMPANY()->GetCO_STATES();
  EnsureDataSetOpen(coStates);
  const zb::Variant coState =
      zb::VarIsClear(state)
          ? state
          : coStates.Lookup("CO_NBR;STATE", zb::VarArrayOf({zb::Variant(coNbr), state}),
                            "CO_STATES_NBR");
  const zb::Variant eeState =
      zb::VarIsClear(coState)
          ? coState
          : hist->Table("EE_STATES")
                ->Lookup("EE_NBR;CO_STATES_NBR", zb::VarArrayOf({zb::Variant(eeNbr), coState}),
                         "EE_STATES_NBR");
  if (zb::VarIsClear(eeState))
    throw EInconsistentData("No employee state of system state " + std::to_string(syStatesNbr),
                            kLocalHelpContext);
  return eeState.AsInteger();
}

namespace {

// What one local tax of a check reads once and carries from one step to the next.
struct TLocalTaxRun {
  // Keeps references to the data sets and flags passed in, so both must outlive the run. The three
  // table references are taken through hist, which therefore has to be declared before them:
  // members are initialised in the order of declaration, not of this list. The calling thread's
  // context must have a payroll calculation module, as hist is used at once.
  TLocalTaxRun(int32_t check, int32_t coLocalTax, const TGrossToNetDataSets& dataSets,
               const TLocalTaxFlags& taxFlags)
      : checkNbr(check),
        coLocalTaxNbr(coLocalTax),
        ds(dataSets),
        flags(taxFlags),
        hist(HistoricalTaxes()),
        coLocal(*hist->Table("CO_LOCAL_TAX")),
        syLocals(*hist->Table("SY_LOCALS")),
        eeLocals(*hist->Table("EE_LOCALS")) {}

  AnsiString EmployeeNumber() const { return TaxEmployeeNumber(*clientEE, eeNbr); }
  // Asked only by the steps that divide by the periods, so a frequency is turned into a number
  // only when the calculation depends on it.
  int32_t NeedPeriods() const { return TaxPeriodsOrRaise(frequency, EmployeeNumber()); }

  const int32_t checkNbr;
  const int32_t coLocalTaxNbr;
  const TGrossToNetDataSets& ds;
  const TLocalTaxFlags& flags;
  zb::Ref<TDM_HISTORICAL_TAXES> hist;
  TqxClientDataSet& coLocal;
  TqxClientDataSet& syLocals;
  TqxClientDataSet& eeLocals;

  // The check and its dates.
  int32_t syLocalsNbr = 0, eeNbr = 0, prNbr = 0, coNbr = 0;
  AnsiString frequency;
  double medicareWages = 0;
  zb::TDateTime checkDayEnd = 0;  // the last minute of the check date
  AnsiString letter;              // MINIMUM_HOURS_WORKED_PER, " " when not set

  // The local's set-up.
  AnsiString localType, method;
  int32_t localSyState = 0;
  double minimumHours = 0, wageMinimum = 0, wageMaximum = 0, taxMaximum = 0;
  double systemRate = 0, systemMisc = 0, localMinimumWage = 0, weeklyCap = 0;
  bool payWithState = false, stateExemptions = false;
  // Clear when the letter names no period. The minimum hours test and the local minimum wage test
  // are then skipped, and the wage minimum counts no earlier wages.
  std::optional<zb::TDateTime> periodStart;
  TqxClientDataSet* clientEE = nullptr;

  // The employee's local and state.
  int32_t eeLocalsNbr = 0;
  AnsiString eeExempt, alwaysTake, overrideType, taxCode;
  bool pretax = false;
  double percentage = 0, employeeMisc = 0;
  // Kept as a variant because a clear value and 0 differ: an override of type A with a stored 0
  // sets the tax to 0, while a clear one lets the company's amount or rate decide.
  zb::Variant overrideValue;
  std::vector<int32_t> samePerson;
  int32_t eeStatesNbr = 0, localStateNbr = 0;
  TqxClientDataSet* eeStates = nullptr;
  AnsiString eeStateName;

  // The wages, to date amounts and the amount.
  double taxWages = 0, stateLineTotal = 0;
  zb::Variant checkOverride;
  // The first two add up the stored amounts to date and the earlier checks of this payroll. The
  // third holds the tax of those earlier checks alone, which the Pennsylvania rule uses to tax
  // once per payroll.
  double ytdWages = 0, ytdTax = 0, payrollLocalTax = 0;
  TqxClientDataSet* coTable = nullptr;
  bool paOccupational = false;
  double overrideNumber = 0, rate = 0;
  // The steps write straight into this result, and an early exit returns it as it stands. Wages
  // already summed therefore stay in it when a later step leaves the tax at 0.
  TLocalCheckResult r;
};

// The local, its side and the check with its dates; false when the local does not apply.
bool ReadLocalAndCheck(TLocalTaxRun& run) {
  // The rows found here in CO_LOCAL_TAX and SY_LOCALS stay current for the rest of the run.
  // ReadEmployeeLocal, MethodLocalTax and CalculateLocalAmount read company fields from this
  // position, so a step added in between must not move coLocal.
  if (!run.coLocal.Locate("CO_LOCAL_TAX_NBR", zb::Variant(run.coLocalTaxNbr), 0)) return false;
  run.syLocalsNbr = run.coLocal.FieldByName("SY_LOCALS_NBR")->AsInteger();
  if (!run.syLocals.Locate("SY_LOCALS_NBR", zb::Variant(run.syLocalsNbr), 0)) return false;
  // R marks the employer's side. A local of the other side than the one asked for gives an
  // all-zero result, not an error.
  if ((run.syLocals.FieldByName("TAX_TYPE")->AsString() == "R") != run.flags.forEmployer)
    return false;
  zb::Ref<TqxClientDataSet> check = TqxClientDataSet::GetClonedDataSet(run.ds.prCheck, "Local");
  if (!check->Locate("PR_CHECK_NBR", zb::Variant(run.checkNbr), 0))
    throw EInconsistentData("PR_CHECK record #" + std::to_string(run.checkNbr) + " is not found",
                            kLocalHelpContext);
  run.eeNbr = check->FieldByName("EE_NBR")->AsInteger();
  run.prNbr = check->FieldByName("PR_NBR")->AsInteger();
  run.frequency = check->FieldByName("TAX_FREQUENCY")->AsString();
  run.medicareWages = check->FieldByName("EE_MEDICARE_TAXABLE_WAGES")->AsFloat();
  const zb::TDateTime checkDate =
      zb::VarToFloatOrZero(run.ds.pr.Lookup("PR_NBR", zb::Variant(run.prNbr), "CHECK_DATE"));
  run.coNbr = zb::VarToIntOrZero(run.ds.pr.Lookup("PR_NBR", zb::Variant(run.prNbr), "CO_NBR"));
  // A day has 1440 minutes, so this is 23:59 of the check date. Ranges that end here take in
  // amounts stamped during that day, and subtracting 1 gives the same minute of the day before, as
  // ApplyWageMinimum does.
  run.checkDayEnd = checkDate + 1 - 1.0 / 1440;
  run.letter = run.syLocals.FieldByName("MINIMUM_HOURS_WORKED_PER")->AsString();
  if (run.letter.empty()) run.letter = " ";
  return true;
}

// The local's set-up, read once (the look-ups of later steps move other tables only).
void ReadLocalSetUp(TLocalTaxRun& run) {
  TqxClientDataSet& sy = run.syLocals;
  run.localType = sy.FieldByName("LOCAL_TYPE")->AsString();
  run.method = sy.FieldByName("CALCULATION_METHOD")->AsString();
  run.localSyState = sy.FieldByName("SY_STATES_NBR")->AsInteger();
  run.minimumHours = sy.FieldByName("MINIMUM_HOURS_WORKED")->AsFloat();
  run.wageMinimum = sy.FieldByName("WAGE_MINIMUM")->AsFloat();
  run.wageMaximum = sy.FieldByName("WAGE_MAXIMUM")->AsFloat();
  run.taxMaximum = sy.FieldByName("TAX_MAXIMUM")->AsFloat();
  run.systemRate = sy.FieldByName("TAX_RATE")->AsFloat();
  run.systemMisc = sy.FieldByName("MISCELLANEOUS_AMOUNT")->AsFloat();
  run.localMinimumWage = sy.FieldByName("LOCAL_MINIMUM_WAGE")->AsFloat();
  run.weeklyCap = sy.FieldByName("WEEKLY_TAX_CAP")->AsFloat();
  run.payWithState = sy.FieldByName("PAY_WITH_STATE")->AsString() == "Y";
  // Whatever the field's name suggests, Y here makes SumLocalLines take the exemption of a line
  // from the state's SY_STATE_EXEMPTIONS instead of the local's own SY_LOCAL_EXEMPTIONS.
  run.stateExemptions = sy.FieldByName("PRINT_RETURN_IF_ZERO")->AsString() == "Y";
  run.periodStart = LocalPeriodStart(run.letter, run.checkDayEnd);
  run.clientEE = DM_EMPLOYEE()->GetEE();
  EnsureDataSetOpen(*run.clientEE);
}

// False when the employee worked no more than the local's minimum hours in its period.
bool WorkedMinimumHours(const TLocalTaxRun& run) {
  // Skipped when amounts to date are ignored, when no minimum is set or when there is no period.
  // Exactly the minimum is not enough: with 20 required, 20 hours end the calculation and 20.5 go
  // on. The exit comes before the check's local row is read, so an override amount on the check
  // has no effect then.
  if (!run.flags.ignoreToDateAmounts && run.minimumHours > 0 && run.periodStart) {
    const double hours = GetEmployeeYTD(run.eeNbr, u"H", 0, *run.periodStart, run.checkDayEnd);
    if (hours <= run.minimumHours) return false;
  }
  return true;
}

// The employee's local; false when the company or the employee is exempt or has none.
bool ReadEmployeeLocal(TLocalTaxRun& run) {
  if (run.coLocal.FieldByName("EXEMPT")->AsString() == "Y") return false;
  TqxClientDataSet& ee = run.eeLocals;
  if (!ee.Locate("EE_NBR;CO_LOCAL_TAX_NBR", LocalKeys(run.eeNbr, run.coLocalTaxNbr), 0))
    return false;
  run.eeLocalsNbr = ee.FieldByName("EE_LOCALS_NBR")->AsInteger();
  // E ends the calculation with nothing counted. X goes on instead, so that the wages are still
  // summed and reported, and ReadCheckLocalRow blocks the tax later.
  if (ee.FieldByName("EXEMPT_EXCLUDE")->AsString() == "E") return false;
  run.eeExempt = ee.FieldByName("EXEMPT_EXCLUDE")->AsString();
  // Everything but N counts as included, an empty field too. When false, SumLocalLines leaves out
  // the sheltered deductions.
  run.pretax = ee.FieldByName("INCLUDE_IN_PRETAX")->AsString() != "N";
  run.alwaysTake = ee.FieldByName("ALWAYS_TAKE")->AsString();
  run.percentage = ee.FieldByName("PERCENTAGE_OF_TAX_WAGES")->AsFloat();
  run.overrideType = ee.FieldByName("OVERRIDE_LOCAL_TAX_TYPE")->AsString();
  run.overrideValue = ee.FieldByName("OVERRIDE_LOCAL_TAX_VALUE")->Value();
  run.employeeMisc = ee.FieldByName("MISCELLANEOUS_AMOUNT")->AsFloat();
  run.taxCode = ee.FieldByName("EE_TAX_CODE")->AsString();
  // The code is later compared with a capital X, so a stored small letter has to match as well.
  // The lambda takes an unsigned char because toupper is undefined for negative values.
  std::transform(run.taxCode.begin(), run.taxCode.end(), run.taxCode.begin(),
                 [](unsigned char c) { return char(std::toupper(c)); });
  return true;
}

// The same-person list and the employee's state of the local.
void ReadEmployeeState(TLocalTaxRun& run) {
  run.samePerson = TaxSamePersonList(run.eeNbr);
  try {
    // The local's state must be one the employee is set up in, since the withholding data and the
    // check's state row are found through it. The general error of the look-up is replaced by one
    // that names the employee.
    run.eeStatesNbr = EmployeeStatesNbrForState(run.localSyState, run.eeNbr, run.coNbr);
  } catch (const EInconsistentData&) {
    throw EInconsistentData("Employee #" + run.EmployeeNumber() +
                                " has a local tax, but does not have a corresponding state setup!",
                            kLocalHelpContext);
  }
  run.eeStates = run.hist->Table("EE_STATES");
  // Goes back from the employee's state row to the company's state, which gives the state number
  // for the marital status look-up and the code that decides whether the Pennsylvania rule
  // applies.
  const zb::Variant eeCoState =
      run.eeStates->Lookup("EE_STATES_NBR", zb::Variant(run.eeStatesNbr), "CO_STATES_NBR");
  TCO_STATES& clientCoStates = *DM_COMPANY()->GetCO_STATES();
  EnsureDataSetOpen(clientCoStates);
  run.localStateNbr =
      zb::VarToIntOrZero(clientCoStates.Lookup("CO_STATES_NBR", eeCoState, "SY_STATES_NBR"));
  run.eeStateName = zb::VarToStr(clientCoStates.Lookup("CO_STATES_NBR", eeCoState, "STATE"));
}

// The check's lines: the taxable wages, the tax wages and the lines of the local's state.
void SumLocalLines(TLocalTaxRun& run) {
  TLocalCheckResult& r = run.r;
  TqxClientDataSet& eds = *run.hist->Table("CL_E_DS");
  TqxClientDataSet& localExemptions = *run.hist->Table("SY_LOCAL_EXEMPTIONS");
  TqxClientDataSet& clientLocalExemptions = *run.hist->Table("CL_E_D_LOCAL_EXMPT_EXCLD");
  TqxClientDataSet& stateExemptionRows = *run.hist->Table("SY_STATE_EXEMPTIONS");
  zb::Ref<TqxClientDataSet> lineLocals =
      TqxClientDataSet::GetClonedDataSet(run.ds.prCheckLineLocals, "Local");
  zb::Ref<TqxShadowClientDataSet> employee = GetShadowDataSet(*run.clientEE);
  ShadowFindKey(*employee, run.eeNbr);
  zb::Ref<TqxClientDataSet> lines =
      TqxClientDataSet::GetClonedDataSet(run.ds.prCheckLines, "Local");
  // Every line of the payroll is read, the check's own are few: no scroll per line, the
  // check number's field found once.
  const zb::TzbField* lineCheck = lines->FieldByName("PR_CHECK_NBR");
  ForEachViewRecord(*lines, [&] {
    // Returning true goes on to the next record, here and in the exits below.
    if (lineCheck->AsInteger() != run.checkNbr) return true;
    const zb::Variant ed = lines->FieldByName("CL_E_DS_NBR")->Value();
    const zb::Variant amount = lines->FieldByName("AMOUNT")->Value();
    // Added before the filters on type and exemption, and with the amount as stored, because this
    // total serves only the last step, which tests it against 0. A local without a state must not
    // match E/D codes without one, hence the second condition.
    if (zb::VarToIntOrZero(eds.Lookup("CL_E_DS_NBR", ed, "SY_STATE_NBR")) == run.localSyState &&
        run.localSyState)
      run.stateLineTotal += zb::VarToFloatOrZero(amount);
    const AnsiString codeType = zb::VarToStr(eds.Lookup("CL_E_DS_NBR", ed, "E_D_CODE_TYPE"));
    if (!EarningOrShelteredType(codeType)) return true;
    if (ShelteredDeductionType(codeType) && !run.pretax) return true;
    const AnsiString localExempt = zb::VarToStr(localExemptions.Lookup(
        "SY_LOCALS_NBR;E_D_CODE_TYPE",
        zb::VarArrayOf({zb::Variant(run.syLocalsNbr), zb::Variant(codeType)}), "EXEMPT"));
    // Only the E comes from the chosen table. An X is still taken from the local's own row further
    // down, whichever table decided here.
    const bool exempt =
        run.stateExemptions
            ? zb::VarToStr(stateExemptionRows.Lookup(
                  "SY_STATES_NBR;E_D_CODE_TYPE",
                  zb::VarArrayOf({zb::Variant(run.localSyState), zb::Variant(codeType)}),
                  "EXEMPT_STATE")) == "E"
            : localExempt == "E";
    const AnsiString clientLetter = zb::VarToStr(clientLocalExemptions.Lookup(
        "SY_LOCALS_NBR;CL_E_DS_NBR", zb::VarArrayOf({zb::Variant(run.syLocalsNbr), ed}),
        "EXEMPT_EXCLUDE"));
    // An exempt line counts in neither total. This has to come before the amount is added, since
    // the X case below keeps it in the taxable wages.
    if (exempt || clientLetter == "E") return true;
    const int32_t lineNbr = lines->FieldByName("PR_CHECK_LINES_NBR")->AsInteger();
    const bool ownRow = lineLocals->Locate("PR_CHECK_LINES_NBR;EE_LOCALS_NBR",
                                           LocalKeys(lineNbr, run.eeLocalsNbr), 0);
    const AnsiString ownLetter =
        ownRow ? lineLocals->FieldByName("EXEMPT_EXCLUDE")->AsString() : AnsiString();
    // With N a line needs either its own row for this local or a place of work that belongs to it.
    // With D a row for any local on the line drops it, one for this local included. With other
    // letters the line is taken.
    if (run.alwaysTake == "N") {
      if (!ownRow && !LocalLineWorkedThere(*lines, *employee, run.coLocalTaxNbr)) return true;
    } else if (run.alwaysTake == "D") {
      if (lineLocals->Locate("PR_CHECK_LINES_NBR", zb::Variant(lineNbr), 0)) return true;
    }
    const double signedAmount = SignedAmount(codeType, amount);
    // Two totals grow side by side: taxable wages are what is reported, tax wages are what the
    // rate works on. A line of 1000 adds to both when it has no row of its own or one with I, to
    // taxable wages alone when X applies, and to neither when its own row says E, as the last
    // branch takes the 1000 back. Any other letter on the own row leaves it in taxable wages
    // alone.
    r.taxableWages += signedAmount;
    if (localExempt == "X" || clientLetter == "X") return true;
    if (!ownRow || ownLetter == "I")
      run.taxWages += signedAmount;
    else if (ownLetter == "E")
      r.taxableWages -= signedAmount;
    return true;
  });
}

// The check's local row and the employee's block letter; false when either excludes the tax
// (a blocked employee keeps the check's override amount).
bool ReadCheckLocalRow(TLocalTaxRun& run) {
  zb::Ref<TqxClientDataSet> checkLocals =
      TqxClientDataSet::GetClonedDataSet(run.ds.prCheckLocals, "Local");
  const bool hasRow = checkLocals->Locate("PR_CHECK_NBR;EE_LOCALS_NBR",
                                          LocalKeys(run.checkNbr, run.eeLocalsNbr), 0);
  // Stays clear when the check has no row or the row has no amount. CalculateLocalAmount tells
  // this from a stored 0, which does set the tax to 0.
  run.checkOverride = hasRow ? checkLocals->FieldByName("OVERRIDE_AMOUNT")->Value() : zb::Variant();
  // Tested before the override is used, so an excluded local has no tax even when the row carries
  // an amount.
  if (hasRow && checkLocals->FieldByName("EXCLUDE_LOCAL")->AsString() == "Y") return false;
  if (run.eeExempt == "X") {
    if (!zb::VarIsClear(run.checkOverride)) run.r.tax = run.checkOverride.AsDouble();
    return false;
  }
  return true;
}

// The local's minimum wage ("W": the local wages from the week's Sunday to the day before);
// false when the wages stay under it.
bool ApplyWageMinimum(TLocalTaxRun& run) {
  if (run.flags.ignoreToDateAmounts || !(run.wageMinimum > 0)) return true;
  // The range stops a day early so that wages dated on the check date itself are not counted as
  // earlier ones.
  const double prior = run.periodStart ? GetEmployeeYTD(run.eeNbr, u"LW", run.eeLocalsNbr,
                                                        *run.periodStart, run.checkDayEnd - 1)
                                       : 0;
  const TLocalMinimumWage m = ApplyLocalWageMinimum(prior, run.r.taxableWages, run.wageMinimum);
  if (m.noTax) return false;
  // Once the minimum cuts the wages, both totals take the same value: minimum 500, 300 earlier,
  // 400 taxable and 350 tax wages leave 200 in both. When nothing is cut, tax wages keep their own
  // amount, which can differ from the taxable wages.
  if (m.taxableWages != run.r.taxableWages) {
    run.r.taxableWages = m.taxableWages;
    run.taxWages = m.taxableWages;
  }
  return true;
}

// The stored year (or month, paid with the state) to date of the employee's person.
void SumStoredToDate(TLocalTaxRun& run) {
  // This start sets the span of the maxima too: for a local paid with the state, the wage and tax
  // maximum are compared with the month's amounts, otherwise with the year's.
  const zb::TDateTime start =
      run.payWithState ? zb::GetBeginMonth(run.checkDayEnd) : zb::GetBeginYear(run.checkDayEnd);
  for (int32_t person : run.samePerson) {
    // Each employee record of the person has its own EE_LOCALS number for the same company local,
    // so it is looked up per record. A record without this local adds nothing.
    const int32_t local = zb::VarToIntOrZero(run.eeLocals.Lookup(
        "EE_NBR;CO_LOCAL_TAX_NBR", LocalKeys(person, run.coLocalTaxNbr), "EE_LOCALS_NBR"));
    if (!local) continue;
    double tax = 0;
    run.ytdWages += LocalTaxWagesOf(person, local, run.prNbr, start, run.checkDayEnd, &tax);
    run.ytdTax += tax;
  }
}

// The local's rows of the person's checks before this one in the payroll.
void SumEarlierChecksOfPayroll(TLocalTaxRun& run) {
  // The person's checks of the payroll before this one, in the clone's order.
  std::vector<int32_t> counted;
  zb::Ref<TqxClientDataSet> checks =
      TqxClientDataSet::GetClonedDataSet(run.ds.prCheck, "LocalWalk");
  ForEachEarlierCheckOfPerson(*checks, run.checkNbr, run.prNbr, run.samePerson,
                              [&](int32_t number) { counted.push_back(number); });
  if (counted.empty()) return;

  // Their local rows, gathered in one pass, first to last in the clone's order.
  struct LocalRow {
    zb::Variant eeLocalsNbr;
    double taxableWage, tax;
  };
  std::unordered_map<int32_t, std::vector<LocalRow>> rowsOfCheck;
  // An entry is made for each counted check, even one without local rows. The pass below can then
  // skip rows of other checks with one search, and the final loop can use its find result without
  // testing it.
  for (int32_t number : counted) rowsOfCheck.try_emplace(number);
  zb::Ref<TqxClientDataSet> rows =
      TqxClientDataSet::GetClonedDataSet(run.ds.prCheckLocals, "LocalWalk");
  {
    const zb::TzbField* rowCheck = rows->FieldByName("PR_CHECK_NBR");
    const zb::TzbField* rowLocal = rows->FieldByName("EE_LOCALS_NBR");
    const zb::TzbField* rowWage = rows->FieldByName("LOCAL_TAXABLE_WAGE");
    const zb::TzbField* rowTax = rows->FieldByName("LOCAL_TAX");
    ForEachViewRecord(*rows, [&] {
      const auto found = rowsOfCheck.find(rowCheck->AsInteger());
      if (found != rowsOfCheck.end())
        found->second.push_back({rowLocal->Value(), rowWage->AsFloat(), rowTax->AsFloat()});
      return true;
    });
  }

  // Runs over the list and not over the map, whose order is unspecified: sums of doubles can
  // change in the last digits with the order of adding.
  for (int32_t number : counted) {
    for (const LocalRow& row : rowsOfCheck.find(number)->second) {
      // Compared by company local, because rows of the person's other employee records carry
      // different EE_LOCALS numbers.
      if (zb::VarToIntOrZero(run.eeLocals.Lookup("EE_LOCALS_NBR", row.eeLocalsNbr,
                                                 "CO_LOCAL_TAX_NBR")) != run.coLocalTaxNbr)
        continue;
      run.ytdWages += row.taxableWage;
      run.ytdTax += row.tax;
      run.payrollLocalTax += row.tax;
    }
  }
}

// The payrolls of this year the employee's Pennsylvania occupational local missed.
int32_t MissedPaOccupationalPayrolls(const TLocalTaxRun& run) {
  zb::Ref<TExecDSWrapper> query = TExecDSWrapper::Create("CountMissedOPTPayrolls");
  query->SetIntegerParam("EELocalNbr", run.eeLocalsNbr);
  query->SetDateParam("BeginDate", zb::GetBeginYear(run.checkDayEnd));
  query->SetDateParam("EndDate", run.checkDayEnd);
  zb::Ref<TqxClientDataSet> view = GetCustomClientView();
  // The view is closed before it is loaded with this query's result. An empty result counts as no
  // missed payroll, so the first installment is then taken once.
  view->Close();
  RemoteServerDataModule::GetCustomClientData(*view, query->AsExecDSWrapper());
  view->First();
  return view->Eof() ? 0 : view->FieldByName("PAYROLL_COUNT")->AsInteger();
}

// The year's tax of every Pennsylvania occupational local of the employee, and this one's.
void AddPaOccupationalYearTax(const TLocalTaxRun& run, TPaOccupationalInput& pa) {
  struct PaRow {
    int32_t eeLocal, coLocalTax;
  };
  std::vector<PaRow> rows;
  TqxClientDataSet& eeLocals = run.eeLocals;
  // The rows are collected first and looked up afterwards, so the queries below do not run inside
  // the walk. The walk leaves eeLocals off the employee's row, which does no harm because
  // ReadEmployeeLocal has already copied the fields the run needs.
  for (eeLocals.First(); !eeLocals.Eof(); eeLocals.Next())
    if (eeLocals.FieldByName("EE_NBR")->AsInteger() == run.eeNbr)
      rows.push_back({eeLocals.FieldByName("EE_LOCALS_NBR")->AsInteger(),
                      eeLocals.FieldByName("CO_LOCAL_TAX_NBR")->AsInteger()});
  TCO_LOCAL_TAX& clientLocals = *DM_COMPANY()->GetCO_LOCAL_TAX();
  EnsureDataSetOpen(clientLocals);
  for (const PaRow& row : rows) {
    const zb::Variant sy =
        clientLocals.Lookup("CO_LOCAL_TAX_NBR", zb::Variant(row.coLocalTax), "SY_LOCALS_NBR");
    // Both tests are needed: type C exists outside this rule as well, and only together with the
    // state PA does a local count toward the shared maximum.
    if (zb::VarToStr(run.syLocals.Lookup("SY_LOCALS_NBR", sy, "LOCAL_TYPE")) != "C") continue;
    const zb::Variant state = run.syLocals.Lookup("SY_LOCALS_NBR", sy, "SY_STATES_NBR");
    if (zb::VarToStr(run.hist->Table("SY_STATES")->Lookup("SY_STATES_NBR", state, "STATE")) != "PA")
      continue;
    double tax = 0;
    LocalTaxWagesOf(run.eeNbr, row.eeLocal, run.prNbr, zb::GetBeginYear(run.checkDayEnd),
                    run.checkDayEnd, &tax);
    pa.otherTax += tax;
    // The local's own tax is part of the total as well. With 30 withheld for this local and 12 for
    // another, otherTax is 42 and ownTax 30.
    if (row.eeLocal == run.eeLocalsNbr) pa.ownTax = tax;
  }
}

// The tax of a Pennsylvania occupational local.
double PaOccupationalLocalTax(const TLocalTaxRun& run) {
  TPaOccupationalInput pa;
  pa.rate = run.rate;
  pa.payrollLocalTax = run.payrollLocalTax;
  pa.exemptCode = run.taxCode == "X";
  pa.ytdWages = run.ytdWages;
  pa.taxableWages = run.r.taxableWages;
  pa.wageMaximum = run.wageMaximum;
  pa.ytdTax = run.ytdTax;
  pa.taxMaximum = run.taxMaximum;
  // Repeats the conditions under which PaOccupationalTax divides by the periods, and has to change
  // together with them. If it were false where that function divides, periods would be 0; if it
  // were true more often, a frequency would be converted for no need.
  const bool installments =
      run.payrollLocalTax == 0 &&
      !(pa.exemptCode && run.ytdWages + run.r.taxableWages < run.wageMaximum) && run.rate > 10;
  if (installments) pa.periods = run.NeedPeriods();
  AddPaOccupationalYearTax(run, pa);
  return PaOccupationalTax(pa, [&] { return MissedPaOccupationalPayrolls(run); });
}

// The annual net wages of the marital status and the local's tax chart for it (a status
// without a row raises the conversion error of the failed look-up).
void ReadLocalMaritalStatus(const TLocalTaxRun& run, TqxClientDataSet& states, bool hasState,
                            TLocalMethodInput& in) {
  AnsiString status;
  if (run.flags.withholdingDataFromCheck && states.FindField("STATE_MARITAL_STATUS")) {
    status = hasState ? states.FieldByName("STATE_MARITAL_STATUS")->AsString() : AnsiString();
    // A one-letter status from the check is filled up to two characters, S becoming S and a blank,
    // to serve as the STATUS_TYPE key. The employee's own status is used as stored.
    if (status.size() == 1) status += ' ';
  } else {
    status = zb::VarToStr(run.eeStates->Lookup("EE_STATES_NBR", zb::Variant(run.eeStatesNbr),
                                               "STATE_MARITAL_STATUS"));
  }
  TqxClientDataSet& stateStatus = *run.hist->Table("SY_STATE_MARITAL_STATUS");
  const zb::Variant keys = zb::VarArrayOf({zb::Variant(run.localStateNbr), zb::Variant(status)});
  const int32_t stateStatusNbr =
      stateStatus.Lookup("SY_STATES_NBR;STATUS_TYPE", keys, "SY_STATE_MARITAL_STATUS_NBR")
          .AsInteger();
  const double personal = zb::VarToFloatOrZero(
      stateStatus.Lookup("SY_STATES_NBR;STATUS_TYPE", keys, "PERSONAL_EXEMPTIONS"));
  TqxClientDataSet& localStatus = *run.hist->Table("SY_LOCAL_MARITAL_STATUS");
  const zb::Variant localKeys = LocalKeys(run.syLocalsNbr, stateStatusNbr);
  const char* localStatusKeys = "SY_LOCALS_NBR;SY_STATE_MARITAL_STATUS_NBR";
  const int32_t localStatusNbr =
      localStatus.Lookup(localStatusKeys, localKeys, "SY_LOCAL_MARITAL_STATUS_NBR").AsInteger();
  // Relies on the caller having set periods and allowances. With 26 periods, tax wages 1000, a
  // deduction of 500, 3 allowances, 1 personal exemption and 1000 per exemption, the result is
  // 26000 - 1000 - 1000 = 24000. It can be negative; LocalMethodTax deals with that.
  in.annualNetWages =
      LocalAnnualNetWages(in.periods, run.taxWages,
                          zb::VarToFloatOrZero(localStatus.Lookup(localStatusKeys, localKeys,
                                                                  "STANDARD_DEDUCTION_AMOUNT")),
                          in.allowances, personal,
                          zb::VarToFloatOrZero(localStatus.Lookup(localStatusKeys, localKeys,
                                                                  "STANDARD_EXEMPTION_ALLOW")));
  TqxClientDataSet& chart = *run.hist->Table("SY_LOCAL_TAX_CHART");
  for (chart.First(); !chart.Eof(); chart.Next())
    if (chart.FieldByName("SY_LOCAL_MARITAL_STATUS_NBR")->AsInteger() == localStatusNbr)
      in.chart.push_back({chart.FieldByName("MINIMUM")->AsFloat(),
                          chart.FieldByName("MAXIMUM")->AsFloat(),
                          chart.FieldByName("PERCENTAGE")->AsFloat()});
  // LocalChartAmount stops at the first row whose maximum reaches the net wages, so unsorted rows
  // would give a wrong bracket. Rows with equal maxima keep the table's order.
  std::stable_sort(
      in.chart.begin(), in.chart.end(),
      [](const TLocalChartRow& a, const TLocalChartRow& b) { return a.maximum < b.maximum; });
}

// The tax and taxable wages of the local's calculation method.
TLocalMethodResult MethodLocalTax(const TLocalTaxRun& run) {
  TLocalMethodInput in;
  in.method = run.method;
  in.rate = run.rate;
  in.taxWages = run.taxWages;
  in.taxableWages = run.r.taxableWages;
  in.calculateLocalsFirst = zb::VarToStr(run.coTable->Lookup("CO_NBR", zb::Variant(run.coNbr),
                                                             "CALCULATE_LOCALS_FIRST")) == "Y";
  zb::Ref<TqxClientDataSet> states =
      TqxClientDataSet::GetClonedDataSet(run.ds.prCheckStates, "Local");
  const bool hasState =
      states->Locate("PR_CHECK_NBR;EE_STATES_NBR", LocalKeys(run.checkNbr, run.eeStatesNbr), 0);
  // Method T works on the state tax already on the check, so the state has to be calculated before
  // the local. Without a state row the tax base is 0.
  in.stateTax = hasState ? states->FieldByName("STATE_TAX")->AsFloat() : 0;
  in.medicareWages = run.medicareWages;
  // The check's withholding data where its state rows carry them, else the employee's
  // state row (as the federal and state taxes do).
  const bool allowancesFromCheck =
      run.flags.withholdingDataFromCheck && states->FindField("STATE_NUMBER_WITHHOLDING_ALLOW");
  // When the check is the source but has no row for the state, the allowances are 0; the
  // employee's set-up is not used in its place.
  in.allowances =
      allowancesFromCheck
          ? (hasState ? states->FieldByName("STATE_NUMBER_WITHHOLDING_ALLOW")->AsFloat() : 0)
          : zb::VarToFloatOrZero(run.eeStates->Lookup("EE_STATES_NBR", zb::Variant(run.eeStatesNbr),
                                                      "STATE_NUMBER_WITHHOLDING_ALLOW"));
  const double companyMisc = run.coLocal.FieldByName("MISCELLANEOUS_AMOUNT")->AsFloat();
  // The first amount that is not 0 wins, from the employee to the company to the system: 0, 250
  // and 400 give 250. A 0 therefore cannot be used to switch off an amount of a wider level.
  in.miscellaneous = run.employeeMisc != 0 ? run.employeeMisc
                     : companyMisc != 0    ? companyMisc
                                           : run.systemMisc;
  // The override is already in the rate by now. This flag tells methods E and X to apply it to the
  // tax wages directly and to leave the chart aside.
  in.percentOverride = run.overrideNumber != 0 && run.overrideType == "P";
  in.selfAdjust = run.coLocal.FieldByName("SELF_ADJUST_TAX")->AsString() == "Y";
  in.disableShortfalls = run.flags.disableShortfalls;
  in.ytdWages = run.ytdWages;
  in.ytdTax = run.ytdTax;
  in.localMinimumWage = run.localMinimumWage;
  // Only these methods use annual wages. Others must not come here, since a marital status without
  // a row raises an error that has no bearing on their tax.
  if (run.method == "M" || run.method == "E" || run.method == "X") {
    in.periods = run.NeedPeriods();
    ReadLocalMaritalStatus(run, *states, hasState, in);
  }
  return LocalMethodTax(in);
}

// The amount: the check's override, the employee's amount override, the company's amount,
// else the rate's tax (the Pennsylvania occupational one or the method's). False when tax
// wages below 0 leave the tax at 0.
bool CalculateLocalAmount(TLocalTaxRun& run) {
  TLocalCheckResult& r = run.r;
  // Set before the early returns below, as later steps need it on those paths too:
  // AddEarlierShortfalls reads coTable, and CalculateLocalTax reads paOccupational and
  // overrideNumber.
  run.coTable = DM_COMPANY()->GetCO();
  EnsureDataSetOpen(*run.coTable);
  run.paOccupational = run.localType == "C" && run.eeStateName == "PA";
  run.overrideNumber = zb::VarToFloatOrZero(run.overrideValue);
  // Fixed amounts are taken in order of nearness: check, employee, company. They replace the rate
  // calculation only; the minimum wage test, additional override, limits and shortfalls still
  // follow.
  if (!zb::VarIsClear(run.checkOverride)) {
    r.tax = run.checkOverride.AsDouble();
    return true;
  }
  if (!zb::VarIsClear(run.overrideValue) && run.overrideType == "A") {
    r.tax = run.overrideNumber;
    return true;
  }
  if (run.coLocal.FieldByName("TAX_AMOUNT")->AsFloat() != 0) {
    r.tax = run.coLocal.FieldByName("TAX_AMOUNT")->AsFloat();
    return true;
  }
  // With an employee override of 0, a company rate of 0.015 and a system rate of 0.01, the rate is
  // 0.015. A company rate of 0 or less falls through to the system's.
  run.rate = run.overrideNumber != 0 && run.overrideType == "P" ? run.overrideNumber
             : run.coLocal.FieldByName("TAX_RATE")->AsFloat() > 0
                 ? run.coLocal.FieldByName("TAX_RATE")->AsFloat()
                 : run.systemRate;
  // Stands after the fixed amounts, so those still apply to a check with negative tax wages. The
  // false result also skips the limits and the shortfall make-up.
  if (run.taxWages < 0) return false;
  if (run.paOccupational) {
    r.tax = PaOccupationalLocalTax(run);
  } else {
    const TLocalMethodResult m = MethodLocalTax(run);
    r.tax = m.tax;
    // The method can change the wages as well: a flat amount clears them when the local has no
    // minimum wage.
    r.taxableWages = m.taxableWages;
  }
  return true;
}

// The local minimum wage (the wage threshold only); true when the period's wages stay
// within it, the tax then being the check's override or 0.
bool WithinLocalMinimumWage(TLocalTaxRun& run) {
  // Narrower than LocalPeriodStart: with W a period start exists, but this test is not made.
  const bool periodLetter = run.letter == "A" || run.letter == "M" || run.letter == "Q";
  if (run.flags.ignoreToDateAmounts || !(run.localMinimumWage > 0) || !periodLetter ||
      !run.periodStart)
    return false;
  const double earlier =
      LocalTaxWagesOf(run.eeNbr, run.eeLocalsNbr, run.prNbr, *run.periodStart, run.checkDayEnd);
  // Reaching the threshold exactly is still within it: 1500 earlier and 500 now against 2000 give
  // no tax. The tax worked out before is then replaced, and the caller skips the limits and
  // shortfalls.
  if (!(earlier + run.r.taxableWages <= run.localMinimumWage)) return false;
  run.r.tax = zb::VarToFloatOrZero(run.checkOverride);
  return true;
}

// The wage and tax maxima and the weekly cap; true when they end the calculation.
bool ApplyLimits(TLocalTaxRun& run) {
  // The values are given by position, in the order of the fields of TLocalLimitsInput. The periods
  // stay 0 without a weekly cap, as nothing else in the limits divides by them.
  TLocalLimitsInput limits{run.r.tax,       run.r.taxableWages, run.ytdWages,  run.ytdTax,
                           run.wageMaximum, run.taxMaximum,     run.weeklyCap, 0};
  if (run.weeklyCap != 0) limits.periods = run.NeedPeriods();
  const TLocalLimitsResult l = ApplyLocalLimits(limits);
  run.r.tax = l.tax;
  run.r.taxableWages = l.taxableWages;
  return l.done;
}

// Earlier shortfalls made up when the company makes them up.
void AddEarlierShortfalls(TLocalTaxRun& run) {
  if (run.flags.disableShortfalls ||
      zb::VarToStr(run.coTable->Lookup("CO_NBR", zb::Variant(run.coNbr),
                                       "MAKE_UP_TAX_DEDUCT_SHORTFALLS")) != "Y")
    return;
  zb::Ref<TExecDSWrapper> query = TExecDSWrapper::Create("LocalShortfall");
  query->SetIntegerParam("EELocalNbr", run.eeLocalsNbr);
  query->SetIntegerParam("CheckNbr", run.checkNbr);
  query->SetParam("CheckType", zb::Variant("R"));
  zb::Ref<TqxClientDataSet> view = GetCustomClientView();
  view->Close();
  RemoteServerDataModule::GetCustomClientData(*view, query->AsExecDSWrapper());
  // Only the last row counts, in the order the query returns them; shortfalls of the rows before
  // it are not added up.
  view->Last();
  if (!view->IsEmpty()) run.r.tax += view->FieldByName("LOCAL_SHORTFALL")->AsFloat();
  view->Close();
}

}  // namespace

// Runs the steps in a fixed order, since each needs what earlier ones left in the run: the
// employee's local before the lines, the lines before the minimum, the amounts to date before the
// tax. Many steps can end the calculation, and the result then holds whatever was set so far, down
// to all zeros when the local does not apply.
TLocalCheckResult CalculateLocalTax(int32_t checkNbr, int32_t coLocalTaxNbr,
                                    const TGrossToNetDataSets& ds, const TLocalTaxFlags& flags) {
  TLocalTaxRun run(checkNbr, coLocalTaxNbr, ds, flags);
  TLocalCheckResult& r = run.r;
  if (!ReadLocalAndCheck(run)) return r;
  ReadLocalSetUp(run);
  if (!WorkedMinimumHours(run) || !ReadEmployeeLocal(run)) return r;
  ReadEmployeeState(run);
  SumLocalLines(run);
  // A percentage of 0 means the whole wages. At 60, taxable wages of 1000 become 600, and the tax
  // wages are scaled alike so that the rate works on the same share.
  if (run.percentage != 0) {
    r.taxableWages = r.taxableWages * run.percentage / 100;
    run.taxWages = run.taxWages * run.percentage / 100;
  }
  // Fixed here, after the percentage but before the minimum, the method and the maxima, which go
  // on changing the taxable wages.
  r.grossWages = r.taxableWages;
  if (!ReadCheckLocalRow(run) || !ApplyWageMinimum(run)) return r;
  // The flag leaves out the stored amounts only. Earlier checks of this payroll are counted either
  // way.
  if (!flags.ignoreToDateAmounts) SumStoredToDate(run);
  SumEarlierChecksOfPayroll(run);
  if (!CalculateLocalAmount(run) || WithinLocalMinimumWage(run)) return r;
  // Comes after the tax is set and before the limits, so that an extra amount is held to the
  // maxima as well. Types A and P pass through unchanged, having been used in
  // CalculateLocalAmount.
  r.tax = AddLocalAdditionalOverride(r.tax, run.overrideType, run.overrideNumber, run.taxWages);
  // A Pennsylvania occupational local does not go through the general limits: its own rule
  // compares the tax maximum with the year's tax of all such locals together. For the others,
  // reaching the tax maximum ends here, so that no earlier shortfall is added on top.
  if (!run.paOccupational && ApplyLimits(run)) return r;
  AddEarlierShortfalls(run);
  // Last, because a negative shortfall or self-made negative amount can bring the tax below 0
  // until this point. Without lines of the local's state a negative tax is kept.
  r.tax = ApplyLocalStateLineTotal(r.tax, run.stateLineTotal);
  return r;
}

}  // namespace qx
