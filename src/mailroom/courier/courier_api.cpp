/*
 * Builds the courier's XML requests for shipping, voiding and checking credentials, posts them
 * over HTTPS and turns the answers into documents or exceptions. A public call fills a
 * TCourierDocument; PostRequest sends it, keeps the raw answer in the request's ResponseXml and
 * raises the envelope's faults; SaveApiFiles then writes both texts to the day's trace folder.
 * SaveApiFiles reads that stored answer, so it has to come after PostRequest. Faults inside the
 * shipment are left to the callers. The certification run sends a fixed table of shipments the
 * same way and then voids the first.
 */
#include "mailroom/courier/courier_api.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "classlib/runtime/qx_exceptions.h"
#include "classlib/runtime/settings.h"
#include "classlib/util/text_utils.h"
#include "framework/core/mainboard.h"
#include "mailroom/xml/xml_values.h"

namespace qx::courier {

namespace {

// Marks a fault that the courier itself reported; errors found on this side, such as a reply that
// is not XML, are raised without it.
constexpr int32_t kCourierFaultHelpContext = 1000002;
// The content of these elements is emptied in both trace files; a new element that carries a
// credential must be added here to be left out too.
const char* const kCourierSecretElements[] = {"Password", "ShippingKey"};

AnsiString CourierTrimmed(const AnsiString& s) { return AnsiString(zb::Trim(s)); }

// An account number as an integer; 0 when it is not one.
int32_t CourierAccountNumber(const AnsiString& text) {
  // Text that does not parse becomes 0 instead of an exception, so the request is still sent, with
  // AccountNbr 0.
  try {
    return xml::XmlParseInteger(text);
  } catch (const zb::Exception&) {
    return 0;
  }
}

// The airbill number of a shipment answer; empty when absent.
AnsiString CourierAirbillOf(TCourierDocument& response) {
  // Only a conversion error counts as a missing number; other exceptions pass through to the
  // caller.
  try {
    return response.Shipment().Get("ShipmentDetail").GetText("AirbillNbr");
  } catch (const zb::EConvertError&) {
    return {};
  }
}

// A value placed inside a quoted part of a trace name pattern: quotes would end the
// literal and let the value add format parts, so they are dropped.
AnsiString CourierPatternLiteral(const AnsiString& value) {
  AnsiString out;
  for (char c : value)
    if (c != '"' && c != '\'') out += c;
  return out;
}

void WriteCourierTraceFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), std::streamsize(data.size()));
  // Closing flushes the buffer, and a failed open, write or flush stays in the stream's state, so
  // the one test below catches them all, a full disk included.
  out.close();
  if (!out) throw EInconsistentData("Cannot write the trace file " + path);
}

[[noreturn]] void RaiseCourierFault(const AnsiString& text) {
  throw EInconsistentData(text, kCourierFaultHelpContext);
}

// libcurl hands over the body piece by piece and takes a return value other than n as a failure,
// which ends the transfer with CURLE_WRITE_ERROR. A piece that would pass the limit is dropped
// whole, so the reply never grows beyond kCourierMaxReplyBytes.
size_t CourierCurlWrite(char* data, size_t size, size_t count, void* user) {
  auto* reply = static_cast<std::string*>(user);
  size_t n = size * count;
  if (reply->size() + n > kCourierMaxReplyBytes) return 0;  // aborts the transfer
  reply->append(data, n);
  return n;
}

// The envelope, the shipment's version and action, and the shipping credentials.
xml::TXmlNode& FillCourierHead(TCourierDocument& doc, const AnsiString& requestorId,
                               const AnsiString& password, const char* action,
                               const AnsiString& shippingKey, const AnsiString& accountNbr) {
  // The envelope gets its own version, 1.1, here; the 1.0 set below belongs to the shipment
  // element.
  doc.Initialize(requestorId, password);
  xml::TXmlNode& s = doc.Shipment();
  s.SetText("version", "1.0");
  s.SetText("action", action);
  // Both lines rely on Get returning the same child, so that the key and the account number end up
  // in one ShippingCredentials element.
  s.Get("ShippingCredentials").SetText("ShippingKey", shippingKey);
  s.Get("ShippingCredentials").SetInteger("AccountNbr", CourierAccountNumber(accountNbr));
  return s;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Documents

TCourierDocument::TCourierDocument(const xml::TXmlNodeType& documentClass)
    : xml_(std::make_unique<xml::TXmlDocument>()), root_(&xml_->Bind("eCommerce", documentClass)) {}

// root_ is obtained through xml_, so xml_ must stay declared before root_ in the class: members
// are initialised in declaration order, whatever the order in this list.
TCourierDocument::TCourierDocument(std::string_view replyText,
                                   const xml::TXmlNodeType& documentClass)
    : xml_(xml::TXmlDocument::Parse(replyText)), root_(&xml_->Bind("eCommerce", documentClass)) {
  root_->As(documentClass);
}

void TCourierDocument::Initialize(const AnsiString& requestorId,
                                  const AnsiString& requestorPassword) {
  root_->SetText("version", "1.1");
  root_->SetText("action", "Request");
  root_->Get("Requestor").SetText("ID", requestorId);
  root_->Get("Requestor").SetText("Password", requestorPassword);
}

void TCourierDocument::FillShipment(
    const AnsiString& requestorId, const AnsiString& requestorPassword,
    const AnsiString& shippingKey, const AnsiString& accountNbr, zb::TDateTime shipDate,
    const AnsiString& serviceCode, double weight, const AnsiString& contentDesc,
    const AnsiString& shipperReference, const AnsiString& commitmentCode, const AnsiString& sentBy,
    const AnsiString& senderPhone, const AnsiString& companyName, const AnsiString& street,
    const AnsiString& streetLine2, const AnsiString& city, const AnsiString& state,
    const AnsiString& postalCode, const AnsiString& attnTo, const AnsiString& receiverPhone,
    const AnsiString& transactionTrace) {
  xml::TXmlNode& s = FillCourierHead(*this, requestorId, requestorPassword, "GenerateLabel",
                                     shippingKey, accountNbr);
  xml::TXmlNode& detail = s.Get("ShipmentDetail");
  const AnsiString date = zb::FormatDateTime("yyyy-mm-dd", shipDate);
  // Each char is widened to one UTF-16 unit, which is right only because the format yields plain
  // ASCII digits and dashes.
  detail.SetWide("ShipDate", std::u16string(date.begin(), date.end()));
  detail.Get("Service").SetText("Code", serviceCode);
  // A weight over 0.5 or service G gives type P with the weight rounded up; the rest get type L
  // and no Weight here. So 0.4 or exactly 0.5 with service E is an L, while 0.4 with service G is
  // a P of weight 1. A weight of 2.1 becomes 3, but 2.0000000001 stays 2.
  if (weight > 0.5 || serviceCode == "G") {
    detail.Get("ShipmentType").SetText("Code", "P");
    // Rounded to 1e-9 first, so that a product just above a whole number stays on it.
    detail.SetDouble("Weight", std::ceil(std::round(weight * 1e9) / 1e9));
  } else {
    detail.Get("ShipmentType").SetText("Code", "L");
  }
  detail.SetText("ContentDesc", contentDesc);
  detail.SetText("ShipperReference", shipperReference);
  if (!commitmentCode.empty())
    detail.Get("SpecialServices").Get("SpecialService").SetText("Code", commitmentCode);
  // This is a default: some certification rows replace the party code after the shipment is
  // filled.
  s.Get("Billing").Get("Party").SetText("Code", "S");
  s.Get("Sender").SetText("SentBy", sentBy);
  s.Get("Sender").SetText("PhoneNbr", senderPhone);
  xml::TXmlNode& address = s.Get("Receiver").Get("Address");
  address.SetText("CompanyName", companyName);
  address.SetText("Street", street);
  address.SetText("StreetLine2", streetLine2);
  address.SetText("City", city);
  address.SetText("State", state);
  address.SetText("PostalCode", postalCode);
  address.SetText("Country", "US");
  s.Get("Receiver").SetText("AttnTo", attnTo);
  s.Get("Receiver").SetText("PhoneNbr", receiverPhone);
  s.Get("ShipmentProcessingInstructions").Get("Label").SetText("ImageType", "PNG");
  s.Get("TransactionTrace").SetAnsiText(transactionTrace);
}

void TCourierDocument::FillVoid(const AnsiString& requestorId, const AnsiString& requestorPassword,
                                const AnsiString& shippingKey, const AnsiString& accountNbr,
                                const AnsiString& airbillNbr, const AnsiString& transactionTrace) {
  xml::TXmlNode& s =
      FillCourierHead(*this, requestorId, requestorPassword, "Void", shippingKey, accountNbr);
  s.Get("ShipmentDetail").SetText("AirbillNbr", airbillNbr);
  s.SetText("TransactionTrace", transactionTrace);
}

// ---------------------------------------------------------------------------------------
// Settings and transport

TCourierSettings CourierSettingsFromApp() {
  TCourierSettings s;
  // Without application settings the host stays empty, which PageUrl later refuses; only the trace
  // folder gets a default.
  if (zb::Ref<zb::IzbSettings> settings = MainboardAppSettings()) {
    s.host = CourierTrimmed(settings->GetString("VMR\\CourierApiHost"));
    s.caFile = CourierTrimmed(settings->GetString("VMR\\CourierCaFile"));
    s.traceFolder = CourierTrimmed(settings->GetString("VMR\\CourierTraceFolder"));
  }
  if (s.traceFolder.empty()) {
    // An empty XDG_DATA_HOME counts as unset. With HOME as /home/user the folder then lies under
    // /home/user/.local/share, and with neither variable set under /.local/share.
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    s.traceFolder =
        (data && *data) ? AnsiString(data) : AnsiString(home ? home : "") + "/.local/share";
    s.traceFolder += "/Quintara/DHL";
  }
  return s;
}

// The returned function owns a copy of caFile, so it does not depend on the lifetime of the
// settings it came from. Each call opens and closes its own curl handle; only the one-time
// initialisation is shared between calls.
TCourierPost CourierHttpsPost(const AnsiString& caFile) {
  return [caFile](const std::string& url, const std::string& body) {
    // The global initialisation must come before the first handle; call_once makes posts that
    // start at the same moment wait for it.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* curl = curl_easy_init();
    if (!curl) throw EFailedConnect("Courier API request failed: cannot start the HTTPS client");
    std::string reply;
    // Zeroed, so that an empty buffer means libcurl gave no detail and the general text of the
    // result code is used instead.
    char error[CURL_ERROR_SIZE] = {0};
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: text/xml");
    // A header name without a value removes that header; otherwise libcurl may announce a larger
    // body with Expect: 100-continue and wait for the server's answer before sending it.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    // Redirects are not followed, so the credentials in the body go only to the host in the URL.
    // The body of a redirect answer comes back as the reply and meets the checks in PostRequest.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    // Without a file of its own the request uses libcurl's default CA certificates.
    if (!caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying the body, so the body must stay alive until the
    // transfer ends. The explicit size below keeps libcurl from measuring the text up to its first
    // null byte.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CourierCurlWrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    // Keeps libcurl from using signals for its timeouts, since signals affect the whole process
    // and not just this thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 21L);
    // No hang on a stalled peer: under 1 byte a second for a minute ends the exchange.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    CURLcode rc = curl_easy_perform(curl);
    // The handle uses the header list without copying it, so the list may be freed only after the
    // transfer.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    // The piece that would pass the limit was not appended, so the reply is still within it.
    // Adding the largest piece libcurl hands over tells this case from other write errors: with
    // pieces of up to 16384 bytes, a reply stopped 5000 bytes short of the limit still counts as
    // too long.
    if (rc == CURLE_WRITE_ERROR && reply.size() + CURL_MAX_WRITE_SIZE > kCourierMaxReplyBytes)
      throw EFailedConnect("Courier API request to " + url + " failed: the reply exceeds " +
                           std::to_string(kCourierMaxReplyBytes) + " bytes");
    if (rc != CURLE_OK)
      throw EFailedConnect("Courier API request to " + url + " failed: " +
                           (error[0] ? std::string(error) : std::string(curl_easy_strerror(rc))));
    return reply;
  };
}

// All four credentials must hold more than blanks. The live option is judged by its first
// character alone and in upper case: "T" and "Yes" turn the API on, "N" and "y" do not.
bool CourierApiActive(const TCourierOptions& o) {
  for (const AnsiString* option : {&o.login, &o.password, &o.shippingKey, &o.accountNbr})
    if (zb::Trim(*option).empty()) return false;
  std::string_view live = zb::Trim(o.live);
  return !live.empty() && (live[0] == 'T' || live[0] == 'Y');
}

zb::TDateTime CourierCertificationDate(zb::TDateTime today) {
  zb::TDateTime day = zb::DateOf(today);
  // Day 0 (1899-12-30) was a Saturday; Thursday is 5 days after a Saturday.
  int64_t serial = int64_t(std::floor(day));
  // The second remainder keeps the result within 0 to 6 for days before day 0 as well: serial -1
  // gives -1, then 6, a Friday.
  int sinceSaturday = int(((serial % 7) + 7) % 7);
  // A Friday has 6 here, so 5 - 6 + 7 gives 6 days ahead; a Thursday has 5, which gives 7 % 7 = 0
  // and keeps the day itself.
  int toThursday = (5 - sinceSaturday + 7) % 7;
  return day + toThursday;
}

// ---------------------------------------------------------------------------------------
// The API

TCourierApi::TCourierApi(TCourierOptions options, TCourierSettings settings)
    : post(CourierHttpsPost(settings.caFile)),
      options_(std::move(options)),
      settings_(std::move(settings)) {}

std::string TCourierApi::PageUrl() const {
  if (settings_.host.empty()) throw EInconsistentData("The courier API host is not set");
  // Only an exact "Y" after trimming selects the first page; the other values that
  // CourierApiActive accepts, such as "T", go to the test page.
  const char* page =
      CourierTrimmed(options_.live) == "Y" ? "/ApiLanding.asp" : "/ApiLandingTest.asp";
  return "https://" + settings_.host + page;
}

std::unique_ptr<TCourierDocument> TCourierApi::PostRequest(TCourierDocument& request,
                                                           const xml::TXmlNodeType* responseClass) {
  const std::string url = PageUrl();
  // Stored before it is parsed, so the request holds the raw text even when a check below raises.
  request.ResponseXml = post(url, request.Xml().XmlText());
  std::unique_ptr<xml::TXmlDocument> answer;
  try {
    answer = xml::TXmlDocument::Parse(request.ResponseXml);
  } catch (const zb::EConvertError& e) {
    throw EInconsistentData("The courier's reply is not well-formed XML: " + e.Message());
  }
  if (answer->RootName() != "eCommerce")
    throw EInconsistentData("The courier's reply is not an eCommerce document (root element \"" +
                            answer->RootName() + "\")");
  xml::TXmlNode& envelope = answer->Bind("eCommerce", xml::ecommerce_fault::kECommerce);
  xml::TXmlItems& faults = envelope.Get("Faults").Items();
  // Only the first fault is reported. At this level its text is in Description, while faults
  // inside a shipment carry it in Desc.
  if (faults.Count() > 0) RaiseCourierFault(faults.Item(0).GetText("Description"));
  // A caller that only needs the checks above, such as TestCredentials, passes null and gets null
  // back.
  if (!responseClass) return nullptr;
  // The text is parsed a second time, because the first document is bound to the fault type and
  // the caller needs its own response type.
  return std::make_unique<TCourierDocument>(request.ResponseXml, *responseClass);
}

AnsiString TCourierApi::TraceFolder(zb::TDateTime day) const {
  return settings_.traceFolder + "/" + CourierTrimmed(zb::FormatDateTime("yyyy_mmm_dd", day));
}

void TCourierApi::SaveApiFiles(TCourierDocument& request, const AnsiString& namePattern,
                               bool force) {
  // force overrides the option; the certification run uses it because the saved files are its
  // result.
  if (CourierTrimmed(options_.saveApiFiles) != "Y" && !force) return;
  const zb::TDateTime at = now();
  AnsiString name = CourierTrimmed(zb::FormatDateTime(namePattern, at));
  // The name has to stay a single path component: an airbill number 12/3 gives 12_3 and not a
  // subfolder.
  for (char& c : name)
    if (c == '\\' || c == '/' || c == ':') c = '_';
  const AnsiString folder = TraceFolder(at);
  std::filesystem::create_directories(folder);
  const std::string base = folder + "/" + name;
  WriteCourierTraceFile(base + " Req.XML", xml::XmlTextWithEmptiedElements(request.Xml().XmlText(),
                                                                           kCourierSecretElements));
  WriteCourierTraceFile(base + " Res.XML", xml::XmlTextWithEmptiedElements(request.ResponseXml,
                                                                           kCourierSecretElements));
  // The answer is read as a shipment response whatever the request was; when the image is empty,
  // no label file is written.
  TCourierDocument reply(request.ResponseXml, xml::courier_documents::kShipmentResponse);
  zb::Ref<zb::IQxDualStream> image =
      xml::ship_response::ReadLabelImage(reply.Shipment().Get("Label"));
  if (image->Size() > 0)
    WriteCourierTraceFile(
        base + " Label.png",
        std::string(reinterpret_cast<const char*>(image->Memory()), size_t(image->Size())));
}

std::unique_ptr<TCourierDocument> TCourierApi::Ship(
    const AnsiString& serviceCode, const AnsiString& contentDesc, double weight,
    const AnsiString& shipperReference, const AnsiString& commitmentCode,
    const AnsiString& companyName, const AnsiString& street, const AnsiString& streetLine2,
    const AnsiString& city, const AnsiString& state, const AnsiString& postalCode,
    const AnsiString& attnTo, const AnsiString& phone, const AnsiString& transactionTrace) {
  TCourierDocument request(xml::courier_documents::kShipment);
  // The request takes the current day without its time, and only the first five characters of the
  // postal code: 05401-1234 is sent as 05401, and a shorter code stays as it is.
  request.FillShipment(options_.login, options_.password, options_.shippingKey, options_.accountNbr,
                       zb::DateOf(now()), serviceCode, weight, contentDesc, shipperReference,
                       commitmentCode, senderName(), bureauPhone(), companyName, street,
                       streetLine2, city, state, postalCode.substr(0, 5), attnTo, phone,
                       transactionTrace);
  std::unique_ptr<TCourierDocument> response =
      PostRequest(request, &xml::courier_documents::kShipmentResponse);
  xml::TXmlItems& faults = response->Shipment().Get("Faults").Items();
  // The airbill number is read only from an answer without faults; otherwise its place in the file
  // name stays empty.
  const AnsiString airbill = faults.Count() == 0 ? CourierAirbillOf(*response) : AnsiString();
  // Saved before the shipment's faults are raised, so that a refused shipment leaves its trace as
  // well. An envelope fault has already raised in PostRequest and leaves none.
  SaveApiFiles(request, "\"ShipPkg # " + CourierPatternLiteral(airbill) + "\" HH_MM_SS ", false);
  if (faults.Count() > 0) RaiseCourierFault(faults.Item(0).GetText("Desc"));
  return response;
}

std::unique_ptr<TCourierDocument> TCourierApi::VoidShipment(const AnsiString& airbillNbr) {
  TCourierDocument request(xml::courier_documents::kVoid);
  request.FillVoid(options_.login, options_.password, options_.shippingKey, options_.accountNbr,
                   airbillNbr, "");
  std::unique_ptr<TCourierDocument> response =
      PostRequest(request, &xml::courier_documents::kVoidResponse);
  // The number comes from the caller and not from the answer, and its quotes are dropped here too,
  // as it becomes part of the pattern.
  SaveApiFiles(request, "\"VoidPkg # " + CourierPatternLiteral(airbillNbr) + "\" HH_MM_SS ", false);
  xml::TXmlItems& faults = response->Shipment().Get("Faults").Items();
  if (faults.Count() > 0) RaiseCourierFault(faults.Item(0).GetText("Desc"));
  return response;
}

void TCourierApi::TestCredentials() {
  TCourierDocument request(xml::courier_documents::kInitializedECommerce);
  request.Initialize(options_.login, options_.password);
  // There is no result to look at: the credentials count as accepted when this call does not
  // raise.
  PostRequest(request, nullptr);
  SaveApiFiles(request, "\"ApiTest\" HH_MM_SS", false);
}

std::unique_ptr<TCourierDocument> TCourierApi::SendTestPackage() {
  // Takes the same path as a real shipment, faults and trace option included. The weight 0.4 is
  // sent as 1, because the service is G.
  return Ship("G", "Payroll checks and reports", 0.4, "DummyTest", "", "Dummy Bureau", "1 Main St",
              "", "Burlington", "VT", "05401", "Joe", "802-5555555", "DummyTrace");
}

namespace {

// One row of the certification run: what differs from the base values, and the elements
// set after filling.
struct TCourierCertificationRow {
  const char* service;
  const char* commitment;
  double weight;
  // Days added to the certification Thursday, so 1 ships on the Friday.
  int dayOffset;
  bool alaska;             // the receiver of test 06
  // Has no effect when alaska is set, since that receiver brings its own postal code.
  const char* postalCode;  // another receiver postal code, or nullptr
  const char* accountNbr;  // another account number, or nullptr
  // Runs after FillShipment, so it can replace what was filled in; null leaves the shipment as it
  // is.
  void (*extra)(xml::TXmlNode& shipment);
};

void CourierCertProtection(xml::TXmlNode& s, int64_t value) {
  xml::TXmlNode& p = s.Get("ShipmentDetail").Get("AdditionalProtection");
  p.SetText("Code", "AP");
  p.SetCurrency("Value", value);
}

void CourierCertBilling(xml::TXmlNode& s, const char* party) {
  // Replaces the "S" that FillShipment put there.
  s.Get("Billing").Get("Party").SetText("Code", party);
  s.Get("Billing").SetInteger("AccountNbr", 32423442);
}

void CourierCertCod(xml::TXmlNode& s, int64_t value) {
  xml::TXmlNode& cod = s.Get("Billing").Get("CODPayment");
  cod.SetText("Code", "P");
  cod.SetCurrency("Value", value);
}

// A row's position is its test number and goes into its file name, so inserting or moving a row
// renumbers those after it. The first row also supplies the airbill number for the closing void,
// and the sixth is the one with the Alaska receiver.
const TCourierCertificationRow kCourierCertificationRows[] = {
    {"E", "", 0.4, 0, false, nullptr, nullptr,
     [](xml::TXmlNode& s) { CourierCertProtection(s, 3330000); }},
    {"E", "SAT", 0.4, 1, false, nullptr, nullptr, nullptr},
    {"E", "SAT", 0.4, 0, false, nullptr, nullptr, nullptr},
    {"E", "1030", 0.4, 0, false, nullptr, nullptr, nullptr},
    {"S", "", 21, 0, false, nullptr, nullptr,
     [](xml::TXmlNode& s) {
       CourierCertProtection(s, 3330000);
       CourierCertBilling(s, "R");
     }},
    {"S", "", 1, 0, true, nullptr, nullptr, nullptr},
    {"S", "", 21, 0, false, "45401", nullptr,
     [](xml::TXmlNode& s) {
       CourierCertBilling(s, "3");
       xml::TXmlNode& spi = s.Get("ShipmentProcessingInstructions");
       spi.Get("Overrides").Get("Override").SetText("Code", "Z1");
       spi.Get("Notification").SetText("Message", "Your payroll is coming!");
       spi.Get("Notification").Get("Notify").SetText("EmailAddress", "payroll-notice@example.com");
     }},
    {"S", "", 21, 0, false, "00001", nullptr, nullptr},
    {"E", "", 0.4, 0, false, nullptr, nullptr,
     [](xml::TXmlNode& s) { CourierCertProtection(s, 10000000); }},
    {"G", "HAZ", 1, 0, false, nullptr, nullptr,
     [](xml::TXmlNode& s) { CourierCertCod(s, 450000); }},
    {"G", "", 1, 0, false, nullptr, "123", nullptr},
    {"E", "", 1, 0, false, nullptr, nullptr,
     [](xml::TXmlNode& s) {
       CourierCertProtection(s, 1000000000);
       xml::TXmlNode& d = s.Get("ShipmentDetail").Get("Dimensions");
       d.SetDouble("Length", 100);
       d.SetDouble("Width", 45);
       d.SetDouble("Height", 56);
     }},
    {"G", "", 1, 0, false, nullptr, nullptr, nullptr},
    {"G", "HAZ", 1, 0, false, nullptr, nullptr, nullptr},
    {"G", "", 1, 0, false, nullptr, nullptr, [](xml::TXmlNode& s) { CourierCertCod(s, 445500); }},
};

}  // namespace

AnsiString TCourierApi::GenerateCertificationPackets() {
  const zb::TDateTime today = zb::DateOf(now());
  const zb::TDateTime thursday = CourierCertificationDate(today);
  const AnsiString sentBy = senderName();
  AnsiString firstAirbill;
  int number = 0;
  for (const TCourierCertificationRow& row : kCourierCertificationRows) {
    ++number;
    // Pads to two digits: 7 becomes 07, and 12 stays 12.
    AnsiString nn = number < 10 ? "0" : "";
    nn += std::to_string(number);
    TCourierDocument request(xml::courier_documents::kShipment);
    request.FillShipment(
        options_.login, options_.password, options_.shippingKey,
        row.accountNbr ? AnsiString(row.accountNbr) : options_.accountNbr, thursday + row.dayOffset,
        row.service, row.weight, "Payroll checks and reports", "DummyTest", row.commitment, sentBy,
        "802-5555555", "Dummy Bureau", row.alaska ? "1st St & Airport Rd" : "1 Main St", "",
        row.alaska ? "Holy Cross" : "Burlington", row.alaska ? "AK" : "VT",
        row.alaska ? "99602" : (row.postalCode ? row.postalCode : "05401"), "Joe",
        row.alaska ? "907-5555555" : "802-5555555", "DummyTrace");
    if (row.extra) row.extra(request.Shipment());
    // Unlike Ship, this loop does not raise a fault inside the shipment: the answer is saved and
    // the run goes on. An envelope fault still leaves PostRequest as an exception and ends the
    // run.
    std::unique_ptr<TCourierDocument> response =
        PostRequest(request, &xml::courier_documents::kShipmentResponse);
    // The pattern is all quoted text without a time part, so a second run on the same day writes
    // over the files of the first.
    SaveApiFiles(request, "\"Cert Ship Test # \"\"" + nn + "\"", true);
    if (number == 1) firstAirbill = CourierAirbillOf(*response);
  }
  TCourierDocument voidRequest(xml::courier_documents::kVoid);
  // Voids the shipment of test 01; if its answer held no airbill number, the void is sent with an
  // empty one.
  voidRequest.FillVoid(options_.login, options_.password, options_.shippingKey, options_.accountNbr,
                       firstAirbill, "DummyTrace");
  PostRequest(voidRequest, &xml::courier_documents::kVoidResponse);
  SaveApiFiles(voidRequest, "\"Cert Void Test # \"\"01\"", true);
  return "Certification files have been saved to " + TraceFolder(today);
}

}  // namespace qx::courier
