// The courier's reply, as the HTTPS post hands it to the API: the fuzz input is the reply
// body of a shipment, a void or a credential test. The answer is read as the mail room
// reads it (the airbill number, the charge estimate, the label image, the trace copy with
// secrets emptied), and then every property its document class declares is read, through
// nodes, collections and lists. Any failure must be an exception of the class library,
// never a crash, a read past the bytes or memory beyond what arrived.
//
// Input: one byte choosing the request (0 ship, 1 void, 2 credential test), then the reply.
//
// fuzz-links: qx_mailroom
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "classlib/base/exception.h"
#include "classlib/runtime/startup.h"
#include "classlib/util/date_utils.h"
#include "mailroom/courier/courier_api.h"
#include "mailroom/xml/courier_documents.h"
#include "mailroom/xml/xml_node.h"

namespace {

using qx::xml::TXmlKind;
using qx::xml::TXmlNode;
using qx::xml::TXmlNodeType;
using qx::xml::TXmlProperty;

void ReadCourierNode(TXmlNode& node, int depth);

// One property read by its kind; conversion errors are the reader's clear answer.
void ReadCourierProperty(TXmlNode& node, const TXmlProperty& p, int depth) {
  try {
    switch (p.kind) {
      case TXmlKind::Attribute:
      case TXmlKind::Text:
      case TXmlKind::ValueText:
        node.GetText(p.name);
        break;
      case TXmlKind::WideText:
        node.GetWide(p.name);
        break;
      case TXmlKind::Integer:
        node.GetInteger(p.name);
        break;
      case TXmlKind::Double:
        node.GetDouble(p.name);
        break;
      case TXmlKind::Currency:
        node.GetCurrency(p.name);
        break;
      case TXmlKind::Node:
      case TXmlKind::Collection:
        ReadCourierNode(node.Get(p.name), depth + 1);
        break;
      case TXmlKind::List: {
        qx::xml::TXmlItems& items = node.GetList(p.name);
        for (int i = 0; i < items.Count(); ++i) ReadCourierNode(items.Item(i), depth + 1);
        break;
      }
    }
  } catch (const zb::Exception&) {
  }
}

void ReadCourierNode(TXmlNode& node, int depth) {
  const TXmlNodeType* type = node.Type();
  if (!type || depth > 16) return;
  for (const TXmlProperty& p : type->properties) ReadCourierProperty(node, p, depth);
  if (type->itemTag) {
    try {
      qx::xml::TXmlItems& items = node.Items();
      for (int i = 0; i < items.Count(); ++i) ReadCourierNode(items.Item(i), depth + 1);
    } catch (const zb::Exception&) {
    }
  }
}

// What the delivery method takes from a shipment answer.
void ReadCourierShipment(qx::courier::TCourierDocument& response) {
  try {
    TXmlNode& detail = response.Shipment().Get("ShipmentDetail");
    detail.GetText("AirbillNbr");
    detail.Get("RateEstimate").GetCurrency("TotalChargeEstimate");
  } catch (const zb::Exception&) {
  }
  try {
    qx::xml::ship_response::ReadLabelImage(response.Shipment().Get("Label"));
  } catch (const zb::Exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = (zb::InitClassLibrary(), true);
  (void)started;
  if (size < 1 || size > (1u << 20)) return 0;
  const std::string reply(reinterpret_cast<const char*>(data + 1), size - 1);
  qx::courier::TCourierOptions options{"12345", "login", "password", "key", "T", ""};
  qx::courier::TCourierSettings settings{"courier.invalid", "", "/nonexistent"};
  qx::courier::TCourierApi api(options, settings);
  api.post = [&reply](const std::string&, const std::string&) { return reply; };
  api.now = [] { return zb::TDateTime(45000.5); };
  std::unique_ptr<qx::courier::TCourierDocument> response;
  try {
    switch (data[0] % 3) {
      case 0:
        response = api.Ship("G", "Payroll", 1.0, "Ref", "", "Dummy Bureau", "1 Main St", "",
                            "Burlington", "VT", "05401", "Joe", "802-5555555", "Trace");
        break;
      case 1:
        response = api.VoidShipment("1234567890");
        break;
      default:
        api.TestCredentials();
        break;
    }
  } catch (const zb::Exception&) {
  }
  // The trace copy of the reply, secrets emptied.
  try {
    const char* const secrets[] = {"Password", "ShippingKey"};
    qx::xml::XmlTextWithEmptiedElements(reply, secrets);
  } catch (const zb::Exception&) {
  }
  if (!response) {
    // A reply refused above may still be read by its class when it parses at all.
    try {
      response = std::make_unique<qx::courier::TCourierDocument>(
          reply, data[0] % 3 == 1 ? qx::xml::courier_documents::kVoidResponse
                                  : qx::xml::courier_documents::kShipmentResponse);
    } catch (const zb::Exception&) {
      return 0;
    }
  }
  if (data[0] % 3 == 0) ReadCourierShipment(*response);
  ReadCourierNode(response->Root(), 0);
  try {
    response->Xml().XmlText();
  } catch (const zb::Exception&) {
  }
  return 0;
}
