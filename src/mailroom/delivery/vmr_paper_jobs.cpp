/*
 * Distributes paper results over printers in repeated passes. Each pass collects the media codes
 * still needed, works out which of them each printer can serve, draws one printer and moves the
 * results it serves out of the input into a new job. Part numbers and counts follow in a second
 * loop, because the total is known only when the input is empty.
 */
#include "mailroom/delivery/vmr_paper_jobs.h"

#include <random>

#include "classlib/runtime/qx_exceptions.h"
#include "mailroom/model/vmr_media.h"

namespace qx {

TVmrPrinterDraw VmrRandomPrinterDraw() {
  return [](size_t count) {
    // One engine per thread, seeded once, so threads share no generator state. count must be at
    // least 1, since count - 1 would wrap round for 0.
    static thread_local std::mt19937 engine{std::random_device{}()};
    return std::uniform_int_distribution<size_t>(0, count - 1)(engine);
  };
}

AnsiString VmrTrayFor(const TPrinterInfo& printer, char code) {
  for (const TPrinterTray& tray : printer.Trays)
    if (tray.MediaType() == code) return tray.TrayName();
  return {};
}

std::vector<TVmrPrintJob> AssembleVmrPaperJobs(const TPrinterInfoArray& printers,
                                               const AnsiString& printLocation,
                                               TrwReportResults& results,
                                               const TVmrPrinterDraw& draw) {
  std::vector<TVmrPrintJob> jobs;
  while (results.Count() > 0) {
    AnsiString needed;
    for (int32_t i = 0; i < results.Count(); ++i) {
      const char code = results.GetItem(i)->MediaType;
      if (needed.find(code) == AnsiString::npos) needed += code;
    }
    std::vector<AnsiString> servable(printers.size());
    std::vector<size_t> candidates;
    size_t best = 0;
    for (size_t p = 0; p < printers.size(); ++p) {
      const TPrinterInfo& printer = printers[p];
      const AnsiString location = printer.Location.Text();
      // A printer with no location serves every location; flag 0 takes it out. Skipped printers
      // keep an empty entry, so servable and printers share indexes.
      if (printer.Flag != 0 && (location.empty() || location == printLocation)) {
        for (const TPrinterTray& tray : printer.Trays) {
          const char code = tray.MediaType();
          if (code != ' ' && code != '\0' && needed.find(code) != AnsiString::npos)
            servable[p] += code;
        }
        if (servable[p].size() > 10) servable[p].resize(10);
      }
      if (servable[p].size() > best) {
        best = servable[p].size();
        candidates.push_back(p);
      }
    }
    // Thrown when no usable tray holds a needed code. Results moved in earlier passes are already
    // gone from the input.
    if (best == 0) {
      AnsiString names;
      for (size_t i = 0; i < needed.size(); ++i) {
        if (i > 0) names += ", ";
        names += VmrPaperCodeName(needed[i]);
      }
      throw EPrinterNotDefined(printLocation.empty()
                                   ? "Could not find a printer for media types: " + names
                                   : "Location " + printLocation +
                                         " does not have printer for media types: " + names);
    }
    // The modulo keeps an injected draw within range. Each candidate serves at least one needed
    // code, so every pass moves a result and the loop ends.
    const size_t chosen = candidates[draw(candidates.size()) % candidates.size()];
    TVmrPrintJob& job = jobs.emplace_back();
    job.PrinterIndex = static_cast<int32_t>(chosen);
    job.Results->PrinterName = printers[chosen].Name.Text();
    for (int32_t i = 0; i < results.Count();) {
      TrwReportResult* r = results.GetItem(i);
      if (servable[chosen].find(r->MediaType) == AnsiString::npos) {
        ++i;
        continue;
      }
      r->Tray = VmrTrayFor(printers[chosen], r->MediaType);
      // Holds the result during the move; index i then already names the next one.
      Ref<TrwReportResult> keep(r);
      r->SetCollection(job.Results.get());
    }
  }
  for (size_t j = 0; j < jobs.size(); ++j) {
    TVmrPrintJob& job = jobs[j];
    job.PartNumber = static_cast<int32_t>(j + 1);
    job.PartCount = static_cast<int32_t>(jobs.size());
    std::vector<zb::Variant> tags;
    for (int32_t i = 0; i < job.Results->Count(); ++i) {
      TrwReportResult* r = job.Results->GetItem(i);
      tags.emplace_back(r->Tag);
      // Company and payroll come together from the first result whose company number is not 0.
      if (job.FirstCoNbr.IsNull() && r->VmrCoNbr != 0) {
        job.FirstCoNbr = zb::Variant(r->VmrCoNbr);
        job.FirstPrNbr = zb::Variant(r->VmrPrNbr);
      }
    }
    job.SbMailBoxContentNbrs = zb::VarArrayOf(tags);
  }
  return jobs;
}

}  // namespace qx
