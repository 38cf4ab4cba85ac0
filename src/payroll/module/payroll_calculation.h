#pragma once
// The payroll calculation module of a context (IqxPayrollCalculation): the client-side
// payroll engine whose routines call one another through the interface, so that every call
// of one context reaches the same object and shares its caches. Registered as "Payroll
// Calculations"; the context creates it once through the module register and keeps it.
//
// A module belongs to one context and is used by that context's thread only: no lock.
// Its caches are emptied only by their clear operations and by the destructor.

#include <array>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "classlib/dataset/kbm_mem_dataset.h"
#include "classlib/object/string_list.h"
#include "classlib/stream/variant.h"
#include "classlib/util/date_utils.h"
#include "data/datasets/client_dataset.h"
#include "framework/core/context.h"
#include "framework/core/module_register.h"
#include "payroll/module/to_date_amounts.h"

namespace qx {

class TqxClientDataSet;
class TDM_HISTORICAL_TAXES;
class TLinesToAdd;
struct TGrossToNetParams;
struct TScheduledEDArgs;
struct TCheckLineDataSets;
struct TBatchDefaultTables;

// The operations in the order of the module's operation table; the later calculation steps
// add theirs in their places.
class IqxPayrollCalculation : public virtual zb::IInterface {
 public:
  ZB_IID("{1988C1C9-AC7F-4736-9C0C-04D3FE4D7BC2}");

  // True when the check's exclusion flags drop the scheduled line (checkLines' current row).
  virtual bool ScheduledEDExcludedFromCheck(TqxClientDataSet& check, TqxClientDataSet& checkLines,
                                            TqxClientDataSet& scheduledEDs,
                                            TqxClientDataSet& clEDs) = 0;
  // Deletes the scheduled lines of the check that its flags exclude and marks agency lines
  // inactive under EXCLUDE_SCH_E_D_FROM_AGCY_CHK; idle during a check or payroll
  // calculation, a check type change and a payroll processing run.
  virtual void ApplyCheckExclusions(TqxClientDataSet& check, TqxClientDataSet& checkLines,
                                    bool ownTransaction, TqxClientDataSet& scheduledEDs,
                                    TqxClientDataSet& clEDs) = 0;
  virtual bool PayFrequencyInCombination(const AnsiString& frequency, const AnsiString& code) = 0;
  // The index field list for printing the checks of the current company (CO).
  virtual AnsiString GetCheckSortOrder() = 0;
  // True while the scheduled E/D's direct deposit is in prenote; once its prenote days
  // have passed since its first check, saves IN_PRENOTE "N" in its own transaction.
  virtual bool DirectDepositInPrenote(int32_t eeScheduledEDsNbr, zb::TDateTime checkDate) = 0;
  // A field of the cache's current line, or of PR_CHECK_LINES when that stands on the same
  // line (it may hold unsaved changes).
  virtual zb::Variant GetCheckLineValue(const AnsiString& fieldName) = 0;
  // The cache takes the lines' structure and records, indexed "PR_CHECK_NBR;LINE_TYPE".
  virtual void SetCheckLinesCache(zb::TZBKbmMemDataSet& lines) = 0;
  virtual void ClearCheckLinesCache() = 0;
  virtual void SetPercentOfTaxLimit(double limit) = 0;
  virtual zb::Ref<TDM_HISTORICAL_TAXES> GetHistoricalTaxes() = 0;

  // Agency days and the company calendar.
  // The date moved off the agency's holidays and weekend days (agencies 0 and 98: as is).
  virtual zb::TDateTime AdjustForAgencyHolidays(int32_t agency, zb::TDateTime date) = 0;
  virtual int32_t MonthOfPeriod(const AnsiString& code, int32_t kind) = 0;
  virtual zb::TDateTime AddBusinessDays(int32_t agency, int32_t count, zb::TDateTime date) = 0;
  // A Saturday or Sunday, or a bank holiday of the service bureau.
  virtual bool WeekendOrHoliday(zb::TDateTime date) = 0;
  virtual zb::TDateTime AddBusinessDaysNotBefore(int32_t agency, int32_t count,
                                                 zb::TDateTime notBefore, zb::TDateTime date) = 0;
  virtual zb::TDateTime SubtractBusinessDays(int32_t agency, int32_t count, zb::TDateTime date) = 0;
  // CL_E_DS_NBR of the first E/D of the code type (EConvertError when there is none).
  virtual int32_t GetEDOfCodeType(const AnsiString& codeType, TqxClientDataSet& clEDs) = 0;
  // The current company's federal payment agency as a global agency number (0 for none).
  virtual int32_t FederalPaymentAgency() = 0;
  // The third business day of the federal payment agency after Date, not before NotBefore.
  virtual zb::TDateTime FederalDueDate(zb::TDateTime notBefore, zb::TDateTime date) = 0;
  virtual bool StateDepositThresholdExceeded(const AnsiString& state, double amount) = 0;
  // The SB_HOLIDAYS name of the date: "A" rows first, then "B" (ForBank) or "S"; empty.
  virtual void GetHolidayName(bool forBank, AnsiString& name, zb::TDateTime date) = 0;
  // The current company's next SCHEDULED_CHECK_DATE after Date (on or after it and free when
  // OnlyUnprocessed); 0 when none.
  virtual zb::TDateTime GetNextScheduledCheckDate(bool onlyUnprocessed, zb::TDateTime date) = 0;
  virtual zb::TDateTime GetNextScheduledCheckDateForFrequency(char frequency, bool onlyUnprocessed,
                                                              zb::TDateTime date) = 0;
  // True when one of the company calendar entries of the payroll's check date (other
  // scheduled payrolls' first, then its own) lists the batch's frequency, or the batch has
  // none and some entry has a batch row. EInconsistentData when the payroll has no entry.
  virtual bool BatchFrequencyScheduled(TqxClientDataSet& payroll, TqxClientDataSet& batch) = 0;
  virtual bool CurrentBatchFrequencyScheduled() = 0;
  // The next pay period's begin and end dates of a frequency letter from the company's
  // period history ("GetNextPeriodDate"); today when there is none.
  virtual zb::TDateTime GetNextPeriodBeginDate(char frequency) = 0;
  virtual zb::TDateTime GetNextPeriodEndDate(char frequency, zb::TDateTime periodBeginDate) = 0;
  // The same for the current PR_BATCH's frequency (and its PERIOD_BEGIN_DATE).
  virtual zb::TDateTime GetBatchNextPeriodBeginDate() = 0;
  virtual zb::TDateTime GetBatchNextPeriodEndDate() = 0;
  // The current company's next SCHEDULED_CALL_IN_DATE after Date (on or after it and free
  // when OnlyUnprocessed); 0 when none.
  virtual zb::TDateTime GetNextScheduledCallInDate(bool onlyUnprocessed, zb::TDateTime date) = 0;
  // Links the scheduled payroll (pr's current row, being saved) to its company calendar
  // entry, asking Yes (insert a date) / No (unschedule) / Replace (move an entry) when the
  // calendar has no free entry on its check date; off the main thread the answer is Yes.
  virtual void UpdateCompanyCalendar(TqxClientDataSet& pr) = 0;

  // Tax deposit periods: begin, end and due date of the period holding a date.
  virtual void GetDepositPeriod(const AnsiString& federalCode, zb::TDateTime date,
                                zb::TDateTime& begin, zb::TDateTime& end, zb::TDateTime& due) = 0;
  virtual void GetStateDepositPeriod(const AnsiString& state, int32_t frequencyNbr,
                                     zb::TDateTime date, zb::TDateTime& begin, zb::TDateTime& end,
                                     zb::TDateTime& due) = 0;
  virtual void GetStateDepositPeriodAndType(const AnsiString& state, int32_t frequencyNbr,
                                            zb::TDateTime date, zb::TDateTime& begin,
                                            zb::TDateTime& end, zb::TDateTime& due,
                                            int32_t& periodNumber) = 0;
  virtual int32_t GetPeriodNumberOfDate(const AnsiString& code, zb::TDateTime date) = 0;
  // A local that follows its state takes the company's frequency in that state.
  virtual void GetLocalDepositPeriod(int32_t localsNbr, int32_t frequencyNbr, zb::TDateTime date,
                                     zb::TDateTime& begin, zb::TDateTime& end,
                                     zb::TDateTime& due) = 0;
  virtual void GetLocalDepositPeriodAndType(int32_t localsNbr, int32_t frequencyNbr,
                                            zb::TDateTime date, zb::TDateTime& begin,
                                            zb::TDateTime& end, zb::TDateTime& due,
                                            int32_t& periodNumber) = 0;
  // The company's FEDERAL_TAX_DEPOSIT_FREQUENCY into code; unchanged when it has none.
  virtual void GetFederalDepositFrequency(int32_t coNbr, AnsiString& code) = 0;
  // Display names of a frequency row from the federal or the state list.
  virtual AnsiString GetStateDepositFrequencyName(int32_t frequencyNbr, int32_t coNbr) = 0;
  virtual AnsiString GetLocalDepositFrequencyName(int32_t frequencyNbr, int32_t coNbr) = 0;
  // SUINbr is SY_SUI_NBR as text.
  virtual void GetSUIDepositPeriod(const AnsiString& suiNbr, zb::TDateTime date,
                                   zb::TDateTime& begin, zb::TDateTime& end,
                                   zb::TDateTime& due) = 0;
  // Home locations and rates of pay.
  // A field of the division ("1"), branch ("2"), department ("3") or team ("4") the employee
  // is assigned to; Unassigned for any other level. OVERRIDE_PAY_RATE,
  // OVERRIDE_EE_RATE_NUMBER and PAYROLL_CL_BANK_ACCOUNT_NBR are cached per client, employee
  // and level; other fields read the location table every time. Flag is not used.
  virtual void GetHomeDBDTValue(const AnsiString& fieldName, const AnsiString& level, int32_t eeNbr,
                                TqxClientDataSet& coDivision, TqxClientDataSet& coBranch,
                                TqxClientDataSet& coDepartment, TqxClientDataSet& coTeam,
                                TqxClientDataSet& ee, bool flag, zb::Variant& result) = 0;
  // True for the E/D code types paid by a rate.
  virtual bool RateBasedCodeType(const AnsiString& codeType) = 0;
  // Copies the set location and job fields of the employee rate into the line's record.
  virtual void CopyRateDBDTToLine(int32_t eeRatesNbr, TqxClientDataSet& line,
                                  TqxClientDataSet& eeRates) = 0;
  // RATE_NUMBER of the employee's primary rate (EInconsistentData when there is none).
  virtual int32_t PrimaryRateNumber(int32_t eeNbr, TqxClientDataSet& ee,
                                    TqxClientDataSet& eeRates) = 0;
  // Fills RATE_NUMBER and RATE_OF_PAY of the line's current record (in edit). A negative
  // RATE_NUMBER is a defaulted rate and is determined again; a positive one is explicit.
  // The last argument is not used.
  virtual void AssignRateOfPay(TqxClientDataSet& check, TqxClientDataSet& line,
                               TqxClientDataSet& clEDs, TqxClientDataSet& co,
                               TqxClientDataSet& coDivision, TqxClientDataSet& coBranch,
                               TqxClientDataSet& coDepartment, TqxClientDataSet& coTeam,
                               TqxClientDataSet& coJobs, TqxClientDataSet& ee,
                               TqxClientDataSet& eeRates, bool flag) = 0;
  // True when the stored check carries tax overrides without a pending shortfall.
  virtual bool CheckHasTaxOverrides(int32_t checkNbr) = 0;

  // The payroll-wide to-date caches. The deduction template and the employees' last E/D
  // check dates are loaded once per client and payroll ("GlobalDeductionTemplate",
  // "AllEmployeeLastEDCheckDates"); the five federal templates ("GlobalFedTemplate": EE and
  // ER OASDI, EE and ER Medicare, ER FUI) are reloaded on every call.
  virtual void ClearDeductionTemplateCache() = 0;
  virtual void LoadDeductionTemplateCache(int32_t coNbr, int32_t prNbr, zb::TDateTime beginDate,
                                          zb::TDateTime endDate) = 0;
  virtual void ClearFederalTemplateCache() = 0;
  virtual void LoadFederalTemplateCache(int32_t coNbr, int32_t prNbr, zb::TDateTime beginDate,
                                        zb::TDateTime endDate) = 0;

  // To-date amounts and E/D groups
  // Wages and tax (hours and amount of an E/D) of the employee's person (or of the employee
  // alone) from BeginDate to EndDate: the stored checks from the payroll-wide caches (a
  // begin date of 1 January) or the server's template, plus the payroll's unsaved checks
  // before the given one (for an E/D without ExcludeCurrentCheck: up to and including it,
  // never PR_CHECK_LINES' current line).
  virtual TToDateAmounts GetToDateAmounts(const TToDateRequest& request,
                                          const TToDateDataSets& dataSets) = 0;
  // The same for the current PR_CHECK record, every record of its person counted; 0 and 0
  // while a whole payroll is calculated.
  virtual TToDateAmounts GetEDToDateAmounts(const TEDToDateRequest& request,
                                            const TToDateDataSets& dataSets) = 0;
  // The sum of the to-date amounts (Amounts) or hours of the group's E/Ds that stand on the
  // current check's lines, each E/D once; deductions negative unless the group's
  // SUBTRACT_DEDUCTIONS is "N". A Null group is 0.
  virtual double GetEDGroupAmount(const zb::Variant& group, bool amounts) = 0;
  // Gross-to-net entry
  // Calculates a check of the payroll in the client database's PR tables, with their
  // lookups and controls suspended and PR, PR_BATCH and PR_CHECK's states restored after.
  // True when a tax shortfall was recorded on the check.
  virtual bool CalculateCheck(int32_t checkNbr, bool saveChanges, bool keepBalances, bool loadData,
                              bool skipNewMexicoFee) = 0;
  // Calculates the check on prCheck's current row in the caller's datasets, in calculator
  // mode, without loading or saving.
  virtual bool CalculateCheckOnDataSets(TqxClientDataSet& pr, TqxClientDataSet& prBatch,
                                        TqxClientDataSet& prCheck, TqxClientDataSet& prCheckLines,
                                        TqxClientDataSet& prCheckLineLocals,
                                        TqxClientDataSet& prCheckStates,
                                        TqxClientDataSet& prCheckSUI,
                                        TqxClientDataSet& prCheckLocals, bool ignoreToDateAmounts,
                                        bool disableShortfalls, bool noWholeCheckDeposit) = 0;
  // Scheduled earnings and deductions
  // Cuts the line to what is left up to the scheduled E/D's target, keeps its balance
  // (unless NoBalanceUpdate) and carries out the target action when the target is reached.
  // False when the line was removed (its pending insert or edit cancelled).
  virtual bool CheckScheduledEDTarget(TqxClientDataSet& employees, TqxClientDataSet& scheduledEDs,
                                      TqxClientDataSet& checkLine, int32_t employeeNbr,
                                      bool noBalanceUpdate) = 0;
  // Gives the check line its amount from the scheduled E/D (args.ScheduledEDs' current row);
  // false when the target step removed the line.
  virtual bool CalculateScheduledED(const TScheduledEDArgs& args) = 0;
  // PERCENTAGE of the scheduled E/D, or its benefit rate's EE_RATE when that is set.
  virtual double ScheduledEDPercentage(TqxClientDataSet& scheduledEDs) = 0;
  // AMOUNT (or HOURS_OR_PIECES) of the check's cached lines of the group's E/Ds; deductions
  // negative unless the group's SUBTRACT_DEDUCTIONS is "N". A Null group is 0.
  virtual double EDGroupCheckTotal(const zb::Variant& group, bool amounts, int32_t checkNbr) = 0;
  // The check's gross (or the group's amount) less its employee taxes (employer SUIs aside).
  virtual double DisposableEarnings(const zb::Variant& group, const TScheduledEDArgs& args) = 0;
  // The line's AMOUNT plus that of the check's other lines of the scheduled group.
  virtual double ScheduledGroupLineTotal(const zb::Variant& scheduledGroup, TqxClientDataSet& line,
                                         TqxClientDataSet& scheduledEDs) = 0;
  // The closing limits of a scheduled E/D's line (to date with its group, per pay period,
  // annual and plan maxima, pension fund splits), the pension match (false ends the
  // calculation), the minimum wage of an employee state (the state's, or the federal one
  // when that is higher) and the plan limit of a code type.
  virtual void ApplyScheduledEDLimits(const TScheduledEDArgs& args) = 0;
  virtual bool CalculatePensionMatch(const TScheduledEDArgs& args) = 0;
  virtual double GetMinimumWage(const zb::Variant& eeStatesNbr) = 0;
  virtual double PensionPlanLimit(const AnsiString& codeType,
                                  TqxClientDataSet& federalTaxTable) = 0;

  // Check lines: defaults, lines to add and the calculation of one line
  // Checks a new or changed line (checkLine's current record, in edit or insert) and fills
  // its check, line type, scheduled E/D, agency, agency status and default hours.
  virtual void SetCheckLineDefaults(TqxClientDataSet& payroll, TqxClientDataSet& check,
                                    TqxClientDataSet& checkLine, TqxClientDataSet& edCodes,
                                    TqxClientDataSet& scheduledEDs) = 0;
  // Writes the lines-to-add queue into the check of checkLines' current line (insert, edit,
  // or delete for an amount of 0) and empties it; checkLines ends on the line it stood on.
  virtual void ApplyLinesToAdd(TqxClientDataSet& checkLines) = 0;
  // Rate, amount by E/D type, minimum and maximum per pay period, annual maximum, shift
  // and minimum-wage make-ups (queued) and check maximums of dataSets.CheckLines' current
  // line; the line is changed in place, not posted.
  virtual void CalculateCheckLine(const TCheckLineDataSets& dataSets) = 0;
  // AMOUNT of an overtime line (EF, E%, EG, EH, EI, EJ; other types are left alone) from
  // the client database's tables of the calling context.
  virtual void CalculateOvertimeLine(TqxClientDataSet& line, const AnsiString& codeType) = 0;
  // Payroll-wide operations after the checks: deposit liabilities and warnings, workers' comp, ACH
  // taxes, runs. Warning lines (each ended by a line break) for a payroll of the current company on
  // the check date: late deposits, a prior quarter, tax forms already processed; empty for none.
  virtual void GetTaxDepositWarnings(AnsiString& warnings, zb::TDateTime checkDate) = 0;
  // The current company's next run number on the check date.
  virtual int32_t GetNextRunNumber(zb::TDateTime checkDate) = 0;
  // Hand the payroll to the context's payroll processing service; VoidPayroll asks first
  // what the void includes and sends nothing unless every answer is Yes or No.
  virtual void CopyPayroll(int32_t prNbr) = 0;
  virtual void VoidPayroll(int32_t prNbr) = 0;
  // Marks the liabilities of the tax deposit paid ('W'/'P', with the register entries of a
  // consolidated payment) or taken back ('X', deposit cleared). Changes are posted, not
  // committed.
  virtual void SetDepositLiabilitiesStatus(int32_t taxDepositNbr, bool paid) = 0;
  // The payroll's workers' comp premium in Currency units (1/10000) for one code or all
  // (0); with a breakdown dataset, rebuilt as keyColumn (integer) and "Amount" (Currency).
  virtual int64_t CalculateWorkersComp(int32_t prNbr, const AnsiString& keyColumn,
                                       int32_t coWorkersCompNbr,
                                       zb::TZBKbmMemDataSet* breakdown) = 0;
  // Rows of the payroll's taxes per check and DBDT level in cents, each check's rows adding
  // up to its rounded tax; kind 1 employee taxes, 2 employer taxes, other values all.
  virtual void DistributeTaxesForACH(int32_t prNbr, zb::TZBKbmMemDataSet& output, int32_t kind) = 0;

  // Check content before taxes: preparation, voiding, batches, defaults, templates, banks.
  // The salary, standard-hours, scheduled and batch default lines of a check, or the void
  // check filled from the check it voids (characters 1-8 of FILLER).
  virtual void PrepareCheck(TqxClientDataSet& pr, TqxClientDataSet& prBatch,
                            TqxClientDataSet& prCheck, TqxClientDataSet& prCheckLines,
                            TqxClientDataSet& prCheckStates, TqxClientDataSet& prCheckSUI,
                            TqxClientDataSet& prCheckLocals, TqxClientDataSet& prCheckLineLocals,
                            TqxClientDataSet& prScheduledEDs, TqxClientDataSet& clEDs,
                            TqxClientDataSet& clPerson, TqxClientDataSet& clPension,
                            TqxClientDataSet& co, TqxClientDataSet& coEDCodes,
                            TqxClientDataSet& coStates, TqxClientDataSet& ee,
                            TqxClientDataSet& eeScheduledEDs, TqxClientDataSet& eeStates,
                            TqxClientDataSet& syFedTaxTable, TqxClientDataSet& syStates,
                            bool completeLines, bool paySalary, bool payStandardHours,
                            bool refreshMode, bool reuseBatchContext, bool keepOriginalStatus) = 0;
  // Makes the void check (check's current row) the negative of the voided check: its own
  // record while it is being entered, its states, locals, SUI, lines and line locals once
  // it is stored; then the voided check's status or the void check's type.
  virtual void VoidCheckFill(int32_t voidedCheckNbr, TqxClientDataSet& check,
                             bool keepOriginalStatus, TqxClientDataSet& lineLocals,
                             TqxClientDataSet& locals, TqxClientDataSet& sui,
                             TqxClientDataSet& states, TqxClientDataSet& lines) = 0;
  // Loads the payroll's tables for editing (only the filtered employees' checks).
  virtual void OpenPayroll(int32_t prNbr) = 0;
  // Deletes and re-creates the scheduled lines of the batch's regular (and manual) checks
  // and saves the lines.
  virtual void RefreshBatchChecks(int32_t batchNbr, bool regularOnly) = 0;
  // The flags of a new check (PR_CHECK's current row, in edit or insert).
  virtual void SetCheckDefaults(int32_t templateNbr, int32_t serialNbr) = 0;
  virtual void ApplyCheckTemplateFields(int32_t templateNbr) = 0;
  // "text<TAB>code<CR>" for each pay frequency that CO.PAY_FREQUENCIES allows.
  virtual void GetPayFrequencyChoices(AnsiString& choices) = 0;
  // A temporary (negative) payment serial number of a new check.
  virtual int32_t NewPaymentSerialNumber() = 0;
  // The template's home-state and local settings and its removed E/D lines on the check.
  virtual void ApplyCheckTemplate(int32_t templateNbr, TqxClientDataSet& check,
                                  TqxClientDataSet& checkStates, TqxClientDataSet& checkLocals,
                                  TqxClientDataSet& templateStates,
                                  TqxClientDataSet& templateLocals, TqxClientDataSet& eeStates,
                                  TqxClientDataSet& eeLocals) = 0;
  // The bank account a check is drawn on; true for a service-bureau account.
  virtual bool GetCheckBankAccount(TqxClientDataSet& check, int32_t& accountNbr) = 0;
  virtual void GetCheckBankAccountNumber(TqxClientDataSet& check, AnsiString& number) = 0;
  virtual bool GetMiscCheckBankAccount(TqxClientDataSet& miscCheck, int32_t& accountNbr) = 0;
};

// The calling thread's context's module (nil without a context or without the module).
inline zb::Ref<IqxPayrollCalculation> ContextPayrollCalculation() {
  return ContextService<IqxPayrollCalculation>();
}

class TqxPayrollCalculation : public zb::TInterfacedObject, public virtual IqxPayrollCalculation {
  ZB_INTERFACES(zb::TInterfacedObject, IqxPayrollCalculation)

 public:
  void DoOnConstruction() override;
  ~TqxPayrollCalculation() override;

  bool ScheduledEDExcludedFromCheck(TqxClientDataSet& check, TqxClientDataSet& checkLines,
                                    TqxClientDataSet& scheduledEDs,
                                    TqxClientDataSet& clEDs) override;
  void ApplyCheckExclusions(TqxClientDataSet& check, TqxClientDataSet& checkLines,
                            bool ownTransaction, TqxClientDataSet& scheduledEDs,
                            TqxClientDataSet& clEDs) override;
  bool PayFrequencyInCombination(const AnsiString& frequency, const AnsiString& code) override;
  AnsiString GetCheckSortOrder() override;
  bool DirectDepositInPrenote(int32_t eeScheduledEDsNbr, zb::TDateTime checkDate) override;
  zb::Variant GetCheckLineValue(const AnsiString& fieldName) override;
  void SetCheckLinesCache(zb::TZBKbmMemDataSet& lines) override;
  void ClearCheckLinesCache() override;
  void SetPercentOfTaxLimit(double limit) override { percentOfTaxLimit_ = limit; }
  // Created on first use, owned by the context data access's datasets owner (it outlives
  // the module); the same object on every later call.
  zb::Ref<TDM_HISTORICAL_TAXES> GetHistoricalTaxes() override;

  zb::TDateTime AdjustForAgencyHolidays(int32_t agency, zb::TDateTime date) override;
  int32_t MonthOfPeriod(const AnsiString& code, int32_t kind) override;
  zb::TDateTime AddBusinessDays(int32_t agency, int32_t count, zb::TDateTime date) override;
  bool WeekendOrHoliday(zb::TDateTime date) override;
  zb::TDateTime AddBusinessDaysNotBefore(int32_t agency, int32_t count, zb::TDateTime notBefore,
                                         zb::TDateTime date) override;
  zb::TDateTime SubtractBusinessDays(int32_t agency, int32_t count, zb::TDateTime date) override;
  int32_t GetEDOfCodeType(const AnsiString& codeType, TqxClientDataSet& clEDs) override;
  int32_t FederalPaymentAgency() override;
  zb::TDateTime FederalDueDate(zb::TDateTime notBefore, zb::TDateTime date) override;
  bool StateDepositThresholdExceeded(const AnsiString& state, double amount) override;
  void GetHolidayName(bool forBank, AnsiString& name, zb::TDateTime date) override;
  zb::TDateTime GetNextScheduledCheckDate(bool onlyUnprocessed, zb::TDateTime date) override;
  zb::TDateTime GetNextScheduledCheckDateForFrequency(char frequency, bool onlyUnprocessed,
                                                      zb::TDateTime date) override;
  void UpdateCompanyCalendar(TqxClientDataSet& pr) override;
  zb::TDateTime GetNextScheduledCallInDate(bool onlyUnprocessed, zb::TDateTime date) override;
  bool BatchFrequencyScheduled(TqxClientDataSet& payroll, TqxClientDataSet& batch) override;
  bool CurrentBatchFrequencyScheduled() override;
  zb::TDateTime GetNextPeriodBeginDate(char frequency) override;
  zb::TDateTime GetNextPeriodEndDate(char frequency, zb::TDateTime periodBeginDate) override;
  zb::TDateTime GetBatchNextPeriodBeginDate() override;
  zb::TDateTime GetBatchNextPeriodEndDate() override;
  // The first letter of the company's PAY_FREQUENCIES; EInconsistentData (1000002) when it
  // has none.
  static char GetCompanyPayFrequency(TqxClientDataSet& co);
  // "Today" of the calendar operations: the local date unless a test sets a clock.
  void SetClock(std::function<zb::TDateTime()> clock) { clock_ = std::move(clock); }
  zb::TDateTime Today() const { return clock_ ? clock_() : zb::Date(); }
  void GetDepositPeriod(const AnsiString& federalCode, zb::TDateTime date, zb::TDateTime& begin,
                        zb::TDateTime& end, zb::TDateTime& due) override;
  void GetStateDepositPeriod(const AnsiString& state, int32_t frequencyNbr, zb::TDateTime date,
                             zb::TDateTime& begin, zb::TDateTime& end, zb::TDateTime& due) override;
  void GetStateDepositPeriodAndType(const AnsiString& state, int32_t frequencyNbr,
                                    zb::TDateTime date, zb::TDateTime& begin, zb::TDateTime& end,
                                    zb::TDateTime& due, int32_t& periodNumber) override;
  int32_t GetPeriodNumberOfDate(const AnsiString& code, zb::TDateTime date) override;
  void GetLocalDepositPeriod(int32_t localsNbr, int32_t frequencyNbr, zb::TDateTime date,
                             zb::TDateTime& begin, zb::TDateTime& end, zb::TDateTime& due) override;
  void GetLocalDepositPeriodAndType(int32_t localsNbr, int32_t frequencyNbr, zb::TDateTime date,
                                    zb::TDateTime& begin, zb::TDateTime& end, zb::TDateTime& due,
                                    int32_t& periodNumber) override;
  void GetFederalDepositFrequency(int32_t coNbr, AnsiString& code) override;
  AnsiString GetStateDepositFrequencyName(int32_t frequencyNbr, int32_t coNbr) override;
  AnsiString GetLocalDepositFrequencyName(int32_t frequencyNbr, int32_t coNbr) override;
  void GetSUIDepositPeriod(const AnsiString& suiNbr, zb::TDateTime date, zb::TDateTime& begin,
                           zb::TDateTime& end, zb::TDateTime& due) override;
  void GetHomeDBDTValue(const AnsiString& fieldName, const AnsiString& level, int32_t eeNbr,
                        TqxClientDataSet& coDivision, TqxClientDataSet& coBranch,
                        TqxClientDataSet& coDepartment, TqxClientDataSet& coTeam,
                        TqxClientDataSet& ee, bool flag, zb::Variant& result) override;
  bool RateBasedCodeType(const AnsiString& codeType) override;
  void CopyRateDBDTToLine(int32_t eeRatesNbr, TqxClientDataSet& line,
                          TqxClientDataSet& eeRates) override;
  int32_t PrimaryRateNumber(int32_t eeNbr, TqxClientDataSet& ee,
                            TqxClientDataSet& eeRates) override;
  void AssignRateOfPay(TqxClientDataSet& check, TqxClientDataSet& line, TqxClientDataSet& clEDs,
                       TqxClientDataSet& co, TqxClientDataSet& coDivision,
                       TqxClientDataSet& coBranch, TqxClientDataSet& coDepartment,
                       TqxClientDataSet& coTeam, TqxClientDataSet& coJobs, TqxClientDataSet& ee,
                       TqxClientDataSet& eeRates, bool flag) override;
  bool CheckHasTaxOverrides(int32_t checkNbr) override;
  void ClearDeductionTemplateCache() override;
  void LoadDeductionTemplateCache(int32_t coNbr, int32_t prNbr, zb::TDateTime beginDate,
                                  zb::TDateTime endDate) override;
  void ClearFederalTemplateCache() override;
  void LoadFederalTemplateCache(int32_t coNbr, int32_t prNbr, zb::TDateTime beginDate,
                                zb::TDateTime endDate) override;
  TToDateAmounts GetToDateAmounts(const TToDateRequest& request,
                                  const TToDateDataSets& dataSets) override;
  TToDateAmounts GetEDToDateAmounts(const TEDToDateRequest& request,
                                    const TToDateDataSets& dataSets) override;
  double GetEDGroupAmount(const zb::Variant& group, bool amounts) override;
  // Gross-to-net entry
  bool CalculateCheck(int32_t checkNbr, bool saveChanges, bool keepBalances, bool loadData,
                      bool skipNewMexicoFee) override;
  bool CalculateCheckOnDataSets(TqxClientDataSet& pr, TqxClientDataSet& prBatch,
                                TqxClientDataSet& prCheck, TqxClientDataSet& prCheckLines,
                                TqxClientDataSet& prCheckLineLocals,
                                TqxClientDataSet& prCheckStates, TqxClientDataSet& prCheckSUI,
                                TqxClientDataSet& prCheckLocals, bool ignoreToDateAmounts,
                                bool disableShortfalls, bool noWholeCheckDeposit) override;
  // The calculation of one check (gross_to_net.h); true when a tax shortfall was recorded.
  bool GrossToNet(const TGrossToNetParams& params);

  // The cached templates (null before their first load and after their clear).
  TqxClientDataSet* DeductionTemplate() noexcept { return deductionTemplate_.get(); }
  TqxClientDataSet* LastEDCheckDates() noexcept { return lastEDCheckDates_.get(); }
  // EE OASDI, ER OASDI, EE Medicare, ER Medicare, ER FUI.
  TqxClientDataSet* FederalTemplate(size_t index) { return FederalTemplateCaches()[index]->get(); }

  // The value of a field of a client table as of the current payroll's check date: from the
  // historical tables when they hold that table open as of the PR's check date, else by
  // loading dataSet as of the check date (the server's date when PR is closed or has none).
  void GetValueAsOfCheckDate(TqxClientDataSet& dataSet, const AnsiString& fieldName,
                             zb::Variant& value);

  // Limits the cache to the check (a range, never a filter); true when it is another check
  // than the one before. EAssertionFailed when the cache is not indexed for it.
  bool PositionCheckLinesCache(int32_t checkNbr);
  // PR_CHECK_LINES when it stands on the cache's current line, else the cache.
  zb::TZBKbmMemDataSet& CurrentCheckLinesDataSet();
  // The blank-separated numbers the ACH tax distribution keeps between its steps.
  const AnsiString& AchNumberText() const noexcept { return achText_; }
  void SetAchNumberText(const AnsiString& text) { achText_ = text; }
  // Record filters of SY_LOCALS and SY_SUI: the record's number is among AchNumberText.
  bool LocalNumberFilter(zb::TZBKbmMemDataSet& dataSet) const;
  bool SUINumberFilter(zb::TZBKbmMemDataSet& dataSet) const;

  double PercentOfTaxLimit() const noexcept { return percentOfTaxLimit_; }
  TLinesToAdd& LinesToAdd() noexcept { return *linesToAdd_; }
  zb::TZBKbmMemDataSet& CheckLinesCache() noexcept { return *checkLinesCache_; }
  int32_t CachedCheckNbr() const noexcept { return cachedCheckNbr_; }
  int32_t BatchCacheNbr() const noexcept { return batchCacheNbr_; }
  // The client and payroll the deduction template cache was loaded for (0 before).
  int32_t DeductionCacheClient() const noexcept { return deductionCacheClient_; }
  int32_t DeductionCachePayroll() const noexcept { return deductionCachePayroll_; }
  // The company's check date before the batch's and its next scheduled one (0 before).
  double PreviousCheckDate() const noexcept { return previousCheckDate_; }
  double NextScheduledCheckDate() const noexcept { return nextScheduledCheckDate_; }
  zb::TZBKbmMemDataSet& OverrideRates() noexcept { return *overrideRates_; }

  // Scheduled earnings and deductions
  bool CheckScheduledEDTarget(TqxClientDataSet& employees, TqxClientDataSet& scheduledEDs,
                              TqxClientDataSet& checkLine, int32_t employeeNbr,
                              bool noBalanceUpdate) override;
  // The sum of AMOUNT of the check's cached lines of the scheduled E/D other than LineNbr,
  // walked from the last line back (the cache is filled from PR_CHECK_LINES when empty).
  double OtherScheduledLinesAmount(int32_t checkNbr, int32_t scheduledNbr,
                                   const zb::Variant& lineNbr);
  bool CalculateScheduledED(const TScheduledEDArgs& args) override;
  double ScheduledEDPercentage(TqxClientDataSet& scheduledEDs) override;
  double EDGroupCheckTotal(const zb::Variant& group, bool amounts, int32_t checkNbr) override;
  double DisposableEarnings(const zb::Variant& group, const TScheduledEDArgs& args) override;
  double ScheduledGroupLineTotal(const zb::Variant& scheduledGroup, TqxClientDataSet& line,
                                 TqxClientDataSet& scheduledEDs) override;
  void ApplyScheduledEDLimits(const TScheduledEDArgs& args) override;
  bool CalculatePensionMatch(const TScheduledEDArgs& args) override;
  double GetMinimumWage(const zb::Variant& eeStatesNbr) override;
  double PensionPlanLimit(const AnsiString& codeType, TqxClientDataSet& federalTaxTable) override;
  // The cache limited to the check, filled from PR_CHECK_LINES when it is empty.
  zb::TZBKbmMemDataSet& ScheduledCheckLines(int32_t checkNbr);
  // The employee's last check date of the E/D: the module's list when loaded, else
  // "EmployeeLastEDCheckDate"; 0 when none.
  zb::TDateTime LastEDCheckDate(int32_t eeNbr, int32_t edNbr, int32_t prNbr);
  // The formula of a calculation type letter; false when the calculation stops there.
  bool CalculateScheduledEDType(const TScheduledEDArgs& args, char letter);
  void CalculateFixedScheduledED(const TScheduledEDArgs& args);
  bool CalculateGarnishment(const TScheduledEDArgs& args, char type);
  void CalculateStateDisability(const TScheduledEDArgs& args);
  void CalculateWorkersCompScheduledED(const TScheduledEDArgs& args);
  double ScheduledHoursTotal(const TScheduledEDArgs& args, const zb::Variant& group,
                             int32_t checkNbr);

  // Check content before taxes: preparation, voiding, batches, defaults, templates, banks.
  void PrepareCheck(TqxClientDataSet& pr, TqxClientDataSet& prBatch, TqxClientDataSet& prCheck,
                    TqxClientDataSet& prCheckLines, TqxClientDataSet& prCheckStates,
                    TqxClientDataSet& prCheckSUI, TqxClientDataSet& prCheckLocals,
                    TqxClientDataSet& prCheckLineLocals, TqxClientDataSet& prScheduledEDs,
                    TqxClientDataSet& clEDs, TqxClientDataSet& clPerson,
                    TqxClientDataSet& clPension, TqxClientDataSet& co, TqxClientDataSet& coEDCodes,
                    TqxClientDataSet& coStates, TqxClientDataSet& ee,
                    TqxClientDataSet& eeScheduledEDs, TqxClientDataSet& eeStates,
                    TqxClientDataSet& syFedTaxTable, TqxClientDataSet& syStates, bool completeLines,
                    bool paySalary, bool payStandardHours, bool refreshMode, bool reuseBatchContext,
                    bool keepOriginalStatus) override;
  void VoidCheckFill(int32_t voidedCheckNbr, TqxClientDataSet& check, bool keepOriginalStatus,
                     TqxClientDataSet& lineLocals, TqxClientDataSet& locals, TqxClientDataSet& sui,
                     TqxClientDataSet& states, TqxClientDataSet& lines) override;
  void OpenPayroll(int32_t prNbr) override;
  void RefreshBatchChecks(int32_t batchNbr, bool regularOnly) override;
  void SetCheckDefaults(int32_t templateNbr, int32_t serialNbr) override;
  void ApplyCheckTemplateFields(int32_t templateNbr) override;
  void GetPayFrequencyChoices(AnsiString& choices) override;
  int32_t NewPaymentSerialNumber() override;
  void ApplyCheckTemplate(int32_t templateNbr, TqxClientDataSet& check,
                          TqxClientDataSet& checkStates, TqxClientDataSet& checkLocals,
                          TqxClientDataSet& templateStates, TqxClientDataSet& templateLocals,
                          TqxClientDataSet& eeStates, TqxClientDataSet& eeLocals) override;
  bool GetCheckBankAccount(TqxClientDataSet& check, int32_t& accountNbr) override;
  void GetCheckBankAccountNumber(TqxClientDataSet& check, AnsiString& number) override;
  bool GetMiscCheckBankAccount(TqxClientDataSet& miscCheck, int32_t& accountNbr) override;
  // True when the payroll's scheduled E/D row of the company E/D of the code says EXCLUDE "Y".
  bool EDExcludedForPayroll(int32_t prNbr, int32_t coNbr, TqxClientDataSet& coEDCodes,
                            TqxClientDataSet& prScheduledEDs, int32_t clEDsNbr);
  // The taxable group-term life amount of EE's current employee for a pay period of
  // Factor months.
  double GroupTermLifeAmount(TqxClientDataSet& pr, double factor);
  // The cached list of scheduled E/Ds paid in the previous payroll of the batch context.
  bool PaidInPreviousPayroll(int32_t scheduledNbr) const;

 private:
  void ExcludeScheduledLines(TqxClientDataSet& check, TqxClientDataSet& checkLines,
                             TqxClientDataSet& scheduledEDs, TqxClientDataSet& clEDs);
  bool NumberInText(zb::TZBKbmMemDataSet& dataSet, const char* column) const;
  std::array<zb::Ref<TqxClientDataSet>*, 5> FederalTemplateCaches();
  // The year-to-date cache that answers the request, or null.
  TqxClientDataSet* ToDateCache(const TToDateRequest& request);
  // Adds the kind's values of the payroll's unsaved checks to amounts.
  void AddUnsavedToDateAmounts(const TToDateRequest& request, const TToDateDataSets& dataSets,
                               const std::vector<int32_t>& personEmployees,
                               TToDateAmounts& amounts);
  void AddCachedLineAmounts(int32_t checkNbr, int32_t edNbr, const zb::Variant& currentLine,
                            TToDateAmounts& amounts);

  // In the order of the module's state.
  AnsiString achText_;
  zb::Ref<TqxClientDataSet> checkLinesCache_;
  std::unique_ptr<TLinesToAdd> linesToAdd_;
  int32_t batchCacheNbr_ = 0;
  int32_t deductionCacheClient_ = 0;
  int32_t deductionCachePayroll_ = 0;
  zb::Ref<TqxClientDataSet> deductionTemplate_;
  zb::Ref<TqxClientDataSet> lastEDCheckDates_;
  zb::Ref<TqxClientDataSet> eeOasdiTemplate_;
  zb::Ref<TqxClientDataSet> erOasdiTemplate_;
  zb::Ref<TqxClientDataSet> eeMedicareTemplate_;
  zb::Ref<TqxClientDataSet> erMedicareTemplate_;
  zb::Ref<TqxClientDataSet> erFuiTemplate_;
  zb::Ref<TqxClientDataSet> overrideRates_;
  // The override-rates row of each (client, employee, level), by record number: the
  // dataset has no index or filter and is only appended to, so a row keeps its number
  // (and SetRecNo finds it at once, where a bookmark is searched for).
  struct HomeRowKey {
    int32_t client;
    int32_t employee;
    AnsiString level;
    bool operator==(const HomeRowKey&) const = default;
  };
  struct HomeRowKeyHash {
    size_t operator()(const HomeRowKey& k) const noexcept {
      return std::hash<AnsiString>()(k.level) ^
             std::hash<uint64_t>()((uint64_t(uint32_t(k.client)) << 32) | uint32_t(k.employee));
    }
  };
  std::unordered_map<HomeRowKey, int64_t, HomeRowKeyHash> overrideRateRows_;
  zb::Ref<zb::IzbStringList> previousScheduledEDs_;
  double previousCheckDate_ = 0;
  double nextScheduledCheckDate_ = 0;
  int32_t cachedCheckNbr_ = -1;
  double percentOfTaxLimit_ = 0;
  zb::Ref<TDM_HISTORICAL_TAXES> historicalTaxes_;
  // The context's PR_CHECK_LINES, found once (the context keeps it as long as the module).
  zb::Ref<TqxClientDataSet> storedCheckLines_;
  std::function<zb::TDateTime()> clock_;

  // Check lines: defaults, lines to add and the calculation of one line
 public:
  void SetCheckLineDefaults(TqxClientDataSet& payroll, TqxClientDataSet& check,
                            TqxClientDataSet& checkLine, TqxClientDataSet& edCodes,
                            TqxClientDataSet& scheduledEDs) override;
  void ApplyLinesToAdd(TqxClientDataSet& checkLines) override;
  // Adds the batch default lines of the first level (team, department, branch, division,
  // company) with rows for the check's employee; nothing without companyEDCodes.
  void AddBatchDefaultLines(TqxClientDataSet& check, TqxClientDataSet& checkLines,
                            TqxClientDataSet& employees, TqxClientDataSet* companyEDCodes,
                            const TBatchDefaultTables& defaults);
  void CalculateCheckLine(const TCheckLineDataSets& dataSets) override;
  void CalculateOvertimeLine(TqxClientDataSet& line, const AnsiString& codeType) override;
  // The same on the given datasets (CheckLines stands on the line).
  void CalculateOvertimeLineOn(const TCheckLineDataSets& dataSets, const AnsiString& codeType);
  // RATE_OF_PAY, HOURS_OR_PIECES and AMOUNT of a piecework line from the employee's piece
  // rate or the piece's defaults.
  void CalculatePieceworkLine(const TCheckLineDataSets& dataSets);
  // The shift differential of the line, and the tipped and piecework make-ups of its check
  // queued in the lines to add.
  void ApplyShiftsAndMinimumWage(const TCheckLineDataSets& dataSets);
  // Keeps the line within the annual maximum of its scheduled E/D, its E/D code or the
  // legal limit of its type.
  void ApplyAnnualMaximum(const TCheckLineDataSets& dataSets);
  // The annual maximum of a pension match ("M3", "M5" with a Null maximum: the
  // compensation limit times the two-tier match), else the maximum (Null as 0).
  double GetPensionMatchLimit(const zb::Variant& maximum, const AnsiString& codeType,
                              const zb::Variant& edNbr);
  // While MaxHoursCheckOn: asks whether to go on when the check passes the company's
  // maximum hours or dollars; anything but Yes raises the silent abort.
  void CheckCheckMaximums(const TCheckLineDataSets& dataSets);
  // Payroll-wide operations after the checks: deposit liabilities and warnings, workers' comp, ACH
  // taxes, runs.
 public:
  void GetTaxDepositWarnings(AnsiString& warnings, zb::TDateTime checkDate) override;
  int32_t GetNextRunNumber(zb::TDateTime checkDate) override;
  void CopyPayroll(int32_t prNbr) override;
  void VoidPayroll(int32_t prNbr) override;
  void SetDepositLiabilitiesStatus(int32_t taxDepositNbr, bool paid) override;
  int64_t CalculateWorkersComp(int32_t prNbr, const AnsiString& keyColumn, int32_t coWorkersCompNbr,
                               zb::TZBKbmMemDataSet* breakdown) override;
  void DistributeTaxesForACH(int32_t prNbr, zb::TZBKbmMemDataSet& output, int32_t kind) override;
};

// Registers the module as "Payroll Calculations" under IqxPayrollCalculation.
void RegisterPayrollCalculationModule(IqxModuleRegister& reg);

}  // namespace qx
