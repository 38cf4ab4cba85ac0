#pragma once
// The VMR printer table: one process-wide table of the printers the server knows, each
// completed from the bureau options (SB_OPTION tags "PRINTER<n>...", n 0 to 99) with its
// location, print offsets and the paper loaded in its trays (SB_PAPER_INFO). The report
// output and the mail room read it and reload it.
//
// The table is guarded by the process-wide name-space lock; the copy and the replacement
// both take it, loading runs without it.

#include "classlib/dataset/mem_table.h"
#include "framework/values/printer_info.h"

namespace qx {

using zb::AnsiString;

class TqxClientDataSet;

// A copy of the table.
TPrinterInfoArray GetVmrPrinterInfo();
// Replaces the table as a whole.
void SetVmrPrinterInfo(TPrinterInfoArray printers);

// Completes the server's printers from the open options (OPTION_TAG, OPTION_STRING_VALUE,
// OPTION_INTEGER_VALUE) and paper (SB_PAPER_INFO_NBR, WEIGHT, MEDIA_TYPE) tables. A
// printer without an option "PRINTER<n>" of its name keeps the server's values.
void CompleteVmrPrinterInfo(TPrinterInfoArray& printers, zb::TzbMemTable& options,
                            zb::TzbMemTable& paper);

// Rebuilds the table: the options dataset (closed first) is opened with the condition
// "OPTION_TAG like ('PRINTER%')" on SB_OPTION together with the bureau's SB_PAPER_INFO,
// the server's list is fetched from the context's VMR service and completed.
void LoadVmrPrinterInfo(TqxClientDataSet& options);
// LoadVmrPrinterInfo with a new options dataset of client -1.
void ReloadVmrPrinterInfo();

// The name of the first tray holding the media type; empty when none does.
AnsiString GetPrinterTrayName(const TPrinterInfo& printer, char mediaType);

}  // namespace qx
