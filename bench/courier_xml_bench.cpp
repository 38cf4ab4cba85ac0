// The courier's XML documents: building, serialising and parsing a shipment request, and
// parsing a shipment answer that carries a 1 MB label image (read back with its image
// decoded), through the node layer and the document tables, against a raw baseline in the
// same run: libxml2 building and parsing the same trees directly and OpenSSL's Base64
// decoding of the image. The product's time per iteration over the baseline's is reported
// as "x_baseline" (the baseline runs first, in registration order).

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>

#include "bench_support.h"
#include "mailroom/courier/courier_api.h"

namespace courier_xml_bench {

using qx::bench::SecondsPerIteration;
namespace cx = qx::xml;

// Two round trips do the same work on the same answer, one with libxml2 and OpenSSL directly, one
// through the courier classes. Each builds a request, reads it back, parses the answer and decodes
// its image, then returns one number: the lengths of two short texts plus the decoded image size.
// The benchmarks test that number to catch a failed parse or decode. The raw run leaves its
// seconds per iteration in a global that the product run divides by, so the raw one has to run
// first.
constexpr size_t kCourierBenchImageBytes = 1 << 20;

// The answer: a shipment with its detail and the label, Base64 in lines of 76 characters.
const std::string& CourierBenchAnswer() {
  // Built once on first use; both benchmarks fetch it before their loops, so this work is not
  // timed. The fixed seed gives the same image bytes in every run.
  static const std::string answer = [] {
    std::mt19937 random(7);
    std::string image(kCourierBenchImageBytes, '\0');
    for (char& c : image) c = char(random());
    // Four characters per three bytes, rounded up, plus one for the NUL that EVP_EncodeBlock
    // writes: 1,048,576 bytes give 349,526 groups, so 1,398,104 characters and the NUL.
    std::string b64(4 * ((image.size() + 2) / 3) + 1, '\0');
    int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
                        reinterpret_cast<const unsigned char*>(image.data()), int(image.size()));
    // The returned length leaves out the NUL, so this cuts it off.
    b64.resize(size_t(n));
    std::string lines;
    // substr stops at the end of the text, so the last line may be short: here 18,396 full lines
    // and one of 8 characters.
    for (size_t i = 0; i < b64.size(); i += 76) lines += b64.substr(i, 76) + "\n";
    return "<?xml version=\"1.0\"?>\n<eCommerce action=\"Response\" version=\"1.1\"><Shipment "
           "action=\"GenerateLabel\">"
           "<Result><Code>1</Code><Desc>ok</Desc></Result><ShipmentDetail><AirbillNbr>1234567890</"
           "AirbillNbr>"
           "<RateEstimate><TotalChargeEstimate>12.34</TotalChargeEstimate></RateEstimate></"
           "ShipmentDetail>"
           "<Label><ImageType>PNG</ImageType><Image>" +
           lines + "</Image></Label></Shipment></eCommerce>\n";
  }();
  return answer;
}

// ---- the baseline: libxml2 and OpenSSL directly

const xmlChar* BenchX(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// Returns the new element, so calls can be nested to build a path. Without text the element starts
// with no content; with text, characters such as & are escaped on saving.
xmlNode* BenchChild(xmlNode* parent, const char* name, const char* text = nullptr) {
  return xmlNewTextChild(parent, nullptr, BenchX(name), text ? BenchX(text) : nullptr);
}

std::string RawShipmentRequestText() {
  xmlDoc* doc = xmlNewDoc(BenchX("1.0"));
  xmlNode* root = xmlNewDocNode(doc, nullptr, BenchX("eCommerce"), nullptr);
  // From here the document owns the tree, so the one xmlFreeDoc below releases every node.
  xmlDocSetRootElement(doc, root);
  xmlNewProp(root, BenchX("version"), BenchX("1.1"));
  xmlNewProp(root, BenchX("action"), BenchX("Request"));
  xmlNode* req = BenchChild(root, "Requestor");
  BenchChild(req, "ID", "user");
  BenchChild(req, "Password", "secret");
  xmlNode* s = BenchChild(root, "Shipment");
  xmlNewProp(s, BenchX("version"), BenchX("1.0"));
  xmlNewProp(s, BenchX("action"), BenchX("GenerateLabel"));
  xmlNode* cred = BenchChild(s, "ShippingCredentials");
  BenchChild(cred, "ShippingKey", "KEY");
  BenchChild(cred, "AccountNbr", "778899");
  xmlNode* d = BenchChild(s, "ShipmentDetail");
  BenchChild(d, "ShipDate", "2026-12-17");
  // The inner call adds Service and returns it as the parent for Code:
  // <Service><Code>G</Code></Service>.
  BenchChild(BenchChild(d, "Service"), "Code", "G");
  BenchChild(BenchChild(d, "ShipmentType"), "Code", "P");
  BenchChild(d, "Weight", "6");
  BenchChild(d, "ContentDesc", "Payroll");
  BenchChild(d, "ShipperReference", "77");
  BenchChild(BenchChild(BenchChild(s, "Billing"), "Party"), "Code", "S");
  xmlNode* sender = BenchChild(s, "Sender");
  BenchChild(sender, "SentBy", "Ann Lee");
  BenchChild(sender, "PhoneNbr", "802-1112222");
  xmlNode* rcv = BenchChild(s, "Receiver");
  xmlNode* a = BenchChild(rcv, "Address");
  BenchChild(a, "CompanyName", "Acme");
  BenchChild(a, "Street", "2 Elm");
  BenchChild(a, "StreetLine2", "");
  BenchChild(a, "City", "Troy");
  BenchChild(a, "State", "NY");
  BenchChild(a, "PostalCode", "12180");
  BenchChild(a, "Country", "US");
  BenchChild(rcv, "AttnTo", "Bo");
  BenchChild(rcv, "PhoneNbr", "518-5550000");
  BenchChild(BenchChild(BenchChild(s, "ShipmentProcessingInstructions"), "Label"), "ImageType",
             "PNG");
  BenchChild(s, "TransactionTrace", "77");
  xmlBuffer* buffer = xmlBufferCreate();
  // The declaration is left out here because it is put in front by hand below; a second one would
  // make the text malformed.
  xmlSaveCtxt* save = xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_NO_DECL);
  xmlSaveDoc(save, doc);
  // Closing flushes the pending output into the buffer, so it must come before the buffer is read.
  xmlSaveClose(save);
  std::string out = "<?xml version=\"1.0\"?>\n";
  out.append(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
             size_t(xmlBufferLength(buffer)));
  xmlBufferFree(buffer);
  xmlFreeDoc(doc);
  return out;
}

// Looks at direct children only and returns the first match. A null parent gives null, so lookups
// can be chained without a test at each step.
xmlNode* BenchFind(xmlNode* parent, const char* name) {
  for (xmlNode* c = parent ? parent->children : nullptr; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE &&
        std::strcmp(reinterpret_cast<const char*>(c->name), name) == 0)
      return c;
  return nullptr;
}

// xmlNodeGetContent returns an allocated copy that the caller must free. A missing node gives an
// empty string, which adds 0 to the check.
std::string BenchContent(xmlNode* n) {
  xmlChar* text = n ? xmlNodeGetContent(n) : nullptr;
  std::string out = text ? reinterpret_cast<const char*>(text) : "";
  xmlFree(text);
  return out;
}

size_t RawRoundTrip(const std::string& answer) {
  const std::string request = RawShipmentRequestText();
  xmlDoc* back =
      xmlReadMemory(request.data(), int(request.size()), nullptr, nullptr, XML_PARSE_NONET);
  // TransactionTrace is "77", so this starts the check at 2; the AirbillNbr below adds 10.
  size_t check =
      BenchContent(BenchFind(BenchFind(xmlDocGetRootElement(back), "Shipment"), "TransactionTrace"))
          .size();
  xmlFreeDoc(back);
  xmlDoc* doc = xmlReadMemory(answer.data(), int(answer.size()), nullptr, nullptr, XML_PARSE_NONET);
  xmlNode* s = BenchFind(xmlDocGetRootElement(doc), "Shipment");
  check += BenchContent(BenchFind(BenchFind(s, "ShipmentDetail"), "AirbillNbr")).size();
  // This is a copy of the text, so the document can be freed before the decoding.
  std::string image = BenchContent(BenchFind(BenchFind(s, "Label"), "Image"));
  xmlFreeDoc(doc);
  // EVP_DecodeBlock does not accept line breaks inside its input, so they are removed first.
  std::string clean;
  clean.reserve(image.size());
  for (char c : image)
    if (c != '\n') clean += c;
  std::string bytes(clean.size() / 4 * 3, '\0');
  // EVP_DecodeBlock counts the bytes that = padding stands for. The image ends in ==, so n is
  // 1,048,578, two more than the real size. On failure it is -1, and the sum then falls far below
  // the image size.
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                          reinterpret_cast<const unsigned char*>(clean.data()), int(clean.size()));
  return check + size_t(n);
}

// ---- the product: the node layer and the document tables

size_t CourierRoundTrip(const std::string& answer) {
  qx::courier::TCourierDocument request(cx::courier_documents::kShipment);
  // The same request values as in the raw version, but the date and the weight go in as typed
  // values, not as finished text.
  request.FillShipment("user", "secret", "KEY", "778899", zb::EncodeDate(2026, 12, 17), "G", 5.25,
                       "Payroll", "77", "", "Ann Lee", "802-1112222", "Acme", "2 Elm", "", "Troy",
                       "NY", "12180", "Bo", "518-5550000", "77");
  const std::string text = request.Xml().XmlText();
  qx::courier::TCourierDocument back(text, cx::courier_documents::kShipment);
  size_t check = back.Shipment().Get("TransactionTrace").AnsiText().size();
  qx::courier::TCourierDocument reply(answer, cx::courier_documents::kShipmentResponse);
  check += reply.Shipment().Get("ShipmentDetail").GetText("AirbillNbr").size();
  zb::Ref<zb::IQxDualStream> image =
      cx::ship_response::ReadLabelImage(reply.Shipment().Get("Label"));
  return check + size_t(image->Size());
}

// Stays 0 until the raw benchmark has run, which the product benchmark takes as no baseline.
double g_courierRaw = 0;

void BM_RawLibxml2AndOpenSsl(benchmark::State& state) {
  const std::string& answer = CourierBenchAnswer();
  std::chrono::steady_clock::duration total{};
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    size_t check = RawRoundTrip(answer);
    benchmark::DoNotOptimize(check);
    total += std::chrono::steady_clock::now() - start;
    // Only a lower bound, because the raw check includes the two padding bytes: 2 + 10 +
    // 1,048,578.
    if (check < kCourierBenchImageBytes) state.SkipWithError("short image");
  }
  g_courierRaw = SecondsPerIteration(total, state.iterations());
}
BENCHMARK(BM_RawLibxml2AndOpenSsl)->Unit(benchmark::kMillisecond);

void BM_CourierDocuments(benchmark::State& state) {
  const std::string& answer = CourierBenchAnswer();
  std::chrono::steady_clock::duration total{};
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    size_t check = CourierRoundTrip(answer);
    benchmark::DoNotOptimize(check);
    total += std::chrono::steady_clock::now() - start;
    // An exact test: 2 for "77", 10 for "1234567890" and the image size without padding, 1,048,588
    // in all.
    if (check != kCourierBenchImageBytes + 2 + 10) state.SkipWithError("wrong image or values");
  }
  // With the raw benchmark filtered out there is nothing to divide by, so the counter is left out.
  if (g_courierRaw > 0)
    state.counters["x_baseline"] = SecondsPerIteration(total, state.iterations()) / g_courierRaw;
}
BENCHMARK(BM_CourierDocuments)->Unit(benchmark::kMillisecond);

}  // namespace courier_xml_bench
