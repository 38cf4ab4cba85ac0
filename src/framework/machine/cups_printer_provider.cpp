#include "framework/machine/cups_printer_provider.h"

#include <cups/cups.h>

namespace qx {

std::vector<AnsiString> CupsPrinterProvider::PrinterNames() {
  cups_dest_t* dests = nullptr;
  int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  std::vector<AnsiString> names;
  for (int i = 0; i < count; ++i)
    if (!dests[i].instance) names.emplace_back(dests[i].name);
  cupsFreeDests(count, dests);
  return names;
}

}  // namespace qx
