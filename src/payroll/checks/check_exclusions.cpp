// Dropping the scheduled lines that a check's exclusion flags forbid.
#include <vector>

#include "data/access/thread_state.h"
#include "data/datasets/transaction_manager.h"
#include "data/views/custom_views.h"
#include "payroll/module/payroll_calculation.h"

namespace qx {

namespace {

// Strips blanks and upper-cases a condition so that spelling differences do not force a reopen:
// "pr_nbr = 7" and "PR_NBR=7" both give "PR_NBR=7". Only the space character is dropped; the order
// of terms still matters.
AnsiString ExclusionConditionKey(const AnsiString& condition) {
  AnsiString key;
  for (char c : condition)
    if (c != ' ') key += c;
  return zb::UpperCase(key);
}

// True when the dataset must be (re)opened with wanted: it is closed, or one of its
// conditions is set and is none of the accepted ones.
bool ExclusionReopenNeeded(TqxClientDataSet& dataSet, const std::vector<AnsiString>& accepted) {
  if (!dataSet.Active()) return true;
  // Both conditions are tested, and one unknown condition is enough to ask for a reopen, even if
  // the other is accepted.
  for (const AnsiString& condition : {dataSet.LoadedCondition(), dataSet.RetrieveCondition()}) {
    const AnsiString key = ExclusionConditionKey(condition);
    // A blank condition says nothing about the rows held, so it is skipped. An open dataset with
    // both conditions blank is therefore used as it stands.
    if (key.empty()) continue;
    bool known = false;
    for (const AnsiString& a : accepted) known = known || key == ExclusionConditionKey(a);
    if (!known) return true;
  }
  return false;
}

void ExclusionReopen(TqxClientDataSet& dataSet, const AnsiString& condition) {
  dataSet.Close();
  RemoteServerDataModule::OpenDataSet(dataSet, condition);
}

// Only types "S" and "D" are open to exclusion. A null type counts as not scheduled, so such a
// line is left alone.
bool ExclusionLineIsScheduled(TqxClientDataSet& lines) {
  const zb::Variant type = lines.FieldByName("LINE_TYPE")->Value();
  if (type.IsNull()) return false;
  const AnsiString t = type.AsString();
  return t == "S" || t == "D";
}

}  // namespace

// Prepares the datasets, index and optional transaction, then leaves the decisions to
// ExcludeScheduledLines. Nothing is opened or changed while a calculation or a check type change
// is running, or while the payroll lock check is skipped.
void TqxPayrollCalculation::ApplyCheckExclusions(TqxClientDataSet& check,
                                                 TqxClientDataSet& checkLines, bool ownTransaction,
                                                 TqxClientDataSet& scheduledEDs,
                                                 TqxClientDataSet& clEDs) {
  if (InCheckCalculation() || InPayrollCalculation() || InCheckTypeChange() ||
      SkipPayrollLockCheck())
    return;
  const zb::Variant checkNbr = check.FieldByName("PR_CHECK_NBR")->Value();
  const AnsiString checkText = checkNbr.AsString();
  const AnsiString byCheck = "PR_CHECK_NBR=" + checkText;
  const AnsiString byPayroll = "PR_NBR=" + check.FieldByName("PR_NBR")->Value().AsString();
  // Lines loaded for the whole payroll serve as well as those of the one check, because the later
  // walk stops at the check's own lines. For check 12 of payroll 7, "PR_NBR=7" and
  // "PR_CHECK_NBR=12" are both kept; any other condition is replaced by the narrower second one.
  if (ExclusionReopenNeeded(checkLines, {byPayroll, byCheck})) ExclusionReopen(checkLines, byCheck);
  const AnsiString byEmployee = "EE_NBR=" + check.FieldByName("EE_NBR")->Value().AsString();
  // The rows must be those of the check's employee, since a scheduled E/D that cannot be located
  // raises an exception during the walk.
  if (ExclusionReopenNeeded(scheduledEDs, {byEmployee})) ExclusionReopen(scheduledEDs, byEmployee);

  zb::Ref<TTransactionManager> transaction;
  // Without ownTransaction the reference stays empty and nothing is committed here, which leaves
  // committing to the caller.
  if (ownTransaction) {
    transaction = zb::Construct<TTransactionManager>();
    transaction->SetDataSets(TArrayDS{zb::Ref<TqxClientDataSet>(&checkLines)});
  }
  const AnsiString savedIndex = checkLines.IndexFieldNames();
  // This index puts the lines of a check next to each other. ExcludeScheduledLines relies on that,
  // as it ends its walk at the first line of another check.
  checkLines.ForceIndexFieldNames("PR_CHECK_NBR");
  try {
    ExcludeScheduledLines(check, checkLines, scheduledEDs, clEDs);
  } catch (...) {
    // A line left half-edited by the failure is not kept.
    if (checkLines.State() == zb::TDataSetState::dsEdit) checkLines.Cancel();
    // The index is restored on the failure path too, and the rethrow then leaves before Commit is
    // reached.
    checkLines.RestoreIndexFieldNames(savedIndex);
    throw;
  }
  checkLines.RestoreIndexFieldNames(savedIndex);
  if (transaction) transaction->Commit();
}

// Works in two passes: the first collects line numbers with their verdicts, the second finds each
// line again by number and changes it. The caller must have indexed checkLines by PR_CHECK_NBR.
void TqxPayrollCalculation::ExcludeScheduledLines(TqxClientDataSet& check,
                                                  TqxClientDataSet& checkLines,
                                                  TqxClientDataSet& scheduledEDs,
                                                  TqxClientDataSet& clEDs) {
  const zb::Variant checkNbr = check.FieldByName("PR_CHECK_NBR")->Value();
  const bool agencyExcluded = [&] {
    const zb::Variant flag = check.FieldByName("EXCLUDE_SCH_E_D_FROM_AGCY_CHK")->Value();
    return !flag.IsNull() && flag.AsString() == "Y";
  }();
  // Every line is judged before any is changed, so that a missing scheduled E/D or E/D code
  // stops the walk with the lines as they were.
  struct Verdict {
    zb::Variant line;
    bool remove;
  };
  std::vector<Verdict> verdicts;
  // A check without lines fails this Locate, so the list stays empty and the second pass does
  // nothing.
  if (checkLines.Locate("PR_CHECK_NBR", checkNbr, 0)) {
    for (; !checkLines.Eof() &&
           zb::VarSameValue(checkLines.FieldByName("PR_CHECK_NBR")->Value(), checkNbr);
         checkLines.Next()) {
      if (!ExclusionLineIsScheduled(checkLines)) continue;
      const zb::Variant line = checkLines.FieldByName("PR_CHECK_LINES_NBR")->Value();
      // Removal comes first. The agency flag matters only for a line that survives it and has both
      // an agency and a scheduled E/D number; that line is kept and its AGENCY_STATUS becomes "I".
      if (ScheduledEDExcludedFromCheck(check, checkLines, scheduledEDs, clEDs))
        verdicts.push_back({line, true});
      else if (agencyExcluded && !checkLines.FieldByName("CL_AGENCY_NBR")->Value().IsNull() &&
               !checkLines.FieldByName("EE_SCHEDULED_E_DS_NBR")->Value().IsNull())
        verdicts.push_back({line, false});
    }
  }
  for (const Verdict& v : verdicts) {
    // Deleting or posting can move the cursor, so each line is located by its own key instead of
    // by stepping. A line no longer present is passed over.
    if (!checkLines.Locate("PR_CHECK_LINES_NBR", v.line, 0)) continue;
    if (v.remove) {
      checkLines.Delete();
    } else {
      // A failure between Edit and Post leaves the dataset in dsEdit, the state
      // ApplyCheckExclusions looks for when it cancels.
      checkLines.Edit();
      checkLines.FieldByName("AGENCY_STATUS")->SetValue(zb::Variant("I"));
      checkLines.Post();
    }
  }
}

}  // namespace qx
