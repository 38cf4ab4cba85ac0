// The target of a scheduled E/D: the line is cut to what is left up to the target, the
// running balance is kept and the target action is carried out once it is reached.
#include <cmath>

#include "classlib/util/text_utils.h"
#include "data/exec_ds_wrapper.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "payroll/module/payroll_calculation.h"
#include "payroll/scheduled/scheduled_ed_rules.h"

namespace qx {

namespace {

// The scheduled E/D as saved, in the custom client view (no row for one not yet saved).
TqxClientDataSet& ReadStoredScheduledED(int32_t scheduledNbr) {
  zb::Ref<TExecDSWrapper> query = TExecDSWrapper::Create("GenericSelectCurrentNBR");
  query->SetMacro("NbrField", "EE_SCHEDULED_E_DS");
  query->SetMacro("Columns", "*");
  query->SetMacro("TableName", "EE_SCHEDULED_E_DS");
  query->SetIntegerParam("RecordNbr", scheduledNbr);
  zb::Ref<TqxClientDataSet> view = GetCustomClientView();
  view->Close();
  RemoteServerDataModule::GetCustomClientData(*view, query->AsExecDSWrapper());
  // The caller tests Eof after this to learn whether a saved row was found.
  view->First();
  return *view;
}

void CancelTargetLine(TqxClientDataSet& line) {
  const zb::TDataSetState state = line.State();
  // Cancelling drops only pending changes, so a line in any other state is left untouched.
  if (state == zb::TDataSetState::dsEdit || state == zb::TDataSetState::dsInsert) line.Cancel();
}

}  // namespace

// Adds up the AMOUNT of the cached check lines that belong to the scheduled E/D, leaving out the
// line being calculated so that its amount is not counted twice.
double TqxPayrollCalculation::OtherScheduledLinesAmount(int32_t checkNbr, int32_t scheduledNbr,
                                                        const zb::Variant& lineNbr) {
  // The cache is filled only when inactive; one already active is used as it stands. With no open
  // check lines to fill it from, the sum is 0.
  if (!checkLinesCache_->Active()) {
    TqxClientDataSet& lines = *DM_PAYROLL()->GetPR_CHECK_LINES();
    if (!lines.Active()) return 0;
    SetCheckLinesCache(lines);
  }
  // The loop below never compares check numbers, so it depends on this call to limit the cache to
  // the check.
  PositionCheckLinesCache(checkNbr);
  zb::TZBKbmMemDataSet& cache = CheckLinesCache();
  double sum = 0;
  for (cache.Last(); !cache.Bof(); cache.Prior()) {
    const zb::Variant scheduled = cache.FieldByName("EE_SCHEDULED_E_DS_NBR")->Value();
    if (scheduled.IsNull() || scheduled.AsInteger() != scheduledNbr) continue;
    const zb::Variant nbr = cache.FieldByName("PR_CHECK_LINES_NBR")->Value();
    // A line is left out only when both numbers are set. A cached line without a number is
    // therefore included in the sum.
    if (!lineNbr.IsNull() && !nbr.IsNull() && zb::VarSameValue(nbr, lineNbr)) continue;
    const zb::Variant amount = cache.FieldByName("AMOUNT")->Value();
    if (!amount.IsNull()) sum += amount.AsDouble();
  }
  return sum;
}

// Gathers the target values, lets DecideScheduledEDTarget judge them and applies the outcome.
// Returns false when the line is not kept, so the caller must not go on with it.
bool TqxPayrollCalculation::CheckScheduledEDTarget(TqxClientDataSet& employees,
                                                   TqxClientDataSet& scheduledEDs,
                                                   TqxClientDataSet& checkLine, int32_t employeeNbr,
                                                   bool noBalanceUpdate) {
  zb::Ref<TqxClientDataSet> view = GetCustomClientView();
  if (view->Active()) view->Close();

  TTargetInput in;
  in.action = scheduledEDs.FieldByName("TARGET_ACTION")->AsString();
  in.target = scheduledEDs.FieldByName("TARGET_AMOUNT")->AsFloat();
  in.noBalanceUpdate = noBalanceUpdate;
  in.employeeGiven = employeeNbr != 0;
  if (!TargetNeedsStoredRow(in.action, in.target, noBalanceUpdate, in.employeeGiven)) return true;

  const int32_t scheduledNbr =
      scheduledEDs.FieldByName("EE_SCHEDULED_E_DS_NBR")->Value().AsInteger();
  TqxClientDataSet& stored = ReadStoredScheduledED(scheduledNbr);
  // Without a saved row the balance stays 0 and the counter stays unset, which means there is no
  // countdown when the target is reached.
  if (!stored.Eof()) {
    in.storedBalance = stored.FieldByName("BALANCE")->AsFloat();
    const zb::Variant remaining = stored.FieldByName("NUMBER_OF_TARGETS_REMAINING")->Value();
    if (!remaining.IsNull() && !remaining.IsEmpty()) in.storedRemaining = remaining.AsInteger();
  }
  in.lineAmount = checkLine.FieldByName("AMOUNT")->AsFloat();
  // Only what the early steps need is read for a line that is removed at once.
  const bool removedAtOnce = in.action == "M" && std::abs(in.storedBalance) >= std::abs(in.target);
  // These conditions mirror the early exits of DecideScheduledEDTarget and must change together
  // with them; otherwise it could decide with otherLines still at 0.
  if (!removedAtOnce && in.target != 0 && !(noBalanceUpdate && !in.employeeGiven)) {
    const zb::Variant check = checkLine.FieldByName("PR_CHECK_NBR")->Value();
    in.otherLines = OtherScheduledLinesAmount(zb::VarToIntOrZero(check), scheduledNbr,
                                              checkLine.FieldByName("PR_CHECK_LINES_NBR")->Value());
    const zb::Variant eeNbr = scheduledEDs.FieldByName("EE_NBR")->Value();
    // The number serves only the error message, so when it can't be looked up it stays empty and
    // the calculation continues.
    if (!eeNbr.IsNull() && employees.Active()) {
      const zb::Variant number = employees.Lookup("EE_NBR", eeNbr, "CUSTOM_EMPLOYEE_NUMBER");
      if (!number.IsNull()) in.employeeNumber = AnsiString(zb::Trim(number.AsString()));
    }
  }

  // May raise when the target is reached without an action; nothing has been written to either
  // dataset by then.
  const TTargetOutcome out = DecideScheduledEDTarget(in);
  // The cut applies even when balance updates are off; only the scheduled E/D below is spared.
  if (out.lineAmount) checkLine.FieldByName("AMOUNT")->SetValue(zb::Variant(*out.lineAmount));
  if (out.editScheduledED) {
    scheduledEDs.Edit();
    scheduledEDs.FieldByName("BALANCE")->SetValue(zb::Variant(out.balance));
    // An unset value leaves the stored counter alone instead of overwriting it with 0.
    if (out.remaining)
      scheduledEDs.FieldByName("NUMBER_OF_TARGETS_REMAINING")
          ->SetValue(zb::Variant(*out.remaining));
    if (out.endsAtCheckDate)
      scheduledEDs.FieldByName("EFFECTIVE_END_DATE")
          ->SetValue(DM_PAYROLL()->GetPR()->FieldByName("CHECK_DATE")->Value());
    scheduledEDs.Post();
  }
  // Comes after the post, so a line cut to exactly 0 under "M" is dropped while the balance and
  // end date of the scheduled E/D stay saved.
  if (!out.keepLine) CancelTargetLine(checkLine);
  return out.keepLine;
}

}  // namespace qx
