#pragma once
// The system's printers through CUPS: the destinations the CUPS server (or the user's
// lpoptions) lists, in CUPS's order. An unreachable server lists none. Jobs go to the
// server as PDF files; a refusal raises the server's reason.

#include "framework/machine/machine_info.h"

namespace qx {

class CupsPrinterProvider : public PrinterProvider {
 public:
  std::vector<AnsiString> PrinterNames() override;
  AnsiString DefaultPrinter() override;
  void PrintFile(const AnsiString& printer, const std::string& fileName,
                 const AnsiString& title) override;
};

}  // namespace qx
