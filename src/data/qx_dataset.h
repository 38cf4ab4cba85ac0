#pragma once
// IqxDataSet: the result set of "DBAccess.OpenQuery", a dataset object that travels in the
// object stream form and is rebuilt by the object factory from its type ID.

#include "classlib/base/interface.h"
#include "framework/services/common_interfaces.h"

namespace qx {

class IqxDataSet : public virtual zb::IInterface {
 public:
  ZB_IID("{6DB1E059-F925-4344-BCFC-92C12FD26BA6}");
};

}  // namespace qx
