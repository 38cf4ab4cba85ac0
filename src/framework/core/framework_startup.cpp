#include "framework/core/framework_startup.h"

#include <mutex>
#include <vector>

#include "classlib/object/object_factory.h"
#include "framework/accounts/account_rights.h"
#include "framework/accounts/user_account.h"
#include "framework/core/context_manager.h"
#include "framework/core/mainboard.h"
#include "framework/machine/machine_info.h"
#include "transport/transport_startup.h"

namespace qx {

namespace {

std::mutex g_startupMutex;
bool g_started = false;

std::vector<const zb::ClassInfo*> ValueClasses() {
  return {&TqxUserAccount::ClassType(), &TqxSecAccountRights::ClassType(),
          &TqxSecElements::ClassType(), &TqxSecClients::ClassType(),
          &TqxSecFields::ClassType(),   &TqxSecRecords::ClassType(),
          &TqxMachineInfo::ClassType(), &TqxPrintersList::ClassType(),
          &TqxPrinterInfo::ClassType()};
}

}  // namespace

void InitFramework() {
  std::lock_guard<std::mutex> guard(g_startupMutex);
  if (g_started) return;
  InitTransport();
  zb::ObjectFactory()->RegisterObjectTypes(ValueClasses());
  InitContexts();
  g_started = true;
}

void FiniFramework() {
  std::lock_guard<std::mutex> guard(g_startupMutex);
  if (!g_started) return;
  ResetMainboard();
  FiniContexts();
  zb::ObjectFactory()->UnregisterObjectTypes(ValueClasses());
  g_started = false;
}

}  // namespace qx
