#pragma once
// A courier API service for the delivery-method tests: it answers shipments with airbill
// numbers "AB1", "AB2", ... (estimate 7.5, the 8 bytes of a PNG signature as the label),
// or with the reply a test scripts, and records every call instead of reaching the courier.

#include <string>
#include <vector>

#include "mailroom/courier/courier_service.h"

namespace qx::test {

class TVmrScriptedDhlService : public TVmrDhlService {
  ZB_RTTI(TVmrScriptedDhlService, TVmrDhlService)

 public:
  struct Script {
    bool active = true;
    bool failVoid = false;  // every void raises (after it is recorded)
    int shipped = 0;
    // The inner XML of ShipmentDetail of the n-th shipment (from 0), "" or past the end:
    // <AirbillNbr>AB<n+1></AirbillNbr> and a TotalChargeEstimate of 7.5.
    std::vector<std::string> details;
    // "Ship <service> <weight> <reference> <commitment> <name>|<street>|<street2>|<city>|
    // <state>|<zip>|<attn>|<phone>|<trace>" and "Void <airbill>", in order.
    std::vector<std::string> calls;
  };
  // The script every object of the class follows (reset by the tests).
  static Script& Current();

  bool ApiActive() override { return Current().active; }
  std::unique_ptr<courier::TCourierDocument> Ship(
      const AnsiString& serviceCode, const AnsiString& contentDesc, double weight,
      const AnsiString& shipperReference, const AnsiString& commitmentCode,
      const AnsiString& companyName, const AnsiString& street, const AnsiString& streetLine2,
      const AnsiString& city, const AnsiString& state, const AnsiString& postalCode,
      const AnsiString& attnTo, const AnsiString& phone,
      const AnsiString& transactionTrace) override;
  void VoidShipment(const AnsiString& airbillNbr) override;
};

}  // namespace qx::test
