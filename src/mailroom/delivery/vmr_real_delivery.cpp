// The physical delivery of TVmrRealDelivery: print jobs per box, the pickup sheets, the
// printing and the ASCII results handed to file output or e-mail at the finish.
#include "classlib/base/defer.h"
#include "classlib/runtime/qx_exceptions.h"
#include "classlib/util/text_utils.h"
#include "framework/core/context.h"
#include "mailroom/delivery/vmr_file_outputs.h"
#include "mailroom/delivery/vmr_paper_jobs.h"
#include "mailroom/electronic/vmr_electronic.h"
#include "mailroom/model/vmr_delivery.h"
#include "mailroom/model/vmr_media.h"
#include "reportwriter/rw_printer_list.h"

namespace qx {

namespace {

// The box's own values of a job.
void FillJobFromBox(TVmrPrintJob& job, TqxClientDataSet& box) {
  job.SbMailBoxNbr = box.FieldByName("SB_MAIL_BOX_NBR")->AsInteger();
  // Kept as a variant so that a null survives the copy: FinishDelivery knows a top box by its null
  // or empty uplink.
  job.UplinkSbMailBoxNbr = box.FieldByName("UP_LEVEL_MAIL_BOX_NBR")->Value();
  job.ClNbr = box.FieldByName("CL_NBR")->Value();
  job.Barcode = box.FieldByName("BARCODE")->AsString();
  job.Description = box.FieldByName("DESCRIPTION")->AsString();
  // The job holds the data set's address, not its row, so the data set must outlive the jobs, and
  // FinishDelivery moves to a job's box before it builds the sheet.
  job.Box = &box;
}

}  // namespace

void TVmrRealDelivery::DeclareOwnerOptions(AnsiString& prefix, int32_t& recordCount,
                                           zb::TzbFieldDefs& fieldDefs) {
  TVmrDeliveryMethod::DeclareOwnerOptions(prefix, recordCount, fieldDefs);
  fieldDefs.Add("EMAIL", zb::TFieldType::ftString, 80);
  fieldDefs.Add("SAVE_ASCII", zb::TFieldType::ftInteger);
}

void TVmrRealDelivery::StartBoxProcessing(TVmrMediaType&, TqxClientDataSet& box) {
  // The change is posted to the data set alone; the tree walk saves it later. A failed post is
  // cancelled so that the row does not stay in edit state.
  box.Edit();
  try {
    box.FieldByName("PRINTED_TIME")->Clear();
    box.Post();
  } catch (...) {
    box.Cancel();
    throw;
  }
}

void TVmrRealDelivery::DeliverMedium(TVmrMediaType& media, TqxClientDataSet& box,
                                     TrwReportResults& results) {
  // AddPrintJob and AssemblePaperPrintJobs find the results through this member. The deferred
  // reset clears it on return and on a throw alike, so it never points at the caller's collection
  // after the call.
  Results = &results;
  zb::Defer forget([this] { Results = nullptr; });
  if (media.InheritsFrom(TVmrEMedia::StaticClass())) {
    // An electronic medium travels as one job of its own; copies of its ASCII results go
    // to the file output under flag 2.
    AddPrintJob(media, box);
    Ref<TrwReportResults> copies = zb::Construct<TrwReportResults>();
    for (int32_t i = 0; i < results.Count(); ++i)
      if (results.GetItem(i)->ReportType == TReportType::rtASCIIFile)
        copies->Add()->Assign(results.GetItem(i));
    if (DeliveryFlags & kVmrFlagRelease) CollectFileResults(copies, media, box);
    return;
  }
  Ref<TrwReportResults> ascii = zb::Construct<TrwReportResults>();
  // The index advances only past results that stay. Moving one out shrinks the collection and
  // brings the next into its place: of paper, ASCII, paper, the move at index 1 puts the second
  // paper at index 1, and a fixed step would skip it.
  for (int32_t i = 0; i < results.Count();) {
    TrwReportResult* r = results.GetItem(i);
    if (r->ReportType != TReportType::rtASCIIFile) {
      ++i;
      continue;
    }
    // Holds the result while it changes collection, so that leaving the old one cannot free it.
    Ref<TrwReportResult> keep(r);
    r->SetCollection(ascii.get());
  }
  // Either flag is enough to collect the ASCII results, but paper needs flag 2: flags 8 collect
  // files and print nothing, flags 2 do both, flags 4 neither.
  if (ascii->Count() > 0 && (DeliveryFlags & (kVmrFlagRelease | kVmrFlagAsciiFiles)))
    CollectFileResults(ascii, media, box);
  if (results.Count() > 0 && (DeliveryFlags & kVmrFlagRelease)) AssemblePaperPrintJobs(media, box);
}

void TVmrRealDelivery::AddPrintJob(TVmrMediaType&, TqxClientDataSet& box) {
  TVmrPrintJob job;
  FillJobFromBox(job, box);
  if (Results)
    for (int32_t i = 0; i < Results->Count(); ++i) {
      TrwReportResult* r = Results->GetItem(i);
      // The first result with a company number gives the job its company and payroll; with no such
      // result both keep their initial values.
      if (r->VmrCoNbr == 0) continue;
      job.FirstCoNbr = zb::Variant(r->VmrCoNbr);
      job.FirstPrNbr = zb::Variant(r->VmrPrNbr);
      break;
    }
  job.PartNumber = 1;
  job.PartCount = 1;
  PrintJobs.push_back(std::move(job));
}

void TVmrRealDelivery::AssemblePaperPrintJobs(TVmrMediaType&, TqxClientDataSet& box) {
  zb::CheckCondition(Results != nullptr, "No results to print");
  std::vector<TVmrPrintJob> jobs = AssembleVmrPaperJobs(
      Printers, PrintLocation, *Results, PrinterDraw ? PrinterDraw : VmrRandomPrinterDraw());
  for (TVmrPrintJob& job : jobs) {
    FillJobFromBox(job, box);
    PrintJobs.push_back(std::move(job));
  }
}

void TVmrRealDelivery::CollectFileResults(Ref<TrwReportResults> set, TVmrMediaType& media,
                                          TqxClientDataSet&) {
  SetResultPasswords(*set, VmrOptionString(media.OwnerOptions(), "VIEW_PASSWORD"),
                     VmrOptionString(media.OwnerOptions(), "PRINT_PASSWORD"));
  // Counted as e-mailed only once the server has taken the message (FinishDelivery).
  FileResults.push_back(std::move(set));
}

void TVmrRealDelivery::GetShipmentNoticeText(TqxClientDataSet&, AnsiString& text) {
  text = "Your package has left our building and is on its way to you!";
}

void TVmrRealDelivery::GetTrackingPrompt(TqxClientDataSet&, AnsiString& text) { text.clear(); }

void TVmrRealDelivery::ResetDelivery() {
  TVmrDeliveryMethod::ResetDelivery();
  PrintJobs.clear();
  FileResults.clear();
  // Jobs hold their printer as an index into this list, so the list is replaced only together with
  // an emptied job list.
  Printers = GetVmrPrinterInfo();
}

void TVmrRealDelivery::FinishDelivery(TqxClientDataSet& boxes) {
  // The caller leaves the top box as the current row; its number is kept because the sheet loop
  // moves the data set.
  const int32_t topBox = boxes.FieldByName("SB_MAIL_BOX_NBR")->AsInteger();
  if (!PrintJobs.empty()) {
    bool topHasJob = false;
    for (const TVmrPrintJob& job : PrintJobs)
      if (job.PartNumber == 1 &&
          (job.UplinkSbMailBoxNbr.IsNull() || job.UplinkSbMailBoxNbr.IsEmpty()))
        topHasJob = true;
    // A tree whose top box has no job of its own gets one here, so that the top box has a pickup
    // sheet too. Company and payroll are borrowed from the last job queued.
    if (!topHasJob) {
      zb::ZbAssert(boxes.FieldByName("UP_LEVEL_MAIL_BOX_NBR")->IsNull());
      TVmrPrintJob sheet;
      FillJobFromBox(sheet, boxes);
      sheet.FirstCoNbr = PrintJobs.back().FirstCoNbr;
      sheet.FirstPrNbr = PrintJobs.back().FirstPrNbr;
      sheet.PartNumber = 1;
      sheet.PartCount = 1;
      PrintJobs.push_back(std::move(sheet));
    }
  }
  for (TVmrPrintJob& job : PrintJobs) {
    // A job without a printer takes the first one whose Flag is not zero and whose location is
    // blank or equals PrintLocation. With PrintLocation East and flagged printers at West, blank
    // and East, index 1 wins: list order decides, not the exact match.
    if (job.PrinterIndex < 0) {
      for (size_t p = 0; p < Printers.size(); ++p) {
        const AnsiString location = Printers[p].Location.Text();
        if (Printers[p].Flag != 0 && (location.empty() || location == PrintLocation)) {
          job.PrinterIndex = static_cast<int32_t>(p);
          break;
        }
      }
      if (job.PrinterIndex < 0)
        throw EPrinterNotDefined("Can not find printer for " + job.Description +
                                 " mailbox content");
      job.Results->PrinterName = Printers[job.PrinterIndex].Name.Text();
    }
  }
  // Checked for every job before any sheet is built, so a missing tray stops the delivery while
  // none of its jobs has gone to the printing service.
  for (const TVmrPrintJob& job : PrintJobs)
    if (VmrTrayFor(Printers[job.PrinterIndex], 'P').empty())
      throw EPrinterNotDefined("Printer " + Printers[job.PrinterIndex].Name.Text() +
                               " does not have pickup sheets tray assigned");
  {
    // The top box becomes current again on every way out, so the inherited finish at the end
    // starts from the row this method was called with.
    zb::Defer backToTop(
        [&] { boxes.Locate("SB_MAIL_BOX_NBR", zb::Variant(topBox), zb::TLocateOptions{}); });
    for (TVmrPrintJob& job : PrintJobs) {
      zb::ZbAssert(
          boxes.Locate("SB_MAIL_BOX_NBR", zb::Variant(job.SbMailBoxNbr), zb::TLocateOptions{}));
      Ref<TrwReportResult> sheet = RunPickupSheetReport(job);
      if (!sheet) continue;
      sheet->Tray = VmrTrayFor(Printers[job.PrinterIndex], 'P');
      sheet->SetCollection(job.Results.get());
      sheet->SetIndex(0);
    }
  }
  if (!PrintJobs.empty()) {
    Ref<IqxVmrRemote> remote = ContextVmrRemote();
    zb::CheckCondition(remote != nullptr, "The mail room service is not available");
    for (TVmrPrintJob& job : PrintJobs) remote->PrintRwResults(*job.Results);
  }
  if (!FileResults.empty()) {
    const AnsiString email = AnsiString(zb::Trim(VmrOptionString(OwnerOptions(), "EMAIL")));
    const bool saveAscii = zb::Trim(VmrOptionString(OwnerOptions(), "SAVE_ASCII")) == "1";
    if (!saveAscii && email.empty())
      throw zb::Exception(
          "Please, specify an email address for the ASCII files included in this mailbox.");
    // Files that are not saved go by e-mail when there is an address, with or without
    // flag 8: an auto-release (flags 10 and 14) must not drop them.
    for (const Ref<TrwReportResults>& set : FileResults) {
      // Saving wins over mail when flag 8 and SAVE_ASCII are both set; the e-mail branch is then
      // not reached even if there is an address. Flags 10 with SAVE_ASCII off, or flags 2 with it
      // on, mail the set to the address.
      if ((DeliveryFlags & kVmrFlagAsciiFiles) && saveAscii) {
        SaveAsciiResults(*this, *set, email.empty());
      } else if (!email.empty() && (DeliveryFlags & kVmrFlagRelease)) {
        EmailRwaResults(*this, *set, VmrOptionString(BureauOptions(), "FROM_ADDRESS"),
                        VmrOptionString(BureauOptions(), "SMTP_SERVER"), email);
        // Added after the call returns, so a set whose mailing throws is not counted.
        PackagedEmailedCount += set->Count();
      }
    }
  }
  TVmrDeliveryMethod::FinishDelivery(boxes);
}

}  // namespace qx
