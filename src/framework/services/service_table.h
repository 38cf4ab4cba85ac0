#pragma once
// The table of the framework's service interfaces: each interface's name, its ID, the name
// under which its module registers in this program (nullptr when no module provides it)
// and who holds it. Constant data; any thread may read it.

#include <span>

#include "classlib/base/guid.h"

namespace qx {

enum class TqxServiceScope {
  Process,    // held by the mainboard
  Framework,  // created by the mainboard itself, not registered
  Context,    // held by each context
};

struct TqxServiceInfo {
  const char* InterfaceName;  // "IqxSettings"
  zb::Guid IID;
  const char* ModuleName;  // "Global Settings"; nullptr: no module in this program
  TqxServiceScope Scope;
};

// Every service interface, process-wide ones first, then the framework objects, then the
// per-context ones, each group in a fixed order.
std::span<const TqxServiceInfo> ServiceTable();
// The entry of `iid`, or nullptr.
const TqxServiceInfo* FindServiceInfo(const zb::Guid& iid);
// The entry whose module name equals `moduleName` without regard to case, or nullptr.
const TqxServiceInfo* FindServiceInfoByModuleName(const char* moduleName);

}  // namespace qx
