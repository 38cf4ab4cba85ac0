/*
 * Sends payroll lock requests to the server, pairs an unlock with its later relock inside one
 * client transaction, and refuses edits of printed manual checks. UnlockCurrentPayroll opens the
 * transaction and remembers the payroll number; RelockCurrentPayroll must follow on the same
 * thread to end both. The requests and the check share the client custom view, so each use
 * replaces what the view held.
 */
#include "dictionary/utils/payroll_locks.h"

#include <vector>

#include "classlib/dataset/mem_table.h"
#include "classlib/util/text_utils.h"
#include "data/access/thread_state.h"
#include "data/datasets/dataset_groups.h"
#include "data/get_data.h"
#include "data/tables/sql_literals.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "framework/core/context.h"

namespace qx {

namespace {

// The payrolls unlocked by UnlockCurrentPayroll on this thread, innermost last.
thread_local std::vector<int32_t> unlockedPayrolls;

// The routine is the client custom view's request: the view is closed and the request
// goes out through the group opening, with its account check, as a server routine.
void RunPayrollRoutine(const char* routine, int32_t prNbr) {
  Ref<TExecDSWrapper> wrapper = TExecDSWrapper::Create(routine);
  wrapper->SetIntegerParam("Pr_Nbr", prNbr);
  RemoteServerDataModule::CustomClientView()->DataRequest(wrapper->AsExecDSWrapper());
}

int32_t CurrentPayrollNbr() {
  TDM_CLIENT* payroll = DM_PAYROLL();
  zb::CheckCondition(payroll != nullptr, "The dictionary is not started");
  return payroll->GetPR()->FieldByName("PR_NBR")->Value().AsInteger();
}

}  // namespace

void LockPayroll(int32_t prNbr) { RunPayrollRoutine(";LOCK_PR", prNbr); }

void UnlockPayroll(int32_t prNbr) { RunPayrollRoutine(";UNLOCK_PR", prNbr); }

void UnlockCurrentPayroll() {
  StartDBTransaction({kDBKindClient});
  try {
    const int32_t prNbr = CurrentPayrollNbr();
    UnlockPayroll(prNbr);
    // Remembered only once the unlock request went through, so a failed unlock leaves no number
    // behind for a relock to find.
    unlockedPayrolls.push_back(prNbr);
  } catch (...) {
    RollbackDBTransaction();
    throw;
  }
}

void RelockCurrentPayroll(bool commit) {
  if (!commit) {
    // Removed before the rollback, so the pair is over even if the rollback itself raises.
    if (!unlockedPayrolls.empty()) unlockedPayrolls.pop_back();
    RollbackDBTransaction();
    return;
  }
  // With nested unlocks of 10 and then 20, the first relock takes 20 and the next 10. With nothing
  // remembered, the payroll under the cursor is locked.
  LockPayroll(unlockedPayrolls.empty() ? CurrentPayrollNbr() : unlockedPayrolls.back());
  CommitDBTransaction();
  // Comes after the commit: when the lock or the commit raises, the number stays for the caller's
  // RelockCurrentPayroll (false).
  if (!unlockedPayrolls.empty()) unlockedPayrolls.pop_back();
}

void CheckManualCheckNotPrinted(const AnsiString& prNbr, const AnsiString& checkNumber) {
  // The texts come from screens: parsed first, only their decimal form enters the condition.
  const AnsiString pr = SqlInteger(prNbr);
  const AnsiString check = SqlInteger(checkNumber);
  Ref<TqxClientDataSet> view = RemoteServerDataModule::CustomClientView();
  // Closed before the new request, so that Open below fetches the new count and not the rows of an
  // earlier query.
  view->Close();
  Ref<TExecDSWrapper> wrapper = TExecDSWrapper::Create("GenericSelect2CurrentWithCondition");
  Ref<zb::IzbListOfValues> macros = wrapper->GetMacros();
  macros->AddValue("COLUMNS", zb::Variant("count(*)"));
  macros->AddValue("TABLE1", zb::Variant("PR_REPRINT_HISTORY"));
  macros->AddValue("TABLE2", zb::Variant("PR_REPRINT_HISTORY_DETAIL"));
  macros->AddValue("JOINFIELD", zb::Variant("PR_REPRINT_HISTORY"));
  // Both ends of a printed range count: for a detail record from 100 to 120, check 120 matches
  // because 100<=120 and 120>=120, while 121 does not.
  macros->AddValue("CONDITION", zb::Variant("t2.MISCELLANEOUS_CHECK='N' and t1.PR_NBR=" + pr +
                                            " and t2.BEGIN_CHECK_NUMBER<=" + check +
                                            " and t2.END_CHECK_NUMBER>=" + check));
  view->DataRequest(Ref<IExecDSWrapper>(wrapper));
  view->Open();
  if (zb::VarCompareValue(view->Field(0)->Value(), zb::Variant(0)) ==
      zb::TVariantRelationship::vrGreaterThan)
    throw zb::EUpdateError("You can not change manual check that has been printed!",
                           kPrintedManualCheckHelpContext);
}

}  // namespace qx
