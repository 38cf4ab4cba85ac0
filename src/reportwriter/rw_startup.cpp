/*
 * Bundles the report writer's start and end into one pair for the start-up sequence. The end
 * withdraws the dictionary classes first, then drops the cache, the connection pool and the owner.
 */
#include "reportwriter/rw_startup.h"

#include "reportwriter/rw_connection_pool.h"
#include "reportwriter/rw_data_dictionary.h"
#include "reportwriter/rw_local_engine.h"
#include "reportwriter/rw_process_link.h"
#include "reportwriter/rw_utils.h"

namespace qx {

void InitReportWriter(std::chrono::system_clock::time_point now) {
  CleanRWParamsFolder(RWParamsFolder(), now);
  RegisterRWDataDictionaryClasses();
}

void FiniReportWriter() {
  UnRegisterRWDataDictionaryClasses();
  FiniReportCache();
  SetRWConnectionPool(nullptr);
  FiniRWOwner();
}

void AddReportWriterStartup(TqxProgramStartup& startup) {
  // The lambda fills in the default time, which a plain pointer to InitReportWriter could not.
  startup.AddLayer([] { InitReportWriter(); }, &FiniReportWriter);
  startup.PlaceModule(TqxModulePlace::RWLocalModule, &RegisterRWLocalModule);
}

}  // namespace qx
