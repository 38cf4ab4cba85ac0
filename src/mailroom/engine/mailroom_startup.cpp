#include "mailroom/engine/mailroom_startup.h"

#include "mailroom/engine/vmr_engine.h"

namespace qx {

void AddMailroomStartup(TqxProgramStartup& startup) {
  startup.PlaceModule(TqxModulePlace::VmrEngine, &RegisterVmrEngineModule);
}

}  // namespace qx
