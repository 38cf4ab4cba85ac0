/*
 * Hands start-up the engine's register function for its module place, and installs the tree
 * routines and direct e-mail sender at once.
 */
#include "mailroom/engine/mailroom_startup.h"

#include "mailroom/delivery/vmr_file_outputs.h"
#include "mailroom/delivery/vmr_tree_release.h"
#include "mailroom/engine/vmr_engine.h"

namespace qx {

void AddMailroomStartup(TqxProgramStartup& startup) {
  startup.PlaceModule(TqxModulePlace::VmrEngine, &RegisterVmrEngineModule);
  InstallVmrTreeRoutines();
  InstallVmrDirectEmailSender();
}

}  // namespace qx
