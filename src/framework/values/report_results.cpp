/*
 * Carries the outcome of a report run through component streaming, copies it between objects and
 * gathers its messages into text. The published tables list the fields streamed by name, while the
 * produced bytes pass through DefineProperties, which writes one form and reads three. A reading
 * path that finds bytes puts them in a new dual stream set to its start and stores it in Data.
 * Copying a result copies its fields and nested collections but shares that stream, so the copies
 * also share its position.
 */
#include "framework/values/report_results.h"

#include <algorithm>

namespace qx {

ZB_DEFINE_ENUM_INFO(TReportType, "rtUnknown", "rtReport", "rtCheck", "rtASCIIFile", "rtTaxReturn",
                    "rtTaxCoupon", "rtMultiClient", "rtHR")

ZB_PUBLISHED(TrwResPageInfo, zb::TCollectionItem,
             zb::Published("WidthMM", &TrwResPageInfo::WidthMM),
             zb::Published("HeightMM", &TrwResPageInfo::HeightMM),
             zb::Published("SimplexPageCount", &TrwResPageInfo::SimplexPageCount).Default(0),
             zb::Published("DuplexPageCount", &TrwResPageInfo::DuplexPageCount).Default(0))

ZB_PUBLISHED(TrwResPagesInfo, zb::TCollection)

ZB_PUBLISHED(TrwReportResult, zb::TCollectionItem, zb::Published("NBR", &TrwReportResult::NBR),
             zb::Published("Level", &TrwReportResult::Level),
             zb::Published("Tag", &TrwReportResult::Tag),
             zb::Published("VmrTag", &TrwReportResult::VmrTag),
             zb::Published("VmrCoNbr", &TrwReportResult::VmrCoNbr),
             zb::Published("VmrPrNbr", &TrwReportResult::VmrPrNbr),
             zb::Published("VmrEeNbr", &TrwReportResult::VmrEeNbr),
             zb::Published("VmrEventDate", &TrwReportResult::VmrEventDate).AsDateTime(),
             zb::Published("VmrJobDescr", &TrwReportResult::VmrJobDescr),
             zb::Published("MediaType", &TrwReportResult::MediaType).Default('U'),
             zb::PublishedReadOnly("PagesInfo", &TrwReportResult::pagesInfo_),
             zb::Published("Layers", &TrwReportResult::Layers).AsSetOfRange(0, 31),
             zb::Published("Copies", &TrwReportResult::Copies).Default(1),
             zb::Published("Tray", &TrwReportResult::Tray),
             zb::Published("OutBinNbr", &TrwReportResult::OutBinNbr).Default(0),
             zb::Published("FileName", &TrwReportResult::FileName),
             zb::Published("ReportName", &TrwReportResult::ReportName),
             zb::Published("ReportType", &TrwReportResult::ReportType),
             zb::Published("ErrorMessage", &TrwReportResult::ErrorMessage),
             zb::Published("WarningMessage", &TrwReportResult::WarningMessage),
             zb::PublishedReadOnly("ReturnValues", &TrwReportResult::returnValues_))

ZB_PUBLISHED(TrwReportResults, TrwParamCollection,
             zb::Published("PrinterName", &TrwReportResults::PrinterName),
             zb::Published("Descr", &TrwReportResults::Descr))

namespace {

// A new memory-first dual stream holding `count` bytes taken from `source`; the count is
// checked against the bytes left before anything is allocated.
Ref<zb::IQxDualStream> StreamOfBytes(zb::TStream& source, int64_t count) {
  // The length comes from the stream itself, so a damaged one must fail here and not lead to a
  // huge allocation: 500 asked with 120 left raises, as does -1.
  if (count < 0 || count > source.Remaining()) zb::RaiseStreamReadError();
  Ref<zb::TQxDualStreamHolder> data = zb::TQxDualStreamHolder::Create(int32_t(count), false);
  data->RealStream().CopyBytesFrom(source, count);
  data->SetPosition(0);
  return data;
}

}  // namespace

// ---- TrwResPageInfo

void TrwResPageInfo::Assign(const zb::TPersistent* source) {
  auto* other = dynamic_cast<const TrwResPageInfo*>(source);
  if (!other) {
    zb::TCollectionItem::Assign(source);
    return;
  }
  WidthMM = other->WidthMM;
  HeightMM = other->HeightMM;
  SimplexPageCount = other->SimplexPageCount;
  DuplexPageCount = other->DuplexPageCount;
}

// ---- TrwReportResult

void TrwReportResult::DoOnConstruction() {
  zb::TCollectionItem::DoOnConstruction();
  // PagesInfo() and ReturnValues() dereference these without a check, and Assign does too, so both
  // must exist before the result is used or read from a stream.
  pagesInfo_ = zb::Construct<TrwResPagesInfo>();
  returnValues_ = zb::Construct<TrwReportParams>();
}

// Writes the presence flag, then the length and the bytes, in the order ReadData takes them. A nil
// Data is the flag false alone. An empty stream is written as true and length 0, and comes back as
// nil.
void TrwReportResult::WriteData(zb::TWriter& writer) {
  writer.WriteBoolean(Data != nullptr);
  if (!Data) return;
  zb::StreamWriteInteger(writer.Stream(), Data->Size());
  writer.Stream().CopyFrom(Data->RealStream(), 0);
  // Data is shared with copies of the result, so it is left rewound and not at its end.
  Data->SetPosition(0);
}

void TrwReportResult::ReadData(zb::TReader& reader) {
  if (!reader.ReadBoolean()) return;
  int32_t size = zb::StreamReadInteger(reader.Stream());
  Data = size < 1 ? nullptr : StreamOfBytes(reader.Stream(), size);
}

void TrwReportResult::ReadOlderDataString(zb::TReader& reader) {
  AnsiString bytes = reader.ReadString();
  if (bytes.empty()) return;
  Ref<zb::IQxDualStream> data = zb::TQxDualStreamHolder::Create(int32_t(bytes.size()), false);
  data->SetAsString(bytes);
  data->SetPosition(0);
  Data = data;
}

void TrwReportResult::ReadOlderDataBlock(zb::TStream& block) {
  if (zb::StreamReadByte(block) == 0) return;
  // The length is read before StreamOfBytes runs, so its check counts only the bytes after the
  // length. Unlike in ReadData, a length of 0 gives an empty stream here, not nil.
  Data = StreamOfBytes(block, zb::StreamReadInteger(block));
}

void TrwReportResult::DefineProperties(zb::TFiler& filer) {
  zb::TCollectionItem::DefineProperties(filer);
  // The two older names have a reader but no writer, so they load from older streams and are not
  // written again.
  filer.DefineProperty(
      "Data", [this](zb::TReader& r) { ReadOlderDataString(r); }, nullptr, false);
  filer.DefineBinaryProperty(
      "Params", [this](zb::TStream& block) { ReadOlderDataBlock(block); }, nullptr, false);
  // The true flag has Params2 written even when Data is nil, since WriteData records that case
  // itself.
  filer.DefineProperty(
      "Params2", [this](zb::TReader& r) { ReadData(r); }, [this](zb::TWriter& w) { WriteData(w); },
      true);
}

void TrwReportResult::Assign(const zb::TPersistent* source) {
  auto* other = dynamic_cast<const TrwReportResult*>(source);
  if (!other) {
    zb::TCollectionItem::Assign(source);
    return;
  }
  NBR = other->NBR;
  Level = other->Level;
  Tag = other->Tag;
  VmrTag = other->VmrTag;
  VmrCoNbr = other->VmrCoNbr;
  VmrPrNbr = other->VmrPrNbr;
  VmrEeNbr = other->VmrEeNbr;
  VmrEventDate = other->VmrEventDate;
  VmrJobDescr = other->VmrJobDescr;
  VmrReference = other->VmrReference;
  MediaType = other->MediaType;
  pagesInfo_->Assign(other->pagesInfo_.get());
  Layers = other->Layers;
  Copies = other->Copies;
  Tray = other->Tray;
  OutBinNbr = other->OutBinNbr;
  FileName = other->FileName;
  ReportName = other->ReportName;
  ReportType = other->ReportType;
  ErrorMessage = other->ErrorMessage;
  WarningMessage = other->WarningMessage;
  returnValues_->Assign(other->returnValues_.get());
  Data = other->Data;
  PrinterRec = other->PrinterRec;
  Secured = other->Secured;
}

// ---- TrwReportResults

Ref<TrwReportResults> TrwReportResults::CreateFromStream(const Ref<zb::IQxDualStream>& stream) {
  Ref<TrwReportResults> results = zb::Construct<TrwReportResults>();
  results->LoadFromStream(stream);
  return results;
}

TrwReportResult* TrwReportResults::AddResult(const AnsiString& reportName, TReportType reportType,
                                             const Ref<zb::IQxDualStream>& data) {
  TrwReportResult* result = Add();
  result->ReportName = reportName;
  result->ReportType = reportType;
  result->Data = data;
  return result;
}

void TrwReportResults::MoveItemsTo(TrwReportResults& target) {
  // Counting down keeps the indexes still to come valid while each item leaves this collection: A,
  // B, C here are appended to the target as C, B, A.
  for (int32_t i = Count() - 1; i >= 0; --i) target.InsertItem(*GetItem(i));
}

namespace {

// The member pointer picks the message field, so errors and warnings share one format. With R1
// "bad", R2 empty and R3 "late" the text is "R1: bad", two carriage returns, "R3: late"; the
// skipped R2 adds no separator.
AnsiString JoinMessages(const TrwReportResults& results, AnsiString TrwReportResult::*message) {
  AnsiString text;
  bool first = true;
  for (int32_t i = 0; i < results.Count(); ++i) {
    const TrwReportResult& result = *results.GetItem(i);
    if ((result.*message).empty()) continue;
    if (!first) text += "\r\r";
    first = false;
    text += result.ReportName + ": " + result.*message;
  }
  return text;
}

}  // namespace

AnsiString TrwReportResults::GetErrorMessages() const {
  return JoinMessages(*this, &TrwReportResult::ErrorMessage);
}

AnsiString TrwReportResults::GetWarningMessages() const {
  return JoinMessages(*this, &TrwReportResult::WarningMessage);
}

int32_t TrwReportResults::GetStreamSizeHint() {
  // The sum is kept in 64 bits so that large streams can't wrap it before the range test. A result
  // with a Tag of 3 characters, an ErrorMessage of 10 and 100 bytes of Data adds 3 + 10 + 100 + 4
  // = 117.
  int64_t hint = 0;
  for (int32_t i = 0; i < Count(); ++i) {
    const TrwReportResult& result = *GetItem(i);
    hint += int64_t(result.Tag.size() + result.ErrorMessage.size() + result.WarningMessage.size());
    if (result.Data) hint += int64_t(result.Data->Size()) + 4;
  }
  return hint > INT32_MAX ? -1 : int32_t(hint);
}

void TrwReportResults::Assign(const zb::TPersistent* source) {
  TrwParamCollection::Assign(source);
  if (auto* other = dynamic_cast<const TrwReportResults*>(source)) {
    PrinterName = other->PrinterName;
    Descr = other->Descr;
  }
}

}  // namespace qx
