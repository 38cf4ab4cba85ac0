#pragma once
// The results of a report run: TrwReportResults of TrwReportResult entries, each with the
// produced data, printing details, pages, messages and return values.

#include <cstdint>

#include "classlib/component/published.h"
#include "classlib/stream/dual_stream.h"
#include "framework/values/param_collection.h"
#include "framework/values/report_params.h"

namespace qx {

enum class TReportType : uint8_t {
  rtUnknown,
  rtReport,
  rtCheck,
  rtASCIIFile,
  rtTaxReturn,
  rtTaxCoupon,
  rtMultiClient,
  rtHR
};
ZB_DECLARE_ENUM_INFO(TReportType);

// Where and how a result is printed; copied with the result, never streamed.
struct TqxRWPrinterRec {
  uint8_t DuplexingMode = 0;
  int32_t VerticalOffset = 0;
  int32_t HorizontalOffset = 0;
  AnsiString PrinterName;
};

// Page sizes of a result. Published: WidthMM, HeightMM (always written), SimplexPageCount,
// DuplexPageCount (default 0).
class TrwResPageInfo : public zb::TCollectionItem {
  ZB_RTTI(TrwResPageInfo, zb::TCollectionItem)

 public:
  int32_t WidthMM = 0;
  int32_t HeightMM = 0;
  int32_t SimplexPageCount = 0;
  int32_t DuplexPageCount = 0;

  void Assign(const zb::TPersistent* source) override;
  TrwResPageInfo() = default;  // for Construct only
};

class TrwResPagesInfo : public zb::TCollection {
  ZB_RTTI(TrwResPagesInfo, zb::TCollection)

 public:
  TrwResPagesInfo() : zb::TCollection(TrwResPageInfo::StaticClass()) {}
  TrwResPageInfo* Add() { return AddItem<TrwResPageInfo>(); }
  TrwResPageInfo* Items(int32_t index) const { return Item<TrwResPageInfo>(index); }
};

// One report result. Published, in stream order: NBR, Level, Tag (when set), VmrTag,
// VmrCoNbr, VmrPrNbr, VmrEeNbr, VmrEventDate (when not 0), VmrJobDescr, MediaType (default
// 'U'), PagesInfo, Layers (always written), Copies (default 1), Tray (when set), OutBinNbr
// (default 0), FileName (when set), ReportName, ReportType (always written), ErrorMessage,
// WarningMessage, ReturnValues. The produced report (Data) travels as the defined property
// "Params2" (a Boolean, then an int32 length and the bytes); older streams' "Data" (a
// string) and "Params" (a binary block) are read too. PrinterRec, Secured and
// VmrReference are copied by Assign, never streamed.
class TrwReportResult : public zb::TCollectionItem {
  ZB_RTTI(TrwReportResult, zb::TCollectionItem)

 public:
  int32_t NBR = 0;
  AnsiString Level;
  AnsiString Tag;
  AnsiString VmrTag;
  int32_t VmrCoNbr = 0;
  int32_t VmrPrNbr = 0;
  int32_t VmrEeNbr = 0;
  double VmrEventDate = 0;
  AnsiString VmrJobDescr;
  // "client;company[;employee]" set by the report engine for the mail room; never
  // streamed, copied by Assign.
  AnsiString VmrReference;
  char MediaType = 'U';
  uint32_t Layers = 0;  // bit n: layer n
  uint8_t Copies = 1;
  AnsiString Tray;
  int32_t OutBinNbr = 0;
  AnsiString FileName;
  AnsiString ReportName;
  TReportType ReportType = TReportType::rtUnknown;
  AnsiString ErrorMessage;
  AnsiString WarningMessage;
  // The produced report, or nil. Copies of the result share it.
  Ref<zb::IQxDualStream> Data;
  TqxRWPrinterRec PrinterRec;
  uint8_t Secured = 0;

  // Owned by the result for its whole life.
  TrwResPagesInfo& PagesInfo() const noexcept { return *pagesInfo_; }
  TrwReportParams& ReturnValues() const noexcept { return *returnValues_; }

  void DoOnConstruction() override;
  void DefineProperties(zb::TFiler& filer) override;
  // From another result: every published property, the pages and return values by their
  // Assign, PrinterRec and Secured; Data is shared, not duplicated.
  void Assign(const zb::TPersistent* source) override;

  TrwReportResult() = default;  // for Construct only

 private:
  void WriteData(zb::TWriter& writer);
  void ReadData(zb::TReader& reader);
  void ReadOlderDataString(zb::TReader& reader);
  void ReadOlderDataBlock(zb::TStream& block);

  Ref<TrwResPagesInfo> pagesInfo_;
  Ref<TrwReportParams> returnValues_;
};

// Published: PrinterName (when set), Descr. Its stream form is the collection stream form.
class TrwReportResults : public TrwParamCollection {
  ZB_RTTI(TrwReportResults, TrwParamCollection)

 public:
  TrwReportResults() : TrwParamCollection(TrwReportResult::StaticClass()) {}
  // A new collection read from the stream (LoadFromStream).
  static Ref<TrwReportResults> CreateFromStream(const Ref<zb::IQxDualStream>& stream);

  AnsiString PrinterName;
  AnsiString Descr;

  TrwReportResult* Add() { return AddItem<TrwReportResult>(); }
  TrwReportResult* AddResult(const AnsiString& reportName, TReportType reportType,
                             const Ref<zb::IQxDualStream>& data);
  TrwReportResult* GetItem(int32_t index) const { return Item<TrwReportResult>(index); }
  // Moves every result to the end of `target`, last first, so that they arrive in reverse
  // order; this collection is left empty.
  void MoveItemsTo(TrwReportResults& target);
  // "<ReportName>: <message>" for each result with such a message, in order, entries
  // separated by two carriage returns.
  AnsiString GetErrorMessages() const;
  AnsiString GetWarningMessages() const;

  // The lengths of every Tag, ErrorMessage and WarningMessage, plus each Data's size and 4;
  // -1 when that passes the int32 range.
  int32_t GetStreamSizeHint() override;
  // From other results: the results, PrinterName and Descr.
  void Assign(const zb::TPersistent* source) override;
};

}  // namespace qx
