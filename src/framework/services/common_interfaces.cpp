/*
 * Fixes both process flags at false; no state is read.
 */
#include "framework/services/common_interfaces.h"

namespace qx {

bool InStandAloneMode() { return false; }

bool InDemoMode() { return false; }

}  // namespace qx
