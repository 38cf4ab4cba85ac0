// The courier service's option frame driving the real service against the scripted HTTPS
// stub: each test button posts the values on screen (the unposted edit included) and shows
// what the courier answered.
#include "mailroom/courier/courier_service.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "classlib/runtime/qx_exceptions.h"
#include "classlib/runtime/settings.h"
#include "classlib/test_files.h"
#include "framework/core/mainboard.h"
#include "mailroom/frames/vmr_option_edit_frames.h"
#include "mailroom/model/vmr_class_registry.h"
#include "support/classlib/scripted_dialogs.h"
#include "support/framework/framework_fixture.h"
#include "support/mailroom/https_stub.h"
#include "support/mailroom/mailroom_fixture.h"

namespace qx::test {
namespace {

// Clicks the test buttons of the courier option frame and checks both what reaches a local HTTPS
// stub and what the user is shown. The fixture points the courier settings at the stub, stores
// bureau options, creates the service from them and hands the frame that service's own option
// dataset, so frame and service work on one record. A test scripts the stub's answers first, then
// edits controls and clicks, and finally reads the recorded requests and the scripted dialogs.
// Buttons 1 and 2 leave the edit unposted, while button 3 posts it before its sixteen requests go
// out.
const bool kCourierServiceTestsEnv = InstallFrameworkEnvironment();

using zb::Variant;

// A shipment answer with airbill 4455667788 and no label.
const char kCourierServiceShipReply[] =
    "<eCommerce action=\"Response\" version=\"1.1\"><Shipment action=\"GenerateLabel\" "
    "version=\"1.0\">"
    "<ShipmentDetail><AirbillNbr>4455667788</AirbillNbr></ShipmentDetail></Shipment></eCommerce>";
// Holds no airbill number: the void is answered with a bare shipment element.
const char kCourierServiceVoidReply[] =
    "<eCommerce action=\"Response\" version=\"1.1\"><Shipment action=\"Void\" version=\"1.0\">"
    "</Shipment></eCommerce>";

class CourierServiceTests : public MailroomOnFakeDB {
 protected:
  void SetUp() override {
    MailroomOnFakeDB::SetUp();
    RegisterVmrCourierApi();
    // The certificate folder is made by hand, before the certificates are written into it.
    std::filesystem::create_directories(folder.Path("ca"));
    certs = MakeHttpsTestCertificates(folder.Path("ca"));
    stub = std::make_unique<THttpsStub>(folder.Path("stub"), certs.cert, certs.key);
    Ref<zb::IzbSettings> settings = MainboardAppSettings();
    settings->SetString("VMR\\CourierApiHost", "127.0.0.1:" + std::to_string(stub->Port()));
    settings->SetString("VMR\\CourierCaFile", certs.ca);
    // The trace folder is named here but not created, which lets a test take its existence as
    // proof that tracing took place.
    settings->SetString("VMR\\CourierTraceFolder", folder.Path("dhl"));
    world->ServiceBureau({{"PHONE", Variant("802-1112222")}});
    const int32_t service =
        world->Insert(0, "SB_DELIVERY_SERVICE", {{"SY_DELIVERY_SERVICE_NBR", Variant(1)}});
    // These values differ from those typed in the tests, so a request shows where each value came
    // from: 778899 can only be the stored account number. "T" selects the test page and "N" keeps
    // trace files off unless a call forces them.
    const std::pair<const char*, const char*> stored[] = {
        {"ACC_NUMBER", "778899"},   {"API_LOGIN", "stored-login"},
        {"API_PASSWORD", "s3cret"}, {"API_KEY", "KEY123"},
        {"API_LIVE", "T"},          {"DHL_SAVE_API_FILES", "N"}};
    // Each tag is "1#" plus the field name, as in "1#API_KEY", with the value in the last argument
    // and null in the one before it. The rows are written before the service is created from them.
    for (const auto& [field, value] : stored)
      Option("SB_DELIVERY_SERVICE_OPT", {{"SB_DELIVERY_SERVICE_NBR", Variant(service)}},
             AnsiString("1#") + field, Variant::Null(), Variant(AnsiString(value)));
    // The cast gives null if the factory returns another class. The temporary it reads from lives
    // until the end of this statement, long enough for the new reference to be taken.
    dhl = Ref<TVmrDhlService>(dynamic_cast<TVmrDhlService*>(
        TVmrOptionedType::CreateForBureau(TVmrDhlService::StaticClass(), service).get()));
    // A fatal failure here leaves SetUp at once and the test body is skipped, but TearDown still
    // runs, then with owner and frame still null.
    ASSERT_NE(dhl, nullptr);
    owner = zb::TComponent::Create<zb::TComponent>(nullptr);
    // The null is the master data source, which this frame does without. The dataset is passed by
    // address, so it must outlive the frame.
    frame = TVmrOptionEditFrame::Create(TDhlServiceOptionFrame::StaticClass(), owner.get(), nullptr,
                                        &dhl->BureauOptions(), dhl.get());
  }
  void TearDown() override {
    // Released in reverse order of creation: the frame points into the service's options and has
    // to go before the service does.
    frame = nullptr;
    owner = nullptr;
    dhl = nullptr;
    Ref<zb::IzbSettings> settings = MainboardAppSettings();
    // The settings are not members of the fixture, so they are blanked here to keep one test's
    // stub address and folders from reaching the next.
    for (const char* name :
         {"VMR\\CourierApiHost", "VMR\\CourierCaFile", "VMR\\CourierTraceFolder"})
      settings->SetString(name, "");
    stub.reset();
    MailroomOnFakeDB::TearDown();
  }

  zb::testfiles::TempFolder folder{"qx-courier-service"};
  THttpsTestCertificates certs;
  std::unique_ptr<THttpsStub> stub;
  Ref<TVmrDhlService> dhl;
  Ref<zb::TComponent> owner;
  Ref<TVmrOptionEditFrame> frame;
};

// Two clicks with edits in between show that the values are read at the click: the first goes to
// the test page and the second, after API_LIVE becomes "Y", to the live page.
TEST_F(CourierServiceTests, ButtonsPostTheValuesOnScreenAndShowTheAnswers) {
  zb::test::ScopedScriptedDialogs dialogs;
  stub->Script("/ApiLandingTest.asp",
               "<eCommerce action=\"Response\" version=\"1.1\"></eCommerce>");
  stub->Script("/ApiLanding.asp", kCourierServiceShipReply);
  frame->EditControl("API_LOGIN", "screen-login");
  frame->EditControl("API_PASSWORD", "screen-pass");
  frame->Click("qxButton1Click");
  // The test package goes to the live page once "Y" is on screen.
  frame->EditControl("API_LIVE", "Y");
  frame->EditControl("API_KEY", "SCREENKEY");
  // The date is read on both sides of the click, so a run that passes midnight during the click
  // still matches one of the two.
  const AnsiString dayBefore = zb::FormatDateTime("yyyy-mm-dd", zb::Now());
  frame->Click("qxButton2Click");
  const AnsiString dayAfter = zb::FormatDateTime("yyyy-mm-dd", zb::Now());
  // Neither click posted the edit.
  EXPECT_EQ(dhl->BureauOptions().State(), zb::TDataSetState::dsEdit);
  EXPECT_EQ(dialogs->shown,
            (std::vector<std::string>{"message: Credentials are verified",
                                      "message: Package is sent. Tacking # is 4455667788"}));

  const std::vector<THttpsStubRequest> requests = stub->Requests();
  // Stops the test unless both requests arrived, since the lines below index them.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/ApiLandingTest.asp");
  // The credential test: the envelope with the requestor only.
  EXPECT_EQ(requests[0].body,
            "<?xml version=\"1.0\"?>\n"
            "<eCommerce version=\"1.1\" action=\"Request\">"
            "<Requestor><ID>screen-login</ID><Password>screen-pass</Password></Requestor>"
            "</eCommerce>\n");
  EXPECT_EQ(requests[1].path, "/ApiLanding.asp");
  const std::string body = requests[1].body;
  // "<ShipDate>" is 10 characters long, so adding 10 lands on the date's first digit. If the tag
  // were absent, npos + 10 would wrap round to 9 and the ten characters read from there would fail
  // the date comparison.
  const size_t date = body.find("<ShipDate>") + 10;
  ASSERT_LT(date + 10, body.size());
  const std::string shipDate = body.substr(date, 10);
  EXPECT_TRUE(shipDate == dayBefore || shipDate == dayAfter) << shipDate;
  // The whole body is compared, with the date found above put back in, so an added, lost or
  // reordered element fails the test.
  EXPECT_EQ(
      body,
      "<?xml version=\"1.0\"?>\n"
      "<eCommerce version=\"1.1\" action=\"Request\">"
      "<Requestor><ID>screen-login</ID><Password>screen-pass</Password></Requestor>"  // on screen
      "<Shipment version=\"1.0\" action=\"GenerateLabel\">"
      "<ShippingCredentials><ShippingKey>SCREENKEY</ShippingKey>"  // on screen
      "<AccountNbr>778899</AccountNbr></ShippingCredentials>"      // stored
      "<ShipmentDetail><ShipDate>" +
          shipDate +
          "</ShipDate>"
          "<Service><Code>G</Code></Service>"
          "<ShipmentType><Code>P</Code></ShipmentType><Weight>1</Weight>"  // Ground: 0.4 up to 1
          "<ContentDesc>Payroll checks and "
          "reports</ContentDesc><ShipperReference>DummyTest</ShipperReference>"
          "</ShipmentDetail>"
          "<Billing><Party><Code>S</Code></Party></Billing>"
          // The user's first and last names (none in the test account), the bureau's phone.
          "<Sender><SentBy> </SentBy><PhoneNbr>802-1112222</PhoneNbr></Sender>"
          "<Receiver><Address><CompanyName>Dummy Bureau</CompanyName><Street>1 Main St</Street>"
          "<StreetLine2></StreetLine2><City>Burlington</City><State>VT</State><PostalCode>05401</"
          "PostalCode>"
          "<Country>US</Country></Address><AttnTo>Joe</AttnTo><PhoneNbr>802-5555555</PhoneNbr></"
          "Receiver>"
          "<ShipmentProcessingInstructions><Label><ImageType>PNG</ImageType></Label>"
          "</ShipmentProcessingInstructions>"
          "<TransactionTrace>DummyTrace</TransactionTrace>"
          "</Shipment></eCommerce>\n");
  EXPECT_FALSE(std::filesystem::exists(folder.Path("dhl")));  // tracing off
}

TEST_F(CourierServiceTests, CertificationPostsTheEditAndShowsWhereThePacketsAre) {
  zb::test::ScopedScriptedDialogs dialogs;
  // Answers are used up in order: fifteen shipments, then the void as the sixteenth.
  std::vector<THttpsStubAnswer> answers(15,
                                        THttpsStubAnswer{200, {}, kCourierServiceShipReply, ""});
  answers.push_back(THttpsStubAnswer{200, {}, kCourierServiceVoidReply, ""});
  stub->Script("/ApiLandingTest.asp", answers);
  frame->EditControl("API_LOGIN", "posted-login");
  frame->Click("qxButton3Click");
  // Back in browse state: this button posted the edit, unlike the other two.
  EXPECT_EQ(dhl->BureauOptions().State(), zb::TDataSetState::dsBrowse);
  EXPECT_EQ(VmrOptionString(dhl->BureauOptions(), "API_LOGIN"), "posted-login");

  const std::vector<THttpsStubRequest> requests = stub->Requests();
  ASSERT_EQ(requests.size(), 16u);
  for (const THttpsStubRequest& r : requests)
    EXPECT_NE(
        r.body.find("<Requestor><ID>posted-login</ID><Password>s3cret</Password></Requestor>"),
        std::string::npos);
  // The void names the airbill of the first shipment.
  EXPECT_NE(requests[15].body.find("<AirbillNbr>4455667788</AirbillNbr>"), std::string::npos);
  // The message names today's trace folder, which holds the forced trace files.
  ASSERT_EQ(dialogs->shown.size(), 1u);
  // The message is this prefix plus the day folder's name. rfind with position 0 can match only at
  // the start, so it serves as a "starts with" test.
  const std::string prefix =
      "message: Certification files have been saved to " + folder.Path("dhl") + "/";
  ASSERT_EQ(dialogs->shown[0].rfind(prefix, 0), 0u) << dialogs->shown[0];
  const std::string day = dialogs->shown[0].substr(prefix.size());
  EXPECT_EQ(day.find('/'), std::string::npos) << "the message ends with the folder";
  // The stored option says "N" for saving files, so these exist only because certification forces
  // tracing. The last shipment's request and the void's response stand for the set.
  EXPECT_TRUE(std::filesystem::exists(folder.Path("dhl/" + day + "/Cert Ship Test # 15 Req.XML")));
  EXPECT_TRUE(std::filesystem::exists(folder.Path("dhl/" + day + "/Cert Void Test # 01 Res.XML")));
}

TEST_F(CourierServiceTests, AFailureShowsAsTheClicksErrorWithNoMessage) {
  zb::test::ScopedScriptedDialogs dialogs;
  stub->Script(
      "/ApiLandingTest.asp",
      "<eCommerce><Faults><Fault><Code>A</Code><Description>Invalid login</Description></Fault>"
      "</Faults></eCommerce>");
  // Caught by hand because the text matters as well as the type: the fault's description becomes
  // the message, without its code "A".
  try {
    frame->Click("qxButton1Click");
    FAIL() << "no failure";
  } catch (const EInconsistentData& e) {
    EXPECT_EQ(e.Message(), "Invalid login");
  }
  // Without a host the click refuses before anything is sent.
  MainboardAppSettings()->SetString("VMR\\CourierApiHost", "");
  // The service was created while the host was still set, so this refusal shows that the setting
  // is read at the time of the click.
  try {
    frame->Click("qxButton2Click");
    FAIL() << "no failure";
  } catch (const EInconsistentData& e) {
    EXPECT_EQ(e.Message(), "The courier API host is not set");
  }
  // Still one request, the one from the first click.
  EXPECT_EQ(stub->Requests().size(), 1u);
  EXPECT_TRUE(dialogs->shown.empty());
}

}  // namespace
}  // namespace qx::test
