#pragma once
// The local report-writer module of a context (TrwLocalEngineObject, registered as "RW
// Local Module"): report groups opened, filled and closed with a destination; the
// outermost close runs the group on the server's report engine and hands the results to
// the preview, the printers, the mail room or the caller, or queues the group as a "Task
// Run Report". It fronts the report-writer client facade for input forms, queries and
// conversions, and looks reports up in the report tables.
//
// One instance per context, used by that context's thread without a lock. Off the main
// thread it never shows a dialog: errors and warnings stay in GetErrorText and
// GetWarningText.

#include <functional>
#include <optional>

#include "classlib/runtime/settings.h"
#include "framework/core/module_register.h"
#include "framework/services/common_interfaces.h"
#include "framework/values/report_destination.h"
#include "reportwriter/rw_result_output.h"
#include "reportwriter/rw_utils.h"

namespace qx {

class IqxTaskQueue;

// What the module reads from the program around it; an empty member takes the program's
// own (the context's services, the mainboard's task queue and settings, the data layer's
// custom views, the stored reports).
struct TrwLocalEngineEnvironment {
  std::function<Ref<IqxReportWriterProxy>()> makeFacade;
  std::function<Ref<IqxRWRemoteEngine>()> remoteEngine;
  std::function<Ref<IqxVmrEngine>()> vmrEngine;
  std::function<Ref<IqxTaskQueue>()> taskQueue;
  std::function<Ref<IqxQuintaraGUI>()> gui;
  std::function<Ref<zb::IzbSettings>()> settings;
  std::function<bool()> notMainThread;
  std::function<int32_t()> currentClientID;
  // The first column of the first row that "GenericSelectCurrentWithCondition" finds in the
  // table of the database ('C', 'B', 'S'); none when no row.
  std::function<std::optional<int32_t>(char db, const AnsiString& table, const AnsiString& columns,
                                       const AnsiString& condition)>
      selectFirst;
  // Runs the query text on the database and loads the answer into the dataset.
  std::function<void(TqxClientDataSet& target, const AnsiString& query, char db)> customQuery;
  // The stored report into the stream (the newer-version check on); its class names.
  std::function<TrwStoredReport(int32_t reportNbr, const AnsiString& level,
                                zb::IQxDualStream& stream)>
      loadReport;
  // Dumps an entry's parameters; the file name.
  std::function<AnsiString(TrwReportParams& params, const AnsiString& caption)> dumpParams;
  TrwResultOutputEnvironment output;
};

class TrwLocalEngineObject : public zb::TzbInterfacedObject, public virtual IqxRWLocalEngine {
  ZB_INTERFACES(zb::TzbInterfacedObject, IqxRWLocalEngine)
 public:
  static Ref<TrwLocalEngineObject> Create(TrwLocalEngineEnvironment environment = {});
  ~TrwLocalEngineObject() override;

  Ref<IqxReportWriterProxy> GetReportWriterProxy() override { return facade_; }
  void BeginGroup(bool& nested) override;
  Ref<IStream> EndGroup(uint8_t destination, const AnsiString& description, int32_t coNbr,
                        int32_t prNbr, TDateTime eventDate) override;
  AnsiString EndGroupAsTask(uint8_t destination, const AnsiString& description, int32_t coNbr,
                            int32_t prNbr, TDateTime eventDate) override;
  TrwRepParams* AddReportByDescription(const AnsiString& description, const TrwReportParams& params,
                                       const AnsiString& caption) override;
  TrwRepParams* AddReport(int32_t reportNbr, const AnsiString& level, const TrwReportParams& params,
                          const AnsiString& caption) override;
  TrwRepParams* AddReportItem(TrwRepParams* item) override;
  std::pair<AnsiString, AnsiString> CompileReport(const Ref<IStream>& report) override;
  void StartSession() override { facade_->StartSession(); }
  void EndSession() override { facade_->EndSession(); }
  bool ShowInputForm(int32_t reportNbr, const AnsiString& level, TrwInputFormContainer* container,
                     TrwReportParams& params, bool run) override;
  bool ShowInputFormByClass(const AnsiString& className, TrwInputFormContainer* container,
                            TrwReportParams& params, bool run) override;
  int32_t ShowInputFormModal(int32_t reportNbr, const AnsiString& level, TrwReportParams& params,
                             bool run, bool noParamsMessage) override;
  TrwRect GetInputFormBounds() override;
  bool CloseInputForm(int32_t modalResult, TrwReportParams* params) override;
  AnsiString GetLibComponentName(int32_t reportNbr, const AnsiString& level) override;
  AnsiString GetClassDisplayName(const AnsiString& className) override;
  void PreviewResults(TrwReportResults& results, TrwPreviewContainer* container,
                      bool secured) override;
  void PreviewResultsStream(const Ref<IStream>& results) override;
  void PrintResults(TrwReportResults& results, const AnsiString& printerName) override;
  void PrintResultsStream(const Ref<IStream>& results, const AnsiString& printerName) override;
  void PrintTaskResults(const AnsiString& taskID, const AnsiString& printerName) override;
  void SaveASCIIResults(TrwReportResults& results) override;
  void SaveASCIIResultsStream(const Ref<IStream>& results) override;
  Ref<IStream> RWAtoPDF(const Ref<IStream>& resultFile, const TrwPDFDocInfo& info) override;
  AnsiString GetErrorText() override { return errorText_; }
  AnsiString GetWarningText() override { return warningText_; }
  void LoadReportData(int32_t reportNbr, const AnsiString& level, IStream& stream) override;
  Ref<TqxClientDataSet> GetReportsDataSet(const std::vector<AnsiString>& ancestorClasses,
                                          const AnsiString& levels, zb::TComponent* owner) override;
  bool ClassInheritsFrom(const AnsiString& className, const AnsiString& ancestorClassName) override;
  void ChangeRWAInfo(Ref<IStream>& resultFile, const AnsiString& previewPassword,
                     const AnsiString& printPassword) override;
  void RunQuery(const Ref<IStream>& query, int32_t clientNbr, int32_t coNbr,
                const std::vector<std::pair<AnsiString, zb::Variant>>& params,
                TqxClientDataSet& dataSet, bool remote) override;
  Ref<TrwReportResults> MergeGraphicResults(TrwReportResults& results,
                                            const AnsiString& name) override;
  TrwReportList& GetReportList() override { return *reportList_; }

  int32_t NestingLevel() const { return nestingLevel_; }

 private:
  // The first step of both closes; false when the call ends there (an inner group).
  bool FinishGroup(TrwReportDestination destination, const AnsiString& description, int32_t coNbr,
                   int32_t prNbr, TDateTime eventDate);
  AnsiString CompletedLevel(const AnsiString& level);
  void CheckDialog();

  TrwLocalEngineEnvironment env_;
  Ref<IqxReportWriterProxy> facade_;
  std::unique_ptr<TrwResultOutput> output_;
  int32_t nestingLevel_ = 0;
  Ref<TrwReportList> reportList_;
  AnsiString errorText_, warningText_;
};

// Registers the module's factory under IqxRWLocalEngine as "RW Local Module".
void RegisterRWLocalModule(IqxModuleRegister& reg);

// The name the report's stored bytes give after "_LibComponent" and the byte 6, when that
// text starts within the first 50 bytes; empty otherwise. Never reads past the bytes.
AnsiString LibComponentNameOfBytes(std::string_view bytes);

}  // namespace qx
