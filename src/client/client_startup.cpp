/*
 * Enters the client's TCP connection and its remote proxies in the start-up's module table. It
 * passes the registration functions without calling them, so when each one runs is up to
 * TqxProgramStartup.
 */
#include "client/client_startup.h"

#include "client/proxies/global_flags_proxy.h"
#include "client/proxies/misc_routines_proxy.h"
#include "client/proxies/payroll_proxies.h"
#include "client/proxies/rw_remote_engine_proxy.h"
#include "client/proxies/time_source_proxy.h"
#include "client/proxies/version_update_proxy.h"
#include "client/proxies/vmr_remote_proxy.h"
#include "client/security_proxy.h"
#include "client/tcp_client.h"

namespace qx {

// The TqxModulePlace value given with each function says where it belongs in the table. A new
// proxy module therefore needs a place as well as a registration function, which takes the module
// register as RegisterGlobalFlagsManagerModule does.
void AddClientStartup(TqxProgramStartup& startup) {
  startup.PlaceModule(TqxModulePlace::TCPClient, &RegisterClientConnectionModule);
  startup.PlaceModule(TqxModulePlace::VersionUpdateRemote, &RegisterVersionUpdateRemoteModule);
  startup.PlaceModule(TqxModulePlace::RemoteMiscRoutinesProxy, &RegisterRemoteMiscRoutinesModule);
  startup.PlaceModule(TqxModulePlace::PayrollCheckPrinting, &RegisterPayrollCheckPrintingModule);
  startup.PlaceModule(TqxModulePlace::PayrollProcessingModule, &RegisterPayrollProcessingModule);
  startup.PlaceModule(TqxModulePlace::VmrRemote, &RegisterVmrRemoteModule);
  startup.PlaceModule(TqxModulePlace::RWRemoteModule, &RegisterRWRemoteEngineModule);
  startup.PlaceModule(TqxModulePlace::Security, &RegisterSecurityModule);
  startup.PlaceModule(TqxModulePlace::GlobalFlagsManager, &RegisterGlobalFlagsManagerModule);
  startup.PlaceModule(TqxModulePlace::TimeSource, &RegisterTimeSourceModule);
}

}  // namespace qx
