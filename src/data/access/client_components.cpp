/*
 * Publishes the two client component classes, each paired with its base class.
 */
#include "data/access/client_components.h"

#include "classlib/component/published.h"

namespace qx {

ZB_PUBLISHED(TqxIniAttributes, zb::TZBIniAttributes)
ZB_PUBLISHED(TqxComputerConfiguration, zb::TZbStringGridHwInfo)

}  // namespace qx
