// Whether a payroll batch's frequency is scheduled in the company calendar on the payroll's
// check date.
#include "classlib/runtime/qx_exceptions.h"
#include "classlib/util/text_utils.h"
#include "data/exec_ds_wrapper.h"
#include "data/utils/payroll_codes.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "payroll/module/payroll_calculation.h"

namespace qx {

namespace {

// True when a PR_SCHEDULED_EVENT_BATCH row of the entry lists the frequency (any row when
// the frequency is Null).
bool CalendarEntryListsFrequency(const zb::Variant& entry, const zb::Variant& frequency) {
  // This is the shared PR_SCHEDULED_EVENT_BATCH dataset, reopened for each entry, so a caller must
  // not rely on its rows or position afterwards.
  TPR_SCHEDULED_EVENT_BATCH& batches = *DM_PAYROLL()->GetPR_SCHEDULED_EVENT_BATCH();
  RemoteServerDataModule::OpenDataSet(batches, "PR_SCHEDULED_EVENT_NBR=" + entry.AsString());
  for (batches.First(); !batches.Eof(); batches.Next()) {
    if (zb::VarIsClear(frequency)) return true;
    // A row with a Null FREQUENCY is passed over and cannot match a given frequency. The
    // comparison goes through FrequencyInCombination rather than plain equality.
    const zb::Variant code = batches.FieldByName("FREQUENCY")->Value();
    if (!zb::VarIsClear(code) && FrequencyInCombination(frequency.AsString(), code.AsString()))
      return true;
  }
  return false;
}

}  // namespace

// Gathers the calendar entries of the company's other scheduled payrolls with the same check date,
// adds the payroll's own entry, and answers true at the first entry that lists the batch's
// frequency. With own entry 12 and another payroll's entry 9, entry 9 is tried first, then 12.
bool TqxPayrollCalculation::BatchFrequencyScheduled(TqxClientDataSet& payroll,
                                                    TqxClientDataSet& batch) {
  const zb::Variant company = payroll.FieldByName("CO_NBR")->Value();
  const zb::Variant payrollNbr = payroll.FieldByName("PR_NBR")->Value();
  TPR_SCHEDULED_EVENT& events = *DM_PAYROLL()->GetPR_SCHEDULED_EVENT();
  RemoteServerDataModule::OpenDataSet(events, "CO_NBR=" + company.AsString());
  // The payroll needs its own calendar entry even when another payroll of that date would supply
  // the frequency, so a missing one throws before the query is built.
  const zb::Variant own = events.Lookup("PR_NBR", payrollNbr, "PR_SCHEDULED_EVENT_NBR");
  if (zb::VarIsClear(own))
    throw EInconsistentData(
        "This is a scheduled payroll with no calendar entry attached! Can not proceed.", 1000002);

  zb::Ref<TExecDSWrapper> query = TExecDSWrapper::Create("GenericSelect2CurrentWithCondition");
  query->SetMacro("Table1", "PR");
  query->SetMacro("Table2", "PR_SCHEDULED_EVENT");
  query->SetMacro("JoinField", "PR");
  query->SetMacro("Columns", "T2.PR_SCHEDULED_EVENT_NBR");
  // Numbers only: the check date as its day number, the keys as integers.
  query->SetMacro("Condition",
                  "T1.CHECK_DATE='" +
                      zb::FloatToStr(payroll.FieldByName("CHECK_DATE")->Value().AsDouble()) +
                      "' and T1.PR_NBR<>" + zb::IntToStr(payrollNbr.AsInteger()) +
                      " and T1.CO_NBR=" + zb::IntToStr(company.AsInteger()) +
                      " and T1.SCHEDULED='Y' order by T2.PR_SCHEDULED_EVENT_NBR");
  // The rows are copied into a vector and the view is closed before the entries are examined, so
  // the later dataset openings do not depend on it.
  zb::Ref<TqxClientDataSet> view = GetCustomClientView();
  view->Close();
  RemoteServerDataModule::GetCustomClientData(*view, zb::Ref<IExecDSWrapper>(query));
  std::vector<zb::Variant> entries;
  for (view->First(); !view->Eof(); view->Next())
    entries.push_back(view->FieldByName("PR_SCHEDULED_EVENT_NBR")->Value());
  view->Close();
  // The query excludes this PR_NBR, so the own entry has to be added by hand. The list is
  // therefore never empty.
  entries.push_back(own);

  const zb::Variant frequency = batch.FieldByName("FREQUENCY")->Value();
  for (const zb::Variant& entry : entries)
    if (CalendarEntryListsFrequency(entry, frequency)) return true;
  return false;
}

bool TqxPayrollCalculation::CurrentBatchFrequencyScheduled() {
  return BatchFrequencyScheduled(*DM_PAYROLL()->GetPR(), *DM_PAYROLL()->GetPR_BATCH());
}

}  // namespace qx
