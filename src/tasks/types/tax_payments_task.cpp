/*
 * Takes a list of clients through paying, printing where it is asked for, and a joint finalizing,
 * and keeps the eight streams that come back. Run adds the first sub-tasks, SubTaskFinished stores
 * each result and adds what follows from it, and Finalize is called once no sub-task is running.
 * The filter items carry the progress: parameters mean paid, Finalized means covered by stored
 * results, so a repeated Run continues where the last one stopped. FinalizedLengths must stay in
 * step with Results, since StoredParts uses them to find each client's share when
 * StoreFinalizeResults merges a later finalizing.
 */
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

// R1 (check results) and R3 (ACH report results) hold report results.
constexpr bool PayTaxesReportStream(size_t k) { return k == 0 || k == 2; }

// One report-results set of a stream that may hold several one after another, with the
// byte position where it ends.
struct TPayTaxesReportPart {
  Ref<TrwReportResults> reports;
  // A position counted from the start of the stream, not a length: sets of 100 and 40 bytes end at
  // 100 and 140.
  int64_t end = 0;
};

// Relies on LoadFromStream leaving the position just after the set it read; that position is both
// the part's end and the start of the next set. A nil or empty stream gives no parts.
std::vector<TPayTaxesReportPart> ReadPayTaxesReportParts(const Ref<zb::IQxDualStream>& stream) {
  std::vector<TPayTaxesReportPart> parts;
  if (!stream) return parts;
  stream->SetPosition(0);
  while (stream->Position() < stream->Size()) {
    TPayTaxesReportPart part{zb::Construct<TrwReportResults>(), 0};
    part.reports->LoadFromStream(stream);
    part.end = stream->Position();
    parts.push_back(std::move(part));
  }
  // Left at the start again for the next reader, as the caller still holds this stream.
  stream->SetPosition(0);
  return parts;
}

// Moves every report of `from` into `into`, in their order, the first to index `at`.
void InsertPayTaxesReports(TrwReportResults& into, TrwReportResults& from, int32_t at) {
  // The loop ends because InsertItem takes the report out of `from`, which makes the next one item
  // 0. With A, B, C in `into` and X, Y in `from`, `at` 1 gives A, X, Y, B, C.
  while (from.Count() > 0) {
    TrwReportResult& report = *from.GetItem(0);
    into.InsertItem(report);
    report.SetIndex(at++);
  }
}

// Every report of the parts in one set, with PrinterName and Descr of the first.
Ref<TrwReportResults> JoinPayTaxesReportParts(const std::vector<TPayTaxesReportPart>& parts) {
  Ref<TrwReportResults> all = zb::Construct<TrwReportResults>();
  if (!parts.empty()) {
    all->PrinterName = parts.front().reports->PrinterName;
    all->Descr = parts.front().reports->Descr;
  }
  // This empties the sets in `parts`, although the vector is const: their reports now belong to
  // `all`. Report counts per set have to be taken before this call.
  for (const TPayTaxesReportPart& part : parts)
    InsertPayTaxesReports(*all, *part.reports, all->Count());
  return all;
}

// Needs a stream that is not nil. It is rewound before and after reading, because the same stream
// stays in the item as its PaymentParams and is read again later.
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
  // The order of these writes is the stored format; ReadSelfFromStream has to follow it step by
  // step.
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
  // With false a length 0 becomes an empty stream, so after reading none of the eight results is
  // nil, whereas in a newly constructed proxy they all are.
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
        // Read into a new stream and assigned last, so a block that fails to read leaves the
        // item's parameters as they were.
        Ref<zb::IQxDualStream> params = zb::TMemStream::Create();
        ReadQueueTaskBlock(block, params);
        PaymentParams = params;
      },
      [this](zb::TStream& block) {
        zb::StreamWriteByte(block, PaymentParams ? 1 : 0);
        if (PaymentParams) WriteQueueTaskBlock(block, PaymentParams);
      },
      true);
  // The presence of either property is itself the finalized mark; the name tells the unit of R1
  // and R3. Negative lengths become 0, and lengths that do not match the stored results are dealt
  // with later in StoredParts.
  const auto readLengths = [this](zb::TStream& block, bool reportBytes) {
    for (int32_t& length : FinalizedLengths)
      length = std::max(zb::StreamReadInteger(block), int32_t(0));
    Finalized = true;
    FinalizedReportBytes = reportBytes;
  };
  const auto writeLengths = [this](zb::TStream& block) {
    for (int32_t length : FinalizedLengths) zb::StreamWriteInteger(block, length);
  };
  // The two write conditions exclude each other, so a finalized item writes exactly one of the
  // properties and any other item writes neither.
  filer.DefineBinaryProperty(
      "Finalized", [readLengths](zb::TStream& block) { readLengths(block, true); }, writeLengths,
      Finalized && FinalizedReportBytes);
  filer.DefineBinaryProperty(
      "Finalized2", [readLengths](zb::TStream& block) { readLengths(block, false); }, writeLengths,
      Finalized && !FinalizedReportBytes);
}

// The finalized marks and sub-task numbers are not copied: they refer to the results and sub-tasks
// of the task that the source item belongs to.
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
  // Cloned, so that the two items do not share one stream and its position.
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
  // The streams are made here because FinalizeResultsStored and StoreFinalizeResults use them
  // without a nil check.
  for (Ref<zb::IQxDualStream>& result : Results) result = zb::TMemStream::Create();
}

// Carries over the inputs alone; payment parameters, finalized marks and result streams stay
// behind, so the new task starts unpaid.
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
  // The older form's order is the start of the Params2 table (indexes 0, 5, 6, 1), so changing the
  // table's first four entries would break reading of both forms.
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
  // Set by the first run; a later one keeps the original start time.
  if (DateTimeStarted == 0) DateTimeStarted = ServerNow();
  // Paying files are made once, however often the task runs.
  TakeStoredResultsAsFinalized();
  for (int32_t i = 0; i < Filter->Count(); ++i) {
    TPayTaxesTaskFilterItem& item = *Filter->GetItem(i);
    // A client with parameters was paid in an earlier run and is not paid again. It gets a print
    // sub-task just when there is text to print and no print results are stored yet.
    if (item.PaymentParams) {
      std::unique_ptr<TTaxPaymentParams> params = ReadPayTaxesParams(item.PaymentParams);
      if (!params->PrintText.empty() && !zb::StreamHasData(params->PrintResults))
        AddPrintSubTask(item, params->PrintText);
    } else {
      // The four lists, ForceChecks and the reference form the sub-task's request, in this order,
      // rewound for its reader.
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
  // Reached with nothing running when every client is already paid and printed; no sub-task would
  // then come back to trigger the finalizing.
  if (Filter->Count() > 0 && SubTasksRunning() == 0) Finalize();
}

void TPayTaxesQueueTask::AddPrintSubTask(TPayTaxesTaskFilterItem& item,
                                         const AnsiString& printText) {
  item.PrintSubTask = AddSubTask("Printing client " + item.CustomClientNumber, 4, item.ClNbr,
                                 "PrintChecksAndCouponsForTaxes", printText, nullptr,
                                 item.CustomClientNumber, "", 0);
}

// The request is the EFTP reference followed by a client number and parameter stream for each
// covered client. Clients without parameters are left for a later run, and finalized ones are
// skipped so that their payments are not made into files twice.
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
  // Remembered by index, as the returned streams do not say which clients they cover.
  finalizingItems_ = std::move(covered);
  FinalizingSubTask = AddSubTask("Finalizing", 4, 0, "FinalizeTaxPayments", "", request, "", "", 0);
}

bool TPayTaxesQueueTask::FinalizeResultsStored() const {
  for (const Ref<zb::IQxDualStream>& result : Results)
    if (result->Size() > 0) return true;
  return false;
}

// Has to run before Run adds sub-tasks and before Finalize: clients paid later would otherwise be
// marked too, and those already covered would be sent again. If one item is marked, the lengths
// were stored and nothing is guessed. Example: R1 holds 300 bytes and clients 1 and 2 have
// parameters; client 1 gets 300 and client 2 gets 0.
void TPayTaxesQueueTask::TakeStoredResultsAsFinalized() {
  if (!FinalizeResultsStored()) return;
  for (int32_t i = 0; i < Filter->Count(); ++i)
    if (Filter->GetItem(i)->Finalized) return;
  bool first = true;
  for (int32_t i = 0; i < Filter->Count(); ++i) {
    TPayTaxesTaskFilterItem& item = *Filter->GetItem(i);
    if (!item.PaymentParams) continue;
    item.Finalized = true;
    item.FinalizedReportBytes = true;
    for (size_t k = 0; k < Results.size(); ++k)
      item.FinalizedLengths[k] = first ? int32_t(Results[k]->Size()) : 0;
    first = false;
  }
}

std::vector<int64_t> TPayTaxesQueueTask::StoredParts(
    size_t k, int64_t stored, const std::vector<std::pair<int64_t, int32_t>>& parts) const {
  const int32_t count = Filter->Count();
  // One finalized item counted in bytes makes R1 and R3 be taken in bytes for all.
  // StoreFinalizeResults keeps the finalized items in one unit, so they do not mix there.
  bool reportBytes = false;
  for (int32_t i = 0; i < count; ++i)
    if (const TPayTaxesTaskFilterItem& item = *Filter->GetItem(i); item.Finalized)
      reportBytes = reportBytes || item.FinalizedReportBytes;
  const bool inBytes = reportBytes && PayTaxesReportStream(k);
  std::vector<int64_t> held(size_t(count), 0);
  std::optional<int32_t> first;
  bool fits = true;
  int64_t sum = 0;
  size_t part = 0;
  for (int32_t i = 0; i < count; ++i) {
    const TPayTaxesTaskFilterItem& item = *Filter->GetItem(i);
    if (!item.Finalized) continue;
    if (!first) first = i;
    const int64_t length = item.FinalizedLengths[k];
    sum += length;
    // Lengths already in the unit of the R are taken as they are; the sum is checked after the
    // loop.
    if (!inBytes) {
      held[size_t(i)] = length;
      continue;
    }
    // The sets within the client's bytes; its part ends where a set ends.
    while (part < parts.size() && parts[part].first <= sum) held[size_t(i)] += parts[part++].second;
    // Byte lengths 100, 0, 40 with sets ending at 100 (2 reports) and 140 (1 report) give 2, 0, 1.
    // Lengths 90 and 50 cut through the first set, so they do not fit. A length of 0 holds nothing
    // and may stand anywhere.
    if (length > 0 && (part == 0 || parts[part - 1].first != sum)) fits = false;
  }
  const int64_t total = inBytes ? (parts.empty() ? 0 : parts.back().first) : stored;
  if (fits && sum == total) return held;
  // The lengths cannot be trusted to cut the R, so it stays whole: with 3 reports stored, the
  // first finalized client gets 3 and the others 0. With no finalized client every part stays 0.
  std::fill(held.begin(), held.end(), 0);
  if (first) held[size_t(*first)] = stored;
  return held;
}

void TPayTaxesQueueTask::StoreFinalizeResults(zb::IQxDualStream& results) {
  std::array<Ref<zb::IQxDualStream>, 8> returned;
  results.SetPosition(0);
  for (size_t k = 0; k < returned.size(); ++k) {
    // Fewer than 4 bytes cannot hold the next stream's Integer length. Raised while nothing is
    // stored yet, so the clients stay unfinalized.
    if (results.Size() - results.Position() < 4)
      throw zb::EReadError("The finalize results hold " + std::to_string(k) +
                           " of their 8 result streams");
    returned[k] = zb::TMemStream::Create();
    results.ReadStream(returned[k], false);
  }
  std::vector<int32_t> covered;
  // An index beyond the filter's present end is dropped, since the items are looked up by it
  // below.
  for (int32_t index : finalizingItems_)
    if (index < Filter->Count()) covered.push_back(index);
  // The first client covered holds the part; the parts of the finalized clients before it
  // come first (with none covered, the part goes last). Everything is worked out before
  // anything is stored, so that a part that does not read changes nothing.
  const int32_t owner = covered.empty() ? Filter->Count() : covered.front();
  // The first finalizing's report results are stored as returned, counted in bytes; a
  // later one joins them into one set, counted in reports.
  bool join = false;
  // Worked out before the covered clients are marked below; after that it would be true for a
  // first finalizing as well.
  for (int32_t i = 0; i < Filter->Count(); ++i) join = join || Filter->GetItem(i)->Finalized;
  std::array<AnsiString, 8> merged;
  std::array<int32_t, 8> partSizes{};
  std::vector<std::array<int32_t, 8>> lengths(size_t(Filter->Count()));
  for (size_t k = 0; k < Results.size(); ++k) {
    std::vector<int64_t> held;
    int64_t offset = 0;
    if (join && PayTaxesReportStream(k)) {
      const std::vector<TPayTaxesReportPart> stored = ReadPayTaxesReportParts(Results[k]);
      // Collected before the join, which moves the reports away and would leave each set with a
      // count of 0.
      std::vector<std::pair<int64_t, int32_t>> ends;
      for (const TPayTaxesReportPart& part : stored)
        ends.emplace_back(part.end, part.reports->Count());
      Ref<TrwReportResults> all = JoinPayTaxesReportParts(stored);
      held = StoredParts(k, all->Count(), ends);
      Ref<TrwReportResults> part = ReadTaxPaymentReportResults(returned[k]);
      partSizes[k] = part->Count();
      // The new part starts after what the clients before the owner hold. If clients 0 and 2 hold
      // 2 and 3 reports and client 1 is the owner, the offset is 2: its reports go between theirs.
      for (int32_t i = 0; i < owner; ++i) offset += held[size_t(i)];
      if (covered.empty()) offset = all->Count();
      // With nothing stored before, the joined set has no heading of its own and takes that of the
      // returned one.
      if (stored.empty()) {
        all->PrinterName = part->PrinterName;
        all->Descr = part->Descr;
      }
      InsertPayTaxesReports(*all, *part, int32_t(std::min<int64_t>(offset, all->Count())));
      // When nothing was stored and no report came back, the stream stays at 0 bytes. Saving an
      // empty set would make FinalizeResultsStored see data.
      if (Results[k]->Size() > 0 || all->Count() > 0)
        merged[k] = all->SaveToStream()->GetAsString();
    } else {
      // The same placing done on bytes: "AAABB" held 3 and 2 by clients 0 and 2, with "X" returned
      // for client 1, becomes "AAAXBB".
      merged[k] = Results[k]->GetAsString();
      held = StoredParts(k, int64_t(merged[k].size()), {});
      for (int32_t i = 0; i < owner; ++i) offset += held[size_t(i)];
      if (covered.empty()) offset = int64_t(merged[k].size());
      const AnsiString part = returned[k]->GetAsString();
      partSizes[k] = int32_t(part.size());
      merged[k].insert(size_t(std::min<int64_t>(offset, int64_t(merged[k].size()))), part);
    }
    // Kept for each item, because StoredParts may have moved a whole R to the first finalized
    // client; the items' own lengths are then replaced by these.
    for (size_t i = 0; i < lengths.size(); ++i) lengths[i][k] = int32_t(held[i]);
  }
  for (size_t k = 0; k < Results.size(); ++k) {
    Results[k]->SetAsString(merged[k]);
    Results[k]->SetPosition(0);
  }
  // Runs before the covered clients are marked. It picks items by Finalized, so in the other order
  // it would overwrite the sizes of the new part. The flag goes to false because R1 and R3 have
  // now been joined and are counted in reports.
  for (int32_t i = 0; i < Filter->Count(); ++i) {
    TPayTaxesTaskFilterItem& item = *Filter->GetItem(i);
    if (!item.Finalized) continue;
    item.FinalizedLengths = lengths[size_t(i)];
    item.FinalizedReportBytes = false;
  }
  for (int32_t index : covered) {
    TPayTaxesTaskFilterItem& item = *Filter->GetItem(index);
    // The whole returned part is counted as the first covered client's, since the streams do not
    // divide it by client.
    item.FinalizedLengths = index == covered.front() ? partSizes : std::array<int32_t, 8>{};
    item.FinalizedReportBytes = !join;
    item.Finalized = true;
  }
}

void TPayTaxesQueueTask::SubTaskFinished(const Ref<IBasicQueueSubTask>& subTask) {
  TParallelQueueTask::SubTaskFinished(subTask);
  const int32_t number = subTask->GetNumber();
  const Ref<zb::IQxDualStream> results = subTask->GetResults();
  if (FinalizingSubTask && *FinalizingSubTask == number) {
    // Ignored or absent results leave the clients unfinalized, so a later Run can cover them.
    // Returning here keeps the check at the end from adding another finalizing sub-task at once.
    if (subTask->GetIgnoreResults() || !results) return;
    StoreFinalizeResults(*results);
    return;
  }
  // Ignored results change no item but still reach the check at the end, so a failed client does
  // not hold up the finalizing of the others.
  if (!subTask->GetIgnoreResults()) {
    for (int32_t i = 0; i < Filter->Count(); ++i) {
      TPayTaxesTaskFilterItem& item = *Filter->GetItem(i);
      if (item.PaySubTask == number) {
        // Results of nil leave the client unpaid: Finalize passes over it and the next Run pays it
        // again.
        item.PaymentParams = results;
        if (results) {
          std::unique_ptr<TTaxPaymentParams> params = ReadPayTaxesParams(results);
          for (int32_t w = 0; w < params->Warnings->GetCount(); ++w)
            Warnings->Add(params->Warnings->Get(w));
          // Added before SubTasksRunning is asked below, so that finalizing waits for the
          // printing.
          if (!params->PrintText.empty()) AddPrintSubTask(item, params->PrintText);
        }
        ParamsStored(1);
        break;
      }
      if (item.PrintSubTask == number) {
        // A print sub-task is added just for a client with parameters, and its results are needed
        // to complete them.
        zb::ZbAssert(item.PaymentParams != nullptr && results != nullptr);
        std::unique_ptr<TTaxPaymentParams> params = ReadPayTaxesParams(item.PaymentParams);
        Ref<TrwReportResults> reports = zb::Construct<TrwReportResults>();
        results->SetPosition(0);
        reports->LoadFromStream(results);
        zb::CopyStream(results, params->PrintResults);
        // The reports are loaded only to turn their errors into warnings; what is kept is the
        // returned stream, copied into PrintResults.
        for (int32_t r = 0; r < reports->Count(); ++r) {
          const TrwReportResult& report = *reports->GetItem(r);
          if (!report.ErrorMessage.empty())
            Warnings->Add(report.ReportName + " failed with message: " + report.ErrorMessage);
        }
        // The parameters are saved anew with the print results inside. That keeps a later Run from
        // printing again and passes the results on in the finalizing request.
        item.PaymentParams = params->SaveToStream();
        ParamsStored(1);
        break;
      }
    }
  }
  // With sub-tasks still out, the last one to finish gets here; Finalize itself adds nothing when
  // no client is left to cover.
  if (SubTasksRunning() == 0) Finalize();
}

Ref<TrwReportResults> ReadTaxPaymentReportResults(const Ref<zb::IQxDualStream>& stream) {
  // Each call reads new report objects, so a caller may move reports out of the set without
  // changing the stream.
  return JoinPayTaxesReportParts(ReadPayTaxesReportParts(stream));
}

}  // namespace qx
