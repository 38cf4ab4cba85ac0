/*
 * Sets up and tears down the payroll module's state and supplies values as of the payroll's check
 * date. DoOnConstruction must run before the rate and check line routines, since they dereference
 * the datasets it creates. GetHistoricalTaxes makes the historical tables on first use, and
 * GetValueAsOfCheckDate prefers those tables over reloading the caller's dataset. The registration
 * function hands the module register a factory that constructs the module.
 */
#include "payroll/module/payroll_calculation.h"

#include <cmath>

#include "data/access/time_source.h"
#include "data/datasets/dataset_groups.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "payroll/lines/lines_to_add.h"
#include "payroll/taxes/historical_taxes.h"

namespace qx {

void TqxPayrollCalculation::DoOnConstruction() {
  zb::TInterfacedObject::DoOnConstruction();
  checkLinesCache_ = zb::Construct<TqxClientDataSet>();
  overrideRates_ = zb::Construct<TqxClientDataSet>();
  zb::TzbFieldDefs& defs = overrideRates_->FieldDefs();
  // These columns must cover the fields GetHomeDBDTValue writes to a row, and they have to be
  // complete before CreateDataSet builds the dataset from them.
  defs.Add("CL_NBR", zb::TFieldType::ftInteger);
  defs.Add("EE_NBR", zb::TFieldType::ftInteger);
  defs.Add("LEVEL", zb::TFieldType::ftString, 1);
  defs.Add("OVERRIDE_PAY_RATE", zb::TFieldType::ftFloat);
  defs.Add("OVERRIDE_EE_RATE_NUMBER", zb::TFieldType::ftInteger);
  defs.Add("PAYROLL_CL_BANK_ACCOUNT_NBR", zb::TFieldType::ftInteger);
  overrideRates_->CreateDataSet();
  batchCacheNbr_ = 0;
  linesToAdd_ = std::make_unique<TLinesToAdd>();
  previousScheduledEDs_ = zb::Construct<zb::TzbStringList>();
  percentOfTaxLimit_ = 0;
}

TqxPayrollCalculation::~TqxPayrollCalculation() {
  // Freed in this order; the historical tables belong to their owner component.
  linesToAdd_.reset();
  checkLinesCache_ = nullptr;
  previousScheduledEDs_ = nullptr;
  overrideRates_ = nullptr;
  deductionTemplate_ = nullptr;
  lastEDCheckDates_ = nullptr;
  eeOasdiTemplate_ = nullptr;
  erOasdiTemplate_ = nullptr;
  eeMedicareTemplate_ = nullptr;
  erMedicareTemplate_ = nullptr;
  erFuiTemplate_ = nullptr;
}

zb::Ref<TDM_HISTORICAL_TAXES> TqxPayrollCalculation::GetHistoricalTaxes() {
  if (!historicalTaxes_) {
    zb::Ref<IqxDataAccess> dataAccess = ContextDataAccess();
    zb::Ref<zb::TComponent> owner = dataAccess ? dataAccess->GetDataSetsOwner() : nullptr;
    historicalTaxes_ = TDM_HISTORICAL_TAXES::Create(owner.get());
  }
  return historicalTaxes_;
}

void TqxPayrollCalculation::GetValueAsOfCheckDate(TqxClientDataSet& dataSet,
                                                  const AnsiString& fieldName, zb::Variant& value) {
  TPR* pr = DM_PAYROLL()->GetPR();
  const bool prDated = pr->Active() && !pr->FieldByName("CHECK_DATE")->Value().IsNull();
  const zb::TDateTime checkDate = prDated ? pr->FieldByName("CHECK_DATE")->Value().AsDouble() : 0;
  zb::Ref<TDM_HISTORICAL_TAXES> historical = GetHistoricalTaxes();
  TqxClientDataSet* held = historical->Table(dataSet.Name());
  // Dates compare as day numbers, not as their texts.
  if (held && held->Active() && prDated &&
      std::floor(historical->AsOfDate()) == std::floor(checkDate)) {
    // Flooring drops the time of day, so 45000.75 and 45000.0 count as the same date. The held
    // table is read on its current row, without a search.
    value = held->FieldByName(fieldName)->Value();
    return;
  }
  // Default as-of dating is switched off so that the explicit date set next governs the load. It
  // is switched back on only after the value has been read.
  dataSet.DefaultAsOfDate = false;
  dataSet.SetAsOfDate(prDated ? checkDate : std::floor(ServerNow()));
  OpenDataSets(TArrayDS{zb::Ref<TqxClientDataSet>(&dataSet)});
  value = dataSet.FieldByName(fieldName)->Value();
  dataSet.DefaultAsOfDate = true;
  EnsureDataSetOpen(dataSet);
}

void RegisterPayrollCalculationModule(IqxModuleRegister& reg) {
  reg.RegisterModule(
      [](zb::Ref<zb::IInterface>& out) {
        out = zb::Ref<IqxPayrollCalculation>(zb::Construct<TqxPayrollCalculation>());
      },
      IqxPayrollCalculation::IID, "Payroll Calculations");
}

}  // namespace qx
