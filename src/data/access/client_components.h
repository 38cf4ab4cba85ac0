#pragma once
// Components of the client's data screens that the class registry must know by name: the
// grid-layout settings and the description of the computer shown in a string grid.

#include "classlib/component/hw_info.h"
#include "classlib/component/ini_attributes.h"

namespace qx {

// The grid-layout settings of the client's grids; enabled after construction.
class TqxIniAttributes : public zb::TZBIniAttributes {
  ZB_RTTI(TqxIniAttributes, zb::TZBIniAttributes)
};

// The description of the computer as the client's configuration screen shows it.
class TqxComputerConfiguration : public zb::TZbStringGridHwInfo {
  ZB_RTTI(TqxComputerConfiguration, zb::TZbStringGridHwInfo)
};

}  // namespace qx
