#pragma once
// The client's remote report engine: the proxy of the server's "RWRemoteEngine" module.

#include "client/proxies/service_proxy.h"
#include "framework/services/common_interfaces.h"

namespace qx {

// Each remote method is one request without "ClientID"; stateless. Report lists travel as
// a dual stream holding their stream form. The engine's own housekeeping methods raise
// "Attempt to call local method as remote" and send nothing.
class TqxRWRemoteEngineProxy : public TqxServiceProxy, public virtual IqxRWRemoteEngine {
  ZB_INTERFACES(TqxServiceProxy, IqxRWRemoteEngine)
 public:
  TqxRWRemoteEngineProxy() : TqxServiceProxy("RWRemoteEngine", false) {}

  Ref<zb::IQxDualStream> RunReports(TrwReportList& aReportList) override;
  // Sends "RWRemoteEngine.RunReports" and reads the answer's stream from its start; no
  // stream or an empty one gives an empty collection, a stream that holds no results
  // collection fails with the reader's error.
  Ref<TrwReportResults> RunReportsToResults(TrwReportList& aReportList) override;
  Ref<zb::IQxDualStream> RunQBQuery(const Ref<zb::IInterface>& aQuery, int32_t aClientNbr,
                                    int32_t aCompanyNbr) override;
  void ClearReportCache() override;
  void SetMaxReportThreads(int32_t count) override;
};

// Registers the proxy (a new one per look-up) as "RW Remote Module".
void RegisterRWRemoteEngineModule(IqxModuleRegister& reg);

}  // namespace qx
