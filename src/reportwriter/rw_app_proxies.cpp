/*
 * Turns typed C++ calls into named requests on a proxy's session and reads typed values back from
 * the answer. Each remote method builds a temporary RWCall, chains its arguments onto it, sends
 * it, and passes the returned value list to ReadResult for a single value or to ReadRecord for a
 * struct. The structure and the controller send through the engine proxy that created them, so
 * their calls share its session. The only state kept here is the engine proxy's references to
 * these two objects; the report, the preview group and the forms are addressed by method name
 * alone.
 */
#include "reportwriter/rw_app_proxies.h"

namespace qx {

namespace {

// One named call on a proxy's session: arguments in order, then the answer's values.
class RWCall {
 public:
  // Members are initialised in the order of their declaration, so request_ must stay declared
  // before params_, which is taken from it.
  RWCall(TrwProxy& proxy, const char* method)
      : proxy_(proxy), request_(proxy.NewRequest(method)), params_(request_->GetParams()) {}
  // Converts the value with RWToWire and adds it under the given name. Returning the call itself
  // allows chaining; the reference points to a temporary in the usage below, so it must not be
  // kept beyond the full expression.
  template <class T>
  RWCall& Arg(const char* name, const T& value) {
    params_->AddValue(name, RWToWire(value));
    return *this;
  }
  // The counterpart of Arg for structs: AddRecord gets the whole record and the parameter name,
  // instead of one converted value.
  template <class R>
  RWCall& Record(const char* name, const R& record) {
    AddRecord(*params_, name, record);
    return *this;
  }
  // Passes the filled request to the proxy and returns the answer's values. A chain that ends
  // without Send builds a request and drops it, and the compiler does not complain.
  Ref<zb::IzbListOfValues> Send() { return proxy_.SendRequest(request_); }

 private:
  // A plain reference, so the call must not outlive its proxy. Building and sending in one
  // statement keeps to that.
  TrwProxy& proxy_;
  Ref<IqxDatagram> request_;
  Ref<zb::IzbListOfValues> params_;
};

// The calls the engine and the designer share, each under its own prefix.
bool QueryBuilderCall(TrwProxy& proxy, const char* method, const RWStream& AQueryData,
                      bool ADescriptionView) {
  // Send returns a counted reference as a temporary, which lives until the end of the full
  // expression. The list is therefore still held while ReadResult reads from it; the same pattern
  // is used by the other one-statement reads below.
  return ReadResult<bool>(*RWCall(proxy, method)
                               .Arg("AQueryData", AQueryData)
                               .Arg("ADescriptionView", ADescriptionView)
                               .Send());
}

// The answer is not read, so a caller learns of a failure only through an exception out of the
// call.
void InitializeAdapterCall(TrwProxy& proxy, const char* method, const AnsiString& AModuleName,
                           const zb::Variant& AAppCustomData) {
  RWCall(proxy, method)
      .Arg("AModuleName", AModuleName)
      .Arg("AAppCustomData", AAppCustomData)
      .Send();
}

// The function's arguments travel as one Variant under "AParams", and its return value comes back
// as a Variant too, so the types are a matter between the caller and the adapter.
zb::Variant AdapterFunctionCall(TrwProxy& proxy, const char* method,
                                const AnsiString& AFunctionName, const zb::Variant& AParams) {
  return ReadResult<zb::Variant>(
      *RWCall(proxy, method).Arg("AFunctionName", AFunctionName).Arg("AParams", AParams).Send());
}

// The query goes as a stream and its parameters as one Variant; the prefix in `method` decides
// which program runs it.
zb::Variant RunQueryCall(TrwProxy& proxy, const char* method, const RWStream& AQueryData,
                         const zb::Variant& AParams) {
  return ReadResult<zb::Variant>(
      *RWCall(proxy, method).Arg("AQueryData", AQueryData).Arg("AParams", AParams).Send());
}

// A "...FormClosed" poll: "Result", and the edited data under its own name.
bool FormClosedCall(TrwProxy& proxy, const char* method, const char* dataName, RWStream& data) {
  // The answer is kept in a local because two values are read from it. By the time the function
  // returns, `data` has been replaced, even when the result is false; a caller that still needs
  // its old stream must hold another reference to it.
  Ref<zb::IzbListOfValues> reply = RWCall(proxy, method).Send();
  data = ReadResult<RWStream>(*reply, dataName);
  return ReadResult<bool>(*reply);
}

}  // namespace

// ---- TrwReportStructure

Ref<TrwReportStructure> TrwReportStructure::Create(TrwEngineAppProxy* engine) {
  // The engine pointer is set after construction, so an object built without Create would still
  // have a null engine_, which the methods dereference without a check.
  Ref<TrwReportStructure> structure = zb::Construct<TrwReportStructure>();
  structure->engine_ = engine;
  return structure;
}

// No request is sent: the same object implements this interface, so the result is one more counted
// reference to it. Holding the parameters keeps the whole structure object alive, but not the
// engine proxy behind it.
Ref<IrwReportParameters> TrwReportStructure::GetParameters() {
  return Ref<IrwReportParameters>(this);
}

// Asks the engine on each call; nothing is cached here, so two calls cost two round trips and may
// give different streams if the report changed in between.
RWStream TrwReportStructure::GetData() {
  return ReadResult<RWStream>(*RWCall(*engine_, "rwEngine.RepStruct.GetData").Send());
}

Ref<IrwReportInputForm> TrwReportStructure::GetInputForm() { return Ref<IrwReportInputForm>(this); }

// ReadRecord builds the struct from the answer's values, where ReadResult would take a single one.
TrwReportStructureInfo TrwReportStructure::GetStructureInfo() {
  return ReadRecord<TrwReportStructureInfo>(
      *RWCall(*engine_, "rwEngine.RepStruct.GetStructureInfo").Send());
}

void TrwReportStructure::Compile() { RWCall(*engine_, "rwEngine.RepStruct.Compile").Send(); }

// Returns nothing and records nothing locally, so this object cannot tell later whether the report
// was prepared or compiled.
void TrwReportStructure::PrepareForRunning() {
  RWCall(*engine_, "rwEngine.RepStruct.PrepareForRunning").Send();
}

// The count carries the "RepParams" part in its method name, while the other parameter calls below
// have only the "rwEngine." prefix. These strings are the contract with the program and the
// compiler cannot check them, so do not make them uniform on one side alone.
int32_t TrwReportStructure::GetCount() {
  return ReadResult<int32_t>(*RWCall(*engine_, "rwEngine.RepParams.GetCount").Send());
}

TrwParamInfo TrwReportStructure::ParamByName(const AnsiString& AParamName) {
  return ReadRecord<TrwParamInfo>(
      *RWCall(*engine_, "rwEngine.ParamByName").Arg("AParamName", AParamName).Send());
}

// The engine's number is returned unchanged, including whatever it answers for a name it does not
// know.
int32_t TrwReportStructure::IndexOf(const AnsiString& AParamName) {
  return ReadResult<int32_t>(
      *RWCall(*engine_, "rwEngine.IndexOf").Arg("AParamName", AParamName).Send());
}

// The index is sent as given; no range check is made here against GetCount.
TrwParamInfo TrwReportStructure::GetItems(int32_t AIndex) {
  return ReadRecord<TrwParamInfo>(
      *RWCall(*engine_, "rwEngine.GetItems").Arg("AIndex", AIndex).Send());
}

zb::Variant TrwReportStructure::GetParamValue(const AnsiString& AParamName) {
  return ReadResult<zb::Variant>(
      *RWCall(*engine_, "rwEngine.GetParamValue").Arg("AParamName", AParamName).Send());
}

// Sets one parameter per request. ParamsFromStream below passes a whole set in a single request,
// which saves round trips when many values change.
void TrwReportStructure::SetParamValue(const AnsiString& AParamName, const zb::Variant& AValue) {
  RWCall(*engine_, "rwEngine.SetParamValue")
      .Arg("AParamName", AParamName)
      .Arg("AValue", AValue)
      .Send();
}

void TrwReportStructure::ParamsFromStream(const RWStream& AParams) {
  RWCall(*engine_, "rwEngine.ParamsFromStream").Arg("AParams", AParams).Send();
}

// The stream comes from the engine's answer and has the role that ParamsFromStream expects for its
// argument, so a set can be taken out and handed back later.
RWStream TrwReportStructure::ParamsToStream() {
  return ReadResult<RWStream>(*RWCall(*engine_, "rwEngine.ParamsToStream").Send());
}

// The input form calls share the "rwEngine.RepInFrm." prefix. They name no form or report, so they
// act on what the engine has open at that moment.
void TrwReportStructure::CloseOK() { RWCall(*engine_, "rwEngine.RepInFrm.CloseOK").Send(); }

void TrwReportStructure::CloseCancel() { RWCall(*engine_, "rwEngine.RepInFrm.CloseCancel").Send(); }

// The window handle is passed as a plain 32-bit number and is not checked or interpreted on this
// side.
bool TrwReportStructure::Show(int32_t AParentWndHandle, bool ASetupMode) {
  return ReadResult<bool>(*RWCall(*engine_, "rwEngine.RepInFrm.Show")
                               .Arg("AParentWndHandle", AParentWndHandle)
                               .Arg("ASetupMode", ASetupMode)
                               .Send());
}

TrwFormBounds TrwReportStructure::GetFormBounds() {
  return ReadRecord<TrwFormBounds>(*RWCall(*engine_, "rwEngine.RepInFrm.GetFormBounds").Send());
}

// The bounds go out through Record because they are a struct; GetFormBounds is the matching read
// through ReadRecord.
void TrwReportStructure::SetFormBounds(const TrwFormBounds& ABounds) {
  RWCall(*engine_, "rwEngine.RepInFrm.SetFormBounds").Record("ABounds", ABounds).Send();
}

// ---- TrwProcessController

Ref<TrwProcessController> TrwProcessController::Create(TrwEngineAppProxy* engine) {
  // As with the structure, the pointer is filled in right after construction and must not be null,
  // since each controller method dereferences it.
  Ref<TrwProcessController> controller = zb::Construct<TrwProcessController>();
  controller->engine_ = engine;
  return controller;
}

// The action is forwarded as its raw byte. Nothing here restricts it to known values or compares
// it with the machine's state.
void TrwProcessController::Run(uint8_t ARunAction) {
  RWCall(*engine_, "rwEngine.ProcCtrl.Run").Arg("ARunAction", ARunAction).Send();
}

void TrwProcessController::Pause() { RWCall(*engine_, "rwEngine.ProcCtrl.Pause").Send(); }

void TrwProcessController::Stop() { RWCall(*engine_, "rwEngine.ProcCtrl.Stop").Send(); }

TrwVMRegisters TrwProcessController::GetVMRegister() {
  return ReadRecord<TrwVMRegisters>(*RWCall(*engine_, "rwEngine.ProcCtrl.GetVMRegister").Send());
}

// Each call asks the engine anew, so the record is a snapshot that may be out of date once the
// machine runs on.
TrwVMState TrwProcessController::GetState() {
  return ReadRecord<TrwVMState>(*RWCall(*engine_, "rwEngine.ProcCtrl.GetState").Send());
}

// Both strings are sent untouched; the expression is evaluated in the engine, and its outcome
// comes back as a record.
TrwCalcResult TrwProcessController::CalcExpression(const AnsiString& AExpression,
                                                   const AnsiString& ADebugSymbolInfo) {
  return ReadRecord<TrwCalcResult>(*RWCall(*engine_, "rwEngine.ProcCtrl.CalcExpression")
                                        .Arg("AExpression", AExpression)
                                        .Arg("ADebugSymbolInfo", ADebugSymbolInfo)
                                        .Send());
}

zb::Variant TrwProcessController::GetVMCallStack() {
  return ReadResult<zb::Variant>(*RWCall(*engine_, "rwEngine.ProcCtrl.GetVMCallStack").Send());
}

// The breakpoints go over as one Variant in one request; no list of them is kept on this side.
void TrwProcessController::SetBreakpoints(const zb::Variant& ABreakpoints) {
  RWCall(*engine_, "rwEngine.ProcCtrl.SetBreakpoints").Arg("ABreakpoints", ABreakpoints).Send();
}

// Does not use QueryBuilderCall, because this variant has no result to read: the answer is
// dropped.
void TrwProcessController::OpenQueryBuilder(const RWStream& AQueryData, bool ADescriptionView) {
  RWCall(*engine_, "rwEngine.ProcCtrl.OpenQueryBuilder")
      .Arg("AQueryData", AQueryData)
      .Arg("ADescriptionView", ADescriptionView)
      .Send();
}

// ---- TrwEngineAppProxy

void TrwEngineAppProxy::DoOnConstruction() {
  // The base class sets itself up first. The controller is then made once for the life of the
  // proxy, which holds it by counted reference while the controller points back with a plain
  // pointer, so the two do not keep each other alive in a cycle.
  TrwProxy::DoOnConstruction();
  processController_ = TrwProcessController::Create(this);
}

// If the call raises, the assignment is not reached and the previous structure object stays in
// place. After a success, references that callers kept to an older structure still work on the
// same session, and since the requests name no report, they reach the newly opened one.
void TrwEngineAppProxy::OpenReportFromStream(const RWStream& AStream) {
  RWCall(*this, "rwEngine.OpenReportFromStream").Arg("AStream", AStream).Send();
  reportStructure_ = TrwReportStructure::Create(this);  // only after a successful open
}

// Follows the same order as the open from a stream: send first, replace the structure afterwards.
void TrwEngineAppProxy::OpenReportFromClass(const AnsiString& AClassName) {
  RWCall(*this, "rwEngine.OpenReportFromClass").Arg("AClassName", AClassName).Send();
  reportStructure_ = TrwReportStructure::Create(this);
}

// Because the reference is dropped first, GetReportStructure returns null from then on even if the
// request raises. A caller that still holds the structure keeps the object, but no longer an open
// report behind it.
void TrwEngineAppProxy::CloseActiveReport() {
  reportStructure_ = nullptr;  // dropped before the engine is told
  RWCall(*this, "rwEngine.CloseActiveReport").Send();
}

// Takes its input from the report opened earlier, so only the settings are sent; RunReport below
// brings its report data along instead.
rwConnectionInt::TrwReportResult TrwEngineAppProxy::RunActiveReport(
    const TrwRunSettings& ARunSettings) {
  return ReadRecord<rwConnectionInt::TrwReportResult>(
      *RWCall(*this, "rwEngine.RunActiveReport").Record("ARunSettings", ARunSettings).Send());
}

// Two values come back in one answer, so it is held in a local. AReportResult is assigned only
// after Send has returned, and therefore keeps its old stream when the request raises.
zb::Variant TrwEngineAppProxy::RunReport(const RWStream& AReportData, RWStream& AReportResult) {
  Ref<zb::IzbListOfValues> reply =
      RWCall(*this, "rwEngine.RunReport").Arg("AReportData", AReportData).Send();
  AReportResult = ReadResult<RWStream>(*reply, "AReportResult");
  return ReadResult<zb::Variant>(*reply);
}

void TrwEngineAppProxy::InitializeAppAdapter(const AnsiString& AModuleName,
                                             const zb::Variant& AAppCustomData) {
  InitializeAdapterCall(*this, "rwEngine.InitializeAppAdapter", AModuleName, AAppCustomData);
}

// Mixes a plain argument and a record in one request; the converted document is a new stream from
// the answer, and ARWAData is only read.
RWStream TrwEngineAppProxy::RWAtoPDF(const RWStream& ARWAData, const TrwPDFFileInfo& APDFInfo) {
  return ReadResult<RWStream>(*RWCall(*this, "rwEngine.RWAtoPDF")
                                   .Arg("ARWAData", ARWAData)
                                   .Record("APDFInfo", APDFInfo)
                                   .Send());
}

zb::Variant TrwEngineAppProxy::CallAppAdapterFunction(const AnsiString& AFunctionName,
                                                      const zb::Variant& AParams) {
  return AdapterFunctionCall(*this, "rwEngine.CallAppAdapterFunction", AFunctionName, AParams);
}

// The class is looked up by name in the engine, so no open report structure is needed on this
// side.
TrwClassInfo TrwEngineAppProxy::GetClassInfo(const AnsiString& AClassName) {
  return ReadRecord<TrwClassInfo>(
      *RWCall(*this, "rwEngine.GetClassInfo").Arg("AClassName", AClassName).Send());
}

bool TrwEngineAppProxy::ClassInheritsFrom(const AnsiString& AClassName,
                                          const AnsiString& AAncestorClassName) {
  return ReadResult<bool>(*RWCall(*this, "rwEngine.ClassInheritsFrom")
                               .Arg("AClassName", AClassName)
                               .Arg("AAncestorClassName", AAncestorClassName)
                               .Send());
}

// The changed data is the returned stream. The caller's ARWAData reference is not replaced, so a
// caller that ignores the return value loses the change.
RWStream TrwEngineAppProxy::ChangeRWAInfo(const RWStream& ARWAData,
                                          const AnsiString& ACurrentPassword,
                                          const TrwRWAFileInfo& ANewInfo) {
  return ReadResult<RWStream>(*RWCall(*this, "rwEngine.ChangeRWAInfo")
                                   .Arg("ARWAData", ARWAData)
                                   .Arg("ACurrentPassword", ACurrentPassword)
                                   .Record("ANewInfo", ANewInfo)
                                   .Send());
}

void TrwEngineAppProxy::SetExternalModuleData(const AnsiString& AModuleName,
                                              const RWStream& AData) {
  RWCall(*this, "rwEngine.SetExternalModuleData")
      .Arg("AModuleName", AModuleName)
      .Arg("AData", AData)
      .Send();
}

// Differs from OpenQueryBuilder2 only in the method name sent; the arguments and the boolean
// result are handled by the same helper.
bool TrwEngineAppProxy::OpenQueryBuilder(const RWStream& AQueryData, bool ADescriptionView) {
  return QueryBuilderCall(*this, "rwEngine.OpenQueryBuilder", AQueryData, ADescriptionView);
}

int32_t TrwEngineAppProxy::GetMainWindowHandle() {
  return ReadResult<int32_t>(*RWCall(*this, "rwEngine.GetMainWindowHandle").Send());
}

zb::Variant TrwEngineAppProxy::RunQuery(const RWStream& AQueryData, const zb::Variant& AParams) {
  return RunQueryCall(*this, "rwEngine.RunQuery", AQueryData, AParams);
}

AnsiString TrwEngineAppProxy::QueryInfo(const AnsiString& AItemName) {
  return ReadResult<AnsiString>(
      *RWCall(*this, "rwEngine.QueryInfo").Arg("AItemName", AItemName).Send());
}

bool TrwEngineAppProxy::OpenQueryBuilder2(const RWStream& AQueryData, bool ADescriptionView) {
  return QueryBuilderCall(*this, "rwEngine.OpenQueryBuilder2", AQueryData, ADescriptionView);
}

// The name on the wire starts with "Is", unlike the C++ method. "AQueryData" is here the name of a
// value in the answer, not of an argument sent.
bool TrwEngineAppProxy::QueryBuilderFormClosed(RWStream& AQueryData) {
  return FormClosedCall(*this, "rwEngine.IsQueryBuilderFormClosed", "AQueryData", AQueryData);
}

// ---- TrwPreviewAppProxy

AnsiString TrwPreviewAppProxy::QueryInfo(const AnsiString& AItemName) {
  return ReadResult<AnsiString>(
      *RWCall(*this, "rwPreview.QueryInfo").Arg("AItemName", AItemName).Send());
}

// Sends the complete result stream with each call, whereas the group calls below work on results
// handed over earlier with AddToGroup.
void TrwPreviewAppProxy::Preview(const RWStream& AReportResult, int32_t AParentWindow) {
  RWCall(*this, "rwPreview.Preview")
      .Arg("AReportResult", AReportResult)
      .Arg("AParentWindow", AParentWindow)
      .Send();
}

void TrwPreviewAppProxy::Print(const RWStream& AReportResult,
                               const TrwPrintJobInfo& APrintJobInfo) {
  RWCall(*this, "rwPreview.Print")
      .Arg("AReportResult", AReportResult)
      .Record("APrintJobInfo", APrintJobInfo)
      .Send();
}

// The count comes from the preview program, because the proxy keeps no list of its own. The same
// holds for the whole group: it is filled, shown, printed, merged and cleared by separate
// requests.
int32_t TrwPreviewAppProxy::ReportsInGroup() {
  return ReadResult<int32_t>(*RWCall(*this, "rwPreview.ReportsInGroup").Send());
}

void TrwPreviewAppProxy::ClearGroup() { RWCall(*this, "rwPreview.ClearGroup").Send(); }

// Sends one result together with two records, each under its own name. Repeated calls are separate
// requests, so a failure in the third of three leaves the first two already sent.
void TrwPreviewAppProxy::AddToGroup(const RWStream& AReportResult,
                                    const TrwReportResultInfo& AReportResultInfo,
                                    const TrwPrintJobInfo& APrintJobInfo) {
  RWCall(*this, "rwPreview.AddToGroup")
      .Arg("AReportResult", AReportResult)
      .Record("AReportResultInfo", AReportResultInfo)
      .Record("APrintJobInfo", APrintJobInfo)
      .Send();
}

// Only the parent window travels; the results must have been added before.
void TrwPreviewAppProxy::PreviewGroup(int32_t AParentWindow) {
  RWCall(*this, "rwPreview.PreviewGroup").Arg("AParentWindow", AParentWindow).Send();
}

// The job settings given here belong to this request and are separate from those passed with each
// AddToGroup.
void TrwPreviewAppProxy::PrintGroup(const TrwPrintJobInfo& APrintJobInfo) {
  RWCall(*this, "rwPreview.PrintGroup").Record("APrintJobInfo", APrintJobInfo).Send();
}

// Returns the merged result as a stream and sends no arguments. It does not send a clear, so
// starting a new group afterwards takes a ClearGroup of its own.
RWStream TrwPreviewAppProxy::MergeGroup() {
  return ReadResult<RWStream>(*RWCall(*this, "rwPreview.MergeGroup").Send());
}

TrwFormBounds TrwPreviewAppProxy::GetFormBounds() {
  return ReadRecord<TrwFormBounds>(*RWCall(*this, "rwPreview.GetFormBounds").Send());
}

void TrwPreviewAppProxy::SetFormBounds(const TrwFormBounds& ABounds) {
  RWCall(*this, "rwPreview.SetFormBounds").Record("ABounds", ABounds).Send();
}

// ---- TrwDesignerAppProxy

bool TrwDesignerAppProxy::OpenDesigner(const RWStream& AReportData, const AnsiString& AReportName,
                                       int32_t ADefaultReportType) {
  // The report data goes in with this request, but only a boolean comes back; the edited report is
  // fetched separately through DesignerFormClosed.
  return ReadResult<bool>(*RWCall(*this, "rwDesigner.OpenDesigner")
                               .Arg("AReportData", AReportData)
                               .Arg("AReportName", AReportName)
                               .Arg("ADefaultReportType", ADefaultReportType)
                               .Send());
}

bool TrwDesignerAppProxy::OpenQueryBuilder(const RWStream& AQueryData, bool ADescriptionView) {
  return QueryBuilderCall(*this, "rwDesigner.OpenQueryBuilder", AQueryData, ADescriptionView);
}

// Shares its helper with the engine proxy, yet reaches a different program. Initialising the
// adapter through one proxy sends nothing through the other.
void TrwDesignerAppProxy::InitializeAppAdapter(const AnsiString& AModuleName,
                                               const zb::Variant& AAppCustomData) {
  InitializeAdapterCall(*this, "rwDesigner.InitializeAppAdapter", AModuleName, AAppCustomData);
}

zb::Variant TrwDesignerAppProxy::CallAppAdapterFunction(const AnsiString& AFunctionName,
                                                        const zb::Variant& AParams) {
  return AdapterFunctionCall(*this, "rwDesigner.CallAppAdapterFunction", AFunctionName, AParams);
}

zb::Variant TrwDesignerAppProxy::RunQuery(const RWStream& AQueryData, const zb::Variant& AParams) {
  return RunQueryCall(*this, "rwDesigner.RunQuery", AQueryData, AParams);
}

// Reads the answer as a Variant, while the engine and preview versions read an AnsiString, so the
// three are not interchangeable for a caller.
zb::Variant TrwDesignerAppProxy::QueryInfo(const AnsiString& AItemName) {
  return ReadResult<zb::Variant>(
      *RWCall(*this, "rwDesigner.QueryInfo").Arg("AItemName", AItemName).Send());
}

// Sends the same three arguments as OpenDesigner under another method name; a change to the
// argument list has to be made in both.
bool TrwDesignerAppProxy::OpenDesigner2(const RWStream& AReportData, const AnsiString& AReportName,
                                        int32_t ADefaultReportType) {
  return ReadResult<bool>(*RWCall(*this, "rwDesigner.OpenDesigner2")
                               .Arg("AReportData", AReportData)
                               .Arg("AReportName", AReportName)
                               .Arg("ADefaultReportType", ADefaultReportType)
                               .Send());
}

// A caller that polls should use AReportData only as the answer's boolean allows, since the stream
// is replaced on each completed call.
bool TrwDesignerAppProxy::DesignerFormClosed(RWStream& AReportData) {
  return FormClosedCall(*this, "rwDesigner.IsDesignerFormClosed", "AReportData", AReportData);
}

bool TrwDesignerAppProxy::OpenQueryBuilder2(const RWStream& AQueryData, bool ADescriptionView) {
  return QueryBuilderCall(*this, "rwDesigner.OpenQueryBuilder2", AQueryData, ADescriptionView);
}

// Needs the designer's own prefix: the engine has a poll of the same name, and each asks its own
// program.
bool TrwDesignerAppProxy::QueryBuilderFormClosed(RWStream& AQueryData) {
  return FormClosedCall(*this, "rwDesigner.IsQueryBuilderFormClosed", "AQueryData", AQueryData);
}

}  // namespace qx
