/*
 * Carries the settings, input data and results of an ACH run in two forms: an interface object
 * that writes itself to and reads itself from a stream, and a queue component that stores itself
 * in blocks and does the run. CreateQueueTask goes from the component to the interface form,
 * taking the settings but no streams. Run packs the input data and a blank-separated parameter
 * text into one sub-task, and SubTaskFinished unpacks the answer into the component's result
 * streams. Each reader depends on taking values in exactly the order its writer put them.
 */
#include "tasks/types/sb_ach_task.h"

#include "classlib/component/published.h"
#include "classlib/util/text_utils.h"

namespace qx {

namespace {

// The text with every blank replaced by grave accent, tilde and vertical bar.
AnsiString SbACHEscapedText(const AnsiString& text) {
  // Blanks separate the values in SbACHParamText, so a blank inside a value would shift everything
  // after it: "AB 12" goes out as "AB`~|12".
  AnsiString out;
  for (char c : text) {
    if (c == ' ')
      out += "`~|";
    else
      out += c;
  }
  return out;
}

}  // namespace

// ---- TQxProcessSbACHTaskProxy

void TQxProcessSbACHTaskProxy::DoOnConstruction() {
  TqxCustomTaskProxy::DoOnConstruction();
  // Both stream methods dereference options_ unchecked, so it has to exist before either runs. The
  // result streams stay null until a read fills them.
  options_ = zb::Construct<TqxACHOptions>();
  achData_ = zb::TMemStream::Create();
}

std::span<const TaskField<TQxProcessSbACHTaskProxy>> TQxProcessSbACHTaskProxy::Fields() {
  using P = TQxProcessSbACHTaskProxy;
  // Table order is stream order, for writing and reading alike. Moving, adding or removing an
  // entry changes the stored form. The dates are held as plain doubles, hence the kDateTime mark.
  static const TaskField<P> kFields[] = {
      {"ReversalACH", &P::reversalACH_},
      {"DtFrom", &P::dtFrom_, kDateTime},
      {"DtTo", &P::dtTo_, kDateTime},
      {"StatusFromIndex", &P::statusFromIndex_},
      {"StatusToIndex", &P::statusToIndex_},
      {"BlockNegativeChecks", &P::blockNegativeChecks_},
      {"BlockTrustImpound", &P::blockTrustImpound_},
      {"BlockTaxImpound", &P::blockTaxImpound_},
      {"BlockBillingImpound", &P::blockBillingImpound_},
      {"BlockCompanyDD", &P::blockCompanyDD_},
      {"IncludeOffsets", &P::includeOffsets_},
      {"SbBankAccountsNbr", &P::sbBankAccountsNbr_},
      {"Combine", &P::combine_},
      {"Threshold", &P::threshold_},
      {"UseSBEIN", &P::useSBEIN_},
      {"VRQ", &P::vrq_},
      {"Preprocess", &P::preprocess_},
  };
  return kFields;
}

std::span<const TaskField<TQxProcessSbACHTaskProxy>> TQxProcessSbACHTaskProxy::ResultFields() {
  using P = TQxProcessSbACHTaskProxy;
  static const TaskField<P> kResults[] = {
      {"AchFile", &P::achFile_},
      {"AchRegularReport", &P::achRegularReport_},
      {"AchDetailedReport", &P::achDetailedReport_},
      {"AchSave", &P::achSave_},
  };
  return kResults;
}

void TQxProcessSbACHTaskProxy::WriteSelfToStream(zb::IQxDualStream& stream) {
  TqxCustomTaskProxy::WriteSelfToStream(stream);
  // The input data goes ahead of the options, and ReadSelfFromStream has to mirror this sequence.
  stream.WriteStream(achData_);
  options_->WriteToStream(stream);
  WriteTaskFields(*this, Fields(), stream);
  WriteTaskFields(*this, ResultFields(), stream);
}

void TQxProcessSbACHTaskProxy::ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) {
  TqxCustomTaskProxy::ReadSelfFromStream(stream, revision);
  // Length 0 gives an empty stream here, whereas the result streams come back null. The revision
  // reaches just the base class; the fields below are read the same way whatever its value.
  achData_ = ReadNestedTaskStream(stream, false);
  options_->ReadFromStream(stream);
  ReadTaskFields(*this, Fields(), stream);
  ReadTaskFields(*this, ResultFields(), stream);
}

// ---- TProcessSBACHQueueTask

ZB_PUBLISHED(TProcessSBACHQueueTask, TDefACHQueueTask)

void TProcessSBACHQueueTask::DoOnConstruction() {
  TDefACHQueueTask::DoOnConstruction();
  // ReadParams2 and SubTaskFinished read into these objects without creating them, so they must
  // exist from construction on.
  AchFile = zb::TMemStream::Create();
  AchRegularReport = zb::TMemStream::Create();
  AchDetailedReport = zb::TMemStream::Create();
  AchSave = zb::TMemStream::Create();
}

Ref<IqxTask> TProcessSBACHQueueTask::CreateQueueTask() {
  Ref<IqxProcessSbACHTask> task = NewQueueTaskAs<IqxProcessSbACHTask>(kProcessSbACHTaskType);
  // The interface has no setter for the options, so their values are copied into the object the
  // new task already owns.
  ACHOptions->CopyToInterface(*task->GetACHOptions());
  task->SetReversalACH(ReversalACH);
  task->SetDtFrom(dtFrom);
  task->SetDtTo(dtTo);
  task->SetStatusFromIndex(StatusFromIndex);
  task->SetStatusToIndex(StatusToIndex);
  task->SetBlockNegativeChecks(BlockNegativeChecks);
  task->SetBlockTrustImpound(BlockTrustImpound);
  task->SetBlockTaxImpound(BlockTaxImpound);
  task->SetBlockBillingImpound(BlockBillingImpound);
  task->SetBlockCompanyDD(BlockCompanyDD);
  task->SetIncludeOffsets(IncludeOffsets);
  task->SetSbBankAccountsNbr(iSB_BANK_ACCOUNTS_NBR);
  task->SetCombine(Combine);
  // Passed on unconverted, in units of 1/10000: 12.50 is 125000.
  task->SetThreshold(fThreshold);
  task->SetUseSBEIN(bUseSBEIN);
  task->SetVRQ(bVRQ);
  task->SetPreprocess(bPreprocess);
  return task;
}

void TProcessSBACHQueueTask::ReadParams2(zb::TStream& block) {
  TDefACHQueueTask::ReadParams2(block);
  // The construction step above does not create this stream, and the loop needs a target to read
  // into. A task saved without input data therefore comes back with an empty stream.
  if (!ACHDataStream) ACHDataStream = zb::TMemStream::Create();
  // The list copies references, not streams, so the contents land in the members' own objects. The
  // order must match WriteParams2.
  for (const Ref<zb::IQxDualStream>& stream :
       {ACHDataStream, AchFile, AchRegularReport, AchDetailedReport, AchSave})
    ReadQueueTaskBlock(block, stream);
}

void TProcessSBACHQueueTask::WriteParams2(zb::TStream& block) {
  TDefACHQueueTask::WriteParams2(block);
  for (const Ref<zb::IQxDualStream>& stream :
       {ACHDataStream, AchFile, AchRegularReport, AchDetailedReport, AchSave})
    WriteQueueTaskBlock(block, stream);
}

AnsiString TProcessSBACHQueueTask::SbACHParamText() const {
  // Values are recognised by position alone, so their order is part of the contract with the
  // receiver. UseSBEIN and VRQ occur twice on purpose of position: once from the options, once
  // from the task's own fields. The Currency wrapper marks a scaled integer as an amount, so
  // 125000 is put out as 12.5.
  const TACHOptions& o = *ACHOptions;
  // A blank ahead of every value, the first one included (ArrayOfConstToStr drops that one).
  return ' ' + zb::ArrayOfConstToStr({o.BalanceBatches,
                                      o.BlockDebits,
                                      o.CombineTrans,
                                      o.UseSBEIN,
                                      o.VRQ,
                                      o.SunTrust,
                                      o.BlockSBCredit,
                                      o.FedReserve,
                                      o.Intercept,
                                      o.PayrollHeader,
                                      o.DescReversal,
                                      o.BankOne,
                                      o.EffectiveDate,
                                      zb::OpenArrayItem::Currency(o.CombineTreshold),
                                      SbACHEscapedText(o.CoId),
                                      SbACHEscapedText(o.SBEINOverride),
                                      SbACHEscapedText(o.Header),
                                      SbACHEscapedText(o.Footer),
                                      ReversalACH,
                                      zb::DateToStr(dtFrom),
                                      zb::DateToStr(dtTo),
                                      StatusFromIndex,
                                      StatusToIndex,
                                      BlockNegativeChecks,
                                      BlockTrustImpound,
                                      BlockTaxImpound,
                                      BlockBillingImpound,
                                      BlockCompanyDD,
                                      IncludeOffsets,
                                      iSB_BANK_ACCOUNTS_NBR,
                                      Combine,
                                      zb::OpenArrayItem::Currency(fThreshold),
                                      bUseSBEIN,
                                      bVRQ,
                                      bPreprocess},
                                     ' ');
}

void TProcessSBACHQueueTask::Run() {
  TDefACHQueueTask::Run();
  Ref<zb::IQxDualStream> data = zb::TMemStream::Create();
  data->WriteStream(ACHDataStream);
  // Writing left the position at the end; the receiver has to start at the nested stream's length.
  data->SetPosition(0);
  AddSubTask(TaskCaption, 3, 0, "ProcessSBACH", SbACHParamText(), data, "", "", 0);
}

void TProcessSBACHQueueTask::SubTaskFinished(const Ref<IBasicQueueSubTask>& subTask) {
  TDefACHQueueTask::SubTaskFinished(subTask);
  const Ref<zb::IQxDualStream> results = subTask->GetResults();
  // Without a result stream the four members keep their contents and no exception line is added
  // here.
  if (!results) return;
  results->SetPosition(0);
  // The status comes first and must be consumed even on success, to bring the position to the
  // nested streams.
  const AnsiString status = results->ReadString();
  if (status != "no errors") Exceptions->Add(status);
  // Reached after an error status too, so a failing sub-task's answer is also expected to hold
  // four streams, in this order.
  for (const Ref<zb::IQxDualStream>& stream :
       {AchFile, AchRegularReport, AchDetailedReport, AchSave})
    results->ReadStream(stream, false);
}

}  // namespace qx
