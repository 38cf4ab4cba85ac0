#include "framework/values/printer_info.h"

namespace qx {

TPrinterInfoArray ReadPrinterInfoArray(zb::IQxDualStream& stream) {
  const int32_t count = stream.ReadInteger();
  const int64_t left = int64_t(stream.Size()) - stream.Position();
  if (count < 0 || int64_t(count) * int64_t(sizeof(TPrinterInfo)) > left)
    zb::RaiseStreamReadError();
  TPrinterInfoArray printers(static_cast<size_t>(count));
  for (TPrinterInfo& printer : printers) stream.ReadBuffer(&printer, int32_t(sizeof(TPrinterInfo)));
  return printers;
}

}  // namespace qx
