// The version update and remote report engine proxies: what each method puts on the wire and
// how it reads the answer, report lists and results included.
#include <gtest/gtest.h>

#include "client/proxies/proxy_cases.h"
#include "client/proxies/rw_remote_engine_proxy.h"
#include "client/proxies/version_update_proxy.h"
#include "framework/values/report_list.h"
#include "framework/values/report_results.h"

namespace qx::test {
namespace {

// Both proxies run against the fixture's fake client connection, which records each request and
// gives back a scripted answer. A table of cases pairs every wire method with its parameters, an
// answer and a call that checks what came out. The other tests cover answers that hold no usable
// results and methods that belong to a local engine. Each test scripts its answer before the call,
// because the proxy reads it within that same call.
const bool kVersionUpdateAndReportEngineEnv = InstallFrameworkEnvironment();

class VersionAndReports : public ProxyFixture {
 protected:
  Ref<IqxVersionUpdateRemote> version = zb::Construct<TqxVersionUpdateRemote>();
  Ref<IqxRWRemoteEngine> engine = zb::Construct<TqxRWRemoteEngineProxy>();
};

TEST_F(VersionAndReports, EveryRemoteMethod) {
  Ref<zb::IzbListOfValues> info = zb::Construct<zb::TzbListOfValues>();
  Ref<zb::IzbParamsCollection> files = zb::Construct<zb::TzbParamsCollection>();
  Ref<zb::IzbParamsCollection> pack = zb::Construct<zb::TzbParamsCollection>();
  Ref<TrwReportList> list = zb::Construct<TrwReportList>();
  list->Descr = "month end";
  Ref<TrwReportResults> results = zb::Construct<TrwReportResults>();
  results->AddResult("Payroll register", TReportType::rtReport, StreamOf("pages"));
  // One saved stream answers both RunReports rows: RunReports hands the answer on as it is, while
  // RunReportsToResults loads it into a result list.
  const Values resultsAnswer = {{"Result", zb::Variant(results->SaveToStream())}};
  Ref<IqxVersionUpdateRemote> v = version;
  Ref<IqxRWRemoteEngine> e = engine;
  std::vector<ProxyCase> cases = {
      {"VersionUpdateRemote.GetVersionInfo",
       {},
       {{"Result", zb::Variant(info)}},
       [&] { EXPECT_EQ(v->GetVersionInfo().get(), info.get()); },
       "Result"},
      {"VersionUpdateRemote.Check",
       {{"AppFileInfo", Obj}},
       {{"Result", zb::Variant(true)}, {"UpdateInfo", zb::Variant(pack)}},
       [&] {
         // The variable starts out as a different collection from the one in the answer, so the
         // pointer check below passes only if Check replaced it with "UpdateInfo". Its old value
         // is not sent: the row lists "AppFileInfo" alone.
         Ref<zb::IzbParamsCollection> update = files;
         EXPECT_TRUE(v->Check(files, update));
         EXPECT_EQ(update.get(), pack.get());
       },
       "Result"},
      {"VersionUpdateRemote.GetUpdatePack",
       {{"AppFileInfo", Obj}},
       {{"Result", zb::Variant(pack)}},
       [&] { EXPECT_EQ(v->GetUpdatePack(files).get(), pack.get()); },
       "Result"},
      {"RWRemoteEngine.RunReports",
       {{"AReportList", Obj}},
       resultsAnswer,
       [&] { EXPECT_NE(e->RunReports(*list), nullptr); },
       "Result"},
      {"RWRemoteEngine.RunReports",
       {{"AReportList", Obj}},
       resultsAnswer,
       [&] {
         Ref<TrwReportResults> got = e->RunReportsToResults(*list);
         // An ASSERT, because GetItem(0) below needs an entry; it leaves only this lambda and not
         // the whole test.
         ASSERT_EQ(got->Count(), 1);
         EXPECT_EQ(got->GetItem(0)->ReportName, "Payroll register");
         EXPECT_EQ(TextOf(got->GetItem(0)->Data), "pages");
       },
       "Result"},
      {"RWRemoteEngine.RunQBQuery",
       {{"AQuery", Obj}, {"AClientNbr", I}, {"ACompanyNbr", I}},
       {{"Result", zb::Variant(StreamOf("rows"))}},
       [&] { EXPECT_EQ(TextOf(e->RunQBQuery(StreamOf("q"), 1, 2)), "rows"); },
       "Result"},
  };
  RunProxyCases(*client, cases);
  // The report list travels in its stream form.
  Ref<zb::IQxDualStream> sent = zb::As<zb::IQxDualStream>(
      client->Requests()[3]->GetParams()->GetValue("AReportList").AsInterface());
  // Index 3 is the fourth row of the table, the first RunReports. A row added above it shifts the
  // index.
  EXPECT_EQ(sent->GetAsString(), list->SaveToStream()->GetAsString());
}

TEST_F(VersionAndReports, ResultsFromStreamsThatHoldNone) {
  Ref<TrwReportList> list = zb::Construct<TrwReportList>();
  // The answer's stream is read from its start, wherever it stands.
  Ref<TrwReportResults> results = zb::Construct<TrwReportResults>();
  // A result without data still counts as an entry, so the list read back must have one.
  results->AddResult("R", TReportType::rtReport, nullptr);
  Ref<zb::IQxDualStream> atEnd = results->SaveToStream();
  client->SetScript([atEnd](const Ref<IqxDatagram>& request) -> Ref<IqxDatagram> {
    Ref<TqxDatagram> answer = TqxDatagram::CreateResponse(request->GetHeader());
    // The position is put at the end for every answer. A proxy that read on from there would find
    // nothing, and the count of 1 would fail.
    atEnd->SetPosition(atEnd->Size());
    answer->GetParams()->AddValue("Result", zb::Variant(atEnd));
    return answer;
  });
  EXPECT_EQ(engine->RunReportsToResults(*list)->Count(), 1);
  // A null "Result" and a zero-length stream both give an empty list and no error, unlike the
  // garbage further down.
  for (const zb::Variant& empty : {zb::Variant(Ref<zb::IInterface>()), zb::Variant(StreamOf(""))}) {
    client->AnswerWith({{"Result", empty}});
    EXPECT_EQ(engine->RunReportsToResults(*list)->Count(), 0);
  }
  client->AnswerWith({{"Result", zb::Variant(StreamOf("garbage"))}});
  EXPECT_ANY_THROW(engine->RunReportsToResults(*list));
  // Check clears its output even when the answer fails.
  Ref<zb::IzbParamsCollection> update = zb::Construct<zb::TzbParamsCollection>();
  // Without a script the answer carries no "Result", so Check throws. The output was set
  // beforehand, and finding it null shows that it is cleared even though the call never returned
  // normally.
  client->SetScript(nullptr);
  EXPECT_ANY_THROW(version->Check(nullptr, update));
  EXPECT_EQ(update, nullptr);
}

TEST_F(VersionAndReports, LocalEngineMethodsAreRefusedWithoutARequest) {
  // The calls go in as lambdas, so neither runs before the helper invokes it.
  ExpectLocalOnly(*client,
                  {[&] { engine->ClearReportCache(); }, [&] { engine->SetMaxReportThreads(4); }});
}

}  // namespace
}  // namespace qx::test
