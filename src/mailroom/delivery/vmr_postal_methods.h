#pragma once
// The courier and postal delivery methods made deliverable by the real delivery.

namespace qx {

// Registers the concrete courier and postal methods with the class registry.
void RegisterVmrPostalMethods();

}  // namespace qx
