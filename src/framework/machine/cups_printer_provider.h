#pragma once
// The system's printers through CUPS: the destinations the CUPS server (or the user's
// lpoptions) lists, in CUPS's order. An unreachable server lists none.

#include "framework/machine/machine_info.h"

namespace qx {

class CupsPrinterProvider : public PrinterProvider {
 public:
  std::vector<AnsiString> PrinterNames() override;
};

}  // namespace qx
