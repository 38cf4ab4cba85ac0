// The payroll-wide to-date caches: the deduction template with the employees' last E/D
// check dates (once per client and payroll) and the five federal templates (every call).
#include "data/access/thread_state.h"
#include "data/exec_ds_wrapper.h"
#include "data/views/custom_views.h"
#include "payroll/module/payroll_calculation.h"

namespace qx {

namespace {

constexpr const char* kTemplateStatuses = "'P', 'V'";

// The federal templates: the cache's wage and tax expressions and its combined tax.
struct FederalTemplateRequest {
  const char* wages;
  const char* tax;
  const char* combineTax;
};
// Row order is a contract: row i fills the i-th cache of FederalTemplateCaches, and ToDateCache
// indexes that array with the numeric TToDateKind. Swapping the first two rows would put the
// ER_OASDI sums into the EE_OASDI cache without an error.
constexpr FederalTemplateRequest kFederalTemplateRequests[] = {
    {"EE_OASDI_TAXABLE_WAGES+EE_OASDI_TAXABLE_TIPS", "EE_OASDI_TAX", "OASDI"},
    {"ER_OASDI_TAXABLE_WAGES+ER_OASDI_TAXABLE_TIPS", "ER_OASDI_TAX", "OASDI"},
    {"EE_MEDICARE_TAXABLE_WAGES", "EE_MEDICARE_TAX", "MEDICARE"},
    {"ER_MEDICARE_TAXABLE_WAGES", "ER_MEDICARE_TAX", "MEDICARE"},
    {"ER_FUI_TAXABLE_WAGES", "ER_FUI_TAX", "FUI"},
};

// Sets what both kinds of template query share; the federal load then adds its own F1, F2, F3 and
// COMBINETAX macros to the returned request.
zb::Ref<TExecDSWrapper> TemplateCacheRequest(const char* name, int32_t coNbr, int32_t prNbr,
                                             zb::TDateTime beginDate, zb::TDateTime endDate) {
  zb::Ref<TExecDSWrapper> query = TExecDSWrapper::Create(name);
  query->SetIntegerParam("CoNbr", coNbr);
  query->SetIntegerParam("PayrollNbr", prNbr);
  query->SetDateParam("BeginDate", beginDate);
  query->SetDateParam("EndDate", endDate);
  query->SetMacro("Status", kTemplateStatuses);
  return query;
}

}  // namespace

// With the pointers null, LoadDeductionTemplateCache reads both again even for the same client and
// payroll, and until then ToDateCache sends E/D requests to the server.
void TqxPayrollCalculation::ClearDeductionTemplateCache() {
  deductionTemplate_ = nullptr;
  lastEDCheckDates_ = nullptr;
}

void TqxPayrollCalculation::LoadDeductionTemplateCache(int32_t coNbr, int32_t prNbr,
                                                       zb::TDateTime beginDate,
                                                       zb::TDateTime endDate) {
  const int32_t client = CurrentClientID();
  // Client and payroll are the whole key. A call with other dates or another coNbr for the same
  // pair keeps the rows already read, unless ClearDeductionTemplateCache ran first.
  if (deductionTemplate_ && lastEDCheckDates_ && client == deductionCacheClient_ &&
      prNbr == deductionCachePayroll_)
    return;
  if (!deductionTemplate_) deductionTemplate_ = zb::Construct<TqxClientDataSet>();
  zb::Ref<TExecDSWrapper> deductions =
      TemplateCacheRequest("GlobalDeductionTemplate", coNbr, prNbr, beginDate, endDate);
  RemoteServerDataModule::GetCustomClientData(*deductionTemplate_, deductions->AsExecDSWrapper());

  if (!lastEDCheckDates_) lastEDCheckDates_ = zb::Construct<TqxClientDataSet>();
  // This query names its payroll parameter PRNbr, not PayrollNbr, and takes no dates or status.
  zb::Ref<TExecDSWrapper> lastDates = TExecDSWrapper::Create("AllEmployeeLastEDCheckDates");
  lastDates->SetIntegerParam("CoNbr", coNbr);
  lastDates->SetIntegerParam("PRNbr", prNbr);
  RemoteServerDataModule::GetCustomClientData(*lastEDCheckDates_, lastDates->AsExecDSWrapper());

  // Recorded after both reads have returned, so a load that throws does not mark the new payroll
  // as cached.
  deductionCacheClient_ = client;
  deductionCachePayroll_ = prNbr;
}

void TqxPayrollCalculation::ClearFederalTemplateCache() {
  for (zb::Ref<TqxClientDataSet>* cache : FederalTemplateCaches()) *cache = nullptr;
}

void TqxPayrollCalculation::LoadFederalTemplateCache(int32_t coNbr, int32_t prNbr,
                                                     zb::TDateTime beginDate,
                                                     zb::TDateTime endDate) {
  const std::array<zb::Ref<TqxClientDataSet>*, 5> caches = FederalTemplateCaches();
  for (size_t i = 0; i < caches.size(); ++i) {
    const FederalTemplateRequest& request = kFederalTemplateRequests[i];
    zb::Ref<TExecDSWrapper> query =
        TemplateCacheRequest("GlobalFedTemplate", coNbr, prNbr, beginDate, endDate);
    query->SetMacro("F1", request.wages);
    query->SetMacro("F2", request.tax);
    query->SetMacro("F3", "0");
    query->SetMacro("COMBINETAX", request.combineTax);
    zb::Ref<TqxClientDataSet> view = GetCustomClientView();
    view->Close();
    RemoteServerDataModule::GetCustomClientData(*view, query->AsExecDSWrapper());
    zb::Ref<TqxClientDataSet>& cache = *caches[i];
    if (!cache) cache = zb::Construct<TqxClientDataSet>();
    // The rows are copied out through a variant, so the cache has its own data and the view can be
    // closed and refilled for the next template.
    zb::Variant rows;
    view->SaveDataToVariant(rows);
    cache->Close();
    cache->LoadFromVariant(rows);
  }
}

// Gives the addresses of the members, not copies of the references, so that the load and the clear
// can replace the datasets themselves. The order is that of TToDateKind 0 to 4.
std::array<zb::Ref<TqxClientDataSet>*, 5> TqxPayrollCalculation::FederalTemplateCaches() {
  return {&eeOasdiTemplate_, &erOasdiTemplate_, &eeMedicareTemplate_, &erMedicareTemplate_,
          &erFuiTemplate_};
}

}  // namespace qx
