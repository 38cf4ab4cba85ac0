/*
 * Turns a set of report results into previews, print jobs, one merged stream or saved files. The
 * facade operations borrow a preview from the pool, clear its group, add each fitting result with
 * its own job settings, then show, print or merge the group. TrwResultOutput sits above them: it
 * picks the printers from the settings, chooses between previewing and printing, and calls the
 * facade with a type set for each job. For a preview it first builds a second result set, so the
 * caller's printer and secured fields stay as they were.
 */
#include "reportwriter/rw_result_output.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <string>

#include "classlib/runtime/dialog_service.h"
#include "data/utils/main_thread.h"
#include "data/utils/message_dialog.h"
#include "framework/core/mainboard.h"
#include "framework/machine/machine_info.h"
#include "reportwriter/rw_printer_list.h"
#include "tasks/ascii_file_writer.h"

namespace qx {

namespace {

bool ResultHasData(const TrwReportResult& r) { return r.Data && r.Data->Size() > 0; }

// The common test for previewing, printing and merging: a result with an error message is left out
// even when it carries data, and so is one whose stream is missing or empty.
bool ResultIsShowable(const TrwReportResult& r) {
  return r.ErrorMessage.empty() && ResultHasData(r);
}

bool TypeInSet(TReportType type, TrwReportTypeSet set) {
  const unsigned code = unsigned(type);
  // The range test comes first because a large code would shift past the width of the set; a type
  // code above 7 is in no set.
  return code <= 7 && (set & (1u << code)) != 0;
}

// Runs `body` with a borrowed preview and gives it back afterwards, also when the body
// fails (the body's error wins over one of the return).
template <class F>
void WithBorrowedRWPreview(TqxReportWriterProxy& facade, F&& body) {
  Ref<zb::IzbObjectFromPool> object = facade.BorrowPreview();
  try {
    body(*zb::As<IrwPreviewApp>(object));
  } catch (...) {
    try {
      facade.ReturnBorrowed(object);
    } catch (...) {
    }
    throw;
  }
  // This stands outside the try block, so an error from the return itself reaches the caller and
  // never leads to a second return.
  facade.ReturnBorrowed(object);
}

// The group name of a report type; empty for rtUnknown and rtASCIIFile.
const char* RWResultGroupName(TReportType type) {
  switch (type) {
    case TReportType::rtReport:
      return "Reports";
    case TReportType::rtCheck:
      return "Checks";
    case TReportType::rtTaxReturn:
      return "Tax Returns";
    case TReportType::rtTaxCoupon:
      return "Tax Cupons";
    case TReportType::rtMultiClient:
      return "MultiClient";
    case TReportType::rtHR:
      return "HR";
    // PrepareResultsForPreview reads an empty name as "no group of its own" for that type.
    default:
      return "";
  }
}

constexpr const char* kRWAllGraphicReports = "All Graphic Reports";

// A print job on the printer of the record: name, printer, duplex mode and offsets.
TrwPrintJobInfo PrintJobOnPrinter(const AnsiString& jobName, const TqxRWPrinterRec& printer) {
  // Copies stays 0 here, so a caller must set it before the job is used.
  TrwPrintJobInfo job;
  job.PrintJobName = jobName;
  job.PrinterName = printer.PrinterName;
  job.DuplexingMode = printer.DuplexingMode;
  job.PrinterVerticalOffset = printer.VerticalOffset;
  job.PrinterHorizontalOffset = printer.HorizontalOffset;
  return job;
}

// A name of blanks only becomes empty, which callers treat as no name. For "  a.txt\n" the first
// kept character is at 2 and the last at 6, so five characters are taken.
AnsiString TrimmedFileName(const AnsiString& name) {
  const size_t b = name.find_first_not_of(" \t\r\n");
  if (b == AnsiString::npos) return {};
  const size_t e = name.find_last_not_of(" \t\r\n");
  return name.substr(b, e - b + 1);
}

}  // namespace

AnsiString RWLayersText(uint32_t layers) {
  AnsiString text;
  // The unsigned 1 keeps the shift by 31 well defined. The value 41 has bits 0, 3 and 5 set and
  // gives "0,3,5"; no layers give an empty text.
  for (unsigned n = 0; n < 32; ++n)
    if (layers & (1u << n)) {
      if (!text.empty()) text += ',';
      text += std::to_string(n);
    }
  return text;
}

// --- The facade's result operations -------------------------------------------------------

void TqxReportWriterProxy::PreviewResults(TrwReportResults& results, TrwPreviewContainer* container,
                                          bool secured) {
  Ref<zb::IzbObjectFromPool> object = BorrowPreview();
  // Tells who must give the preview back. Once the container holds a TqxRWPreview, that object's
  // destructor does it; until then this method must, on success and on failure.
  bool kept = false;
  try {
    Ref<IrwPreviewApp> preview = zb::As<IrwPreviewApp>(object);
    // A pooled preview may still hold an earlier group, so it is emptied before anything is added.
    preview->ClearGroup();
    for (int32_t i = 0; i < results.Count(); ++i) {
      const TrwReportResult& r = *results.GetItem(i);
      if (!ResultIsShowable(r)) continue;
      TrwReportResultInfo info;
      info.Name = r.ReportName;
      info.FormatType = r.ReportType == TReportType::rtASCIIFile ? 2 : 1;
      info.SecuredMode = secured || r.Secured != 0;
      TrwPrintJobInfo job = PrintJobOnPrinter(
          r.ReportType == TReportType::rtASCIIFile ? r.FileName : r.ReportName, r.PrinterRec);
      job.TrayName = r.Tray;
      job.OutBinNbr = r.OutBinNbr;
      job.Layers = RWLayersText(r.Layers);
      job.Copies = r.Copies;
      preview->AddToGroup(r.Data, info, job);
    }
    if (!container) {
      preview->PreviewGroup(0);
    } else {
      // The group is shown before the container takes the preview over, so a failure here still
      // finds kept false and the preview goes back to the pool. A container without a host window
      // passes handle 0.
      preview->PreviewGroup(container->Host() ? container->Host()->WindowHandle() : 0);
      container->SetPreview(TqxRWPreview::Create(this, object));
      kept = true;
    }
  } catch (...) {
    if (!kept) {
      try {
        ReturnBorrowed(object);
      } catch (...) {
      }
    }
    throw;
  }
  if (!kept) ReturnBorrowed(object);
}

void TqxReportWriterProxy::PrintResults(TrwReportResults& results, TrwReportTypeSet types,
                                        const TqxRWPrinterRec& printer, const AnsiString& jobName) {
  // One job record serves the whole call: its printer fields stay fixed, while tray, bin, layers
  // and copies are overwritten for each result added.
  TrwPrintJobInfo job = PrintJobOnPrinter(jobName, printer);
  job.Copies = 1;
  WithBorrowedRWPreview(*this, [&](IrwPreviewApp& preview) {
    preview.ClearGroup();
    for (int32_t i = 0; i < results.Count(); ++i) {
      const TrwReportResult& r = *results.GetItem(i);
      if (!ResultIsShowable(r)) continue;
      // A type set of 0 means no filter, not an empty choice.
      if (types != 0 && !TypeInSet(r.ReportType, types)) continue;
      TrwReportResultInfo info;
      info.Name = r.ReportName;
      info.FormatType = 1;
      job.TrayName = r.Tray;
      job.OutBinNbr = r.OutBinNbr;
      job.Layers = RWLayersText(r.Layers);
      job.Copies = r.Copies;
      preview.AddToGroup(r.Data, info, job);
    }
    if (preview.ReportsInGroup() > 0) {
      // The record still carries the tray, bin, layers and copies of the last result added. They
      // are reset so that, say, its 3 copies do not become the copies of the whole group.
      job.TrayName.clear();
      job.OutBinNbr = 0;
      job.Layers.clear();
      job.Copies = 1;
      preview.PrintGroup(job);
    }
  });
}

RWStream TqxReportWriterProxy::MergeResults(TrwReportResults& results,
                                            const std::vector<uint8_t>& typeCodes,
                                            const TqxRWPrinterRec& printer,
                                            const AnsiString& jobName) {
  // Builds the type set from the codes, ignoring those above 7. Code 0 is a switch meaning "all
  // types", not a type to look for; an empty set also filters nothing except ASCII results.
  TrwReportTypeSet set = 0;
  for (uint8_t code : typeCodes)
    if (code <= 7) set = TrwReportTypeSet(set | (1u << code));
  const bool all = (set & 1u) != 0;
  RWStream merged;
  WithBorrowedRWPreview(*this, [&](IrwPreviewApp& preview) {
    preview.ClearGroup();
    for (int32_t i = 0; i < results.Count(); ++i) {
      const TrwReportResult& r = *results.GetItem(i);
      // A failed report's data is never merged, as it is never shown or printed.
      if (!ResultIsShowable(r)) continue;
      // With the "all" switch, checks are the exception: they join only when their own code is in
      // the set too. Without it, each type needs its own code there.
      if ((!all || r.ReportType == TReportType::rtCheck) && set != 0 &&
          !TypeInSet(r.ReportType, set))
        continue;
      if (r.ReportType == TReportType::rtASCIIFile) continue;
      // In an "all" merge a result with 3 copies is added three times, each with a job of one
      // copy, so the copies are part of the merged data. Otherwise it goes in once.
      const int copies = all ? r.Copies : 1;
      TrwReportResultInfo info;
      info.Name = r.ReportName;
      info.FormatType = 1;
      TrwPrintJobInfo job = PrintJobOnPrinter(jobName, printer);
      job.TrayName = r.Tray;
      job.OutBinNbr = r.OutBinNbr;
      job.Layers = RWLayersText(r.Layers);
      job.Copies = 1;
      for (int c = 0; c < copies; ++c) preview.AddToGroup(r.Data, info, job);
    }
    // When nothing was added the returned stream stays null, and PrepareResultsForPreview tests
    // for that.
    if (preview.ReportsInGroup() > 0) merged = preview.MergeGroup();
  });
  return merged;
}

// --- The preview in a container -----------------------------------------------------------

Ref<TqxRWPreview> TqxRWPreview::Create(TqxReportWriterProxy* facade,
                                       const Ref<zb::IzbObjectFromPool>& preview) {
  Ref<TqxRWPreview> p = zb::Construct<TqxRWPreview>();
  p->facade_ = facade;
  p->preview_ = preview;
  return p;
}

TqxRWPreview::~TqxRWPreview() {
  // An object not made through Create has neither pointer, so it has nothing to give back.
  if (!preview_ || !facade_) return;
  try {
    facade_->ReturnBorrowed(preview_);
  } catch (...) {
    // The preview went back to the pool; a failed clearing cannot be reported from here.
  }
}

TrwRect TqxRWPreview::GetBounds() {
  const TrwFormBounds b = zb::As<IrwPreviewApp>(preview_)->GetFormBounds();
  // The program speaks of position and size, the container of edges: Left 10 and Width 200 give
  // Right 210. SetBounds does the reverse.
  return {b.Left, b.Top, b.Left + b.Width, b.Top + b.Height};
}

void TqxRWPreview::SetBounds(const TrwRect& r) {
  zb::As<IrwPreviewApp>(preview_)->SetFormBounds(
      {r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top});
}

// --- The module's result output -----------------------------------------------------------

TrwResultOutput::TrwResultOutput(IqxReportWriterProxy& facade,
                                 TrwResultOutputEnvironment environment)
    : facade_(facade), env_(std::move(environment)) {
  // The defaults are functions run at each use, so building this object does not read the
  // mainboard, and later changes to the settings are seen.
  if (!env_.settings) env_.settings = [] { return MainboardAppSettings(); };
  if (!env_.printersList)
    env_.printersList = []() -> Ref<IqxPrintersList> {
      Ref<IqxMachineInfo> machine = Mainboard()->MachineInfo();
      return machine ? machine->GetPrintersList() : nullptr;
    };
  if (!env_.notMainThread) env_.notMainThread = [] { return NotMainThread(); };
  if (!env_.reloadVmrPrinters)
    env_.reloadVmrPrinters = [] {
      ReloadVmrPrinterInfo();
      return GetVmrPrinterInfo();
    };
}

TqxRWPrinterRec TrwResultOutput::PrinterRecFor(const AnsiString& printerName) {
  TqxRWPrinterRec rec;
  rec.PrinterName = printerName;
  rec.DuplexingMode = uint8_t(env_.settings()->GetInteger("Settings\\DuplexPrinting"));
  // Without a list, or for a printer it does not know, the offsets keep the record's defaults;
  // this is not an error.
  if (Ref<IqxPrintersList> list = env_.printersList())
    if (Ref<IqxPrinterInfo> p = list->FindPrinter(printerName)) {
      rec.VerticalOffset = p->GetVOffset();
      rec.HorizontalOffset = p->GetHOffset();
    }
  return rec;
}

TqxRWPrinterRec TrwResultOutput::ChecksPrinter() {
  return PrinterRecFor(env_.settings()->GetString("Settings\\ChecksPrinter"));
}

TqxRWPrinterRec TrwResultOutput::ReportsPrinter() {
  return PrinterRecFor(env_.settings()->GetString("Settings\\ReportsPrinter"));
}

Ref<TrwReportResults> TrwResultOutput::PrepareResultsForPreview(TrwReportResults& results) {
  Ref<TrwReportResults> prepared = zb::Construct<TrwReportResults>();
  struct Group {
    AnsiString name;
    TReportType type;
  };
  // The first group stands for all graphic results; the loop adds one more for each named type,
  // once, in order of first appearance. Two reports and a check give three groups: all, Reports
  // and Checks.
  std::vector<Group> groups{{kRWAllGraphicReports, TReportType::rtUnknown}};
  int counted = 0;
  for (int32_t i = 0; i < results.Count(); ++i) {
    const TrwReportResult& r = *results.GetItem(i);
    if (!ResultIsShowable(r)) continue;
    ++counted;
    const char* name = RWResultGroupName(r.ReportType);
    const bool known = std::any_of(groups.begin(), groups.end(),
                                   [&](const Group& g) { return g.type == r.ReportType; });
    if (!known && *name) groups.push_back({name, r.ReportType});
  }
  if (counted > 1) {
    // With a single named type, the "all" group and the type's group would cover the same results.
    // One is kept, with the general name but the type's own code, so that checks are still
    // selected by the merge.
    if (groups.size() == 2) {
      groups[0].type = groups[1].type;
      groups.pop_back();
    }
  } else {
    // A single showable result needs no merged group; it is listed by itself below.
    groups.clear();
  }
  const TqxRWPrinterRec checks = ChecksPrinter();
  const TqxRWPrinterRec reports = ReportsPrinter();
  for (const Group& g : groups) {
    const TqxRWPrinterRec& printer = g.type == TReportType::rtCheck ? checks : reports;
    // A group without a merged stream is not listed, as happens for the "all" group when the
    // results are all ASCII.
    if (RWStream merged = facade_.MergeResults(results, {uint8_t(g.type)}, printer, g.name))
      prepared->AddResult(g.name, g.type, merged);
  }
  for (int32_t i = 0; i < results.Count(); ++i) {
    const TrwReportResult& r = *results.GetItem(i);
    if (ResultIsShowable(r)) prepared->Add()->Assign(&r);
  }
  // Runs over merged groups and copied results alike, setting printer and secured flag by type;
  // whatever they held before is replaced.
  for (int32_t i = 0; i < prepared->Count(); ++i) {
    TrwReportResult& r = *prepared->GetItem(i);
    switch (r.ReportType) {
      case TReportType::rtASCIIFile:
        r.PrinterRec = {};
        r.Secured = 0;
        break;
      case TReportType::rtCheck:
        r.PrinterRec = checks;
        r.Secured = 1;
        break;
      default:
        r.PrinterRec = reports;
        r.Secured = 0;
    }
  }
  return prepared;
}

void TrwResultOutput::PreviewResults(TrwReportResults& results, TrwPreviewContainer* container,
                                     bool secured) {
  // Tested before any work, since a form may be shown only from the main thread.
  if (env_.notMainThread()) throw zb::Exception("Dialog form cannot be shown in this context");
  Ref<TrwReportResults> prepared = PrepareResultsForPreview(results);
  if (container) {
    facade_.PreviewResults(*prepared, container, secured);
    return;
  }
  TrwModalPreviewForm form;
  facade_.PreviewResults(*prepared, &form.PreviewContainer(), secured);
  Ref<zb::IzbDialogService> dialogs = zb::DialogService();
  dialogs->BeginModal();
  dialogs->EndModal();
  form.PreviewContainer().SetPreview(nullptr);  // the preview goes back to the pool
}

void TrwResultOutput::PreviewResultsStream(const Ref<zb::IQxDualStream>& results) {
  if (results) results->SetPosition(0);
  Ref<TrwReportResults> r = TrwReportResults::CreateFromStream(results);
  PreviewResults(*r, nullptr, false);
}

// Chooses one of four ways: preview instead of printing, the VMR printer named by the results, the
// printer named by the caller, or the checks and reports printers from the settings.
void TrwResultOutput::PrintResults(TrwReportResults& results, const AnsiString& printerName) {
  const bool alwaysPreview = env_.settings()->GetBoolean("Settings\\AlwaysDoPreview");
  if (!env_.notMainThread()) {
    if (alwaysPreview) {
      PreviewResults(results, nullptr, false);
      return;
    }
  } else if (alwaysPreview) {
    // Off the main thread no form can be shown, so with this setting on the call ends quietly:
    // nothing is printed or saved.
    return;
  }
  if (!results.PrinterName.empty()) {
    // The table is reloaded on each call, and the name must match exactly. An unknown printer
    // raises an error instead of falling back to another one.
    const TPrinterInfoArray table = env_.reloadVmrPrinters();
    auto it = std::find_if(table.begin(), table.end(), [&](const TPrinterInfo& p) {
      return p.Name.View() == std::string_view(results.PrinterName);
    });
    if (it == table.end())
      throw zb::Exception("Printer \"" + results.PrinterName + "\" is not in the VMR printer list");
    TqxRWPrinterRec rec;
    rec.VerticalOffset = it->VerticalOffset;
    rec.HorizontalOffset = it->HorizontalOffset;
    rec.PrinterName = results.PrinterName;
    // Type set 0 sends every showable result to this printer, and the return skips the saving of
    // ASCII files.
    facade_.PrintResults(results, 0, rec, "Quintara Reports (VMR)");
    return;
  }
  if (!printerName.empty()) {
    facade_.PrintResults(results, kRWAllButASCII, PrinterRecFor(printerName), "Quintara Reports");
  } else {
    // Two separate jobs with their own printers; a job for which no result fits is not printed.
    facade_.PrintResults(results, kRWChecksOnly, ChecksPrinter(), "Quintara Checks");
    facade_.PrintResults(results, kRWAllButChecksAndASCII, ReportsPrinter(), "Quintara Reports");
  }
  // Comes last, so an error while printing leaves the ASCII files unwritten.
  SaveASCIIResults(results);
}

void TrwResultOutput::PrintResultsStream(const Ref<zb::IQxDualStream>& results,
                                         const AnsiString& printerName) {
  if (!results) return;
  results->SetPosition(0);
  Ref<TrwReportResults> r = TrwReportResults::CreateFromStream(results);
  PrintResults(*r, printerName);
}

void TrwResultOutput::SaveASCIIResults(TrwReportResults& results) {
  (void)SaveASCIIResultsToFiles(results);
}

void TrwResultOutput::SaveASCIIResultsStream(const Ref<zb::IQxDualStream>& results) {
  if (!results) return;
  results->SetPosition(0);
  Ref<TrwReportResults> r = TrwReportResults::CreateFromStream(results);
  SaveASCIIResults(*r);
}

AnsiString TrwResultOutput::SaveASCIIResultsToFiles(TrwReportResults& results) {
  AnsiString list;
  for (int32_t i = 0; i < results.Count(); ++i) {
    TrwReportResult& r = *results.GetItem(i);
    // Unlike the preview and print paths, this one does not test the size, so an empty stream
    // still reaches the save.
    if (r.ReportType != TReportType::rtASCIIFile || !r.ErrorMessage.empty() || !r.Data) continue;
    AnsiString fileName = TrimmedFileName(r.FileName);
    try {
      const bool mainThread = !env_.notMainThread();
      // The dialog is needed when the result names no file. The setting can ask for it as well,
      // but counts only on the main thread; elsewhere a named file is saved without asking and a
      // missing name is an error.
      if (fileName.empty() ||
          (mainThread && env_.settings()->GetBoolean("Settings\\AlwaysShowASCIIFileDialog"))) {
        if (!mainThread) throw zb::Exception("Dialog form cannot be shown in this context");
        zb::TzbFileDialog dialog;
        dialog.Title = "Save ASCII result \"" + r.ReportName + "\"";
        dialog.FileName = fileName;
        // The question below, about adding to an existing file, takes the place of the dialog's
        // own prompt.
        dialog.OverwritePrompt = false;
        if (zb::DialogService()->SaveFile(dialog)) {
          fileName = TrimmedFileName(dialog.FileName);
          // With the error code, exists does not throw; if the check fails it gives false and the
          // question is not asked.
          std::error_code ec;
          if (!fileName.empty() && std::filesystem::exists(fileName.c_str(), ec) &&
              QxMessageDlg("File exists! Do you want to add results to the existing file?",
                           zb::TMsgDlgType::mtConfirmation,
                           zb::MsgButtons({zb::TMsgDlgBtn::mbYes, zb::TMsgDlgBtn::mbNo}),
                           zb::TMsgDlgBtn::mbNo) == zb::mrYes)
            fileName += "+";
        }
      }
      // A name still empty after the dialog means the result is neither saved nor listed.
      if (!fileName.empty()) {
        try {
          // The stream may have been read before, so saving starts from its beginning.
          r.Data->SetPosition(0);
          SaveAsciiFile(fileName, r.Data);
        } catch (...) {
          list += fileName + "\r\n";
          throw;
        }
        list += fileName + "\r\n";
      }
    } catch (zb::Exception& e) {
      // The exception is changed in place and thrown on, so it keeps its class and gains the
      // report and file names. The first failure ends the loop: files already written stay, later
      // results are not saved.
      e.SetMessage("Report: " + r.ReportName + "\r\nCannot save ASCII file to \"" + fileName +
                   "\"\r\n" + e.Message());
      throw;
    }
  }
  return list;
}

Ref<TrwReportResults> TrwResultOutput::MergeGraphicResults(TrwReportResults& results,
                                                           const AnsiString& name) {
  Ref<TrwReportResults> merged = zb::Construct<TrwReportResults>();
  TrwReportResult* first = merged->Add();
  // Code 0 turns on the "all" merge, so each result goes in as often as its copies say. With
  // nothing to merge, the first result is still there but its Data is null.
  first->Data = facade_.MergeResults(results, {0, 1, 2, 4, 5, 6, 7}, {}, "Graphics reports");
  first->ReportName = name;
  // Moving an item takes it out of results and shifts those after it, so the loop runs downwards.
  // With ASCII results at 1 and 3, item 3 moves first and index 1 stays valid; counting up would
  // skip items.
  for (int32_t i = results.Count() - 1; i >= 0; --i) {
    TrwReportResult* r = results.GetItem(i);
    if (r->ReportType == TReportType::rtASCIIFile || unsigned(r->ReportType) > 7)
      r->SetCollection(merged.get());
  }
  return merged;
}

}  // namespace qx
