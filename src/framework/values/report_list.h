#pragma once
// The list of reports to run: TrwReportList of TrwRepParams entries, each with its own
// report parameters.

#include <cstdint>

#include "framework/values/param_collection.h"
#include "framework/values/report_params.h"

namespace qx {

// One report to run. Published, in stream order: NBR, Level, Tag (when set), VmrTag,
// VmrCoNbr, VmrPrNbr, VmrEventDate (when not 0; days since 30 December 1899), Caption (when
// set); then the defined property "Params", the entry's parameters in the full collection
// stream form. FixedMailBoxGroupNbr and CheckKind are copied by Assign, never streamed.
class TrwRepParams : public zb::TCollectionItem {
  ZB_RTTI(TrwRepParams, zb::TCollectionItem)

 public:
  int32_t NBR = 0;
  AnsiString Level;
  AnsiString Tag;
  AnsiString VmrTag;
  int32_t VmrCoNbr = 0;
  int32_t VmrPrNbr = 0;
  double VmrEventDate = 0;
  AnsiString Caption;
  int32_t FixedMailBoxGroupNbr = 0;
  uint8_t CheckKind = 0;

  // Owned by the entry for its whole life.
  TrwReportParams& Params() const noexcept { return *params_; }

  void DoOnConstruction() override;
  void DefineProperties(zb::TFiler& filer) override;
  // From another entry: every field above, the parameters by their Assign.
  void Assign(const zb::TPersistent* source) override;

  TrwRepParams() = default;  // for Construct only

 private:
  Ref<TrwReportParams> params_;
};

// Published: Descr. Its stream form is the collection stream form (TrwParamCollection).
class TrwReportList : public TrwParamCollection {
  ZB_RTTI(TrwReportList, TrwParamCollection)

 public:
  TrwReportList() : TrwParamCollection(TrwRepParams::StaticClass()) {}

  AnsiString Descr;

  // A new empty entry at the end (owned by the list).
  TrwRepParams* Add() { return AddItem<TrwRepParams>(); }
  TrwRepParams* GetItem(int32_t index) const { return Item<TrwRepParams>(index); }
  // A new entry with NBR, Level and Tag and a copy of `params`.
  TrwRepParams* AddReport(int32_t nbr, const AnsiString& level, const TrwReportParams& params,
                          const AnsiString& tag = "");
  // Every entry's parameters are in the Writing state while the list is written; an
  // entry's parameters are Reading while they are read.
  Ref<zb::IQxDualStream> SaveToStream() override;
  // From another list: the entries and Descr.
  void Assign(const zb::TPersistent* source) override;
};

}  // namespace qx
