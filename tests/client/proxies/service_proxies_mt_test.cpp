// One call of each service proxy through the client connection to the loopback test broker:
// the request as the broker decoded it off the wire and the answer as the proxy read it.
#include <gtest/gtest.h>

#include "classlib/object/string_list.h"
#include "client/proxies/global_flags_proxy.h"
#include "client/proxies/misc_routines_proxy.h"
#include "client/proxies/payroll_proxies.h"
#include "client/proxies/proxy_cases.h"
#include "client/proxies/rw_remote_engine_proxy.h"
#include "client/proxies/time_source_proxy.h"
#include "client/proxies/version_update_proxy.h"
#include "client/proxies/vmr_remote_proxy.h"
#include "framework/values/global_flag_info.h"
#include "framework/values/report_list.h"
#include "framework/values/report_results.h"
#include "support/client/client_broker_fixture.h"
#include "support/golden_bytes.h"

namespace qx::test {
namespace {

// Sends proxy calls over a client connection to a loopback broker and checks both ends: the
// request as the broker recorded it and the values the caller got back. A test first gives the
// broker a reply for a method name, then calls the proxy and fetches the recorded request with
// Received; the reply has to be in place before the call. Since objects are written to bytes and
// read again on the way, contents are compared here instead of object addresses.
const bool kServiceProxiesEnv = InstallFrameworkEnvironment();

using zb::Variant;

class ServiceProxiesEndToEnd : public ClientBrokerFixture {
 protected:
  void SetUp() override {
    ClientBrokerFixture::SetUp();
    ContextService<IqxDBAccess>()->SetCurrentClient(31);
  }
  // The last request of the method as the broker received it.
  BrokerRequest Received(const AnsiString& method) {
    // Waits until the broker has seen the method, then searches its records. A failed wait is
    // reported without ending the test, and with no match the result is an empty BrokerRequest.
    EXPECT_TRUE(broker.WaitFor(method));
    for (const BrokerRequest& r : broker.Requests())
      if (r.method == method) return r;
    return {};
  }
  // Reduces a request to names and wire types in order, the same form the case tables use. A
  // request without a parameter object comes out as an empty list.
  static Params WireOf(const BrokerRequest& r) {
    Params out;
    for (int32_t i = 0; r.params && i < r.params->GetCount(); ++i) {
      Ref<zb::IzbNamedValue> v = r.params->GetItem(i);
      out.push_back({v->GetName(), uint16_t(v->GetValue().VarType())});
    }
    return out;
  }
};

TEST_F(ServiceProxiesEndToEnd, TimeSourceAsksAsTheGuest) {
  // Day 45000 lies well in the past, and the bound of 45001 leaves the clock a day to run on after
  // the answer, so the result need not equal the value sent.
  broker.SetReply("TimeSource.GetDateTime", BrokerReply::Value("Result", Variant::Date(45000.0)));
  Ref<IqxTimeSource> time = zb::Construct<TqxTimeSourceProxy>();
  // The server's clock stands days behind: the answer follows it, not the local clock.
  EXPECT_LT(time->GetDateTime(), 45001.0);
  BrokerRequest r = Received("TimeSource.GetDateTime");
  // This call goes out under a guest name with an empty password, whereas TryLock below is sent as
  // alice@dom.
  EXPECT_EQ(r.user, "Guest@default");
  EXPECT_EQ(r.password, "");
  EXPECT_EQ(WireOf(r), Params{});
}

TEST_F(ServiceProxiesEndToEnd, GlobalFlagsTryLockCarriesTheFlagDescription) {
  // One description on its own: revision 0 comes first, without the count and type ID that precede
  // it in a flag list. The 00 after t1 and the one after bob are empty strings.
  const std::string flag = Bytes(
      "00 04 \"LOCK\" 02 \"t1\" 00 03 \"dom\" 03 \"bob\" 00"
      "00 00 00 00 10 F9 E5 40");
  Ref<TqxGlobalFlagInfo> holder = zb::Construct<TqxGlobalFlagInfo>();
  Ref<zb::IQxDualStream> bytes = StreamOf(flag);
  holder->ReadFromStream(*bytes);
  broker.SetReply("GlobalFlagsManager.TryLock",
                  BrokerReply::Result(
                      MakeValues({{"Result", Variant(false)}, {"AFlagInfo", Variant(holder)}})));
  Ref<IqxGlobalFlagsManager> flags = zb::Construct<TqxGlobalFlagsManagerProxy>();
  Ref<IqxGlobalFlagInfo> info;
  EXPECT_FALSE(flags->TryLock("PR", "12", info));
  // Stops the test before info is dereferenced if the description did not arrive.
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetText3(), "bob");
  EXPECT_EQ(info->GetFlagTime(), 45000.5);
  BrokerRequest r = Received("GlobalFlagsManager.TryLock");
  EXPECT_EQ(
      WireOf(r),
      (Params{{"AType", zb::varString}, {"ATag", zb::varString}, {"AFlagInfo", zb::varUnknown}}));
  EXPECT_EQ(r.params->GetValue("AFlagInfo").AsInterface(), nullptr);
  EXPECT_EQ(r.user, "alice@dom");
}

TEST_F(ServiceProxiesEndToEnd, PayrollProcessingAndCheckPrintingSendTheClient) {
  broker.SetReply("PayrollProcess.ProcessPayroll",
                  BrokerReply::Result(MakeValues(
                      {{"Log", Variant(AnsiString("3 checks"))}, {"Result", Variant("OK")}})));
  broker.SetReply("PrCheckPrinting.PrintChecks",
                  BrokerReply::Value("CheckNumbers.Text", Variant("5001\r\n")));
  Ref<IqxPayrollProcessing> processing = zb::Construct<TqxPayrollProcessingProxy>();
  AnsiString log;
  EXPECT_EQ(processing->ProcessPayroll(88, true, 2, log), "OK");
  EXPECT_EQ(log, "3 checks");
  BrokerRequest r = Received("PayrollProcess.ProcessPayroll");
  // "ClientID" comes last, behind the method's own parameters, although the caller never passes
  // it.
  EXPECT_EQ(WireOf(r), (Params{{"PayrollNumber", zb::varInteger},
                               {"JustPreProcess", zb::varBoolean},
                               {"LockType", zb::varByte},
                               {"ClientID", zb::varInteger}}));
  EXPECT_EQ(r.params->GetValue("ClientID").AsInteger(), 31);

  Ref<IqxPayrollCheckPrint> printing = zb::Construct<TPrCheckPrintingProxy>();
  Ref<zb::TzbStringList> numbers = zb::Construct<zb::TzbStringList>();
  numbers->SetText("1\r\n2\r\n");
  printing->PrintChecks(88, *numbers, 1, false, false, "F", false, 45000.0, false, false, false,
                        false);
  // The two lines sent were replaced by the one in the answer, while the broker's copy of the
  // request still holds both.
  EXPECT_EQ(numbers->GetCount(), 1);
  EXPECT_EQ(numbers->Get(0), "5001");
  r = Received("PrCheckPrinting.PrintChecks");
  EXPECT_EQ(r.params->GetValue("CheckNumbers.Text").AsString(), "1\r\n2\r\n");
  EXPECT_EQ(r.params->GetValue("CheckDate").VarType(), zb::varDate);
  EXPECT_EQ(r.params->GetItem(r.params->GetCount() - 1)->GetName(), "ClientID");
}

TEST_F(ServiceProxiesEndToEnd, MiscRoutinesReadReportResults) {
  Ref<TrwReportResults> results = zb::Construct<TrwReportResults>();
  results->AddResult("Tax coupon", TReportType::rtTaxCoupon, StreamOf("coupon"));
  broker.SetReply("Misc_Calc.PrintChecksAndCouponsForTaxes",
                  BrokerReply::Value("Result", Variant(results->SaveToStream())));
  Ref<IqxRemoteMiscRoutines> misc = zb::Construct<TqxRemoteMiscRoutinesProxy>();
  Ref<TrwReportResults> got = misc->PrintChecksAndCouponsForTaxes("PR_NBR=4");
  ASSERT_EQ(got->Count(), 1);
  EXPECT_EQ(got->GetItem(0)->ReportName, "Tax coupon");
  EXPECT_EQ(TextOf(got->GetItem(0)->Data), "coupon");
  EXPECT_EQ(WireOf(Received("Misc_Calc.PrintChecksAndCouponsForTaxes")),
            (Params{{"TaxPayrollFilter", zb::varString}, {"ClientID", zb::varInteger}}));
}

TEST_F(ServiceProxiesEndToEnd, MailRoomPrinterList) {
  // A fixed-size record of 752 bytes, zero except for the fields set below. The replacements must
  // be as long as the ranges they replace, 4, 3 and 8 bytes, or the fields behind them would
  // shift: 03 plus three letters makes 4.
  std::string record(752, '\0');
  record.replace(0, 4, Bytes("03 \"HPX\""));                 // name
  record.replace(688, 3, Bytes("02 \"B2\""));                // location
  record.replace(740, 8, Bytes("05 00 00 00 FB FF FF FF"));  // offsets 5 and -5
  // The stream opens with the number of records, 1, followed by the record itself: 4 + 752 = 756
  // bytes.
  broker.SetReply("VMRRemote.GetPrinterList",
                  BrokerReply::Value("Result", Variant(StreamOf(Bytes("01 00 00 00") + record))));
  Ref<IqxVmrRemote> vmr = zb::Construct<TqxVmrRemoteProxy>();
  TPrinterInfoArray printers = vmr->GetPrinterList();
  ASSERT_EQ(printers.size(), 1u);
  EXPECT_EQ(printers[0].Name.Text(), "HPX");
  EXPECT_EQ(printers[0].Location.Text(), "B2");
  EXPECT_EQ(printers[0].HorizontalOffset, 5);
  EXPECT_EQ(printers[0].VerticalOffset, -5);
  BrokerRequest r = Received("VMRRemote.GetPrinterList");
  EXPECT_EQ(WireOf(r), Params{});  // no "ClientID" for this module
}

TEST_F(ServiceProxiesEndToEnd, VersionUpdateAndReportEngine) {
  Ref<zb::IzbParamsCollection> pack = zb::Construct<zb::TzbParamsCollection>();
  pack->AddItem("Quintara.exe")->AddValue("Version", Variant("2.1"));
  broker.SetReply(
      "VersionUpdateRemote.Check",
      BrokerReply::Result(MakeValues({{"Result", Variant(true)}, {"UpdateInfo", Variant(pack)}})));
  Ref<IqxVersionUpdateRemote> version = zb::Construct<TqxVersionUpdateRemote>();
  Ref<zb::IzbParamsCollection> files = zb::Construct<zb::TzbParamsCollection>();
  // 2.0 goes out and 2.1 comes back, so a mix-up of the two collections would show.
  files->AddItem("Quintara.exe")->AddValue("Version", Variant("2.0"));
  Ref<zb::IzbParamsCollection> update;
  EXPECT_TRUE(version->Check(files, update));
  ASSERT_NE(update, nullptr);
  EXPECT_EQ(update->FindItem("Quintara.exe")->GetValue("Version").AsString(), "2.1");
  BrokerRequest r = Received("VersionUpdateRemote.Check");
  Ref<zb::IzbParamsCollection> sentFiles =
      zb::As<zb::IzbParamsCollection>(r.params->GetValue("AppFileInfo").AsInterface());
  EXPECT_EQ(sentFiles->FindItem("Quintara.exe")->GetValue("Version").AsString(), "2.0");

  Ref<TrwReportResults> results = zb::Construct<TrwReportResults>();
  results->AddResult("Register", TReportType::rtReport, StreamOf("pages"));
  broker.SetReply("RWRemoteEngine.RunReports",
                  BrokerReply::Value("Result", Variant(results->SaveToStream())));
  Ref<IqxRWRemoteEngine> engine = zb::Construct<TqxRWRemoteEngineProxy>();
  Ref<TrwReportList> list = zb::Construct<TrwReportList>();
  list->Descr = "nightly";
  // The remote name is RunReports, although the method is called RunReportsToResults; the answer's
  // stream is turned into a collection.
  Ref<TrwReportResults> got = engine->RunReportsToResults(*list);
  ASSERT_EQ(got->Count(), 1);
  EXPECT_EQ(got->GetItem(0)->ReportName, "Register");
  r = Received("RWRemoteEngine.RunReports");
  // The list is saved a second time for the comparison, which relies on SaveToStream giving the
  // same bytes for an unchanged list.
  Ref<zb::IQxDualStream> sentList =
      zb::As<zb::IQxDualStream>(r.params->GetValue("AReportList").AsInterface());
  EXPECT_EQ(sentList->GetAsString(), list->SaveToStream()->GetAsString());
}

}  // namespace
}  // namespace qx::test
