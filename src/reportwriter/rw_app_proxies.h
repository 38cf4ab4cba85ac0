/*
 * Declares abstract interfaces for callers and the proxy classes that carry them out over a
 * process link. A caller works with an engine, preview or designer interface; from the engine it
 * obtains the open report's structure and the controller, which send over the same session.
 * Opening a report comes before using its structure, while the controller exists from the
 * construction of the proxy on. The preview and designer proxies add no fields, so their calls
 * depend only on what the base class holds and on the state of the other program.
 */
#pragma once
// The report-writer programs as interfaces: the engine (IrwEngineApp with the open report's
// structure, parameters and input form, and the controller of its report virtual machine),
// the preview (IrwPreviewApp) and the designer (IrwDesignerApp). Every operation that is
// not a plain getter is one named call on the proxy's session ("rwEngine.RunReport"),
// with the parameters in the documented order and the results read by name.
//
// Errors raised in the program come back with their own class; a lost session raises
// EqxSessionLost. A proxy is used by one caller at a time (the pool hands it out), so none
// of these classes locks anything. The structure and the controller keep a plain pointer
// to their engine proxy and must not outlive it.

#include <cstdint>

#include "classlib/object/interfaced_object.h"
#include "reportwriter/rw_process_link.h"
#include "reportwriter/rw_records.h"

namespace qx {

using RWStream = Ref<zb::IQxDualStream>;

// Parameters are reached by name or by index. The base is virtual, here and in the interfaces
// below, so that an object implementing several of them shares a single IInterface among them.
class IrwReportParameters : public virtual zb::IInterface {
 public:
  ZB_IID("{F2B41CC3-4338-46C9-9AEC-961D2275A9F0}");
  virtual int32_t GetCount() = 0;
  virtual TrwParamInfo ParamByName(const AnsiString& AParamName) = 0;
  virtual int32_t IndexOf(const AnsiString& AParamName) = 0;
  // Pairs with GetCount for a loop over the parameters; each step is a request of its own, so
  // ParamsToStream is the cheaper way to take them all.
  virtual TrwParamInfo GetItems(int32_t AIndex) = 0;
  virtual zb::Variant GetParamValue(const AnsiString& AParamName) = 0;
  virtual void SetParamValue(const AnsiString& AParamName, const zb::Variant& AValue) = 0;
  // This pair moves the parameter set as a whole, in one request for each direction.
  virtual void ParamsFromStream(const RWStream& AParams) = 0;
  virtual RWStream ParamsToStream() = 0;
};

// The form itself lives in the engine; these methods only steer it from outside.
class IrwReportInputForm : public virtual zb::IInterface {
 public:
  ZB_IID("{6B5D1AA6-C06C-4501-8CD8-F7DD34C434A0}");
  virtual void CloseOK() = 0;
  virtual void CloseCancel() = 0;
  // The parent is a numeric window handle, forwarded to the engine as it is.
  virtual bool Show(int32_t AParentWndHandle, bool ASetupMode) = 0;
  virtual TrwFormBounds GetFormBounds() = 0;
  virtual void SetFormBounds(const TrwFormBounds& ABounds) = 0;
};

// The entry point to an open report. GetParameters and GetInputForm are answered locally without a
// request, while the other methods go to the engine.
class IrwReportStructure : public virtual zb::IInterface {
 public:
  ZB_IID("{C77ACB9C-E2BB-459B-974C-369660D158A3}");
  virtual Ref<IrwReportParameters> GetParameters() = 0;
  virtual RWStream GetData() = 0;
  virtual Ref<IrwReportInputForm> GetInputForm() = 0;
  virtual TrwReportStructureInfo GetStructureInfo() = 0;
  // Neither this nor PrepareForRunning returns a value, so failure shows only as an exception.
  virtual void Compile() = 0;
  virtual void PrepareForRunning() = 0;
};

// Control and inspection of the running report. State is asked for, never pushed: a caller that
// wants to follow the machine has to call GetState again.
class IrwProcessController : public virtual zb::IInterface {
 public:
  ZB_IID("{111D8130-62FB-4E42-A44B-4336DDFB3B67}");
  virtual void Run(uint8_t ARunAction) = 0;
  virtual void Pause() = 0;
  virtual void Stop() = 0;
  virtual TrwVMRegisters GetVMRegister() = 0;
  virtual TrwVMState GetState() = 0;
  virtual TrwCalcResult CalcExpression(const AnsiString& AExpression,
                                       const AnsiString& ADebugSymbolInfo) = 0;
  // The shape of the Variant is not described by any type here, unlike the registers and the
  // state, which have records.
  virtual zb::Variant GetVMCallStack() = 0;
  virtual void SetBreakpoints(const zb::Variant& ABreakpoints) = 0;
  // Returns nothing, unlike the method of the same name in IrwEngineApp and IrwDesignerApp, which
  // return a boolean.
  virtual void OpenQueryBuilder(const RWStream& AQueryData, bool ADescriptionView) = 0;
};

// Some methods work on the report opened before, such as RunActiveReport, and others bring their
// data along, such as RunReport and RWAtoPDF. Only the two opens and CloseActiveReport change
// which structure GetReportStructure returns.
class IrwEngineApp : public virtual zb::IInterface {
 public:
  ZB_IID("{A4CEFBC6-87CC-4408-99D0-12949F2581A8}");
  // A successful open replaces the structure object, so fetch it again afterwards instead of
  // keeping the earlier reference.
  virtual void OpenReportFromStream(const RWStream& AStream) = 0;
  virtual void OpenReportFromClass(const AnsiString& AClassName) = 0;
  // The report open in the engine; none before an open and after CloseActiveReport.
  virtual Ref<IrwReportStructure> GetReportStructure() = 0;
  // Release the structure, parameters and input form before or together with this call; they
  // remain valid objects, but their requests name no report and would act on whatever is open
  // next.
  virtual void CloseActiveReport() = 0;
  virtual rwConnectionInt::TrwReportResult RunActiveReport(const TrwRunSettings& ARunSettings) = 0;
  // "Result"; the result stream goes to AReportResult.
  virtual zb::Variant RunReport(const RWStream& AReportData, RWStream& AReportResult) = 0;
  // Gives the same controller on each call, independent of whether a report is open.
  virtual Ref<IrwProcessController> GetProcessController() = 0;
  virtual void InitializeAppAdapter(const AnsiString& AModuleName,
                                    const zb::Variant& AAppCustomData) = 0;
  virtual RWStream RWAtoPDF(const RWStream& ARWAData, const TrwPDFFileInfo& APDFInfo) = 0;
  virtual zb::Variant CallAppAdapterFunction(const AnsiString& AFunctionName,
                                             const zb::Variant& AParams) = 0;
  virtual TrwClassInfo GetClassInfo(const AnsiString& AClassName) = 0;
  virtual bool ClassInheritsFrom(const AnsiString& AClassName,
                                 const AnsiString& AAncestorClassName) = 0;
  // The result is the changed data; the input reference is const and stays as it was.
  virtual RWStream ChangeRWAInfo(const RWStream& ARWAData, const AnsiString& ACurrentPassword,
                                 const TrwRWAFileInfo& ANewInfo) = 0;
  virtual void SetExternalModuleData(const AnsiString& AModuleName, const RWStream& AData) = 0;
  virtual bool OpenQueryBuilder(const RWStream& AQueryData, bool ADescriptionView) = 0;
  // The engine's window handle (its process ID on this system).
  virtual int32_t GetMainWindowHandle() = 0;
  virtual zb::Variant RunQuery(const RWStream& AQueryData, const zb::Variant& AParams) = 0;
  virtual AnsiString QueryInfo(const AnsiString& AItemName) = 0;
  virtual bool OpenQueryBuilder2(const RWStream& AQueryData, bool ADescriptionView) = 0;
  // "Result"; the query goes to AQueryData.
  virtual bool QueryBuilderFormClosed(RWStream& AQueryData) = 0;
};

// Offers two ways to output a result: at once, with Preview or Print, or collected with AddToGroup
// and then shown, printed or merged together.
class IrwPreviewApp : public virtual zb::IInterface {
 public:
  ZB_IID("{605D741F-C940-4609-8125-82FE478A1F5F}");
  virtual AnsiString QueryInfo(const AnsiString& AItemName) = 0;
  virtual void Preview(const RWStream& AReportResult, int32_t AParentWindow) = 0;
  virtual void Print(const RWStream& AReportResult, const TrwPrintJobInfo& APrintJobInfo) = 0;
  virtual int32_t ReportsInGroup() = 0;
  // The group has no owner on the calling side. Clear it before collecting when the proxy may have
  // been used before, since the proxy itself does not do so.
  virtual void ClearGroup() = 0;
  virtual void AddToGroup(const RWStream& AReportResult,
                          const TrwReportResultInfo& AReportResultInfo,
                          const TrwPrintJobInfo& APrintJobInfo) = 0;
  // Shows what AddToGroup has collected; no result stream is passed here.
  virtual void PreviewGroup(int32_t AParentWindow) = 0;
  virtual void PrintGroup(const TrwPrintJobInfo& APrintJobInfo) = 0;
  virtual RWStream MergeGroup() = 0;
  virtual TrwFormBounds GetFormBounds() = 0;
  virtual void SetFormBounds(const TrwFormBounds& ABounds) = 0;
};

// Opening a form and collecting its data are separate steps: an open call returns a boolean, and
// the matching "FormClosed" method, called later, delivers the edited stream.
class IrwDesignerApp : public virtual zb::IInterface {
 public:
  ZB_IID("{80B3FE0A-B94F-42F9-A8C9-BB1D477B04FE}");
  virtual bool OpenDesigner(const RWStream& AReportData, const AnsiString& AReportName,
                            int32_t ADefaultReportType) = 0;
  virtual bool OpenQueryBuilder(const RWStream& AQueryData, bool ADescriptionView) = 0;
  virtual void InitializeAppAdapter(const AnsiString& AModuleName,
                                    const zb::Variant& AAppCustomData) = 0;
  virtual zb::Variant CallAppAdapterFunction(const AnsiString& AFunctionName,
                                             const zb::Variant& AParams) = 0;
  virtual zb::Variant RunQuery(const RWStream& AQueryData, const zb::Variant& AParams) = 0;
  // Returns a Variant, where the engine and preview interfaces declare an AnsiString.
  virtual zb::Variant QueryInfo(const AnsiString& AItemName) = 0;
  virtual bool OpenDesigner2(const RWStream& AReportData, const AnsiString& AReportName,
                             int32_t ADefaultReportType) = 0;
  // "Result"; the report goes to AReportData.
  virtual bool DesignerFormClosed(RWStream& AReportData) = 0;
  // Sent as "rwDesigner.OpenQueryBuilder2".
  virtual bool OpenQueryBuilder2(const RWStream& AQueryData, bool ADescriptionView) = 0;
  // "Result"; the query goes to AQueryData.
  virtual bool QueryBuilderFormClosed(RWStream& AQueryData) = 0;
};

// Declared ahead because the two classes below hold a pointer to the engine proxy, which in turn
// holds references to them and is defined after them.
class TrwEngineAppProxy;

// The report open in an engine: its structure, parameters and input form in one object.
// Made by each successful open; sends on its engine proxy's session.
class TrwReportStructure : public zb::TzbInterfacedObject,
                           public virtual IrwReportParameters,
                           public virtual IrwReportInputForm,
                           public virtual IrwReportStructure {
  // The list repeats the interfaces from the class head, so keep the two in step when one is added
  // or removed.
  ZB_INTERFACES(zb::TzbInterfacedObject, IrwReportParameters, IrwReportInputForm,
                IrwReportStructure)
 public:
  // The engine must not be null: the pointer is stored unchecked and dereferenced by the methods
  // that send.
  static Ref<TrwReportStructure> Create(TrwEngineAppProxy* engine);

  // This and GetInputForm hand out the object itself under another interface, so all three
  // interfaces share one reference count and one lifetime.
  Ref<IrwReportParameters> GetParameters() override;
  RWStream GetData() override;
  Ref<IrwReportInputForm> GetInputForm() override;
  TrwReportStructureInfo GetStructureInfo() override;
  void Compile() override;
  void PrepareForRunning() override;

  int32_t GetCount() override;
  TrwParamInfo ParamByName(const AnsiString& AParamName) override;
  int32_t IndexOf(const AnsiString& AParamName) override;
  TrwParamInfo GetItems(int32_t AIndex) override;
  zb::Variant GetParamValue(const AnsiString& AParamName) override;
  void SetParamValue(const AnsiString& AParamName, const zb::Variant& AValue) override;
  void ParamsFromStream(const RWStream& AParams) override;
  RWStream ParamsToStream() override;

  void CloseOK() override;
  void CloseCancel() override;
  bool Show(int32_t AParentWndHandle, bool ASetupMode) override;
  TrwFormBounds GetFormBounds() override;
  void SetFormBounds(const TrwFormBounds& ABounds) override;

 private:
  TrwEngineAppProxy* engine_ = nullptr;  // not counted: the proxy outlives its structures
};

// The controller of an engine's report virtual machine.
class TrwProcessController : public zb::TzbInterfacedObject, public virtual IrwProcessController {
  ZB_INTERFACES(zb::TzbInterfacedObject, IrwProcessController)
 public:
  // Called by the engine proxy during its construction, with itself as the argument; null is not
  // checked for.
  static Ref<TrwProcessController> Create(TrwEngineAppProxy* engine);

  void Run(uint8_t ARunAction) override;
  void Pause() override;
  void Stop() override;
  TrwVMRegisters GetVMRegister() override;
  TrwVMState GetState() override;
  TrwCalcResult CalcExpression(const AnsiString& AExpression,
                               const AnsiString& ADebugSymbolInfo) override;
  zb::Variant GetVMCallStack() override;
  void SetBreakpoints(const zb::Variant& ABreakpoints) override;
  void OpenQueryBuilder(const RWStream& AQueryData, bool ADescriptionView) override;

 private:
  TrwEngineAppProxy* engine_ = nullptr;  // not counted: the proxy outlives its controller
};

// Adds the report structure and the controller to the plain session proxy. It holds both by
// counted reference while they point back without counting, which avoids a cycle but means that a
// caller holding either one must also keep the proxy.
class TrwEngineAppProxy : public TrwProxy, public virtual IrwEngineApp {
  ZB_INTERFACES(TrwProxy, IrwEngineApp)
  ZB_CLASS(TrwEngineAppProxy, TrwProxy, TrwProxy::TypeID())
 public:
  // Has to have run before the controller is used, since the controller is created there and not
  // in a constructor.
  void DoOnConstruction() override;
  AnsiString GetExeFileName() override { return "zbRWEngine.exe"; }

  void OpenReportFromStream(const RWStream& AStream) override;
  void OpenReportFromClass(const AnsiString& AClassName) override;
  // Answers from the local field without a request, and so reports what was opened through this
  // proxy. Check the result for null before use.
  Ref<IrwReportStructure> GetReportStructure() override { return reportStructure_; }
  void CloseActiveReport() override;
  rwConnectionInt::TrwReportResult RunActiveReport(const TrwRunSettings& ARunSettings) override;
  zb::Variant RunReport(const RWStream& AReportData, RWStream& AReportResult) override;
  // Also a local answer; the field is not touched by opening or closing a report.
  Ref<IrwProcessController> GetProcessController() override { return processController_; }
  void InitializeAppAdapter(const AnsiString& AModuleName,
                            const zb::Variant& AAppCustomData) override;
  RWStream RWAtoPDF(const RWStream& ARWAData, const TrwPDFFileInfo& APDFInfo) override;
  zb::Variant CallAppAdapterFunction(const AnsiString& AFunctionName,
                                     const zb::Variant& AParams) override;
  TrwClassInfo GetClassInfo(const AnsiString& AClassName) override;
  bool ClassInheritsFrom(const AnsiString& AClassName,
                         const AnsiString& AAncestorClassName) override;
  RWStream ChangeRWAInfo(const RWStream& ARWAData, const AnsiString& ACurrentPassword,
                         const TrwRWAFileInfo& ANewInfo) override;
  void SetExternalModuleData(const AnsiString& AModuleName, const RWStream& AData) override;
  bool OpenQueryBuilder(const RWStream& AQueryData, bool ADescriptionView) override;
  int32_t GetMainWindowHandle() override;
  zb::Variant RunQuery(const RWStream& AQueryData, const zb::Variant& AParams) override;
  AnsiString QueryInfo(const AnsiString& AItemName) override;
  bool OpenQueryBuilder2(const RWStream& AQueryData, bool ADescriptionView) override;
  bool QueryBuilderFormClosed(RWStream& AQueryData) override;

 private:
  // Set after each successful open, and cleared at the start of CloseActiveReport even when that
  // request then fails. As the reference is counted, a copy held by a caller keeps the object
  // alive after this field has changed.
  Ref<IrwReportStructure> reportStructure_;
  // Null until DoOnConstruction has run, then the same object for as long as the proxy lives.
  Ref<IrwProcessController> processController_;
};

// Keeps no state beyond its base, so the collected group is not known here. The next caller to
// receive the same proxy reaches whatever group the program still has.
class TrwPreviewAppProxy : public TrwProxy, public virtual IrwPreviewApp {
  ZB_INTERFACES(TrwProxy, IrwPreviewApp)
  ZB_CLASS(TrwPreviewAppProxy, TrwProxy, TrwProxy::TypeID())
 public:
  // Each proxy class names its own program here; apart from the methods it sends, this is what
  // sets the proxy classes apart from one another.
  AnsiString GetExeFileName() override { return "zbRWPreview.exe"; }

  AnsiString QueryInfo(const AnsiString& AItemName) override;
  void Preview(const RWStream& AReportResult, int32_t AParentWindow) override;
  void Print(const RWStream& AReportResult, const TrwPrintJobInfo& APrintJobInfo) override;
  int32_t ReportsInGroup() override;
  void ClearGroup() override;
  void AddToGroup(const RWStream& AReportResult, const TrwReportResultInfo& AReportResultInfo,
                  const TrwPrintJobInfo& APrintJobInfo) override;
  void PreviewGroup(int32_t AParentWindow) override;
  void PrintGroup(const TrwPrintJobInfo& APrintJobInfo) override;
  RWStream MergeGroup() override;
  TrwFormBounds GetFormBounds() override;
  void SetFormBounds(const TrwFormBounds& ABounds) override;
};

// Like the preview proxy it has no fields of its own, so it does not remember whether a form was
// opened; matching each open with the right poll is left to the caller.
class TrwDesignerAppProxy : public TrwProxy, public virtual IrwDesignerApp {
  ZB_INTERFACES(TrwProxy, IrwDesignerApp)
  ZB_CLASS(TrwDesignerAppProxy, TrwProxy, TrwProxy::TypeID())
 public:
  AnsiString GetExeFileName() override { return "zbRWDesigner.exe"; }

  bool OpenDesigner(const RWStream& AReportData, const AnsiString& AReportName,
                    int32_t ADefaultReportType) override;
  bool OpenQueryBuilder(const RWStream& AQueryData, bool ADescriptionView) override;
  void InitializeAppAdapter(const AnsiString& AModuleName,
                            const zb::Variant& AAppCustomData) override;
  zb::Variant CallAppAdapterFunction(const AnsiString& AFunctionName,
                                     const zb::Variant& AParams) override;
  zb::Variant RunQuery(const RWStream& AQueryData, const zb::Variant& AParams) override;
  zb::Variant QueryInfo(const AnsiString& AItemName) override;
  bool OpenDesigner2(const RWStream& AReportData, const AnsiString& AReportName,
                     int32_t ADefaultReportType) override;
  // Overwrites the caller's reference on each completed call, whatever boolean it returns. Pass a
  // separate variable when the stream sent to OpenDesigner2 is still needed.
  bool DesignerFormClosed(RWStream& AReportData) override;
  bool OpenQueryBuilder2(const RWStream& AQueryData, bool ADescriptionView) override;
  // Goes to the designer's own query builder and is unrelated to the engine's poll of the same
  // name, although both share one helper.
  bool QueryBuilderFormClosed(RWStream& AQueryData) override;
};

}  // namespace qx
