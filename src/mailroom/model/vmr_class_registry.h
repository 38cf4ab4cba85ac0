#pragma once
// The mail room's class registry: the ordered list of the concrete classes of the model,
// each known by its class description (name, ancestry and maker). A class name stored in a
// database row selects its class here. Filled by the start-up sequence, cleared at
// shut-down; any thread may look up in between.

#include <string_view>
#include <vector>

#include "classlib/component/rtti.h"

namespace qx {

// Appends the class (duplicates are kept; the first one found wins).
void RegisterVmrClass(const zb::RttiClass& cls);
// The first registered class whose name equals name without regard to case, or nullptr.
const zb::RttiClass* FindVmrClass(std::string_view name);
// The registered classes in registration order.
std::vector<const zb::RttiClass*> RegisteredVmrClasses();
void ClearVmrClasses();

// Start-up: registers the model's concrete classes in the model's order (the paper media,
// the courier services, the postal service). Shut-down clears the registry. Both run
// before and after other threads use it.
void InitVmrClassRegistry();
void FiniVmrClassRegistry();

}  // namespace qx
