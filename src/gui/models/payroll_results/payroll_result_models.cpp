/*
 * Drives the reprinting of payroll checks from finished tasks. The shared base model loads the
 * task's results, previews them and runs the reprint: confirmation, then LogReprint, then printing
 * a copy that holds just the checks. The derived models differ in where LogReprint finds the check
 * numbers: one reads them from the payroll tables for each entry of its payroll list, the other
 * takes them from the task. Recording comes before printing, so an abort while the reason is asked
 * leaves nothing printed.
 */
#include "gui/models/payroll_results/payroll_result_models.h"

#include "classlib/base/defer.h"
#include "classlib/runtime/dialog_service.h"
#include "classlib/util/text_utils.h"
#include "data/access/thread_state.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "framework/accounts/account_rights.h"
#include "framework/core/context.h"
#include "framework/core/mainboard.h"
#include "gui/models/payroll_params/payroll_selection.h"
#include "gui/models/payroll_results/check_reprint_log.h"
#include "reportwriter/rw_process_link.h"

namespace qx {

namespace {

// The check numbers of one payroll: the column of every row of the table opened with
// "PR_NBR=<payroll>".
std::vector<AnsiString> PayrollCheckColumn(TqxClientDataSet& table, int32_t prNbr,
                                           const char* column) {
  RemoteServerDataModule::OpenDataSet(table, "PR_NBR=" + zb::IntToStr(prNbr));
  std::vector<AnsiString> numbers;
  for (table.First(); !table.Eof(); table.Next())
    numbers.push_back(table.FieldByName(column)->AsString());
  return numbers;
}

TPayrollResultEnvironment& DefaultPayrollResultEnvironment() {
  static TPayrollResultEnvironment env;
  return env;
}

}  // namespace

void SetDefaultPayrollResultEnvironment(TPayrollResultEnvironment env) {
  // Models copy these functions when they are constructed, so a change here reaches only models
  // created afterwards.
  DefaultPayrollResultEnvironment() = std::move(env);
}

bool CurrentAccountHasFunctionRight(const AnsiString& right) {
  const Ref<IqxSecAccountRights> rights = ContextAccountRights();
  // Without a rights object the answer is no.
  return rights && rights->GetElementState('F', right) == 'Y';
}

void RunUnderClonedContext(const std::function<void()>& print) {
  const Ref<IqxContextManager> manager = Mainboard()->ContextManager();
  // The push comes first so that the deferred pop has its match; from then on the old context
  // returns even if cloning or printing throws.
  manager->PushThreadContext();
  zb::Defer pop([&] { manager->PopThreadContext(); });
  manager->SetThreadContext(manager->CloneContext(manager->GetThreadContext()));
  print();
}

Ref<TrwReportResults> CheckResultsOf(const TrwReportResults& results) {
  Ref<TrwReportResults> checks = zb::Construct<TrwReportResults>();
  // Works on a copy, so the frame's own results keep the reports that are no checks.
  checks->Assign(&results);
  // Runs backwards because deleting an item moves the later ones down: going forwards, the item
  // after a deleted one would be skipped.
  for (int32_t i = checks->Count() - 1; i >= 0; --i)
    if (checks->GetItem(i)->ReportType != TReportType::rtCheck) checks->Delete(i);
  return checks;
}

bool CutNextPayrollOfList(AnsiString& list, int32_t& clientNbr, int32_t& prNbr) {
  for (;;) {
    // Trimming in each round removes repeated blanks, so the word cut next is not empty. Example:
    // " 12;345 12;346 " gives client 12 and payroll 345 and leaves the second entry for the next
    // call. When nothing is left, clientNbr and prNbr keep their old values.
    list = AnsiString(zb::Trim(list));
    if (list.empty()) return false;
    const AnsiString word = zb::CutStringAtChar(list, ' ');
    // A word that is no "<client>;<payroll>" entry names no payroll and is passed over.
    const std::vector<TSelectionKey> keys = ParseSelectionList(word);
    if (keys.empty()) continue;
    clientNbr = keys[0].clNbr;
    prNbr = keys[0].nbr;
    return true;
  }
}

TPayrollReprintModel::TPayrollReprintModel(TPayrollResultEnvironment env)
    : env_(std::move(env)), results_(zb::Construct<TrwReportResults>()) {
  // Each function is looked for in three places: the caller's environment, the default one, then
  // the program's own. hasFunctionRight has to be settled before the last line of this constructor
  // calls it, and that answer is kept for the model's lifetime.
  const TPayrollResultEnvironment& d = DefaultPayrollResultEnvironment();
  if (!env_.hasFunctionRight) env_.hasFunctionRight = d.hasFunctionRight;
  if (!env_.previewResults) env_.previewResults = d.previewResults;
  if (!env_.printResults) env_.printResults = d.printResults;
  if (!env_.hasFunctionRight) env_.hasFunctionRight = CurrentAccountHasFunctionRight;
  if (!env_.previewResults)
    env_.previewResults = [](TrwReportResults& results, TrwPreviewContainer* container) {
      ContextRWLocalEngine()->PreviewResults(results, container, false);
    };
  if (!env_.printResults)
    env_.printResults = [](TrwReportResults& results) {
      ContextRWLocalEngine()->PrintResults(results, "");
    };
  reprintEnabled_ = env_.hasFunctionRight(kReprintProcessedChecksRight);
}

void TPayrollReprintModel::LoadResults(const Ref<zb::IQxDualStream>& stream) {
  // A task without a result stream leaves the results empty. Otherwise the stream is rewound
  // first, since it may have been read before.
  if (!stream) return;
  stream->SetPosition(0);
  results_->LoadFromStream(stream);
}

void TPayrollReprintModel::Preview() {
  try {
    env_.previewResults(*results_, &previewContainer_);
  } catch (const ErwProgramMissing&) {
    // No report-writer engine is installed: the container's notice says so, and no error
    // names the missing program.
  }
}

void TPayrollReprintModel::ReprintChecksBtnClick() { Reprint(true); }

void TPayrollReprintModel::ReprintChecks1Click() { Reprint(false); }

void TPayrollReprintModel::Reprint(bool clonedContext) {
  if (!zb::ZBConfirmation(kReprintAllChecksQuestion)) return;
  // LogReprint may ask for the reason and raise EAbort, so it has to come before the printing. A
  // false result ends the action silently.
  if (!LogReprint()) return;
  Ref<TrwReportResults> checks = CheckResultsOf(*results_);
  if (clonedContext)
    RunUnderClonedContext([&] { env_.printResults(*checks); });
  else
    env_.printResults(*checks);
}

TrfProcessPRModel::TrfProcessPRModel(const Ref<IqxProcessPayrollTask>& task,
                                     TPayrollResultEnvironment env)
    : TPayrollReprintModel(std::move(env)), messages_(task->GetPRMessage()) {
  const Ref<zb::IQxDualStream> stream = task->GetReportResults();
  // A stream of size zero holds no results to load and is passed over.
  if (stream && stream->Size() > 0) LoadResults(stream);
  prList_ = task->GetPrList();
  // Needs the results loaded above; it copies their error texts into the task, which the frame
  // then shows as exceptions.
  for (int32_t i = 0; i < Results().Count(); ++i) {
    const TrwReportResult* result = Results().GetItem(i);
    if (!result->ErrorMessage.empty())
      task->AddException(result->ReportName + ":  " + result->ErrorMessage);
  }
}

void TrfProcessPRModel::PCChange(bool resultsPageActive) {
  if (!resultsPageActive || previewed_) return;
  Preview();
  // Set after the preview: if Preview throws, the next visit of the page tries again. A missing
  // report engine is caught inside Preview and counts as previewed.
  previewed_ = true;
}

bool TrfProcessPRModel::LogReprint() {
  // Kept as it always was: the reprint consumes the frame's list, so a second reprint in
  // the same frame finds it empty and prints nothing.
  if (zb::Trim(prList_).empty()) return false;
  // Starts empty, so the first LogCheckReprint asks the user. The reason it returns is handed to
  // the later calls, and one answer serves the whole list.
  AnsiString reason;
  int32_t clientNbr = 0, prNbr = 0;
  while (CutNextPayrollOfList(prList_, clientNbr, prNbr)) {
    // Entries may belong to different clients, so the client is opened before its check tables are
    // read.
    OpenClient(clientNbr);
    TDM_CLIENT* payroll = DM_PAYROLL();
    const std::vector<AnsiString> regular =
        PayrollCheckColumn(*payroll->GetPR_CHECK(), prNbr, "PR_CHECK_NBR");
    const std::vector<AnsiString> miscellaneous = PayrollCheckColumn(
        *payroll->GetPR_MISCELLANEOUS_CHECKS(), prNbr, "PR_MISCELLANEOUS_CHECKS_NBR");
    AnsiString r;
    // A payroll without checks of a kind gets no history record for it and causes no question.
    if (!regular.empty()) {
      LogCheckReprint(&regular, false, prNbr, r, reason);
      reason = r;
    }
    if (!miscellaneous.empty()) {
      LogCheckReprint(&miscellaneous, true, prNbr, r, reason);
      reason = r;
    }
  }
  return true;
}

TrfReprintPRModel::TrfReprintPRModel(const Ref<IqxReprintPayrollTask>& task,
                                     TPayrollResultEnvironment env)
    : TPayrollReprintModel(std::move(env)) {
  LoadResults(task->GetReportResults());
  regular_ = SplitCheckNumberList(task->GetPayrollChecks());
  // Agency, tax and billing checks are logged together as miscellaneous ones, so their numbers go
  // into one list in this order.
  for (const AnsiString& text :
       {task->GetAgencyChecks(), task->GetTaxChecks(), task->GetBillingChecks()})
    for (AnsiString& n : SplitCheckNumberList(text)) miscellaneous_.push_back(std::move(n));
  prNbr_ = task->GetPrNbr();
  clientID_ = task->GetClientID();
  warnings_ = task->GetWarnings();
  // Previews at once, unlike TrfProcessPRModel, which waits for the Results page; the results must
  // be loaded by now.
  Preview();
}

bool TrfReprintPRModel::LogReprint() {
  OpenClient(clientID_);
  AnsiString r1, r2;
  if (!regular_.empty()) LogCheckReprint(&regular_, false, prNbr_, r1, "");
  // r1 carries the reason entered for the regular checks, so the user is not asked twice. Without
  // regular checks it is still empty and the question comes here.
  if (!miscellaneous_.empty()) LogCheckReprint(&miscellaneous_, true, prNbr_, r2, r1);
  return true;
}

}  // namespace qx
