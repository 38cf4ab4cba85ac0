#pragma once
// Where a report run's results go; also the destination byte of a printable task.

#include <cstdint>

#include "classlib/component/published.h"

namespace qx {

enum class TrwReportDestination : uint8_t {
  rdtNone = 0,
  rdtCancel = 1,
  rdtPrinter = 2,
  rdtPreview = 3,
  rdtVMR = 4,
  rdtPrepareVMR = 5,
  rdtRemotePrinter = 6,
  rdtRemoteStorage = 7,
};
ZB_DECLARE_ENUM_INFO(TrwReportDestination);

}  // namespace qx
