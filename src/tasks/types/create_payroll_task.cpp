/*
 * Moves the values of a payroll-creation task in two ways. The proxy streams them through one
 * field table used for both writing and reading, after the common task part. The component form
 * copies its own values into a new task through the interface's setters. A value missing from the
 * table would not travel, and one missing from CreateQueueTask would stay at the task's default.
 */
#include "tasks/types/create_payroll_task.h"

#include "classlib/component/published.h"

namespace qx {

std::span<const TaskField<TQxCreatePayrollTaskProxy>> TQxCreatePayrollTaskProxy::Fields() {
  using P = TQxCreatePayrollTaskProxy;
  // The row order is the stream order, so moving or inserting a row changes the stored form. The
  // table sits inside a member function because it names private members. kDateTime marks the
  // doubles that are dates, and kOrdinalAsInteger the bytes that hold an enumeration's ordinal.
  static const TaskField<P> kFields[] = {
      {"AutoCommit", &P::autoCommit_},
      {"TcAutoImportJobCodes", &P::tcAutoImportJobCodes_},
      {"BatchFreq", &P::batchFreq_},
      {"Block401K", &P::block401K_},
      {"BlockACH", &P::blockACH_},
      {"BlockAgencies", &P::blockAgencies_},
      {"BlockBilling", &P::blockBilling_},
      {"BlockChecks", &P::blockChecks_},
      {"BlockTaxDeposits", &P::blockTaxDeposits_},
      {"BlockTimeOff", &P::blockTimeOff_},
      {"CheckComments", &P::checkComments_},
      {"CheckDate", &P::checkDate_, kDateTime},
      {"CheckDateReplace", &P::checkDateReplace_},
      {"CheckFreq", &P::checkFreq_},
      {"CLNbr", &P::cLNbr_},
      {"CONbr", &P::cONbr_},
      {"EEList", &P::eEList_},
      {"LoadDefaults", &P::loadDefaults_},
      {"PayHours", &P::payHours_},
      {"PaySalary", &P::paySalary_},
      {"PeriodBeginDate", &P::periodBeginDate_, kDateTime},
      {"PeriodEndDate", &P::periodEndDate_, kDateTime},
      {"PRFilterNbr", &P::pRFilterNbr_},
      {"PrList", &P::prList_},
      {"PRTemplateNbr", &P::pRTemplateNbr_},
      {"SalaryOrHourly", &P::salaryOrHourly_},
      {"TcDBDTOption", &P::tcDBDTOption_, kOrdinalAsInteger},
      {"TcFileFormat", &P::tcFileFormat_, kOrdinalAsInteger},
      {"TcFourDigitYear", &P::tcFourDigitYear_},
      {"TcImportSource", &P::tcImportSource_},
      {"TcImportSourceFile", &P::tcImportSourceFile_},
      {"TcLookupOption", &P::tcLookupOption_, kOrdinalAsInteger},
      {"TcUseEmployeePayRates", &P::tcUseEmployeePayRates_},
  };
  // The span refers to the static array, so it stays valid after the return.
  return kFields;
}

void TQxCreatePayrollTaskProxy::WriteSelfToStream(zb::IQxDualStream& stream) {
  TqxCustomTaskProxy::WriteSelfToStream(stream);
  WriteTaskFields(*this, Fields(), stream);
}

void TQxCreatePayrollTaskProxy::ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) {
  TqxCustomTaskProxy::ReadSelfFromStream(stream, revision);
  // Reached only once the common part has been accepted: data of another task type raises in the
  // call above and leaves these fields as they were.
  ReadTaskFields(*this, Fields(), stream);
}

ZB_PUBLISHED(TCreatePayrollsQueueTask, TDefCreatePayrollsQueueTask)

Ref<IqxTask> TCreatePayrollsQueueTask::CreateQueueTask() {
  // The task is requested as this interface because the setters used below are not part of
  // IqxTask.
  Ref<IqxCreatePayrollTask> task = NewQueueTaskAs<IqxCreatePayrollTask>(kCreatePayrollTaskType);
  task->SetAutoCommit(AutoCommit);
  task->SetTcAutoImportJobCodes(TcAutoImportJobCodes);
  task->SetBatchFreq(BatchFreq);
  task->SetBlock401K(Block401K);
  task->SetBlockACH(BlockACH);
  task->SetBlockAgencies(BlockAgencies);
  task->SetBlockBilling(BlockBilling);
  task->SetBlockChecks(BlockChecks);
  task->SetBlockTaxDeposits(BlockTaxDeposits);
  task->SetBlockTimeOff(BlockTimeOff);
  task->SetCheckComments(CheckComments);
  task->SetCheckDate(CheckDate);
  task->SetCheckDateReplace(CheckDateReplace);
  task->SetCheckFreq(CheckFreq);
  task->SetCLNbr(CLNbr);
  task->SetCONbr(CONbr);
  task->SetEEList(EEList);
  task->SetLoadDefaults(LoadDefaults);
  task->SetPayHours(PayHours);
  task->SetPaySalary(PaySalary);
  task->SetPeriodBeginDate(PeriodBeginDate);
  task->SetPeriodEndDate(PeriodEndDate);
  task->SetPRFilterNbr(PRFilterNbr);
  task->SetPrList(PrList);
  task->SetPRTemplateNbr(PRTemplateNbr);
  task->SetSalaryOrHourly(SalaryOrHourly);
  task->SetTcDBDTOption(TcDBDTOption);
  task->SetTcFileFormat(TcFileFormat);
  task->SetTcFourDigitYear(TcFourDigitYear);
  task->SetTcImportSource(TcImportSource);
  task->SetTcImportSourceFile(TcImportSourceFile);
  task->SetTcLookupOption(TcLookupOption);
  task->SetTcUseEmployeePayRates(TcUseEmployeePayRates);
  // Returned as the plain IqxTask, the form in which TqxTaskQueueProxy::AddTask takes it.
  return task;
}

}  // namespace qx
