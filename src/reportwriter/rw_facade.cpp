#include "reportwriter/rw_facade.h"

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "classlib/base/defer.h"
#include "classlib/base/exception.h"
#include "classlib/runtime/application_host.h"
#include "classlib/stream/dual_stream.h"
#include "classlib/util/basic_utils.h"
#include "classlib/util/text_utils.h"
#include "data/access/thread_state.h"
#include "data/utils/event_log.h"
#include "dictionary/databases.h"
#include "framework/accounts/user_account.h"
#include "framework/core/context.h"
#include "framework/core/mainboard.h"
#include "framework/machine/machine_info.h"
#include "platform/process.h"
#include "reportwriter/rw_process_link.h"

namespace qx {

namespace {

using zb::Variant;

constexpr int32_t kRWEditorPollMs = 500;

RWStream ReportParamsToStream(TrwReportParams& params) {
  Ref<zb::TMemStream> stream = zb::TMemStream::Create();
  params.WriteToStream(stream->RealStream());
  stream->SetPosition(0);
  return stream;
}

void ReportParamsFromStream(const RWStream& stream, TrwReportParams& params) {
  if (!stream) return;
  stream->SetPosition(0);
  params.ReadFromStream(stream->RealStream());
}

Variant StreamValue(const RWStream& stream) { return Variant(Ref<zb::IInterface>(stream)); }

// "a,b,c,d" read into a page size, the last number first.
TrwPageSize PageSizeOfText(const AnsiString& text) {
  TrwPageSize size{};
  size_t start = 0;
  std::vector<int32_t> numbers;
  for (;;) {
    const size_t comma = text.find(',', start);
    const AnsiString part(zb::Trim(std::string_view(text).substr(
        start, comma == AnsiString::npos ? AnsiString::npos : comma - start)));
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(part.c_str(), &end, 10);
    if (part.empty() || *end != '\0' || errno != 0 || value < INT32_MIN || value > INT32_MAX)
      throw zb::Exception("'" + text + "' is not a valid page size");
    numbers.push_back(int32_t(value));
    if (comma == AnsiString::npos) break;
    start = comma + 1;
  }
  if (numbers.size() != 4) throw zb::Exception("'" + text + "' is not a valid page size");
  for (size_t i = 0; i < 4; ++i) size[i] = numbers[3 - i];
  return size;
}

Ref<zb::IzbListOfValues> DefaultRWSessionParams() {
  Ref<IqxContext> context = Context();
  Ref<IqxUserAccount> account = context ? context->GetUserAccount() : nullptr;
  Ref<IqxMainboard> board = Mainboard();
  Ref<IqxMachineInfo> machine = board ? board->MachineInfo() : nullptr;
  return MakeRWSessionParams(account, board ? board->HeldService<IqxTCPServer>() : nullptr,
                             board ? board->HeldService<IqxTCPClient>() : nullptr,
                             machine ? machine->GetIPAddress() : AnsiString());
}

AnsiString DefaultRWAdapterLibraryPath() {
  Ref<IqxMainboard> board = Mainboard();
  const bool connected =
      board && (board->HeldService<IqxTCPServer>() || board->HeldService<IqxTCPClient>());
  return RWAdapterLibraryPath(zb::AppDir(), connected);
}

int32_t DefaultRWTempCompany() {
  TDM_TEMPORARY* temporary = DM_TEMPORARY();
  TTMP_CO* companies = temporary ? temporary->GetTMP_CO() : nullptr;
  if (!companies || !companies->Active() || companies->IsEmpty()) return 0;
  return companies->CO_NBR()->AsInteger();
}

}  // namespace

Ref<zb::IzbListOfValues> MakeRWSessionParams(const Ref<IqxUserAccount>& account,
                                             const Ref<IqxTCPServer>& server,
                                             const Ref<IqxTCPClient>& client,
                                             const AnsiString& machineIPAddress) {
  Ref<zb::IzbListOfValues> params = zb::Construct<zb::TzbListOfValues>();
  params->AddValue("User", Variant(zb::MakeUserAtDomain(account ? account->GetUserName() : "",
                                                        account ? account->GetDomain() : "")));
  params->AddValue("Password", Variant(account ? account->GetPassword() : AnsiString()));
  if (server) {
    params->AddValue("Host", Variant(machineIPAddress));
    params->AddValue("Port", Variant(server->GetPort()));
    params->AddValue("EncryptionType", Variant(uint8_t(0)));
    params->AddValue("CompressionLevel", Variant(uint8_t(0)));
  } else if (client) {
    params->AddValue("Host", Variant(client->GetHost()));
    params->AddValue("Port", Variant(client->GetPort()));
    params->AddValue("EncryptionType", Variant(client->GetEncryptionType()));
    params->AddValue("CompressionLevel", Variant(client->GetCompressionLevel()));
  }
  return params;
}

AnsiString RWAdapterLibraryPath(const AnsiString& programFolder, bool connected) {
  return programFolder + (connected ? "QxRWAppAdapter.dll" : "QxRWAppAdapterSA.dll");
}

Ref<TqxReportWriterProxy> TqxReportWriterProxy::Create(TrwFacadeEnvironment environment) {
  Ref<TqxReportWriterProxy> proxy = zb::Construct<TqxReportWriterProxy>();
  if (!environment.sessionParams) environment.sessionParams = DefaultRWSessionParams;
  if (!environment.adapterLibraryPath) environment.adapterLibraryPath = DefaultRWAdapterLibraryPath;
  if (!environment.currentClientID) environment.currentClientID = [] { return CurrentClientID(); };
  if (!environment.currentTempCompany) environment.currentTempCompany = DefaultRWTempCompany;
  if (!environment.pool) environment.pool = [] { return RWConnectionPool(); };
  if (!environment.sleep)
    environment.sleep = [](int32_t ms) {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    };
  proxy->env_ = std::move(environment);
  return proxy;
}

TqxReportWriterProxy::~TqxReportWriterProxy() {
  if (!engine_) return;
  try {
    CloseInputForm(TrwModalInputForm::kModalCancel, nullptr);
  } catch (...) {
  }
  try {
    CloseActiveReportAndForm();
  } catch (...) {
  }
  try {
    pool_->Release(engineObject_);
  } catch (...) {
  }
}

Ref<zb::IzbListOfValues> TqxReportWriterProxy::SessionParams() { return env_.sessionParams(); }

Variant TqxReportWriterProxy::SessionParamsValue() {
  return StreamValue(SessionParams()->GetAsStream());
}

Ref<IrwEngineApp> TqxReportWriterProxy::GetEngine() {
  if (engine_) return engine_;
  if (!pool_) pool_ = env_.pool();
  Ref<zb::IzbObjectFromPool> object = pool_->Acquire(kRWEngine);
  Ref<IrwEngineApp> engine = zb::As<IrwEngineApp>(object);
  try {
    engine->InitializeAppAdapter(env_.adapterLibraryPath(), SessionParamsValue());
    const int32_t answered = engine->GetMainWindowHandle();
    // The window handle is the engine's process ID; only the program the pool started
    // counts. An answer naming another process is not trusted.
    const zb::platform::ChildProcess* program = StartedProgram(object);
    const int32_t started = program ? int32_t(program->Pid()) : 0;
    if (started > 0 && answered != started)
      LogErrorEvent("The report writer engine " + zb::IntToStr(started) + " named the process " +
                    zb::IntToStr(answered) + " as its own; the answer is ignored");
    engineWindow_ = started > 0 ? started : answered;
  } catch (...) {
    pool_->Release(object);
    throw;
  }
  engineObject_ = object;
  engine_ = engine;
  return engine_;
}

void TqxReportWriterProxy::CloseActiveReportAndForm() {
  if (!engine_) return;
  Ref<IrwReportStructure> report = engine_->GetReportStructure();
  if (!report) return;
  if (inputFormContainer_) inputFormContainer_->SetInputForm(nullptr);
  inputFormContainer_ = nullptr;
  report->GetInputForm()->CloseCancel();
  engine_->CloseActiveReport();
}

TrwReportStructureInfo TqxReportWriterProxy::GetReportStructureInfo(const RWStream& report) {
  Ref<IrwEngineApp> engine = GetEngine();
  engine->OpenReportFromStream(report);
  return engine->GetReportStructure()->GetStructureInfo();
}

void TqxReportWriterProxy::StartSession() {
  GetEngine()->CallAppAdapterFunction("StartSession", SessionParamsValue());
}

void TqxReportWriterProxy::EndSession() {
  Ref<IrwEngineApp> engine = GetEngine();
  if (Ref<IrwReportStructure> report = engine->GetReportStructure()) {
    report->GetInputForm()->CloseCancel();
    CloseActiveReportAndForm();
  }
  engine->CallAppAdapterFunction("EndSession", Variant(AnsiString()));
}

std::pair<AnsiString, AnsiString> TqxReportWriterProxy::CompileReport(const RWStream& report) {
  Ref<IrwEngineApp> engine = GetEngine();
  engine->OpenReportFromStream(report);
  Ref<IrwReportStructure> structure = engine->GetReportStructure();
  structure->Compile();
  const TrwReportStructureInfo info = structure->GetStructureInfo();
  return {info.ReportClassName, info.AncestorClassName};
}

void TqxReportWriterProxy::PrepareReport(const RWStream& report) {
  Ref<IrwEngineApp> engine = GetEngine();
  engine->OpenReportFromStream(report);
  engine->GetReportStructure()->PrepareForRunning();
  CloseActiveReportAndForm();
}

AnsiString TqxReportWriterProxy::GetClassDisplayName(const AnsiString& className) {
  return GetEngine()->GetClassInfo(className).DisplayName;
}

bool TqxReportWriterProxy::ClassInheritsFrom(const AnsiString& className,
                                             const AnsiString& ancestorClassName) {
  return GetEngine()->ClassInheritsFrom(className, ancestorClassName);
}

bool TqxReportWriterProxy::ShowInputForm(const RWStream& report, TrwReportParams& params,
                                         TrwInputFormContainer* container, bool run) {
  Ref<IrwEngineApp> engine = GetEngine();
  CloseActiveReportAndForm();
  engine->OpenReportFromStream(report);
  return ShowOpenReportInputForm(params, container, run);
}

bool TqxReportWriterProxy::ShowInputFormByClass(const AnsiString& className,
                                                TrwReportParams& params,
                                                TrwInputFormContainer* container, bool run) {
  Ref<IrwEngineApp> engine = GetEngine();
  CloseActiveReportAndForm();
  engine->OpenReportFromClass(className);
  return ShowOpenReportInputForm(params, container, run);
}

bool TqxReportWriterProxy::ShowOpenReportInputForm(TrwReportParams& params,
                                                   TrwInputFormContainer* container, bool run) {
  if (!container) throw zb::Exception("Parent is required for RW Input Form");
  Ref<IrwReportStructure> report = engine_->GetReportStructure();
  report->GetParameters()->ParamsFromStream(ReportParamsToStream(params));
  Ref<IrwReportInputForm> form = report->GetInputForm();
  const bool shown = form->Show(container->WindowHandle(), !run);
  if (!shown) {
    CloseActiveReportAndForm();
    return false;
  }
  if (TrwModalInputForm* modal = container->ParentForm()) {
    const TrwFormBounds b = form->GetFormBounds();
    SizeToInputForm(*modal, TrwRect{b.Left, b.Top, b.Left + b.Width, b.Top + b.Height});
  }
  inputFormContainer_ = container;
  container->SetInputForm(form);
  return true;
}

int32_t TqxReportWriterProxy::ShowInputFormModal(const RWStream& report, TrwReportParams& params,
                                                 bool run) {
  TrwModalInputForm form;
  // The local module's CloseInputForm hands the call to this facade.
  form.closeInputForm = [this](int32_t modalResult, TrwReportParams* formParams) {
    return CloseInputForm(modalResult, formParams);
  };
  if (!ShowInputForm(report, params, &form.InputFormContainer(), run)) return 0;
  form.Params = &params;
  // The form's frame goes with the form: the facade must not keep pointing at it, whatever
  // the runner did.
  zb::Defer forget([this, &form] {
    if (inputFormContainer_ != &form.InputFormContainer()) return;
    form.InputFormContainer().SetInputForm(nullptr);
    inputFormContainer_ = nullptr;
  });
  return form.ShowModal();
}

bool TqxReportWriterProxy::CloseInputForm(int32_t modalResult, TrwReportParams* params) {
  if (!engine_) return false;
  Ref<IrwReportStructure> report = engine_->GetReportStructure();
  if (!report) return false;
  if (modalResult == TrwModalInputForm::kModalOK) {
    report->GetInputForm()->CloseOK();
    RWStream edited = report->GetParameters()->ParamsToStream();
    if (params) ReportParamsFromStream(edited, *params);
  } else {
    report->GetInputForm()->CloseCancel();
  }
  CloseActiveReportAndForm();
  return true;
}

TrwRect TqxReportWriterProxy::GetInputFormBounds() {
  Ref<IrwReportStructure> report = GetEngine()->GetReportStructure();
  if (!report) return {};
  const TrwFormBounds b = report->GetInputForm()->GetFormBounds();
  return TrwRect{b.Left, b.Top, b.Left + b.Width, b.Top + b.Height};
}

TrwRunReportResult TqxReportWriterProxy::RunReport(const RWStream& report, TrwReportParams& params,
                                                   const TrwRunOptions& options) {
  TrwRunReportResult result;
  Ref<IrwEngineApp> engine = GetEngine();
  try {
    engine->OpenReportFromStream(report);
    Ref<IrwReportStructure> structure = engine->GetReportStructure();
    Ref<IrwReportParameters> reportParams = structure->GetParameters();
    reportParams->ParamsFromStream(ReportParamsToStream(params));
    TrwRunSettings settings;
    settings.Duplexing = options.Duplexing;
    settings.ShowInputForm = options.ShowInputForm;
    settings.ReturnParamsBack = false;
    settings.Suspended = false;
    const int32_t runControl = params.IndexOfParam("__RunControl");
    if (runControl >= 0) {
      if (reportParams->IndexOf("__RunControl") == -1)
        params.Delete(runControl);
      else
        settings.ReturnParamsBack = true;
    }
    engine->CallAppAdapterFunction("BeforeRunReport", Variant(AnsiString()));
    rwConnectionInt::TrwReportResult run = engine->RunActiveReport(settings);
    if (run.Data) {
      result.Data = run.Data;
      result.FormatType = run.FormatType;
      if (options.PageSizes && run.FormatType == 1 && run.PageInfo.IsArray()) {
        // A bad entry costs its page size only: the report is kept, the entry noted.
        for (size_t i = 0; i < run.PageInfo.ElementCount(); ++i) {
          try {
            result.PageSizes.push_back(PageSizeOfText(run.PageInfo.ElementAt(i).AsString()));
          } catch (const zb::Exception& e) {
            result.Warnings.push_back("Page info " + zb::IntToStr(int32_t(i)) +
                                      " is skipped: " + e.what());
          }
        }
      }
      if (run.MiscInfo.IsArray() && run.MiscInfo.ElementCount() >= 2) {
        result.MiscValue = run.MiscInfo.ElementAt(0);
        result.MiscText = run.MiscInfo.ElementAt(1).AsString();
      }
    }
    if (settings.ReturnParamsBack) ReportParamsFromStream(reportParams->ParamsToStream(), params);
  } catch (...) {
    try {
      CloseActiveReportAndForm();
    } catch (...) {
    }
    throw;
  }
  CloseActiveReportAndForm();
  return result;
}

void TqxReportWriterProxy::RunQuery(const RWStream& query, int32_t clientNbr, int32_t companyNbr,
                                    const TrwQueryParams& params, zb::TZBKbmMemDataSet& dataSet) {
  Ref<IrwEngineApp> engine = GetEngine();
  engine->CallAppAdapterFunction("SetClientCompany",
                                 zb::VarArrayOf({Variant(clientNbr), Variant(companyNbr)}));
  std::vector<Variant> values;
  for (const auto& [name, value] : params) {
    values.push_back(Variant(name));
    values.push_back(value);
  }
  const Variant answer = engine->RunQuery(query, zb::VarArrayOf(values));
  if (answer.IsArray()) {
    dataSet.LoadFromVariant(answer);
  } else if (dataSet.Active()) {
    dataSet.EmptyTable();
  }
}

RWStream TqxReportWriterProxy::RWAtoPDF(const RWStream& resultFile, const TrwPDFDocInfo& info) {
  TrwPDFFileInfo pdf;
  pdf.Author = info.Author;
  pdf.Creator = info.Creator;
  pdf.Subject = info.Subject;
  pdf.Title = info.Title;
  pdf.Compression = info.Compression;
  pdf.ProtectionOptions = int32_t(info.ProtectionOptions.to_ulong());
  pdf.OwnerPassword = info.OwnerPassword;
  pdf.UserPassword = info.UserPassword;
  return GetEngine()->RWAtoPDF(resultFile, pdf);
}

RWStream TqxReportWriterProxy::ChangeRWAInfo(const RWStream& resultFile,
                                             const AnsiString& newPreviewPassword,
                                             const AnsiString& newPrintPassword) {
  TrwRWAFileInfo info;
  info.PreviewPassword = newPreviewPassword;
  info.PrintPassword = newPrintPassword;
  info.Compression = true;
  return GetEngine()->ChangeRWAInfo(resultFile, AnsiString(), info);
}

void TqxReportWriterProxy::WaitForEditor(const std::function<bool()>& closed) {
  Ref<zb::IzbApplicationHost> host = zb::ApplicationHost();
  host->SetMainFormEnabled(false);
  zb::Defer restore([&] {
    host->SetMainFormEnabled(true);
    host->BringToFront();
  });
  while (!closed()) {
    host->ProcessMessages();
    if (host->IsActive()) host->SendMainFormToBack();
    env_.sleep(kRWEditorPollMs);
  }
}

Ref<zb::IzbObjectFromPool> TqxReportWriterProxy::BorrowPreview() {
  if (!pool_) pool_ = env_.pool();
  return pool_->Acquire(kRWPreview);
}

void TqxReportWriterProxy::ReturnBorrowed(const Ref<zb::IzbObjectFromPool>& proxy) {
  if (!proxy) return;
  if (!pool_) pool_ = env_.pool();
  zb::Defer release([this, &proxy] { pool_->Release(proxy); });
  if (Ref<IrwPreviewApp> preview = zb::Supports<IrwPreviewApp>(proxy)) {
    preview->Preview(nullptr, 0);
    preview->ClearGroup();
  }
}

bool TqxReportWriterProxy::EditReportInDesigner(const RWStream& report,
                                                const AnsiString& reportName,
                                                int32_t defaultReportType) {
  const Variant pair =
      zb::VarArrayOf({Variant(env_.currentClientID()), Variant(env_.currentTempCompany())});
  if (!pool_) pool_ = env_.pool();
  Ref<zb::IzbObjectFromPool> object = pool_->Acquire(kRWDesigner);
  zb::Defer giveBack([this, &object] { pool_->Release(object); });  // a designer needs no clearing
  bool result = false;
  {
    Ref<IrwDesignerApp> designer = zb::As<IrwDesignerApp>(object);
    designer->InitializeAppAdapter(env_.adapterLibraryPath(), SessionParamsValue());
    designer->CallAppAdapterFunction("SetClientCompany", pair);
    if (designer->OpenDesigner2(report, reportName, defaultReportType)) {
      RWStream edited;
      WaitForEditor([&] { return designer->DesignerFormClosed(edited); });
      if (edited && report) {
        report->Clear();
        report->CopyFrom(edited, 0);
        report->SetPosition(0);
        result = true;
      }
    }
  }
  return result;
}

bool TqxReportWriterProxy::EditQuery(const RWStream& query, int32_t clientNbr, int32_t companyNbr,
                                     bool descriptionView) {
  Ref<IrwEngineApp> engine = GetEngine();
  engine->CallAppAdapterFunction("SetClientCompany",
                                 zb::VarArrayOf({Variant(clientNbr), Variant(companyNbr)}));
  if (!engine->OpenQueryBuilder2(query, descriptionView)) return false;
  RWStream edited;
  WaitForEditor([&] { return engine->QueryBuilderFormClosed(edited); });
  if (!edited || !query) return false;
  query->Clear();
  query->CopyFrom(edited, 0);
  query->SetPosition(0);
  return true;
}

zb::platform::ChildProcess* TqxReportWriterProxy::StartedProgram(
    const Ref<zb::IzbObjectFromPool>& object) {
  auto* proxy = dynamic_cast<TrwProxy*>(object.get());
  return proxy ? proxy->Program() : nullptr;
}

void TqxReportWriterProxy::NotifyEngineWindow() {
  if (zb::platform::ChildProcess* program = StartedProgram(engineObject_))
    program->Signal(SIGUSR1);  // an engine that has ended gets nothing
}

void TqxReportWriterProxy::SetEngineLowPriority(bool low) {
  // Every thread of the started engine; a refusal (EACCES) or an ended engine is ignored.
  if (zb::platform::ChildProcess* program = StartedProgram(engineObject_))
    program->SetNice(low ? 19 : 0);
}

}  // namespace qx
