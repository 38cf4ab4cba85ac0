#pragma once
// The records that travel in report-writer calls. A record argument goes as one parameter
// per field, named "<argument>.<field>" ("APrintJobInfo.Copies"); a record result is read
// from "Result.<field>". On the wire: text as a string, flag as a Boolean, byte as a byte,
// integer as a 32-bit integer, stream as an interface value holding a dual stream (none:
// an empty interface value), value unchanged.
//
// VisitFields lists a record's fields in their order, for the generic AddRecord and
// ReadRecord.

#include <cstdint>
#include <type_traits>

#include "classlib/base/ansi_text.h"
#include "classlib/object/list_of_values.h"
#include "classlib/stream/dual_stream.h"
#include "classlib/stream/variant.h"

namespace qx {

using zb::AnsiString;
using zb::Ref;

struct TrwPrintJobInfo {
  AnsiString PrintJobName, PrinterName, TrayName;
  int32_t OutBinNbr = 0;
  uint8_t DuplexingMode = 0;
  int32_t PrinterVerticalOffset = 0, PrinterHorizontalOffset = 0, FirstPage = 0, LastPage = 0;
  AnsiString Layers;
  int32_t Copies = 0;
};

struct TrwReportResultInfo {
  AnsiString Name;
  uint8_t FormatType = 0;
  bool SecuredMode = false;
  AnsiString PreviewPwd, PrintPwd;
};

struct TrwPDFFileInfo {
  AnsiString Author, Creator, Subject, Title;
  bool Compression = false;
  int32_t ProtectionOptions = 0;
  AnsiString OwnerPassword, UserPassword;
};

struct TrwRWAFileInfo {
  AnsiString PreviewPassword, PrintPassword;
  bool Compression = false;
};

struct TrwClassInfo {
  AnsiString ClassName, AncestorClassName, DisplayName;
};

struct TrwReportStructureInfo {
  AnsiString ReportClassName, AncestorClassName, UsedLibComponents, Description;
};

// The result of a run in the engine (the framework's TrwReportResult is another thing).
namespace rwConnectionInt {
struct TrwReportResult {
  Ref<zb::IQxDualStream> Data;
  uint8_t FormatType = 0;
  zb::Variant PageInfo, MiscInfo;
};
}  // namespace rwConnectionInt

struct TrwRunSettings {
  bool ReturnParamsBack = false, Duplexing = false, ShowInputForm = false, Suspended = false;
};

struct TrwFormBounds {
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
};

struct TrwParamInfo {
  AnsiString Name;
  zb::Variant Value;
  bool RunTimeParam = false;
  uint8_t ParamType = 0;
};

struct TrwVMRegisters {
  zb::Variant RegA, RegB, RegF, CSIP;
};

struct TrwVMState {
  int32_t VMState = 0;
  AnsiString ExceptionText;
};

struct TrwCalcResult {
  int32_t ResultType = 0;
  zb::Variant Result;
  AnsiString ResultTypeText, ResultText;
};

template <class R, class T>
concept RWRecordOf = std::is_same_v<std::remove_const_t<R>, T>;

// clang-format off
template <class R, class F> requires RWRecordOf<R, TrwPrintJobInfo>
void VisitFields(R& r, F&& f) {
  f("PrintJobName", r.PrintJobName); f("PrinterName", r.PrinterName); f("TrayName", r.TrayName);
  f("OutBinNbr", r.OutBinNbr); f("DuplexingMode", r.DuplexingMode);
  f("PrinterVerticalOffset", r.PrinterVerticalOffset);
  f("PrinterHorizontalOffset", r.PrinterHorizontalOffset); f("FirstPage", r.FirstPage);
  f("LastPage", r.LastPage); f("Layers", r.Layers); f("Copies", r.Copies);
}
template <class R, class F> requires RWRecordOf<R, TrwReportResultInfo>
void VisitFields(R& r, F&& f) {
  f("Name", r.Name); f("FormatType", r.FormatType); f("SecuredMode", r.SecuredMode);
  f("PreviewPwd", r.PreviewPwd); f("PrintPwd", r.PrintPwd);
}
template <class R, class F> requires RWRecordOf<R, TrwPDFFileInfo>
void VisitFields(R& r, F&& f) {
  f("Author", r.Author); f("Creator", r.Creator); f("Subject", r.Subject); f("Title", r.Title);
  f("Compression", r.Compression); f("ProtectionOptions", r.ProtectionOptions);
  f("OwnerPassword", r.OwnerPassword); f("UserPassword", r.UserPassword);
}
template <class R, class F> requires RWRecordOf<R, TrwRWAFileInfo>
void VisitFields(R& r, F&& f) {
  f("PreviewPassword", r.PreviewPassword); f("PrintPassword", r.PrintPassword);
  f("Compression", r.Compression);
}
template <class R, class F> requires RWRecordOf<R, TrwClassInfo>
void VisitFields(R& r, F&& f) {
  f("ClassName", r.ClassName); f("AncestorClassName", r.AncestorClassName);
  f("DisplayName", r.DisplayName);
}
template <class R, class F> requires RWRecordOf<R, TrwReportStructureInfo>
void VisitFields(R& r, F&& f) {
  f("ReportClassName", r.ReportClassName); f("AncestorClassName", r.AncestorClassName);
  f("UsedLibComponents", r.UsedLibComponents); f("Description", r.Description);
}
template <class R, class F> requires RWRecordOf<R, rwConnectionInt::TrwReportResult>
void VisitFields(R& r, F&& f) {
  f("Data", r.Data); f("FormatType", r.FormatType); f("PageInfo", r.PageInfo);
  f("MiscInfo", r.MiscInfo);
}
template <class R, class F> requires RWRecordOf<R, TrwRunSettings>
void VisitFields(R& r, F&& f) {
  f("ReturnParamsBack", r.ReturnParamsBack); f("Duplexing", r.Duplexing);
  f("ShowInputForm", r.ShowInputForm); f("Suspended", r.Suspended);
}
template <class R, class F> requires RWRecordOf<R, TrwFormBounds>
void VisitFields(R& r, F&& f) {
  f("Left", r.Left); f("Top", r.Top); f("Width", r.Width); f("Height", r.Height);
}
template <class R, class F> requires RWRecordOf<R, TrwParamInfo>
void VisitFields(R& r, F&& f) {
  f("Name", r.Name); f("Value", r.Value); f("RunTimeParam", r.RunTimeParam);
  f("ParamType", r.ParamType);
}
template <class R, class F> requires RWRecordOf<R, TrwVMRegisters>
void VisitFields(R& r, F&& f) {
  f("RegA", r.RegA); f("RegB", r.RegB); f("RegF", r.RegF); f("CSIP", r.CSIP);
}
template <class R, class F> requires RWRecordOf<R, TrwVMState>
void VisitFields(R& r, F&& f) {
  f("VMState", r.VMState); f("ExceptionText", r.ExceptionText);
}
template <class R, class F> requires RWRecordOf<R, TrwCalcResult>
void VisitFields(R& r, F&& f) {
  f("ResultType", r.ResultType); f("Result", r.Result); f("ResultTypeText", r.ResultTypeText);
  f("ResultText", r.ResultText);
}
// clang-format on

// One field's wire value, by the field's C++ type.
inline zb::Variant RWToWire(const AnsiString& v) { return zb::Variant(v); }
inline zb::Variant RWToWire(bool v) { return zb::Variant(v); }
inline zb::Variant RWToWire(uint8_t v) { return zb::Variant(v); }
inline zb::Variant RWToWire(int32_t v) { return zb::Variant(v); }
inline zb::Variant RWToWire(const zb::Variant& v) { return v; }
// None goes as an empty interface value.
inline zb::Variant RWToWire(const Ref<zb::IQxDualStream>& v) {
  return zb::Variant(Ref<zb::IInterface>(zb::Identity(v)));
}

// A field or result from its wire value (converted as the run-time library converts).
void RWFromWire(const zb::Variant& wire, AnsiString& out);
void RWFromWire(const zb::Variant& wire, bool& out);
void RWFromWire(const zb::Variant& wire, uint8_t& out);
void RWFromWire(const zb::Variant& wire, int32_t& out);
void RWFromWire(const zb::Variant& wire, zb::Variant& out);
// An empty interface value, Unassigned or Null give none.
void RWFromWire(const zb::Variant& wire, Ref<zb::IQxDualStream>& out);

template <class R>
void AddRecord(zb::IzbListOfValues& params, const AnsiString& argument, const R& record) {
  VisitFields(record, [&](const char* field, const auto& value) {
    params.AddValue(argument + "." + field, RWToWire(value));
  });
}

// The record from "<prefix>.<field>" values; a missing field raises "Item ... does not exist".
template <class R>
R ReadRecord(zb::IzbListOfValues& values, const AnsiString& prefix = "Result") {
  R record;
  VisitFields(record, [&](const char* field, auto& value) {
    RWFromWire(values.GetValue(prefix + "." + field), value);
  });
  return record;
}

// One value by name, converted to T.
template <class T>
T ReadResult(zb::IzbListOfValues& values, const AnsiString& name = "Result") {
  T out{};
  RWFromWire(values.GetValue(name), out);
  return out;
}

}  // namespace qx
