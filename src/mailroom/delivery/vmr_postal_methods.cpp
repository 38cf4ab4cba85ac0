// The texts, addresses, pickup-sheet parameters and tracking prompts of the courier and
// postal delivery methods.
#include "mailroom/delivery/vmr_postal_methods.h"

#include "classlib/component/published.h"
#include "classlib/runtime/dialog_service.h"
#include "classlib/runtime/settings.h"
#include "classlib/util/text_utils.h"
#include "dictionary/databases.h"
#include "framework/core/mainboard.h"
#include "mailroom/electronic/vmr_electronic.h"
#include "mailroom/model/vmr_class_registry.h"
#include "mailroom/model/vmr_delivery.h"
#include "mailroom/model/vmr_media.h"

namespace qx {

namespace {

// Reads from the owner's options, where DeclareOwnerOptions puts the fields; the field names used
// in this code must match the names declared there.
AnsiString PostalOption(const TVmrOptionedType& object, const char* field) {
  return VmrOptionString(object.OwnerOptions(), field);
}

// The reference outlives the local Ref, so it is valid only while the dictionary itself holds the
// table. Callers use it at once and do not store it.
TddTable& PostalSharedBoxes() {
  Ref<TddTable> table = GetDictionaryTable(*GetDatabaseClassByTableName("SB_MAIL_BOX"),
                                           GetTableClassByName("SB_MAIL_BOX"));
  return *table;
}

void PostalWriteAddressee(const AnsiString& text) {
  TddTable& boxes = PostalSharedBoxes();
  // Writes to the record the shared table currently stands on. If a caller already has that record
  // in edit or insert, the value only joins the open change and the caller posts it; posting here
  // would end the caller's edit early. Otherwise the function opens and posts its own edit.
  const bool editing =
      boxes.State() == zb::TDataSetState::dsEdit || boxes.State() == zb::TDataSetState::dsInsert;
  if (!editing) boxes.Edit();
  boxes.FieldByName("ADDRESSEE")->SetAsString(text);
  if (!editing) boxes.Post();
}

// The courier's tracking site from the settings, else its public default.
AnsiString PostalTrackingSite(const char* setting, const char* fallback) {
  AnsiString site;
  if (Ref<zb::IzbSettings> settings = MainboardAppSettings())
    site = AnsiString(zb::Trim(settings->GetString(setting)));
  // Missing settings and a blank value both lead to the fallback, so the notice always has a site
  // to name when the fallback is not empty.
  return site.empty() ? AnsiString(fallback) : site;
}

void PostalTrackedNotice(TVmrRealDelivery& method, TqxClientDataSet& box, AnsiString& text,
                         const AnsiString& site) {
  // The qualified name switches off virtual dispatch. The courier classes call this helper from
  // their own GetShipmentNoticeText, so a plain call would come back here without end.
  method.TVmrRealDelivery::GetShipmentNoticeText(box, text);
  zb::TzbField* tracking = box.FieldByName("TRACKING_INFO");
  // Without a tracking number the notice stays as the base class wrote it, with no empty tracking
  // line.
  if (tracking->IsNull()) return;
  text += "\rThe tracking number for this shipment " + tracking->AsString() +
          "\rYou can track your shipment at " + site;
}

void PostalAskTracking(TqxClientDataSet& box, const AnsiString& caption) {
  AnsiString value;
  // Cancelling the dialog or leaving it empty changes nothing, so a number already stored in the
  // box is kept.
  if (!zb::ZBInputQuery(caption, "Tracking#", value) || value.empty()) return;
  box.Edit();
  // On a failed post, Cancel takes the box out of its edit state and drops the half-made change
  // before the error goes on to the caller.
  try {
    box.FieldByName("TRACKING_INFO")->SetAsString(value);
    box.Post();
  } catch (...) {
    box.Cancel();
    throw;
  }
}

}  // namespace

// Packaged deliveries go out in one envelope, so they take grouped paper as well as electronic
// media; direct mail below takes separated paper instead.
std::vector<const zb::RttiClass*> TVmrPackagedDeliveryMethod::GetMediaTypeClasses() {
  return {&TVmrGroupedPaperMediaType::StaticClass(), &TVmrEMedia::StaticClass()};
}

void TVmrAddressedDeliveryMethod::DeclareOwnerOptions(AnsiString& prefix, int32_t& recordCount,
                                                      zb::TzbFieldDefs& fieldDefs) {
  // The base class declares its fields first and this class adds its own to the same list. An
  // override that left out this call would lose the inherited options.
  TVmrPackagedDeliveryMethod::DeclareOwnerOptions(prefix, recordCount, fieldDefs);
  static constexpr struct {
    const char* name;
    int32_t size;
  } kPostalAddressFields[] = {{"NAME", 80}, {"ADDRESS1", 80}, {"ADDRESS2", 80}, {"CITY", 80},
                              {"STATE", 2}, {"ZIP", 10},      {"NOTE", 512}};
  for (const auto& f : kPostalAddressFields)
    fieldDefs.Add(f.name, zb::TFieldType::ftString, f.size);
}

Ref<TrwRepParams> TVmrAddressedDeliveryMethod::BuildPickupSheetParams(TVmrPrintJob& job) {
  Ref<TrwRepParams> entry = TVmrPackagedDeliveryMethod::BuildPickupSheetParams(job);
  // Replaces the report number of the base entry with that of the sheet that takes the Addr
  // parameters; the courier pickup and direct mail methods set the same number.
  entry->NBR = 761;
  TrwReportParams& params = entry->Params();
  params.AddParam("Addr0", zb::Variant(PostalOption(*this, "NAME")));
  params.AddParam("Addr1", zb::Variant(PostalOption(*this, "ADDRESS1")));
  params.AddParam("Addr2", zb::Variant(PostalOption(*this, "ADDRESS2")));
  // City, state and ZIP share one line, with one space after the city and two before the ZIP.
  // Empty options leave their spaces in place.
  params.AddParam(
      "Addr3", zb::Variant(PostalOption(*this, "CITY") + " " + PostalOption(*this, "STATE") + "  " +
                           PostalOption(*this, "ZIP")));
  params.AddParam("Note", zb::Variant(PostalOption(*this, "NOTE")));
  return entry;
}

// Builds one line for the box's ADDRESSEE field. Empty parts keep their separators: name N,
// address A1, no second address, city C, state ST and ZIP Z give "N; A1; ; C,ST Z".
void TVmrAddressedDeliveryMethod::WriteAddressee() {
  PostalWriteAddressee(PostalOption(*this, "NAME") + "; " + PostalOption(*this, "ADDRESS1") + "; " +
                       PostalOption(*this, "ADDRESS2") + "; " + PostalOption(*this, "CITY") + "," +
                       PostalOption(*this, "STATE") + " " + PostalOption(*this, "ZIP"));
}

void TVmrCourier2DeliveryMethod::GetPackingInstruction(AnsiString& text) {
  // Assigns rather than appends, as the other packing texts do, so anything the caller had in text
  // is replaced.
  text = "Put all pages in courier envelope";
}

void TVmrFedexPrepaid::GetPackingInstruction(AnsiString& text) {
  text = "Put all pages in FEDEX letter envelope and affix prepaid/preprinted FEDEX label";
}
void TVmrFedexPrepaid::GetShipmentNoticeText(TqxClientDataSet& box, AnsiString& text) {
  // The setting lets an installation name another tracking page; the address given here applies
  // while it is blank.
  PostalTrackedNotice(*this, box, text,
                      PostalTrackingSite("VMR\\FedexTrackingSite", "https://www.fedex.com/"));
}
// Asks the operator and stores the answer in the box directly. The text parameter is left unnamed
// and unchanged, so callers get no prompt back through it.
void TVmrFedexPrepaid::GetTrackingPrompt(TqxClientDataSet& box, AnsiString&) {
  PostalAskTracking(box, "Scan tracking information from the prepaid/preprinted FEDEX label");
}

void TVmrUpsPrepaid::GetPackingInstruction(AnsiString& text) {
  text = "Put all pages in UPS letter envelope and use prepaid/preprinted UPS letter label";
}
void TVmrUpsPrepaid::GetShipmentNoticeText(TqxClientDataSet& box, AnsiString& text) {
  PostalTrackedNotice(*this, box, text,
                      PostalTrackingSite("VMR\\UpsTrackingSite", "https://www.ups.com/"));
}
// Same flow as for the FEDEX label; only the dialog's caption differs.
void TVmrUpsPrepaid::GetTrackingPrompt(TqxClientDataSet& box, AnsiString&) {
  PostalAskTracking(box, "Scan tracking information from new UPS prepaid/preprinted label");
}

// The three USPS packing texts differ only in the postage class they name, so a change to the
// envelope or label wording has to be made in all three.
void TVmrUspsPriorityMethod::GetPackingInstruction(AnsiString& text) {
  text =
      "Put all pages in USPS letter envelope, put adhesive address label on it and use "
      "Priority postage";
}
void TVmrUspsFirstClassMethod::GetPackingInstruction(AnsiString& text) {
  text =
      "Put all pages in USPS letter envelope, put adhesive address label on it and use "
      "First-Class postage";
}
void TVmrUspsExpressMethod::GetPackingInstruction(AnsiString& text) {
  text =
      "Put all pages in USPS letter envelope, put adhesive address label on it and use "
      "Express postage";
}

std::vector<const zb::RttiClass*> TVmrDirectMailMethod::GetMediaTypeClasses() {
  // Each page is mailed on its own, so only paper kept separate is accepted.
  return {&TVmrSeparatedPaperMediaType::StaticClass()};
}

Ref<TrwRepParams> TVmrDirectMailMethod::BuildPickupSheetParams(TVmrPrintJob& job) {
  // Starts from the TVmrRealDelivery entry, not the addressed one, so no recipient lines are added
  // here: a job mailed page by page has no single address. The description parameter tells the
  // operator so.
  Ref<TrwRepParams> entry = TVmrRealDelivery::BuildPickupSheetParams(job);
  entry->NBR = 761;
  entry->Params().AddParam("Description", zb::Variant(AnsiString("*** To be mailed directly ***")));
  return entry;
}

// A fixed text stands in for the address, as the pages of one box can go to different people.
void TVmrDirectMailMethod::WriteAddressee() { PostalWriteAddressee("Direct Mail"); }

void TVmrDirectMailMethod::GetPackingInstruction(AnsiString& text) {
  text = "Mail out every page separately via USPS First Class";
}

ZB_PUBLISHED(TVmrCourierPickupService, TVmrDeliveryService)
ZB_PUBLISHED(TVmrCourierPickupMethod, TVmrPackagedDeliveryMethod)

std::vector<const zb::RttiClass*> TVmrCourierPickupService::GetDeliveryMethodClasses() {
  return {&TVmrCourierPickupMethod::StaticClass()};
}

void TVmrCourierPickupMethod::DeclareOwnerOptions(AnsiString& prefix, int32_t& recordCount,
                                                  zb::TzbFieldDefs& fieldDefs) {
  TVmrPackagedDeliveryMethod::DeclareOwnerOptions(prefix, recordCount, fieldDefs);
  // Free text about the courier. ConfirmShipping shows it to the operator and WriteAddressee
  // stores it as the box's addressee.
  fieldDefs.Add("COURIER_INFO", zb::TFieldType::ftString, 512);
}

Ref<TrwRepParams> TVmrCourierPickupMethod::BuildPickupSheetParams(TVmrPrintJob& job) {
  Ref<TrwRepParams> entry = TVmrPackagedDeliveryMethod::BuildPickupSheetParams(job);
  entry->NBR = 761;
  TrwReportParams& params = entry->Params();
  // This method declares no address fields, yet the sheet is the one the addressed methods use, so
  // all four lines are supplied: the first and last empty, the middle ones with the pickup mark
  // and the job's description.
  params.AddParam("Addr0", zb::Variant(AnsiString()));
  params.AddParam("Addr1", zb::Variant(AnsiString("FOR PICKUP")));
  params.AddParam("Addr2", zb::Variant(job.Description));
  params.AddParam("Addr3", zb::Variant(AnsiString()));
  return entry;
}

bool TVmrCourierPickupMethod::ConfirmShipping(TqxClientDataSet& box) {
  AnsiString courier;
  {
    // The options are read from a method made for this box, not from the object the call runs on.
    // The inner block releases that method before the dialog waits for an answer. If none can be
    // made, the question is still asked, with an empty courier text.
    Ref<TVmrDeliveryMethod> method = CreateBoxMethod(box);
    if (method) courier = PostalOption(*method, "COURIER_INFO");
  }
  return zb::DialogService()->Confirmation(
      "Check this information:\r\r" + courier + "\r\rIs everything as should be?", false);
}

void TVmrCourierPickupMethod::GetPackingInstruction(AnsiString& text) {
  text = "Put all pages in a pickup envelope and put adhesive barcode label on it";
}

void TVmrCourierPickupMethod::WriteAddressee() {
  PostalWriteAddressee(PostalOption(*this, "COURIER_INFO"));
}

// Hands each class listed here to the class registry, the pickup service along with the delivery
// methods. A new concrete class needs its own entry; the packaged and addressed base classes are
// not in the list.
void RegisterVmrPostalMethods() {
  const zb::RttiClass* const methods[] = {&TVmrCourierPickupService::StaticClass(),
                                          &TVmrCourierPickupMethod::StaticClass(),
                                          &TVmrCourier2DeliveryMethod::StaticClass(),
                                          &TVmrFedexPrepaid::StaticClass(),
                                          &TVmrUpsPrepaid::StaticClass(),
                                          &TVmrUspsExpressMethod::StaticClass(),
                                          &TVmrUspsPriorityMethod::StaticClass(),
                                          &TVmrUspsFirstClassMethod::StaticClass(),
                                          &TVmrDirectMailMethod::StaticClass()};
  for (const zb::RttiClass* cls : methods) RegisterVmrClass(*cls);
}

}  // namespace qx
