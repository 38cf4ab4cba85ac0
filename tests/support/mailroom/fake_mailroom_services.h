#pragma once
// Stand-ins for the services the mail room uses beside the database: the server's mail-room
// service (a file store in a temporary folder, its printers and captured print jobs) and the
// context's local report engine (scripted results and errors per report, marked PDF,
// protected and merged outputs). One thread at a time, like the services they stand for.

#include <map>
#include <utility>
#include <vector>

#include "framework/services/common_interfaces.h"
#include "framework/values/report_list.h"
#include "framework/values/report_params.h"
#include "framework/values/report_results.h"
#include "reportwriter/rw_facade.h"

namespace qx::test {

class TFakeVmrRemote : public zb::TInterfacedObject, public virtual IqxVmrRemote {
  ZB_INTERFACES(zb::TInterfacedObject, IqxVmrRemote)

 public:
  // Files live under folder (which must exist), one file per stored name; a name may hold
  // "\" folders as the server's store does, and never leaves the folder.
  void SetFolder(const AnsiString& folder) { folder_ = folder; }
  // The printers GetPrinterList answers.
  TPrinterInfoArray Printers;
  // Every result set PrintRwResults received, copied.
  std::vector<Ref<TrwReportResults>> PrintJobs;
  // The names RetrieveFile was asked for, in order.
  std::vector<AnsiString> Retrieved;
  // StoreFile fails ("The store is full") once this many files were stored; -1 never.
  int FailStoreAfter = -1;
  int Stored = 0;

  // Stores bytes directly (a test's own content).
  void PutFile(const AnsiString& fileName, const std::string& bytes);

  AnsiString StoreFile(const AnsiString& fileName, const Ref<zb::IInterface>& content,
                       bool autoRename) override;
  Ref<IStream> RetrieveFile(const AnsiString& fileName) override;
  bool FileDoesExist(const AnsiString& fileName) override;
  void DeleteFile(const AnsiString& fileName) override;
  TPrinterInfoArray GetPrinterList() override { return Printers; }
  void PrintRwResults(TrwReportResults& results) override;

  bool CheckScannedBarcode(const AnsiString&, AnsiString&, AnsiString&) override { Unserved(); }
  void RemoveScannedBarcode(const AnsiString&) override { Unserved(); }
  void RemoveScannedBarcodes(const AnsiString&) override { Unserved(); }
  AnsiString PutInBoxes(const AnsiString&, const AnsiString&) override { Unserved(); }
  AnsiString FindInBoxes(const AnsiString&) override { Unserved(); }
  void RemoveFromBoxes(const AnsiString&) override { Unserved(); }
  Ref<IStream> RetrievePickupSheetsXMLData() override { Unserved(); }
  void ProcessRelease(int32_t, TVmrReleaseTypes) override { Unserved(); }
  void ProcessRevert(int32_t) override { Unserved(); }

 private:
  [[noreturn]] static void Unserved();
  // The local path of a stored name; EFakeDatabaseError-like failure for ".." parts.
  std::string PathOf(const AnsiString& fileName) const;

  AnsiString folder_;
};

class TFakeRWLocalEngine : public zb::TInterfacedObject, public virtual IqxRWLocalEngine {
  ZB_INTERFACES(zb::TInterfacedObject, IqxRWLocalEngine)

 public:
  // What a report gives when a group runs it: results named and filled as here.
  struct Scripted {
    AnsiString reportName;
    std::string data;         // the result's bytes
    AnsiString errorMessage;  // a result carrying this error
  };
  // One report of a group as the engine received it.
  struct Added {
    int32_t nbr = 0;
    AnsiString level;
    std::vector<std::pair<AnsiString, zb::Variant>> params;
  };

  // The results of report (nbr, level); a report without a script gives no result.
  void Script(int32_t nbr, const AnsiString& level, std::vector<Scripted> results);
  // The next AddReport / AddReportItem fails with this text (once).
  void FailNextAdd(const AnsiString& message) { failNextAdd_ = message; }

  std::vector<std::vector<Added>> Groups;  // every group ended, its reports in order
  // The document information of every PDF asked for; data "NOPDF" gives an empty PDF.
  std::vector<TrwPDFDocInfo> PdfRequests;
  int32_t OpenGroups = 0;

  void BeginGroup(bool& nested) override;
  Ref<IStream> EndGroup(uint8_t destination, const AnsiString& description, int32_t coNbr,
                        int32_t prNbr, TDateTime eventDate) override;
  TrwRepParams* AddReport(int32_t reportNbr, const AnsiString& level, const TrwReportParams& params,
                          const AnsiString& caption) override;
  TrwRepParams* AddReportItem(TrwRepParams* item) override;
  // "PDF(" + the data + ")"; "PROTECTED(view,print:" + data + ")"; merged: one result
  // "MERGED(" + the non-ASCII datas joined by "|" + ")" named name, then the ASCII results
  // from the last to the first.
  Ref<IStream> RWAtoPDF(const Ref<IStream>& resultFile, const TrwPDFDocInfo& info) override;
  void ChangeRWAInfo(Ref<IStream>& resultFile, const AnsiString& previewPassword,
                     const AnsiString& printPassword) override;
  Ref<TrwReportResults> MergeGraphicResults(TrwReportResults& results,
                                            const AnsiString& name) override;
  TrwReportList& GetReportList() override { return *list_; }

  Ref<IqxReportWriterProxy> GetReportWriterProxy() override { Unserved(); }
  AnsiString EndGroupAsTask(uint8_t, const AnsiString&, int32_t, int32_t, TDateTime) override {
    Unserved();
  }
  TrwRepParams* AddReportByDescription(const AnsiString&, const TrwReportParams&,
                                       const AnsiString&) override {
    Unserved();
  }
  std::pair<AnsiString, AnsiString> CompileReport(const Ref<IStream>&) override { Unserved(); }
  void StartSession() override {}
  void EndSession() override {}
  bool ShowInputForm(int32_t, const AnsiString&, TrwInputFormContainer*, TrwReportParams&,
                     bool) override {
    Unserved();
  }
  bool ShowInputFormByClass(const AnsiString&, TrwInputFormContainer*, TrwReportParams&,
                            bool) override {
    Unserved();
  }
  int32_t ShowInputFormModal(int32_t, const AnsiString&, TrwReportParams&, bool, bool) override {
    Unserved();
  }
  TrwRect GetInputFormBounds() override;
  bool CloseInputForm(int32_t, TrwReportParams*) override { Unserved(); }
  // The library class of a report: LibComponents[(nbr, level)], else "TrwlReport".
  std::map<std::pair<int32_t, AnsiString>, AnsiString> LibComponents;
  AnsiString GetLibComponentName(int32_t nbr, const AnsiString& level) override {
    auto it = LibComponents.find({nbr, level});
    return it == LibComponents.end() ? AnsiString("TrwlReport") : it->second;
  }
  AnsiString GetClassDisplayName(const AnsiString&) override { Unserved(); }
  void PreviewResults(TrwReportResults&, TrwPreviewContainer*, bool) override { Unserved(); }
  void PreviewResultsStream(const Ref<IStream>&) override { Unserved(); }
  void PrintResults(TrwReportResults&, const AnsiString&) override { Unserved(); }
  void PrintResultsStream(const Ref<IStream>&, const AnsiString&) override { Unserved(); }
  void PrintTaskResults(const AnsiString&, const AnsiString&) override { Unserved(); }
  void SaveASCIIResults(TrwReportResults&) override { Unserved(); }
  void SaveASCIIResultsStream(const Ref<IStream>&) override { Unserved(); }
  AnsiString GetErrorText() override { return {}; }
  AnsiString GetWarningText() override { return {}; }
  void LoadReportData(int32_t, const AnsiString&, IStream&) override { Unserved(); }
  Ref<TqxClientDataSet> GetReportsDataSet(const std::vector<AnsiString>&, const AnsiString&,
                                          zb::TComponent*) override {
    Unserved();
  }
  bool ClassInheritsFrom(const AnsiString&, const AnsiString&) override { Unserved(); }
  void RunQuery(const Ref<IStream>&, int32_t, int32_t,
                const std::vector<std::pair<AnsiString, zb::Variant>>&, TqxClientDataSet&,
                bool) override {
    Unserved();
  }

  void DoOnConstruction() override;

 private:
  [[noreturn]] static void Unserved();
  void Record(int32_t nbr, const AnsiString& level, const TrwReportParams& params);

  Ref<TrwReportList> list_;
  std::map<std::pair<int32_t, AnsiString>, std::vector<Scripted>> scripts_;
  std::vector<Added> current_;
  AnsiString failNextAdd_;
};

// A stream holding the bytes, at position 0; the bytes of a stream from its start.
Ref<zb::IQxDualStream> MailroomBytesStream(const std::string& bytes);
std::string MailroomStreamBytes(const Ref<zb::IQxDualStream>& stream);

}  // namespace qx::test
