// The miscellaneous payroll routines proxy: what each method puts on the wire and how it
// reads the answer, the report results included.
#include "client/proxies/misc_routines_proxy.h"

#include <gtest/gtest.h>

#include "client/proxies/proxy_cases.h"
#include "framework/values/report_results.h"

namespace qx::test {
namespace {

// Puts the payroll routines proxy through the shared case table, with a current client number set
// beforehand that the proxy must add to its requests as "ClientID". Answers come in several kinds,
// and the checks differ accordingly: streams are compared by their text, lists and datasets by
// object identity, and report results by the collection rebuilt from the stream. The last test
// feeds answers that are nil or of the wrong kind, where a nil is accepted but a mismatch must
// raise an error.
const bool kMiscRoutinesProxyEnv = InstallFrameworkEnvironment();

// An object of the data layer's dataset kind, as far as this layer can tell.
class TTestDataSet : public zb::TInterfacedObject {
 public:
  // Hands out the object itself for the dataset interface ID and leaves other IDs to the base
  // class. This is what lets GetAPIBilling accept it, where a plain stream ends in EIntfCastError.
  void* QueryInterface(const zb::Guid& iid) noexcept override {
    if (iid == kIqxDataSetIID) return static_cast<zb::IInterface*>(this);
    return zb::TInterfacedObject::QueryInterface(iid);
  }
};

class MiscRoutines : public ProxyFixture {
 protected:
  void SetUp() override {
    ProxyFixture::SetUp();
    DBAccess()->SetCurrentClient(5);
  }
  // Built with the fixture object, before SetUp chooses client 5, so the 5 expected on the wire
  // has to be looked up at call time.
  Ref<IqxRemoteMiscRoutines> proxy = zb::Construct<TqxRemoteMiscRoutinesProxy>();
};

TEST_F(MiscRoutines, EveryMethod) {
  Ref<IqxRemoteMiscRoutines> p = proxy;
  Ref<zb::IQxDualStream> params = StreamOf("params");
  const Values stream = {{"Result", zb::Variant(StreamOf("R"))}};
  // Builds a case for the methods that take one object and return a stream. p, params and call are
  // copied into the inner lambda because it runs after withParams has returned.
  auto withParams = [&](const char* method, Ref<zb::IQxDualStream> (IqxRemoteMiscRoutines::*call)(
                                                const Ref<zb::IInterface>&)) {
    return ProxyCase{method,
                     {{"Params", Obj}, {"ClientID", CID}},
                     stream,
                     [p, params, call] { EXPECT_EQ(TextOf(((*p).*call)(params)), "R"); },
                     "Result"};
  };
  // Stays empty: the case compares the pointer, not the contents.
  Ref<zb::IzbListOfValues> values = zb::Construct<zb::TzbListOfValues>();
  Ref<TrwReportResults> results = zb::Construct<TrwReportResults>();
  results->AddResult("Check", TReportType::rtCheck, StreamOf("pdf"));
  Ref<zb::IQxDualStream> resultsStream = results->SaveToStream();
  resultsStream->SetPosition(0);  // as an answer read off the wire
  Ref<TTestDataSet> dataSet = zb::Construct<TTestDataSet>();
  std::vector<ProxyCase> cases = {
      {"Misc_Calc.PreProcessForQuarter",
       {{"SyBackDates", Obj},
        {"Cl_NBR", I},
        {"CO_NBR", I},
        {"ForceProcessing", B},
        {"Consolidation", B},
        {"BegDate", DT},
        {"EndDate", DT},
        {"QecCleanUpLimit", Cur},
        {"TaxAdjLimit", Cur},
        {"PrintReports", B},
        {"ClientID", CID}},
       {{"Result", zb::Variant(values)}},
       [&] {
         EXPECT_EQ(p->PreProcessForQuarter(params, 1, 2, true, false, 45000.0, 45090.0, 10000,
                                           20000, true)
                       .get(),
                   values.get());
       },
       "Result"},
      {"Misc_Calc.GetSyBackDatesDM",
       {{"BegDate", DT}, {"EndDate", DT}, {"ClientID", CID}},
       stream,
       [&] { EXPECT_EQ(TextOf(p->GetSyBackDatesDM(45000.0, 45090.0)), "R"); },
       "Result"},
      {"Misc_Calc.PayTaxes",
       {{"FedTaxLiabilityList", S},
        {"StateTaxLiabilityList", S},
        {"SUITaxLiabilityList", S},
        {"LocalTaxLiabilityList", S},
        {"ForceChecks", B},
        {"EftpReference", S},
        {"ClientID", CID}},
       stream,
       [&] { EXPECT_EQ(TextOf(p->PayTaxes("1", "2", "3", "4", true, "EF")), "R"); },
       "Result"},
      {"Misc_Calc.PrintChecksAndCouponsForTaxes",
       {{"TaxPayrollFilter", S}, {"ClientID", CID}},
       {{"Result", zb::Variant(resultsStream)}},
       [&] {
         // The collection is a new object loaded from the stream, so its count, name and data are
         // compared instead of its address.
         Ref<TrwReportResults> got = p->PrintChecksAndCouponsForTaxes("PR_NBR=1");
         ASSERT_EQ(got->Count(), 1);
         EXPECT_EQ(got->GetItem(0)->ReportName, "Check");
         EXPECT_EQ(TextOf(got->GetItem(0)->Data), "pdf");
       },
       "Result"},
      {"Misc_Calc.FinalizeTaxPayments",
       {{"Params", Obj}, {"ACHOptions.ini", Obj}, {"ClientID", CID}},
       stream,
       [&] { EXPECT_EQ(TextOf(p->FinalizeTaxPayments(params, nullptr)), "R"); },
       "Result"},
      withParams("Misc_Calc.CalculateTaxes", &IqxRemoteMiscRoutines::CalculateTaxes),
      withParams("Misc_Calc.CalculateCheckLines", &IqxRemoteMiscRoutines::CalculateCheckLines),
      withParams("Misc_Calc.RefreshEDS", &IqxRemoteMiscRoutines::RefreshEDS),
      withParams("Misc_Calc.CreateCheck", &IqxRemoteMiscRoutines::CreateCheck),
      withParams("Misc_Calc.TCImport", &IqxRemoteMiscRoutines::TCImport),
      {"Misc_Calc.GetW2",
       {{"Params", Obj}, {"Param", S}, {"ClientID", CID}},
       stream,
       [&] { EXPECT_EQ(TextOf(p->GetW2(params, "2024")), "R"); },
       "Result"},
      withParams("Misc_Calc.ChangeCheckStatus", &IqxRemoteMiscRoutines::ChangeCheckStatus),
      withParams("Misc_Calc.HolidayDay", &IqxRemoteMiscRoutines::HolidayDay),
      withParams("Misc_Calc.NextPayrollDates", &IqxRemoteMiscRoutines::NextPayrollDates),
      withParams("Misc_Calc.ReportToPDF", &IqxRemoteMiscRoutines::ReportToPDF),
      {"Misc_Calc.SaveAPIBilling",
       {{"Params", Obj}, {"ClientID", CID}},
       {},
       [&] { p->SaveAPIBilling(params); }},
      {"Misc_Calc.GetAPIBilling",
       {{"ClientID", CID}},
       {{"Result", zb::Variant(dataSet)}},
       [&] { EXPECT_EQ(p->GetAPIBilling().get(), zb::Identity(dataSet)); },
       "Result"},
  };
  RunProxyCases(*client, cases);
  // The table compares names and types; two values are picked out here. Request 0 is the first
  // case with its canned answer, PreProcessForQuarter, and 10000 must arrive as the same currency
  // figure that was passed in.
  EXPECT_EQ(client->Requests()[0]->GetParams()->GetValue("ClientID").AsInteger(), 5);
  EXPECT_EQ(client->Requests()[0]->GetParams()->GetValue("QecCleanUpLimit").AsCurrency(), 10000);
}

TEST_F(MiscRoutines, AnswersWithoutObjectsOrOfAnotherKind) {
  // No stream: an empty results collection; no dataset: nil.
  client->AnswerWith({{"Result", zb::Variant(Ref<zb::IInterface>())}});
  // A nil stream still gives a collection object, so callers can ask for Count without a null
  // check.
  EXPECT_EQ(proxy->PrintChecksAndCouponsForTaxes("")->Count(), 0);
  EXPECT_EQ(proxy->GetAPIBilling(), nullptr);
  // An object of another kind than a dataset, a stream that holds no results collection.
  client->AnswerWith({{"Result", zb::Variant(StreamOf("not a collection"))}});
  // The answer is an object, so reading it as an interface works and the failure comes from asking
  // it for the dataset interface.
  EXPECT_THROW(proxy->GetAPIBilling(), zb::EIntfCastError);
  EXPECT_ANY_THROW(proxy->PrintChecksAndCouponsForTaxes(""));
  client->AnswerWith({{"Result", zb::Variant("text")}});
  // A string value has no interface to offer, so the error is one of variant conversion, raised
  // before a stream is involved.
  EXPECT_THROW(proxy->CalculateTaxes(nullptr), zb::EVariantError);
}

}  // namespace
}  // namespace qx::test
