/*
 * Carries two payroll tasks in two forms: components that hold the settings as plain fields, and
 * proxies that write and read themselves on a stream. CreateQueueTask asks for a new task by its
 * type name and copies the component's settings into it through the task's interface. A proxy
 * streams its base part, then its own fields, then the extra values, and reads them back in that
 * same order, so both sides must change together.
 */
#include "tasks/types/process_payrolls_task.h"

#include "classlib/component/published.h"

namespace qx {

// ---- TQxProcessPayrollTaskProxy

void TQxProcessPayrollTaskProxy::DoOnConstruction() {
  TQxPrintableTaskProxy::DoOnConstruction();
  // Writing and reading both use this list without a null check, so it must exist before either
  // runs.
  extraValues_ = zb::Construct<zb::TzbListOfValues>();
}

std::span<const TaskField<TQxProcessPayrollTaskProxy>> TQxProcessPayrollTaskProxy::Fields() {
  using P = TQxProcessPayrollTaskProxy;
  // Row order is stream order, so moving or inserting a row changes the layout that earlier
  // written tasks have.
  static const TaskField<P> kFields[] = {
      {"AllPayrolls", &P::allPayrolls_}, {"PayrollAge", &P::payrollAge_}, {"PrList", &P::prList_},
      {"PrintChecks", &P::printChecks_}, {"PRMessage", &P::prMessage_},   {"CoList", &P::coList_},
  };
  return kFields;
}

void TQxProcessPayrollTaskProxy::WriteSelfToStream(zb::IQxDualStream& stream) {
  TQxPrintableTaskProxy::WriteSelfToStream(stream);
  WriteTaskFields(*this, Fields(), stream);
  extraValues_->WriteToStream(stream);
}

void TQxProcessPayrollTaskProxy::ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) {
  TQxPrintableTaskProxy::ReadSelfFromStream(stream, revision);
  // The revision goes to the base part alone; the own fields are read the same way whatever its
  // value.
  ReadTaskFields(*this, Fields(), stream);
  extraValues_->ReadFromStream(stream);
}

// ---- TQxPreprocessPayrollTaskProxy

void TQxPreprocessPayrollTaskProxy::DoOnConstruction() {
  TqxCustomTaskProxy::DoOnConstruction();
  extraValues_ = zb::Construct<zb::TzbListOfValues>();
}

void TQxPreprocessPayrollTaskProxy::WriteSelfToStream(zb::IQxDualStream& stream) {
  TqxCustomTaskProxy::WriteSelfToStream(stream);
  stream.WriteString(prList_);
  stream.WriteString(prMessage_);
  extraValues_->WriteToStream(stream);
}

void TQxPreprocessPayrollTaskProxy::ReadSelfFromStream(zb::IQxDualStream& stream,
                                                       uint8_t revision) {
  TqxCustomTaskProxy::ReadSelfFromStream(stream, revision);
  // Both values are strings, so swapping these two reads would raise no error and just exchange
  // list and message.
  prList_ = stream.ReadString();
  prMessage_ = stream.ReadString();
  extraValues_->ReadFromStream(stream);
}

// ---- TProcessPayrollsQueueTask

ZB_PUBLISHED(TProcessPayrollsQueueTask, TDefProcessPayrollsQueueTask)

void TProcessPayrollsQueueTask::DoOnConstruction() {
  TDefProcessPayrollsQueueTask::DoOnConstruction();
  PrintChecks = true;
  Destination = TrwReportDestination::rdtPreview;
  PrintStream = zb::TMemStream::Create();
}

Ref<IqxTask> TProcessPayrollsQueueTask::CreateQueueTask() {
  Ref<IqxProcessPayrollTask> task = NewQueueTaskAs<IqxProcessPayrollTask>(kProcessPayrollsTaskType);
  task->SetDestination(uint8_t(Destination));
  task->SetAllPayrolls(bAllPayrolls);
  task->SetPayrollAge(PayrollAge);
  task->SetPrList(PrList);
  task->SetPrintChecks(PrintChecks);
  task->SetPRMessage(PRMessage);
  task->SetCoList(CoList);
  return task;
}

Ref<zb::IInterface> TProcessPayrollsQueueTask::PrintJob() {
  // A new component starts with rdtPreview, so this passes to the base until Destination is set to
  // rdtPrinter.
  if (Destination == TrwReportDestination::rdtPrinter) return PrintStream;
  return TDefProcessPayrollsQueueTask::PrintJob();
}

// ---- TPreprocessPayrollsQueueTask

ZB_PUBLISHED(TPreprocessPayrollsQueueTask, TDefPreprocessPayrollsQueueTask)

Ref<IqxTask> TPreprocessPayrollsQueueTask::CreateQueueTask() {
  Ref<IqxPreprocessPayrollTask> task =
      NewQueueTaskAs<IqxPreprocessPayrollTask>(kPreprocessPayrollsTaskType);
  task->SetPrList(PrList);
  task->SetPRMessage(PRMessage);
  return task;
}

}  // namespace qx
