#pragma once
// Report results shown, printed, merged and saved: the preview held by a container frame
// (TqxRWPreview), and the result output of the local report-writer module
// (TrwResultOutput): the results prepared for the preview (merged groups first), printed
// on the checks and reports printers or the VMR printer the results name, merged into one
// graphic result, and ASCII results saved to their files.
//
// The facade's own PreviewResults, PrintResults and MergeResults are in rw_facade.h.

#include <functional>

#include "classlib/runtime/settings.h"
#include "reportwriter/rw_facade.h"

namespace qx {

class IqxPrintersList;

// The printable layers as their numbers in rising order joined by "," (layers 0, 3 and 5:
// "0,3,5").
AnsiString RWLayersText(uint32_t layers);

// A preview inside a container frame: it keeps the borrowed preview until released, then
// gives it back to the pool through the facade (cleared first).
class TqxRWPreview : public zb::TzbInterfacedObject, public virtual IqxRWPreview {
  ZB_INTERFACES(zb::TzbInterfacedObject, IqxRWPreview)
 public:
  static Ref<TqxRWPreview> Create(TqxReportWriterProxy* facade,
                                  const Ref<zb::IzbObjectFromPool>& preview);
  ~TqxRWPreview() override;
  TrwRect GetBounds() override;
  void SetBounds(const TrwRect& bounds) override;

 private:
  TqxReportWriterProxy* facade_ = nullptr;  // not counted: the facade outlives its previews
  Ref<zb::IzbObjectFromPool> preview_;
};

// What the result output reads from the program around it; an empty member takes the
// program's own: the mainboard's per-user settings, the machine's printers list, the
// main-thread test, the VMR printer table reloaded and copied.
struct TrwResultOutputEnvironment {
  std::function<Ref<zb::IzbSettings>()> settings;
  std::function<Ref<IqxPrintersList>()> printersList;
  std::function<bool()> notMainThread;
  std::function<TPrinterInfoArray()> reloadVmrPrinters;
};

class TrwResultOutput {
 public:
  TrwResultOutput(IqxReportWriterProxy& facade, TrwResultOutputEnvironment environment = {});

  void PreviewResults(TrwReportResults& results, TrwPreviewContainer* container, bool secured);
  void PreviewResultsStream(const Ref<zb::IQxDualStream>& results);
  void PrintResults(TrwReportResults& results, const AnsiString& printerName);
  void PrintResultsStream(const Ref<zb::IQxDualStream>& results, const AnsiString& printerName);
  void SaveASCIIResults(TrwReportResults& results);
  void SaveASCIIResultsStream(const Ref<zb::IQxDualStream>& results);
  // Saves the ASCII results; the names of the files written, each followed by CR LF.
  AnsiString SaveASCIIResultsToFiles(TrwReportResults& results);
  // The graphic results merged into one new result named `name`, followed by the ASCII
  // results (and those of unknown codes) moved out of `results`, last first.
  Ref<TrwReportResults> MergeGraphicResults(TrwReportResults& results, const AnsiString& name);

  // The results the preview shows: the merged groups, then every result with data.
  Ref<TrwReportResults> PrepareResultsForPreview(TrwReportResults& results);
  // The record for a printer name: the duplex setting and the machine list's offsets.
  TqxRWPrinterRec PrinterRecFor(const AnsiString& printerName);
  TqxRWPrinterRec ChecksPrinter();
  TqxRWPrinterRec ReportsPrinter();

 private:
  IqxReportWriterProxy& facade_;
  TrwResultOutputEnvironment env_;
};

}  // namespace qx
