#pragma once
// The courier API service of the mail room (a VMR type) and its five delivery methods.
// A service object lives for one operation of a method; it reads its options when made.

#include <memory>

#include "mailroom/courier/courier_api.h"
#include "mailroom/courier/courier_api_tests.h"
#include "mailroom/model/vmr_delivery.h"

namespace qx {

// Bureau options ACC_NUMBER (20), API_LOGIN (40), API_PASSWORD (40), API_KEY (128),
// API_LIVE (1), DHL_LABEL_REPORT_NBR (20), DHL_SAVE_API_FILES (1). The API host, CA file
// and trace folder are settings (courier_api.h). Its option frame runs the API tests
// through IVmrCourierApiTests with the option values as they stand on screen.
class TVmrDhlService : public TVmrAccountedService, public IVmrCourierApiTests {
  ZB_RTTI(TVmrDhlService, TVmrAccountedService)

 public:
  void DeclareBureauOptions(int32_t& recordCount, zb::TzbFieldDefs& fieldDefs) override;
  AnsiString GetBureauEditFrameClass() override { return "TDhlServiceOptionFrame"; }
  std::vector<const zb::RttiClass*> GetDeliveryMethodClasses() override;

  // The API over the options and the application's settings (made on first use); the
  // sender is the context user's first and last name, the phone the bureau's PHONE.
  courier::TCourierApi& Api();
  // DHL_LABEL_REPORT_NBR as an integer, 0 when empty or not a number.
  int32_t LabelReportNbr();

  // The operations the delivery methods use (tests replace them).
  virtual bool ApiActive();
  virtual std::unique_ptr<courier::TCourierDocument> Ship(
      const AnsiString& serviceCode, const AnsiString& contentDesc, double weight,
      const AnsiString& shipperReference, const AnsiString& commitmentCode,
      const AnsiString& companyName, const AnsiString& street, const AnsiString& streetLine2,
      const AnsiString& city, const AnsiString& state, const AnsiString& postalCode,
      const AnsiString& attnTo, const AnsiString& phone, const AnsiString& transactionTrace);
  virtual void VoidShipment(const AnsiString& airbillNbr);

  // The tests of the option frame, each over an API made afresh from the bureau options'
  // current record (an unposted edit included, and left unposted).
  void TestCredentials() override;
  AnsiString SendTestPackage() override;
  AnsiString GenerateCertificationPackets() override;

 private:
  std::unique_ptr<courier::TCourierApi> NewApi();

  std::unique_ptr<courier::TCourierApi> api_;
};

// A delivery through the courier API: ships the box's package, keeps the airbill number in
// the box's TRACKING_INFO and the estimate in COST, prints the label through the label
// report on a tray with label stock (media type "1"), and voids the shipments when the
// delivery fails or the box is processed again while the API is active. A failed delivery
// voids by the airbill number Ship returned, stored or not; a void the courier refuses is
// logged (type 4, class "Courier API") and named in the delivery's error.
class TVmrDhlDeliveryMethod : public TVmrAddressedDeliveryMethod {
  ZB_RTTI(TVmrDhlDeliveryMethod, TVmrAddressedDeliveryMethod)

 public:
  double Weight = 0;          // pounds, of the last estimate
  AnsiString LastAirbillNbr;  // of the last shipment

  virtual AnsiString GetServiceCode() = 0;
  virtual AnsiString GetCommitmentTime() { return {}; }

  // NAME, ADDRESS1, ADDRESS2 and CITY of 35, then PHONE (30).
  void DeclareOwnerOptions(AnsiString& prefix, int32_t& recordCount,
                           zb::TzbFieldDefs& fieldDefs) override;
  AnsiString GetOwnerEditFrameClass() override { return "TVmrDHLAddressedEditFrame"; }
  std::vector<const zb::RttiClass*> GetMediaTypeClasses() override;
  void GetPackingInstruction(AnsiString& text) override;
  void GetShipmentNoticeText(TqxClientDataSet& box, AnsiString& text) override;
  void StartBoxProcessing(TVmrMediaType& media, TqxClientDataSet& box) override;
  void FinishDelivery(TqxClientDataSet& boxes) override;
  // Voids the run's shipments when the release fails after the finish.
  AnsiString AbandonFinishedDelivery(TqxClientDataSet& boxes) override;

  // Pounds of paper of the jobs on printers: (duplex / 2 + simplex) x tray weight / 500.
  double EstimateWeight();
  // The first active printer at the print location with a label-stock tray;
  // EPrinterNotDefined when there is none.
  int32_t FindLabelPrinter();
  void ShipAndPrintLabel();

 protected:
  Ref<TVmrDhlService> service_;  // for one operation

 private:
  // Voids every shipment of the failed run and clears its boxes' TRACKING_INFO and COST;
  // returns a line (CR first) for each void the courier refused, which is also logged.
  AnsiString VoidRunShipments();
};

class TVmrDhlGround : public TVmrDhlDeliveryMethod {
  ZB_RTTI(TVmrDhlGround, TVmrDhlDeliveryMethod)
 public:
  AnsiString GetServiceCode() override { return "G"; }
};
class TVmrDhlExpress1030am : public TVmrDhlDeliveryMethod {
  ZB_RTTI(TVmrDhlExpress1030am, TVmrDhlDeliveryMethod)
 public:
  AnsiString GetServiceCode() override { return "E"; }
  AnsiString GetCommitmentTime() override { return "1030"; }
};
class TVmrDhlExpress1200pm : public TVmrDhlDeliveryMethod {
  ZB_RTTI(TVmrDhlExpress1200pm, TVmrDhlDeliveryMethod)
 public:
  AnsiString GetServiceCode() override { return "E"; }
};
class TVmrDhlNextAfternoon : public TVmrDhlDeliveryMethod {
  ZB_RTTI(TVmrDhlNextAfternoon, TVmrDhlDeliveryMethod)
 public:
  AnsiString GetServiceCode() override { return "N"; }
};
class TVmrDhlSecondDay5pm : public TVmrDhlDeliveryMethod {
  ZB_RTTI(TVmrDhlSecondDay5pm, TVmrDhlDeliveryMethod)
 public:
  AnsiString GetServiceCode() override { return "S"; }
};

// The courier's tracking address: setting "VMR\CourierTrackingSite" (default
// "https://track.dhl-usa.com"), page "/TrackByNbr.asp?ShipmentNumber=".
AnsiString CourierTrackingAddress();

// Registers the service and its five methods with the class registry.
void RegisterVmrCourierApi();

}  // namespace qx
