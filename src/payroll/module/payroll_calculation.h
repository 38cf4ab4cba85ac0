#pragma once
// The payroll calculation module of a context (IqxPayrollCalculation): the client-side
// payroll engine whose routines call one another through the interface, so that every call
// of one context reaches the same object and shares its caches. Registered as "Payroll
// Calculations"; the context creates it once through the module register and keeps it.
//
// A module belongs to one context and is used by that context's thread only: no lock.
// Its caches are emptied only by their clear operations and by the destructor.

#include <memory>

#include "classlib/dataset/kbm_mem_dataset.h"
#include "classlib/object/string_list.h"
#include "classlib/stream/variant.h"
#include "classlib/util/date_utils.h"
#include "data/datasets/client_dataset.h"
#include "framework/core/context.h"
#include "framework/core/module_register.h"

namespace qx {

class TqxClientDataSet;
class TDM_HISTORICAL_TAXES;
class TLinesToAdd;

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

 private:
  void ExcludeScheduledLines(TqxClientDataSet& check, TqxClientDataSet& checkLines,
                             TqxClientDataSet& scheduledEDs, TqxClientDataSet& clEDs);
  bool NumberInText(zb::TZBKbmMemDataSet& dataSet, const char* column) const;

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
  zb::Ref<zb::IzbStringList> previousScheduledEDs_;
  double previousCheckDate_ = 0;
  double nextScheduledCheckDate_ = 0;
  int32_t cachedCheckNbr_ = -1;
  double percentOfTaxLimit_ = 0;
  zb::Ref<TDM_HISTORICAL_TAXES> historicalTaxes_;
  // The context's PR_CHECK_LINES, found once (the context keeps it as long as the module).
  zb::Ref<TqxClientDataSet> storedCheckLines_;
};

// Registers the module as "Payroll Calculations" under IqxPayrollCalculation.
void RegisterPayrollCalculationModule(IqxModuleRegister& reg);

}  // namespace qx
