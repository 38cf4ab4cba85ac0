/*
 * Carries the two quarter-end tasks in component form, with published properties, and in proxy
 * form, which streams itself. CreateQueueTask makes a task by its type name and fills it through
 * its interface; of the two conversions, the preprocess one also copies filter items. The proxies
 * write the printable part, the table-driven fields, the filter and the results, and read them in
 * that order. Filters exist from construction on, while a proxy's results stay null until a read
 * supplies them.
 */
#include "tasks/types/quarter_end_tasks.h"

#include "classlib/component/published.h"
#include "classlib/component/stream_values.h"

namespace qx {

// Names pair with enumerators by position: tsAll is 0, tsTax 1, tsNonTax 2. The proxy keeps the
// ordinal as a byte, so reordering would change the meaning of stored tasks.
ZB_DEFINE_ENUM_INFO(TTaxServiceFilterType, "tsAll", "tsTax", "tsNonTax")

// ---- TQxPreprocessQuarterEndTaskProxy

void TQxPreprocessQuarterEndTaskProxy::DoOnConstruction() {
  TQxPrintableTaskProxy::DoOnConstruction();
  // Needed before any use: reading dereferences filter_, and the conversion adds items through
  // GetFilter. results_ is left null on purpose of the format, which allows for none.
  filter_ = zb::Construct<TqxPreprocessQuarterEndTaskFilter>();
}

std::span<const TaskField<TQxPreprocessQuarterEndTaskProxy>>
TQxPreprocessQuarterEndTaskProxy::Fields() {
  using P = TQxPreprocessQuarterEndTaskProxy;
  // The row order is the stream order. The two dates are plain doubles in the class, so kDateTime
  // is what marks them as dates; the two limits are integers holding the amount times 10000.
  static const TaskField<P> kFields[] = {
      {"BegDate", &P::begDate_, kDateTime},
      {"EndDate", &P::endDate_, kDateTime},
      {"QecProduceReports", &P::qecProduceReports_},
      {"QecAdjustmentLimit", &P::qecAdjustmentLimit_},
      {"TaxAdjustmentLimit", &P::taxAdjustmentLimit_},
      {"TaxServiceFilter", &P::taxServiceFilter_},
  };
  return kFields;
}

void TQxPreprocessQuarterEndTaskProxy::WriteSelfToStream(zb::IQxDualStream& stream) {
  TQxPrintableTaskProxy::WriteSelfToStream(stream);
  WriteTaskFields(*this, Fields(), stream);
  WriteNestedObject(stream, filter_);
  // May be null here, since nothing but a read sets it; the slot is still written so that the
  // reader finds it after the filter.
  WriteNestedObject(stream, results_);
}

void TQxPreprocessQuarterEndTaskProxy::ReadSelfFromStream(zb::IQxDualStream& stream,
                                                          uint8_t revision) {
  TQxPrintableTaskProxy::ReadSelfFromStream(stream, revision);
  ReadTaskFields(*this, Fields(), stream);
  // The filter is read into the existing object, so references handed out by GetFilter keep seeing
  // the task's filter. The results are replaced instead: a reference taken earlier from GetResults
  // still holds the old object.
  ReadNestedObjectInto(stream, *filter_);
  results_ = ReadNestedObject<TqxPreprocessQuarterEndTaskResult>(stream);
}

// ---- TqxQECTaskProxy

void TqxQECTaskProxy::DoOnConstruction() {
  TQxPrintableTaskProxy::DoOnConstruction();
  filter_ = zb::Construct<TqxQECTaskFilter>();
}

std::span<const TaskField<TqxQECTaskProxy>> TqxQECTaskProxy::Fields() {
  using P = TqxQECTaskProxy;
  // QTREndDate and MinTax are both doubles; only the first carries kDateTime, because the second
  // is a number and not a date. Keep the rows in stream order.
  static const TaskField<P> kFields[] = {
      {"ClNbr", &P::clNbr_},
      {"CoNbr", &P::coNbr_},
      {"QTREndDate", &P::qtrEndDate_, kDateTime},
      {"MinTax", &P::minTax_},
      {"CleanupAction", &P::cleanupAction_},
      {"EECustomNbr", &P::eeCustomNbr_},
      {"ForceCleanup", &P::forceCleanup_},
      {"PrintReports", &P::printReports_},
      {"CurrentQuarterOnly", &P::currentQuarterOnly_},
      {"ExtraOptions", &P::extraOptions_},
  };
  return kFields;
}

void TqxQECTaskProxy::WriteSelfToStream(zb::IQxDualStream& stream) {
  TQxPrintableTaskProxy::WriteSelfToStream(stream);
  WriteTaskFields(*this, Fields(), stream);
  WriteNestedObject(stream, filter_);
  WriteNestedObject(stream, results_);
}

void TqxQECTaskProxy::ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) {
  TQxPrintableTaskProxy::ReadSelfFromStream(stream, revision);
  ReadTaskFields(*this, Fields(), stream);
  // Relies on the filter made in DoOnConstruction, and must follow the table fields and precede
  // the results, as in the write.
  ReadNestedObjectInto(stream, *filter_);
  results_ = ReadNestedObject<TqxQECTaskResult>(stream);
}

// ---- component items and collections

using TPreQEFilterItem = TPreProcessForQuarterTaskFilterItem;
ZB_PUBLISHED(TPreProcessForQuarterTaskFilterItem, zb::TCollectionItem,
             zb::Published("ClNbr", &TPreQEFilterItem::ClNbr),
             zb::Published("CoNbr", &TPreQEFilterItem::CoNbr),
             zb::Published("Consolidation", &TPreQEFilterItem::Consolidation),
             zb::Published("Caption", &TPreQEFilterItem::Caption))

void TPreProcessForQuarterTaskFilterItem::Assign(const zb::TPersistent* source) {
  auto* other = dynamic_cast<const TPreQEFilterItem*>(source);
  // The cast gives null both for a null source and for an object of another type; either case is
  // left to the base class.
  if (!other) {
    zb::TCollectionItem::Assign(source);
    return;
  }
  ClNbr = other->ClNbr;
  CoNbr = other->CoNbr;
  Consolidation = other->Consolidation;
  Caption = other->Caption;
}

ZB_PUBLISHED(TPreProcessForQuarterTaskFilterCollection, zb::TCollection)

using TPreQEResultItem = TPreProcessForQuarterTaskResultItem;
// TaxAdjReports is absent from this list because it is a stream, which DefineProperties handles by
// hand.
ZB_PUBLISHED(TPreProcessForQuarterTaskResultItem, zb::TCollectionItem,
             zb::Published("CoCustomNumber", &TPreQEResultItem::CoCustomNumber),
             zb::Published("CoName", &TPreQEResultItem::CoName),
             zb::Published("Consolidation", &TPreQEResultItem::Consolidation),
             zb::Published("TimeStampStarted", &TPreQEResultItem::TimeStampStarted).AsDateTime(),
             zb::Published("TimeStampFinished", &TPreQEResultItem::TimeStampFinished).AsDateTime(),
             zb::Published("ErrorMessage", &TPreQEResultItem::ErrorMessage))

void TPreProcessForQuarterTaskResultItem::Assign(const zb::TPersistent* source) {
  auto* other = dynamic_cast<const TPreQEResultItem*>(source);
  if (!other) {
    zb::TCollectionItem::Assign(source);
    return;
  }
  CoCustomNumber = other->CoCustomNumber;
  CoName = other->CoName;
  Consolidation = other->Consolidation;
  TimeStampStarted = other->TimeStampStarted;
  TimeStampFinished = other->TimeStampFinished;
  ErrorMessage = other->ErrorMessage;
  // Cloning keeps the items from sharing one stream object, where reading through one would move
  // the other's position. A source without reports clears any held here.
  TaxAdjReports = other->TaxAdjReports ? other->TaxAdjReports->Clone() : nullptr;
}

void TPreProcessForQuarterTaskResultItem::DefineProperties(zb::TFiler& filer) {
  zb::TCollectionItem::DefineProperties(filer);
  // The leading Boolean tells no reports from empty ones: a null stream is written as false alone,
  // a stream of 0 bytes as true followed by length 0. Reader and writer must agree on this, or
  // whatever follows is misread.
  filer.DefineProperty(
      "TaxAdjReports",
      [this](zb::TReader& reader) {
        if (reader.ReadBoolean())
          TaxAdjReports = zb::ReadStreamFromReader(reader, nullptr, true);
        else
          TaxAdjReports = nullptr;
      },
      [this](zb::TWriter& writer) {
        writer.WriteBoolean(TaxAdjReports != nullptr);
        if (TaxAdjReports) zb::WriteStreamToWriter(writer, TaxAdjReports);
      },
      true);
}

ZB_PUBLISHED(TPreProcessForQuarterTaskResultCollection, zb::TCollection)

// ---- TPreProcessForQuarterTask

using TPreQETask = TPreProcessForQuarterTask;
// AsCurrency marks the int64 limits as amounts times 10000, so a stored 25000 stands for 2.5 and
// not for a whole number.
ZB_PUBLISHED(
    TPreProcessForQuarterTask, TParallelQueueTask, zb::Published("Filtered", &TPreQETask::Filtered),
    zb::Published("Filter", &TPreQETask::Filter), zb::Published("Results", &TPreQETask::Results),
    zb::Published("BegDate", &TPreQETask::BegDate).AsDateTime(),
    zb::Published("EndDate", &TPreQETask::EndDate).AsDateTime(),
    zb::Published("TaxAdjustmentLimit", &TPreQETask::TaxAdjustmentLimit).AsCurrency().NoDefault(),
    zb::Published("QecAdjustmentLimit", &TPreQETask::QecAdjustmentLimit).AsCurrency().NoDefault(),
    zb::Published("QecProduceReports", &TPreQETask::QecProduceReports),
    zb::Published("TaxServiceFilter", &TPreQETask::TaxServiceFilter))

void TPreProcessForQuarterTask::DoOnConstruction() {
  TParallelQueueTask::DoOnConstruction();
  // CreateQueueTask calls Filter->Count() without a null check when Filtered is set, so the
  // collection has to be made here.
  Filter = zb::Construct<TPreProcessForQuarterTaskFilterCollection>();
  Results = zb::Construct<TPreProcessForQuarterTaskResultCollection>();
  // The value is scaled by 10000, hence 1000 / 10000 = 0.10. The proxy's own limit starts at 0, so
  // this default reaches a task only through the conversion below.
  QecAdjustmentLimit = 1000;  // 0.10
}

Ref<IqxTask> TPreProcessForQuarterTask::CreateQueueTask() {
  Ref<IqxPreprocessQuarterEndTask> task =
      NewQueueTaskAs<IqxPreprocessQuarterEndTask>(kPreprocessQuarterEndTaskType);
  // With Filtered false, items present in Filter are ignored and the new task's filter gets none
  // from here.
  if (Filtered) {
    for (int32_t i = 0; i < Filter->Count(); ++i) {
      const TPreProcessForQuarterTaskFilterItem& from = *Filter->GetItem(i);
      // GetFilter returns the task's own filter and not a copy, so each added item lands in the
      // task directly, in collection order.
      Ref<IqxPreprocessQuarterEndTaskFilterItem> item = task->GetFilter()->AddItem();
      item->SetClNbr(from.ClNbr);
      item->SetCoNbr(from.CoNbr);
      item->SetConsolidation(from.Consolidation);
      item->SetCaption(from.Caption);
    }
  }
  task->SetBegDate(BegDate);
  task->SetEndDate(EndDate);
  // Both sides hold the limits in the same scaled form, so 1000 passes over as 1000 and still
  // means 0.10; converting here would scale twice.
  task->SetTaxAdjustmentLimit(TaxAdjustmentLimit);
  task->SetQecAdjustmentLimit(QecAdjustmentLimit);
  task->SetQecProduceReports(QecProduceReports);
  task->SetTaxServiceFilter(TaxServiceFilter);
  return task;
}

// ---- TQuarterEndCleanupQueueTask

using TQECTask = TQuarterEndCleanupQueueTask;
ZB_PUBLISHED(TQuarterEndCleanupQueueTask, TParallelQueueTask,
             zb::Published("ClNbr", &TQECTask::ClNbr), zb::Published("CoNbr", &TQECTask::CoNbr),
             zb::Published("QTREndDate", &TQECTask::QTREndDate).AsDateTime(),
             zb::Published("MinTax", &TQECTask::MinTax),
             zb::Published("CleanupAction", &TQECTask::CleanupAction),
             zb::Published("EECustomNbr", &TQECTask::EECustomNbr),
             zb::Published("ForceCleanup", &TQECTask::ForceCleanup),
             zb::Published("PrintReports", &TQECTask::PrintReports),
             zb::Published("CurrentQuarterOnly", &TQECTask::CurrentQuarterOnly),
             zb::Published("ExtraOptions", &TQECTask::ExtraOptions))

Ref<IqxTask> TQuarterEndCleanupQueueTask::CreateQueueTask() {
  // TqxQECTaskProxy's setters just store their value, so the order of these calls has no effect
  // there, unlike the order of its field table. A new option needs a line here besides its
  // published entry and table row, or it silently stays behind in the component.
  Ref<IqxQECTask> task = NewQueueTaskAs<IqxQECTask>(kQuarterEndCleanupTaskType);
  task->SetForceCleanup(ForceCleanup);
  task->SetPrintReports(PrintReports);
  task->SetCurrentQuarterOnly(CurrentQuarterOnly);
  task->SetMinTax(MinTax);
  task->SetCleanupAction(CleanupAction);
  task->SetClNbr(ClNbr);
  task->SetCoNbr(CoNbr);
  task->SetEECustomNbr(EECustomNbr);
  task->SetQTREndDate(QTREndDate);
  task->SetExtraOptions(ExtraOptions);
  return task;
}

}  // namespace qx
