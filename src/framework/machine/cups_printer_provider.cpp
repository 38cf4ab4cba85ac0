/*
 * Lists printers, finds the default one and submits print jobs through the CUPS client library,
 * asking for the destinations afresh on each query.
 */
#include "framework/machine/cups_printer_provider.h"

#include <cups/cups.h>

#include "classlib/base/exception.h"

namespace qx {

std::vector<AnsiString> CupsPrinterProvider::PrinterNames() {
  cups_dest_t* dests = nullptr;
  int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  std::vector<AnsiString> names;
  // An instance is a saved option set of the same printer, so listing it would repeat the name.
  // Names are copied because cupsFreeDests releases them.
  for (int i = 0; i < count; ++i)
    if (!dests[i].instance) names.emplace_back(dests[i].name);
  cupsFreeDests(count, dests);
  return names;
}

AnsiString CupsPrinterProvider::DefaultPrinter() {
  cups_dest_t* dests = nullptr;
  int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  cups_dest_t* dest = cupsGetDest(nullptr, nullptr, count, dests);
  AnsiString name = dest ? AnsiString(dest->name) : AnsiString();
  cupsFreeDests(count, dests);
  return name;
}

void CupsPrinterProvider::PrintFile(const AnsiString& printer, const std::string& fileName,
                                    const AnsiString& title) {
  int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, printer.c_str(), fileName.c_str(), title.c_str(), 0,
                           nullptr);
  // cupsPrintFile2 returns the job ID, or 0 on failure.
  if (job == 0) throw zb::Exception(AnsiString(cupsLastErrorString()));
}

}  // namespace qx
