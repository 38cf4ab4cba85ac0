// The report-writer client facade against the stand-in programs: what each operation sends
// (read back from the stand-ins' call log), what it makes of the canned answers, the
// session parameters, and the designer and query-builder waits through a recording
// application host.

#include "reportwriter/rw_facade.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "classlib/base/defer.h"
#include "classlib/runtime/application_host.h"
#include "classlib/stream/dual_stream.h"
#include "data/utils/event_log.h"
#include "framework/accounts/user_account.h"
#include "platform/process.h"
#include "support/client/fake_client.h"
#include "support/reportwriter/rw_test_fixture.h"

namespace qx::test {
namespace {

const bool kRWFacadeEnv = InstallRWStandinEnvironment();

using zb::Variant;

RWStream FacadeBytes(const std::string& bytes) {
  Ref<zb::TMemStream> s = zb::TMemStream::Create();
  s->SetAsString(bytes);
  s->SetPosition(0);
  return s;
}

// Serializes the parameters just as a report call would carry them, for use as a scripted answer
// or as the expected content of a logged stream.
std::string ParamsBytes(TrwReportParams& params) {
  Ref<zb::TMemStream> s = zb::TMemStream::Create();
  params.WriteToStream(s->RealStream());
  return s->GetAsString();
}

// An application host that writes down what the waits ask of it.
class RecordingHost : public zb::TInterfacedObject, public virtual zb::IzbApplicationHost {
  ZB_INTERFACES(zb::TInterfacedObject, zb::IzbApplicationHost)
 public:
  std::vector<std::string> calls;
  void SetMainFormEnabled(bool on) override { calls.push_back(on ? "enable" : "disable"); }
  void ProcessMessages() override { calls.push_back("pump"); }
  // Answers without recording, so that asking for the active state does not disturb the expected
  // call lists.
  bool IsActive() override { return true; }
  void SendMainFormToBack() override { calls.push_back("back"); }
  void BringToFront() override { calls.push_back("front"); }
};

class RwFacadeHost : public IrwHostWindow {
 public:
  TrwRect ClientRect() override { return {0, 0, 500, 300}; }
  // An arbitrary recognizable handle: it must turn up in the log as the parent window of the input
  // form.
  int32_t WindowHandle() override { return 4711; }
};

// The client connection's fake with a host, a port and settings of its own.
class FakeRwTCPClient : public TFakeTCPClient {
 public:
  AnsiString GetHost() override { return "broker.example"; }
  AnsiString GetPort() override { return "9500"; }
  // Differs from the 0 that the server case expects, so the log shows which side the setting came
  // from.
  uint8_t GetCompressionLevel() override { return 2; }
};

class FakeRwTCPServer : public zb::TInterfacedObject, public virtual IqxTCPServer {
  ZB_INTERFACES(zb::TInterfacedObject, IqxTCPServer)
 public:
  void SetActive(bool) override {}
  AnsiString GetPort() override { return "9501"; }
};

// The nice value of every thread of the process (field 19 of each thread's stat line).
std::vector<std::string> ThreadNiceValues(pid_t pid) {
  std::vector<std::string> values;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::ifstream stat(entry.path() / "stat");
    // The command name in the stat line may itself contain spaces or parentheses, hence the search
    // from the end; adding 2 skips the parenthesis and the space after it.
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command's closing parenthesis start with field 3.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    // Reads 17 words, fields 3 to 19, each overwriting the one before, so that the nice value is
    // left in the variable.
    for (int i = 3; i <= 19; ++i) rest >> field;
    values.push_back(field);
  }
  return values;
}

class RWFacade : public RWStandinFixture {
 protected:
  // The host is set for the whole process, so TearDown has to clear it again before the next test.
  void SetUp() override {
    ASSERT_TRUE(kRWFacadeEnv);
    RWStandinFixture::SetUp();
    pool = MakePool();
    host = zb::Construct<RecordingHost>();
    zb::SetApplicationHost(host);
  }
  void TearDown() override {
    zb::SetApplicationHost(nullptr);
    pool = nullptr;
    RWStandinFixture::TearDown();
  }
  // Builds a facade environment around the given session, or around a default user with neither
  // client nor server. The client and company numbers 5 and 6 reappear in the log when the
  // designer opens.
  TrwFacadeEnvironment Environment(Ref<zb::IzbListOfValues> session = nullptr) {
    TrwFacadeEnvironment env;
    if (!session)
      session =
          MakeRWSessionParams(TqxUserAccount::Create("dom", "alice", "pw1"), nullptr, nullptr, "");
    env.sessionParams = [session] { return session; };
    env.adapterLibraryPath = [] { return AnsiString("/opt/qx/QxRWAppAdapterSA.dll"); };
    env.currentClientID = [] { return 5; };
    env.currentTempCompany = [] { return 6; };
    Ref<TTestRWPool> p = pool;
    env.pool = [p] { return Ref<IqxRWConnectionPool>(p); };
    // Records the requested delay and returns at once, so a wait of several polls finishes
    // immediately. It captures the fixture, which outlives the facades made in a test body.
    env.sleep = [this](int32_t ms) { sleeps.push_back(ms); };
    return env;
  }
  // The report-writer calls logged so far, by name, in order.
  std::string Calls(const std::string& prefix = "rw") { return CallNames(prefix); }
  // Without an index this reads the latest matching call: after R1 and then R2 were opened, it
  // gives the stream of R2. With an index it counts from 0 over the whole log.
  std::string Value(const std::string& call, const std::string& param, size_t nth = SIZE_MAX) {
    return CallValue(call, param, nth);
  }

  Ref<TTestRWPool> pool;
  Ref<RecordingHost> host;
  std::vector<int32_t> sleeps;
};

// The session values come from one of three sources. With neither side there are just the user and
// password; a client adds its own host, port and compression; a server takes precedence over a
// client, and then the host is the address passed in as the last argument. An empty domain becomes
// default in the user name.
TEST_F(RWFacade, TheEngineGetsTheSessionOfTheClientOrServerOrNeither) {
  Ref<IqxUserAccount> alice = TqxUserAccount::Create("", "alice", "s3cret");
  struct {
    Ref<IqxTCPServer> server;
    Ref<IqxTCPClient> client;
    const char* logged;
  } cases[] = {
      {nullptr, nullptr, "values:{User=alice@default;Password=***}"},
      {nullptr, zb::Construct<FakeRwTCPClient>(),
       "values:{User=alice@default;Password=***;Host=broker.example;Port=9500;"
       "EncryptionType=1;CompressionLevel=2}"},
      {zb::Construct<FakeRwTCPServer>(), zb::Construct<FakeRwTCPClient>(),
       "values:{User=alice@default;Password=***;Host=10.1.2.3;Port=9501;EncryptionType=0;"
       "CompressionLevel=0}"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    Ref<zb::IzbListOfValues> session =
        MakeRWSessionParams(alice, cases[i].server, cases[i].client, "10.1.2.3");
    // The session carries the real password although the log shows asterisks, so the masking must
    // not touch the value itself.
    EXPECT_EQ(session->GetValue("Password").AsString(), "s3cret");
    if (cases[i].client || cases[i].server) {
      // The log prints a number and its text alike, so the variant types have to be checked on the
      // session directly.
      EXPECT_EQ(session->GetValue("EncryptionType").VarType(), zb::varByte);
      EXPECT_EQ(session->GetValue("Port").VarType(), zb::varString);
    }
    Ref<TqxReportWriterProxy> facade = TqxReportWriterProxy::Create(Environment(session));
    facade->StartSession();
    // Each facade initializes its engine once, so the call with index i belongs to this pass of
    // the loop.
    EXPECT_EQ(Value("rwEngine.InitializeAppAdapter", "AAppCustomData", i), cases[i].logged);
    EXPECT_EQ(Value("rwEngine.InitializeAppAdapter", "AModuleName", i),
              "/opt/qx/QxRWAppAdapterSA.dll");
    // Starting the session passes the same values a second time, through an adapter function call.
    EXPECT_EQ(Value("rwEngine.CallAppAdapterFunction", "AParams"), cases[i].logged);
  }
  EXPECT_EQ(RWAdapterLibraryPath("/opt/qx/", true), "/opt/qx/QxRWAppAdapter.dll");
  EXPECT_EQ(RWAdapterLibraryPath("/opt/qx/", false), "/opt/qx/QxRWAppAdapterSA.dll");
  // The log never holds the password, in any form.
  std::ifstream log(LogFile());
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_EQ(text.str().find("s3cret"), std::string::npos);
}

TEST_F(RWFacade, OneEngineIsStartedOnFirstNeedAndReleasedAtDestruction) {
  pid_t first = 0;
  {
    Ref<TqxReportWriterProxy> facade = TqxReportWriterProxy::Create(Environment());
    // Asking for the window must not start an engine: with none running the answer is 0.
    EXPECT_EQ(facade->EngineWindow(), 0);
    EXPECT_EQ(facade->GetInputFormBounds(), TrwRect{});  // starts the engine; no report open
    facade->EndSession();
    // Start-up is the first two calls. No bounds request follows them, because without an open
    // report the facade answers with an empty rectangle by itself; only EndSession then reaches
    // the adapter.
    EXPECT_EQ(Calls(),
              "rwEngine.InitializeAppAdapter,rwEngine.GetMainWindowHandle,"
              "rwEngine.CallAppAdapterFunction");
    EXPECT_EQ(Value("rwEngine.CallAppAdapterFunction", "AFunctionName"), "EndSession");
    // The process ID outlives the facade, which is destroyed at the end of this block, and
    // identifies the process when the next facade takes it from the pool.
    first = CallsOf("rwEngine.GetMainWindowHandle").at(0).pid;
    EXPECT_EQ(facade->EngineWindow(), first);  // the window handle is the process ID
  }
  // Released to the pool: the next facade gets the same process and initialises it again.
  Ref<TqxReportWriterProxy> next = TqxReportWriterProxy::Create(Environment());
  next->StartSession();
  // The log spans both facades, so two entries mean one initialization each, the second one in the
  // reused process.
  ASSERT_EQ(CallsOf("rwEngine.InitializeAppAdapter").size(), 2u);
  EXPECT_EQ(CallsOf("rwEngine.InitializeAppAdapter").at(1).pid, first);
}

// Follows one container through a refused call, a first form, a second form that replaces it, and
// a form that does not show. The call order matters because the engine holds one active report,
// which has to be closed before another opens.
TEST_F(RWFacade, InputFormsOpenInTheirContainerAndASecondOneCancelsTheFirst) {
  Script({"result rwEngine.RepInFrm.Show Result bool true",
          "result rwEngine.RepInFrm.GetFormBounds Result.Width int 400",
          "result rwEngine.RepInFrm.GetFormBounds Result.Height int 250"});
  Ref<TqxReportWriterProxy> facade = TqxReportWriterProxy::Create(Environment());
  TrwReportParams params;
  params.AddParam("Company", Variant(int32_t(17)));
  try {
    // The missing container is noticed only after the report was opened, so this call throws and
    // leaves a report that the next one has to close.
    facade->ShowInputForm(FacadeBytes("R1"), params, nullptr, true);
    ADD_FAILURE() << "no error";
  } catch (const zb::Exception& e) {
    EXPECT_STREQ(e.what(), "Parent is required for RW Input Form");
  }

  RwFacadeHost window;
  TrwInputFormContainer container(&window);
  // Marks the end of the log so far, which keeps the start-up and the refused call out of the
  // sequence compared below.
  const size_t before = Log().size();
  EXPECT_TRUE(facade->ShowInputForm(FacadeBytes("R1"), params, &container, true));
  EXPECT_TRUE(container.InputForm());
  EXPECT_TRUE(facade->ShowInputForm(FacadeBytes("R2"), params, &container, false));
  std::vector<RWLoggedCall> log = Log();
  std::string calls;
  for (size_t i = before; i < log.size(); ++i) calls += (calls.empty() ? "" : ",") + log[i].method;
  // The report the failed call left open is closed first; then the first form is cancelled
  // and its report closed before the second opens.
  EXPECT_EQ(calls,
            "rwEngine.RepInFrm.CloseCancel,rwEngine.CloseActiveReport,"
            "rwEngine.OpenReportFromStream,rwEngine.ParamsFromStream,rwEngine.RepInFrm.Show,"
            "rwEngine.RepInFrm.SetFormBounds,"
            "rwEngine.RepInFrm.CloseCancel,rwEngine.CloseActiveReport,"
            "rwEngine.OpenReportFromStream,rwEngine.ParamsFromStream,rwEngine.RepInFrm.Show,"
            "rwEngine.RepInFrm.SetFormBounds");
  // The log writes stream contents as hexadecimal: 52 is R and 32 is 2.
  EXPECT_EQ(Value("rwEngine.OpenReportFromStream", "AStream"), "stream:5232");  // "R2"
  EXPECT_EQ(
      Value("rwEngine.ParamsFromStream", "AParams"), "stream:" + [&] {
        std::string hex;
        // Encodes the expected parameters in the log's own form, two uppercase digits a byte with
        // the high half first, so 0x2A becomes 2A.
        for (unsigned char c : ParamsBytes(params)) {
          static const char* d = "0123456789ABCDEF";
          hex += d[c >> 4];
          hex += d[c & 15];
        }
        return hex;
      }());
  EXPECT_EQ(Value("rwEngine.RepInFrm.Show", "AParentWndHandle", 0), "4711");
  // The last argument of ShowInputForm is passed on inverted: true for R1 gives setup mode false,
  // and false for R2 gives true.
  EXPECT_EQ(Value("rwEngine.RepInFrm.Show", "ASetupMode", 0), "false");
  EXPECT_EQ(Value("rwEngine.RepInFrm.Show", "ASetupMode", 1), "true");
  // The form is sized to the client area of the container's window, 500 by 300, not to the bounds
  // the form itself reports.
  EXPECT_EQ(Value("rwEngine.RepInFrm.SetFormBounds", "ABounds.Width"), "500");
  EXPECT_EQ(Value("rwEngine.RepInFrm.SetFormBounds", "ABounds.Height"), "300");
  EXPECT_EQ(facade->GetInputFormBounds(), (TrwRect{0, 0, 400, 250}));  // Left + Width, Top + Height

  // A form that is not shown closes its report again.
  Script({});
  EXPECT_FALSE(facade->ShowInputFormByClass("TrwSomeReport", params, &container, true));
  EXPECT_FALSE(container.InputForm());
  // Searching for the last open-by-class call cuts off everything before it. The tail shows that
  // the report is opened, tried and closed again within the same call.
  EXPECT_EQ(Calls().substr(Calls().rfind("rwEngine.OpenReportFromClass")),
            "rwEngine.OpenReportFromClass,rwEngine.ParamsFromStream,rwEngine.RepInFrm.Show,"
            "rwEngine.RepInFrm.CloseCancel,rwEngine.CloseActiveReport");
  EXPECT_FALSE(facade->CloseInputForm(1, &params));  // nothing open any more
}

// The first argument of CloseInputForm decides the outcome: 2 cancels and leaves the caller's
// parameters as they were, 1 accepts and replaces them with those the engine returns. Both ways
// detach the form from its container and close the report.
TEST_F(RWFacade, CloseInputFormCancelsOrTakesTheEditedParametersBack) {
  TrwReportParams edited;
  edited.AddParam("Company", Variant(int32_t(42)));
  // The answer with value 42 is scripted from the start, so the cancel case also shows that an
  // available answer is not taken over.
  Script({"result rwEngine.RepInFrm.Show Result bool true",
          "result rwEngine.ParamsToStream Result stream " + RWEscape(ParamsBytes(edited))});
  Ref<TqxReportWriterProxy> facade = TqxReportWriterProxy::Create(Environment());
  RwFacadeHost window;
  TrwInputFormContainer container(&window);
  TrwReportParams params;
  params.AddParam("Company", Variant(int32_t(17)));

  ASSERT_TRUE(facade->ShowInputForm(FacadeBytes("R1"), params, &container, true));
  size_t mark = Log().size();
  EXPECT_TRUE(facade->CloseInputForm(2, &params));
  EXPECT_EQ(params.FindParam("Company")->Value().AsInteger(), 17);
  EXPECT_FALSE(container.InputForm());
  std::vector<RWLoggedCall> log = Log();
  std::string calls;
  for (size_t i = mark; i < log.size(); ++i) calls += (calls.empty() ? "" : ",") + log[i].method;
  // The cancel appears twice: once for the requested close, and once as part of closing the
  // report, which cancels any form before it closes. After an accepted form that second step is
  // there as well.
  EXPECT_EQ(
      calls,
      "rwEngine.RepInFrm.CloseCancel,rwEngine.RepInFrm.CloseCancel,rwEngine.CloseActiveReport");

  ASSERT_TRUE(facade->ShowInputForm(FacadeBytes("R1"), params, &container, true));
  mark = Log().size();
  EXPECT_TRUE(facade->CloseInputForm(1, &params));
  // The scripted 42 has replaced the 17 the form was opened with, in the caller's own object.
  EXPECT_EQ(params.FindParam("Company")->Value().AsInteger(), 42);
  log = Log();
  calls.clear();
  for (size_t i = mark; i < log.size(); ++i) calls += (calls.empty() ? "" : ",") + log[i].method;
  EXPECT_EQ(calls,
            "rwEngine.RepInFrm.CloseOK,rwEngine.ParamsToStream,rwEngine.RepInFrm.CloseCancel,"
            "rwEngine.CloseActiveReport");

  // The modal form: headless it is cancelled at once; a form that is not shown gives 0.
  EXPECT_EQ(facade->ShowInputFormModal(FacadeBytes("R1"), params, true), 2);
  // The modal form reads the bounds the form wants before it sets them, unlike the embedded one,
  // which takes its container's size.
  EXPECT_EQ(Calls().substr(Calls().rfind("rwEngine.RepInFrm.Show")),
            "rwEngine.RepInFrm.Show,rwEngine.RepInFrm.GetFormBounds,"
            "rwEngine.RepInFrm.SetFormBounds,rwEngine.RepInFrm.CloseCancel,"
            "rwEngine.RepInFrm.CloseCancel,rwEngine.CloseActiveReport");
  Script({});
  // With no form shown the result is 0, distinct from the 2 of a cancelled form.
  EXPECT_EQ(facade->ShowInputFormModal(FacadeBytes("R1"), params, true), 0);
}

// Runs a report three times: without the run-control parameter, with it, and with a failing run.
// The engine's answer to IndexOf decides whether the parameter is kept and whether edited
// parameters are requested back.
TEST_F(RWFacade, RunReportDropsAMissingRunControlAndReadsPageSizes) {
  // The bar separates texts, so the page info holds two entries. The second has a space after its
  // first comma, which the parser must accept.
  Script({"result rwEngine.IndexOf Result int -1",
          "result rwEngine.RunActiveReport Result.Data stream RWA",
          "result rwEngine.RunActiveReport Result.FormatType byte 1",
          "result rwEngine.RunActiveReport Result.PageInfo texts 10,20,30,40|1, 2,3,4",
          "result rwEngine.RunActiveReport Result.MiscInfo texts 7|misc"});
  Ref<TqxReportWriterProxy> facade = TqxReportWriterProxy::Create(Environment());
  TrwReportParams params;
  params.AddParam("Company", Variant(int32_t(17)));
  params.AddParam("__RunControl", Variant(int32_t(1)));
  // The first setting turns on duplexing and the third asks for page sizes; the second, for
  // showing the input form, stays off.
  TrwRunReportResult r = facade->RunReport(FacadeBytes("R1"), params, {true, false, true});
  // The parameter is removed from the caller's own object, not merely left out of what is sent.
  EXPECT_EQ(params.IndexOfParam("__RunControl"), -1);
  EXPECT_EQ(params.Count(), 1);
  EXPECT_EQ(std::string(r.Data->GetAsString()), "RWA");
  EXPECT_EQ(r.FormatType, 1);
  // The four numbers of an entry fill the page size in reverse order, so 10,20,30,40 becomes 40,
  // 30, 20, 10.
  EXPECT_EQ(r.PageSizes, (std::vector<TrwPageSize>{{40, 30, 20, 10}, {4, 3, 2, 1}}));
  // The first text of the misc info becomes the value, still readable as a string, and the second
  // becomes the text.
  EXPECT_EQ(r.MiscValue.AsString(), "7");
  EXPECT_EQ(r.MiscText, "misc");
  EXPECT_EQ(Calls(),
            "rwEngine.InitializeAppAdapter,rwEngine.GetMainWindowHandle,"
            "rwEngine.OpenReportFromStream,rwEngine.ParamsFromStream,rwEngine.IndexOf,"
            "rwEngine.CallAppAdapterFunction,rwEngine.RunActiveReport,"
            "rwEngine.RepInFrm.CloseCancel,rwEngine.CloseActiveReport");
  EXPECT_EQ(Value("rwEngine.IndexOf", "AParamName"), "__RunControl");
  EXPECT_EQ(Value("rwEngine.CallAppAdapterFunction", "AFunctionName"), "BeforeRunReport");
  // BeforeRunReport is called without arguments, between the parameter check and the run itself.
  EXPECT_EQ(Value("rwEngine.CallAppAdapterFunction", "AParams"), "");
  EXPECT_EQ(Value("rwEngine.RunActiveReport", "ARunSettings.ReturnParamsBack"), "false");
  EXPECT_EQ(Value("rwEngine.RunActiveReport", "ARunSettings.Duplexing"), "true");
  EXPECT_EQ(Value("rwEngine.RunActiveReport", "ARunSettings.ShowInputForm"), "false");

  // A report that has the parameter returns the parameters; without the option no page
  // sizes are read; a run that fails still closes the report.
  TrwReportParams edited;
  edited.AddParam("__RunControl", Variant(int32_t(2)));
  Script({"result rwEngine.IndexOf Result int 0",
          "result rwEngine.RunActiveReport Result.Data stream RWA",
          "result rwEngine.RunActiveReport Result.FormatType byte 1",
          "result rwEngine.RunActiveReport Result.PageInfo texts 1,2,3,4",
          "result rwEngine.ParamsToStream Result stream " + RWEscape(ParamsBytes(edited))});
  // The first run removed this parameter from the object, so it has to be added again. Its value 1
  // differs from the scripted 2, which makes the returned parameters recognizable.
  params.AddParam("__RunControl", Variant(int32_t(1)));
  r = facade->RunReport(FacadeBytes("R1"), params, {});
  // Page info was scripted, but the default settings do not ask for it, so it must be ignored.
  EXPECT_TRUE(r.PageSizes.empty());
  EXPECT_EQ(Value("rwEngine.RunActiveReport", "ARunSettings.ReturnParamsBack"), "true");
  EXPECT_EQ(params.FindParam("__RunControl")->Value().AsInteger(), 2);
  Script({"error rwEngine.RunActiveReport EqxException run failed"});
  // The exception has to reach the caller, and the closing calls still have to follow the failed
  // run in the log.
  EXPECT_THROW(facade->RunReport(FacadeBytes("R1"), params, {}), zb::Exception);
  EXPECT_EQ(Calls().substr(Calls().rfind("rwEngine.RunActiveReport")),
            "rwEngine.RunActiveReport,rwEngine.RepInFrm.CloseCancel,rwEngine.CloseActiveReport");
}

// A page-info entry that is no page size loses its page size only: the report's output is
// kept and the entry noted in the result's warnings.
TEST_F(RWFacade, AMalformedPageInfoEntryKeepsTheReport) {
  // Entry 1 has a word where a number belongs and entry 2 has three numbers instead of four;
  // entries 0 and 3 are well formed.
  Script({"result rwEngine.RunActiveReport Result.Data stream RWA",
          "result rwEngine.RunActiveReport Result.FormatType byte 1",
          "result rwEngine.RunActiveReport Result.PageInfo texts 10,20,30,40|1,2,x,4|5,6,7|1,2,3,4",
          "result rwEngine.RunActiveReport Result.MiscInfo texts 7|misc"});
  Ref<TqxReportWriterProxy> facade = TqxReportWriterProxy::Create(Environment());
  TrwReportParams params;
  TrwRunReportResult r = facade->RunReport(FacadeBytes("R1"), params, {false, false, true});
  EXPECT_EQ(std::string(r.Data->GetAsString()), "RWA");
  EXPECT_EQ(r.MiscText, "misc");
  // Skipped entries leave no gap: entry 3 of the page info is element 1 of the result, so
  // positions in the two lists no longer match.
  EXPECT_EQ(r.PageSizes, (std::vector<TrwPageSize>{{40, 30, 20, 10}, {4, 3, 2, 1}}));
  // The warnings count entries from 0 and quote the original text, in the order in which the
  // entries came.
  EXPECT_EQ(r.Warnings,
            (std::vector<AnsiString>{"Page info 1 is skipped: '1,2,x,4' is not a valid page size",
                                     "Page info 2 is skipped: '5,6,7' is not a valid page size"}));
  EXPECT_EQ(Calls().substr(Calls().rfind("rwEngine.RunActiveReport")),
            "rwEngine.RunActiveReport,rwEngine.RepInFrm.CloseCancel,rwEngine.CloseActiveReport");
}

TEST_F(RWFacade, ConversionsQueriesAndClassLookUps) {
  Script({"result rwEngine.RWAtoPDF Result stream PDF",
          "result rwEngine.ChangeRWAInfo Result stream RWA2",
          "result rwEngine.GetClassInfo Result.DisplayName text Payroll register",
          "result rwEngine.ClassInheritsFrom Result bool true",
          "result rwEngine.RepStruct.GetStructureInfo Result.ReportClassName text TrwA",
          "result rwEngine.RepStruct.GetStructureInfo Result.AncestorClassName text TrwB"});
  Ref<TqxReportWriterProxy> facade = TqxReportWriterProxy::Create(Environment());
  TrwPDFDocInfo info{"au", "cr", "su", "ti", true, {}, "owner-secret", "user-secret"};
  // Bits 0 and 2 give 1 + 4 = 5, the number the engine must receive.
  info.ProtectionOptions.set(0).set(2);
  EXPECT_EQ(std::string(facade->RWAtoPDF(FacadeBytes("RWA"), info)->GetAsString()), "PDF");
  EXPECT_EQ(Value("rwEngine.RWAtoPDF", "APDFInfo.ProtectionOptions"), "5");
  EXPECT_EQ(Value("rwEngine.RWAtoPDF", "APDFInfo.Title"), "ti");
  // The log masks the password, so this shows that one was sent but not which.
  EXPECT_EQ(Value("rwEngine.RWAtoPDF", "APDFInfo.OwnerPassword"), "***");

  EXPECT_EQ(std::string(facade->ChangeRWAInfo(FacadeBytes("RWA"), "p1", "p2")->GetAsString()),
            "RWA2");
  EXPECT_EQ(Value("rwEngine.ChangeRWAInfo", "ANewInfo.Compression"), "true");
  std::vector<RWLoggedCall> change = CallsOf("rwEngine.ChangeRWAInfo");
  ASSERT_EQ(change.size(), 1u);
  // The parameters are checked by position here: index 1, right after the report data, is the
  // current password.
  EXPECT_EQ(change[0].params.at(1).name, "ACurrentPassword");

  EXPECT_EQ(facade->GetClassDisplayName("TrwA"), "Payroll register");
  EXPECT_TRUE(facade->ClassInheritsFrom("TrwA", "TrwB"));
  // Compiling yields the report's class name and its ancestor's, the same two values the structure
  // information was scripted with.
  EXPECT_EQ(facade->CompileReport(FacadeBytes("R1")),
            (std::pair<AnsiString, AnsiString>("TrwA", "TrwB")));
  TrwReportStructureInfo structure = facade->GetReportStructureInfo(FacadeBytes("R1"));
  EXPECT_EQ(structure.ReportClassName, "TrwA");

  // Queries: the client and company pair first, then the parameters as name, value, ...
  auto dataSet = zb::Construct<zb::TZBKbmMemDataSet>();
  facade->RunQuery(FacadeBytes("Q"), 3, 4, {{"From", Variant(int32_t(1))}, {"Name", Variant("x")}},
                   *dataSet);
  EXPECT_EQ(Value("rwEngine.CallAppAdapterFunction", "AFunctionName"), "SetClientCompany");
  EXPECT_EQ(Value("rwEngine.CallAppAdapterFunction", "AParams"), "[3|4]");
  // The name and value pairs are flattened into one list, so two parameters give four elements.
  EXPECT_EQ(Value("rwEngine.RunQuery", "AParams"), "[From|1|Name|x]");
  facade->RunQuery(FacadeBytes("Q"), 3, 4, {}, *dataSet);
  // No parameters still means an empty list, not a missing argument.
  EXPECT_EQ(Value("rwEngine.RunQuery", "AParams"), "[]");
  EXPECT_FALSE(dataSet->Active());  // no packet came back
}

TEST_F(RWFacade, TheDesignerAndQueryBuilderWaitsPollUntilTheEditorCloses) {
  Script({"result rwDesigner.OpenDesigner2 Result bool true",
          "closed-after rwDesigner.IsDesignerFormClosed 3",
          "result rwDesigner.IsDesignerFormClosed AReportData stream EDITED",
          "result rwEngine.OpenQueryBuilder2 Result bool true",
          "closed-after rwEngine.IsQueryBuilderFormClosed 1",
          "result rwEngine.IsQueryBuilderFormClosed AQueryData empty x"});
  Ref<TqxReportWriterProxy> facade = TqxReportWriterProxy::Create(Environment());
  RWStream report = FacadeBytes("ORIGINAL");
  EXPECT_TRUE(facade->EditReportInDesigner(report, "Register", 2));
  // The edited data goes into the caller's own stream object, so a caller holding it sees the new
  // content.
  EXPECT_EQ(std::string(report->GetAsString()), "EDITED");
  // Three polls find the designer open, and each gives one pump, one move to the back and one
  // sleep of 500 ms. The fourth finds it closed, so the wait ends without another round.
  EXPECT_EQ(host->calls, (std::vector<std::string>{"disable", "pump", "back", "pump", "back",
                                                   "pump", "back", "enable", "front"}));
  EXPECT_EQ(sleeps, (std::vector<int32_t>{500, 500, 500}));
  EXPECT_EQ(Calls("rwDesigner"),
            "rwDesigner.InitializeAppAdapter,rwDesigner.CallAppAdapterFunction,"
            "rwDesigner.OpenDesigner2,rwDesigner.IsDesignerFormClosed,"
            "rwDesigner.IsDesignerFormClosed,rwDesigner.IsDesignerFormClosed,"
            "rwDesigner.IsDesignerFormClosed");
  EXPECT_EQ(Value("rwDesigner.CallAppAdapterFunction", "AParams"), "[5|6]");
  EXPECT_EQ(Value("rwDesigner.OpenDesigner2", "AReportName"), "Register");
  // The designer went back to the pool: a second edit reuses its process (whose poll
  // count is past 3, so it answers "closed" at once).
  EXPECT_FALSE(facade->EditReportInDesigner(nullptr, "New", 0));  // no stream to fill
  ASSERT_EQ(CallsOf("rwDesigner.OpenDesigner2").size(), 2u);
  EXPECT_EQ(CallsOf("rwDesigner.OpenDesigner2")[1].pid, CallsOf("rwDesigner.OpenDesigner2")[0].pid);
  EXPECT_EQ(Value("rwDesigner.OpenDesigner2", "AReportData"), "nil");

  // The query builder runs in the engine; no query came back, so the caller's stays.
  host->calls.clear();
  sleeps.clear();
  RWStream query = FacadeBytes("QUERY");
  EXPECT_FALSE(facade->EditQuery(query, 8, 9, true));
  // The closed editor returned an empty stream, which counts as no change: the result is false and
  // the caller's query must not be wiped.
  EXPECT_EQ(std::string(query->GetAsString()), "QUERY");
  EXPECT_EQ(host->calls, (std::vector<std::string>{"disable", "pump", "back", "enable", "front"}));
  EXPECT_EQ(sleeps, (std::vector<int32_t>{500}));
  // The query's own client and company are sent, 8 and 9, not the 5 and 6 of the environment that
  // the designer gets.
  EXPECT_EQ(Value("rwEngine.CallAppAdapterFunction", "AParams"), "[8|9]");
  EXPECT_EQ(Value("rwEngine.OpenQueryBuilder2", "ADescriptionView"), "true");

  // An editor that does not open leaves the main form alone.
  Script({});
  host->calls.clear();
  EXPECT_FALSE(facade->EditQuery(query, 8, 9, false));
  // The main form may be disabled only once the editor is known to be open; otherwise no wait
  // would follow to enable it again.
  EXPECT_TRUE(host->calls.empty());
}

TEST_F(RWFacade, ABorrowedPreviewIsClearedBeforeItGoesBack) {
  Ref<TqxReportWriterProxy> facade = TqxReportWriterProxy::Create(Environment());
  Ref<zb::IzbObjectFromPool> preview = facade->BorrowPreview();
  zb::As<IrwPreviewApp>(preview)->PreviewGroup(7);
  facade->ReturnBorrowed(preview);
  // The test itself asks only for the group. An empty preview and the clearing of the group must
  // follow before another borrower can get this process.
  EXPECT_EQ(Calls(), "rwPreview.PreviewGroup,rwPreview.Preview,rwPreview.ClearGroup");
  EXPECT_EQ(Value("rwPreview.Preview", "AReportResult"), "nil");
  EXPECT_EQ(Value("rwPreview.Preview", "AParentWindow"), "0");
  // Back in the pool, also when the clearing fails: the next borrow gets the same process.
  Script({"error rwPreview.ClearGroup EqxException busy"});
  Ref<zb::IzbObjectFromPool> second = facade->BorrowPreview();
  // The test still holds its first reference, so the address cannot have been reused and equal
  // pointers do mean the same pooled object.
  EXPECT_EQ(second.get(), preview.get());
  // The caller sees the failure, yet the object must already be back in the pool; the third borrow
  // proves it.
  EXPECT_THROW(facade->ReturnBorrowed(second), zb::Exception);
  Script({});
  Ref<zb::IzbObjectFromPool> third = facade->BorrowPreview();
  EXPECT_EQ(third.get(), preview.get());
  facade->ReturnBorrowed(third);
}

TEST_F(RWFacade, TheEngineIsNotifiedAndLoweredInPriority) {
  Ref<TqxReportWriterProxy> facade = TqxReportWriterProxy::Create(Environment());
  facade->NotifyEngineWindow();  // no engine yet: nothing
  facade->SetEngineLowPriority(true);
  facade->StartSession();
  const pid_t engine = facade->EngineWindow();
  ASSERT_GT(engine, 0);
  facade->NotifyEngineWindow();
  // The stand-in logs the signal from its watch loop; wait for it (bounded, not timed).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (CallsOf("signal.SIGUSR1").empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Exactly one signal: the notification sent before the engine existed must not be delivered
  // late.
  ASSERT_EQ(CallsOf("signal.SIGUSR1").size(), 1u);
  EXPECT_EQ(CallsOf("signal.SIGUSR1")[0].pid, engine);

  facade->SetEngineLowPriority(true);
  const std::vector<std::string> nice = ThreadNiceValues(engine);
  // 19 is the lowest priority Linux offers. There a nice value belongs to a thread, so each thread
  // has to be changed, not just the process's first.
  for (const std::string& value : nice) EXPECT_EQ(value, "19");
  EXPECT_GT(nice.size(), 1u);  // every thread, not only the main one
}

// An engine naming another process of the user (here a bystander child of the test) as its
// own: the answer is logged and ignored; the signal and the priority reach the started
// engine only.
TEST_F(RWFacade, AnEngineNamingAnotherProcessChangesNothingOutsideIt) {
  zb::platform::ChildProcess bystander;
  zb::platform::SpawnRequest sleeper;
  sleeper.file = "sleep";
  sleeper.args = {"120"};
  sleeper.searchPath = true;
  ASSERT_EQ(bystander.Start(sleeper), 0);
  // The baseline is taken before the engine starts, so any later change to the bystander shows up
  // in the comparison.
  const std::vector<std::string> bystanderNice = ThreadNiceValues(bystander.Pid());
  std::vector<std::string> logged;
  SetEventLogWriter([&logged](bool error, const AnsiString& text) {
    if (error) logged.push_back(text);
  });
  // Declared after the list that the log writer refers to, so it is destroyed first and the writer
  // is removed while the list still exists.
  zb::Defer restore([] { SetEventLogWriter(nullptr); });
  Script({"result rwEngine.GetMainWindowHandle Result int " + std::to_string(bystander.Pid())});

  Ref<TqxReportWriterProxy> facade = TqxReportWriterProxy::Create(Environment());
  facade->StartSession();
  // The process ID recorded with the logged call is the real one, independent of the false answer
  // that the same call returns.
  const pid_t engine = CallsOf("rwEngine.GetMainWindowHandle").at(0).pid;
  ASSERT_NE(engine, bystander.Pid());
  EXPECT_EQ(facade->EngineWindow(), engine);
  EXPECT_EQ(logged,
            (std::vector<std::string>{"The report writer engine " + std::to_string(engine) +
                                      " named the process " + std::to_string(bystander.Pid()) +
                                      " as its own; the answer is ignored"}));
  facade->NotifyEngineWindow();
  facade->SetEngineLowPriority(true);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (CallsOf("signal.SIGUSR1").empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));

  // The bystander lives on, at the priority it had (a SIGUSR1 would have ended it).
  EXPECT_FALSE(bystander.Wait(0));
  if (bystander.Running()) {
    EXPECT_EQ(ThreadNiceValues(bystander.Pid()), bystanderNice);
  }
  // The child would otherwise sleep for its full 120 seconds.
  bystander.Kill();
  // The engine got both.
  const std::vector<RWLoggedCall> signals = CallsOf("signal.SIGUSR1");
  ASSERT_EQ(signals.size(), 1u);
  EXPECT_EQ(signals[0].pid, engine);
  for (const std::string& value : ThreadNiceValues(engine)) EXPECT_EQ(value, "19");
}

}  // namespace
}  // namespace qx::test
