#pragma once
// The report-writer client facade (TqxReportWriterProxy): the operations the rest of the
// client needs of the report-writer programs. It keeps one engine for its own life,
// started and initialised with the user's session data on first need; borrows designers
// and previews from the pool for single operations; shows report input forms inside a
// container frame; runs reports and queries; converts result files; and lets the user edit
// reports and queries in the designer or query builder while the main window waits.
//
// One facade belongs to each local report-writer module, that is to one context, and is
// used by that context's thread; the designer and query-builder waits run on the main
// thread because they pump the application's messages (classlib/runtime/application_host.h).
//
// The session parameters go to the programs as a stream holding the list of values in its
// stream form (a list is no stream, and only streams travel as interface values); they
// hold the user's password and are never logged.

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "classlib/dataset/kbm_mem_dataset.h"
#include "classlib/object/list_of_values.h"
#include "framework/services/common_interfaces.h"
#include "framework/values/report_results.h"
#include "platform/process.h"
#include "reportwriter/rw_app_proxies.h"
#include "reportwriter/rw_connection_pool.h"
#include "reportwriter/rw_container_forms.h"

namespace qx {

class IqxUserAccount;

// What a PDF made from a result file carries: document info, compression, up to four
// protection options (option i sets bit value 2^i) and the two passwords.
struct TrwPDFDocInfo {
  AnsiString Author, Creator, Subject, Title;
  bool Compression = false;
  std::bitset<4> ProtectionOptions;
  AnsiString OwnerPassword, UserPassword;
};

struct TrwRunOptions {
  bool Duplexing = false;
  bool ShowInputForm = false;
  bool PageSizes = false;
};

// One page size: the four numbers of a page-info text, the last number first.
using TrwPageSize = std::array<int32_t, 4>;

struct TrwRunReportResult {
  RWStream Data;
  uint8_t FormatType = 0;
  zb::Variant MiscValue;
  AnsiString MiscText;
  std::vector<TrwPageSize> PageSizes;
  // What the run could not read without losing the report (a page-info entry that is no
  // page size, its index and the reason).
  std::vector<AnsiString> Warnings;
};

// The parameters of a query, in order.
using TrwQueryParams = std::vector<std::pair<AnsiString, zb::Variant>>;

// A set of report types (TReportType codes 0 to 7) in one byte, bit n for code n; an empty
// set means every type.
using TrwReportTypeSet = uint8_t;
inline constexpr TrwReportTypeSet kRWChecksOnly = 4;              // {rtCheck}
inline constexpr TrwReportTypeSet kRWAllButChecksAndASCII = 243;  // every type but those
inline constexpr TrwReportTypeSet kRWAllButASCII = 247;

// The facade's interface.
class IqxReportWriterProxy : public virtual zb::IInterface {
 public:
  ZB_IID("{59C7DDB6-A1E6-4CF2-AC3B-4A0D891C4B4D}");
  virtual TrwReportStructureInfo GetReportStructureInfo(const RWStream& report) = 0;
  virtual bool EditReportInDesigner(const RWStream& report, const AnsiString& reportName,
                                    int32_t defaultReportType) = 0;
  virtual bool EditQuery(const RWStream& query, int32_t clientNbr, int32_t companyNbr,
                         bool descriptionView) = 0;
  virtual void RunQuery(const RWStream& query, int32_t clientNbr, int32_t companyNbr,
                        const TrwQueryParams& params, zb::TZBKbmMemDataSet& dataSet) = 0;
  virtual void StartSession() = 0;
  virtual void EndSession() = 0;
  // The class name and the ancestor class name of the compiled report.
  virtual std::pair<AnsiString, AnsiString> CompileReport(const RWStream& report) = 0;
  virtual RWStream RWAtoPDF(const RWStream& resultFile, const TrwPDFDocInfo& info) = 0;
  virtual bool ShowInputForm(const RWStream& report, TrwReportParams& params,
                             TrwInputFormContainer* container, bool run) = 0;
  virtual bool ShowInputFormByClass(const AnsiString& className, TrwReportParams& params,
                                    TrwInputFormContainer* container, bool run) = 0;
  virtual int32_t ShowInputFormModal(const RWStream& report, TrwReportParams& params, bool run) = 0;
  virtual bool CloseInputForm(int32_t modalResult, TrwReportParams* params) = 0;
  virtual void PrepareReport(const RWStream& report) = 0;
  virtual TrwRunReportResult RunReport(const RWStream& report, TrwReportParams& params,
                                       const TrwRunOptions& options) = 0;
  virtual TrwRect GetInputFormBounds() = 0;
  virtual AnsiString GetClassDisplayName(const AnsiString& className) = 0;
  virtual bool ClassInheritsFrom(const AnsiString& className,
                                 const AnsiString& ancestorClassName) = 0;
  virtual RWStream ChangeRWAInfo(const RWStream& resultFile, const AnsiString& newPreviewPassword,
                                 const AnsiString& newPrintPassword) = 0;
  // Tells the engine (signal SIGUSR1 to its process) that something changed; nothing
  // without an engine or when its process has ended. Only the program the pool started is
  // signalled, whatever process number the engine named.
  virtual void NotifyEngineWindow() = 0;
  // Every thread of the engine's process at nice 19 (on) or 0 (off); nothing without an
  // engine, when its process has ended, or when the system refuses. As above, only the
  // program the pool started.
  virtual void SetEngineLowPriority(bool low) = 0;
  // Shows the results in a borrowed preview: modally when there is no container (the
  // preview goes back at the end), else inside the container, which keeps it.
  virtual void PreviewResults(TrwReportResults& results, TrwPreviewContainer* container,
                              bool secured) = 0;
  // Prints the results of the types in the set as one job.
  virtual void PrintResults(TrwReportResults& results, TrwReportTypeSet types,
                            const TqxRWPrinterRec& printer, const AnsiString& jobName) = 0;
  // Merges the results of the listed type codes (0: every type, copies counted) into one
  // result file; none when nothing was merged.
  virtual RWStream MergeResults(TrwReportResults& results, const std::vector<uint8_t>& typeCodes,
                                const TqxRWPrinterRec& printer, const AnsiString& jobName) = 0;
};

// The session parameters: "User" (user@domain, domain "default" when empty), "Password",
// and with a TCP server "Host" (the machine's IP address), "Port", "EncryptionType" 0,
// "CompressionLevel" 0; else with a TCP client its host, port (text), encryption type and
// compression level (bytes); with neither only the first two.
Ref<zb::IzbListOfValues> MakeRWSessionParams(const Ref<IqxUserAccount>& account,
                                             const Ref<IqxTCPServer>& server,
                                             const Ref<IqxTCPClient>& client,
                                             const AnsiString& machineIPAddress);
// The adapter library: the program folder + "QxRWAppAdapter.dll" with a TCP client or
// server, else + "QxRWAppAdapterSA.dll".
AnsiString RWAdapterLibraryPath(const AnsiString& programFolder, bool connected);

// What the facade reads from the program around it. Every empty member takes the
// program's own: the calling context's user and the mainboard's TCP server or client, the
// program folder, the context's current client, the current record of the temporary
// database's TMP_CO, the process-wide pool, a plain sleep.
struct TrwFacadeEnvironment {
  std::function<Ref<zb::IzbListOfValues>()> sessionParams;
  std::function<AnsiString()> adapterLibraryPath;
  std::function<int32_t()> currentClientID;
  std::function<int32_t()> currentTempCompany;
  std::function<Ref<IqxRWConnectionPool>()> pool;
  std::function<void(int32_t ms)> sleep;
};

class TqxReportWriterProxy : public zb::TzbInterfacedObject, public virtual IqxReportWriterProxy {
  ZB_INTERFACES(zb::TzbInterfacedObject, IqxReportWriterProxy)
 public:
  static Ref<TqxReportWriterProxy> Create(TrwFacadeEnvironment environment = {});
  ~TqxReportWriterProxy() override;

  TrwReportStructureInfo GetReportStructureInfo(const RWStream& report) override;
  bool EditReportInDesigner(const RWStream& report, const AnsiString& reportName,
                            int32_t defaultReportType) override;
  bool EditQuery(const RWStream& query, int32_t clientNbr, int32_t companyNbr,
                 bool descriptionView) override;
  void RunQuery(const RWStream& query, int32_t clientNbr, int32_t companyNbr,
                const TrwQueryParams& params, zb::TZBKbmMemDataSet& dataSet) override;
  void StartSession() override;
  void EndSession() override;
  std::pair<AnsiString, AnsiString> CompileReport(const RWStream& report) override;
  RWStream RWAtoPDF(const RWStream& resultFile, const TrwPDFDocInfo& info) override;
  bool ShowInputForm(const RWStream& report, TrwReportParams& params,
                     TrwInputFormContainer* container, bool run) override;
  bool ShowInputFormByClass(const AnsiString& className, TrwReportParams& params,
                            TrwInputFormContainer* container, bool run) override;
  int32_t ShowInputFormModal(const RWStream& report, TrwReportParams& params, bool run) override;
  bool CloseInputForm(int32_t modalResult, TrwReportParams* params) override;
  void PrepareReport(const RWStream& report) override;
  TrwRunReportResult RunReport(const RWStream& report, TrwReportParams& params,
                               const TrwRunOptions& options) override;
  TrwRect GetInputFormBounds() override;
  AnsiString GetClassDisplayName(const AnsiString& className) override;
  bool ClassInheritsFrom(const AnsiString& className, const AnsiString& ancestorClassName) override;
  RWStream ChangeRWAInfo(const RWStream& resultFile, const AnsiString& newPreviewPassword,
                         const AnsiString& newPrintPassword) override;
  void NotifyEngineWindow() override;
  void SetEngineLowPriority(bool low) override;
  void PreviewResults(TrwReportResults& results, TrwPreviewContainer* container,
                      bool secured) override;
  void PrintResults(TrwReportResults& results, TrwReportTypeSet types,
                    const TqxRWPrinterRec& printer, const AnsiString& jobName) override;
  RWStream MergeResults(TrwReportResults& results, const std::vector<uint8_t>& typeCodes,
                        const TqxRWPrinterRec& printer, const AnsiString& jobName) override;

  // The engine's window handle (its process ID), 0 before the engine started. It is the
  // started program's ID; an engine that names another process is logged and not believed.
  int32_t EngineWindow() const { return engineWindow_; }

  // For the result preview and printing: a preview borrowed from the pool for one
  // operation (not initialised), and its return: the preview is cleared first (Preview of
  // no result into window 0, then ClearGroup), then every borrowed proxy goes back to the
  // pool, also when the clearing fails.
  Ref<zb::IzbObjectFromPool> BorrowPreview();
  void ReturnBorrowed(const Ref<zb::IzbObjectFromPool>& proxy);

 private:
  Ref<IrwEngineApp> GetEngine();
  Ref<zb::IzbListOfValues> SessionParams();
  zb::Variant SessionParamsValue();
  void CloseActiveReportAndForm();
  bool ShowOpenReportInputForm(TrwReportParams& params, TrwInputFormContainer* container, bool run);
  // Waits until closed() answers true, the main form switched off meanwhile.
  void WaitForEditor(const std::function<bool()>& closed);
  // The program the pool started for the proxy; none for a proxy that started none.
  static zb::platform::ChildProcess* StartedProgram(const Ref<zb::IzbObjectFromPool>& object);

  TrwFacadeEnvironment env_;
  Ref<IqxRWConnectionPool> pool_;
  Ref<zb::IzbObjectFromPool> engineObject_;
  Ref<IrwEngineApp> engine_;
  int32_t engineWindow_ = 0;
  TrwInputFormContainer* inputFormContainer_ = nullptr;
};

}  // namespace qx
