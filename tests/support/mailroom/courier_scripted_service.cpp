/*
 * Answers shipment and void requests from a shared script instead of a courier, keeping a text
 * record of each request. A shipment is written to the call list first, then takes its detail XML
 * from the script or a default, and that detail is wrapped in a full response document. Shipments
 * and voids go to one list, so a test can check their order across objects.
 */
#include "support/mailroom/courier_scripted_service.h"

#include <cstdio>

#include "classlib/component/published.h"

namespace qx::test {

ZB_PUBLISHED(TVmrScriptedDhlService, TVmrDhlService)

TVmrScriptedDhlService::Script& TVmrScriptedDhlService::Current() {
  // Created on first use and kept until the program ends, so calls and the shipment count carry
  // over from one test to the next unless they are reset.
  static Script script;
  return script;
}

std::unique_ptr<courier::TCourierDocument> TVmrScriptedDhlService::Ship(
    const AnsiString& serviceCode, const AnsiString&, double weight,
    const AnsiString& shipperReference, const AnsiString& commitmentCode,
    const AnsiString& companyName, const AnsiString& street, const AnsiString& streetLine2,
    const AnsiString& city, const AnsiString& state, const AnsiString& postalCode,
    const AnsiString& attnTo, const AnsiString& phone, const AnsiString& transactionTrace) {
  Script& s = Current();
  char w[32];
  std::snprintf(w, sizeof w, "%.4f", weight);
  s.calls.push_back("Ship " + serviceCode + " " + w + " " + shipperReference + " " +
                    commitmentCode + " " + companyName + "|" + street + "|" + streetLine2 + "|" +
                    city + "|" + state + "|" + postalCode + "|" + attnTo + "|" + phone + "|" +
                    transactionTrace);
  // The count before the increment is the index: the first shipment takes details[0], or airbill
  // AB1 when that entry is empty or absent.
  const size_t n = size_t(s.shipped++);
  std::string detail = n < s.details.size() ? s.details[n] : std::string();
  if (detail.empty())
    detail =
        "<AirbillNbr>AB" + std::to_string(n + 1) +
        "</AirbillNbr><RateEstimate><TotalChargeEstimate>7.5</TotalChargeEstimate></RateEstimate>";
  return std::make_unique<courier::TCourierDocument>(
      "<eCommerce><Shipment><ShipmentDetail>" + detail +
          "</ShipmentDetail><Label><Image>iVBORw0KGgo=</Image></Label></Shipment></eCommerce>",
      xml::courier_documents::kShipmentResponse);
}

void TVmrScriptedDhlService::VoidShipment(const AnsiString& airbillNbr) {
  Current().calls.push_back("Void " + airbillNbr);
  if (Current().failVoid) throw zb::Exception("void refused");
}

}  // namespace qx::test
