#include "client/proxies/misc_routines_proxy.h"

#include "framework/values/report_results.h"

namespace qx {

// Dates, the two int64 limits and the object pass through DateTimeValue, CurrencyValue and
// ObjectValue, while integers and flags go to In directly. Without CurrencyValue the limits would
// reach In as bare integers.
Ref<zb::IzbListOfValues> TqxRemoteMiscRoutinesProxy::PreProcessForQuarter(
    const Ref<IObject>& syBackDates, int32_t cl_NBR, int32_t cO_NBR, bool forceProcessing,
    bool consolidation, TDateTime begDate, TDateTime endDate, int64_t qecCleanUpLimit,
    int64_t taxAdjLimit, bool printReports) {
  return Call("PreProcessForQuarter")
      .In("SyBackDates", ObjectValue(syBackDates))
      .In("Cl_NBR", cl_NBR)
      .In("CO_NBR", cO_NBR)
      .In("ForceProcessing", forceProcessing)
      .In("Consolidation", consolidation)
      .In("BegDate", DateTimeValue(begDate))
      .In("EndDate", DateTimeValue(endDate))
      .In("QecCleanUpLimit", CurrencyValue(qecCleanUpLimit))
      .In("TaxAdjLimit", CurrencyValue(taxAdjLimit))
      .In("PrintReports", printReports)
      .Send()
      .Object<zb::IzbListOfValues>("Result");
}

// The return type is written in full because a name before the qualified method name is not looked
// up inside the class, where the header finds IStream; both spell the same type.
Ref<zb::IQxDualStream> TqxRemoteMiscRoutinesProxy::GetSyBackDatesDM(TDateTime begDate,
                                                                    TDateTime endDate) {
  return Call("GetSyBackDatesDM")
      .In("BegDate", DateTimeValue(begDate))
      .In("EndDate", DateTimeValue(endDate))
      .Send()
      .Stream("Result");
}

Ref<zb::IQxDualStream> TqxRemoteMiscRoutinesProxy::PayTaxes(const AnsiString& fedTaxLiabilityList,
                                                            const AnsiString& stateTaxLiabilityList,
                                                            const AnsiString& suiTaxLiabilityList,
                                                            const AnsiString& localTaxLiabilityList,
                                                            bool forceChecks,
                                                            const AnsiString& eftpReference) {
  return Call("PayTaxes")
      .In("FedTaxLiabilityList", fedTaxLiabilityList)
      .In("StateTaxLiabilityList", stateTaxLiabilityList)
      .In("SUITaxLiabilityList", suiTaxLiabilityList)
      .In("LocalTaxLiabilityList", localTaxLiabilityList)
      .In("ForceChecks", forceChecks)
      .In("EftpReference", eftpReference)
      .Send()
      .Stream("Result");
}

Ref<TrwReportResults> TqxRemoteMiscRoutinesProxy::PrintChecksAndCouponsForTaxes(
    const AnsiString& taxPayrollFilter) {
  // The stream is only an intermediate here: the collection the caller gets is built locally from
  // it.
  Ref<zb::IQxDualStream> stream = Call("PrintChecksAndCouponsForTaxes")
                                      .In("TaxPayrollFilter", taxPayrollFilter)
                                      .Send()
                                      .Stream("Result");
  return TrwReportResults::CreateFromStream(stream);
}

Ref<zb::IQxDualStream> TqxRemoteMiscRoutinesProxy::FinalizeTaxPayments(
    const Ref<IObject>& params, const Ref<IObject>& achOptions) {
  // The second key is "ACHOptions.ini", suffix included, unlike the "ACHOptions" key of the ACH
  // methods in the payroll proxy.
  return Call("FinalizeTaxPayments")
      .In("Params", ObjectValue(params))
      .In("ACHOptions.ini", ObjectValue(achOptions))
      .Send()
      .Stream("Result");
}

Ref<zb::IQxDualStream> TqxRemoteMiscRoutinesProxy::WithParams(const char* method,
                                                              const Ref<IObject>& params) {
  // The method argument is the request name itself, so each caller must pass the exact name of its
  // server method.
  return Call(method).In("Params", ObjectValue(params)).Send().Stream("Result");
}

Ref<zb::IQxDualStream> TqxRemoteMiscRoutinesProxy::CalculateTaxes(const Ref<IObject>& params) {
  return WithParams("CalculateTaxes", params);
}

Ref<zb::IQxDualStream> TqxRemoteMiscRoutinesProxy::CalculateCheckLines(const Ref<IObject>& params) {
  return WithParams("CalculateCheckLines", params);
}

Ref<zb::IQxDualStream> TqxRemoteMiscRoutinesProxy::RefreshEDS(const Ref<IObject>& params) {
  return WithParams("RefreshEDS", params);
}

Ref<zb::IQxDualStream> TqxRemoteMiscRoutinesProxy::CreateCheck(const Ref<IObject>& params) {
  return WithParams("CreateCheck", params);
}

Ref<zb::IQxDualStream> TqxRemoteMiscRoutinesProxy::TCImport(const Ref<IObject>& params) {
  return WithParams("TCImport", params);
}

Ref<zb::IQxDualStream> TqxRemoteMiscRoutinesProxy::GetW2(const Ref<IObject>& params,
                                                         const AnsiString& param) {
  // A second argument, "Param", keeps this request from going through WithParams.
  return Call("GetW2").In("Params", ObjectValue(params)).In("Param", param).Send().Stream("Result");
}

Ref<zb::IQxDualStream> TqxRemoteMiscRoutinesProxy::ChangeCheckStatus(const Ref<IObject>& params) {
  return WithParams("ChangeCheckStatus", params);
}

Ref<zb::IQxDualStream> TqxRemoteMiscRoutinesProxy::HolidayDay(const Ref<IObject>& params) {
  return WithParams("HolidayDay", params);
}

Ref<zb::IQxDualStream> TqxRemoteMiscRoutinesProxy::NextPayrollDates(const Ref<IObject>& params) {
  return WithParams("NextPayrollDates", params);
}

Ref<zb::IQxDualStream> TqxRemoteMiscRoutinesProxy::ReportToPDF(const Ref<IObject>& params) {
  return WithParams("ReportToPDF", params);
}

void TqxRemoteMiscRoutinesProxy::SaveAPIBilling(const Ref<IObject>& params) {
  // WithParams does not fit here, since it would go on to read a "Result" stream.
  Call("SaveAPIBilling").In("Params", ObjectValue(params)).Send();
}

Ref<zb::IInterface> TqxRemoteMiscRoutinesProxy::GetAPIBilling() {
  // The object is requested by the data set interface's identifier but returned as a plain
  // interface reference, so callers need to obtain the data set interface from it themselves.
  return Call("GetAPIBilling").Send().ObjectSupporting("Result", kIqxDataSetIID);
}

void RegisterRemoteMiscRoutinesModule(IqxModuleRegister& reg) {
  reg.RegisterModule(
      [](Ref<zb::IInterface>& out) { out = zb::Construct<TqxRemoteMiscRoutinesProxy>(); },
      IqxRemoteMiscRoutines::IID, "Remote Misc Routines Proxy");
}

}  // namespace qx
