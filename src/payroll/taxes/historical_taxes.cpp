/*
 * Keeps one client dataset per date-dependent table and refills it for a given moment. RefreshAsOf
 * walks the owned datasets, lets KeepLoaded decide which still hold the right rows, and has Load
 * fetch the rest. A dataset's name carries the whole routing: it is the table name in the query,
 * its prefix picks the system, bureau or client database, and with a leading T it names the class
 * whose shared table tells of later changes. The stored moment and client are what these decisions
 * compare against, so RefreshAsOf must run before readers use Table.
 */
#include "payroll/taxes/historical_taxes.h"

#include "classlib/component/class_registry.h"
#include "classlib/component/published.h"
#include "data/access/thread_state.h"
#include "data/exec_ds_wrapper.h"
#include "data/views/custom_views.h"
#include "framework/core/context.h"
#include "payroll/module/payroll_calculation.h"

namespace qx {

ZB_PUBLISHED(TDM_HISTORICAL_TAXES, zb::TComponent)

namespace {

bool HistoricalTablePrefix(const AnsiString& name, const char* prefix) {
  return name.rfind(prefix, 0) == 0;
}

// A failed check of a programming error, with where it failed as the details.
[[noreturn]] void FailHistoricalTaxesAssertion(const AnsiString& what, int line) {
  throw zb::EAssertionFailed("Assertion failure", what + " (payroll/taxes/historical_taxes.cpp:" +
                                                      std::to_string(line) + ")");
}

}  // namespace

zb::Ref<TDM_HISTORICAL_TAXES> TDM_HISTORICAL_TAXES::Create(zb::TComponent* owner) {
  zb::Ref<TDM_HISTORICAL_TAXES> module = zb::TComponent::Create<TDM_HISTORICAL_TAXES>(owner);
  for (const char* table : kTables) {
    zb::Ref<TqxClientDataSet> dataSet = zb::TComponent::Create<TqxClientDataSet>(module.get());
    dataSet->SetName(table);
  }
  return module;
}

TqxClientDataSet* TDM_HISTORICAL_TAXES::Table(std::string_view name) const {
  return dynamic_cast<TqxClientDataSet*>(FindComponent(name));
}

bool TDM_HISTORICAL_TAXES::KeepLoaded(TqxClientDataSet& table, zb::TDateTime asOf,
                                      int32_t client) const {
  // Rows are selected by date, so another moment makes a table stale whatever its own change time
  // is.
  if (asOf != asOf_) return false;
  const AnsiString& name = table.Name();
  const bool shared = HistoricalTablePrefix(name, "SY_") || HistoricalTablePrefix(name, "SB_");
  // The client matters only for client tables: after a move from client 5 to client 8, EE is
  // reloaded while SY_STATES goes on to the change-time test.
  if (client != client_ && !shared) return false;
  const zb::RttiClass* tableClass = zb::GetClass("T" + name);
  if (!tableClass) FailHistoricalTaxesAssertion("No table class T" + name, __LINE__);
  zb::Ref<IqxDataAccess> dataAccess = ContextDataAccess();
  zb::Ref<zb::TComponent> sharedTable =
      dataAccess ? dataAccess->GetSharedTable(*tableClass) : nullptr;
  auto* sharedData = dynamic_cast<TqxClientDataSet*>(sharedTable.get());
  if (!sharedData) FailHistoricalTaxesAssertion("No shared table of " + name, __LINE__);
  // A change stamped in the same clock tick as the load counts as later: reloading once
  // too often is harmless, missing a change is not.
  const zb::TDateTime changed = sharedData->LastChangeTime();
  // A change time of 0 counts as no change.
  return changed == 0 || changed < table.LastOpenTime();
}

void TDM_HISTORICAL_TAXES::Load(TqxClientDataSet& table, zb::TDateTime asOf) {
  zb::Ref<TExecDSWrapper> wrapper = TExecDSWrapper::Create("SelectHist");
  wrapper->SetMacro("Columns", "*");
  wrapper->SetMacro("TableName", table.Name());
  wrapper->SetDateParam("StatusDate", asOf);
  const AnsiString& name = table.Name();
  const zb::Ref<IExecDSWrapper> request(wrapper);
  if (HistoricalTablePrefix(name, "SY_"))
    RemoteServerDataModule::GetCustomSystemData(table, request);
  else if (HistoricalTablePrefix(name, "SB_"))
    RemoteServerDataModule::GetCustomBureauData(table, request);
  else
    RemoteServerDataModule::GetCustomClientData(table, request);
}

void TDM_HISTORICAL_TAXES::RefreshAsOf(zb::TDateTime asOf) {
  const int32_t client = CurrentClientID();
  for (int32_t i = 0; i < ComponentCount(); ++i) {
    auto* table = dynamic_cast<TqxClientDataSet*>(Components(i));
    if (!table) continue;
    // Closing is what forces the reload, since the next line loads whatever is not active,
    // including tables that were never opened.
    if (table->Active() && !KeepLoaded(*table, asOf, client)) table->Close();
    if (!table->Active()) Load(*table, asOf);
  }
  // Stored after the loop because KeepLoaded must compare each table with the values of the
  // previous refresh.
  asOf_ = asOf;
  client_ = client;
}

zb::Ref<TDM_HISTORICAL_TAXES> HistoricalTaxes() {
  zb::Ref<IqxPayrollCalculation> module = ContextPayrollCalculation();
  return module ? module->GetHistoricalTaxes() : nullptr;
}

}  // namespace qx
