// Every operation of the engine, preview and designer proxies against the stand-in: the
// call name, the parameters in their order with their Variant types (as the stand-in
// logged them), and what the proxy makes of the canned answer. The expectations are the
// documented tables, written out here by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "classlib/stream/dual_stream.h"
#include "reportwriter/rw_app_proxies.h"
#include "support/reportwriter/rw_test_fixture.h"
#include "transport/transport_exceptions.h"

namespace qx::test {
namespace {

const bool kRWProxyEnv = InstallRWStandinEnvironment();

using zb::Variant;

// Variant type codes as the stand-in logs them.
constexpr int kText = zb::varString, kFlag = zb::varBoolean, kByte = zb::varByte,
              kInt = zb::varInteger, kStream = zb::varUnknown;

using Params = std::vector<std::pair<std::string, int>>;

// A record travels as one parameter per field: Fields("ABounds", kFormBounds) gives ABounds.Left,
// ABounds.Top, ABounds.Width and ABounds.Height, each with its own type.
Params Fields(const std::string& argument, const Params& fields) {
  Params out;
  for (const auto& [name, type] : fields) out.emplace_back(argument + "." + name, type);
  return out;
}
// Strings parameter lists together in call order, for calls that mix plain arguments and records.
// RWAtoPDF, for example, expects one stream followed by the eight fields of kPDFFileInfo.
Params Join(std::initializer_list<Params> parts) {
  Params out;
  for (const Params& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The order of the rows matters as much as names and types, because Check compares whole lists.
// This holds for all the tables below.
const Params kPrintJobInfo = {{"PrintJobName", kText},
                              {"PrinterName", kText},
                              {"TrayName", kText},
                              {"OutBinNbr", kInt},
                              {"DuplexingMode", kByte},
                              {"PrinterVerticalOffset", kInt},
                              {"PrinterHorizontalOffset", kInt},
                              {"FirstPage", kInt},
                              {"LastPage", kInt},
                              {"Layers", kText},
                              {"Copies", kInt}};
const Params kReportResultInfo = {{"Name", kText},
                                  {"FormatType", kByte},
                                  {"SecuredMode", kFlag},
                                  {"PreviewPwd", kText},
                                  {"PrintPwd", kText}};
const Params kPDFFileInfo = {{"Author", kText},        {"Creator", kText},
                             {"Subject", kText},       {"Title", kText},
                             {"Compression", kFlag},   {"ProtectionOptions", kInt},
                             {"OwnerPassword", kText}, {"UserPassword", kText}};
const Params kRWAFileInfo = {
    {"PreviewPassword", kText}, {"PrintPassword", kText}, {"Compression", kFlag}};
const Params kRunSettings = {{"ReturnParamsBack", kFlag},
                             {"Duplexing", kFlag},
                             {"ShowInputForm", kFlag},
                             {"Suspended", kFlag}};
const Params kFormBounds = {{"Left", kInt}, {"Top", kInt}, {"Width", kInt}, {"Height", kInt}};
// Shared by the query builder calls of the engine, the designer and the process controller, which
// take the same two arguments.
const Params kQueryBuilder = {{"AQueryData", kStream}, {"ADescriptionView", kFlag}};
const Params kDesigner = {
    {"AReportData", kStream}, {"AReportName", kText}, {"ADefaultReportType", kInt}};

// Rewound after filling, so that a reader starting at the current position gets all the bytes.
RWStream ProxyBytes(const std::string& bytes) {
  Ref<zb::TMemStream> s = zb::TMemStream::Create();
  s->SetAsString(bytes);
  s->SetPosition(0);
  return s;
}
std::string BytesOf(const RWStream& s) { return s ? std::string(s->GetAsString()) : "<none>"; }

// The three proxies under test, handed to each case so that a case without captures can still
// reach them.
struct Proxies {
  Ref<IrwEngineApp> engine;
  Ref<IrwPreviewApp> preview;
  Ref<IrwDesignerApp> designer;
};

struct ProxyCase {
  const char* call;  // the call it must send; nullptr: none
  Params params;
  std::function<void(Proxies&)> run;  // calls the operation and checks its result
};

// Gives each test a pool with one proxy per kind of program and compares what the proxies sent
// with a table of cases. Check covers call names, parameter names and types; LoggedValue is for
// the few values worth checking as well.
class RWAppProxies : public RWStandinFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kRWProxyEnv);
    RWStandinFixture::SetUp();
    pool = MakePool();
    p.engine = zb::As<IrwEngineApp>(pool->Acquire(kRWEngine));
    p.preview = zb::As<IrwPreviewApp>(pool->Acquire(kRWPreview));
    p.designer = zb::As<IrwDesignerApp>(pool->Acquire(kRWDesigner));
  }
  void TearDown() override {
    // The proxies are released before the pool they came from, and both before the base fixture is
    // torn down.
    p = {};
    pool = nullptr;
    RWStandinFixture::TearDown();
  }
  // Runs the cases in order, then compares the stand-ins' log with them, call by call.
  void Check(const std::vector<ProxyCase>& cases) {
    // Calls logged earlier are skipped by count, so a test may open a report before it calls
    // Check.
    size_t before = RWCalls().size();
    for (const ProxyCase& c : cases) {
      SCOPED_TRACE(c.call ? c.call : "(no call)");
      // The cases run as one session: later ones rely on what earlier ones left behind, so their
      // order cannot be changed freely.
      c.run(p);
    }
    std::vector<RWLoggedCall> calls = RWCalls();
    calls.erase(calls.begin(), calls.begin() + ptrdiff_t(before));
    size_t i = 0;
    for (const ProxyCase& c : cases) {
      // A case without a call takes no log entry. If its operation sent one after all, the entry
      // would be held against the next case or be left over at the end.
      if (!c.call) continue;
      SCOPED_TRACE(c.call);
      // Ends Check only, not the calling test, whose remaining expectations still run.
      ASSERT_LT(i, calls.size());
      const RWLoggedCall& got = calls[i++];
      EXPECT_EQ(got.method, c.call);
      Params sent;
      // Values are dropped on purpose: they may be masked or depend on the run, while names and
      // types are fixed.
      for (const RWLoggedParam& param : got.params) sent.emplace_back(param.name, param.type);
      EXPECT_EQ(sent, c.params);
    }
    // Catches surplus calls at the end of the log, which the loop above never reaches.
    EXPECT_EQ(i, calls.size()) << "calls that no operation should have sent";
  }
  // The logged report-writer calls (the transport's own left out).
  std::vector<RWLoggedCall> RWCalls() {
    std::vector<RWLoggedCall> out;
    // With a start position of 0, rfind matches only at the front, so this is a plain prefix test.
    for (RWLoggedCall& c : Log())
      if (c.method.rfind("rw", 0) == 0) out.push_back(std::move(c));
    return out;
  }
  // Looks at the latest call of that name. A missing call or parameter yields a marker text, so
  // the expectation fails with a readable message instead of an access past the end.
  std::string LoggedValue(const std::string& call, const std::string& param) {
    std::vector<RWLoggedCall> calls = CallsOf(call);
    if (calls.empty()) return "<no call>";
    for (const RWLoggedParam& p : calls.back().params)
      if (p.name == param) return p.value;
    return "<no parameter>";
  }

  Ref<TTestRWPool> pool;
  Proxies p;
};

// Walks the engine proxy through a whole session, from no open report to the closing of the query
// builder.
TEST_F(RWAppProxies, EngineOperations) {
  // A "result" line names the call, the result or output it fills, a type and a value; a dotted
  // name such as Result.PageInfo fills one field of a record. The "closed-after" line sets how
  // many polls report the form as still open.
  Script({"result rwEngine.RunActiveReport Result.Data stream RWA1",
          "result rwEngine.RunActiveReport Result.FormatType byte 2",
          "result rwEngine.RunActiveReport Result.PageInfo int 7",
          "result rwEngine.RunReport Result text done",
          "result rwEngine.RunReport AReportResult stream R",
          "result rwEngine.RWAtoPDF Result stream %PDF",
          "result rwEngine.CallAppAdapterFunction Result int 5",
          "result rwEngine.GetClassInfo Result.ClassName text TReport",
          "result rwEngine.GetClassInfo Result.DisplayName text Report",
          "result rwEngine.ClassInheritsFrom Result bool true",
          "result rwEngine.ChangeRWAInfo Result stream RWA2",
          "result rwEngine.OpenQueryBuilder Result bool true",
          "result rwEngine.RunQuery Result text rows", "result rwEngine.QueryInfo Result text 1.0",
          "result rwEngine.OpenQueryBuilder2 Result bool true",
          "result rwEngine.IsQueryBuilderFormClosed AQueryData stream Q",
          "closed-after rwEngine.IsQueryBuilderFormClosed 1"});
  TrwPDFFileInfo pdf;
  // Both passwords contain "secret", the word the end of this test looks for in the log.
  pdf.OwnerPassword = "owner-secret";
  pdf.UserPassword = "user-secret";
  pdf.Compression = true;
  TrwRWAFileInfo rwa;
  rwa.PreviewPassword = "pv";
  // The order carries meaning: there is no structure before the first open, there is one after it,
  // and none again after the close.
  std::vector<ProxyCase> cases = {
      {nullptr, {}, [](Proxies& p) { EXPECT_EQ(p.engine->GetReportStructure(), nullptr); }},
      {"rwEngine.OpenReportFromStream",
       {{"AStream", kStream}},
       [](Proxies& p) {
         p.engine->OpenReportFromStream(ProxyBytes("REPORT"));
         // The structure appears as a result of the open; fetching it sends no call of its own.
         EXPECT_NE(p.engine->GetReportStructure(), nullptr);
       }},
      {"rwEngine.OpenReportFromClass",
       {{"AClassName", kText}},
       [](Proxies& p) { p.engine->OpenReportFromClass("TPayrollRegister"); }},
      {"rwEngine.CloseActiveReport",
       {},
       [](Proxies& p) {
         p.engine->CloseActiveReport();
         EXPECT_EQ(p.engine->GetReportStructure(), nullptr);
       }},
      {"rwEngine.RunActiveReport", Fields("ARunSettings", kRunSettings),
       [](Proxies& p) {
         // Only one of the four settings is set, yet all four must be sent, the others with their
         // defaults.
         TrwRunSettings settings;
         settings.ReturnParamsBack = true;
         rwConnectionInt::TrwReportResult r = p.engine->RunActiveReport(settings);
         EXPECT_EQ(BytesOf(r.Data), "RWA1");
         EXPECT_EQ(r.FormatType, 2);
         EXPECT_EQ(r.PageInfo.AsInteger(), 7);
         // No answer was scripted for this field, so it must arrive as Null rather than fail the
         // call.
         EXPECT_TRUE(r.MiscInfo.IsNull());
       }},
      {"rwEngine.RunReport",
       {{"AReportData", kStream}},
       [](Proxies& p) {
         RWStream result;
         // Two results come back: the function's value and the report stream through the second
         // argument. The stream is output only, so it is absent from the expected parameters.
         EXPECT_EQ(p.engine->RunReport(ProxyBytes("R1"), result).AsString(), "done");
         EXPECT_EQ(BytesOf(result), "R");
       }},
      {nullptr, {}, [](Proxies& p) { EXPECT_NE(p.engine->GetProcessController(), nullptr); }},
      {"rwEngine.InitializeAppAdapter",
       {{"AModuleName", kText}, {"AAppCustomData", kInt}},
       [](Proxies& p) { p.engine->InitializeAppAdapter("/opt/adapter.so", Variant(int32_t(3))); }},
      {"rwEngine.RWAtoPDF", Join({{{"ARWAData", kStream}}, Fields("APDFInfo", kPDFFileInfo)}),
       [&](Proxies& p) { EXPECT_EQ(BytesOf(p.engine->RWAtoPDF(ProxyBytes("RWA"), pdf)), "%PDF"); }},
      {"rwEngine.CallAppAdapterFunction",
       {{"AFunctionName", kText}, {"AParams", kText}},
       [](Proxies& p) {
         EXPECT_EQ(p.engine->CallAppAdapterFunction("StartSession", Variant("x")).AsInteger(), 5);
       }},
      {"rwEngine.GetClassInfo",
       {{"AClassName", kText}},
       [](Proxies& p) {
         TrwClassInfo info = p.engine->GetClassInfo("TReport");
         EXPECT_EQ(info.ClassName, "TReport");
         // A text field without a scripted answer comes back empty.
         EXPECT_EQ(info.AncestorClassName, "");
         EXPECT_EQ(info.DisplayName, "Report");
       }},
      {"rwEngine.ClassInheritsFrom",
       {{"AClassName", kText}, {"AAncestorClassName", kText}},
       [](Proxies& p) { EXPECT_TRUE(p.engine->ClassInheritsFrom("TA", "TB")); }},
      {"rwEngine.ChangeRWAInfo",
       Join({{{"ARWAData", kStream}, {"ACurrentPassword", kText}},
             Fields("ANewInfo", kRWAFileInfo)}),
       [&](Proxies& p) {
         EXPECT_EQ(BytesOf(p.engine->ChangeRWAInfo(ProxyBytes("RWA"), "old", rwa)), "RWA2");
       }},
      {"rwEngine.SetExternalModuleData",
       {{"AModuleName", kText}, {"AData", kStream}},
       [](Proxies& p) { p.engine->SetExternalModuleData("M", nullptr); }},
      {"rwEngine.OpenQueryBuilder", kQueryBuilder,
       [](Proxies& p) { EXPECT_TRUE(p.engine->OpenQueryBuilder(nullptr, true)); }},
      {"rwEngine.GetMainWindowHandle",
       {},
       [](Proxies& p) { EXPECT_GT(p.engine->GetMainWindowHandle(), 0); }},
      {"rwEngine.RunQuery",
       {{"AQueryData", kStream}, {"AParams", zb::varNull}},
       [](Proxies& p) {
         // The logged type of AParams follows the Variant passed in: Null gives varNull here,
         // where the designer's RunQuery passes an integer and expects kInt.
         EXPECT_EQ(p.engine->RunQuery(ProxyBytes("Q"), Variant::Null()).AsString(), "rows");
       }},
      {"rwEngine.QueryInfo",
       {{"AItemName", kText}},
       [](Proxies& p) { EXPECT_EQ(p.engine->QueryInfo("Version"), "1.0"); }},
      {"rwEngine.OpenQueryBuilder2", kQueryBuilder,
       [](Proxies& p) { EXPECT_TRUE(p.engine->OpenQueryBuilder2(ProxyBytes("Q"), false)); }},
      {"rwEngine.IsQueryBuilderFormClosed",
       {},
       [](Proxies& p) {
         RWStream query;
         // The first of two polls: with closed-after 1 the form still counts as open, but the
         // query is delivered already. The call on the wire is named IsQueryBuilderFormClosed,
         // unlike the method.
         EXPECT_FALSE(p.engine->QueryBuilderFormClosed(query));
         EXPECT_EQ(BytesOf(query), "Q");
       }},
      {"rwEngine.IsQueryBuilderFormClosed",
       {},
       [](Proxies& p) {
         RWStream query;
         // The second poll exceeds the scripted count of one, so the form is now closed.
         EXPECT_TRUE(p.engine->QueryBuilderFormClosed(query));
       }},
  };
  Check(cases);
  // Absent streams travel as empty interface values; secrets are not logged.
  EXPECT_EQ(LoggedValue("rwEngine.SetExternalModuleData", "AData"), "nil");
  // The same operation accepts an absent stream here and a real one in the OpenQueryBuilder2 case;
  // the logged type is kStream both times.
  EXPECT_EQ(LoggedValue("rwEngine.OpenQueryBuilder", "AQueryData"), "nil");
  // Streams are logged as hexadecimal bytes: 52 45 50 4F 52 54 is "REPORT".
  EXPECT_EQ(LoggedValue("rwEngine.OpenReportFromStream", "AStream"), "stream:5245504F5254");
  EXPECT_EQ(LoggedValue("rwEngine.RunActiveReport", "ARunSettings.ReturnParamsBack"), "true");
  // Never set by the test, so this is the default of the settings record.
  EXPECT_EQ(LoggedValue("rwEngine.RunActiveReport", "ARunSettings.Suspended"), "false");
  // Masking replaces only the value; name and type stay in the log, which is why Check can still
  // compare them.
  EXPECT_EQ(LoggedValue("rwEngine.RWAtoPDF", "APDFInfo.OwnerPassword"), "***");
  EXPECT_EQ(LoggedValue("rwEngine.RWAtoPDF", "APDFInfo.Compression"), "true");
  EXPECT_EQ(LoggedValue("rwEngine.ChangeRWAInfo", "ACurrentPassword"), "***");
  std::string log;
  // Goes through the whole log, the transport's own calls included, and the line breaks keep two
  // neighbouring values from forming a match together.
  for (const RWLoggedCall& c : Log())
    for (const RWLoggedParam& param : c.params) log += param.value + "\n";
  EXPECT_EQ(log.find("secret"), std::string::npos);
}

// Covers the objects reached through the engine: the report structure, its parameters and input
// form, and the process controller.
TEST_F(RWAppProxies, ReportStructureParametersInputFormAndController) {
  // The call names are not uniform: GetCount carries the RepParams prefix, while ParamByName,
  // IndexOf and GetItems follow rwEngine directly. The proxy has to send them exactly so.
  Script({"result rwEngine.RepStruct.GetData Result stream DATA",
          "result rwEngine.RepStruct.GetStructureInfo Result.ReportClassName text TReg",
          "result rwEngine.RepParams.GetCount Result int 3",
          "result rwEngine.ParamByName Result.Name text Year",
          "result rwEngine.ParamByName Result.Value int 2026",
          "result rwEngine.ParamByName Result.RunTimeParam bool true",
          "result rwEngine.ParamByName Result.ParamType byte 4",
          "result rwEngine.IndexOf Result int 2",
          "result rwEngine.GetItems Result.Name text Quarter",
          "result rwEngine.ParamsToStream Result stream P",
          "result rwEngine.RepInFrm.Show Result bool true",
          "result rwEngine.ProcCtrl.GetVMRegister Result.CSIP int 99",
          "result rwEngine.ProcCtrl.GetState Result.VMState int 1",
          "result rwEngine.ProcCtrl.GetState Result.ExceptionText text halted",
          "result rwEngine.ProcCtrl.CalcExpression Result.ResultType int 3",
          "result rwEngine.ProcCtrl.CalcExpression Result.Result text 42",
          "result rwEngine.ProcCtrl.GetVMCallStack Result text main"});
  // The structure exists only after an open. This call precedes Check, so it needs no row in the
  // table.
  p.engine->OpenReportFromClass("TReg");
  Ref<IrwReportStructure> s = p.engine->GetReportStructure();
  ASSERT_NE(s, nullptr);
  Ref<IrwProcessController> vm = p.engine->GetProcessController();
  std::vector<ProxyCase> cases = {
      {nullptr,
       {},
       [&](Proxies&) {
         // Parameters and input form are further interfaces of the structure itself, so both ways
         // of asking must give the same pointer and send nothing.
         EXPECT_EQ(s->GetParameters().get(), zb::Supports<IrwReportParameters>(s).get());
         EXPECT_EQ(s->GetInputForm().get(), zb::Supports<IrwReportInputForm>(s).get());
       }},
      {"rwEngine.RepStruct.GetData",
       {},
       [&](Proxies&) { EXPECT_EQ(BytesOf(s->GetData()), "DATA"); }},
      {"rwEngine.RepStruct.GetStructureInfo",
       {},
       [&](Proxies&) { EXPECT_EQ(s->GetStructureInfo().ReportClassName, "TReg"); }},
      {"rwEngine.RepStruct.Compile", {}, [&](Proxies&) { s->Compile(); }},
      {"rwEngine.RepStruct.PrepareForRunning", {}, [&](Proxies&) { s->PrepareForRunning(); }},
      {"rwEngine.RepParams.GetCount",
       {},
       [&](Proxies&) { EXPECT_EQ(s->GetParameters()->GetCount(), 3); }},
      {"rwEngine.ParamByName",
       {{"AParamName", kText}},
       [&](Proxies&) {
         // Each field of the record has its own scripted line, so a mix-up between fields would
         // show.
         TrwParamInfo info = s->GetParameters()->ParamByName("Year");
         EXPECT_EQ(info.Name, "Year");
         EXPECT_EQ(info.Value.AsInteger(), 2026);
         EXPECT_TRUE(info.RunTimeParam);
         EXPECT_EQ(info.ParamType, 4);
       }},
      {"rwEngine.IndexOf",
       {{"AParamName", kText}},
       [&](Proxies&) { EXPECT_EQ(s->GetParameters()->IndexOf("Year"), 2); }},
      {"rwEngine.GetItems",
       {{"AIndex", kInt}},
       [&](Proxies&) { EXPECT_EQ(s->GetParameters()->GetItems(1).Name, "Quarter"); }},
      {"rwEngine.SetParamValue",
       {{"AParamName", kText}, {"AValue", kText}},
       [&](Proxies&) { s->GetParameters()->SetParamValue("Client", Variant("ACME")); }},
      {"rwEngine.GetParamValue",
       {{"AParamName", kText}},
       [&](Proxies&) {
         EXPECT_EQ(s->GetParameters()->GetParamValue("Client").AsString(), "ACME");
       }},
      {"rwEngine.ParamsFromStream",
       {{"AParams", kStream}},
       [&](Proxies&) { s->GetParameters()->ParamsFromStream(ProxyBytes("P0")); }},
      {"rwEngine.ParamsToStream",
       {},
       [&](Proxies&) { EXPECT_EQ(BytesOf(s->GetParameters()->ParamsToStream()), "P"); }},
      {"rwEngine.RepInFrm.CloseOK", {}, [&](Proxies&) { s->GetInputForm()->CloseOK(); }},
      {"rwEngine.RepInFrm.CloseCancel", {}, [&](Proxies&) { s->GetInputForm()->CloseCancel(); }},
      {"rwEngine.RepInFrm.Show",
       {{"AParentWndHandle", kInt}, {"ASetupMode", kFlag}},
       [&](Proxies&) { EXPECT_TRUE(s->GetInputForm()->Show(77, false)); }},
      {"rwEngine.RepInFrm.SetFormBounds", Fields("ABounds", kFormBounds),
       [&](Proxies&) {
         s->GetInputForm()->SetFormBounds({10, 20, 300, 400});
       }},
      {"rwEngine.RepInFrm.GetFormBounds",
       {},
       [&](Proxies&) {
         // Returns the bounds set by the previous case, which shows that all four numbers arrived
         // in their proper fields.
         TrwFormBounds b = s->GetInputForm()->GetFormBounds();
         EXPECT_EQ(std::vector<int32_t>({b.Left, b.Top, b.Width, b.Height}),
                   std::vector<int32_t>({10, 20, 300, 400}));
       }},
      {"rwEngine.ProcCtrl.Run", {{"ARunAction", kByte}}, [&](Proxies&) { vm->Run(2); }},
      {"rwEngine.ProcCtrl.Pause", {}, [&](Proxies&) { vm->Pause(); }},
      {"rwEngine.ProcCtrl.Stop", {}, [&](Proxies&) { vm->Stop(); }},
      {"rwEngine.ProcCtrl.GetVMRegister",
       {},
       [&](Proxies&) {
         TrwVMRegisters r = vm->GetVMRegister();
         EXPECT_EQ(r.CSIP.AsInteger(), 99);
         // Only CSIP was scripted; a register without an answer stays Null.
         EXPECT_TRUE(r.RegA.IsNull());
       }},
      {"rwEngine.ProcCtrl.GetState",
       {},
       [&](Proxies&) {
         TrwVMState st = vm->GetState();
         EXPECT_EQ(st.VMState, 1);
         EXPECT_EQ(st.ExceptionText, "halted");
       }},
      {"rwEngine.ProcCtrl.CalcExpression",
       {{"AExpression", kText}, {"ADebugSymbolInfo", kText}},
       [&](Proxies&) {
         TrwCalcResult r = vm->CalcExpression("6*7", "");
         EXPECT_EQ(r.ResultType, 3);
         EXPECT_EQ(r.Result.AsString(), "42");
       }},
      {"rwEngine.ProcCtrl.GetVMCallStack",
       {},
       [&](Proxies&) { EXPECT_EQ(vm->GetVMCallStack().AsString(), "main"); }},
      {"rwEngine.ProcCtrl.SetBreakpoints",
       {{"ABreakpoints", kInt}},
       [&](Proxies&) { vm->SetBreakpoints(Variant(int32_t(12))); }},
      {"rwEngine.ProcCtrl.OpenQueryBuilder", kQueryBuilder,
       [&](Proxies&) { vm->OpenQueryBuilder(nullptr, false); }},
  };
  Check(cases);
  // Check compares types only, so the index and the run action are looked at here to see that the
  // numbers got through.
  EXPECT_EQ(LoggedValue("rwEngine.GetItems", "AIndex"), "1");
  EXPECT_EQ(LoggedValue("rwEngine.ProcCtrl.Run", "ARunAction"), "2");
}

// Pins down when the proxy replaces its structure: after a successful open only, but on a close
// before the answer is known.
TEST_F(RWAppProxies, AFailedOpenKeepsTheStructureAndCloseDropsItFirst) {
  p.engine->OpenReportFromStream(ProxyBytes("R1"));
  Ref<IrwReportStructure> first = p.engine->GetReportStructure();
  ASSERT_NE(first, nullptr);
  // An "error" line names the call, the exception class and the message; the proxy must raise that
  // same class at the caller.
  Script({"error rwEngine.OpenReportFromClass EqxProtocol Class TMissing is not found"});
  EXPECT_THROW(p.engine->OpenReportFromClass("TMissing"), EqxProtocol);
  // The failed open must leave the very same object in place, not an equal new one.
  EXPECT_EQ(p.engine->GetReportStructure(), first);
  // A successful open brings a new structure.
  Script({});
  p.engine->OpenReportFromClass("TOther");
  // The test still holds the first structure, so its address cannot be reused and the comparison
  // is reliable.
  EXPECT_NE(p.engine->GetReportStructure(), first);
  // Close drops the structure before the engine answers, even when it answers with an error.
  Script({"error rwEngine.CloseActiveReport EqxProtocol busy"});
  EXPECT_THROW(p.engine->CloseActiveReport(), EqxProtocol);
  EXPECT_EQ(p.engine->GetReportStructure(), nullptr);
}

TEST_F(RWAppProxies, PreviewOperations) {
  Script({"result rwPreview.QueryInfo Result text Preview 1"});
  TrwPrintJobInfo job;
  job.PrintJobName = "Payroll";
  job.PrinterName = "Checks";
  job.TrayName = "Tray 2";
  job.DuplexingMode = 1;
  job.Copies = 2;
  // FirstPage, Layers and the offsets are left at their defaults; they are expected among the
  // parameters all the same.
  job.LastPage = 9;
  TrwReportResultInfo info;
  info.Name = "Register";
  info.FormatType = 1;
  info.SecuredMode = true;
  info.PreviewPwd = "pp-secret";
  info.PrintPwd = "pr-secret";
  std::vector<ProxyCase> cases = {
      {"rwPreview.QueryInfo",
       {{"AItemName", kText}},
       [](Proxies& p) { EXPECT_EQ(p.preview->QueryInfo("Version"), "Preview 1"); }},
      {"rwPreview.Preview",
       {{"AReportResult", kStream}, {"AParentWindow", kInt}},
       [](Proxies& p) { p.preview->Preview(ProxyBytes("A"), 5); }},
      {"rwPreview.Print",
       Join({{{"AReportResult", kStream}}, Fields("APrintJobInfo", kPrintJobInfo)}),
       [&](Proxies& p) { p.preview->Print(ProxyBytes("SINGLE"), job); }},
      {"rwPreview.ClearGroup", {}, [](Proxies& p) { p.preview->ClearGroup(); }},
      {"rwPreview.AddToGroup",
       Join({{{"AReportResult", kStream}},
             Fields("AReportResultInfo", kReportResultInfo),
             Fields("APrintJobInfo", kPrintJobInfo)}),
       [&](Proxies& p) { p.preview->AddToGroup(ProxyBytes("FIRST"), info, job); }},
      {"rwPreview.AddToGroup",
       Join({{{"AReportResult", kStream}},
             Fields("AReportResultInfo", kReportResultInfo),
             Fields("APrintJobInfo", kPrintJobInfo)}),
       [&](Proxies& p) { p.preview->AddToGroup(ProxyBytes("SECOND"), info, job); }},
      {"rwPreview.ReportsInGroup",
       {},
       [](Proxies& p) { EXPECT_EQ(p.preview->ReportsInGroup(), 2); }},
      {"rwPreview.PreviewGroup",
       {{"AParentWindow", kInt}},
       [](Proxies& p) { p.preview->PreviewGroup(0); }},
      {"rwPreview.PrintGroup", Fields("APrintJobInfo", kPrintJobInfo),
       [&](Proxies& p) { p.preview->PrintGroup(job); }},
      {"rwPreview.MergeGroup",
       {},
       [](Proxies& p) {
         // Merging must keep both results separate and in the order they were added, even though a
         // print of the group came before it.
         std::vector<std::string> parts;
         ASSERT_TRUE(ParseRWMergeContainer(BytesOf(p.preview->MergeGroup()), parts));
         EXPECT_EQ(parts, (std::vector<std::string>{"FIRST", "SECOND"}));
       }},
      {"rwPreview.SetFormBounds", Fields("ABounds", kFormBounds),
       [](Proxies& p) {
         p.preview->SetFormBounds({1, 2, 3, 4});
       }},
      {"rwPreview.GetFormBounds",
       {},
       [](Proxies& p) { EXPECT_EQ(p.preview->GetFormBounds().Height, 4); }},
  };
  Check(cases);
  // One stream, five fields of the result info and eleven of the print job make 17 parameters.
  ASSERT_EQ(CallsOf("rwPreview.AddToGroup")[0].params.size(), 17u);
  EXPECT_EQ(LoggedValue("rwPreview.AddToGroup", "AReportResultInfo.PreviewPwd"), "***");
  EXPECT_EQ(LoggedValue("rwPreview.AddToGroup", "APrintJobInfo.DuplexingMode"), "1");

  // The stand-in's spool: one ticket per print job, the group's results in add order.
  std::vector<std::string> tickets;
  for (const auto& e : std::filesystem::directory_iterator(SpoolFolder()))
    tickets.push_back(e.path());
  // A directory is listed in no particular order. Sorting by name puts the ticket of Print before
  // that of PrintGroup, which the next lines depend on.
  std::sort(tickets.begin(), tickets.end());
  // Only Print and PrintGroup leave a ticket; previewing and merging must not.
  ASSERT_EQ(tickets.size(), 2u);
  auto single = ReadRWTicket(tickets[0]);
  auto group = ReadRWTicket(tickets[1]);
  // Returns the first value stored under the key, or a marker. The marker is built as a
  // std::string because both returns of the lambda must have the same type.
  auto value = [](const std::vector<std::pair<std::string, std::string>>& t, const std::string& k) {
    for (const auto& [key, v] : t)
      if (key == k) return v;
    return std::string("<missing>");
  };
  EXPECT_EQ(value(single, "Call"), "Print");
  EXPECT_EQ(value(single, "PrinterName"), "Checks");
  EXPECT_EQ(value(single, "Copies"), "2");
  // The bytes of "SINGLE" in hexadecimal: 53 49 4E 47 4C 45.
  EXPECT_EQ(value(single, "Data"), "53494E474C45");
  EXPECT_EQ(value(group, "Call"), "PrintGroup");
  // Results in a group ticket are numbered from 1, and 46 49 52 53 54 is "FIRST", the one added
  // first.
  EXPECT_EQ(value(group, "Result1.Data"), "4649525354");
  EXPECT_EQ(value(group, "Result2.Name"), "Register");
  // Passwords are masked in the spool as they are in the log.
  EXPECT_EQ(value(group, "Result2.PrintPwd"), "***");
}

// Runs the designer's operations, some of them shared with the engine by method name but sent
// under the rwDesigner prefix.
TEST_F(RWAppProxies, DesignerOperations) {
  // With closed-after 2 the designer form reports open for two polls and closed on the third.
  Script({"result rwDesigner.OpenDesigner Result bool true",
          "result rwDesigner.CallAppAdapterFunction Result int 8",
          "result rwDesigner.RunQuery Result text rows",
          "result rwDesigner.QueryInfo Result int 11",
          "result rwDesigner.IsDesignerFormClosed AReportData stream NEW",
          "closed-after rwDesigner.IsDesignerFormClosed 2",
          "result rwDesigner.OpenQueryBuilder2 Result bool true"});
  // OpenQueryBuilder and OpenDesigner2 have no scripted answer, so the table expects false from
  // them, while their counterparts are scripted to return true.
  std::vector<ProxyCase> cases = {
      {"rwDesigner.OpenDesigner", kDesigner,
       [](Proxies& p) { EXPECT_TRUE(p.designer->OpenDesigner(nullptr, "New report", 1)); }},
      {"rwDesigner.OpenQueryBuilder", kQueryBuilder,
       [](Proxies& p) { EXPECT_FALSE(p.designer->OpenQueryBuilder(ProxyBytes("Q"), true)); }},
      {"rwDesigner.InitializeAppAdapter",
       {{"AModuleName", kText}, {"AAppCustomData", kText}},
       [](Proxies& p) { p.designer->InitializeAppAdapter("m", Variant("c")); }},
      {"rwDesigner.CallAppAdapterFunction",
       {{"AFunctionName", kText}, {"AParams", zb::varEmpty}},
       [](Proxies& p) {
         // A default-constructed Variant is logged as varEmpty, which is distinct from the varNull
         // of an explicit Null.
         EXPECT_EQ(p.designer->CallAppAdapterFunction("f", Variant()).AsInteger(), 8);
       }},
      {"rwDesigner.RunQuery",
       {{"AQueryData", kStream}, {"AParams", kInt}},
       [](Proxies& p) {
         EXPECT_EQ(p.designer->RunQuery(ProxyBytes("Q"), Variant(int32_t(1))).AsString(), "rows");
       }},
      {"rwDesigner.QueryInfo",
       {{"AItemName", kText}},
       [](Proxies& p) { EXPECT_EQ(p.designer->QueryInfo("v").AsInteger(), 11); }},
      {"rwDesigner.OpenDesigner2", kDesigner,
       [](Proxies& p) { EXPECT_FALSE(p.designer->OpenDesigner2(ProxyBytes("R"), "R", 2)); }},
      {"rwDesigner.IsDesignerFormClosed",
       {},
       [](Proxies& p) {
         RWStream report;
         // First poll of three; each sends a call of its own, so each has its own row.
         EXPECT_FALSE(p.designer->DesignerFormClosed(report));
       }},
      {"rwDesigner.IsDesignerFormClosed",
       {},
       [](Proxies& p) {
         RWStream report;
         EXPECT_FALSE(p.designer->DesignerFormClosed(report));
       }},
      {"rwDesigner.IsDesignerFormClosed",
       {},
       [](Proxies& p) {
         RWStream report;
         EXPECT_TRUE(p.designer->DesignerFormClosed(report));
         // The edited report is checked once the form is closed, the moment a caller would take it
         // over.
         EXPECT_EQ(BytesOf(report), "NEW");
       }},
      {"rwDesigner.OpenQueryBuilder2", kQueryBuilder,
       [](Proxies& p) { EXPECT_TRUE(p.designer->OpenQueryBuilder2(nullptr, false)); }},
      {"rwDesigner.IsQueryBuilderFormClosed",
       {},
       [](Proxies& p) {
         RWStream query;
         EXPECT_FALSE(p.designer->QueryBuilderFormClosed(query));
         EXPECT_EQ(BytesOf(query), "");
       }},
  };
  Check(cases);
  EXPECT_EQ(LoggedValue("rwDesigner.OpenDesigner", "AReportData"), "nil");
}

TEST_F(RWAppProxies, ACallToTheWrongKindOfProgramIsAnError) {
  // The preview does not answer the engine's calls: the stand-in checks what it is.
  Ref<TrwProxy> preview(dynamic_cast<TrwProxy*>(p.preview.get()));
  // The request below is built by name on the common proxy class, going beneath the typed
  // interface, so that an engine call can be sent to the preview.
  ASSERT_NE(preview, nullptr);
  // The refusal must reach the caller as an exception, not as an empty result; any class derived
  // from zb::Exception will do.
  EXPECT_THROW(preview->SendRequest(preview->NewRequest("rwEngine.GetMainWindowHandle")),
               zb::Exception);
}

}  // namespace
}  // namespace qx::test
