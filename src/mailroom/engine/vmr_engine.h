#pragma once
// TqxVmrEngine: the mail room's engine module "VMR Engine". Report runs hand their results
// to it, report lists get their mail-box groups from it, box trees are released or
// reverted through it, and box contents whose stored files are gone are removed. It keeps
// no state between calls: each call makes its own settings cache, datasets and objects, on
// the caller's thread with its context. The module register makes a new engine for every
// request.

#include "framework/core/module_register.h"
#include "framework/services/common_interfaces.h"

namespace qx {

class TqxVmrEngine : public zb::TInterfacedObject, public virtual IqxVmrEngine {
  ZB_INTERFACES(zb::TInterfacedObject, IqxVmrEngine)

 public:
  void AssignMailBoxGroups(TrwReportList& reportList) override;
  bool SubmitResultsStream(Ref<zb::IQxDualStream>& results) override;
  bool SubmitResults(TrwReportResults& results) override;
  bool SubmitResultsStreamMode1(const Ref<zb::IQxDualStream>& results) override;
  bool SubmitResultsMode1(TrwReportResults& results) override;
  void CheckAndReleaseMailBoxes(int32_t topBoxNbr, int32_t flags) override;
  void RevertTopMailBox(int32_t topBoxNbr) override;
  void RemoveMissingMailBoxContent(const std::vector<int32_t>& boxNbrs) override;
};

// Removes the contents of the box whose stored file is gone, with their option rows, in
// one bureau transaction; the box is re-dated when it has option rows older than its first
// version. Failures pass on (the transaction rolled back).
void RemoveMissingContentOfBox(int32_t boxNbr);

// Registers the engine under IqxVmrEngine's identifier and the name "VMR Engine".
void RegisterVmrEngineModule(IqxModuleRegister& reg);

}  // namespace qx
