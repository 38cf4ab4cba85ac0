/*
 * Enters the data layer's start-up and shut-down pair and its two module registrations into the
 * program's start-up sequence.
 */
#include "data/data_access_startup.h"

#include "data/access/data_access.h"
#include "data/db_access_proxy.h"

namespace qx {

void AddDataAccessStartup(TqxProgramStartup& startup) {
  startup.AddLayer(&InitDataAccess, &FiniDataAccess);
  startup.PlaceModule(TqxModulePlace::DBAccess, &RegisterDBAccessModule);
  startup.PlaceModule(TqxModulePlace::DataAccess, &RegisterDataAccessModule);
}

}  // namespace qx
