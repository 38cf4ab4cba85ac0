/*
 * Carries the choices for reprinting one payroll into a streamable proxy, and runs the reprint as
 * a single sub-task. Run packs the choices into one parameter text; when the sub-task ends,
 * SubTaskFinished keeps its result stream, passes it to the mail room if that is the destination,
 * and turns its message into warnings and exceptions. PrintJob then offers the stream to a
 * printer.
 */
#include "tasks/types/reprint_payroll_task.h"

#include "classlib/component/published.h"
#include "classlib/util/text_utils.h"
#include "tasks/types/run_report_task.h"

namespace qx {

// ---- TQxReprintPayrollTaskProxy

std::span<const TaskField<TQxReprintPayrollTaskProxy>> TQxReprintPayrollTaskProxy::Fields() {
  using P = TQxReprintPayrollTaskProxy;
  // Writing and reading both use this table, so its order is the stream layout. CheckDate is held
  // as a plain double, and kDateTime marks it as a date and time.
  static const TaskField<P> kFields[] = {
      {"ClientID", &P::clientID_},
      {"PrNbr", &P::prNbr_},
      {"CheckDate", &P::checkDate_, kDateTime},
      {"PrintReports", &P::printReports_},
      {"PrintInvoices", &P::printInvoices_},
      {"CurrentTOA", &P::currentTOA_},
      {"PayrollChecks", &P::payrollChecks_},
      {"AgencyChecks", &P::agencyChecks_},
      {"TaxChecks", &P::taxChecks_},
      {"BillingChecks", &P::billingChecks_},
      {"CheckForm", &P::checkForm_},
      {"MiscCheckForm", &P::miscCheckForm_},
      {"SkipCheckStubCheck", &P::skipCheckStubCheck_},
      {"DontPrintBankInfo", &P::dontPrintBankInfo_},
      {"HideBackground", &P::hideBackground_},
      {"ForcePrintVoucher", &P::forcePrintVoucher_},
  };
  return kFields;
}

void TQxReprintPayrollTaskProxy::WriteSelfToStream(zb::IQxDualStream& stream) {
  TQxPrintableTaskProxy::WriteSelfToStream(stream);
  WriteTaskFields(*this, Fields(), stream);
}

void TQxReprintPayrollTaskProxy::ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) {
  TQxPrintableTaskProxy::ReadSelfFromStream(stream, revision);
  ReadTaskFields(*this, Fields(), stream);
}

// ---- TReprintPayrollQueueTask

ZB_PUBLISHED(TReprintPayrollQueueTask, TDefReprintPayrollQueueTask)

Ref<IqxTask> TReprintPayrollQueueTask::CreateQueueTask() {
  Ref<IqxReprintPayrollTask> task = NewQueueTaskAs<IqxReprintPayrollTask>(kReprintPayrollTaskType);
  task->SetClientID(ClientID);
  task->SetPrNbr(PrNbr);
  task->SetCheckDate(CheckDate);
  task->SetPrintReports(PrintReports);
  task->SetPrintInvoices(PrintInvoices);
  task->SetCurrentTOA(CurrentTOA);
  task->SetPayrollChecks(PayrollChecks);
  task->SetAgencyChecks(AgencyChecks);
  task->SetTaxChecks(TaxChecks);
  task->SetBillingChecks(BillingChecks);
  task->SetCheckForm(CheckForm);
  task->SetMiscCheckForm(MiscCheckForm);
  task->SetSkipCheckStubCheck(SkipCheckStubCheck);
  task->SetDestination(uint8_t(Destination));
  return task;
}

Ref<zb::IInterface> TReprintPayrollQueueTask::PrintJob() {
  // For rdtVMR the results were already offered to the mail room in SubTaskFinished, so nothing is
  // returned for printing.
  if (Destination == TrwReportDestination::rdtPrinter) return ReportResults;
  return nullptr;
}

AnsiString TReprintPayrollQueueTask::ReprintParamText() const {
  // ArrayOfConstToStr drops the separator ahead of the first value; the server expects a
  // blank ahead of every value.
  return ' ' +
         zb::ArrayOfConstToStr({PrNbr, PrintReports, PrintInvoices, CurrentTOA, PayrollChecks,
                                AgencyChecks, TaxChecks, BillingChecks, CheckForm, MiscCheckForm,
                                zb::DateToStr(CheckDate), SkipCheckStubCheck, false},
                               ' ');
}

void TReprintPayrollQueueTask::Run() {
  TDefReprintPayrollQueueTask::Run();
  // ClientID travels as an argument of its own, which is why the parameter text starts with PrNbr
  // instead.
  AddSubTask(TaskCaption, 3, ClientID, "ReprintPayroll", ReprintParamText(), nullptr, "", "", 0);
}

void TReprintPayrollQueueTask::SubTaskFinished(const Ref<IBasicQueueSubTask>& subTask) {
  TDefReprintPayrollQueueTask::SubTaskFinished(subTask);
  // A sub-task without results leaves ReportResults as it was, but its message is still read
  // below.
  if (const Ref<zb::IQxDualStream> results = subTask->GetResults()) {
    ReportResults = results;
    // ReportResults is passed by reference, and the mail room may put a stream with only the
    // undelivered results in its place.
    if (Destination == TrwReportDestination::rdtVMR && SubmitResultsToMailRoom(ReportResults))
      Notes->Add(kMailRoomSubmittedNote);
  }
  const AnsiString message = subTask->GetMessage();
  if (!message.empty()) {
    // The two tests exclude each other's letter: "W" adds only the warning, "E" adds only the
    // exception, and any other text, such as "EW", adds both. An empty message adds neither.
    if (message != "E") Warnings->Add("There were warnings");
    if (message != "W") Exceptions->Add("There were exceptions");
  }
}

}  // namespace qx
