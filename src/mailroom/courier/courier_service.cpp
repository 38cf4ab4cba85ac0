/*
 * Connects the mail room's delivery steps to the courier API: it ships a box's paper, records the
 * airbill and cost on the box, and adds a printed label to the print jobs. TVmrDhlService turns
 * bureau options into an API object, and the delivery methods borrow that service for the length
 * of one operation through service_. FinishDelivery ships and prints before the inherited finish
 * runs, and a failure in either leads to VoidRunShipments. StartBoxProcessing and
 * AbandonFinishedDelivery undo shipments at other moments. LastAirbillNbr carries the shipment's
 * number between these calls, so it is cleared at the start of a run that has jobs.
 */
#include "mailroom/courier/courier_service.h"

#include <algorithm>

#include "classlib/base/defer.h"
#include "classlib/component/published.h"
#include "classlib/runtime/log_file.h"
#include "classlib/runtime/qx_exceptions.h"
#include "classlib/runtime/settings.h"
#include "classlib/util/text_utils.h"
#include "data/utils/value_helpers.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "framework/accounts/user_account.h"
#include "framework/core/context.h"
#include "framework/core/mainboard.h"
#include "mailroom/delivery/vmr_paper_jobs.h"
#include "mailroom/model/vmr_class_registry.h"
#include "mailroom/model/vmr_media.h"
#include "mailroom/model/vmr_report_group.h"
#include "mailroom/xml/xml_values.h"

namespace qx {

ZB_PUBLISHED(TVmrDhlService, TVmrAccountedService)
ZB_PUBLISHED(TVmrDhlDeliveryMethod, TVmrAddressedDeliveryMethod)
ZB_PUBLISHED(TVmrDhlGround, TVmrDhlDeliveryMethod)
ZB_PUBLISHED(TVmrDhlExpress1030am, TVmrDhlDeliveryMethod)
ZB_PUBLISHED(TVmrDhlExpress1200pm, TVmrDhlDeliveryMethod)
ZB_PUBLISHED(TVmrDhlNextAfternoon, TVmrDhlDeliveryMethod)
ZB_PUBLISHED(TVmrDhlSecondDay5pm, TVmrDhlDeliveryMethod)

namespace {

// The same media code picks the label printer and later the tray of the label result, so the two
// choices agree.
constexpr char kCourierLabelMedia = '1';
constexpr char kCourierLogClass[] = "Courier API";

// Returns the trimmed setting, or the fallback when there are no application settings or the value
// is blank; a setting of only spaces therefore also gives the fallback.
AnsiString CourierSetting(const char* path, const char* fallback) {
  AnsiString value;
  if (Ref<zb::IzbSettings> settings = MainboardAppSettings())
    value = AnsiString(zb::Trim(settings->GetString(path)));
  return value.empty() ? AnsiString(fallback) : value;
}

// An option of the record being edited when the options are in edit or insert state (read
// in place: moving to the first record would post the edit), else of the first record.
AnsiString CourierCurrentOption(TVmrOptionDataSet& options, const char* field) {
  const zb::TDataSetState state = options.State();
  if (state != zb::TDataSetState::dsEdit && state != zb::TDataSetState::dsInsert)
    return VmrOptionString(options, field);
  return ColumnTextOrEmpty(options, field);
}

AnsiString CourierOwnerOption(const TVmrOptionedType& object, const char* field) {
  return VmrOptionString(object.OwnerOptions(), field);
}

// Runs `change` on the row of the job's box in its dataset (edited and posted; cancelled
// on failure), then goes back to the row it was on.
template <class Change>
void EditCourierJobBox(TVmrPrintJob& job, Change change) {
  // The job must have a box here; VoidRunShipments checks that before it calls.
  TqxClientDataSet& box = *job.Box;
  const zb::Variant back = box.FieldByName("SB_MAIL_BOX_NBR")->Value();
  // Registered before the lookup, so the dataset returns to its earlier row whether the row is
  // missing, the change fails or the post succeeds. The row is remembered by its key value, not by
  // position.
  zb::Defer restore([&] { box.Locate("SB_MAIL_BOX_NBR", back, zb::TLocateOptions{}); });
  zb::CheckCondition(
      box.Locate("SB_MAIL_BOX_NBR", zb::Variant(job.SbMailBoxNbr), zb::TLocateOptions{}),
      "The box of a print job is not in its dataset");
  box.Edit();
  try {
    change(box);
    box.Post();
  } catch (...) {
    box.Cancel();
    throw;
  }
}

// Reads the tracking number from the job's own row and puts the dataset back on its earlier row.
// Unlike EditCourierJobBox, a box that is not in the dataset gives an empty text instead of an
// error, which VoidRunShipments then ignores.
AnsiString CourierJobTracking(TVmrPrintJob& job) {
  TqxClientDataSet& box = *job.Box;
  const zb::Variant back = box.FieldByName("SB_MAIL_BOX_NBR")->Value();
  zb::Defer restore([&] { box.Locate("SB_MAIL_BOX_NBR", back, zb::TLocateOptions{}); });
  if (!box.Locate("SB_MAIL_BOX_NBR", zb::Variant(job.SbMailBoxNbr), zb::TLocateOptions{}))
    return {};
  return box.FieldByName("TRACKING_INFO")->AsString();
}

bool CourierHasLabelTray(const TPrinterInfo& printer) {
  return !VmrTrayFor(printer, kCourierLabelMedia).empty();
}

// A field of the shipment reply that the box needs: a reply without it (or with a value
// that does not convert) is refused with a text that names the field.
template <class Read>
auto CourierReplyField(const char* name, Read read) -> decltype(read()) {
  // Only zb::Exception is reworded; other exceptions pass through unchanged. A bad cost, for
  // example, reads "The courier's shipment reply has no valid TotalChargeEstimate: " followed by
  // the original reason.
  try {
    return read();
  } catch (const zb::Exception& e) {
    throw EInconsistentData("The courier's shipment reply has no valid " + AnsiString(name) + ": " +
                            e.Message());
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Service

void TVmrDhlService::DeclareBureauOptions(int32_t& recordCount, zb::TzbFieldDefs& fieldDefs) {
  // ACC_NUMBER is not in the list below although NewApi and ApiActive read it, so it has to come
  // from this inherited declaration.
  TVmrAccountedService::DeclareBureauOptions(recordCount, fieldDefs);
  static constexpr struct {
    const char* name;
    int32_t size;
  } kCourierServiceFields[] = {
      {"API_LOGIN", 40}, {"API_PASSWORD", 40},         {"API_KEY", 128},
      {"API_LIVE", 1},   {"DHL_LABEL_REPORT_NBR", 20}, {"DHL_SAVE_API_FILES", 1}};
  for (const auto& f : kCourierServiceFields)
    fieldDefs.Add(f.name, zb::TFieldType::ftString, f.size);
}

// A further delivery method has to be added here, to the ZB_PUBLISHED lines and to
// RegisterVmrCourierApi.
std::vector<const zb::RttiClass*> TVmrDhlService::GetDeliveryMethodClasses() {
  return {&TVmrDhlGround::StaticClass(), &TVmrDhlExpress1030am::StaticClass(),
          &TVmrDhlExpress1200pm::StaticClass(), &TVmrDhlNextAfternoon::StaticClass(),
          &TVmrDhlSecondDay5pm::StaticClass()};
}

// Reads the options once, at this call; a later change of the options does not reach an API
// already made. Reading through CourierCurrentOption lets the option frame test values that are
// not posted yet.
std::unique_ptr<courier::TCourierApi> TVmrDhlService::NewApi() {
  TVmrOptionDataSet& o = BureauOptions();
  courier::TCourierOptions options{
      CourierCurrentOption(o, "ACC_NUMBER"),   CourierCurrentOption(o, "API_LOGIN"),
      CourierCurrentOption(o, "API_PASSWORD"), CourierCurrentOption(o, "API_KEY"),
      CourierCurrentOption(o, "API_LIVE"),     CourierCurrentOption(o, "DHL_SAVE_API_FILES")};
  auto api = std::make_unique<courier::TCourierApi>(options, courier::CourierSettingsFromApp());
  // The user is looked up when the sender is needed, not when the API is made. Without a context
  // or user the result is a single space, the shape "first last" takes when both names are empty.
  api->senderName = [] {
    Ref<IqxContext> context = Context();
    Ref<IqxUserAccount> user = context ? context->GetUserAccount() : nullptr;
    return user ? user->GetFirstName() + " " + user->GetLastName() : AnsiString(" ");
  };
  // Opens the bureau table on demand, since nothing here guarantees that it was loaded before; the
  // phone is then read from its current record.
  api->bureauPhone = [] {
    Ref<TddTable> sb =
        GetDictionaryTable(*GetDatabaseClassByTableName("SB"), GetTableClassByName("SB"));
    if (!sb->Active()) RemoteServerDataModule::OpenDataSet(*sb, "ALL");
    return ColumnTextOrEmpty(*sb, "PHONE");
  };
  return api;
}

// Keeps one API for the life of the service, so Ship and VoidShipment of one operation use the
// same options. The option frame's tests go around it with NewApi.
courier::TCourierApi& TVmrDhlService::Api() {
  if (!api_) api_ = NewApi();
  return *api_;
}

// Text that does not parse must not stop a delivery at this point: "42" gives 42, while "4x" or
// blanks give 0, which ShipAndPrintLabel passes on as the report number.
int32_t TVmrDhlService::LabelReportNbr() {
  const AnsiString text = VmrOptionString(BureauOptions(), "DHL_LABEL_REPORT_NBR");
  try {
    return zb::Trim(text).empty() ? 0 : xml::XmlParseInteger(text);
  } catch (const zb::Exception&) {
    return 0;
  }
}

// Reads through VmrOptionString, not CourierCurrentOption, so it looks at the first record and is
// not meant for options that are being edited.
bool TVmrDhlService::ApiActive() {
  const TVmrOptionDataSet& o = BureauOptions();
  return courier::CourierApiActive(
      {VmrOptionString(o, "ACC_NUMBER"), VmrOptionString(o, "API_LOGIN"),
       VmrOptionString(o, "API_PASSWORD"), VmrOptionString(o, "API_KEY"),
       VmrOptionString(o, "API_LIVE"), ""});
}

std::unique_ptr<courier::TCourierDocument> TVmrDhlService::Ship(
    const AnsiString& serviceCode, const AnsiString& contentDesc, double weight,
    const AnsiString& shipperReference, const AnsiString& commitmentCode,
    const AnsiString& companyName, const AnsiString& street, const AnsiString& streetLine2,
    const AnsiString& city, const AnsiString& state, const AnsiString& postalCode,
    const AnsiString& attnTo, const AnsiString& phone, const AnsiString& transactionTrace) {
  return Api().Ship(serviceCode, contentDesc, weight, shipperReference, commitmentCode, companyName,
                    street, streetLine2, city, state, postalCode, attnTo, phone, transactionTrace);
}

// The reply document is dropped; a refusal reaches the caller as an exception, and
// VoidRunShipments depends on that.
void TVmrDhlService::VoidShipment(const AnsiString& airbillNbr) { Api().VoidShipment(airbillNbr); }

void TVmrDhlService::TestCredentials() { NewApi()->TestCredentials(); }

AnsiString TVmrDhlService::SendTestPackage() {
  std::unique_ptr<courier::TCourierDocument> response = NewApi()->SendTestPackage();
  return response->Shipment().Get("ShipmentDetail").GetText("AirbillNbr");
}

AnsiString TVmrDhlService::GenerateCertificationPackets() {
  return NewApi()->GenerateCertificationPackets();
}

// ---------------------------------------------------------------------------------------
// Methods

void TVmrDhlDeliveryMethod::DeclareOwnerOptions(AnsiString& prefix, int32_t& recordCount,
                                                zb::TzbFieldDefs& fieldDefs) {
  // The inherited fields must exist before the loop can resize them. A name that the base did not
  // declare is skipped, not added.
  TVmrAddressedDeliveryMethod::DeclareOwnerOptions(prefix, recordCount, fieldDefs);
  for (const char* name : {"NAME", "ADDRESS1", "ADDRESS2", "CITY"}) {
    int i = fieldDefs.IndexOf(name);
    if (i >= 0) fieldDefs[size_t(i)].Size = 35;
  }
  fieldDefs.Add("PHONE", zb::TFieldType::ftString, 30);
}

std::vector<const zb::RttiClass*> TVmrDhlDeliveryMethod::GetMediaTypeClasses() {
  return {&TVmrSeparatedPaperMediaType::StaticClass(), &TVmrGroupedPaperMediaType::StaticClass()};
}

void TVmrDhlDeliveryMethod::GetPackingInstruction(AnsiString& text) {
  text = "Put all pages in DHL letter envelope and affix printed DHL label";
}

void TVmrDhlDeliveryMethod::GetShipmentNoticeText(TqxClientDataSet& box, AnsiString& text) {
  TVmrRealDelivery::GetShipmentNoticeText(box, text);
  zb::TzbField* tracking = box.FieldByName("TRACKING_INFO");
  // Without a tracking number the notice keeps the inherited text alone.
  if (tracking->IsNull()) return;
  const AnsiString number = tracking->AsString();
  text += "\rThe tracking number for this shipment is " + number + ". \rYou can track it at " +
          CourierSetting("VMR\\CourierWebSite", "https://www.dhl.com") +
          " or through this link:\r" + CourierTrackingAddress() + number + "\r";
}

// The setting replaces only the site; the page path is appended to it in either case, so the
// setting should hold no trailing slash.
AnsiString CourierTrackingAddress() {
  return CourierSetting("VMR\\CourierTrackingSite", "https://track.dhl-usa.com") +
         "/TrackByNbr.asp?ShipmentNumber=";
}

double TVmrDhlDeliveryMethod::EstimateWeight() {
  double weight = 0;
  for (const TVmrPrintJob& job : PrintJobs) {
    // Jobs without a valid printer index, such as -1, add no weight, because the paper weight is
    // known only from the printer's trays.
    if (job.PrinterIndex < 0 || size_t(job.PrinterIndex) >= Printers.size()) continue;
    const TPrinterInfo& printer = Printers[size_t(job.PrinterIndex)];
    for (int32_t r = 0; r < job.Results->Count(); ++r) {
      TrwReportResult* result = job.Results->GetItem(r);
      if (result->PagesInfo().Count() == 0) continue;
      const TrwResPageInfo* pages = result->PagesInfo().Items(0);
      for (const TPrinterTray& tray : printer.Trays) {
        if (tray.MediaType() != result->MediaType) continue;
        // Tray weight counts for 500 sheets, and a duplex page is half a sheet. With 10 duplex and
        // 5 simplex pages on paper of weight 5, this adds (5 + 5) * 5 / 500 = 0.1. Dividing by 2.0
        // keeps the half sheet of an odd count: 3 duplex pages are 1.5 sheets.
        weight += (pages->DuplexPageCount / 2.0 + pages->SimplexPageCount) * tray.Weight() / 500;
        // Stops at the first tray with the media type; counting on would add the same pages again
        // for a second tray with that paper.
        break;
      }
    }
  }
  return weight;
}

// Printers are tried in list order. One without a location serves every print location; one with a
// location must match PrintLocation exactly.
int32_t TVmrDhlDeliveryMethod::FindLabelPrinter() {
  for (size_t p = 0; p < Printers.size(); ++p) {
    const AnsiString location = Printers[p].Location.Text();
    if (Printers[p].Flag != 0 && (location.empty() || location == PrintLocation) &&
        CourierHasLabelTray(Printers[p]))
      return int32_t(p);
  }
  throw EPrinterNotDefined("Could not find a printer for media type: DHL Label #1239");
}

// Needs service_ set and at least one print job, both ensured by FinishDelivery. The printer and
// the weight are settled before Ship is called, so a failure in those steps leaves no shipment to
// void.
void TVmrDhlDeliveryMethod::ShipAndPrintLabel() {
  // 1. The label job: a top-level job on a printer with label stock, else a new last part.
  TVmrPrintJob* label = nullptr;
  for (TVmrPrintJob& job : PrintJobs)
    if (job.PrinterIndex != -1 &&
        (job.UplinkSbMailBoxNbr.IsNull() || job.UplinkSbMailBoxNbr.IsEmpty()) &&
        CourierHasLabelTray(Printers[size_t(job.PrinterIndex)])) {
      label = &job;
      break;
    }
  if (!label) {
    const int32_t printer = FindLabelPrinter();
    const TVmrPrintJob& first = PrintJobs.front();
    TVmrPrintJob job;
    job.SbMailBoxNbr = first.SbMailBoxNbr;
    job.UplinkSbMailBoxNbr = first.UplinkSbMailBoxNbr;
    job.ClNbr = first.ClNbr;
    job.Barcode = first.Barcode;
    job.Description = first.Description;
    job.Box = first.Box;
    // The label becomes the box's next part, and the loop below raises the count on all jobs of
    // that box, the new one included. With 2 parts before, the label is part 3 and each job then
    // says 3.
    job.PartNumber = first.PartCount + 1;
    job.PartCount = first.PartCount;
    // The label job borrows the box's identity from the first job but stands for none of its
    // contents.
    job.SbMailBoxContentNbrs = zb::Variant::ByteArray(std::vector<uint8_t>{});
    job.PrinterIndex = printer;
    job.Results->PrinterName = Printers[size_t(printer)].Name.Text();
    // Copied out before push_back, which may move the jobs and leave the reference to the first
    // one dangling. For the same reason the label pointer is taken only afterwards.
    const int32_t boxNbr = first.SbMailBoxNbr;
    PrintJobs.push_back(std::move(job));
    for (TVmrPrintJob& j : PrintJobs)
      if (j.SbMailBoxNbr == boxNbr) ++j.PartCount;
    label = &PrintJobs.back();
  }
  // 2. The weight.
  Weight = EstimateWeight();
  // Weight stays the plain estimate, while Ship receives 5 percent more: an estimate of 2.0 is
  // shipped as 2.1 but passed to the label report as 2.0.
  if (Weight == 0) throw EInconsistentData("DHL API is active but paper weight is zero", 1000002);
  // 3. The shipment.
  std::unique_ptr<courier::TCourierDocument> response =
      service_->Ship(GetServiceCode(), "Payroll", Weight * 1.05, std::to_string(MailBoxNbr),
                     GetCommitmentTime(), CourierOwnerOption(*this, "NAME"),
                     CourierOwnerOption(*this, "ADDRESS1"), CourierOwnerOption(*this, "ADDRESS2"),
                     CourierOwnerOption(*this, "CITY"), CourierOwnerOption(*this, "STATE"),
                     CourierOwnerOption(*this, "ZIP"), CourierOwnerOption(*this, "NOTE"),
                     CourierOwnerOption(*this, "PHONE"), std::to_string(MailBoxNbr));
  // 4. Tracking number and cost. The airbill is kept first: from here on a failure voids it.
  xml::TXmlNode& detail = response->Shipment().Get("ShipmentDetail");
  LastAirbillNbr =
      CourierReplyField("AirbillNbr", [&] { return AnsiString(detail.GetText("AirbillNbr")); });
  // The amount comes as a whole number of ten-thousandths, hence the division when it is stored:
  // 123400 becomes 12.34.
  const int64_t cost = CourierReplyField("TotalChargeEstimate", [&] {
    return detail.Get("RateEstimate").GetCurrency("TotalChargeEstimate");
  });
  EditCourierJobBox(*label, [&](TqxClientDataSet& box) {
    box.FieldByName("TRACKING_INFO")->SetAsString(LastAirbillNbr);
    box.FieldByName("COST")->SetAsCurrency(double(cost) / 10000);
  });
  // 5. The label report's parameters.
  Ref<TrwRepParams> entry = BuildPickupSheetParams(*label);
  entry->NBR = service_->LabelReportNbr();
  zb::Ref<zb::IQxDualStream> image =
      xml::ship_response::ReadLabelImage(response->Shipment().Get("Label"));
  entry->Params().AddParam("PNG_PICTURE",
                           zb::Variant::ByteArray(image->Memory(), size_t(image->Size())));
  entry->Params().AddParam("Weight", zb::Variant(Weight));
  // 6. The report.
  Ref<TrwReportResults> results =
      RunVmrReportGroup([&](IqxRWLocalEngine& engine) { engine.AddReportItem(entry.get()); });
  zb::CheckCondition(results && results->Count() > 0, "The label report gave no result");
  TrwReportResult* first = results->GetItem(0);
  if (!first->ErrorMessage.empty())
    throw EMissingReport("DHL Label report failed with error: " + first->ErrorMessage, 1000008);
  // 7. Into the label job, first, on the label tray.
  const TPrinterInfo& printer = Printers[size_t(label->PrinterIndex)];
  // The result must join the label job's collection before its index is set, because the index is
  // a position within that collection. If the job already had results, they follow the label.
  first->SetCollection(label->Results.get());
  first->SetIndex(0);
  first->Tray = VmrTrayFor(printer, kCourierLabelMedia);
  if (first->Tray.empty())
    throw EPrinterNotDefined("Printer " + printer.Name.Text() +
                             " does not have DHL Label tray assigned");
}

void TVmrDhlDeliveryMethod::FinishDelivery(TqxClientDataSet& boxes) {
  // Without jobs there is nothing to ship, so neither the service nor LastAirbillNbr is touched.
  if (PrintJobs.empty()) {
    TVmrAddressedDeliveryMethod::FinishDelivery(boxes);
    return;
  }
  service_ =
      zb::Ref<TVmrDhlService>(dynamic_cast<TVmrDhlService*>(GetDeliveryService(boxes).get()));
  // Declared outside the try block, so service_ is still set while the handlers below void
  // shipments, and is released on every way out.
  zb::Defer release([&] { service_ = nullptr; });
  zb::CheckCondition(service_ != nullptr,
                     "The delivery service of a courier API method is not the courier API");
  // A number left from an earlier run would otherwise be voided if this run fails before it ships.
  LastAirbillNbr.clear();
  try {
    if (service_->ApiActive()) ShipAndPrintLabel();
    TVmrAddressedDeliveryMethod::FinishDelivery(boxes);
  } catch (zb::Exception& e) {
    // The exception is caught by non-const reference and rethrown with a bare throw, so its type
    // survives and the caller sees the first failure followed by a line for each refused void.
    const AnsiString refused = VoidRunShipments();
    if (!refused.empty()) e.SetMessage(e.Message() + refused);
    throw;
  } catch (...) {
    // This kind of exception cannot take extra text, so refused voids show only in the log.
    VoidRunShipments();
    throw;
  }
}

AnsiString TVmrDhlDeliveryMethod::AbandonFinishedDelivery(TqxClientDataSet& boxes) {
  // An empty number means the last finish shipped nothing, so there is nothing to undo.
  if (LastAirbillNbr.empty()) return {};
  service_ =
      zb::Ref<TVmrDhlService>(dynamic_cast<TVmrDhlService*>(GetDeliveryService(boxes).get()));
  zb::Defer release([&] { service_ = nullptr; });
  if (!service_) return {};
  return VoidRunShipments();
}

// Needs service_ set by the caller. Errors on single boxes or airbills are absorbed, so one
// failure does not keep the remaining shipments from being voided.
AnsiString TVmrDhlDeliveryMethod::VoidRunShipments() {
  // The airbills of the run: the one Ship returned (also when the failure came before it
  // was stored) and those the jobs' boxes hold, each once.
  std::vector<AnsiString> airbills;
  auto add = [&airbills](const AnsiString& airbill) {
    if (!airbill.empty() && std::find(airbills.begin(), airbills.end(), airbill) == airbills.end())
      airbills.push_back(airbill);
  };
  // If LastAirbillNbr is "A" and the boxes hold "A", "A" and "B", the list becomes "A", "B" and
  // two voids are sent.
  add(LastAirbillNbr);
  for (TVmrPrintJob& job : PrintJobs) {
    try {
      if (job.Box) add(CourierJobTracking(job));
    } catch (...) {
    }
  }
  AnsiString refused;
  for (const AnsiString& airbill : airbills) {
    try {
      service_->VoidShipment(airbill);
    } catch (const std::exception& e) {
      // A shipment left live is billed: the log and the release's error name it.
      const AnsiString text =
          "The shipment with airbill number " + airbill + " could not be voided: " + e.what();
      if (Ref<zb::ILogFile> log = zb::GlobalLogFile()) log->AddEvent(4, kCourierLogClass, text, "");
      refused += "\r" + text;
      // A refused airbill skips the clearing below, so its boxes keep the number and cost of a
      // shipment that still exists.
      continue;
    }
    for (TVmrPrintJob& job : PrintJobs) {
      try {
        // Jobs can share a box: once the first has cleared the number, the others no longer match
        // and are skipped.
        if (!job.Box || CourierJobTracking(job) != airbill) continue;
        EditCourierJobBox(job, [](TqxClientDataSet& box) {
          box.FieldByName("TRACKING_INFO")->Clear();
          box.FieldByName("COST")->Clear();
        });
      } catch (...) {
        // the release rolls back; the first failure is the one to report
      }
    }
  }
  return refused;
}

// A tracking number already on the box belongs to an earlier shipment, which is voided before the
// box is processed anew. With the API inactive or another service, the number stays.
void TVmrDhlDeliveryMethod::StartBoxProcessing(TVmrMediaType& media, TqxClientDataSet& box) {
  zb::TzbField* tracking = box.FieldByName("TRACKING_INFO");
  if (!tracking->IsNull()) {
    service_ =
        zb::Ref<TVmrDhlService>(dynamic_cast<TVmrDhlService*>(GetDeliveryService(box).get()));
    zb::Defer release([&] { service_ = nullptr; });
    if (service_ && service_->ApiActive()) {
      // The void comes before the clearing. If the courier refuses, the exception ends the
      // processing and the box still names its live shipment.
      service_->VoidShipment(tracking->AsString());
      box.Edit();
      try {
        box.FieldByName("TRACKING_INFO")->Clear();
        box.FieldByName("COST")->Clear();
        box.Post();
      } catch (...) {
        box.Cancel();
        throw;
      }
    }
  }
  TVmrAddressedDeliveryMethod::StartBoxProcessing(media, box);
}

// The shared base TVmrDhlDeliveryMethod is left out because it is abstract: GetServiceCode has no
// body there.
void RegisterVmrCourierApi() {
  const zb::RttiClass* const classes[] = {
      &TVmrDhlService::StaticClass(),       &TVmrDhlGround::StaticClass(),
      &TVmrDhlExpress1030am::StaticClass(), &TVmrDhlExpress1200pm::StaticClass(),
      &TVmrDhlNextAfternoon::StaticClass(), &TVmrDhlSecondDay5pm::StaticClass()};
  for (const zb::RttiClass* cls : classes) RegisterVmrClass(*cls);
}

}  // namespace qx
