#include "tasks/types/tax_payments_task.h"

#include <algorithm>

#include "classlib/component/published.h"
#include "data/access/time_source.h"
#include "framework/values/report_results.h"
#include "tasks/types/task_fields.h"

namespace qx {

namespace {

// The order of the result streams R1..R8 (as indexes 0..7) in "Params2".
constexpr int kPayTaxesParams2Order[8] = {0, 5, 6, 1, 2, 7, 3, 4};

std::unique_ptr<TTaxPaymentParams> ReadPayTaxesParams(const Ref<zb::IQxDualStream>& stream) {
  stream->SetPosition(0);
  std::unique_ptr<TTaxPaymentParams> params = TTaxPaymentParams::CreateFromStream(*stream);
  stream->SetPosition(0);
  return params;
}

}  // namespace

// ---- TqxProcessTaxPaymentsTaskProxy

void TqxProcessTaxPaymentsTaskProxy::DoOnConstruction() {
  TqxCustomTaskProxy::DoOnConstruction();
  params_ = zb::Construct<TqxTaxPaymentsTaskParams>();
}

void TqxProcessTaxPaymentsTaskProxy::WriteSelfToStream(zb::IQxDualStream& stream) {
  TqxCustomTaskProxy::WriteSelfToStream(stream);
  params_->WriteToStream(stream);
  stream.WriteBoolean(forceChecks_);
  stream.WriteString(eftpReference_);
  for (const Ref<zb::IQxDualStream>& result : results_) stream.WriteStream(result);
}

void TqxProcessTaxPaymentsTaskProxy::ReadSelfFromStream(zb::IQxDualStream& stream,
                                                        uint8_t revision) {
  TqxCustomTaskProxy::ReadSelfFromStream(stream, revision);
  params_->ReadFromStream(stream);
  forceChecks_ = stream.ReadBoolean();
  eftpReference_ = stream.ReadString();
  for (Ref<zb::IQxDualStream>& result : results_) result = ReadNestedTaskStream(stream, false);
}

// ---- TPayTaxesTaskFilterItem

using TPayTaxesItem = TPayTaxesTaskFilterItem;
ZB_PUBLISHED(TPayTaxesTaskFilterItem, zb::TCollectionItem,
             zb::Published("ClNbr", &TPayTaxesItem::ClNbr),
             zb::Published("CustomClientNumber", &TPayTaxesItem::CustomClientNumber),
             zb::Published("FedTaxLiabilityList", &TPayTaxesItem::FedTaxLiabilityList),
             zb::Published("StateTaxLiabilityList", &TPayTaxesItem::StateTaxLiabilityList),
             zb::Published("SUITaxLiabilityList", &TPayTaxesItem::SUITaxLiabilityList),
             zb::Published("LocalTaxLiabilityList", &TPayTaxesItem::LocalTaxLiabilityList))

void TPayTaxesTaskFilterItem::DefineProperties(zb::TFiler& filer) {
  zb::TCollectionItem::DefineProperties(filer);
  filer.DefineBinaryProperty(
      "Params",
      [this](zb::TStream& block) {
        if (zb::StreamReadByte(block) == 0) {
          PaymentParams = nullptr;
          return;
        }
        Ref<zb::IQxDualStream> params = zb::TMemStream::Create();
        ReadQueueTaskBlock(block, params);
        PaymentParams = params;
      },
      [this](zb::TStream& block) {
        zb::StreamWriteByte(block, PaymentParams ? 1 : 0);
        if (PaymentParams) WriteQueueTaskBlock(block, PaymentParams);
      },
      true);
  filer.DefineBinaryProperty(
      "Finalized",
      [this](zb::TStream& block) {
        for (int32_t& length : FinalizedLengths)
          length = std::max(zb::StreamReadInteger(block), int32_t(0));
        Finalized = true;
      },
      [this](zb::TStream& block) {
        for (int32_t length : FinalizedLengths) zb::StreamWriteInteger(block, length);
      },
      Finalized);
}

void TPayTaxesTaskFilterItem::Assign(const zb::TPersistent* source) {
  auto* other = dynamic_cast<const TPayTaxesItem*>(source);
  if (!other) {
    zb::TCollectionItem::Assign(source);
    return;
  }
  ClNbr = other->ClNbr;
  CustomClientNumber = other->CustomClientNumber;
  FedTaxLiabilityList = other->FedTaxLiabilityList;
  StateTaxLiabilityList = other->StateTaxLiabilityList;
  SUITaxLiabilityList = other->SUITaxLiabilityList;
  LocalTaxLiabilityList = other->LocalTaxLiabilityList;
  PaymentParams = other->PaymentParams ? other->PaymentParams->Clone() : nullptr;
  if (PaymentParams) PaymentParams->SetPosition(0);
}

ZB_PUBLISHED(TPayTaxesTaskFilterCollection, zb::TCollection)

// ---- TPayTaxesQueueTask

using TPayTaxesTask = TPayTaxesQueueTask;
ZB_PUBLISHED(TPayTaxesQueueTask, TParallelQueueTask,
             zb::Published("DaysToStayInQueue", &TPayTaxesTask::DaysToStayInQueue).Default(10),
             zb::Published("Filter", &TPayTaxesTask::Filter),
             zb::Published("ForceChecks", &TPayTaxesTask::ForceChecks),
             zb::Published("EftpReference", &TPayTaxesTask::EftpReference),
             zb::Published("DateTimeStarted", &TPayTaxesTask::DateTimeStarted).AsDateTime())

void TPayTaxesQueueTask::DoOnConstruction() {
  TParallelQueueTask::DoOnConstruction();
  DaysToStayInQueue = 10;
  Filter = zb::Construct<TPayTaxesTaskFilterCollection>();
  for (Ref<zb::IQxDualStream>& result : Results) result = zb::TMemStream::Create();
}

Ref<IqxTask> TPayTaxesQueueTask::CreateQueueTask() {
  Ref<IqxProcessTaxPaymentsTask> task =
      NewQueueTaskAs<IqxProcessTaxPaymentsTask>(kProcessTaxPaymentsTaskType);
  for (int32_t i = 0; i < Filter->Count(); ++i) {
    const TPayTaxesTaskFilterItem& from = *Filter->GetItem(i);
    Ref<IqxTaxPaymentsTaskParam> param = task->GetParams()->AddParam();
    param->SetClNbr(from.ClNbr);
    param->SetCustomClientNumber(from.CustomClientNumber);
    param->SetFedTaxLiabilityList(from.FedTaxLiabilityList);
    param->SetStateTaxLiabilityList(from.StateTaxLiabilityList);
    param->SetSUITaxLiabilityList(from.SUITaxLiabilityList);
    param->SetLocalTaxLiabilityList(from.LocalTaxLiabilityList);
  }
  task->SetForceChecks(ForceChecks);
  task->SetEftpReference(EftpReference);
  return task;
}

void TPayTaxesQueueTask::ReadParams(zb::TStream& block) {
  for (int k = 0; k < 4; ++k) ReadQueueTaskBlock(block, Results[kPayTaxesParams2Order[k]]);
  if (block.Remaining() > 0) ReadQueueTaskBlock(block, Results[7]);
}

void TPayTaxesQueueTask::ReadParams2(zb::TStream& block) {
  for (int index : kPayTaxesParams2Order) ReadQueueTaskBlock(block, Results[index]);
}

void TPayTaxesQueueTask::WriteParams2(zb::TStream& block) {
  for (int index : kPayTaxesParams2Order) WriteQueueTaskBlock(block, Results[index]);
}

void TPayTaxesQueueTask::Run() {
  if (DateTimeStarted == 0) DateTimeStarted = ServerNow();
  // Paying files are made once, however often the task runs.
  TakeStoredResultsAsFinalized();
  for (int32_t i = 0; i < Filter->Count(); ++i) {
    TPayTaxesTaskFilterItem& item = *Filter->GetItem(i);
    if (item.PaymentParams) {
      std::unique_ptr<TTaxPaymentParams> params = ReadPayTaxesParams(item.PaymentParams);
      if (!params->PrintText.empty() && !zb::StreamHasData(params->PrintResults))
        AddPrintSubTask(item, params->PrintText);
    } else {
      Ref<zb::IQxDualStream> request = zb::TMemStream::Create();
      request->WriteString(item.FedTaxLiabilityList);
      request->WriteString(item.StateTaxLiabilityList);
      request->WriteString(item.SUITaxLiabilityList);
      request->WriteString(item.LocalTaxLiabilityList);
      request->WriteBoolean(ForceChecks);
      request->WriteString(EftpReference);
      request->SetPosition(0);
      item.PaySubTask = AddSubTask("Client " + item.CustomClientNumber, 4, item.ClNbr, "PayTaxes",
                                   "", request, item.CustomClientNumber, "", 0);
    }
  }
  if (Filter->Count() > 0 && SubTasksRunning() == 0) Finalize();
}

void TPayTaxesQueueTask::AddPrintSubTask(TPayTaxesTaskFilterItem& item,
                                         const AnsiString& printText) {
  item.PrintSubTask = AddSubTask("Printing client " + item.CustomClientNumber, 4, item.ClNbr,
                                 "PrintChecksAndCouponsForTaxes", printText, nullptr,
                                 item.CustomClientNumber, "", 0);
}

void TPayTaxesQueueTask::Finalize() {
  Ref<zb::IQxDualStream> request = zb::TMemStream::Create();
  request->WriteString(EftpReference);
  std::vector<int32_t> covered;
  for (int32_t i = 0; i < Filter->Count(); ++i) {
    const TPayTaxesTaskFilterItem& item = *Filter->GetItem(i);
    if (!item.PaymentParams || item.Finalized) continue;
    request->WriteString(item.CustomClientNumber);
    request->WriteStream(item.PaymentParams);
    covered.push_back(i);
  }
  // The EFTP reference alone finalizes nothing.
  if (covered.empty()) return;
  request->SetPosition(0);
  finalizingItems_ = std::move(covered);
  FinalizingSubTask = AddSubTask("Finalizing", 4, 0, "FinalizeTaxPayments", "", request, "", "", 0);
}

bool TPayTaxesQueueTask::FinalizeResultsStored() const {
  for (const Ref<zb::IQxDualStream>& result : Results)
    if (result->Size() > 0) return true;
  return false;
}

void TPayTaxesQueueTask::TakeStoredResultsAsFinalized() {
  if (!FinalizeResultsStored()) return;
  for (int32_t i = 0; i < Filter->Count(); ++i)
    if (Filter->GetItem(i)->Finalized) return;
  bool first = true;
  for (int32_t i = 0; i < Filter->Count(); ++i) {
    TPayTaxesTaskFilterItem& item = *Filter->GetItem(i);
    if (!item.PaymentParams) continue;
    item.Finalized = true;
    for (size_t k = 0; k < Results.size(); ++k)
      item.FinalizedLengths[k] = first ? int32_t(Results[k]->Size()) : 0;
    first = false;
  }
}

void TPayTaxesQueueTask::StoreFinalizeResults(zb::IQxDualStream& results) {
  std::array<Ref<zb::IQxDualStream>, 8> returned;
  results.SetPosition(0);
  for (Ref<zb::IQxDualStream>& part : returned) {
    part = zb::TMemStream::Create();
    results.ReadStream(part, false);
  }
  std::vector<TPayTaxesTaskFilterItem*> covered;
  for (int32_t index : finalizingItems_)
    if (index < Filter->Count()) covered.push_back(Filter->GetItem(index));
  // The first client covered holds the part; the parts of the finalized clients before it
  // come first (with none covered, the part goes last).
  const int32_t owner = finalizingItems_.empty() ? Filter->Count() : finalizingItems_.front();
  for (size_t k = 0; k < Results.size(); ++k) {
    int64_t offset = 0;
    for (int32_t i = 0; i < owner && i < Filter->Count(); ++i)
      if (const TPayTaxesTaskFilterItem& item = *Filter->GetItem(i); item.Finalized)
        offset += item.FinalizedLengths[k];
    AnsiString merged = Results[k]->GetAsString();
    if (covered.empty()) offset = int64_t(merged.size());
    offset = std::min<int64_t>(offset, int64_t(merged.size()));
    const AnsiString part = returned[k]->GetAsString();
    merged.insert(size_t(offset), part);
    Results[k]->SetAsString(merged);
    Results[k]->SetPosition(0);
    for (TPayTaxesTaskFilterItem* item : covered)
      item->FinalizedLengths[k] = item == covered.front() ? int32_t(part.size()) : 0;
  }
  for (TPayTaxesTaskFilterItem* item : covered) item->Finalized = true;
}

void TPayTaxesQueueTask::SubTaskFinished(const Ref<IBasicQueueSubTask>& subTask) {
  TParallelQueueTask::SubTaskFinished(subTask);
  const int32_t number = subTask->GetNumber();
  const Ref<zb::IQxDualStream> results = subTask->GetResults();
  if (FinalizingSubTask && *FinalizingSubTask == number) {
    if (subTask->GetIgnoreResults() || !results) return;
    StoreFinalizeResults(*results);
    return;
  }
  if (!subTask->GetIgnoreResults()) {
    for (int32_t i = 0; i < Filter->Count(); ++i) {
      TPayTaxesTaskFilterItem& item = *Filter->GetItem(i);
      if (item.PaySubTask == number) {
        item.PaymentParams = results;
        if (results) {
          std::unique_ptr<TTaxPaymentParams> params = ReadPayTaxesParams(results);
          for (int32_t w = 0; w < params->Warnings->GetCount(); ++w)
            Warnings->Add(params->Warnings->Get(w));
          if (!params->PrintText.empty()) AddPrintSubTask(item, params->PrintText);
        }
        ParamsStored(1);
        break;
      }
      if (item.PrintSubTask == number) {
        zb::ZbAssert(item.PaymentParams != nullptr && results != nullptr);
        std::unique_ptr<TTaxPaymentParams> params = ReadPayTaxesParams(item.PaymentParams);
        Ref<TrwReportResults> reports = zb::Construct<TrwReportResults>();
        results->SetPosition(0);
        reports->LoadFromStream(results);
        zb::CopyStream(results, params->PrintResults);
        for (int32_t r = 0; r < reports->Count(); ++r) {
          const TrwReportResult& report = *reports->GetItem(r);
          if (!report.ErrorMessage.empty())
            Warnings->Add(report.ReportName + " failed with message: " + report.ErrorMessage);
        }
        item.PaymentParams = params->SaveToStream();
        ParamsStored(1);
        break;
      }
    }
  }
  if (SubTasksRunning() == 0) Finalize();
}

}  // namespace qx
