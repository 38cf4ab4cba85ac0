/*
 * Holds one process-wide array of printers and rebuilds it from database rows. A load opens the
 * option and paper tables, takes the printer list from the context's VMR remote, completes it in a
 * local array and then swaps that in. Readers get their own copy, so the lock is held just for a
 * copy or a swap. The helpers share the options cursor: a locate moves it, and the next read takes
 * whatever row it stands on.
 */
#include "reportwriter/rw_printer_list.h"

#include <string>

#include "classlib/runtime/namespace_lock.h"
#include "data/datasets/client_dataset.h"
#include "data/datasets/dataset_groups.h"
#include "framework/core/context.h"

namespace qx {

namespace {

// Returns a bare reference, so the caller must hold the name-space lock for as long as it uses the
// table.
TPrinterInfoArray& VmrPrinterTable() {
  static TPrinterInfoArray table;
  return table;
}

// The option row of the tag, positioned; false when there is none.
bool LocatePrinterOption(zb::TzbMemTable& options, const std::string& tag) {
  return options.Locate("OPTION_TAG", zb::Variant(AnsiString(tag)), 0);
}

// Reads the current row, so call it only after a successful locate.
int32_t PrinterOptionInteger(zb::TzbMemTable& options) {
  return options.FieldByName("OPTION_INTEGER_VALUE")->AsInteger();
}

// Expects options to stand on the printer's own "PRINTER<n>" row: the flag is read first, before
// the next locate moves the cursor.
void CompleteOnePrinter(TPrinterInfo& printer, zb::TzbMemTable& options, zb::TzbMemTable& paper,
                        const std::string& base) {
  printer.Flag = PrinterOptionInteger(options) != 0 ? 1 : 0;
  // Cleared first, so a missing or null location row gives an empty location.
  printer.SetLocation("");
  if (LocatePrinterOption(options, base + "LOCATION")) {
    zb::TzbField* f = options.FieldByName("OPTION_STRING_VALUE");
    if (!f->IsNull()) printer.SetLocation(f->AsString());
  }
  printer.HorizontalOffset =
      LocatePrinterOption(options, base + "HOFFSET") ? PrinterOptionInteger(options) : 0;
  printer.VerticalOffset =
      LocatePrinterOption(options, base + "VOFFSET") ? PrinterOptionInteger(options) : 0;
  // With base "PRINTER3", tray 2 is looked up as "PRINTER3TRAY2". An unnamed tray, a missing row,
  // a null number or an unknown paper leaves the tray as it came.
  for (int t = 0; t < 10; ++t) {
    TPrinterTray& tray = printer.Trays[t];
    if (tray.TrayNameView().empty()) continue;
    if (!LocatePrinterOption(options, base + "TRAY" + std::to_string(t))) continue;
    zb::TzbField* nbr = options.FieldByName("OPTION_INTEGER_VALUE");
    if (nbr->IsNull()) continue;
    if (!paper.Locate("SB_PAPER_INFO_NBR", zb::Variant(nbr->AsInteger()), 0)) continue;
    tray.SetPaperInfoNbr(paper.FieldByName("SB_PAPER_INFO_NBR")->AsInteger());
    zb::TzbField* weight = paper.FieldByName("WEIGHT");
    tray.SetWeight(weight->AsFloat());
    zb::TzbField* media = paper.FieldByName("MEDIA_TYPE");
    const AnsiString m = media->AsString();
    // Null becomes 'U', an empty text the zero character, anything else its first character.
    tray.SetMediaType(media->IsNull() ? 'U' : (m.empty() ? '\0' : m[0]));
  }
}

}  // namespace

TPrinterInfoArray GetVmrPrinterInfo() {
  zb::TzbNameSpaceWriteLock lock;
  return VmrPrinterTable();
}

// The former array leaves in the parameter, which is destroyed after the lock is released.
void SetVmrPrinterInfo(TPrinterInfoArray printers) {
  zb::TzbNameSpaceWriteLock lock;
  VmrPrinterTable().swap(printers);
}

void CompleteVmrPrinterInfo(TPrinterInfoArray& printers, zb::TzbMemTable& options,
                            zb::TzbMemTable& paper) {
  for (TPrinterInfo& printer : printers) {
    const std::string_view name = printer.Name.View();
    // Gaps in the numbering are allowed, so a missing number moves on to the next one.
    for (int n = 0; n <= 99; ++n) {
      const std::string base = "PRINTER" + std::to_string(n);
      if (!LocatePrinterOption(options, base)) continue;
      zb::TzbField* value = options.FieldByName("OPTION_STRING_VALUE");
      if (value->IsNull() || value->AsString() != name) continue;
      CompleteOnePrinter(printer, options, paper, base);
      break;  // the first matching option number wins
    }
  }
}

void LoadVmrPrinterInfo(TqxClientDataSet& options) {
  Ref<TqxClientDataSet> paper = zb::Construct<TqxClientDataSet>();
  paper->SetProviderName("SB_PAPER_INFO_PROV");
  paper->SetClientID(-1);
  paper->SetIndexFieldNames("SB_PAPER_INFO_NBR");
  options.Close();
  SetDataSetCondition(options, "OPTION_TAG like ('PRINTER%')", true);
  options.SetProviderName("SB_OPTION_PROV");
  options.SetIndexFieldNames("OPTION_TAG");
  OpenDataSets(TArrayDS{paper, Ref<TqxClientDataSet>(&options)});

  Ref<IqxVmrRemote> remote = ContextVmrRemote();
  if (!remote) throw zb::Exception("The VMR service is not available");
  // Worked on locally; an exception up to here or during completion leaves the former table in
  // place.
  TPrinterInfoArray printers = remote->GetPrinterList();
  CompleteVmrPrinterInfo(printers, options, *paper);
  SetVmrPrinterInfo(std::move(printers));
}

void ReloadVmrPrinterInfo() {
  Ref<TqxClientDataSet> options = zb::Construct<TqxClientDataSet>();
  options->SetClientID(-1);
  LoadVmrPrinterInfo(*options);
}

AnsiString GetPrinterTrayName(const TPrinterInfo& printer, char mediaType) {
  for (const TPrinterTray& tray : printer.Trays)
    if (tray.MediaType() == mediaType) return tray.TrayName();
  return {};
}

}  // namespace qx
