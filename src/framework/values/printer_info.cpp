/*
 * Loads a counted printer list by copying each record's raw bytes straight into its struct.
 */
#include "framework/values/printer_info.h"

#include "classlib/object/interfaced_object.h"

namespace qx {

TPrinterInfoArray ReadPrinterInfoArray(zb::IQxDualStream& stream) {
  // The record size bounds the count: 1504 bytes left allow at most 2.
  const int32_t count = zb::detail::ReadCount(stream, int32_t(sizeof(TPrinterInfo)));
  TPrinterInfoArray printers(static_cast<size_t>(count));
  for (TPrinterInfo& printer : printers) stream.ReadBuffer(&printer, int32_t(sizeof(TPrinterInfo)));
  return printers;
}

}  // namespace qx
