#pragma once
// The client's miscellaneous payroll routines: the proxy of the server's "Misc_Calc"
// module. Every request ends with "ClientID".

#include "client/proxies/service_proxy.h"
#include "framework/services/common_interfaces.h"

namespace qx {

// Each method is one request; stateless. The one with local work is
// PrintChecksAndCouponsForTaxes, which reads the answer's stream into a new results
// collection.
class TqxRemoteMiscRoutinesProxy : public TqxServiceProxy, public virtual IqxRemoteMiscRoutines {
  ZB_INTERFACES(TqxServiceProxy, IqxRemoteMiscRoutines)
 public:
  TqxRemoteMiscRoutinesProxy() : TqxServiceProxy("Misc_Calc", true) {}

  Ref<zb::IzbListOfValues> PreProcessForQuarter(const Ref<IObject>& syBackDates, int32_t cl_NBR,
                                                int32_t cO_NBR, bool forceProcessing,
                                                bool consolidation, TDateTime begDate,
                                                TDateTime endDate, int64_t qecCleanUpLimit,
                                                int64_t taxAdjLimit, bool printReports) override;
  Ref<IStream> GetSyBackDatesDM(TDateTime begDate, TDateTime endDate) override;
  Ref<IStream> PayTaxes(const AnsiString& fedTaxLiabilityList,
                        const AnsiString& stateTaxLiabilityList,
                        const AnsiString& suiTaxLiabilityList,
                        const AnsiString& localTaxLiabilityList, bool forceChecks,
                        const AnsiString& eftpReference) override;
  // No stream in the answer gives an empty collection; a stream that does not hold a results
  // collection fails with the reader's error.
  Ref<TrwReportResults> PrintChecksAndCouponsForTaxes(const AnsiString& taxPayrollFilter) override;
  Ref<IStream> FinalizeTaxPayments(const Ref<IObject>& params,
                                   const Ref<IObject>& achOptions) override;
  Ref<IStream> CalculateTaxes(const Ref<IObject>& params) override;
  Ref<IStream> CalculateCheckLines(const Ref<IObject>& params) override;
  Ref<IStream> RefreshEDS(const Ref<IObject>& params) override;
  Ref<IStream> CreateCheck(const Ref<IObject>& params) override;
  Ref<IStream> TCImport(const Ref<IObject>& params) override;
  Ref<IStream> GetW2(const Ref<IObject>& params, const AnsiString& param) override;
  Ref<IStream> ChangeCheckStatus(const Ref<IObject>& params) override;
  Ref<IStream> HolidayDay(const Ref<IObject>& params) override;
  Ref<IStream> NextPayrollDates(const Ref<IObject>& params) override;
  Ref<IStream> ReportToPDF(const Ref<IObject>& params) override;
  // Reads nothing from the answer.
  void SaveAPIBilling(const Ref<IObject>& params) override;
  Ref<IObject> GetAPIBilling() override;

 private:
  // The methods that send "Params" alone and answer a stream.
  Ref<IStream> WithParams(const char* method, const Ref<IObject>& params);
};

// Registers the proxy (a new one per look-up) as "Remote Misc Routines Proxy".
void RegisterRemoteMiscRoutinesModule(IqxModuleRegister& reg);

}  // namespace qx
