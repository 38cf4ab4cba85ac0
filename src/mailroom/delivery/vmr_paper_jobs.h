#pragma once
// Splitting a box's paper results into print jobs by the paper the printers' trays hold.
// Works on the caller's copy of the printer table; the random choice among equally good
// printers is injected so that tests can fix it.

#include <functional>
#include <vector>

#include "framework/values/printer_info.h"
#include "mailroom/model/vmr_delivery.h"

namespace qx {

// Picks one of count candidates: a number from 0 to count - 1.
using TVmrPrinterDraw = std::function<size_t(size_t count)>;
// An even draw from a random device.
TVmrPrinterDraw VmrRandomPrinterDraw();

// Moves every result of `results` into new jobs until none is left. Per pass: the codes the
// results need (in order of first appearance), each usable printer's servable codes (active,
// location empty or equal to printLocation; its trays' codes among those needed, at most
// 10), the candidates of a running maximum over the table, one drawn; the results it serves
// go to a job on it with Tray = its first tray holding their code. The jobs get their part
// numbers, count, content numbers (each result's Tag) and first company and payroll.
// EPrinterNotDefined when no printer serves any needed code; results stays as it was then
// only for the pass that failed.
std::vector<TVmrPrintJob> AssembleVmrPaperJobs(const TPrinterInfoArray& printers,
                                               const AnsiString& printLocation,
                                               TrwReportResults& results,
                                               const TVmrPrinterDraw& draw);

// The name of the first tray holding the code; empty when none does.
AnsiString VmrTrayFor(const TPrinterInfo& printer, char code);

}  // namespace qx
