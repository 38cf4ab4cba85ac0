/*
 * Carries the settings of two kinds of queue task between a component form, whose published fields
 * a user fills, and an interface form that goes over a stream. CreateQueueTask copies the
 * component's fields into a new task of the interface form, and that proxy then writes itself and
 * reads itself back field by field. The write and read methods of a proxy must keep the same
 * order, as the stream code here writes no field names. Lists are made in the construction hooks,
 * so a task has them before it is filled or read.
 */
#include "tasks/types/tax_returns_tasks.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "classlib/component/published.h"
#include "classlib/util/text_utils.h"
#include "framework/values/task_info.h"

namespace qx {

ZB_DEFINE_ENUM_INFO(TProcessQuarterReturnsFilterSelections, "fsAll", "fsTaxOnly", "fsNonTaxOnly")
ZB_DEFINE_ENUM_INFO(TProcessQuarterReturnsEeSort, "eesSSN", "eesLastName")

// ---- TqxProcessTaxReturnsTaskProxy

void TqxProcessTaxReturnsTaskProxy::DoOnConstruction() {
  TqxCustomTaskProxy::DoOnConstruction();
  // Reading dereferences this list and GetFilter hands it out, so it has to exist from the start.
  // results_ stays nil here.
  filter_ = zb::Construct<zb::TzbStringList>();
}

// Both dates change together: an end date of June 30, 2024 gives a begin date of January 1, 2024,
// not the start of the quarter.
void TqxProcessTaxReturnsTaskProxy::SetEndDate(zb::TDateTime value) {
  endDate_ = value;
  begDate_ = zb::GetBeginYear(value);
}

// begDate_ is left out because the reader derives it from endDate_. A field added here needs its
// counterpart at the same place in ReadSelfFromStream.
void TqxProcessTaxReturnsTaskProxy::WriteSelfToStream(zb::IQxDualStream& stream) {
  TqxCustomTaskProxy::WriteSelfToStream(stream);
  stream.WriteDouble(endDate_);
  stream.WriteByte(eeSortMode_);
  stream.WriteBoolean(askForRefund_);
  stream.WriteByte(taxFilter_);
  stream.WriteBoolean(secureReport_);
  WriteNestedObject(stream, filter_);
  WriteNestedObject(stream, results_);
}

void TqxProcessTaxReturnsTaskProxy::ReadSelfFromStream(zb::IQxDualStream& stream,
                                                       uint8_t revision) {
  TqxCustomTaskProxy::ReadSelfFromStream(stream, revision);
  // Goes through the setter so that begDate_ is recomputed; a plain assignment to endDate_ would
  // leave it at its old value.
  SetEndDate(ReadTaskDateTime(stream));
  eeSortMode_ = stream.ReadByte();
  askForRefund_ = stream.ReadBoolean();
  taxFilter_ = stream.ReadByte();
  secureReport_ = stream.ReadBoolean();
  // The lines go into the existing list, so a reference obtained earlier from GetFilter sees them.
  // The results below come as a new object instead.
  ReadNestedStringList(stream, *filter_);
  results_ = ReadNestedObject<zb::TzbListOfValues>(stream);
}

// ---- TqxRebuildVMRHistoryTaskProxy

void TqxRebuildVMRHistoryTaskProxy::DoOnConstruction() {
  TqxCustomTaskProxy::DoOnConstruction();
  // This list sorts and drops duplicates itself, which AddClCoPairs relies on: it sorts its lines
  // but does not remove repeated ones.
  clCoList_ = zb::TzbStringList::CreateIgnoreDuplicates(false);
}

void TqxRebuildVMRHistoryTaskProxy::WriteSelfToStream(zb::IQxDualStream& stream) {
  TqxCustomTaskProxy::WriteSelfToStream(stream);
  // The two dates have the same type, so swapping them here or in the reader would go unnoticed by
  // the stream and exchange the period's ends.
  stream.WriteDouble(periodBegDate_);
  stream.WriteDouble(periodEndDate_);
  WriteNestedObject(stream, clCoList_);
}

void TqxRebuildVMRHistoryTaskProxy::ReadSelfFromStream(zb::IQxDualStream& stream,
                                                       uint8_t revision) {
  TqxCustomTaskProxy::ReadSelfFromStream(stream, revision);
  periodBegDate_ = ReadTaskDateTime(stream);
  periodEndDate_ = ReadTaskDateTime(stream);
  ReadNestedStringList(stream, *clCoList_);
}

// ---- TProcessQarterReturnsTask

ZB_PUBLISHED(TProcessQuarterTaskFilterItem, zb::TCollectionItem,
             zb::Published("ClNbr", &TProcessQuarterTaskFilterItem::ClNbr),
             zb::Published("Nbrs", &TProcessQuarterTaskFilterItem::Nbrs))

void TProcessQuarterTaskFilterItem::Assign(const zb::TPersistent* source) {
  // The cast gives null for a null source as well as for one of another class; both are left to
  // the base class.
  auto* other = dynamic_cast<const TProcessQuarterTaskFilterItem*>(source);
  if (!other) {
    zb::TCollectionItem::Assign(source);
    return;
  }
  ClNbr = other->ClNbr;
  Nbrs = other->Nbrs;
}

ZB_PUBLISHED(TProcessQuarterTaskFilterCollection, zb::TCollection)

ZB_PUBLISHED(TProcessQuarterTaskResultItem, zb::TCollectionItem,
             zb::Published("ReportDesc", &TProcessQuarterTaskResultItem::ReportDesc),
             zb::Published("Message", &TProcessQuarterTaskResultItem::Message),
             zb::Published("CompanyDesc", &TProcessQuarterTaskResultItem::CompanyDesc))

void TProcessQuarterTaskResultItem::Assign(const zb::TPersistent* source) {
  // Same scheme as the filter item: a source of another class, or null, goes to the base class and
  // none of the three texts changes.
  auto* other = dynamic_cast<const TProcessQuarterTaskResultItem*>(source);
  if (!other) {
    zb::TCollectionItem::Assign(source);
    return;
  }
  ReportDesc = other->ReportDesc;
  Message = other->Message;
  CompanyDesc = other->CompanyDesc;
}

ZB_PUBLISHED(TProcessQuarterTaskResultCollection, zb::TCollection)

using TQReturnsTask = TProcessQarterReturnsTask;
// The declared default 0 of TaxFilter is fsAll, the value the field is initialised with; the two
// have to stay equal.
ZB_PUBLISHED(TProcessQarterReturnsTask, TParallelQueueTask,
             zb::Published("Filtered", &TQReturnsTask::Filtered),
             zb::Published("Filter", &TQReturnsTask::Filter),
             zb::Published("Results", &TQReturnsTask::Results),
             zb::Published("TaxFilter", &TQReturnsTask::TaxFilter).Default(0),
             zb::Published("BegDate", &TQReturnsTask::BegDate).AsDateTime(),
             zb::Published("EndDate", &TQReturnsTask::EndDate).AsDateTime(),
             zb::Published("EeSortMode", &TQReturnsTask::EeSortMode),
             zb::Published("AskForRefund", &TQReturnsTask::AskForRefund),
             zb::Published("SecureReport", &TQReturnsTask::SecureReport))

zb::TDateTime DefaultTaxReturnsEndDate(zb::TDateTime today) {
  // One day before the first of the month is the last day of the previous month. April 10 gives
  // April 1, then March 31, whose quarter ends March 31; May 15 gives April 30 and so June 30.
  return zb::GetEndQuarter(zb::GetBeginMonth(today) - 1);
}

void TProcessQarterReturnsTask::DoOnConstruction() {
  TParallelQueueTask::DoOnConstruction();
  Filter = zb::Construct<TProcessQuarterTaskFilterCollection>();
  Results = zb::Construct<TProcessQuarterTaskResultCollection>();
  // EndDate has to be set first, since BegDate is derived from it. DateOf drops the time of day.
  EndDate = DefaultTaxReturnsEndDate(zb::DateOf(QueueTaskNow()));
  BegDate = zb::GetBeginQuarter(EndDate);
}

// BegDate is not handed over: SetEndDate gives the task January 1 of the year, while the component
// holds the first day of the quarter.
Ref<IqxTask> TProcessQarterReturnsTask::CreateQueueTask() {
  Ref<IqxProcessTaxReturnsTask> task =
      NewQueueTaskAs<IqxProcessTaxReturnsTask>(kProcessTaxReturnsTaskType);
  task->SetEndDate(EndDate);
  task->SetTaxFilter(TaxFilter);
  task->SetEeSortMode(EeSortMode);
  task->SetAskForRefund(AskForRefund);
  task->SetSecureReport(SecureReport);
  // This is the task's own list, not a copy, so the lines added below need no storing back.
  Ref<zb::IzbStringList> filter = task->GetFilter();
  filter->Clear();
  for (int32_t i = 0; i < Filter->Count(); ++i) {
    const TProcessQuarterTaskFilterItem& item = *Filter->GetItem(i);
    // Client 12 with Nbrs "3,4" becomes the line "12,3,4": the first number is the client, the
    // rest are its numbers.
    filter->Add(zb::IntToStr(item.ClNbr) + "," + item.Nbrs);
  }
  return task;
}

// ---- TReprintPayrollToVmrQueueTask

ZB_PUBLISHED(
    TReprintPayrollToVmrQueueTask, TParallelQueueTask,
    zb::Published("PeriodBegDate", &TReprintPayrollToVmrQueueTask::PeriodBegDate).AsDateTime(),
    zb::Published("PeriodEndDate", &TReprintPayrollToVmrQueueTask::PeriodEndDate).AsDateTime(),
    zb::Published("ClCoNbr", &TReprintPayrollToVmrQueueTask::ClCoNbr))

namespace {

// A piece of ClCoNbr as a number: decimal with an optional sign after leading blanks;
// 0 for anything else.
int32_t ClCoPieceNumber(std::string_view piece) {
  while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
  // from_chars takes a minus sign but refuses a plus, so the plus is removed first.
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  int32_t value = 0;
  auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  // The whole piece must be used up: "12a", "12 " with a trailing blank, an empty piece and a
  // number too large for 32 bits all give 0.
  if (ec != std::errc() || end != piece.data() + piece.size()) return 0;
  return value;
}

}  // namespace

// "1,2,x,7, 3,04,5" gives "1,2" and "3,4": the pair with "x" counts as 0 and is dropped, and the
// last 5 finds an empty partner, which is 0 too.
void AddClCoPairs(const AnsiString& clCoNbr, zb::IzbStringList& list) {
  std::vector<AnsiString> lines;
  std::string_view rest = clCoNbr;
  auto nextPiece = [&rest]() {
    // Without a comma, find returns npos, so substr takes the whole rest and rest becomes empty,
    // which ends the loop.
    const size_t comma = rest.find(',');
    std::string_view piece = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    return piece;
  };
  while (!rest.empty()) {
    // Two separate statements fix the order, client before company. Both pieces are consumed even
    // if the first is bad, so the following pairs stay aligned.
    const int32_t client = ClCoPieceNumber(nextPiece());
    const int32_t company = ClCoPieceNumber(nextPiece());
    if (client != 0 && company != 0)
      lines.push_back(zb::IntToStr(client) + "," + zb::IntToStr(company));
  }
  // Sorted first: a sorted list then appends each line instead of inserting in the middle.
  std::sort(lines.begin(), lines.end(),
            [](const AnsiString& a, const AnsiString& b) { return zb::AnsiCompareText(a, b) < 0; });
  for (const AnsiString& line : lines) list.Add(line);
}

Ref<IqxTask> TReprintPayrollToVmrQueueTask::CreateQueueTask() {
  Ref<IqxRebuildVMRHistoryTask> task =
      NewQueueTaskAs<IqxRebuildVMRHistoryTask>(kRebuildVMRHistoryTaskType);
  task->SetPeriodBegDate(PeriodBegDate);
  task->SetPeriodEndDate(PeriodEndDate);
  // The list is filled in place and, unlike the filter of the tax returns task, not cleared first.
  AddClCoPairs(ClCoNbr, *task->GetClCoList());
  return task;
}

}  // namespace qx
