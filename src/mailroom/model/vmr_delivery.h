#pragma once
// Delivery services and delivery methods of the mail room's model.
//
// A method delivers the mail boxes of one tree in one release run: it is built from the
// top box, given the print location and the run's flags, reset, handed every box through
// StartBoxProcessing or DeliverBox, finished once and freed. The flags: 2 releases (print,
// ship and stamp the times), 4 e-mails employee results straight to the employees, 8 writes
// ASCII result files. Used by one thread.

#include <functional>
#include <utility>
#include <vector>

#include "framework/values/printer_info.h"
#include "framework/values/report_list.h"
#include "framework/values/report_results.h"
#include "mailroom/model/vmr_optioned_type.h"

namespace qx {

class TVmrMediaType;

constexpr uint8_t kVmrFlagRelease = 2;
constexpr uint8_t kVmrFlagDirectEmail = 4;
constexpr uint8_t kVmrFlagAsciiFiles = 8;

constexpr char kVmrPackagedEmailedCounter[] = "VMR_PACKAGED_EMAILED_COUNTER";
constexpr char kVmrDirectEmailedCounter[] = "VMR_DIRECT_EMAILED_COUNTER";
// The option row (per content) of an employee result whose message a server took.
constexpr char kVmrDirectEmailedFlag[] = "VMR_DIRECT_EMAILED_FLAG";

// The content number a result's Tag holds; false when it holds no number.
bool VmrResultContentNbr(const TrwReportResult& result, int32_t& contentNbr);

// ---- services

class TVmrDeliveryService : public TVmrOptionedType {
  ZB_RTTI(TVmrDeliveryService, TVmrOptionedType)

 public:
  // SB_DELIVERY_SERVICE_OPT rows of the service.
  TVmrOptionStorage GetOptionStorage(int32_t sourceNbr) override;
  // The method classes the service offers, in the order offered.
  virtual std::vector<const zb::RttiClass*> GetDeliveryMethodClasses() = 0;
};

// A service with the bureau's account number (ACC_NUMBER).
class TVmrAccountedService : public TVmrDeliveryService {
  ZB_RTTI(TVmrAccountedService, TVmrDeliveryService)

 public:
  void DeclareBureauOptions(int32_t& recordCount, zb::TzbFieldDefs& fieldDefs) override;
  AnsiString GetBureauEditFrameClass() override { return "TAccountedSbParamFrame"; }
};

class TVmrCourier2Service : public TVmrAccountedService {
  ZB_RTTI(TVmrCourier2Service, TVmrAccountedService)

 public:
  std::vector<const zb::RttiClass*> GetDeliveryMethodClasses() override;
};
class TVmrCourier2Service1 : public TVmrCourier2Service {
  ZB_RTTI(TVmrCourier2Service1, TVmrCourier2Service)
};
class TVmrCourier2Service2 : public TVmrCourier2Service {
  ZB_RTTI(TVmrCourier2Service2, TVmrCourier2Service)
};
class TVmrCourier2Service3 : public TVmrCourier2Service {
  ZB_RTTI(TVmrCourier2Service3, TVmrCourier2Service)
};
class TVmrFedexService : public TVmrAccountedService {
  ZB_RTTI(TVmrFedexService, TVmrAccountedService)

 public:
  std::vector<const zb::RttiClass*> GetDeliveryMethodClasses() override;
};
class TVmrUpsService : public TVmrAccountedService {
  ZB_RTTI(TVmrUpsService, TVmrAccountedService)

 public:
  std::vector<const zb::RttiClass*> GetDeliveryMethodClasses() override;
};
class TVmrUspsService : public TVmrDeliveryService {
  ZB_RTTI(TVmrUspsService, TVmrDeliveryService)

 public:
  std::vector<const zb::RttiClass*> GetDeliveryMethodClasses() override;
};

// ---- methods

// One package of a real delivery and its pickup sheet.
struct TVmrPrintJob {
  int32_t SbMailBoxNbr = 0;
  zb::Variant UplinkSbMailBoxNbr = zb::Variant::Null();
  zb::Variant ClNbr = zb::Variant::Null();
  zb::Variant FirstCoNbr = zb::Variant::Null();
  zb::Variant FirstPrNbr = zb::Variant::Null();
  AnsiString Barcode;
  int32_t PartNumber = 0;
  int32_t PartCount = 0;
  zb::Variant SbMailBoxContentNbrs = zb::Variant::Null();
  AnsiString Description;
  int32_t PrinterIndex = -1;
  Ref<TrwReportResults> Results = zb::Construct<TrwReportResults>();
  TqxClientDataSet* Box = nullptr;
};

class TVmrDeliveryMethod : public TVmrOptionedType {
  ZB_RTTI(TVmrDeliveryMethod, TVmrOptionedType)

 public:
  // What FinishDelivery hands each collected set of employee results to (the e-mail
  // output of the results installs it at start-up): the set, FROM_ADDRESS and SMTP_SERVER.
  using DirectEmailSender =
      std::function<void(TVmrDeliveryMethod& method, TrwReportResults& set,
                         const AnsiString& fromAddress, const AnsiString& smtpServer)>;
  static void SetDirectEmailSender(DirectEmailSender sender);

  AnsiString Description;
  AnsiString PrintLocation;
  uint8_t DeliveryFlags = 0;
  std::vector<Ref<TrwReportResults>> DirectEmailResults;
  std::vector<AnsiString> ConfidentialNotes;
  int32_t DirectEmailedCount = 0;
  int32_t PackagedEmailedCount = 0;
  // The employee results of this run whose message a server took, as (box, content):
  // FinishDelivery writes their VMR_DIRECT_EMAILED_FLAG rows with the counters, and a
  // release that rolls back writes them again on their own (SaveDirectEmailedFlags), so a
  // retry or a re-release never mails those employees again.
  std::vector<std::pair<int32_t, int32_t>> DirectEmailed;

  // SMTP_SERVER, FROM_ADDRESS, USER_NAME, PASSWORD (strings of 40).
  void DeclareBureauOptions(int32_t& recordCount, zb::TzbFieldDefs& fieldDefs) override;
  // SB_DELIVERY_SERVICE_OPT rows of the owning bureau service and this method.
  TVmrOptionStorage GetOptionStorage(int32_t sourceNbr) override;
  // The bureau's confidential notes (SB.VMR_CONFIDENCIAL_NOTES) as lines; none when every
  // line is blank.
  void AfterOptionsLoaded() override;

  // The pickup sheet's report entry (system report 0), or nullptr for none.
  virtual Ref<TrwRepParams> BuildPickupSheetParams(TVmrPrintJob& job);
  // Forgets the box's counter rows (saved at once) and its PRINTED_TIME.
  virtual void StartBoxProcessing(TVmrMediaType& media, TqxClientDataSet& box);
  virtual void DeliverMedium(TVmrMediaType& media, TqxClientDataSet& box,
                             TrwReportResults& results) = 0;
  virtual std::vector<const zb::RttiClass*> GetMediaTypeClasses() = 0;
  virtual void WriteAddressee() = 0;
  virtual void ResetDelivery();
  // Sends the collected employee sets and stores the run's counters in the box dataset's
  // current row.
  virtual void FinishDelivery(TqxClientDataSet& boxes);
  // The release failed after FinishDelivery returned (its save or commit) and was rolled
  // back: undoes what the rollback cannot (nothing here); returns a line, CR first, for
  // each thing that could not be undone, for the release's error.
  virtual AnsiString AbandonFinishedDelivery(TqxClientDataSet&) { return {}; }

  // The pickup sheet of the job from the local report engine: nullptr without an entry or
  // a result; EMissingReport "Pickup sheet report failed with error: ..." for a result with
  // an error.
  Ref<TrwReportResult> RunPickupSheetReport(TVmrPrintJob& job);
  // The reply address of the mail box's group (VMR_REPLY_EMAIL_ADDRESS, trimmed), else
  // defaultAddress.
  AnsiString GetReplyAddress(const AnsiString& defaultAddress);
  // The bureau service of the method numbered in the dataset's SB_DELIVERY_METHOD_NBR.
  Ref<TVmrDeliveryService> GetDeliveryService(TqxClientDataSet& dataSet);
  // Delivers the current row of the box dataset under DeliveryFlags.
  void DeliverBox(TVmrMediaType& media, TqxClientDataSet& box);
  // The direct e-mail sender's report that the server took the message of a result of
  // DirectEmailResults (one whose Tag holds no content number is not remembered).
  void NoteDirectEmailed(const TrwReportResult& result);
  // The flag rows of DirectEmailed saved in a bureau transaction of their own.
  void SaveDirectEmailedFlags();

 private:
  void AddDirectEmailedFlags(TqxClientDataSet& options) const;

  std::vector<std::pair<int32_t, int32_t>> directBoxes_;  // (content, box) of DirectEmailResults
};

// A physical delivery: each box's paper results become print jobs on printers chosen by
// the paper in their trays (the unit in delivery/ implements it), a pickup sheet heads every
// package, and ASCII results go to files or e-mail at the finish. Packaging and addressing
// come with the concrete methods.
class TVmrRealDelivery : public TVmrDeliveryMethod {
  ZB_RTTI(TVmrRealDelivery, TVmrDeliveryMethod)

 public:
  // The box results being delivered (not owned), the run's jobs (each owning its set), the
  // ASCII sets for file output and the run's copy of the printer table.
  TrwReportResults* Results = nullptr;
  std::vector<TVmrPrintJob> PrintJobs;
  std::vector<Ref<TrwReportResults>> FileResults;
  TPrinterInfoArray Printers;
  // Picks one of count equally good printers (0 to count - 1); random unless a test sets it.
  std::function<size_t(size_t count)> PrinterDraw;

  // EMAIL (string of 80), SAVE_ASCII (integer).
  void DeclareOwnerOptions(AnsiString& prefix, int32_t& recordCount,
                           zb::TzbFieldDefs& fieldDefs) override;
  AnsiString GetOwnerEditFrameClass() override { return "TVmrRealDeliveryEditFrame"; }
  AnsiString GetBureauEditFrameClass() override { return "TVmrEmailEditFrame"; }
  // Clears PRINTED_TIME of the box row only.
  void StartBoxProcessing(TVmrMediaType& media, TqxClientDataSet& box) override;
  void DeliverMedium(TVmrMediaType& media, TqxClientDataSet& box,
                     TrwReportResults& results) override;
  void ResetDelivery() override;
  void FinishDelivery(TqxClientDataSet& boxes) override;

  virtual void AddPrintJob(TVmrMediaType& media, TqxClientDataSet& box);
  virtual void AssemblePaperPrintJobs(TVmrMediaType& media, TqxClientDataSet& box);
  virtual void CollectFileResults(Ref<TrwReportResults> set, TVmrMediaType& media,
                                  TqxClientDataSet& box);
  virtual void GetShipmentNoticeText(TqxClientDataSet& box, AnsiString& text);
  virtual bool ConfirmShipping(TqxClientDataSet&) { return true; }
  virtual void GetPackingInstruction(AnsiString& text) = 0;
  virtual void GetTrackingPrompt(TqxClientDataSet& box, AnsiString& text);
};
// A packaged delivery: grouped paper.
class TVmrPackagedDeliveryMethod : public TVmrRealDelivery {
  ZB_RTTI(TVmrPackagedDeliveryMethod, TVmrRealDelivery)

 public:
  std::vector<const zb::RttiClass*> GetMediaTypeClasses() override;
};
// A packaged delivery to an address: NAME, ADDRESS1, ADDRESS2, CITY (80 each), STATE (2),
// ZIP (10), NOTE (512) after the real delivery's options; the address goes on the pickup
// sheet (system report 761) and into the box's ADDRESSEE.
class TVmrAddressedDeliveryMethod : public TVmrPackagedDeliveryMethod {
  ZB_RTTI(TVmrAddressedDeliveryMethod, TVmrPackagedDeliveryMethod)

 public:
  void DeclareOwnerOptions(AnsiString& prefix, int32_t& recordCount,
                           zb::TzbFieldDefs& fieldDefs) override;
  AnsiString GetOwnerEditFrameClass() override { return "TVmrAddressedEditFrame"; }
  Ref<TrwRepParams> BuildPickupSheetParams(TVmrPrintJob& job) override;
  // ADDRESSEE of the current SB_MAIL_BOX row: "NAME; ADDRESS1; ADDRESS2; CITY,STATE ZIP".
  void WriteAddressee() override;
};
class TVmrCourier2DeliveryMethod : public TVmrAddressedDeliveryMethod {
  ZB_RTTI(TVmrCourier2DeliveryMethod, TVmrAddressedDeliveryMethod)

 public:
  void GetPackingInstruction(AnsiString& text) override;
};
class TVmrFedexDeliveryMethod : public TVmrAddressedDeliveryMethod {
  ZB_RTTI(TVmrFedexDeliveryMethod, TVmrAddressedDeliveryMethod)
};
class TVmrUpsDeliveryMethod : public TVmrAddressedDeliveryMethod {
  ZB_RTTI(TVmrUpsDeliveryMethod, TVmrAddressedDeliveryMethod)
};
// The prepaid couriers: the notice names the tracking number and the courier's tracking
// site (settings "VMR\FedexTrackingSite", "VMR\UpsTrackingSite"); the operator scans the
// label's tracking number into TRACKING_INFO.
class TVmrFedexPrepaid : public TVmrFedexDeliveryMethod {
  ZB_RTTI(TVmrFedexPrepaid, TVmrFedexDeliveryMethod)

 public:
  void GetPackingInstruction(AnsiString& text) override;
  void GetShipmentNoticeText(TqxClientDataSet& box, AnsiString& text) override;
  void GetTrackingPrompt(TqxClientDataSet& box, AnsiString& text) override;
};
class TVmrUpsPrepaid : public TVmrUpsDeliveryMethod {
  ZB_RTTI(TVmrUpsPrepaid, TVmrUpsDeliveryMethod)

 public:
  void GetPackingInstruction(AnsiString& text) override;
  void GetShipmentNoticeText(TqxClientDataSet& box, AnsiString& text) override;
  void GetTrackingPrompt(TqxClientDataSet& box, AnsiString& text) override;
};
class TVmrUspsDeliveryMethod : public TVmrAddressedDeliveryMethod {
  ZB_RTTI(TVmrUspsDeliveryMethod, TVmrAddressedDeliveryMethod)
};
class TVmrUspsPriorityMethod : public TVmrUspsDeliveryMethod {
  ZB_RTTI(TVmrUspsPriorityMethod, TVmrUspsDeliveryMethod)

 public:
  void GetPackingInstruction(AnsiString& text) override;
};
class TVmrUspsFirstClassMethod : public TVmrUspsDeliveryMethod {
  ZB_RTTI(TVmrUspsFirstClassMethod, TVmrUspsDeliveryMethod)

 public:
  void GetPackingInstruction(AnsiString& text) override;
};
class TVmrUspsExpressMethod : public TVmrUspsDeliveryMethod {
  ZB_RTTI(TVmrUspsExpressMethod, TVmrUspsDeliveryMethod)

 public:
  void GetPackingInstruction(AnsiString& text) override;
};
// Every page mailed on its own: separated paper, no address.
class TVmrDirectMailMethod : public TVmrRealDelivery {
  ZB_RTTI(TVmrDirectMailMethod, TVmrRealDelivery)

 public:
  std::vector<const zb::RttiClass*> GetMediaTypeClasses() override;
  Ref<TrwRepParams> BuildPickupSheetParams(TVmrPrintJob& job) override;
  void WriteAddressee() override;
  void GetPackingInstruction(AnsiString& text) override;
};

}  // namespace qx
