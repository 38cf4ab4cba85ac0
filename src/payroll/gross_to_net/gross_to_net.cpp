// The gross-to-net entry: CalculateCheck, CalculateCheckOnDataSets and the set-up of
// GrossToNet with its clean-up.
#include "payroll/gross_to_net/gross_to_net.h"

#include <utility>
#include <vector>

#include "classlib/base/defer.h"
#include "classlib/runtime/qx_exceptions.h"
#include "classlib/util/date_utils.h"
#include "data/access/thread_state.h"
#include "data/datasets/dataset_groups.h"
#include "data/datasets/transaction_manager.h"
#include "data/exec_ds_wrapper.h"
#include "data/utils/payroll_rounding.h"
#include "data/utils/value_helpers.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "payroll/gross_to_net/calc_thread_flags.h"
#include "payroll/gross_to_net/deductions.h"
#include "payroll/gross_to_net/earnings_loop.h"
#include "payroll/lines/check_line_calc.h"
#include "payroll/module/payroll_calculation.h"
#include "payroll/taxes/historical_taxes.h"

namespace qx {

namespace {

// Calculates one payroll check by preparing datasets and thread flags, handing over to the
// calculation steps and then undoing the preparation. Two entries, one on the payroll module's
// datasets and one on datasets passed in, fill a parameter set and end in GrossToNet. There a run
// object carries the values shared by the steps, while an undo record notes each index, range or
// flag as it is changed. The set-up must come first, then the carried-over shortfall lines, the
// effective-date test and the salary refresh, because these rely on the lines being limited to the
// check. The clean-up runs on success and on failure alike.
constexpr int32_t kGrossToNetDataHelp = 1000002;
constexpr int32_t kGrossToNetParamHelp = 1000016;

// Held per thread, so a hook set on one thread does not affect calculations running on another.
thread_local TGrossToNetStepsHook tGrossToNetSteps;

zb::Variant GrossToNetField(TqxClientDataSet& dataSet, const char* field) {
  return dataSet.FieldByName(field)->Value();
}

// Loads the dataset with the condition (a dataset loaded with it keeps its rows).
void GrossToNetLoad(TqxClientDataSet& dataSet, const AnsiString& condition) {
  RemoteServerDataModule::OpenDataSet(dataSet, condition);
}
// Loads of one step that do not depend on each other go in one data request.
void GrossToNetLoadTogether(
    std::initializer_list<std::pair<TqxClientDataSet*, AnsiString>> dataSets) {
  RemoteServerDataModule::OpenDataSetsWithConditions(dataSets);
}

// Positions the dataset on the row with the key unless it stands there already.
void GrossToNetPosition(TqxClientDataSet& dataSet, const char* field, const zb::Variant& value) {
  if (!dataSet.Active() || value.IsNull()) return;
  const zb::Variant current = dataSet.IsEmpty() ? zb::Variant() : GrossToNetField(dataSet, field);
  if (!current.IsNull() && current == value) return;
  dataSet.Locate(field, value, 0);
}

// Index of a dataset as it was before the run changed it.
struct TGrossToNetSavedIndex {
  TqxClientDataSet* dataSet = nullptr;
  AnsiString name;
  AnsiString fields;
  bool ranged = false;

  // Both forms of the index are kept, since a dataset may be ordered by a named index or by a list
  // of fields. Restore prefers the name and uses the fields only when the name is empty.
  void Save(TqxClientDataSet& d) {
    dataSet = &d;
    name = d.IndexName();
    fields = d.IndexFieldNames();
  }
  // Indexes the dataset by field and limits it to value.
  void Limit(TqxClientDataSet& d, const char* field, const zb::Variant& value) {
    Save(d);
    d.ForceIndexFieldNames(field);
    // Set before SetRange, so that a range call that fails half-way is still cancelled by Restore.
    ranged = true;
    d.SetRange({value}, {value});
  }
  void Restore() {
    if (!dataSet) return;
    // The range goes first because it is expressed in the fields of the index that is about to be
    // replaced.
    if (ranged) dataSet->CancelRange();
    if (!name.empty())
      dataSet->SetIndexName(name);
    else
      dataSet->RestoreIndexFieldNames(fields);
    dataSet = nullptr;
  }
};

}  // namespace

// Installs the hook and hands back the earlier one, so a caller can put it back afterwards. An
// empty hook brings back the normal steps.
TGrossToNetStepsHook SetGrossToNetStepsHook(TGrossToNetStepsHook hook) {
  return std::exchange(tGrossToNetSteps, std::move(hook));
}

// The run keeps references to the parameters and to their datasets, not copies, so the parameter
// object must outlive the run.
TGrossToNetRun::TGrossToNetRun(const TGrossToNetParams& p)
    : params(p),
      dataSets(p.dataSets),
      checkNbr(p.checkNbr),
      specTaxedDeds(std::make_unique<TSpecTaxedDeds>()) {}

// Defined here because the header only forward-declares TSpecTaxedDeds, and the unique_ptr needs
// the complete type to delete it.
TGrossToNetRun::~TGrossToNetRun() = default;

bool TqxPayrollCalculation::CalculateCheck(int32_t checkNbr, bool saveChanges, bool keepBalances,
                                           bool loadData, bool skipNewMexicoFee) {
  TDM_CLIENT& payroll = *DM_PAYROLL();
  TGrossToNetDataSets ds{*payroll.GetPR(),
                         *payroll.GetPR_BATCH(),
                         *payroll.GetPR_CHECK(),
                         *payroll.GetPR_CHECK_LINES(),
                         *payroll.GetPR_CHECK_LINE_LOCALS(),
                         *payroll.GetPR_CHECK_STATES(),
                         *payroll.GetPR_CHECK_SUI(),
                         *payroll.GetPR_CHECK_LOCALS()};
  // Both look-up settings are read before they are switched off, so the deferred block puts back
  // what the caller had instead of simply switching look-ups on.
  const bool checkLookups = ds.prCheck.LookupsEnabled();
  const bool lineLookups = ds.prCheckLines.LookupsEnabled();
  const TArrayDS saved{Ref<TqxClientDataSet>(&ds.pr), Ref<TqxClientDataSet>(&ds.prBatch),
                       Ref<TqxClientDataSet>(&ds.prCheck)};
  // These detail datasets only have their controls disabled. Their position and state are not
  // saved, unlike those of the payroll, batch and check in the saved list.
  TqxClientDataSet* const quiet[] = {&ds.prCheckLines, &ds.prCheckLineLocals, &ds.prCheckStates,
                                     &ds.prCheckSUI, &ds.prCheckLocals};
  SaveDataSetsState(saved, false);
  ds.prCheck.SetLookupsEnabled(false);
  ds.prCheckLines.SetLookupsEnabled(false);
  for (TqxClientDataSet* d : quiet) d->DisableControls();
  // Runs when the method is left by return or by exception, after GrossToNet has done its own
  // clean-up. The lines have their controls disabled here and again in the set-up, and each side
  // enables them once for its own call.
  zb::Defer restore([&] {
    RestoreDataSetsState(saved);
    for (TqxClientDataSet* d : quiet) d->EnableControlsAndNotify();
    ds.prCheck.SetLookupsEnabled(checkLookups);
    ds.prCheckLines.SetLookupsEnabled(lineLookups);
  });
  // The temporary parameter set lives until the full return expression has ended, which covers the
  // whole of GrossToNet and the references its run object holds.
  return GrossToNet(TGrossToNetParams{.checkNbr = checkNbr,
                                      .saveChanges = saveChanges,
                                      .loadData = loadData,
                                      .dataSets = ds,
                                      .processingRun = SkipPayrollLockCheck(),
                                      .keepBalances = keepBalances,
                                      .calculatorMode = false,
                                      .ignoreToDateAmounts = false,
                                      .disableShortfalls = false,
                                      .skipNewMexicoFee = skipNewMexicoFee,
                                      .noWholeCheckDeposit = false});
}

// Calculator entry: the current row of prCheck decides which check is calculated, and a Null key
// becomes 0. Nothing is loaded for the check's own datasets and no transaction is made, so the
// caller must supply the payroll, check and detail rows and finds the results in those same
// datasets.
bool TqxPayrollCalculation::CalculateCheckOnDataSets(
    TqxClientDataSet& pr, TqxClientDataSet& prBatch, TqxClientDataSet& prCheck,
    TqxClientDataSet& prCheckLines, TqxClientDataSet& prCheckLineLocals,
    TqxClientDataSet& prCheckStates, TqxClientDataSet& prCheckSUI, TqxClientDataSet& prCheckLocals,
    bool ignoreToDateAmounts, bool disableShortfalls, bool noWholeCheckDeposit) {
  return GrossToNet(
      TGrossToNetParams{.checkNbr = zb::VarToIntOrZero(GrossToNetField(prCheck, "PR_CHECK_NBR")),
                        .saveChanges = false,
                        .loadData = false,
                        .dataSets = {pr, prBatch, prCheck, prCheckLines, prCheckLineLocals,
                                     prCheckStates, prCheckSUI, prCheckLocals},
                        .processingRun = false,
                        .keepBalances = true,
                        .calculatorMode = true,
                        .ignoreToDateAmounts = ignoreToDateAmounts,
                        .disableShortfalls = disableShortfalls,
                        .skipNewMexicoFee = false,
                        .noWholeCheckDeposit = noWholeCheckDeposit});
}

namespace {

// What the set-up changed, so that the clean-up undoes exactly that, from whatever step
// failed.
struct TGrossToNetUndo {
  bool nestingFlag = false;
  TGrossToNetSavedIndex checkIndex;
  TGrossToNetSavedIndex lineRange;
  TGrossToNetSavedIndex scheduledRange;
  TGrossToNetSavedIndex stateRange;
  TGrossToNetSavedIndex localRange;
  bool controlsDisabled = false;
  bool inCheckCalculation = false;
  bool checkIndexCleared = false;
};

// Holds references to the run, its parameters and the undo record, which must all outlive it. Run
// has to be called before the other three public methods, since they read the check's current row
// and walk the lines under the range that Run sets.
class TGrossToNetSetUp {
 public:
  TGrossToNetSetUp(TqxPayrollCalculation& module, TGrossToNetRun& run, TGrossToNetUndo& undo)
      : module_(module), run_(run), p_(run.params), ds_(run.params.dataSets), undo_(undo) {}

  void Run();
  void PriorDeductionShortfalls();
  void CheckEDsEffective();
  void RefreshSalary();

 private:
  // Reads by key without moving the cursor, so it works before the check has been positioned. A
  // Null employee from here is how Run recognises a check that is not loaded.
  zb::Variant CheckValue(const char* field) {
    return ds_.prCheck.Lookup("PR_CHECK_NBR", zb::Variant(run_.checkNbr), field);
  }
  void LoadCheck();
  void TestPriorYear();
  void RefreshTaxTablesAsOfStart();
  void LimitLines();
  void LoadCompany();
  void LoadLineLocals();
  void SetThreadFlags();
  void BeginCheckWork();
  void PositionEmployeeAndCheck(TqxClientDataSet& historicalEE, const zb::Variant& checkEmployee);
  void LimitEmployeeRows(const zb::Variant& checkEmployee, const AnsiString& byEmployee);
  void LoadCheckTaxRows(const zb::Variant& checkPayroll);
  void BeginCheckEdit();

  TqxPayrollCalculation& module_;
  TGrossToNetRun& run_;
  const TGrossToNetParams& p_;
  const TGrossToNetDataSets& ds_;
  TGrossToNetUndo& undo_;
};

void TGrossToNetSetUp::LoadCheck() {
  EnsureDataSetOpen(ds_.pr);
  if (p_.processingRun) return;
  const zb::Variant key(run_.checkNbr);
  const AnsiString number = key.AsString();
  // A check that is already present is not loaded again, which leaves the other loaded checks in
  // place.
  if (!ds_.prCheck.Active() || ds_.prCheck.Lookup("PR_CHECK_NBR", key, "PR_CHECK_NBR").IsNull())
    GrossToNetLoad(ds_.prCheck, "PR_CHECK_NBR=" + number);
  const AnsiString wholePayroll = "PR_NBR = " + zb::VarToStr(CheckValue("PR_NBR"));
  // Lines loaded for the whole payroll already contain this check's lines and are kept. The
  // comparison is on the condition's text, including the blanks around the equals sign; with
  // another condition the lines of this check alone are loaded.
  if (!ds_.prCheckLines.Active() || ds_.prCheckLines.LoadedCondition() != wholePayroll)
    GrossToNetLoad(ds_.prCheckLines, "PR_CHECK_NBR=" + number);
}

// Looks at the first row returned for the employee's prior payrolls and turns shortfalls off when
// its check date falls in another calendar year. A prior check in December and a current one in
// January switch them off, while two checks in March and April of one year change nothing. It
// needs eeNbr set and the payroll positioned, and it can only raise the flag, not clear it.
void TGrossToNetSetUp::TestPriorYear() {
  Ref<TExecDSWrapper> query = TExecDSWrapper::Create("GetPriorPRForEE");
  query->SetIntegerParam("EENbr", run_.eeNbr);
  query->SetIntegerParam("CheckNbr", run_.checkNbr);
  query->SetStringParam("CheckType", "R");
  Ref<TqxClientDataSet> view = GetCustomClientView();
  view->Close();
  zb::Defer close([&] { view->Close(); });
  RemoteServerDataModule::GetCustomClientData(*view, query->AsExecDSWrapper());
  view->First();
  if (view->Eof()) return;
  const zb::Variant prior = GrossToNetField(*view, "CHECK_DATE");
  const zb::Variant current = GrossToNetField(ds_.pr, "CHECK_DATE");
  if (prior.IsNull() || current.IsNull()) return;
  int priorYear, currentYear, month, day;
  zb::DecodeDate(prior.AsDouble(), priorYear, month, day);
  zb::DecodeDate(current.AsDouble(), currentYear, month, day);
  if (priorYear != currentYear) SetDisableShortfalls(true);
}

void TGrossToNetSetUp::RefreshTaxTablesAsOfStart() {
  TqxClientDataSet& co = *DM_COMPANY()->GetCO();
  // The company is read here before the loading below would load it: load it now, so that
  // the start date is the payroll's company's and not that of whatever row CO holds.
  GrossToNetLoad(co, "CO_NBR=" + zb::VarToStr(GrossToNetField(ds_.pr, "CO_NBR")));
  const zb::Variant start = GrossToNetField(co, "BUSINESS_START_DATE");
  if (start.IsNull())
    throw EInconsistentData("Company \"Quintara Start Date\" needs to be setup. Can not process.",
                            kGrossToNetDataHelp);
  const double checkDate = zb::VarToFloatOrZero(GrossToNetField(ds_.pr, "CHECK_DATE"));
  double day = checkDate;
  if (start.AsDouble() > checkDate) {
    const AnsiString type = zb::VarToStr(GrossToNetField(ds_.pr, "PAYROLL_TYPE"));
    const char letter = type.empty() ? '\0' : type[0];
    if (letter != 'A' && letter != 'E' && letter != 'I' && letter != 'K')
      throw EInconsistentData(
          "Payroll check date is less than company \"Quintara Start Date\". Can not process.",
          kGrossToNetDataHelp);
    day = start.AsDouble();
  }
  // Dates count in days and a day has 1440 minutes, so this is 23:59 of the chosen day: day 100
  // gives 100 + 1 - 1/1440, about 100.9993. Rows that take effect during that day are therefore
  // included, and those of the next day are not.
  module_.GetHistoricalTaxes()->RefreshAsOf(day + 1 - 1.0 / 1440);
}

// An empty check may still be calculated when it has tax overrides or belongs to a processing run.
// Otherwise the range is lifted before the exception, and because Restore disarms the record the
// later clean-up does not restore it twice.
void TGrossToNetSetUp::LimitLines() {
  undo_.lineRange.Limit(ds_.prCheckLines, "PR_CHECK_NBR", zb::Variant(run_.checkNbr));
  if (!ds_.prCheckLines.IsEmpty() || p_.processingRun) return;
  if (module_.CheckHasTaxOverrides(run_.checkNbr)) return;
  undo_.lineRange.Restore();
  throw EInvalidParameters("The check is empty. Nothing to do!", kGrossToNetParamHelp);
}

void TGrossToNetSetUp::LoadCompany() {
  TDM_CLIENT& client = *DM_CLIENT();
  EnsureDataSetOpen(*client.GetCL_PERSON());
  EnsureDataSetOpen(*client.GetCL_E_DS());
  EnsureDataSetOpen(*DM_EMPLOYEE()->GetEE());
  TDM_CLIENT& company = *DM_COMPANY();
  TqxClientDataSet& co = *company.GetCO();
  GrossToNetLoad(co, "CO_NBR=" + zb::VarToStr(GrossToNetField(ds_.pr, "CO_NBR")));
  const AnsiString byCompany = "CO_NBR=" + zb::VarToStr(GrossToNetField(co, "CO_NBR"));
  GrossToNetLoad(*company.GetCO_STATES(), byCompany);
  GrossToNetLoad(*company.GetCO_SUI(), byCompany);
  GrossToNetLoad(*company.GetCO_LOCAL_TAX(), byCompany);
  TqxClientDataSet* const levelLocals[] = {
      company.GetCO_DIVISION_LOCALS(), company.GetCO_BRANCH_LOCALS(),
      company.GetCO_DEPARTMENT_LOCALS(), company.GetCO_TEAM_LOCALS(), company.GetCO_JOBS_LOCALS()};
  for (TqxClientDataSet* d : levelLocals) GrossToNetLoad(*d, "ALL");
}

void TGrossToNetSetUp::LoadLineLocals() {
  TqxClientDataSet& lineLocals = ds_.prCheckLineLocals;
  const AnsiString condition = "PR_CHECK_NBR = " + zb::Variant(run_.checkNbr).AsString();
  // Rows are reused only when both the client and the condition match, because check numbers alone
  // do not tell one client's rows from another's.
  if (lineLocals.Active() && lineLocals.ClientID() == CurrentClientID() &&
      lineLocals.LoadedCondition() == condition)
    return;
  lineLocals.Close();
  Ref<TqxClientDataSet> view = GetCustomClientView();
  view->Close();
  Ref<TExecDSWrapper> query = TExecDSWrapper::Create("GenericSelect2CurrentNbr");
  query->SetMacro("Columns", "T1.*");
  query->SetMacro("TABLE1", TqxClientDataSet::GetDataSetTableName(lineLocals));
  query->SetMacro("TABLE2", "PR_CHECK_LINES");
  query->SetMacro("NBRFIELD", "PR_CHECK");
  query->SetMacro("JOINFIELD", "PR_CHECK_LINES");
  query->SetIntegerParam("RecordNbr", run_.checkNbr);
  RemoteServerDataModule::GetCustomClientData(*view, query->AsExecDSWrapper());
  // Client and condition are recorded on the copied dataset by hand, since the rows arrive through
  // a view and not through a normal load. Without them the test at the top would fetch the rows
  // again on each call.
  lineLocals.SetClientID(view->ClientID());
  lineLocals.CopyDataFrom(view.get());
  lineLocals.SetLoadedCondition(condition);
}

// The thread flags of the parameters.
void TGrossToNetSetUp::SetThreadFlags() {
  SetIgnoreToDateAmounts(p_.ignoreToDateAmounts);
  SetDisableShortfalls(p_.disableShortfalls);
  SetWithholdingDataFromCheck(p_.calculatorMode);
  SetSkipNewMexicoFee(p_.skipNewMexicoFee);
  run_.shortfall = false;
}

// No screen updates while the check is worked on; one transaction when saving; the check
// calculation flag set.
void TGrossToNetSetUp::BeginCheckWork() {
  ds_.prCheck.DisableControls();
  ds_.prCheckLines.DisableControls();
  // Noted only after both calls have succeeded, so the clean-up enables controls only when both
  // were disabled here.
  undo_.controlsDisabled = true;
  if (p_.saveChanges) {
    run_.transaction = zb::Construct<TTransactionManager>();
    run_.transaction->SetDataSets(
        TArrayDS{Ref<TqxClientDataSet>(&ds_.prCheck), Ref<TqxClientDataSet>(&ds_.prCheckStates),
                 Ref<TqxClientDataSet>(&ds_.prCheckSUI), Ref<TqxClientDataSet>(&ds_.prCheckLocals),
                 Ref<TqxClientDataSet>(&ds_.prCheckLines)});
  }
  SetInCheckCalculation(true);
  undo_.inCheckCalculation = true;
  run_.repeat = true;
}

// The employee (as of the check date and the client's) and the check, the check's index
// saved and set to the employee's checks.
void TGrossToNetSetUp::PositionEmployeeAndCheck(TqxClientDataSet& historicalEE,
                                                const zb::Variant& checkEmployee) {
  GrossToNetPosition(historicalEE, "EE_NBR", checkEmployee);
  GrossToNetPosition(*DM_EMPLOYEE()->GetEE(), "EE_NBR", checkEmployee);
  // Saved before the index is forced below, otherwise the clean-up would restore the temporary
  // order. The check is positioned last, under the index that stays in force for the run.
  undo_.checkIndex.Save(ds_.prCheck);
  if (!p_.processingRun) {
    ds_.prCheck.ForceIndexFieldNames("EE_NBR;PAYMENT_SERIAL_NUMBER");
    undo_.checkIndexCleared = true;
  }
  GrossToNetPosition(ds_.prCheck, "PR_CHECK_NBR", zb::Variant(run_.checkNbr));
}

// The employee's scheduled E/Ds (processing run), states and locals limited to the employee.
void TGrossToNetSetUp::LimitEmployeeRows(const zb::Variant& checkEmployee,
                                         const AnsiString& byEmployee) {
  TDM_CLIENT& employee = *DM_EMPLOYEE();
  TqxClientDataSet& eeStates = *employee.GetEE_STATES();
  TqxClientDataSet& eeLocals = *employee.GetEE_LOCALS();
  // In a processing run the scheduled E/Ds hold rows loaded beforehand, so a range picks out this
  // employee. In the other case Run has already loaded them by employee, and only states and
  // locals still need loading before their ranges are set.
  if (p_.processingRun) {
    undo_.scheduledRange.Limit(*employee.GetEE_SCHEDULED_E_DS(), "EE_NBR", checkEmployee);
  } else {
    GrossToNetLoadTogether({{&eeStates, byEmployee}, {&eeLocals, byEmployee}});
  }
  undo_.stateRange.Limit(eeStates, "EE_NBR", checkEmployee);
  undo_.localRange.Limit(eeLocals, "EE_NBR", checkEmployee);
}

// The check's tax rows and line locals (outside a processing run) and the payroll's batches.
void TGrossToNetSetUp::LoadCheckTaxRows(const zb::Variant& checkPayroll) {
  if (!p_.processingRun) {
    const AnsiString byCheck = "PR_CHECK_NBR=" + zb::Variant(run_.checkNbr).AsString();
    GrossToNetLoadTogether(
        {{&ds_.prCheckStates, byCheck}, {&ds_.prCheckSUI, byCheck}, {&ds_.prCheckLocals, byCheck}});
    LoadLineLocals();
  }
  GrossToNetLoad(ds_.prBatch, "PR_NBR=" + zb::VarToStr(checkPayroll));
}

// The check's batch, the import flag and the negative-net rule of the check type; the check
// in edit.
void TGrossToNetSetUp::BeginCheckEdit() {
  GrossToNetPosition(ds_.prBatch, "PR_BATCH_NBR", GrossToNetField(ds_.prCheck, "PR_BATCH_NBR"));
  run_.import = zb::VarToStr(GrossToNetField(ds_.pr, "PAYROLL_TYPE")) == "I";
  const AnsiString checkType = zb::VarToStr(GrossToNetField(ds_.prCheck, "CHECK_TYPE"));
  // These four check types may end with a negative net. The flag is written for each check, so a
  // type such as R sets it to false even when the check before it allowed it.
  SetAllowNegativeNet(checkType == "3" || checkType == "M" || checkType == "Q" || checkType == "Y");
  // Edit comes after the positioning, since moving to another row would post a row that is in
  // edit.
  ds_.prCheck.Edit();
  run_.statesClone = zb::Construct<TqxClientDataSet>();
}

void TGrossToNetSetUp::Run() {
  SetThreadFlags();
  // The payroll, the check and its lines.
  if (p_.loadData) LoadCheck();
  const zb::Variant checkPayroll = CheckValue("PR_NBR");
  const zb::Variant checkEmployee = CheckValue("EE_NBR");
  if (checkEmployee.IsNull())
    throw EInvalidParameters("Check #" + zb::Variant(run_.checkNbr).AsString() + " is not loaded.",
                             kGrossToNetParamHelp);
  const AnsiString byEmployee = "EE_NBR=" + checkEmployee.AsString();
  // The employee's scheduled E/Ds and child support cases.
  if (!p_.processingRun) {
    GrossToNetLoadTogether({{DM_EMPLOYEE()->GetEE_SCHEDULED_E_DS(), byEmployee},
                            {DM_EMPLOYEE()->GetEE_CHILD_SUPPORT_CASES(), byEmployee}});
  }
  // The payroll must stand on the check's own payroll before the year test and the start-date
  // test, because both read CHECK_DATE from its current row.
  GrossToNetPosition(ds_.pr, "PR_NBR", checkPayroll);
  run_.eeNbr = checkEmployee.AsInteger();
  TestPriorYear();
  if (!p_.processingRun) RefreshTaxTablesAsOfStart();
  // The employee as of the check date.
  Ref<TDM_HISTORICAL_TAXES> historical = module_.GetHistoricalTaxes();
  TqxClientDataSet& historicalEE = *historical->Table("EE");
  // Outside a processing run the tables have just been refreshed; in a processing run they are
  // used as they stand. A missing employee row means the employee is not in force at that date,
  // and the run stops before lines or indexes are touched.
  if (!historicalEE.Active() || historicalEE.Lookup("EE_NBR", checkEmployee, "EE_NBR").IsNull())
    throw EInconsistentData("Employee is not setup as of Check Date.", kGrossToNetDataHelp);
  LimitLines();
  LoadCompany();
  BeginCheckWork();
  PositionEmployeeAndCheck(historicalEE, checkEmployee);
  // The check's own DISABLE_SHORTFALLS.
  if (!DisableShortfalls())
    SetDisableShortfalls(zb::VarToStr(GrossToNetField(ds_.prCheck, "DISABLE_SHORTFALLS")) == "Y");
  LimitEmployeeRows(checkEmployee, byEmployee);
  if (p_.loadData) LoadCheckTaxRows(checkPayroll);
  BeginCheckEdit();
  module_.SetPercentOfTaxLimit(0);
  undo_.nestingFlag = CheckCalcNestingFlag();
  SetCheckCalcNestingFlag(false);
}

// Brings the check's type F lines into step with the query: one line per returned E/D is updated
// or added, then the F lines of other E/Ds are removed. Running it again on the same check finds
// the existing F lines by E/D and type instead of adding duplicates.
void TGrossToNetSetUp::PriorDeductionShortfalls() {
  Ref<TExecDSWrapper> query = TExecDSWrapper::Create("PriorCheckDeductionsShortfalls");
  query->SetParam("PrNbr", GrossToNetField(ds_.prCheck, "PR_CHECK_NBR"));
  query->SetMacro("CheckType", "'R', 'V'");
  query->SetParam("EeNbr", GrossToNetField(ds_.prCheck, "EE_NBR"));
  Ref<TqxClientDataSet> view = GetCustomClientView();
  view->Close();
  RemoteServerDataModule::GetCustomClientData(*view, query->AsExecDSWrapper());
  TqxClientDataSet& lines = ds_.prCheckLines;
  // The carried-over lines are written behind the lines' own shortfall logic.
  SetShortfallIdleFlag(false);
  zb::Defer idle([] { SetShortfallIdleFlag(true); });
  std::vector<zb::Variant> returned;
  for (view->First(); !view->Eof(); view->Next()) {
    const zb::Variant ed = GrossToNetField(*view, "CL_E_DS_NBR");
    // Remembered before the zero test, so an E/D returned with a zero first column gets no new
    // line but its existing F line also survives the removal below.
    returned.push_back(ed);
    if (zb::VarToFloatOrZero(view->Field(0)->Value()) == 0) continue;
    const zb::Variant key = zb::VarArrayOf({ed, zb::Variant("F")});
    if (lines.Locate("CL_E_DS_NBR;LINE_TYPE", key, 0)) {
      lines.Edit();
    } else {
      lines.Append();
      // A new line belongs to the check.
      lines.FieldByName("PR_CHECK_NBR")->SetValue(zb::Variant(run_.checkNbr));
      lines.FieldByName("PR_NBR")->SetValue(GrossToNetField(ds_.prCheck, "PR_NBR"));
    }
    lines.FieldByName("CL_E_DS_NBR")->SetValue(ed);
    lines.FieldByName("AMOUNT")->SetValue(GrossToNetField(*view, "SUM_AMOUNT"));
    lines.FieldByName("CL_AGENCY_NBR")->SetValue(GrossToNetField(*view, "MAX_NBR"));
    lines.FieldByName("EE_SCHEDULED_E_DS_NBR")
        ->SetValue(GrossToNetField(*view, "EE_SCHEDULED_E_DS_NBR"));
    lines.FieldByName("LINE_TYPE")->SetValue(zb::Variant("F"));
    lines.FieldByName("DEDUCTION_SHORTFALL_CARRYOVER")->SetValue(zb::Variant::Null());
    lines.Post();
  }
  // The carried-over lines of E/Ds without a prior shortfall go.
  for (lines.First(); !lines.Eof();) {
    const zb::Variant ed = GrossToNetField(lines, "CL_E_DS_NBR");
    bool kept = zb::VarToStr(GrossToNetField(lines, "LINE_TYPE")) != "F";
    for (const zb::Variant& r : returned) kept = kept || (!r.IsNull() && r == ed);
    if (kept)
      lines.Next();
    else
      lines.Delete();
  }
}

void TGrossToNetSetUp::CheckEDsEffective() {
  TqxClientDataSet& historicalEDs = *module_.GetHistoricalTaxes()->Table("CL_E_DS");
  TqxClientDataSet& eds = *DM_CLIENT()->GetCL_E_DS();
  TqxClientDataSet& lines = ds_.prCheckLines;
  for (lines.First(); !lines.Eof(); lines.Next()) {
    const zb::Variant ed = GrossToNetField(lines, "CL_E_DS_NBR");
    // The historical table holds the E/Ds as of the calculation date, so a code missing there was
    // not yet in force. A table that is not active counts as missing too. The code number for the
    // message comes from the client's current table, which still knows the E/D.
    if (historicalEDs.Active() && !historicalEDs.Lookup("CL_E_DS_NBR", ed, "CL_E_DS_NBR").IsNull())
      continue;
    throw EInconsistentData(
        "E/D Code #" + zb::VarToStr(eds.Lookup("CL_E_DS_NBR", ed, "CUSTOM_E_D_CODE_NUMBER")) +
            " set up with an Effective Date greater than the Check Date.",
        kGrossToNetDataHelp);
  }
}

void TGrossToNetSetUp::RefreshSalary() {
  TqxClientDataSet& eds = *DM_CLIENT()->GetCL_E_DS();
  int32_t salaryED = 0;
  const auto notSetUp = [] {
    return ESalaryNotSetup("Salary earning is not setup for the client. Can not continue.",
                           kGrossToNetDataHelp);
  };
  // Without an E/D of the type the look-up reads Null as a number.
  try {
    salaryED = module_.GetEDOfCodeType("EA", eds);
  } catch (const zb::EConvertError&) {
    throw notSetUp();
  } catch (const zb::EVariantError&) {
    throw notSetUp();
  }
  TqxClientDataSet& ee = *DM_EMPLOYEE()->GetEE();
  TqxClientDataSet& lines = ds_.prCheckLines;
  for (lines.First(); !lines.Eof(); lines.Next()) {
    // Lines made by the automatic labor distribution name their source line here.
    if (!CopyTrimmed(zb::VarToStr(GrossToNetField(lines, "FILLER")), 5, 8).empty()) continue;
    const zb::Variant ed = GrossToNetField(lines, "CL_E_DS_NBR");
    if (zb::VarToIntOrZero(ed) == salaryED &&
        zb::VarToStr(GrossToNetField(lines, "LINE_TYPE")) == "S") {
      lines.Edit();
      const double salary = zb::VarToFloatOrZero(GrossToNetField(ee, "SALARY_AMOUNT"));
      // A line of 900 with SALARY_AMOUNT 1000 becomes 1000 when the check's SALARY is 0, but 950
      // when that field holds 950. A line that already equals SALARY_AMOUNT keeps its amount.
      if (zb::VarToFloatOrZero(GrossToNetField(lines, "AMOUNT")) != salary) {
        const double checkSalary = zb::VarToFloatOrZero(GrossToNetField(ds_.prCheck, "SALARY"));
        lines.FieldByName("AMOUNT")->SetValue(
            zb::Variant(checkSalary != 0 ? checkSalary : RoundToCents(salary)));
      }
      lines.Post();
    } else if (module_.RateBasedCodeType(
                   zb::VarToStr(eds.Lookup("CL_E_DS_NBR", ed, "E_D_CODE_TYPE")))) {
      // Calculated again before it is posted (the lines table has no calculation of its own).
      lines.Edit();
      module_.CalculateCheckLine(ClientCheckLineDataSets(ds_.pr, ds_.prCheck, lines));
      lines.Post();
    }
  }
}

// Undoes what the set-up changed; when the run failed, a failing step of the clean-up does
// not hide the run's own error.
void GrossToNetCleanUp(TGrossToNetRun& run, TGrossToNetUndo& undo, bool failing) {
  const TGrossToNetDataSets& ds = run.dataSets;
  // After a failed run each step swallows its own exception, so the following steps still run and
  // the caller sees the first error. After a successful run nothing is swallowed, and a failing
  // step is reported to the caller.
  const auto step = [failing](auto&& f) {
    if (!failing) return f();
    try {
      f();
    } catch (...) {
    }
  };
  SetCheckCalcNestingFlag(undo.nestingFlag);
  // A line left in edit by a failure is cancelled before the lines' range and index go
  // back, which would otherwise post it.
  step([&] {
    if (ds.prCheckLines.Active() && ds.prCheckLines.State() != zb::TDataSetState::dsBrowse)
      ds.prCheckLines.Cancel();
  });
  step([&] { undo.checkIndex.Restore(); });
  step([&] { undo.lineRange.Restore(); });
  step([&] { undo.scheduledRange.Restore(); });
  step([&] { undo.stateRange.Restore(); });
  step([&] { undo.localRange.Restore(); });
  if (undo.inCheckCalculation) SetInCheckCalculation(false);
  run.lineSnapshot = nullptr;
  run.statesClone = nullptr;
  run.sortedLines = nullptr;
  run.transaction = nullptr;
  if (undo.controlsDisabled) {
    step([&] { ds.prCheck.EnableControlsAndNotify(); });
    step([&] { ds.prCheckLines.EnableControlsAndNotify(); });
  }
  if (undo.checkIndexCleared) step([&] { ds.prCheck.ForceIndexFieldNames(""); });
  // Positioning comes last because the index and range changes above can move the cursor. With 0
  // recorded there is no row to return to, which happens when the set-up fails and no check was
  // current on entry.
  step([&] {
    if (run.entryCheckNbr != 0)
      GrossToNetPosition(ds.prCheck, "PR_CHECK_NBR", zb::Variant(run.entryCheckNbr));
  });
}

}  // namespace

bool TqxPayrollCalculation::GrossToNet(const TGrossToNetParams& params) {
  TGrossToNetRun run(params);
  TqxClientDataSet& check = params.dataSets.prCheck;
  // Read before the set-up loads or reorders anything, since afterwards the current row would no
  // longer be the caller's.
  if (check.Active() && !check.IsEmpty())
    run.entryCheckNbr = zb::VarToIntOrZero(GrossToNetField(check, "PR_CHECK_NBR"));
  TGrossToNetUndo undo;
  // The clean-up writes this flag back unconditionally, so it is captured here as well; a set-up
  // that throws before reaching its own save would otherwise leave the flag at false.
  undo.nestingFlag = CheckCalcNestingFlag();
  TGrossToNetSetUp setUp(*this, run, undo);
  try {
    setUp.Run();
    // With no current row on entry, the cursor is left on the check that was calculated.
    if (run.entryCheckNbr == 0) run.entryCheckNbr = run.checkNbr;
    // Deduction shortfalls carried over from the employee's prior checks.
    if (zb::VarToStr(GrossToNetField(check, "CHECK_TYPE")) == "R" && !run.import &&
        !params.calculatorMode)
      setUp.PriorDeductionShortfalls();
    // Every E/D of the check in force at the check date.
    setUp.CheckEDsEffective();
    // The salary line follows the employee's salary.
    if (!run.import && !params.calculatorMode) setUp.RefreshSalary();
    // The earnings loop, the taxes, the deductions, direct deposits and net.
    if (tGrossToNetSteps)
      tGrossToNetSteps(run);
    else
      RunGrossToNetSteps(*this, run);
  } catch (...) {
    // Cleans up and then rethrows the original exception. The success path calls the clean-up
    // outside the try block, so an error raised there does not start it a second time.
    GrossToNetCleanUp(run, undo, true);
    throw;
  }
  GrossToNetCleanUp(run, undo, false);
  // The clean-up releases the run's temporary datasets but leaves shortfall as the steps set it.
  return run.shortfall;
}

}  // namespace qx
