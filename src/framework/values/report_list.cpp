/*
 * Streams and copies the list of reports, each entry holding a parameters object of its own. An
 * entry's simple fields go through the published table and its parameters through the defined
 * property "Params". The parameters' State is set around reading and writing, so that values being
 * read are converted to their recorded types.
 */
#include "framework/values/report_list.h"

#include <vector>

#include "classlib/component/published.h"

namespace qx {

ZB_PUBLISHED(TrwRepParams, zb::TCollectionItem, zb::Published("NBR", &TrwRepParams::NBR),
             zb::Published("Level", &TrwRepParams::Level), zb::Published("Tag", &TrwRepParams::Tag),
             zb::Published("VmrTag", &TrwRepParams::VmrTag),
             zb::Published("VmrCoNbr", &TrwRepParams::VmrCoNbr),
             zb::Published("VmrPrNbr", &TrwRepParams::VmrPrNbr),
             zb::Published("VmrEventDate", &TrwRepParams::VmrEventDate).AsDateTime(),
             zb::Published("Caption", &TrwRepParams::Caption))

ZB_PUBLISHED(TrwReportList, TrwParamCollection, zb::Published("Descr", &TrwReportList::Descr))

// ---- TrwRepParams

void TrwRepParams::DoOnConstruction() {
  zb::TCollectionItem::DoOnConstruction();
  params_ = zb::Construct<TrwReportParams>();
}

void TrwRepParams::DefineProperties(zb::TFiler& filer) {
  zb::TCollectionItem::DefineProperties(filer);
  filer.DefineProperty(
      "Params",
      [this](zb::TReader& reader) {
        // Settings equal to their default are left out of the stream, so old ones must go first: a
        // Copies of 3 would otherwise survive reading parameters written with Copies 1.
        params_->Reset();
        TrwParamsStateScope reading(*params_, TrwParamsState::Reading);
        params_->ReadCollectionForm(reader);
      },
      [this](zb::TWriter& writer) { params_->WriteCollectionForm(writer); }, true);
}

void TrwRepParams::Assign(const zb::TPersistent* source) {
  auto* other = dynamic_cast<const TrwRepParams*>(source);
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
  VmrEventDate = other->VmrEventDate;
  Caption = other->Caption;
  FixedMailBoxGroupNbr = other->FixedMailBoxGroupNbr;
  CheckKind = other->CheckKind;
  // Copies into the entry's own object, so references obtained from Params() stay valid.
  params_->Assign(other->params_.get());
}

// ---- TrwReportList

TrwRepParams* TrwReportList::AddReport(int32_t nbr, const AnsiString& level,
                                       const TrwReportParams& params, const AnsiString& tag) {
  TrwRepParams* entry = Add();
  entry->NBR = nbr;
  entry->Level = level;
  entry->Tag = tag;
  entry->Params().Assign(&params);
  return entry;
}

Ref<zb::IQxDualStream> TrwReportList::SaveToStream() {
  // The scopes live until the base class call has returned, and each then sets its entry back to
  // Idle, also on failure. They are held by pointer because a scope cannot be copied into a
  // growing vector.
  std::vector<std::unique_ptr<TrwParamsStateScope>> writing;
  for (int32_t i = 0; i < Count(); ++i)
    writing.push_back(
        std::make_unique<TrwParamsStateScope>(GetItem(i)->Params(), TrwParamsState::Writing));
  return TrwParamCollection::SaveToStream();
}

void TrwReportList::Assign(const zb::TPersistent* source) {
  TrwParamCollection::Assign(source);
  if (auto* other = dynamic_cast<const TrwReportList*>(source)) Descr = other->Descr;
}

}  // namespace qx
