#pragma once
// The courier API service's tests, which its bureau options frame drives with the values
// on screen (the option record as edited, posted or not).

#include "classlib/base/ansi_text.h"

namespace qx {

using zb::AnsiString;

class IVmrCourierApiTests {
 public:
  virtual ~IVmrCourierApiTests() = default;
  virtual void TestCredentials() = 0;
  // Sends a test shipment; returns the reply's Shipment/ShipmentDetail/AirbillNbr.
  virtual AnsiString SendTestPackage() = 0;
  // Returns the message to show.
  virtual AnsiString GenerateCertificationPackets() = 0;
};

}  // namespace qx
