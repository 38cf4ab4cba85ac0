#pragma once
// The courier's XML API: the request documents, posting them over HTTPS, the trace files
// of each exchange, shipping, voiding, the credential test, the test package and the
// certification run. TVmrDhlService (courier_service.h) fills it from its options.
//
// Secrets (the requestor password and the shipping key) travel only inside the request
// bodies sent to the courier: request bodies are never logged, error texts never hold them,
// and trace files carry every Password and ShippingKey element emptied.

#include <functional>
#include <memory>
#include <string>

#include "classlib/base/ansi_text.h"
#include "classlib/util/date_utils.h"
#include "mailroom/xml/courier_documents.h"

namespace qx::courier {

using zb::AnsiString;

// One courier document: the XML bound to its document class under "eCommerce", and the
// raw reply after it was posted.
class TCourierDocument {
 public:
  // A new request document (version "1.0") of the class, or a reply parsed and bound.
  explicit TCourierDocument(const xml::TXmlNodeType& documentClass);
  TCourierDocument(std::string_view replyText, const xml::TXmlNodeType& documentClass);

  xml::TXmlDocument& Xml() { return *xml_; }
  xml::TXmlNode& Root() { return *root_; }
  xml::TXmlNode& Shipment() { return root_->Get("Shipment"); }

  // version "1.1", action "Request", Requestor/ID and Requestor/Password.
  void Initialize(const AnsiString& requestorId, const AnsiString& requestorPassword);
  // Fills a shipment request (document class courier_documents::kShipment).
  void FillShipment(const AnsiString& requestorId, const AnsiString& requestorPassword,
                    const AnsiString& shippingKey, const AnsiString& accountNbr,
                    zb::TDateTime shipDate, const AnsiString& serviceCode, double weight,
                    const AnsiString& contentDesc, const AnsiString& shipperReference,
                    const AnsiString& commitmentCode, const AnsiString& sentBy,
                    const AnsiString& senderPhone, const AnsiString& companyName,
                    const AnsiString& street, const AnsiString& streetLine2, const AnsiString& city,
                    const AnsiString& state, const AnsiString& postalCode, const AnsiString& attnTo,
                    const AnsiString& receiverPhone, const AnsiString& transactionTrace);
  // Fills a void request (document class courier_documents::kVoid).
  void FillVoid(const AnsiString& requestorId, const AnsiString& requestorPassword,
                const AnsiString& shippingKey, const AnsiString& accountNbr,
                const AnsiString& airbillNbr, const AnsiString& transactionTrace);

  // The raw reply once the document was posted.
  std::string ResponseXml;

 private:
  std::unique_ptr<xml::TXmlDocument> xml_;
  xml::TXmlNode* root_;
};

// The option values of the courier service (all texts, as stored).
struct TCourierOptions {
  AnsiString accountNbr;    // ACC_NUMBER
  AnsiString login;         // API_LOGIN
  AnsiString password;      // API_PASSWORD
  AnsiString shippingKey;   // API_KEY
  AnsiString live;          // API_LIVE: "Y" live, "T" testing, else off
  AnsiString saveApiFiles;  // DHL_SAVE_API_FILES: "Y" keeps trace files
};

// Where and how the API is reached, and the trace folder's root.
struct TCourierSettings {
  AnsiString host;         // "VMR\CourierApiHost": host name, optionally ":port"
  AnsiString caFile;       // "VMR\CourierCaFile": certificates trusted besides the system's
  AnsiString traceFolder;  // "VMR\CourierTraceFolder", else <data home>/Quintara/DHL
};
// The settings of the application (defaults as above).
TCourierSettings CourierSettingsFromApp();

// Posts a body to an https:// address with content type "text/xml" and returns the reply.
using TCourierPost = std::function<std::string(const std::string& url, const std::string& body)>;
// The real transport: libcurl, https only, the peer verified against the system's
// certificates and the CA file with its host name, no redirect, a reply of at most
// kCourierMaxReplyBytes. Failures raise EFailedConnect with the reason.
TCourierPost CourierHttpsPost(const AnsiString& caFile);
inline constexpr size_t kCourierMaxReplyBytes = 64u << 20;

// A trimmed-empty option counts as missing.
bool CourierApiActive(const TCourierOptions& options);

class TCourierApi {
 public:
  TCourierApi(TCourierOptions options, TCourierSettings settings);

  // Hooks (tests replace them): the transport, the clock, and the sender's name and phone
  // ("first last" of the user; the bureau's PHONE).
  TCourierPost post;
  std::function<zb::TDateTime()> now = [] { return zb::Now(); };
  std::function<AnsiString()> senderName = [] { return AnsiString(); };
  std::function<AnsiString()> bureauPhone = [] { return AnsiString(); };

  const TCourierOptions& Options() const { return options_; }
  bool ApiActive() const { return CourierApiActive(options_); }
  // "https://<host>/ApiLanding.asp" (live "Y") or ".../ApiLandingTest.asp".
  std::string PageUrl() const;

  // Posts the request, keeps the reply in its ResponseXml, raises EInconsistentData with
  // the first envelope Fault's Description; returns the reply bound to `responseClass`
  // (nullptr: none). A reply that is not well-formed or not an "eCommerce" document raises
  // EInconsistentData.
  std::unique_ptr<TCourierDocument> PostRequest(TCourierDocument& request,
                                                const xml::TXmlNodeType* responseClass);
  // Writes "<name> Req.XML", "<name> Res.XML" (secrets emptied) and, when the reply holds a
  // label image, "<name> Label.png" into the trace folder of today, when DHL_SAVE_API_FILES
  // is "Y" or force is set. The name is now formatted by namePattern.
  void SaveApiFiles(TCourierDocument& request, const AnsiString& namePattern, bool force);
  // The trace folder of a day: <traceFolder>/YYYY_MMM_DD.
  AnsiString TraceFolder(zb::TDateTime day) const;

  std::unique_ptr<TCourierDocument> Ship(
      const AnsiString& serviceCode, const AnsiString& contentDesc, double weight,
      const AnsiString& shipperReference, const AnsiString& commitmentCode,
      const AnsiString& companyName, const AnsiString& street, const AnsiString& streetLine2,
      const AnsiString& city, const AnsiString& state, const AnsiString& postalCode,
      const AnsiString& attnTo, const AnsiString& phone, const AnsiString& transactionTrace);
  std::unique_ptr<TCourierDocument> VoidShipment(const AnsiString& airbillNbr);
  void TestCredentials();
  std::unique_ptr<TCourierDocument> SendTestPackage();
  // Runs certification tests 01 to 15 and the void; returns the message for the user.
  AnsiString GenerateCertificationPackets();

 private:
  TCourierOptions options_;
  TCourierSettings settings_;
};

// The certification ship date: today when it is a Thursday, else the next Thursday.
zb::TDateTime CourierCertificationDate(zb::TDateTime today);

}  // namespace qx::courier
