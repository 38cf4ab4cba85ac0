// A plug-in package for the tests: registers one module, "Extra Service". It uses only
// header code of the object model, so it needs nothing from the program that loads it.

#include "framework/core/module_register.h"

namespace {

class ExtraService : public zb::TInterfacedObject {};

}  // namespace

extern "C" __attribute__((visibility("default"))) void QxRegisterModules(
    qx::IqxModuleRegister* reg) {
  reg->RegisterModule(
      [](zb::Ref<zb::IInterface>& instance) { instance = zb::Construct<ExtraService>(); },
      zb::Guid::Parse("{0A1B2C3D-0000-4000-8000-0000000000E1}"), "Extra Service");
}
