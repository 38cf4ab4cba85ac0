/*
 * Builds named server requests, sends them and hands back what comes in, either as rows in a
 * caller's table or as plain doubles. The table loader keeps a text key on the table itself, so a
 * repeated call can return before any traffic. The two amount readers keep nothing between calls
 * and share one conversion that turns Null into 0.
 */
#include "data/views/named_requests.h"

#include "classlib/base/defer.h"
#include "data/access/thread_state.h"
#include "data/query_objects.h"
#include "data/utils/null_default_and_caption.h"
#include "data/views/custom_views.h"
#include "framework/accounts/account_rights.h"
#include "framework/core/context.h"

namespace qx {

namespace {

// Only the space character counts as blank: an empty string gives true, a lone tab gives false.
bool IsBlankCondition(std::string_view s) {
  return s.find_first_not_of(' ') == std::string_view::npos;
}

double AsDoubleOrZero(const zb::Variant& value) {
  return NullToDefault(value, zb::Variant(0.0)).AsDouble();
}

}  // namespace

void OpenCompanyEmployeeTable(TddTable& table, int32_t coNbr, const AnsiString& condition) {
  // This text is both the cache key and the record of what was loaded: company 7 with condition "A
  // = 1" gives "CO_NBR = 7 AND (A = 1)". The comparison is textual, so a different spelling of the
  // same condition loads again.
  AnsiString loaded = "CO_NBR = " + std::to_string(coNbr);
  if (!IsBlankCondition(condition)) loaded += " AND (" + condition + ")";
  const int32_t client = CurrentClientID();
  // All three tests are needed: the same company number under another client must not reuse the
  // rows already in the table.
  if (table.Active() && table.ClientID() == client && table.LoadedCondition() == loaded) return;
  table.SetClientID(client);
  Ref<TExecDSWrapper> wrapper = TExecDSWrapper::Create(
      condition.empty() ? "GenericSelect2CurrentNbr" : "GenericSelect2CurrentNbrWithCondition");
  Ref<zb::IzbListOfValues> macros = wrapper->GetMacros();
  macros->AddValue("Columns", zb::Variant("T1.*"));
  macros->AddValue("TABLE1", zb::Variant(table.GetTableName()));
  macros->AddValue("TABLE2", zb::Variant("EE"));
  macros->AddValue("NBRFIELD", zb::Variant("CO"));
  macros->AddValue("JOINFIELD", zb::Variant("EE"));
  macros->AddValue("CONDITION", zb::Variant(condition));
  wrapper->GetParams()->AddValue("RecordNbr", zb::Variant::Integer(coNbr));
  wrapper->GetParams()->AddValue("StatusDate", zb::Variant::Date(ThreadAsOfDate()));
  RemoteServerDataModule::GetCustomClientData(table, Ref<IExecDSWrapper>(wrapper));
  table.SetRetrieveCondition(AnsiString());
  // Stored only after the request has returned, because the early return above compares against
  // it.
  table.SetLoadedCondition(loaded);
}

double GetEmployeeYTD(int32_t eeNumber, const zb::WideString& ytdType, int32_t recordNumber,
                      zb::TDateTime startDate, zb::TDateTime endDate) {
  Ref<IqxSecAccountRights> rights = ContextAccountRights();
  // Missing rights count as denied, and the caller can't tell this 0 from a real zero amount.
  if (!rights || rights->GetElementState('F', "FIELDS_WAGES") != 'Y') return 0;
  Ref<TqxStoredProc> proc = TqxStoredProc::Create("EE_YTD");
  Ref<zb::IzbListOfValues> params = proc->GetParams();
  params->AddValue("EE_NUMBER", zb::Variant::Integer(eeNumber));
  params->AddValue("START_DATE", zb::Variant::Date(startDate));
  params->AddValue("END_DATE", zb::Variant::Date(endDate));
  params->AddValue("YTD_TYPE", zb::Variant(ytdType));
  params->AddValue("RECORD_NUMBER", zb::Variant::Integer(recordNumber));
  proc->Execute();
  return AsDoubleOrZero(proc->GetResult()->GetValue("YTD"));
}

void GetLocalTaxWages(int32_t eeNbr, int32_t recordNbr, int32_t payrollNbr, zb::TDateTime beginDate,
                      zb::TDateTime endDate, double& taxWage, double& tax) {
  Ref<TExecDSWrapper> wrapper = TExecDSWrapper::Create("LocalTemplate");
  Ref<zb::IzbListOfValues> params = wrapper->GetParams();
  params->AddValue("EENbr", zb::Variant::Integer(eeNbr));
  params->AddValue("RecordNbr", zb::Variant::Integer(recordNbr));
  params->AddValue("PayrollNbr", zb::Variant::Integer(payrollNbr));
  params->AddValue("BeginDate", zb::Variant::Date(beginDate));
  params->AddValue("EndDate", zb::Variant::Date(endDate));
  Ref<TqxClientDataSet> view = GetCustomClientView();
  // The view belongs to the context and may still be open from an earlier request, so it is closed
  // before the new one is set.
  view->Close();
  view->DataRequest(Ref<IExecDSWrapper>(wrapper));
  view->Open();
  // Closes the view on every exit from here on, including an exception while the fields are read.
  // Both amounts come from the row the view stands on after opening; no loop follows.
  zb::Defer close([&] { view->Close(); });
  taxWage = AsDoubleOrZero(view->FieldByName("TAX_WAGE")->Value());
  tax = AsDoubleOrZero(view->FieldByName("TAX")->Value());
}

}  // namespace qx
