// PrepareCheck: the automatic lines of a check before its taxes (salary, standard hours,
// the employee's scheduled E/Ds, the batch default lines) or the void check's content.
#include <cmath>

#include "classlib/base/defer.h"
#include "classlib/runtime/qx_exceptions.h"
#include "classlib/util/text_utils.h"
#include "data/access/thread_state.h"
#include "data/exec_ds_wrapper.h"
#include "data/tables/sql_literals.h"
#include "data/utils/payroll_calendar.h"
#include "data/utils/payroll_codes.h"
#include "data/utils/payroll_rounding.h"
#include "data/utils/value_helpers.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "payroll/check/check_preparation_rules.h"
#include "payroll/lines/check_line_calc.h"
#include "payroll/lines/check_line_defaults.h"
#include "payroll/module/payroll_calculation.h"
#include "payroll/scheduled/scheduled_ed.h"

namespace qx {

namespace {

constexpr int32_t kPreparationHelp = 1000002;
// Indexed by week - 1, so the order must stay week 1 to 5. CheckWeekOfMonth gives at most 5, as
// day 31 yields (31 - 1) / 7 + 1 = 5.
constexpr const char* kExcludeWeekFields[] = {"EXCLUDE_WEEK_1", "EXCLUDE_WEEK_2", "EXCLUDE_WEEK_3",
                                              "EXCLUDE_WEEK_4", "EXCLUDE_WEEK_5"};

zb::Variant PrepField(zb::TZBKbmMemDataSet& dataSet, const char* field) {
  return dataSet.FieldByName(field)->Value();
}

// The value is compared as text, so a Null flag reads as empty and matches no letter.
bool PrepIs(const zb::Variant& value, const char* letter) { return zb::VarToStr(value) == letter; }

void SetPrepField(TqxClientDataSet& dataSet, const char* field, const zb::Variant& value) {
  dataSet.FieldByName(field)->SetValue(value);
}

// A named request on the custom client view; the view stays open with its answer.
TqxClientDataSet& PrepRequest(const char* name,
                              std::initializer_list<std::pair<const char*, zb::Variant>> params) {
  Ref<TExecDSWrapper> request = TExecDSWrapper::Create(name);
  for (const auto& [param, value] : params) request->SetParam(param, value);
  Ref<TqxClientDataSet> view = GetCustomClientView();
  // Each request closes and refills the view, so a caller must take what it needs from one answer
  // before it makes the next request.
  view->Close();
  RemoteServerDataModule::GetCustomClientData(*view, request->AsExecDSWrapper());
  view->First();
  // The reference outlives the local Ref, so it relies on the view being held elsewhere.
  return *view;
}

// The E/D of the code type, or EInconsistentData with the message.
int32_t PreparationED(TqxPayrollCalculation& module, const char* codeType, TqxClientDataSet& clEDs,
                      const char* message) {
  // Whatever the search for the code type throws is replaced by the caller's message, which tells
  // the user which earning the company setup lacks.
  try {
    return module.GetEDOfCodeType(codeType, clEDs);
  } catch (...) {
    throw EInconsistentData(message, kPreparationHelp);
  }
}

}  // namespace

// Answers from the list that PrepareCheck stores with the batch context. Before the first load
// there is no list and nothing counts as paid. The numbers are compared as decimal text, the form
// in which LoadBatchContext adds them.
bool TqxPayrollCalculation::PaidInPreviousPayroll(int32_t scheduledNbr) const {
  if (!previousScheduledEDs_) return false;
  return previousScheduledEDs_->IndexOf(std::to_string(scheduledNbr)) >= 0;
}

// Goes from the client's E/D to the company's code for it, then to the payroll's row for that
// code. An E/D the company has no code for is not excluded, and neither is one whose payroll row
// is missing or carries anything but "Y".
bool TqxPayrollCalculation::EDExcludedForPayroll(int32_t prNbr, int32_t coNbr,
                                                 TqxClientDataSet& coEDCodes,
                                                 TqxClientDataSet& prScheduledEDs,
                                                 int32_t clEDsNbr) {
  RemoteServerDataModule::OpenDataSet(coEDCodes, "CO_NBR=" + SqlInteger(coNbr));
  const zb::Variant companyED =
      coEDCodes.Lookup("CL_E_DS_NBR", zb::Variant(clEDsNbr), "CO_E_D_CODES_NBR");
  if (zb::VarIsClear(companyED)) return false;
  EnsureDataSetOpen(prScheduledEDs);
  const zb::Variant exclude = prScheduledEDs.Lookup(
      "PR_NBR;CO_E_D_CODES_NBR", zb::VarArrayOf({zb::Variant(prNbr), companyED}), "EXCLUDE");
  return PrepIs(exclude, "Y");
}

// Works on the current record of the employee module's EE, so that dataset must stand on the right
// employee before the call. The cover comes from the first source that is not zero: the policy
// amount, the salary, then the primary hourly rate.
double TqxPayrollCalculation::GroupTermLifeAmount(TqxClientDataSet& pr, double factor) {
  if (factor == 0) return 0;
  TqxClientDataSet& ee = *DM_EMPLOYEE()->GetEE();
  const int32_t eeNbr = zb::VarToIntOrZero(PrepField(ee, "EE_NBR"));
  double cover = zb::VarToFloatOrZero(PrepField(ee, "GROUP_TERM_POLICY_AMOUNT"));
  // Salary cover is a yearly figure: a salary of 2000, a GTL_RATE of 1.5 and 26 periods a year
  // give 78000.
  if (cover == 0)
    cover = zb::VarToFloatOrZero(PrepField(ee, "SALARY_AMOUNT")) *
            zb::VarToFloatOrZero(PrepField(ee, "GTL_RATE")) *
            PeriodsPerYear(zb::VarToStr(PrepField(ee, "PAY_FREQUENCY")));
  if (cover == 0) {
    TqxClientDataSet& rates = *DM_EMPLOYEE()->GetEE_RATES();
    const AnsiString condition = "EE_NBR=" + SqlInteger(eeNbr);
    // Rates already loaded for this employee are reused; a closed dataset or another condition
    // causes a reload.
    if (!rates.Active() || !ConditionsEqual(rates.LoadedCondition(), condition))
      RemoteServerDataModule::OpenDataSet(rates, condition);
    const zb::Variant rate =
        rates.Lookup("EE_NBR;PRIMARY_RATE", zb::VarArrayOf({zb::Variant(eeNbr), zb::Variant("Y")}),
                     "RATE_AMOUNT");
    // Hourly cover: a rate of 20 x 1.5 x 2080 hours gives 62400. Without a primary rate the
    // product is zero and no amount results.
    cover = zb::VarToFloatOrZero(rate) * zb::VarToFloatOrZero(PrepField(ee, "GTL_RATE")) *
            zb::VarToFloatOrZero(PrepField(ee, "GTL_NUMBER_OF_HOURS"));
  }
  // A cover of exactly 50000 gives nothing. The test stands before the birth date is read, so an
  // employee without one causes an error only when there is an amount to calculate.
  if (!(cover > 50000)) return 0;
  EnsureDataSetOpen(*DM_CLIENT()->GetCL_PERSON());
  const zb::Variant birth = DM_CLIENT()->GetCL_PERSON()->Lookup(
      "CL_PERSON_NBR", PrepField(ee, "CL_PERSON_NBR"), "BIRTH_DATE");
  if (zb::VarIsClear(birth))
    throw ENoBirthDate(
        "Birth date is not defined for EE #" +
            AnsiString(zb::Trim(zb::VarToStr(PrepField(ee, "CUSTOM_EMPLOYEE_NUMBER")))) +
            ". GTL can not be calculated.",
        kPreparationHelp);
  // The age is taken at the payroll's check date rather than today, so preparing the same payroll
  // later gives the same rate.
  const int32_t age =
      AgeInYears(true, zb::VarToFloatOrZero(PrepField(pr, "CHECK_DATE")), birth.AsDouble());
  return GroupTermLifeTaxable(factor, cover, age);
}

namespace {

// The batch context: the company's next scheduled check date after the check date, its
// check date before it and the scheduled E/Ds paid in the payroll of that date.
struct TBatchContext {
  double nextScheduled = 0;
  double previousCheck = 0;
  zb::Ref<zb::TzbStringList> paidInPrevious;
};

// Three requests feed one another: the latest check date before this one, the payroll of that
// date, then the scheduled E/Ds paid in that payroll. A missing date or payroll number goes on as
// 0.
TBatchContext LoadBatchContext(TqxPayrollCalculation& module, TqxClientDataSet& co, int32_t coNbr,
                               zb::TDateTime checkDate) {
  TBatchContext context;
  context.nextScheduled = module.GetNextScheduledCheckDateForFrequency(
      TqxPayrollCalculation::GetCompanyPayFrequency(co), false, checkDate);
  // The date is copied out of the shared view here, because the next request replaces the view's
  // content.
  context.previousCheck = zb::VarToFloatOrZero(PrepField(
      PrepRequest("MaxCheckDateForCo",
                  {{"CheckDate", zb::Variant::Date(checkDate)}, {"Co_Nbr", zb::Variant(coNbr)}}),
      "MAX_CHECK_DATE"));
  const int32_t previousPr = zb::VarToIntOrZero(
      PrepField(PrepRequest("PrNbrForMaxCheckDateForCo",
                            {{"CheckDate", zb::Variant::Date(context.previousCheck)},
                             {"Co_Nbr", zb::Variant(coNbr)}}),
                "PR_NBR"));
  TqxClientDataSet& paid =
      PrepRequest("SelectDistinctEDForPR", {{"Pr_Nbr", zb::Variant(previousPr)}});
  context.paidInPrevious = zb::TzbStringList::Create(false);
  // The list must be complete before anything else uses the custom view, as the loop walks the
  // view itself.
  for (; !paid.Eof(); paid.Next())
    context.paidInPrevious->Add(zb::VarToStr(PrepField(paid, "EE_SCHEDULED_E_DS_NBR")));
  return context;
}

// The check's exclusions of scheduled E/Ds.
struct TScheduledExclusions {
  // Exclusions() fills these by position, so a flag moved here must be moved there too; all are
  // bool and the compiler would not notice a swap.
  bool directDeposits, directDepositsExceptNet, all, allExceptPension, fromAgency;
};

// One check's preparation: its datasets, its facts and the automatic lines it adds.
struct TCheckPreparation {
  TqxPayrollCalculation& module;
  // PrepareCheck initialises these references by position. They share one type, so a changed order
  // would compile and exchange datasets silently. They belong to the caller and must outlive this
  // object.
  TqxClientDataSet &pr, &prBatch, &prCheck, &prCheckLines, &prCheckStates, &prCheckSUI,
      &prCheckLocals, &prScheduledEDs, &clEDs, &clPension, &coEDCodes, &coStates, &ee,
      &eeScheduledEDs, &eeStates, &syFedTaxTable, &syStates;
  bool completeLines;
  int32_t prNbr = 0, coNbr = 0, checkNbr = 0;
  zb::TDateTime checkDate = 0;
  zb::Variant eeNbr = zb::Variant();
  double total = 0;  // the salary and standard-hours lines so far

  // Must run before the other methods, which rely on these numbers. The employee stays a Variant
  // because it serves as a lookup and range key.
  void ReadFacts() {
    prNbr = zb::VarToIntOrZero(PrepField(pr, "PR_NBR"));
    coNbr = zb::VarToIntOrZero(PrepField(pr, "CO_NBR"));
    checkDate = zb::VarToFloatOrZero(PrepField(pr, "CHECK_DATE"));
    checkNbr = zb::VarToIntOrZero(PrepField(prCheck, "PR_CHECK_NBR"));
    eeNbr = PrepField(prCheck, "EE_NBR");
  }

  void OpenCheckLines() {
    // Lines that are already open are kept with the rows the caller loaded; reopening would
    // replace them.
    if (!prCheckLines.Active())
      RemoteServerDataModule::OpenDataSet(prCheckLines, "PR_CHECK_NBR=" + SqlInteger(checkNbr));
  }

  bool Excluded(int32_t ed) {
    return module.EDExcludedForPayroll(prNbr, coNbr, coEDCodes, prScheduledEDs, ed);
  }

  // Leaves the dataset on an unposted new record, so each caller must end in CompleteAndPost or
  // cancel the line.
  void NewLine(int32_t ed) {
    prCheckLines.Append();
    SetPrepField(prCheckLines, "PR_CHECK_NBR", zb::Variant(checkNbr));
    // PR_NBR is optional in the lines dataset, hence the search for the field instead of a direct
    // access.
    if (zb::TzbField* field = prCheckLines.FindField("PR_NBR")) field->SetValue(zb::Variant(prNbr));
    SetPrepField(prCheckLines, "CL_E_DS_NBR", zb::Variant(ed));
  }

  // Completes a new line (its defaults and calculation) when asked, then posts it.
  void CompleteAndPost() {
    // The lookup tables are opened first, then the defaults are set, and the calculation runs last
    // so that it works on a line with its defaults in place.
    if (completeLines) {
      for (TqxClientDataSet* table :
           {static_cast<TqxClientDataSet*>(DM_CLIENT()->GetCL_E_D_GROUP_CODES()),
            static_cast<TqxClientDataSet*>(DM_CLIENT()->GetCL_PIECES()),
            static_cast<TqxClientDataSet*>(DM_EMPLOYEE()->GetEE_RATES()),
            static_cast<TqxClientDataSet*>(DM_EMPLOYEE()->GetEE_WORK_SHIFTS())})
        EnsureDataSetOpen(*table);
      RemoteServerDataModule::OpenDataSet(*DM_COMPANY()->GetCO_SHIFTS(),
                                          "CO_NBR=" + SqlInteger(coNbr));
      module.SetCheckLineDefaults(pr, prCheck, prCheckLines, clEDs, eeScheduledEDs);
      module.CalculateCheckLine(ClientCheckLineDataSets(pr, prCheck, prCheckLines));
      const zb::Variant amount = PrepField(prCheckLines, "AMOUNT");
      // A Null amount stays Null instead of turning into 0.00; any other is rounded, 12.3456 to
      // 12.35.
      if (!zb::VarIsClear(amount))
        SetPrepField(prCheckLines, "AMOUNT", zb::Variant(RoundToCents(amount.AsDouble())));
    }
    // The lines table requires a type: a line left untyped (the standard-hours line when it
    // is not completed) is a hand-entered one, as the line defaults would make it.
    if (zb::VarIsClear(PrepField(prCheckLines, "LINE_TYPE")))
      SetPrepField(prCheckLines, "LINE_TYPE", zb::Variant("U"));
    prCheckLines.Post();
  }

  void AddSalaryLine(double salary) {
    const int32_t ed = PreparationED(module, "EA", clEDs,
                                     "Salary earning is not setup properly for the company! Can "
                                     "not create check.");
    // An excluded earning adds neither a line nor anything to the total.
    if (Excluded(ed)) return;
    NewLine(ed);
    const double checkSalary = zb::VarToFloatOrZero(PrepField(prCheck, "SALARY"));
    // A salary entered on the check replaces the employee's: 1500 on the check against 2000 on the
    // employee pays 1500. Zero or Null on the check means the employee's salary applies.
    const double amount = checkSalary != 0 ? checkSalary : salary;
    SetPrepField(prCheckLines, "AMOUNT", zb::Variant(amount));
    // The total takes the amount as set here, before the line defaults and the calculation can
    // change it.
    total += amount;
    SetPrepField(prCheckLines, "LINE_TYPE", zb::Variant("S"));
    CompleteAndPost();
  }

  void AddStandardHoursLine() {
    const int32_t ed = PreparationED(module, "EB", clEDs,
                                     "Regular earning is not setup properly for the company! "
                                     "Can not create check.");
    if (Excluded(ed)) return;
    NewLine(ed);
    SetPrepField(prCheckLines, "HOURS_OR_PIECES", ee.Lookup("EE_NBR", eeNbr, "STANDARD_HOURS"));
    CompleteAndPost();
    // Unlike the salary, this amount comes out of the line calculation, so it is added after the
    // line is completed. A Null amount, as on a line that was not calculated, adds 0.
    total += zb::VarToFloatOrZero(PrepField(prCheckLines, "AMOUNT"));
  }

  // Opens the employee's scheduled E/Ds unless the payroll calculation holds them.
  void OpenScheduledEDs() {
    const AnsiString eeCondition = "EE_NBR=" + SqlInteger(zb::VarToIntOrZero(eeNbr));
    // A dataset loaded without a condition is kept, since the range set later narrows it to the
    // employee. One that is closed or loaded for another condition is reopened.
    if (!InPayrollCalculation() &&
        (!eeScheduledEDs.Active() ||
         (!eeScheduledEDs.LoadedCondition().empty() &&
          !ConditionsEqual(eeScheduledEDs.LoadedCondition(), eeCondition))))
      RemoteServerDataModule::OpenDataSet(eeScheduledEDs, eeCondition);
  }

  TScheduledExclusions Exclusions() {
    // The order here must match the members of TScheduledExclusions.
    return {PrepIs(PrepField(prCheck, "EXCLUDE_DD"), "Y"),
            PrepIs(PrepField(prCheck, "EXCLUDE_DD_EXCEPT_NET"), "Y"),
            PrepIs(PrepField(prCheck, "EXCLUDE_ALL_SCHED_E_D_CODES"), "Y"),
            PrepIs(PrepField(prCheck, "EXCLUDE_SCH_E_D_EXCEPT_PENSION"), "Y"),
            PrepIs(PrepField(prCheck, "EXCLUDE_SCH_E_D_FROM_AGCY_CHK"), "Y")};
  }

  // True when the check's exclusions or the week of the check date leave the current
  // scheduled E/D out.
  bool ScheduledEDLeftOut(const TScheduledExclusions& x, const zb::Variant& ed,
                          const AnsiString& codeType, int32_t week) {
    // A scheduled E/D counts as a direct deposit when it refers to an employee direct deposit,
    // whatever its code type.
    const bool directDeposit = !zb::VarIsClear(PrepField(eeScheduledEDs, "EE_DIRECT_DEPOSIT_NBR"));
    if (x.directDeposits && directDeposit) return true;
    // Drops the direct deposits marked "N" for the whole check; the others, a Null mark included,
    // remain.
    if (x.directDepositsExceptNet && directDeposit &&
        PrepIs(PrepField(eeScheduledEDs, "DEDUCT_WHOLE_CHECK"), "N"))
      return true;
    // This flag leaves direct deposits in place. They go only through the two flags above or the
    // week rule below.
    if (x.all && !directDeposit) return true;
    // Kept besides direct deposits are retirement deductions, the code types M3 and M5, and a
    // record without an E/D number.
    if (x.allExceptPension && !directDeposit && !zb::VarIsClear(ed) &&
        !RetirementDeductionType(codeType) && codeType != "M3" && codeType != "M5")
      return true;
    // The week rule also covers direct deposits. A check dated the 15th falls in week (15 - 1) / 7
    // + 1 = 3 and reads EXCLUDE_WEEK_3.
    return PrepIs(PrepField(eeScheduledEDs, kExcludeWeekFields[week - 1]), "Y");
  }

  // The frequency rules of the current scheduled E/D; periods: the pay periods they give.
  bool FrequencyTakes(int32_t scheduledNbr, int32_t batchPeriods, int32_t& periods) {
    TScheduledFrequencyFacts facts;
    facts.frequency = zb::VarToStr(PrepField(eeScheduledEDs, "FREQUENCY"));
    facts.scheduled = zb::VarToStr(PrepField(pr, "SCHEDULED"));
    facts.whichChecks = zb::VarToStr(PrepField(eeScheduledEDs, "WHICH_CHECKS"));
    facts.planType = zb::VarToStr(PrepField(eeScheduledEDs, "PLAN_TYPE"));
    // Depends on the batch context, which PrepareCheck loads before it adds lines.
    facts.paidInPrevious = module.PaidInPreviousPayroll(scheduledNbr);
    facts.batchPeriods = batchPeriods;
    facts.checkDate = checkDate;
    facts.nextScheduled = module.NextScheduledCheckDate();
    facts.previousCheck = module.PreviousCheckDate();
    return ScheduledFrequencyTakes(facts, periods);
  }

  // The group-term life line of the pay period of `periods` a year, when it has an amount.
  void AddGroupTermLifeLine(int32_t ed, int32_t scheduledNbr, int32_t periods) {
    // GroupTermLifeAmount reads the employee's current record, and the error message below takes
    // the employee number from it, so the position is set first.
    ee.Locate("EE_NBR", eeNbr, 0);
    // A batch frequency without pay periods would divide by zero.
    if (periods == 0)
      throw EInconsistentData(
          "Tax frequency \"" + zb::VarToStr(PrepField(prBatch, "FREQUENCY")) +
              "\" has no pay periods. EE #" +
              AnsiString(zb::Trim(zb::VarToStr(PrepField(ee, "CUSTOM_EMPLOYEE_NUMBER")))),
          kPreparationHelp);
    // The factor is the number of months in one pay period: 24 periods a year give 0.5, 12 give 1.
    // The 12.0 keeps the division from being cut to an integer.
    const double amount = module.GroupTermLifeAmount(pr, 12.0 / periods);
    // No line has been appended yet, so there is nothing to cancel.
    if (amount == 0) return;
    NewLine(ed);
    SetPrepField(prCheckLines, "AMOUNT", zb::Variant(amount));
    SetPrepField(prCheckLines, "LINE_TYPE", zb::Variant("S"));
    SetPrepField(prCheckLines, "EE_SCHEDULED_E_DS_NBR", zb::Variant(scheduledNbr));
    CompleteAndPost();
  }

  // Runs the scheduled E/D's calculation on the new line; false when it makes no line.
  bool CalculateScheduledLine(const AnsiString& codeType) {
    TScheduledEDArgs args;
    args.EDCodeType = codeType;
    args.Payroll = &pr;
    // Gross and net both start from the salary and standard-hours lines. Scheduled lines added
    // earlier in the loop do not change this figure.
    args.GrossWages = total;
    args.NetWages = total;
    args.PayrollBatch = &prBatch;
    args.Check = &prCheck;
    args.CheckLine = &prCheckLines;
    args.CheckStates = &prCheckStates;
    args.CheckSUI = &prCheckSUI;
    args.CheckLocals = &prCheckLocals;
    args.EDCodes = &clEDs;
    args.Pensions = &clPension;
    args.CompanyStates = &coStates;
    args.Employees = &ee;
    args.ScheduledEDs = &eeScheduledEDs;
    args.EmployeeStates = &eeStates;
    args.FederalTaxTable = &syFedTaxTable;
    args.SystemStates = &syStates;
    if (module.CalculateScheduledED(args)) return true;
    // The appended line must not stay pending, or the next append would meet it. The state is
    // checked because the calculation may have ended the edit already.
    if (prCheckLines.State() != zb::TDataSetState::dsBrowse) prCheckLines.Cancel();
    return false;
  }

  // The line of the current scheduled E/D (not group-term life).
  void AddScheduledLine(int32_t ed, int32_t scheduledNbr, const AnsiString& codeType,
                        bool fromAgency) {
    NewLine(ed);
    SetPrepField(prCheckLines, "LINE_TYPE", zb::Variant("S"));
    // A D1 line skips the scheduled calculation and the agency fields; it gets just its link to
    // the scheduled E/D.
    if (codeType == "D1") {
      SetPrepField(prCheckLines, "EE_SCHEDULED_E_DS_NBR", zb::Variant(scheduledNbr));
    } else {
      // While ShortfallIdleFlag() is false the calculation is not run and the line goes on without
      // it. When it runs and makes no line, the new record is already cancelled, so nothing may be
      // set or posted after it.
      if (ShortfallIdleFlag() && !CalculateScheduledLine(codeType)) return;
      const zb::Variant agency = PrepField(eeScheduledEDs, "CL_AGENCY_NBR");
      SetPrepField(prCheckLines, "CL_AGENCY_NBR", agency);
      SetPrepField(prCheckLines, "EE_SCHEDULED_E_DS_NBR", zb::Variant(scheduledNbr));
      // The status is "I" when the check carries the agency exclusion and the E/D has an agency.
      // Without an agency it is "P" even with that exclusion.
      SetPrepField(prCheckLines, "AGENCY_STATUS",
                   zb::Variant(fromAgency && !zb::VarIsClear(agency) ? "I" : "P"));
    }
    CompleteAndPost();
  }

  // The employee's scheduled E/Ds in priority order, each that applies to the check.
  void AddScheduledLines() {
    OpenScheduledEDs();
    // The caller's order may rest on an index name or on index fields, so both are saved.
    const AnsiString savedIndex = eeScheduledEDs.IndexFieldNames();
    const AnsiString savedIndexName = eeScheduledEDs.IndexName();
    // EE_NBR must lead the index because the range gives a value for that field alone; within the
    // range the rows then follow PRIORITY_NUMBER.
    eeScheduledEDs.ForceIndexFieldNames("EE_NBR;PRIORITY_NUMBER");
    eeScheduledEDs.SetRange({eeNbr}, {eeNbr});
    // Runs on exceptions as well, so a failed line does not leave the caller with a narrowed
    // dataset. The range is cancelled before the index it was set on is changed.
    zb::Defer unrange([&] {
      eeScheduledEDs.CancelRange();
      if (!savedIndexName.empty())
        eeScheduledEDs.SetIndexName(savedIndexName);
      else
        eeScheduledEDs.RestoreIndexFieldNames(savedIndex);
    });
    const TScheduledExclusions exclusions = Exclusions();
    const int32_t week = CheckWeekOfMonth(checkDate);
    const int32_t batchPeriods = PayPeriodsPerYear(zb::VarToStr(PrepField(prBatch, "FREQUENCY")));
    // The helpers below read the current scheduled E/D straight from this dataset, so nothing
    // called in the loop may move its position.
    for (eeScheduledEDs.First(); !eeScheduledEDs.Eof(); eeScheduledEDs.Next()) {
      const zb::Variant ed = PrepField(eeScheduledEDs, "CL_E_DS_NBR");
      if (Excluded(zb::VarToIntOrZero(ed))) continue;
      const zb::Variant start = PrepField(eeScheduledEDs, "EFFECTIVE_START_DATE");
      const zb::Variant end = PrepField(eeScheduledEDs, "EFFECTIVE_END_DATE");
      // Both dates are inclusive: an end date equal to the check date still applies. A Null start
      // counts as 0 and so has begun; a Null end leaves the E/D open-ended.
      if (checkDate < zb::VarToFloatOrZero(start) ||
          (!zb::VarIsClear(end) && checkDate > end.AsDouble()))
        continue;
      const AnsiString codeType = zb::VarToStr(clEDs.Lookup("CL_E_DS_NBR", ed, "E_D_CODE_TYPE"));
      if (ScheduledEDLeftOut(exclusions, ed, codeType, week)) continue;
      const int32_t scheduledNbr =
          zb::VarToIntOrZero(PrepField(eeScheduledEDs, "EE_SCHEDULED_E_DS_NBR"));
      int32_t periods = 0;
      // The periods matter to the group-term life line alone; other code types use just the yes or
      // no.
      if (!FrequencyTakes(scheduledNbr, batchPeriods, periods)) continue;
      if (codeType == "E3")
        AddGroupTermLifeLine(zb::VarToIntOrZero(ed), scheduledNbr, periods);
      else
        AddScheduledLine(zb::VarToIntOrZero(ed), scheduledNbr, codeType, exclusions.fromAgency);
    }
  }

  // Salary, standard hours and the scheduled E/Ds of a regular check (or of a manual one
  // in a refresh).
  void AddAutomaticLines(bool paySalary, bool payStandardHours, bool refreshMode) {
    // Salary and hours come before the scheduled E/Ds because their total is the wage base handed
    // to the scheduled calculation.
    OpenCheckLines();
    EnsureDataSetOpen(clEDs);  // the code types of the E/Ds are looked up
    const double salary = zb::VarToFloatOrZero(ee.Lookup("EE_NBR", eeNbr, "SALARY_AMOUNT"));
    if (paySalary && salary != 0) AddSalaryLine(salary);
    // A salaried employee whose salary is not paid on this check gets no standard hours either:
    // with a salary of 2000 and paySalary false both lines are left out. An employee with salary 0
    // gets the hours line whatever paySalary says.
    if (payStandardHours && !refreshMode && (paySalary || salary == 0)) AddStandardHoursLine();
    AddScheduledLines();
  }
};

}  // namespace

void TqxPayrollCalculation::PrepareCheck(
    TqxClientDataSet& pr, TqxClientDataSet& prBatch, TqxClientDataSet& prCheck,
    TqxClientDataSet& prCheckLines, TqxClientDataSet& prCheckStates, TqxClientDataSet& prCheckSUI,
    TqxClientDataSet& prCheckLocals, TqxClientDataSet& prCheckLineLocals,
    TqxClientDataSet& prScheduledEDs, TqxClientDataSet& clEDs, TqxClientDataSet& /*clPerson*/,
    TqxClientDataSet& clPension, TqxClientDataSet& co, TqxClientDataSet& coEDCodes,
    TqxClientDataSet& coStates, TqxClientDataSet& ee, TqxClientDataSet& eeScheduledEDs,
    TqxClientDataSet& eeStates, TqxClientDataSet& syFedTaxTable, TqxClientDataSet& syStates,
    bool completeLines, bool paySalary, bool payStandardHours, bool refreshMode,
    bool reuseBatchContext, bool keepOriginalStatus) {
  // Clears the check type change flag on every way out, the early return and exceptions included.
  zb::Defer typeChange([] { SetInCheckTypeChange(false); });
  const AnsiString checkType = zb::VarToStr(PrepField(prCheck, "CHECK_TYPE"));
  // Positional: the order must follow the members of TCheckPreparation, ending with completeLines.
  TCheckPreparation check{*this,          pr,
                          prBatch,        prCheck,
                          prCheckLines,   prCheckStates,
                          prCheckSUI,     prCheckLocals,
                          prScheduledEDs, clEDs,
                          clPension,      coEDCodes,
                          coStates,       ee,
                          eeScheduledEDs, eeStates,
                          syFedTaxTable,  syStates,
                          completeLines};
  check.ReadFacts();

  // A manual check gets automatic lines just in a refresh; the other types go straight to the
  // steps below.
  if (checkType == "R" || (checkType == "M" && refreshMode)) {
    const int32_t batchNbr = zb::VarToIntOrZero(PrepField(prBatch, "PR_BATCH_NBR"));
    // The context is kept between checks of one batch to spare its requests. The batch number is
    // its sole key, so a caller that changed the check date or company within a batch must pass
    // reuseBatchContext as false.
    if (batchNbr != batchCacheNbr_ || !reuseBatchContext) {
      batchCacheNbr_ = batchNbr;
      TBatchContext context = LoadBatchContext(*this, co, check.coNbr, check.checkDate);
      // Stored in the module before the lines are added, because the frequency rules read the
      // context back through it.
      nextScheduledCheckDate_ = context.nextScheduled;
      previousCheckDate_ = context.previousCheck;
      previousScheduledEDs_ = context.paidInPrevious;
    }
    check.AddAutomaticLines(paySalary, payStandardHours, refreshMode);
  }

  // A refresh ends with the automatic lines: it adds no batch default lines and fills no void
  // check.
  if (refreshMode) return;
  if ((checkType == "M" || checkType == "Q" || checkType == "R" || checkType == "Y") &&
      PrepIs(PrepField(prBatch, "LOAD_DBDT_DEFAULTS"), "Y")) {
    // Needed for the types that skipped the automatic lines and may still have their lines closed.
    check.OpenCheckLines();
    AddBatchDefaultLines(prCheck, prCheckLines, ee, &coEDCodes, ClientBatchDefaultTables());
  }
  if (checkType == "V") {
    const AnsiString filler = zb::VarToStr(PrepField(prCheck, "FILLER"));
    // The first 8 characters of FILLER hold the voided check's number, padded with blanks: "
    // 123" gives 123. Text that is no number raises a conversion error before anything is filled.
    const int32_t voided = zb::StrToInt(zb::Trim(filler.substr(0, 8)));
    VoidCheckFill(voided, prCheck, keepOriginalStatus, prCheckLineLocals, prCheckLocals, prCheckSUI,
                  prCheckStates, prCheckLines);
  }
}

}  // namespace qx
