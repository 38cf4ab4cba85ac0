/*
 * Turns report and query runs into requests to the remote engine and hands back the stream from
 * the answer. RunReportsToResults builds on RunReports and unpacks that stream on the client into
 * a results collection. The two housekeeping calls raise at once, before a request is built.
 */
#include "client/proxies/rw_remote_engine_proxy.h"

#include "framework/values/report_list.h"
#include "framework/values/report_results.h"

namespace qx {

Ref<zb::IQxDualStream> TqxRWRemoteEngineProxy::RunReports(TrwReportList& aReportList) {
  return Call("RunReports")
      .In("AReportList", ObjectValue(aReportList.SaveToStream()))
      .Send()
      .Stream("Result");
}

Ref<TrwReportResults> TqxRWRemoteEngineProxy::RunReportsToResults(TrwReportList& aReportList) {
  Ref<zb::IQxDualStream> stream = RunReports(aReportList);
  // The reader starts at the current position, so the stream is rewound first; a nil stream skips
  // this and is passed on as it is.
  if (stream) stream->SetPosition(0);
  return TrwReportResults::CreateFromStream(stream);
}

Ref<zb::IQxDualStream> TqxRWRemoteEngineProxy::RunQBQuery(const Ref<zb::IInterface>& aQuery,
                                                          int32_t aClientNbr, int32_t aCompanyNbr) {
  return Call("RunQBQuery")
      .In("AQuery", ObjectValue(aQuery))
      .In("AClientNbr", aClientNbr)
      .In("ACompanyNbr", aCompanyNbr)
      .Send()
      .Stream("Result");
}

void TqxRWRemoteEngineProxy::ClearReportCache() { RaiseLocalMethodAsRemote(); }

void TqxRWRemoteEngineProxy::SetMaxReportThreads(int32_t) { RaiseLocalMethodAsRemote(); }

void RegisterRWRemoteEngineModule(IqxModuleRegister& reg) {
  reg.RegisterModule(
      [](Ref<zb::IInterface>& out) { out = zb::Construct<TqxRWRemoteEngineProxy>(); },
      IqxRWRemoteEngine::IID, "RW Remote Module");
}

}  // namespace qx
