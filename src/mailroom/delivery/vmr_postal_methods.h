#pragma once
// The courier and postal delivery methods made deliverable by the real delivery, and the
// courier pickup.

#include "mailroom/model/vmr_delivery.h"

namespace qx {

// Pickup of the packed box by a courier at the bureau.
class TVmrCourierPickupService : public TVmrDeliveryService {
  ZB_RTTI(TVmrCourierPickupService, TVmrDeliveryService)

 public:
  std::vector<const zb::RttiClass*> GetDeliveryMethodClasses() override;
};

// The courier is named by the owner option COURIER_INFO (string of 512); the operator
// confirms it before shipping and the pickup sheet says "FOR PICKUP".
class TVmrCourierPickupMethod : public TVmrPackagedDeliveryMethod {
  ZB_RTTI(TVmrCourierPickupMethod, TVmrPackagedDeliveryMethod)

 public:
  void DeclareOwnerOptions(AnsiString& prefix, int32_t& recordCount,
                           zb::TzbFieldDefs& fieldDefs) override;
  AnsiString GetOwnerEditFrameClass() override { return "TServicePickupFrame"; }
  Ref<TrwRepParams> BuildPickupSheetParams(TVmrPrintJob& job) override;
  // Asks the operator (Yes/No, No the default) to check the box method's courier text.
  bool ConfirmShipping(TqxClientDataSet& box) override;
  void GetPackingInstruction(AnsiString& text) override;
  void WriteAddressee() override;
};

// Registers the concrete courier and postal methods and the courier pickup service and
// method with the class registry.
void RegisterVmrPostalMethods();

}  // namespace qx
